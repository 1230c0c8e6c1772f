/*
 * Holds the single table of tool facts, one row per tool in enumeration order, and answers every
 * lookup from it. The static checks pin the row count and the order, so a tool's row is found by
 * indexing with its enumeration value. Lookups by stored identifier search the rows instead. The
 * one-click and three-click predicates read the clicks column, and the shared empty drawing list
 * is built once on first use.
 */
#include <utility>

#include "core/base/enum_text.h"
#include "core/drawing/drawing.h"

namespace kvale {

namespace {

// clang-format off
constexpr std::array<DrawingToolInfo, 16> toolTable = {{
    // tool                  id           label                       clicks anchors freehand lines labels
    {DrawingTool::Cursor,    "cursor",    "Cursor",                     0, 0, false, false, false},
    {DrawingTool::Crosshair, "crosshair", "Crosshair",                  0, 0, false, false, false},
    {DrawingTool::TrendLine, "trendline", "Trend Line",                 2, 2, false, true,  false},
    {DrawingTool::Ray,       "ray",       "Ray",                        2, 2, false, true,  false},
    {DrawingTool::HLine,     "hline",     "Horizontal Line",            1, 1, false, true,  true},
    {DrawingTool::VLine,     "vline",     "Vertical Line",              1, 1, false, true,  true},
    {DrawingTool::Fib,       "fib",       "Fibonacci Retracement",      2, 2, false, true,  true},
    {DrawingTool::FibPd,     "fibpd",     "Premium / Discount Zones",   2, 2, false, true,  true},
    {DrawingTool::Rect,      "rect",      "Rectangle",                  2, 2, false, true,  false},
    {DrawingTool::Circle,    "circle",    "Circle / Ellipse",           2, 2, false, true,  false},
    {DrawingTool::Gann,      "gann",      "Gann Box",                   2, 2, false, true,  false},
    {DrawingTool::Pen,       "pen",       "Pen / Freehand",             2, 2, true,  true,  false},
    {DrawingTool::Text,      "text",      "Text",                       1, 1, false, false, false},
    {DrawingTool::LongPos,   "longpos",   "Long Position Tool",         3, 2, false, true,  true},
    {DrawingTool::ShortPos,  "shortpos",  "Short Position Tool",        3, 2, false, true,  true},
    {DrawingTool::Eraser,    "eraser",    "Eraser",                     0, 0, false, false, false},
}};
// clang-format on
static_assert(toolTable.size() == allDrawingTools.size());
// If either check broke, drawingToolInfo would return another tool's row, so a new tool's row must
// sit at its enumeration position.
static_assert(rowsInEnumOrder(toolTable, &DrawingToolInfo::tool));

}  // namespace

const DrawingToolInfo& drawingToolInfo(DrawingTool tool) {
    return toolTable[static_cast<std::size_t>(tool)];
}

std::string_view drawingToolId(DrawingTool tool) {
    return drawingToolInfo(tool).id;
}

std::optional<DrawingTool> drawingToolFromId(std::string_view id) {
    // An identifier that matches no row yields nullopt.
    const DrawingToolInfo* row = findRow(toolTable, &DrawingToolInfo::id, id);
    return row != nullptr ? std::optional<DrawingTool>(row->tool) : std::nullopt;
}

std::string_view drawingToolLabel(DrawingTool tool) {
    return drawingToolInfo(tool).label;
}

bool isOneClickTool(DrawingTool tool) {
    // True for hline, vline and text, the rows with one click.
    return drawingToolInfo(tool).clicks == 1;
}

bool isPositionTool(DrawingTool tool) {
    // True for longpos and shortpos: they take three clicks, though they paint from two anchors.
    return drawingToolInfo(tool).clicks == 3;
}

DrawingList emptyDrawingList() {
    // A function-local static is built once, with thread-safe initialisation on first use, and
    // every caller shares the same empty vector.
    static const DrawingList empty = std::make_shared<const std::vector<Drawing>>();
    return empty;
}

}  // namespace kvale
