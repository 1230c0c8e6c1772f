#include "core/drawing/drawing_history.h"

#include <utility>

namespace kvale {

namespace {

DrawingList orEmpty(DrawingList list) {
    return list ? std::move(list) : emptyDrawingList();
}

}  // namespace

DrawingHistory::DrawingHistory() : current_(emptyDrawingList()) {}

void DrawingHistory::restore(DrawingList list) {
    current_ = orEmpty(std::move(list));
}

void DrawingHistory::setDrawings(DrawingList list) {
    undo_.push_back(std::move(current_));
    if (undo_.size() > maxUndo) {
        undo_.pop_front();
    }
    redo_.clear();
    current_ = orEmpty(std::move(list));
}

void DrawingHistory::setDrawings(const std::function<DrawingList(const DrawingList&)>& change) {
    // Computed before touching the stacks, so a change that throws leaves no half entry;
    // an empty function still records its step, as an unchanged list.
    DrawingList next = change ? change(current_) : current_;
    setDrawings(std::move(next));
}

void DrawingHistory::undo() {
    if (undo_.empty()) {
        return;
    }
    redo_.push_back(std::move(current_));
    current_ = std::move(undo_.back());
    undo_.pop_back();
}

void DrawingHistory::redo() {
    if (redo_.empty()) {
        return;
    }
    undo_.push_back(std::move(current_));
    current_ = std::move(redo_.back());
    redo_.pop_back();
}

}  // namespace kvale
