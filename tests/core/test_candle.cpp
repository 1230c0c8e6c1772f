/*
 * Tests the calendar and candle primitives: timeframe ids, epoch seconds to civil fields,
 * bucketStart flooring per timeframe, aggregateCandles folding bars into coarser ones, and
 * detectTimeframe guessing a series' step. Most checks pair a hand-made table with a randomized
 * comparison against a slow, plainly correct reference: bucketFromFields rebuilds buckets from
 * calendar fields, and foldByKey folds on a changing key. Seeds are fixed, so a failure repeats.
 * Times before 1970 and at the int64 limits are covered because flooring negative seconds and
 * overflow are where the arithmetic can go wrong.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "core/data/candle.h"
#include "core/data/civil_time.h"

namespace kvale {
namespace {

// Plain UTC with no zone, e.g. utc(1970, 1, 2, 1) = 1 * 86400 + 3600 = 90000, since
// daysFromCivil(1970, 1, 1) is 0.
std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

// Fields go in Candle's order. Volume defaults to 0 for tests that ignore it.
Candle bar(std::int64_t time, double open, double high, double low, double close,
           double volume = 0) {
    return {time, open, high, low, close, volume};
}

// Ids are exact and case-sensitive: "1m" is a minute and "1M" a month, while "1h", "1d" and "1w",
// trailing spaces and unknown units must all fail.
TEST(Timeframe, IdsRoundTripInMenuOrder) {
    const char* ids[] = {"1m", "5m", "15m", "30m", "1H", "4H", "1D", "1W", "1M"};
    for (std::size_t i = 0; i < allTimeframes.size(); ++i) {
        EXPECT_EQ(timeframeId(allTimeframes[i]), ids[i]);
        EXPECT_EQ(timeframeFromId(ids[i]), allTimeframes[i]);
    }
    for (const char* bad : {"", "1h", "1d", "1w", "2m", "1D ", "60", "m1"}) {
        EXPECT_FALSE(timeframeFromId(bad).has_value()) << bad;
    }
}

// Weekday counts Sunday as 0: 1970-01-01 was a Thursday, so 4. -1 must floor into the previous day
// rather than toward zero. Year 0 is a leap year in the proleptic calendar, so 59 days after its
// Jan 1 is Feb 29, while 2100 is not a leap year.
TEST(CivilTime, KnownInstants) {
    struct Row {
        std::int64_t seconds;
        CivilTime want;
    };
    const Row rows[] = {
        {0, {1970, 1, 1, 0, 0, 0, 4}},          {-1, {1969, 12, 31, 23, 59, 59, 3}},
        {-30, {1969, 12, 31, 23, 59, 30, 3}},   {951782400, {2000, 2, 29, 0, 0, 0, 2}},
        {1709629620, {2024, 3, 5, 9, 7, 0, 2}}, {4107542399, {2100, 2, 28, 23, 59, 59, 0}},
        {4107542400, {2100, 3, 1, 0, 0, 0, 1}}, {-62167305600, {-1, 12, 31, 0, 0, 0, 5}},
        {-62167219200, {0, 1, 1, 0, 0, 0, 6}},  {-62167219200 + 59 * 86400, {0, 2, 29, 0, 0, 0, 2}},
    };
    for (const Row& r : rows) {
        const CivilTime c = civilFromSeconds(r.seconds);
        SCOPED_TRACE(r.seconds);
        EXPECT_EQ(c.year, r.want.year);
        EXPECT_EQ(c.month, r.want.month);
        EXPECT_EQ(c.day, r.want.day);
        EXPECT_EQ(c.hour, r.want.hour);
        EXPECT_EQ(c.minute, r.want.minute);
        EXPECT_EQ(c.second, r.want.second);
        EXPECT_EQ(c.weekday, r.want.weekday);
    }
}

// Walks day by day across eras on both sides of 1970: the fields must advance like
// a calendar and convert back to the same day.
TEST(CivilTime, ConsecutiveDaysAdvanceLikeACalendar) {
    const int monthLength[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Walks 900000 days each way from 1970, about 2,460 years, so negative years and many century
    // leap rules are crossed.
    CivilTime prev = civilFromSeconds(-900000LL * 86400);
    for (std::int64_t day = -900000 + 1; day <= 900000; ++day) {
        // 43210 seconds is 12:00:10. Keeping every instant off midnight means a floor error on
        // negative times shows as a wrong day or a wrong time of day.
        const CivilTime c = civilFromSeconds(day * 86400 + 43210);
        ASSERT_EQ(daysFromCivil(c.year, c.month, c.day), day);
        ASSERT_EQ(c.weekday, (prev.weekday + 1) % 7);
        // C++ % keeps the dividend's sign, but a test against 0 is unaffected, so the Gregorian
        // rule still holds for negative years (-4 is leap, -1 is not).
        const bool leap = (prev.year % 4 == 0 && prev.year % 100 != 0) || prev.year % 400 == 0;
        const int last = monthLength[prev.month - 1] + (prev.month == 2 && leap ? 1 : 0);
        if (prev.day < last) {
            ASSERT_TRUE(c.year == prev.year && c.month == prev.month && c.day == prev.day + 1)
                << day;
        } else if (prev.month < 12) {
            ASSERT_TRUE(c.year == prev.year && c.month == prev.month + 1 && c.day == 1) << day;
        } else {
            ASSERT_TRUE(c.year == prev.year + 1 && c.month == 1 && c.day == 1) << day;
        }
        // The time of day must survive every conversion unchanged.
        ASSERT_EQ(c.hour * 3600 + c.minute * 60 + c.second, 43210);
        prev = c;
    }
}

// Weeks begin on Monday, so 1970-01-01, a Thursday, floors to 1969-12-29. Negative seconds floor
// toward minus infinity: -30 and -61 in M1 give -60 and -120, -7 in M5 gives -300, and -1 in D1
// gives the day before the epoch.
TEST(BucketStart, Table) {
    struct Row {
        std::int64_t time;
        Timeframe tf;
        std::int64_t want;
    };
    const Row rows[] = {
        // Sunday goes back to the Monday before; a Monday stays.
        {utc(2024, 3, 10, 15, 42, 17), Timeframe::W1, utc(2024, 3, 4)},
        {utc(2024, 3, 4, 15, 42, 17), Timeframe::W1, utc(2024, 3, 4)},
        {utc(2024, 3, 4), Timeframe::W1, utc(2024, 3, 4)},
        {utc(2024, 3, 3, 23, 59, 59), Timeframe::W1, utc(2024, 2, 26)},
        // Weeks across a month and a year boundary.
        {utc(2024, 3, 1, 0, 30), Timeframe::W1, utc(2024, 2, 26)},
        {utc(2021, 1, 2, 12), Timeframe::W1, utc(2020, 12, 28)},
        {utc(1970, 1, 1), Timeframe::W1, utc(1969, 12, 29)},
        {utc(1969, 12, 28, 23), Timeframe::W1, utc(1969, 12, 22)},
        {utc(2024, 3, 5, 23, 59), Timeframe::H4, utc(2024, 3, 5, 20)},
        {utc(2024, 3, 5, 4), Timeframe::H4, utc(2024, 3, 5, 4)},
        {utc(2024, 3, 5, 3, 59, 59), Timeframe::H4, utc(2024, 3, 5, 0)},
        {utc(1969, 12, 31, 21, 10), Timeframe::H4, utc(1969, 12, 31, 20)},
        {utc(2024, 2, 29, 13), Timeframe::MN1, utc(2024, 2, 1)},
        {utc(2024, 12, 31, 23, 59, 59), Timeframe::MN1, utc(2024, 12, 1)},
        {utc(1969, 12, 31, 23, 59, 59), Timeframe::MN1, utc(1969, 12, 1)},
        {utc(-44, 3, 15, 12), Timeframe::MN1, utc(-44, 3, 1)},
        {-30, Timeframe::M1, -60},
        {-60, Timeframe::M1, -60},
        {-61, Timeframe::M1, -120},
        {-1, Timeframe::D1, -86400},
        {utc(2024, 3, 5, 9, 7, 59), Timeframe::M1, utc(2024, 3, 5, 9, 7)},
        {utc(2024, 3, 5, 9, 7), Timeframe::M5, utc(2024, 3, 5, 9, 5)},
        {utc(2024, 3, 5, 9, 59, 59), Timeframe::M5, utc(2024, 3, 5, 9, 55)},
        {utc(2024, 3, 5, 9, 44), Timeframe::M15, utc(2024, 3, 5, 9, 30)},
        {utc(2024, 3, 5, 9, 29), Timeframe::M30, utc(2024, 3, 5, 9, 0)},
        {utc(2024, 3, 5, 9, 37), Timeframe::H1, utc(2024, 3, 5, 9)},
        {utc(2024, 3, 5, 9, 37), Timeframe::D1, utc(2024, 3, 5)},
        {-7, Timeframe::M5, -300},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(bucketStart(r.time, r.tf), r.want) << r.time << " " << timeframeId(r.tf);
    }
}

// The bucket as the calendar defines it: truncate the fields, then step back to Monday.
std::int64_t bucketFromFields(std::int64_t time, Timeframe tf) {
    // Seconds are always dropped because no timeframe is finer than a minute.
    CivilTime c = civilFromSeconds(time);
    int minute = c.minute;
    int hour = c.hour;
    int day = c.day;
    std::int64_t backDays = 0;
    switch (tf) {
        case Timeframe::M1:
            break;
        case Timeframe::M5:
            minute = minute / 5 * 5;
            break;
        case Timeframe::M15:
            minute = minute / 15 * 15;
            break;
        case Timeframe::M30:
            minute = minute / 30 * 30;
            break;
        case Timeframe::H1:
            minute = 0;
            break;
        case Timeframe::H4:
            hour = hour / 4 * 4;
            minute = 0;
            break;
        case Timeframe::D1:
            hour = minute = 0;
            break;
        case Timeframe::W1:
            hour = minute = 0;
            // Maps Monday (1) to 0 and Sunday (0) to 6. For example, 2024-03-10 is a Sunday, so it
            // steps back 6 days to 2024-03-04.
            backDays = (c.weekday + 6) % 7;
            break;
        case Timeframe::MN1:
            hour = minute = 0;
            day = 1;
            break;
    }
    // Subtracting whole days from daysFromCivil lets a week cross a month or year boundary with no
    // special case.
    return (daysFromCivil(c.year, c.month, day) - backDays) * 86400 + hour * 3600 + minute * 60;
}

TEST(BucketStart, MatchesCalendarFieldsEverywhere) {
    std::mt19937_64 rng(7);
    // About ±6,300 years, far past the era tables, alternated with ±3 years around 1970 so that
    // boundaries near the epoch are hit densely.
    std::uniform_int_distribution<std::int64_t> wide(-200000000000LL, 200000000000LL);
    std::uniform_int_distribution<std::int64_t> near(-3 * 86400 * 365, 3 * 86400 * 365);
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t t = i % 2 ? wide(rng) : near(rng);
        for (Timeframe tf : allTimeframes) {
            ASSERT_EQ(bucketStart(t, tf), bucketFromFields(t, tf)) << t << " " << timeframeId(tf);
        }
    }
}

// No calendar reference is used at the int64 limits. The only check is that flooring finishes
// without overflow and that a floored time floors to itself.
TEST(BucketStart, AbsurdTimesDoNotOverflow) {
    for (std::int64_t t :
         {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        for (Timeframe tf : allTimeframes) {
            const std::int64_t b = bucketStart(t, tf);
            EXPECT_EQ(bucketStart(b, tf), b);
        }
    }
}

// The fold exactly as defined: a new bar whenever the bucket key changes.
CandleSeries foldByKey(const CandleSeries& series, Timeframe tf) {
    // Each candle is compared only with the last output bar, so a key that comes back after
    // another key starts a new bar. Open comes from the first candle of a run, close from the
    // last, volume is summed, and high and low take the extremes of highs and lows only.
    CandleSeries out;
    for (const Candle& c : series) {
        const std::int64_t key = bucketStart(c.time, tf);
        if (out.empty() || out.back().time != key) {
            out.push_back(c);
            out.back().time = key;
        } else {
            Candle& b = out.back();
            b.high = std::max(b.high, c.high);
            b.low = std::min(b.low, c.low);
            b.close = c.close;
            b.volume += c.volume;
        }
    }
    return out;
}

// Doubles are compared exactly, so the code under test must add volumes in the same order as the
// reference.
void expectSameSeries(const CandleSeries& got, const CandleSeries& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].time, want[i].time);
        EXPECT_EQ(got[i].open, want[i].open);
        EXPECT_EQ(got[i].high, want[i].high);
        EXPECT_EQ(got[i].low, want[i].low);
        EXPECT_EQ(got[i].close, want[i].close);
        EXPECT_EQ(got[i].volume, want[i].volume);
    }
}

// All three minutes from 10:00 fall in one M5 bucket: open 1, high 9, low 0.5, close 4, volume 1 +
// 2 + 3 = 6.
TEST(AggregateCandles, ThreeMinutesIntoOneFiveMinuteBar) {
    const std::int64_t t0 = utc(2024, 3, 5, 10);
    const CandleSeries series = {bar(t0, 1, 5, 0.5, 2, 1), bar(t0 + 60, 2, 9, 1, 3, 2),
                                 bar(t0 + 120, 3, 4, 0.8, 4, 3)};
    expectSameSeries(aggregateCandles(series, Timeframe::M5), {bar(t0, 1, 9, 0.5, 4, 6)});
}

// Each bar sits 13 seconds past midnight and still comes back unchanged from M1, so M1 does not
// floor times to the minute.
TEST(AggregateCandles, OneMinuteAndEmptyComeBackUnchanged) {
    CandleSeries daily;
    for (int i = 0; i < 5; ++i) {
        daily.push_back(bar(utc(2024, 1, 1 + i, 0, 0, 13), 1 + i, 2 + i, i, 1.5 + i, i));
    }
    expectSameSeries(aggregateCandles(daily, Timeframe::M1), daily);
    for (Timeframe tf : allTimeframes) {
        EXPECT_TRUE(aggregateCandles({}, tf).empty());
    }
}

TEST(AggregateCandles, BarsTakeTheBucketStartAsTime) {
    CandleSeries hourly;
    CandleSeries atMinute7;
    for (int h = 0; h < 30; ++h) {
        hourly.push_back(bar(utc(2024, 3, 5, 0) + h * 3600, 1, 2, 0.5, 1.5, 1));
        atMinute7.push_back(bar(utc(2024, 3, 5, 0, 7) + h * 3600, 1, 2, 0.5, 1.5, 1));
    }
    const CandleSeries fromHourly = aggregateCandles(hourly, Timeframe::M5);
    const CandleSeries fromMinute7 = aggregateCandles(atMinute7, Timeframe::M5);
    ASSERT_EQ(fromHourly.size(), hourly.size());
    ASSERT_EQ(fromMinute7.size(), atMinute7.size());
    for (std::size_t i = 0; i < hourly.size(); ++i) {
        EXPECT_EQ(fromHourly[i].time, hourly[i].time);
        // Minute 7 floors to minute 5, which is 120 seconds earlier.
        EXPECT_EQ(fromMinute7[i].time, atMinute7[i].time - 120);
    }
    // 30 hours from midnight make eight 4H bars and two days.
    EXPECT_EQ(aggregateCandles(hourly, Timeframe::H4).size(), 8u);
    // Hours 24 to 29 are the second day. For 4H they fill the second day's 0:00 and 4:00 buckets
    // after the first day's six.
    EXPECT_EQ(aggregateCandles(hourly, Timeframe::D1).size(), 2u);
}

TEST(AggregateCandles, KeepsFirstOpenAndSumsVolumeInOrder) {
    // Starting at 23:58 on Feb 29, the four minutes straddle an hour, a day and a month boundary
    // but stay inside the week of Monday Feb 26.
    const std::int64_t t0 = utc(2024, 2, 29, 23, 58);
    // High and low need not enclose open and close; the fold takes them as they are.
    const CandleSeries series = {bar(t0, 10, 8, 9, 10.5, 1e16), bar(t0 + 60, 11, 12, -3, 11, 1),
                                 bar(t0 + 120, 12, 12.5, 11, 12, 1),
                                 bar(t0 + 180, 13, 14, 12, 13, -2)};
    // Double addition in order: 1e16 + 1 + 1 stays 1e16.
    expectSameSeries(aggregateCandles(series, Timeframe::H1),
                     {bar(utc(2024, 2, 29, 23), 10, 12, -3, 11, 1e16),
                      bar(utc(2024, 3, 1, 0), 12, 14, 11, 13, -1)});
    expectSameSeries(
        aggregateCandles(series, Timeframe::MN1),
        {bar(utc(2024, 2, 1), 10, 12, -3, 11, 1e16), bar(utc(2024, 3, 1), 12, 14, 11, 13, -1)});
    // All four land in one week: adding 1 and then 1 each rounds away, and -2 gives 1e16 - 2.
    // Summing 1 + 1 - 2 first would give 1e16 instead.
    expectSameSeries(aggregateCandles(series, Timeframe::W1),
                     {bar(utc(2024, 2, 26), 10, 14, -3, 13, 1e16 - 2)});
}

// Minute data with weekend gaps, sparse stretches and times on both sides of
// 1970, folded into every timeframe, against the fold as defined.
TEST(AggregateCandles, MatchesKeyedFoldOnIrregularData) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> move(-1, 1);
    std::uniform_int_distribution<int> gapKind(0, 99);
    CandleSeries series;
    // Starting before 1970 makes the series cross the epoch.
    std::int64_t t = utc(1969, 11, 20, 13, 7);
    double price = 100;
    for (int i = 0; i < 60000; ++i) {
        const int g = gapKind(rng);
        // With g in 0..99: 90% of steps are one minute, g 90 to 96 gives 91 to 97 minutes, and g
        // 97 to 99 gives 1 to 3 days plus 7 seconds, which moves later bars off the minute grid.
        t += g < 90 ? 60 : g < 97 ? 60 * (1 + g) : 86400 * (g - 96) + 7;
        const double open = price;
        price += move(rng);
        series.push_back(bar(t, open, std::max(open, price) + 0.25, std::min(open, price) - 0.25,
                             price, std::abs(move(rng)) * 10));
    }
    for (Timeframe tf : allTimeframes) {
        SCOPED_TRACE(timeframeId(tf));
        const CandleSeries got = aggregateCandles(series, tf);
        // M1 is expected to return the input as is, even for bars off the minute grid.
        expectSameSeries(got, tf == Timeframe::M1 ? series : foldByKey(series, tf));
        // The input is sorted, so the output times must strictly increase.
        for (std::size_t i = 1; i < got.size(); ++i) {
            ASSERT_LT(got[i - 1].time, got[i].time);
        }
    }
}

// Unsorted or absurd times break the series' promise but must still fold as
// defined, without overflow or lost candles.
TEST(AggregateCandles, BadTimesFollowTheKeyRule) {
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();
    // For M5, 600 keys to 600 and 60 keys to 0, which starts a new bar, and 120 also keys to 0, so
    // it merges. Unsorted input can therefore split or merge bars only by neighbourhood.
    const CandleSeries series = {bar(600, 1, 2, 0, 1, 1),       bar(60, 2, 3, 1, 2, 1),
                                 bar(120, 3, 4, 2, 3, 1),       bar(small, 4, 5, 3, 4, 1),
                                 bar(small + 1, 5, 6, 4, 5, 1), bar(big - 1, 6, 7, 5, 6, 1),
                                 bar(big, 7, 8, 6, 7, 1),       bar(0, 8, 9, 7, 8, 1)};
    for (Timeframe tf : allTimeframes) {
        // M1 is left out because it passes input through unchanged rather than keying it.
        if (tf == Timeframe::M1) {
            continue;
        }
        SCOPED_TRACE(timeframeId(tf));
        const CandleSeries got = aggregateCandles(series, tf);
        expectSameSeries(got, foldByKey(series, tf));
        // Eight candles of volume 1: whatever the grouping, the total must be 8, so no candle is
        // lost or counted twice.
        double volume = 0;
        for (const Candle& c : got) {
            volume += c.volume;
        }
        EXPECT_EQ(volume, 8);
    }
}

TEST(DetectTimeframe, Table) {
    // Starts at 2024-01-01 and adds each spacing to the previous time, so a negative or zero
    // spacing produces a backward or repeated time.
    auto spaced = [](std::vector<std::int64_t> spacings) {
        CandleSeries s = {bar(utc(2024, 1, 1), 1, 1, 1, 1)};
        for (std::int64_t d : spacings) {
            s.push_back(bar(s.back().time + d, 1, 1, 1, 1));
        }
        return s;
    };
    auto repeat = [](std::int64_t spacing, int n) { return std::vector<std::int64_t>(n, spacing); };
    // Weekday data: four 86,400 gaps, then a weekend of 259,200.
    std::vector<std::int64_t> weekdays;
    for (int w = 0; w < 20; ++w) {
        weekdays.insert(weekdays.end(), {86400, 86400, 86400, 86400, 259200});
    }
    // Only the first 200 bars count: 199 spacings of an hour, then many of a day.
    std::vector<std::int64_t> hoursThenDays = repeat(3600, 199);
    const std::vector<std::int64_t> days = repeat(86400, 1000);
    hoursThenDays.insert(hoursThenDays.end(), days.begin(), days.end());
    // Zero and negative spacings are dropped before the median.
    std::vector<std::int64_t> withBackSteps = {-600, 0, -5, 900, 900, 60};
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    const std::int64_t small = std::numeric_limits<std::int64_t>::min();

    struct Row {
        const char* name;
        CandleSeries series;
        Timeframe want;
    };
    // Fewer than three candles gives M1. Otherwise the median of positive spacings decides: with
    // 60, 60, 300 and 300 the upper middle is 300, so M5. In the weekday rows 80 of 100 gaps are
    // 86400, so D1. A 120-second median and even a weekly 604800 both yield M1. For the extreme
    // times the median is 300 whether or not the huge first gap is kept.
    const Row rows[] = {
        {"empty", {}, Timeframe::M1},
        {"two candles", spaced({3600}), Timeframe::M1},
        {"three hourly", spaced({3600, 3600}), Timeframe::H1},
        {"median 120", spaced(repeat(120, 300)), Timeframe::M1},
        {"even count takes upper middle", spaced({60, 300, 300, 60}), Timeframe::M5},
        {"daily with weekends", spaced(weekdays), Timeframe::D1},
        {"weekly", spaced(repeat(604800, 50)), Timeframe::M1},
        {"4H", spaced(repeat(14400, 10)), Timeframe::H4},
        {"15m", spaced(repeat(900, 10)), Timeframe::M15},
        {"30m", spaced(repeat(1800, 10)), Timeframe::M30},
        {"first 200 only", spaced(hoursThenDays), Timeframe::H1},
        {"non-positive dropped", spaced(withBackSteps), Timeframe::M15},
        {"none positive", spaced({0, -60, -60}), Timeframe::M1},
        {"extreme times",
         {bar(small, 1, 1, 1, 1), bar(big - 600, 1, 1, 1, 1), bar(big - 300, 1, 1, 1, 1),
          bar(big, 1, 1, 1, 1)},
         Timeframe::M5},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(detectTimeframe(r.series), r.want) << r.name;
    }
}

}  // namespace
}  // namespace kvale
