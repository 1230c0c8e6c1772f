#include <utility>

#include "core/base/enum_text.h"
#include "core/drawing/drawing.h"

namespace kvale {

namespace {

struct ToolRow {
    DrawingTool tool;
    std::string_view id;
    std::string_view label;
};

constexpr std::array<ToolRow, 16> toolTable = {{
    {DrawingTool::Cursor, "cursor", "Cursor"},
    {DrawingTool::Crosshair, "crosshair", "Crosshair"},
    {DrawingTool::TrendLine, "trendline", "Trend Line"},
    {DrawingTool::Ray, "ray", "Ray"},
    {DrawingTool::HLine, "hline", "Horizontal Line"},
    {DrawingTool::VLine, "vline", "Vertical Line"},
    {DrawingTool::Fib, "fib", "Fibonacci Retracement"},
    {DrawingTool::FibPd, "fibpd", "Premium / Discount Zones"},
    {DrawingTool::Rect, "rect", "Rectangle"},
    {DrawingTool::Circle, "circle", "Circle / Ellipse"},
    {DrawingTool::Gann, "gann", "Gann Box"},
    {DrawingTool::Pen, "pen", "Pen / Freehand"},
    {DrawingTool::Text, "text", "Text"},
    {DrawingTool::LongPos, "longpos", "Long Position Tool"},
    {DrawingTool::ShortPos, "shortpos", "Short Position Tool"},
    {DrawingTool::Eraser, "eraser", "Eraser"},
}};

const ToolRow& rowOf(DrawingTool tool) {
    return toolTable[static_cast<std::size_t>(tool)];
}

}  // namespace

std::string_view drawingToolId(DrawingTool tool) {
    return rowOf(tool).id;
}

std::optional<DrawingTool> drawingToolFromId(std::string_view id) {
    const ToolRow* row = findRow(toolTable, &ToolRow::id, id);
    return row != nullptr ? std::optional<DrawingTool>(row->tool) : std::nullopt;
}

std::string_view drawingToolLabel(DrawingTool tool) {
    return rowOf(tool).label;
}

bool isOneClickTool(DrawingTool tool) {
    return tool == DrawingTool::HLine || tool == DrawingTool::VLine || tool == DrawingTool::Text;
}

bool isPositionTool(DrawingTool tool) {
    return tool == DrawingTool::LongPos || tool == DrawingTool::ShortPos;
}

DrawingList emptyDrawingList() {
    static const DrawingList empty = std::make_shared<const std::vector<Drawing>>();
    return empty;
}

}  // namespace kvale
