// The paint passes of one chart frame, in their fixed order, over a RenderContext.
#pragma once

#include <QPainter>

#include <array>
#include <cstdint>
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
};

/// The nine passes in order: background, grid, candles, drawings, trades, price axis,
/// last price, time axis, crosshair.
void paintChart(const RenderContext& rc);

void paintBackground(const RenderContext& rc);
void paintGrid(const RenderContext& rc);
void paintCandles(const RenderContext& rc);
void paintDrawings(const RenderContext& rc);
void paintTrades(const RenderContext& rc);
void paintPriceAxis(const RenderContext& rc);
void paintLastPrice(const RenderContext& rc);
void paintTimeAxis(const RenderContext& rc);
void paintCrosshair(const RenderContext& rc);

}  // namespace kvale
