// Reading one time cell, in the layouts CSV exports use; the time per iteration is the
// cost of one cell. The first two cases carry the import's speed targets.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QtGlobal>
#include <cstdint>
#include <string>
#include <vector>

#include "core/data/civil_time.h"
#include "core/data/date_time.h"

namespace kvale {
namespace {

// Local times are read in a zone with summer time, as most users have one.
void useDaylightSavingZone() {
    // The function-local static runs qputenv only once, on the first call, before any cell is
    // parsed; later cases reuse that setting.
    static const bool done = qputenv("TZ", QByteArrayLiteral("Europe/Berlin"));
    (void)done;
}

// Valid only for 0 to 99: 7 gives "07" and 42 gives "42".
std::string twoDigits(int v) {
    return {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
}

enum class Layout {
    LocalSpace,
    IsoLocal,
    IsoUtc,
    EpochSeconds,
    EpochMillis,
    MonthFirst,
    DayFirst,
    Named
};

// 4096 consecutive minutes from 2024-03-05 10:15, as a file would hold them.
std::vector<std::string> cells(Layout layout) {
    // Months are indexed from one, hence c.month - 1. Day names start at Sunday for a c.weekday of
    // 0.
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    static const char* const days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    std::vector<std::string> out;
    // For the first minute, the layouts give "2024-03-05 10:15:00", "2024-03-05T10:15:00Z",
    // "03/05/2024 10:15" and "05/03/2024 10:15". The month-first and day-first cells leave out
    // seconds.
    const std::int64_t start = daysFromCivil(2024, 3, 5) * 86400 + 10 * 3600 + 15 * 60;
    // 4096 minutes cross three midnights, so the cells include changes of day.
    for (std::int64_t i = 0; i < 4096; ++i) {
        const std::int64_t t = start + i * 60;
        const CivilTime c = civilFromSeconds(t);
        const std::string year = std::to_string(c.year);
        const std::string date = year + "-" + twoDigits(c.month) + "-" + twoDigits(c.day);
        const std::string time = twoDigits(c.hour) + ":" + twoDigits(c.minute);
        switch (layout) {
            case Layout::LocalSpace:
                out.push_back(date + " " + time + ":00");
                break;
            case Layout::IsoLocal:
                out.push_back(date + "T" + time + ":00");
                break;
            case Layout::IsoUtc:
                out.push_back(date + "T" + time + ":00Z");
                break;
            case Layout::EpochSeconds:
                out.push_back(std::to_string(t));
                break;
            case Layout::EpochMillis:
                out.push_back(std::to_string(t * 1000));
                break;
            case Layout::MonthFirst:
                out.push_back(twoDigits(c.month) + "/" + twoDigits(c.day) + "/" + year + " " +
                              time);
                break;
            case Layout::DayFirst:
                out.push_back(twoDigits(c.day) + "/" + twoDigits(c.month) + "/" + year + " " +
                              time);
                break;
            case Layout::Named:
                out.push_back(std::string(days[c.weekday]) + ", " + twoDigits(c.day) + " " +
                              months[c.month - 1] + " " + year + " " + time + ":00 GMT");
                break;
        }
    }
    return out;
}

void BM_TimeCell(benchmark::State& state, Layout layout) {
    useDaylightSavingZone();
    const std::vector<std::string> texts = cells(layout);
    std::size_t i = 0;
    std::int64_t sum = 0;
    for (auto _ : state) {
        // A rejected cell stops the run with an error.
        const std::optional<std::int64_t> t = parseTimeCell(texts[i]);
        if (!t) {
            state.SkipWithError("cell rejected");
            break;
        }
        sum += *t;
        // 4096 is a power of two, so masking with 4095 wraps index 4095 back to 0 and cycles
        // through every cell in order.
        i = (i + 1) & 4095;
    }
    // Summing the results and passing the sum to DoNotOptimize keeps the parses from being
    // optimized away.
    benchmark::DoNotOptimize(sum);
    // One item per iteration, so the reported rate is cells per second.
    state.SetItemsProcessed(state.iterations());
}

// The case name spells out the first cell of its series.
BENCHMARK_CAPTURE(BM_TimeCell, local_2024_03_05_10_15_00, Layout::LocalSpace);
BENCHMARK_CAPTURE(BM_TimeCell, epoch_seconds, Layout::EpochSeconds);
BENCHMARK_CAPTURE(BM_TimeCell, epoch_millis, Layout::EpochMillis);
BENCHMARK_CAPTURE(BM_TimeCell, iso_local, Layout::IsoLocal);
BENCHMARK_CAPTURE(BM_TimeCell, iso_utc, Layout::IsoUtc);
BENCHMARK_CAPTURE(BM_TimeCell, month_first, Layout::MonthFirst);
BENCHMARK_CAPTURE(BM_TimeCell, day_first, Layout::DayFirst);
BENCHMARK_CAPTURE(BM_TimeCell, month_name, Layout::Named);

}  // namespace
}  // namespace kvale
