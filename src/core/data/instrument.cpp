/*
 * Derives an instrument name from a file path. It drops the directories and the last extension,
 * then strips trailing timeframe tails one at a time, and finally upper-cases what is left.
 * isTimeframeTail judges a single lower-cased tail against fixed word and unit lists, and accepts
 * a count followed by a unit or a unit followed by a count.
 */
#include "core/data/instrument.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace kvale {

namespace {

// These characters split a name into tails, and a run of them counts as a single split.
bool isSeparator(char c) {
    return c == '-' || c == '_' || c == ' ' || c == '.' || c == ',';
}

// A timeframe as files name it: a count and a unit either way round ("1m", "M1",
// "15min", "H4", "4hour", "MN1"), or a word ("daily").
bool isTimeframeTail(std::string lower) {
    static constexpr std::array<std::string_view, 14> words = {
        "daily", "weekly", "monthly", "hourly", "minute", "minutes", "min",
        "day",   "week",   "month",   "hour",   "tick",   "ticks",   "mn"};
    if (std::find(words.begin(), words.end(), lower) != words.end()) {
        return true;
    }
    static constexpr std::array<std::string_view, 14> units = {
        "m",    "min",   "mins", "minute", "minutes", "h",  "hr",
        "hour", "hours", "d",    "day",    "w",       "mn", "mo"};
    const auto isUnit = [&](std::string_view u) {
        return std::find(units.begin(), units.end(), u) != units.end();
    };
    const auto digitsAt = [&](std::size_t from, std::size_t to) {
        return to > from && std::all_of(lower.begin() + static_cast<long>(from),
                                        lower.begin() + static_cast<long>(to),
                                        [](char c) { return c >= '0' && c <= '9'; });
    };
    // Count first: "1m", "15min", "4h".
    std::size_t k = 0;
    while (k < lower.size() && lower[k] >= '0' && lower[k] <= '9') {
        ++k;
    }
    // k < size makes sure a unit follows the count: in "15min", k is 2 and "min" is a unit, while
    // "15" alone is no tail.
    if (k > 0 && k < lower.size() && isUnit(std::string_view(lower).substr(k))) {
        return true;
    }
    // Unit first: "m1", "h4", "mn1", "d1".
    std::size_t u = 0;
    while (u < lower.size() && lower[u] >= 'a' && lower[u] <= 'z') {
        ++u;
    }
    // A unit must be followed by digits: "mn1" gives u = 2, "mn" is a unit and "1" is digits. A
    // bare "m" fails, because digitsAt(1, 1) is false and "m" is not in the word list.
    return u > 0 && isUnit(std::string_view(lower).substr(0, u)) && digitsAt(u, lower.size());
}

// Only ASCII a–z change, so other bytes, including UTF-8, pass through as they are.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return out;
}

}  // namespace

std::string proposedInstrumentName(std::string_view fileName) {
    const std::size_t slash = fileName.find_last_of("/\\");
    if (slash != std::string_view::npos) {
        fileName = fileName.substr(slash + 1);
    }
    const std::size_t dot = fileName.rfind('.');
    // dot > 0 keeps a name such as ".csv" whole instead of emptying it.
    if (dot != std::string_view::npos && dot > 0) {
        fileName = fileName.substr(0, dot);
    }
    std::string_view name = fileName;
    // Tails come off one at a time from the end ("EURUSD_M1_daily" → "EURUSD"), while
    // something is left before them.
    for (;;) {
        std::size_t cut = name.size();
        while (cut > 0 && !isSeparator(name[cut - 1])) {
            --cut;
        }
        // With no separator left, the whole name is kept even if it reads as a tail, so "daily"
        // stays and becomes "DAILY".
        if (cut == 0) {
            break;
        }
        std::string lower(name.substr(cut));
        for (char& c : lower) {
            // The cast to unsigned char keeps std::tolower defined for bytes above 0x7F.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (!isTimeframeTail(lower)) {
            break;
        }
        // Backs over the whole run of separators, so "SPX - daily" loses " - " as well. If only
        // separators precede the tail, the tail stays: "_m1" returns "_M1".
        std::size_t end = cut;
        while (end > 0 && isSeparator(name[end - 1])) {
            --end;
        }
        if (end == 0) {
            break;
        }
        name = name.substr(0, end);
    }
    return upper(name);
}

}  // namespace kvale
