#include "core/data/candle.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "core/base/enum_text.h"
#include "core/data/civil_time.h"
#include "core/data/huge_pages.h"

namespace kvale {

namespace {

constexpr std::int64_t minute = 60;
constexpr std::int64_t day = 86400;
constexpr std::int64_t week = 7 * day;
// 1970-01-05 was the first Monday after the epoch.
constexpr std::int64_t firstMonday = 4 * day;
// Times beyond ±2^62 s (about 146 billion years) are pinned there so that no bucket
// arithmetic can overflow; nothing real lives out there.
constexpr std::int64_t timeLimit = std::int64_t{1} << 62;

struct TimeframeInfo {
    Timeframe tf;
    std::string_view id;
    std::int64_t length;  // bucket length in seconds; 0 when it varies
};

constexpr std::array<TimeframeInfo, 9> timeframes = {{
    {Timeframe::M1, "1m", minute},
    {Timeframe::M5, "5m", 5 * minute},
    {Timeframe::M15, "15m", 15 * minute},
    {Timeframe::M30, "30m", 30 * minute},
    {Timeframe::H1, "1H", 3600},
    {Timeframe::H4, "4H", 4 * 3600},
    {Timeframe::D1, "1D", day},
    {Timeframe::W1, "1W", week},
    {Timeframe::MN1, "1M", 0},
}};

const TimeframeInfo& infoOf(Timeframe tf) {
    const TimeframeInfo* info = findRow(timeframes, &TimeframeInfo::tf, tf);
    return info != nullptr ? *info : timeframes[0];  // an out-of-range value behaves like "1m"
}

std::int64_t clampTime(std::int64_t time) {
    return std::clamp(time, -timeLimit, timeLimit);
}

// Every bucket of 1m … 1D is aligned to the epoch (whole days of 86,400 s divide
// evenly), and weeks are aligned to the first Monday, so no calendar fields are needed.
std::int64_t alignedStart(std::int64_t time, std::int64_t length, std::int64_t origin) {
    return time - floorMod(time - origin, length);
}

std::int64_t monthStart(std::int64_t time) {
    const CivilTime c = civilFromSeconds(time);
    return daysFromCivil(c.year, c.month, 1) * day;
}

std::int64_t nextMonthStart(std::int64_t time) {
    const CivilTime c = civilFromSeconds(time);
    const bool december = c.month == 12;
    return daysFromCivil(c.year + (december ? 1 : 0), december ? 1 : c.month + 1, 1) * day;
}

// The hardware prefetcher alone leaves the fold waiting on memory; asking a few
// kilobytes ahead keeps the stream flowing. Prefetching past the end is harmless.
inline void prefetchAhead(const Candle* at) {
#if defined(__GNUC__) || defined(__clang__)
    constexpr std::uintptr_t prefetchDistance = 48 * sizeof(Candle);
    __builtin_prefetch(
        reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(at) + prefetchDistance));
#else
    (void)at;
#endif
}

struct Bucket {
    std::int64_t start;
    std::uint64_t span;  // the bucket is [start, start + span)
};

Bucket bucketOf(std::int64_t time, Timeframe tf, std::int64_t length) {
    const std::int64_t start = bucketStart(time, tf);
    const std::int64_t end = length > 0 ? start + length : nextMonthStart(start);
    return {start, static_cast<std::uint64_t>(end) - static_cast<std::uint64_t>(start)};
}

// Upper bound of the bar count: never more than the input, nor more than the
// buckets the covered time span can hold.
std::size_t outputBound(const CandleSeries& series, std::int64_t length) {
    const std::int64_t first = clampTime(series.front().time);
    const std::int64_t last = clampTime(series.back().time);
    if (last < first) {
        return series.size();  // not sorted: no bound from the span
    }
    const std::int64_t shortest = length > 0 ? length : 28 * day;
    const std::uint64_t buckets = static_cast<std::uint64_t>((last - first) / shortest) + 2;
    return static_cast<std::size_t>(std::min<std::uint64_t>(buckets, series.size()));
}

// The bar under construction lives in scalars, not in a Candle, so the compiler keeps
// it in registers instead of round-tripping through memory on every candle.
CandleSeries fold(const CandleSeries& series, Timeframe tf, std::int64_t length) {
    CandleSeries out;
    out.reserve(outputBound(series, length));
    adviseHugePages(out.data(), out.capacity() * sizeof(Candle));

    const Candle* it = series.data();
    const Candle* const end = it + series.size();
    Bucket bucket = bucketOf(it->time, tf, length);
    double open = it->open;
    double high = it->high;
    double low = it->low;
    double close = it->close;
    double volume = it->volume;

    for (++it; it != end; ++it) {
        prefetchAhead(it);
        const Candle& c = *it;
        // One unsigned compare tests start <= time < start + span.
        if (static_cast<std::uint64_t>(c.time) - static_cast<std::uint64_t>(bucket.start) >=
            bucket.span) [[unlikely]] {
            const Bucket next = bucketOf(c.time, tf, length);
            // Pinned extreme times can share a bucket with their neighbour.
            if (next.start != bucket.start) {
                out.push_back(Candle{bucket.start, open, high, low, close, volume});
                bucket = next;
                open = c.open;
                high = c.high;
                low = c.low;
                close = c.close;
                volume = c.volume;
                continue;
            }
        }
        high = std::max(high, c.high);
        low = std::min(low, c.low);
        close = c.close;
        volume += c.volume;
    }
    out.push_back(Candle{bucket.start, open, high, low, close, volume});
    // The bound overshoots only on sparse data; give most of an oversized block back
    // rather than keep it in the engine's cache.
    if (out.size() < out.capacity() / 2) {
        out.shrink_to_fit();
    }
    return out;
}

}  // namespace

std::string_view timeframeId(Timeframe tf) {
    return infoOf(tf).id;
}

std::optional<Timeframe> timeframeFromId(std::string_view id) {
    const TimeframeInfo* info = findRow(timeframes, &TimeframeInfo::id, id);
    return info != nullptr ? std::optional<Timeframe>(info->tf) : std::nullopt;
}

std::int64_t nominalBarSeconds(Timeframe tf) {
    const std::int64_t length = infoOf(tf).length;
    return length > 0 ? length : 30 * day;
}

std::int64_t bucketStart(std::int64_t time, Timeframe tf) {
    time = clampTime(time);
    switch (tf) {
        case Timeframe::W1:
            return alignedStart(time, week, firstMonday);
        case Timeframe::MN1:
            return monthStart(time);
        default:
            return alignedStart(time, infoOf(tf).length, 0);
    }
}

CandleSeries aggregateCandles(const CandleSeries& series, Timeframe tf) {
    const std::int64_t length = infoOf(tf).length;
    if (series.empty() || length == minute) {
        return series;
    }
    return fold(series, tf, length);
}

Timeframe detectTimeframe(const CandleSeries& series) {
    if (series.size() < 3) {
        return Timeframe::M1;
    }
    std::array<std::int64_t, 199> spacings{};
    std::size_t count = 0;
    const std::size_t limit = std::min<std::size_t>(series.size(), 200);
    for (std::size_t i = 1; i < limit; ++i) {
        if (series[i].time > series[i - 1].time) {
            // Two extreme times can lie further apart than int64 holds; the spacing
            // then saturates and matches no timeframe.
            const std::uint64_t diff = static_cast<std::uint64_t>(series[i].time) -
                                       static_cast<std::uint64_t>(series[i - 1].time);
            spacings[count++] = static_cast<std::int64_t>(std::min<std::uint64_t>(
                diff, static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())));
        }
    }
    if (count == 0) {
        return Timeframe::M1;
    }
    const auto middle = spacings.begin() + static_cast<std::ptrdiff_t>(count / 2);
    std::nth_element(spacings.begin(), middle,
                     spacings.begin() + static_cast<std::ptrdiff_t>(count));
    for (const TimeframeInfo& info : timeframes) {
        if (info.tf != Timeframe::W1 && info.length == *middle) {
            return info.tf;
        }
    }
    return Timeframe::M1;
}

}  // namespace kvale
