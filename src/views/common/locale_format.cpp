/*
 * Turns numbers into display text. priceText defers to formatPrice, except for finite magnitudes
 * of 10^15 or more, which std::to_chars writes in general format with six significant digits.
 * signedAmountText adds a "+" in front of priceText. localeNumber keeps formatFixed's digits,
 * trims trailing zeros of the fraction, and then inserts the locale's sign, group separators and
 * decimal point itself. The digits therefore follow the program's rounding, while only the symbols
 * come from QLocale.
 */
#include "views/common/locale_format.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>

#include "core/data/format.h"

namespace kvale {

QString priceText(double value) {
    return priceText(value, 2);
}

QString priceText(double value, int decimals) {
    // NaN and infinities fail isfinite and go to formatPrice.
    if (std::isfinite(value) && std::fabs(value) >= 1e15) {
        std::array<char, 32> buf{};
        const auto res = std::to_chars(buf.data(), buf.data() + buf.size(), value,
                                       std::chars_format::general, 6);
        // The text length comes from res.ptr, the end of what to_chars wrote; the buffer itself is
        // not null-terminated.
        return QString::fromLatin1(buf.data(), static_cast<qsizetype>(res.ptr - buf.data()));
    }
    return QString::fromStdString(formatPrice(value, decimals));
}

QString signedAmountText(double value, int decimals) {
    // Zero also gets a "+", because the test is value >= 0.
    return (value >= 0 ? QStringLiteral("+") : QString()) + priceText(value, decimals);
}

QString localeCount(std::int64_t count, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(count));
}

QString localeNumber(double value, int maxDecimals, const QLocale& locale) {
    std::string text = formatFixed(value, maxDecimals);
    if (text.find_first_not_of("-0123456789.") != std::string::npos) {
        return QString::fromStdString(text);  // not finite: shown as it is
    }
    if (auto dot = text.find('.'); dot != std::string::npos) {
        // Zeros are trimmed only when a dot exists, so integers such as "1200" keep theirs.
        // "12.500" becomes "12.5", and "3.000" becomes "3".
        while (text.back() == '0') {
            text.pop_back();
        }
        if (text.back() == '.') {
            text.pop_back();
        }
    }
    const bool negative = !text.empty() && text.front() == '-';
    if (negative) {
        text.erase(0, 1);
    }
    const auto dot = text.find('.');
    const std::string integer = text.substr(0, dot);
    const std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);

    QString grouped;
    const QString separator = locale.groupSeparator();
    const int n = static_cast<int>(integer.size());
    // A separator goes before digit i whenever the count of remaining digits (n − i) is a multiple
    // of 3. For "1234567", n = 7, so separators go before i = 1 and i = 4, giving 1,234,567. No
    // separators are added when the locale's number options omit them.
    for (int i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0 && !(locale.numberOptions() & QLocale::OmitGroupSeparator)) {
            grouped += separator;
        }
        grouped += QLatin1Char(integer[static_cast<std::size_t>(i)]);
    }
    QString result;
    if (negative) {
        result += locale.negativeSign();
    }
    result += grouped;
    if (!fraction.empty()) {
        result += locale.decimalPoint();
        result += QString::fromStdString(fraction);
    }
    return result;
}

}  // namespace kvale
