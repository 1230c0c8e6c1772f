// Layout: how a file is read, decided from its first lines and a sample of its rows.
//
//   names          normalizeHeader, the one alias table (nameOf), the plain header
//   wide headers   export names, stand-ins for a volume, ticker and index rows
//   headerless     the first line read as a row
//   day first      the vote over the whole file
//   detectLayout   its steps: header, date and time under one name, quoting, date and
//                  time columns, the columns listed, the time form (whole days), numbers
//   preamble       notes, hints and web addresses above the header
#include "core/data/csv_layout.h"

#include <QString>
#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <unordered_set>
#include <utility>

#include "core/data/date_time.h"

namespace kvale {

namespace csv {
namespace {

// What a header name stands for. Plain names are read in every header; the others only
// where the plain names leave a column open. A stand-in is taken only where the file
// has no column of the name it stands in for.
enum class Name {
    None,
    Time,
    Open,
    High,
    Low,
    Close,
    Volume,
    TickVolume,  // stands in for a volume that is missing or all zero
    Price,       // stands in for the close
    LetterTime,  // "t": stands in for the time
    VolumeIn,    // "Volume BTC": stands in for the volume
    UpVolume,    // with DownVolume, stands in for the volume as their sum
    DownVolume,
    Settle,  // the close of a day whose close is empty
};

struct Alias {
    std::string_view text;
    Name name;
    bool plain;
};

constexpr Alias aliases[] = {
    {"timestamp", Name::Time, true},
    {"time", Name::Time, true},
    {"date", Name::Time, true},
    {"datetime", Name::Time, true},
    {"ts", Name::Time, true},
    {"unix", Name::Time, true},
    {"epoch", Name::Time, true},
    {"open", Name::Open, true},
    {"o", Name::Open, true},
    {"high", Name::High, true},
    {"h", Name::High, true},
    {"low", Name::Low, true},
    {"l", Name::Low, true},
    {"close", Name::Close, true},
    {"c", Name::Close, true},
    {"volume", Name::Volume, true},
    {"vol", Name::Volume, true},
    {"v", Name::Volume, true},
    {"gmttime", Name::Time, false},
    {"localtime", Name::Time, false},
    {"opentime", Name::Time, false},
    {"index", Name::Time, false},
    {"timeutc", Name::Time, false},
    {"utctime", Name::Time, false},
    {"datetimeutc", Name::Time, false},
    {"dtyyyymmdd", Name::Time, false},
    {"date/time", Name::Time, false},
    {"windowstart", Name::Time, false},
    {"tsevent", Name::Time, false},
    {"exchangedate", Name::Time, false},
    {"mts", Name::Time, false},
    {"starttime", Name::Time, false},
    {"openprice", Name::Open, false},
    {"highprice", Name::High, false},
    {"lowprice", Name::Low, false},
    {"closeprice", Name::Close, false},
    {"last", Name::Close, false},
    {"close/last", Name::Close, false},
    {"latest", Name::Close, false},
    {"settle", Name::Settle, false},
    {"realvolume", Name::Volume, false},
    {"vol.", Name::Volume, false},
    {"tickvol", Name::TickVolume, false},
    {"tickvolume", Name::TickVolume, false},
    {"ticks", Name::TickVolume, false},
    {"price", Name::Price, false},
    {"t", Name::LetterTime, false},
    {"up", Name::UpVolume, false},
    {"down", Name::DownVolume, false},
};

// The one search of the table; `plainOnly` for a header read by the plain names.
Name nameOf(std::string_view text, bool plainOnly) {
    for (const Alias& a : aliases) {
        if (a.text == text) {
            return plainOnly && !a.plain ? Name::None : a.name;
        }
    }
    if (!plainOnly && text.size() > 6 && text.substr(0, 6) == "volume") {
        return Name::VolumeIn;  // volume in a currency or unit: "Volume BTC"
    }
    return Name::None;
}

// The column a name fills directly, if any.
std::optional<Column> columnOf(Name name) {
    switch (name) {
        case Name::Time:
            return Time;
        case Name::Open:
            return Open;
        case Name::High:
            return High;
        case Name::Low:
            return Low;
        case Name::Close:
            return Close;
        case Name::Volume:
            return Volume;
        default:
            return std::nullopt;
    }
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
        const std::optional<Column> column = columnOf(nameOf(name, true));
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

// The stand-ins for a volume: tick volume where the real one is missing or all zero,
// a volume in a currency, up plus down volume. `sample` holds the rows as far as the
// last name.
void chooseVolume(const std::vector<std::string>& names,
                  const std::vector<std::vector<std::string>>& sample, Layout& layout) {
    Positions& position = layout.format.position;
    std::optional<std::size_t> tick;
    std::optional<std::size_t> inUnit;
    std::optional<std::size_t> up;
    std::optional<std::size_t> down;
    for (std::size_t m = 0; m < names.size(); ++m) {
        const Name name = nameOf(names[m], false);
        auto first = [m](std::optional<std::size_t>& slot) {
            if (!slot) {
                slot = m;
            }
        };
        if (name == Name::TickVolume) {
            first(tick);
        } else if (name == Name::VolumeIn) {
            first(inUnit);
        } else if (name == Name::UpVolume) {
            first(up);
        } else if (name == Name::DownVolume) {
            first(down);
        }
    }
    if (tick == position[Time]) {
        tick.reset();  // the time column, in a file that names its time "ticks"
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
    if (!position[Volume] && inUnit) {
        position[Volume] = inUnit;
    }
    if (!position[Volume] && up && down) {
        position[Volume] = up;
        position[DownVolume] = down;
        layout.readAs.push_back("Volume read as up plus down volume");
    }
}

// Rows that some libraries write under the header before the data: the ticker of each
// column, then the name of the index column with nothing else ("Ticker,SPY,SPY" then
// "Datetime,,,"). Returns where the data starts and the index column's name.
std::optional<std::pair<std::size_t, std::string>> indexRowsAfter(std::string_view text,
                                                                  std::size_t pos, char delimiter) {
    BreakFinder breaks(text);
    std::string_view lines[2];
    for (std::string_view& line : lines) {
        if (pos >= text.size()) {
            return std::nullopt;
        }
        const std::size_t brk = breaks.next(pos);
        line = text.substr(pos, brk - pos);
        pos = brk == text.size() ? brk : breaks.after(brk);
    }
    const std::vector<std::string> ticker = splitFields(lines[0], delimiter, 2);
    const std::vector<std::string> index = splitFields(lines[1], delimiter);
    if (ticker.empty() || normalizeHeader(ticker[0]) != "ticker" || index.size() < 2) {
        return std::nullopt;
    }
    std::string name = normalizeHeader(index[0]);
    if (nameOf(name, false) != Name::Time ||
        !std::all_of(index.begin() + 1, index.end(),
                     [](const std::string& f) { return trimSpace(f).empty(); })) {
        return std::nullopt;
    }
    return std::pair{pos, std::move(name)};
}

// The zone written in brackets after a time column's name, as a zone id: UTC and GMT
// are UTC; other names as the zone database knows them (EET, CET, Europe/London).
// Empty for a zone it does not know.
std::string zoneInBrackets(std::string_view field) {
    const std::size_t open = field.find('(');
    const std::size_t close = field.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) {
        return {};
    }
    const std::string inside(trimSpace(field.substr(open + 1, close - open - 1)));
    std::string upper = inside;
    std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    if (upper == "UTC" || upper == "GMT" || upper == "Z") {
        return "UTC";
    }
    for (const std::string& id : {upper, inside}) {
        if (ZonelessZone::named(id)) {
            return id;
        }
    }
    return {};
}

// A header field in quotation marks, cut short when long.
std::string quoted(std::string_view field) {
    field = trimSpace(field);
    std::size_t cut = std::min<std::size_t>(field.size(), 40);
    while (cut > 0 && cut < field.size() && (static_cast<Byte>(field[cut]) & 0xC0) == 0x80) {
        --cut;  // not inside a UTF-8 sequence
    }
    return "\"" + std::string(field.substr(0, cut)) + (cut < field.size() ? "…\"" : "\"");
}

// Time column names that say their times are UTC.
bool namesUtc(std::string_view name) {
    return name == "gmttime" || name == "timeutc" || name == "utctime" || name == "datetimeutc";
}

// A column named "ticks" whose sampled cells are all epoch milliseconds.
std::optional<std::size_t> epochTicks(const std::vector<std::string>& names,
                                      const std::vector<std::vector<std::string>>& sample) {
    for (std::size_t m = 0; m < names.size(); ++m) {
        if (names[m] == "ticks" && !sample.empty() && countCells(sample, m, [](std::string_view c) {
                                                          const std::string_view t = trimSpace(c);
                                                          return t.size() == 13 && allDigits(t);
                                                      }) == sample.size()) {
            return m;
        }
    }
    return std::nullopt;
}

// A header that the plain names do not cover: quoted fields, angle brackets, the names
// of export tools, an unnamed first column of times.
bool readWideHeader(std::string_view line, std::string_view text, std::size_t& dataStart,
                    Layout& layout) {
    const std::vector<std::string> fields = splitFields(line, layout.format.delimiter);
    std::vector<std::string> names;
    std::optional<std::size_t> price;
    std::optional<std::size_t> letterTime;
    std::optional<std::size_t> settle;
    std::vector<std::string> zones(fields.size());
    Positions& position = layout.format.position;
    for (std::size_t m = 0; m < fields.size(); ++m) {
        std::string name = normalizeHeader(fields[m]);
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            name = name.substr(1, name.size() - 2);
        }
        Name meaning = nameOf(name, false);
        if (meaning == Name::None) {
            // A time column named with its zone in brackets: "Time (EET)".
            const std::size_t open = name.find('(');
            if (open != std::string::npos && name.back() == ')' &&
                nameOf(name.substr(0, open), false) == Name::Time) {
                meaning = Name::Time;
                zones[m] = zoneInBrackets(fields[m]);
            }
        } else if (meaning == Name::Time && namesUtc(name)) {
            zones[m] = "UTC";
        }
        if (const std::optional<Column> column = columnOf(meaning)) {
            if (!position[*column]) {
                position[*column] = m;
            }
        } else if (meaning == Name::Price && !price) {
            price = m;
        } else if (meaning == Name::LetterTime && !letterTime) {
            letterTime = m;
        } else if (meaning == Name::Settle && !settle) {
            settle = m;
        }
        names.push_back(std::move(name));
    }
    if (!position[Close]) {
        position[Close] = price;
    }
    if (settle && position[Close] && *position[Close] != *settle) {
        position[Settle] = settle;
    }
    for (int c = Open; c <= Close; ++c) {
        if (!position[static_cast<std::size_t>(c)]) {
            return false;
        }
    }
    auto sample = sampleRows(text, dataStart, layout.format.delimiter, position, names.size());
    if (!position[Time]) {
        const auto indexRows = indexRowsAfter(text, dataStart, layout.format.delimiter);
        if (indexRows && !names.empty()) {
            // The first column holds the index, named on the third header row.
            dataStart = indexRows->first;
            names[0] = indexRows->second;
            position[Time] = 0;
            if (position[Close] == 0) {
                return false;
            }
            sample = sampleRows(text, dataStart, layout.format.delimiter, position, names.size());
            layout.readAs.push_back("Ticker and index rows under the header passed over");
        } else if (!names.empty() && names[0].empty() && !sample.empty() &&
                   countCells(sample, std::size_t{0}, readsAsTime) * 2 > sample.size()) {
            // pandas and R write an unnamed index of times as the first column.
            position[Time] = 0;
            layout.readAs.push_back("Unnamed first column read as time");
        } else if (const auto ticks = epochTicks(names, sample)) {
            // Deribit's chart data names its time "ticks", in epoch milliseconds.
            position[Time] = ticks;
            layout.readAs.push_back("Ticks read as the time (epoch milliseconds)");
        } else if (letterTime) {
            position[Time] = letterTime;
        } else {
            return false;
        }
    }
    if (*position[Time] < zones.size() && !zones[*position[Time]].empty()) {
        layout.headerZone = zones[*position[Time]];
    }
    chooseVolume(names, sample, layout);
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
    std::array<double, ColumnCount> values{};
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
        std::size_t finest = 0;
        picker.pick(text.data() + pos, text.data() + brk, cells, values, inlined, finest);
        pos = brk == text.size() ? brk : breaks.after(brk);
        const std::optional<DayMonthYear> date = looksDayMonthYear(cells[Time]);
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

std::pair<std::string, std::string> columnsRefusal(std::string_view headerLine) {
    const char delimiter = detectDelimiter(headerLine);
    const std::vector<std::string> fields = splitFields(headerLine, delimiter);
    // A first line that reads as a row of data: there is no header to check.
    const bool data = !fields.empty() && (readsAsTime(fields[0]) || parseNumberCell(fields[0]));
    if (isBlank(headerLine) || data) {
        return {data ? "Could not read the columns: the file has no header, and its first line "
                       "is not a time followed by open, high, low and close."
                     : std::string(columnsError),
                firstLineReason(headerLine)};
    }
    std::array<bool, Settle> found{};
    std::vector<std::string> unknown;
    for (const std::string& field : fields) {
        std::string name = normalizeHeader(field);
        if (name.size() >= 2 && name.front() == '<' && name.back() == '>') {
            name = name.substr(1, name.size() - 2);
        }
        const Name meaning = nameOf(name, false);
        if (const std::optional<Column> column = columnOf(meaning)) {
            found[*column] = true;
        } else if (meaning == Name::Price || meaning == Name::Settle) {
            found[Close] = true;
        } else if (meaning == Name::LetterTime) {
            found[Time] = true;
        } else if (meaning == Name::None && !trimSpace(field).empty()) {
            const std::size_t open = name.find('(');
            if (open != std::string::npos && nameOf(name.substr(0, open), false) == Name::Time) {
                found[Time] = true;
            } else {
                unknown.push_back(field);
            }
        }
    }
    std::vector<std::string> missing;
    for (const Column c : {Time, Open, High, Low, Close}) {
        if (!found[c]) {
            missing.push_back("the " + std::string(columnNames[c]));
        }
    }
    std::string reason = "No column for ";
    for (std::size_t i = 0; i < missing.size(); ++i) {
        reason += i == 0 ? "" : i + 1 == missing.size() ? " and " : ", ";
        reason += missing[i];
    }
    if (missing.empty()) {
        reason = "The columns could not be told apart";
    }
    constexpr std::size_t mostNamed = 8;
    for (std::size_t i = 0; i < unknown.size() && i < mostNamed; ++i) {
        reason += (i == 0 ? ": " : ", ") + quoted(unknown[i]);
    }
    if (unknown.size() > mostNamed) {
        reason += " and " + std::to_string(unknown.size() - mostNamed) + " more";
    }
    if (!unknown.empty()) {
        reason += unknown.size() == 1 ? " is not a name this program reads"
                                      : " are not names this program reads";
    }
    return {std::string(columnsError), reason + ". " + firstLineReason(headerLine)};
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

namespace {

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
        if (keys.insert(key).second || position[TimeOfDay] == m || position[DownVolume] == m ||
            position[Settle] == m) {
            detected.emplace_back(std::move(key), names[m]);
        }
    }
    return detected;
}

}  // namespace

namespace {

// The fields of a header line as the plain names read them: split at every delimiter,
// quotes kept.
std::vector<std::string> plainNames(std::string_view line, char delimiter) {
    std::vector<std::string> names;
    for (std::size_t start = 0;;) {
        const std::size_t stop = std::min(line.find(delimiter, start), line.size());
        names.push_back(normalizeHeader(line.substr(start, stop - start)));
        if (stop == line.size()) {
            return names;
        }
        start = stop + 1;
    }
}

// Step 1: the plain names. They cover the header when they name the time and the four
// prices; its columns then stay as they are, and rows are unquoted only when the
// header itself has nothing to unquote. A second column named "time" may hold the
// time of day.
bool readPlainHeader(std::string_view headerLine, Layout& layout) {
    Header header = readHeader(headerLine, layout.format.delimiter);
    for (int c = Time; c <= Close; ++c) {
        if (!header.position[static_cast<std::size_t>(c)]) {
            return false;
        }
    }
    layout.format.position = header.position;
    layout.detected = std::move(header.detected);
    layout.format.quoting = headerLine.find('"') == std::string_view::npos;
    const std::vector<std::string> names = plainNames(headerLine, layout.format.delimiter);
    for (std::size_t m = 0; m < names.size(); ++m) {
        if (m != *layout.format.position[Time] && names[m] == "time") {
            layout.format.position[TimeOfDay] = m;
            break;
        }
    }
    return true;
}

// Step 1 for a plain header without a volume name: the stand-ins of export tools
// (real or tick volume, a volume in a currency, up plus down), shown under their key.
void widenPlainVolume(std::string_view headerLine, std::string_view text, std::size_t dataStart,
                      Layout& layout) {
    Positions& position = layout.format.position;
    if (position[Volume]) {
        return;
    }
    const std::vector<std::string> names = plainNames(headerLine, layout.format.delimiter);
    for (std::size_t m = 0; m < names.size() && !position[Volume]; ++m) {
        if (nameOf(names[m], false) == Name::Volume) {
            position[Volume] = m;
        }
    }
    const auto sample =
        sampleRows(text, dataStart, layout.format.delimiter, position, names.size());
    chooseVolume(names, sample, layout);
    for (const Column c : {Volume, DownVolume}) {
        if (const auto at = position[c]) {
            for (auto& [key, name] : layout.detected) {
                if (name == names[*at] && key == name) {
                    key = "volume";
                }
            }
        }
    }
}

// The orders of the four prices that exports write without a header, after the time:
// the usual one, then those of two exchanges' candle downloads.
struct PriceOrder {
    std::array<Column, 4> columns;
    std::string_view note;
};
constexpr PriceOrder priceOrders[] = {
    {{Open, High, Low, Close}, ""},
    {{Low, High, Open, Close}, "Columns in the order time, low, high, open, close"},
    {{Open, Close, High, Low}, "Columns in the order time, open, close, high, low"},
};

// Step 1 without a header, the order of the prices: most sampled rows with an open or
// close outside low to high under the usual order, and another order is looked for
// under which every sampled row is a candle. False (with the reason) when none is.
bool choosePriceOrder(std::string_view text, Layout& layout) {
    Positions& position = layout.format.position;
    const std::size_t first = *position[Open];
    const auto sample = sampleRows(text, 0, layout.format.delimiter, position);
    const char delimiter = layout.format.delimiter;
    auto price = [delimiter](std::string_view cell) {
        std::optional<double> v = parseNumberCell(cell);
        if (!v && delimiter != ',') {
            v = parseDecimalCommaCell(cell);
        }
        return v;
    };
    // Rows whose four prices read, and of them those that break the order.
    auto broken = [&](const PriceOrder& order, std::size_t& counted) {
        std::size_t breaks = 0;
        counted = 0;
        for (const auto& row : sample) {
            std::array<std::optional<double>, ColumnCount> v{};
            for (std::size_t k = 0; k < 4; ++k) {
                v[order.columns[k]] = price(cellOf(row, first + k));
            }
            if (!v[Open] || !v[High] || !v[Low] || !v[Close]) {
                continue;
            }
            ++counted;
            const double low = *v[Low];
            const double high = *v[High];
            breaks += low <= std::min(*v[Open], *v[Close]) && high >= std::max(*v[Open], *v[Close])
                          ? 0
                          : 1;
        }
        return breaks;
    };
    std::size_t counted = 0;
    const std::size_t usual = broken(priceOrders[0], counted);
    if (usual * 2 <= counted) {
        return true;
    }
    for (const PriceOrder& order : std::span(priceOrders).subspan(1)) {
        std::size_t n = 0;
        if (broken(order, n) == 0 && n > 0) {
            for (std::size_t k = 0; k < 4; ++k) {
                position[order.columns[k]] = first + k;
            }
            layout.readAs.emplace_back(order.note);
            return true;
        }
    }
    layout.refusal = {
        "No order of the columns gives valid candles.",
        "Columns read by position: in " + std::to_string(usual) + " of " + std::to_string(counted) +
            " sampled rows the open or close lies outside low to high, and neither "
            "time, low, high, open, close nor time, open, close, high, low fits every row."};
    return false;
}

// Step 1 without a header: the first line as a data row.
bool readHeaderless(std::string_view text, std::string_view headerLine, Layout& layout,
                    std::size_t& dataStart) {
    if (isBlank(headerLine) ||
        !headerlessPositions(splitFields(headerLine, layout.format.delimiter, 8),
                             layout.format.delimiter, layout.format.position)) {
        return false;
    }
    layout.headerless = true;
    dataStart = 0;
    layout.readAs.push_back("No header: columns read by position");
    return choosePriceOrder(text, layout);
}

// Step 2: a header that names a date column and rows that write the date and the time
// in two cells under it (seven names over eight cells). Only when every sampled row
// reads that way, so a file that reads by its names reads as it did.
bool splitDateUnderOneName(std::string_view text, std::size_t dataStart, std::size_t nameCount,
                           Layout& layout) {
    Positions& position = layout.format.position;
    if (position[TimeOfDay] || nameCount == 0) {
        return false;
    }
    const std::size_t t = *position[Time];
    const auto sample = sampleRows(text, dataStart, layout.format.delimiter, position, nameCount);
    const bool split =
        !sample.empty() && std::all_of(sample.begin(), sample.end(), [&](const auto& row) {
            return row.size() == nameCount + 1 && isDateOnly(row[t]) && isTimeOfDay(row[t + 1]);
        });
    if (!split) {
        return false;
    }
    for (auto& at : position) {
        if (at && *at > t) {
            ++*at;
        }
    }
    position[TimeOfDay] = t + 1;
    // The time of day has no name of its own; the columns list it unnamed.
    if (!layout.names.empty()) {
        layout.names.insert(layout.names.begin() + static_cast<std::ptrdiff_t>(t) + 1,
                            std::string());
    } else {
        auto at = std::find_if(layout.detected.begin(), layout.detected.end(),
                               [](const auto& p) { return p.first == "time"; });
        layout.detected.insert(at + 1, {"time", ""});
    }
    layout.readAs.push_back("Date and time in two cells under one name");
    return true;
}

// Step 3: under plain names, quotes are read only where they decide a time or a price:
// a file that reads right cell by cell keeps every cell as it is. Gives the sample
// the later steps look at, split as the rows will be.
std::vector<std::vector<std::string>> chooseQuoting(std::string_view text, std::size_t dataStart,
                                                    bool plain, Layout& layout) {
    const char delimiter = layout.format.delimiter;
    auto sample = sampleRows(text, dataStart, delimiter, layout.format.position);
    if (plain && layout.format.quoting) {
        auto raw = sampleRows(text, dataStart, delimiter, layout.format.position, 0, false);
        bool matters = false;
        for (std::size_t r = 0; r < raw.size() && r < sample.size() && !matters; ++r) {
            for (int c = Time; c <= Volume && !matters; ++c) {
                const auto at = layout.format.position[static_cast<std::size_t>(c)];
                matters = cellOf(raw[r], at) != cellOf(sample[r], at);
            }
        }
        if (!matters) {
            layout.format.quoting = false;
            sample = std::move(raw);
        }
    }
    return sample;
}

// Step 4: a date column and a time-of-day column read together. Under plain names the
// time column is ignored, which is harmless until rows of one day collapse into one:
// only then are the two read together.
void combineDateAndTime(const std::vector<std::vector<std::string>>& sample, bool plain,
                        Layout& layout) {
    Positions& position = layout.format.position;
    const std::optional<std::size_t> todAt = position[TimeOfDay];
    if (!todAt) {
        return;
    }
    std::size_t dated = 0;
    std::size_t repeated = 0;
    std::string_view previous;
    for (const auto& row : sample) {
        const std::string_view date = cellOf(row, position[Time]);
        if (isDateOnly(date) && isTimeOfDay(cellOf(row, todAt))) {
            ++dated;
            repeated += date == previous ? 1 : 0;
        }
        previous = date;
    }
    const bool combine = !sample.empty() && dated * 2 > sample.size() && (!plain || repeated > 0);
    if (!combine) {
        position[TimeOfDay].reset();
        return;
    }
    layout.readAs.push_back("Date and time columns combined");
    if (plain) {
        // The time-of-day column was chosen for its name "time".
        auto at = std::find_if(layout.detected.begin(), layout.detected.end(),
                               [](const auto& p) { return p.first == "time"; });
        layout.detected.insert(at + 1, {"time", "time"});
    }
}

// Step 5: the columns as the preview lists them, for a header the plain names did not
// cover (by position for a headerless file).
void listColumns(Layout& layout) {
    if (!layout.headerless) {
        layout.detected = detectedOf(layout.names, layout.format.position);
        return;
    }
    for (int c = Time; c < ColumnCount; ++c) {
        if (const auto at = layout.format.position[static_cast<std::size_t>(c)]) {
            layout.detected.emplace_back(std::string(columnNames[static_cast<std::size_t>(c)]),
                                         "column " + std::to_string(*at + 1));
        }
    }
    std::stable_sort(layout.detected.begin(), layout.detected.end(),
                     [](const auto& a, const auto& b) {
                         return a.second.size() < b.second.size() ||
                                (a.second.size() == b.second.size() && a.second < b.second);
                     });
}

// Step 6: the form of the time column, from the sample's time texts; day or month
// first by a vote over the whole file. Dates alone in every sampled row are whole UTC
// days (the rows confirm it as they are read).
void chooseTimeForm(std::string_view text, std::size_t dataStart,
                    const std::vector<std::vector<std::string>>& sample, Layout& layout) {
    const Positions& position = layout.format.position;
    std::size_t longEpochs = 0;
    std::size_t compacts = 0;
    std::size_t brokers = 0;
    std::size_t doubtful = 0;
    std::size_t wholeDays = 0;
    std::size_t texts = 0;
    for (const auto& row : sample) {
        std::string t(trimSpace(cellOf(row, position[Time])));
        if (t.empty()) {
            continue;
        }
        ++texts;
        if (position[TimeOfDay]) {
            t += ' ';
            t += trimSpace(cellOf(row, position[TimeOfDay]));
        } else {
            wholeDays += isWholeDay(t) ? 1 : 0;
        }
        longEpochs += readLongEpoch(t) || readFractionEpoch(t) ? 1 : 0;
        const bool compact = readCompact(t).has_value();
        compacts += compact ? 1 : 0;
        brokers += !compact && readBrokerTime(t) ? 1 : 0;
        doubtful += looksDayMonthYear(t) ? 1 : 0;
    }
    if (longEpochs * 2 > texts) {
        layout.format.timeMode = TimeMode::LongEpoch;
    } else if (compacts * 2 > texts) {
        layout.format.timeMode = TimeMode::Compact;
    } else if ((compacts + brokers) * 2 > texts) {
        layout.format.timeMode = TimeMode::Broker;
    } else if (doubtful * 2 > texts && decideDayFirst(text, dataStart, layout.format.delimiter,
                                                      layout.format.quoting, position[Time])) {
        layout.format.timeMode = TimeMode::DayFirst;
        layout.readAs.push_back("Dates read day first");
    }
    layout.format.wholeDays = texts > 0 && wholeDays == texts;
    // Bars at the local midnight of their own offset are bars of days: a daily file
    // written in the exchange's zone.
    std::size_t midnights = 0;
    bool moved = false;
    for (const auto& row : sample) {
        const std::string_view t = trimSpace(cellOf(row, position[Time]));
        bool nonZero = false;
        if (!t.empty() && offsetMidnightDay(t, &nonZero)) {
            ++midnights;
            moved = moved || nonZero;
        }
    }
    if (!position[TimeOfDay] && texts > 0 && midnights == texts && moved) {
        layout.format.offsetMidnights = true;
        layout.readAs.emplace_back(offsetMidnightsNote);
    }
}

// Step 7: how numbers are written. Decimal commas: every sampled price reads that way
// and at least one has a comma. Grouped thousands: a comma-separated file whose every
// sampled price reads grouped, at least one with a comma (which only a quoted cell
// can hold). Volume suffixes: a sampled volume that reads only with one.
void chooseNumberForm(const std::vector<std::vector<std::string>>& sample, Layout& layout) {
    const Positions& position = layout.format.position;
    // A currency sign before every price: read without it (a price written without one
    // reads as it always did).
    bool signs = false;
    bool signsRead = !sample.empty();
    for (const auto& row : sample) {
        for (int c = Open; c <= Close && signsRead; ++c) {
            const std::string_view cell =
                trimSpace(cellOf(row, position[static_cast<std::size_t>(c)]));
            const bool sign = !cell.empty() && cell.front() == '$';
            signs = signs || sign;
            signsRead = !sign || parseGroupedCell(cell.substr(1)).has_value();
        }
    }
    if (signs && signsRead) {
        layout.format.currencySign = true;
        layout.readAs.push_back("Prices read without their $ sign");
    }
    auto priceCell = [&](const std::vector<std::string>& row, int c) {
        std::string_view cell = cellOf(row, position[static_cast<std::size_t>(c)]);
        if (layout.format.currencySign) {
            cell = trimSpace(cell);
            if (!cell.empty() && cell.front() == '$') {
                cell.remove_prefix(1);
            }
        }
        return cell;
    };
    auto allPrices = [&](auto reads) {
        bool all = !sample.empty();
        bool comma = false;
        for (const auto& row : sample) {
            for (int c = Open; c <= Close && all; ++c) {
                const std::string_view cell = priceCell(row, c);
                all = reads(cell);
                comma = comma || cell.find(',') != std::string_view::npos;
            }
        }
        return all && comma;
    };
    if (layout.format.delimiter != ',') {
        // A dot without a comma is a decimal point as often as a thousands separator:
        // such a cell keeps the plain reading for the whole file.
        if (allPrices([](std::string_view cell) {
                return parseDecimalCommaCell(cell).has_value() &&
                       (cell.find('.') == std::string_view::npos ||
                        cell.find(',') != std::string_view::npos);
            })) {
            layout.format.numberForm = NumberForm::DecimalComma;
            layout.readAs.push_back("Decimal commas read");
        }
    } else if (layout.format.quoting && allPrices([](std::string_view cell) {
                   return parseGroupedCell(cell).has_value();
               })) {
        layout.format.numberForm = NumberForm::Grouped;
        layout.readAs.push_back("Thousands separators read");
    }
    layout.format.volumeForm = layout.format.numberForm;
    if (position[Volume] && layout.format.numberForm == NumberForm::Plain &&
        layout.format.quoting && layout.format.delimiter == ',') {
        // Volumes grouped on their own ("2,786" beside plain prices).
        std::size_t grouped = 0;
        const std::size_t read = countCells(sample, position[Volume], [&](std::string_view c) {
            grouped += c.find(',') != std::string_view::npos ? 1 : 0;
            return trimSpace(c).empty() || parseGroupedCell(c).has_value();
        });
        if (grouped > 0 && read == sample.size()) {
            layout.format.volumeForm = NumberForm::Grouped;
            layout.readAs.push_back("Thousands separators read in volumes");
        }
    }
    if (position[Volume]) {
        const NumberForm form = layout.format.volumeForm;
        layout.format.volumeSuffixes =
            countCells(sample, position[Volume], [form](std::string_view cell) {
                return !readNumber(cell, form) && readSuffixedVolume(cell, form);
            }) > 0;
    }
}

}  // namespace

bool detectLayout(std::string_view text, std::string_view headerLine, std::size_t afterHeader,
                  Layout& layout, std::size_t& dataStart) {
    layout.format.delimiter = detectDelimiter(headerLine);
    dataStart = afterHeader;
    const bool plain = readPlainHeader(headerLine, layout);
    if (plain) {
        widenPlainVolume(headerLine, text, dataStart, layout);
    } else if (!readWideHeader(headerLine, text, dataStart, layout) &&
               !readHeaderless(text, headerLine, layout, dataStart)) {
        return false;
    }
    const std::size_t nameCount = layout.headerless ? 0
                                  : plain ? plainNames(headerLine, layout.format.delimiter).size()
                                          : layout.names.size();
    const bool split = splitDateUnderOneName(text, dataStart, nameCount, layout);
    const auto sample = chooseQuoting(text, dataStart, plain, layout);
    if (!split) {
        combineDateAndTime(sample, plain, layout);
    }
    if (!plain) {
        listColumns(layout);
    }
    chooseTimeForm(text, dataStart, sample, layout);
    chooseNumberForm(sample, layout);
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
    // The address of the site a file came from, alone on its line.
    std::string start(t.substr(0, std::min<std::size_t>(t.size(), 8)));
    std::transform(start.begin(), start.end(), start.begin(),
                   [](char c) { return static_cast<char>(c | 0x20); });
    if ((start.rfind("http://", 0) == 0 || start.rfind("https://", 0) == 0) &&
        t.find_first_of(",;\t ") == std::string_view::npos) {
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

std::optional<std::size_t> headerAfterNotes(std::string_view text, std::size_t& passed) {
    constexpr std::size_t mostNoteLines = 32;
    passed = 0;
    if (isBlank(text.substr(0, std::min(text.find_first_of("\r\n"), text.size())))) {
        return std::nullopt;  // a blank first line stays the header, as it always was
    }
    BreakFinder breaks(text);
    std::size_t pos = 0;
    for (passed = 0; passed < mostNoteLines && pos < text.size(); ++passed) {
        const std::size_t brk = breaks.next(pos);
        const std::string_view line = text.substr(pos, brk - pos);
        const std::size_t next = brk == text.size() ? brk : breaks.after(brk);
        if (passed > 0 && !isBlank(line)) {
            Layout layout;
            std::size_t dataStart = 0;
            const std::string_view body = text.substr(pos);
            if (detectLayout(body, line, next - pos, layout, dataStart)) {
                if (layout.headerless) {
                    return std::nullopt;  // a row of data before any header
                }
                return pos;
            }
        }
        pos = next;
    }
    return std::nullopt;
}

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

}  // namespace csv
}  // namespace kvale
