/*
 * Checks ChartWindow, built from a start, a count and a flag, whose rules each return a new window
 * from a const one. A table lists each rule with its starting window and the window expected back,
 * compared with EXPECT_EQ and named on failure; a second table pins leftEdge. The rows show zoom
 * and the slider with data setting the flag, while centre, go-to, start and pan clear it and
 * following keeps it.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/chart/chart_window.h"

namespace kvale {
namespace {

// Each row pairs a starting window with a rule, a lambda wrapping one ChartWindow member call, and
// the window it must return. Comparing the result relies on ChartWindow's equality.
struct WindowRow {
    const char* name;
    ChartWindow from;
    std::function<ChartWindow(const ChartWindow&)> rule;
    ChartWindow expected;
};

TEST(ChartWindow, EveryRuleThatMovesTheWindow) {
    // Following turns a page when the bar's distance from the start exceeds the count less 4: 116
    // − 0 is not above 120 − 4. The turn puts the bar at floor(count × 0.7), so 117 − 84 = 33,
    // while 90 × 0.7 lands just under 63 in double precision, giving 87 − 62 = 25. With the flag
    // set, the window instead slides to end on the bar: 401 − 70 + 1 = 332.
    const WindowRow rows[] = {
        // Following the replay by pages: a page turns when the bar comes within four
        // bars of the right edge, and puts it at 70 % (the product in double precision).
        {"follow, 116 − 0 is not above 116",
         {0, 120, false},
         [](const ChartWindow& w) { return w.followed(116); },
         {0, 120, false}},
        {"follow, page turn",
         {0, 120, false},
         [](const ChartWindow& w) { return w.followed(117); },
         {33, 120, false}},
        {"follow, 90 × 0.7 floors to 62",
         {0, 90, false},
         [](const ChartWindow& w) { return w.followed(87); },
         {25, 90, false}},
        {"follow, edge past the bar stays",
         {40, 120, false},
         [](const ChartWindow& w) { return w.followed(1); },
         {40, 120, false}},
        // After a zoom the window slides and never shows more than its count.
        {"slide",
         {331, 70, true},
         [](const ChartWindow& w) { return w.followed(401); },
         {332, 70, true}},
        {"slide never moves left",
         {331, 70, true},
         [](const ChartWindow& w) { return w.followed(380); },
         {331, 70, true}},
        {"back inside the window",
         {40, 120, false},
         [](const ChartWindow& w) { return w.steppedBack(49); },
         {40, 120, false}},
        {"back left of the edge pulls five bars",
         {50, 120, false},
         [](const ChartWindow& w) { return w.steppedBack(49); },
         {44, 120, false}},
        {"back near bar 0",
         {3, 120, false},
         [](const ChartWindow& w) { return w.steppedBack(0); },
         {0, 120, false}},
        {"centre",
         {0, 120, true},
         [](const ChartWindow& w) { return w.centredOn(201); },
         {141, 120, false}},
        {"centre near bar 0",
         {90, 120, false},
         [](const ChartWindow& w) { return w.centredOn(10); },
         {0, 120, false}},
        {"centre without data",
         {0, 120, false},
         [](const ChartWindow& w) { return w.centredOn(-1); },
         {0, 120, false}},
        {"go to the replay",
         {0, 120, true},
         [](const ChartWindow& w) { return w.goneTo(500); },
         {416, 120, false}},
        {"start",
         {77, 120, true},
         [](const ChartWindow& w) { return w.atStart(); },
         {0, 120, false}},
        {"pan takes the edge as given",
         {0, 70, true},
         [](const ChartWindow& w) { return w.pannedTo(900); },
         {900, 70, false}},
        {"zoom takes both as given",
         {0, 120, false},
         [](const ChartWindow& w) { return w.zoomed(80, 150); },
         {150, 80, true}},
        {"zoom within the limits",
         {0, 120, false},
         [](const ChartWindow& w) { return w.zoomed(9000, 0); },
         {0, 5000, true}},
        {"count alone follows the replay",
         {100, 120, false},
         [](const ChartWindow& w) { return w.withCount(80, 200); },
         {144, 80, false}},
        {"wider count leaves the edge",
         {100, 120, false},
         [](const ChartWindow& w) { return w.withCount(300, 200); },
         {100, 300, false}},
        {"count below the minimum",
         {0, 120, false},
         [](const ChartWindow& w) { return w.withCount(3, -1); },
         {0, 10, false}},
        // The slider: the window ends at the replay bar and reaches back the count.
        {"slider narrower",
         {0, 120, false},
         [](const ChartWindow& w) { return w.fromSlider(50, 299); },
         {250, 50, true}},
        {"slider wider than the data",
         {250, 50, false},
         [](const ChartWindow& w) { return w.fromSlider(400, 299); },
         {0, 400, true}},
        {"slider above the maximum",
         {0, 120, false},
         [](const ChartWindow& w) { return w.fromSlider(6000, 9999); },
         {5000, 5000, true}},
        {"slider without data sets the count",
         {0, 120, false},
         [](const ChartWindow& w) { return w.fromSlider(200, -1); },
         {0, 200, false}},
    };
    // More worked rows: stepping back to 49 from start 50 gives 44, and centring 201 in 120 gives
    // 141. Going to 500 gives 500 − 84 = 416, a count of 80 near bar 200 gives 200 − 56 = 144, and
    // the slider with 50 at 299 gives 299 − 50 + 1 = 250. Counts clamp to 10..5000.
    for (const WindowRow& row : rows) {
        EXPECT_EQ(row.rule(row.from), row.expected) << row.name;
    }
}

// The edge is the start clamped into 0..replay: 120 past replay 99 gives 99, −5 gives 0, and with
// no data (replay −1) it is 0.
TEST(ChartWindow, LeftEdgeLiesBetweenBarZeroAndTheReplayBar) {
    const struct {
        std::int64_t start;
        std::int64_t replay;
        std::int64_t edge;
    } rows[] = {{40, 100, 40}, {120, 99, 99}, {-5, 10, 0}, {0, -1, 0}};
    for (const auto& row : rows) {
        // The extra parentheses keep the braced initialiser's commas from splitting the macro's
        // arguments.
        EXPECT_EQ((ChartWindow{row.start, 120, false}.leftEdge(row.replay)), row.edge)
            << row.start << " " << row.replay;
    }
}

}  // namespace
}  // namespace kvale
