/*
 * Paints a one-line read-out. items() turns the stored inputs into labelled items: market and
 * timeframe, time, O, H, L, C, volume when positive, and change. itemsThatFit() drops the volume
 * when the line is too short, and paintEvent lays the items out left to right before placing the
 * crosshair price at the right end. setInputs repaints only when an input differs, and the text
 * accessors rebuild the same lists so that they report what paint draws.
 */
#include "views/app/info_bar.h"

#include <QFontMetricsF>
#include <QPainter>

#include "core/data/format.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"

namespace kvale {

namespace {

constexpr int insetX = 12;
constexpr int insetY = 4;
constexpr int lineHeightPx = 16;
constexpr int itemGap = 16;
constexpr int labelGap = 4;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

InfoBar::InfoBar(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The height is 1 + 2·4 + 16 = 25: the top border line, the two insets and one text line.
    setFixedHeight(sizeHint().height());
}

QSize InfoBar::sizeHint() const {
    return {400, 1 + insetY * 2 + lineHeightPx};
}

QSize InfoBar::minimumSizeHint() const {
    // A width of 0 lets layouts squeeze the bar; what no longer fits is cut by the clip in
    // paintEvent.
    return {0, sizeHint().height()};
}

void InfoBar::setInputs(std::optional<Candle> candle, Timeframe tf, const std::string& instrument,
                        std::optional<CrosshairInfo> crosshair, int priceDecimals) {
    const QString name = qs(instrument);
    // A call with the same inputs returns without scheduling a repaint.
    if (candle_ == candle && tf_ == tf && instrument_ == name && crosshair_ == crosshair &&
        priceDecimals_ == priceDecimals) {
        return;
    }
    priceDecimals_ = priceDecimals;
    candle_ = candle;
    tf_ = tf;
    instrument_ = name;
    crosshair_ = crosshair;
    update();
}

std::vector<InfoBar::Item> InfoBar::items() const {
    std::vector<Item> out;
    // Without a bar this is the only item, and the crosshair price and change colour are not
    // shown.
    if (!candle_) {
        out.push_back(
            {{}, QStringLiteral("No data loaded. Import a CSV to begin."), style::textDim});
        return out;
    }
    const Candle& c = *candle_;
    const auto tfText = timeframeId(tf_);
    out.push_back({{},
                   instrument_ + QStringLiteral(" · ") +
                       QString::fromUtf8(tfText.data(), static_cast<qsizetype>(tfText.size())),
                   style::textBody,
                   true});
    // Below 1D the time alone would not say which day the bar is of.
    out.push_back({{}, qs(formatDateTimeLabel(c.time, tf_, true)), style::textDim});
    const int d = priceDecimals_;
    out.push_back({QStringLiteral("O"), qs(formatPrice(c.open, d)), style::textBody});
    out.push_back({QStringLiteral("H"), qs(formatPrice(c.high, d)), style::textBody});
    out.push_back({QStringLiteral("L"), qs(formatPrice(c.low, d)), style::textBody});
    out.push_back({QStringLiteral("C"), qs(formatPrice(c.close, d)), style::textBody});
    if (c.volume > 0) {
        out.push_back({QStringLiteral("Vol"), localeNumber(c.volume, 3), style::textBody});
    }
    // A close equal to the open counts as rising, so a zero change gets "+" and the up colour.
    // Example: open 100 and close 99 give diff −1 and pct −1, shown without "+" in the down
    // colour.
    const bool rising = c.close >= c.open;
    const double diff = c.close - c.open;
    const double pct = diff / c.open * 100;
    out.push_back({{},
                   (rising ? QStringLiteral("+") : QString()) + qs(formatPrice(diff, d)) +
                       QStringLiteral(" (") + qs(formatPrice(pct)) + QStringLiteral("%)"),
                   rising ? style::up : style::down});
    return out;
}

QStringList InfoBar::itemTexts() const {
    QStringList texts;
    for (const auto& item : items()) {
        texts << (item.label.isEmpty() ? item.value : item.label + QLatin1Char(' ') + item.value);
    }
    // The crosshair price is listed only together with a bar.
    if (candle_ && crosshair_) {
        texts << QStringLiteral("@ ") + qs(formatPrice(crosshair_->price, priceDecimals_));
    }
    return texts;
}

std::vector<InfoBar::Item> InfoBar::itemsThatFit() const {
    std::vector<Item> all = items();
    const QFontMetricsF regular(style::monoFont(12));
    const QFontMetricsF semibold(style::monoFont(12, QFont::DemiBold));
    double needed = 0;
    for (const auto& item : all) {
        if (!item.label.isEmpty()) {
            needed += regular.horizontalAdvance(item.label) + labelGap;
        }
        // Each item counts its trailing itemGap, and a labelled item also counts labelGap. This is
        // the same advance paintEvent uses, so the estimate matches the painted line.
        needed += (item.semibold ? semibold : regular).horizontalAdvance(item.value) + itemGap;
    }
    if (candle_ && crosshair_) {
        needed += regular.horizontalAdvance(QStringLiteral("@ ") +
                                            qs(formatPrice(crosshair_->price, priceDecimals_)));
    }
    // Example: at width 400 the line has 400 − 24 = 376 pixels. If the items and the crosshair
    // price need more, every item labelled "Vol" is removed and nothing else; a line still too
    // long is left to the clip and to crosshairPlace.
    if (needed > width() - 2 * insetX) {
        std::erase_if(all, [](const Item& item) { return item.label == QStringLiteral("Vol"); });
    }
    return all;
}

QStringList InfoBar::shownTexts() const {
    QStringList texts;
    for (const auto& item : itemsThatFit()) {
        texts << (item.label.isEmpty() ? item.value : item.label + QLatin1Char(' ') + item.value);
    }
    return texts;
}

QColor InfoBar::changeColor() const {
    const auto all = items();
    // With a bar, the change item is always the last one that items() pushes.
    return candle_ ? all.back().color : QColor();
}

void InfoBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::panelBg);
    painter.fillRect(QRect(0, 0, width(), 1), style::border);
    // The clip starts at the left inset and runs to the widget's right edge, so a long last item
    // runs on into the right inset.
    painter.setClipRect(QRect(insetX, 0, width() - insetX, height()));

    const QRectF line(insetX, 1 + insetY, width() - 2 * insetX, lineHeightPx);
    const QFont regular = style::monoFont(12);
    QFont semibold = style::monoFont(12, QFont::DemiBold);
    double x = line.left();
    for (const auto& item : itemsThatFit()) {
        if (!item.label.isEmpty()) {
            painter.setFont(regular);
            painter.setPen(style::textDim);
            // The 10000-pixel-wide box keeps the text from wrapping or being elided; only the clip
            // bounds it.
            painter.drawText(QRectF(x, line.top(), 1e4, line.height()), Qt::AlignVCenter,
                             item.label);
            x += QFontMetricsF(regular).horizontalAdvance(item.label) + labelGap;
        }
        const QFont& font = item.semibold ? semibold : regular;
        painter.setFont(font);
        painter.setPen(item.color);
        painter.drawText(QRectF(x, line.top(), 1e4, line.height()), Qt::AlignVCenter, item.value);
        x += QFontMetricsF(font).horizontalAdvance(item.value) + itemGap;
    }
    // x already includes the last item's trailing gap, so the price keeps at least itemGap away
    // from the items.
    if (const std::optional<QRectF> at = crosshairPlace(x)) {
        painter.setFont(regular);
        painter.setPen(style::accent);
        painter.drawText(*at, Qt::AlignVCenter, crosshairText());
    }
}

QString InfoBar::crosshairText() const {
    return QStringLiteral("@ ") + qs(formatPrice(crosshair_->price, priceDecimals_));
}

// Pushed to the right end, never over the items before it, and whole or not at all:
// a price cut after a few digits would read as another price.
std::optional<QRectF> InfoBar::crosshairPlace(double itemsEnd) const {
    if (!candle_ || !crosshair_) {
        return std::nullopt;
    }
    const double w = QFontMetricsF(style::monoFont(12)).horizontalAdvance(crosshairText());
    const double right = width() - insetX;
    // Example: width 400 gives right = 388. A 60-pixel price starts at 328 when the items end
    // before that. If the items end at 350, the price would end at 410, past 388.01, so it is not
    // placed at all.
    const double left = std::max(itemsEnd, right - w);
    if (left + w > right + 0.01) {
        return std::nullopt;
    }
    return QRectF(left, 1 + insetY, w + 1, lineHeightPx);
}

bool InfoBar::crosshairShown() const {
    // This repeats paintEvent's advance over the fitted items, so the answer matches what is
    // painted. The two loops must change together.
    double x = insetX;
    const QFontMetricsF regular(style::monoFont(12));
    const QFontMetricsF semibold(style::monoFont(12, QFont::DemiBold));
    for (const auto& item : itemsThatFit()) {
        if (!item.label.isEmpty()) {
            x += regular.horizontalAdvance(item.label) + labelGap;
        }
        x += (item.semibold ? semibold : regular).horizontalAdvance(item.value) + itemGap;
    }
    return crosshairPlace(x).has_value();
}

}  // namespace kvale
