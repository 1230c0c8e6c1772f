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

    const std::string huge = formatFixed(1e300, 2);
    EXPECT_EQ(huge.size(), 301u + 3u);
    EXPECT_EQ(huge.substr(0, 17), "10000000000000000");
    EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
    EXPECT_EQ(formatFixed(-std::numeric_limits<double>::max(), 0).size(), 310u);
}

// Rounds the exact expansion (at most 1074 fractional digits) by hand.
std::string roundExact(double value, int decimals) {
    std::vector<char> buf(1500);
    const double magnitude = std::fabs(value);
    const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), magnitude,
                                   std::chars_format::fixed, 1100);
    std::string digits(buf.data(), res.ptr);
    const std::size_t point = digits.find('.');
    const bool up = digits[point + 1 + static_cast<std::size_t>(decimals)] >= '5';
    digits.resize(point + 1 + static_cast<std::size_t>(decimals));
    if (up) {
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
        digits.pop_back();
    }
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

TEST(FormatShortest, Table) {
    struct Row {
        double value;
        const char* want;
    };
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
    for (const Row& r : rows) {
        EXPECT_EQ(formatTimeLabel(r.time, r.tf), r.label) << r.time << " " << timeframeId(r.tf);
        EXPECT_EQ(formatDateLabel(r.time), r.date) << r.time;
    }
}

}  // namespace
}  // namespace kvale
