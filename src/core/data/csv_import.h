// Reading a CSV file of price bars into a sorted, de-duplicated candle series.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/data/candle.h"
#include "core/data/csv_cells.h"
#include "core/data/csv_progress.h"

namespace kvale {

/// A successful parse: the candles (sorted, one per time, never empty), the instrument
/// from the file name, zero to two warnings, the header's columns and the rejected rows.
struct ImportResult {
    CandleSeries candles;
    std::string instrument;
    std::vector<std::string> warnings;
    /// One (key, normalised header text) pair per distinct key, in header order.
    std::vector<std::pair<std::string, std::string>> detectedColumns;
    std::int64_t skipped = 0;
    /// The guessed bar interval of the candles (detectTimeframe).
    Timeframe timeframe = Timeframe::M1;
    /// How the file was read when it was not a plain headed file, one short line per
    /// choice ("No header: columns read by position", "Dates read day first", ...).
    std::vector<std::string> readAs;
    /// The decimals the file's prices are written with (inferPriceDecimals), 2 … 8.
    int priceDecimals = 2;
    /// How the file's times met time zones.
    enum class Zones {
        Own,        ///< every time carries its zone, an offset or an epoch count
        Zoneless,   ///< some were written without a zone and read in the chosen one
        WholeDays,  ///< dates alone, read as whole UTC days
    };
    Zones zones = Zones::Own;
    /// Under Zones::Zoneless, the zone they were read in: a zone of the zone database,
    /// "UTC±hh:mm" for a fixed offset, empty for the computer's zone.
    std::string zonelessZone;
};

/// Choices the user makes about how a file is read.
struct ParseOptions {
    /// Seconds east of UTC at which times written without a zone are read; nullopt:
    /// the computer's zone.
    std::optional<std::int64_t> zonelessOffset;
    /// A zone of the zone database ("America/New_York") in which times without a zone
    /// are read, with its daylight-saving rules; it wins over `zonelessOffset`. With
    /// neither, the zone the file's header names, else the computer's.
    std::string zonelessZone;
};

/// A failed parse and its message for the user.
struct ParseError {
    std::string error;
    /// Why, where it helps (the first line of the file when no columns were found).
    std::string reason;
};

/// Parses the whole file `text` (UTF-8) named `filename` (no folder).
std::variant<ImportResult, ParseError> parseCsv(std::string_view text, std::string_view filename);

/// As `parseCsv`, but gives up between rows once `stop` is requested, answering the
/// error `parseStopped`: an abandoned import must not hold up closing the window.
std::variant<ImportResult, ParseError> parseCsvStoppable(std::string_view text,
                                                         std::string_view filename,
                                                         const std::stop_token& stop);
inline constexpr std::string_view parseStopped = "Import cancelled.";

/// As `parseCsvStoppable`, publishing its progress in `progress` (may be null), read
/// with the user's `options`.
std::variant<ImportResult, ParseError> parseCsvWithProgress(std::string_view text,
                                                            std::string_view filename,
                                                            const std::stop_token& stop,
                                                            ParseProgress* progress,
                                                            const ParseOptions& options = {});

/// The file name without its last extension, in upper case ("ß" becomes "SS").
std::string instrumentFromFilename(std::string_view filename);

}  // namespace kvale
