// Which bars the chart shows: the left edge and the bar count, with every rule that
// moves them. A value: each rule returns the window it leads to.
#pragma once

#include <cstdint>

namespace kvale {

struct ChartWindow {
    static constexpr int minBars = 10;
    static constexpr int maxBars = 5000;

    std::int64_t startIdx = 0;
    int barsVisible = 120;
    // After a zoom the window keeps the count the user chose while the replay moves;
    // any other way of setting the window follows the replay by pages.
    bool slide = false;

    bool operator==(const ChartWindow&) const = default;

    /// The edge actually drawn for replay bar `k`: between bar 0 and the replay bar.
    std::int64_t leftEdge(std::int64_t k) const;

    /// After the replay stepped forward onto bar `k`: a zoomed window slides so it
    /// never shows more than its count; otherwise, once `k` comes within four bars of
    /// the right edge, the window turns a page and puts `k` at 70 % of its width.
    ChartWindow followed(std::int64_t k) const;
    /// After a step back onto bar `k`: a bar left of the edge pulls it five bars left.
    ChartWindow steppedBack(std::int64_t k) const;
    /// A jump or a timeframe switch: `k` in the middle of the window.
    ChartWindow centredOn(std::int64_t k) const;
    /// Go to the replay: `k` at 70 % of the width, as a page turn puts it.
    ChartWindow goneTo(std::int64_t k) const;
    /// New data or a reset: bar 0 at the left edge, following by pages.
    ChartWindow atStart() const;
    /// A pan or the scroll bar: the edge as given, following by pages again.
    ChartWindow pannedTo(std::int64_t startIdx) const;
    /// A zoom step: count and edge as given (the count within its limits); the window
    /// then slides with the replay.
    ChartWindow zoomed(int barsVisible, std::int64_t startIdx) const;
    /// A bar count set on its own (the count within its limits), then followed to `k`.
    ChartWindow withCount(int barsVisible, std::int64_t k) const;
    /// The settings slider: the window ends at replay bar `k` and reaches back the
    /// chosen count, wider as well as narrower. Without data (`k` < 0) only the count.
    ChartWindow fromSlider(int barsVisible, std::int64_t k) const;
};

}  // namespace kvale
