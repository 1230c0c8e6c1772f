#include "core/chart/view_window.h"

#include <algorithm>
#include <cmath>

#include "core/data/format.h"

namespace kvale {

namespace {

// A count far beyond any series, so that the casts below stay defined.
constexpr double countBound = 1e15;

std::int64_t toIndex(double v) {
    return static_cast<std::int64_t>(std::clamp(v, -countBound, countBound));
}

}  // namespace

std::int64_t shownBars(std::int64_t startIdx, std::int64_t endIdx) {
    if (endIdx < 0) {
        return 0;
    }
    const std::int64_t left = std::max<std::int64_t>(0, std::min(startIdx, endIdx));
    return endIdx - left + 1;
}

ZoomStep zoomWindow(std::int64_t startIdx, std::int64_t endIdx, int barsVisible, double factor,
                    int minBars, int maxBars) {
    const ZoomStep unchanged{barsVisible, startIdx};
    if (!(factor > 0) || factor == 1 || !std::isfinite(factor)) {
        return unchanged;
    }
    const std::int64_t count = shownBars(startIdx, endIdx);
    if (count == 0) {
        // No window to measure: the nominal count steps, for the first load to use.
        const double nominal = roundHalfUp(static_cast<double>(barsVisible) * factor);
        return {static_cast<int>(std::clamp<double>(nominal, minBars, maxBars)), startIdx};
    }
    const std::int64_t scaled = toIndex(roundHalfUp(static_cast<double>(count) * factor));
    std::int64_t target = 0;
    if (factor < 1) {
        if (count <= minBars) {
            return unchanged;
        }
        // Small windows round back to their own count: take at least one bar off.
        target = std::clamp<std::int64_t>(std::min(scaled, count - 1), minBars, maxBars);
    } else {
        const std::int64_t left = endIdx - count + 1;
        if (count >= maxBars || left == 0) {
            return unchanged;
        }
        target = std::clamp<std::int64_t>(std::max(scaled, count + 1), minBars, maxBars);
    }
    return {static_cast<int>(target), std::max<std::int64_t>(0, endIdx - target + 1)};
}

std::int64_t panStartIdx(std::int64_t pressStartIdx, double pressBarWidth, double dx) {
    if (!(pressBarWidth > 0) || !std::isfinite(pressBarWidth) || !std::isfinite(dx)) {
        return std::max<std::int64_t>(0, pressStartIdx);
    }
    const std::int64_t bars = toIndex(roundHalfUp(dx / pressBarWidth));
    return std::max<std::int64_t>(0, pressStartIdx - bars);
}

}  // namespace kvale
