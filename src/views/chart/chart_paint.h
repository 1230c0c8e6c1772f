// The paint passes of one chart frame, in their fixed order, over a RenderContext.
#pragma once

#include <QPainter>
#include <QRectF>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/data/candle.h"
#include "core/drawing/drawing.h"
#include "core/trading/trade.h"
#include "views/chart/drawing_layer.h"
#include "views/common/style.h"

namespace kvale {

/// Where the crosshair is painted: the pointer in logical pixels, the bar and price under it.
struct CrosshairPoint {
    double x = 0;
    double y = 0;
    std::int64_t idx = 0;
    double price = 0;
};

/// Everything a pass may read, built anew for every repaint.
struct RenderContext {
    QPainter* ctx = nullptr;  // already scaled to device pixels: passes paint in logical pixels
    ChartLayout layout;
    ViewMap view;
    const CandleSeries* candles = nullptr;  // the whole series of the current timeframe
    std::int64_t startIdx = 0;              // the frame's visibleStart
    std::int64_t endIdx = -1;               // the frame's visibleEnd
    PriceRange priceRange;
    std::vector<double> priceTicks;   // the frame's: grid lines and price labels
    std::vector<TimeTick> timeTicks;  // the frame's: grid lines and time labels
    Timeframe tf = Timeframe::M1;
    int priceDecimals = 2;  // every price text of the chart has these decimals
    std::optional<CrosshairPoint> crosshair;
    /// Committed drawings in list order, then the drawing in progress, then the preview.
    std::vector<const Drawing*> drawings;
    style::ChartColors colors;
    bool showGrid = true;
    const std::vector<Trade>* trades = nullptr;
    /// The drawings' layer, kept between this surface's frames; null paints every drawing
    /// directly.
    DrawingLayer* layer = nullptr;

    /// Takes the frame's layout, view, window, price range and ticks.
    void takeFrame(const ChartFrame& frame) {
        layout = frame.layout;
        view = frame.viewMap;
        startIdx = frame.visibleStart;
        endIdx = frame.visibleEnd;
        priceRange = frame.priceRange;
        priceTicks = frame.priceTicks;
        timeTicks = frame.timeTicks;
    }
};

/// The ten passes in order: background, trade zones, grid, candles, drawings, trades,
/// price axis, last price, time axis, crosshair.
void paintChart(const RenderContext& rc);

void paintBackground(const RenderContext& rc);
/// The risk and reward zones of the active trades: faint tints of the background under
/// everything else, painted opaque where the painter is on a pixel grid (so only right
/// after `paintBackground`).
void paintTradeZones(const RenderContext& rc);
void paintGrid(const RenderContext& rc);
void paintCandles(const RenderContext& rc);
void paintDrawings(const RenderContext& rc);
void paintTrades(const RenderContext& rc);
void paintPriceAxis(const RenderContext& rc);
void paintLastPrice(const RenderContext& rc);
void paintTimeAxis(const RenderContext& rc);
void paintCrosshair(const RenderContext& rc);

/// One label of the time axis: the x it is centred on and what it reads.
struct TimeLabel {
    double x = 0;
    QString text;
};

/// The labels the time axis paints for `rc`, texts measured by `width`, none under
/// `cover` (the crosshair's time box).
std::vector<TimeLabel> timeAxisLabels(const RenderContext& rc,
                                      const std::function<double(const QString&)>& width,
                                      std::optional<QRectF> cover = std::nullopt);

}  // namespace kvale
