// Numbers as the views show them: prices with the instrument's decimals, and counts and
// volumes in the user's locale, every digit by our rounding rule.
#pragma once

#include <QLocale>
#include <QString>

#include <cstdint>

namespace kvale {

/// A price or amount with two decimals (data without an instrument's precision), as
/// formatPrice writes it. From 10^15 on, where a double holds no cents anyway and the text would
/// run to hundreds of digits, six significant digits and an exponent ("1.79769e+308").
QString priceText(double value);

/// priceText with the instrument's `decimals` (2 … 8) in place of two.
QString priceText(double value, int decimals);

/// priceText with a leading "+" when the value is 0 or more (a negative one has its "-").
QString signedAmountText(double value, int decimals = 2);

/// A count with the locale's digit grouping, for example 12,345 in English.
QString localeCount(std::int64_t count, const QLocale& locale = QLocale());

/// `value` with at most `maxDecimals` decimals, trailing zeros dropped, grouped by the
/// locale (1234.5678 → 1,234.568 in English). The digits follow formatFixed.
QString localeNumber(double value, int maxDecimals, const QLocale& locale = QLocale());

}  // namespace kvale
