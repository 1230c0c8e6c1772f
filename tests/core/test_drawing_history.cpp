/*
 * Exercises drawing ids and the undo history of drawing lists. makeId is expected to join a
 * prefix, eight base-36 random digits and the time in base 36, and timePartOf with fromBase36 take
 * a new id apart so its stamp can be checked against the clock. The history tests build lists with
 * listWith and hline, pass them to setDrawings, then walk undo and redo comparing list pointers,
 * so the history must return the very lists it stored.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/record_id.h"
#include "core/drawing/drawing.h"
#include "core/drawing/drawing_history.h"
#include "core/trading/trade.h"

namespace kvale {
namespace {

// Milliseconds on the system clock, read before and after making ids to bracket the time they
// stamp.
std::int64_t nowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The time part of an id of the form ^<prefix>[0-9a-z]{8}([0-9a-z]+)$, or nothing when the
// id has another form.
std::optional<std::string> timePartOf(std::string_view prefix, const std::string& id) {
    // Only digits and lowercase letters count, so an uppercase letter or the '-' of a negative
    // time makes the id be rejected.
    const auto isBase36 = [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); };
    // The id must be longer than the prefix plus eight random digits, leaving at least one time
    // digit: with "d_" an id needs 11 or more characters.
    if (id.size() <= prefix.size() + 8 || id.compare(0, prefix.size(), prefix) != 0 ||
        !std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), isBase36)) {
        return std::nullopt;
    }
    return id.substr(prefix.size() + 8);
}

// Reads lowercase base-36 digits by Horner's rule, so "10" gives 36 and "zz" gives 35 × 36 + 35 =
// 1295; the input is expected to have passed timePartOf, and there is no overflow check.
std::int64_t fromBase36(const std::string& digits) {
    std::int64_t value = 0;
    for (char c : digits) {
        value = value * 36 + (c <= '9' ? c - '0' : c - 'a' + 10);
    }
    return value;
}

TEST(DrawingIds, MakeIdWritesRandomAndTimeInBase36) {
    // The random part is written least significant digit first and padded to eight: 35 gives
    // "z0000000", 38 = 1 × 36 + 2 gives "21000000", and 36^8 keeps only its eight low digits, all
    // zero. The time is plain base 36 without padding, 36 giving "10", and a negative time keeps
    // its minus sign.
    constexpr std::uint64_t largestEightDigits = 2'821'109'907'455;  // 36^8 - 1
    constexpr std::int64_t presentDayMillis = 1'700'000'000'000;
    const struct {
        std::string_view prefix;
        std::uint64_t random;
        std::int64_t millis;
        const char* expected;
    } cases[] = {
        {"d_", 0, 0, "d_000000000"},
        {"t_", 35, 35, "t_z0000000z"},
        {"d_", 38, presentDayMillis, "d_21000000loyw3v28"},
        {"d_", largestEightDigits, 36, "d_zzzzzzzz10"},
        {"d_", largestEightDigits + 1, 1, "d_000000001"},
        {"t_", std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int64_t>::max(),
         "t_fsgs46211y2p0ij32e8e7"},
        {"t_", 0, -1, "t_00000000-1"},
        {"t_", 0, std::numeric_limits<std::int64_t>::min(), "t_00000000-1y2p0ij32e8e8"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(makeId(c.prefix, c.random, c.millis), c.expected);
    }
}

TEST(DrawingIds, NewIdsCarryPrefixRandomPartAndCurrentTime) {
    const struct {
        std::string (*make)();
        std::string_view prefix;
    } kinds[] = {{newDrawingId, "d_"}, {newTradeId, "t_"}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.prefix);
        const std::int64_t before = nowMillis();
        const std::string first = kind.make();
        const std::string second = kind.make();
        const std::int64_t after = nowMillis();

        const std::optional<std::string> stamp = timePartOf(kind.prefix, first);
        ASSERT_TRUE(stamp) << first;
        ASSERT_TRUE(timePartOf(kind.prefix, second)) << second;
        // 36^7 is about 7.8e10 and 36^8 about 2.8e12, so millisecond times of this era fill
        // exactly eight digits.
        EXPECT_EQ(stamp->size(), 8u) << "present-day times take 8 digits";
        const std::int64_t stamped = fromBase36(*stamp);
        EXPECT_GE(stamped, before);
        EXPECT_LE(stamped, after);
        EXPECT_NE(first.substr(2, 8), second.substr(2, 8)) << "random parts must differ";
    }
}

TEST(DrawingIds, NewDrawingTakesSettingsAndNoPoints) {
    const Drawing drawing = newDrawing(DrawingTool::Rect, "#26a69a", 3);
    EXPECT_TRUE(timePartOf("d_", drawing.id)) << drawing.id;
    EXPECT_EQ(drawing.tool, DrawingTool::Rect);
    EXPECT_EQ(drawing.color, "#26a69a");
    EXPECT_EQ(drawing.width, 3);
    EXPECT_TRUE(drawing.points.empty());
    EXPECT_FALSE(drawing.text || drawing.fontSize || drawing.fibLevels || drawing.selected);
    EXPECT_NE(newDrawing(DrawingTool::Rect, "#26a69a", 3).id, drawing.id);
}

// Drawing lists are shared pointers to const vectors, so EXPECT_EQ on them compares addresses, not
// contents.
DrawingList listWith(std::vector<Drawing> drawings) {
    return std::make_shared<const std::vector<Drawing>>(std::move(drawings));
}

// A horizontal line with one anchor at bar 10; selected is only assigned when asked for, otherwise
// it keeps its default.
Drawing hline(const std::string& id, double price, bool selected = false) {
    Drawing d;
    d.id = id;
    d.tool = DrawingTool::HLine;
    d.points = {{10, price}};
    if (selected) {
        d.selected = true;
    }
    return d;
}

// The lists after each of `count` changes, each with a drawing of its own.
std::vector<DrawingList> applyChanges(DrawingHistory& history, int count) {
    // states[i] is the pointer the history holds after change i + 1, read back through drawings()
    // so later identity checks can match it.
    std::vector<DrawingList> states;
    for (int i = 0; i < count; ++i) {
        history.setDrawings(listWith({hline("d_" + std::to_string(i), 100 + i)}));
        states.push_back(history.drawings());
    }
    return states;
}

TEST(DrawingHistoryTest, StartsEmptyAndRestoreRecordsNothing) {
    DrawingHistory history;
    ASSERT_NE(history.drawings(), nullptr);
    EXPECT_TRUE(history.drawings()->empty());

    const DrawingList stored = listWith({hline("d_a", 1)});
    // restore sets the list without recording a step, so neither stack gains an entry.
    history.restore(stored);
    EXPECT_EQ(history.drawings(), stored);
    EXPECT_FALSE(history.canUndo());
    EXPECT_FALSE(history.canRedo());
}

TEST(DrawingHistoryTest, UndoReachesBackFiftyChanges) {
    DrawingHistory history;
    // 51 changes from the empty start would give 51 undo entries; the cap drops the oldest, the
    // return to the empty list, so 50 undos end on states[0] and maxUndo is expected to be 50.
    const std::vector<DrawingList> states = applyChanges(history, 51);
    EXPECT_EQ(history.undoDepth(), DrawingHistory::maxUndo);

    for (int i = 0; i < 50; ++i) {
        history.undo();
        EXPECT_EQ(history.drawings(), states[49 - i]);
        EXPECT_LE(history.undoDepth() + history.redoDepth(), DrawingHistory::maxUndo);
    }
    EXPECT_EQ(history.drawings(), states.front()) << "the list after the first change";
    EXPECT_FALSE(history.canUndo());

    history.undo();
    EXPECT_EQ(history.drawings(), states.front());
    EXPECT_EQ(history.redoDepth(), 50u);

    for (int i = 1; i <= 50; ++i) {
        history.redo();
        EXPECT_EQ(history.drawings(), states[i]);
    }
    EXPECT_FALSE(history.canRedo());
}

TEST(DrawingHistoryTest, ChangeAfterUndoEmptiesRedo) {
    DrawingHistory history;
    const std::vector<DrawingList> states = applyChanges(history, 3);
    history.undo();
    history.undo();
    ASSERT_EQ(history.redoDepth(), 2u);

    const DrawingList branch = listWith({hline("d_branch", 7)});
    // A new change after undoing discards both redo entries, so the redo that follows does
    // nothing, and the next undo goes back to states[0], the list the branch replaced.
    history.setDrawings(branch);
    EXPECT_FALSE(history.canRedo());
    history.redo();
    EXPECT_EQ(history.drawings(), branch);

    history.undo();
    EXPECT_EQ(history.drawings(), states[0]);
}

TEST(DrawingHistoryTest, SelectionIsOneStepAndUndoRedoRestoresIt) {
    DrawingHistory history;
    const DrawingList made = listWith({hline("d_a", 1), hline("d_b", 2)});
    history.setDrawings(made);

    // Selecting goes through the function form, which sees the current list.
    history.setDrawings([&](const DrawingList& current) {
        EXPECT_EQ(current, made);
        std::vector<Drawing> next = *current;
        next.at(1).selected = true;  // throws, rather than crash, on a wrong list
        return listWith(std::move(next));
    });
    const DrawingList selected = history.drawings();
    ASSERT_EQ(selected->size(), 2u);
    ASSERT_TRUE((*selected)[1].isSelected());

    // Selecting counts as its own step, so one undo restores the unselected list and redo brings
    // back the same selected pointer.
    history.undo();
    EXPECT_EQ(history.drawings(), made) << "the first undo only drops the selection";
    history.redo();
    ASSERT_EQ(history.drawings(), selected);
    EXPECT_TRUE((*history.drawings())[1].isSelected());

    history.undo();
    history.undo();
    EXPECT_TRUE(history.drawings()->empty()) << "the second undo reverts the change before it";
}

TEST(DrawingHistoryTest, EqualListsStillRecordAnEntry) {
    DrawingHistory history;
    // Equal content is not skipped: clearing an already empty list still adds one undo entry.
    history.setDrawings(emptyDrawingList());  // clear all on an empty list
    EXPECT_EQ(history.undoDepth(), 1u);
    history.undo();
    EXPECT_TRUE(history.drawings()->empty());
    EXPECT_EQ(history.redoDepth(), 1u);

    const DrawingList one = listWith({hline("d_a", 1)});
    history.setDrawings(one);
    history.setDrawings([](const DrawingList& current) { return current; });
    // An empty std::function leaves the list as it is yet still adds an entry, as does the
    // callback above that returns the current pointer, making three in all.
    history.setDrawings(std::function<DrawingList(const DrawingList&)>{});
    EXPECT_EQ(history.undoDepth(), 3u);
    EXPECT_EQ(history.drawings(), one);
}

TEST(DrawingHistoryTest, EmptyStacksAndNullListsAreHarmless) {
    DrawingHistory history;
    const DrawingList start = history.drawings();
    history.undo();
    history.redo();
    EXPECT_EQ(history.drawings(), start);
    EXPECT_EQ(history.undoDepth() + history.redoDepth(), 0u);

    // A null list, given directly or returned by the callback, is stored as an empty list, so
    // drawings() stays non-null here.
    history.setDrawings(DrawingList{});
    ASSERT_NE(history.drawings(), nullptr);
    EXPECT_TRUE(history.drawings()->empty());
    history.setDrawings([](const DrawingList&) { return DrawingList{}; });
    ASSERT_NE(history.drawings(), nullptr);
    // restore with null also yields an empty list and, as before, records nothing: the two entries
    // come from the two setDrawings calls.
    history.restore(nullptr);
    ASSERT_NE(history.drawings(), nullptr);
    EXPECT_EQ(history.undoDepth(), 2u);
}

}  // namespace
}  // namespace kvale
