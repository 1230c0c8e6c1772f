/*
 * Rounds a buffer inward to whole 4096-byte pages and, on Linux only, hints that range to madvise
 * for transparent huge pages. On other platforms the call does nothing.
 */
#include "core/data/huge_pages.h"

#include <cstdint>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace kvale {

void adviseHugePages(const void* data, std::size_t bytes) {
#ifdef __linux__
    constexpr std::size_t hugePage = std::size_t{2} << 20;
    // Buffers under two huge pages (4 MiB) are left alone.
    if (bytes < 2 * hugePage) {
        return;
    }
    constexpr std::uintptr_t pageBytes = 4096;
    // Begin rounds up and end rounds down, so only whole pages inside the buffer are advised: data
    // 0x1001 with 0x5000 bytes gives 0x2000 to 0x6000.
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + pageBytes - 1) & ~(pageBytes - 1);
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(pageBytes - 1);
    if (end > begin) {
        // The hint takes a page-aligned address, which only integer arithmetic can make.
        madvise(reinterpret_cast<void*>(begin), end - begin,  // NOLINT(performance-no-int-to-ptr)
                MADV_HUGEPAGE);
    }
#else
    (void)data;
    (void)bytes;
#endif
}

}  // namespace kvale
