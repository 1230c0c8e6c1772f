/*
 * Pins the sixteen drawing tools to their stored ids and checks each against the library: the id
 * text, the info entry, lookup by id, and a workspace save and load. Tools whose info takes clicks
 * are expected to come back from loading as the same drawing, while the cursor, crosshair and
 * eraser are written out but dropped on load.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/store/workspace.h"

using namespace kvale;

namespace {

struct StoredTool {
    DrawingTool tool;
    const char* id;
    bool isKind;  // a drawing of this tool is kept by the stored document
};

// The stored texts are the document's format: a changed one loses users' drawings.
const StoredTool storedTools[] = {
    {DrawingTool::Cursor, "cursor", false},
    {DrawingTool::Crosshair, "crosshair", false},
    {DrawingTool::TrendLine, "trendline", true},
    {DrawingTool::Ray, "ray", true},
    {DrawingTool::HLine, "hline", true},
    {DrawingTool::VLine, "vline", true},
    {DrawingTool::Fib, "fib", true},
    {DrawingTool::FibPd, "fibpd", true},
    {DrawingTool::Rect, "rect", true},
    {DrawingTool::Circle, "circle", true},
    {DrawingTool::Gann, "gann", true},
    {DrawingTool::Pen, "pen", true},
    {DrawingTool::Text, "text", true},
    {DrawingTool::LongPos, "longpos", true},
    {DrawingTool::ShortPos, "shortpos", true},
    {DrawingTool::Eraser, "eraser", false},
};

}  // namespace

TEST(DrawingTool, SixteenStoredIdsAndTheirRoundTrip) {
    ASSERT_EQ(std::size(storedTools), allDrawingTools.size());
    for (const StoredTool& row : storedTools) {
        SCOPED_TRACE(row.id);
        EXPECT_EQ(drawingToolId(row.tool), row.id);
        EXPECT_EQ(drawingToolInfo(row.tool).tool, row.tool);
        EXPECT_EQ(drawingToolFromId(row.id), row.tool);
        // A tool is expected to be a stored kind exactly when its info asks for at least one
        // click.
        EXPECT_EQ(drawingToolInfo(row.tool).clicks > 0, row.isKind);

        Drawing d = newDrawing(row.tool, "#26a69a", 2);
        // Three anchors with fractional prices, so the round trip must keep every point and its
        // exact values.
        d.points = {{3, 1950.5}, {9, 1990.25}, {12, 1900}};
        const std::string text = serializeWorkspace({d}, {}, "XAUUSD");
        EXPECT_NE(text.find("\"tool\":\"" + std::string(row.id) + "\""), std::string::npos) << text;
        const auto back = parseWorkspace(text);
        ASSERT_TRUE(back && back->drawings);
        if (row.isKind) {
            ASSERT_EQ(back->drawings->size(), 1U);
            EXPECT_EQ(back->drawings->front(), d);
        } else {
            EXPECT_TRUE(back->drawings->empty());
        }
    }
    // Lookup is exact: a capitalised name and an empty string match no tool.
    EXPECT_EQ(drawingToolFromId("TrendLine"), std::nullopt);
    EXPECT_EQ(drawingToolFromId(""), std::nullopt);
}
