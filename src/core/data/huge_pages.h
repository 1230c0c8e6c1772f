// A platform hint for big buffers that are written once into fresh memory.
#pragma once

#include <cstddef>

namespace kvale {

/// Asks the system to back [data, data + bytes) with huge pages, which cuts the cost of
/// first touching fresh memory several times over. Does nothing for small buffers and
/// on platforms without the hint.
void adviseHugePages(const void* data, std::size_t bytes);

}  // namespace kvale
