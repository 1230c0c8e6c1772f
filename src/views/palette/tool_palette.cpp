/*
 * Builds the left-hand drawing palette as a scroll area whose single column holds the tool
 * buttons, the colour and width groups, and undo, redo and clear, and turns their clicks into
 * signals. The constructor measures the column with both groups in it as fullHeight_; resizeEvent
 * then queues setCompact, which moves each group into a popup flyout opened by a fold button, and
 * refit, which moves undo, redo and clear into a strip below the viewport when the column would
 * scroll with them in it. setTool, setColor and setWidth only mark the current choice: a click
 * emits a signal and waits for the owner to call them back. ColorSwatch and WidthButton are the
 * painted buttons of the two groups, and scrollContentsBy keeps hover looks in line while the
 * wheel scrolls.
 */
#include "views/palette/tool_palette.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFrame>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

// Pairs a drawing tool with the icon its palette button shows.
struct ToolIcon {
    DrawingTool tool;
    Icon icon;
};

// Read by value: row i is the tool of value i, as the static_assert holds.
constexpr std::array<ToolIcon, 16> toolIcons = {{
    {DrawingTool::Cursor, Icon::Cursor},
    {DrawingTool::Crosshair, Icon::Crosshair},
    {DrawingTool::TrendLine, Icon::TrendLine},
    {DrawingTool::Ray, Icon::Ray},
    {DrawingTool::HLine, Icon::Minus},
    {DrawingTool::VLine, Icon::VerticalArrows},
    {DrawingTool::Fib, Icon::Ruler},
    {DrawingTool::FibPd, Icon::Percent},
    {DrawingTool::Rect, Icon::Square},
    {DrawingTool::Circle, Icon::Circle},
    {DrawingTool::Gann, Icon::Grid},
    {DrawingTool::Pen, Icon::Pen},
    {DrawingTool::Text, Icon::Text},
    {DrawingTool::LongPos, Icon::LongPosition},
    {DrawingTool::ShortPos, Icon::ShortPosition},
    {DrawingTool::Eraser, Icon::Eraser},
}};
static_assert(toolIcons.size() == allDrawingTools.size());
static_assert(rowsInEnumOrder(toolIcons, &ToolIcon::tool));

// Converts the tool to its row index directly, so HLine, which sits in row 4, gets Icon::Minus.
Icon toolIcon(DrawingTool tool) {
    return toolIcons[static_cast<std::size_t>(tool)].icon;
}

// Fully transparent, so a button at rest lets the panel background show through.
const QColor transparent(0, 0, 0, 0);
// Gap between column items at full height; compactSpacing replaces it once the groups fold.
constexpr int itemSpacing = 4;
constexpr int compactSpacing = 2;

// Shared by every tool button; the action look differs in its second colour, given per button, and
// has textDim and transparent where this one has accent and buttonFill.
IconButtonLook toolLook() {
    return {style::textDim, style::textBody, transparent,
            style::border,  style::accent,   style::buttonFill};
}

// Only this argument varies between callers: textBody for undo and redo, style::down for clear.
IconButtonLook actionLook(const QColor& hoverIcon) {
    return {style::textDim, hoverIcon, transparent, style::border, style::textDim, transparent};
}

// Builds from pointer and explicit length, so the view need not end in a null character.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Every widget is built in the column at full height first; the folds, flyouts and pinned strip
// only take over once resizes call setCompact and refit.
ToolPalette::ToolPalette(QWidget* parent) : QScrollArea(parent) {
    setFixedWidth(columnWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setWidgetResizable(true);
    // The column keeps its 48 pixels; a thin bar overlays its right edge when short.
    verticalScrollBar()->setStyleSheet(
        QStringLiteral(
            "QScrollBar:vertical{background:transparent;width:4px;margin:0}"
            "QScrollBar::handle:vertical{background:%1;border-radius:2px;min-height:20px}"
            "QScrollBar::add-line,QScrollBar::sub-line{height:0}"
            "QScrollBar::add-page,QScrollBar::sub-page{background:none}")
            .arg(style::hex(style::buttonFill)));
    // The "kvale--ToolPalette" selector is Qt's style sheet spelling of the namespaced class name,
    // so the rule matches this widget by type.
    setStyleSheet(
        QStringLiteral("kvale--ToolPalette{background:%1;border:none;border-right:1px solid %2}")
            .arg(style::hex(style::panelBg), style::hex(style::border)));

    // The ID selector keeps the column's background rule on the column itself instead of cascading
    // into its buttons.
    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paletteColumn"));
    column->setStyleSheet(
        QStringLiteral("#paletteColumn{background:%1}").arg(style::hex(style::panelBg)));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 8, 3, 8);  // the 1-pixel border takes the last side pixel
    layout->setSpacing(itemSpacing);

    // toolButtons_ is filled in allDrawingTools order; setTool pairs buttons with tools by that
    // position and toolButton by the enum value.
    for (DrawingTool tool : allDrawingTools) {
        auto* button = new IconButton(toolIcon(tool), QSize(36, 36), 18, toolLook(), column);
        button->setToolTip(fromView(drawingToolLabel(tool)));
        // The tool is captured by value, so each button reports its own tool however the loop
        // variable changes.
        connect(button, &QAbstractButton::clicked, this, [this, tool] { emit toolChosen(tool); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        toolButtons_.push_back(button);
    }

    layout->addWidget(new Separator(28, 4, style::border, column), 0, Qt::AlignHCenter);

    // Swatches are 26 px tall, room for the current one's ring: the discs stay 6 px
    // apart and 4 px from the group's ends.
    colorGroup_ = new QWidget(column);
    auto* colors = new QVBoxLayout(colorGroup_);
    colors->setContentsMargins(0, 1, 0, 1);
    colors->setSpacing(0);
    for (std::string_view c : drawingColors) {
        auto* swatch = new ColorSwatch(fromView(c), colorGroup_);
        // Hiding the flyout first closes it after a pick in compact mode; at full height the
        // flyout is already hidden. The swatch is not marked current here: that waits for
        // setColor.
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] {
            colorFlyout_->hide();
            emit colorChosen(swatch->color());
        });
        colors->addWidget(swatch, 0, Qt::AlignHCenter);
        colorButtons_.push_back(swatch);
    }
    layout->addWidget(colorGroup_, 0, Qt::AlignHCenter);
    // The fold always draws as current, so it shows its colour with the white ring; setColor only
    // changes which colour that is.
    colorFold_ = new ColorSwatch(fromView(defaultDrawingColor), column);
    colorFold_->setCurrent(true);
    connect(colorFold_, &QAbstractButton::clicked, this,
            [this] { openFlyout(colorFlyout_, colorFold_); });
    layout->addWidget(colorFold_, 0, Qt::AlignHCenter);

    // Kept as a member because setCompact hides it, leaving the first separator as the only
    // divider between tools and the folds.
    widthSeparator_ = new Separator(28, 4, style::border, column);
    layout->addWidget(widthSeparator_, 0, Qt::AlignHCenter);

    widthGroup_ = new QWidget(column);
    auto* widths = new QVBoxLayout(widthGroup_);
    widths->setContentsMargins(0, 0, 0, 0);
    widths->setSpacing(itemSpacing);
    for (const auto& choice : lineWidths) {
        auto* button = new WidthButton(choice.width, widthGroup_);
        button->setToolTip(fromView(choice.label));
        const int w = choice.width;
        // The width is copied into w so the lambda does not hold a reference to the loop's choice.
        connect(button, &QAbstractButton::clicked, this, [this, w] {
            widthFlyout_->hide();
            emit widthChosen(w);
        });
        widths->addWidget(button, 0, Qt::AlignHCenter);
        widthButtons_.push_back(button);
    }
    layout->addWidget(widthGroup_, 0, Qt::AlignHCenter);
    widthFold_ = new WidthButton(defaultDrawingWidth, column);
    widthFold_->setCurrent(true);
    connect(widthFold_, &QAbstractButton::clicked, this,
            [this] { openFlyout(widthFlyout_, widthFold_); });
    layout->addWidget(widthFold_, 0, Qt::AlignHCenter);

    // The expanding spacer pushes undo, redo and clear to the bottom of a tall column; refit
    // appends them after it again when it unpins them.
    layout->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    undo_ = new IconButton(Icon::Undo, QSize(36, 36), 16, actionLook(style::textBody), column);
    undo_->setToolTip(QStringLiteral("Undo"));
    connect(undo_, &QAbstractButton::clicked, this, &ToolPalette::undoRequested);
    layout->addWidget(undo_, 0, Qt::AlignHCenter);

    redo_ = new IconButton(Icon::Redo, QSize(36, 36), 16, actionLook(style::textBody), column);
    redo_->setToolTip(QStringLiteral("Redo"));
    connect(redo_, &QAbstractButton::clicked, this, &ToolPalette::redoRequested);
    layout->addWidget(redo_, 0, Qt::AlignHCenter);

    actionsSeparator_ = new Separator(28, 4, style::border, column);
    layout->addWidget(actionsSeparator_, 0, Qt::AlignHCenter);

    clear_ = new IconButton(Icon::Trash, QSize(36, 36), 16, actionLook(style::down), column);
    clear_->setToolTip(QStringLiteral("Clear all drawings"));
    connect(clear_, &QAbstractButton::clicked, this, &ToolPalette::clearAllRequested);
    layout->addWidget(clear_, 0, Qt::AlignHCenter);

    // column_ keeps the layout so setCompact and refit can move widgets in and out of it after the
    // column is handed to the scroll area.
    setWidget(column);
    column_ = layout;

    // When even the folded column is too tall, undo, redo and clear move under it,
    // pinned at the bottom where the gap above pushes them in a tall window: the tools
    // scroll and these stay one click away.
    actions_ = new QWidget(this);
    // A child of the scroll area rather than of the column, so it never scrolls; placeActions puts
    // it in the bottom viewport margin that refit reserves.
    actions_->setObjectName(QStringLiteral("paletteActions"));
    actions_->setStyleSheet(
        QStringLiteral("#paletteActions{background:%1}").arg(style::hex(style::panelBg)));
    actionsLayout_ = new QVBoxLayout(actions_);
    // The top margin stands in for the spacing the column put above undo before they were pinned.
    actionsLayout_->setContentsMargins(4, itemSpacing, 3, 8);
    actionsLayout_->setSpacing(itemSpacing);
    actions_->hide();

    // Each flyout is a frameless Qt::Popup window, which Qt closes on a press outside it;
    // setCompact puts a group into its box layout.
    const auto flyout = [this] {
        auto* frame = new QFrame(this, Qt::Popup | Qt::FramelessWindowHint);
        frame->setObjectName(QStringLiteral("paletteFlyout"));
        frame->setStyleSheet(QStringLiteral("#paletteFlyout{background:%1;border:1px solid %2;"
                                            "border-radius:4px}")
                                 .arg(style::hex(style::panelBg), style::hex(style::border)));
        auto* box = new QVBoxLayout(frame);
        box->setContentsMargins(4, 6, 4, 6);
        return frame;
    };
    colorFlyout_ = flyout();
    widthFlyout_ = flyout();
    // The folds are hidden before measuring, so fullHeight_ counts the groups but neither fold.
    colorFold_->hide();
    widthFold_->hide();
    // Measured with both groups in the column: the height below which they fold.
    fullHeight_ = layout->sizeHint().height();

    // Marks the default tool, colour and width, and sets the folds to show that colour and width.
    setTool(defaultTool);
    setColor(fromView(defaultDrawingColor));
    setWidth(defaultDrawingWidth);
}

// placeActions runs at once because the viewport has just moved. Both deferred calls are queued in
// this order, so refit measures the column after any fold; with fullHeight_ at 700, a resize to
// 650 queues setCompact(true).
void ToolPalette::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    placeActions();
    // Not inside the resize: moving the groups changes the column's own size hints,
    // which the scroll area is applying right now.
    if ((height() < fullHeight_) != compact_) {
        QMetaObject::invokeMethod(
            this, [this] { setCompact(height() < fullHeight_); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, &ToolPalette::refit, Qt::QueuedConnection);
}

// Repeated calls with the same value return early, so the groups move only when the mode actually
// flips.
void ToolPalette::setCompact(bool compact) {
    if (compact == compact_) {
        return;
    }
    compact_ = compact;
    // The groups move between the column and their flyouts, so that every colour and
    // width keeps one widget, one look and one tooltip wherever it is shown.
    const auto place = [this, compact](QWidget* group, QWidget* flyout, QWidget* fold) {
        if (compact) {
            column_->removeWidget(group);
            // Qt hides a widget when its parent changes, which is why group->show() follows
            // whichever branch ran.
            group->setParent(flyout);
            flyout->layout()->addWidget(group);
        } else {
            // Hiding the flyout first keeps an open flyout from staying on screen empty once its
            // group leaves.
            flyout->hide();
            flyout->layout()->removeWidget(group);
            group->setParent(widget());
            // Inserting just before the fold puts the group back where it was built, directly
            // above its fold.
            column_->insertWidget(column_->indexOf(fold), group, 0, Qt::AlignHCenter);
        }
        group->show();
        fold->setVisible(compact);
    };
    place(colorGroup_, colorFlyout_, colorFold_);
    place(widthGroup_, widthFlyout_, widthFold_);
    widthSeparator_->setVisible(!compact);
    // The items draw closer too: with both folds the column then fits the default
    // window's height.
    const int spacing = compact ? compactSpacing : itemSpacing;
    // Both layouts take the same spacing, and the strip's top margin follows it, so pinned and
    // unpinned actions stay as far apart as the rest of the column.
    column_->setSpacing(spacing);
    actionsLayout_->setSpacing(spacing);
    actionsLayout_->setContentsMargins(4, spacing, 3, 8);
}

// After the fold: pins undo, redo and clear below the column when it would scroll
// with them in it, and back into it when it would not.
void ToolPalette::refit() {
    // Invalidating first makes the size hints reflect the widgets setCompact or an earlier refit
    // just moved. While pinned, the column's hint lacks the actions, so their height is added
    // back: a 600-pixel column with a 130-pixel strip needs 730, so a 700-pixel palette stays
    // pinned and a 750-pixel one unpins.
    column_->invalidate();
    actionsLayout_->invalidate();
    const int natural =
        column_->sizeHint().height() + (pinned_ ? actionsLayout_->sizeHint().height() : 0);
    const bool pin = height() < natural;
    if (pin == pinned_) {
        return;
    }
    pinned_ = pin;
    // The array keeps the order undo, redo, separator, clear in both directions, since each branch
    // appends.
    QWidget* const items[] = {undo_, redo_, actionsSeparator_, clear_};
    for (QWidget* item : items) {
        if (pin) {
            column_->removeWidget(item);
            item->setParent(actions_);
            actionsLayout_->addWidget(item, 0, Qt::AlignHCenter);
        } else {
            actionsLayout_->removeWidget(item);
            item->setParent(widget());
            column_->addWidget(item, 0, Qt::AlignHCenter);
        }
        item->show();
    }
    // While pinned the strip supplies its own 8-pixel bottom margin, so the column drops its own.
    column_->setContentsMargins(4, 8, 3, pin ? 0 : 8);
    actions_->setVisible(pin);
    // The strip's hint is rebuilt after the moves, so the reserved margin below matches the items
    // now in it.
    actionsLayout_->invalidate();
    // The bottom viewport margin reserves the strip's height, so the scrolling column ends above
    // it instead of running underneath.
    setViewportMargins(0, 0, 0, pin ? actionsLayout_->sizeHint().height() : 0);
    placeActions();
}

void ToolPalette::placeActions() {
    // The column's full width: the scroll bar overlays only the scrolling tools.
    const int h = actionsLayout_->sizeHint().height();
    const QRect view = viewport()->geometry();
    // QRect::bottom() is top plus height minus one, hence the + 1 to start on the first pixel
    // below the viewport.
    actions_->setGeometry(contentsRect().left(), view.bottom() + 1, contentsRect().width(), h);
}

void ToolPalette::openFlyout(QWidget* flyout, QWidget* from) {
    // Sized to its group before its height is used in the clamp below.
    flyout->adjustSize();
    // Beside the column, level with the button, and inside the screen.
    QPoint at = mapToGlobal(QPoint(width() + 2, 0));
    at.setY(from->mapToGlobal(QPoint(0, 0)).y() - 7);
    // With no screen the position stays unclamped. The std::max keeps the upper bound at or above
    // the lower one, as std::clamp requires, when the flyout is taller than the available area.
    if (const QScreen* screen = from->screen()) {
        const QRect area = screen->availableGeometry();
        at.setY(
            std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - flyout->height())));
    }
    flyout->move(at);
    flyout->show();
}

IconButton* ToolPalette::toolButton(DrawingTool tool) const {
    // at() throws std::out_of_range for a value past the last button instead of reading outside
    // the vector.
    return toolButtons_.at(static_cast<std::size_t>(tool));
}

void ToolPalette::setTool(DrawingTool tool) {
    for (std::size_t i = 0; i < toolButtons_.size(); ++i) {
        toolButtons_[i]->setActive(allDrawingTools[i] == tool);
    }
}

// The match is an exact string comparison, so a colour absent from the swatches leaves none
// marked, while the fold still shows it and names it in its tooltip.
void ToolPalette::setColor(const QString& color) {
    for (auto* swatch : colorButtons_) {
        swatch->setCurrent(swatch->color() == color);
    }
    colorFold_->setColor(color);
    colorFold_->setToolTip(color);
}

// Only children of the column widget are searched, so the pinned strip and a group sitting in a
// flyout are left alone. ColorSwatch is skipped because it keeps no hover state.
void ToolPalette::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // A wheel turn moves the buttons under a pointer that stays still, and Qt sends
    // them no enter or leave for it: bring their hover looks in line with the pointer.
    const QPoint global = QCursor::pos();
    // A pointer outside the viewport, over the pinned strip for example, counts as over no column
    // button.
    const bool inView = viewport()->rect().contains(viewport()->mapFromGlobal(global));
    for (QAbstractButton* button : widget()->findChildren<QAbstractButton*>()) {
        bool hovered = false;
        if (auto* icon = qobject_cast<IconButton*>(button)) {
            hovered = icon->isHovered();
        } else if (auto* w = qobject_cast<WidthButton*>(button)) {
            hovered = w->isHovered();
        } else {
            continue;
        }
        const QPoint local = button->mapFromGlobal(global);
        const bool under = inView && button->isVisible() && button->rect().contains(local);
        if (under && !hovered) {
            // The local position also fills the event's scene position.
            QEnterEvent enter(local, local, global);
            QCoreApplication::sendEvent(button, &enter);
        } else if (!under && hovered) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        }
    }
}

// The fold copies the matching choice's tooltip; a width with no matching choice leaves no button
// current and the fold unchanged.
void ToolPalette::setWidth(int width) {
    for (auto* button : widthButtons_) {
        button->setCurrent(button->lineWidth() == width);
        if (button->lineWidth() == width) {
            widthFold_->setLineWidth(width);
            widthFold_->setToolTip(button->toolTip());
        }
    }
}

// 26 pixels is exactly the current ring's diameter: a disc radius of 11 plus a 2-pixel ring gives
// 13.
ColorSwatch::ColorSwatch(const QString& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setFixedSize(28, 26);
    setToolTip(color);
    setCursor(Qt::PointingHandCursor);
}

// Repaints only on a real change; the same check guards setCurrent.
void ColorSwatch::setColor(const QString& color) {
    if (color_ != color) {
        color_ = color;
        update();
    }
}

void ColorSwatch::setCurrent(bool current) {
    if (current_ != current) {
        current_ = current;
        update();
    }
}

void ColorSwatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    const QPointF centre(width() / 2.0, height() / 2.0);
    // The current colour's disc grows to 110 % and the white ring lies around it.
    const double disc = current_ ? 11.0 : 10.0;
    painter.setPen(Qt::NoPen);
    // The ring is a larger white disc painted first; the colour disc over it leaves a 2-pixel
    // white band.
    if (current_) {
        painter.setBrush(style::white);
        painter.drawEllipse(centre, disc + 2, disc + 2);
    }
    painter.setBrush(QColor(color_));
    painter.drawEllipse(centre, disc, disc);
}

WidthButton::WidthButton(int width, QWidget* parent) : QAbstractButton(parent), width_(width) {
    setFixedSize(36, 28);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
}

void WidthButton::setLineWidth(int width) {
    if (width_ != width) {
        width_ = width;
        update();
    }
}

void WidthButton::setCurrent(bool current) {
    if (current_ != current) {
        current_ = current;
        update();
    }
}

// hovered_ feeds both paintEvent and scrollContentsBy, which sends synthetic enter and leave
// events through here.
void WidthButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void WidthButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void WidthButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // The current fill takes precedence over the hover fill, so hovering the current width changes
    // nothing.
    if (current_) {
        painter.setBrush(style::buttonFill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    } else if (hovered_) {
        painter.setBrush(style::border);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QColor color = current_ ? style::accent : style::textDim;
    // Width 3 is drawn as a 4-pixel rounded bar; every other width is drawn square at its own
    // thickness.
    const double thickness = width_ == 3 ? 4 : width_;
    painter.setBrush(color);
    if (width_ == 3) {
        const QRectF bar((width() - 16) / 2.0, (height() - thickness) / 2.0, 16, thickness);
        painter.drawRoundedRect(bar, thickness / 2, thickness / 2);
        return;
    }
    // Square bars on whole device pixels: a 1-pixel bar split over two rows is a smear.
    const double ratio = devicePixelRatioF();
    // The bar covers whole device rows starting on a device-pixel boundary: at ratio 1.5 a 1-pixel
    // bar gets 1 row and a top of floor(20.25 + 0.5) / 1.5, about 13.33, one device pixel tall.
    const double rows = std::max(1.0, std::floor(thickness * ratio));
    const double top = std::floor((height() - thickness) / 2.0 * ratio + 0.5) / ratio;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF((width() - 16) / 2.0, top, 16, rows / ratio), color);
}

}  // namespace kvale
