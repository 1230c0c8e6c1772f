/*
 * The generated-at stamp uses ISO date and time for the C locale, while German keeps its numeric
 * short date with a two-digit year; seconds appear in both.
 */
#include <gtest/gtest.h>

#include <QDateTime>
#include <QLocale>

#include "core/trading/journal_pdf.h"

namespace kvale {
namespace {

TEST(JournalGeneratedText, FallsBackToIsoWhereTheShortDateHasMonthNames) {
    const QDateTime when(QDate(2026, 12, 15), QTime(5, 18, 57));
    EXPECT_EQ(journalGeneratedText(when, QLocale::c()), "2026-12-15 05:18:57");
    EXPECT_EQ(journalGeneratedText(when, QLocale(QLocale::German, QLocale::Germany)),
              "15.12.26 05:18:57");
}

}  // namespace
}  // namespace kvale
