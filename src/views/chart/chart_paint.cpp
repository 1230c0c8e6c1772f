// The chart's paint passes, except drawings (drawing_paint.cpp) and trades
// (trade_overlay.cpp). Each pass paints its layer of the whole frame from the
// RenderContext alone and leaves the painter's state as it found it.
#include "views/chart/chart_paint.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "core/data/civil_time.h"
#include "core/data/format.h"
#include "views/chart/paint_primitives.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"

namespace kvale {
namespace {

constexpr int axisFontPx = 11;
constexpr double labelInset = 6;        // price labels start this far right of the plot
constexpr double labelBoxHalf = 9;      // price label boxes are 18 px tall
constexpr double timeLabelTop = 8;      // time labels start this far below the plot
constexpr double timeLabelMargin = 20;  // ticks this close to either end get no label
constexpr double crossTimeClamp = 30;
constexpr double crossTimeHalf = 40;
constexpr double crossTimeInset = 2;  // least room either side of the crosshair's time
constexpr double lastPriceDash = 2;   // the last-price line: 2 on, 2 off
constexpr double crossDash = 4;       // the crosshair: 4 on, 4 off
constexpr double timeLabelGap = 8;    // least space between two time labels

QRectF plotRect(const ChartLayout& l) {
    return {l.chartLeft, l.chartTop, l.chartWidth, l.chartHeight};
}

std::int64_t seriesSize(const RenderContext& rc) {
    return rc.candles ? static_cast<std::int64_t>(rc.candles->size()) : 0;
}

const Candle* candleAt(const RenderContext& rc, std::int64_t i) {
    return i >= 0 && i < seriesSize(rc) ? &(*rc.candles)[static_cast<std::size_t>(i)] : nullptr;
}

bool rising(const Candle& c) {
    return c.close >= c.open;
}

QString timeText(const RenderContext& rc, std::int64_t i) {
    return QString::fromStdString(
        formatTimeLabel((*rc.candles)[static_cast<std::size_t>(i)].time, rc.tf));
}

// Below 1D the crosshair's time carries its date: the axis alone may show none.
QString crosshairTimeText(const RenderContext& rc, std::int64_t i) {
    return QString::fromStdString(
        formatDateTimeLabel((*rc.candles)[static_cast<std::size_t>(i)].time, rc.tf, false));
}

// The boxes painted over the axes, on whole device pixels. The axis passes paint
// before them and leave out the labels they would cover.

std::optional<QRectF> lastPriceBox(const RenderContext& rc, const DeviceGrid& g) {
    const Candle* c = candleAt(rc, rc.endIdx);
    if (!c) {
        return std::nullopt;
    }
    const double y = rc.view.priceToY(c->close);
    const double top = roundHalfUp(g.toDevY(y - labelBoxHalf));
    const double height = std::max(1.0, roundHalfUp(2 * labelBoxHalf * g.sy));
    const double left = roundHalfUp(g.toDevX(rc.layout.right()));
    const double right = roundHalfUp(g.toDevX(rc.layout.width));
    return g.devBox(left, top, right, top + height);
}

std::optional<QRectF> crosshairPriceBox(const RenderContext& rc, const DeviceGrid& g) {
    if (!rc.crosshair) {
        return std::nullopt;
    }
    const ChartLayout& l = rc.layout;
    // At the top of the surface the box is moved down, whole, rather than cut in half;
    // at the plot's bottom it may reach into the time strip's corner.
    const double ly = std::max(l.chartTop + labelBoxHalf, std::min(rc.crosshair->y, l.bottom()));
    return g.snapped(QRectF(l.right(), ly - labelBoxHalf, l.priceWidth, 2 * labelBoxHalf));
}

std::optional<QRectF> crosshairTimeBox(const RenderContext& rc, const DeviceGrid& g,
                                       const TextFace& face) {
    const std::int64_t idx = rc.crosshair ? rc.view.xToIndex(rc.crosshair->x) : -1;
    if (!rc.crosshair || !candleAt(rc, idx)) {
        return std::nullopt;
    }
    const ChartLayout& l = rc.layout;
    const double right = l.right();
    // A text with its date may need more than the box's usual width; the box grows
    // and keeps the same distance from the plot's ends.
    const double half =
        std::max(crossTimeHalf, face.width(crosshairTimeText(rc, idx)) / 2 + crossTimeInset);
    const double clamp = crossTimeClamp + (half - crossTimeHalf);
    // Upper bound first: on a narrow plot the label keeps to the left.
    const double lx = std::max(clamp, std::min(rc.crosshair->x, right - clamp));
    return g.snapped(QRectF(lx - half, l.bottom(), 2 * half, l.timeHeight));
}

}  // namespace

void paintChart(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    QPainter& p = *rc.ctx;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintBackground(rc);
    paintTradeZones(rc);
    paintGrid(rc);
    paintCandles(rc);
    paintDrawings(rc);
    paintTrades(rc);
    paintPriceAxis(rc);
    paintLastPrice(rc);
    paintTimeAxis(rc);
    paintCrosshair(rc);
    p.restore();
}

void paintBackground(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    fillBox(*rc.ctx, QRectF(0, 0, rc.layout.width, rc.layout.height), rc.colors.bg);
}

void paintGrid(const RenderContext& rc) {
    if (!rc.ctx || !rc.showGrid) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = l.right();
    const double bottom = l.bottom();
    // Each line is filled as the crisp device rows (columns) of its 1-px stroke:
    // stroking so thin a pen takes Qt's per-pixel cosmetic route and filling a path of
    // them its general rasteriser, both many times slower for the same pixels.
    QPainter& p = *rc.ctx;
    const DeviceGrid g(p);
    QVarLengthArray<QRectF, 64> lines;
    for (double v : rc.priceTicks) {
        lines.append(g.hLine(roundHalfUp(rc.view.priceToY(v)), l.chartLeft, right));
    }
    for (const TimeTick& tick : rc.timeTicks) {
        const double x = roundHalfUp(rc.view.indexToX(static_cast<double>(tick.idx)));
        if (x + 0.5 < l.chartLeft || x + 0.5 > right) {
            continue;
        }
        lines.append(g.vLine(x, l.chartTop, bottom));
    }
    const QColor color = rc.colors.grid;
    for (const QRectF& line : lines) {
        fillBox(p, line, color);
    }
}

void paintCandles(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const std::int64_t first = std::max<std::int64_t>(0, rc.startIdx);
    const std::int64_t last = std::min(rc.endIdx, seriesSize(rc) - 1);
    if (first > last) {
        return;
    }
    QPainter& p = *rc.ctx;
    p.save();
    p.setClipRect(plotRect(rc.layout), Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, false);

    // Bodies and wicks on whole device pixels: crisp at every pixel ratio, and filled
    // by the aliased rectangle routine, the quickest Qt has. The wick is a crisp
    // 1-pixel line; the body's width has the wick's parity so the wick sits in its
    // middle, and both are at least one logical pixel high.
    const DeviceGrid g(p);
    const ViewMap& v = rc.view;
    const double wick = g.lineX();
    double body = std::max(wick, roundHalfUp(v.candleBodyWidth * g.sx));
    if (std::fmod(body - wick, 2) != 0) {
        body -= 1;
    }
    const double bodyInset = (body - wick) / 2;
    const double minHeight = g.lineY();
    const QColor upBody = rc.colors.up;
    const QColor downBody = rc.colors.down;
    const QColor upWick = rc.colors.wickUp;
    const QColor downWick = rc.colors.wickDown;
    // A body no wider than its wick, in the wick's colour (a dense window), covers
    // nothing the wick leaves: one box from the higher top to the lower bottom paints
    // the same pixels once, where two would paint the body's rows twice.
    const bool oneBox = bodyInset == 0 && upWick == upBody && downWick == downBody;
    // One candle after the other, so a later one covers an earlier one.
    for (std::int64_t i = first; i <= last; ++i) {
        const Candle& c = (*rc.candles)[static_cast<std::size_t>(i)];
        const bool up = rising(c);
        const double wickLeft =
            roundHalfUp(g.toDevX(v.indexToX(static_cast<double>(i))) - wick / 2);
        const double high = roundHalfUp(g.toDevY(v.priceToY(c.high)));
        const double low = std::max(high + minHeight, roundHalfUp(g.toDevY(v.priceToY(c.low))));
        const double top = roundHalfUp(g.toDevY(v.priceToY(std::max(c.open, c.close))));
        const double bottom =
            std::max(top + minHeight, roundHalfUp(g.toDevY(v.priceToY(std::min(c.open, c.close)))));
        if (oneBox) {
            p.fillRect(
                g.devBox(wickLeft, std::min(high, top), wickLeft + wick, std::max(low, bottom)),
                up ? upBody : downBody);
            continue;
        }
        p.fillRect(g.devBox(wickLeft, high, wickLeft + wick, low), up ? upWick : downWick);
        p.fillRect(g.devBox(wickLeft - bodyInset, top, wickLeft + wick + bodyInset, bottom),
                   up ? upBody : downBody);
    }
    p.restore();
}

void paintPriceAxis(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = l.right();
    const double bottom = l.bottom();
    QPainter& p = *rc.ctx;
    p.save();
    const DeviceGrid g(p);
    // On whole device pixels, so the separator meets it without a blended column.
    fillBox(p, g.snapped(QRectF(right, 0, l.priceWidth, l.height)), rc.colors.axisBg);
    fillBox(p, g.vLine(right, 0, l.height), rc.colors.grid);
    const TextFace face(axisFontPx);
    const std::optional<QRectF> covers[] = {lastPriceBox(rc, g), crosshairPriceBox(rc, g)};
    const double half = face.pixelSize / 2;
    // Grid steps finer than the data's tick would write one price twice; the grid line
    // stays, the repeated label goes.
    QString previous;
    for (double v : rc.priceTicks) {
        const double y = rc.view.priceToY(v);
        // A label is whole or absent: none cut at the plot's edges, none under a box.
        if (y - half < l.chartTop || y + half > bottom) {
            continue;
        }
        QString label = priceText(v, rc.priceDecimals);
        if (label == std::exchange(previous, label)) {
            continue;
        }
        const QRectF text(right, y - half, l.priceWidth, 2 * half);
        if (std::any_of(std::begin(covers), std::end(covers),
                        [&](const auto& box) { return box && box->intersects(text); })) {
            continue;
        }
        drawTextAt(p, face, rc.colors.text, label, right + labelInset, y, TextAlign::Left,
                   TextAnchor::Middle);
    }
    p.restore();
}

void paintLastPrice(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const Candle* c = candleAt(rc, rc.endIdx);
    if (!c) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = l.right();
    const QColor color = rising(*c) ? rc.colors.up : rc.colors.down;
    QPainter& p = *rc.ctx;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    const DeviceGrid g(p);
    fillDashes(p, g.hBand(rc.view.priceToY(c->close), g.lineY(), l.chartLeft, right),
               Qt::Horizontal, lastPriceDash, lastPriceDash, color);
    if (const std::optional<QRectF> box = lastPriceBox(rc, g)) {
        p.fillRect(*box, color);
        drawTextAt(p, TextFace(axisFontPx), rc.colors.labelText,
                   priceText(c->close, rc.priceDecimals), right + labelInset, box->center().y(),
                   TextAlign::Left, TextAnchor::Middle);
    }
    p.restore();
}

std::vector<TimeLabel> timeAxisLabels(const RenderContext& rc,
                                      const std::function<double(const QString&)>& width,
                                      std::optional<QRectF> cover) {
    std::vector<TimeLabel> labels;
    const double right = rc.layout.right();
    // Labels are whole or absent: none cut at either end, none under the crosshair's
    // box, and where two would touch the later one is left out.
    double lastRight = -std::numeric_limits<double>::infinity();
    const std::vector<TimeTick>& ticks = rc.timeTicks;
    // Below 1D the first label of each new day shows the date ("5 Mar") in place of the
    // time; a day whose first tick is left out gives its date to its next label.
    const bool intraday = isIntraday(rc.tf);
    std::optional<std::int64_t> lastDay;
    if (intraday && !ticks.empty()) {
        if (const Candle* before = candleAt(rc, ticks.front().idx - 1)) {
            lastDay = floorDiv(before->time, 86400);
        }
    }
    bool dateOwed = false;
    for (const TimeTick& tick : ticks) {
        if (intraday) {
            const std::int64_t day = floorDiv(tick.t, 86400);
            dateOwed = dateOwed || (lastDay && *lastDay != day);
            lastDay = day;
        }
        const double x = rc.view.indexToX(static_cast<double>(tick.idx));
        if (x < timeLabelMargin || x > right - timeLabelMargin || !candleAt(rc, tick.idx)) {
            continue;
        }
        QString text = dateOwed ? QString::fromStdString(formatTimeLabel(tick.t, Timeframe::D1))
                                : timeText(rc, tick.idx);
        const double half = width(text) / 2;
        if (x - half < 0 || x + half > right || x - half < lastRight + timeLabelGap) {
            continue;
        }
        lastRight = x + half;
        dateOwed = false;
        if (cover && cover->left() < x + half && cover->right() > x - half) {
            continue;
        }
        labels.push_back({x, std::move(text)});
    }
    return labels;
}

void paintTimeAxis(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double bottom = l.bottom();
    QPainter& p = *rc.ctx;
    p.save();
    const DeviceGrid g(p);
    fillBox(p, g.snapped(QRectF(0, bottom, l.width, l.timeHeight)), rc.colors.axisBg);
    fillBox(p, g.hLine(bottom, 0, l.width), rc.colors.grid);
    const TextFace face(axisFontPx);
    const auto width = [&face](const QString& text) { return face.width(text); };
    for (const TimeLabel& label : timeAxisLabels(rc, width, crosshairTimeBox(rc, g, face))) {
        drawTextAt(p, face, rc.colors.text, label.text, label.x, bottom + timeLabelTop,
                   TextAlign::Center, TextAnchor::Top);
    }
    p.restore();
}

void paintCrosshair(const RenderContext& rc) {
    if (!rc.ctx || !rc.crosshair) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = l.right();
    const double bottom = l.bottom();
    const double x = rc.crosshair->x;
    const double y = rc.crosshair->y;
    QPainter& p = *rc.ctx;
    p.save();
    const DeviceGrid g(p);
    fillDashes(p, g.vLine(x, l.chartTop, bottom), Qt::Vertical, crossDash, crossDash,
               rc.colors.crosshair);
    fillDashes(p, g.hLine(y, l.chartLeft, right), Qt::Horizontal, crossDash, crossDash,
               rc.colors.crosshair);

    const TextFace face(axisFontPx);
    const QColor box = rc.colors.crosshairLabel;
    if (const std::optional<QRectF> priceBox = crosshairPriceBox(rc, g)) {
        fillBox(p, *priceBox, box);
        drawTextAt(p, face, rc.colors.labelText, priceText(rc.view.yToPrice(y), rc.priceDecimals),
                   right + labelInset, priceBox->center().y(), TextAlign::Left, TextAnchor::Middle);
    }
    if (const std::optional<QRectF> timeBox = crosshairTimeBox(rc, g, face)) {
        fillBox(p, *timeBox, box);
        drawTextAt(p, face, rc.colors.labelText, crosshairTimeText(rc, rc.view.xToIndex(x)),
                   timeBox->center().x(), bottom + timeLabelTop, TextAlign::Center,
                   TextAnchor::Top);
    }
    p.restore();
}

}  // namespace kvale
