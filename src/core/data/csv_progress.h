// What a CSV parse has done so far, for a progress display on another thread.
#pragma once

#include <atomic>
#include <cstddef>

namespace kvale {

/// Published as the parse goes (relaxed counts: they only ever grow).
struct ParseProgress {
    std::atomic<std::size_t> bytes{0};  ///< of the rows' text, read through
    std::atomic<std::size_t> rows{0};   ///< lines read through
};

}  // namespace kvale
