/*
 * Arranges layout items left to right in rows, starting a new row when the next item's size hint
 * would cross the right edge. heightForWidth and setGeometry both run the same place routine, the
 * first only measuring and the second also moving items, so the reported height matches the
 * placement. The layout owns its items and deletes any it still holds when destroyed.
 */
#include "views/common/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace kvale {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), gap_(spacing) {
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout() {
    // takeAt(0) returns nullptr once the list is empty, which ends the loop after every item is
    // deleted.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void FlowLayout::addItem(QLayoutItem* item) {
    items_.append(item);
}

QLayoutItem* FlowLayout::takeAt(int index) {
    if (index < 0 || index >= items_.size()) {
        return nullptr;
    }
    return items_.takeAt(index);
}

int FlowLayout::heightForWidth(int width) const {
    return place(QRect(0, 0, width, 0), false);
}

QSize FlowLayout::minimumSize() const {
    QSize size;
    for (const QLayoutItem* item : items_) {
        size = size.expandedTo(item->minimumSize());
    }
    return size;
}

void FlowLayout::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    place(rect, true);
}

int FlowLayout::place(const QRect& rect, bool apply) const {
    int x = rect.x();
    int y = rect.y();
    int rowHeight = 0;
    for (QLayoutItem* item : items_) {
        const QSize hint = item->sizeHint();
        // The x > rect.x() test keeps an item wider than the row on the current row instead of
        // leaving an empty row. With width 100, gap 6 and hints 60 and 50, the second item would
        // start at 66, and 66 + 50 > 100, so it wraps.
        if (x > rect.x() && x + hint.width() > rect.right() + 1) {
            x = rect.x();
            y += rowHeight + gap_;
            rowHeight = 0;
        }
        if (apply) {
            item->setGeometry(QRect(QPoint(x, y), hint));
        }
        x += hint.width() + gap_;
        rowHeight = std::max(rowHeight, hint.height());
    }
    // Returns the bottom of the last row relative to the top, which is 0 when there are no items.
    return y + rowHeight - rect.y();
}

}  // namespace kvale
