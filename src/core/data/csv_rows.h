// The rows of a CSV file: line breaks, quoting, the walk that picks a row's cells, the
// sample that layout detection looks at, and reading every row into candles.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/candle.h"
#include "core/data/csv_cells.h"
#include "core/data/csv_progress.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KVALE_HAVE_SSE2 1
#endif

namespace kvale::csv {

// ---- Line splitting ----

inline bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

// The first CR or LF at or after `p`, or `end`. A line is scanned once, whatever breaks
// it uses: a search for each kind of break alone would run to the end of a text that
// has none of that kind.
inline const char* findBreak(const char* p, const char* end) {
#ifdef KVALE_HAVE_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const int mask =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        if (mask != 0) {
            return p + __builtin_ctz(static_cast<unsigned>(mask));
        }
        p += 16;
    }
#endif
    while (p != end && *p != '\n' && *p != '\r') {
        ++p;
    }
    return p;
}

// Finds line breaks (CR, LF, CRLF) from any position.
class BreakFinder {
public:
    explicit BreakFinder(std::string_view text) : text_(text) {}

    // Offset of the first CR or LF at or after `from`, or the text size.
    std::size_t next(std::size_t from) const {
        if (from >= text_.size()) {
            return text_.size();
        }
        const char* const data = text_.data();
        return static_cast<std::size_t>(findBreak(data + from, data + text_.size()) - data);
    }

    // Start of the line after the break at `brk` (CRLF is one break).
    std::size_t after(std::size_t brk) const {
        const bool crlf = text_[brk] == '\r' && brk + 1 < text_.size() && text_[brk + 1] == '\n';
        return brk + (crlf ? 2 : 1);
    }

private:
    std::string_view text_;
};

// Number of line breaks: every LF, and every CR not directly followed by an LF. Sizes
// the candle buffer up front so it never has to grow by copying.
std::size_t countLineBreaks(std::string_view s);

// ---- Columns ----

// TimeOfDay is the second half of a time written in two columns (a date, then a time);
// DownVolume the second half of a volume written as up and down volumes; Settle the
// close of the days whose close is left empty (futures files).
enum Column { Time, Open, High, Low, Close, Volume, TimeOfDay, DownVolume, Settle, ColumnCount };

inline constexpr std::array<std::string_view, ColumnCount> columnNames = {
    "time", "open", "high", "low", "close", "volume", "time", "volume", "close"};

using Positions = std::array<std::optional<std::size_t>, ColumnCount>;

// ---- Quoting ----

// A field that opens with a quotation mark at `p` ends at its closing mark, which must
// be followed by the delimiter or the end of the line; doubled marks inside are one.
// Returns the position just past the closing mark, or null when the field is not
// quoted that way (it is then read as plain text, as the rest of the row is). A quoted
// field never runs past the end of its line.
inline const char* closeQuote(const char* p, const char* end, char delimiter) {
    for (const char* q = p + 1; q != end; ++q) {
        if (*q == '\n' || *q == '\r') {
            return nullptr;
        }
        if (*q != '"') {
            continue;
        }
        if (q + 1 != end && q[1] == '"') {
            ++q;
            continue;
        }
        const char* after = q + 1;
        if (after == end || *after == delimiter || *after == '\n' || *after == '\r') {
            return after;
        }
        return nullptr;
    }
    return nullptr;
}

// The fields of one line, quoted ones unquoted. For the header and the sample only.
std::vector<std::string> splitFields(std::string_view line, char delimiter,
                                     std::size_t maxFields = SIZE_MAX, bool unquote = true);

class CellPicker {
public:
    using Cells = std::array<std::string_view, ColumnCount>;

    // `readNumbers` off leaves every cell as text: under decimal commas a dot groups
    // digits, and a price read on the way would be read a second time.
    CellPicker(const Positions& position, char delimiter, bool quoting, bool readNumbers = true)
        : delimiter_(delimiter), quoting_(quoting) {
        for (int c = Time; c < ColumnCount; ++c) {
            if (const auto& pos = position[static_cast<std::size_t>(c)]) {
                std::size_t at = count_++;
                for (; at > 0 && wanted_[at - 1].position > *pos; --at) {
                    wanted_[at] = wanted_[at - 1];
                }
                const auto column = static_cast<Column>(c);
                wanted_[at] = {*pos, column, readNumbers && column != Time,
                               column <= Close ? ~std::size_t{0} : 0};
            }
        }
        stops_[static_cast<Byte>(delimiter)] = true;
        stops_['\n'] = true;
        stops_['\r'] = true;
    }

    // The first stop (delimiter or line break) at or after `p`, or `end`.
    const char* skipToStop(const char* p, const char* end) const {
#ifdef KVALE_HAVE_SSE2
        const __m128i delimiter = _mm_set1_epi8(delimiter_);
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hit =
                _mm_or_si128(_mm_cmpeq_epi8(v, delimiter),
                             _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
            const int mask = _mm_movemask_epi8(hit);
            if (mask != 0) {
                return p + __builtin_ctz(static_cast<unsigned>(mask));
            }
            p += 16;
        }
#endif
        while (p != end && !stops_[static_cast<Byte>(*p)]) {
            ++p;
        }
        return p;
    }

    // Picks the cells of the mapped columns out of a line in one walk from its start
    // `p`, never past `end`. Returns where it stopped: at the line's break (or `end`)
    // when the line ran out, otherwise at the delimiter after the last wanted cell;
    // cells past the line's last one come back empty. A quoted cell comes back without
    // its outer marks (doubled marks inside stay doubled, which no number or time
    // accepts, as they would not accept the single mark). The usual price cell,
    // [sign]digits[.digits] with at most 15 digits, is read on the way as
    // parseNumberCell would: `values[c]` is then set and `inlined` has bit c. `finest`
    // is the most fraction digits of the prices read so (open to close). `Broken`: a
    // line break lies between `p` and `end`, so no run of digits can reach `end` and
    // the walk over them need not look for it.
    template <bool Broken = false>
    const char* pick(const char* p, const char* end, Cells& cells,
                     std::array<double, ColumnCount>& values, unsigned& inlined,
                     std::size_t& finest) const {
        const auto more = [end](const char* at) { return Broken || at != end; };
        inlined = 0;
        finest = 0;
        std::size_t w = 0;
        for (std::size_t index = 0;; ++index) {
            const char* start = p;
            const char* cellEnd = nullptr;
            const bool wanted = wanted_[w].position == index;
            if (wanted && wanted_[w].number && p != end) {
                // A quoted price is read inside its marks when nothing else is in them.
                const bool quoted = quoting_ && *p == '"';
                const char* q = quoted ? p + 1 : p;
                const bool negative = more(q) && *q == '-';
                if (more(q) && (*q == '-' || *q == '+')) {
                    ++q;
                }
                std::uint64_t mantissa = 0;
                const char* const digits = q;
                while (more(q) && isDigit(*q)) {
                    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
                    ++q;
                }
                std::size_t count = static_cast<std::size_t>(q - digits);
                std::size_t fraction = 0;
                if (more(q) && *q == '.') {
                    const char* const fracStart = ++q;
                    while (more(q) && isDigit(*q)) {
                        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
                        ++q;
                    }
                    fraction = static_cast<std::size_t>(q - fracStart);
                    count += fraction;
                }
                const char* const numberEnd = q;
                if (quoted) {
                    q = more(q) && *q == '"' ? q + 1 : p;  // p: not a closed plain number
                }
                if (count > 0 && count <= 15 && q != p &&
                    (!more(q) || stops_[static_cast<Byte>(*q)])) {
                    const double value = static_cast<double>(mantissa) / powersOfTen[fraction];
                    values[wanted_[w].column] = negative ? -value : value;
                    inlined |= 1U << wanted_[w].column;
                    finest = std::max(finest, fraction & wanted_[w].prices);
                    start = quoted ? p + 1 : p;
                    cellEnd = numberEnd;
                    p = q;
                }
            }
            if (cellEnd == nullptr && quoting_ && p != end && *p == '"') {
                if (const char* after = closeQuote(p, end, delimiter_)) {
                    ++start;
                    cellEnd = after - 1;
                    p = after;
                }
            }
            if (cellEnd == nullptr) {
                p = skipToStop(p, end);
                cellEnd = p;
            }
            if (wanted) {
                cells[wanted_[w].column] =
                    std::string_view(start, static_cast<std::size_t>(cellEnd - start));
                if (++w == count_) {
                    return p;
                }
            }
            if (p == end || *p != delimiter_) {
                for (; w < count_; ++w) {
                    cells[wanted_[w].column] = {};  // past the row's last cell
                }
                return p;
            }
            ++p;
        }
    }

private:
    struct Wanted {
        std::size_t position;
        Column column;
        bool number;         // read on the way when it is a plain number
        std::size_t prices;  // all ones for the prices, whose decimals `finest` counts
    };
    std::array<Wanted, ColumnCount> wanted_{};  // in row order
    std::size_t count_ = 0;
    std::array<bool, 256> stops_{};
    char delimiter_;
    bool quoting_;
};

// ---- The sample ----

// The first non-blank lines from `pos` on, split into their first fields (as far as the
// furthest position, or `extra`). Bounded in lines and bytes, so a hostile file costs
// no more than a small one.
std::vector<std::vector<std::string>> sampleRows(std::string_view text, std::size_t pos,
                                                 char delimiter, const Positions& position,
                                                 std::size_t extra = 0, bool unquote = true);

inline std::string_view cellOf(const std::vector<std::string>& row, std::optional<std::size_t> at) {
    return at && *at < row.size() ? std::string_view(row[*at]) : std::string_view();
}

template <typename Pred>
std::size_t countCells(const std::vector<std::vector<std::string>>& rows,
                       std::optional<std::size_t> at, Pred pred) {
    std::size_t n = 0;
    for (const auto& row : rows) {
        n += pred(cellOf(row, at)) ? 1 : 0;
    }
    return n;
}

// ---- Reading every row ----

/// How rows are read, as layout detection decided it.
struct RowFormat {
    char delimiter = ',';
    bool quoting = true;
    Positions position;
    TimeMode timeMode = TimeMode::Single;
    NumberForm numberForm = NumberForm::Plain;
    /// The volume column's own form: a file may group its volumes and not its prices.
    NumberForm volumeForm = NumberForm::Plain;
    /// Prices written with a currency sign ($185.64).
    bool currencySign = false;
    /// Volumes written 4.29M, 512.3K.
    bool volumeSuffixes = false;
    /// The time column holds dates alone: read as whole UTC days.
    bool wholeDays = false;
    /// The time column holds the local midnight of each row's own offset
    /// (2023-06-05 00:00:00+02:00): bars of days, read as whole UTC days of the date
    /// written.
    bool offsetMidnights = false;
    /// The zone of times written without one.
    ZonelessZone zonelessZone;
};

/// The first row that gave no candle: where its line starts and why, in words.
struct RowFailure {
    const char* line = nullptr;
    std::string why;
};

/// What reading the rows gives: the candles in file order and the counts.
struct RowsRead {
    CandleSeries candles;
    std::int64_t skipped = 0;
    bool ordered = true;
    bool repeats = false;
    // The decimals of the prices read (priceDecimalsWith), counted as each candle is
    // made, while its prices are at hand rather than in a second pass over the series.
    int priceDecimals = 2;
    // Asked between rows; a stopped read leaves its rows incomplete.
    std::stop_token stop;
    bool stopped = false;
    // Told at the same checks as the stop, so the common path pays nothing more.
    ParseProgress* progress = nullptr;
    std::optional<RowFailure> failure;
    // A time without a zone was read (in the computer's zone or the chosen offset).
    bool zonelessRead = false;
    // Under wholeDays or offsetMidnights, a row whose time is not of that form: the rule
    // does not apply.
    bool timeOfDaySeen = false;
    // Rows whose prices are all NaN: minutes without trades, skipped but not malformed
    // (counted in `skipped` too).
    std::int64_t emptyMinutes = 0;
    // Rows whose close was empty and taken from the settlement price.
    std::int64_t settled = 0;

    /// Appends `later`, read from the text right after this one's, as one pass over both
    /// would have read it.
    void join(RowsRead&& later);
};

/// A time cell that holds a date alone, in any form a time column may hold it.
bool isWholeDay(std::string_view cell);

/// The day number of a time cell written as a local midnight with its own offset
/// (2023-06-05 00:00:00+02:00, 2023-06-05T00:00+0200); nullopt for any other cell.
/// `nonZero` tells whether the offset moves it off UTC.
std::optional<std::int64_t> offsetMidnightDay(std::string_view cell, bool* nonZero = nullptr);

/// A price cell written as NaN: a minute without trades in some exports.
bool isNaNCell(std::string_view cell);

/// Reads every row of `rows` (whole lines), large texts in a few stretches on threads
/// of their own, joined in file order as one pass would give them.
RowsRead readAllRows(std::string_view rows, const RowFormat& format, const std::stop_token& stop,
                     ParseProgress* progress);

}  // namespace kvale::csv
