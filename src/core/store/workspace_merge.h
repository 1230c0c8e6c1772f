// Joining a stored workspace that this run could not read at start into its session.
#pragma once

#include <cstddef>
#include <vector>

#include "core/store/workspace.h"

namespace kvale {

/// The lists after a merge, and how many stored records they gained.
struct MergedWorkspace {
    std::vector<Drawing> drawings;
    std::vector<Trade> trades;
    WorkspaceExtras extras;
    std::size_t addedDrawings = 0;
    std::size_t addedTrades = 0;
};

/// Merges the stored document's drawings and trades into the session's by record id.
/// The stored records come first in their stored order, each replaced by the
/// session's record of the same id (the session's changes are the newer ones); the
/// session's records new to the store follow in session order. Added drawings lose
/// their selection when the session has one of its own. Unknown members are merged
/// the same way, the session's winning.
MergedWorkspace mergeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, const WorkspaceExtras& extras,
                               const Workspace& stored);

}  // namespace kvale
