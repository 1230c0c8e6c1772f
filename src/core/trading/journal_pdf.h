// The trading journal as an A4 PDF document in the downloads folder.
#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"

namespace kvale {

/// "kvale-journal-{instrument}-{millis}.{extension}" with the instrument made safe as one
/// part of a file name: separators, characters file systems refuse and broken UTF-8
/// become '_', and an overlong instrument is shortened, so the name never leaves its
/// folder.
std::string journalFileName(std::string_view instrument, std::int64_t millis,
                            std::string_view extension = "pdf");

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

/// What a journal document holds: the trades of one instrument, or of several, whose
/// figures are then given one instrument at a time.
struct JournalSubject {
    std::vector<Trade> trades;  ///< every status; the document takes the closed ones
    std::string title;          ///< names what it holds: "XAUUSD", "All instruments (…)"
    std::string fileTag;        ///< the instrument part of the file name
    bool byInstrument = false;
};

/// Where a saved journal file went, or why it did not.
struct JournalSave {
    std::string path;    ///< empty on failure
    std::string folder;  ///< the folder it went to (or was meant for)
    std::string error;   ///< on failure, why, in words for the user
    bool ok() const { return !path.empty(); }
};

/// Writes `bytes` to `path` through a temporary file beside it, so `path` is either the
/// whole file or untouched. False with `error` (when given) saying why.
bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error);

/// Writes the journal document to `path`: page 1 with title, subtitle
/// "{title} · {tfId} · Generated {generatedText}", summary and trade history, later
/// pages with the history continued. False on any failure, with `error` saying why.
bool writeJournalPdf(const std::string& path, const JournalSubject& subject, std::string_view tfId,
                     std::string_view generatedText, std::string* error = nullptr);

/// Saves a file named `fileName` into the user's downloads folder (the home folder when
/// the platform names none), creating it, through `write`.
JournalSave saveInDownloads(const std::string& fileName,
                            const std::function<bool(const std::string&, std::string*)>& write);

/// The "Download PDF" action: the journal generated now (local time, the system locale),
/// saved into the downloads folder.
JournalSave exportJournalPdf(const JournalSubject& subject, std::string_view tfId);

}  // namespace kvale
