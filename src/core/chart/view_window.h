// The chart window's navigation arithmetic: zoom steps and pan drags over bar indices.
#pragma once

#include <cstdint>

namespace kvale {

/// Zoom factors: the toolbar buttons step by a fifth, the Ctrl+wheel by a tenth.
inline constexpr double zoomInButtonFactor = 0.8;
inline constexpr double zoomOutButtonFactor = 1.25;
inline constexpr double zoomInWheelFactor = 0.9;
inline constexpr double zoomOutWheelFactor = 1.1;

/// The window after a zoom step: the nominal bar count to keep and the new left edge.
struct ZoomStep {
    int barsVisible = 0;
    std::int64_t startIdx = 0;
    bool operator==(const ZoomStep&) const = default;
};

/// The bars shown between a left edge and the replay position: the left edge is
/// limited to 0 … endIdx, so at least one bar when endIdx ≥ 0, none otherwise.
std::int64_t shownBars(std::int64_t startIdx, std::int64_t endIdx);

/// One zoom step by `factor` (below 1 zooms in, above 1 out) from the window shown
/// between `startIdx` and the replay position `endIdx`. The right edge stays at the
/// replay position and every step changes the count shown: zooming in shows fewer
/// bars, down to `minBars`; zooming out more, up to `maxBars` or bar 0 on the left.
/// At a limit the window comes back unchanged, with `barsVisible`. Without data
/// (`endIdx` < 0) only the nominal count steps: `barsVisible` times `factor`, rounded
/// half up and kept within the limits.
ZoomStep zoomWindow(std::int64_t startIdx, std::int64_t endIdx, int barsVisible, double factor,
                    int minBars, int maxBars);

/// The left edge during a pan: the press's left edge moved by the drag distance `dx`
/// over the bar width of the press, rounded to whole bars with halves towards +∞,
/// never below 0. A drag to the right brings earlier bars in. Since the width is
/// that of the press, a pointer held still holds the view and a pointer brought back
/// to the press restores the press's window.
std::int64_t panStartIdx(std::int64_t pressStartIdx, double pressBarWidth, double dx);

}  // namespace kvale
