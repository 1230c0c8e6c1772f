/*
 * Tests the text formatting of prices and time labels. formatFixed rounds the exact binary value
 * of a double, ties going away from zero, and roundExact checks it on thousands of random and
 * near-tie values; formatPrice adds an instrument's decimal count, which inferPriceDecimals
 * guesses from candle prices. formatShortest must read back to the same double, and the time
 * tables fix how each timeframe labels a UTC time, negative times and years outside four digits
 * included.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/data/civil_time.h"
#include "core/data/format.h"

namespace kvale {
namespace {

TEST(FormatFixed, Table) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        double value;
        int decimals;
        const char* want;
    };
    const Row rows[] = {
        {2034.5, 2, "2034.50"},
        {2000.125, 2, "2000.13"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {0.375, 2, "0.38"},  // ties go away from zero, not to even
        {1.005, 2, "1.00"},  // the double lies just below 1.005
        {1.015, 2, "1.01"},
        {1.025, 2, "1.02"},
        {2.675, 2, "2.67"},
        {0.045, 2, "0.04"},
        {1e-7, 2, "0.00"},
        {-0.001, 2, "-0.00"},
        {-0.005, 2, "-0.01"},  // just above 0.005 in magnitude
        {-0.0, 2, "0.00"},
        {0.0, 2, "0.00"},
        {0.995, 2, "0.99"},
        {0.9951, 2, "1.00"},
        {9.995, 2, "9.99"},
        {99.99999, 2, "100.00"},
        {-999.999, 2, "-1000.00"},
        {1e15 + 0.125, 2, "1000000000000000.13"},
        {4503599627370495.5, 0, "4503599627370496"},
        {2.5, 0, "3"},
        {-2.5, 0, "-3"},
        {0.4, 0, "0"},
        {-0.4, 0, "-0"},
        {1.0005, 3, "1.000"},  // just below the tie
        {1.0625, 3, "1.063"},
        {-1.0625, 3, "-1.063"},
        {0.05, 1, "0.1"},  // just above the tie
        {0.25, 1, "0.3"},
        {0.35, 1, "0.3"},  // just below the tie
        {123.456, 5, "123.45600"},
        {0.1, 17, "0.10000000000000001"},
        {5e-324, 17, "0.00000000000000000"},
        {1e23, 2, "99999999999999991611392.00"},
        {std::ldexp(1.0, 70) + std::ldexp(1.0, 18), 1, "1180591620717411565568.0"},
        {1.2345, -3, "1"},  // decimals are clamped to 0 … 17
        {1.2345, 40, "1.23449999999999993"},
        {std::nan(""), 2, "NaN"},
        {inf, 2, "inf"},
        {-inf, 2, "-inf"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(formatFixed(r.value, r.decimals), r.want) << r.value << " / " << r.decimals;
    }
    EXPECT_EQ(formatPrice(2000.125), "2000.13");
    EXPECT_EQ(formatPrice(-0.0), "0.00");

    // 1e300 comes out in full positional form: 301 integer digits plus ".00", with no switch to an
    // exponent.
    const std::string huge = formatFixed(1e300, 2);
    EXPECT_EQ(huge.size(), 301u + 3u);
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
    // The largest double has 309 integer digits; with the minus sign and no decimal point that
    // makes 310 characters.
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

// Rounds the exact expansion (at most 1074 fractional digits) by hand.
std::string roundExact(double value, int decimals) {
    // Room for the 309 integer digits of the largest double, the point and 1100 fractional digits.
    std::vector<char> buf(1500);
    const double magnitude = std::fabs(value);
    // No double has more than 1074 fractional binary places, hence no more than 1074 fractional
    // decimal digits, so 1100 prints the value exactly, with zeros past its end.
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed, 1100);
    std::string digits(buf.data(), res.ptr);
    const std::size_t point = digits.find('.');
    // The digit after the kept ones decides; since the expansion is exact, a tie reads as a 5
    // followed by zeros and rounds the magnitude up, which puts ties away from zero.
    const bool up = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
    digits.resize(point + 1 + static_cast<std::size_t>(decimals));
    if (up) {
        // Carry runs from the right, skipping the point: with one decimal, "9.9" rounding up
        // becomes "0.0" and then "10.0" when the carry passes the first digit.
        std::size_t i = digits.size();
        while (i > 0) {
            --i;
            if (digits[i] == '.') {
                continue;
            }
            if (digits[i] != '9') {
                ++digits[i];
                break;
            }
            digits[i] = '0';
            if (i == 0) {
                digits.insert(digits.begin(), '1');
            }
        }
    }
    if (decimals == 0) {
        // With no decimals the kept text ends in the point, which is dropped.
        digits.pop_back();
    }
    // The sign is written for any negative non-zero value, so -0.001 at two decimals gives "-0.00"
    // while -0.0 gives "0.00", as in the table.
    return (std::signbit(value) && value != 0 ? "-" : "") + digits;
}

// Random magnitudes plus values on and next to every kind of tie, checked
// against the full expansion.
TEST(FormatFixed, AgreesWithFullExpansion) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 60);
    std::uniform_int_distribution<long long> ticks(-100000000, 100000000);
    std::vector<double> values;
    for (int i = 0; i < 4000; ++i) {
        values.push_back(std::ldexp(mantissa(rng), exponent(rng)));
        const double k = static_cast<double>(ticks(rng));
        // Decimal ties at tenths, hundredths and thousandths, which are rarely exact in binary,
        // plus exact binary fractions k/64 and k/1024, each followed by its neighbouring doubles.
        for (double tie : {(k + 0.5) / 100, (k + 0.5) / 1000, (k + 0.5) / 10, k / 64, k / 1024}) {
            values.push_back(tie);
            values.push_back(std::nextafter(tie, 0.0));
            values.push_back(std::nextafter(tie, 1e300));
        }
    }
    for (double v : values) {
        for (int decimals : {0, 1, 2, 3, 5, 8, 17}) {
            ASSERT_EQ(formatFixed(v, decimals), roundExact(v, decimals))
                << std::hexfloat << v << " / " << decimals;
        }
    }
}

// Prices as precise as their instrument: the same tie rule at every count, and the
// count held to 2 … 8.
TEST(FormatPrice, WithTheInstrumentsDecimals) {
    struct Row {
        double value;
        int decimals;
        const char* want;
    };
    const Row rows[] = {
        {2034.5, 2, "2034.50"},
        {0.125, 2, "0.13"},
        {1.005, 2, "1.00"},
        {151.2345, 3, "151.234"},  // the double lies just below the tie
        {151.2355, 3, "151.236"},  // and this one just above
        {0.0625, 3, "0.063"},      // an exact tie goes away from zero
        {-0.0625, 3, "-0.063"},
        {1.08505, 5, "1.08505"},
        {1.085, 5, "1.08500"},
        {1.000005, 5, "1.00001"},  // just above the tie
        {-0.000001, 5, "-0.00000"},
        {0.00012345, 8, "0.00012345"},
        {0.000000005, 8, "0.00000001"},
        {0.123456785, 8, "0.12345678"},  // just below the tie
        {0.00390625, 8, "0.00390625"},
        {0.001953125, 8, "0.00195313"},    // 2^-9, an exact tie
        {1.08505, 1, "1.09"},              // held to 2 …
        {1.0850512345, 12, "1.08505123"},  // … and to 8
        {-0.0, 5, "0.00000"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(formatPrice(r.value, r.decimals), r.want) << r.value << " / " << r.decimals;
    }
    // No precision given: the two-decimal contract.
    EXPECT_EQ(formatPrice(1.08505), "1.09");
    EXPECT_EQ(formatPrice(1.08505, 2), formatPrice(1.08505));
}

TEST(FormatPrice, RoundToTick) {
    // Results are compared with == to double literals, so roundToTick must return the double
    // nearest the rounded decimal; 1.0933150000001 lies above the tie at five decimals and rounds
    // up to 1.09332.
    EXPECT_EQ(roundToTick(1.0933117899557319, 5), 1.09331);
    EXPECT_EQ(roundToTick(1.0933150000001, 5), 1.09332);
    EXPECT_EQ(roundToTick(2046.304, 2), 2046.30);
    EXPECT_EQ(roundToTick(151.2346, 3), 151.235);
    EXPECT_EQ(roundToTick(-0.000123456, 8), -0.00012346);
    // 1e300 has no fractional part and must come back unchanged; a NaN stays NaN.
    EXPECT_EQ(roundToTick(1e300, 5), 1e300);
    EXPECT_TRUE(std::isnan(roundToTick(std::nan(""), 5)));
}

TEST(FormatPrice, PrecisionInferredFromThePrices) {
    // Candles a minute apart; each price fills all four price fields and the last field, treated
    // as volume by the checks below, is 0.
    const auto series = [](std::vector<double> prices) {
        CandleSeries s;
        std::int64_t t = 0;
        for (double p : prices) {
            s.push_back({t += 60, p, p, p, p, 0});
        }
        return s;
    };
    const struct {
        const char* name;
        std::vector<double> prices;
        int want;
    } cases[] = {
        {"no candles", {}, 2},
        {"whole numbers", {18000, 18001}, 2},
        {"one decimal", {2046.3, 2046.5}, 2},
        {"gold", {2046.30, 2046.31, 2045.99}, 2},
        {"yen pair", {151.234, 151.23, 151.2}, 3},
        {"euro pair", {1.08505, 1.0851, 1.085}, 5},
        {"trailing zeros read as the shorter number", {1.085000, 1.086100}, 4},
        {"single-precision noise", {504.8599853515625, 504.9100036621094}, 2},
        {"noise of a 5-decimal float", {static_cast<double>(1.08505f)}, 5},
        {"a sum's drift of a few units in the last place", {0.1 + 0.2, 1.1 * 1.1}, 2},
        {"a real fourth decimal is not noise", {504.8599853515625, 504.8601}, 4},
        {"a crypto pair", {0.00012345, 0.0001234}, 8},
        {"finer than 8 is held to 8", {0.000012345}, 8},
        {"exact binary fraction", {0.125}, 3},
        {"negative and zero lows", {-1.5, 0.0, 2.25}, 2},
    };
    // The cases require the fewest decimals that reproduce every price, held to 2 … 8, with float
    // rounding noise read as the shorter decimal it came from: 504.8599853515625 counts as 504.86,
    // giving 2, but beside 504.8601 the fourth decimal is real and gives 4.
    for (const auto& c : cases) {
        EXPECT_EQ(inferPriceDecimals(series(c.prices)), c.want) << c.name;
    }
    // Every price counts, not only the close.
    EXPECT_EQ(inferPriceDecimals({{60, 1.5, 1.50001, 1.5, 1.5, 0}}), 5);
    EXPECT_EQ(inferPriceDecimals({{60, 1.5, 1.5, 1.5, 1.123, 7.12345678}}), 3);  // not volume
}

TEST(FormatDateTimeLabel, DateWhereTheTimeAloneShowsNone) {
    // t is 09:07 UTC on the test's day; the H4 label drops the minutes, and the D1 and MN1 labels
    // carry no clock time.
    const std::int64_t t = daysFromCivil(2024, 3, 5) * 86400 + 9 * 3600 + 7 * 60;
    EXPECT_EQ(formatDateTimeLabel(t, Timeframe::M1, false), "5 Mar 09:07");
    EXPECT_EQ(formatDateTimeLabel(t, Timeframe::H4, true), "5 Mar 2024 09:00");
    EXPECT_EQ(formatDateTimeLabel(t, Timeframe::D1, true), "5 Mar");
    EXPECT_EQ(formatDateTimeLabel(t, Timeframe::MN1, false), "Mar 2024");
    EXPECT_TRUE(isIntraday(Timeframe::H4));
    EXPECT_FALSE(isIntraday(Timeframe::D1));
}

TEST(FormatShortest, Table) {
    struct Row {
        double value;
        const char* want;
    };
    // Zero of either sign prints as "0"; in these rows fixed notation covers 1e-7 up to 1500000,
    // while 1e21 and the smallest subnormal 5e-324 come out in exponent form.
    const Row rows[] = {
        {1, "1"},
        {0.5, "0.5"},
        {-2.25, "-2.25"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1e-7, "0.0000001"},
        {1500000, "1500000"},
        {0.0, "0"},
        {-0.0, "0"},
        {1e21, "1e+21"},
        {5e-324, "5e-324"},
        {std::nan(""), "NaN"},
        {-std::numeric_limits<double>::infinity(), "-inf"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(formatShortest(r.value), r.want) << r.value;
    }
}

TEST(FormatShortest, ReadsBackExactly) {
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-60, 80);
    for (int i = 0; i < 2000; ++i) {
        const double v = std::ldexp(mantissa(rng), exponent(rng));
        const std::string text = formatShortest(v);
        double back = 0;
        std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(back, v) << text;
    }
}

// Seconds in UTC counted from the day daysFromCivil numbers 0; earlier times are negative, and
// negative years are accepted.
std::int64_t utc(std::int64_t y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return daysFromCivil(y, mo, d) * 86400 + h * 3600 + mi * 60 + s;
}

TEST(TimeLabels, Table) {
    struct Row {
        std::int64_t time;
        Timeframe tf;
        const char* label;
        const char* date;
    };
    const std::int64_t example = utc(2024, 3, 5, 9, 7, 42);
    // Time -1 falls on the previous day at 23:59, so days and hours must be found by floor
    // division; years print as plain integers, unpadded and with a minus sign when negative.
    const Row rows[] = {
        {example, Timeframe::M1, "09:07", "5 Mar 2024"},
        {example, Timeframe::M5, "09:07", "5 Mar 2024"},
        {example, Timeframe::M15, "09:07", "5 Mar 2024"},
        {example, Timeframe::M30, "09:07", "5 Mar 2024"},
        {example, Timeframe::H1, "09:00", "5 Mar 2024"},
        {utc(2024, 3, 5, 9, 37), Timeframe::H4, "09:00", "5 Mar 2024"},
        {utc(2024, 3, 5, 9, 37), Timeframe::M1, "09:37", "5 Mar 2024"},
        {example, Timeframe::D1, "5 Mar", "5 Mar 2024"},
        {example, Timeframe::W1, "5 Mar", "5 Mar 2024"},
        {example, Timeframe::MN1, "Mar 2024", "5 Mar 2024"},
        {utc(2023, 12, 31, 23, 59), Timeframe::M1, "23:59", "31 Dec 2023"},
        {utc(2024, 1, 10), Timeframe::D1, "10 Jan", "10 Jan 2024"},
        {0, Timeframe::M1, "00:00", "1 Jan 1970"},
        {-1, Timeframe::M1, "23:59", "31 Dec 1969"},
        {-1, Timeframe::H4, "23:00", "31 Dec 1969"},
        {utc(1900, 2, 28, 5), Timeframe::MN1, "Feb 1900", "28 Feb 1900"},
        {utc(-44, 3, 15, 12), Timeframe::MN1, "Mar -44", "15 Mar -44"},
        {utc(0, 6, 1), Timeframe::W1, "1 Jun", "1 Jun 0"},
        {utc(12345, 11, 30, 1, 2), Timeframe::MN1, "Nov 12345", "30 Nov 12345"},
    };
    // Minute frames show the clock time, H1 and H4 cut it to the hour (9:37 on H4 gives 09:00, not
    // a four-hour boundary), D1 and W1 show day and month, MN1 month and year; the date label is
    // the same for every frame.
    for (const Row& r : rows) {
        EXPECT_EQ(formatTimeLabel(r.time, r.tf), r.label) << r.time << " " << timeframeId(r.tf);
        EXPECT_EQ(formatDateLabel(r.time), r.date) << r.time;
    }
}

}  // namespace
}  // namespace kvale
