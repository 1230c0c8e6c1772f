// Sections: white space · number cells · line splitting · memory · sorting · columns ·
// the public functions, parseCsv last.
#include "core/data/csv_import.h"

#include <QString>
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/data/date_time.h"
#include "core/data/huge_pages.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define KVALE_HAVE_SSE2 1
#endif

namespace kvale {
namespace {

using Byte = unsigned char;

// ---- White space: ASCII blanks plus the Unicode spaces, as UTF-8 sequences ----

// Length of the white-space character starting at s[i], or 0.
std::size_t spaceAt(std::string_view s, std::size_t i) {
    const Byte c = static_cast<Byte>(s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    if (c < 0xC2) {
        return 0;
    }
    const std::size_t rest = s.size() - i;
    const Byte b1 = rest > 1 ? static_cast<Byte>(s[i + 1]) : 0;
    if (c == 0xC2) {
        return b1 == 0xA0 ? 2 : 0;  // U+00A0
    }
    if (rest < 3) {
        return 0;
    }
    const Byte b2 = static_cast<Byte>(s[i + 2]);
    bool space = false;
    switch (c) {
        case 0xE1:
            space = b1 == 0x9A && b2 == 0x80;  // U+1680
            break;
        case 0xE2:
            // U+2000–200A, 2028, 2029, 202F, 205F
            space = (b1 == 0x80 &&
                     ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) ||
                    (b1 == 0x81 && b2 == 0x9F);
            break;
        case 0xE3:
            space = b1 == 0x80 && b2 == 0x80;  // U+3000
            break;
        case 0xEF:
            space = b1 == 0xBB && b2 == 0xBF;  // U+FEFF
            break;
        default:
            break;
    }
    return space ? 3 : 0;
}

// Length of the white-space character that ends at s[end - 1], or 0.
std::size_t spaceBefore(std::string_view s) {
    const std::size_t n = s.size();
    const Byte c = static_cast<Byte>(s[n - 1]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
        return 1;
    }
    if (c < 0x80) {
        return 0;
    }
    if (n >= 2 && spaceAt(s, n - 2) == 2) {
        return 2;
    }
    if (n >= 3 && spaceAt(s, n - 3) == 3) {
        return 3;
    }
    return 0;
}

std::string_view trimSpace(std::string_view s) {
    while (!s.empty()) {
        const std::size_t n = spaceAt(s, 0);
        if (n == 0) {
            break;
        }
        s.remove_prefix(n);
    }
    while (!s.empty()) {
        const std::size_t n = spaceBefore(s);
        if (n == 0) {
            break;
        }
        s.remove_suffix(n);
    }
    return s;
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

constexpr double kPowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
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
        const double value = static_cast<double>(mantissa) / kPowersOfTen[fracDigits.size()];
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

// ---- Memory ----

// ---- Sorting ----

// Stable sort by time using 16-byte keys and an in-place permutation, so the extra
// memory is a third of the candles' own.
void stableSortByTime(CandleSeries& candles) {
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
    std::sort(keys.get(), keys.get() + n, [](const Key& a, const Key& b) {
        return a.time < b.time || (a.time == b.time && a.index < b.index);
    });
    // Position j takes the candle at keys[j].index; follow each cycle once, marking
    // every placed position as its own source.
    for (std::size_t i = 0; i < n; ++i) {
        if (keys[i].index == i) {
            continue;
        }
        const Candle first = candles[i];
        std::size_t j = i;
        for (;;) {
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

enum Column { kTime, kOpen, kHigh, kLow, kClose, kVolume, kColumnCount };

constexpr std::array<std::string_view, kColumnCount> kColumnNames = {"time", "open",  "high",
                                                                     "low",  "close", "volume"};

std::optional<Column> columnOfAlias(std::string_view name) {
    struct Alias {
        std::string_view text;
        Column column;
    };
    static constexpr Alias kAliases[] = {{"timestamp", kTime}, {"time", kTime},   {"date", kTime},
                                         {"datetime", kTime},  {"ts", kTime},     {"unix", kTime},
                                         {"epoch", kTime},     {"open", kOpen},   {"o", kOpen},
                                         {"high", kHigh},      {"h", kHigh},      {"low", kLow},
                                         {"l", kLow},          {"close", kClose}, {"c", kClose},
                                         {"volume", kVolume},  {"vol", kVolume},  {"v", kVolume}};
    for (const Alias& a : kAliases) {
        if (a.text == name) {
            return a.column;
        }
    }
    return std::nullopt;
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

struct Header {
    std::array<std::optional<std::size_t>, kColumnCount> position;
    std::vector<std::pair<std::string, std::string>> detected;
};

Header readHeader(std::string_view line, char delimiter) {
    Header header;
    std::unordered_set<std::string> keys;
    std::size_t m = 0;
    for (std::size_t start = 0;; ++m) {
        const std::size_t stop = std::min(line.find(delimiter, start), line.size());
        std::string name = normalizeHeader(line.substr(start, stop - start));
        const std::optional<Column> column = columnOfAlias(name);
        std::string key = column ? std::string(kColumnNames[*column]) : name;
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

// Picks the cells of the mapped columns out of a row in one walk over its bytes.
class CellPicker {
public:
    using Cells = std::array<std::string_view, kColumnCount>;

    CellPicker(const Header& header, char delimiter) : delimiter_(delimiter) {
        for (int c = kTime; c < kColumnCount; ++c) {
            if (const auto& pos = header.position[static_cast<std::size_t>(c)]) {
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
    // after the last wanted cell. Cells past the line's last one stay empty.
    const char* pick(const char* p, const char* end, Cells& cells) const {
        cells = {};
        std::size_t w = 0;
        for (std::size_t index = 0;; ++index) {
            const char* const start = p;
            while (p != end && !stops_[static_cast<Byte>(*p)]) {
                ++p;
            }
            if (wanted_[w].position == index) {
                cells[wanted_[w].column] =
                    std::string_view(start, static_cast<std::size_t>(p - start));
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

private:
    struct Wanted {
        std::size_t position;
        Column column;
    };
    std::array<Wanted, kColumnCount> wanted_{};  // in row order
    std::size_t count_ = 0;
    std::array<bool, 256> stops_{};
    char delimiter_;
};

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

std::variant<ImportResult, ParseError> parseCsv(std::string_view text, std::string_view filename) {
    return parseCsvStoppable(text, filename, {});
}

std::variant<ImportResult, ParseError> parseCsvStoppable(std::string_view text,
                                                         std::string_view filename,
                                                         std::stop_token stop) {
    BreakFinder breaks(text);
    const std::size_t headerEnd = breaks.next(0);
    const std::string_view headerLine = text.substr(0, headerEnd);
    const char delimiter = detectDelimiter(headerLine);
    Header header = readHeader(headerLine, delimiter);
    for (int c = kTime; c <= kClose; ++c) {
        if (!header.position[static_cast<std::size_t>(c)]) {
            return ParseError{
                "Could not detect required columns (time, open, high, low, close). Check your "
                "CSV headers."};
        }
    }
    const CellPicker picker(header, delimiter);
    const bool hasVolume = header.position[kVolume].has_value();

    // A row that yields a candle has at least four delimiters and five digits, so the
    // text size bounds the count as well as the number of lines does.
    CandleSeries candles;
    candles.reserve(std::min(countLineBreaks(text), text.size() / 9 + 1));
    adviseHugePages(candles.data(), candles.capacity() * sizeof(Candle));

    const char* const data = text.data();
    std::int64_t skipped = 0;
    bool ordered = true;
    bool repeats = false;
    std::int64_t lastTime = std::numeric_limits<std::int64_t>::min();
    bool more = headerEnd != text.size();
    std::size_t pos = more ? breaks.after(headerEnd) : text.size();
    CellPicker::Cells cells;
    std::uint32_t sinceStopCheck = 0;
    while (more) {
        if (++sinceStopCheck == 1U << 16) {
            sinceStopCheck = 0;
            if (stop.stop_requested()) {
                return ParseError{std::string(parseStopped)};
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
            picker.pick(line.data(), line.data() + line.size(), cells);
        } else {
            // The walk over the cells usually ends on the line break itself.
            const char* const stop = picker.pick(data + pos, data + text.size(), cells);
            brk = static_cast<std::size_t>(stop - data);
            if (brk != text.size() && !isBreak(*stop)) {
                brk = breaks.next(brk);
            }
        }
        more = brk != text.size();
        pos = more ? breaks.after(brk) : brk;

        const std::optional<double> open = parseNumberCell(cells[kOpen]);
        const std::optional<double> high = parseNumberCell(cells[kHigh]);
        const std::optional<double> low = parseNumberCell(cells[kLow]);
        const std::optional<double> close = parseNumberCell(cells[kClose]);
        if (!open || !high || !low || !close || *high < *low || *open <= 0 || *close <= 0) {
            ++skipped;
            continue;
        }
        const std::optional<std::int64_t> time = parseTimeCell(cells[kTime]);
        if (!time) {
            ++skipped;
            continue;
        }
        double volume = 0;
        if (hasVolume) {
            volume = parseNumberCell(cells[kVolume]).value_or(0.0);
        }
        if (*time < lastTime) {
            ordered = false;
        } else if (*time == lastTime) {
            repeats = true;
        }
        lastTime = *time;
        candles.push_back({*time, *open, *high, *low, *close, volume});
    }

    if (!ordered) {
        stableSortByTime(candles);
    }
    if (candles.empty()) {
        return ParseError{"No valid candles parsed."};
    }
    ImportResult result;
    if (skipped > 0) {
        result.warnings.push_back(std::to_string(skipped) + " malformed row(s) were skipped.");
    }
    if (!ordered || repeats) {
        const std::int64_t removed = removeDuplicateTimes(candles);
        if (removed > 0) {
            result.warnings.push_back(std::to_string(removed) + " duplicate timestamp(s) removed.");
        }
    }
    // Many rejected rows or duplicates leave the buffer mostly empty; give it back.
    if (candles.capacity() / 2 > candles.size()) {
        candles.shrink_to_fit();
    }
    result.candles = std::move(candles);
    result.instrument = instrumentFromFilename(filename);
    result.detectedColumns = std::move(header.detected);
    result.skipped = skipped;
    return result;
}

}  // namespace kvale
