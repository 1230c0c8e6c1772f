/*
 * Maps drawing anchor times to bar indices on a candle series, rewinds a trade to how it stood at
 * a given time, and keeps the Workbook's trades, drawings, per-instrument undo histories and
 * instrument memories as shared const lists that are replaced whole on every change. restore and
 * mergeUnread read a stored document and keep the raw text aside when it could not be read whole.
 * Trade actions at a time first call rewriteAt, then hand the list to the tradebook functions.
 * Drawing changes split the list with own/others, fetch the history through liveHistory, rebuild
 * the list with setOwn, store the history with record, and end with updateUndoFlags so
 * canUndo/canRedo match what is shown.
 */
#include "core/replay/workbook.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "core/chart/chart_geometry.h"
#include "core/store/workspace_merge.h"

namespace kvale {

// --- placement ------------------------------------------------------------------------

std::int64_t Placement::indexOf(std::int64_t time) const {
    const auto& s = *series;
    const std::int64_t len = nominalBarSeconds(tf);
    // Before the first bar the distance is rounded up to whole bar lengths: with front 1000 and
    // len 60, time 940 gives -1 and time 930 gives -2.
    if (time < s.front().time) {
        const std::int64_t before = s.front().time - time;
        return -((before + len - 1) / len);
    }
    const std::int64_t k = barHoldingTime(s, time);
    // Past the last bar, whole bar lengths are counted on from it: with last bar 5000 and len 60,
    // time 5130 gives k + 2, while a time inside the last bar adds 0.
    if (k == static_cast<std::int64_t>(s.size()) - 1) {
        return k + (time - s.back().time) / len;
    }
    return k;
}

std::int64_t Placement::timeOf(std::int64_t index) const {
    const auto& s = *series;
    const std::int64_t len = nominalBarSeconds(tf);
    const auto size = static_cast<std::int64_t>(s.size());
    // Outside the series this inverts indexOf's counting: with front 1000 and len 60, index -2
    // gives 880, and indexOf(880) gives -2 again.
    if (index < 0) {
        return s.front().time + index * len;
    }
    if (index >= size) {
        return s.back().time + (index - size + 1) * len;
    }
    return s[static_cast<std::size_t>(index)].time;
}

Drawing Placement::placed(const Drawing& d) const {
    // Anchor times that do not pair one-to-one with points mark a record without times, which
    // keeps its stored indices; with no series there is nothing to place on.
    if (d.anchorTimes.size() != d.points.size() || empty()) {
        return d;
    }
    Drawing out = d;
    for (std::size_t k = 0; k < out.points.size(); ++k) {
        out.points[k].t = indexOf(d.anchorTimes[k]);
    }
    return out;
}

bool Placement::placedAsStored(const Drawing& d) const {
    // These are the same early-out cases as in placed(), where the drawing is returned unchanged.
    if (d.anchorTimes.size() != d.points.size() || empty()) {
        return true;
    }
    for (std::size_t k = 0; k < d.points.size(); ++k) {
        if (indexOf(d.anchorTimes[k]) != d.points[k].t) {
            return false;
        }
    }
    return true;
}

// --- the workbook -----------------------------------------------------------------------

namespace {

// A drawing with no instrument belongs to every instrument.
bool belongs(const Drawing& d, const std::string& instrument) {
    return d.instrument.empty() || d.instrument == instrument;
}

// countOf(1, "drawing") gives "1 drawing"; countOf(3, "drawing") gives "3 drawings".
std::string countOf(std::size_t n, const char* one) {
    return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
}

}  // namespace

namespace {

bool filled(const Trade& trade) {
    return trade.status == TradeStatus::Open || trade.status == TradeStatus::ClosedSl ||
           trade.status == TradeStatus::ClosedTp;
}

// An Open trade has not closed, so it never counts here even though it is filled.
bool closedAfter(const Trade& trade, std::int64_t time) {
    return filled(trade) && trade.status != TradeStatus::Open && trade.exitTime &&
           *trade.exitTime > time;
}

}  // namespace

// Negates each of the three conditions on which tradeAt rewrites the trade.
bool settledAt(const Trade& trade, std::int64_t time) {
    return placementTime(trade) <= time && !(filled(trade) && trade.entryTime > time) &&
           !closedAfter(trade, time);
}

std::optional<Trade> tradeAt(const Trade& trade, std::int64_t time) {
    if (placementTime(trade) > time) {
        return std::nullopt;
    }
    // Filled after `time`: it was still a pending order then, waiting since its placement time.
    if (filled(trade) && trade.entryTime > time) {
        Trade pending = trade;
        pending.status = TradeStatus::Pending;
        pending.entryTime = placementTime(trade);
        pending.exitTime.reset();
        pending.exitPrice.reset();
        pending.pnl.reset();
        pending.closedByHand = false;
        return pending;
    }
    if (closedAfter(trade, time)) {
        Trade open = trade;
        open.status = TradeStatus::Open;
        open.exitTime.reset();
        open.exitPrice.reset();
        open.pnl.reset();
        open.closedByHand = false;
        return open;
    }
    return trade;
}

// Every pointer except extras_ starts non-null, so the methods dereference them unchecked; extras_
// may stay null and is tested wherever it is used.
Workbook::Workbook()
    : trades_(emptyTradeList()),
      drawings_(emptyDrawingList()),
      histories_(std::make_shared<const Histories>()),
      memories_(std::make_shared<const InstrumentMemories>()) {}

void Workbook::restore(std::string text) {
    if (text.empty()) {
        return;
    }
    // Only the parts the document holds replace the current ones; a missing part keeps the value
    // set by the constructor.
    auto doc = parseWorkspace(text);
    if (doc) {
        // The restore is not an edit: it leaves nothing to undo.
        if (doc->drawings) {
            drawings_ = std::make_shared<const std::vector<Drawing>>(std::move(*doc->drawings));
        }
        if (doc->trades) {
            trades_ = std::make_shared<const std::vector<Trade>>(std::move(*doc->trades));
        }
        if (!doc->instruments.empty()) {
            memories_ = std::make_shared<const InstrumentMemories>(std::move(doc->instruments));
        }
        if (!doc->extras.empty()) {
            extras_ = std::make_shared<const WorkspaceExtras>(std::move(doc->extras));
        }
    }
    if (!doc || doc->lossy) {
        // The write-back that follows would replace the only copy of what was left out.
        kept_ = std::move(text);
        notice_ =
            "Part of the saved workspace could not be read and was left out. "
            "The saved text was kept beside the new one.";
    }
    // With the map emptied, updateUndoFlags finds no history and clears both flags.
    histories_ = std::make_shared<const Histories>();
    updateUndoFlags();
}

void Workbook::keptWritten() {
    // Releases the memory as well, since the kept text can be a whole document.
    kept_.clear();
    kept_.shrink_to_fit();
}

std::string Workbook::document(const std::string& instrument) const {
    // An empty extras set is passed as null, just like one never read.
    return serializeWorkspace(*drawings_, *trades_, instrument,
                              extras_ && !extras_->empty() ? extras_.get() : nullptr,
                              memories_.get());
}

void Workbook::mergeUnread(const std::string& text, bool writtenElsewhere) {
    auto doc = parseWorkspace(text);
    const bool lossy = !doc || doc->lossy;
    if (lossy) {
        kept_ = text;  // what could not be read survives the write that follows
    }
    std::size_t drawingsAdded = 0;
    std::size_t tradesAdded = 0;
    if (doc) {
        // Stands in for extras_ when nothing was read before, so the merge always gets a value.
        const WorkspaceExtras noExtras;
        MergedWorkspace merged =
            mergeWorkspace(*drawings_, *trades_, extras_ ? *extras_ : noExtras, *doc);
        drawingsAdded = merged.addedDrawings;
        tradesAdded = merged.addedTrades;
        // Not an undo step: an undo must not take the user's saved drawings away again.
        // The earlier steps lack them, so every history starts afresh here.
        if (drawingsAdded > 0) {
            drawings_ = std::make_shared<const std::vector<Drawing>>(std::move(merged.drawings));
            histories_ = std::make_shared<const Histories>();
        }
        // Trades have no undo history, so adding them leaves histories_ alone.
        if (tradesAdded > 0) {
            trades_ = std::make_shared<const std::vector<Trade>>(std::move(merged.trades));
        }
        // Extras are taken over whenever they differ, even when no record was added; that alone
        // sets no notice.
        if (!extras_ || merged.extras != *extras_) {
            extras_ = std::make_shared<const WorkspaceExtras>(std::move(merged.extras));
        }
    }
    updateUndoFlags();
    if (drawingsAdded + tradesAdded == 0 && !lossy) {
        return;  // nothing the window lacked
    }
    // Read at start and written since by another K-Vale: saying it could not be read
    // would send the user looking for a damage that never happened.
    notice_ =
        std::string(writtenElsewhere ? "Another K-Vale window saved the workspace after this one "
                                       "read it. Its saved work has been read now: "
                                     : "The saved workspace could not be read when K-Vale started. "
                                       "It has been read now: ") +
        countOf(drawingsAdded, "drawing") + " and " + countOf(tradesAdded, "trade") +
        " from it were added to this window.";
    if (lossy) {
        notice_ += " Part of it could not be read; the saved text was kept beside the new one.";
    }
}

void Workbook::show(const std::string& instrument) {
    // Switching instrument changes which history the flags describe, so they are worked out again.
    if (instrument == instrument_) {
        return;
    }
    instrument_ = instrument;
    updateUndoFlags();
}

// --- trades -----------------------------------------------------------------------------

void Workbook::setTrades(TradeList trades) {
    // A null list becomes the empty list, so trades_ is never null.
    trades_ = trades ? std::move(trades) : emptyTradeList();
}

void Workbook::addTrade(Trade trade) {
    if (trade.instrument.empty()) {
        trade.instrument = instrument_;
    }
    // A trade given without a placement time counts as placed when it entered.
    if (!trade.placedTime) {
        trade.placedTime = trade.entryTime;
    }
    trades_ = tradebook::addTrade(trades_, std::move(trade));
}

// Copies the list only when the rewound trade differs, so other Workbook copies that share the old
// list do not see the change; an unknown id, or a trade placed after `time`, changes nothing.
void Workbook::rewriteAt(const std::string& id, std::int64_t time) {
    const auto it =
        std::find_if(trades_->begin(), trades_->end(), [&](const Trade& t) { return t.id == id; });
    if (it == trades_->end()) {
        return;
    }
    const std::optional<Trade> then = tradeAt(*it, time);
    if (then && *then != *it) {
        auto list = std::make_shared<std::vector<Trade>>(*trades_);
        (*list)[static_cast<std::size_t>(it - trades_->begin())] = *then;
        trades_ = std::move(list);
    }
}

void Workbook::cancelTrade(const std::string& id, std::int64_t time) {
    rewriteAt(id, time);
    // Because of the rewind, cancelling at a time before the fill cancels the trade as the pending
    // order it then was.
    trades_ = tradebook::cancelTrade(trades_, id);
}

void Workbook::closeTrade(const std::string& id, double price, std::int64_t time) {
    const auto it =
        std::find_if(trades_->begin(), trades_->end(), [&](const Trade& t) { return t.id == id; });
    // An exit before the entry would be a trade that never was; so would closing a
    // trade that had not filled yet at that time.
    if (it == trades_->end() || time < it->entryTime) {
        return;
    }
    const std::optional<Trade> then = tradeAt(*it, time);
    // The test uses the rewound trade: filled at 100 and stopped out at 200, a close at 150 sees
    // it Open and goes ahead, while a close at 250 sees ClosedSl and is refused.
    if (!then || then->status != TradeStatus::Open) {
        return;
    }
    rewriteAt(id, time);
    trades_ = tradebook::closeTrade(trades_, id, price, time);
}

void Workbook::updateTrade(const std::string& id, const TradeFields& fields, std::int64_t time) {
    // Kept so that, when the update changes nothing, the rewind from rewriteAt is dropped along
    // with it.
    const TradeList before = trades_;
    rewriteAt(id, time);
    const TradeList updated = tradebook::updateTrade(trades_, id, fields);
    // A drag that changes nothing leaves the record's later history alone.
    trades_ = updated == trades_ ? before : updated;
}

InstrumentMemory Workbook::memoryOf(const std::string& name) const {
    const auto it = memories_->find(name);
    return it == memories_->end() ? InstrumentMemory{} : it->second;
}

void Workbook::remember(const std::string& name, const InstrumentMemory& memory) {
    // An empty name or an unchanged memory is skipped, so no new map is built.
    if (name.empty() || memoryOf(name) == memory) {
        return;
    }
    auto next = std::make_shared<InstrumentMemories>(*memories_);
    (*next)[name] = memory;
    memories_ = std::move(next);
}

void Workbook::deleteTrade(const std::string& id) {
    trades_ = tradebook::deleteTrade(trades_, id);
}

void Workbook::evaluate(const Candle* first, std::size_t count) {
    // Only trades of the shown instrument are played against the given minutes.
    trades_ = tradebook::evaluateMinutes(trades_, first, count, instrument_);
}

// --- drawings ---------------------------------------------------------------------------

DrawingList Workbook::own() const {
    const auto& all = *drawings_;
    // When every drawing belongs, drawings_ itself is returned; the shared pointer lets
    // liveHistory and updateUndoFlags match by identity without comparing lists.
    if (std::all_of(all.begin(), all.end(),
                    [&](const Drawing& d) { return belongs(d, instrument_); })) {
        return drawings_;
    }
    auto list = std::make_shared<std::vector<Drawing>>();
    std::copy_if(all.begin(), all.end(), std::back_inserter(*list),
                 [&](const Drawing& d) { return belongs(d, instrument_); });
    return list;
}

DrawingList Workbook::others() const {
    auto list = std::make_shared<std::vector<Drawing>>();
    std::copy_if(drawings_->begin(), drawings_->end(), std::back_inserter(*list),
                 [&](const Drawing& d) { return !belongs(d, instrument_); });
    return list;
}

DrawingHistory Workbook::liveHistory(const DrawingList& own) const {
    const auto it = histories_->find(instrument_);
    // Pointer identity is checked first and the element comparison only when it fails; a history
    // that holds anything else is replaced by a fresh one with nothing to undo.
    if (it != histories_->end() &&
        (it->second.drawings() == own || *it->second.drawings() == *own)) {
        return it->second;
    }
    DrawingHistory fresh;
    fresh.restore(own);
    return fresh;
}

void Workbook::record(DrawingHistory history) {
    // Copy-on-write: the map is copied and one entry replaced, so copies of the Workbook keep
    // their own histories.
    auto next = std::make_shared<Histories>(*histories_);
    (*next)[instrument_] = std::move(history);
    histories_ = std::move(next);
}

void Workbook::setOwn(const DrawingList& own) {
    const DrawingList rest = others();
    // With no other instrument's drawings, the given list is shared as is.
    if (rest->empty()) {
        drawings_ = own;
        return;
    }
    // Another instrument's drawings are not on screen and no edit reaches them.
    auto list = std::make_shared<std::vector<Drawing>>(*rest);
    // Other instruments' drawings come first and the shown ones after them, so the stored order
    // can change after an edit.
    list->insert(list->end(), own->begin(), own->end());
    drawings_ = std::move(list);
}

void Workbook::updateUndoFlags() {
    const auto it = histories_->find(instrument_);
    if (it == histories_->end()) {
        canUndo_ = canRedo_ = false;
        return;
    }
    const DrawingList shown = own();
    // Both flags stay false when the history no longer holds what is shown, in agreement with
    // liveHistory, which would start that history afresh.
    const bool live = it->second.drawings() == shown || *it->second.drawings() == *shown;
    canUndo_ = live && it->second.canUndo();
    canRedo_ = live && it->second.canRedo();
}

void Workbook::setDrawings(DrawingList list) {
    // The history is fetched before the replacement, while it still matches the old list.
    DrawingHistory history = liveHistory(own());
    drawings_ = list ? std::move(list) : emptyDrawingList();
    // own() is taken again, so the step holds the shown instrument's part of the new list.
    history.setDrawings(own());
    record(std::move(history));
    updateUndoFlags();
}

void Workbook::editShown(const DrawingList& shownEdited, const DrawingList& shownBefore,
                         const Placement& placement) {
    const DrawingList stored = own();
    const auto& before = *shownBefore;
    // An edit keeps the list's order, so the record at the same place is nearly always
    // the one sought: a drag that commits at every pointer move stays linear.
    const auto find = [](const std::vector<Drawing>& list, const std::string& id,
                         std::size_t guess) -> const Drawing* {
        if (guess < list.size() && list[guess].id == id) {
            return &list[guess];
        }
        const auto it =
            std::find_if(list.begin(), list.end(), [&](const Drawing& d) { return d.id == id; });
        return it == list.end() ? nullptr : &*it;
    };
    const std::vector<Drawing> none;
    const auto& edits = shownEdited ? *shownEdited : none;
    auto next = std::make_shared<std::vector<Drawing>>();
    next->reserve(edits.size());
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Drawing& e = edits[i];
        const Drawing* shown = find(before, e.id, i);
        const Drawing* kept = find(*stored, e.id, i);
        // An unchanged shown drawing keeps its stored record, with its exact anchor times, instead
        // of the placed copy.
        if (shown != nullptr && kept != nullptr && e == *shown) {
            next->push_back(*kept);
            continue;
        }
        Drawing r = e;
        // A new drawing belongs to the data it is drawn on; an old one made before
        // drawings had an instrument keeps showing on every instrument.
        if (kept == nullptr && r.instrument.empty()) {
            r.instrument = instrument_;
        }
        if (!placement.empty()) {
            // An anchor still on the bar its time is placed on keeps that time, which is
            // finer than the bar; a moved or new one takes its bar's.
            const bool timed = r.anchorTimes.size() == r.points.size();
            // A record without times gets a slot for each point, and each one is filled below
            // because `timed` is false.
            r.anchorTimes.resize(r.points.size());
            for (std::size_t k = 0; k < r.points.size(); ++k) {
                // With len 60, an anchor stored at time 1030 on bar 0 (time 1000) keeps 1030 while
                // its point stays on index 0; moved to index 2, it takes timeOf(2).
                if (!timed || placement.indexOf(r.anchorTimes[k]) != r.points[k].t) {
                    r.anchorTimes[k] = placement.timeOf(r.points[k].t);
                }
            }
        }
        next->push_back(std::move(r));
    }
    DrawingHistory history = liveHistory(stored);
    // An edit that equals the stored list leaves drawings_ untouched; only the history is told.
    if (*next == *stored) {
        history.setDrawings(stored);
    } else {
        history.setDrawings(next);
        setOwn(next);
    }
    record(std::move(history));
    updateUndoFlags();
}

void Workbook::undo() {
    DrawingHistory history = liveHistory(own());
    // A history left stale by a change made elsewhere comes back fresh and cannot undo, so nothing
    // happens.
    if (!history.canUndo()) {
        return;
    }
    history.undo();
    setOwn(history.drawings());
    record(std::move(history));
    updateUndoFlags();
}

void Workbook::redo() {
    DrawingHistory history = liveHistory(own());
    // A history left stale by a change made elsewhere comes back fresh and cannot redo, so nothing
    // happens.
    if (!history.canRedo()) {
        return;
    }
    history.redo();
    setOwn(history.drawings());
    record(std::move(history));
    updateUndoFlags();
}

}  // namespace kvale
