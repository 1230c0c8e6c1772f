// The chart's pointer gestures: erase, select, move, resize, create drawings, drag
// trade levels and pan, from press to release.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"
#include "core/trading/trade_book.h"

namespace kvale {

/// A dragged trade level.
enum class TradeField { EntryPrice, StopLoss, TakeProfit };

/// The trade level under the pointer.
struct TradeLineHit {
    std::string tradeId;
    TradeField field;
    bool operator==(const TradeLineHit&) const = default;
};

/// The gesture between a press and its release.
struct PointerDrag {
    enum class Mode { Pan, Draw, Move, Resize, Trade };
    Mode mode = Mode::Pan;
    double startX = 0;
    double startY = 0;
    std::int64_t startIdx = 0;
    /// The bar width at the press: a pan measures the whole drag in it.
    double barWidth = 1;
    std::string tradeId;
    TradeField tradeField = TradeField::EntryPrice;
    std::string drawingId;
    int handleIdx = -1;
    std::vector<DrawingPoint> origPoints;
};

/// What the gestures change, provided by the chart's owner.
class EditorHost {
public:
    virtual ~EditorHost() = default;
    virtual const DrawingList& currentDrawings() const = 0;
    /// One undo entry per call.
    virtual void commitDrawings(DrawingList list) = 0;
    virtual void updateTrade(const std::string& id, const TradeFields& fields) = 0;
    /// The chart window's new left edge.
    virtual void scrollTo(std::int64_t startIdx) = 0;
    /// Asks for the text of a text drawing; nullopt when cancelled.
    virtual std::optional<std::string> promptText() = 0;
};

/// The inputs of one pointer event: the frame of the latest repaint and what it shows.
struct EditContext {
    const ChartFrame& frame;
    const CandleSeries& candles;
    const std::vector<Trade>& trades;
    DrawingTool tool;
    std::string_view color;
    int width;
};

/// Holds the gesture in progress, the drawing being made and the clicks of a planner.
class ChartEditor {
public:
    static constexpr double tradeTolerance = 6;

    void press(double x, double y, const EditContext& ctx, EditorHost& host);
    /// Handles the gesture's part of a pointer move (the crosshair is the chart's).
    void move(double x, double y, const EditContext& ctx, EditorHost& host);
    /// Commits a drawing in progress when it was dragged far enough; ends the gesture.
    void release(EditorHost& host);
    /// A tool change drops the clicks of a half-placed planner.
    void toolChanged() { positionPoints_.clear(); }

    bool gestureActive() const { return drag_.has_value(); }
    const std::optional<PointerDrag>& drag() const { return drag_; }
    const std::optional<Drawing>& drawingInProgress() const { return inProgress_; }
    const std::vector<DrawingPoint>& positionPoints() const { return positionPoints_; }

    /// The level of an open or pending trade within 6 pixels in height, over the
    /// visible bars plus 20 pixels; the first in list order wins.
    static std::optional<TradeLineHit> hitTestTradeLine(double x, double y, const ChartFrame& frame,
                                                        const std::vector<Trade>& trades);

private:
    std::optional<PointerDrag> drag_;
    std::optional<Drawing> inProgress_;
    std::vector<DrawingPoint> positionPoints_;
};

}  // namespace kvale
