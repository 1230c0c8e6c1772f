// Chart annotations: the drawing record, the tools, the palette and identities.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/enum_text.h"

namespace kvale {

/// The current tool of the main window, in palette order; all but cursor,
/// crosshair and eraser make drawings of their own kind.
enum class DrawingTool {
    Cursor,
    Crosshair,
    TrendLine,
    Ray,
    HLine,
    VLine,
    Fib,
    FibPd,
    Rect,
    Circle,
    Gann,
    Pen,
    Text,
    LongPos,
    ShortPos,
    Eraser,
};

/// All tools in palette order, which is the enumeration's order: tables are read by value.
inline constexpr std::array<DrawingTool, 16> allDrawingTools = {
    DrawingTool::Cursor, DrawingTool::Crosshair, DrawingTool::TrendLine, DrawingTool::Ray,
    DrawingTool::HLine,  DrawingTool::VLine,     DrawingTool::Fib,       DrawingTool::FibPd,
    DrawingTool::Rect,   DrawingTool::Circle,    DrawingTool::Gann,      DrawingTool::Pen,
    DrawingTool::Text,   DrawingTool::LongPos,   DrawingTool::ShortPos,  DrawingTool::Eraser};
static_assert(valuesInEnumOrder(allDrawingTools));

/// A tool and the kind of drawing it makes, in one row: adding a kind is a row here, a
/// shape (drawing_shape.h) and a painter.
struct DrawingToolInfo {
    DrawingTool tool;
    std::string_view id;     // stored identifier
    std::string_view label;  // palette tooltip
    // Presses that make a drawing: 0 none (the tool makes no drawing), 1 a click,
    // 2 a press, a drag and a release, 3 three clicks.
    int clicks;
    int anchors;    // anchors a drawing needs before it paints anything
    bool freehand;  // every move of the drag adds an anchor
    bool lines;     // paints lines or fills, which a kept picture can hold
    bool labels;    // paints text labels beside its lines
};

/// The row of `tool`.
const DrawingToolInfo& drawingToolInfo(DrawingTool tool);

/// Stored identifier: "cursor", "crosshair", "trendline", "ray", "hline", "vline", "fib",
/// "fibpd", "rect", "circle", "gann", "pen", "text", "longpos", "shortpos", "eraser".
std::string_view drawingToolId(DrawingTool tool);
std::optional<DrawingTool> drawingToolFromId(std::string_view id);
/// The palette tooltip, for example "Trend Line".
std::string_view drawingToolLabel(DrawingTool tool);
/// "hline", "vline", "text": made by a single click.
bool isOneClickTool(DrawingTool tool);
/// "longpos", "shortpos": made by three clicks.
bool isPositionTool(DrawingTool tool);

/// One anchor: a bar index of the current timeframe's series and a price.
struct DrawingPoint {
    std::int64_t t = 0;
    double p = 0;
    bool operator==(const DrawingPoint&) const = default;
};

/// A level of a Fibonacci drawing: fraction from the first anchor (0) to the second (1).
struct FibLevel {
    double level = 0;
    std::string color;
    bool operator==(const FibLevel&) const = default;
};

/// One annotation on the chart; records are values, changes build new ones.
struct Drawing {
    std::string id;
    DrawingTool tool = DrawingTool::TrendLine;
    std::string color;  // "#rrggbb"; empty means the chart's default drawing colour
    double width = 0;   // 1, 2 or 3; 0 means 1.5 when painted
    std::vector<DrawingPoint> points;
    std::optional<std::string> text;
    std::optional<double> fontSize;
    std::optional<std::vector<FibLevel>> fibLevels;
    std::optional<bool> selected;  // stored as "_selected"
    // The instrument of the data the drawing was made on; empty on records from before
    // drawings had one, which show on every instrument.
    std::string instrument;
    // The opening time of each anchor's bar, beside `points` (same length), so that the
    // drawing keeps its place on any timeframe and after a new import. Empty on records
    // from before, which are placed by their indices alone.
    std::vector<std::int64_t> anchorTimes;

    bool isSelected() const { return selected.value_or(false); }
    bool operator==(const Drawing&) const = default;
};

/// An immutable, shared drawing list in painting order.
using DrawingList = std::shared_ptr<const std::vector<Drawing>>;

/// The empty list, shared.
DrawingList emptyDrawingList();

/// The eight palette colours, in palette order.
inline constexpr std::array<std::string_view, 8> drawingColors = {
    "#f0b90b", "#26a69a", "#ef5350", "#2196f3", "#e91e63", "#9c27b0", "#ff9800", "#ffffff"};

/// A line width choice of the palette.
struct LineWidthChoice {
    int width;
    std::string_view label;
};
inline constexpr std::array<LineWidthChoice, 3> lineWidths = {
    LineWidthChoice{1, "Thin"}, LineWidthChoice{2, "Medium"}, LineWidthChoice{3, "Bold"}};

/// Default drawing settings of the main window.
inline constexpr DrawingTool defaultTool = DrawingTool::Crosshair;
inline constexpr std::string_view defaultDrawingColor = "#f0b90b";
inline constexpr int defaultDrawingWidth = 2;

/// "d_" + 8 random base-36 characters + the current time in milliseconds in base 36.
std::string newDrawingId();

/// A drawing with a new identity, the given settings and no points.
Drawing newDrawing(DrawingTool tool, std::string color, double width);

}  // namespace kvale
