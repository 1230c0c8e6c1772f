// Files in the layouts that data sources and trading platforms write, each read under
// UTC, under a zone five hours west of it (UTC−5 all year) and one three hours east. Local times
// move with the zone; times written in UTC, with an offset, as epoch counts or day first do not.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "computer_zone.h"
#include "core/data/civil_time.h"
#include "core/data/csv_cells.h"
#include "core/data/csv_import.h"
#include "core/data/csv_layout.h"
#include "core/data/date_time.h"

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace kvale {
namespace {

// Seconds since the epoch for a UTC civil time: whole days from daysFromCivil times 86400, plus
// the time of day. The headerless millisecond case pairs 1709633700000 with utc(2024, 3, 5, 10,
// 15), so that call gives 1709633700; the microsecond case pairs 1735689600000000 with utc(2025,
// 1, 1).
std::int64_t utc(std::int64_t year, int month, int day, int hour = 0, int minute = 0,
                 int second = 0) {
    return daysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// Parses on a fresh thread, whose zone caches start empty, with TZ set to `zone` (a test
// whose expectations depend on the computer's zone asks computerZoneCanBe first); the
// binary's own zone is put back afterwards.
std::variant<ImportResult, ParseError> parseInZone(const std::string& text, const char* zone,
                                                   const ParseOptions& options = {}) {
    // TZ is read before it is changed, so the binary's own value can be written back once the
    // parse is done.
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", zone);
    // Starts as an empty ParseError; the thread overwrites it with whatever the parse returns.
    std::variant<ImportResult, ParseError> answer = ParseError{};
    // The lambda captures by reference, and join() waits for the parse before TZ is restored, so
    // the whole parse runs under the zone set here.
    std::thread([&] {
        answer = parseCsvWithProgress(text, "eurusd_m1.csv", {}, nullptr, options);
    }).join();
    qputenv("TZ", saved);
    return answer;
}

// Sets only the offset for zone-less times. std::nullopt leaves those times in the computer's
// zone: in the ZoneChoice cases, 10:00 under Berlin reads as 09:00 UTC with nullopt and as 10:00
// with 0.
ParseOptions atOffset(std::optional<std::int64_t> seconds) {
    ParseOptions options;
    options.zonelessOffset = seconds;
    return options;
}

// One layout row: candles, first, last and lastClose are checked under each zone, readAs must
// match the notes exactly and in order, and lastVolume is checked only when set.
struct LayoutCase {
    const char* name;
    std::string text;
    std::size_t candles;
    std::int64_t first;  // UTC seconds when the computer's zone is UTC
    std::int64_t last;
    bool local;  // the times are local: five hours later under UTC−5
    double lastClose;
    std::vector<std::string> readAs;
    std::optional<double> lastVolume = std::nullopt;  // checked when given
};

// Parameterised over the LayoutCase table below.
class LayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Etc/GMT+5 follows the tz database's inverted sign: it is UTC−5, so a zone-less 10:15 there is
// 15:15 UTC, hence its shift of +5 hours. Etc/GMT-3 is UTC+3 and shifts by −3 hours. Times that
// carry their own zone move by nothing.
TEST_P(LayoutTest, ReadsUnderThreeZones) {
    const LayoutCase& c = GetParam();
    bool skipped = false;
    for (const auto& [zone, shift] : {std::pair{"UTC", 0}, std::pair{"Etc/GMT+5", 5 * 3600},
                                      std::pair{"Etc/GMT-3", -3 * 3600}}) {
        SCOPED_TRACE(zone);
        // A zone the computer cannot take is passed over instead of ending the test, so the other
        // zones still run; the skip is reported once, after the loop.
        if (!testing_zone::computerZoneCanBe(zone)) {
            skipped = true;
            continue;
        }
        // Each zone parses the same text on a fresh thread under that TZ.
        const auto answer = parseInZone(c.text, zone);
        // A parse error ends this test with both the short message and its reason.
        if (const auto* error = std::get_if<ParseError>(&answer)) {
            FAIL() << error->error << "\n" << error->reason;
        }
        const ImportResult& r = std::get<ImportResult>(answer);
        // Asserted first because front() and back() below need a non-empty vector.
        ASSERT_EQ(r.candles.size(), c.candles);
        // For a local case under UTC−5 the expectation is first + 18000 seconds; under UTC+3 it is
        // first − 10800.
        const std::int64_t moved = c.local ? shift : 0;
        EXPECT_EQ(r.candles.front().time, c.first + moved);
        EXPECT_EQ(r.candles.back().time, c.last + moved);
        EXPECT_EQ(r.candles.back().close, c.lastClose);
        EXPECT_EQ(r.skipped, 0);
        // The streamed front() is evaluated only when the expectation fails, which happens only
        // when warnings is non-empty.
        EXPECT_TRUE(r.warnings.empty()) << r.warnings.front();
        EXPECT_EQ(r.readAs, c.readAs);
        // Checked only for cases that name a last volume, such as suffixed, grouped, tick or
        // up-plus-down volumes.
        if (c.lastVolume) {
            EXPECT_EQ(r.candles.back().volume, *c.lastVolume);
        }
    }
    // Reported after the loop, so checks made under the zones that could be set still count.
    if (skipped) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
}

// Expected readAs for files read without any note.
const std::vector<std::string> noNotes;
// Expected readAs for headerless files that need no further note.
const std::vector<std::string> byPosition = {"No header: columns read by position"};

// The generator names each test after its case, so names must stay unique and use only letters,
// digits and underscores. Worked examples: the GMT+0100 case reads 23:58 on 4 March as 22:58 UTC
// and its last row, 01:00 on 5 March, as utc(2024, 3, 5); the day-first Date,Time case reads
// 13/03/2024 00:00 as 13 March; the quoted daily case sorts newest-first rows and reads the last
// volume "4.29M" as 4290000; a nanosecond count 1709633820123456789.0 reads as 10:17.
INSTANTIATE_TEST_SUITE_P(
    Table, LayoutTest,
    ::testing::Values(
        LayoutCase{"Mt4Headerless",
                   "2024.03.05,10:15,1.08512,1.08520,1.08505,1.08515,123\n"
                   "2024.03.05,10:16,1.08515,1.08530,1.08510,1.08525,98\n"
                   "2024.03.05,10:17,1.08525,1.08540,1.08520,1.08535,77\n",
                   3,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 17),
                   true,
                   1.08535,
                   {"No header: columns read by position", "Date and time columns combined"}},
        LayoutCase{
            "Mt5Tabs",
            "<DATE>\t<TIME>\t<OPEN>\t<HIGH>\t<LOW>\t<CLOSE>\t<TICKVOL>\t<VOL>\t<SPREAD>\n"
            "2024.03.05\t10:15:00\t1.08512\t1.08520\t1.08505\t1.08515\t57\t0\t3\n"
            "2024.03.05\t10:16:00\t1.08515\t1.08530\t1.08510\t1.08525\t61\t0\t3\n",
            2,
            utc(2024, 3, 5, 10, 15),
            utc(2024, 3, 5, 10, 16),
            true,
            1.08525,
            {"Tick volume used (real volume is all zero)", "Date and time columns combined"}},
        LayoutCase{"DukascopyGmtTime",
                   "Gmt time,Open,High,Low,Close,Volume\n"
                   "04.03.2024 23:58:00.000,1.0851,1.0852,1.0850,1.0851,10.5\n"
                   "04.03.2024 23:59:00.000,1.0851,1.0853,1.0850,1.0852,11.5\n"
                   "05.03.2024 00:00:00.000,1.0852,1.0854,1.0851,1.0853,12.5\n",
                   3,
                   utc(2024, 3, 4, 23, 58),
                   utc(2024, 3, 5),
                   false,
                   1.0853,
                   {"Dates read day first"}},
        LayoutCase{"DukascopyLocalTime",
                   "Local time,Open,High,Low,Close,Volume\n"
                   "04.03.2024 23:58:00.000 GMT+0100,1.0851,1.0852,1.0850,1.0851,10\n"
                   "04.03.2024 23:59:00.000 GMT+0100,1.0851,1.0853,1.0850,1.0852,11\n"
                   "05.03.2024 00:00:00.000 GMT+0100,1.0851,1.0853,1.0850,1.0852,11\n"
                   "05.03.2024 01:00:00.000 GMT+0100,1.0851,1.0853,1.0850,1.0854,11\n",
                   4,
                   utc(2024, 3, 4, 22, 58),
                   utc(2024, 3, 5),
                   false,
                   1.0854,
                   {"Dates read day first"}},
        LayoutCase{"HistDataSemicolons",
                   "20240305 101500;1.085120;1.085200;1.085050;1.085150;0\n"
                   "20240305 101600;1.085150;1.085300;1.085100;1.085250;0\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), true, 1.08525, byPosition},
        LayoutCase{"BinanceKlinesHeaderless",
                   "1709633700000,62000.01,62100.00,61900.00,62050.00,12.5,1709633759999,"
                   "775000.0,100,6.2,385000.0,0\n"
                   "1709633760000,62050.00,62150.00,62000.00,62100.50,8.25,1709633819999,"
                   "512000.0,80,4.1,254000.0,0\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), false, 62100.5, byPosition},
        LayoutCase{"BinanceMicroseconds",
                   "1735689600000000,93576.00,93610.93,93537.50,93610.93,8.21827,"
                   "1735689659999999,768978.5,1211,4.91,459474.9,0\n",
                   1, utc(2025, 1, 1), utc(2025, 1, 1), false, 93610.93, byPosition},
        LayoutCase{"BinanceWithHeader",
                   "open_time,open,high,low,close,volume,close_time,quote_volume,count,"
                   "taker_buy_volume,taker_buy_quote_volume,ignore\n"
                   "1709633700000,62000.01,62100.00,61900.00,62050.00,12.5,1709633759999,"
                   "775000.0,100,6.2,385000.0,0\n",
                   1, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 15), false, 62050, noNotes},
        LayoutCase{"FirstRateHeaderless",
                   "2024-03-05 10:15:00,173.03,173.10,172.98,173.05,1200\n"
                   "2024-03-05 10:16:00,173.05,173.20,173.01,173.15,900\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), true, 173.15, byPosition},
        LayoutCase{"Stooq",
                   "<TICKER>,<PER>,<DATE>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>,<OPENINT>\n"
                   "EURUSD,1,20240305,101500,1.08512,1.0852,1.08505,1.08515,0,0\n"
                   "EURUSD,1,20240305,101600,1.08515,1.0853,1.0851,1.08525,0,0\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   true,
                   1.08525,
                   {"Date and time columns combined"}},
        LayoutCase{"DateTimeColumnsDayFirst",
                   "Date,Time,Open,High,Low,Close,Volume\n"
                   "12/03/2024,23:58,1,2,0.5,1.5,10\n"
                   "12/03/2024,23:59,1,2,0.5,1.5,10\n"
                   "13/03/2024,00:00,1,2,0.5,1.25,10\n",
                   3,
                   utc(2024, 3, 12, 23, 58),
                   utc(2024, 3, 13),
                   false,
                   1.25,
                   {"Date and time columns combined", "Dates read day first"}},
        LayoutCase{"DailyDayFirst",
                   "Date,Open,High,Low,Close\n29/02/2024,1,2,0.5,1.5\n01/03/2024,1,2,0.5,1.75\n",
                   2,
                   utc(2024, 2, 29),
                   utc(2024, 3, 1),
                   false,
                   1.75,
                   {"Dates read day first"}},
        LayoutCase{"PandasUnnamedIndex",
                   ",open,high,low,close,volume\n"
                   "2024-03-04 00:00:00,2000.5,2001,1999.5,2000.75,3\n"
                   "2024-03-04 00:01:00,2000.75,2002,2000,2001.5,4\n",
                   2,
                   utc(2024, 3, 4),
                   utc(2024, 3, 4, 0, 1),
                   true,
                   2001.5,
                   {"Unnamed first column read as time"}},
        LayoutCase{"RWriteCsv",
                   "\"\",\"Open\",\"High\",\"Low\",\"Close\"\n"
                   "\"2007-01-02\",50.0397819115463,50.1137678,49.9,50.1\n"
                   "\"2007-01-03\",50.2305223224036,50.4227,50.0705,50.4\n",
                   2,
                   utc(2007, 1, 2),
                   utc(2007, 1, 3),
                   false,
                   50.4,
                   {"Unnamed first column read as time"}},
        LayoutCase{"RWriteZoo",
                   "\"Index\",\"Open\",\"High\",\"Low\",\"Close\"\n"
                   "\"2007-01-02\",50.0397819115463,50.1137678,49.9,50.1\n"
                   "\"2007-01-03\",50.2305223224036,50.4227,50.0705,50.4\n",
                   2, utc(2007, 1, 2), utc(2007, 1, 3), false, 50.4, noNotes},
        LayoutCase{"QuotedCells",
                   "\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Note\"\n"
                   "\"2024-03-05T10:15:00Z\",\"1.5\",\"2\",\"1\",\"1.5\",\"a, \"\"b\"\"\"\n"
                   "\"2024-03-05T10:16:00Z\",\"1.5\",\"2\",\"1\",\"1.75\",\"\"\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), false, 1.75, noNotes},
        LayoutCase{"DecimalCommaTabs",
                   "Time\tOpen\tHigh\tLow\tClose\tVolume\n"
                   "2024-03-05T10:15:00Z\t1.234,5\t1.240,25\t1.230,0\t1.235,75\t1,5\n",
                   1,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 15),
                   false,
                   1235.75,
                   {"Decimal commas read"}},
        LayoutCase{"TickerDateTimeColumns",
                   "<TICKER>,<DTYYYYMMDD>,<TIME>,<OPEN>,<HIGH>,<LOW>,<CLOSE>,<VOL>\n"
                   "EURUSD,20240305,101500,1.08512,1.0852,1.08505,1.08515,12\n"
                   "EURUSD,20240305,101600,1.08515,1.0853,1.0851,1.08525,9\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   true,
                   1.08525,
                   {"Date and time columns combined"}},
        LayoutCase{"LastForCloseSpacedHeader",
                   "Date, Time, Open, High, Low, Last, Volume, NumberOfTrades\n"
                   "2024/3/5, 10:15:00, 5130.25, 5131.00, 5129.75, 5130.50, 1234, 300\n"
                   "2024/3/5, 10:16:00, 5130.50, 5131.25, 5130.00, 5131.00, 987, 200\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   true,
                   5131,
                   {"Date and time columns combined"}},
        LayoutCase{"LastWithChangeColumns",
                   "Time,Open,High,Low,Last,Change,%Chg,Volume\n"
                   "03/05/2024 10:15,5130.25,5131.00,5129.75,5130.50,+0.25,+0.00%,1234\n"
                   "03/05/2024 10:16,5130.50,5131.25,5130.00,5131.25,+0.75,+0.01%,987\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), true, 5131.25, noNotes},
        LayoutCase{"WindowStartNanoseconds",
                   "ticker,volume,open,close,high,low,window_start,transactions\n"
                   "AAPL,4930,200.29,200.5,200.63,200.29,1709633700000000000,129\n"
                   "AAPL,1815,200.39,200.41,200.45,200.39,1709633760000000000,57\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), false, 200.41, noNotes},
        LayoutCase{"SpreadsheetSeparatorHint",
                   "SEP=\t\nDate\tOpen\tHigh\tLow\tClose\tVolume\n"
                   "2024-03-05 10:15\t1.08512\t1.0852\t1.08505\t1.08515\t12\n"
                   "2024-03-05 10:16\t1.08515\t1.0853\t1.0851\t1.08525\t9\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   true,
                   1.08525,
                   {"1 line at the top passed over"}},
        LayoutCase{"NotesAboveHeaderlessRows",
                   "# EURUSD M1\n\n# exported 2024-03-06\n"
                   "2024.03.05,10:15,1.08512,1.08520,1.08505,1.08515,123\n"
                   "2024.03.05,10:16,1.08515,1.08530,1.08510,1.08525,98\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   true,
                   1.08525,
                   {"3 lines at the top passed over", "No header: columns read by position",
                    "Date and time columns combined"}},
        LayoutCase{"HeaderWrittenAsNote",
                   "# Instrument: EURUSD\n#  time,close,open,high,low\n"
                   "1709633700,1.08515,1.08512,1.0852,1.08505\n"
                   "1709633760,1.08525,1.08515,1.0853,1.0851\n",
                   2,
                   utc(2024, 3, 5, 10, 15),
                   utc(2024, 3, 5, 10, 16),
                   false,
                   1.08525,
                   {"2 lines at the top passed over"}},
        LayoutCase{"FloatEpochSeconds",
                   "Timestamp,Open,High,Low,Close,Volume_(BTC)\n"
                   "1709633700.0,62000.5,62010,61990.5,62005,1.5\n"
                   "1709633760.0,62005,62020,62000,62010.25,0.5\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), false, 62010.25, noNotes},
        LayoutCase{"FractionEpochsOfEveryLength",
                   "time,open,high,low,close\n1709633700999.5,1,2,0.5,1.5\n"
                   "1709633760000000.25,1,2,0.5,1.5\n1709633820123456789.0,1,2,0.5,1.25\n",
                   3, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 17), false, 1.25, noNotes},
        LayoutCase{"NanosecondEpochs",
                   "time,open,high,low,close\n1709633700000000000,1,2,0.5,1.5\n"
                   "1709633760123456789,1,2,0.5,1.25\n",
                   2, utc(2024, 3, 5, 10, 15), utc(2024, 3, 5, 10, 16), false, 1.25, noNotes},
        // The second wave: what data libraries, charting sites and broker APIs write.
        LayoutCase{"YFinanceThreeHeaderRows",
                   "Price,Close,High,Low,Open,Volume\n"
                   "Ticker,SPY,SPY,SPY,SPY,SPY\n"
                   "Datetime,,,,,\n"
                   "2024-03-04 00:00:00+00:00,504.86,505.10,504.20,504.50,8100\n"
                   "2024-03-04 00:01:00+00:00,504.90,505.00,504.70,504.86,7300\n",
                   2,
                   utc(2024, 3, 4),
                   utc(2024, 3, 4, 0, 1),
                   false,
                   504.90,
                   {"Ticker and index rows under the header passed over"},
                   7300},
        LayoutCase{"CryptoDataDownloadUrlLine",
                   "https://www.CryptoDataDownload.com\n"
                   "unix,date,symbol,open,high,low,close,Volume BTC,Volume USDT,tradecount\n"
                   "1709510460000,2024-03-04 00:01:00,BTC/USDT,63120.5,63150.0,63100.0,63140.2,"
                   "12.5,789000.1,350\n"
                   "1709510400000,2024-03-04 00:00:00,BTC/USDT,63100.0,63130.0,63090.0,63120.5,"
                   "10.25,647000.3,300\n",
                   2,
                   utc(2024, 3, 4),
                   utc(2024, 3, 4, 0, 1),
                   false,
                   63140.2,
                   {"1 line at the top passed over"},
                   12.5},
        LayoutCase{"InvestingQuotedGroupedDaily",
                   "\"Date\",\"Price\",\"Open\",\"High\",\"Low\",\"Vol.\",\"Change %\"\n"
                   "\"02/09/2024\",\"3,943.76\",\"3,941.34\",\"3,950.00\",\"3,930.12\",\"4.29M\","
                   "\"0.11%\"\n"
                   "\"02/08/2024\",\"3,939.42\",\"3,920.00\",\"3,945.50\",\"3,915.25\",\"512.3K\","
                   "\"0.05%\"\n",
                   2,
                   utc(2024, 2, 8),
                   utc(2024, 2, 9),
                   false,
                   3943.76,
                   {"Thousands separators read"},
                   4290000},
        LayoutCase{"PolygonAggregates",
                   "v,vw,o,c,h,l,t,n\n"
                   "8100.0,173.1089,173.0,173.163,173.1648,172.9988,1709510400000,81\n"
                   "5200.0,173.2000,173.163,173.25,173.30,173.10,1709510460000,60\n",
                   2, utc(2024, 3, 4), utc(2024, 3, 4, 0, 1), false, 173.25, noNotes, 5200},
        LayoutCase{"DatabentoTsEvent",
                   "ts_event,rtype,publisher_id,instrument_id,open,high,low,close,volume,symbol\n"
                   "2024-03-04T00:00:00.000000000Z,33,1,42140864,5100.000000000,5101.250000000,"
                   "5099.750000000,5100.500000000,812,ESH4\n"
                   "2024-03-04T00:01:00.000000000Z,33,1,42140864,5100.500000000,5102.000000000,"
                   "5100.250000000,5101.750000000,640,ESH4\n",
                   2, utc(2024, 3, 4), utc(2024, 3, 4, 0, 1), false, 5101.75, noNotes, 640},
        LayoutCase{"BrokerBarsTwoSpaces",
                   "date,open,high,low,close,volume\n"
                   "20240304  00:00:00,5100.25,5101.00,5099.50,5100.75,120\n"
                   "20240304  00:01:00,5100.75,5101.50,5100.00,5101.25,95\n",
                   2, utc(2024, 3, 4), utc(2024, 3, 4, 0, 1), true, 5101.25, noNotes, 95},
        LayoutCase{"BrokerBarsZoneName",
                   "date,open,high,low,close,volume\n"
                   "20240303 19:00:00 US/Eastern,5100.25,5101.00,5099.50,5100.75,120\n"
                   "20240303 19:01:00 US/Eastern,5100.75,5101.50,5100.00,5101.25,95\n",
                   2, utc(2024, 3, 4), utc(2024, 3, 4, 0, 1), false, 5101.25, noNotes, 95},
        LayoutCase{"SevenNamesEightCells",
                   "Date,Open,High,Low,Close,Volume,OpenInterest\n"
                   "2024-03-04,00:00:00,3600.00,3603.43,3598.10,3601.20,81,0\n"
                   "2024-03-04,00:01:00,3601.20,3604.00,3600.00,3602.50,64,0\n",
                   2,
                   utc(2024, 3, 4),
                   utc(2024, 3, 4, 0, 1),
                   true,
                   3602.5,
                   {"Date and time in two cells under one name"},
                   64},
        LayoutCase{"Mt5PythonTickVolume",
                   ",time,open,high,low,close,tick_volume,spread,real_volume\n"
                   "0,2024-03-04 00:00:00,1.08512,1.08520,1.08505,1.08515,57,3,0\n"
                   "1,2024-03-04 00:01:00,1.08515,1.08530,1.08510,1.08525,61,3,0\n",
                   2,
                   utc(2024, 3, 4),
                   utc(2024, 3, 4, 0, 1),
                   true,
                   1.08525,
                   {"Tick volume used (real volume is all zero)"},
                   61},
        LayoutCase{"TradeStationUpDown",
                   "\"Date\",\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Up\",\"Down\"\n"
                   "03/04/2024,09:31,5100.25,5101.00,5099.50,5100.75,60,40\n"
                   "03/04/2024,09:32,5100.75,5101.50,5100.00,5101.25,50,45\n",
                   2,
                   utc(2024, 3, 4, 9, 31),
                   utc(2024, 3, 4, 9, 32),
                   true,
                   5101.25,
                   {"Volume read as up plus down volume", "Date and time columns combined"},
                   95}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// Two columns read as the joined text would be, also over a daylight-saving change,
// whatever the date form; and a day-first pair as UTC.
TEST(DateAndTimeColumns, EqualTheJoinedText) {
    // 31 March 2024 is when Europe/Berlin moves its clocks from 02:00 to 03:00, so 02:30 and
    // 02:30:15 have no ordinary Berlin reading. The test only asks that the two-column form and
    // the joined form agree, whatever each makes of them.
    const char* const dates[] = {"2024.03.31", "2024-03-31", "2024/03/31", "31-Mar-2024"};
    // The times mix minutes only, seconds, a fraction, a one-digit hour and a 12-hour form.
    const char* const times[] = {"00:00", "01:59",    "2:30",       "02:30:15",
                                 "03:00", "23:59:59", "10:15:00.5", "12:00 PM"};
    for (const char* date : dates) {
        std::string split = "Date,Time,Open,High,Low,Close\n";
        std::string joined = "Time,Open,High,Low,Close\n";
        // Each row gets its own close, 1 to 8, so candles from the two parses can be matched on it
        // as well as on time.
        int close = 1;
        for (const char* time : times) {
            const std::string prices = ",1,2,0.5," + std::to_string(close++) + "\n";
            // The same date and time, written into two cells and into one cell separated by a
            // space.
            split += std::string(date) + "," + time + prices;
            joined += std::string(date) + " " + time + prices;
        }
        // New York has already changed its clocks by 31 March, so its rows are ordinary local
        // times, while Berlin's straddle the change.
        for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
            // There is no computerZoneCanBe check here: only agreement between the two forms is
            // tested, not particular times.
            const auto a = parseInZone(split, zone);
            const auto b = parseInZone(joined, zone);
            ASSERT_TRUE(std::holds_alternative<ImportResult>(a)) << date;
            ASSERT_TRUE(std::holds_alternative<ImportResult>(b)) << date;
            const auto& ra = std::get<ImportResult>(a);
            const auto& rb = std::get<ImportResult>(b);
            // The counts must match before the pairs are compared index by index.
            ASSERT_EQ(ra.candles.size(), rb.candles.size()) << date << " " << zone;
            for (std::size_t i = 0; i < ra.candles.size(); ++i) {
                EXPECT_EQ(ra.candles[i].time, rb.candles[i].time) << date << " " << zone;
                EXPECT_EQ(ra.candles[i].close, rb.candles[i].close) << date << " " << zone;
            }
            // The refused rows must match too, so a row one form refuses the other must refuse as
            // well.
            EXPECT_EQ(ra.skipped, rb.skipped);
        }
    }
}

// The day-first decision looks at the whole file, not only its start, and a file that
// never decides keeps the single-cell reading.
TEST(DayFirstDecision, WholeFileAndUndecided) {
    // Rows 0 to 499 repeat the minutes 10 to 59 of 05/03/2024 ten times each; only the last row,
    // 13/03/2024, cannot be month first.
    std::string text = "Time,Open,High,Low,Close\n";
    for (int row = 0; row < 500; ++row) {
        text += "05/03/2024 10:" + std::to_string(10 + row % 50) + ",1,2,0.5,1\n";
    }
    // 13 can only be a day, and this row comes after 500 others, so the decision must look that
    // far.
    text += "13/03/2024 10:00,1,2,0.5,1\n";
    // Read under UTC, where day first makes the first row utc(2024, 3, 5, 10, 10).
    const auto decided = parseInZone(text, "UTC");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(decided));
    // 50 distinct minutes, each kept once after duplicates are dropped, plus the 13 March row: 51.
    ASSERT_EQ(std::get<ImportResult>(decided).candles.size(), 51U);
    EXPECT_EQ(std::get<ImportResult>(decided).candles.front().time, utc(2024, 3, 5, 10, 10));

    // One day only: month first, local, as a single cell reads it.
    bool skipped = false;
    // Under UTC−5 the two rows read month first: 3 May 10:00 local is 15:00 UTC, and no day-first
    // note is given.
    if (testing_zone::computerZoneCanBe("Etc/GMT+5")) {
        const auto single = parseInZone(
            "Time,Open,High,Low,Close\n05/03/2024 10:00,1,2,0.5,1\n"
            "05/03/2024 10:01,1,2,0.5,1\n",
            "Etc/GMT+5");
        ASSERT_TRUE(std::holds_alternative<ImportResult>(single));
        ASSERT_EQ(std::get<ImportResult>(single).candles.size(), 2U);
        EXPECT_EQ(std::get<ImportResult>(single).candles.front().time, utc(2024, 5, 3, 15));
        EXPECT_TRUE(std::get<ImportResult>(single).readAs.empty());
    } else {
        skipped = true;
    }

    // Month-first days move the second number: they stay month first.
    if (testing_zone::computerZoneCanBe("UTC")) {
        // 03/05 to 03/06 moves the second number across a midnight, the pattern of month-first
        // dates, so the last row is 6 March 00:01.
        const auto monthFirst = parseInZone(
            "Time,Open,High,Low,Close\n03/05/2024 23:59,1,2,0.5,1\n"
            "03/06/2024 00:00,1,2,0.5,1\n03/06/2024 00:01,1,2,0.5,1\n",
            "UTC");
        ASSERT_TRUE(std::holds_alternative<ImportResult>(monthFirst));
        ASSERT_EQ(std::get<ImportResult>(monthFirst).candles.size(), 3U);
        EXPECT_EQ(std::get<ImportResult>(monthFirst).candles.back().time, utc(2024, 3, 6, 0, 1));
    } else {
        skipped = true;
    }
    // The skip is reported only after both parts have run.
    if (skipped) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
}

// Decimal commas only when the prices leave no doubt; never in a comma-separated file.
TEST(DecimalCommas, OnlyWhenPricesAgree) {
    // Semicolon-separated: the first row writes decimal points and the second decimal commas. The
    // prices disagree, so no decimal-comma reading is chosen and the comma row is refused, leaving
    // one candle and one skipped row.
    const auto doubt = parseCsv(
        "time;open;high;low;close\n1709633700;1.085;1.086;1.084;1.085\n"
        "1709633760;1,085;1,086;1,084;1,085\n",
        "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(doubt));
    ASSERT_EQ(std::get<ImportResult>(doubt).candles.size(), 1U);
    EXPECT_EQ(std::get<ImportResult>(doubt).candles.front().close, 1.085);
    EXPECT_EQ(std::get<ImportResult>(doubt).skipped, 1);
    // In a comma-separated file a quoted "1,5" is read neither as a decimal comma nor as grouped
    // thousands, and the file fails to parse.
    const auto comma =
        parseCsv("time,open,high,low,close\n1709633700,\"1,5\",2,1,\"1,5\"\n", "x.csv");
    ASSERT_TRUE(std::holds_alternative<ParseError>(comma));
}

// Files that still cannot be read keep their messages, with the first line as reason.
// Counts with a fraction are read at file level only: the cell rules refuse them, and
// that is what lets the file level read them without changing any text those read.
TEST(FractionEpochs, CellRulesRefuseThem) {
    // Seconds, milliseconds, microseconds and nanoseconds with a fraction, plus a 12-digit count
    // with a fraction.
    for (const char* cell : {"1709633700.0", "1709633700999.5", "1709633760000000.25",
                             "1709633820123456789.0", "170963370000.5"}) {
        // has_value must be false; the file level reads these instead, as the
        // FractionEpochsOfEveryLength layout shows.
        EXPECT_FALSE(parseTimeCell(cell).has_value()) << cell;
    }
}

TEST(Unreadable, KeepsMessagesWithReason) {
    // Price is taken for the close, as in the quoted daily layout whose Price column is its close,
    // so the reason names only the time, the high and the low as missing.
    const auto answer = parseCsv("Price,Open\n1,2\n", "x.csv");
    ASSERT_TRUE(std::holds_alternative<ParseError>(answer));
    EXPECT_EQ(std::get<ParseError>(answer).error,
              "Could not detect required columns (time, open, high, low, close). Check your CSV "
              "headers.");
    EXPECT_EQ(std::get<ParseError>(answer).reason,
              "No column for the time, the high and the low. First line: Price,Open");
    // A single 100-character name: the reason quotes it cut to 40 characters and the first line
    // cut to 80, each ending in an ellipsis.
    const auto longLine = parseCsv(std::string(100, 'x') + "\n", "x.csv");
    EXPECT_EQ(std::get<ParseError>(longLine).reason,
              "No column for the time, the open, the high, the low and the close: \"" +
                  std::string(40, 'x') + "…\" is not a name this program reads. First line: " +
                  std::string(80, 'x') + "…");
    // The roles missing and the names not read, in the file's own spelling.
    const auto shut = parseCsv("Date,Shut,Volume,Open,High,Low,Ask Size\n", "x.csv");
    EXPECT_EQ(std::get<ParseError>(shut).reason,
              "No column for the close: \"Shut\", \"Ask Size\" are not names this program "
              "reads. First line: Date,Shut,Volume,Open,High,Low,Ask Size");
    // A file without a header is not told to check its headers.
    const auto row = parseCsv("1709633700,1,2\n1709633760,1,2\n", "x.csv");
    EXPECT_EQ(std::get<ParseError>(row).error,
              "Could not read the columns: the file has no header, and its first line is not a "
              "time followed by open, high, low and close.");
    EXPECT_EQ(std::get<ParseError>(row).reason, "First line: 1709633700,1,2");
    // A headerless file whose rows never make a candle.
    const auto none = parseCsv("2024.03.05,10:15,1,2,0.5,1\n", "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(none));
    // The header is read, but the only row has the time "x", so no candle is made.
    const auto bad = parseCsv("time,open,high,low,close\nx,1,2,3,4\n", "x.csv");
    EXPECT_EQ(std::get<ParseError>(bad).error, "No valid candles parsed.");
    // Notes at the top with no columns after them still name the file's first line; a
    // blank first line is the header, as ever.
    for (const char* text : {"# a\n# b\n", "\n\n", "# a\nPrice,Open\n1,2\n",
                             "\ntime,open,high,low,close\n1709633700,1,2,0.5,1.5\n"}) {
        const auto notes = parseCsv(text, "x.csv");
        ASSERT_TRUE(std::holds_alternative<ParseError>(notes)) << text;
        EXPECT_NE(std::get<ParseError>(notes).reason.find("First line: "), std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// Prices read during the walk over a row equal parseNumberCell on the cell, quoted or
// not, for every shape a cell may take.
TEST(RowReading, PricesEqualTheCellReading) {
    // The shapes a price cell may take: signs, leading and trailing dots, hex, exponents, spaces,
    // quotes whole and unmatched, empty cells, long digit runs and stray characters. Whatever
    // parseNumberCell makes of each after unquoting, the row reader must make the same.
    const char* const shapes[] = {"1",
                                  "2.5",
                                  "-3.25",
                                  "+4.",
                                  ".5",
                                  "0x1F",
                                  "1e3",
                                  " 6 ",
                                  "7.0 ",
                                  "\"8\"",
                                  "\"9.5",
                                  "\"\"",
                                  "",
                                  "abc",
                                  "1.2.3",
                                  "00012",
                                  "123456789012345",
                                  "1234567890123456",
                                  "0.1234567890123456",
                                  "\"-2.5\"",
                                  "\"3\"x",
                                  "1\"\""};
    // A fixed seed gives the same 3000 rows on every run.
    std::mt19937 rng(5);
    std::string text = "time,open,high,low,close,volume\n";
    // The five cells of each random row, kept so the expected candle can be computed afterwards.
    std::vector<std::array<std::string, 5>> rows;
    for (int i = 0; i < 3000; ++i) {
        // Open, high, low, close and volume, in header order.
        std::array<std::string, 5> cells;
        for (auto& cell : cells) {
            cell = shapes[rng() % std::size(shapes)];
        }
        // Random row i sits at minute i, and its plain partner 30 seconds later, so times stay
        // distinct and in file order.
        text += std::to_string(1709633700 + 60 * i);
        for (const auto& cell : cells) {
            text += "," + cell;
        }
        // A plain row after each: a file mostly refused is refused as a whole.
        text += "\n" + std::to_string(1709633700 + 60 * i + 30) + ",1,1,1,1,1\n";
        rows.push_back(cells);
    }
    // The plain partners make at least half the rows readable, so the file as a whole is never
    // refused.
    const auto answer = parseCsv(text, "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
    const auto& candles = std::get<ImportResult>(answer).candles;
    // Strips one pair of enclosing quotes, as a CSV cell is read: "\"9.5" keeps its quote and
    // "\"\"" becomes empty.
    auto unquoted = [](const std::string& cell) {
        if (cell.size() >= 2 && cell.front() == '"' && cell.back() == '"') {
            return cell.substr(1, cell.size() - 2);
        }
        return cell;
    };
    // Index of the next candle expected in the result.
    std::size_t next = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::array<std::optional<double>, 5> v;
        for (std::size_t c = 0; c < 5; ++c) {
            // The reading the parser must match, applied to the cell with its quotes removed.
            v[c] = parseNumberCell(unquoted(rows[i][c]));
        }
        // The test's model of a kept random row: open, high, low and close must read, high must
        // not be below low, and open and close must be above zero. A refused row leaves only its
        // plain partner.
        if (!v[0] || !v[1] || !v[2] || !v[3] || *v[1] < *v[2] || *v[0] <= 0 || *v[3] <= 0) {
            ++next;  // the plain row
            continue;
        }
        ASSERT_LT(next, candles.size());
        const Candle& got = candles[next];
        // Steps past the random row's candle and its plain partner's.
        next += 2;
        EXPECT_EQ(got.time, 1709633700 + 60 * static_cast<std::int64_t>(i));
        EXPECT_EQ(got.open, *v[0]) << rows[i][0];
        EXPECT_EQ(got.high, *v[1]) << rows[i][1];
        EXPECT_EQ(got.low, *v[2]) << rows[i][2];
        EXPECT_EQ(got.close, *v[3]) << rows[i][3];
        // An unreadable or empty volume reads as 0 and keeps the row.
        EXPECT_EQ(got.volume, v[4].value_or(0.0)) << rows[i][4];
    }
    // Every candle must be accounted for, with none left over.
    EXPECT_EQ(next, candles.size());
}

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// A file large enough to be read in stretches on several threads gives what one pass
// gives: rows in file order, the first of equal times kept, every count the same.
TEST(LargeFile, StretchesJoinAsOnePass) {
    // Times fall on 150000 minutes for 200000 rows, so duplicates are certain, and about one row
    // in 50 gets the time "bad".
    std::mt19937 rng(3);
    // CRLF line ends and a 40-character note per row push the text past the size asserted below.
    std::string text = "time,open,high,low,close,volume,note\r\n";
    std::vector<Candle> expected;
    std::int64_t skipped = 0;
    const std::string note(40, 'n');
    for (int i = 0; i < 200000; ++i) {
        const std::int64_t t = 1709633700 + 60 * static_cast<std::int64_t>(rng() % 150000);
        if (rng() % 50 == 0) {
            text += "bad," + std::to_string(i) + ",1,1,1,1," + note + "\r\n";
            ++skipped;
            continue;
        }
        text += std::to_string(t) + ",1,1,1,1," + std::to_string(i) + "," + note + "\r\n";
        // The volume carries the row number, so the kept duplicate can be told from the dropped
        // ones.
        expected.push_back({t, 1, 1, 1, 1, static_cast<double>(i)});
    }
    // A shorter text would exercise one pass only; 9 << 20 is 9437184 bytes.
    ASSERT_GT(text.size(), std::size_t{9} << 20);
    // stable_sort keeps file order among equal times, so unique, which keeps the first of each
    // run, keeps the first row written for each time.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const Candle& a, const Candle& b) { return a.time < b.time; });
    // The count before duplicates are dropped, needed for the duplicate warning.
    const std::size_t before = expected.size();
    expected.erase(std::unique(expected.begin(), expected.end(),
                               [](const Candle& a, const Candle& b) { return a.time == b.time; }),
                   expected.end());
    // Epoch seconds do not move with the computer's zone, so no zone is set for this parse.
    const auto answer = parseCsv(text, "big.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
    const ImportResult& r = std::get<ImportResult>(answer);
    ASSERT_EQ(r.candles.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // ASSERT stops at the first mismatch instead of reporting one failure per remaining row.
        ASSERT_EQ(r.candles[i].time, expected[i].time) << i;
        ASSERT_EQ(r.candles[i].volume, expected[i].volume) << i;
    }
    // Refused rows from every stretch are summed.
    EXPECT_EQ(r.skipped, skipped);
    // Both warnings, in this order and with these exact words.
    EXPECT_EQ(r.warnings,
              (std::vector<std::string>{
                  std::to_string(skipped) + " malformed row(s) were skipped.",
                  std::to_string(before - expected.size()) + " duplicate timestamp(s) removed."}));
}

// The precision counted on each stretch is joined too: a fine price in the last
// stretch counts as one in the first does.
TEST(LargeFile, PrecisionOfEveryStretch) {
    const std::string note(40, 'n');
    // The 5-decimal close sits in the first stretch in one run and in the last stretch in the
    // other; both must give priceDecimals 5, while every other price has at most one decimal.
    for (const int fineRow : {3, 199990}) {
        std::string text = "time,open,high,low,close,note\n";
        // Each of the 200000 rows is a distinct minute, so nothing is dropped as a duplicate.
        for (int i = 0; i < 200000; ++i) {
            text += std::to_string(1709633700 + 60 * static_cast<std::int64_t>(i)) +
                    (i == fineRow ? ",1.5,2,1,1.12345," : ",1.5,2,1,1.5,") + note + "\n";
        }
        ASSERT_GT(text.size(), std::size_t{9} << 20);
        const auto answer = parseCsv(text, "big.csv");
        ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
        EXPECT_EQ(std::get<ImportResult>(answer).priceDecimals, 5) << fineRow;
    }
}

// A time column of dates alone is whole UTC days, whatever the form and the zone; one
// time of day anywhere in the file, past the sample too, keeps the local reading.
TEST(WholeDays, DatesAloneAreUtcDays) {
    // Dates alone in four forms: month first with slashes, dotted, a named month in quotes, and
    // ISO.
    const char* const files[] = {
        "Date,Open,High,Low,Close\n03/04/2024,1,2,0.5,1.5\n03/05/2024,1,2,0.5,1.5\n",
        "Date,Open,High,Low,Close\n2024.03.04,1,2,0.5,1.5\n2024.03.05,1,2,0.5,1.5\n",
        "Date,Open,High,Low,Close\n\"Mar 04, 2024\",1,2,0.5,1.5\n\"Mar 05, 2024\",1,2,0.5,1.5\n",
        "Date,Open,High,Low,Close\n2024-03-04,1,2,0.5,1.5\n2024-03-05,1,2,0.5,1.5\n"};
    // Two zones with different offsets; the whole days must not move in either.
    for (const char* zone : {"Europe/Berlin", "America/New_York"}) {
        for (const char* text : files) {
            SCOPED_TRACE(std::string(zone) + "\n" + text);
            // An offset of one hour is asked for, yet whole days stay at UTC midnight.
            const auto answer = parseInZone(text, zone, atOffset(3600));
            ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
            const ImportResult& r = std::get<ImportResult>(answer);
            ASSERT_EQ(r.candles.size(), 2U);
            EXPECT_EQ(r.candles[0].time, utc(2024, 3, 4));
            EXPECT_EQ(r.candles[1].time, utc(2024, 3, 5));
            EXPECT_EQ(r.zones, ImportResult::Zones::WholeDays);
        }
    }
    std::string mixed = "Date,Open,High,Low,Close\n";
    // 250 dates written month/day/year without leading zeros, so the time row added after them
    // lies beyond the first 250 rows.
    for (int day = 1; day <= 250; ++day) {
        // Day 1 is 2 January 2023 and day 250 is 8 September 2023.
        const std::int64_t t = utc(2023, 1, 1) + std::int64_t{day} * 86400;
        const CivilTime c = civilFromSeconds(t);
        mixed += std::to_string(c.month) + "/" + std::to_string(c.day) + "/" +
                 std::to_string(c.year) + ",1,2,0.5,1.5\n";
    }
    // The one time of day, at the end; 30 December is also the latest bar.
    mixed += "12/30/2023 10:00,1,2,0.5,1.5\n";
    if (!testing_zone::computerZoneCanBe("Europe/Berlin")) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
    const auto answer = parseInZone(mixed, "Europe/Berlin");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
    const ImportResult& r = std::get<ImportResult>(answer);
    ASSERT_EQ(r.candles.size(), 251U);
    // Berlin is UTC+1 in January, so local midnight of 2 January is 23:00 UTC on 1 January.
    EXPECT_EQ(r.candles.front().time, utc(2023, 1, 1, 23));  // local midnight of 2 January
    // That single time of day makes the whole column zone-less, so the dates too are read as
    // Berlin midnights.
    EXPECT_EQ(r.zones, ImportResult::Zones::Zoneless);
}

// The zone the user picks for times without one moves those and nothing else.
TEST(ZoneChoice, MovesOnlyZonelessTimes) {
    // One file with the date and time in one cell, one with them in two.
    const std::string naive =
        "time,open,high,low,close\n2024-03-04 10:00:00,1,2,0.5,1.5\n2024-03-04 10:01,1,2,0.5,1.5\n";
    // The same two times with date and time in separate cells, which must follow the chosen zone
    // alike.
    const std::string twoCells =
        "date,time,open,high,low,close\n2024-03-04,10:00,1,2,0.5,1.5\n"
        "2024-03-04,10:01,1,2,0.5,1.5\n";
    struct Case {
        std::optional<std::int64_t> offset;
        std::int64_t first;
    };
    bool skipped = false;
    // nullopt reads in the computer's zone, Berlin at UTC+1 in March, so 10:00 is 09:00 UTC; 0
    // leaves 10:00; −12 hours gives 22:00; +14 hours gives 20:00 on 3 March.
    for (const Case& c :
         {Case{std::nullopt, utc(2024, 3, 4, 9)}, Case{0, utc(2024, 3, 4, 10)},
          Case{-12 * 3600, utc(2024, 3, 4, 22)}, Case{14 * 3600, utc(2024, 3, 3, 20)}}) {
        // Only the computer's-zone case depends on Berlin being settable; the fixed offsets still
        // run.
        if (!c.offset && !testing_zone::computerZoneCanBe("Europe/Berlin")) {
            skipped = true;
            continue;
        }
        // Each offset is checked against both file forms.
        for (const std::string* text : {&naive, &twoCells}) {
            const auto answer = parseInZone(*text, "Europe/Berlin", atOffset(c.offset));
            ASSERT_TRUE(std::holds_alternative<ImportResult>(answer)) << *text;
            const ImportResult& r = std::get<ImportResult>(answer);
            ASSERT_EQ(r.candles.size(), 2U) << *text;
            EXPECT_EQ(r.candles[0].time, c.first) << *text;
            EXPECT_EQ(r.candles[1].time, c.first + 60) << *text;
            EXPECT_EQ(r.zones, ImportResult::Zones::Zoneless) << *text;
        }
    }
    // Times with their own zone: the epoch 1709546400 is utc(2024, 3, 4, 10), and so are the Z
    // time and 11:00 at +0100.
    for (const char* own : {"time,open,high,low,close\n1709546400,1,2,0.5,1.5\n",
                            "time,open,high,low,close\n2024-03-04T10:00:00Z,1,2,0.5,1.5\n",
                            "time,open,high,low,close\n2024-03-04 11:00 +0100,1,2,0.5,1.5\n"}) {
        // Seven hours is asked for, but none of these times is zone-less, so all three stay at
        // 10:00 UTC and are marked Own.
        const auto answer = parseInZone(own, "Europe/Berlin", atOffset(7 * 3600));
        ASSERT_TRUE(std::holds_alternative<ImportResult>(answer)) << own;
        const ImportResult& r = std::get<ImportResult>(answer);
        ASSERT_EQ(r.candles.size(), 1U);
        EXPECT_EQ(r.candles[0].time, utc(2024, 3, 4, 10)) << own;
        EXPECT_EQ(r.zones, ImportResult::Zones::Own) << own;
    }
    if (skipped) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
}

// "No valid candles parsed." says why: the first refused row, its column and its cell.
TEST(NoCandles, ReasonNamesTheFirstRow) {
    // Rows are numbered as file lines, with the header as row 1 and blank lines and notes counted,
    // so the second and third cases name row 3. The last case quotes its two cells joined as
    // "2024-03-04 25:00", and the CR of a CRLF file stays out of the quoted cell.
    struct Case {
        const char* text;
        const char* reason;
    };
    for (const Case& c : {
             Case{"time,open,high,low,close\nyesterday,1,2,0.5,1.5\n",
                  "Row 2: time \"yesterday\" is not a date and time this program reads"},
             Case{"time,open,high,low,close\n\n2024-03-04,abc,2,0.5,1.5\n",
                  "Row 3: open \"abc\" is not a number this program reads"},
             Case{"# note\ntime,open,high,low,close\n2024-03-04,1,1,2,1.5\n",
                  "Row 3: high \"1\" is below low \"2\""},
             Case{"time,open,high,low,close\r\n2024-03-04,0,2,0.5,1.5\r\n",
                  "Row 2: open \"0\" is not above zero"},
             Case{"time,open,high,low,close\n2024-03-04,1,2,0.5\n", "Row 2: close is empty"},
             Case{"Date,Time,Open,High,Low,Close\n2024-03-04,25:00,1,2,0.5,1.5\n"
                  "2024-03-04,25:00,1,2,0.5,1.5\n",
                  "Row 2: time \"2024-03-04 25:00\" is not a date and time this program reads"},
         }) {
        const auto answer = parseInZone(c.text, "UTC");
        ASSERT_TRUE(std::holds_alternative<ParseError>(answer)) << c.text;
        EXPECT_EQ(std::get<ParseError>(answer).error, "No valid candles parsed.");
        EXPECT_EQ(std::get<ParseError>(answer).reason, c.reason);
    }
}

// Grouped thousands only when every sampled price reads grouped: "1,5" stays refused.
TEST(GroupedThousands, OnlyWhenEveryPriceReadsGrouped) {
    // One quoted "1,5" has a single digit after the comma, so it is not grouped thousands and the
    // file fails.
    const auto half =
        parseInZone("time,open,high,low,close\n1709633700,\"1,5\",2,1,\"1,5\"\n", "UTC");
    ASSERT_TRUE(std::holds_alternative<ParseError>(half));
    // Every price reads as grouped, the plain 999.25 included, so the file is read with thousands
    // separators.
    const auto grouped = parseInZone(
        "time,open,high,low,close,volume\n1709633700,\"1,000.5\",\"1,001\",999.25,\"1,000\","
        "\"1,5K\"\n",
        "UTC");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(grouped));
    const ImportResult& r = std::get<ImportResult>(grouped);
    ASSERT_EQ(r.candles.size(), 1U);
    EXPECT_EQ(r.candles[0].open, 1000.5);
    EXPECT_EQ(r.candles[0].high, 1001);
    EXPECT_EQ(r.candles[0].close, 1000);
    EXPECT_EQ(r.candles[0].volume, 0);  // "1,5K" is no grouped number: volume 0, row kept

    // A grouped number is the number its digits write, as the single-cell rule reads it;
    // a K/M/B volume too, with the exponent its suffix stands for.
    std::mt19937_64 random(21);
    for (int i = 0; i < 20000; ++i) {
        // Whole parts below 10^13 with 0 to 7 decimals, and a minus on every third draw.
        const std::uint64_t whole = random() % 10'000'000'000'000ULL;
        const int decimals = static_cast<int>(random() % 8);
        std::string plain = std::to_string(whole);
        std::string grouped;
        // Inserts a comma before each digit that leaves a multiple of three digits after it:
        // 1234567 becomes 1,234,567.
        for (std::size_t k = 0; k < plain.size(); ++k) {
            if (k > 0 && (plain.size() - k) % 3 == 0) {
                grouped += ',';
            }
            grouped += plain[k];
        }
        std::string fraction = decimals > 0 ? "." : "";
        for (int d = 0; d < decimals; ++d) {
            fraction += static_cast<char>('0' + random() % 10);
        }
        const std::string sign = i % 3 == 0 ? "-" : "";
        // The grouped form goes through csv::parseGroupedCell, the plain form through
        // parseNumberCell.
        const auto got = csv::parseGroupedCell(sign + grouped + fraction);
        const auto want = parseNumberCell(sign + plain + fraction);
        ASSERT_TRUE(got.has_value() && want.has_value()) << grouped;
        // Comparing bits demands the very same rounding as the plain reading, and the same sign
        // even for a negative zero.
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*got), std::bit_cast<std::uint64_t>(*want))
            << sign + grouped + fraction;
        // And with a suffix, the number its digits and the exponent write.
        const auto scaled =
            csv::readSuffixedVolume(sign + plain + fraction + "M", csv::NumberForm::Plain);
        const auto written = parseNumberCell(sign + plain + fraction + "e6");
        ASSERT_TRUE(scaled.has_value() && written.has_value()) << plain;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(*scaled), std::bit_cast<std::uint64_t>(*written))
            << sign + plain + fraction;
    }
}

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// Exports as vendors write them today, each read under UTC and two other zones: every
// bar's time, prices and kept volume, the notes and the warnings.
struct VendorCase {
    const char* name;
    std::string text;
    std::vector<Candle> bars;  // times as read when the computer's zone is UTC
    bool local;                // zone-less times read in the computer's zone
    // Notes expected exactly and in order.
    std::vector<std::string> readAs;
    // Empty by default, so a case that names no warnings demands none.
    std::vector<std::string> warnings = {};
};

class VendorTest : public ::testing::TestWithParam<VendorCase> {};

// Asia/Kolkata is UTC+5:30, so a zone-less time there is 5.5 hours earlier in UTC; its shift of
// −19800 seconds checks a half-hour offset that whole-hour zones cannot.
TEST_P(VendorTest, EveryBarUnderThreeZones) {
    const VendorCase& c = GetParam();
    bool skipped = false;
    for (const auto& [zone, shift] : {std::pair{"UTC", 0}, std::pair{"Etc/GMT+5", 5 * 3600},
                                      std::pair{"Asia/Kolkata", -(5 * 3600 + 1800)}}) {
        SCOPED_TRACE(zone);
        if (!testing_zone::computerZoneCanBe(zone)) {
            skipped = true;
            continue;
        }
        // Same flow as the layout test: a parse error fails the test with its reason.
        const auto answer = parseInZone(c.text, zone);
        if (const auto* error = std::get_if<ParseError>(&answer)) {
            FAIL() << error->error << "\n" << error->reason;
        }
        const ImportResult& r = std::get<ImportResult>(answer);
        // The counts must match before the bars are compared one by one.
        ASSERT_EQ(r.candles.size(), c.bars.size());
        for (std::size_t i = 0; i < c.bars.size(); ++i) {
            const Candle& want = c.bars[i];
            const Candle& got = r.candles[i];
            // Only zone-less times move with the computer's zone.
            EXPECT_EQ(got.time, want.time + (c.local ? shift : 0)) << i;
            EXPECT_EQ(got.open, want.open) << i;
            EXPECT_EQ(got.high, want.high) << i;
            EXPECT_EQ(got.low, want.low) << i;
            EXPECT_EQ(got.close, want.close) << i;
            EXPECT_EQ(got.volume, want.volume) << i;
        }
        EXPECT_EQ(r.readAs, c.readAs);
        // Warnings are compared whole, so an extra warning fails as surely as a missing one.
        EXPECT_EQ(r.warnings, c.warnings);
    }
    if (skipped) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
}

// A std::string copy of the note, so it can sit in a readAs vector.
const std::string midnights(csv::offsetMidnightsNote);

// Offset midnights stay on their own day: 2023-06-02 00:00 at +02:00 is utc(2023, 6, 2), not 22:00
// the day before. Headerless price orders are told apart by which order fits every row. Other
// cases cover grouped volumes with plain prices, dollar signs, zones named in headers, Settle for
// an empty Last, and NaN minutes skipped with their own warning. Rows given newest first come out
// oldest first.
INSTANTIATE_TEST_SUITE_P(
    Table, VendorTest,
    ::testing::Values(
        // Daily bars at the exchange's midnight fall on their own day, also across a
        // change of offset and into November.
        VendorCase{"LibraryDailyEurope",
                   "Date,Open,High,Low,Close,Volume,Dividends,Stock Splits\n"
                   "2023-06-02 00:00:00+02:00,16000.5,16100.25,15950.75,16050,0,0.0,0.0\n"
                   "2023-06-05 00:00:00+02:00,16050,16120,15990.5,16010.25,1200,0.0,0.0\n"
                   "2023-10-31 00:00:00+01:00,14700,14800,14650,14750.5,0,0.0,0.0\n"
                   "2023-11-01 00:00:00+01:00,14750.5,14900,14700,14880,300,0.0,0.0\n",
                   {{utc(2023, 6, 2), 16000.5, 16100.25, 15950.75, 16050, 0},
                    {utc(2023, 6, 5), 16050, 16120, 15990.5, 16010.25, 1200},
                    {utc(2023, 10, 31), 14700, 14800, 14650, 14750.5, 0},
                    {utc(2023, 11, 1), 14750.5, 14900, 14700, 14880, 300}},
                   false,
                   {midnights}},
        VendorCase{"LibraryDailyNewYork",
                   "Date,Open,High,Low,Close,Volume\n"
                   "2023-06-02T00:00:00-04:00,420.1,421,419.5,420.5,1000\n"
                   "2023-06-05T00:00:00-04:00,420.5,422,420,421.75,2000\n",
                   {{utc(2023, 6, 2), 420.1, 421, 419.5, 420.5, 1000},
                    {utc(2023, 6, 5), 420.5, 422, 420, 421.75, 2000}},
                   false,
                   {midnights}},
        // Newest first, low and high before open and close.
        VendorCase{"ExchangeCandlesLowHighOpenClose",
                   "1709634000,62000.5,62150,62100,62050.25,12.5\n"
                   "1709633940,61950,62120,62000,62100,10.25\n"
                   "1709633880,61900,62050,61950.5,62000,8\n",
                   {{1709633880, 61950.5, 62050, 61900, 62000, 8},
                    {1709633940, 62000, 62120, 61950, 62100, 10.25},
                    {1709634000, 62100, 62150, 62000.5, 62050.25, 12.5}},
                   false,
                   {"No header: columns read by position",
                    "Columns in the order time, low, high, open, close"}},
        VendorCase{"ExchangeCandlesOpenCloseHighLow",
                   "1709633880000,62000,62050,62100,61950,1.5\n"
                   "1709633940000,62050,61990,62080,61980,2.25\n"
                   "1709634000000,61990,62010,62030,61900,0.75\n",
                   {{1709633880, 62000, 62100, 61950, 62050, 1.5},
                    {1709633940, 62050, 62080, 61980, 61990, 2.25},
                    {1709634000, 61990, 62030, 61900, 62010, 0.75}},
                   false,
                   {"No header: columns read by position",
                    "Columns in the order time, open, close, high, low"}},
        // Volumes grouped, prices plain; the close named as the site names it.
        VendorCase{"IntradayLatestGroupedVolume",
                   "Time,Open,High,Low,Latest,Change,%Change,Volume\n"
                   "2024-03-04 09:31,5100.25,5101.00,5099.50,5100.75,0.50,+0.01%,\"2,786\"\n"
                   "2024-03-04 09:32,5100.75,5101.50,5100.00,5101.25,0.50,+0.01%,\"1,203\"\n"
                   "2024-03-04 09:33,5101.25,5102.00,5101.00,5101.50,0.25,+0.00%,512\n",
                   {{utc(2024, 3, 4, 9, 31), 5100.25, 5101, 5099.5, 5100.75, 2786},
                    {utc(2024, 3, 4, 9, 32), 5100.75, 5101.5, 5100, 5101.25, 1203},
                    {utc(2024, 3, 4, 9, 33), 5101.25, 5102, 5101, 5101.5, 512}},
                   true,
                   {"Thousands separators read in volumes"}},
        VendorCase{"DollarPricesCloseLast",
                   "Date,Close/Last,Volume,Open,High,Low\n"
                   "03/05/2024,$170.12,95132400,$170.76,$172.04,$169.62\n"
                   "03/04/2024,$175.10,81510100,$176.15,$176.90,$173.79\n",
                   {{utc(2024, 3, 4), 176.15, 176.90, 173.79, 175.10, 81510100},
                    {utc(2024, 3, 5), 170.76, 172.04, 169.62, 170.12, 95132400}},
                   false,
                   {"Prices read without their $ sign"}},
        // Eastern European time with its summer time: 02:59 is 00:59 UTC, 04:00 is 01:00.
        VendorCase{"TimeInEasternEurope",
                   "Time (EET),Open,High,Low,Close,Volume\n"
                   "2024.03.31 02:59:00,1.07901,1.07905,1.07899,1.07903,120.5\n"
                   "2024.03.31 04:00:00,1.07903,1.07910,1.07900,1.07908,98\n",
                   {{utc(2024, 3, 31, 0, 59), 1.07901, 1.07905, 1.07899, 1.07903, 120.5},
                    {utc(2024, 3, 31, 1, 0), 1.07903, 1.07910, 1.07900, 1.07908, 98}},
                   false,
                   {"Times read in EET, as the header names"}},
        VendorCase{"TimeInUtcByName",
                   "Time (UTC),Open,High,Low,Close,Volume\n"
                   "2024.03.05 10:15:00,1.0851,1.0852,1.0850,1.0851,10\n",
                   {{utc(2024, 3, 5, 10, 15), 1.0851, 1.0852, 1.0850, 1.0851, 10}},
                   false,
                   {"Times read in UTC, as the header names"}},
        VendorCase{"NotesAboveExchangeDate",
                   "EUR= Historical Prices\n"
                   "Interval: Daily\n"
                   "Exchange Date,Close,Net,%Chg,Open,Low,High\n"
                   "2024-03-04,1.0856,0.0019,0.18%,1.0837,1.0829,1.0867\n"
                   "2024-03-01,1.0837,0.0031,0.29%,1.0806,1.0796,1.0849\n",
                   {{utc(2024, 3, 1), 1.0806, 1.0849, 1.0796, 1.0837, 0},
                    {utc(2024, 3, 4), 1.0837, 1.0867, 1.0829, 1.0856, 0}},
                   false,
                   {"2 lines at the top passed over"}},
        VendorCase{"MillisecondsNamedMts",
                   "MTS,OPEN,CLOSE,HIGH,LOW,VOLUME\n"
                   "1709633700000,62000,62050,62100,61950,1.5\n",
                   {{1709633700, 62000, 62100, 61950, 62050, 1.5}},
                   false,
                   {}},
        VendorCase{"PriceSuffixedNames",
                   "startTime,openPrice,highPrice,lowPrice,closePrice,volume,turnover\n"
                   "1709633700000,62000.5,62100,61900,62050,12.5,775000\n",
                   {{1709633700, 62000.5, 62100, 61900, 62050, 12.5}},
                   false,
                   {}},
        VendorCase{"TicksAsTime",
                   "ticks,open,high,low,close,volume,cost\n"
                   "1709633700000,62000.5,62100,61900,62050,12.5,775000\n"
                   "1709633760000,62050,62110,62000,62080,3,186000\n",
                   {{1709633700, 62000.5, 62100, 61900, 62050, 12.5},
                    {1709633760, 62050, 62110, 62000, 62080, 3}},
                   false,
                   {"Ticks read as the time (epoch milliseconds)"}},
        VendorCase{"FuturesSettleForEmptyLast",
                   "Date,Open,High,Low,Last,Change,Settle,Volume,Previous Day Open Interest\n"
                   "2024-03-05,78.5,79.1,78.2,78.9,0.4,78.88,250000,300000\n"
                   "2024-03-04,78.1,78.6,77.9,,0.2,78.48,180000,299000\n",
                   {{utc(2024, 3, 4), 78.1, 78.6, 77.9, 78.48, 180000},
                    {utc(2024, 3, 5), 78.5, 79.1, 78.2, 78.9, 250000}},
                   false,
                   {},
                   {"Settle used as the close on 1 day(s) whose close is empty."}},
        VendorCase{"MinutesWithoutTrades",
                   "Timestamp,Open,High,Low,Close,Volume_(BTC),Volume_(Currency),Weighted_Price\n"
                   "1325317920,4.39,4.39,4.39,4.39,0.45558087,2.0000000193,4.39\n"
                   "1325317980,NaN,NaN,NaN,NaN,NaN,NaN,NaN\n"
                   "1325318040,4.39,4.39,4.39,4.39,48,210.72,4.39\n",
                   {{1325317920, 4.39, 4.39, 4.39, 4.39, 0.45558087},
                    {1325318040, 4.39, 4.39, 4.39, 4.39, 48}},
                   false,
                   {},
                   {"1 minute(s) without trades (prices NaN) were skipped."}}),
    [](const auto& info) { return std::string(info.param.name); });

// Files refused, each with what it lacks.
TEST(Refusals, SayWhatIsMissing) {
    // Each refusal gives a short error and a reason naming what is lacking.
    struct Case {
        const char* text;
        const char* error;
        const char* reason;
    };
    // The headerless rows fit neither price order, the third (50, 5, 60, 1) least of all. The
    // second case refuses 2 of 3 rows, more than half, and names row 3, the first refused. The
    // third lacks only the close.
    const Case cases[] = {
        {"1709633700,10,20,30,40\n1709633760,10,20,30,40\n1709633820,50,5,60,1\n",
         "No order of the columns gives valid candles.",
         "Columns read by position: in 3 of 3 sampled rows the open or close lies outside low "
         "to high, and neither time, low, high, open, close nor time, open, close, high, low "
         "fits every row."},
        {"time,open,high,low,close\n1709633700,1,2,0.5,1.5\nx,1,2,0.5,1.5\ny,1,2,0.5,1.5\n",
         "2 of 3 rows could not be read, more than half of the file; nothing was loaded.",
         "Row 3: time \"x\" is not a date and time this program reads"},
        {"Date,Open,High,Low,Shut\n2024-03-04,1,2,0.5,1.5\n",
         "Could not detect required columns (time, open, high, low, close). Check your CSV "
         "headers.",
         "No column for the close: \"Shut\" is not a name this program reads. First line: "
         "Date,Open,High,Low,Shut"},
    };
    for (const Case& c : cases) {
        const auto answer = parseCsv(c.text, "x.csv");
        ASSERT_TRUE(std::holds_alternative<ParseError>(answer)) << c.text;
        EXPECT_EQ(std::get<ParseError>(answer).error, c.error) << c.text;
        EXPECT_EQ(std::get<ParseError>(answer).reason, c.reason) << c.text;
    }
    // Half refused is still a file; NaN minutes are not refused rows.
    const auto half = parseCsv(
        "time,open,high,low,close\n1709633700,1,2,0.5,1.5\nx,1,2,0.5,1.5\n"
        "1709633760,NaN,NaN,NaN,NaN\n1709633820,NaN,nan,NAN,NaN\n",
        "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(half));
    EXPECT_EQ(std::get<ImportResult>(half).skipped, 3);
}

// A zone named by the user beats the header's and reads by its rules; the computer's
// zone named by its id reads as the computer's zone does.
TEST(ZoneChoice, NamedZones) {
    // The header names EET, but the user's New York zone wins: 12:00 in July is EDT, UTC−4, so it
    // reads as 16:00 UTC.
    const std::string eet = "Time (EET),Open,High,Low,Close\n2024.07.01 12:00:00,1,2,0.5,1.5\n";
    ParseOptions newYork;
    newYork.zonelessZone = "America/New_York";
    const auto answer = parseInZone(eet, "UTC", newYork);
    ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
    const ImportResult& r = std::get<ImportResult>(answer);
    EXPECT_EQ(r.candles.front().time, utc(2024, 7, 1, 16));
    // The chosen zone's id is reported back in the result.
    EXPECT_EQ(r.zonelessZone, "America/New_York");
    EXPECT_EQ(r.zones, ImportResult::Zones::Zoneless);
    ParseOptions kolkata;
    kolkata.zonelessZone = "Asia/Kolkata";
    // Asia/Kolkata is named by the user while the computer is at UTC−5: 12:00 at UTC+5:30 is 06:30
    // UTC.
    const auto plain = parseInZone("time,open,high,low,close\n2024-07-01 12:00,1,2,0.5,1.5\n",
                                   "Etc/GMT+5", kolkata);
    EXPECT_EQ(std::get<ImportResult>(plain).candles.front().time, utc(2024, 7, 1, 6, 30));
}

}  // namespace
}  // namespace kvale

namespace kvale {
namespace {

// Rows that catch faults the tables above let through, one each.
TEST(CaughtFaults, OneRowEach) {
    // A quoted first group of four digits is no grouped number, even in a grouped file.
    std::string grouped = "time,open,high,low,close\n";
    // 250 rows in a grouped file. Row 240's close "1234,567" has four digits before its first
    // comma, so that row alone is refused and 249 candles remain.
    for (int i = 0; i < 250; ++i) {
        grouped += std::to_string(1709633700 + 60 * i) + ",\"1,000.5\",\"1,001\",999.25," +
                   (i == 240 ? "\"1234,567\"" : "\"1,000\"") + "\n";
    }
    const auto four = parseCsv(grouped, "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(four));
    EXPECT_EQ(std::get<ImportResult>(four).candles.size(), 249U);
    EXPECT_EQ(std::get<ImportResult>(four).skipped, 1);

    // Every suffixed volume scaled by its own suffix, not only the last.
    const auto suffixed = parseCsv(
        "time,open,high,low,close,volume\n1709633700,1,2,0.5,1.5,4.29M\n"
        "1709633760,1,2,0.5,1.5,512.3K\n1709633820,1,2,0.5,1.5,1.5B\n",
        "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(suffixed));
    const auto& v = std::get<ImportResult>(suffixed).candles;
    ASSERT_EQ(v.size(), 3U);
    EXPECT_EQ(v[0].volume, 4290000);
    EXPECT_EQ(v[1].volume, 512300);
    EXPECT_EQ(v[2].volume, 1.5e9);

    // CRLF lines whose quoted last cell is a decimal-comma price.
    const auto crlf = parseCsv(
        "time;open;high;low;close\r\n1709633700;1;2;0,5;\"1,5\"\r\n"
        "1709633760;1;2;0,5;\"1,25\"\r\n",
        "x.csv");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(crlf));
    EXPECT_EQ(std::get<ImportResult>(crlf).candles.back().close, 1.25);

    // The decimals of doubles that are no floats, and a fifth decimal only in a low.
    for (const auto& [row, decimals] : {std::pair{"1709633700,63120.5123,63121,63120,63120.5", 4},
                                        std::pair{"1709633700,1.1,1.2,1.00001,1.15", 5}}) {
        const auto answer = parseCsv(std::string("time,open,high,low,close\n") + row + "\n", "x");
        ASSERT_TRUE(std::holds_alternative<ImportResult>(answer)) << row;
        EXPECT_EQ(std::get<ImportResult>(answer).priceDecimals, decimals) << row;
    }
}

// A file read in stretches: what only the later stretch holds (zone-less times, NaN
// minutes, an empty close, a refused row; a time of day among dates; the first refused
// row of a refused file) counts as in a file read in one pass.
TEST(LargeFile, LaterStretchCarriesEveryFlag) {
    // 200000 rows of epoch seconds, with every odd row among the last ten: a NaN minute, an empty
    // Last with a Settle of 1.25, the refused time "later", and seven zone-less times in 2030.
    const std::string note(40, 'n');
    constexpr int rows = 200000;
    std::string text = "Date,Open,High,Low,Last,Settle,Volume,Note\n";
    for (int i = 0; i < rows; ++i) {
        const std::int64_t t = 1709633700 + 60 * static_cast<std::int64_t>(i);
        if (i < rows - 10) {
            text += std::to_string(t) + ",1,2,0.5,1.5,1.4,1," + note + "\n";
        } else if (i == rows - 5) {
            text += std::to_string(t) + ",NaN,NaN,NaN,NaN,NaN,0," + note + "\n";
        } else if (i == rows - 4) {
            text += std::to_string(t) + ",1,2,0.5,,1.25,1," + note + "\n";
        } else if (i == rows - 3) {
            text += "later,1,2,0.5,1.5,1.4,1," + note + "\n";
        } else {
            // The minute follows i % 10, so the last row, i = 199999, is 00:09.
            text +=
                "2030-01-01 00:0" + std::to_string(i % 10) + ",1,2,0.5,1.5,1.4,1," + note + "\n";
        }
    }
    ASSERT_GT(text.size(), std::size_t{9} << 20);
    // The zone-less rows move with the computer's zone, so this part needs UTC−5.
    if (!testing_zone::computerZoneCanBe("Etc/GMT+5")) {
        GTEST_SKIP() << testing_zone::notThisComputersZone;
    }
    // Under UTC−5, the stretches must together report that some times are zone-less.
    const auto answer = parseInZone(text, "Etc/GMT+5");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(answer));
    const ImportResult& r = std::get<ImportResult>(answer);
    // One stretch with zone-less times makes the file Zoneless, even though most rows are epoch
    // seconds.
    EXPECT_EQ(r.zones, ImportResult::Zones::Zoneless);
    // 00:09 local at UTC−5 is 05:09 UTC, the latest time in the file.
    EXPECT_EQ(r.candles.back().time, utc(2030, 1, 1, 5, 9));
    // The "later" row and the NaN minute; the empty Last is filled from Settle, not skipped.
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(r.warnings, (std::vector<std::string>{
                              "1 malformed row(s) were skipped.",
                              "1 minute(s) without trades (prices NaN) were skipped.",
                              "Settle used as the close on 1 day(s) whose close is empty."}));

    // Dates alone up to a time of day in the last stretch: not a file of days.
    std::string days = "date,open,high,low,close,note\n";
    for (int i = 0; i < rows; ++i) {
        days += (i == rows - 1 ? "2600-01-01 10:30"
                               : "20" + std::to_string(30 + i % 60) + "-0" +
                                     std::to_string(1 + i % 9) + "-1" + std::to_string(i % 10)) +
                ",1,2,0.5,1.5," + note + "\n";
    }
    // Dates alone in all but the last row, read in stretches.
    const auto mixed = parseInZone(days, "Etc/GMT+5");
    ASSERT_TRUE(std::holds_alternative<ImportResult>(mixed));
    // The one time of day, in the last stretch, is enough to rule out WholeDays.
    EXPECT_NE(std::get<ImportResult>(mixed).zones, ImportResult::Zones::WholeDays);
    // 10:30 at UTC−5 is 15:30 UTC, and 2600 is the latest year, so this is the last candle.
    EXPECT_EQ(std::get<ImportResult>(mixed).candles.back().time, utc(2600, 1, 1, 15, 30));

    // Most rows refused, the first of them in the later stretch: its line is counted
    // over the whole file.
    // (The read rows are long and the refused ones short, so the read ones fill the
    // first stretch.)
    std::string refused = "time,open,high,low,close,note\n";
    const std::string longNote(200, 'n');
    for (int i = 0; i < rows; ++i) {
        // Read rows carry a 200-byte note and refused rows none, so the first third of the rows
        // fills more than half the text.
        refused += i < rows / 3 ? std::to_string(1709633700 + 60 * i) + ",1,2,0.5,1.5," + longNote
                                : std::string("bad,1,2,0.5,1.5,");
        refused += "\n";
    }
    // Confirms the padding worked: the first "bad" lies in the second half of the text.
    ASSERT_GT(refused.find("bad"), refused.size() / 2);
    // More than half the rows are refused, so the whole file fails.
    const auto whole = parseCsv(refused, "x.csv");
    ASSERT_TRUE(std::holds_alternative<ParseError>(whole));
    EXPECT_EQ(std::get<ParseError>(whole).reason,
              "Row " + std::to_string(rows / 3 + 2) +
                  ": time \"bad\" is not a date and time this program reads");
}

#ifdef __linux__
// How a headerless file is read, the order of its prices included, is decided from the
// sampled rows alone: the rest of this text lies behind pages that may not be read, so a
// look past the sample (a search for a line break through the whole file) ends the run.
TEST(HeaderlessOrder, DecidedFromTheSampleAlone) {
    // Each row is time, low, high, open, close. Read as time, open, high, low, close, the 1.5
    // would be an open below a low of 1.75, so only the low-first order fits.
    std::string rows;
    for (int i = 0; i < 1000; ++i) {
        // time, low, high, open, close, volume
        rows += std::to_string(1709633700 + 60 * i) + ",1.5,2.5,1.75,2.25,10\n";
    }
    // Page size from the system, for the alignment mmap and mprotect need.
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Rounds the row bytes up to whole pages, forming the readable part of the mapping.
    const std::size_t readable = (rows.size() + page - 1) / page * page;
    // Sixteen guard pages beyond the readable part.
    const std::size_t guard = 16 * page;
    void* const map =
        mmap(nullptr, readable + guard, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Stop here if the mapping could not be made.
    ASSERT_NE(map, MAP_FAILED);
    char* const base = static_cast<char*>(map);
    // The guard pages become unreadable, so any read past the rows raises SIGSEGV.
    ASSERT_EQ(mprotect(base + readable, guard, PROT_NONE), 0);
    // Placed so the rows end exactly where the guard begins.
    char* const start = base + readable - rows.size();
    std::copy(rows.begin(), rows.end(), start);
    // The view reaches into the guard, so a scan to the view's end would read it.
    const std::string_view text(start, rows.size() + guard);

    // The first row stands in as the header line, and data starts after its break.
    const std::size_t firstBreak = rows.find('\n');
    csv::Layout layout;
    std::size_t dataStart = 0;
    // detectLayout gets the whole view but must decide from the sampled rows alone.
    const bool read =
        csv::detectLayout(text, text.substr(0, firstBreak), firstBreak + 1, layout, dataStart);
    // Unmapped before the assertions, which may return early.
    munmap(map, readable + guard);
    ASSERT_TRUE(read);
    EXPECT_TRUE(layout.headerless);
    // Position 0 is the time; the low at 1 and the open at 3 match the written order.
    EXPECT_EQ(layout.format.position[csv::Open], 3U);
    EXPECT_EQ(layout.format.position[csv::Low], 1U);
    // The layout notes the price order it chose.
    EXPECT_NE(std::find(layout.readAs.begin(), layout.readAs.end(),
                        "Columns in the order time, low, high, open, close"),
              layout.readAs.end());
}
#endif

}  // namespace
}  // namespace kvale
