// The paint passes of one chart frame, in their fixed order, over a RenderContext.
#pragma once

#include <QImage>
#include <QPainter>
#include <QRectF>
#include <QTransform>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/data/candle.h"
#include "core/drawing/drawing.h"
#include "core/trading/trade.h"
#include "views/common/style.h"

namespace kvale {

/// Where the crosshair is painted: the pointer in logical pixels, the bar and price under it.
struct CrosshairPoint {
    double x = 0;
    double y = 0;
    std::int64_t idx = 0;
    double price = 0;
};

/// Pictures of single drawings kept from one frame to the next, so that a repaint
/// which changes neither a drawing nor the view (a crosshair move) lays the picture
/// down instead of stroking the outline again. A drawing is pictured on the second
/// frame that paints it unchanged; any change of the view, of the device pixel
/// grid or of the drawing itself drops the picture and paints it directly again.
/// Belongs to one surface; owned by whoever paints it frame after frame.
class DrawingTiles {
public:
    std::size_t size() const { return entries_.size(); }

private:
    friend class DrawingTilesAccess;

    struct View {
        ViewMap view;
        QRectF plot;
        QTransform device;
        std::array<QRgb, 5> colors{};  // the chart colours lines of drawings take
        int priceDecimals = 2;         // of the price labels some drawings carry
        bool operator==(const View& o) const;
    };
    struct Entry {
        Drawing drawing;
        std::uint64_t frame = 0;  // the last frame that painted it
        bool seen = false;        // painted as it is under the current view
        bool pictured = false;    // image holds it
        QImage image;             // empty when nothing of it lies in the plot area
        QPoint at;                // device pixel of the image's top-left corner
    };

    std::optional<View> view_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t frame_ = 0;
    std::int64_t bytes_ = 0;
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
    /// Pictures of drawings kept between this surface's frames; null paints every
    /// drawing directly.
    DrawingTiles* tiles = nullptr;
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
