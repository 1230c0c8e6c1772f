// Arbitrary bytes as a stored workspace document: reading must never crash, and what
// was read, unknown members included, must be written and read again to the same text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/store/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kvale;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto first = parseWorkspace(text);
    if (!first) {
        return 0;
    }
    // Absent members are written as empty lists and an empty instrument.
    const std::string once =
        serializeWorkspace(first->drawings.value_or(std::vector<Drawing>{}),
                           first->trades.value_or(std::vector<Trade>{}),
                           first->instrument.value_or(std::string()), &first->extras);
    const auto second = parseWorkspace(once);
    // Compared as text: a value read back as NaN is never equal to itself.
    if (!second || second->lossy ||
        serializeWorkspace(*second->drawings, *second->trades, second->instrument.value_or(""),
                           &second->extras) != once) {
        __builtin_trap();
    }
    return 0;
}
