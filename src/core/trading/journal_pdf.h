// The trading journal as an A4 PDF document in the downloads folder.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"

namespace kvale {

/// "kvale-journal-{instrument}-{millis}.pdf" with the instrument made safe as one part
/// of a file name: separators, characters file systems refuse and broken UTF-8 become
/// '_', and an overlong instrument is shortened, so the name never leaves its folder.
std::string journalFileName(std::string_view instrument, std::int64_t millis);

/// A Qt time format with seconds: `timeFormat` itself when it has them, otherwise
/// with the minutes' separator and "ss" inserted after the minutes ("h:mm AP" →
/// "h:mm:ss AP", "HH.mm" → "HH.mm.ss").
QString timeFormatWithSeconds(const QString& timeFormat);

/// `when` in the locale's short numeric date and time with seconds, as UTF-8; the ISO
/// form "2026-12-15 05:18:57" when the locale's short date has month names.
std::string journalGeneratedText(const QDateTime& when, const QLocale& locale);

/// UTF-8 to WinAnsiEncoding (CP1252) for the standard PDF fonts: spaces of every width
/// become a plain space, anything else the encoding lacks (and broken UTF-8) a '?'.
std::string toWinAnsi(std::string_view utf8);

/// Writes the journal document to `path`: page 1 with title, subtitle
/// "{instrument} · {tfId} · Generated {generatedText}", summary and trade history, later
/// pages with the history continued. Saves through a temporary file in the same folder,
/// so `path` is either the whole document or untouched. False on any failure.
bool writeJournalPdf(const std::string& path, const JournalStats& stats,
                     std::string_view instrument, std::string_view tfId,
                     std::string_view generatedText);

/// The "Download PDF" action: the journal of `trades` generated now (local time, the
/// system locale), written to the user's downloads folder (the home folder when the
/// platform names none). The written path, or nullopt on any failure; reports nothing.
std::optional<std::string> exportJournalPdf(const std::vector<Trade>& trades,
                                            std::string_view instrument, std::string_view tfId);

}  // namespace kvale
