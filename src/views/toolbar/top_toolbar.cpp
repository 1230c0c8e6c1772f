/*
 * Builds the fixed-height top bar: product mark, import, symbol and timeframe menus, replay clock
 * and date, transport, speed, jump and go, zoom, an overflow button, the bar count and settings.
 * All controls sit in one row on content_, a child widget that fitContent sizes to at least the
 * toolbar's width and wider when even the shortened row does not fit. setState copies a
 * ToolbarState into labels, icons and enabled states, then calls fitContent, which resizes and
 * layout requests from content_ also rerun. The menu buttons build MenuItem lists and open a
 * PopupMenu over the window, and each choice or click leaves as a signal; the toolbar changes its
 * own looks only through setState.
 */
#include "views/toolbar/top_toolbar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "core/data/format.h"
#include "views/common/icons.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"
#include "views/toolbar/popup_menu.h"

namespace kvale {

/// The symbol menu's button: the instrument in monospaced semibold and a chevron; the
/// text turns to the accent colour over 150 ms while hovered.
class SymbolButton : public QAbstractButton {
public:
    // fade_ animates hover_ between 0 and 1, and each step repaints with the text colour mixed by
    // it.
    explicit SymbolButton(QWidget* parent) : QAbstractButton(parent), fade_(this) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        fade_.setDuration(150);
        connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            hover_ = v.toDouble();
            update();
        });
    }

    QSize sizeHint() const override {
        const double textW = shownTextWidth();
        // Text, a 4-pixel gap when there is text, and the 12-pixel chevron: 60 pixels of text give
        // 76.
        return {static_cast<int>(std::ceil(textW + (text().isEmpty() ? 0 : 4) + 12)), 20};
    }
    // Equal to the size hint, so the layout never squeezes the button below its text.
    QSize minimumSizeHint() const override { return sizeHint(); }

    QFont font() const { return style::monoFont(14, QFont::DemiBold); }

    /// A narrow toolbar shortens a long name to this width, with an ellipsis; the full
    /// name is then the tooltip. 0 shows it whole.
    void setMaxTextWidth(double width) {
        // An unchanged width returns early, so fitContent can call this every time without forcing
        // a new layout.
        if (width == maxTextWidth_) {
            return;
        }
        maxTextWidth_ = width;
        updateGeometry();
        update();
    }
    double fullTextWidth() const { return QFontMetricsF(font()).horizontalAdvance(text()); }
    // Shortened only while a cap is set and the full text is wider than it; fitContent relies on
    // this to decide the tooltip.
    bool shortened() const { return maxTextWidth_ > 0 && fullTextWidth() > maxTextWidth_; }

protected:
    void enterEvent(QEnterEvent* event) override {
        animateTo(1);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        animateTo(0);
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QColor color = style::mix(style::textBright, style::accent, hover_);
        painter.setFont(font());
        painter.setPen(color);
        const double textW = shownTextWidth();
        const QString shown =
            shortened() ? QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, maxTextWidth_)
                        : text();
        painter.drawText(QRectF(0, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         shown);
        const double x = textW + (text().isEmpty() ? 0 : 4);
        paintIcon(painter, Icon::ChevronDown, QRectF(x, (height() - 12) / 2.0, 12, 12), color);
    }

private:
    double shownTextWidth() const { return shortened() ? maxTextWidth_ : fullTextWidth(); }

    // Starting from the current hover_ lets a reversal mid-fade continue from where it is: leaving
    // at 0.6 runs 0.6 to 0.
    void animateTo(double target) {
        fade_.stop();
        fade_.setStartValue(hover_);
        fade_.setEndValue(target);
        fade_.start();
    }

    QVariantAnimation fade_;
    double hover_ = 0;
    double maxTextWidth_ = 0;
};

namespace {

const QColor none(0, 0, 0, 0);

/// A group with a 1-pixel divider along its left edge, as tall as the group.
class Divided : public QWidget {
public:
    Divided(int insetX, QWidget* parent) : QWidget(parent) {
        layout_ = new QHBoxLayout(this);
        // The extra left pixel keeps the content clear of the divider drawn at x = 0.
        layout_->setContentsMargins(insetX + 1, 0, insetX, 0);
        layout_->setSpacing(4);
    }
    QHBoxLayout* row() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), style::border);
    }

private:
    QHBoxLayout* layout_;
};

/// The activity icon and "K-Vale", the "K" bright and the rest in the accent colour.
class ProductMark : public QWidget {
public:
    // Fixed to its size hint, so the layout never stretches or squeezes the mark.
    explicit ProductMark(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(markFont());
        // 20-pixel icon, 8-pixel gap, the text, 12 pixels of padding and the 1-pixel divider at
        // the right edge.
        const double w = 20 + 8 + metrics.horizontalAdvance(QStringLiteral("K-Vale")) + 12 + 1;
        return {static_cast<int>(std::ceil(w)), 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintIcon(painter, Icon::Activity, QRectF(0, (height() - 20) / 2.0, 20, 20), style::accent);
        painter.setFont(markFont());
        const QFontMetricsF metrics(markFont());
        double x = 28;
        const QString first = QStringLiteral("K");
        painter.setPen(style::textBright);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter, first);
        // The metrics use the same spaced font, so "-Vale" starts where the drawn "K" ends.
        x += metrics.horizontalAdvance(first);
        painter.setPen(style::accent);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("-Vale"));
        painter.fillRect(QRect(width() - 1, 0, 1, height()), style::border);
    }

private:
    static QFont markFont() {
        QFont f = style::sansFont(14, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 14 * 0.025);
        return f;
    }
};

QLabel* lineLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    // Both caption and value lines are 20 pixels high, so every two-line group has the same
    // height.
    label->setFixedHeight(20);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(style::hex(color)));
    return label;
}

FilledButton::Look filledLook(int insetX, QFont::Weight weight) {
    return FilledButton::Look::plain(style::textBody, 12, weight, insetX, 6);
}

IconButton* iconButton(Icon icon, const QString& tooltip, QWidget* parent) {
    auto* button = new IconButton(
        icon, QSize(32, 32), 16,
        {style::textBody, style::textBody, none, style::buttonFill, style::textBody, none}, parent);
    button->setToolTip(tooltip);
    return button;
}

QString tfText(Timeframe tf) {
    const auto id = timeframeId(tf);
    return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

}  // namespace

QString TopToolbar::speedText(double speed) {
    // Appends "x" to formatShortest's text for the speed, as used on the speed button and in both
    // menus.
    return QString::fromStdString(formatShortest(speed)) + QStringLiteral("x");
}

TopToolbar::TopToolbar(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
    setFixedHeight(barHeight);
    // An ignored horizontal policy lets the window shrink the toolbar below the row's width;
    // fitContent then decides what gives way.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The controls sit on a row at least as wide as they all need; the toolbar cuts
    // it off at its right edge rather than squeeze the controls over each other.
    content_->installEventFilter(this);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(8);

    productMark_ = new ProductMark(this);
    row->addWidget(productMark_);

    import_ = new FilledButton(Icon::Upload, QStringLiteral("Import CSV"),
                               filledLook(12, QFont::Medium), this);
    connect(import_, &QAbstractButton::clicked, this, &TopToolbar::importRequested);
    row->addWidget(import_);

    // Symbol: caption over the instrument button.
    auto* symbolGroup = new Divided(12, this);
    symbolGroup_ = symbolGroup;
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setSpacing(0);
    symbolColumn->addWidget(
        lineLabel(QStringLiteral("Symbol"), style::sansFont(12), style::textDim, symbolGroup));
    symbol_ = new SymbolButton(symbolGroup);
    connect(symbol_, &QAbstractButton::clicked, this, &TopToolbar::openSymbolMenu);
    symbolColumn->addWidget(symbol_);
    symbolGroup->row()->addLayout(symbolColumn);
    row->addWidget(symbolGroup);

    // Its label comes from setState, which writes "TF: " and the timeframe's id.
    tfButton_ = new FilledButton(std::nullopt, QString(), filledLook(12, QFont::Medium), this);
    tfButton_->setTrailingIcon(Icon::ChevronDown, 12, 4);
    connect(tfButton_, &QAbstractButton::clicked, this, &TopToolbar::openTimeframeMenu);
    row->addWidget(tfButton_);

    // Writes the value label's pointer through the reference, so the caller's member can be
    // updated later by setState.
    const auto clockGroup = [this](const QString& caption, QLabel*& value) {
        auto* group = new Divided(12, this);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(lineLabel(caption, style::sansFont(12), style::textDim, group));
        value = lineLabel(QStringLiteral("--"), style::monoFont(14), style::textBright, group);
        column->addWidget(value);
        group->row()->addLayout(column);
        return group;
    };
    clockGroup_ = clockGroup(QStringLiteral("Replay"), replayTime_);
    dateGroup_ = clockGroup(QStringLiteral("Date"), replayDate_);
    row->addWidget(clockGroup_);
    row->addWidget(dateGroup_);

    auto* transport = new Divided(8, this);
    prev_ = iconButton(Icon::SkipBack, QStringLiteral("Previous candle"), transport);
    play_ = new IconButton(Icon::Play, QSize(32, 32), 16,
                           {style::black, style::black, style::accent, style::accentHover,
                            style::black, style::accent},
                           transport);
    play_->setToolTip(QStringLiteral("Play"));
    next_ = iconButton(Icon::SkipForward, QStringLiteral("Next candle"), transport);
    reset_ = iconButton(Icon::Reset, QStringLiteral("Reset"), transport);
    for (auto* b : {prev_, play_, next_, reset_}) {
        transport->row()->addWidget(b);
    }
    connect(prev_, &QAbstractButton::clicked, this, &TopToolbar::prevRequested);
    // The click only asks; the icon and tooltip change when the owner sends back a state with
    // isPlaying flipped.
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (state_.isPlaying) {
            emit pauseRequested();
        } else {
            emit playRequested();
        }
    });
    connect(next_, &QAbstractButton::clicked, this, &TopToolbar::nextRequested);
    connect(reset_, &QAbstractButton::clicked, this, &TopToolbar::resetRequested);
    row->addWidget(transport);
    transport_ = transport;

    speedButton_ = new FilledButton(std::nullopt, QString(), filledLook(10, QFont::Medium), this);
    speedButton_->setTrailingIcon(Icon::ChevronDown, 12, 4);
    connect(speedButton_, &QAbstractButton::clicked, this, &TopToolbar::openSpeedMenu);
    row->addWidget(speedButton_);

    auto* jumpGo = new Divided(8, this);
    FilledButton::Look plain = filledLook(10, QFont::Normal);
    plain.iconGap = 4;
    jump_ = new FilledButton(Icon::Calendar, QStringLiteral("Jump"), plain, jumpGo);
    jump_->setToolTip(QStringLiteral("Jump to date"));
    go_ = new FilledButton(Icon::Locate, QStringLiteral("Go"), plain, jumpGo);
    go_->setToolTip(QStringLiteral("Go to replay position"));
    jumpGo->row()->addWidget(jump_);
    jumpGo->row()->addWidget(go_);
    connect(jump_, &QAbstractButton::clicked, this, &TopToolbar::jumpRequested);
    connect(go_, &QAbstractButton::clicked, this, &TopToolbar::gotoRequested);
    row->addWidget(jumpGo);
    jumpGoGroup_ = jumpGo;

    auto* zoom = new Divided(4, this);
    zoomGroup_ = zoom;
    zoomOut_ = iconButton(Icon::ZoomOut, QStringLiteral("Zoom out"), zoom);
    zoomIn_ = iconButton(Icon::ZoomIn, QStringLiteral("Zoom in"), zoom);
    zoom->row()->addWidget(zoomOut_);
    zoom->row()->addWidget(zoomIn_);
    connect(zoomOut_, &QAbstractButton::clicked, this, &TopToolbar::zoomOutRequested);
    connect(zoomIn_, &QAbstractButton::clicked, this, &TopToolbar::zoomInRequested);
    row->addWidget(zoom);

    // The stretch separates the left-hand controls from the overflow button, bar count and
    // settings on the right.
    row->addStretch(1);

    // What a narrow window cannot show stays one click away, in this button's menu.
    overflow_ = new FilledButton(std::nullopt, QStringLiteral("\u00BB"),
                                 filledLook(10, QFont::Medium), this);
    overflow_->setToolTip(QStringLiteral("More"));
    overflow_->hide();
    connect(overflow_, &QAbstractButton::clicked, this, &TopToolbar::openOverflowMenu);
    row->addWidget(overflow_);

    auto* countGroup = new Divided(12, this);
    barCountGroup_ = countGroup;
    barCount_ = lineLabel(QString(), style::monoFont(12), style::textDim, countGroup);
    countGroup->row()->addWidget(barCount_);
    row->addWidget(countGroup);

    settings_ = iconButton(Icon::Gear, QStringLiteral("Settings"), this);
    connect(settings_, &QAbstractButton::clicked, this, &TopToolbar::settingsRequested);
    row->addWidget(settings_);

    // Runs once with the default state, so every label and enabled flag is filled and fitContent
    // sizes the row before the first real state arrives.
    setState(state_);
}

QWidget* TopToolbar::symbolButton() const {
    return symbol_;
}

void TopToolbar::setState(const ToolbarState& state) {
    state_ = state;
    symbol_->setText(state.instrument);
    // The button's size hint depends on its text, so the layout is told to measure it again.
    symbol_->updateGeometry();
    tfButton_->setLabel(QStringLiteral("TF: ") + tfText(state.tf));
    replayTime_->setText(state.replayTime);
    replayDate_->setText(state.replayDate);
    // The read-outs are as wide as their longest text on this timeframe, so that no
    // control to their right moves while the replay runs.
    const QFontMetricsF mono(style::monoFont(14));
    const auto widthOf = [&](const QString& sample) {
        return static_cast<int>(std::ceil(mono.horizontalAdvance(sample)));
    };
    // Sized to the longest text its timeframe can show, for example "00 Mmm" on D1.
    replayTime_->setMinimumWidth(widthOf(longestTimeLabel(state.tf)));
    replayDate_->setMinimumWidth(widthOf(QStringLiteral("00 Mmm 0000")));
    play_->setIcon(state.isPlaying ? Icon::Pause : Icon::Play);
    play_->setToolTip(state.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Pause stays usable whatever the data; everything that moves the replay needs data.
    play_->setEnabled(state.isPlaying || (state.hasData && !state.atEnd));
    if (!state.isPlaying && state.hasData && state.atEnd) {
        play_->setToolTip(QStringLiteral("End of data"));
    }
    for (QWidget* w :
         std::initializer_list<QWidget*>{prev_, next_, reset_, jump_, go_, zoomOut_, zoomIn_}) {
        w->setEnabled(state.hasData);
    }
    speedButton_->setLabel(speedText(state.speed));
    barCountGroup_->setVisible(state.hasData);
    // A count of 1 reads "1 bar", any other count "bars".
    barCount_->setText(localeCount(state.candleCount) +
                       (state.candleCount == 1 ? QStringLiteral(" bar") : QStringLiteral(" bars")));
    fitContent();
}

void TopToolbar::showMenu(QWidget* group, int minWidth, std::vector<MenuItem> items) {
    // Each call creates a new menu over the top-level window, with its panel under the given
    // widget.
    menu_ = new PopupMenu(window(), group, minWidth, std::move(items));
}

void TopToolbar::openSymbolMenu() {
    std::vector<MenuItem> items;
    // The fixed choices come first, then each instrument with work not already listed, empty names
    // skipped; the upload entry closes the list in the accent colour after a separator.
    QStringList names = symbolChoices;
    for (const QString& name : state_.instrumentsWithWork) {
        if (!name.isEmpty() && !names.contains(name)) {
            names.push_back(name);
        }
    }
    for (const QString& name : names) {
        items.push_back({name, name == state_.instrument, false, std::nullopt, false,
                         [this, name] { emit symbolChosen(name); }});
    }
    items.push_back({QStringLiteral("Upload CSV..."), false, true, Icon::Upload, true,
                     [this] { emit importRequested(); }});
    showMenu(symbolGroup_, 160, std::move(items));
}

void TopToolbar::openTimeframeMenu() {
    std::vector<MenuItem> items;
    for (Timeframe tf : allTimeframes) {
        items.push_back({tfText(tf), tf == state_.tf, false, std::nullopt, false,
                         [this, tf] { emit timeframeChosen(tf); }});
    }
    showMenu(tfButton_, 80, std::move(items));
}

void TopToolbar::openSpeedMenu() {
    std::vector<MenuItem> items;
    for (double speed : speedChoices) {
        // Exact comparison of doubles, so the current mark appears only when state_.speed equals
        // one of the choices.
        items.push_back({speedText(speed), speed == state_.speed, false, std::nullopt, false,
                         [this, speed] { emit speedChosen(speed); }});
    }
    showMenu(speedButton_, 60, std::move(items));
}

// Width samples for the replay clock: D1 and W1 show day and month, MN1 month and year, any other
// timeframe hours and minutes.
QString TopToolbar::longestTimeLabel(Timeframe tf) {
    switch (tf) {
        case Timeframe::D1:
        case Timeframe::W1:
            return QStringLiteral("00 Mmm");
        case Timeframe::MN1:
            return QStringLiteral("Mmm 0000");
        default:
            return QStringLiteral("00:00");
    }
}

// Lists only what fitContent hid, and speed, jump, go and zoom only when there is data; with
// nothing to list no menu opens.
void TopToolbar::openOverflowMenu() {
    std::vector<MenuItem> items;
    const auto add = [&](const QString& text, bool current, auto action) {
        items.push_back({text, current, false, std::nullopt, false, std::move(action)});
    };
    if (state_.hasData && speedButton_->isHidden()) {
        for (double speed : speedChoices) {
            add(QStringLiteral("Speed ") + speedText(speed), speed == state_.speed,
                [this, speed] { emit speedChosen(speed); });
        }
    }
    if (state_.hasData && jumpGoGroup_->isHidden()) {
        add(QStringLiteral("Jump to date"), false, [this] { emit jumpRequested(); });
        add(QStringLiteral("Go to replay position"), false, [this] { emit gotoRequested(); });
    }
    if (state_.hasData && zoomGroup_->isHidden()) {
        add(QStringLiteral("Zoom out"), false, [this] { emit zoomOutRequested(); });
        add(QStringLiteral("Zoom in"), false, [this] { emit zoomInRequested(); });
    }
    if (import_->isHidden()) {
        add(QStringLiteral("Import CSV"), false, [this] { emit importRequested(); });
    }
    if (items.empty()) {
        return;
    }
    showMenu(overflow_, 160, std::move(items));
}

void TopToolbar::fitContent() {
    // The row at its natural width when it fits. Otherwise the middle gives way: a long
    // symbol is shortened first, then the least used controls go, from the right, into
    // the overflow menu. The settings button and the bar count stay at the right edge.
    // Visibility is only ever set to its final value here: a change posts a new layout
    // request, which comes back to this function and must find nothing left to do.
    auto* row = static_cast<QHBoxLayout*>(content_->layout());
    const QMargins m = row->contentsMargins();
    const int spacing = row->spacing();
    const double fullText = symbol_->fullTextWidth();
    const double cap = QFontMetricsF(symbol_->font()).horizontalAdvance(QString(14, u'M'));
    // The + 16 is the 4-pixel gap and 12-pixel chevron of the button's size hint: a 180-pixel
    // symbol against a 140-pixel cap saves ceil(196) - ceil(156) = 40 pixels.
    const int symbolSavings =
        fullText > cap ? static_cast<int>(std::ceil(fullText + 16) - std::ceil(cap + 16)) : 0;
    // While shortened, the symbol's size hint is already the capped width, so widthOf adds the
    // savings back to reach the uncapped width and subtracts them when asked for the capped one.
    const int savedNow = symbol_->shortened() ? symbolSavings : 0;
    const auto widthOf = [&](const std::vector<QWidget*>& shown, bool capped) {
        // Margins plus every shown item's hint plus one spacing between each pair of items.
        int w = m.left() + m.right() + savedNow - (capped ? symbolSavings : 0);
        for (QWidget* item : shown) {
            w += item->sizeHint().width();
        }
        return w + spacing * std::max(0, static_cast<int>(shown.size()) - 1);
    };
    std::vector<QWidget*> shown = {productMark_, symbolGroup_, tfButton_, clockGroup_,
                                   dateGroup_,   transport_,   settings_};
    if (state_.hasData) {
        shown.push_back(barCountGroup_);
    }
    // In the order they give way; each has its entry in the overflow menu. Import is
    // also in the symbol menu, so it goes before the speed, which playback needs.
    const std::array<QWidget*, 4> sheddable = {zoomGroup_, jumpGoGroup_, import_, speedButton_};
    shown.insert(shown.end(), sheddable.begin(), sheddable.end());
    const int available = width();
    bool capped = false;
    std::size_t hidden = 0;
    // The uncapped width is checked with every control shown; only if that is too wide does the
    // symbol get capped, the overflow button count, and controls go one by one until the row fits
    // or all four are gone.
    if (widthOf(shown, false) > available) {
        capped = true;
        shown.push_back(overflow_);
        while (widthOf(shown, true) > available && hidden < sheddable.size()) {
            std::erase(shown, sheddable[hidden]);
            ++hidden;
        }
    }
    symbol_->setMaxTextWidth(capped ? cap : 0);
    for (std::size_t i = 0; i < sheddable.size(); ++i) {
        sheddable[i]->setVisible(i >= hidden);
    }
    // Capping alone does not show the overflow button: it appears only when at least one control
    // has gone.
    overflow_->setVisible(hidden > 0);
    // Without data only a hidden import has anything to offer there.
    overflow_->setEnabled(state_.hasData || import_->isHidden());
    symbol_->setToolTip(symbol_->shortened() ? state_.instrument : QString());
    // Never narrower than the toolbar, and wider when even the smallest row does not fit, in which
    // case the toolbar clips it at the right.
    content_->setGeometry(0, 0, std::max(available, widthOf(shown, capped)), height());
}

void TopToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitContent();
}

bool TopToolbar::eventFilter(QObject* watched, QEvent* event) {
    // The row's width depends on texts such as the bar count, so every new layout request of
    // content_ reruns the fit.
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // A text changed its width (the bar count): the row's width follows.
        fitContent();
    }
    return QWidget::eventFilter(watched, event);
}

void TopToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::panelBg);
    // The bottom pixel row is the 1-pixel border under the bar.
    painter.fillRect(QRect(0, height() - 1, width(), 1), style::border);
}

}  // namespace kvale
