#include <gtest/gtest.h>

#include <utility>

#include "core/chart/chart_geometry.h"
#include "core/replay/replay_engine.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace kvale {
namespace {

// 2024-03-05 10:00:00 UTC, a Tuesday.
constexpr std::int64_t tenOClock = 1709632800;

CandleSeries minuteSeries(std::size_t count, std::int64_t first = tenOClock) {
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
    engine.jumpTo(tenOClock + 100 * 60);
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
    engine.loadData(minuteSeries(50, tenOClock + 86400), "Y");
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
        {tenOClock - 3600, 0, 0},
        {tenOClock + 200 * 60 + 30, 201, 141},  // between bars: the later one, left edge −60
        {tenOClock + 10 * 60, 10, 0},
        {tenOClock + 999999, 299, 239},  // after the last bar: the last bar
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

// A switch shows the bar that holds the last revealed minute, formed only from the
// minutes revealed so far; it never moves the replay time, there and back.
TEST(ReplayEngine, TimeframeSwitchKeepsTheReplayTime) {
    ReplayEngine engine;
    engine.setBarsVisible(10);
    const CandleSeries minutes = minuteSeries(600);  // 10:00 … 19:59
    engine.loadData(minutes, "X");
    engine.jumpTo(tenOClock + 157 * 60);  // 12:37
    const std::int64_t minute = engine.replayMinute();
    ASSERT_EQ(minute, 157);

    const Timeframe trip[] = {Timeframe::M15, Timeframe::H4, Timeframe::D1, Timeframe::W1,
                              Timeframe::M1,  Timeframe::H1, Timeframe::M5, Timeframe::M1};
    for (Timeframe tf : trip) {
        engine.setTf(tf);
        EXPECT_EQ(engine.replayMinute(), minute) << timeframeId(tf);
        const Candle bar = *engine.currentBar();
        EXPECT_EQ(bar.time, bucketStart(minutes[minute].time, tf)) << timeframeId(tf);
        EXPECT_EQ(bar.close, minutes[minute].close) << timeframeId(tf);
        // Nothing after the replay bar is handed on.
        EXPECT_EQ(
            static_cast<std::int64_t>(engine.shownSeries()->size()) - 1 > engine.replayIndex(),
            !engine.barForming())
            << timeframeId(tf);
    }
    EXPECT_EQ(engine.replayIndex(), 157);
}

// The forming bar: the open of its first minute, high and low so far, the close of the
// last revealed minute, the volume so far. The next step completes it, the one after
// reveals the next whole bar.
TEST(ReplayEngine, FormingBarFoldsOnlyRevealedMinutes) {
    CandleSeries minutes = minuteSeries(180);  // 10:00 … 12:59
    minutes[20].high = 3000;                   // 10:20, not yet revealed at 10:07
    minutes[3].low = 1000;
    ReplayEngine engine;
    engine.loadData(minutes, "X");
    engine.jumpTo(tenOClock + 7 * 60);
    engine.setTf(Timeframe::H1);
    ASSERT_TRUE(engine.barForming());
    const Candle forming = *engine.currentBar();
    EXPECT_EQ(forming.time, tenOClock);
    EXPECT_EQ(forming.open, minutes[0].open);
    EXPECT_EQ(forming.low, 1000);
    EXPECT_EQ(forming.high, minutes[7].high);  // 3000 lies in the future
    EXPECT_EQ(forming.close, minutes[7].close);
    EXPECT_EQ(forming.volume, 8);

    engine.next();
    EXPECT_FALSE(engine.barForming());
    EXPECT_EQ(engine.replayIndex(), 0);
    EXPECT_EQ(engine.replayMinute(), 59);
    EXPECT_EQ(engine.currentBar()->high, 3000);
    engine.next();
    EXPECT_EQ(engine.replayIndex(), 1);
    EXPECT_EQ(engine.replayMinute(), 119);
}

TEST(ReplayEngine, LoadStartsOnTheFirstWholeBarOfTheTimeframe) {
    for (const std::int64_t firstMinute : {7, 0}) {
        ReplayEngine engine;
        engine.setTf(Timeframe::H1);
        engine.loadData(minuteSeries(200, tenOClock + firstMinute * 60), "X");
        EXPECT_EQ(engine.replayIndex(), 0) << firstMinute;
        EXPECT_FALSE(engine.barForming()) << firstMinute;
        EXPECT_EQ(engine.replayMinute(), 59 - firstMinute) << firstMinute;
    }
}

// A jump lands on the bar that holds the date, formed up to its minute.
TEST(ReplayEngine, CoarseJumpLandsOnTheBarHoldingTheDate) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(30 * 1440), "X");  // 30 days of minutes from 10:00
    engine.setTf(Timeframe::D1);
    const auto minuteTime = tenOClock + 5000 * 60;
    engine.jumpTo(minuteTime);
    EXPECT_EQ(engine.tfCandles()[engine.replayIndex()].time,
              bucketStart(minuteTime, Timeframe::D1));
    EXPECT_TRUE(engine.barForming());
    EXPECT_EQ(engine.replayMinute(), 5000);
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
        {"relabelling loaded data is refused", [](ReplayEngine& e) { e.setInstrument("EURUSD"); },
         0},
        {"another instrument's data",
         [](ReplayEngine& e) { e.loadData(minuteSeries(600), "EURUSD"); },
         instrument | series | position},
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

std::int64_t shownBarsOf(const ReplayEngine& e) {
    return e.replayIndex() - std::max<std::int64_t>(0, e.startIdx()) + 1;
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

// Trades meet the minutes a change reveals, in time order, and only those after their
// placement: going back in time, or loading data again, tests nothing.
TEST(ReplayEngine, TradesMeetOnlyNewlyRevealedMinutes) {
    CandleSeries bars = minuteSeries(300);
    bars[3].low = 90;    // before the order is placed: must never fill it
    bars[150].low = 94;  // jumped over: fills it
    bars[170].low = 80;  // on the way to a coarse bar's end: the stop-loss
    const auto order = [&] {
        Trade t = limitLong("a", 95);
        t.stopLoss = 85;
        return t;
    };
    struct Row {
        const char* name;
        std::function<void(ReplayEngine&)> afterPlacing;
        TradeStatus status;
        std::int64_t entryTime;
    };
    const Row rows[] = {
        {"step back over the bar", [](ReplayEngine& e) { e.prev(), e.prev(), e.prev(); },
         TradeStatus::Pending, 0},
        {"reset", [](ReplayEngine& e) { e.reset(); }, TradeStatus::Pending, 0},
        {"jump back", [&](ReplayEngine& e) { e.jumpTo(bars[3].time); }, TradeStatus::Pending, 0},
        {"import again", [&](ReplayEngine& e) { e.loadData(bars, "X"); }, TradeStatus::Pending, 0},
        {"back, then forward again to where it was placed",
         [](ReplayEngine& e) {
             e.jumpTo(0);
             for (int i = 0; i < 10; ++i) {
                 e.next();
             }
         },
         TradeStatus::Pending, 0},
        {"jump forward over a fill", [&](ReplayEngine& e) { e.jumpTo(bars[160].time); },
         TradeStatus::Open, bars[150].time},
    };
    for (const Row& row : rows) {
        ReplayEngine engine;
        engine.loadData(bars, "X");
        engine.jumpTo(bars[10].time);
        Trade t = order();
        t.entryTime = bars[10].time;
        engine.addTrade(t);
        row.afterPlacing(engine);
        ASSERT_EQ(engine.trades()->size(), 1u) << row.name;
        EXPECT_EQ(engine.trades()->front().status, row.status) << row.name;
        if (row.status == TradeStatus::Open) {
            EXPECT_EQ(engine.trades()->front().entryTime, row.entryTime) << row.name;
        }
    }

    // On 4H the one step from 12:30 to the end of the bucket plays every minute in
    // between: the stop-loss is hit at its own minute, not at the bar's opening time.
    ReplayEngine engine;
    engine.loadData(bars, "X");
    engine.jumpTo(bars[160].time);
    engine.setTf(Timeframe::H4);
    ASSERT_TRUE(engine.barForming());
    EXPECT_EQ(engine.trades()->size(), 0u);
    Trade t = order();
    t.status = TradeStatus::Open;
    t.entryTime = engine.replayMinuteTime();
    engine.addTrade(t);
    engine.next();
    ASSERT_EQ(engine.trades()->size(), 1u);
    const Trade& hit = engine.trades()->front();
    EXPECT_EQ(hit.status, TradeStatus::ClosedSl);
    EXPECT_EQ(hit.exitTime, bars[170].time);
}

// Trades and drawings belong to the data they were made on: another instrument's are
// neither tested, nor shown, nor changed by an edit; records without one show anywhere.
TEST(ReplayEngine, AnotherInstrumentsWorkIsKeptAndHidden) {
    CandleSeries bars = minuteSeries(50);
    ReplayEngine engine;
    engine.loadData(bars, "EURUSD");
    Trade eur = limitLong("eur", 5);  // below every EURUSD low, above every gold low
    eur.instrument = "EURUSD";        // as the window stamps a new order
    engine.addTrade(eur);
    Drawing line = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    line.points = {{5, 2001}};
    engine.editDrawings(std::make_shared<const std::vector<Drawing>>(1, line));
    ASSERT_EQ(engine.trades()->size(), 1u);
    ASSERT_EQ(engine.drawings()->size(), 1u);
    ASSERT_EQ(engine.trades()->front().instrument, "EURUSD");
    ASSERT_EQ(engine.drawings()->front().instrument, "EURUSD");
    ASSERT_EQ(engine.drawings()->front().anchorTimes, std::vector<std::int64_t>{bars[5].time});

    const Trade legacy = limitLong("old", 5000);  // from before trades had an instrument
    engine.setTrades(std::make_shared<const std::vector<Trade>>(
        std::vector<Trade>{engine.trades()->at(0), legacy}));

    CandleSeries gold = minuteSeries(50, tenOClock + 86400);
    for (Candle& c : gold) {
        c.low = 1;  // reaches every limit
    }
    engine.loadData(gold, "XAUUSD");
    engine.next();
    ASSERT_EQ(engine.trades()->size(), 2u);
    EXPECT_EQ(engine.trades()->at(0).status, TradeStatus::Pending);
    EXPECT_EQ(engine.trades()->at(1).status, TradeStatus::Open);  // belongs anywhere
    ASSERT_EQ(engine.shownTrades()->size(), 1u);
    EXPECT_EQ(engine.shownTrades()->front().id, "old");
    EXPECT_TRUE(engine.shownDrawings()->empty());
    EXPECT_EQ(otherWorkNotice(engine.otherWork()),
              "1 trade and 1 drawing belong to EURUSD. Choose the instrument in the symbol menu "
              "to show them here.");

    engine.editDrawings(emptyDrawingList());  // clearing the chart clears only what it shows
    EXPECT_EQ(engine.drawings()->size(), 1u);

    // Later EURUSD data: the old trade, filled on gold's day, is in its past there.
    engine.loadData(minuteSeries(50, tenOClock + 2 * 86400), "EURUSD");
    EXPECT_EQ(engine.shownTrades()->size(), 2u);
    EXPECT_EQ(engine.shownDrawings()->size(), 1u);
    EXPECT_TRUE(engine.otherWork().empty());
    EXPECT_EQ(engine.instrumentsWithWork(), (std::vector<std::string>{"EURUSD"}));
}

// Anchors keep their time: on another timeframe, and after a new import that starts
// elsewhere, a drawing is placed on the bar that holds its time.
TEST(ReplayEngine, DrawingsArePlacedByTheirTimes) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(600), "X");
    engine.jumpTo(tenOClock + 300 * 60);
    Drawing line = newDrawing(DrawingTool::TrendLine, "#ffffff", 1);
    line.points = {{130, 2001}, {250, 2010}};  // 12:10 and 14:10
    engine.editDrawings(std::make_shared<const std::vector<Drawing>>(1, line));

    engine.setTf(Timeframe::H1);
    ASSERT_EQ(engine.shownDrawings()->size(), 1u);
    ASSERT_EQ(engine.shownDrawings()->front().points.size(), 2u);
    const auto& hourly = engine.shownDrawings()->front().points;
    EXPECT_EQ(hourly[0].t, 2);
    EXPECT_EQ(hourly[1].t, 4);

    // Moving one anchor on the hourly chart keeps the other's finer time.
    Drawing moved = engine.shownDrawings()->front();
    moved.points[1].t = 3;
    engine.editDrawings(std::make_shared<const std::vector<Drawing>>(1, moved));
    ASSERT_EQ(engine.drawings()->size(), 1u);
    EXPECT_EQ(engine.drawings()->front().anchorTimes,
              (std::vector<std::int64_t>{tenOClock + 130 * 60, tenOClock + 3 * 3600}));

    engine.setTf(Timeframe::M1);
    engine.loadData(minuteSeries(600, tenOClock + 60 * 60), "X");  // starts an hour later
    ASSERT_EQ(engine.shownDrawings()->size(), 1u);
    ASSERT_EQ(engine.shownDrawings()->front().points.size(), 2u);
    EXPECT_EQ(engine.shownDrawings()->front().points[0].t, 70);
    EXPECT_EQ(engine.shownDrawings()->front().points[1].t, 120);
}

// A zoom keeps the count it chose while the replay steps; panning, the slider and Go
// follow the replay by pages as before.
TEST(ReplayEngine, ZoomSurvivesStepping) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(1000), "X");
    engine.setReplayIndex(400);
    engine.gotoReplayPos();
    engine.setView(70, 400 - 69);
    for (int i = 0; i < 10; ++i) {
        engine.next();
        EXPECT_EQ(shownBarsOf(engine), 70) << i;
    }
    engine.setStartIdx(engine.startIdx());  // a pan: pages again
    for (int i = 0; i < 3; ++i) {
        engine.next();
    }
    EXPECT_EQ(engine.startIdx(), 411 - 49);  // re-anchored once, at 411
}

TEST(ReplayEngine, TimeframeSwitchKeepingIndexValueEvaluatesNothing) {
    // Hourly base data: 5m buckets hold one bar each, so the index keeps its value.
    CandleSeries hourly;
    for (int i = 0; i < 10; ++i) {
        hourly.push_back({tenOClock + i * 3600, 100, 101, 99, 100, 0});
    }
    ReplayEngine engine;
    engine.loadData(hourly, "X");
    engine.addTrade(limitLong("a", 99.5));
    engine.setTf(Timeframe::M5);
    EXPECT_EQ(engine.replayIndex(), 0);
    ASSERT_EQ(engine.trades()->size(), 1u);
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

// One damaged optional member per document: the record is kept without it, and the
// saved text is kept beside the new one because that member is lost by the rewrite.
// The undamaged document keeps nothing, so each row shows that one member's loss.
TEST_F(EngineWithStore, OneDamagedOptionalMemberKeepsTheSavedText) {
    struct Row {
        const char* name;
        const char* drawingMember;  // appended to a good drawing
        const char* tradeMember;    // appended to a good trade
        bool kept;
    };
    const Row rows[] = {
        {"nothing damaged", "", "", false},
        {"stop-loss as text", "", R"(,"stopLoss":"1990")", true},
        {"take-profit null", "", R"(,"takeProfit":null)", true},
        {"exit time with a fraction", "", R"(,"exitTime":1.5)", true},
        {"exit price as a list", "", R"(,"exitPrice":[])", true},
        {"P&L as an object", "", R"(,"pnl":{})", true},
        {"trade instrument as a list", "", R"(,"instrument":[])", true},
        {"closed by hand as text", "", R"(,"closedByHand":"yes")", true},
        {"price decimals as text", "", R"(,"priceDecimals":"5")", true},
        {"price decimals out of range", "", R"(,"priceDecimals":12)", true},
        {"width as text", R"(,"width":"thick")", "", true},
        {"colour as a number", R"(,"color":7)", "", true},
        {"text as a number", R"(,"text":5)", "", true},
        {"font size as text", R"(,"fontSize":"big")", "", true},
        {"selected as text", R"(,"_selected":"yes")", "", true},
        {"drawing instrument as a number", R"(,"instrument":3)", "", true},
        {"times not beside every anchor", R"(,"times":[1])", "", true},
        {"fib levels not a list", R"(,"fibLevels":3)", "", true},
        {"a fib level without a level", R"(,"fibLevels":[{"level":"x"},{"level":1}])", "", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MemoryStore saved;
        const std::string text =
            std::string(R"({"drawings":[{"id":"d_1","tool":"trendline","color":"#ffffff",)"
                        R"("width":2,"points":[{"t":1,"p":2},{"t":3,"p":4}])") +
            row.drawingMember +
            R"(}],"trades":[{"id":"t_1","side":"long","orderType":"limit","status":"pending",)"
            R"("entryTime":60,"entryPrice":1990,"qty":1)" +
            row.tradeMember + R"(}],"instrument":"XAUUSD"})";
        saved.set(workspaceKey, text);
        ReplayEngine engine(&saved);
        EXPECT_EQ(engine.drawings()->size(), 1u);
        EXPECT_EQ(engine.trades()->size(), 1u);
        // The kept key carries the moment of the write, to the millisecond: look for any
        // kept key rather than build one now, a millisecond or more later.
        std::optional<std::string> keptText;
        const std::string keptPrefix = std::string(workspaceKey) + ".kept-";
        for (const auto& [key, value] : saved.values()) {
            if (key.starts_with(keptPrefix)) {
                keptText = value;
            }
        }
        if (row.kept) {
            EXPECT_EQ(keptText, text);
        } else {
            EXPECT_FALSE(keptText.has_value());
        }
    }
}

TEST_F(EngineWithStore, WritesOnlyWhenListsOrInstrumentChange) {
    ReplayEngine engine(&store);
    engine.loadData(minuteSeries(20), "XAUUSD");  // same instrument: no write
    const auto afterStart = store.writes();
    engine.next();
    engine.setTf(Timeframe::M5);
    engine.setInstrument("XAUUSD");
    EXPECT_EQ(store.writes(), afterStart);

    engine.setInstrument("EURUSD");  // loaded data is never relabelled
    EXPECT_EQ(store.writes(), afterStart);
    engine.loadData(minuteSeries(20), "EURUSD");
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

namespace kvale {
namespace {

DrawingList oneLine(double price) {
    Drawing line = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    line.points = {{3, price}};
    return std::make_shared<const std::vector<Drawing>>(1, line);
}

// Appends a horizontal line to what the chart shows, as the chart's editor does.
void drawLine(ReplayEngine& engine, double price) {
    auto list = std::make_shared<std::vector<Drawing>>(*engine.shownDrawings());
    list->push_back(oneLine(price)->front());
    engine.editDrawings(list);
}

std::vector<double> linePrices(const DrawingList& list, const std::string& instrument) {
    std::vector<double> out;
    for (const Drawing& d : *list) {
        if (d.instrument == instrument) {
            out.push_back(d.points.front().p);
        }
    }
    return out;
}

// Undo and Redo act on the drawings of the instrument shown: whichever way the
// instrument changed, no other instrument's drawing changes, in memory or in the store.
TEST_F(EngineWithStore, UndoAndRedoStayWithTheirInstrument) {
    const CandleSeries aaa = minuteSeries(50);
    const CandleSeries bbb = minuteSeries(50, tenOClock + 86400);
    const auto storedPrices = [&](const std::string& instrument) {
        const auto doc = stored();
        return doc && doc->drawings
                   ? linePrices(std::make_shared<const std::vector<Drawing>>(*doc->drawings),
                                instrument)
                   : std::vector<double>{};
    };
    struct Row {
        const char* name;
        // From AAA, with one line drawn on it, to BBB; the engine may be replaced.
        std::function<void(std::unique_ptr<ReplayEngine>&)> toOther;
    };
    const Row rows[] = {
        {"importing another file",
         [&](std::unique_ptr<ReplayEngine>& e) { e->loadData(bbb, "BBB"); }},
        {"a restart, then the other file",
         [&](std::unique_ptr<ReplayEngine>& e) {
             e = std::make_unique<ReplayEngine>(&store);
             e->loadData(bbb, "BBB");
         }},
        {"a restart before any data, the symbol menu naming the other",
         [&](std::unique_ptr<ReplayEngine>& e) {
             e = std::make_unique<ReplayEngine>(&store);
             e->setInstrument("BBB");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store = MemoryStore();
        auto engine = std::make_unique<ReplayEngine>(&store);
        engine->loadData(aaa, "AAA");
        drawLine(*engine, 2001);
        ASSERT_TRUE(engine->canUndo());

        row.toOther(engine);
        EXPECT_FALSE(engine->canUndo());
        engine->undo();  // nothing of BBB's to undo: AAA's line stays
        EXPECT_FALSE(engine->canRedo());
        drawLine(*engine, 3001);
        drawLine(*engine, 3002);
        engine->undo();
        EXPECT_EQ(linePrices(engine->drawings(), "BBB"), std::vector<double>{3001});
        engine->undo();
        EXPECT_FALSE(engine->canUndo());
        EXPECT_TRUE(engine->canRedo());
        engine->redo();
        EXPECT_EQ(linePrices(engine->drawings(), "AAA"), std::vector<double>{2001});
        EXPECT_EQ(linePrices(engine->drawings(), "BBB"), std::vector<double>{3001});
        EXPECT_EQ(storedPrices("AAA"), std::vector<double>{2001});
        EXPECT_EQ(storedPrices("BBB"), std::vector<double>{3001});

        // Back on AAA its own history is there again, when this run made it.
        engine->loadData(aaa, "AAA");
        EXPECT_EQ(engine->canUndo(), std::string(row.name).starts_with("importing"));
        engine->undo();
        engine->undo();
        EXPECT_EQ(linePrices(engine->drawings(), "BBB"), std::vector<double>{3001});
        EXPECT_EQ(storedPrices("BBB"), std::vector<double>{3001});
    }
}

// A store whose document could not be read at start and can be now.
class LateStore final : public KeyValueStore {
public:
    MemoryStore inner;
    std::optional<std::string> unread;
    bool writtenElsewhere = false;
    std::optional<std::string> get(std::string_view key) override {
        return unread ? std::nullopt : inner.get(key);
    }
    bool set(std::string_view key, std::string_view value) override {
        return inner.set(key, value);
    }
    std::optional<Unread> takeUnread(std::string_view) override {
        if (!unread) {
            return std::nullopt;
        }
        return Unread{*std::exchange(unread, std::nullopt), writtenElsewhere};
    }
};

// A document read late with a damaged member: its good records are merged, the text
// is kept beside the new one, and the notice says part could not be read.
TEST(ReplayEngine, LateReadDamagedDocumentIsMergedAndKept) {
    LateStore store;
    const std::string text =
        R"({"drawings":[],"trades":[{"id":"t_1","side":"long","orderType":"limit",)"
        R"("status":"pending","entryTime":60,"entryPrice":1990,"qty":1,"stopLoss":"x"}],)"
        R"("instrument":"XAUUSD"})";
    store.unread = text;
    ReplayEngine engine(&store);
    EXPECT_EQ(engine.trades()->size(), 1u);
    std::optional<std::string> kept;
    for (const auto& [key, value] : store.inner.values()) {
        if (key.starts_with(std::string(workspaceKey) + ".kept-")) {
            kept = value;
        }
    }
    EXPECT_EQ(kept, text);
    EXPECT_NE(engine.restoreNotice().find("Part of it could not be read"), std::string::npos)
        << engine.restoreNotice();
    EXPECT_TRUE(engine.restoreNotice().starts_with("The saved workspace could not be read"));

    // Read at start and written since by another window: not called unreadable.
    LateStore later;
    later.unread = text;
    later.writtenElsewhere = true;
    ReplayEngine other(&later);
    EXPECT_TRUE(other.restoreNotice().starts_with("Another K-Vale window saved the workspace"))
        << other.restoreNotice();
}

// Going back tests nothing, even an order moved after the replay passed the minute
// landed on: the move came later than that minute.
TEST(ReplayEngine, GoingBackAfterADragFillsNothing) {
    CandleSeries bars = minuteSeries(100);
    bars[20].low = 1990;  // reaches the moved order, not where it stood then
    ReplayEngine engine;
    engine.loadData(bars, "X");
    engine.jumpTo(bars[10].time);
    Trade t = limitLong("a", 1000);
    t.entryTime = bars[10].time;
    engine.addTrade(t);
    engine.jumpTo(bars[40].time);
    engine.updateTrade("a", TradeFields{1995.0, std::nullopt, std::nullopt});
    engine.jumpTo(bars[20].time);
    ASSERT_EQ(engine.trades()->size(), 1u);
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Pending);
}

// Where anchors stand beyond the ends of a series: as many nominal bars away as their
// time lies, and back again.
TEST(ReplayEngine, AnchorsBeyondTheEndsKeepTheirDistance) {
    CandleSeries fives;
    for (int i = 0; i < 10; ++i) {
        fives.push_back({tenOClock + i * 300, 1, 2, 0, 1, 0});
    }
    const Placement place{&fives, Timeframe::M5};
    const struct {
        const char* name;
        std::int64_t time;
        std::int64_t index;
    } rows[] = {
        {"on the first bar", tenOClock, 0},
        {"inside a bar", tenOClock + 299, 0},
        {"one bar before the first", tenOClock - 300, -1},
        {"a minute before the first", tenOClock - 60, -1},
        {"three bars after the last", tenOClock + 12 * 300, 12},
        {"inside the last bar", tenOClock + 9 * 300 + 60, 9},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(place.indexOf(row.time), row.index) << row.name;
    }
    for (const std::int64_t index : {-3, -1, 0, 5, 9, 10, 14}) {
        EXPECT_EQ(place.indexOf(place.timeOf(index)), index) << index;
    }
}

// Drawings from before drawings had an instrument show on every instrument and keep
// having none when edited.
TEST(ReplayEngine, OldDrawingsWithoutInstrumentShowEverywhere) {
    Drawing old = newDrawing(DrawingTool::HLine, "#ffffff", 1);
    old.points = {{4, 2003}};
    ReplayEngine engine;
    engine.setDrawings(std::make_shared<const std::vector<Drawing>>(1, old));
    engine.loadData(minuteSeries(50), "EURUSD");
    ASSERT_EQ(engine.shownDrawings()->size(), 1u);
    auto moved = std::make_shared<std::vector<Drawing>>(*engine.shownDrawings());
    moved->front().points.front().p = 2010;
    engine.editDrawings(moved);
    ASSERT_EQ(engine.drawings()->size(), 1u);
    EXPECT_EQ(engine.drawings()->front().instrument, "");
    engine.loadData(minuteSeries(50), "XAUUSD");
    EXPECT_EQ(engine.shownDrawings()->size(), 1u);
}

// What the engine hands the chart: a switch centres the replay bar afresh, and the
// price range of the window knows nothing of the bar right after it.
TEST(ReplayEngine, TheChartSeesTheWindowAndNothingAfterIt) {
    CandleSeries bars = minuteSeries(600);
    bars[251].high = 9000;  // the minute after the replay
    ReplayEngine engine;
    engine.loadData(bars, "X");
    engine.jumpTo(bars[250].time);
    const auto range =
        computePriceRange(engine.tfCandles(), engine.window().leftEdge(engine.replayIndex()),
                          engine.replayIndex(), {}, 0);
    EXPECT_LT(range.max, 9000);
    engine.setStartIdx(240);
    engine.setTf(Timeframe::M5);
    EXPECT_EQ(engine.startIdx(), 0);  // bar 50 of 5m centred, not the old edge 240
}
}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

Trade goldLimit(std::string id, double price, std::int64_t placed) {
    Trade t = limitLong(std::move(id), price);
    t.instrument = "XAUUSD";
    t.entryTime = placed;
    return t;
}

// No trade ever meets another instrument's prices, whichever way that data came.
TEST_F(EngineWithStore, TradesMeetOnlyTheirOwnInstrumentsData) {
    CandleSeries euro = minuteSeries(100, tenOClock + 86400);
    for (Candle& c : euro) {
        c.low = 1;  // reaches every limit
    }
    struct Row {
        const char* name;
        std::function<void(std::unique_ptr<ReplayEngine>&)> toEuro;
    };
    const Row rows[] = {
        {"the symbol menu", [&](std::unique_ptr<ReplayEngine>& e) { e->setInstrument("EURUSD"); }},
        {"importing the other file",
         [&](std::unique_ptr<ReplayEngine>& e) { e->loadData(euro, "EURUSD"); }},
        {"a restart, then the other file",
         [&](std::unique_ptr<ReplayEngine>& e) {
             e = std::make_unique<ReplayEngine>(&store);
             e->loadData(euro, "EURUSD");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        store = MemoryStore();
        auto engine = std::make_unique<ReplayEngine>(&store);
        engine->loadData(minuteSeries(100), "XAUUSD");
        engine->addTrade(goldLimit("g", 1990, 0));
        row.toEuro(engine);
        engine->jumpTo(euro.back().time);
        engine->next();
        ASSERT_EQ(engine->trades()->size(), 1u);
        EXPECT_EQ(engine->trades()->front().status, TradeStatus::Pending);
        if (engine->instrument() == "EURUSD") {
            EXPECT_TRUE(engine->shownTrades()->empty());
        }
    }
}

// A load reveals minutes like a step does: those after a trade's placement meet it.
TEST(ReplayEngine, ALoadTestsWhatItReveals) {
    CandleSeries bars = minuteSeries(300);
    for (Candle& c : bars) {
        c.low = 99;
    }
    bars[0].low = 94;
    bars[30].low = 90;
    const struct {
        const char* name;
        Timeframe tf;
        std::int64_t placed;
        TradeStatus status;
    } rows[] = {
        {"4H reveals minute 30", Timeframe::H4, tenOClock - 3600, TradeStatus::Open},
        {"1m reveals minute 0", Timeframe::M1, tenOClock - 3600, TradeStatus::Open},
        {"placed after what 1m reveals", Timeframe::M1, tenOClock, TradeStatus::Pending},
    };
    for (const auto& row : rows) {
        ReplayEngine engine;
        engine.setTf(row.tf);
        Trade t = limitLong("a", 95);
        t.entryTime = row.placed;
        t.instrument = "X";
        engine.addTrade(t);
        engine.loadData(bars, "X");
        ASSERT_EQ(engine.trades()->size(), 1u) << row.name;
        EXPECT_EQ(engine.trades()->front().status, row.status) << row.name;
    }
}

// At a time before a trade's placement, fill or exit, the trade shows as it stood then;
// acting on it then rewrites it from then, and it is tested forward as usual.
TEST(ReplayEngine, GoingBackShowsThePastAsItWas) {
    CandleSeries bars = minuteSeries(200);
    for (Candle& c : bars) {
        // Opens inside the range: an open past a level would itself fill or exit.
        c.open = c.close = 2000;
        c.low = 1995;
        c.high = 2005;
    }
    bars[50].low = 1985;   // fills the limit at 1990
    bars[80].high = 2030;  // its take-profit at 2020
    ReplayEngine engine;
    engine.loadData(bars, "X");
    engine.jumpTo(bars[20].time);
    Trade t = limitLong("a", 1990);
    t.entryTime = bars[20].time;
    t.takeProfit = 2020;
    engine.addTrade(t);
    engine.jumpTo(bars[100].time);
    ASSERT_EQ(engine.trades()->front().status, TradeStatus::ClosedTp);

    const auto shownStatus = [&]() -> std::optional<TradeStatus> {
        if (engine.shownTrades()->empty()) {
            return std::nullopt;
        }
        return engine.shownTrades()->front().status;
    };
    const struct {
        const char* name;
        std::int64_t minute;
        std::optional<TradeStatus> shown;
    } rows[] = {
        {"before the placement", 10, std::nullopt},
        {"at the placement", 20, TradeStatus::Pending},
        {"before the fill", 49, TradeStatus::Pending},
        {"filled, before the exit", 60, TradeStatus::Open},
        {"after the exit", 90, TradeStatus::ClosedTp},
    };
    for (const auto& row : rows) {
        engine.jumpTo(bars[row.minute].time);
        EXPECT_EQ(shownStatus(), row.shown) << row.name;
        EXPECT_EQ(engine.trades()->front().status, TradeStatus::ClosedTp) << row.name;
    }
    engine.jumpTo(bars[60].time);
    EXPECT_FALSE(engine.shownTrades()->front().exitTime.has_value());

    // Closing by hand at 60 drops the take-profit at 80 and keeps the hand close.
    engine.closeTrade("a", 2001, bars[60].time);
    engine.jumpTo(bars[100].time);
    const Trade& closed = engine.trades()->front();
    EXPECT_TRUE(closed.closedByHand);
    EXPECT_EQ(closed.exitTime, bars[60].time);
    EXPECT_EQ(closed.exitPrice, 2001);

    // Moving the take-profit before the fill: the order is pending again from then on,
    // and fills and exits afresh going forward.
    engine.jumpTo(bars[30].time);
    engine.updateTrade("a", TradeFields{std::nullopt, std::nullopt, 2025.0});
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Pending);
    engine.jumpTo(bars[100].time);
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::ClosedTp);
    EXPECT_EQ(engine.trades()->front().exitTime, bars[80].time);
    EXPECT_FALSE(engine.trades()->front().closedByHand);
}

// A trade is never closed before its entry: not at an earlier time, nor while the
// replay stands before its fill.
TEST(ReplayEngine, CloseBeforeTheEntryIsRefused) {
    ReplayEngine engine;
    engine.loadData(minuteSeries(200), "X");
    engine.jumpTo(tenOClock + 150 * 60);
    Trade t;
    t.id = "m";
    t.status = TradeStatus::Open;
    t.entryPrice = 2000;
    t.entryTime = engine.replayMinuteTime();
    engine.addTrade(t);
    engine.closeTrade("m", 2017, tenOClock + 140 * 60);
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Open);
    engine.jumpTo(tenOClock + 100 * 60);
    EXPECT_TRUE(engine.shownTrades()->empty());
    engine.closeTrade("m", 2017, engine.replayMinuteTime());
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::Open);
    engine.jumpTo(tenOClock + 160 * 60);
    engine.closeTrade("m", 2017, engine.replayMinuteTime());
    EXPECT_EQ(engine.trades()->front().status, TradeStatus::ClosedTp);
}

// Each instrument keeps where the trader stopped and the order form's choices, across
// a restart; a document without them reads as before.
TEST_F(EngineWithStore, ResumeWhereTheTraderStopped) {
    const CandleSeries gold = minuteSeries(600);
    {
        ReplayEngine engine(&store);
        engine.loadData(std::make_shared<const CandleSeries>(gold), Instrument{"XAUUSD", 2},
                        "/data/xauusd_m1.csv");
        engine.setTf(Timeframe::M15);
        engine.jumpTo(gold[277].time);
        engine.rememberOrderForm(3, TradeSide::Short, OrderType::Limit);
        engine.loadData(minuteSeries(50), "EURUSD");
    }
    ReplayEngine engine(&store);
    const InstrumentMemory m = engine.memoryOf("XAUUSD");
    EXPECT_EQ(m.file, "/data/xauusd_m1.csv");
    EXPECT_EQ(m.tf, Timeframe::M15);
    EXPECT_EQ(m.replayTime, gold[277].time);
    EXPECT_EQ(m.qty, 3);
    EXPECT_EQ(m.side, TradeSide::Short);
    EXPECT_EQ(m.orderType, OrderType::Limit);
    EXPECT_EQ(engine.memoryOf("EURUSD").replayTime, std::nullopt);  // never left

    engine.loadData(gold, "XAUUSD");
    EXPECT_EQ(engine.replayMinute(), 0);  // the window offers the way back
    EXPECT_EQ(engine.memoryOf("XAUUSD").replayTime, gold[277].time);
}

TEST(WorkspaceMemories, ReadLeniently) {
    InstrumentMemories memories;
    memories["XAUUSD"] = {"/d/x.csv", Timeframe::H4,   1709650620,
                          2.5,        TradeSide::Long, OrderType::Stop};
    memories["EURUSD"] = {"e.csv",      std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, std::nullopt};
    const std::string text = serializeWorkspace({}, {}, "XAUUSD", nullptr, &memories);
    const auto doc = parseWorkspace(text);
    ASSERT_TRUE(doc);
    EXPECT_EQ(doc->instruments, memories);
    EXPECT_FALSE(doc->lossy);

    const auto bad = parseWorkspace(R"({"drawings":[],"trades":[],"instrument":"X","instruments":)"
                                    R"({"A":{"file":"a.csv","tf":"2m","replayTime":60},"B":3}})");
    ASSERT_TRUE(bad);
    EXPECT_TRUE(bad->lossy);
    ASSERT_EQ(bad->instruments.size(), 1u);
    EXPECT_EQ(bad->instruments.at("A").file, "a.csv");
    EXPECT_EQ(bad->instruments.at("A").tf, std::nullopt);
    EXPECT_EQ(bad->instruments.at("A").replayTime, 60);
}

}  // namespace
}  // namespace kvale
