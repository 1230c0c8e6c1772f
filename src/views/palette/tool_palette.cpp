#include "views/palette/tool_palette.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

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

Icon toolIcon(DrawingTool tool) {
    return toolIcons[static_cast<std::size_t>(tool)].icon;
}

const QColor transparent(0, 0, 0, 0);

IconButtonLook toolLook() {
    return {style::textDim, style::textBody, transparent,
            style::border,  style::accent,   style::buttonFill};
}

IconButtonLook actionLook(const QColor& hoverIcon) {
    return {style::textDim, hoverIcon, transparent, style::border, style::textDim, transparent};
}

QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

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
    setStyleSheet(
        QStringLiteral("kvale--ToolPalette{background:%1;border:none;border-right:1px solid %2}")
            .arg(style::hex(style::panelBg), style::hex(style::border)));

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("paletteColumn"));
    column->setStyleSheet(
        QStringLiteral("#paletteColumn{background:%1}").arg(style::hex(style::panelBg)));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(4, 8, 3, 8);  // the 1-pixel border takes the last side pixel
    layout->setSpacing(4);

    for (DrawingTool tool : allDrawingTools) {
        auto* button = new IconButton(toolIcon(tool), QSize(36, 36), 18, toolLook(), column);
        button->setToolTip(fromView(drawingToolLabel(tool)));
        connect(button, &QAbstractButton::clicked, this, [this, tool] { emit toolChosen(tool); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        toolButtons_.push_back(button);
    }

    layout->addWidget(new Separator(28, 4, style::border, column), 0, Qt::AlignHCenter);

    // Swatches are 22 pixels tall so that the enlarged current disc fits; the
    // spacing keeps 6 pixels between 20-pixel discs.
    auto* colors = new QVBoxLayout;
    // Swatches are 26 px tall, room for the current one's ring: the discs stay 6 px
    // apart and 4 px from the group's ends.
    colors->setContentsMargins(0, 1, 0, 1);
    colors->setSpacing(0);
    for (std::string_view c : drawingColors) {
        auto* swatch = new ColorSwatch(fromView(c), column);
        connect(swatch, &QAbstractButton::clicked, this,
                [this, swatch] { emit colorChosen(swatch->color()); });
        colors->addWidget(swatch, 0, Qt::AlignHCenter);
        colorButtons_.push_back(swatch);
    }
    layout->addLayout(colors);

    layout->addWidget(new Separator(28, 4, style::border, column), 0, Qt::AlignHCenter);

    for (const auto& choice : lineWidths) {
        auto* button = new WidthButton(choice.width, column);
        button->setToolTip(fromView(choice.label));
        const int w = choice.width;
        connect(button, &QAbstractButton::clicked, this, [this, w] { emit widthChosen(w); });
        layout->addWidget(button, 0, Qt::AlignHCenter);
        widthButtons_.push_back(button);
    }

    layout->addItem(new QSpacerItem(0, 8, QSizePolicy::Minimum, QSizePolicy::Expanding));

    undo_ = new IconButton(Icon::Undo, QSize(36, 36), 16, actionLook(style::textBody), column);
    undo_->setToolTip(QStringLiteral("Undo"));
    connect(undo_, &QAbstractButton::clicked, this, &ToolPalette::undoRequested);
    layout->addWidget(undo_, 0, Qt::AlignHCenter);

    redo_ = new IconButton(Icon::Redo, QSize(36, 36), 16, actionLook(style::textBody), column);
    redo_->setToolTip(QStringLiteral("Redo"));
    connect(redo_, &QAbstractButton::clicked, this, &ToolPalette::redoRequested);
    layout->addWidget(redo_, 0, Qt::AlignHCenter);

    layout->addWidget(new Separator(28, 4, style::border, column), 0, Qt::AlignHCenter);

    clear_ = new IconButton(Icon::Trash, QSize(36, 36), 16, actionLook(style::down), column);
    clear_->setToolTip(QStringLiteral("Clear all drawings"));
    connect(clear_, &QAbstractButton::clicked, this, &ToolPalette::clearAllRequested);
    layout->addWidget(clear_, 0, Qt::AlignHCenter);

    setWidget(column);
    setTool(defaultTool);
    setColor(fromView(defaultDrawingColor));
    setWidth(defaultDrawingWidth);
}

IconButton* ToolPalette::toolButton(DrawingTool tool) const {
    return toolButtons_.at(static_cast<std::size_t>(tool));
}

void ToolPalette::setTool(DrawingTool tool) {
    for (std::size_t i = 0; i < toolButtons_.size(); ++i) {
        toolButtons_[i]->setActive(allDrawingTools[i] == tool);
    }
}

void ToolPalette::setColor(const QString& color) {
    for (auto* swatch : colorButtons_) {
        swatch->setCurrent(swatch->color() == color);
    }
}

void ToolPalette::scrollContentsBy(int dx, int dy) {
    QScrollArea::scrollContentsBy(dx, dy);
    // A wheel turn moves the buttons under a pointer that stays still, and Qt sends
    // them no enter or leave for it: bring their hover looks in line with the pointer.
    const QPoint global = QCursor::pos();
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
            QEnterEvent enter(local, local, global);
            QCoreApplication::sendEvent(button, &enter);
        } else if (!under && hovered) {
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(button, &leave);
        }
    }
}

void ToolPalette::setWidth(int width) {
    for (auto* button : widthButtons_) {
        button->setCurrent(button->lineWidth() == width);
    }
}

ColorSwatch::ColorSwatch(const QString& color, QWidget* parent)
    : QAbstractButton(parent), color_(color) {
    setFixedSize(28, 26);
    setToolTip(color);
    setCursor(Qt::PointingHandCursor);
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

void WidthButton::setCurrent(bool current) {
    if (current_ != current) {
        current_ = current;
        update();
    }
}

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
    if (current_) {
        painter.setBrush(style::buttonFill);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    } else if (hovered_) {
        painter.setBrush(style::border);
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    const QColor color = current_ ? style::accent : style::textDim;
    const double thickness = width_ == 3 ? 4 : width_;
    painter.setBrush(color);
    if (width_ == 3) {
        const QRectF bar((width() - 16) / 2.0, (height() - thickness) / 2.0, 16, thickness);
        painter.drawRoundedRect(bar, thickness / 2, thickness / 2);
        return;
    }
    // Square bars on whole device pixels: a 1-pixel bar split over two rows is a smear.
    const double ratio = devicePixelRatioF();
    const double rows = std::max(1.0, std::floor(thickness * ratio));
    const double top = std::floor((height() - thickness) / 2.0 * ratio + 0.5) / ratio;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(QRectF((width() - 16) / 2.0, top, 16, rows / ratio), color);
}

}  // namespace kvale
