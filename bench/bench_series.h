// Candle series that the benchmarks share.
#pragma once

#include <algorithm>
#include <cstdint>

#include "core/data/candle.h"

namespace kvale::bench {

// A gold-like random walk: about 0.3 per minute, wicks of the same order.
inline CandleSeries minuteBars(std::size_t count) {
    CandleSeries series;
    series.reserve(count);
    std::uint64_t state = 0x9e3779b97f4a7c15ULL;
    const auto uniform = [&] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(state >> 11) / static_cast<double>(1ULL << 53);
    };
    double price = 2000;
    for (std::size_t i = 0; i < count; ++i) {
        const double next = price + (uniform() - 0.5) * 0.6;
        series.push_back({1709632800 + static_cast<std::int64_t>(i) * 60, price,
                          std::max(price, next) + uniform() * 0.3,
                          std::min(price, next) - uniform() * 0.3, next, 10});
        price = next;
    }
    return series;
}

}  // namespace kvale::bench
