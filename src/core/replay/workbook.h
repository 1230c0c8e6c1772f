// The trader's work: trades and drawings of every instrument, what can be undone on
// each, and what the stored document had to say when it was read.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/data/candle.h"
#include "core/drawing/drawing_history.h"
#include "core/store/workspace.h"
#include "core/trading/trade_book.h"

namespace kvale {

/// Where a drawing's anchors stand on a series: the bar that holds an anchor's time,
/// and beyond either end as many nominal bar lengths as the time lies away. The time
/// is the truth of a stored anchor; indices are derived from it here alone.
struct Placement {
    const CandleSeries* series = nullptr;
    Timeframe tf = Timeframe::M1;

    bool empty() const { return series == nullptr || series->empty(); }
    std::int64_t indexOf(std::int64_t time) const;
    /// The inverse for an anchor put on bar `index` (or beyond an end).
    std::int64_t timeOf(std::int64_t index) const;
    /// The drawing with its anchors on this series; records without times (from before
    /// drawings had them) keep their indices.
    Drawing placed(const Drawing& d) const;
    /// True when `placed(d)` would change nothing.
    bool placedAsStored(const Drawing& d) const;
};

/// The trade as it stood at `time` (the close of the minute opening then): nullopt when
/// it was placed later; pending when it filled later; open, with no exit, when it
/// closed later. The trade itself when nothing of it lies after `time`.
std::optional<Trade> tradeAt(const Trade& trade, std::int64_t time);
/// True when nothing of the trade lies after `time`: `tradeAt` gives it back unchanged.
bool settledAt(const Trade& trade, std::int64_t time);

/// Trades and drawings of every instrument, with one undo history per instrument:
/// Undo and Redo act on the drawings of the instrument shown and never touch another's.
/// A value; copies share their lists and histories.
class Workbook {
public:
    Workbook();

    /// The stored document read at start: nothing to undo. A text not read whole is
    /// kept to be written aside before the first write-back.
    void restore(std::string text);
    /// Takes in a stored document this run had not read, the session's records winning
    /// by id, and says so in the notice.
    void mergeUnread(const std::string& text, bool writtenElsewhere = false);
    /// The document to store.
    std::string document(const std::string& instrument) const;
    /// A stored text not read whole, still to be written aside; empty once written.
    const std::string& keptText() const { return kept_; }
    void keptWritten();
    /// What the user should know about reading the store; empty when all was read.
    const std::string& notice() const { return notice_; }

    /// The instrument shown: new work is stamped with it, Undo and Redo act on its
    /// drawings.
    void show(const std::string& instrument);
    const std::string& instrument() const { return instrument_; }

    const TradeList& trades() const { return trades_; }
    const DrawingList& drawings() const { return drawings_; }
    bool canUndo() const { return canUndo_; }
    bool canRedo() const { return canRedo_; }

    // --- trades ---------------------------------------------------------------
    /// Replaces the whole list, as given (nothing stamped).
    void setTrades(TradeList trades);
    /// Appends the trade, stamped with the instrument shown when it has none.
    void addTrade(Trade trade);
    // Acting on a trade at `time` first rewrites it as it stood then: what it did
    // afterwards is dropped, and it meets the minutes after `time` afresh.
    void cancelTrade(const std::string& id, std::int64_t time);
    /// Refused (nothing changes) when `time` lies before the trade's entry.
    void closeTrade(const std::string& id, double price, std::int64_t time);
    void updateTrade(const std::string& id, const TradeFields& fields, std::int64_t time);
    void deleteTrade(const std::string& id);
    /// Plays revealed minutes against the shown instrument's trades.
    void evaluate(const Candle* first, std::size_t count);

    // --- what is remembered of each instrument -----------------------------------
    const InstrumentMemories& memories() const { return *memories_; }
    /// The memory of `name`, empty when nothing is remembered.
    InstrumentMemory memoryOf(const std::string& name) const;
    void remember(const std::string& name, const InstrumentMemory& memory);

    // --- drawings -------------------------------------------------------------
    /// Replaces the whole stored list, as given, as one step of the shown instrument.
    void setDrawings(DrawingList list);
    /// Takes an edited copy of `shownBefore` (the shown instrument's drawings as placed
    /// by `placement`): moved and new anchors get their times, new drawings get the
    /// shown instrument (old ones without an instrument keep none); other instruments'
    /// drawings stay as they are. One undo step of the shown instrument.
    void editShown(const DrawingList& shownEdited, const DrawingList& shownBefore,
                   const Placement& placement);
    void undo();
    void redo();

    bool operator==(const Workbook&) const = default;

private:
    using Histories = std::map<std::string, DrawingHistory, std::less<>>;
    // The shown instrument's drawings, and everyone else's, in stored order.
    DrawingList own() const;
    DrawingList others() const;
    // The shown instrument's history when it still holds what is shown: a history
    // left behind by a change made elsewhere (a merge, an old drawing stamped on
    // another instrument) starts afresh rather than bring back what it remembers.
    DrawingHistory liveHistory(const DrawingList& own) const;
    void record(DrawingHistory history);
    void rewriteAt(const std::string& id, std::int64_t time);
    void setOwn(const DrawingList& own);
    void updateUndoFlags();

    std::string instrument_;
    TradeList trades_;
    DrawingList drawings_;
    std::shared_ptr<const Histories> histories_;
    bool canUndo_ = false;
    bool canRedo_ = false;
    // Members of the stored document this version does not know, written back as found.
    std::shared_ptr<const WorkspaceExtras> extras_;
    std::shared_ptr<const InstrumentMemories> memories_;
    std::string kept_;
    std::string notice_;
};

}  // namespace kvale
