// Arbitrary bytes as an imported file: decoding and parsing must never crash, the
// decoded text must be valid UTF-8, and a result must keep every promise of the import.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include "core/data/csv_import.h"
#include "core/data/text_decoding.h"

namespace {

using namespace kvale;

// Traps on a false condition, so the fuzzer records the input as a crash. Unlike assert, it stays
// active in builds with NDEBUG.
void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Decodes every scalar value and checks its range, rather than the byte patterns the
// decoder itself works with.
bool isValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // The sequence length comes from the lead byte's high bits: 0xxxxxxx gives 1, 110xxxxx
        // gives 2, 1110xxxx gives 3, 11110xxx gives 4. A continuation byte, or a lead of 0xF8 or
        // above, gives 0. For example, 0xE2 >> 4 is 14, so the length is 3.
        const int length = lead < 0x80       ? 1
                           : lead >> 5 == 6  ? 2
                           : lead >> 4 == 14 ? 3
                           : lead >> 3 == 30 ? 4
                                             : 0;
        // A sequence cut short by the end of the string is refused.
        if (length == 0 || s.size() - i < static_cast<std::size_t>(length)) {
            return false;
        }
        // The mask keeps only the lead's payload bits: 0x1F for length 2, 0x0F for 3, 0x07 for 4.
        std::uint32_t scalar = length == 1 ? lead : lead & (0x7Fu >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            // Every continuation byte must have the form 10xxxxxx.
            if (next >> 6 != 2) {
                return false;
            }
            scalar = scalar << 6 | (next & 0x3Fu);
        }
        // The smallest scalar for each length refuses overlong forms. For example, C0 80 decodes
        // to 0, which is below 0x80, so it is refused. Values above 0x10FFFF and surrogates are
        // refused as well.
        constexpr std::uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (scalar < smallest[length] || scalar > 0x10FFFF ||
            (scalar >= 0xD800 && scalar <= 0xDFFF)) {
            return false;
        }
        i += static_cast<std::size_t>(length);
    }
    return true;
}

// An answer passes when it is either one of the four known errors with a reason of the matching
// form, or a result that keeps every invariant checked below.
void checkAnswer(const std::variant<ImportResult, ParseError>& answer) {
    if (const auto* error = std::get_if<ParseError>(&answer)) {
        const bool mostRefused = error->error.ends_with(
            " rows could not be read, more than half of the file; nothing was loaded.");
        const bool columns =
            error->error ==
                "Could not detect required columns (time, open, high, low, close). Check "
                "your CSV headers." ||
            error->error.starts_with("Could not read the columns: the file has no header");
        check(error->error == "No valid candles parsed." || mostRefused || columns ||
              error->error == "No order of the columns gives valid candles.");
        if (columns) {
            check(error->reason.find("First line: ") != std::string::npos);
        } else if (error->error == "No valid candles parsed.") {
            check(error->reason.empty() || error->reason.starts_with("Row "));
        } else if (mostRefused) {
            check(error->reason.starts_with("Row "));
        } else {
            check(error->reason.starts_with("Columns read by position: "));
        }
        return;
    }
    const ImportResult& r = std::get<ImportResult>(answer);
    // A successful import always holds at least one candle.
    check(!r.candles.empty());
    for (std::size_t i = 0; i < r.candles.size(); ++i) {
        const Candle& c = r.candles[i];
        // Times must rise strictly, so a result holds no duplicates and no out-of-order rows.
        check(i == 0 || r.candles[i - 1].time < c.time);
        check(c.high >= c.low && c.open > 0 && c.close > 0);
        check(std::isfinite(c.open) && std::isfinite(c.high) && std::isfinite(c.low) &&
              std::isfinite(c.close) && std::isfinite(c.volume));
    }
    check(r.skipped >= 0 && r.warnings.size() <= 4);
    // Fewer refused rows than read ones, or the file is refused.
    std::int64_t malformed = 0;
    std::int64_t empty = 0;
    std::int64_t repeats = 0;
    for (const std::string& w : r.warnings) {
        // atoll reads the leading count of a warning, so "3 malformed row(s) were skipped." gives
        // 3. A warning with any other ending adds nothing to the three sums.
        const std::int64_t n = std::atoll(w.c_str());
        malformed += w.ends_with(" malformed row(s) were skipped.") ? n : 0;
        empty += w.ends_with(" minute(s) without trades (prices NaN) were skipped.") ? n : 0;
        repeats += w.ends_with(" duplicate timestamp(s) removed.") ? n : 0;
    }
    // Skipped rows are the malformed ones plus the empty minutes. Removed duplicates are counted
    // separately.
    check(malformed + empty == r.skipped);
    // The rows read are the candles plus the removed repeats. So 10 candles and 2 removed
    // duplicates allow at most 12 malformed rows.
    check(malformed <= static_cast<std::int64_t>(r.candles.size()) + repeats);
    const auto said = [&](std::string_view line) {
        return std::find(r.readAs.begin(), r.readAs.end(), line) != r.readAs.end();
    };
    // Static, so the set is built once for all fuzz inputs.
    static const std::set<std::string> readAsTexts = {
        "No header: columns read by position",
        "Date and time columns combined",
        "Dates read day first",
        "Unnamed first column read as time",
        "Tick volume used (real volume is all zero)",
        "Decimal commas read",
        "Thousands separators read",
        "Date and time in two cells under one name",
        "Ticker and index rows under the header passed over",
        "Volume read as up plus down volume",
        "Thousands separators read in volumes",
        "Prices read without their $ sign",
        "Times at local midnight read as whole days (UTC)",
        "Columns in the order time, low, high, open, close",
        "Columns in the order time, open, close, high, low",
        "Ticks read as the time (epoch milliseconds)"};
    // Notes above the header are counted, at most 63 of them.
    const auto passedOver = [](const std::string& line) {
        int n = 0;
        // Reads at most two leading digits. The line is then compared with the text rebuilt from
        // that number, so "01 line" or "1 lines" fail.
        for (std::size_t i = 0; i < 2 && i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
            n = n * 10 + (line[i] - '0');
        }
        return n >= 1 && n < 64 &&
               line ==
                   std::to_string(n) + (n == 1 ? " line" : " lines") + " at the top passed over";
    };
    // Each readAs note must be a known text or a zone note. A passed-over count is accepted only
    // as the first note.
    for (std::size_t i = 0; i < r.readAs.size(); ++i) {
        const bool zoneNote = r.readAs[i].starts_with("Times read in ") &&
                              r.readAs[i].ends_with(", as the header names");
        check(readAsTexts.count(r.readAs[i]) == 1 || zoneNote ||
              (i == 0 && passedOver(r.readAs[i])));
    }
    const bool headerless = said("No header: columns read by position");
    std::set<std::string> keys;
    int timeKeys = 0;
    for (const auto& [key, text] : r.detectedColumns) {
        // Two columns feed the time when a date and a time column were combined.
        timeKeys += key == "time" ? 1 : 0;
        // A futures file's Settle stands in for an empty close under the close's key.
        check(keys.insert(key).second || key == "time" ||
              (key == "volume" && said("Volume read as up plus down volume")) ||
              (key == "close" && text == "settle"));
        // Without a header, columns are named "column …". Otherwise the header text must already
        // be normalised, so normalizeHeader leaves it unchanged.
        check(headerless ? text.starts_with("column ") : normalizeHeader(text) == text);
    }
    // There must be two time keys when one of the date-and-time notes is present, and one time key
    // otherwise.
    check(timeKeys == (said("Date and time columns combined") ||
                               said("Date and time in two cells under one name")
                           ? 2
                           : 1));
    for (const char* required : {"time", "open", "high", "low", "close"}) {
        check(keys.count(required) == 1);
    }
}

}  // namespace

// The input is split into a file name and the file's bytes. The file is then checked through
// decoding, parsing and number reading.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte gives the length of the file name that follows it.
    const std::size_t nameLength = size == 0 ? 0 : std::min<std::size_t>(data[0] % 16, size - 1);
    const char* const bytes = reinterpret_cast<const char*>(data);
    // Empty input gives an empty name and empty file bytes.
    const std::string_view filename(size == 0 ? bytes : bytes + 1, nameLength);
    const std::string_view raw =
        size == 0 ? std::string_view()
                  : std::string_view(bytes + 1 + nameLength, size - 1 - nameLength);

    const std::string text = decodeText(std::string(raw));
    check(isValidUtf8(text));
    // Unless the raw bytes are two or more and start with one of these three bytes, decoding must
    // leave valid UTF-8 as it is and change anything that is not valid UTF-8.
    if (raw.size() < 2 || (raw[0] != '\xFF' && raw[0] != '\xFE' && raw[0] != '\xEF')) {
        check(isValidUtf8(raw) == (text == raw));
    }

    // The raw bytes are parsed too when decoding changed them, so parseCsv must keep its promises
    // even on text that is not UTF-8.
    checkAnswer(parseCsv(text, filename));
    if (text != raw) {
        checkAnswer(parseCsv(raw, filename));
    }

    if (const auto value = parseNumberCell(raw)) {
        check(std::isfinite(*value));
        const auto padded = parseNumberCell(" \t" + std::string(raw) + "\xC2\xA0");
        // Comparing the bits instead of using == tells -0.0 apart from 0.0. So padding the cell on
        // both sides must leave even the sign of zero unchanged.
        check(padded.has_value() &&
              std::bit_cast<std::uint64_t>(*padded) == std::bit_cast<std::uint64_t>(*value));
    }
    return 0;
}
