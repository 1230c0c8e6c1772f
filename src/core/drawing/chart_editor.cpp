/*
 * Turns pointer presses, moves and releases into edits of chart drawings and of open or pending
 * trades. press hit-tests the point and either commits at once (eraser, one-click and position
 * tools) or records a gesture in drag_ (pan, draw, move, resize or trade). move replays that
 * gesture from its recorded start on every call, and release commits a drawing in progress and
 * clears the gesture. Drawing lists are handled as shared values: each change copies the vector
 * and hands the copy to the host through commitDrawings, and trade changes go through updateTrade.
 */
#include "core/drawing/chart_editor.h"

#include <algorithm>
#include <cmath>

#include "core/chart/view_window.h"
#include "core/data/format.h"
#include "core/drawing/hit_test.h"
#include "core/trading/order_ticket.h"

namespace kvale {

namespace {

// With no candles, last is -1 and the upper bound is raised to 0, so every index becomes 0.
std::int64_t clampIndex(std::int64_t t, const CandleSeries& candles) {
    const auto last = static_cast<std::int64_t>(candles.size()) - 1;
    return std::clamp<std::int64_t>(t, 0, std::max<std::int64_t>(last, 0));
}

// A new list in which the drawing with `id` has `points`; the others are shared values.
DrawingList withPoints(const DrawingList& list, const std::string& id,
                       const std::vector<DrawingPoint>& points) {
    auto next = std::make_shared<std::vector<Drawing>>(*list);
    // Every entry with a matching id is changed, not only the first.
    for (Drawing& d : *next) {
        if (d.id == id) {
            d.points = points;
        }
    }
    return next;
}

DrawingList withSelection(const DrawingList& list, const std::string* selectedId) {
    auto next = std::make_shared<std::vector<Drawing>>(*list);
    for (Drawing& d : *next) {
        // Selects the matching drawing and deselects all others; a nullptr deselects every
        // drawing.
        d.selected = selectedId != nullptr && d.id == *selectedId;
    }
    return next;
}

DrawingList appended(const DrawingList& list, Drawing drawing) {
    auto next = std::make_shared<std::vector<Drawing>>(*list);
    next->push_back(std::move(drawing));
    return next;
}

// The pointer refers into the list's vector, so it stays usable only while that list is held.
const Drawing* findDrawing(const DrawingList& list, const std::string& id) {
    for (const Drawing& d : *list) {
        if (d.id == id) {
            return &d;
        }
    }
    return nullptr;
}

}  // namespace

std::optional<TradeLineHit> ChartEditor::hitTestTradeLine(double x, double y,
                                                          const ChartFrame& frame,
                                                          const std::vector<Trade>& trades) {
    const ViewMap& view = frame.viewMap;
    const double xs = view.indexToX(static_cast<double>(frame.visibleStart));
    const double xe = view.indexToX(static_cast<double>(frame.visibleEnd));
    // A press more than 20 px outside the visible bar span is never a trade-line hit.
    if (x < xs - 20 || x > xe + 20) {
        return std::nullopt;
    }
    const auto near = [&](double price) {
        return std::abs(y - view.priceToY(price)) <= tradeTolerance;
    };
    // The first open or pending trade near the pointer wins, tested entry first, then stop-loss,
    // then take-profit, so overlapping lines resolve to the earlier field.
    for (const Trade& t : trades) {
        if (t.status != TradeStatus::Open && t.status != TradeStatus::Pending) {
            continue;
        }
        if (near(t.entryPrice)) {
            return TradeLineHit{t.id, TradeField::EntryPrice};
        }
        if (t.stopLoss && near(*t.stopLoss)) {
            return TradeLineHit{t.id, TradeField::StopLoss};
        }
        if (t.takeProfit && near(*t.takeProfit)) {
            return TradeLineHit{t.id, TradeField::TakeProfit};
        }
    }
    return std::nullopt;
}

void ChartEditor::press(double x, double y, const EditContext& ctx, EditorHost& host) {
    const ViewMap& view = ctx.frame.viewMap;
    const ToScreen toScreen{view};
    PointerDrag drag;
    drag.startX = x;
    drag.startY = y;
    // Pan is measured from these values taken at the press, not from the live frame, so scrolling
    // stays anchored to where the press began.
    drag.startIdx = ctx.frame.visibleStart;
    drag.barWidth = ctx.frame.viewMap.barWidth;

    if (ctx.tool == DrawingTool::Eraser) {
        // A copy of the pointer: the commit below replaces the host's list.
        const DrawingList list = host.currentDrawings();
        // Walks from the end of the list, so only the last-listed drawing under the pointer is
        // erased.
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            if (hitTestDrawing(*it, x, y, toScreen)) {
                auto next = std::make_shared<std::vector<Drawing>>();
                // The copy leaves out every drawing that shares the hit drawing's id.
                next->reserve(list->size() - 1);
                for (const Drawing& d : *list) {
                    if (d.id != it->id) {
                        next->push_back(d);
                    }
                }
                host.commitDrawings(std::move(next));
                return;
            }
        }
        return;
    }

    if (ctx.tool == DrawingTool::Cursor || ctx.tool == DrawingTool::Crosshair) {
        // Trade lines take precedence over drawings under the pointer.
        if (auto hit = hitTestTradeLine(x, y, ctx.frame, ctx.trades)) {
            drag.mode = PointerDrag::Mode::Trade;
            drag.tradeId = hit->tradeId;
            drag.tradeField = hit->field;
            drag_ = std::move(drag);
            return;
        }
        const DrawingList list = host.currentDrawings();
        for (auto it = list->rbegin(); it != list->rend(); ++it) {
            const Drawing& d = *it;
            // Handles are tested only on selected drawings and before the body, so pressing a
            // selected drawing's handle resizes it instead of moving it.
            if (d.isSelected()) {
                const int handle = hitTestHandle(d, x, y, toScreen);
                if (handle >= 0) {
                    drag.mode = PointerDrag::Mode::Resize;
                    drag.drawingId = d.id;
                    drag.handleIdx = handle;
                    drag.origPoints = d.points;
                    drag_ = std::move(drag);
                    return;
                }
            }
            if (hitTestDrawing(d, x, y, toScreen)) {
                drag.mode = PointerDrag::Mode::Move;
                drag.drawingId = d.id;
                drag.origPoints = d.points;
                // Selection is committed on the press itself, before any move happens.
                host.commitDrawings(withSelection(list, &d.id));
                drag_ = std::move(drag);
                return;
            }
        }
        // A press on empty space clears the selection (an undo step even when nothing
        // was selected) and pans.
        host.commitDrawings(withSelection(list, nullptr));
        drag.mode = PointerDrag::Mode::Pan;
        drag_ = std::move(drag);
        return;
    }

    const DrawingPoint point{view.xToIndex(x), view.yToPrice(y)};
    Drawing drawing = newDrawing(ctx.tool, std::string(ctx.color), ctx.width);
    if (isOneClickTool(ctx.tool)) {
        drawing.points = {point};
        if (ctx.tool == DrawingTool::Text) {
            auto text = host.promptText();
            // A cancelled or empty prompt adds nothing and starts no drag.
            if (!text || text->empty()) {
                return;
            }
            drawing.text = std::move(*text);
            drawing.fontSize = 14;
        }
        host.commitDrawings(appended(host.currentDrawings(), std::move(drawing)));
        return;
    }
    if (isPositionTool(ctx.tool)) {
        // Points collect across separate presses in positionPoints_; the third press commits the
        // drawing and empties the buffer for the next one.
        positionPoints_.push_back(point);
        if (positionPoints_.size() >= 3) {
            drawing.points = positionPoints_;
            positionPoints_.clear();
            host.commitDrawings(appended(host.currentDrawings(), std::move(drawing)));
        }
        return;
    }
    // Starts with two equal points: move replaces the second for line tools and appends after them
    // for freehand tools.
    drawing.points = {point, point};
    inProgress_ = std::move(drawing);
    drag.mode = PointerDrag::Mode::Draw;
    drag_ = std::move(drag);
}

void ChartEditor::move(double x, double y, const EditContext& ctx, EditorHost& host) {
    if (!drag_) {
        return;
    }
    const ViewMap& view = ctx.frame.viewMap;
    switch (drag_->mode) {
        case PointerDrag::Mode::Pan: {
            // The new scroll position comes from the start index, the bar width and the horizontal
            // distance from the press.
            host.scrollTo(panStartIdx(drag_->startIdx, drag_->barWidth, x - drag_->startX));
            break;
        }
        case PointerDrag::Mode::Draw: {
            if (!inProgress_) {
                break;
            }
            const DrawingPoint point{clampIndex(view.xToIndex(x), ctx.candles), view.yToPrice(y)};
            if (drawingToolInfo(inProgress_->tool).freehand) {
                inProgress_->points.push_back(point);
            } else if (inProgress_->points.size() >= 2) {
                inProgress_->points[1] = point;
            }
            break;
        }
        case PointerDrag::Mode::Move: {
            // Offsets are taken from the press and applied to origPoints, so repeated moves do not
            // add up: pressing at bar 100 and pointing at bar 103 shifts every original t by 3.
            // Each move is its own commit.
            const std::int64_t dt = view.xToIndex(x) - view.xToIndex(drag_->startX);
            const double dp = view.yToPrice(y) - view.yToPrice(drag_->startY);
            std::vector<DrawingPoint> points = drag_->origPoints;
            for (DrawingPoint& p : points) {
                p.t += dt;
                p.p += dp;
            }
            host.commitDrawings(withPoints(host.currentDrawings(), drag_->drawingId, points));
            break;
        }
        case PointerDrag::Mode::Resize: {
            const DrawingPoint point{clampIndex(view.xToIndex(x), ctx.candles), view.yToPrice(y)};
            std::vector<DrawingPoint> points = drag_->origPoints;
            const Drawing* current = findDrawing(host.currentDrawings(), drag_->drawingId);
            // A one-click drawing's handle moves its first two points to the pointer together.
            if (current != nullptr && isOneClickTool(current->tool)) {
                for (std::size_t i = 0; i < points.size() && i < 2; ++i) {
                    points[i] = point;
                }
            } else if (drag_->handleIdx >= 0 &&
                       static_cast<std::size_t>(drag_->handleIdx) < points.size()) {
                points[static_cast<std::size_t>(drag_->handleIdx)] = point;
            }
            host.commitDrawings(withPoints(host.currentDrawings(), drag_->drawingId, points));
            break;
        }
        case PointerDrag::Mode::Trade: {
            const auto dragged =
                std::find_if(ctx.trades.begin(), ctx.trades.end(),
                             [&](const Trade& t) { return t.id == drag_->tradeId; });
            if (dragged == ctx.trades.end()) {
                break;
            }
            // A level lands on a whole tick of the data the trade was placed on.
            const double price = roundToTick(view.yToPrice(y), dragged->priceDecimals);
            TradeFields fields;
            switch (drag_->tradeField) {
                case TradeField::EntryPrice:
                    fields.entryPrice = price;
                    break;
                case TradeField::StopLoss:
                    fields.stopLoss = price;
                    break;
                case TradeField::TakeProfit:
                    fields.takeProfit = price;
                    break;
            }
            // Dragged across the price or its entry, a level stops at the last tick an
            // order could carry; the price is the close of the replay bar, the frame's end.
            const std::int64_t end = ctx.frame.visibleEnd;
            // When the frame's end is outside the candles, the current price is taken as 0.
            const double current = end >= 0 && end < static_cast<std::int64_t>(ctx.candles.size())
                                       ? ctx.candles[static_cast<std::size_t>(end)].close
                                       : 0;
            fields = guardTradeEdit(*dragged, fields, current);
            // guardTradeEdit can leave no field set, and then nothing is sent to the host.
            if (!fields.entryPrice && !fields.stopLoss && !fields.takeProfit) {
                break;
            }
            host.updateTrade(drag_->tradeId, fields);
            break;
        }
    }
}

void ChartEditor::release(EditorHost& host) {
    if (drag_ && drag_->mode == PointerDrag::Mode::Draw && inProgress_) {
        const auto& points = inProgress_->points;
        bool commit = false;
        if (drawingToolInfo(inProgress_->tool).freehand) {
            // Freehand needs more than its two starting points. Other tools need ends that differ
            // in bar, or in price by more than 0.0001, so a click without a drag adds nothing.
            commit = points.size() > 2;
        } else if (points.size() >= 2) {
            commit = points.front().t != points.back().t ||
                     std::abs(points.front().p - points.back().p) > 0.0001;
        }
        if (commit) {
            host.commitDrawings(appended(host.currentDrawings(), std::move(*inProgress_)));
        }
    }
    // Cleared on every release, so gestures other than drawing also end here.
    inProgress_.reset();
    drag_.reset();
}

}  // namespace kvale
