// Sections: number cells · line splitting · sorting · columns · quoting · cell forms
// switched on per file · layout detection (header, no header, sample, day or month
// first) · the public functions · reading rows (in stretches for large files) · parseCsv.
#include "core/data/csv_import.h"

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/data/civil_time.h"
#include "core/data/date_time.h"
#include "core/data/format.h"
#include "core/data/huge_pages.h"
#include "core/data/white_space.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KVALE_HAVE_SSE2 1
#endif

namespace kvale {
namespace {

using Byte = unsigned char;

// ---- White space ----

std::size_t spaceAt(std::string_view s, std::size_t i) {
    return whiteSpaceAt(s.data() + i, s.size() - i);
}

std::string_view trimSpace(std::string_view s) {
    return trimWhiteSpace(s);
}

// False for every byte that cannot begin or end a white-space character.
bool mayBeSpace(char c) {
    const Byte b = static_cast<Byte>(c);
    return b <= ' ' || b >= 0x80;
}

bool isBlank(std::string_view line) {
    return line.empty() || (spaceAt(line, 0) != 0 && trimSpace(line).empty());
}

bool isAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<Byte>(c) < 0x80; });
}

// ---- Number cells ----

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    const char lower = static_cast<char>(c | 0x20);
    return lower >= 'a' && lower <= 'f' ? lower - 'a' + 10 : -1;
}

// An unsigned integer in base 2, 8 or 16 as the nearest double. Any number of digits:
// the first 64 significant bits are kept, the rest only decide the rounding.
std::optional<double> parseRadixInteger(std::string_view digits, int bitsPerDigit) {
    if (digits.empty()) {
        return std::nullopt;
    }
    std::uint64_t mantissa = 0;
    int mantissaBits = 0;
    std::uint64_t droppedBits = 0;
    bool droppedOnes = false;
    for (const char c : digits) {
        const int d = hexValue(c);
        if (d < 0 || d >= (1 << bitsPerDigit)) {
            return std::nullopt;
        }
        for (int k = bitsPerDigit - 1; k >= 0; --k) {
            const unsigned bit = static_cast<unsigned>(d >> k) & 1U;
            if (mantissaBits == 0 && bit == 0) {
                continue;
            }
            if (mantissaBits < 64) {
                mantissa = mantissa << 1 | bit;
                ++mantissaBits;
            } else {
                ++droppedBits;
                droppedOnes = droppedOnes || bit != 0;
            }
        }
    }
    if (droppedBits == 0) {
        return static_cast<double>(mantissa);
    }
    if (droppedBits > 1100) {
        return std::nullopt;  // far beyond the largest double
    }
    // Round the 64 kept bits to 53, ties to even, the dropped bits acting as sticky.
    std::uint64_t top = mantissa >> 11;
    const std::uint64_t rest = mantissa & 0x7FF;
    if (rest > 0x400 || (rest == 0x400 && (droppedOnes || (top & 1) != 0))) {
        ++top;
    }
    const double value = std::ldexp(static_cast<double>(top), static_cast<int>(droppedBits) + 11);
    if (!std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

// Decimal exponent of the first significant digit; used only to tell an overflow
// from an underflow, so a saturated exponent is good enough.
std::int64_t decimalMagnitude(std::string_view intDigits, std::string_view fracDigits,
                              std::string_view expDigits, bool expNegative) {
    std::int64_t exponent = 0;
    for (const char c : expDigits) {
        exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    }
    if (expNegative) {
        exponent = -exponent;
    }
    const std::size_t firstInt = intDigits.find_first_not_of('0');
    if (firstInt != std::string_view::npos) {
        return static_cast<std::int64_t>(intDigits.size() - firstInt) - 1 + exponent;
    }
    const std::size_t firstFrac = fracDigits.find_first_not_of('0');
    if (firstFrac != std::string_view::npos) {
        return -static_cast<std::int64_t>(firstFrac) - 1 + exponent;
    }
    return 0;
}

constexpr double powersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

std::optional<double> parseDecimal(std::string_view s) {
    const char* const begin = s.data();
    const char* const end = begin + s.size();
    const char* p = begin;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-') {
        ++p;
    }
    // Digits are gathered into an integer on the way; typical prices need no more.
    std::uint64_t mantissa = 0;
    const char* const intBegin = p;
    while (p != end && isDigit(*p)) {
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
        ++p;
    }
    const std::string_view intDigits(intBegin, static_cast<std::size_t>(p - intBegin));
    std::string_view fracDigits;
    if (p != end && *p == '.') {
        const char* const fracBegin = ++p;
        while (p != end && isDigit(*p)) {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++p;
        }
        fracDigits = std::string_view(fracBegin, static_cast<std::size_t>(p - fracBegin));
    }
    if (intDigits.empty() && fracDigits.empty()) {
        return std::nullopt;
    }
    if (p == end && intDigits.size() + fracDigits.size() <= 15) {
        // Both operands are exact doubles (below 2^53 and 10^22), so the one division
        // rounds correctly. The mantissa cannot have wrapped with 15 digits.
        const double value = static_cast<double>(mantissa) / powersOfTen[fracDigits.size()];
        return negative ? -value : value;
    }
    std::string_view expDigits;
    bool expNegative = false;
    if (p != end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p != end && (*p == '+' || *p == '-')) {
            expNegative = *p == '-';
            ++p;
        }
        const char* const expBegin = p;
        while (p != end && isDigit(*p)) {
            ++p;
        }
        if (p == expBegin) {
            return std::nullopt;
        }
        expDigits = std::string_view(expBegin, static_cast<std::size_t>(p - expBegin));
    }
    if (p != end) {
        return std::nullopt;
    }
    // The grammar is checked above; from_chars rounds correctly but takes no '+'.
    double value = 0;
    const char* const from = *begin == '+' ? begin + 1 : begin;
    const auto [ptr, ec] = std::from_chars(from, end, value);
    if (ec == std::errc() && ptr == end) {
        return value;
    }
    if (ec == std::errc::result_out_of_range) {
        if (decimalMagnitude(intDigits, fracDigits, expDigits, expNegative) < 0) {
            return 0.0;
        }
    }
    return std::nullopt;
}

// ---- Line splitting ----

bool isBreak(char c) {
    return c == '\n' || c == '\r';
}

// Finds line breaks (CR, LF, CRLF) from any position. The next CR and LF are cached, so
// a text without CRs is searched for one only once.
class BreakFinder {
public:
    explicit BreakFinder(std::string_view text) : text_(text) {}

    // Offset of the first CR or LF at or after `from`, or the text size.
    std::size_t next(std::size_t from) {
        if (nextLf_ < from || !started_) {
            nextLf_ = find('\n', from);
        }
        if (nextCr_ < from || !started_) {
            nextCr_ = find('\r', from);
        }
        started_ = true;
        return std::min(nextLf_, nextCr_);
    }

    // Start of the line after the break at `brk` (CRLF is one break).
    std::size_t after(std::size_t brk) const {
        const bool crlf = text_[brk] == '\r' && brk + 1 < text_.size() && text_[brk + 1] == '\n';
        return brk + (crlf ? 2 : 1);
    }

private:
    std::size_t find(char c, std::size_t from) const {
        if (from >= text_.size()) {
            return text_.size();  // also keeps a null view away from memchr
        }
        const void* hit = std::memchr(text_.data() + from, c, text_.size() - from);
        return hit == nullptr
                   ? text_.size()
                   : static_cast<std::size_t>(static_cast<const char*>(hit) - text_.data());
    }

    std::string_view text_;
    std::size_t nextLf_ = 0;
    std::size_t nextCr_ = 0;
    bool started_ = false;
};

// Number of line breaks: every LF, and every CR not directly followed by an LF. Sizes
// the candle buffer up front so it never has to grow by copying.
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
        // Byte counters take at most one per round, so they are folded every 255.
        __m128i counters = zero;
        for (int round = 0; round < 255 && i + 17 <= n; ++round, i += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            const __m128i ahead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + 1));
            const __m128i lone = _mm_andnot_si128(_mm_cmpeq_epi8(ahead, lf), _mm_cmpeq_epi8(v, cr));
            counters = _mm_sub_epi8(counters, _mm_cmpeq_epi8(v, lf));
            counters = _mm_sub_epi8(counters, lone);
        }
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

// ---- Sorting ----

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

// Drops every candle whose time equals the one before it; returns how many went.
std::int64_t removeDuplicateTimes(CandleSeries& candles) {
    if (candles.empty()) {
        return 0;
    }
    std::size_t kept = 1;
    for (std::size_t i = 1; i < candles.size(); ++i) {
        if (candles[i].time != candles[kept - 1].time) {
            candles[kept++] = candles[i];
        }
    }
    const auto removed = static_cast<std::int64_t>(candles.size() - kept);
    candles.resize(kept);
    return removed;
}

// ---- Columns ----

// TimeOfDay is the second half of a time written in two columns (a date, then a time).
enum Column { Time, Open, High, Low, Close, Volume, TimeOfDay, ColumnCount };

constexpr std::array<std::string_view, ColumnCount> columnNames = {"time",  "open",   "high", "low",
                                                                   "close", "volume", "time"};

std::optional<Column> columnOfAlias(std::string_view name) {
    struct Alias {
        std::string_view text;
        Column column;
    };
    static constexpr Alias aliases[] = {
        {"timestamp", Time}, {"time", Time},  {"date", Time}, {"datetime", Time}, {"ts", Time},
        {"unix", Time},      {"epoch", Time}, {"open", Open}, {"o", Open},        {"high", High},
        {"h", High},         {"low", Low},    {"l", Low},     {"close", Close},   {"c", Close},
        {"volume", Volume},  {"vol", Volume}, {"v", Volume}};
    for (const Alias& a : aliases) {
        if (a.text == name) {
            return a.column;
        }
    }
    return std::nullopt;
}

// Names that export tools write beyond the plain ones, for headers the plain names
// do not cover. Tick volume stands in only where a file has no real volume.
enum class WideName { None, Time, Open, High, Low, Close, Volume, TickVolume };

WideName wideNameOf(std::string_view name) {
    if (const std::optional<Column> c = columnOfAlias(name)) {
        static constexpr WideName plainNames[] = {WideName::Time,  WideName::Open,
                                                  WideName::High,  WideName::Low,
                                                  WideName::Close, WideName::Volume};
        return plainNames[*c];
    }
    struct Alias {
        std::string_view text;
        WideName name;
    };
    static constexpr Alias aliases[] = {
        {"gmttime", WideName::Time},       {"localtime", WideName::Time},
        {"opentime", WideName::Time},      {"index", WideName::Time},
        {"timeutc", WideName::Time},       {"utctime", WideName::Time},
        {"datetimeutc", WideName::Time},   {"dtyyyymmdd", WideName::Time},
        {"date/time", WideName::Time},     {"windowstart", WideName::Time},
        {"last", WideName::Close},         {"realvolume", WideName::Volume},
        {"tickvol", WideName::TickVolume}, {"tickvolume", WideName::TickVolume},
        {"ticks", WideName::TickVolume}};
    for (const Alias& a : aliases) {
        if (a.text == name) {
            return a.name;
        }
    }
    return WideName::None;
}

char detectDelimiter(std::string_view header) {
    const auto tabs = std::count(header.begin(), header.end(), '\t');
    const auto semicolons = std::count(header.begin(), header.end(), ';');
    const auto commas = std::count(header.begin(), header.end(), ',');
    if (tabs > commas) {
        return '\t';
    }
    return semicolons > commas ? ';' : ',';
}

using Positions = std::array<std::optional<std::size_t>, ColumnCount>;
using Detected = std::vector<std::pair<std::string, std::string>>;

struct Header {
    Positions position;
    Detected detected;
};

Header readHeader(std::string_view line, char delimiter) {
    Header header;
    std::unordered_set<std::string> keys;
    std::size_t m = 0;
    for (std::size_t start = 0;; ++m) {
        const std::size_t stop = std::min(line.find(delimiter, start), line.size());
        std::string name = normalizeHeader(line.substr(start, stop - start));
        const std::optional<Column> column = columnOfAlias(name);
        std::string key = column ? std::string(columnNames[*column]) : name;
        if (keys.insert(key).second) {
            if (column) {
                header.position[*column] = m;
            }
            header.detected.emplace_back(std::move(key), std::move(name));
        }
        if (stop == line.size()) {
            break;
        }
        start = stop + 1;
    }
    return header;
}

// ---- Quoting ----

// A field that opens with a quotation mark at `p` ends at its closing mark, which must
// be followed by the delimiter or the end of the line; doubled marks inside are one.
// Returns the position just past the closing mark, or null when the field is not
// quoted that way (it is then read as plain text, as the rest of the row is). A quoted
// field never runs past the end of its line.
const char* closeQuote(const char* p, const char* end, char delimiter) {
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
                                     std::size_t maxFields = SIZE_MAX, bool unquote = true) {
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
class CellPicker {
public:
    using Cells = std::array<std::string_view, ColumnCount>;

    CellPicker(const Positions& position, char delimiter, bool quoting)
        : delimiter_(delimiter), quoting_(quoting) {
        for (int c = Time; c < ColumnCount; ++c) {
            if (const auto& pos = position[static_cast<std::size_t>(c)]) {
                std::size_t at = count_++;
                for (; at > 0 && wanted_[at - 1].position > *pos; --at) {
                    wanted_[at] = wanted_[at - 1];
                }
                wanted_[at] = {*pos, static_cast<Column>(c)};
            }
        }
        stops_[static_cast<Byte>(delimiter)] = true;
        stops_['\n'] = true;
        stops_['\r'] = true;
    }

    // Walks a line from its start `p`, never past `end`. Returns where it stopped: at
    // the line's break (or `end`) when the line ran out, otherwise at the delimiter
    // after the last wanted cell. Cells past the line's last one stay empty. A quoted
    // cell comes back without its outer marks (doubled marks inside stay doubled,
    // which no number or time accepts, as they would not accept the single mark).
    const char* pick(const char* p, const char* end, Cells& cells) const {
        cells = {};
        std::size_t w = 0;
        for (std::size_t index = 0;; ++index) {
            const char* start = p;
            const char* cellEnd = nullptr;
            if (quoting_ && p != end && *p == '"') {
                if (const char* after = closeQuote(p, end, delimiter_)) {
                    ++start;
                    cellEnd = after - 1;
                    p = after;
                }
            }
            if (cellEnd == nullptr) {
                while (p != end && !stops_[static_cast<Byte>(*p)]) {
                    ++p;
                }
                cellEnd = p;
            }
            if (wanted_[w].position == index) {
                cells[wanted_[w].column] =
                    std::string_view(start, static_cast<std::size_t>(cellEnd - start));
                if (++w == count_) {
                    return p;
                }
            }
            if (p == end || *p != delimiter_) {
                return p;
            }
            ++p;
        }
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

    // As pick, but reads the usual price cell, [sign]digits[.digits] with at most 15
    // digits, on the way, as parseNumberCell would: `values[c]` is then set and
    // `inlined` has bit c. Other cells come back as text, for the cell readers.
    const char* pickReading(const char* p, const char* end, Cells& cells,
                            std::array<double, ColumnCount>& values, unsigned& inlined) const {
        inlined = 0;
        std::size_t w = 0;
        for (std::size_t index = 0;; ++index) {
            const char* start = p;
            const char* cellEnd = nullptr;
            const bool wanted = wanted_[w].position == index;
            if (wanted && wanted_[w].column != Time && p != end) {
                // A quoted price is read inside its marks when nothing else is in them.
                const bool quoted = quoting_ && *p == '"';
                const char* q = quoted ? p + 1 : p;
                const bool negative = q != end && *q == '-';
                if (q != end && (*q == '-' || *q == '+')) {
                    ++q;
                }
                std::uint64_t mantissa = 0;
                const char* const digits = q;
                while (q != end && isDigit(*q)) {
                    mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
                    ++q;
                }
                std::size_t count = static_cast<std::size_t>(q - digits);
                std::size_t fraction = 0;
                if (q != end && *q == '.') {
                    const char* const fracStart = ++q;
                    while (q != end && isDigit(*q)) {
                        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*q - '0');
                        ++q;
                    }
                    fraction = static_cast<std::size_t>(q - fracStart);
                    count += fraction;
                }
                const char* const numberEnd = q;
                if (quoted) {
                    q = q != end && *q == '"' ? q + 1 : p;  // p: not a closed plain number
                }
                if (count > 0 && count <= 15 && q != p &&
                    (q == end || stops_[static_cast<Byte>(*q)])) {
                    const double value = static_cast<double>(mantissa) / powersOfTen[fraction];
                    values[wanted_[w].column] = negative ? -value : value;
                    inlined |= 1U << wanted_[w].column;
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
    };
    std::array<Wanted, ColumnCount> wanted_{};  // in row order
    std::size_t count_ = 0;
    std::array<bool, 256> stops_{};
    char delimiter_;
    bool quoting_;
};

// ---- Cell forms beyond the single-cell rules, switched on per file ----

// A number written with a decimal comma, optionally grouped by dots: 1234,56, 1.234,56,
// 1.234 (a thousand), -0,5. Nothing else: no exponent, no radix forms.
std::optional<double> parseDecimalCommaCell(std::string_view cell) {
    cell = trimSpace(cell);
    char buffer[64];
    std::size_t n = 0;
    std::size_t i = 0;
    if (cell.empty() || cell.size() >= sizeof buffer) {
        return std::nullopt;
    }
    if (cell[0] == '-' || cell[0] == '+') {
        buffer[n++] = cell[i++];
    }
    std::size_t group = 0;  // digits since the last dot (or the start)
    bool grouped = false;
    bool any = false;
    for (; i < cell.size() && cell[i] != ','; ++i) {
        const char c = cell[i];
        if (isDigit(c)) {
            buffer[n++] = c;
            ++group;
            any = true;
        } else if (c == '.') {
            if (group == 0 || (grouped && group != 3) || (!grouped && group > 3)) {
                return std::nullopt;
            }
            grouped = true;
            group = 0;
        } else {
            return std::nullopt;
        }
    }
    if (!any || (grouped && group != 3)) {
        return std::nullopt;
    }
    if (i < cell.size()) {
        buffer[n++] = '.';
        ++i;
        if (i == cell.size()) {
            return std::nullopt;
        }
        for (; i < cell.size(); ++i) {
            if (!isDigit(cell[i])) {
                return std::nullopt;
            }
            buffer[n++] = cell[i];
        }
    }
    return parseNumberCell(std::string_view(buffer, n));
}

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), isDigit);
}

int digitsValue(std::string_view s) {
    int v = 0;
    for (const char c : s) {
        v = v * 10 + (c - '0');
    }
    return v;
}

// Epoch counts too long for the single-cell rule: 16 digits are microseconds, 19 are
// nanoseconds.
std::optional<std::int64_t> readLongEpoch(std::string_view cell) {
    cell = trimSpace(cell);
    if ((cell.size() != 16 && cell.size() != 19) || !allDigits(cell)) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    for (const char c : cell) {
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (cell.size() == 19 && value > static_cast<std::uint64_t>(INT64_MAX)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value / (cell.size() == 16 ? 1'000'000U : 1'000'000'000U));
}

// An epoch count written with a fraction, as a float column prints it ("1325412060.0"):
// the whole part read as a count of its length (10 to 12 digits seconds, 13
// milliseconds, 16 microseconds, 19 nanoseconds), the fraction dropped.
std::optional<std::int64_t> readFractionEpoch(std::string_view cell) {
    cell = trimSpace(cell);
    const std::size_t dot = cell.find('.');
    if (dot == std::string_view::npos || !allDigits(cell.substr(dot + 1))) {
        return std::nullopt;
    }
    const std::string_view whole = cell.substr(0, dot);
    if (whole.size() >= 10 && whole.size() <= 13 && allDigits(whole)) {
        return parseTimeCell(whole);  // the cell rules' own epoch counts
    }
    return readLongEpoch(whole);
}

// yyyymmdd (UTC midnight, as an ISO date), or yyyymmdd followed by a space or T and a
// time hhmmss, hhmm or hh:mm[:ss] (local time, as an ISO date-time without a zone).
std::optional<std::int64_t> readCompact(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.size() < 8 || !allDigits(cell.substr(0, 8))) {
        return std::nullopt;
    }
    const int year = digitsValue(cell.substr(0, 4));
    const int month = digitsValue(cell.substr(4, 2));
    const int day = digitsValue(cell.substr(6, 2));
    if (month < 1 || month > 12 || day < 1 || day > 31) {
        return std::nullopt;
    }
    const std::int64_t days = daysFromCivil(year, month, day);
    if (cell.size() == 8) {
        return days * 86400;
    }
    std::string_view t = cell.substr(8);
    if (t[0] != ' ' && t[0] != 'T') {
        return std::nullopt;
    }
    t.remove_prefix(1);
    int hour = 0;
    int minute = 0;
    int second = 0;
    if (allDigits(t) && (t.size() == 6 || t.size() == 4)) {
        hour = digitsValue(t.substr(0, 2));
        minute = digitsValue(t.substr(2, 2));
        second = t.size() == 6 ? digitsValue(t.substr(4, 2)) : 0;
    } else if ((t.size() == 5 || t.size() == 8) && allDigits(t.substr(0, 2)) && t[2] == ':' &&
               allDigits(t.substr(3, 2)) &&
               (t.size() == 5 || (t[5] == ':' && allDigits(t.substr(6, 2))))) {
        hour = digitsValue(t.substr(0, 2));
        minute = digitsValue(t.substr(3, 2));
        second = t.size() == 8 ? digitsValue(t.substr(6, 2)) : 0;
    } else {
        return std::nullopt;
    }
    if (hour > 23 || minute > 59 || second > 59) {
        return std::nullopt;
    }
    const std::int64_t wall = days * 86400 + hour * 3600 + minute * 60 + second;
    return wall - localUtcOffsetAt(wall);
}

// A time of day alone, as a separate column writes it: H:MM, HH:MM:SS(.fff) or hhmmss.
bool isTimeOfDay(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.size() == 6 && allDigits(cell)) {
        return digitsValue(cell.substr(0, 2)) < 24 && digitsValue(cell.substr(2, 2)) < 60 &&
               digitsValue(cell.substr(4, 2)) < 60;
    }
    const std::size_t colon = cell.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2) {
        return false;
    }
    if (!allDigits(cell.substr(0, colon)) || cell.size() < colon + 3 ||
        !allDigits(cell.substr(colon + 1, 2))) {
        return false;
    }
    std::string_view rest = cell.substr(colon + 3);
    if (rest.empty()) {
        return true;
    }
    if (rest[0] != ':' || rest.size() < 3 || !allDigits(rest.substr(1, 2))) {
        return false;
    }
    rest.remove_prefix(3);
    return rest.empty() || (rest[0] == '.' && allDigits(rest.substr(1)));
}

// A date without a time of day, in any form a time column may hold.
bool isDateOnly(std::string_view cell) {
    cell = trimSpace(cell);
    if (cell.empty() || cell.find(':') != std::string_view::npos ||
        cell.find(' ') != std::string_view::npos) {
        return false;
    }
    int a = 0;
    int b = 0;
    int y = 0;
    if (cell.size() == 8 && allDigits(cell)) {
        return readCompact(cell).has_value();
    }
    return looksDayMonthYear(cell, a, b, y) || (!allDigits(cell) && parseTimeCell(cell));
}

enum class TimeMode { Single, DayFirst, Compact, LongEpoch };

std::optional<std::int64_t> readTimeText(std::string_view text, TimeMode mode) {
    switch (mode) {
        case TimeMode::Single:
            return parseTimeCell(text);
        case TimeMode::DayFirst:
            return readDayFirstCell(text);
        case TimeMode::Compact:
            if (const auto t = readCompact(text)) {
                return t;
            }
            return parseTimeCell(text);
        case TimeMode::LongEpoch:
            if (const auto t = readLongEpoch(text)) {
                return t;
            }
            // The cell rules refuse every count with a fraction, so reading those first
            // changes no text they read.
            if (const auto t = readFractionEpoch(text)) {
                return t;
            }
            return parseTimeCell(text);
    }
    return std::nullopt;
}

// Any reading this importer knows, for telling a data row from a header.
bool readsAsTime(std::string_view cell) {
    return parseTimeCell(cell) || readCompact(cell) || readLongEpoch(cell) ||
           readFractionEpoch(cell) || readDayFirstCell(cell);
}

// A date and a time of day from two cells, joined as one text: "2024.03.05 10:15",
// with a six-digit time written hh:mm:ss so every date form takes it.
std::optional<std::int64_t> readDateAndTime(std::string_view date, std::string_view timeOfDay,
                                            TimeMode mode) {
    date = trimSpace(date);
    timeOfDay = trimSpace(timeOfDay);
    char buffer[96];
    if (date.empty() || timeOfDay.empty() || date.size() + timeOfDay.size() + 4 > sizeof buffer) {
        return std::nullopt;
    }
    std::size_t n = date.size();
    std::memcpy(buffer, date.data(), n);
    buffer[n++] = ' ';
    if (timeOfDay.size() == 6 && allDigits(timeOfDay)) {
        for (std::size_t i = 0; i < 6; ++i) {
            if (i == 2 || i == 4) {
                buffer[n++] = ':';
            }
            buffer[n++] = timeOfDay[i];
        }
    } else {
        std::memcpy(buffer + n, timeOfDay.data(), timeOfDay.size());
        n += timeOfDay.size();
    }
    return readTimeText(std::string_view(buffer, n), mode);
}

// readDateAndTime for a column pair read top to bottom. Rows of one date share its
// reading: the date is read once at midnight, and a plain time of day (H:MM, HH:MM:SS,
// hhmmss) is added to it as the joined text would be read: to the UTC midnight of a
// day-first date, or to the local wall clock of any other. Anything else takes the
// joined text.
class DateAndTimeReader {
public:
    explicit DateAndTimeReader(TimeMode mode) : mode_(mode) {}

    std::optional<std::int64_t> read(std::string_view date, std::string_view timeOfDay) {
        date = trimSpace(date);
        if (date != lastDate_) {
            lastDate_.assign(date);
            kind_ = Kind::None;
            int a = 0;
            int b = 0;
            int y = 0;
            const bool dayMonthYear = looksDayMonthYear(date, a, b, y);
            if ((mode_ == TimeMode::DayFirst) == dayMonthYear) {
                if (const auto midnight = readDateAndTime(date, "00:00", mode_)) {
                    kind_ = dayMonthYear ? Kind::Utc : Kind::Local;
                    // A local midnight lies within a day of its wall-clock midnight.
                    base_ = dayMonthYear ? *midnight : floorDiv(*midnight + 43200, 86400) * 86400;
                }
            }
        }
        const int seconds = kind_ == Kind::None ? -1 : plainTimeOfDay(trimSpace(timeOfDay));
        if (seconds < 0) {
            return readDateAndTime(date, timeOfDay, mode_);
        }
        const std::int64_t wall = base_ + seconds;
        return kind_ == Kind::Utc ? wall : wall - localUtcOffsetAt(wall);
    }

private:
    enum class Kind { None, Utc, Local };

    // Seconds into the day of H:MM, HH:MM, HH:MM:SS or hhmmss; −1 for anything else.
    static int plainTimeOfDay(std::string_view t) {
        int h = 0;
        int m = 0;
        int sec = 0;
        auto two = [&](std::size_t at) {
            return at + 2 <= t.size() && isDigit(t[at]) && isDigit(t[at + 1])
                       ? (t[at] - '0') * 10 + (t[at + 1] - '0')
                       : -1;
        };
        if (t.size() == 6 && allDigits(t)) {
            h = two(0);
            m = two(2);
            sec = two(4);
        } else {
            const std::size_t colon = t.find(':');
            if (colon == 1 && isDigit(t[0])) {
                h = t[0] - '0';
            } else if (colon == 2) {
                h = two(0);
            } else {
                return -1;
            }
            m = two(colon + 1);
            const std::size_t rest = colon + 3;
            if (t.size() == rest) {
                sec = 0;
            } else if (t.size() == rest + 3 && t[rest] == ':') {
                sec = two(rest + 1);
            } else {
                return -1;
            }
        }
        if (h < 0 || h > 23 || m < 0 || m > 59 || sec < 0 || sec > 59) {
            return -1;
        }
        return h * 3600 + m * 60 + sec;
    }

    TimeMode mode_;
    std::string lastDate_;
    Kind kind_ = Kind::None;
    std::int64_t base_ = 0;
};

// ---- Layout: how a file is read, decided from its first line and a sample ----

struct Layout {
    char delimiter = ',';
    bool headerless = false;
    bool quoting = true;
    Positions position;
    TimeMode timeMode = TimeMode::Single;
    bool decimalComma = false;
    Detected detected;
    std::vector<std::string> names;  // normalised header texts, for a widened header
    std::vector<std::string> readAs;
};

constexpr std::size_t sampleRowCount = 200;
constexpr std::size_t sampleBytes = 1 << 18;

// The first non-blank lines from `pos` on, split into their first `maxFields` fields.
// Bounded in lines and bytes, so a hostile file costs no more than a small one.
std::vector<std::vector<std::string>> sampleRows(std::string_view text, std::size_t pos,
                                                 char delimiter, const Positions& position,
                                                 std::size_t extra = 0, bool unquote = true) {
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

std::string_view cellOf(const std::vector<std::string>& row, std::optional<std::size_t> at) {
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

std::optional<double> readNumber(std::string_view cell, bool decimalComma) {
    return decimalComma ? parseDecimalCommaCell(cell) : parseNumberCell(cell);
}

// The first line as a data row: a time (or a date and a time) then four prices.
// Fills the positions when it is one.
bool headerlessPositions(const std::vector<std::string>& first, char delimiter,
                         Positions& position) {
    auto price = [&](std::size_t i) {
        return i < first.size() &&
               (parseNumberCell(first[i]) || (delimiter != ',' && parseDecimalCommaCell(first[i])));
    };
    std::size_t at = 0;
    if (first.size() >= 6 && isDateOnly(first[0]) && isTimeOfDay(first[1])) {
        position[Time] = 0;
        position[TimeOfDay] = 1;
        at = 2;
    } else if (!first.empty() && readsAsTime(first[0])) {
        position[Time] = 0;
        at = 1;
    } else {
        return false;
    }
    for (int c = Open; c <= Close; ++c, ++at) {
        if (!price(at)) {
            return false;
        }
        position[static_cast<std::size_t>(c)] = at;
    }
    if (price(at)) {
        position[Volume] = at;
    }
    return true;
}

// A header that the plain names do not cover: quoted fields, angle brackets, the names
// of export tools, an unnamed first column of times.
bool readWideHeader(std::string_view line, std::string_view text, std::size_t dataStart,
                    Layout& layout) {
    const std::vector<std::string> fields = splitFields(line, layout.delimiter);
    std::vector<std::string> names;
    std::optional<std::size_t> tick;
    Positions& position = layout.position;
    for (std::size_t m = 0; m < fields.size(); ++m) {
        std::string name = normalizeHeader(fields[m]);
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            name = name.substr(1, name.size() - 2);
        }
        const WideName wide = wideNameOf(name);
        static constexpr Column columnOf[] = {Time, Time, Open, High, Low, Close, Volume};
        if (wide == WideName::TickVolume) {
            if (!tick) {
                tick = m;
            }
        } else if (wide != WideName::None) {
            auto& slot = position[columnOf[static_cast<int>(wide)]];
            if (!slot) {
                slot = m;
            }
        }
        names.push_back(std::move(name));
    }
    for (int c = Open; c <= Close; ++c) {
        if (!position[static_cast<std::size_t>(c)]) {
            return false;
        }
    }
    const auto sample = sampleRows(text, dataStart, layout.delimiter, position, tick.value_or(0));
    if (!position[Time]) {
        // pandas and R write an unnamed index of times as the first column.
        if (names.empty() || !names[0].empty() || sample.empty() ||
            countCells(sample, std::size_t{0}, readsAsTime) * 2 <= sample.size()) {
            return false;
        }
        position[Time] = 0;
        layout.readAs.push_back("Unnamed first column read as time");
    }
    if (tick) {
        const bool realIsZero =
            !position[Volume] || countCells(sample, position[Volume], [](std::string_view c) {
                                     return parseNumberCell(c).value_or(0.0) == 0.0;
                                 }) == sample.size();
        if (realIsZero) {
            if (position[Volume]) {
                layout.readAs.push_back("Tick volume used (real volume is all zero)");
            }
            position[Volume] = tick;
        }
    }
    // A time of day in its own column next to a date.
    for (std::size_t m = 0; m < names.size(); ++m) {
        if (names[m] == "time" && m != *position[Time]) {
            position[TimeOfDay] = m;
            break;
        }
    }
    layout.names = std::move(names);
    return true;
}

// Day or month first, for a time column of numeric dates whose order is in doubt. One
// pass over the time cells of the whole file: a date that can only be day first
// decides; otherwise how consecutive dates move (day-first files change the first
// number from day to day). A file that shows neither keeps the single-cell reading.
bool decideDayFirst(std::string_view text, std::size_t dataStart, char delimiter, bool quoting,
                    std::optional<std::size_t> dateColumn) {
    Positions only;
    only[Time] = dateColumn;
    const CellPicker picker(only, delimiter, quoting);
    BreakFinder breaks(text);
    CellPicker::Cells cells;
    bool onlyMonthFirst = false;
    bool havePrevious = false;
    int prevA = 0;
    int prevB = 0;
    int prevYear = 0;
    std::size_t dayVotes = 0;
    std::size_t monthVotes = 0;
    std::size_t sameDatePairs = 0;
    bool longStep = false;
    for (std::size_t pos = dataStart; pos < text.size();) {
        const std::size_t brk = breaks.next(pos);
        picker.pick(text.data() + pos, text.data() + brk, cells);
        pos = brk == text.size() ? brk : breaks.after(brk);
        int a = 0;
        int b = 0;
        int year = 0;
        if (!looksDayMonthYear(cells[Time], a, b, year)) {
            continue;
        }
        if (a >= 13 && a <= 31 && b >= 1 && b <= 12) {
            return true;
        }
        if (b >= 13 && b <= 31 && a >= 1 && a <= 12) {
            onlyMonthFirst = true;
        }
        if (havePrevious && year == prevYear) {
            if (a == prevA && b == prevB) {
                ++sameDatePairs;
            } else if (b == prevB && a > prevA && a - prevA <= 4) {
                ++dayVotes;
                longStep = longStep || a - prevA >= 2;
            } else if (a == prevA && b > prevB && b - prevB <= 4) {
                ++monthVotes;
            }
        }
        havePrevious = true;
        prevA = a;
        prevB = b;
        prevYear = year;
    }
    // Daily files of the first twelve days read as well as monthly ones month first;
    // only rows within a day, or days skipped, tell them apart.
    return !onlyMonthFirst && dayVotes > 0 && monthVotes == 0 && (sameDatePairs > 0 || longStep);
}

std::string firstLineReason(std::string_view line) {
    std::size_t cut = std::min<std::size_t>(line.size(), 80);
    while (cut > 0 && cut < line.size() && (static_cast<Byte>(line[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    std::string reason = "First line: " + std::string(line.substr(0, cut));
    if (cut < line.size()) {
        reason += "…";
    }
    return reason;
}

}  // namespace

// ---- Public functions ----

std::optional<double> parseNumberCell(std::string_view cell) {
    if (cell.empty()) {
        return std::nullopt;
    }
    if (mayBeSpace(cell.front()) || mayBeSpace(cell.back())) {
        cell = trimSpace(cell);
    }
    if (cell.empty()) {
        return std::nullopt;
    }
    if (cell.size() >= 2 && cell[0] == '0') {
        switch (cell[1] | 0x20) {
            case 'x':
                return parseRadixInteger(cell.substr(2), 4);
            case 'o':
                return parseRadixInteger(cell.substr(2), 3);
            case 'b':
                return parseRadixInteger(cell.substr(2), 1);
            default:
                break;
        }
    }
    return parseDecimal(cell);
}

std::string normalizeHeader(std::string_view field) {
    std::string lower;
    if (isAscii(field)) {
        lower.assign(field);
        for (char& c : lower) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
    } else {
        lower = QString::fromUtf8(field.data(), static_cast<qsizetype>(field.size()))
                    .toLower()
                    .toStdString();
    }
    // Trimming is implied: every run of white space goes, wherever it is.
    std::string out;
    out.reserve(lower.size());
    for (std::size_t i = 0; i < lower.size();) {
        const std::size_t space = spaceAt(lower, i);
        if (space != 0) {
            i += space;
        } else if (lower[i] == '_' || lower[i] == '-') {
            ++i;
        } else {
            out.push_back(lower[i++]);
        }
    }
    return out;
}

std::string instrumentFromFilename(std::string_view filename) {
    const std::size_t dot = filename.rfind('.');
    if (dot != std::string_view::npos && dot + 1 < filename.size()) {
        filename = filename.substr(0, dot);
    }
    if (isAscii(filename)) {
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

namespace {

// ---- Layout detection, around the cell readers ----

// The pairs of a widened header: one per distinct key, the columns read keyed by what
// they stand for.
Detected detectedOf(const std::vector<std::string>& names, const Positions& position) {
    Detected detected;
    std::unordered_set<std::string> keys;
    for (std::size_t m = 0; m < names.size(); ++m) {
        std::string key = names[m];
        for (int c = Time; c < ColumnCount; ++c) {
            if (position[static_cast<std::size_t>(c)] == m) {
                key = std::string(columnNames[static_cast<std::size_t>(c)]);
            }
        }
        if (keys.insert(key).second || position[TimeOfDay] == m) {
            detected.emplace_back(std::move(key), names[m]);
        }
    }
    return detected;
}

const char* const columnsError =
    "Could not detect required columns (time, open, high, low, close). Check your CSV headers.";

// Decides how the file is read; false when no columns could be found.
bool detectLayout(std::string_view text, std::string_view headerLine, std::size_t afterHeader,
                  Layout& layout, std::size_t& dataStart) {
    layout.delimiter = detectDelimiter(headerLine);
    const char delimiter = layout.delimiter;
    dataStart = afterHeader;
    Header header = readHeader(headerLine, delimiter);
    bool plain = true;
    for (int c = Time; c <= Close; ++c) {
        plain = plain && header.position[static_cast<std::size_t>(c)].has_value();
    }
    if (plain) {
        // The plain names cover the header: its columns stay as they are, and rows are
        // unquoted only when the header itself has nothing to unquote.
        layout.position = header.position;
        layout.detected = std::move(header.detected);
        layout.quoting = headerLine.find('"') == std::string_view::npos;
        std::size_t m = 0;
        for (std::size_t start = 0;; ++m) {
            const std::size_t stop = std::min(headerLine.find(delimiter, start), headerLine.size());
            if (m != *layout.position[Time] &&
                normalizeHeader(headerLine.substr(start, stop - start)) == "time") {
                layout.position[TimeOfDay] = m;
                break;
            }
            if (stop == headerLine.size()) {
                break;
            }
            start = stop + 1;
        }
    } else if (readWideHeader(headerLine, text, afterHeader, layout)) {
        // Export names, quoting or an unnamed time column: read below like a plain header.
    } else if (!isBlank(headerLine) && headerlessPositions(splitFields(headerLine, delimiter, 8),
                                                           delimiter, layout.position)) {
        layout.headerless = true;
        dataStart = 0;
        layout.readAs.push_back("No header: columns read by position");
    } else {
        return false;
    }

    auto sample = sampleRows(text, dataStart, delimiter, layout.position);
    if (plain && layout.quoting) {
        // Under plain names, quotes are read only where they decide a time or a price:
        // a file that reads right cell by cell keeps every cell as it is.
        auto raw = sampleRows(text, dataStart, delimiter, layout.position, 0, false);
        bool matters = false;
        for (std::size_t r = 0; r < raw.size() && r < sample.size() && !matters; ++r) {
            for (int c = Time; c <= Close && !matters; ++c) {
                const auto at = layout.position[static_cast<std::size_t>(c)];
                matters = cellOf(raw[r], at) != cellOf(sample[r], at);
            }
        }
        if (!matters) {
            layout.quoting = false;
            sample = std::move(raw);
        }
    }
    const std::optional<std::size_t> timeAt = layout.position[Time];
    if (const std::optional<std::size_t> todAt = layout.position[TimeOfDay]) {
        std::size_t dated = 0;
        std::size_t repeated = 0;
        std::string_view previous;
        for (const auto& row : sample) {
            const std::string_view date = cellOf(row, timeAt);
            if (isDateOnly(date) && isTimeOfDay(cellOf(row, todAt))) {
                ++dated;
                repeated += date == previous ? 1 : 0;
            }
            previous = date;
        }
        // Under plain names the time column is ignored, which is harmless until rows of
        // one day collapse into one: only then are the two read together.
        const bool combine =
            !sample.empty() && dated * 2 > sample.size() && (!plain || repeated > 0);
        if (combine) {
            layout.readAs.push_back("Date and time columns combined");
            if (plain) {
                // The time-of-day column was chosen for its name "time".
                auto at = std::find_if(layout.detected.begin(), layout.detected.end(),
                                       [](const auto& p) { return p.first == "time"; });
                layout.detected.insert(at + 1, {"time", "time"});
            }
        } else {
            layout.position[TimeOfDay].reset();
        }
    }
    if (!plain) {
        if (layout.headerless) {
            for (int c = Time; c < ColumnCount; ++c) {
                if (const auto at = layout.position[static_cast<std::size_t>(c)]) {
                    layout.detected.emplace_back(
                        std::string(columnNames[static_cast<std::size_t>(c)]),
                        "column " + std::to_string(*at + 1));
                }
            }
            std::stable_sort(layout.detected.begin(), layout.detected.end(),
                             [](const auto& a, const auto& b) {
                                 return a.second.size() < b.second.size() ||
                                        (a.second.size() == b.second.size() && a.second < b.second);
                             });
        } else {
            layout.detected = detectedOf(layout.names, layout.position);
        }
    }

    // The form of the time column, from the sample's time texts.
    std::size_t longEpochs = 0;
    std::size_t compacts = 0;
    std::size_t doubtful = 0;
    std::size_t texts = 0;
    for (const auto& row : sample) {
        std::string t(trimSpace(cellOf(row, timeAt)));
        if (t.empty()) {
            continue;
        }
        ++texts;
        if (layout.position[TimeOfDay]) {
            t += ' ';
            t += trimSpace(cellOf(row, layout.position[TimeOfDay]));
        }
        int a = 0;
        int b = 0;
        int y = 0;
        longEpochs += readLongEpoch(t) || readFractionEpoch(t) ? 1 : 0;
        compacts += readCompact(t) ? 1 : 0;
        doubtful += looksDayMonthYear(t, a, b, y) ? 1 : 0;
    }
    if (longEpochs * 2 > texts) {
        layout.timeMode = TimeMode::LongEpoch;
    } else if (compacts * 2 > texts) {
        layout.timeMode = TimeMode::Compact;
    } else if (doubtful * 2 > texts &&
               decideDayFirst(text, dataStart, delimiter, layout.quoting, timeAt)) {
        layout.timeMode = TimeMode::DayFirst;
        layout.readAs.push_back("Dates read day first");
    }

    // Decimal commas: every sampled price reads that way and at least one has a comma.
    if (delimiter != ',') {
        bool all = !sample.empty();
        bool comma = false;
        for (const auto& row : sample) {
            for (int c = Open; c <= Close && all; ++c) {
                const std::string_view cell =
                    cellOf(row, layout.position[static_cast<std::size_t>(c)]);
                // A dot without a comma is a decimal point as often as a thousands
                // separator: such a cell keeps the plain reading for the whole file.
                all = parseDecimalCommaCell(cell).has_value() &&
                      (cell.find('.') == std::string_view::npos ||
                       cell.find(',') != std::string_view::npos);
                comma = comma || cell.find(',') != std::string_view::npos;
            }
        }
        if (all && comma) {
            layout.decimalComma = true;
            layout.readAs.push_back("Decimal commas read");
        }
    }
    return true;
}

}  // namespace

namespace {

// What one run over whole lines gives: the candles in file order and the counts.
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
};

// Reads the rows of `text`, whole lines, into `out`, whose buffer is already sized.
void readRows(std::string_view text, const Layout& layout, RowsRead& out) {
    const CellPicker picker(layout.position, layout.delimiter, layout.quoting);
    const bool hasVolume = layout.position[Volume].has_value();
    const bool combined = layout.position[TimeOfDay].has_value();
    const bool singleCells = !combined && layout.timeMode == TimeMode::Single;
    const bool decimalComma = layout.decimalComma;
    const char* const data = text.data();
    std::int64_t& skipped = out.skipped;
    int& decimals = out.priceDecimals;
    bool& ordered = out.ordered;
    bool& repeats = out.repeats;
    CandleSeries& candles = out.candles;
    BreakFinder breaks(text);
    std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
    bool more = !text.empty();
    std::size_t pos = 0;
    CellPicker::Cells cells;
    std::array<double, ColumnCount> values{};
    unsigned inlined = 0;
    TimeColumnReader timeColumn;
    DateAndTimeReader dateAndTime(layout.timeMode);
    constexpr unsigned priceBits = 1U << Open | 1U << High | 1U << Low | 1U << Close;
    std::uint32_t sinceStopCheck = 0;
    std::size_t reported = 0;
    while (more) {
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
            picker.pickReading(line.data(), line.data() + line.size(), cells, values, inlined);
        } else {
            // The walk over the cells usually ends on the line break itself.
            const char* const stop =
                picker.pickReading(data + pos, data + text.size(), cells, values, inlined);
            brk = static_cast<std::size_t>(stop - data);
            if (brk != text.size() && !isBreak(*stop)) {
                brk = breaks.next(brk);
            }
        }
        more = brk != text.size();
        pos = more ? breaks.after(brk) : brk;

        // Under decimal commas a dot groups digits, so cells read on the way do not count.
        auto number = [&](Column c) -> std::optional<double> {
            if (!decimalComma && ((inlined >> c) & 1U) != 0) {
                return values[c];
            }
            return readNumber(cells[c], decimalComma);
        };
        double open = values[Open];
        double high = values[High];
        double low = values[Low];
        double close = values[Close];
        if (decimalComma || (inlined & priceBits) != priceBits) {
            const std::optional<double> o = number(Open);
            const std::optional<double> h = number(High);
            const std::optional<double> l = number(Low);
            const std::optional<double> c = number(Close);
            if (!o || !h || !l || !c) {
                ++skipped;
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
            ++skipped;
            continue;
        }
        const std::optional<std::int64_t> time =
            singleCells ? timeColumn.read(cells[Time])
            : combined  ? dateAndTime.read(cells[Time], cells[TimeOfDay])
                        : readTimeText(cells[Time], layout.timeMode);
        if (!time) {
            ++skipped;
            continue;
        }
        double volume = 0;
        if (hasVolume) {
            volume = number(Volume).value_or(0.0);
        }
        if (*time < lastTime) {
            ordered = false;
        } else if (*time == lastTime) {
            repeats = true;
        }
        lastTime = *time;
        candles.push_back({*time, open, high, low, close, volume});
        decimals = barDecimalsWith(decimals, open, high, low, close);
    }
    if (out.progress != nullptr) {
        out.progress->rows.fetch_add(sinceStopCheck, std::memory_order_relaxed);
        out.progress->bytes.fetch_add(text.size() - reported, std::memory_order_relaxed);
    }
}

// Large files are read in a few stretches of whole lines at once, one thread each; the
// stretches are joined in file order, which gives what one pass would.
constexpr std::size_t parallelBytes = std::size_t{8} << 20;

RowsRead readAllRows(std::string_view rows, const Layout& layout, const std::stop_token& stop,
                     ParseProgress* progress) {
    std::size_t parts = 1;
    if (rows.size() >= parallelBytes) {
        parts = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 4);
    }
    std::vector<std::string_view> regions;
    BreakFinder breaks(rows);
    std::size_t start = 0;
    for (std::size_t k = 1; k <= parts; ++k) {
        std::size_t stop = rows.size();
        if (k < parts) {
            const std::size_t brk = breaks.next(std::max(start, rows.size() / parts * k));
            stop = brk == rows.size() ? brk : breaks.after(brk);
        }
        regions.push_back(rows.substr(start, stop - start));
        start = stop;
    }
    // A row that yields a candle has at least four delimiters and five digits, so the
    // size bounds the count as well as the number of lines does.
    std::vector<std::size_t> capacity;
    std::size_t total = 0;
    for (const std::string_view region : regions) {
        capacity.push_back(std::min(countLineBreaks(region) + 1, region.size() / 9 + 1));
        total += capacity.back();
    }
    std::vector<RowsRead> read(regions.size());
    for (RowsRead& part : read) {
        part.stop = stop;
        part.progress = progress;
    }
    read[0].candles.reserve(total);
    adviseHugePages(read[0].candles.data(), total * sizeof(Candle));
    std::vector<std::exception_ptr> failures(regions.size());
    auto run = [&](std::size_t k) {
        try {
            if (k > 0) {
                read[k].candles.reserve(capacity[k]);
            }
            readRows(regions[k], layout, read[k]);
        } catch (...) {
            failures[k] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    std::vector<std::size_t> here = {0};
    for (std::size_t k = 1; k < regions.size(); ++k) {
        try {
            threads.emplace_back(run, k);
        } catch (...) {
            here.push_back(k);  // no thread to be had: read it on this one
        }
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
    for (std::size_t k = 1; k < read.size(); ++k) {
        RowsRead& part = read[k];
        if (!part.candles.empty() && !all.candles.empty()) {
            const std::int64_t first = part.candles.front().time;
            const std::int64_t last = all.candles.back().time;
            all.ordered = all.ordered && first >= last;
            all.repeats = all.repeats || first == last;
        }
        all.stopped = all.stopped || part.stopped;
        all.ordered = all.ordered && part.ordered;
        all.repeats = all.repeats || part.repeats;
        all.priceDecimals = std::max(all.priceDecimals, part.priceDecimals);
        all.skipped += part.skipped;
        all.candles.insert(all.candles.end(), part.candles.begin(), part.candles.end());
        CandleSeries().swap(part.candles);
    }
    return std::move(all);
}

// A line that some exports write before the header: a blank line, a note behind "#",
// or the spreadsheet hint "sep=;" (the header itself still decides the delimiter).
bool isPreamble(std::string_view line) {
    const std::string_view t = trimSpace(line);
    if (t.empty() || t.front() == '#') {
        return true;
    }
    // "sep=" alone is the tab hint, its tab trimmed away as white space.
    if (t.size() != 4 && t.size() != 5) {
        return false;
    }
    std::string head(t.substr(0, 4));
    std::transform(head.begin(), head.end(), head.begin(),
                   [](char c) { return static_cast<char>(c | 0x20); });
    return head == "sep=";
}

// Where the header stands after the preamble lines, when the first line is a note or
// a hint (a blank first line stays the header, as it always was); the number of lines
// passed over is `passed`, the last of them that holds text `lastNote`. Only a short
// preamble is looked through.
std::optional<std::size_t> headerAfterPreamble(std::string_view text, std::size_t& passed,
                                               std::string_view& lastNote) {
    constexpr std::size_t mostPreambleLines = 64;
    passed = 0;
    if (isBlank(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())))) {
        return std::nullopt;
    }
    BreakFinder breaks(text);
    std::size_t pos = 0;
    for (passed = 0; passed < mostPreambleLines && pos < text.size(); ++passed) {
        const std::size_t brk = breaks.next(pos);
        const std::string_view line = text.substr(pos, brk - pos);
        if (!isPreamble(line)) {
            break;
        }
        if (!isBlank(line)) {
            lastNote = line;
        }
        pos = brk == text.size() ? brk : breaks.after(brk);
    }
    if (passed == 0 || pos >= text.size() || passed == mostPreambleLines) {
        return std::nullopt;
    }
    return pos;
}

}  // namespace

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
                                                            ParseProgress* progress) {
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
        // Only a file refused so far is looked at again past a preamble, so every file
        // that reads from its first line reads as it did.
        std::size_t passed = 0;
        std::string_view lastNote;
        const std::optional<std::size_t> start = headerAfterPreamble(text, passed, lastNote);
        const std::string_view firstLine = headerLine;
        if (start) {
            body = text.substr(*start);
            headerOf(body, headerLine, afterHeader);
            layout = Layout{};
            dataStart = afterHeader;
        }
        if (!start || !detectLayout(body, headerLine, afterHeader, layout, dataStart)) {
            return ParseError{columnsError, firstLineReason(firstLine)};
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
    RowsRead rows = readAllRows(body.substr(dataStart), layout, stop, progress);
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
        return ParseError{"No valid candles parsed.", {}};
    }
    ImportResult result;
    result.priceDecimals = rows.priceDecimals;
    if (skipped > 0) {
        result.warnings.push_back(std::to_string(skipped) + " malformed row(s) were skipped.");
    }
    if (!ordered || repeats) {
        const std::int64_t removed = removeDuplicateTimes(candles);
        if (removed > 0) {
            result.warnings.push_back(std::to_string(removed) + " duplicate timestamp(s) removed.");
            // Counted over the candles that stay, not over the rows dropped as repeats.
            result.priceDecimals = inferPriceDecimals(candles);
        }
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
    return result;
}

}  // namespace kvale
