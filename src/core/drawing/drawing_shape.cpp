/*
 * Turns a drawing's anchors into pixel geometry under one view, and from that geometry the box its
 * lines and fills cover. drawingShape converts the first two anchors once, then fills only the
 * fields its kind uses. The hit test and the painter read that shape, and lineExtent reads it
 * again with the drawing's levels and tool flags. Helpers here estimate text size by counting the
 * UTF-16 units of UTF-8 text, and place a planner's labels from its computed stop.
 */
#include "core/drawing/drawing_shape.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kvale {

namespace {

bool finite(ScreenPoint p) {
    return std::isfinite(p.x) && std::isfinite(p.y);
}

// Anchors that are not numbers are passed over, so that the rest still make a box.
ScreenBox boxOfAnchors(const Drawing& d, const ToScreen& toScreen) {
    // The box starts inverted at plus and minus infinity, so the first anchor sets all four sides;
    // drawingShape returns early on no anchors, so the infinities never survive.
    constexpr double inf = std::numeric_limits<double>::infinity();
    ScreenBox box{inf, inf, -inf, -inf};
    for (const DrawingPoint& point : d.points) {
        const ScreenPoint s = toScreen(point);
        box.left = std::min(box.left, s.x);
        box.right = std::max(box.right, s.x);
        box.top = std::min(box.top, s.y);
        box.bottom = std::max(box.bottom, s.y);
    }
    return box;
}

// The third anchor's price, else the target mirrored around the entry.
double plannerStop(const Drawing& d) {
    // Needs at least two anchors and is called only for complete planners. A long with entry 100,
    // target 110 and no third anchor has reach 10 and stop 90; a short with entry 100 and target
    // 90 gets stop 110.
    const auto& pts = d.points;
    const double entry = pts[0].p;
    const double reach = std::abs(pts[1].p - entry);
    if (pts.size() >= 3) {
        return pts[2].p;
    }
    return d.tool == DrawingTool::LongPos ? entry - reach : entry + reach;
}

// Labels start 4 pixels in from the span's left edge: 8 above the entry and target lines and 8
// below the stop line; the last sits 8 right of the span at the entry's height.
void planner(const Drawing& d, const ViewMap& view, DrawingShape& s) {
    s.stopPrice = plannerStop(d);
    s.stopY = view.priceToY(s.stopPrice);
    s.labels = {{{s.span.left + 4, s.a.y - 8},
                 {s.span.left + 4, s.b.y - 8},
                 {s.span.left + 4, s.stopY + 8},
                 {s.span.right + 8, s.a.y}}};
    s.labelCount = 4;
}

}  // namespace

ScreenBox ScreenBox::spanning(ScreenPoint a, ScreenPoint b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

ScreenPoint DrawingShape::levelLabel(double level) const {
    return {span.left + 4, levelY(level) - (kind == DrawingTool::Fib ? 6 : 8)};
}

// A size of 0, a negative size, NaN or infinity gives 14; 20 stays 20; 5000 is capped at 4096.
double textFontSize(const Drawing& drawing) {
    const double f = drawing.fontSize.value_or(14);
    if (!std::isfinite(f) || f <= 0) {
        return 14;
    }
    return std::min(f, 4096.0);
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        std::size_t codeUnits = 1;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codeUnits = 2;  // outside the basic plane: a surrogate pair
        }
        // A sequence cut short by the end of the text, or whose following bytes are not
        // continuation bytes, falls back to one byte and one unit, so the next byte is read as a
        // new lead. For example, "é" counts 1, and a lone trailing lead byte counts 1.
        bool complete = i + length <= utf8.size();
        for (std::size_t k = 1; complete && k < length; ++k) {
            complete = (static_cast<unsigned char>(utf8[i + k]) & 0xc0) == 0x80;
        }
        if (!complete) {
            length = 1;
            codeUnits = 1;
        }
        units += codeUnits;
        i += length;
    }
    return units;
}

DrawingShape drawingShape(const Drawing& d, const ViewMap& view) {
    const ToScreen toScreen{view};
    const auto& pts = d.points;
    const DrawingToolInfo& info = drawingToolInfo(d.tool);
    DrawingShape s;
    s.kind = d.tool;
    // Rows with no anchors (cursor, crosshair, eraser) are never complete; planners complete at
    // two anchors even though they take three clicks.
    s.complete = info.anchors > 0 && pts.size() >= static_cast<std::size_t>(info.anchors);
    if (pts.empty()) {
        return s;
    }
    s.a = toScreen(pts[0]);
    // A one-anchor drawing gets b equal to a, so its segments and spans collapse to a point
    // instead of reading an absent anchor.
    s.b = pts.size() >= 2 ? toScreen(pts[1]) : s.a;
    s.from = s.a;
    s.to = s.b;
    s.span = ScreenBox::spanning(s.a, s.b);
    switch (d.tool) {
        case DrawingTool::TrendLine:
        case DrawingTool::Rect:
        case DrawingTool::Gann:
        case DrawingTool::Fib:
        case DrawingTool::FibPd:
            break;
        case DrawingTool::Ray:
            // Equal x would divide by zero, so a vertical ray goes straight down. Otherwise the
            // line through a and b is extended to the right edge: a at (100, 200), b at (150, 150)
            // and right edge 500 give slope -1 and an end at (500, -200).
            if (s.b.x == s.a.x) {
                s.to = {s.a.x, view.chartBottom()};
            } else {
                const double right = view.chartRight();
                s.to = {right, s.a.y + (s.b.y - s.a.y) / (s.b.x - s.a.x) * (right - s.a.x)};
            }
            break;
        case DrawingTool::HLine:
            s.from = {view.chartLeft, s.a.y};
            s.to = {view.chartRight(), s.a.y};
            s.labels[0] = {view.chartRight(), s.a.y - 8};
            s.labelCount = 1;
            break;
        case DrawingTool::VLine:
            s.from = {s.a.x, view.chartTop};
            s.to = {s.a.x, view.chartBottom()};
            s.labels[0] = {s.a.x, view.chartTop + 2};
            s.labelCount = 1;
            break;
        case DrawingTool::Circle:
            // b marks a corner of the ellipse's bounding box, not a point on its outline: a at
            // (100, 100) and b at (130, 120) give radii 30 and 20.
            s.rx = std::abs(s.b.x - s.a.x);
            s.ry = std::abs(s.b.y - s.a.y);
            break;
        case DrawingTool::Pen:
            s.anchorBox = boxOfAnchors(d, toScreen);
            break;
        case DrawingTool::Text: {
            // Each UTF-16 unit is estimated at 0.6 of the font size: 10 units at size 14 give 84
            // pixels, and the box runs from 16.8 above a to 2 below it.
            const double f = textFontSize(d);
            const double chars = d.text ? static_cast<double>(utf16Length(*d.text)) : 0.0;
            const double width = chars * f * 0.6;
            // A fixed 2-pixel slack rather than a press's tolerance: the box is already an
            // estimate. None above: the height holds the line's leading.
            s.textBox = {s.a.x - 2, s.a.y - f * 1.2, s.a.x + width + 2, s.a.y + 2};
            break;
        }
        case DrawingTool::LongPos:
        case DrawingTool::ShortPos:
            s.anchorBox = boxOfAnchors(d, toScreen);
            // plannerStop reads the second anchor, so the stop and labels are set only once the
            // drawing is complete; before that only the anchor box is filled.
            if (s.complete) {
                planner(d, view, s);
            }
            break;
        case DrawingTool::Cursor:
        case DrawingTool::Crosshair:
        case DrawingTool::Eraser:
            break;
    }
    return s;
}

std::optional<ScreenBox> lineExtent(const Drawing& d, const DrawingShape& s) {
    // Text and the cursor, crosshair and eraser rows lack the lines flag, so they return null here
    // before the switch.
    if (!s.complete || !drawingToolInfo(d.tool).lines) {
        return std::nullopt;
    }
    switch (d.tool) {
        case DrawingTool::TrendLine:
        case DrawingTool::Ray:
        case DrawingTool::HLine:
        case DrawingTool::VLine:
            return ScreenBox::spanning(s.from, s.to);
        case DrawingTool::Rect:
        case DrawingTool::Gann:
        case DrawingTool::FibPd:
            return s.span;
        case DrawingTool::Fib: {
            // The range always holds 0 and 1, the two anchors, and widens to any level beyond
            // them; levels up to 1.618 stretch the box to levelY(1.618), past b.
            double low = 0;
            double high = 1;
            if (d.fibLevels) {
                for (const FibLevel& level : *d.fibLevels) {
                    if (!std::isfinite(level.level)) {
                        return std::nullopt;
                    }
                    low = std::min(low, level.level);
                    high = std::max(high, level.level);
                }
            }
            const double y0 = s.levelY(low);
            const double y1 = s.levelY(high);
            return ScreenBox{s.span.left, std::min(y0, y1), s.span.right, std::max(y0, y1)};
        }
        case DrawingTool::LongPos:
        case DrawingTool::ShortPos:
            return ScreenBox{s.span.left, std::min({s.a.y, s.b.y, s.stopY}), s.span.right,
                             std::max({s.a.y, s.b.y, s.stopY})};
        case DrawingTool::Circle: {
            const double left = s.a.x - s.rx;
            const double top = s.a.y - s.ry;
            return ScreenBox{left, top, left + 2 * s.rx, top + 2 * s.ry};
        }
        case DrawingTool::Pen:
            // A first anchor that is not a number makes the path's extent unknown.
            if (!finite(s.a)) {
                return std::nullopt;
            }
            return s.anchorBox;
        case DrawingTool::Text:
        case DrawingTool::Cursor:
        case DrawingTool::Crosshair:
        case DrawingTool::Eraser:
            return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace kvale
