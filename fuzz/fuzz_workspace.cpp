// Arbitrary bytes as a stored workspace document: reading must never crash, and what
// was read must survive writing and reading again unchanged.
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
    const std::vector<Drawing> drawings = first->drawings.value_or(std::vector<Drawing>{});
    const std::vector<Trade> trades = first->trades.value_or(std::vector<Trade>{});
    const std::string instrument = first->instrument.value_or(std::string());
    const auto second = parseWorkspace(serializeWorkspace(drawings, trades, instrument));
    if (!second || second->drawings != drawings || second->trades != trades ||
        second->instrument != instrument) {
        __builtin_trap();
    }
    return 0;
}
