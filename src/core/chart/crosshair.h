// What the chart reports about the bar under the pointer.
#pragma once

#include <cstdint>

namespace kvale {

/// The bar index of the current series under the pointer, the price there and the bar's time.
struct CrosshairInfo {
    std::int64_t idx = 0;
    double price = 0;
    std::int64_t time = 0;
    bool operator==(const CrosshairInfo&) const = default;
};

}  // namespace kvale
