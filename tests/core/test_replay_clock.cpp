/*
 * Tests a replay clock that keeps one replay minute and derives from it the bar index on the
 * chosen timeframe and whether that bar is still forming. Each test loads a synthetic minute
 * series and drives the clock with step, back, toTime, toBar and setTimeframe. It then checks
 * minute, index and the forming flag. After every operation, expectAgree checks that the bar at
 * the index is the one holding the minute. Further tests check that a forming bar folds only
 * revealed minutes, and that relabel succeeds only before data is loaded or with the loaded name.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "core/replay/replay_clock.h"

namespace kvale {
namespace {

// 2024-03-05 10:00:00 UTC.
constexpr std::int64_t tenOClock = 1709632800;

// Builds count bars 60 s apart from first, with price p cycling 100…106 through i % 7, high p + 1,
// low p − 1 and volume 1; for example, i = 6 gives high 107 and i = 7 falls back to 100.
SeriesPtr minutes(std::size_t count, std::int64_t first = tenOClock) {
    auto series = std::make_shared<CandleSeries>();
    for (std::size_t i = 0; i < count; ++i) {
        const double p = 100.0 + static_cast<double>(i % 7);
        series->push_back({first + static_cast<std::int64_t>(i) * 60, p, p + 1, p - 1, p, 1});
    }
    return series;
}

// The bar shown holds the replay minute, whatever happened before.
void expectAgree(const ReplayClock& c, const char* name) {
    // Without data both minute and index must be −1, whatever operations ran.
    if (!c.hasData()) {
        EXPECT_EQ(c.minute(), -1) << name;
        EXPECT_EQ(c.index(), -1) << name;
        return;
    }
    const auto& bars = *c.series();
    const std::int64_t t = c.minuteTime();
    ASSERT_GE(c.index(), 0) << name;
    ASSERT_LT(c.index(), static_cast<std::int64_t>(bars.size())) << name;
    // The indexed bar starts at or before the minute, and the next bar, if any, starts after it:
    // the index is the last bar not later than the replay minute.
    EXPECT_LE(bars[static_cast<std::size_t>(c.index())].time, t) << name;
    if (c.index() + 1 < static_cast<std::int64_t>(bars.size())) {
        EXPECT_GT(bars[static_cast<std::size_t>(c.index()) + 1].time, t) << name;
    }
}

// minute is counted in minutes from the first loaded minute; op runs after load on a fresh clock.
struct ClockRow {
    const char* name;
    Timeframe tf;
    std::function<void(ReplayClock&)> op;
    std::int64_t minute;
    std::int64_t index;
    bool forming;
};

TEST(ReplayClock, OneMinuteIsTheOnlyPosition) {
    // 10:00 … 13:59; the first hour starts at 10:00.
    const ClockRow rows[] = {
        {"load on 1m", Timeframe::M1, [](ReplayClock&) {}, 0, 0, false},
        {"load on 1H: the first bar whole", Timeframe::H1, [](ReplayClock&) {}, 59, 0, false},
        {"step on 1m", Timeframe::M1, [](ReplayClock& c) { c.step(); }, 1, 1, false},
        {"step on 1H", Timeframe::H1, [](ReplayClock& c) { c.step(); }, 119, 1, false},
        {"jump inside an hour forms it", Timeframe::H1,
         [](ReplayClock& c) { c.toTime(tenOClock + 137 * 60); }, 137, 2, true},
        {"a step completes the forming bar", Timeframe::H1,
         [](ReplayClock& c) { c.toTime(tenOClock + 137 * 60), c.step(); }, 179, 2, false},
        {"back from a forming bar: the previous one whole", Timeframe::H1,
         [](ReplayClock& c) { c.toTime(tenOClock + 137 * 60), c.back(); }, 119, 1, false},
        {"back on the first bar stays", Timeframe::M1, [](ReplayClock& c) { c.back(); }, 0, 0,
         false},
        {"jump between minutes: the later one", Timeframe::M1,
         [](ReplayClock& c) { c.toTime(tenOClock + 30 * 60 + 5); }, 31, 31, false},
        {"jump before the data", Timeframe::M1, [](ReplayClock& c) { c.toTime(0); }, 0, 0, false},
        {"jump after the data: the last minute", Timeframe::H1,
         [](ReplayClock& c) { c.toTime(tenOClock + 86400); }, 239, 3, false},
        {"step at the end stays", Timeframe::M1, [](ReplayClock& c) { c.toBar(239), c.step(); },
         239, 239, false},
        {"a bar that does not exist is refused", Timeframe::H1,
         [](ReplayClock& c) { c.toTime(tenOClock + 70 * 60), c.toBar(4), c.toBar(-1); }, 70, 1,
         true},
        {"switch keeps the minute", Timeframe::M1,
         [](ReplayClock& c) { c.toTime(tenOClock + 157 * 60), c.setTimeframe(Timeframe::H4); }, 157,
         1, true},
        {"switch there and back", Timeframe::M1,
         [](ReplayClock& c) {
             // 12:37 is minute 157; on 5m it lies in the bucket of minutes 155…159, so index 157 /
             // 5 = 31, still forming because 159 is not reached.
             c.toTime(tenOClock + 157 * 60);
             c.setTimeframe(Timeframe::D1);
             c.setTimeframe(Timeframe::M5);
         },
         157, 31, true},
    };
    // The timeframe is set before load, so load starts on the first whole bar: on 1H that is
    // minute 59, index 0.
    for (const ClockRow& row : rows) {
        ReplayClock clock;
        clock.setTimeframe(row.tf);
        clock.load(minutes(240), Instrument{"X", 2});
        row.op(clock);
        EXPECT_EQ(clock.minute(), row.minute) << row.name;
        EXPECT_EQ(clock.index(), row.index) << row.name;
        EXPECT_EQ(clock.forming(), row.forming) << row.name;
        expectAgree(clock, row.name);
    }
}

// Every operation in turn, on every timeframe, on data that starts mid-hour and has a
// gap: the bar and the minute never disagree, and no operation without data moves.
TEST(ReplayClock, NoOperationMakesBarAndMinuteDisagree) {
    // The first block starts at 10:07, mid-hour, and the second two days later at 10:13, so
    // buckets start mid-way and a gap lies between the blocks.
    auto data = std::make_shared<CandleSeries>(*minutes(300, tenOClock + 7 * 60));
    const CandleSeries later = *minutes(300, tenOClock + 2 * 86400 + 13 * 60);
    data->insert(data->end(), later.begin(), later.end());
    const std::function<void(ReplayClock&)> ops[] = {
        [](ReplayClock& c) { c.step(); },
        [](ReplayClock& c) { c.toTime(tenOClock + 86400); },
        [](ReplayClock& c) { c.back(); },
        [](ReplayClock& c) { c.setTimeframe(Timeframe::H4); },
        [](ReplayClock& c) { c.toBar(2); },
        [](ReplayClock& c) { c.step(); },
        [](ReplayClock& c) { c.setTimeframe(Timeframe::M15); },
        [](ReplayClock& c) { c.toBar(1000000); },
        [](ReplayClock& c) { c.toTime(tenOClock + 2 * 86400 + 100 * 60 + 1); },
        [](ReplayClock& c) { c.setTimeframe(Timeframe::W1); },
        [](ReplayClock& c) { c.step(); },
        [](ReplayClock& c) { c.toBar(-3); },
    };
    for (Timeframe tf : allTimeframes) {
        ReplayClock empty;
        empty.setTimeframe(tf);
        // The copy shares the timeframe of the empty clock; only this one gets data.
        ReplayClock clock = empty;
        clock.load(data, Instrument{"X", 2});
        for (const auto& op : ops) {
            // Both clocks take the same operation, so the empty one is checked for staying at −1
            // after each.
            op(empty);
            expectAgree(empty, "without data");
            op(clock);
            expectAgree(clock, std::string(timeframeId(tf)).c_str());
        }
    }
}

// The forming bar is folded from the revealed minutes alone: a future high or low
// leaves it unchanged, and a step reveals them.
TEST(ReplayClock, FormingBarShowsNothingOfItsFuture) {
    auto data = std::make_shared<CandleSeries>(*minutes(120));
    (*data)[20].high = 900;
    (*data)[21].low = 5;
    (*data)[3].low = 50;
    ReplayClock clock;
    clock.load(data, Instrument{"X", 2});
    // The jump on 1m to 10:07 comes before the switch, so the hour bar is formed from minutes 0…7
    // only.
    clock.toTime(tenOClock + 7 * 60);
    clock.setTimeframe(Timeframe::H1);
    const Candle forming = clock.revealed()->back();
    EXPECT_EQ(clock.revealed()->size(), 1u);
    // The low of 50 set on minute 3 is revealed; the 5 on minute 21 is not. The volume is 8, one
    // per revealed minute.
    EXPECT_EQ(forming.low, 50);
    EXPECT_EQ(forming.high, 107);  // the highest of 10:00 … 10:07
    EXPECT_EQ(forming.close, (*data)[7].close);
    EXPECT_EQ(forming.volume, 8);
    // The step completes the hour bar, after which revealed() is the same pointer as series() and
    // minutes 20 and 21 show in it.
    clock.step();
    EXPECT_EQ(clock.revealed(), clock.series());
    EXPECT_EQ(clock.revealed()->front().low, 5);
    EXPECT_EQ(clock.revealed()->front().high, 900);
}

TEST(ReplayClock, LoadedDataIsNeverRelabelled) {
    ReplayClock clock;
    // With no data yet, relabel only changes the name; once data is loaded, only the loaded name
    // is accepted.
    EXPECT_TRUE(clock.relabel("EURUSD"));  // before any data: only a label
    EXPECT_EQ(clock.instrument().name, "EURUSD");
    clock.load(minutes(10), Instrument{"XAUUSD", 2});
    EXPECT_FALSE(clock.relabel("EURUSD"));
    EXPECT_EQ(clock.instrument().name, "XAUUSD");
    EXPECT_TRUE(clock.relabel("XAUUSD"));
}

}  // namespace
}  // namespace kvale
