/*
 * Each rule copies the window, changes its edge, count or slide flag, and returns the copy. Counts
 * pass through clampedCount, and page turns and goneTo share pageOffset, so both put the replay
 * bar at the same place.
 */
#include "core/chart/chart_window.h"

#include <algorithm>
#include <cmath>

namespace kvale {

namespace {

int clampedCount(int n) {
    return std::clamp(n, ChartWindow::minBars, ChartWindow::maxBars);
}

// Where a page turn puts the replay bar: 70 % of the width, the product formed in
// double precision first (90 × 0.7 floors to 62).
std::int64_t pageOffset(int n) {
    return static_cast<std::int64_t>(std::floor(n * 0.7));
}

}  // namespace

std::int64_t ChartWindow::leftEdge(std::int64_t k) const {
    // An edge right of the replay bar is pulled back to it, so that bar is always drawn: edge 300
    // with k 250 draws from 250.
    return std::max<std::int64_t>(0, std::min(startIdx, k));
}

ChartWindow ChartWindow::followed(std::int64_t k) const {
    ChartWindow w = *this;
    if (slide) {
        w.startIdx = std::max<std::int64_t>(startIdx, k - barsVisible + 1);
    } else if (k - startIdx > barsVisible - 4) {
        w.startIdx = std::max<std::int64_t>(0, k - pageOffset(barsVisible));
    }
    return w;
}

ChartWindow ChartWindow::steppedBack(std::int64_t k) const {
    ChartWindow w = *this;
    if (k < startIdx) {
        w.startIdx = std::max<std::int64_t>(0, k - 5);
    }
    return w;
}

ChartWindow ChartWindow::centredOn(std::int64_t k) const {
    ChartWindow w = *this;
    w.slide = false;
    w.startIdx = std::max<std::int64_t>(0, k - barsVisible / 2);
    return w;
}

ChartWindow ChartWindow::goneTo(std::int64_t k) const {
    ChartWindow w = *this;
    w.slide = false;
    w.startIdx = std::max<std::int64_t>(0, k - pageOffset(barsVisible));
    return w;
}

ChartWindow ChartWindow::atStart() const {
    ChartWindow w = *this;
    w.slide = false;
    w.startIdx = 0;
    return w;
}

ChartWindow ChartWindow::pannedTo(std::int64_t start) const {
    ChartWindow w = *this;
    w.slide = false;
    // Kept as given, even below 0 or past the replay bar; leftEdge limits it when drawn.
    w.startIdx = start;
    return w;
}

ChartWindow ChartWindow::zoomed(int bars, std::int64_t start) const {
    ChartWindow w = *this;
    w.slide = true;
    w.barsVisible = clampedCount(bars);
    w.startIdx = start;
    return w;
}

ChartWindow ChartWindow::withCount(int bars, std::int64_t k) const {
    ChartWindow w = *this;
    w.slide = false;
    w.barsVisible = clampedCount(bars);
    // Slide is cleared first, so followed turns pages rather than sliding.
    return w.followed(k);
}

ChartWindow ChartWindow::fromSlider(int bars, std::int64_t k) const {
    if (k < 0) {
        return withCount(bars, k);
    }
    const int n = clampedCount(bars);
    // k 500 with 120 bars gives edge 381: bars 381 … 500 are exactly 120.
    return zoomed(n, std::max<std::int64_t>(0, k - n + 1));
}

}  // namespace kvale
