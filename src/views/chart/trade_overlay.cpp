// The trade overlay pass: entry, stop-loss and take-profit lines with their labels,
// risk and reward zones of active trades and the result mark of closed ones.
#include <algorithm>
#include <cmath>
#include <utility>

#include "core/data/format.h"
#include "views/chart/chart_paint.h"
#include "views/chart/paint_primitives.h"
#include "views/common/style.h"

namespace kvale {
namespace {

constexpr double lineWidth = 1.5;
constexpr int labelFontPx = 9;
constexpr int markFontPx = 10;
constexpr double labelInset = 4;
constexpr double labelOffset = 8;  // labels sit this far above (below for SL) their line
constexpr double zoneOpacity = 0.06;

struct Dash {
    double on;
    double off;
};

// Longer dashes while the trade still moves with the replay.
struct GroupStyle {
    Dash entry;
    Dash level;
};
constexpr GroupStyle activeStyle{{6, 4}, {4, 4}};
constexpr GroupStyle closedStyle{{3, 3}, {2, 2}};

bool isActive(TradeStatus s) {
    return s == TradeStatus::Open || s == TradeStatus::Pending;
}
bool isClosed(TradeStatus s) {
    return s == TradeStatus::ClosedSl || s == TradeStatus::ClosedTp;
}

// A level line from x1 to x2, dashed from x1. Only the part over the plot area is
// stroked, shortened by whole dash periods so the remaining dashes stand where
// they would have: a line may reach tens of thousands of pixels off the plot.
void drawLevel(QPainter& p, const ChartLayout& l, const QColor& color, const Dash& dash, double x1,
               double x2, double y) {
    if (y < l.chartTop - lineWidth || y > l.chartTop + l.chartHeight + lineWidth) {
        return;
    }
    const double period = dash.on + dash.off;
    const double left = l.chartLeft - period;
    double from = x1;
    if (from < left) {
        from += std::floor((left - from) / period) * period;
    }
    const double to = std::min(x2, l.chartLeft + l.chartWidth + period);
    if (from >= to) {
        return;
    }
    // A band of whole device rows, the nearest to its width, as crisp as the candles
    // and the other lines at every ratio: a pen of one and a half pixels would be
    // blended over three rows at 100 % and four at 200 %.
    const DeviceGrid g(p);
    const double rows = std::max(1.0, roundHalfUp(lineWidth * g.sy));
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    fillDashes(p, g.hBand(y, rows, from, to), Qt::Horizontal, dash.on, dash.off, color);
    p.restore();
}

// With the decimals of the data the trade was placed on, as its card shows it.
QString levelText(const char* prefix, double price, int decimals) {
    return QLatin1String(prefix) + QString::fromStdString(formatPrice(price, decimals));
}

struct TradeFaces {
    TextFace label{labelFontPx};
    TextFace mark{markFontPx, QFont::Bold};
};

void paintTrade(QPainter& p, const RenderContext& rc, const Trade& t, const TradeFaces& faces) {
    const bool active = isActive(t.status);
    const GroupStyle& look = active ? activeStyle : closedStyle;
    const CandleSeries empty;
    const CandleSeries& series = rc.candles ? *rc.candles : empty;

    // Trades are made at minutes; on a coarser series they sit on the bar holding
    // that minute, never on a later one.
    // An entry after the bucket of the last bar draws from the first bar, as ever.
    const bool entryBeyond = series.empty() || bucketStart(t.entryTime, rc.tf) > series.back().time;
    std::int64_t e =
        entryBeyond ? 0 : std::max<std::int64_t>(0, barHoldingTime(series, t.entryTime));
    std::int64_t f = rc.endIdx;
    if (!active && t.exitTime && *t.exitTime != 0) {
        f = std::min(rc.endIdx, std::max<std::int64_t>(0, barHoldingTime(series, *t.exitTime)));
    }
    const double xe = rc.view.indexToX(static_cast<double>(e));
    const double xf = rc.view.indexToX(static_cast<double>(f));
    const double x1 = std::min(xe, xf);
    const double x2 = std::max(xe, xf);
    const double yE = rc.view.priceToY(t.entryPrice);
    const double labelX = x1 + labelInset;

    const QColor entryColor = rc.colors.accent;
    const QColor slColor = rc.colors.down;
    const QColor tpColor = rc.colors.up;

    drawLevel(p, rc.layout, entryColor, look.entry, x1, x2, yE);
    drawTextAt(
        p, faces.label, entryColor,
        levelText(t.side == TradeSide::Long ? "BUY " : "SELL ", t.entryPrice, t.priceDecimals),
        labelX, yE - labelOffset, TextAlign::Left, TextAnchor::Middle);

    // A level of 0 is still a level here; only evaluation ignores it.
    double yS = 0;
    if (t.stopLoss) {
        yS = rc.view.priceToY(*t.stopLoss);
        drawLevel(p, rc.layout, slColor, look.level, x1, x2, yS);
        drawTextAt(p, faces.label, slColor, levelText("SL ", *t.stopLoss, t.priceDecimals), labelX,
                   yS + labelOffset, TextAlign::Left, TextAnchor::Middle);
    }
    double yT = 0;
    if (t.takeProfit) {
        yT = rc.view.priceToY(*t.takeProfit);
        drawLevel(p, rc.layout, tpColor, look.level, x1, x2, yT);
        drawTextAt(p, faces.label, tpColor, levelText("TP ", *t.takeProfit, t.priceDecimals),
                   labelX, yT - labelOffset, TextAlign::Left, TextAnchor::Middle);
    }

    if (active) {
        const auto zone = [&](double yLevel, const QColor& color) {
            const double top = std::min(yE, yLevel);
            fillBox(p, QRectF(x1, top, x2 - x1, std::max(yE, yLevel) - top),
                    style::withAlpha(color, zoneOpacity));
        };
        if (t.stopLoss) {
            zone(yS, slColor);
        }
        if (t.takeProfit) {
            zone(yT, tpColor);
        }
        return;
    }

    const bool tp = t.status == TradeStatus::ClosedTp;
    const double yX = rc.view.priceToY(t.exitPrice.value_or(t.entryPrice));
    // A close by hand is neither level: it reads as closed, in the colour of its result.
    const bool gain = t.closedByHand ? t.pnl.value_or(0) >= 0 : tp;
    const QString mark = t.closedByHand ? QStringLiteral("CLOSED")
                         : tp           ? QStringLiteral("TP HIT")
                                        : QStringLiteral("SL HIT");
    // A one-pixel outline in the chart's background keeps the mark readable over a
    // candle of its own colour.
    const double mx = (x1 + x2) / 2;
    const double my = (yE + yX) / 2;
    for (const auto& [dx, dy] : {std::pair{-1.0, 0.0},
                                 {1.0, 0.0},
                                 {0.0, -1.0},
                                 {0.0, 1.0},
                                 {-1.0, -1.0},
                                 {1.0, -1.0},
                                 {-1.0, 1.0},
                                 {1.0, 1.0}}) {
        drawTextAt(p, faces.mark, rc.colors.bg, mark, mx + dx, my + dy, TextAlign::Center,
                   TextAnchor::Middle);
    }
    drawTextAt(p, faces.mark, gain ? tpColor : slColor, mark, mx, my, TextAlign::Center,
               TextAnchor::Middle);
}

}  // namespace

void paintTrades(const RenderContext& rc) {
    if (!rc.ctx || !rc.trades || rc.trades->empty()) {
        return;
    }
    QPainter& p = *rc.ctx;
    p.save();
    p.setClipRect(QRectF(rc.layout.chartLeft, rc.layout.chartTop, rc.layout.chartWidth,
                         rc.layout.chartHeight),
                  Qt::IntersectClip);
    const TradeFaces faces;
    for (const Trade& t : *rc.trades) {
        if (isActive(t.status) || isClosed(t.status)) {
            paintTrade(p, rc, t, faces);
        }
    }
    p.restore();
}

}  // namespace kvale
