// Layout detection of the CSV import: from the first lines and a sample of rows, how
// every row is read and what the preview is told about it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/csv_rows.h"

namespace kvale::csv {

using Detected = std::vector<std::pair<std::string, std::string>>;

/// How a file is read and what is said about it.
struct Layout {
    RowFormat format;
    bool headerless = false;
    Detected detected;
    std::vector<std::string> names;  // normalised header texts, for a widened header
    std::vector<std::string> readAs;
    /// The zone the header names for the time column ("Time (EET)"), a zone id.
    std::string headerZone;
    /// Why a file whose columns were found is still refused (error, reason); empty
    /// otherwise.
    std::pair<std::string, std::string> refusal;
};

/// Why a first line gave no columns: for a header, the roles without a column and the
/// names not read; for a row of data, that it is one. The error, then the reason.
std::pair<std::string, std::string> columnsRefusal(std::string_view headerLine);

/// The preview's line for a file of local midnights read as days.
inline constexpr std::string_view offsetMidnightsNote =
    "Times at local midnight read as whole days (UTC)";

inline constexpr std::string_view columnsError =
    "Could not detect required columns (time, open, high, low, close). Check your CSV headers.";

/// Decides how the file `text` is read, its header being `headerLine` and its next line
/// starting at `afterHeader`; `dataStart` is where the rows start. False when no
/// columns could be found.
bool detectLayout(std::string_view text, std::string_view headerLine, std::size_t afterHeader,
                  Layout& layout, std::size_t& dataStart);

/// Where the header stands after the preamble lines, when the first line is a note or
/// a hint (a blank first line stays the header, as it always was); the number of lines
/// passed over is `passed`, the last of them that holds text `lastNote`. Only a short
/// preamble is looked through.
std::optional<std::size_t> headerAfterPreamble(std::string_view text, std::size_t& passed,
                                               std::string_view& lastNote);

/// Where a named header stands below lines of notes of any kind (an export's title,
/// its instrument and interval); `passed` lines are passed over. Nullopt when a row of
/// data comes first, or no header within a few lines.
std::optional<std::size_t> headerAfterNotes(std::string_view text, std::size_t& passed);

/// The reason line of a refused header: the first line, cut to 80 characters.
std::string firstLineReason(std::string_view line);

}  // namespace kvale::csv
