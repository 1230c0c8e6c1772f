// The import itself: the layout decided, every row read, then sorted, de-duplicated and
// summed up in warnings. The rooms it calls on: csv_cells (cell readers), csv_rows
// (lines, quoting, reading rows) and csv_layout (how a file is read).
#include "core/data/csv_import.h"

#include <QString>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/csv_cells.h"
#include "core/data/csv_layout.h"
#include "core/data/csv_rows.h"
#include "core/data/format.h"
#include "core/data/huge_pages.h"

namespace kvale {
namespace {

// Every so many candles a long pass asks whether it is still wanted.
constexpr std::size_t stopCheckCandles = std::size_t{1} << 18;

// The median of three keys: a pivot that keeps sorted and reversed runs from going
// quadratic.
template <typename Key, typename Less>
Key medianOfThree(const Key& a, const Key& b, const Key& c, Less less) {
    if (less(a, b)) {
        return less(b, c) ? b : (less(a, c) ? c : a);
    }
    return less(a, c) ? a : (less(b, c) ? c : b);
}

// Sorts distinct keys in place, asking `stop` between pieces of work, so that a
// cancel ends even a long sort within milliseconds; false when stopped. The keys are
// all distinct, so the order is the one any sort gives.
template <typename Key, typename Less>
bool sortStoppable(Key* first, Key* last, Less less, const std::stop_token& stop) {
    constexpr std::ptrdiff_t piece = std::ptrdiff_t{1} << 16;
    int depth = 0;
    for (std::ptrdiff_t n = last - first; n > 1; n >>= 1) {
        depth += 2;
    }
    while (last - first > piece) {
        if (stop.stop_requested()) {
            return false;
        }
        if (depth-- == 0) {
            std::sort(first, last, less);  // many bad pivots: the library's own guarantee
            return true;
        }
        // Of three distinct keys the median has one below it and one above: both sides
        // of the cut are never empty.
        const Key pivot = medianOfThree(*first, first[(last - first) / 2], last[-1], less);
        Key* const cut = std::partition(first, last, [&](const Key& k) { return less(k, pivot); });
        // The smaller side first, by a call; the larger one by the loop.
        if (cut - first < last - cut) {
            if (!sortStoppable(first, cut, less, stop)) {
                return false;
            }
            first = cut;
        } else {
            if (!sortStoppable(cut, last, less, stop)) {
                return false;
            }
            last = cut;
        }
    }
    if (stop.stop_requested()) {
        return false;
    }
    std::sort(first, last, less);
    return true;
}

// Stable sort by time using 16-byte keys and an in-place permutation, so the extra
// memory is a third of the candles' own. False when stopped (the candles are then
// in no particular order).
bool stableSortByTime(CandleSeries& candles, const std::stop_token& stop) {
    struct Key {
        std::int64_t time;
        std::size_t index;
    };
    const std::size_t n = candles.size();
    const std::unique_ptr<Key[]> keys(new Key[n]);
    adviseHugePages(keys.get(), n * sizeof(Key));
    for (std::size_t i = 0; i < n; ++i) {
        keys[i] = {candles[i].time, i};
    }
    if (!sortStoppable(
            keys.get(), keys.get() + n,
            [](const Key& a, const Key& b) {
                return a.time < b.time || (a.time == b.time && a.index < b.index);
            },
            stop)) {
        return false;
    }
    // Position j takes the candle at keys[j].index; follow each cycle once, marking
    // every placed position as its own source. A cycle can span most of the file, so
    // the stop is asked by moves, not by cycles; a stopped pass leaves a candle doubled
    // and one lost, which no one reads.
    std::size_t moves = 0;
    for (std::size_t i = 0; i < n; ++i) {
        if (keys[i].index == i) {
            continue;
        }
        const Candle first = candles[i];
        std::size_t j = i;
        for (;;) {
            if ((++moves & 0xFFFF) == 0 && stop.stop_requested()) {
                return false;
            }
            const std::size_t from = keys[j].index;
            keys[j].index = j;
            if (from == i) {
                candles[j] = first;
                break;
            }
            candles[j] = candles[from];
            j = from;
        }
    }
    return true;
}

// "UTC", "UTC+05:30", "UTC-05:00".
std::string offsetName(std::int64_t seconds) {
    if (seconds == 0) {
        return "UTC";
    }
    const std::int64_t minutes = (seconds < 0 ? -seconds : seconds) / 60;
    // Appended piece by piece: GCC 12 warns of overlapping copies, wrongly, where a
    // literal is added to a temporary string.
    std::string name = seconds < 0 ? "UTC-" : "UTC+";
    for (const std::int64_t v : {minutes / 60, minutes % 60}) {
        if (v < 10) {
            name += '0';
        }
        name += std::to_string(v);
        name += ':';
    }
    name.pop_back();
    return name;
}

// Drops every candle whose time equals the one before it; returns how many went, or
// nullopt when stopped.
std::optional<std::int64_t> removeDuplicateTimes(CandleSeries& candles,
                                                 const std::stop_token& stop) {
    if (candles.empty()) {
        return 0;
    }
    std::size_t kept = 1;
    for (std::size_t i = 1; i < candles.size(); ++i) {
        if (i % stopCheckCandles == 0 && stop.stop_requested()) {
            return std::nullopt;
        }
        if (candles[i].time != candles[kept - 1].time) {
            candles[kept++] = candles[i];
        }
    }
    const auto removed = static_cast<std::int64_t>(candles.size() - kept);
    candles.resize(kept);
    return removed;
}
// inferPriceDecimals, asking the stop as it goes; nullopt when stopped.
std::optional<int> priceDecimalsOf(const CandleSeries& candles, const std::stop_token& stop) {
    int decimals = minPriceDecimals;
    for (std::size_t i = 0; i < candles.size() && decimals < maxPriceDecimals; ++i) {
        if (i % stopCheckCandles == 0 && stop.stop_requested()) {
            return std::nullopt;
        }
        const Candle& c = candles[i];
        decimals = barDecimalsWith(decimals, c.open, c.high, c.low, c.close);
    }
    return decimals;
}

// "Row 12: high "1.2" is below low "1.3"", the first refused row of `text`.
std::string firstRefusedRow(std::string_view text, const std::optional<csv::RowFailure>& failure) {
    if (!failure) {
        return {};
    }
    const std::size_t before = static_cast<std::size_t>(failure->line - text.data());
    return "Row " + std::to_string(csv::countLineBreaks(text.substr(0, before)) + 1) + ": " +
           failure->why;
}

}  // namespace

std::string instrumentFromFilename(std::string_view filename) {
    const std::size_t dot = filename.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < filename.size()) {
        filename = filename.substr(0, dot);
    }
    if (csv::isAscii(filename)) {
        std::string upper(filename);
        for (char& c : upper) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return upper;
    }
    return QString::fromUtf8(filename.data(), static_cast<qsizetype>(filename.size()))
        .toUpper()
        .toStdString();
}

using namespace csv;

std::variant<ImportResult, ParseError> parseCsv(std::string_view text, std::string_view filename) {
    return parseCsvStoppable(text, filename, {});
}

std::variant<ImportResult, ParseError> parseCsvStoppable(std::string_view text,
                                                         std::string_view filename,
                                                         const std::stop_token& stop) {
    return parseCsvWithProgress(text, filename, stop, nullptr);
}

std::variant<ImportResult, ParseError> parseCsvWithProgress(std::string_view text,
                                                            std::string_view filename,
                                                            const std::stop_token& stop,
                                                            ParseProgress* progress,
                                                            const ParseOptions& options) {
    const auto headerOf = [](std::string_view body, std::string_view& line, std::size_t& after) {
        BreakFinder breaks(body);
        const std::size_t end = breaks.next(0);
        line = body.substr(0, end);
        after = end == body.size() ? body.size() : breaks.after(end);
    };
    std::string_view body = text;
    std::string_view headerLine;
    std::size_t afterHeader = 0;
    headerOf(body, headerLine, afterHeader);
    Layout layout;
    std::size_t dataStart = afterHeader;
    if (!detectLayout(body, headerLine, afterHeader, layout, dataStart)) {
        if (!layout.refusal.first.empty()) {
            return ParseError{std::move(layout.refusal.first), std::move(layout.refusal.second)};
        }
        // Only a file refused so far is looked at again past a preamble, so every file
        // that reads from its first line reads as it did.
        std::size_t passed = 0;
        std::string_view lastNote;
        std::optional<std::size_t> start = headerAfterPreamble(text, passed, lastNote);
        const std::string_view firstLine = headerLine;
        if (!start) {
            // Notes of any kind above a named header (an export's title, the
            // instrument, the interval), as long as no row of data comes before it.
            start = headerAfterNotes(text, passed);
        }
        if (start) {
            body = text.substr(*start);
            headerOf(body, headerLine, afterHeader);
            layout = Layout{};
            dataStart = afterHeader;
        }
        if (!start || !detectLayout(body, headerLine, afterHeader, layout, dataStart)) {
            if (!layout.refusal.first.empty()) {
                return ParseError{std::move(layout.refusal.first),
                                  std::move(layout.refusal.second)};
            }
            auto [error, reason] = columnsRefusal(firstLine);
            return ParseError{std::move(error), std::move(reason)};
        }
        // Rows straight after notes may have their header among them, written as a note
        // ("# time,close,open,…"): its names beat reading the columns by position.
        const std::size_t named = lastNote.find_first_not_of('#');
        if (layout.headerless && named != std::string_view::npos) {
            Layout noted;
            std::size_t notedStart = 0;
            if (detectLayout(body, lastNote.substr(named), 0, noted, notedStart) &&
                !noted.headerless) {
                layout = std::move(noted);
                dataStart = notedStart;
            }
        }
        layout.readAs.insert(layout.readAs.begin(),
                             passed == 1
                                 ? std::string("1 line at the top passed over")
                                 : std::to_string(passed) + " lines at the top passed over");
    }
    std::string zoneName;
    bool headerZone = false;
    if (const auto named = ZonelessZone::named(options.zonelessZone)) {
        layout.format.zonelessZone = *named;
        zoneName = options.zonelessZone;
    } else if (options.zonelessOffset) {
        layout.format.zonelessZone = ZonelessZone::fixedOffset(*options.zonelessOffset);
        zoneName = offsetName(*options.zonelessOffset);
    } else if (const auto header = ZonelessZone::named(layout.headerZone)) {
        layout.format.zonelessZone = *header;
        zoneName = layout.headerZone;
        headerZone = true;
    }
    RowsRead rows = readAllRows(body.substr(dataStart), layout.format, stop, progress);
    if (!rows.stopped && (layout.format.wholeDays || layout.format.offsetMidnights) &&
        rows.timeOfDaySeen) {
        // A time of day further down: the file is not one of days after all.
        layout.format.wholeDays = false;
        layout.format.offsetMidnights = false;
        std::erase(layout.readAs, std::string(offsetMidnightsNote));
        rows = readAllRows(body.substr(dataStart), layout.format, stop, nullptr);
    }
    if (rows.stopped) {
        return ParseError{std::string(parseStopped), {}};
    }
    CandleSeries& candles = rows.candles;
    const std::int64_t skipped = rows.skipped;
    const bool ordered = rows.ordered;
    const bool repeats = rows.repeats;

    if (!ordered && !stableSortByTime(candles, stop)) {
        return ParseError{std::string(parseStopped), {}};
    }
    if (candles.empty()) {
        return ParseError{"No valid candles parsed.", firstRefusedRow(text, rows.failure)};
    }
    // A result built from a small part of a file is not the file: more refused rows than
    // read ones and the file is refused, with the first of them. Minutes without trades
    // are not refused rows.
    const std::int64_t malformed = skipped - rows.emptyMinutes;
    const auto read = static_cast<std::int64_t>(candles.size());
    if (malformed > read) {
        return ParseError{std::to_string(malformed) + " of " + std::to_string(malformed + read) +
                              " rows could not be read, more than half of the file; "
                              "nothing was loaded.",
                          firstRefusedRow(text, rows.failure)};
    }
    ImportResult result;
    result.priceDecimals = rows.priceDecimals;
    if (malformed > 0) {
        result.warnings.push_back(std::to_string(malformed) + " malformed row(s) were skipped.");
    }
    if (rows.emptyMinutes > 0) {
        result.warnings.push_back(std::to_string(rows.emptyMinutes) +
                                  " minute(s) without trades (prices NaN) were skipped.");
    }
    if (!ordered || repeats) {
        const std::optional<std::int64_t> removed = removeDuplicateTimes(candles, stop);
        if (!removed) {
            return ParseError{std::string(parseStopped), {}};
        }
        if (*removed > 0) {
            result.warnings.push_back(std::to_string(*removed) +
                                      " duplicate timestamp(s) removed.");
            // Counted over the candles that stay, not over the rows dropped as repeats.
            const std::optional<int> decimals = priceDecimalsOf(candles, stop);
            if (!decimals) {
                return ParseError{std::string(parseStopped), {}};
            }
            result.priceDecimals = *decimals;
        }
    }
    if (rows.settled > 0) {
        result.warnings.push_back("Settle used as the close on " + std::to_string(rows.settled) +
                                  " day(s) whose close is empty.");
    }
    // Many rejected rows or duplicates leave the buffer mostly empty; give it back.
    if (candles.capacity() / 2 > candles.size()) {
        candles.shrink_to_fit();
    }
    result.candles = std::move(candles);
    result.instrument = instrumentFromFilename(filename);
    result.detectedColumns = std::move(layout.detected);
    result.skipped = skipped;
    result.timeframe = detectTimeframe(result.candles);
    result.readAs = std::move(layout.readAs);
    const bool wholeDays = layout.format.wholeDays || layout.format.offsetMidnights;
    result.zones = wholeDays           ? ImportResult::Zones::WholeDays
                   : rows.zonelessRead ? ImportResult::Zones::Zoneless
                                       : ImportResult::Zones::Own;
    if (result.zones == ImportResult::Zones::Zoneless) {
        if (headerZone) {
            result.readAs.push_back("Times read in " + zoneName + ", as the header names");
        }
        result.zonelessZone = std::move(zoneName);
    }
    return result;
}

}  // namespace kvale
