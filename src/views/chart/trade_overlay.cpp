// The trade overlay pass: entry, stop-loss and take-profit lines with their labels,
// risk and reward zones of active trades and the result mark of closed ones.
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>
#include <vector>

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

// Where a trade lies across the plot: from its entry bar to its exit bar (the replay
// bar while it is active).
struct TradeSpan {
    double x1 = 0;
    double x2 = 0;
};

TradeSpan spanOf(const RenderContext& rc, const Trade& t) {
    const CandleSeries empty;
    const CandleSeries& series = rc.candles ? *rc.candles : empty;
    // Trades are made at minutes; on a coarser series they sit on the bar holding
    // that minute, never on a later one.
    // An entry after the bucket of the last bar draws from the first bar, as ever.
    const bool entryBeyond = series.empty() || bucketStart(t.entryTime, rc.tf) > series.back().time;
    const std::int64_t e =
        entryBeyond ? 0 : std::max<std::int64_t>(0, barHoldingTime(series, t.entryTime));
    std::int64_t f = rc.endIdx;
    if (!isActive(t.status) && t.exitTime && *t.exitTime != 0) {
        f = std::min(rc.endIdx, std::max<std::int64_t>(0, barHoldingTime(series, *t.exitTime)));
    }
    const double xe = rc.view.indexToX(static_cast<double>(e));
    const double xf = rc.view.indexToX(static_cast<double>(f));
    return {std::min(xe, xf), std::max(xe, xf)};
}

// A zone in device pixels, with the colour it tints the background.
struct Zone {
    QRect box;
    QColor color;
};

// The risk and reward zones of the active trades, in painting order, on whole device
// pixels inside `plot` (device pixels too).
std::vector<Zone> zonesOf(const RenderContext& rc, const DeviceGrid& g, const QRect& plot) {
    std::vector<Zone> zones;
    if (!rc.trades) {
        return zones;
    }
    for (const Trade& t : *rc.trades) {
        if (!isActive(t.status)) {
            continue;
        }
        const TradeSpan span = spanOf(rc, t);
        const double yE = rc.view.priceToY(t.entryPrice);
        const auto add = [&](double price, const QColor& color) {
            const double y = rc.view.priceToY(price);
            const double left = std::max(roundHalfUp(g.toDevX(span.x1)), double(plot.left()));
            const double right = std::min(roundHalfUp(g.toDevX(span.x2)), double(plot.right() + 1));
            const double top = std::max(roundHalfUp(g.toDevY(std::min(y, yE))), double(plot.top()));
            const double bottom =
                std::min(roundHalfUp(g.toDevY(std::max(y, yE))), double(plot.bottom() + 1));
            // Not a number (a level far out of range) fails these too.
            if (left < right && top < bottom) {
                zones.push_back(
                    {QRect(QPoint(static_cast<int>(left), static_cast<int>(top)),
                           QPoint(static_cast<int>(right) - 1, static_cast<int>(bottom) - 1)),
                     color});
            }
        };
        // A level of 0 is still a level here; only evaluation ignores it.
        if (t.stopLoss) {
            add(*t.stopLoss, rc.colors.down);
        }
        if (t.takeProfit) {
            add(*t.takeProfit, rc.colors.up);
        }
    }
    return zones;
}

void paintTrade(QPainter& p, const RenderContext& rc, const Trade& t, const TradeFaces& faces) {
    const bool active = isActive(t.status);
    const GroupStyle& look = active ? activeStyle : closedStyle;
    const auto [x1, x2] = spanOf(rc, t);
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
    if (t.stopLoss) {
        const double yS = rc.view.priceToY(*t.stopLoss);
        drawLevel(p, rc.layout, slColor, look.level, x1, x2, yS);
        drawTextAt(p, faces.label, slColor, levelText("SL ", *t.stopLoss, t.priceDecimals), labelX,
                   yS + labelOffset, TextAlign::Left, TextAnchor::Middle);
    }
    if (t.takeProfit) {
        const double yT = rc.view.priceToY(*t.takeProfit);
        drawLevel(p, rc.layout, tpColor, look.level, x1, x2, yT);
        drawTextAt(p, faces.label, tpColor, levelText("TP ", *t.takeProfit, t.priceDecimals),
                   labelX, yT - labelOffset, TextAlign::Left, TextAnchor::Middle);
    }

    if (active) {
        return;  // its zones lie under the candles (paintTradeZones)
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
    // The eight copies go to the painter as one run: the same glyphs, blended in the
    // same order, without eight times the run's own cost.
    static constexpr QPointF ring[] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                       {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    drawTextCopiesAt(p, faces.mark, rc.colors.bg, mark, mx, my, TextAlign::Center,
                     TextAnchor::Middle, ring);
    drawTextAt(p, faces.mark, gain ? tpColor : slColor, mark, mx, my, TextAlign::Center,
               TextAnchor::Middle);
}

// The colour of `tint` at `alpha` laid over the opaque `under`.
QColor tinted(const QColor& under, const QColor& tint, double alpha) {
    const auto mix = [alpha](float a, float b) { return static_cast<float>(a + alpha * (b - a)); };
    return QColor::fromRgbF(mix(under.redF(), tint.redF()), mix(under.greenF(), tint.greenF()),
                            mix(under.blueF(), tint.blueF()));
}

// Above this many zones the tints are blended one over the other by the painter, as
// cutting the plot into cells of every overlap would cost more than it saves.
constexpr std::size_t maxCutZones = 32;

// What the zones are painted on: the device transform, whether it is a plain scale,
// and the plot in device pixels (logical ones off a pixel grid).
struct ZoneGrid {
    QTransform device;
    bool onGrid = false;
    QRect plot;
};

ZoneGrid zoneGrid(const QPainter& p, const ChartLayout& l) {
    ZoneGrid z;
    z.device = p.deviceTransform();
    z.onGrid = onPixelGrid(z.device);
    const QRectF plot =
        DeviceGrid(p).snapped(QRectF(l.chartLeft, l.chartTop, l.chartWidth, l.chartHeight));
    z.plot = (z.onGrid ? z.device.mapRect(plot) : plot).toAlignedRect();
    return z;
}

}  // namespace

void paintTradeZones(const RenderContext& rc) {
    if (!rc.ctx || !rc.trades || rc.trades->empty()) {
        return;
    }
    QPainter& p = *rc.ctx;
    const ZoneGrid grid = zoneGrid(p, rc.layout);
    const std::vector<Zone> zones = zonesOf(rc, DeviceGrid(p), grid.plot);
    if (zones.empty()) {
        return;
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    if (grid.onGrid) {
        // Laid in device pixels, through the painter's transform undone.
        p.setWorldTransform(grid.device.inverted() * p.worldTransform());
    }
    if (!grid.onGrid || zones.size() > maxCutZones) {
        for (const Zone& z : zones) {
            fillBox(p, QRectF(z.box), style::withAlpha(z.color, zoneOpacity));
        }
        p.restore();
        return;
    }
    // Each pixel once, opaque: the zones are cut where any zone's edge runs, and each
    // cell takes the background with the tints of the zones over it laid on in order.
    // A faint tint blended over every pixel of a large zone costs several times an
    // opaque fill, and four times as much again at twice the pixel ratio.
    std::vector<int> xs;
    std::vector<int> ys;
    for (const Zone& z : zones) {
        xs.insert(xs.end(), {z.box.left(), z.box.right() + 1});
        ys.insert(ys.end(), {z.box.top(), z.box.bottom() + 1});
    }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    for (std::size_t j = 0; j + 1 < ys.size(); ++j) {
        const int top = ys[j];
        const int height = ys[j + 1] - top;
        // Neighbouring cells of one colour are filled as one.
        std::optional<QColor> run;
        int runLeft = 0;
        for (std::size_t i = 0; i + 1 < xs.size(); ++i) {
            const int left = xs[i];
            std::optional<QColor> cell;
            for (const Zone& z : zones) {
                if (z.box.left() <= left && left <= z.box.right() && z.box.top() <= top &&
                    top <= z.box.bottom()) {
                    cell = tinted(cell.value_or(rc.colors.bg), z.color, zoneOpacity);
                }
            }
            if (cell != run) {
                if (run) {
                    p.fillRect(QRect(runLeft, top, left - runLeft, height), *run);
                }
                run = cell;
                runLeft = left;
            }
        }
        if (run) {
            p.fillRect(QRect(runLeft, top, xs.back() - runLeft, height), *run);
        }
    }
    p.restore();
}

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
