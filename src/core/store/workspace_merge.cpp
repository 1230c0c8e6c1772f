/*
 * Joins a stored workspace into the session's drawings, trades and unknown members, the session's
 * versions winning. mergeById does the id-keyed join for both lists and counts the stored records
 * it added. mergeWorkspace then clears the selection on those added drawings when the session
 * already selects one, and fills the extras from the store where the session has none.
 */
#include "core/store/workspace_merge.h"

#include <algorithm>
#include <map>
#include <string>

namespace kvale {

namespace {

// Stored records first, the session's replacing them by id, then the session's new
// ones; answers how many stored records were added.
template <typename Record>
std::size_t mergeById(const std::vector<Record>& session, const std::vector<Record>* stored,
                      std::vector<Record>& out) {
    out.clear();
    if (stored == nullptr) {
        out = session;
        return 0;
    }
    // Keys are views into the session's ids, so the session list must outlive this map; a doubled
    // session id keeps its first record.
    std::map<std::string_view, const Record*> byId;
    for (const Record& r : session) {
        byId.emplace(r.id, &r);
    }
    // Shared by both loops, so a session record that already replaced a stored one is not appended
    // again. Example: stored [a,b], session [b',c] gives [a,b',c] and answers 1.
    std::map<std::string_view, bool> placed;
    std::size_t added = 0;
    out.reserve(session.size() + stored->size());
    for (const Record& r : *stored) {
        if (!placed.emplace(r.id, true).second) {
            continue;  // a doubled id in the stored list: its first record stands
        }
        const auto own = byId.find(r.id);
        if (own != byId.end()) {
            out.push_back(*own->second);
        } else {
            out.push_back(r);
            ++added;
        }
    }
    for (const Record& r : session) {
        if (placed.emplace(r.id, true).second) {
            out.push_back(r);
        }
    }
    return added;
}

void mergeExtras(std::map<std::string, std::string, std::less<>>& into,
                 const std::map<std::string, std::string, std::less<>>& stored) {
    for (const auto& [id, text] : stored) {
        into.emplace(id, text);  // the session's own entry stays
    }
}

}  // namespace

MergedWorkspace mergeWorkspace(const std::vector<Drawing>& drawings,
                               const std::vector<Trade>& trades, const WorkspaceExtras& extras,
                               const Workspace& stored) {
    MergedWorkspace m;
    m.addedDrawings =
        mergeById(drawings, stored.drawings ? &*stored.drawings : nullptr, m.drawings);
    m.addedTrades = mergeById(trades, stored.trades ? &*stored.trades : nullptr, m.trades);
    const bool sessionSelects = std::any_of(drawings.begin(), drawings.end(),
                                            [](const Drawing& d) { return d.isSelected(); });
    // Only stored drawings brought in here can hold a second selection; the session's own are left
    // as they are.
    if (sessionSelects && m.addedDrawings > 0) {
        std::map<std::string_view, bool> own;
        for (const Drawing& d : drawings) {
            own.emplace(d.id, true);
        }
        for (Drawing& d : m.drawings) {
            if (own.find(d.id) == own.end() && d.isSelected()) {
                d.selected.reset();
            }
        }
    }
    m.extras = extras;
    // The document's extras are taken whole, not member by member: a non-empty session text hides
    // every stored one.
    if (m.extras.document.empty()) {
        m.extras.document = stored.extras.document;
    }
    mergeExtras(m.extras.drawings, stored.extras.drawings);
    mergeExtras(m.extras.trades, stored.extras.trades);
    return m;
}

}  // namespace kvale
