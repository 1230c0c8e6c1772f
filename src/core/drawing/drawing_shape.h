// What each kind of drawing paints, in logical pixels: one shape per kind, computed once
// a frame from the drawing's anchors and the view, and read alike by the painter, the
// bounds of its kept picture and the hit test.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"

namespace kvale {

/// A position on the chart surface in logical pixels.
struct ScreenPoint {
    double x = 0;
    double y = 0;
};

/// Anchor to pixels with one frame's ViewMap. A plain value rather than a
/// std::function: a press tests every drawing, and this keeps the conversion inline.
struct ToScreen {
    ViewMap view;

    ScreenPoint operator()(const DrawingPoint& point) const {
        return {view.indexToX(static_cast<double>(point.t)), view.priceToY(point.p)};
    }
};

/// An axis-parallel box in logical pixels.
struct ScreenBox {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;

    /// The box with corners a and b, in either order.
    static ScreenBox spanning(ScreenPoint a, ScreenPoint b);
    /// True when p lies inside the box grown by `margin` on every side (edges included).
    bool contains(ScreenPoint p, double margin) const {
        return p.x >= left - margin && p.x <= right + margin && p.y >= top - margin &&
               p.y <= bottom + margin;
    }
};

/// The geometry of one drawing under one view. Each field says which kinds fill it; the
/// rest keep their defaults.
struct DrawingShape {
    DrawingTool kind = DrawingTool::Cursor;
    /// The drawing has the anchors its kind needs to paint anything.
    bool complete = false;
    /// The first anchor: the circle's centre, the start of a text, a planner's entry.
    ScreenPoint a;
    /// The second anchor; the first again when there is none.
    ScreenPoint b;
    /// The main line: trend line a to b; ray from a to the plot's right edge (straight
    /// down to the bottom edge when vertical); horizontal and vertical lines across the plot.
    ScreenPoint from;
    ScreenPoint to;
    /// The box of a and b: rectangle, Gann box, premium / discount zones, and the
    /// horizontal extent of Fibonacci levels and of the planners.
    ScreenBox span;
    /// The box of every anchor (anchors that are not numbers left out): a pen's path,
    /// where a press meets a planner.
    ScreenBox anchorBox;
    /// Circle: radii around a.
    double rx = 0;
    double ry = 0;
    /// Planners: the stop (the third anchor's price, else the target mirrored around the
    /// entry) and its height.
    double stopPrice = 0;
    double stopY = 0;
    /// Where the fixed labels sit: a horizontal line's price ends at [0] (its room to the
    /// left is the painter's); a vertical line's time is centred below [0]; a planner's
    /// entry, target, stop and ratio start at [0] … [3]. Text starts at a.
    std::array<ScreenPoint, 4> labels{};
    std::size_t labelCount = 0;
    /// Text: the estimated box of its text, with the slack a press is given.
    ScreenBox textBox;

    /// The height of a Fibonacci level: 0 at a, 1 at b.
    double levelY(double level) const { return a.y + (b.y - a.y) * level; }
    /// Where a level's label starts.
    ScreenPoint levelLabel(double level) const;
};

/// The text size of a "text" drawing: its fontSize, 14 when absent or unusable
/// (not a positive finite number), at most 4096.
double textFontSize(const Drawing& drawing);

/// UTF-16 code units of UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t utf16Length(std::string_view utf8);

/// The shape of `drawing` under `view`.
DrawingShape drawingShape(const Drawing& drawing, const ViewMap& view);

/// Where the lines and fills of the drawing lie, labels and line widths left out. Null
/// when it paints none (text, too few anchors) or a level is not a number.
std::optional<ScreenBox> lineExtent(const Drawing& drawing, const DrawingShape& shape);

}  // namespace kvale
