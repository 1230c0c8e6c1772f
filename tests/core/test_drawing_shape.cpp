#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

#include "core/drawing/drawing_shape.h"

using namespace kvale;

namespace {

// A plot from x −0.5 to 500 and y 0 to 400 in which bar t lies at x = t and price p at
// y = 400 − p, so anchors are written in pixels.
ViewMap pixelView() {
    ViewMap view;
    view.barWidth = 1;
    view.chartLeft = -0.5;
    view.chartWidth = 500.5;
    view.chartTop = 0;
    view.chartHeight = 400;
    view.max = 400;
    view.priceSpan = 400;
    return view;
}

DrawingPoint px(std::int64_t x, double y) {
    return {x, 400 - y};
}

Drawing make(DrawingTool tool, std::vector<DrawingPoint> points) {
    Drawing d;
    d.tool = tool;
    d.points = std::move(points);
    return d;
}

struct ExtentCase {
    const char* name;
    Drawing drawing;
    std::optional<ScreenBox> extent;
};

const double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The extent bounds a drawing's kept picture: it must reach wherever the painter strokes,
// rays to the plot's edge and a planner's stop included.
TEST(DrawingShape, LineExtentOfEveryKind) {
    using T = DrawingTool;
    Drawing fib = make(T::Fib, {px(10, 100), px(60, 200)});
    fib.fibLevels = std::vector<FibLevel>{{-0.5, ""}, {1.5, ""}};
    Drawing brokenFib = fib;
    brokenFib.fibLevels->push_back({notANumber, ""});
    const std::vector<ExtentCase> cases = {
        {"trend line", make(T::TrendLine, {px(40, 30), px(10, 90)}), ScreenBox{10, 30, 40, 90}},
        {"ray to the right edge", make(T::Ray, {px(10, 10), px(20, 20)}),
         ScreenBox{10, 10, 500, 500}},
        {"vertical ray to the bottom edge", make(T::Ray, {px(10, 10), px(10, 5)}),
         ScreenBox{10, 10, 10, 400}},
        {"horizontal line across the plot", make(T::HLine, {px(30, 50)}),
         ScreenBox{-0.5, 50, 500, 50}},
        {"vertical line down the plot", make(T::VLine, {px(30, 50)}), ScreenBox{30, 0, 30, 400}},
        {"fib levels beyond 0 and 1", fib, ScreenBox{10, 50, 60, 250}},
        {"fib level not a number", brokenFib, std::nullopt},
        {"long planner, stop mirrored", make(T::LongPos, {px(10, 100), px(40, 80)}),
         ScreenBox{10, 80, 40, 120}},
        {"short planner, stop anchored", make(T::ShortPos, {px(10, 100), px(40, 130), px(90, 60)}),
         ScreenBox{10, 60, 40, 130}},
        {"circle", make(T::Circle, {px(100, 100), px(130, 80)}), ScreenBox{70, 80, 130, 120}},
        {"pen", make(T::Pen, {px(5, 50), px(9, 20), px(2, 70)}), ScreenBox{2, 20, 9, 70}},
        {"pen starting at no number", make(T::Pen, {{5, notANumber}, px(9, 20)}), std::nullopt},
        {"text", make(T::Text, {px(5, 50)}), std::nullopt},
        {"trend line of one anchor", make(T::TrendLine, {px(5, 50)}), std::nullopt},
    };
    for (const ExtentCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = lineExtent(c.drawing, drawingShape(c.drawing, pixelView()));
        ASSERT_EQ(got.has_value(), c.extent.has_value());
        if (got) {
            EXPECT_DOUBLE_EQ(got->left, c.extent->left);
            EXPECT_DOUBLE_EQ(got->top, c.extent->top);
            EXPECT_DOUBLE_EQ(got->right, c.extent->right);
            EXPECT_DOUBLE_EQ(got->bottom, c.extent->bottom);
        }
    }
}

TEST(DrawingShape, PlannerStopAndLabels) {
    const DrawingShape s =
        drawingShape(make(DrawingTool::ShortPos, {px(10, 100), px(40, 130)}), pixelView());
    EXPECT_DOUBLE_EQ(s.stopPrice, 400 - 70);  // the target mirrored above the entry
    EXPECT_DOUBLE_EQ(s.stopY, 70);
    ASSERT_EQ(s.labelCount, 4U);
    EXPECT_DOUBLE_EQ(s.labels[2].y, 78);  // the stop's label below its line
    EXPECT_DOUBLE_EQ(s.labels[3].x, 48);  // the ratio right of the box
}
