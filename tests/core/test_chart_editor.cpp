/*
 * Drives ChartEditor through presses, moves and releases on a 100-bar series, then checks what it
 * leaves in a fake host: the drawing list, the undo depth of a real DrawingHistory, trade edits,
 * scroll requests and prompts. The fixture turns bar indices and prices into pixels through a
 * frame rebuilt on each call from the host's current drawings. That is the same frame the editor
 * receives, so a press at x(10) resolves back to bar 10. Drag-drawn tools commit on release,
 * eraser, text and vertical line on their press, and position tools on the third press.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/data/format.h"
#include "core/drawing/chart_editor.h"
#include "core/drawing/drawing_history.h"
#include "core/drawing/hit_test.h"
#include "core/trading/trade_book.h"

namespace kvale {
namespace {

// A host over a real history, so every commit is one undo entry as in the program.
class FakeHost : public EditorHost {
public:
    // Commits pass through setDrawings, so undoDepth counts exactly what the editor records.
    // restore seeds a list without an entry, so after a restore the tests expect depth 0 until a
    // gesture commits.
    DrawingHistory history;
    // Starts empty and is replaced by tradebook's result on each updateTrade, so a drag shows on
    // the trade at every move, outside the drawing history.
    TradeList trades = emptyTradeList();
    // Keeps every requested start index in call order, one per pan move in the pan test; nothing
    // here feeds them back into the fixture's start.
    std::vector<std::int64_t> scrolls;
    std::optional<std::string> answer;
    // Counted on every call, so a cancelled prompt (nullopt) and an empty answer both show as
    // asked even though neither makes a drawing.
    int prompts = 0;

    const DrawingList& currentDrawings() const override { return history.drawings(); }
    void commitDrawings(DrawingList list) override { history.setDrawings(std::move(list)); }
    void updateTrade(const std::string& id, const TradeFields& fields) override {
        trades = tradebook::updateTrade(trades, id, fields);
    }
    void scrollTo(std::int64_t startIdx) override { scrolls.push_back(startIdx); }
    std::optional<std::string> promptText() override {
        ++prompts;
        return answer;
    }
};

// Bar i has mid 100 + i % 10, high mid + 5 and low mid − 5, with times 60 apart. Bar 99 closes at
// 109, and every price lies from 95 to 114.
CandleSeries bars(std::size_t count) {
    CandleSeries series;
    for (std::size_t i = 0; i < count; ++i) {
        const double mid = 100 + static_cast<double>(i % 10);
        series.push_back({static_cast<std::int64_t>(i) * 60, mid, mid + 5, mid - 5, mid, 0});
    }
    return series;
}

class ChartEditorTest : public ::testing::Test {
protected:
    // The default window 0..99 shows the whole series; the pan test moves start before it first
    // asks for a frame.
    CandleSeries series = bars(100);
    FakeHost host;
    ChartEditor editor;
    std::int64_t start = 0;
    std::int64_t end = 99;

    // Rebuilt on every call for an 800 by 500 surface with the host's current drawing anchors, so
    // each x() or y() reflects the drawings committed so far.
    ChartFrame frame() const {
        return computeChartFrame(800, 500, series, start, end,
                                 drawingAnchors(*host.history.drawings()));
    }
    double x(double index) const { return frame().viewMap.indexToX(index); }
    double y(double price) const { return frame().viewMap.priceToY(price); }

    // Every gesture uses colour "#26a69a" and width 3, which the trend-line test expects copied
    // into the drawing, plus the host's current trade list for trade-line hits.
    void press(double px, double py, DrawingTool tool) {
        const ChartFrame f = frame();
        editor.press(px, py, EditContext{f, series, *host.trades, tool, "#26a69a", 3}, host);
    }
    void move(double px, double py, DrawingTool tool) {
        const ChartFrame f = frame();
        editor.move(px, py, EditContext{f, series, *host.trades, tool, "#26a69a", 3}, host);
    }
    const std::vector<Drawing>& drawings() const { return *host.history.drawings(); }
};

TEST_F(ChartEditorTest, PressAndDragMakesATrendLineWithOneUndoEntry) {
    press(x(10), y(100), DrawingTool::TrendLine);
    ASSERT_TRUE(editor.drawingInProgress());
    move(x(20), y(104), DrawingTool::TrendLine);
    move(x(30), y(106), DrawingTool::TrendLine);
    EXPECT_TRUE(drawings().empty());  // not in the list until released
    // Release commits the pending line: the move to bar 20 leaves no trace, the last move sets the
    // second anchor at 30, and the whole gesture is a single undo entry.
    editor.release(host);
    ASSERT_EQ(drawings().size(), 1u);
    const Drawing& d = drawings()[0];
    EXPECT_EQ(d.tool, DrawingTool::TrendLine);
    EXPECT_EQ(d.color, "#26a69a");
    EXPECT_EQ(d.width, 3);
    ASSERT_EQ(d.points.size(), 2u);
    EXPECT_EQ(d.points[0].t, 10);
    EXPECT_EQ(d.points[1].t, 30);
    EXPECT_EQ(host.history.undoDepth(), 1u);
    EXPECT_FALSE(editor.drawingInProgress());
}

// Each row presses at bar 40 and price 104, makes its moves and releases. A trend line with no
// move is dropped, while a move of 3 in price or 1 bar in index is enough. A pen stroke needs at
// least one move, and one move gives it three points.
TEST_F(ChartEditorTest, CommitRuleOfPressAndDragTools) {
    struct Row {
        DrawingTool tool;
        int moves;
        double dIndex;
        double dPrice;
        bool made;
    };
    const Row rows[] = {
        {DrawingTool::TrendLine, 0, 0, 0, false},  // pressed and released in place
        {DrawingTool::TrendLine, 1, 0, 3, true},   // straight up within one bar
        {DrawingTool::Rect, 1, 1, 0, true},        // sideways by one bar, same price
        {DrawingTool::Pen, 0, 0, 0, false},        // a pen stroke needs a move
        {DrawingTool::Pen, 1, 0, 0, true},         // one move: three points
    };
    for (const auto& row : rows) {
        FakeHost fresh;
        // Copying an empty history in resets the drawings and the undo stack for each row, while
        // the same editor object carries over between rows.
        host.history = fresh.history;
        const double px = x(40);
        const double py = y(104);
        press(px, py, row.tool);
        for (int i = 0; i < row.moves; ++i) {
            move(x(40 + row.dIndex), y(104 + row.dPrice), row.tool);
        }
        editor.release(host);
        // The tool's numeric value is printed so a failing row can be told apart.
        EXPECT_EQ(drawings().size(), row.made ? 1u : 0u) << static_cast<int>(row.tool);
        if (row.tool == DrawingTool::Pen && row.made) {
            ASSERT_EQ(drawings().size(), 1u);
            EXPECT_EQ(drawings()[0].points.size(), 3u);
        }
    }
}

// Drawing clamps a pointer past the last bar to bar 99. Moving a selected drawing instead shifts
// both anchors by the pointer's ten bars, to 105 and 109, beyond the series.
TEST_F(ChartEditorTest, DrawClampsIndexToSeriesButMoveDoesNot) {
    press(x(95), y(100), DrawingTool::Ray);
    move(x(130), y(100), DrawingTool::Ray);  // over the empty slots and the price strip
    editor.release(host);
    ASSERT_EQ(drawings().size(), 1u);
    ASSERT_EQ(drawings()[0].points.size(), 2u);
    EXPECT_EQ(drawings()[0].points[1].t, 99);

    // A cursor press on the line selects it at once, before release, and that selection records an
    // entry of its own.
    press(x(99), y(100), DrawingTool::Cursor);  // on the line: select and move
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_TRUE(drawings()[0].isSelected());
    move(x(104), y(100), DrawingTool::Cursor);
    move(x(109), y(100), DrawingTool::Cursor);
    editor.release(host);
    ASSERT_EQ(drawings().size(), 1u);
    ASSERT_EQ(drawings()[0].points.size(), 2u);
    EXPECT_EQ(drawings()[0].points[0].t, 95 + 10);
    EXPECT_EQ(drawings()[0].points[1].t, 99 + 10);
    // select + two moves + the creation
    EXPECT_EQ(host.history.undoDepth(), 4u);
}

// A crosshair press 3 px off the horizontal line selects it, one entry. A press on empty space
// clears the selection and starts a pan, a second entry. A cursor press on empty space with
// nothing selected still records a third.
TEST_F(ChartEditorTest, SelectionAndEmptySpaceEachRecordOneEntry) {
    Drawing line = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    line.points = {{50, 103}};
    host.history.restore(std::make_shared<const std::vector<Drawing>>(std::vector{line}));

    press(x(10), y(103) + 3, DrawingTool::Crosshair);  // any x within 6 px of its height
    editor.release(host);
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_TRUE(drawings()[0].isSelected());
    EXPECT_EQ(host.history.undoDepth(), 1u);

    press(x(10), y(90), DrawingTool::Crosshair);  // empty space: clears and pans
    ASSERT_TRUE(editor.drag());
    EXPECT_EQ(editor.drag()->mode, PointerDrag::Mode::Pan);
    editor.release(host);
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_FALSE(drawings()[0].isSelected());
    EXPECT_EQ(host.history.undoDepth(), 2u);

    press(x(10), y(90), DrawingTool::Cursor);  // nothing selected: still an entry
    editor.release(host);
    EXPECT_EQ(host.history.undoDepth(), 3u);
    // Two undos remove the two clearing entries, returning to the list recorded when the line was
    // selected.
    host.history.undo();
    host.history.undo();
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_TRUE(drawings()[0].isSelected());  // undo brings the selection back
}

// With the line already selected, a press on its anchor grabs a resize handle without recording.
// The move to x(200), far right of the bars, clamps t to 99 while the price follows the pointer to
// 101, and release records one entry.
TEST_F(ChartEditorTest, ResizeOfSelectedHorizontalLineMovesItsOnlyAnchor) {
    Drawing line = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    line.points = {{50, 103}};
    line.selected = true;
    host.history.restore(std::make_shared<const std::vector<Drawing>>(std::vector{line}));

    press(x(50), y(103), DrawingTool::Cursor);
    ASSERT_TRUE(editor.drag());
    ASSERT_EQ(editor.drag()->mode, PointerDrag::Mode::Resize);
    EXPECT_EQ(host.history.undoDepth(), 0u);  // grabbing a handle records nothing
    move(x(200), y(101), DrawingTool::Cursor);
    editor.release(host);
    EXPECT_EQ(host.history.undoDepth(), 1u);
    ASSERT_EQ(drawings().size(), 1u);
    ASSERT_EQ(drawings()[0].points.size(), 1u);
    EXPECT_EQ(drawings()[0].points[0].t, 99);  // limited to the series
    EXPECT_NEAR(drawings()[0].points[0].p, 101, 1e-6);
}

// Copy b has a's level but comes later in the list and is erased first, so a later entry counts as
// on top. Each erase commits at press and leaves no gesture running. A press that hits nothing
// records nothing, so the depth stays 2.
TEST_F(ChartEditorTest, EraserRemovesTopmostOnly) {
    Drawing a = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    a.points = {{50, 103}};
    Drawing b = a;
    b.id = "other";
    host.history.restore(std::make_shared<const std::vector<Drawing>>(std::vector{a, b}));
    press(x(30), y(103), DrawingTool::Eraser);
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_EQ(drawings()[0].id, a.id);
    EXPECT_FALSE(editor.gestureActive());
    press(x(30), y(103), DrawingTool::Eraser);
    EXPECT_TRUE(drawings().empty());
    press(x(30), y(103), DrawingTool::Eraser);  // nothing hit: nothing recorded
    EXPECT_EQ(host.history.undoDepth(), 2u);
}

// The text tool prompts on press: a nullopt or empty answer makes nothing, and three spaces are
// kept as typed with font size 14. A press right of bar 99 keeps t above 99 rather than clamping
// as the drag-drawn ray does.
TEST_F(ChartEditorTest, TextPromptAndOneClickTools) {
    host.answer = std::nullopt;
    press(x(10), y(100), DrawingTool::Text);
    host.answer = "";
    press(x(10), y(100), DrawingTool::Text);
    EXPECT_TRUE(drawings().empty());
    EXPECT_EQ(host.prompts, 2);
    host.answer = "   ";
    press(x(120), y(100), DrawingTool::Text);  // right of the last bar
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_EQ(drawings()[0].text, std::optional<std::string>("   "));
    EXPECT_EQ(drawings()[0].fontSize, std::optional<double>(14));
    ASSERT_EQ(drawings()[0].points.size(), 1u);
    EXPECT_GT(drawings()[0].points[0].t, 99);
    // A vertical line commits on its single press and leaves no gesture active.
    press(x(10), y(100), DrawingTool::VLine);
    EXPECT_EQ(drawings().size(), 2u);
    EXPECT_FALSE(editor.gestureActive());
}

// Position tools collect one point per press and commit on the third, clearing the pending points
// and recording once. toolChanged after two presses throws both points away.
TEST_F(ChartEditorTest, PositionToolNeedsThreeClicksAndToolChangeDiscards) {
    press(x(10), y(100), DrawingTool::LongPos);
    press(x(20), y(106), DrawingTool::LongPos);
    EXPECT_EQ(editor.positionPoints().size(), 2u);
    editor.toolChanged();
    EXPECT_TRUE(editor.positionPoints().empty());

    press(x(10), y(100), DrawingTool::LongPos);
    press(x(20), y(106), DrawingTool::LongPos);
    press(x(15), y(97), DrawingTool::LongPos);
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_EQ(drawings()[0].points.size(), 3u);
    EXPECT_TRUE(editor.positionPoints().empty());
    EXPECT_EQ(host.history.undoDepth(), 1u);
}

// The stop of a pending limit trade sits at 98, the same level as the line, and the press grabs
// the trade. Moves write the stop through updateTrade with no history entry. A pointer above the
// entry at 104 pins the stop one tick below it, 103.99, and the line never becomes selected.
TEST_F(ChartEditorTest, TradeLinesWinOverDrawingsAndDragWithoutHistory) {
    Drawing line = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    line.points = {{50, 98}};
    host.history.restore(std::make_shared<const std::vector<Drawing>>(std::vector{line}));
    Trade t;
    t.id = "t1";
    t.status = TradeStatus::Pending;
    t.orderType = OrderType::Limit;
    t.entryPrice = 104;
    t.stopLoss = 98;
    host.trades = tradebook::addTrade(host.trades, t);

    press(x(50), y(98), DrawingTool::Cursor);
    ASSERT_TRUE(editor.drag());
    ASSERT_EQ(editor.drag()->mode, PointerDrag::Mode::Trade);
    EXPECT_EQ(editor.drag()->tradeField, TradeField::StopLoss);
    move(x(50), y(100.5), DrawingTool::Cursor);
    ASSERT_TRUE(host.trades->front().stopLoss);
    EXPECT_EQ(*host.trades->front().stopLoss, 100.5);
    move(x(50), y(110), DrawingTool::Cursor);  // past the entry: stops a tick under it
    editor.release(host);
    ASSERT_EQ(host.trades->size(), 1u);
    ASSERT_TRUE(host.trades->front().stopLoss);
    EXPECT_EQ(*host.trades->front().stopLoss, 103.99);
    ASSERT_EQ(drawings().size(), 1u);
    EXPECT_FALSE(drawings()[0].isSelected());
    EXPECT_EQ(host.history.undoDepth(), 0u);

    // Outside the visible bars plus 20 pixels nothing is grabbed.
    EXPECT_FALSE(ChartEditor::hitTestTradeLine(x(99) + 40, y(104), frame(), *host.trades));
}

// A dragged level lands on a whole tick of the trade's own data, never on the pointer's
// every bit.
TEST_F(ChartEditorTest, DraggedLevelsLandOnTheTradesTick) {
    // Each pass replaces the list with a single trade, so front() is that pass's trade. It drags
    // the take-profit from 112 to a pointer with nine decimals and expects exactly roundToTick at
    // 2, 3 and 5 decimals.
    for (const int decimals : {2, 3, 5}) {
        Trade t;
        t.id = "t" + std::to_string(decimals);
        t.entryPrice = 104;
        t.takeProfit = 112;
        t.priceDecimals = decimals;
        host.trades = tradebook::addTrade(emptyTradeList(), t);
        press(x(50), y(112), DrawingTool::Cursor);
        const double pointer = 110.123456789;  // above the price, the last bar's close 109
        move(x(50), y(pointer), DrawingTool::Cursor);
        editor.release(host);
        // 110.12, 110.123, 110.12346: the pointer's price is far from any tie.
        ASSERT_EQ(host.trades->size(), 1u);
        ASSERT_TRUE(host.trades->front().takeProfit);
        EXPECT_EQ(*host.trades->front().takeProfit, roundToTick(pointer, decimals)) << decimals;
    }
}

// Start 36 shows bars 36..99, and each pointer offset from the press point moves the start the
// other way by whole bars, halves rounded up. Plus 3.5 gives 4, so 36 − 4 = 32. Minus 2.5 gives
// −2, so 36 + 2 = 38. Plus 500 would pass below bar 0 and stops at 0.
TEST_F(ChartEditorTest, PanRoundsHalvesUpAndStopsAtZero) {
    start = 36;  // 64 bars and a gap of 9: 73 slots of exactly 10 pixels
    const double bar = frame().viewMap.barWidth;
    ASSERT_EQ(bar, 10);
    press(x(60), y(90), DrawingTool::Crosshair);
    move(x(60) + 3.5 * bar, y(90), DrawingTool::Crosshair);
    move(x(60) - 2.5 * bar, y(90), DrawingTool::Crosshair);
    move(x(60) + 500 * bar, y(90), DrawingTool::Crosshair);
    // Moves are not released between, yet each one sends its own scroll request.
    ASSERT_EQ(host.scrolls.size(), 3u);
    EXPECT_EQ(host.scrolls[0], 32);  // 3.5 bars right: 4 earlier bars come in
    EXPECT_EQ(host.scrolls[1], 38);  // 2.5 bars left: −2.5 rounds to −2
    EXPECT_EQ(host.scrolls[2], 0);
}

}  // namespace
}  // namespace kvale
