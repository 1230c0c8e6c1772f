/*
 * Checks how timestamps are read from text and how local times become UTC. parseTimeCell gives
 * whole seconds and readDateTime gives milliseconds since 1970 UTC, and readDayFirstCell reads
 * cells from files judged to be day first. Most tests are tables of text and expected value, where
 * nullopt means the text must be refused. A global environment fixes the process's local zone at
 * two hours east of UTC before any test runs, so expected values for text without a zone subtract
 * localOffset. Later tests check LocalOffsetCache against a daylight-saving zone, a made-up
 * flipping zone and a broken one, the system offset under four threads, and zone lookup by current
 * and former names.
 */
#include "core/data/date_time.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "computer_zone.h"
#include "core/data/civil_time.h"
#include "core/data/local_offset_cache.h"

namespace kvale {
namespace {

// Every local time in this binary is read in a zone two hours east of UTC all year,
// set before any test converts a time.
class LocalZoneEnvironment : public ::testing::Environment {
public:
    // Under the Etc names the sign is inverted, so Etc/GMT-2 is UTC+2 with no daylight saving;
    // setting TZ here, before any test converts a time, lets every expected local value use one
    // fixed offset.
    void SetUp() override { qputenv("TZ", "Etc/GMT-2"); }
};

// The constant exists only so the registration runs during static initialisation; googletest owns
// the environment and calls SetUp before the first test.
[[maybe_unused]] ::testing::Environment* const localZoneEnvironment =
    ::testing::AddGlobalTestEnvironment(new LocalZoneEnvironment);

// Seconds to subtract from a local reading without a zone to get UTC, so local 10:15 becomes 08:15
// UTC; multiply by 1000 when comparing with readDateTime.
constexpr std::int64_t localOffset = 2 * 3600;

// Turns civil fields, read as UTC, into seconds since 1970; utc(1970, 1, 2, 1) is 86400 + 3600 =
// 90000.
std::int64_t utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                 int second = 0) {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// The same instant in milliseconds, with millis added after scaling, so utcMs(1970, 1, 1, 0, 0, 1,
// 5) is 1005.
std::int64_t utcMs(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                   int second = 0, int millis = 0) {
    return utc(year, month, day, hour, minute, second) * 1000 + millis;
}

// One table row: the cell text and the value the reader must return, where nullopt means the text
// must be rejected.
struct CellCase {
    const char* text;
    std::optional<std::int64_t> expected;
};

// A ten-digit count is seconds and a thirteen-digit count is milliseconds cut to seconds. Text
// without a zone is local, so 10:15 expects 08:15 UTC. Day-first d/m/y cells with a time keep
// their clock as UTC, ignore a trailing zone and drop the fraction, while a bare d/m/y date is
// refused.
TEST(ParseTimeCell, ExampleTable) {
    const CellCase cases[] = {
        {"1709633700", utc(2024, 3, 5, 10, 15)},
        {"1709633700000", utc(2024, 3, 5, 10, 15)},
        {"170963370000", std::int64_t{170963370000}},
        {"2024-03-05", utc(2024, 3, 5)},
        {"2024-03-05T10:15:30", utc(2024, 3, 5, 8, 15, 30)},
        {"2024-03-05T10:15:30Z", utc(2024, 3, 5, 10, 15, 30)},
        {"2024-03-05T10:15:30+01:00", utc(2024, 3, 5, 9, 15, 30)},
        {"2024-03-05 10:15:30", utc(2024, 3, 5, 8, 15, 30)},
        {"2024.03.05 10:15", utc(2024, 3, 5, 8, 15)},
        {"2024.03.05", utc(2024, 3, 4, 22)},
        {"03/05/2024 10:15", utc(2024, 3, 5, 8, 15)},
        {"05/03/2024 10:15", utc(2024, 5, 3, 8, 15)},
        {"25/03/2024 10:15", utc(2024, 3, 25, 10, 15)},
        {"25-03-24 9:05", utc(2024, 3, 25, 9, 5)},
        {"25/03/2024 1015", utc(2024, 3, 25, 10, 15)},
        {"31/12/2024 23:59:59.500 +02:00", utc(2024, 12, 31, 23, 59, 59)},
        {"25/03/2024", std::nullopt},
        {"13/13/2024 10:00", std::nullopt},
        {"10:15", std::nullopt},
    };
    // EXPECT rather than ASSERT, with the text streamed into the message, so one failing row does
    // not hide the rest.
    for (const CellCase& c : cases) {
        EXPECT_EQ(parseTimeCell(c.text), c.expected) << c.text;
    }
}

// Ten to thirteen digits are epoch counts: eleven or twelve are still seconds, and thirteen are
// milliseconds floored, so the 999 tail is dropped. Four digits are an ISO year. A sign, a
// fraction, a trailing letter or any other length is refused.
TEST(ParseTimeCell, EpochCountsAndOtherDigitStrings) {
    const CellCase cases[] = {
        {"1709633700999", std::int64_t{1709633700}},
        {"17096337000", std::int64_t{17096337000}},  // eleven digits are seconds
        {"0000000000", std::int64_t{0}},
        {"9999999999999", std::int64_t{9999999999}},
        {"\t1709633700\r\n", utc(2024, 3, 5, 10, 15)},
        {"2024", utc(2024, 1, 1)},  // an ISO year
        {"170963370", std::nullopt},
        {"20240305", std::nullopt},
        {"1234567", std::nullopt},
        {"17096337000000", std::nullopt},
        {"-1000000000", std::nullopt},
        {"+1709633700", std::nullopt},
        {"1709633700.5", std::nullopt},
        {"1709633700x", std::nullopt},
        {"", std::nullopt},
        {" \t ", std::nullopt},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(parseTimeCell(c.text), c.expected) << c.text;
    }
}

// The day may reach 31 and roll into the next month. Minutes and seconds may have one digit, a
// compact hhmm or hmm may follow the date, 24:00 is the next midnight, and text after the time is
// ignored.
TEST(ParseTimeCell, DayFirstReading) {
    // Only the month-first row subtracts localOffset; the day-first rows keep their clock as UTC.
    const CellCase cases[] = {
        // Two-digit years differ: day first is 20xx, month first follows the 50 rule.
        {"25/03/99 10:00", utc(2099, 3, 25, 10)},
        {"03/25/99 10:00", utc(1999, 3, 25, 10) - localOffset},
        {"25/3/24 9", utc(2024, 3, 25, 9)},
        {"25.03.2024T10:15:30", utc(2024, 3, 25, 10, 15, 30)},
        {"25/03/202410:15", utc(2024, 3, 25, 10, 15)},
        {"25/03/2024 10:5:7", utc(2024, 3, 25, 10, 5, 7)},
        {"25/03/2024 101", utc(2024, 3, 25, 10, 1)},
        {"31/02/2024 10:00", utc(2024, 3, 2, 10)},  // the day counts on into March
        {"25/03/2024 24:00", utc(2024, 3, 26)},
        {"25/03/2024 10:15 whatever", utc(2024, 3, 25, 10, 15)},
        {"25/03/24", std::nullopt},         // the hour is required
        {"25/03/2024 ", std::nullopt},      // year 202 and hour 4 once trimmed
        {"25/03/202 10:00", std::nullopt},  // three-digit year
        {"25/03/20245", utc(2024, 3, 25, 5)},
        {"25/03/2024 24:01", std::nullopt},  // hour 24 takes no minutes
        {"25/03/2024 10:60", std::nullopt},
        {"32/03/2024 10:00", std::nullopt},
        {"00/03/2024 10:00", std::nullopt},
        {"123/03/2024 10:00", std::nullopt},
        {"25//2024 10:00", std::nullopt},
        {"25/03/2024 :10", std::nullopt},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(parseTimeCell(c.text), c.expected) << c.text;
    }
}

// Cells of a file decided day first: every numeric d/m/y date is day first, with or
// without a time; a zone after it is honoured; other shapes read as single cells do.
TEST(ReadDayFirstCell, DayFirstFiles) {
    // Unlike parseTimeCell, an explicit zone moves the result: +02:00 turns 23:59:59 into 21:59:59
    // UTC, and GMT+0100 on 01:00 gives midnight. A twelve-hour PM clock adds twelve hours.
    const CellCase cases[] = {
        {"05/03/2024 10:15", utc(2024, 3, 5, 10, 15)},
        {"05.03.2024", utc(2024, 3, 5)},
        {"05-03-24 9:05", utc(2024, 3, 5, 9, 5)},
        {"04.03.2024 01:00:00.000 GMT+0100", utc(2024, 3, 4)},
        {"31/12/2024 23:59:59.500 +02:00", utc(2024, 12, 31, 21, 59, 59)},
        {"05/03/2024 1:30 PM", utc(2024, 3, 5, 13, 30)},
        {"25/03/2024 1015", utc(2024, 3, 25, 10, 15)},  // the single-cell day-first rule
        {"05/03/2024 10:15 whatever", utc(2024, 3, 5, 10, 15)},
        {"2024-03-05 10:15:30", utc(2024, 3, 5, 8, 15, 30)},  // not d/m/y: local as ever
        {"1709633700", utc(2024, 3, 5, 10, 15)},
        {"05/13/2024 10:15", std::nullopt},
        {"05/03/202 10:15", std::nullopt},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(readDayFirstCell(c.text), c.expected) << c.text;
    }
}

// Each white-space sequence goes once before the text and twice after it, and both readers must
// strip all of it and give the same instant in seconds and in milliseconds.
TEST(ParseTimeCell, TrimsUnicodeWhiteSpace) {
    const char* const spaces[] = {" ",
                                  "\t",
                                  "\n",
                                  "\v",
                                  "\f",
                                  "\r",
                                  "\xC2\xA0",
                                  "\xE1\x9A\x80",
                                  "\xE2\x80\x80",
                                  "\xE2\x80\x8A",
                                  "\xE2\x80\xA8",
                                  "\xE2\x80\xA9",
                                  "\xE2\x80\xAF",
                                  "\xE2\x81\x9F",
                                  "\xE3\x80\x80",
                                  "\xEF\xBB\xBF"};
    const std::int64_t expected = utc(2024, 3, 5, 10, 15, 30);
    for (const char* space : spaces) {
        const std::string cell = std::string(space) + "2024-03-05T10:15:30Z" + space + space;
        EXPECT_EQ(parseTimeCell(cell), expected) << cell;
        EXPECT_EQ(readDateTime(cell), expected * 1000) << cell;
    }
    // Zero-width space (U+200B) and a lone lead byte are not white space.
    EXPECT_EQ(parseTimeCell("\xE2\x80\x8B"
                            "1709633700"),
              std::nullopt);
    // An incomplete sequence after the digits must make the cell fail, not be cut off as if it
    // were white space.
    EXPECT_EQ(parseTimeCell("1709633700\xE2\x80"), std::nullopt);
    EXPECT_EQ(parseTimeCell("\xC2"), std::nullopt);
}

// The fixed layouts take a shortcut; it must agree with the general reading everywhere,
// including the values the shortcut hands over to it.
TEST(ParseTimeCell, ShortcutAgreesWithGeneralReading) {
    // Twelve dates, valid, leap-day, rolling over and out of range, crossed with fourteen time
    // tails, give 168 cells covering the separators, the 24:00 edges, fields out of range and the
    // Z suffixes.
    const char* const dates[] = {"2024-03-05", "2024-02-29", "2023-02-29", "2024-02-31",
                                 "2024-12-31", "1969-12-31", "0000-01-01", "9999-12-31",
                                 "2024-13-01", "2024-00-10", "2024-03-00", "2024-03-32"};
    const char* const times[] = {"",          " 10:15",     "T10:15",     " 00:00:00", "T23:59:59",
                                 "t10:15:30", " 24:00",     "T24:00:00",  " 24:00:01", "T10:60",
                                 " 10:15:60", "T10:15:30Z", " 10:15:30z", "T10:15:30Y"};
    for (const char* date : dates) {
        for (const char* time : times) {
            const std::string cell = std::string(date) + time;
            // readDateTime is the general reading in milliseconds. parseTimeCell must accept
            // exactly the same cells and return the floor of that value in seconds, so -500 ms
            // would become -1 s, not 0.
            const std::optional<std::int64_t> general = readDateTime(cell);
            const std::optional<std::int64_t> cellValue = parseTimeCell(cell);
            // ASSERT rather than EXPECT, because the comparison below dereferences cellValue
            // whenever general holds a value.
            ASSERT_EQ(cellValue.has_value(), general.has_value()) << cell;
            if (general) {
                EXPECT_EQ(*cellValue, floorDiv(*general, 1000)) << cell;
            }
        }
    }
}

// A date with no time is UTC midnight, while a date-time without a zone is local. A missing month
// or day defaults to 1, and days past the month's end roll over. Fractions beyond three digits are
// cut, so .1239 gives 123, and 24:00 is the next midnight only when everything after it is zero.
TEST(ReadDateTime, IsoForms) {
    const CellCase cases[] = {
        {"2024", utcMs(2024, 1, 1)},
        {"2024-03", utcMs(2024, 3, 1)},
        {"2024-03-05", utcMs(2024, 3, 5)},
        {"2024-02-30", utcMs(2024, 3, 1)},
        {"2023-02-31", utcMs(2023, 3, 3)},
        {"1969-12-31T23:59:59.500Z", std::int64_t{-500}},
        {"2024-03-05T10:15", utcMs(2024, 3, 5, 8, 15)},
        {"2024-03-05t10:15:30z", utcMs(2024, 3, 5, 10, 15, 30)},
        {"2024-03-05T10:15:30.5Z", utcMs(2024, 3, 5, 10, 15, 30, 500)},
        {"2024-03-05T10:15:30.1239Z", utcMs(2024, 3, 5, 10, 15, 30, 123)},
        {"2024-03-05T10:15:30.007", utcMs(2024, 3, 5, 8, 15, 30, 7)},
        {"2024-03-05T24:00Z", utcMs(2024, 3, 6)},
        {"2024-03-05T24:00:00.000Z", utcMs(2024, 3, 6)},
        {"2024-03-05T10:15:30-05:30", utcMs(2024, 3, 5, 15, 45, 30)},
        {"2024-03-31T23:30+01:00", utcMs(2024, 3, 31, 22, 30)},
        {"2024T10:15Z", utcMs(2024, 1, 1, 10, 15)},
        {"2024-13-01", std::nullopt},
        {"2024-00-10", std::nullopt},
        {"2024-03-00", std::nullopt},
        {"2024-03-32", std::nullopt},
        {"2024-03-05T24:00:01Z", std::nullopt},
        {"2024-03-05T24:00:00.001Z", std::nullopt},
        {"2024-03-05T25:00Z", std::nullopt},
        {"2024-03-05T10:60Z", std::nullopt},
        {"2024-03-05T10:15:60Z", std::nullopt},
        {"2024-03-05T10:15:30.Z", std::nullopt},
        {"2024-03-05T10:15:30+24:00", std::nullopt},
        {"2024-03-05T10", std::nullopt},
        {"2024-03-05T", std::nullopt},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(readDateTime(c.text), c.expected) << c.text;
    }
}

// Dates with slashes, dots, dashes or spaces, year first or month first, and dates with month or
// weekday names all read as local midnight when no time or zone is given.
TEST(ReadDateTime, LooseForms) {
    // 2024-03-05 UTC midnight is 1709596800000 ms; local midnight is two hours earlier, at
    // 1709589600000.
    const std::int64_t localMidnight = utcMs(2024, 3, 5) - localOffset * 1000;
    // After month and day, a two-digit year turns on a pivot: 49 becomes 2049 and 50 becomes 1950.
    // 12 AM is hour 0, and GMT-2 is behind UTC, so 10:15 becomes 12:15 UTC. A local 24:00 on 5
    // March is 22:00 UTC the same day.
    const CellCase cases[] = {
        {"2024/03/05", localMidnight},
        {"2024.03.05", localMidnight},
        {"2024-3-5", localMidnight},
        {"2024 03 05", localMidnight},
        {"03/05/2024", localMidnight},
        {"03.05.2024", localMidnight},
        {"03-05-2024", localMidnight},
        {"3/5/24", localMidnight},
        {"99/03/05", utcMs(1999, 3, 5) - localOffset * 1000},
        {"3/5/49", utcMs(2049, 3, 5) - localOffset * 1000},
        {"3/5/50", utcMs(1950, 3, 5) - localOffset * 1000},
        {"Mar 5, 2024", localMidnight},
        {"5 Mar 2024", localMidnight},
        {"March 5 2024", localMidnight},
        {"05-Mar-2024", localMidnight},
        {"2024 mar 5", localMidnight},
        {"Tue, 05 Mar 2024", localMidnight},
        {"tuesday march 5, 2024", localMidnight},
        {"5 MAR 99", utcMs(1999, 3, 5) - localOffset * 1000},
        {"2024-03-05 10:15:30", utcMs(2024, 3, 5, 8, 15, 30)},
        {"3/5/2024 1:02:03 PM", utcMs(2024, 3, 5, 11, 2, 3)},
        {"03/05/2024 12:00 AM", utcMs(2024, 3, 4, 22)},
        {"03/05/2024 12:30pm", utcMs(2024, 3, 5, 10, 30)},
        {"03/05/2024 11:59:59.999 am", utcMs(2024, 3, 5, 9, 59, 59, 999)},
        {"2024/03/05 24:00", utcMs(2024, 3, 5, 22)},
        {"Mar 5, 2024, 10:15", utcMs(2024, 3, 5, 8, 15)},
        {"Tue, 05 Mar 2024 10:15:30 GMT", utcMs(2024, 3, 5, 10, 15, 30)},
        {"Tue Mar 05 2024 10:15:30 GMT+0100", utcMs(2024, 3, 5, 9, 15, 30)},
        {"MAR 5 2024 10:15:30 utc+01:00", utcMs(2024, 3, 5, 9, 15, 30)},
        {"Mar 5, 2024 10:15 GMT-2", utcMs(2024, 3, 5, 12, 15)},
        {"2024-03-05 10:15:30Z", utcMs(2024, 3, 5, 10, 15, 30)},
        {"2024-03-05 10:15:30.25 +0100", utcMs(2024, 3, 5, 9, 15, 30, 250)},
        {"2024-03-05T10:15:30+0100", utcMs(2024, 3, 5, 9, 15, 30)},
        {"2024-3-5T10:15 -05:00", utcMs(2024, 3, 5, 15, 15)},
        {"03/05/2024 10:15 PM UTC", utcMs(2024, 3, 5, 22, 15)},
        {"2024/03/05 UTC", utcMs(2024, 3, 5)},
        {"2024/03/05 -0100", utcMs(2024, 3, 5, 1)},
        // a comma, with or without a space, after the leading number of a month-name date
        {"13,May, 1990 01:05:26Z", utcMs(1990, 5, 13, 1, 5, 26)},
        {"1,Mar 2014 17:47", utcMs(2014, 3, 1, 17, 47) - localOffset * 1000},
        {"2088, February-15 16:28 GMT", utcMs(2088, 2, 15, 16, 28)},
        {"30,Oct 1985 08:07:41", utcMs(1985, 10, 30, 8, 7, 41) - localOffset * 1000},
        {"10, Aug 34 15:52:15.4 GMT+1245",
         utcMs(2034, 8, 10, 15, 52, 15, 400) - (12 * 3600 + 45 * 60) * 1000},
    };
    for (const CellCase& c : cases) {
        EXPECT_EQ(readDateTime(c.text), c.expected) << c.text;
    }
}

// Unlike parseTimeCell, readDateTime refuses epoch counts such as 1709633700 and d/m/y dates whose
// day is above 12. It also refuses an unknown zone word such as CET, 13:00 PM, and a month-name
// date missing its day or year.
TEST(ReadDateTime, RejectedTexts) {
    const char* const texts[] = {
        // the forms that must never be taken for dates
        "10:15", "10:15:30", "10:15 PM", "20240305", "999999999", "1234567", "17096337000000",
        "1709633700", "-1000000000", "1709633700.5", "25/03/2024", "25.03.2024", "13/05/2024 10:00",
        "31-12-2024",
        // out-of-range fields
        "2024/13/05", "2024/03/32", "2024/00/05", "2024/03/00", "2024/03/05 25:00",
        "2024/03/05 24:01", "2024/03/05 10:60", "2024/03/05 10:15:60", "03/05/2024 13:00 PM",
        "2024/03/05 10:15 +2400",
        // shapes a reader would not call a date-time
        "", "  ", "abc", "2024-3", "12345", "Mar 2024", "Mar 5", "5 Mar", "Foo 5 2024",
        "2024/03-05", "2024/03/05x", "2024/03/05 10", "2024/03/05 10:15 CET", "2024/03/05 AM",
        "5 Mar 2024 garbage", "03/05/123", "12345/03/05", "3/05/2024/1", "Tue 2024-03-05",
        "Tuesday", "2024-03-05T10:15 foo", "+2024-03-05", "2024/03/05 10:15:30.", "1.5.2024.",
        "03/05/2024T10:15", "Mar-5-2024T10:15", "2024/03/05 10:15+",
        // a comma leads only to a month name
        "5,3,2024", "5, 2024", "13,May", "5,/Mar/2024", "5,,Mar 2024"};
    for (const char* text : texts) {
        EXPECT_EQ(readDateTime(text), std::nullopt) << text;
    }
}

// A zone with daylight-saving rules, read through a cache over its own source so that
// the rest of the binary keeps its fixed zone.
class BerlinZone : public ::testing::Test {
protected:
    // Wraps another source and counts its spanAt calls, so a test can limit how often the cache
    // asks the zone. calls is mutable because spanAt is const, and inner is held by reference, so
    // the wrapped source must outlive the wrapper.
    struct CountingSource final : OffsetSource {
        explicit CountingSource(const OffsetSource& inner) : inner(inner) {}
        OffsetSpan spanAt(std::int64_t utcSeconds) const override {
            ++calls;
            return inner.spanAt(utcSeconds);
        }
        const OffsetSource& inner;
        mutable int calls = 0;
    };

    BerlinZone() : source(QTimeZone("Europe/Berlin")) {}

    // The same rule, asked of the zone directly for every local time: among the offsets
    // that reproduce the local time take the larger (the earlier instant); with none,
    // the offset before the skip.
    std::int64_t directOffset(std::int64_t local) const {
        // Probes three hours either side of the local time, read as UTC, give the offsets in force
        // on each side of a nearby transition.
        const std::int64_t a = source.spanAt(local - 3 * 3600).offset;
        const std::int64_t b = source.spanAt(local + 3 * 3600).offset;
        std::optional<std::int64_t> best;
        for (std::int64_t o : {a, b}) {
            // An offset fits when the zone, asked at local minus that offset, answers with the
            // same offset. For local 2024-03-31 02:30, a is 3600 and b is 7200. UTC 01:30 is
            // already 7200 and UTC 00:30 is still 3600, so neither fits and the minimum, 3600, is
            // returned. On 2024-10-27 02:30 both fit, and 7200 wins.
            if (source.spanAt(local - o).offset == o && (!best || o > *best)) {
                best = o;
            }
        }
        return best ? *best : std::min(a, b);
    }

    ZoneOffsetSource source;
    // One cache shared by every query in a test; the tests repeat their queries on a fresh cache
    // to show the answers do not depend on what earlier queries left in it.
    LocalOffsetCache cache;
};

TEST_F(BerlinZone, ResolvesGapsForwardAndOverlapsToTheEarlierInstant) {
    // Stops here if the zone database lacks Berlin, rather than reporting every row as wrong.
    ASSERT_TRUE(QTimeZone("Europe/Berlin").isValid());
    struct Case {
        std::int64_t local;
        std::int64_t offset;
    };
    const Case cases[] = {
        {utc(2024, 1, 15, 12), 3600},
        {utc(2024, 7, 1, 12), 7200},
        {utc(2024, 3, 31, 1, 59, 59), 3600},
        {utc(2024, 3, 31, 2, 0, 0), 3600},  // skipped: 02:00 reads as 03:00 CEST
        {utc(2024, 3, 31, 2, 30), 3600},
        {utc(2024, 3, 31, 3, 0, 0), 7200},
        {utc(2024, 10, 27, 1, 59, 59), 7200},
        {utc(2024, 10, 27, 2, 30), 7200},  // repeated: the first, summer-time 02:30
        {utc(2024, 10, 27, 2, 59, 59), 7200},
        {utc(2024, 10, 27, 3, 0, 0), 3600},
    // Windows keeps one rule for every year before a zone's recorded changes begin, so
    // there Germany has summer time in 1975 and never had double summer time.
#ifndef _WIN32
        {utc(1975, 7, 1, 12), 3600},  // no summer time in Germany that year
        {utc(1945, 6, 1, 12), 10800},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cache.offsetAt(c.local, source), c.offset) << civilFromSeconds(c.local).year;
    }
    for (const Case& c : cases) {
        // A new cache for each row, so each answer is computed without any earlier query.
        LocalOffsetCache fresh;
        EXPECT_EQ(fresh.offsetAt(c.local, source), c.offset) << "fresh " << c.local;
    }
}

// Seven-minute steps over 369 days make about 75,900 queries. Every step must match directOffset,
// while the counting source is asked at most 40 times.
TEST_F(BerlinZone, RunsOfTimesAgreeWithTheZoneAndRarelyAskIt) {
    CountingSource counting(source);
    int mismatches = 0;
    for (std::int64_t local = utc(2023, 12, 30); local < utc(2025, 1, 2); local += 7 * 60) {
        // directOffset asks source directly, not counting, so only the cache's own calls are
        // counted.
        if (cache.offsetAt(local, counting) != directOffset(local)) {
            ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Five spans in the run, a handful of questions each.
    EXPECT_LE(counting.calls, 40);

    // Backwards and jumping about must give the same answers.
    for (std::int64_t local = utc(2024, 11, 1); local > utc(2024, 3, 1); local -= 997 * 61) {
        // Steps back by 997 × 61 = 60817 seconds, checking that the order of queries does not
        // change the answers.
        ASSERT_EQ(cache.offsetAt(local, source), directOffset(local)) << local;
    }
}

// A made-up zone that flips between +1 h and +5 h every few hours, with far fewer
// seconds between its transitions than it moves the clock: the cache must still
// answer by the rule and never loop forever.
TEST(LocalOffsetCache, SurvivesDenseAndExtremeZones) {
    // Spans are 10800 s long. Even span indexes give +1 h and odd ones +5 h, so UTC 10800 lies in
    // span [10800, 21600) with offset 18000. floorDiv and floorMod keep negative instants on the
    // same pattern, and because the 4 h jump exceeds the 3 h span, a local time can match both
    // neighbouring spans or neither.
    struct Flipping final : OffsetSource {
        OffsetSpan spanAt(std::int64_t utcSeconds) const override {
            const std::int64_t period = 3 * 3600;
            const std::int64_t start = floorDiv(utcSeconds, period) * period;
            const std::int64_t offset =
                floorMod(floorDiv(utcSeconds, period), 2) == 0 ? 3600 : 18000;
            return {start, start + period, offset};
        }
    } flipping;
    // Gives an empty span at the asked instant with that instant as the offset, which near the
    // int64 limits is far beyond any real offset.
    struct Wild final : OffsetSource {
        OffsetSpan spanAt(std::int64_t utcSeconds) const override {
            return {utcSeconds, utcSeconds, utcSeconds};  // empty span, absurd offset
        }
    } wild;
    LocalOffsetCache cache;
    // 601-second steps over two days of local time; each answer must be one of the two offsets the
    // zone ever uses.
    for (std::int64_t local = 0; local < 48 * 3600; local += 601) {
        const std::int64_t offset = cache.offsetAt(local, flipping);
        EXPECT_TRUE(offset == 3600 || offset == 18000);
    }
    // A fresh cache for each extreme: queries at the int64 limits must return, and Wild's answer
    // must stay within two days of zero.
    const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(), -1, 0,
                                     std::numeric_limits<std::int64_t>::max()};
    for (std::int64_t local : extremes) {
        LocalOffsetCache fresh;
        const std::int64_t offset = fresh.offsetAt(local, wild);
        EXPECT_LE(offset < 0 ? -offset : offset, 2 * 86400);
        EXPECT_EQ(fresh.offsetAt(local, flipping) % 3600, 0);
    }
}

// Four threads each convert 20000 local times 3601 s apart, starting in 1990, 2000, 2010 and 2020.
// Each run covers about 72 million seconds, so the runs do not overlap, and every answer must be
// the fixed offset.
TEST(LocalTime, SystemZoneFromSeveralThreads) {
    // Skipped where this computer's zone cannot be Etc/GMT-2, since every expectation assumes that
    // offset.
    if (!testing_zone::computerZoneCanBe("Etc/GMT-2")) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
    // Atomic so the threads can count mismatches without a data race; the lambda takes wrong by
    // reference and t by value.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrong, t] {
            for (int i = 0; i < 20000; ++i) {
                // i * 3601 stays in int range: at most 19999 × 3601 = 72016399.
                const std::int64_t local = utc(1990 + t * 10, 1, 1) + i * 3601;
                if (computerUtcOffsetAtWallClock(local) != localOffset) {
                    ++wrong;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Wall-clock values at the int64 limits must still give the fixed offset.
    EXPECT_EQ(computerUtcOffsetAtWallClock(std::numeric_limits<std::int64_t>::max()), localOffset);
    EXPECT_EQ(computerUtcOffsetAtWallClock(std::numeric_limits<std::int64_t>::min()), localOffset);
}

// A zone is found under its current name and the one it had before, whichever of the
// two the zone database knows (Windows knows many only by the older one).
TEST(ZoneNames, CurrentAndFormerNamesOpenOneZone) {
    const std::int64_t july = utc(2024, 7, 1, 12);
    // Each tuple holds the current name, the former name and the July offset in seconds: 19800 is
    // 5 h 30 min, 10800 is 3 h and 20700 is 5 h 45 min.
    for (const auto& [current, former, offset] :
         {std::tuple{"Asia/Kolkata", "Asia/Calcutta", 19800},
          std::tuple{"Europe/Kyiv", "Europe/Kiev", 10800},
          std::tuple{"Asia/Kathmandu", "Asia/Katmandu", 20700}}) {
        SCOPED_TRACE(current);
        for (const char* id : {current, former}) {
            // Both lookups, zoneNamed giving a QTimeZone and ZonelessZone::named giving an
            // optional, must accept either name and agree on the offset.
            const QTimeZone zone = zoneNamed(id);
            ASSERT_TRUE(zone.isValid()) << id;
            EXPECT_EQ(zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(july, Qt::UTC)), offset);
            const std::optional<ZonelessZone> zoneless = ZonelessZone::named(id);
            ASSERT_TRUE(zoneless.has_value()) << id;
            EXPECT_EQ(zoneless->offsetAtWallClock(july), offset);
        }
    }
    // An unknown or empty name gives an invalid zone or no value, never a fallback zone.
    EXPECT_FALSE(zoneNamed("Mars/Olympus_Mons").isValid());
    EXPECT_FALSE(zoneNamed("").isValid());
    EXPECT_FALSE(ZonelessZone::named("Mars/Olympus_Mons").has_value());
}

}  // namespace
}  // namespace kvale
