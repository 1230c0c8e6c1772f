// The persisted workspace document: drawings, trades and instrument as JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/trading/trade.h"

namespace kvale {

/// What a stored document held. A member that was absent (or not a list) is nullopt;
/// inside a list, records that are not well-formed are dropped and the rest kept.
struct Workspace {
    std::optional<std::vector<Drawing>> drawings;
    std::optional<std::vector<Trade>> trades;
    std::optional<std::string> instrument;
};

/// The document text: an object with `drawings`, `trades`, `instrument` in that order,
/// optional fields left out. Never throws (invalid UTF-8 is replaced).
std::string serializeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, std::string_view instrument);

/// Reads a document; nullopt when the text is not JSON or not an object. Never throws,
/// never crashes or hangs on damaged input.
std::optional<Workspace> parseWorkspace(std::string_view text);

}  // namespace kvale
