// Layout: how a file is read, decided from its first lines and a sample of its rows —
// the header names, headerless files, notes above the header, quoting, a date and a
// time in two columns, the form of the time column (the day-first vote), decimal commas.
#include "core/data/csv_layout.h"

#include <QString>
#include <algorithm>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/data/date_time.h"

namespace kvale {

std::string normalizeHeader(std::string_view field) {
    std::string lower;
    if (csv::isAscii(field)) {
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
        const std::size_t space = csv::spaceAt(lower, i);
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

namespace csv {
namespace {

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

// Names that export tools write beyond the plain ones, for headers the plain names
// do not cover. Tick volume stands in only where a file has no real volume.
enum class WideName { None, Time, Open, High, Low, Close, Volume, TickVolume };

WideName wideNameOf(std::string_view name) {
    if (const std::optional<Column> c = columnOfAlias(name)) {
        static constexpr WideName kPlain[] = {WideName::Time, WideName::Open,  WideName::High,
                                              WideName::Low,  WideName::Close, WideName::Volume};
        return kPlain[*c];
    }
    struct Alias {
        std::string_view text;
        WideName name;
    };
    static constexpr Alias kAliases[] = {
        {"gmttime", WideName::Time},       {"localtime", WideName::Time},
        {"opentime", WideName::Time},      {"index", WideName::Time},
        {"timeutc", WideName::Time},       {"utctime", WideName::Time},
        {"datetimeutc", WideName::Time},   {"dtyyyymmdd", WideName::Time},
        {"date/time", WideName::Time},     {"windowstart", WideName::Time},
        {"last", WideName::Close},         {"realvolume", WideName::Volume},
        {"tickvol", WideName::TickVolume}, {"tickvolume", WideName::TickVolume},
        {"ticks", WideName::TickVolume}};
    for (const Alias& a : kAliases) {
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
        position[kTime] = 0;
        position[kTimeOfDay] = 1;
        at = 2;
    } else if (!first.empty() && readsAsTime(first[0])) {
        position[kTime] = 0;
        at = 1;
    } else {
        return false;
    }
    for (int c = kOpen; c <= kClose; ++c, ++at) {
        if (!price(at)) {
            return false;
        }
        position[static_cast<std::size_t>(c)] = at;
    }
    if (price(at)) {
        position[kVolume] = at;
    }
    return true;
}

// A header that the plain names do not cover: quoted fields, angle brackets, the names
// of export tools, an unnamed first column of times.
bool readWideHeader(std::string_view line, std::string_view text, std::size_t dataStart,
                    Layout& layout) {
    const std::vector<std::string> fields = splitFields(line, layout.format.delimiter);
    std::vector<std::string> names;
    std::optional<std::size_t> tick;
    Positions& position = layout.format.position;
    for (std::size_t m = 0; m < fields.size(); ++m) {
        std::string name = normalizeHeader(fields[m]);
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            name = name.substr(1, name.size() - 2);
        }
        const WideName wide = wideNameOf(name);
        static constexpr Column kColumnOf[] = {kTime, kTime, kOpen, kHigh, kLow, kClose, kVolume};
        if (wide == WideName::TickVolume) {
            if (!tick) {
                tick = m;
            }
        } else if (wide != WideName::None) {
            auto& slot = position[kColumnOf[static_cast<int>(wide)]];
            if (!slot) {
                slot = m;
            }
        }
        names.push_back(std::move(name));
    }
    for (int c = kOpen; c <= kClose; ++c) {
        if (!position[static_cast<std::size_t>(c)]) {
            return false;
        }
    }
    const auto sample =
        sampleRows(text, dataStart, layout.format.delimiter, position, tick.value_or(0));
    if (!position[kTime]) {
        // pandas and R write an unnamed index of times as the first column.
        if (names.empty() || !names[0].empty() || sample.empty() ||
            countCells(sample, std::size_t{0}, readsAsTime) * 2 <= sample.size()) {
            return false;
        }
        position[kTime] = 0;
        layout.readAs.push_back("Unnamed first column read as time");
    }
    if (tick) {
        const bool realIsZero =
            !position[kVolume] || countCells(sample, position[kVolume], [](std::string_view c) {
                                      return parseNumberCell(c).value_or(0.0) == 0.0;
                                  }) == sample.size();
        if (realIsZero) {
            if (position[kVolume]) {
                layout.readAs.push_back("Tick volume used (real volume is all zero)");
            }
            position[kVolume] = tick;
        }
    }
    // A time of day in its own column next to a date.
    for (std::size_t m = 0; m < names.size(); ++m) {
        if (names[m] == "time" && m != *position[kTime]) {
            position[kTimeOfDay] = m;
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
    only[kTime] = dateColumn;
    const CellPicker picker(only, delimiter, quoting);
    BreakFinder breaks(text);
    CellPicker::Cells cells;
    std::array<double, kColumnCount> values{};
    unsigned inlined = 0;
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
        picker.pick(text.data() + pos, text.data() + brk, cells, values, inlined);
        pos = brk == text.size() ? brk : breaks.after(brk);
        const std::optional<DayMonthYear> date = looksDayMonthYear(cells[kTime]);
        if (!date) {
            continue;
        }
        const auto [a, b, year] = *date;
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

}  // namespace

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

namespace {

// The pairs of a widened header: one per distinct key, the columns read keyed by what
// they stand for.
Detected detectedOf(const std::vector<std::string>& names, const Positions& position) {
    Detected detected;
    std::unordered_set<std::string> keys;
    for (std::size_t m = 0; m < names.size(); ++m) {
        std::string key = names[m];
        for (int c = kTime; c < kColumnCount; ++c) {
            if (position[static_cast<std::size_t>(c)] == m) {
                key = std::string(kColumnNames[static_cast<std::size_t>(c)]);
            }
        }
        if (keys.insert(key).second || position[kTimeOfDay] == m) {
            detected.emplace_back(std::move(key), names[m]);
        }
    }
    return detected;
}

}  // namespace

bool detectLayout(std::string_view text, std::string_view headerLine, std::size_t afterHeader,
                  Layout& layout, std::size_t& dataStart) {
    layout.format.delimiter = detectDelimiter(headerLine);
    const char delimiter = layout.format.delimiter;
    dataStart = afterHeader;
    Header header = readHeader(headerLine, delimiter);
    bool plain = true;
    for (int c = kTime; c <= kClose; ++c) {
        plain = plain && header.position[static_cast<std::size_t>(c)].has_value();
    }
    if (plain) {
        // The plain names cover the header: its columns stay as they are, and rows are
        // unquoted only when the header itself has nothing to unquote.
        layout.format.position = header.position;
        layout.detected = std::move(header.detected);
        layout.format.quoting = headerLine.find('"') == std::string_view::npos;
        std::size_t m = 0;
        for (std::size_t start = 0;; ++m) {
            const std::size_t stop = std::min(headerLine.find(delimiter, start), headerLine.size());
            if (m != *layout.format.position[kTime] &&
                normalizeHeader(headerLine.substr(start, stop - start)) == "time") {
                layout.format.position[kTimeOfDay] = m;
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
                                                           delimiter, layout.format.position)) {
        layout.headerless = true;
        dataStart = 0;
        layout.readAs.push_back("No header: columns read by position");
    } else {
        return false;
    }

    auto sample = sampleRows(text, dataStart, delimiter, layout.format.position);
    if (plain && layout.format.quoting) {
        // Under plain names, quotes are read only where they decide a time or a price:
        // a file that reads right cell by cell keeps every cell as it is.
        auto raw = sampleRows(text, dataStart, delimiter, layout.format.position, 0, false);
        bool matters = false;
        for (std::size_t r = 0; r < raw.size() && r < sample.size() && !matters; ++r) {
            for (int c = kTime; c <= kClose && !matters; ++c) {
                const auto at = layout.format.position[static_cast<std::size_t>(c)];
                matters = cellOf(raw[r], at) != cellOf(sample[r], at);
            }
        }
        if (!matters) {
            layout.format.quoting = false;
            sample = std::move(raw);
        }
    }
    const std::optional<std::size_t> timeAt = layout.format.position[kTime];
    if (const std::optional<std::size_t> todAt = layout.format.position[kTimeOfDay]) {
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
            layout.format.position[kTimeOfDay].reset();
        }
    }
    if (!plain) {
        if (layout.headerless) {
            for (int c = kTime; c < kColumnCount; ++c) {
                if (const auto at = layout.format.position[static_cast<std::size_t>(c)]) {
                    layout.detected.emplace_back(
                        std::string(kColumnNames[static_cast<std::size_t>(c)]),
                        "column " + std::to_string(*at + 1));
                }
            }
            std::stable_sort(layout.detected.begin(), layout.detected.end(),
                             [](const auto& a, const auto& b) {
                                 return a.second.size() < b.second.size() ||
                                        (a.second.size() == b.second.size() && a.second < b.second);
                             });
        } else {
            layout.detected = detectedOf(layout.names, layout.format.position);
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
        if (layout.format.position[kTimeOfDay]) {
            t += ' ';
            t += trimSpace(cellOf(row, layout.format.position[kTimeOfDay]));
        }
        longEpochs += readLongEpoch(t) || readFractionEpoch(t) ? 1 : 0;
        compacts += readCompact(t) ? 1 : 0;
        doubtful += looksDayMonthYear(t) ? 1 : 0;
    }
    if (longEpochs * 2 > texts) {
        layout.format.timeMode = TimeMode::LongEpoch;
    } else if (compacts * 2 > texts) {
        layout.format.timeMode = TimeMode::Compact;
    } else if (doubtful * 2 > texts &&
               decideDayFirst(text, dataStart, delimiter, layout.format.quoting, timeAt)) {
        layout.format.timeMode = TimeMode::DayFirst;
        layout.readAs.push_back("Dates read day first");
    }

    // Decimal commas: every sampled price reads that way and at least one has a comma.
    if (delimiter != ',') {
        bool all = !sample.empty();
        bool comma = false;
        for (const auto& row : sample) {
            for (int c = kOpen; c <= kClose && all; ++c) {
                const std::string_view cell =
                    cellOf(row, layout.format.position[static_cast<std::size_t>(c)]);
                // A dot without a comma is a decimal point as often as a thousands
                // separator: such a cell keeps the plain reading for the whole file.
                all = parseDecimalCommaCell(cell).has_value() &&
                      (cell.find('.') == std::string_view::npos ||
                       cell.find(',') != std::string_view::npos);
                comma = comma || cell.find(',') != std::string_view::npos;
            }
        }
        if (all && comma) {
            layout.format.numberForm = NumberForm::DecimalComma;
            layout.readAs.push_back("Decimal commas read");
        }
    }
    return true;
}

namespace {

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

}  // namespace

std::optional<std::size_t> headerAfterPreamble(std::string_view text, std::size_t& passed,
                                               std::string_view& lastNote) {
    constexpr std::size_t kMostPreambleLines = 64;
    passed = 0;
    if (isBlank(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())))) {
        return std::nullopt;
    }
    BreakFinder breaks(text);
    std::size_t pos = 0;
    for (passed = 0; passed < kMostPreambleLines && pos < text.size(); ++passed) {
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
    if (passed == 0 || pos >= text.size() || passed == kMostPreambleLines) {
        return std::nullopt;
    }
    return pos;
}

}  // namespace csv
}  // namespace kvale
