// The persisted workspace document: drawings, trades and instrument as JSON.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/trading/trade.h"

namespace kvale {

/// Members this version does not know, each kept as its JSON text (",\"name\":value")
/// so that the next write carries them through unchanged: those of the document, and
/// those of each drawing and trade by record id.
struct WorkspaceExtras {
    std::string document;
    std::map<std::string, std::string, std::less<>> drawings;
    std::map<std::string, std::string, std::less<>> trades;

    bool empty() const { return document.empty() && drawings.empty() && trades.empty(); }
    bool operator==(const WorkspaceExtras&) const = default;
};

/// What the workspace remembers of an instrument, to take the trader back to where
/// they stopped: the file it was last loaded from, the timeframe and replay time, and
/// the order form's quantity, side and order type. Unset members were never stored.
struct InstrumentMemory {
    std::string file;
    std::optional<Timeframe> tf;
    /// The opening time of the last revealed minute.
    std::optional<std::int64_t> replayTime;
    std::optional<double> qty;
    std::optional<TradeSide> side;
    std::optional<OrderType> orderType;

    bool operator==(const InstrumentMemory&) const = default;
};
/// By instrument name.
using InstrumentMemories = std::map<std::string, InstrumentMemory, std::less<>>;

/// What a stored document held. A member that was absent (or not a list) is nullopt;
/// inside a list, records that are not well-formed are dropped and the rest kept.
struct Workspace {
    std::optional<std::vector<Drawing>> drawings;
    std::optional<std::vector<Trade>> trades;
    std::optional<std::string> instrument;
    InstrumentMemories instruments;
    WorkspaceExtras extras;
    /// Something in the text was left out or corrected: a record, a field, a member,
    /// or the unreadable tail of a cut document. The text is then worth keeping.
    bool lossy = false;
};

/// The document text: an object with `drawings`, `trades`, `instrument` in that order,
/// optional fields left out, then the `extras`. Numbers that are not finite are
/// written as the texts "NaN", "Infinity" and "-Infinity" (JSON has no form for them,
/// and null would lose them). Never throws (invalid UTF-8 is replaced).
std::string serializeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, std::string_view instrument,
                               const WorkspaceExtras* extras = nullptr,
                               const InstrumentMemories* instruments = nullptr);

/// Reads a document, keeping every record it can: a bad value, an over-deep member or
/// a cut tail loses only the record it is in. nullopt when the text does not begin
/// as a JSON object. Never throws, never crashes or hangs on damaged input.
std::optional<Workspace> parseWorkspace(std::string_view text);

}  // namespace kvale
