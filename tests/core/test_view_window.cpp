/*
 * Tests the chart's visible-window arithmetic. zoomWindow turns a shown range, a nominal bar count
 * and a factor into a new nominal count and left index, holding the right edge. shownBars counts a
 * range's bars, and panStartIdx maps a drag distance to a new left edge. The expected zoom counts
 * are the shown count times the factor, rounded, then limited to minBars through maxBars and to
 * bar 0.
 */
#include <gtest/gtest.h>

#include <vector>

#include "core/chart/view_window.h"

namespace kvale {
namespace {

// The limits passed to zoomWindow; the repeated-zoom test also uses them as the end points it must
// reach exactly.
constexpr int minBars = 10;
constexpr int maxBars = 5000;

struct ZoomRow {
    const char* name;
    std::int64_t startIdx;
    std::int64_t endIdx;
    int barsVisible;
    double factor;
    ZoomStep expected;
};

TEST(ViewWindow, ZoomStepsShowFewerOrMoreBarsAtOnce) {
    // Worked row: 75 to 159 shows 85 bars, and zooming in gives 68, so the left edge moves to 159
    // − 68 + 1 = 92. With bar 0 already on the left, a zoom-out returns the nominal count and
    // start unchanged. Without data (end −1), the nominal count itself is scaled, e.g. 120 to 150.
    const ZoomRow rows[] = {
        // 85 bars shown, 120 nominal: zooming out shows 106 bars ending at the replay bar.
        {"button out, window narrower than nominal", 75, 159, 120, zoomOutButtonFactor, {106, 54}},
        {"button in", 75, 159, 120, zoomInButtonFactor, {68, 92}},
        {"button in, 77 bars rounds 61.6 up", 100, 176, 120, zoomInButtonFactor, {62, 115}},
        {"button out on 20 bars widens", 180, 199, 20, zoomOutButtonFactor, {25, 175}},
        {"wheel out", 900, 999, 100, zoomOutWheelFactor, {110, 890}},
        {"wheel in", 900, 999, 100, zoomInWheelFactor, {90, 910}},
        {"wheel in, 111 bars asks for 99.9", 889, 999, 120, zoomInWheelFactor, {100, 900}},
        // Rounding alone would give the same count back: one bar at least.
        {"wheel in on 11 bars", 89, 99, 11, zoomInWheelFactor, {10, 90}},
        {"wheel out on 12 bars", 88, 99, 12, zoomOutWheelFactor, {13, 87}},
        {"wheel out on 4 bars reaches the minimum", 96, 99, 10, zoomOutWheelFactor, {10, 90}},
        // Limits.
        {"in at 10 bars stays", 90, 99, 10, zoomInButtonFactor, {10, 90}},
        {"in at 12 bars stops at 10", 88, 99, 12, zoomInButtonFactor, {10, 90}},
        {"in below 10 bars stays", 3, 8, 10, zoomInWheelFactor, {10, 3}},
        {"out at 5000 bars stays", 5000, 9999, 5000, zoomOutButtonFactor, {5000, 5000}},
        {"out near 5000 stops at 5000", 5600, 9999, 4400, zoomOutButtonFactor, {5000, 5000}},
        {"wheel out above 4545 bars stops at 5000",
         3000,
         7840,
         4841,
         zoomOutWheelFactor,
         {5000, 2841}},
        {"out with bar 0 on the left stays", 0, 59, 120, zoomOutButtonFactor, {120, 0}},
        {"out reaching bar 0", 20, 99, 80, zoomOutButtonFactor, {100, 0}},
        // A window panned wider than the limit only narrows.
        {"in on 6841 bars", 3159, 9999, 5000, zoomInWheelFactor, {5000, 5000}},
        {"out on 6841 bars stays", 3159, 9999, 5000, zoomOutWheelFactor, {5000, 3159}},
        // The engine's left edge may pass the replay position: one bar is shown.
        {"left edge past the replay bar", 120, 99, 30, zoomOutWheelFactor, {10, 90}},
        {"without data the nominal count steps", 0, -1, 120, zoomOutButtonFactor, {150, 0}},
        {"without data, 77 × 0.8 rounds up", 0, -1, 77, zoomInButtonFactor, {62, 0}},
        {"without data, limited", 0, -1, 4500, zoomOutButtonFactor, {5000, 0}},
    };
    for (const ZoomRow& row : rows) {
        EXPECT_EQ(
            zoomWindow(row.startIdx, row.endIdx, row.barsVisible, row.factor, minBars, maxBars),
            row.expected)
            << row.name;
    }
}

TEST(ViewWindow, RepeatedZoomIsMonotonicUntilALimit) {
    // From 10 bars, each zoom-out must show strictly more bars until exactly maxBars. From 6000
    // bars, each zoom-in must show strictly fewer until exactly minBars, so no factor stalls short
    // of a limit.
    for (double factor : {zoomOutButtonFactor, zoomOutWheelFactor}) {
        std::int64_t start = 9990;
        int nominal = 10;
        std::int64_t shown = shownBars(start, 9999);
        while (shown < maxBars) {
            const ZoomStep step = zoomWindow(start, 9999, nominal, factor, minBars, maxBars);
            ASSERT_GT(shownBars(step.startIdx, 9999), shown) << factor;
            start = step.startIdx;
            nominal = step.barsVisible;
            shown = shownBars(start, 9999);
        }
        EXPECT_EQ(shown, maxBars);
    }
    for (double factor : {zoomInButtonFactor, zoomInWheelFactor}) {
        std::int64_t start = 4000;
        int nominal = 5000;
        std::int64_t shown = shownBars(start, 9999);
        while (shown > minBars) {
            const ZoomStep step = zoomWindow(start, 9999, nominal, factor, minBars, maxBars);
            ASSERT_LT(shownBars(step.startIdx, 9999), shown) << factor;
            start = step.startIdx;
            nominal = step.barsVisible;
            shown = shownBars(start, 9999);
        }
        EXPECT_EQ(shown, minBars);
    }
}

TEST(ViewWindow, PanDragsMoveTheLeftEdgeByTheWidthOfThePress) {
    struct Row {
        const char* name;
        std::int64_t pressStart;
        double barWidth;
        std::vector<double> moves;  // pointer x relative to the press
        std::vector<std::int64_t> expected;
    };
    // The rows fit a shift of move ÷ barWidth bars, rounded with halves upward and subtracted from
    // the press start: 35 ÷ 10 = 3.5 gives 4 and start 96, while −25 ÷ 10 = −2.5 gives −2 and
    // start 102. The start stops at 0 but not at the replay bar, and a zero width leaves it.
    const Row rows[] = {
        {"3.5 widths right, 2.5 left", 100, 10, {35, -25}, {96, 102}},
        {"held still with a 1 px wiggle",
         1000,
         0.5,
         {1, 0, 1, 0, -1, 0},
         {998, 1000, 998, 1000, 1002, 1000}},
        {"back to the press restores the window", 500, 4, {400, 800, 0}, {400, 300, 500}},
        {"stops at bar 0", 20, 5, {50, 150, 1000}, {10, 0, 0}},
        {"left drag past the replay bar", 90, 8, {-160}, {110}},
        {"half a bar each way", 50, 10, {5, -5, 4.9}, {49, 50, 50}},
        {"zero width holds", 30, 0, {100}, {30}},
    };
    for (const Row& row : rows) {
        ASSERT_EQ(row.moves.size(), row.expected.size()) << row.name;
        for (std::size_t i = 0; i < row.moves.size(); ++i) {
            EXPECT_EQ(panStartIdx(row.pressStart, row.barWidth, row.moves[i]), row.expected[i])
                << row.name << " move " << i;
        }
    }
}

}  // namespace
}  // namespace kvale
