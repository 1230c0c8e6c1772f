// Rows: line breaks, the sample, and every row read into candles.
#include "core/data/csv_rows.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <latch>
#include <limits>
#include <thread>

#include "core/data/civil_time.h"
#include "core/data/date_time.h"
#include "core/data/format.h"
#include "core/data/huge_pages.h"

namespace kvale::csv {

constexpr std::size_t sampleRowCount = 200;
constexpr std::size_t sampleBytes = 1 << 18;

std::size_t countLineBreaks(std::string_view s) {
    const char* const p = s.data();
    const std::size_t n = s.size();
    std::size_t i = 0;
    std::size_t count = 0;
#ifdef KVALE_HAVE_SSE2
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    __m128i total = zero;
    // The second load reads one byte ahead, hence the 17.
    while (i + 17 <= n) {
        // Byte counters take at most one per block, so they are folded every 255 blocks;
        // the blocks of a fold are counted beforehand, so the loop tests nothing else.
        const std::size_t blocks = std::min<std::size_t>(255, (n - i - 1) / 16);
        __m128i counters = zero;
        for (const char* q = p + i; q != p + i + blocks * 16; q += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
            const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + 1));
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(ahead, lf), _mm_cmpeq_epi8(v, cr));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, lf));
            counters = _mm_sub_epi8(counters, lone);
        }
        i += blocks * 16;
        total = _mm_add_epi64(total, _mm_sad_epu8(counters, zero));
    }
    alignas(16) std::uint64_t lanes[2];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), total);
    count = static_cast<std::size_t>(lanes[0] + lanes[1]);
#endif
    for (; i < n; ++i) {
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 == n || p[i + 1] != '\n'))) {
            ++count;
        }
    }
    return count;
}

std::vector<std::string> splitFields(std::string_view line, char delimiter, std::size_t maxFields,
                                     bool unquote) {
    std::vector<std::string> fields;
    const char* p = line.data();
    const char* const end = p + line.size();
    while (fields.size() < maxFields) {
        std::string field;
        const char* after =
            unquote && p != end && *p == '"' ? closeQuote(p, end, delimiter) : nullptr;
        if (after != nullptr) {
            for (const char* q = p + 1; q < after - 1; ++q) {
                field.push_back(*q);
                if (*q == '"') {
                    ++q;  // the second of a doubled mark
                }
            }
            p = after;
        } else {
            const char* const start = p;
            while (p != end && *p != delimiter) {
                ++p;
            }
            field.assign(start, p);
        }
        fields.push_back(std::move(field));
        if (p == end) {
            break;
        }
        ++p;
    }
    return fields;
}

// Picks the cells of the mapped columns out of a row in one walk over its bytes.

std::vector<std::vector<std::string>> sampleRows(std::string_view text, std::size_t pos,
                                                 char delimiter, const Positions& position,
                                                 std::size_t extra, bool unquote) {
    std::size_t maxFields = extra + 1;
    for (const auto& at : position) {
        maxFields = std::max(maxFields, at.value_or(0) + 1);
    }
    std::vector<std::vector<std::string>> rows;
    std::size_t bytes = 0;
    BreakFinder breaks(text);
    while (pos < text.size() && rows.size() < sampleRowCount && bytes < sampleBytes) {
        const std::size_t brk = breaks.next(pos);
        const std::string_view line = text.substr(pos, brk - pos);
        if (!isBlank(line)) {
            rows.push_back(splitFields(line, delimiter, maxFields, unquote));
            bytes += line.size();
        }
        pos = brk == text.size() ? brk : breaks.after(brk);
    }
    return rows;
}

bool isWholeDay(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.empty() || cell.find(':') != std::string_view::npos) {
        return false;
    }
    if (isDateOnly(cell)) {
        return true;
    }
    // A month-name date is written with spaces: Mar 04, 2024.
    const bool letters = std::any_of(cell.begin(), cell.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    return letters && parseTimeCell(cell).has_value();
}

std::optional<std::int64_t> offsetMidnightDay(std::string_view cell, bool* nonZero) {
    const std::string_view s = trimSpace(cell);
    // yyyy-mm-dd, a space or T, 00:00, optionally :00 and a fraction of zeros, an offset.
    if (s.size() < 17 || s[4] != '-' || s[7] != '-' || (s[10] != ' ' && s[10] != 'T') ||
        s.substr(11, 5) != "00:00") {
        return std::nullopt;
    }
    std::size_t at = 16;
    if (at < s.size() && s[at] == ':') {
        if (s.substr(at, 3) != ":00") {
            return std::nullopt;
        }
        at += 3;
        if (at < s.size() && s[at] == '.') {
            ++at;
            const std::size_t zeros = s.find_first_not_of('0', at);
            if (zeros == at || zeros == std::string_view::npos) {
                return std::nullopt;
            }
            at = zeros;
        }
    }
    const std::string_view offset = s.substr(at);
    // +hh:mm or +hhmm; a bare Z is plain UTC midnight and needs no rule.
    const bool colon = offset.size() == 6 && offset[3] == ':';
    if ((offset.size() != 5 && !colon) || (offset[0] != '+' && offset[0] != '-') ||
        !allDigits(offset.substr(1, 2)) || !allDigits(offset.substr(colon ? 4 : 3, 2))) {
        return std::nullopt;
    }
    // The whole text must read as a time: the date's fields are then in range.
    if (!parseTimeCell(s)) {
        return std::nullopt;
    }
    if (nonZero != nullptr) {
        *nonZero = offset.substr(1).find_first_not_of("0:") != std::string_view::npos;
    }
    return daysFromCivil(digitsValue(s.substr(0, 4)), digitsValue(s.substr(5, 2)),
                         digitsValue(s.substr(8, 2)));
}

bool isNaNCell(std::string_view cell) {
    const std::string_view s = trimSpace(cell);
    return s.size() == 3 && (s[0] | 0x20) == 'n' && (s[1] | 0x20) == 'a' && (s[2] | 0x20) == 'n';
}

namespace {

std::string_view withoutCurrencySign(std::string_view cell) {
    cell = trimSpace(cell);
    return !cell.empty() && cell.front() == '$' ? cell.substr(1) : cell;
}

std::string quotedCell(std::string_view cell) {
    constexpr std::size_t mostShown = 60;
    std::size_t cut = std::min(cell.size(), mostShown);
    while (cut > 0 && cut < cell.size() && (static_cast<Byte>(cell[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    std::string quoted = "\"";
    quoted.append(cell.substr(0, cut));
    quoted.append(cut < cell.size() ? "…\"" : "\"");
    return quoted;
}

// Why a row gave no candle, for the first such row. `time` is false when the prices
// were refused, true when the time was.
std::string whyRefused(const CellPicker::Cells& cells, const RowFormat& format, bool time) {
    if (time) {
        std::string text(trimSpace(cells[Time]));
        if (format.position[TimeOfDay]) {
            text += ' ';
            text += trimSpace(cells[TimeOfDay]);
        }
        return "time " + quotedCell(text) + " is not a date and time this program reads";
    }
    std::optional<double> value[ColumnCount];
    for (const Column c : {Open, High, Low, Close}) {
        const std::string_view cell = trimSpace(cells[c]);
        const std::string name(columnNames[c]);
        if (cell.empty()) {
            return name + " is empty";
        }
        value[c] =
            readNumber(format.currencySign ? withoutCurrencySign(cell) : cell, format.numberForm);
        if (!value[c]) {
            return name + " " + quotedCell(cell) + " is not a number this program reads";
        }
    }
    if (*value[High] < *value[Low]) {
        return "high " + quotedCell(trimSpace(cells[High])) + " is below low " +
               quotedCell(trimSpace(cells[Low]));
    }
    for (const Column c : {Open, Close}) {
        if (*value[c] <= 0) {
            return std::string(columnNames[c]) + " " + quotedCell(trimSpace(cells[c])) +
                   " is not above zero";
        }
    }
    return "a price beyond 1e300 is no market's";
}

// Reads the rows of `text`, whole lines, into `out`, whose buffer is already sized.
void readRows(std::string_view text, const RowFormat& format, RowsRead& out) {
    // Each stretch reads with a zone of its own: a zone keeps what it looked up.
    const ZonelessZone zone = format.wholeDays ? ZonelessZone::fixedOffset(0) : format.zonelessZone;
    const NumberForm numberForm = format.numberForm;
    const bool decimalComma = numberForm == NumberForm::DecimalComma;
    const CellPicker picker(format.position, format.delimiter, format.quoting, !decimalComma);
    const bool hasVolume = format.position[Volume].has_value();
    const bool hasDownVolume = format.position[DownVolume].has_value();
    const bool combined = format.position[TimeOfDay].has_value();
    const bool singleCells = !combined && format.timeMode == TimeMode::Single;
    const char* const data = text.data();
    const bool hasSettle = format.position[Settle].has_value();
    std::int64_t& skipped = out.skipped;
    std::int64_t& settled = out.settled;
    int& decimals = out.priceDecimals;
    bool& ordered = out.ordered;
    bool& repeats = out.repeats;
    CandleSeries& candles = out.candles;
    BreakFinder breaks(text);
    std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
    bool more = !text.empty();
    std::size_t pos = 0;
    // Rows that start before the last line break end at a break of their own.
    std::size_t lastBreak = text.size();
    while (lastBreak > 0 && !isBreak(data[lastBreak - 1])) {
        --lastBreak;
    }
    CellPicker::Cells cells;
    std::array<double, ColumnCount> values{};
    unsigned inlined = 0;
    std::size_t finest = 0;
    TimeColumnReader timeColumn(zone);
    DateAndTimeReader dateAndTime(format.timeMode, zone);
    constexpr unsigned priceBits = 1U << Open | 1U << High | 1U << Low | 1U << Close;
    bool zonelessRead = false;
    std::uint32_t sinceStopCheck = 0;
    std::size_t reported = 0;
    // Kept apart from the loop, which only calls it for the first refused row.
    auto refuse = [&](std::size_t lineStart, bool time) {
        ++skipped;
        if (!out.failure) {
            out.failure = RowFailure{data + lineStart, whyRefused(cells, format, time)};
        }
    };
    while (more) {
        const std::size_t lineStart = pos;
        if (++sinceStopCheck == 1U << 16) {
            sinceStopCheck = 0;
            if (out.stop.stop_requested()) {
                out.stopped = true;
                return;
            }
            if (out.progress != nullptr) {
                out.progress->rows.fetch_add(std::size_t{1} << 16, std::memory_order_relaxed);
                out.progress->bytes.fetch_add(pos - reported, std::memory_order_relaxed);
                reported = pos;
            }
        }
        std::size_t brk;
        if (pos == text.size() || isBreak(data[pos]) || spaceAt(text, pos) != 0) {
            // Possibly blank: look at the whole line first.
            brk = breaks.next(pos);
            const std::string_view line = text.substr(pos, brk - pos);
            if (isBlank(line)) {
                more = brk != text.size();
                pos = more ? breaks.after(brk) : brk;
                continue;
            }
            picker.pick(line.data(), line.data() + line.size(), cells, values, inlined, finest);
        } else {
            // The walk over the cells usually ends on the line break itself.
            const char* const stop =
                pos < lastBreak
                    ? picker.pick<true>(data + pos, data + text.size(), cells, values, inlined,
                                        finest)
                    : picker.pick(data + pos, data + text.size(), cells, values, inlined, finest);
            brk = static_cast<std::size_t>(stop - data);
            if (brk != text.size() && !isBreak(*stop)) {
                brk = breaks.next(brk);
            }
        }
        more = brk != text.size();
        pos = more ? breaks.after(brk) : brk;

        auto number = [&](Column c) -> std::optional<double> {
            if (((inlined >> c) & 1U) != 0) {
                return values[c];
            }
            if (c == Volume || c == DownVolume) {
                return readNumber(cells[c], format.volumeForm);
            }
            if (format.currencySign) {
                return readNumber(withoutCurrencySign(cells[c]), numberForm);
            }
            return readNumber(cells[c], numberForm);
        };
        double open = values[Open];
        double high = values[High];
        double low = values[Low];
        double close = values[Close];
        if ((inlined & priceBits) != priceBits) {
            const std::optional<double> o = number(Open);
            const std::optional<double> h = number(High);
            const std::optional<double> l = number(Low);
            std::optional<double> c = number(Close);
            if (!c && hasSettle && trimSpace(cells[Close]).empty()) {
                c = number(Settle);
                settled += c ? 1 : 0;
            }
            if (!o || !h || !l || !c) {
                if (isNaNCell(cells[Open]) && isNaNCell(cells[High]) && isNaNCell(cells[Low]) &&
                    isNaNCell(cells[Close])) {
                    ++skipped;
                    ++out.emptyMinutes;
                    continue;
                }
                refuse(lineStart, false);
                continue;
            }
            open = *o;
            high = *h;
            low = *l;
            close = *c;
        }
        // Beyond 1e300 a price is no market's, and a profit booked at it overflows.
        constexpr double maxPrice = 1e300;
        if (high < low || open <= 0 || close <= 0 || open > maxPrice || close > maxPrice ||
            std::abs(high) > maxPrice || std::abs(low) > maxPrice) {
            refuse(lineStart, false);
            continue;
        }
        std::optional<TimeRead> read;
        if (format.offsetMidnights) {
            if (const auto day = offsetMidnightDay(cells[Time])) {
                read = TimeRead{*day * 86400, false};
            } else {
                out.timeOfDaySeen = true;
            }
        }
        if (!read) {
            read = singleCells ? timeColumn.read(cells[Time])
                   : combined  ? dateAndTime.read(cells[Time], cells[TimeOfDay])
                               : readTimeText(cells[Time], format.timeMode, zone);
        }
        if (!read) {
            refuse(lineStart, true);
            continue;
        }
        zonelessRead = zonelessRead || read->zoneless;
        const std::int64_t time = read->seconds;
        if (format.wholeDays && !isWholeDay(cells[Time])) {
            out.timeOfDaySeen = true;
        }
        double volume = 0;
        if (hasVolume) {
            std::optional<double> v = number(Volume);
            if (!v && format.volumeSuffixes) {
                v = readSuffixedVolume(cells[Volume], format.volumeForm);
            }
            volume = v.value_or(0.0);
            if (hasDownVolume) {
                volume += number(DownVolume).value_or(0.0);
            }
        }
        if (time < lastTime) {
            ordered = false;
        } else if (time == lastTime) {
            repeats = true;
        }
        lastTime = time;
        candles.push_back({time, open, high, low, close, volume});
        // Prices read on the way with no more fraction digits than the count so far are
        // exact at it (one rounding of a whole number of ticks): nothing to test.
        if ((inlined & priceBits) != priceBits || finest > static_cast<std::size_t>(decimals)) {
            decimals = barDecimalsWith(decimals, open, high, low, close);
        }
    }
    if (out.progress != nullptr) {
        out.progress->rows.fetch_add(sinceStopCheck, std::memory_order_relaxed);
        out.progress->bytes.fetch_add(text.size() - reported, std::memory_order_relaxed);
    }
    out.zonelessRead = zonelessRead;
}

}  // namespace

void RowsRead::join(RowsRead&& later) {
    if (!later.candles.empty() && !candles.empty()) {
        const std::int64_t first = later.candles.front().time;
        const std::int64_t last = candles.back().time;
        ordered = ordered && first >= last;
        repeats = repeats || first == last;
    }
    stopped = stopped || later.stopped;
    ordered = ordered && later.ordered;
    repeats = repeats || later.repeats;
    priceDecimals = std::max(priceDecimals, later.priceDecimals);
    skipped += later.skipped;
    emptyMinutes += later.emptyMinutes;
    settled += later.settled;
    zonelessRead = zonelessRead || later.zonelessRead;
    timeOfDaySeen = timeOfDaySeen || later.timeOfDaySeen;
    if (!failure) {
        failure = std::move(later.failure);
    }
    // Copied in pieces, asking the stop between them: a gigabyte's candles take seconds.
    constexpr std::size_t piece = std::size_t{1} << 18;
    for (std::size_t from = 0; from < later.candles.size() && !stopped; from += piece) {
        if (stop.stop_requested()) {
            stopped = true;
            break;
        }
        const auto begin = later.candles.begin() + static_cast<std::ptrdiff_t>(from);
        const std::size_t n = std::min(piece, later.candles.size() - from);
        candles.insert(candles.end(), begin, begin + static_cast<std::ptrdiff_t>(n));
    }
    CandleSeries().swap(later.candles);
}

namespace {

// Large files are read in a few stretches of whole lines at once, one thread each; the
// stretches are joined in file order, which gives what one pass would.
constexpr std::size_t parallelBytes = std::size_t{8} << 20;

}  // namespace

RowsRead readAllRows(std::string_view rows, const RowFormat& format, const std::stop_token& stop,
                     ParseProgress* progress) {
    std::size_t parts = 1;
    if (rows.size() >= parallelBytes) {
        parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    }
    std::vector<std::string_view> regions;
    BreakFinder breaks(rows);
    std::size_t start = 0;
    // The first stretch is read on this thread, which then copies the others after it:
    // it takes a smaller share (nine tenths of another's), so all end together.
    const std::size_t shares = 10 * parts - 1;
    for (std::size_t k = 1; k <= parts; ++k) {
        std::size_t stop = rows.size();
        if (k < parts) {
            const std::size_t brk =
                breaks.next(std::max(start, rows.size() / shares * (10 * k - 1)));
            stop = brk == rows.size() ? brk : breaks.after(brk);
        }
        regions.push_back(rows.substr(start, stop - start));
        start = stop;
    }
    // A row that yields a candle has at least four delimiters and five digits, so the
    // size bounds the count as well as the number of lines does. Each stretch is counted
    // by the thread that reads it; the first one then holds room for all of them, so
    // that joining them copies only the later ones.
    std::vector<std::size_t> capacity(regions.size());
    auto count = [&](std::size_t k) noexcept {
        capacity[k] = std::min(countLineBreaks(regions[k]) + 1, regions[k].size() / 9 + 1);
    };
    std::latch counted(static_cast<std::ptrdiff_t>(regions.size()));
    std::vector<RowsRead> read(regions.size());
    for (RowsRead& part : read) {
        part.stop = stop;
        part.progress = progress;
    }
    std::vector<std::exception_ptr> failures(regions.size());
    auto run = [&](std::size_t k) {
        try {
            std::size_t room = capacity[k];
            if (k == 0) {
                counted.wait();
                room = 0;
                for (const std::size_t c : capacity) {
                    room += c;
                }
            }
            read[k].candles.reserve(room);
            adviseHugePages(read[k].candles.data(), room * sizeof(Candle));
            readRows(regions[k], format, read[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here = {0};
    for (std::size_t k = 1; k < regions.size(); ++k) {
        try {
            threads.emplace_back([&, k] {
                count(k);
                counted.count_down();
                run(k);
            });
        } catch (...) {
            here.push_back(k);  // no thread to be had: read it on this one
        }
    }
    for (const std::size_t k : here) {
        count(k);
        counted.count_down();
    }
    for (const std::size_t k : here) {
        run(k);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    RowsRead& all = read[0];
    for (std::size_t k = 1; k < read.size() && !all.stopped; ++k) {
        all.join(std::move(read[k]));
    }
    return std::move(all);
}

}  // namespace kvale::csv
