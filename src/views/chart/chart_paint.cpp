// The chart's paint passes, except drawings (drawing_paint.cpp) and trades
// (trade_overlay.cpp). Each pass paints its layer of the whole frame from the
// RenderContext alone and leaves the painter's state as it found it.
#include "views/chart/chart_paint.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cmath>

#include "core/data/format.h"
#include "views/chart/paint_primitives.h"
#include "views/common/style.h"

namespace kvale {
namespace {

constexpr int axisFontPx = 11;
constexpr double labelInset = 6;        // left edge of price labels, right of R
constexpr double labelBoxHalf = 9;      // price label boxes are 18 px tall
constexpr double timeLabelTop = 8;      // top of time labels, below B
constexpr double timeLabelMargin = 20;  // ticks this close to either end get no label
constexpr double crossTimeClamp = 30;
constexpr double crossTimeHalf = 40;
constexpr double gridPixelsPerTick = 50;

double rightEdge(const ChartLayout& l) {
    return l.chartLeft + l.chartWidth;
}
double bottomEdge(const ChartLayout& l) {
    return l.chartTop + l.chartHeight;
}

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

std::vector<double> priceTicks(const RenderContext& rc) {
    const int count = static_cast<int>(std::floor(rc.layout.chartHeight / gridPixelsPerTick));
    return niceTicks(rc.priceRange.min, rc.priceRange.max, count);
}

std::vector<TimeTick> frameTimeTicks(const RenderContext& rc) {
    if (!rc.candles) {
        return {};
    }
    return timeTicks(*rc.candles, rc.startIdx, rc.endIdx, rc.layout);
}

QString priceText(double v) {
    return QString::fromStdString(formatPrice(v));
}

QString timeText(const RenderContext& rc, std::int64_t i) {
    return QString::fromStdString(
        formatTimeLabel((*rc.candles)[static_cast<std::size_t>(i)].time, rc.tf));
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
    fillBox(*rc.ctx, QRectF(0, 0, rc.layout.width, rc.layout.height), qcolor(rc.colors.bg));
}

void paintGrid(const RenderContext& rc) {
    if (!rc.ctx || !rc.showGrid) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = rightEdge(l);
    const double bottom = bottomEdge(l);
    // Each line is filled as the outline of its 1-px stroke, centred on y + 0.5 or
    // x + 0.5: stroking so thin a pen takes Qt's per-pixel cosmetic route and
    // filling a path of them its general rasteriser, both many times slower for the
    // same pixels. Crossings get the one colour twice, which only a fractional pixel
    // ratio can tell from once.
    QVarLengthArray<QRectF, 64> lines;
    for (double v : priceTicks(rc)) {
        const double y = roundHalfUp(rc.view.priceToY(v)) + 0.5;
        lines.append(QRectF(l.chartLeft, y - 0.5, right - l.chartLeft, 1));
    }
    for (const TimeTick& tick : frameTimeTicks(rc)) {
        const double x = roundHalfUp(rc.view.indexToX(static_cast<double>(tick.idx))) + 0.5;
        if (x < l.chartLeft || x > right) {
            continue;
        }
        lines.append(QRectF(x - 0.5, l.chartTop, 1, bottom - l.chartTop));
    }
    const QColor color = qcolor(rc.colors.grid);
    for (const QRectF& line : lines) {
        fillBox(*rc.ctx, line, color);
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

    const ViewMap& v = rc.view;
    const double bodyWidth = v.candleBodyWidth;
    const QColor upBody = qcolor(rc.colors.up);
    const QColor downBody = qcolor(rc.colors.down);
    const QColor upWick = qcolor(rc.colors.wickUp);
    const QColor downWick = qcolor(rc.colors.wickDown);
    // One candle after the other, so a later one covers an earlier one. The wick is
    // filled as the outline of its 1-px line: stroking so thin a pen takes Qt's
    // per-pixel cosmetic route. Batching by colour was measured no faster.
    for (std::int64_t i = first; i <= last; ++i) {
        const Candle& c = (*rc.candles)[static_cast<std::size_t>(i)];
        const bool up = rising(c);
        const double x = v.indexToX(static_cast<double>(i));
        const double high = v.priceToY(c.high);
        const double top = v.priceToY(std::max(c.open, c.close));
        const double bottom = v.priceToY(std::min(c.open, c.close));
        p.fillRect(QRectF(x - 0.5, high, 1, v.priceToY(c.low) - high), up ? upWick : downWick);
        p.fillRect(QRectF(x - bodyWidth / 2, top, bodyWidth, std::max(1.0, bottom - top)),
                   up ? upBody : downBody);
    }
    p.restore();
}

void paintPriceAxis(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = rightEdge(l);
    const double bottom = bottomEdge(l);
    QPainter& p = *rc.ctx;
    p.save();
    fillBox(p, QRectF(right, 0, l.priceWidth, l.height), qcolor(rc.colors.axisBg));
    // Separators are filled as the outline of their 1-px line, as the grid is.
    fillBox(p, QRectF(right, 0, 1, l.height), qcolor(rc.colors.grid));
    const TextFace face(axisFontPx);
    const QColor text = qcolor(rc.colors.text);
    for (double v : priceTicks(rc)) {
        const double y = rc.view.priceToY(v);
        if (y < 0 || y > bottom) {
            continue;
        }
        drawTextAt(p, face, text, priceText(v), right + labelInset, y, TextAlign::Left,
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
    const double right = rightEdge(l);
    const double y = rc.view.priceToY(c->close);
    const QColor color = qcolor(rising(*c) ? rc.colors.up : rc.colors.down);
    QPainter& p = *rc.ctx;
    p.save();
    p.setPen(linePen(color, 1, 2, 2));
    p.drawLine(QLineF(l.chartLeft, y, right, y));
    fillBox(p, QRectF(right, y - labelBoxHalf, l.priceWidth, 2 * labelBoxHalf), color);
    drawTextAt(p, TextFace(axisFontPx), style::white, priceText(c->close), right + labelInset, y,
               TextAlign::Left, TextAnchor::Middle);
    p.restore();
}

void paintTimeAxis(const RenderContext& rc) {
    if (!rc.ctx) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = rightEdge(l);
    const double bottom = bottomEdge(l);
    QPainter& p = *rc.ctx;
    p.save();
    fillBox(p, QRectF(0, bottom, l.width, l.timeHeight), qcolor(rc.colors.axisBg));
    fillBox(p, QRectF(0, bottom, l.width, 1), qcolor(rc.colors.grid));
    const TextFace face(axisFontPx);
    const QColor text = qcolor(rc.colors.text);
    for (const TimeTick& tick : frameTimeTicks(rc)) {
        const double x = rc.view.indexToX(static_cast<double>(tick.idx));
        if (x < timeLabelMargin || x > right - timeLabelMargin) {
            continue;
        }
        drawTextAt(p, face, text, timeText(rc, tick.idx), x, bottom + timeLabelTop,
                   TextAlign::Center, TextAnchor::Top);
    }
    p.restore();
}

void paintCrosshair(const RenderContext& rc) {
    if (!rc.ctx || !rc.crosshair) {
        return;
    }
    const ChartLayout& l = rc.layout;
    const double right = rightEdge(l);
    const double bottom = bottomEdge(l);
    const double x = rc.crosshair->x;
    const double y = rc.crosshair->y;
    QPainter& p = *rc.ctx;
    p.save();
    p.setPen(linePen(qcolor(rc.colors.crosshair), 1, 4, 4));
    p.drawLine(QLineF(x + 0.5, l.chartTop, x + 0.5, bottom));
    p.drawLine(QLineF(l.chartLeft, y + 0.5, right, y + 0.5));

    const TextFace face(axisFontPx);
    const QColor box = qcolor(rc.colors.crosshairLabel);
    const double ly = std::max(l.chartTop, std::min(y, bottom));
    fillBox(p, QRectF(right, ly - labelBoxHalf, l.priceWidth, 2 * labelBoxHalf), box);
    drawTextAt(p, face, style::white, priceText(rc.view.yToPrice(y)), right + labelInset, ly,
               TextAlign::Left, TextAnchor::Middle);

    const std::int64_t i = rc.view.xToIndex(x);
    if (candleAt(rc, i)) {
        // Upper bound first: on a plot narrower than 60 px the label keeps to the left.
        const double lx = std::max(crossTimeClamp, std::min(x, right - crossTimeClamp));
        fillBox(p, QRectF(lx - crossTimeHalf, bottom, 2 * crossTimeHalf, l.timeHeight), box);
        drawTextAt(p, face, style::white, timeText(rc, i), lx, bottom + timeLabelTop,
                   TextAlign::Center, TextAnchor::Top);
    }
    p.restore();
}

}  // namespace kvale
