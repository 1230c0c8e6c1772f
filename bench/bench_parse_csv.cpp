// Parsing a million one-minute rows, sort and de-duplication included, as the import does
// (files this large are read in stretches on a few threads). Besides the speed, each case
// reports the peak of live heap bytes during one parse beyond the text, per row
// (counter peak_bytes_per_row).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <variant>

#include "core/data/civil_time.h"
#include "core/data/csv_import.h"
#include "core/data/text_decoding.h"

// ---- Heap accounting: every allocation carries its size in a 16-byte prefix ----

namespace {

// Bytes currently held through the replaced operators, and the highest value that total reached.
// Atomics keep both right when allocations come from more than one thread.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> peakBytes{0};

// Sixteen bytes in front of each block hold the requested size. The returned pointer keeps the
// same alignment modulo 16 that malloc's block had.
constexpr std::size_t prefixLength = 16;

// Returns null on failure, so the nothrow forms can pass it through. A zero-byte request still
// allocates the prefix and gets a distinct pointer.
void* allocate(std::size_t size) {
    void* block = std::malloc(size + prefixLength);
    if (block == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(block) = size;
    // fetch_add returns the old total, so the size is added again to get the total after this
    // block.
    const std::int64_t live =
        liveBytes.fetch_add(static_cast<std::int64_t>(size), std::memory_order_relaxed) +
        static_cast<std::int64_t>(size);
    std::int64_t peak = peakBytes.load(std::memory_order_relaxed);
    // Raises the peak only while this total exceeds it. A failed exchange, spurious or not,
    // reloads peak and the loop checks again, so a larger value stored by another thread is never
    // lowered.
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return static_cast<char*>(block) + prefixLength;
}

// Deleting null does nothing. Otherwise the size stored in the prefix is taken off the live total,
// and the whole block, prefix included, goes back to free.
void release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    void* block = static_cast<char*>(p) - prefixLength;
    liveBytes.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)),
                        std::memory_order_relaxed);
    std::free(block);
}

// The throwing forms of new must not return null, so a failure becomes std::bad_alloc.
void* allocateOrThrow(std::size_t size) {
    void* p = allocate(size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

}  // namespace

void* operator new(std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](std::size_t size) {
    return allocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
// The sized forms ignore their size argument, since the prefix already holds it.
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}

namespace kvale {
namespace {

constexpr int rowCount = 1'000'000;

// The plain headed files, then the export layouts read by detection.
enum class TimeForm {
    // Headed file with times like 2024-03-05 10:15:00 and no zone.
    NaiveLocal,
    // Headed file with seconds since the epoch in the first cell.
    EpochSeconds,
    // No header; date and clock sit in two cells, as in 2024.03.05,10:15.
    Mt4Headerless,
    // No header; the open time in epoch milliseconds is followed by eleven more cells, twelve in
    // all.
    Binance,
    // The NaiveLocal layout with every cell, header included, in double quotes.
    Quoted,
    // Times like 05.03.2024 10:15:00.000 under a "Gmt time" header.
    DayFirst,
    // The second wave of export layouts.
    Polygon,       // v,vw,o,c,h,l,t,n with epoch milliseconds
    BrokerSpaces,  // 20240304  10:15:00 (two spaces)
    BrokerZone,    // 20240304 10:15:00 Asia/Tokyo
    Grouped,       // every cell quoted, prices grouped by commas, K volumes
};

// Writes the decimal digits of a non-negative value, zero-padded to at least width: 7 with width 2
// gives "07", while 2024 with width 2 stays "2024". The do-while writes a single 0 for zero.
// Digits are gathered lowest first, then pushed out in reverse.
void appendPadded(std::string& out, std::int64_t value, int width) {
    char digits[24];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 || n < width);
    while (n > 0) {
        out.push_back(digits[--n]);
    }
}

// 203450 cents becomes 2034.50. The cents part is padded, so 5 cents reads .05.
void appendCents(std::string& out, std::int64_t cents) {
    appendPadded(out, cents / 100, 1);
    out.push_back('.');
    appendPadded(out, cents % 100, 2);
}

// Prices in cents as 1234.56, or grouped as 1,234.56.
void appendGroupedCents(std::string& out, std::int64_t cents) {
    // A whole part of 1234 is written as "1,234". The lower group is padded to three digits, so
    // 1005 gives "1,005".
    const std::int64_t whole = cents / 100;
    if (whole >= 1000) {
        appendPadded(out, whole / 1000, 1);
        out.push_back(',');
        appendPadded(out, whole % 1000, 3);
    } else {
        appendPadded(out, whole, 1);
    }
    out.push_back('.');
    appendPadded(out, cents % 100, 2);
}

// A row of the second-wave layouts.
void appendSecondWave(std::string& text, TimeForm form, std::int64_t t, const CivilTime& c,
                      const std::array<std::int64_t, 4>& ohlc, std::int64_t volume) {
    // Dates come out as 20240305 and clocks as 10:15:00 in the broker and grouped rows.
    auto date = [&] {
        appendPadded(text, c.year, 4);
        appendPadded(text, c.month, 2);
        appendPadded(text, c.day, 2);
    };
    auto clock = [&] {
        appendPadded(text, c.hour, 2);
        text.push_back(':');
        appendPadded(text, c.minute, 2);
        text += ":00";
    };
    switch (form) {
        // Writes the volume with ".0", then the close in the vw column. Then come open, close,
        // high and low for the o,c,h,l columns, since ohlc holds open, high, low, close. Last come
        // the time in milliseconds and 81 in every n cell.
        case TimeForm::Polygon:
            appendPadded(text, volume, 1);
            text += ".0,";
            appendCents(text, ohlc[3]);
            for (const int k : {0, 3, 1, 2}) {
                text.push_back(',');
                appendCents(text, ohlc[static_cast<std::size_t>(k)]);
            }
            text.push_back(',');
            appendPadded(text, t * 1000, 1);
            text += ",81\n";
            return;
        case TimeForm::BrokerSpaces:
        case TimeForm::BrokerZone:
            date();
            text += form == TimeForm::BrokerSpaces ? "  " : " ";
            clock();
            if (form == TimeForm::BrokerZone) {
                text += " Asia/Tokyo";  // no daylight saving: every minute exists once
            }
            for (const std::int64_t cents : ohlc) {
                text.push_back(',');
                appendCents(text, cents);
            }
            text.push_back(',');
            appendPadded(text, volume, 1);
            text.push_back('\n');
            return;
        case TimeForm::Grouped:
            text.push_back('"');
            appendPadded(text, c.month, 2);
            text.push_back('/');
            appendPadded(text, c.day, 2);
            text.push_back('/');
            appendPadded(text, c.year, 4);
            text.push_back(' ');
            clock();
            text.push_back('"');
            for (const std::int64_t cents : ohlc) {
                text += ",\"";
                // The value passed is the cents figure times 100, so a price of 203450 cents is
                // written as "203,450.00".
                appendGroupedCents(text, cents * 100);
                text.push_back('"');
            }
            text += ",\"";
            // Volume is written in thousands with one decimal and a K: 1234 becomes "123.4K".
            appendPadded(text, volume / 10, 1);
            text.push_back('.');
            appendPadded(text, volume % 10, 1);
            text += "K\"\n";
            return;
        // The first-wave forms never reach here, because makeFile writes them itself.
        default:
            return;
    }
}

// Consecutive minutes from 2024-03-05 10:15 UTC with a random-walk price around 2000;
// `swapEvery` > 0 swaps each such block's first two rows, so the file needs sorting.
std::string makeFile(TimeForm form, int swapEvery = 0) {
    std::string text;
    switch (form) {
        case TimeForm::NaiveLocal:
        case TimeForm::EpochSeconds:
            text = "timestamp,open,high,low,close,volume\n";
            break;
        case TimeForm::Quoted:
            text = "\"Time\",\"Open\",\"High\",\"Low\",\"Close\",\"Volume\"\n";
            break;
        case TimeForm::DayFirst:
            text = "Gmt time,Open,High,Low,Close,Volume\n";
            break;
        case TimeForm::Polygon:
            text = "v,vw,o,c,h,l,t,n\n";
            break;
        case TimeForm::BrokerSpaces:
        case TimeForm::BrokerZone:
            text = "date,open,high,low,close,volume\n";
            break;
        case TimeForm::Grouped:
            text = "\"Date\",\"Open\",\"High\",\"Low\",\"Close\",\"Vol.\"\n";
            break;
        case TimeForm::Mt4Headerless:
        case TimeForm::Binance:
            break;
    }
    // Reserves about 120 bytes a row up front, so the text seldom has to grow and copy itself
    // while a million rows are appended.
    text.reserve(static_cast<std::size_t>(rowCount) * 120);
    std::int64_t t = 1709633700;
    std::int64_t price = 203450;  // cents
    std::uint64_t state = 88172645463325252ULL;
    // A fixed seed and a fixed order of draws make the file identical on every run.
    auto next = [&state] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return state;
    };
    const bool quoted = form == TimeForm::Quoted;
    for (int i = 0; i < rowCount; ++i, t += 60) {
        const std::int64_t open = price;
        // Each minute moves the close by -60 to +60 cents (next() % 121 - 60), never below 100
        // cents. The wicks reach up to 39 cents past the body.
        price = std::max<std::int64_t>(100, price + static_cast<std::int64_t>(next() % 121) - 60);
        const std::int64_t high = std::max(open, price) + static_cast<std::int64_t>(next() % 40);
        const std::int64_t low = std::min(open, price) - static_cast<std::int64_t>(next() % 40);
        std::int64_t rowTime = t;
        // With swapEvery = 100, rows 0 and 1 carry times t+60 and t-60, so the first row is a
        // minute later than the second; rows 100 and 101 follow the same pattern. The times stay
        // unique, so de-duplication keeps every row and the count check in BM_ParseCsv still
        // holds.
        if (swapEvery > 0 && i % swapEvery == 0) {
            rowTime += 60;
        } else if (swapEvery > 0 && i % swapEvery == 1) {
            rowTime -= 60;
        }
        const CivilTime c = civilFromSeconds(rowTime);
        // The first forms' files stay byte for byte as they were before these came.
        if (form >= TimeForm::Polygon) {
            // Second-wave rows draw their volume here instead of at the end of the loop.
            appendSecondWave(text, form, rowTime, c, {open, high, low, price},
                             static_cast<std::int64_t>(next() % 2000));
            continue;
        }
        if (quoted) {
            text.push_back('"');
        }
        switch (form) {
            case TimeForm::EpochSeconds:
                appendPadded(text, rowTime, 1);
                break;
            case TimeForm::Binance:
                appendPadded(text, rowTime * 1000, 1);
                break;
            case TimeForm::Mt4Headerless:
                appendPadded(text, c.year, 4);
                text.push_back('.');
                appendPadded(text, c.month, 2);
                text.push_back('.');
                appendPadded(text, c.day, 2);
                text.push_back(',');
                appendPadded(text, c.hour, 2);
                text.push_back(':');
                appendPadded(text, c.minute, 2);
                break;
            case TimeForm::DayFirst:
                appendPadded(text, c.day, 2);
                text.push_back('.');
                appendPadded(text, c.month, 2);
                text.push_back('.');
                appendPadded(text, c.year, 4);
                text.push_back(' ');
                appendPadded(text, c.hour, 2);
                text.push_back(':');
                appendPadded(text, c.minute, 2);
                text += ":00.000";
                break;
            case TimeForm::Polygon:
            case TimeForm::BrokerSpaces:
            case TimeForm::BrokerZone:
            case TimeForm::Grouped:
                break;  // written above
            case TimeForm::NaiveLocal:
            case TimeForm::Quoted:
                appendPadded(text, c.year, 4);
                text.push_back('-');
                appendPadded(text, c.month, 2);
                text.push_back('-');
                appendPadded(text, c.day, 2);
                text.push_back(' ');
                appendPadded(text, c.hour, 2);
                text.push_back(':');
                appendPadded(text, c.minute, 2);
                text.push_back(':');
                appendPadded(text, c.second, 2);
                break;
        }
        if (quoted) {
            text.push_back('"');
        }
        for (const std::int64_t cents : {open, high, low, price}) {
            text += quoted ? ",\"" : ",";
            appendCents(text, cents);
            if (quoted) {
                text.push_back('"');
            }
        }
        text.push_back(',');
        const auto volume = static_cast<std::int64_t>(next() % 2000);
        appendPadded(text, volume, 1);
        if (form == TimeForm::Binance) {
            // close time, quote volume, trades, taker base and quote volumes, ignore
            text.push_back(',');
            // The close time is the open time in milliseconds plus 59999, the last millisecond of
            // the minute.
            appendPadded(text, rowTime * 1000 + 59999, 1);
            text.push_back(',');
            // The quote volume is volume times the price in cents, written as a cents figure.
            appendCents(text, volume * price);
            text.push_back(',');
            appendPadded(text, static_cast<std::int64_t>(next() % 500), 1);
            text.push_back(',');
            appendCents(text, volume * 40);
            text.push_back(',');
            appendCents(text, volume * price / 2);
            text += ",0";
        }
        text.push_back('\n');
    }
    return text;
}

// Each round parses the whole text. std::get throws if the answer holds anything but an
// ImportResult, and candles keeps the count from the last round.
void BM_ParseCsv(benchmark::State& state, TimeForm form, int swapEvery) {
    const std::string text = makeFile(form, swapEvery);
    std::size_t candles = 0;
    for (auto _ : state) {
        auto answer = parseCsv(text, "xauusd_m1.csv");
        candles = std::get<ImportResult>(answer).candles.size();
        benchmark::DoNotOptimize(answer);
    }
    // Any count other than a million means rows were lost or doubled, so the case fails and no
    // heap figures are reported.
    if (candles != static_cast<std::size_t>(rowCount)) {
        state.SkipWithError("wrong candle count");
        return;
    }
    // One more parse, untimed, for the heap peak beyond what was live before it.
    const std::int64_t before = liveBytes.load();
    // Resetting the peak to the current live total makes peak minus before the largest extra heap
    // held at any moment of the parse. The answer lives in its own scope, so it is freed before
    // the counters are set.
    peakBytes.store(before);
    {
        const auto answer = parseCsv(text, "xauusd_m1.csv");
        benchmark::DoNotOptimize(answer);
    }
    state.counters["peak_bytes_per_row"] =
        static_cast<double>(peakBytes.load() - before) / static_cast<double>(rowCount);
    state.counters["text_bytes_per_row"] =
        static_cast<double>(text.size()) / static_cast<double>(rowCount);
    // Throughput counts the text bytes of every timed round.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

BENCHMARK_CAPTURE(BM_ParseCsv, naive_local_time, TimeForm::NaiveLocal, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, epoch_seconds, TimeForm::EpochSeconds, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, mt4_headerless, TimeForm::Mt4Headerless, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, binance_12_columns, TimeForm::Binance, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, quoted_cells, TimeForm::Quoted, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, day_first_dates, TimeForm::DayFirst, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, polygon_letters_epoch_ms, TimeForm::Polygon, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, broker_two_spaces, TimeForm::BrokerSpaces, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, broker_zone_name, TimeForm::BrokerZone, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ParseCsv, quoted_grouped_thousands, TimeForm::Grouped, 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Out of order every 100 rows: the stable sort and its key buffer come into play.
BENCHMARK_CAPTURE(BM_ParseCsv, epoch_seconds_unordered, TimeForm::EpochSeconds, 100)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Decoding the same file as read from disk: valid UTF-8 is only checked. The copy that
// each round consumes is made outside the timing.
void BM_DecodeText(benchmark::State& state) {
    const std::string text = makeFile(TimeForm::NaiveLocal);
    for (auto _ : state) {
        state.PauseTiming();
        std::string bytes = text;
        state.ResumeTiming();
        std::string decoded = decodeText(std::move(bytes));
        benchmark::DoNotOptimize(decoded.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}

BENCHMARK(BM_DecodeText)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kvale
