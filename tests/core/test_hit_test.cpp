/*
 * Checks drawing hit testing against a screen view in which anchors double as pixel coordinates,
 * so each expected distance can be read straight off the anchor numbers. A table of drawings and
 * probe points is fed to hitTestDrawing, and each row states hit or miss for one tool near the
 * default reach of 6 pixels, on both sides of it. Further tests cover the explicit tolerance
 * argument, the handle choice of hitTestHandle, the segment and ellipse distance helpers, and the
 * text metrics that size a text box. The helpers only build values, and no state passes between
 * tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/drawing/hit_test.h"

using namespace kvale;

namespace {

// A view in which bar index t lies at x = t and price p at y = p, so anchors read as pixels.
ToScreen pixelView() {
    ViewMap view;
    view.barWidth = 1;
    view.chartLeft = -0.5;
    view.start = 0;
    view.chartTop = 0;
    view.max = 0;
    view.priceSpan = 1;
    view.chartHeight = -1;
    return ToScreen{view};
}

// Sets only the tool and the anchors; every other field stays as a default-constructed Drawing has
// it, so text, font size and Fib levels are unset unless a case assigns them.
Drawing make(DrawingTool tool, std::vector<DrawingPoint> points) {
    Drawing d;
    d.tool = tool;
    d.points = std::move(points);
    return d;
}

// Every text case anchors at (100, 100), which pixelView places at pixel (100, 100), so the probes
// below are offsets from that corner.
Drawing makeText(std::optional<std::string> text, std::optional<double> fontSize) {
    Drawing d = make(DrawingTool::Text, {{100, 100}});
    d.text = std::move(text);
    d.fontSize = fontSize;
    return d;
}

// One row of the table: the probe (x, y) is in pixelView pixels, and name is streamed on failure
// to tell the rows apart.
struct HitCase {
    const char* name;
    Drawing drawing;
    double x;
    double y;
    bool hit;
};

// Marks an unreadable price or font size: such a drawing must not hit, and such a size falls back
// to 14.
const double notANumber = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// The reach in this table is the default 6 pixels. The trend line from (0,0) to (100,100) lies
// 6/√2 ≈ 4.24 from (50, 56), a hit, and 8.5/√2 ≈ 6.01 from (50, 58.5), a miss; past the end, (106,
// 100) is exactly 6 from the anchor and still hits.
TEST(HitTestDrawing, EveryKindByTable) {
    using T = DrawingTool;
    const Drawing trend = make(T::TrendLine, {{0, 0}, {100, 100}});
    const Drawing ray = make(T::Ray, {{0, 0}, {100, 0}});
    // The first segment has no length; (54, 30) lies 4 beside the segment from (50, 0) to (50,
    // 50), while (25, 25) is 25 from both segments.
    const Drawing pen = make(T::Pen, {{0, 0}, {0, 0}, {50, 0}, {50, 50}});
    // Anchored at x 100, y 200: only the part near the anchor counts, so a probe 50 above misses
    // and one 6 above hits.
    const Drawing vline = make(T::VLine, {{100, 200}});
    // Spans the whole width at y 300, so probes at x 5000 and -400 hit within 6 of it.
    const Drawing hline = make(T::HLine, {{10, 300}});
    // 100 pixels apart vertically: the painted 70.5 % line lies at y 170.5, between
    // the hit levels 61.8 % (161.8) and 78.6 % (178.6).
    const Drawing fib = make(T::Fib, {{0, 100}, {100, 200}});
    // Custom levels change what is painted, not the levels hit testing uses, as the two 70.5 %
    // rows show.
    Drawing fibOwnLevels = fib;
    fibOwnLevels.fibLevels = std::vector<FibLevel>{{0.705, "#ffffff"}};
    // Anchors in reverse order: levels are measured from the first anchor, so 23.6 % lies at y 200
    // − 23.6 = 176.4.
    const Drawing fibpd = make(T::FibPd, {{100, 200}, {0, 100}});
    // Corners given in reverse order: the box still spans x 10 to 50 and y 10 to 60, grown by 6,
    // so x 4 hits and x 3.9 misses.
    const Drawing rect = make(T::Rect, {{50, 60}, {10, 10}});
    // The probe (30, 66.5) lies 6.5 below the box bottom at 60, just outside the reach.
    const Drawing gann = make(T::Gann, {{10, 10}, {50, 60}});
    // The third anchor's price of 180 bounds the stop band, so y 187, 7 beyond it, misses.
    const Drawing planner3 = make(T::LongPos, {{0, 100}, {50, 50}, {20, 180}});
    // With no third anchor the stop side is derived; the cases show the target band around 140
    // hits while y 60 does not.
    const Drawing planner2 = make(T::ShortPos, {{0, 100}, {50, 150}});
    // Centre (100, 100), radii 50 across and 30 down: (150, 100) lies on the outline, (100, 135)
    // is 5 off it, and the centre, 30 from the outline, misses.
    const Drawing circle = make(T::Circle, {{100, 100}, {150, 130}});
    // Zero horizontal radius: distance is taken to the centre, so y 106 (6 away) hits and y 140
    // (40 away) misses.
    const Drawing flatCircle = make(T::Circle, {{100, 100}, {100, 140}});

    // Text boxes: probes 2 to either side of an empty text hit and 3 to the right misses; at the
    // default size of 14 the box is 16.8 tall, so 16.5 above the anchor hits and 17 above misses;
    // "Hi" and the single emoji are both two UTF-16 units and end at x 114 at 10 px.
    const std::vector<HitCase> cases = {
        {"trend middle", trend, 50, 50, true},
        {"trend within 6 of the line", trend, 50, 56, true},
        {"trend just beyond 6", trend, 50, 58.5, false},
        {"trend past its end, exactly 6", trend, 106, 100, true},
        {"trend past its end, beyond 6", trend, 106.5, 100, false},
        {"trend with one anchor is a point", make(T::TrendLine, {{10, 10}}), 16, 10, true},
        {"trend with one anchor, away", make(T::TrendLine, {{10, 10}}), 10, 17, false},
        {"trend without anchors", make(T::TrendLine, {}), 0, 0, false},
        {"ray on its segment", ray, 100, 0, true},
        {"ray on its painted extension", ray, 150, 0, false},
        {"pen on a later segment", pen, 54, 30, true},
        {"pen inside its bend", pen, 25, 25, false},
        {"vline 50 above its anchor", vline, 100, 150, false},
        {"vline near its anchor", vline, 100, 194, true},
        {"hline far right", hline, 5000, 306, true},
        {"hline far left", hline, -400, 294, true},
        {"hline beyond 6", hline, 0, 306.5, false},
        {"hline without anchor", make(T::HLine, {}), 0, 0, false},
        {"fib on the painted 70.5 % line", fib, 50, 170.5, false},
        {"fib own levels do not change the hit levels", fibOwnLevels, 50, 170.5, false},
        {"fib on the unpainted 161.8 %", fib, 50, 261.8, true},
        {"fib on 261.8 %", fib, 50, 361.8, true},
        {"fib 0 level at the grown right edge", fib, 106, 100, true},
        {"fib beyond the grown right edge", fib, 107, 100, false},
        {"fib with one anchor", make(T::Fib, {{0, 100}}), 0, 100, false},
        {"fibpd 23.6 % from its first anchor", fibpd, 50, 200 - 23.6, true},
        {"fibpd between levels", fibpd, 50, 130, false},
        {"rect inside", rect, 30, 30, true},
        {"rect on the grown edge", rect, 4, 10, true},
        {"rect beyond the grown edge", rect, 3.9, 10, false},
        {"gann inside", gann, 40, 40, true},
        {"gann below", gann, 30, 66.5, false},
        {"planner inside the stop band of its third anchor", planner3, 10, 180, true},
        {"planner below its third anchor", planner3, 10, 187, false},
        {"planner with two anchors: derived stop band", planner2, 10, 60, false},
        {"planner with two anchors: target band", planner2, 10, 140, true},
        {"planner with one anchor", make(T::LongPos, {{0, 100}}), 0, 100, false},
        {"circle on the horizontal axis", circle, 150, 100, true},
        {"circle on the vertical axis", circle, 100, 135, true},
        {"circle centre", circle, 100, 100, false},
        {"circle far inside", circle, 120, 110, false},
        {"circle with zero radius near its centre", flatCircle, 100, 106, true},
        {"circle with zero radius on its painted line", flatCircle, 100, 140, false},
        {"text without text: 2 right of anchor", makeText(std::nullopt, std::nullopt), 102, 100,
         true},
        {"text without text: 3 right of anchor", makeText(std::nullopt, std::nullopt), 103, 100,
         false},
        {"text empty: 2 left of anchor", makeText("", 14), 98, 100, true},
        {"text: inside the 16.8-pixel box", makeText(std::nullopt, std::nullopt), 100, 83.5, true},
        {"text: above the box", makeText(std::nullopt, std::nullopt), 100, 83, false},
        {"text: below the anchor", makeText("Hi", 10), 100, 102.5, false},
        {"text 'Hi' at 10 px: right edge", makeText("Hi", 10), 114, 100, true},
        {"text 'Hi' at 10 px: beyond", makeText("Hi", 10), 114.5, 100, false},
        {"text: a character outside the basic plane is two units", makeText("\xF0\x9F\x98\x80", 10),
         114, 100, true},
        {"cursor is never a drawing", make(T::Cursor, {{0, 0}, {10, 10}}), 0, 0, false},
        {"NaN price", make(T::TrendLine, {{0, notANumber}, {10, notANumber}}), 5, 0, false},
        {"huge index", make(T::Rect, {{0, 0}, {std::numeric_limits<std::int64_t>::max(), 10}}),
         1e12, 5, true},
    };
    // One view serves every row; each mismatch is reported with its row name and the loop goes on.
    const ToScreen view = pixelView();
    for (const HitCase& c : cases) {
        EXPECT_EQ(hitTestDrawing(c.drawing, c.x, c.y, view), c.hit) << c.name;
    }
}

// The horizontal line at y 100 misses a probe 10 away with the default reach and hits it when 10
// is passed, so a probe at exactly the tolerance counts.
TEST(HitTestDrawing, ToleranceIsAnArgument) {
    const Drawing hline = make(DrawingTool::HLine, {{0, 100}});
    EXPECT_FALSE(hitTestDrawing(hline, 0, 110, pixelView()));
    EXPECT_TRUE(hitTestDrawing(hline, 0, 110, pixelView(), 10));
}

// Anchors at x 0, 5 and 40. Probes at 4 and 8 pick anchor 0 even though anchor 1 is nearer to 4;
// 12 reaches only anchor 1 (7 away); 20 is 15 and 20 from the nearest anchors and picks none. An
// empty drawing or a NaN price gives -1.
TEST(HitTestHandle, FirstAnchorWithinReachWins) {
    const Drawing d = make(DrawingTool::Pen, {{0, 0}, {5, 0}, {40, 0}});
    const ToScreen view = pixelView();
    EXPECT_EQ(hitTestHandle(d, 4, 0, view), 0);   // both in reach, the second nearer
    EXPECT_EQ(hitTestHandle(d, 8, 0, view), 0);   // 8 is still in reach
    EXPECT_EQ(hitTestHandle(d, 12, 0, view), 1);  // only the second
    EXPECT_EQ(hitTestHandle(d, 20, 0, view), -1);
    EXPECT_EQ(hitTestHandle(d, 40, 6, view, 5), -1);
    EXPECT_EQ(hitTestHandle(make(DrawingTool::HLine, {}), 0, 0, view), -1);
    EXPECT_EQ(hitTestHandle(make(DrawingTool::HLine, {{0, notANumber}}), 0, 0, view), -1);
}

// Past either end, distanceToSegment gives the distance to that end: (13, 4) is 3 beyond (10, 0)
// and 4 beside it, giving 5. The ellipse expectations equal 20 times how far the point's
// normalised radius lies from 1: (60, 0) gives 60/50 = 1.2, so 20 × 0.2 = 4; the centre gives 20;
// a zero radius gives the plain distance to the centre.
TEST(DistanceFunctions, SegmentAndEllipse) {
    EXPECT_DOUBLE_EQ(distanceToSegment({3, 4}, {0, 0}, {0, 0}), 5);    // no length
    EXPECT_DOUBLE_EQ(distanceToSegment({5, 3}, {0, 0}, {10, 0}), 3);   // beside
    EXPECT_DOUBLE_EQ(distanceToSegment({13, 4}, {0, 0}, {10, 0}), 5);  // past the end
    EXPECT_DOUBLE_EQ(distanceToSegment({-3, -4}, {0, 0}, {10, 0}), 5);

    EXPECT_DOUBLE_EQ(ellipseOutlineDistance({60, 0}, {0, 0}, 50, 20), 20 * 0.2);
    EXPECT_DOUBLE_EQ(ellipseOutlineDistance({0, 10}, {0, 0}, 50, 20), 20 * 0.5);
    EXPECT_DOUBLE_EQ(ellipseOutlineDistance({0, 0}, {0, 0}, 50, 20), 20);
    EXPECT_DOUBLE_EQ(ellipseOutlineDistance({3, 4}, {0, 0}, 0, 20), 5);
    EXPECT_DOUBLE_EQ(ellipseOutlineDistance({3, 4}, {0, 0}, 50, 0), 5);
}

// Each byte of a stray or truncated sequence counts as one unit, so "a", two bytes of a cut
// sequence and "b" give 4. textFontSize falls back to 14 for an unset, zero or NaN size and clamps
// 1e9 to 4096.
TEST(TextMetrics, Utf16LengthAndFontSize) {
    EXPECT_EQ(utf16Length(""), 0u);
    EXPECT_EQ(utf16Length("abc"), 3u);
    EXPECT_EQ(utf16Length("\xC3\xA9\xE2\x82\xAC"), 2u);  // é €
    EXPECT_EQ(utf16Length("\xF0\x9F\x98\x80"), 2u);      // one emoji, a surrogate pair
    EXPECT_EQ(utf16Length("\xFF\xE2\x82"), 3u);          // stray and truncated bytes
    EXPECT_EQ(utf16Length("a\xE2\x82"
                          "b"),
              4u);  // truncated sequence, then a letter

    Drawing d = make(DrawingTool::Text, {{0, 0}});
    EXPECT_EQ(textFontSize(d), 14);
    d.fontSize = 20;
    EXPECT_EQ(textFontSize(d), 20);
    d.fontSize = 0;
    EXPECT_EQ(textFontSize(d), 14);
    d.fontSize = notANumber;
    EXPECT_EQ(textFontSize(d), 14);
    d.fontSize = 1e9;
    EXPECT_EQ(textFontSize(d), 4096);
}
