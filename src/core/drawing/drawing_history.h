// Undo and redo over whole drawing lists.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <vector>

#include "core/drawing/drawing.h"

namespace kvale {

/// The current drawing list with its undo stack (at most 50 lists) and redo stack.
class DrawingHistory {
public:
    static constexpr std::size_t maxUndo = 50;

    DrawingHistory();

    const DrawingList& drawings() const { return current_; }

    /// Replaces the list without recording history (the restore at start).
    void restore(DrawingList list);
    /// Records one history entry, even when `list` equals the current one.
    void setDrawings(DrawingList list);
    /// As above, with the list computed from the current one.
    void setDrawings(const std::function<DrawingList(const DrawingList&)>& change);
    void undo();
    void redo();
    bool canUndo() const { return !undo_.empty(); }
    bool canRedo() const { return !redo_.empty(); }
    std::size_t undoDepth() const { return undo_.size(); }
    std::size_t redoDepth() const { return redo_.size(); }

private:
    DrawingList current_;
    std::deque<DrawingList> undo_;
    std::vector<DrawingList> redo_;
};

}  // namespace kvale
