// Arbitrary bytes as a time cell: no crash or hang, white space around a cell changes
// nothing, the reading keeps to its order (epoch counts, then the general reading), and
// the column reader answers as parseTimeCell does, whatever cell it read before.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/data/civil_time.h"
#include "core/data/date_time.h"

namespace {

void check(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

bool isEpochCount(std::string_view s) {
    return s.size() >= 10 && s.size() <= 13 &&
           s.find_first_not_of("0123456789") == std::string_view::npos;
}

bool isVisibleAscii(char c) {
    return c > ' ' && c < 0x7F;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvale;
    const std::string_view cell(reinterpret_cast<const char*>(data), size);
    const auto time = parseTimeCell(cell);
    const auto instant = readDateTime(cell);

    check(parseTimeCell(" \t" + std::string(cell) + "\xE3\x80\x80\r") == time);

    // The column reader remembers the date of the cell before: read the cell after a
    // cell of the same date, after one of another date, and as the first of a column.
    {
        const auto seconds = [](const std::optional<TimeRead>& read) {
            return read ? std::optional<std::int64_t>(read->seconds) : std::nullopt;
        };
        TimeColumnReader fresh;
        check(seconds(fresh.read(cell)) == time);
        std::string sameDate(cell.substr(0, std::min<std::size_t>(cell.size(), 10)));
        sameDate += " 00:00";
        TimeColumnReader afterSame;
        afterSame.read(sameDate);
        check(seconds(afterSame.read(cell)) == time);
        TimeColumnReader afterOther;
        afterOther.read("2024-03-05 10:15:00");
        check(seconds(afterOther.read(cell)) == time);
        check(seconds(afterOther.read("2024-03-05 10:15:00")) ==
              parseTimeCell("2024-03-05 10:15:00"));
        // At UTC a zone-less time reads as its wall clock, and one with a zone as itself.
        const auto utc = parseTimeCell(cell, ZonelessZone::fixedOffset(0));
        check(seconds(utc).has_value() == time.has_value());
        if (utc && !utc->zoneless) {
            check(utc->seconds == *time);
        }
    }

    // A file read day first changes only the numeric d/m/y dates.
    const auto dayFirst = readDayFirstCell(cell);
    if (!looksDayMonthYear(cell)) {
        check(dayFirst == time);
    }

    if (isEpochCount(cell)) {
        std::int64_t value = 0;
        for (const char c : cell) {
            value = value * 10 + (c - '0');
        }
        check(time == (cell.size() == 13 ? floorDiv(value, 1000) : value));
    } else if (instant && !cell.empty() && isVisibleAscii(cell.front()) &&
               isVisibleAscii(cell.back())) {
        check(time == floorDiv(*instant, 1000));
    }
    return 0;
}
