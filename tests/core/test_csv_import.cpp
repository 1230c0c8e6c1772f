// Time cells here are epoch seconds or UTC forms, so nothing depends on the time zone.
#include "core/data/csv_import.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kvale {
namespace {

using namespace std::string_literals;
using Columns = std::vector<std::pair<std::string, std::string>>;

// Compared by equality, so the exact wording parseCsv returns is part of what these tests pin.
const std::string columnsError =
    "Could not detect required columns (time, open, high, low, close). Check your CSV headers.";
const std::string noCandles = "No valid candles parsed.";

// The expected time of most accepted rows; the RowTest rows written in other time forms must
// resolve to it as well.
constexpr std::int64_t baseTime = 1709633700;  // 2024-03-05 10:15:00 UTC

// On a ParseError the failure is recorded and an empty result returned, so the test goes on and
// its later size checks fail too, instead of std::get throwing.
ImportResult parseOk(const std::string& text, const std::string& filename = "data.csv") {
    auto answer = parseCsv(text, filename);
    if (const auto* error = std::get_if<ParseError>(&answer)) {
        ADD_FAILURE() << "unexpected error: " << error->error;
        return {};
    }
    return std::get<ImportResult>(std::move(answer));
}

// Returns the error text, or the sentinel "(no error)" when parsing succeeds, so an unexpected
// success shows as a readable mismatch.
std::string parseError(const std::string& text) {
    const auto answer = parseCsv(text, "data.csv");
    if (const auto* error = std::get_if<ParseError>(&answer)) {
        return error->error;
    }
    return "(no error)";
}

std::vector<std::int64_t> timesOf(const ImportResult& r) {
    std::vector<std::int64_t> times;
    for (const Candle& c : r.candles) {
        times.push_back(c.time);
    }
    return times;
}

// ---- Delimiters ----

struct DelimiterCase {
    const char* name;
    std::string text;
    int candles;  // 0: the answer is the error `error`
    std::string error;
};

class DelimiterTest : public ::testing::TestWithParam<DelimiterCase> {};

TEST_P(DelimiterTest, PicksDelimiterFromHeader) {
    const DelimiterCase& c = GetParam();
    // Rows with a candle count must parse with nothing skipped; rows with 0 must fail with exactly
    // the given message.
    if (c.candles == 0) {
        EXPECT_EQ(parseError(c.text), c.error);
    } else {
        const ImportResult r = parseOk(c.text);
        ASSERT_EQ(r.candles.size(), static_cast<std::size_t>(c.candles));
        EXPECT_EQ(r.skipped, 0);
    }
}

// The delimiter is taken from the header by count. Five tabs beat one semicolon and one comma, and
// five semicolons against five commas go to comma. Two of each also goes to comma, leaving
// "open;high;low" as one field and so the columns error. A comma header over tab-separated rows
// yields no candles, so rows are split by the header's delimiter.
INSTANTIATE_TEST_SUITE_P(
    Table, DelimiterTest,
    ::testing::Values(
        DelimiterCase{"Comma", "time,open,high,low,close\n1709633700,1,2,0.5,1.5\n", 1, ""},
        DelimiterCase{"Semicolon", "time;open;high;low;close\n1709633700;1;2;0.5;1.5\n", 1, ""},
        DelimiterCase{"Tab", "time\topen\thigh\tlow\tclose\n1709633700\t1\t2\t0.5\t1.5\n", 1, ""},
        DelimiterCase{"TabsOutnumberCommas",
                      "a;b,c\ttime\topen\thigh\tlow\tclose\nx;y,z\t1709633700\t1\t2\t0.5\t1.5\n", 1,
                      ""},
        DelimiterCase{"SemicolonsTieCommasSoComma",
                      "x;;;;;,time,open,high,low,close\nj,1709633700,1,2,0.5,1.5\n", 1, ""},
        DelimiterCase{"TwoSemicolonsTwoCommas", "time,open;high;low,close\n1,2\n", 0, columnsError},
        // Decimal commas read when every price reads that way (a semicolon file).
        DelimiterCase{
            "DecimalCommaRowsRead",
            "Date;Open;High;Low;Close;Volume\n2024-03-05;1234,5;1235,0;1233,5;1234,0;10\n", 1, ""},
        DelimiterCase{"CommaHeaderTabRows",
                      "time,open,high,low,close\n1709633700\t1\t2\t0.5\t1.5\n", 0, noCandles}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Header names and the column map ----

struct HeaderCase {
    const char* name;
    std::string header;
    Columns detected;
};

class HeaderTest : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(HeaderTest, DetectsColumns) {
    const HeaderCase& c = GetParam();
    // Semicolon headers get semicolon rows. Every cell repeats baseTime, four more cells than
    // detected columns, so the time, each price and any extra column hold the same positive number
    // and the row parses whatever the column order.
    const std::string delimiter = c.header.find(';') != std::string::npos ? ";" : ",";
    std::string row;
    for (std::size_t i = 0; i < c.detected.size() + 4; ++i) {
        row += (i == 0 ? "" : delimiter) + "1709633700"s;
    }
    const ImportResult r = parseOk(c.header + "\n" + row + "\n");
    EXPECT_EQ(r.detectedColumns, c.detected);
}

// Pairs are (role, normalised header) for known names and (text, text) for extras, in header
// order. In FirstOccurrenceWins only date is listed for time, and the later date and OPEN add no
// pairs. Two empty headers give a single empty pair.
INSTANTIATE_TEST_SUITE_P(
    Table, HeaderTest,
    ::testing::Values(HeaderCase{"ExtraColumnKeepsItsText",
                                 "time, open, high, low, close, adj close",
                                 {{"time", "time"},
                                  {"open", "open"},
                                  {"high", "high"},
                                  {"low", "low"},
                                  {"close", "close"},
                                  {"adjclose", "adjclose"}}},
                      HeaderCase{"ShortAliases",
                                 "Timestamp,O,H,L,C,V",
                                 {{"time", "timestamp"},
                                  {"open", "o"},
                                  {"high", "h"},
                                  {"low", "l"},
                                  {"close", "c"},
                                  {"volume", "v"}}},
                      HeaderCase{"FirstOccurrenceWins",
                                 "Date,Time,Open,High,Low,Close,date,OPEN",
                                 {{"time", "date"},
                                  {"open", "open"},
                                  {"high", "high"},
                                  {"low", "low"},
                                  {"close", "close"}}},
                      HeaderCase{"SeparatorsAndSpacesDeleted",
                                 " Time-Stamp ;Open;High;Low;Close;Vol_ume;Unix - Time",
                                 {{"time", "timestamp"},
                                  {"open", "open"},
                                  {"high", "high"},
                                  {"low", "low"},
                                  {"close", "close"},
                                  {"volume", "volume"},
                                  {"unixtime", "unixtime"}}},
                      HeaderCase{"EmptyFieldsAreOneKey",
                                 "time,,open,high,,low,close",
                                 {{"time", "time"},
                                  {"", ""},
                                  {"open", "open"},
                                  {"high", "high"},
                                  {"low", "low"},
                                  {"close", "close"}}},
                      HeaderCase{"UnicodeSpacesAndCase",
                                 "\xC2\xA0"
                                 "Date\xE3\x80\x80Time\xEF\xBB\xBF,OPEN,High,Low,Close,"
                                 "\xC4\xB0X,\xCE\xA3\xCE\xA4\xE2\x80\x83\xCE\xA3",
                                 {{"time", "datetime"},
                                  {"open", "open"},
                                  {"high", "high"},
                                  {"low", "low"},
                                  {"close", "close"},
                                  {"i\xCC\x87x", "i\xCC\x87x"},
                                  {"\xCF\x83\xCF\x84\xCF\x83", "\xCF\x83\xCF\x84\xCF\x83"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NormalizeHeader, TrimsLowersAndDeletesRuns) {
    // Surrounding space is trimmed, letters lowered, and runs of spaces, hyphens, underscores and
    // tabs deleted, while quotes survive. The escaped sequences of the fifth case vanish entirely.
    EXPECT_EQ(normalizeHeader("  Date Time  "), "datetime");
    EXPECT_EQ(normalizeHeader("Time-Stamp"), "timestamp");
    EXPECT_EQ(normalizeHeader("Adj _-\t Close"), "adjclose");
    EXPECT_EQ(normalizeHeader("\"Open\""), "\"open\"");
    EXPECT_EQ(normalizeHeader("\xE2\x80\xA8__\xE1\x9A\x80"), "");
    // Not in the white-space set: U+200B stays.
    EXPECT_EQ(normalizeHeader("a\xE2\x80\x8B"
                              "b"),
              "a\xE2\x80\x8B"
              "b");
}

TEST(ParseCsv, RequiredColumnErrors) {
    // A missing time, open, high, low or close gives the columns error. The cases are empty text,
    // a blank first line taken as the header, an unknown name such as Opening, and a file with no
    // close column.
    for (const std::string& text : {""s, "\ntime,open,high,low,close\n1709633700,1,2,0.5,1.5"s,
                                    "Time,Opening,High,Low,Close\n1709633700,1,2,0.5,1.5"s,
                                    "time,open,high,low\n1709633700,1,2,0.5"s}) {
        EXPECT_EQ(parseError(text), columnsError) << text;
    }
    // An empty view with an empty filename fails the same way as empty text.
    const auto empty = parseCsv(std::string_view(), "");
    ASSERT_TRUE(std::holds_alternative<ParseError>(empty));
    EXPECT_EQ(std::get<ParseError>(empty).error, columnsError);
}

TEST(ParseCsv, NoCandleErrors) {
    // A header alone, blank lines only, or only bad rows (a word as time, then low 3 above high 2)
    // give the no-candles error rather than an empty success.
    for (const std::string& text :
         {"time,open,high,low,close"s, "time,open,high,low,close\n\n \n"s,
          "time,open,high,low,close\nx,1,2,0.5,1.5\n1709633700,1,2,3,1"s}) {
        EXPECT_EQ(parseError(text), noCandles) << text;
    }
}

// ---- Rows ----

struct RowCase {
    const char* name;
    std::string row;  // under the header time,open,high,low,close,volume
    bool accepted;
    Candle candle;  // when accepted
};

class RowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(RowTest, AcceptsOrRejects) {
    const RowCase& c = GetParam();
    // A good row later in time keeps the file from failing as a whole.
    const ImportResult r =
        parseOk("time,open,high,low,close,volume\n" + c.row + "\n1809633700,1,1,1,1,1\n");
    // skipped counts only the tested row, and the closing row always adds one candle.
    EXPECT_EQ(r.skipped, c.accepted ? 0 : 1);
    ASSERT_EQ(r.candles.size(), c.accepted ? 2U : 1U);
    if (c.accepted) {
        // Every accepted form here resolves to baseTime, earlier than the closing row, so after
        // sorting the tested row is front().
        const Candle& got = r.candles.front();
        EXPECT_EQ(got.time, c.candle.time);
        EXPECT_EQ(got.open, c.candle.open);
        EXPECT_EQ(got.high, c.candle.high);
        EXPECT_EQ(got.low, c.candle.low);
        EXPECT_EQ(got.close, c.candle.close);
        EXPECT_EQ(got.volume, c.candle.volume);
    }
}

// High below low is rejected, but high and low are never checked against open and close. Low may
// be negative, while a zero open or a negative close is rejected. A blank, word or missing volume
// reads as 0, and a negative volume is kept. Cells past the header are ignored, and a 13-digit
// time is taken as milliseconds and floored. Prices beyond 1e300 in size are rejected, and 0x, 0b
// and 0o prefixes read in price and volume cells.
INSTANTIATE_TEST_SUITE_P(
    Table, RowTest,
    ::testing::Values(
        RowCase{"HighBelowLow", "1709633700,11,10,12,11,1", false, {}},
        RowCase{"HighLowNotComparedWithOpenClose",
                "1709633700,5,4,3,6,7",
                true,
                {baseTime, 5, 4, 3, 6, 7}},
        RowCase{"NegativeLow", "1709633700,1,2,-1,1.5,0", true, {baseTime, 1, 2, -1, 1.5, 0}},
        RowCase{"HighEqualsLow", "1709633700,1,1,1,1,0", true, {baseTime, 1, 1, 1, 1, 0}},
        RowCase{"ZeroOpen", "1709633700,0,2,0.5,1.5,1", false, {}},
        RowCase{"NegativeClose", "1709633700,1,2,0.5,-1.5,1", false, {}},
        RowCase{"BadPrice", "1709633700,1,2,abc,1.5,1", false, {}},
        RowCase{"BadTime", "yesterday,1,2,0.5,1.5,1", false, {}},
        RowCase{"EmptyTime", ",1,2,0.5,1.5,1", false, {}},
        RowCase{"BlankVolume", "1709633700,1,2,0.5,1.5,", true, {baseTime, 1, 2, 0.5, 1.5, 0}},
        RowCase{"WordVolume", "1709633700,1,2,0.5,1.5,n/a", true, {baseTime, 1, 2, 0.5, 1.5, 0}},
        RowCase{"MissingVolumeCell", "1709633700,1,2,0.5,1.5", true, {baseTime, 1, 2, 0.5, 1.5, 0}},
        RowCase{"NegativeFractionalVolume",
                "1709633700,1,2,0.5,1.5,-2.5",
                true,
                {baseTime, 1, 2, 0.5, 1.5, -2.5}},
        RowCase{"TooFewCells", "1709633700,1,2,0.5", false, {}},
        RowCase{"ExtraCellsIgnored",
                "1709633700,1,2,0.5,1.5,3,x,y",
                true,
                {baseTime, 1, 2, 0.5, 1.5, 3}},
        RowCase{"OnlyDelimiters", ",,,,,", false, {}},
        RowCase{"SpacesAroundCells",
                " 1709633700 ,\t1 , 2,0.5 ,1.5\xC2\xA0, 4 ",
                true,
                {baseTime, 1, 2, 0.5, 1.5, 4}},
        RowCase{"IsoUtcTime",
                "2024-03-05T10:15:00Z,1,2,0.5,1.5,0",
                true,
                {baseTime, 1, 2, 0.5, 1.5, 0}},
        RowCase{"MillisecondsFloored",
                "1709633700999,1,2,0.5,1.5,0",
                true,
                {baseTime, 1, 2, 0.5, 1.5, 0}},
        // Beyond 1e300 a profit booked at the price would overflow.
        RowCase{"PriceAtBound",
                "1709633700,1,1e300,1,1e300,0",
                true,
                {baseTime, 1, 1e300, 1, 1e300, 0}},
        RowCase{"CloseBeyondBound", "1709633700,1,1.7e308,1,1.7e308,0", false, {}},
        RowCase{"LowBeyondBound", "1709633700,1,2,-2e300,1.5,0", false, {}},
        RowCase{"HexAndExponentPrices",
                "1709633700,0x10,1e2,0b1,.5,0o17",
                true,
                {baseTime, 16, 100, 1, 0.5, 15}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseCsv, ColumnsInAnyOrder) {
    // Columns are found by header, so the reversed order with an unknown x column between reads
    // correctly, Vol serving as volume and Date as time.
    const ImportResult r = parseOk("Close;Vol;x;Low;High;Open;Date\n4;9;?;1;5;2;1709633700\n");
    ASSERT_EQ(r.candles.size(), 1U);
    const Candle& c = r.candles[0];
    EXPECT_EQ(c.time, baseTime);
    EXPECT_EQ(c.open, 2);
    EXPECT_EQ(c.high, 5);
    EXPECT_EQ(c.low, 1);
    EXPECT_EQ(c.close, 4);
    EXPECT_EQ(c.volume, 9);
}

// The precision comes from the prices as read, whatever way the file writes them.
TEST(ParseCsv, PriceDecimalsOfTheFile) {
    const struct {
        const char* name;
        const char* text;
        int want;
    } cases[] = {
        {"gold", "time,open,high,low,close\n1709633700,2046.30,2046.5,2045,2046.31\n", 2},
        {"whole numbers", "time,open,high,low,close\n1709633700,18000,18010,17990,18005\n", 2},
        {"yen", "time,open,high,low,close\n1709633700,151.234,151.24,151.2,151.23\n", 3},
        {"euro, one fine row among coarse",
         "time,open,high,low,close\n1709633700,1.08,1.09,1.08,1.08\n"
         "1709633760,1.08,1.09,1.08,1.08505\n",
         5},
        {"trailing zeros", "time,open,high,low,close\n1709633700,1.085000,1.086000,1.084,1.085\n",
         3},
        {"floats printed in full",
         "time,open,high,low,close\n1709633700,504.8599853515625,505.0,504.5,504.9100036621094\n",
         2},
        {"decimal commas", "time;open;high;low;close\n1709633700;1,08505;1,086;1,084;1,085\n", 5},
        {"rejected rows do not count",
         "time,open,high,low,close\n1709633700,1.5,2,1,1.5\nbad,1.123456,2,1,1.5\n", 2},
        {"nor repeated times that are dropped",
         "time,open,high,low,close\n1709633700,1.5,2,1,1.5\n1709633700,1.123456,2,1,1.5\n", 2},
        {"a fine price in a later row, out of order",
         "time,open,high,low,close\n1709633760,1.5,2,1,1.5\n1709633700,1.5,2,1,1.123\n", 3},
    };
    // Decimals are the most any kept price needs, and never fewer than 2. Trailing zeros do not
    // count (1.085000 needs 3), and a float written in full such as 504.8599853515625 counts as 2.
    // Rows rejected or dropped as repeats add nothing, and a kept row adds its digits wherever it
    // sits in the file.
    for (const auto& c : cases) {
        EXPECT_EQ(parseOk(c.text).priceDecimals, c.want) << c.name;
    }
}

// ---- Lines ----

TEST(ParseCsv, LineBreaksAndBlankLines) {
    const std::string rows[] = {"1709633760,2,2,2,2", "1709633700,1,1,1,1"};
    // Every break style meets every blank-line content. Blank lines are never counted as malformed
    // and raise no warning, and the two rows, written latest first, come out in time order.
    for (const std::string& brk : {"\n"s, "\r\n"s, "\r"s}) {
        for (const std::string& blank : {""s, "  \t"s, "\xC2\xA0\xE3\x80\x80"s, "\v\f"s}) {
            const std::string text = "time,open,high,low,close" + brk + blank + brk + rows[0] +
                                     brk + blank + brk + rows[1] + brk + blank + brk + brk;
            const ImportResult r = parseOk(text);
            EXPECT_EQ(timesOf(r), (std::vector<std::int64_t>{baseTime, baseTime + 60}));
            EXPECT_EQ(r.skipped, 0);
            EXPECT_TRUE(r.warnings.empty());
        }
    }
    // Mixed breaks in one file; a CR directly before an LF is one break, not two.
    const ImportResult mixed =
        parseOk("time,open,high,low,close\r1709633700,1,1,1,1\r\n\n1709633760,2,2,2,2\n\r");
    // One file mixes CR, CRLF and LF and ends with LF then CR, and none of its blank pieces counts
    // as a row.
    EXPECT_EQ(mixed.candles.size(), 2U);
    EXPECT_EQ(mixed.skipped, 0);
    // A quoted last cell ends at its mark, before the CR of a CRLF.
    const ImportResult quotedLast = parseOk(
        "time,open,high,low,close\r\n1709633700,1,2,0.5,\"1.5\"\r\n1709633760,1,2,0.5,\"1."
        "75\"\r\n");
    ASSERT_EQ(quotedLast.candles.size(), 2U);
    EXPECT_EQ(quotedLast.candles[0].close, 1.5);
    EXPECT_EQ(quotedLast.candles[1].close, 1.75);
    EXPECT_EQ(quotedLast.skipped, 0);
}

// In a file read with decimal commas a dot groups thousands, so "1.500" is fifteen
// hundred there, in a price past the sample as in the volume; the plain reading would
// make it one and a half. Pinned, so that a change either way shows.
TEST(ParseCsv, DotInDecimalCommaFileGroupsThousands) {
    std::string text = "time;open;high;low;close;volume\n";
    for (int i = 0; i < 300; ++i) {
        // The 300 leading rows settle the file on decimal commas, with volume "1.500" already read
        // as 1500. The final row then reads every "1.500" price the same way, and the readAs note
        // is the only one.
        text += std::to_string(baseTime + 60 * i) + ";1,5;2,5;0,5;1,5;1.500\n";
    }
    text += std::to_string(baseTime + 60 * 300) + ";1.500;1.500;1.500;1.500;0\n";
    const ImportResult r = parseOk(text);
    ASSERT_EQ(r.candles.size(), 301U);
    EXPECT_EQ(r.candles[0].close, 1.5);
    EXPECT_EQ(r.candles[0].volume, 1500);
    EXPECT_EQ(r.candles[300].close, 1500);
    EXPECT_EQ(r.readAs, std::vector<std::string>{"Decimal commas read"});
}

// ---- Sorting, duplicates and warnings ----

TEST(ParseCsv, EarlierRowWinsAmongEqualTimes) {
    // Opens 1 and 2 share baseTime; the one met first in the file is kept once the earlier-listed
    // later time is sorted behind it. The dropped repeat is reported as a warning, not counted in
    // skipped.
    const ImportResult r = parseOk(
        "time,open,high,low,close\n1709633760,9,9,9,9\n1709633700,1,1,1,1\n1709633700,2,2,2,2\n");
    ASSERT_EQ(r.candles.size(), 2U);
    EXPECT_EQ(timesOf(r), (std::vector<std::int64_t>{baseTime, baseTime + 60}));
    EXPECT_EQ(r.candles[0].open, 1);
    EXPECT_EQ(r.skipped, 0);
    EXPECT_EQ(r.warnings, std::vector<std::string>{"1 duplicate timestamp(s) removed."});
}

TEST(ParseCsv, WarningsInOrder) {
    // The malformed rows are the word time, high 0 below low 1, and a zero open, three in all. The
    // repeats are the second row at baseTime and the second at baseTime + 60, two. The malformed
    // row at baseTime is not counted again as a repeat, and the malformed warning comes first.
    const ImportResult r = parseOk(
        "time,open,high,low,close\n"
        "1709633700,1,1,1,1\nbad,1,1,1,1\n1709633700,2,2,2,2\n1709633700,1,0,1,1\n"
        "1709633760,1,1,1,1\n1709633760,3,3,3,3\n1709633820,0,1,1,1\n");
    EXPECT_EQ(r.warnings, (std::vector<std::string>{"3 malformed row(s) were skipped.",
                                                    "2 duplicate timestamp(s) removed."}));
    EXPECT_EQ(r.skipped, 3);
    ASSERT_EQ(r.candles.size(), 2U);
}

// A date column and a time column are read as one time (local, as the single-column
// text "2024-03-05 10:00" is); the Date and Time pairs both show.
TEST(ParseCsv, DateAndTimeColumnsCombined) {
    const ImportResult r = parseOk(
        "Date,Time,Open,High,Low,Close\n2024-03-05,10:00,1,1,1,1\n2024-03-05,10:01,2,2,2,2\n"
        "2024-03-06,10:00,3,3,3,3\n");
    constexpr std::int64_t localOffset = 2 * 3600;  // the test binary runs at UTC+2
    EXPECT_EQ(timesOf(r),
              (std::vector<std::int64_t>{1709632800 - localOffset, 1709632860 - localOffset,
                                         1709719200 - localOffset}));
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.readAs, std::vector<std::string>{"Date and time columns combined"});
    EXPECT_EQ(r.detectedColumns, (Columns{{"time", "date"},
                                          {"time", "time"},
                                          {"open", "open"},
                                          {"high", "high"},
                                          {"low", "low"},
                                          {"close", "close"}}));
    // A time column that never changes changes no day: it stays ignored.
    const ImportResult daily = parseOk(
        "Date,Time,Open,High,Low,Close\n2024-03-05,00:00,1,1,1,1\n2024-03-06,00:00,2,2,2,2\n");
    // With a constant time column the dates alone give exact multiples of 86400 with no local
    // offset, unlike the combined times above, and readAs stays empty.
    EXPECT_EQ(timesOf(daily), (std::vector<std::int64_t>{1709596800, 1709683200}));
    EXPECT_TRUE(daily.readAs.empty());
}

// Shuffled rows with many repeated times: the result must equal a stable sort of the
// file followed by keeping the first of every run.
// Small files and files beyond the sort's piece size (random, and descending with
// runs of equal times) come out in time order, the earliest row of a time kept.
TEST(ParseCsv, UnorderedFileSortsStably) {
    struct Case {
        int rows;
        int times;
        bool descending;
    };
    // Cases: 5000 rows over 1500 times at random, 300000 over 100000 at random, and 200000 falling
    // from 69999 to 0 in runs of two or three equal times.
    for (const Case c :
         {Case{5000, 1500, false}, Case{300000, 100000, false}, Case{200000, 70000, true}}) {
        SCOPED_TRACE(std::to_string(c.rows) + (c.descending ? " descending" : " random"));
        std::mt19937 rng(7);
        std::string text = "time,open,high,low,close,volume\n";
        std::vector<Candle> expected;
        for (int i = 0; i < c.rows; ++i) {
            // Descending: i × times / rows rises from 0 to times − 1, so the slot falls from times
            // − 1 to 0. Random: the fixed seed 7 makes the file the same on every run.
            const std::int64_t slot =
                c.descending ? c.times - 1 - (static_cast<std::int64_t>(i) * c.times / c.rows)
                             : static_cast<std::int64_t>(rng() % static_cast<unsigned>(c.times));
            const std::int64_t t = baseTime + 60 * slot;
            text += std::to_string(t) + ",1,1,1,1," + std::to_string(i) + "\n";
            // Volume holds the row number, so each kept candle shows which row of its time
            // survived.
            expected.push_back({t, 1, 1, 1, 1, static_cast<double>(i)});
        }
        // The reference is std::stable_sort followed by std::unique, which keeps the first of each
        // run of equal times.
        std::stable_sort(expected.begin(), expected.end(),
                         [](const Candle& a, const Candle& b) { return a.time < b.time; });
        const std::size_t rows = expected.size();
        expected.erase(
            std::unique(expected.begin(), expected.end(),
                        [](const Candle& a, const Candle& b) { return a.time == b.time; }),
            expected.end());
        const ImportResult r = parseOk(text);
        ASSERT_EQ(r.candles.size(), expected.size());
        // Mismatches are counted rather than asserted one by one, so a wrong order gives one
        // failure instead of hundreds of thousands.
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            wrong +=
                r.candles[i].time != expected[i].time || r.candles[i].volume != expected[i].volume;
        }
        EXPECT_EQ(wrong, 0U);
        // The only warning allowed is the count of removed repeats, so every generated row must
        // also parse as well formed.
        EXPECT_EQ(r.warnings, std::vector<std::string>{std::to_string(rows - expected.size()) +
                                                       " duplicate timestamp(s) removed."});
    }
}

// ---- Instrument ----

TEST(InstrumentFromFilename, DropsLastExtensionAndUppercases) {
    // Only the last extension is dropped, and only when text follows its dot: "name." and "a.."
    // keep theirs, while ".csv" leaves nothing. Letters written as escaped bytes are uppercased as
    // well.
    const std::pair<std::string, std::string> cases[] = {
        {"xauusd_m1.csv", "XAUUSD_M1"},
        {"EURUSD.2024.csv", "EURUSD.2024"},
        {"gold", "GOLD"},
        {".csv", ""},
        {"", ""},
        {"name.", "NAME."},
        {"a..", "A.."},
        {"stra\xC3\x9F"
         "e.tsv",
         "STRASSE"},
        {"\xC3\xA9tude.txt", "\xC3\x89TUDE"},
    };
    for (const auto& [file, instrument] : cases) {
        EXPECT_EQ(instrumentFromFilename(file), instrument) << file;
    }
    // parseCsv fills instrument from the filename it is given.
    EXPECT_EQ(parseOk("time,open,high,low,close\n1709633700,1,1,1,1", "xauusd_m1.csv").instrument,
              "XAUUSD_M1");
}

// ---- Number cells ----

TEST(ParseNumberCell, AcceptedForms) {
    // Beyond 53 bits integers round to nearest, ties to even: 2^53 + 1 is a tie and falls to 2^53,
    // and 2^53 + 3 rises to 2^53 + 4. At 2^64 the spacing is 4096, so + 2048 ties down to 2^64, +
    // 2049 goes up, and + 6144 ties up to + 8192. 255 hex F's round to 2^1020, and 54 binary ones
    // to 2^54.
    const std::pair<std::string, double> cases[] = {
        {"1.", 1},
        {".5", 0.5},
        {"+1.5", 1.5},
        {"-2", -2},
        {"007.5", 7.5},
        {"1e3", 1000},
        {"2.5E-3", 0.0025},
        {"1E+2", 100},
        {"2034.50", 2034.5},
        {"0.1", 0.1},
        {" 42\t", 42},
        {"\xC2\xA0"
         "3\xE3\x80\x80\xEF\xBB\xBF",
         3},
        {"1e-400", 0},
        {"-1e-400", 0},
        {"0." + std::string(400, '0') + "1", 0},
        {"1.7976931348623157e308", std::numeric_limits<double>::max()},
        {"0e99999999999999999999", 0},
        {"0x1F", 31},
        {"0XfF", 255},
        {"0o17", 15},
        {"0O0", 0},
        {"0b101", 5},
        {"0B" + std::string(54, '1'), 18014398509481984.0},  // 2^54 − 1 rounds up
        {"0xFFFFFFFFFFFFFFFF", 18446744073709551616.0},
        {"0x20000000000001", 9007199254740992.0},  // tie to even, down
        {"0x20000000000003", 9007199254740996.0},  // tie to even, up
        {"0x10000000000000800", 18446744073709551616.0},
        {"0x10000000000000801", 18446744073709555712.0},  // past 64 bits, just above the tie
        {"0x10000000000001800", 18446744073709559808.0},
        {"0x000000000000000000000000000001", 1},
        {"0x" + std::string(255, 'F'), std::ldexp(1.0, 1020)},
    };
    // Each cell must parse and match exactly. "1e-400" and "-1e-400" underflow to 0 rather than
    // failing, unlike "1e400" below, and prefix letters take either case.
    for (const auto& [cell, value] : cases) {
        const std::optional<double> got = parseNumberCell(cell);
        ASSERT_TRUE(got.has_value()) << cell;
        EXPECT_EQ(*got, value) << cell;
    }
}

// Short decimals take a shortcut past from_chars; both must round alike.
TEST(ParseNumberCell, AgreesWithFromChars) {
    // Fixed seed 11. Cells have an optional minus, 0 to 11 integer digits and 0 to 11 fraction
    // digits, at least one fraction digit when there are no integer digits, and in a fifth of
    // cases an exponent from −20 to 19.
    std::mt19937_64 rng(11);
    for (int i = 0; i < 20000; ++i) {
        std::string cell = rng() % 4 == 0 ? "-" : "";
        const int intDigits = static_cast<int>(rng() % 12);
        const int fracDigits = static_cast<int>(rng() % 12);
        for (int d = 0; d < intDigits; ++d) {
            cell += static_cast<char>('0' + rng() % 10);
        }
        if (fracDigits > 0 || intDigits == 0) {
            cell += '.';
            for (int d = 0; d < std::max(fracDigits, 1); ++d) {
                cell += static_cast<char>('0' + rng() % 10);
            }
        }
        if (rng() % 5 == 0) {
            cell += "e" + std::to_string(static_cast<int>(rng() % 40) - 20);
        }
        double expected = 0;
        std::from_chars(cell.data(), cell.data() + cell.size(), expected);
        const std::optional<double> got = parseNumberCell(cell);
        ASSERT_TRUE(got.has_value()) << cell;
        // Results must be bit-identical, and the first mismatch stops the loop.
        ASSERT_EQ(*got, expected) << cell;
    }
}

TEST(ParseNumberCell, RejectedForms) {
    // Rejected: infinity and NaN as spelled here, grouping or decimal commas, currency, percent,
    // quotes, underscores and inner spaces. So are magnitudes past the double range, a sign before
    // a prefix, hex fractions and exponents, and digits outside the base. More than 255 hex
    // digits, incomplete exponents, lone signs or dots, repeated dots or signs and the two escaped
    // multi-byte cells fail as well.
    const std::string cases[] = {"",
                                 " \t ",
                                 "Infinity",
                                 "inf",
                                 "-inf",
                                 "NaN",
                                 "nan",
                                 "1,234",
                                 "1234,56",
                                 "$5",
                                 "5%",
                                 "\"5\"",
                                 "1_000",
                                 "1 000",
                                 "1e400",
                                 "-1e400",
                                 "1" + std::string(400, '0'),
                                 "0x",
                                 "-0x10",
                                 "+0x10",
                                 "0x1.8",
                                 "0x1p3",
                                 "0o8",
                                 "0b2",
                                 "0x1g",
                                 "0x" + std::string(256, 'F'),
                                 "1e",
                                 "1e+",
                                 "e5",
                                 ".",
                                 "+",
                                 "-",
                                 "+-1",
                                 "1.2.3",
                                 "--1",
                                 "\xD9\xA1",
                                 "1\xE2\x80\x8B"};
    for (const std::string& cell : cases) {
        EXPECT_FALSE(parseNumberCell(cell).has_value()) << cell;
    }
}

}  // namespace
}  // namespace kvale
