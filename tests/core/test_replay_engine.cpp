#include <gtest/gtest.h>

#include "core/replay/replay_engine.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace kvale {
namespace {

// 2024-03-05 10:00:00 UTC, a Tuesday.
constexpr std::int64_t kTenOClock = 1709632800;

CandleSeries minuteSeries(std::size_t count, std::int64_t first = kTenOClock) {
    CandleSeries series;
    series.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const double base = 2000.0 + static_cast<double>(i % 50);
        series.push_back(
            {first + static_cast<std::int64_t>(i) * 60, base, base + 1, base - 1, base + 0.5, 1});
    }
    return series;
}

struct Counter {
    int notifications = 0;
    ChangeSet last = 0;
    void attach(ReplayEngine& engine) {
        engine.addListener([this](ChangeSet changed) {
            ++notifications;
            last = changed;
        });
    }
};

TEST(ReplayEngine, FreshEngineState) {
    ReplayEngine engine;
    EXPECT_TRUE(engine.tfCandles().empty());
    EXPECT_EQ(engine.tf(), Timeframe::M1);
    EXPECT_EQ(engine.replayIndex(), -1);
    EXPECT_EQ(engine.startIdx(), 0);
    EXPECT_EQ(engine.barsVisible(), 120);
    EXPECT_FALSE(engine.isPlaying());
    EXPECT_EQ(engine.speed(), 1);
    EXPECT_EQ(engine.instrument(), "XAUUSD");
}

TEST(ReplayEngine, LoadDataKeepsViewSettingsAndResetsPosition) {
    ReplayEngine engine;
    engine.setTf(Timeframe::H4);
    engine.setBarsVisible(200);
    engine.setSpeed(5);
    engine.loadData(minuteSeries(1000), "EURUSD");
    EXPECT_EQ(engine.tf(), Timeframe::H4);
    EXPECT_EQ(engine.barsVisible(), 200);
    EXPECT_EQ(engine.speed(), 5);
    EXPECT_EQ(engine.instrument(), "EURUSD");
    EXPECT_EQ(engine.baseCandles().size(), 1000u);
    EXPECT_EQ(engine.tfCandles().size(), 5u);  // 10:00 … 26:39 → 8:00, 12:00, 16:00, 20:00, 0:00
    EXPECT_EQ(engine.startIdx(), 0);
}

// Each row: bars visible, left edge and index before `next`, left edge after.
struct FollowRow {
    int bars;
    std::int64_t start;
    std::int64_t from;
    std::int64_t expectedStart;
};

TEST(ReplayEngine, NextFollowsReplayWithDoubleProduct) {
    const FollowRow rows[] = {
        {120, 0, 115, 0},   // 116 − 0 is not above 116
        {120, 0, 116, 33},  // 117 − floor(84)
        {90, 0, 86, 25},    // 87 − 62: 90 × 0.7 floors to 62
        {170, 0, 166, 49},  // 167 − 118: 170 × 0.7 floors to 118
    };
    for (const auto& row : rows) {
        ReplayEngine engine;
        engine.loadData(minuteSeries(400), "X");
        engine.setBarsVisible(row.bars);
        engine.setReplayIndex(row.from);
        engine.setStartIdx(row.start);
        engine.next();
        EXPECT_EQ(engine.replayIndex(), row.from + 1) << row.bars << " " << row.from;
        EXPECT_EQ(engine.startIdx(), row.expectedStart) << row.bars << " " << row.from;
    }
}

TEST(ReplayEngine, PrevStopsAtZeroAndPullsLeftEdge) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(100), "X");
    engine.setReplayIndex(50);
    engine.setStartIdx(50);
    engine.prev();
    EXPECT_EQ(engine.replayIndex(), 49);
    EXPECT_EQ(engine.startIdx(), 44);

    engine.setReplayIndex(0);
    engine.setStartIdx(3);
    engine.prev();
    EXPECT_EQ(engine.replayIndex(), 0);
    EXPECT_EQ(engine.startIdx(), 0);
}

TEST(ReplayEngine, NextAndPlayDoNothingOnLastBar) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(3), "X");
    engine.setReplayIndex(2);
    engine.next();
    EXPECT_EQ(engine.replayIndex(), 2);
    engine.play();
    EXPECT_FALSE(engine.isPlaying());
}

TEST(ReplayEngine, PlaybackStepsAndStopsOnLastBar) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(3), "X");
    engine.play();
    ASSERT_TRUE(engine.isPlaying());
    engine.tick();
    EXPECT_EQ(engine.replayIndex(), 1);
    engine.tick();
    EXPECT_EQ(engine.replayIndex(), 2);
    EXPECT_TRUE(engine.isPlaying());
    engine.tick();
    EXPECT_EQ(engine.replayIndex(), 2);
    EXPECT_FALSE(engine.isPlaying());
}

TEST(ReplayEngine, TimerPeriodBySpeed) {
    const std::pair<double, int> rows[] = {{0.5, 2000}, {1, 1000}, {2, 500}, {5, 200},
                                           {10, 100},   {20, 50},  {100, 20}};
    ReplayEngine engine;
    for (const auto& [speed, period] : rows) {
        engine.setSpeed(speed);
        EXPECT_EQ(engine.timerPeriodMs(), period) << speed;
    }
}

TEST(ReplayEngine, TimerRestartsOnlyOnTheChangesThatRequireIt) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(500), "X");
    const auto idle = engine.timerGeneration();
    engine.setSpeed(2);  // not playing: nothing to restart
    EXPECT_EQ(engine.timerGeneration(), idle);

    engine.play();
    auto gen = engine.timerGeneration();
    EXPECT_NE(gen, idle);

    engine.next();  // hand steps mix with ticks
    engine.tick();
    engine.jumpTo(kTenOClock + 100 * 60);
    engine.setSpeed(2);  // same value
    EXPECT_EQ(engine.timerGeneration(), gen);

    engine.setSpeed(5);
    EXPECT_NE(engine.timerGeneration(), gen);
    gen = engine.timerGeneration();
    engine.setBarsVisible(200);
    EXPECT_NE(engine.timerGeneration(), gen);
    gen = engine.timerGeneration();
    engine.setTf(Timeframe::M5);  // series length changes
    EXPECT_NE(engine.timerGeneration(), gen);
    EXPECT_TRUE(engine.isPlaying());
}

TEST(ReplayEngine, LoadWhilePlayingKeepsPlayingFromBarZero) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(100), "X");
    engine.play();
    engine.tick();
    engine.loadData(minuteSeries(50, kTenOClock + 86400), "Y");
    EXPECT_TRUE(engine.isPlaying());
    EXPECT_EQ(engine.replayIndex(), 0);
}

TEST(ReplayEngine, JumpToLandsOnLowerBound) {
    struct Row {
        std::int64_t time;
        std::int64_t index;
        std::int64_t start;
    };
    const Row rows[] = {
        {kTenOClock - 3600, 0, 0},
        {kTenOClock + 200 * 60 + 30, 201, 141},  // between bars: the later one, left edge −60
        {kTenOClock + 10 * 60, 10, 0},
        {kTenOClock + 999999, 299, 239},  // after the last bar: the last bar
    };
    for (const auto& row : rows) {
        ReplayEngine engine;
        engine.loadData(minuteSeries(300), "X");
        engine.jumpTo(row.time);
        EXPECT_EQ(engine.replayIndex(), row.index);
        EXPECT_EQ(engine.startIdx(), row.start);
    }
}

TEST(ReplayEngine, SetBarsVisibleLimitsAndFollows) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(1000), "X");
    engine.setBarsVisible(3);
    EXPECT_EQ(engine.barsVisible(), 10);
    engine.setBarsVisible(6000);
    EXPECT_EQ(engine.barsVisible(), 5000);

    engine.setBarsVisible(120);
    engine.setReplayIndex(200);
    engine.setStartIdx(100);
    engine.setBarsVisible(300);
    EXPECT_EQ(engine.startIdx(), 100);
    engine.setBarsVisible(80);
    EXPECT_EQ(engine.startIdx(), 144);
}

// A zoom step lands in one notification, edge as given even where the count alone
// would have pulled it towards the replay bar; the count keeps its limits.
TEST(ReplayEngine, SetViewIsOneChange) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(1000), "X");
    engine.setReplayIndex(200);
    engine.setStartIdx(100);
    Counter counter;
    counter.attach(engine);
    engine.setView(80, 150);
    EXPECT_EQ(counter.notifications, 1);
    EXPECT_EQ(counter.last, change::window);
    EXPECT_EQ(engine.barsVisible(), 80);
    EXPECT_EQ(engine.startIdx(), 150);

    engine.setView(9000, 0);
    EXPECT_EQ(engine.barsVisible(), 5000);
    engine.setView(2, 0);
    EXPECT_EQ(engine.barsVisible(), 10);
}

TEST(ReplayEngine, GotoReplayPos) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(1000), "X");
    engine.setReplayIndex(500);
    engine.gotoReplayPos();
    EXPECT_EQ(engine.startIdx(), 416);
}

TEST(ReplayEngine, StartIdxBeyondReplayIsStoredUnchanged) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(1000), "X");
    engine.setStartIdx(40);
    engine.next();
    EXPECT_EQ(engine.startIdx(), 40);
}

TEST(ReplayEngine, TimeframeRemapCarriesPositionByTime) {
    ReplayEngine engine;
    engine.setBarsVisible(10);
    engine.loadData(minuteSeries(300), "X");  // 10:00 … 14:59

    engine.jumpTo(kTenOClock + 7 * 60);  // 10:07
    engine.setTf(Timeframe::H1);
    EXPECT_EQ(engine.tfCandles()[engine.replayIndex()].time, kTenOClock + 3600);  // 11:00
    EXPECT_EQ(engine.startIdx(), 0);

    engine.setTf(Timeframe::M1);
    EXPECT_EQ(engine.tfCandles()[engine.replayIndex()].time, kTenOClock + 3600);
    EXPECT_EQ(engine.replayIndex(), 60);
    EXPECT_EQ(engine.startIdx(), 55);

    engine.jumpTo(kTenOClock);
    engine.setTf(Timeframe::H1);
    EXPECT_EQ(engine.replayIndex(), 0);
}

TEST(ReplayEngine, TimeframeChosenBeforeLoadRemapsOnLoad) {
    for (const auto& [firstMinute, expectedIndex] :
         {std::pair<std::int64_t, std::int64_t>{7, 1}, {0, 0}}) {
        ReplayEngine engine;
        engine.setTf(Timeframe::H1);
        engine.loadData(minuteSeries(200, kTenOClock + firstMinute * 60), "X");
        EXPECT_EQ(engine.replayIndex(), expectedIndex) << firstMinute;
    }
}

TEST(ReplayEngine, CoarserTimeframeLandsOnNextBucketNotLastBar) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(30 * 1440), "X");  // 30 days of minutes from 10:00
    engine.jumpTo(kTenOClock + 5000 * 60);
    engine.setTf(Timeframe::D1);
    const auto minuteTime = kTenOClock + 5000 * 60;
    const auto& bar = engine.tfCandles()[engine.replayIndex()];
    EXPECT_EQ(bar.time, bucketStart(minuteTime, Timeframe::D1) + 86400);
    EXPECT_LT(engine.replayIndex(), static_cast<std::int64_t>(engine.tfCandles().size()) - 1);
}

TEST(ReplayEngine, AggregatedSeriesIsCachedUntilNextLoad) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(600), "X");
    engine.setTf(Timeframe::H1);
    const auto* hourly = &engine.tfCandles();
    engine.setTf(Timeframe::M1);
    engine.setTf(Timeframe::H1);
    EXPECT_EQ(&engine.tfCandles(), hourly);
    engine.loadData(minuteSeries(600), "X");
    EXPECT_NE(&engine.tfCandles(), hourly);
}

TEST(ReplayEngine, OneNotificationPerOperation) {
    ReplayEngine engine;
    Counter counter;
    counter.attach(engine);
    engine.loadData(minuteSeries(10), "X");
    engine.next();
    engine.setTf(Timeframe::M5);
    engine.undo();  // nothing to undo still notifies once
    EXPECT_EQ(counter.notifications, 4);
}

TEST(ReplayEngine, NotificationsSayWhatChanged) {
    using namespace change;
    const struct {
        const char* name;
        std::function<void(ReplayEngine&)> op;
        ChangeSet expected;
    } cases[] = {
        {"next", [](ReplayEngine& e) { e.next(); }, position},
        {"next at the end", [](ReplayEngine& e) { e.setReplayIndex(599), e.next(); }, 0},
        {"timeframe", [](ReplayEngine& e) { e.setTf(Timeframe::M5); }, series | position},
        {"scroll", [](ReplayEngine& e) { e.setStartIdx(3); }, window},
        {"zoom", [](ReplayEngine& e) { e.setBarsVisible(50); }, window},
        {"play", [](ReplayEngine& e) { e.play(); }, playback},
        {"speed", [](ReplayEngine& e) { e.setSpeed(5); }, playback},
        {"trade", [](ReplayEngine& e) { e.addTrade(Trade{}); }, trades},
        {"drawing",
         [](ReplayEngine& e) { e.setDrawings(std::make_shared<const std::vector<Drawing>>(1)); },
         drawings},
        {"undo with nothing to undo", [](ReplayEngine& e) { e.undo(); }, 0},
        {"instrument", [](ReplayEngine& e) { e.setInstrument("EURUSD"); }, instrument},
    };
    for (const auto& c : cases) {
        ReplayEngine engine;
        engine.loadData(minuteSeries(600), "X");
        engine.setReplayIndex(100);
        Counter counter;
        counter.attach(engine);
        c.op(engine);
        EXPECT_EQ(counter.last, c.expected) << c.name;
    }
}

Trade limitLong(std::string id, double price) {
    Trade t;
    t.id = std::move(id);
    t.side = TradeSide::Long;
    t.orderType = OrderType::Limit;
    t.status = TradeStatus::Pending;
    t.entryPrice = price;
    return t;
}

TEST(ReplayEngine, EvaluatesOnlyWhenIndexValueChanges) {
    CandleSeries bars = minuteSeries(10);
    bars[3].low = 90;  // only bar 3 reaches the limit
    ReplayEngine engine;
    engine.loadData(bars, "X");
    engine.addTrade(limitLong("a", 95));
    engine.next();
    engine.next();
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Pending);
    engine.jumpTo(bars[5].time);  // jumps over bar 3
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Pending);
    engine.setReplayIndex(3);
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Open);
    EXPECT_EQ(engine.trades()->front().entryTime, bars[3].time);
    EXPECT_EQ(engine.lastEvaluatedIndex(), 3);
}

TEST(ReplayEngine, TimeframeSwitchKeepingIndexValueEvaluatesNothing) {
    // Hourly base data: 5m buckets hold one bar each, so the index keeps its value.
    CandleSeries hourly;
    for (int i = 0; i < 10; ++i) {
        hourly.push_back({kTenOClock + i * 3600, 100, 101, 99, 100, 0});
    }
    ReplayEngine engine;
    engine.loadData(hourly, "X");
    engine.addTrade(limitLong("a", 99.5));
    engine.setTf(Timeframe::M5);
    EXPECT_EQ(engine.replayIndex(), 0);
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Pending);
}

class EngineWithStore : public ::testing::Test {
protected:
    MemoryStore store;

    std::optional<Workspace> stored() {
        auto text = store.get(workspaceKey);
        return text ? parseWorkspace(*text) : std::nullopt;
    }
};

TEST_F(EngineWithStore, FirstStartWritesEmptyWorkspace) {
    ReplayEngine engine(&store);
    auto doc = stored();
    ASSERT_TRUE(doc);
    EXPECT_TRUE(doc->drawings && doc->drawings->empty());
    EXPECT_TRUE(doc->trades && doc->trades->empty());
    EXPECT_EQ(doc->instrument, "XAUUSD");
}

TEST_F(EngineWithStore, RestoreWithoutHistoryAndResetInstrument) {
    Drawing a = newDrawing(DrawingTool::HLine, "#26a69a", 3);
    a.points = {{40, 2001.5}};
    a.selected = true;
    Drawing b = newDrawing(DrawingTool::TrendLine, "#ffffff", 1);
    b.points = {{1, 2}, {3, 4}};
    Trade t = limitLong("t1", 1990);
    store.set(workspaceKey, serializeWorkspace({a, b}, {t, t, t}, "EURUSD"));

    ReplayEngine engine(&store);
    ASSERT_EQ(engine.drawings()->size(), 2u);
    EXPECT_TRUE((*engine.drawings())[0].isSelected());
    EXPECT_EQ(engine.trades()->size(), 3u);
    EXPECT_EQ(engine.instrument(), "XAUUSD");
    EXPECT_FALSE(engine.canUndo());
    engine.undo();
    EXPECT_EQ(engine.drawings()->size(), 2u);
    EXPECT_EQ(stored()->instrument, "XAUUSD");
}

TEST_F(EngineWithStore, UnreadableDocumentIsReplaced) {
    store.set(workspaceKey, "not json {");
    ReplayEngine engine(&store);
    EXPECT_TRUE(engine.drawings()->empty());
    ASSERT_TRUE(stored());
}

TEST_F(EngineWithStore, WritesOnlyWhenListsOrInstrumentChange) {
    ReplayEngine engine(&store);
    engine.loadData(minuteSeries(20), "XAUUSD");  // same instrument: no write
    const auto afterStart = store.writes();
    engine.next();
    engine.setTf(Timeframe::M5);
    engine.setInstrument("XAUUSD");
    EXPECT_EQ(store.writes(), afterStart);

    engine.setInstrument("EURUSD");
    EXPECT_EQ(store.writes(), afterStart + 1);
    EXPECT_EQ(stored()->instrument, "EURUSD");

    engine.addTrade(limitLong("a", 1));
    engine.setDrawings(emptyDrawingList());  // same list pointer: history entry, no change
    engine.undo();
    EXPECT_EQ(store.writes(), afterStart + 2);
}

TEST_F(EngineWithStore, FailingStoreIsSilent) {
    store.setFailing(true);
    ReplayEngine engine(&store);
    engine.addTrade(limitLong("a", 1));
    EXPECT_EQ(engine.trades()->size(), 1u);
}

}  // namespace
}  // namespace kvale
