// The state holder at the centre of the program: data, timeframe, replay position,
// chart window, playback, instrument, the trade list and the drawing list.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/data/candle.h"
#include "core/drawing/drawing_history.h"
#include "core/store/workspace.h"
#include "core/trading/trade_book.h"

namespace kvale {

class KeyValueStore;

/// What one operation changed, as bits of a `ChangeSet`. Listeners use it to feed only
/// the views that depend on it; an operation that changed nothing still notifies, with 0.
using ChangeSet = std::uint32_t;
namespace change {
/// The replay position (and with it the current bar and price).
inline constexpr ChangeSet position = 1u << 0;
/// The base data or the timeframe, so the current series.
inline constexpr ChangeSet series = 1u << 1;
/// The chart window: its left edge or its bar count.
inline constexpr ChangeSet window = 1u << 2;
/// Playing, paused or the speed.
inline constexpr ChangeSet playback = 1u << 3;
inline constexpr ChangeSet trades = 1u << 4;
/// The drawing list or what can be undone and redone.
inline constexpr ChangeSet drawings = 1u << 5;
inline constexpr ChangeSet instrument = 1u << 6;
}  // namespace change

/// The replay engine. Driven, not threaded: a timer adapter asks `playing`,
/// `timerPeriodMs` and `timerGeneration` after each notification and calls `tick`.
/// Every operation ends in one follow-up routine and one notification.
class ReplayEngine {
public:
    static constexpr int minBars = 10;
    static constexpr int maxBars = 5000;

    /// Restores drawings and trades from `store` (may be null: nothing persisted),
    /// then writes the restored workspace back once. A stored text that was not read
    /// whole is first kept under a key of its own.
    explicit ReplayEngine(KeyValueStore* store = nullptr);

    // --- state -------------------------------------------------------------
    const CandleSeries& baseCandles() const { return *base_; }
    Timeframe tf() const { return tf_; }
    const CandleSeries& tfCandles() const { return *tfSeries_; }
    /// The current series as a shared pointer, for views that keep it.
    const SeriesPtr& tfSeries() const { return tfSeries_; }
    std::int64_t replayIndex() const { return replayIndex_; }
    std::int64_t startIdx() const { return startIdx_; }
    int barsVisible() const { return barsVisible_; }
    bool isPlaying() const { return playing_; }
    double speed() const { return speed_; }
    const std::string& instrument() const { return instrument_; }
    /// The decimals of the loaded data's prices (2 before any load): its tick is 10^-that.
    int priceDecimals() const { return priceDecimals_; }
    std::int64_t lastEvaluatedIndex() const { return lastEvaluatedIndex_; }
    const TradeList& trades() const { return trades_; }
    const DrawingList& drawings() const { return history_.drawings(); }
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    /// What the user should know about the restore at start; empty when all was read.
    const std::string& restoreNotice() const { return restoreNotice_; }

    // --- playback timer contract ----------------------------------------
    /// max(20, 1000 / speed) milliseconds.
    int timerPeriodMs() const;
    /// Changes whenever the timer must be started afresh (play, or a change of speed,
    /// series length or bar count while playing).
    std::uint64_t timerGeneration() const { return timerGeneration_; }
    /// One timer tick: the next bar, or stop on the last one.
    void tick();

    // --- replay operations -----------------------------------------------
    void loadData(CandleSeries candles, std::string instrument);
    void loadData(SeriesPtr candles, std::string instrument, int priceDecimals = 2);
    void setTf(Timeframe tf);
    void setSpeed(double speed);
    void next();
    void prev();
    void reset();
    void play();
    void pause();
    void jumpTo(std::int64_t time);
    void gotoReplayPos();
    void setBarsVisible(int n);
    void setStartIdx(std::int64_t i);
    // A zoom step moves the count and the left edge together: one change, one
    // notification, and the edge is taken as given (no follow of the replay bar).
    void setView(int barsVisible, std::int64_t startIdx);
    void setReplayIndex(std::int64_t i);
    void setInstrument(std::string instrument);

    // --- trades ------------------------------------------------------------
    void setTrades(TradeList trades);
    void addTrade(Trade trade);
    void cancelTrade(const std::string& id);
    void closeTrade(const std::string& id, double price, std::int64_t time);
    void updateTrade(const std::string& id, const TradeFields& fields);
    void deleteTrade(const std::string& id);

    // --- drawings ------------------------------------------------------------
    void setDrawings(DrawingList list);
    void setDrawings(const std::function<DrawingList(const DrawingList&)>& change);
    void undo();
    void redo();

    // --- listeners -----------------------------------------------------------
    /// Called once after every operation or tick, when all follow-up steps are done,
    /// with what the operation changed.
    void addListener(std::function<void(ChangeSet)> listener);

private:
    struct Snapshot;
    Snapshot snapshot() const;
    /// Runs the follow-up steps against the state before the operation, then notifies.
    void finish(const Snapshot& before);
    void deriveSeries();
    void evaluateIfMoved();
    void remapTimeframe();
    void followReplay(std::int64_t k, int n);
    std::int64_t lowerBound(const CandleSeries& series, std::int64_t time) const;
    void writeWorkspace();
    void changeInstrument(std::string instrument);

    KeyValueStore* store_;
    // Members of the stored document this version does not know, written back as found.
    WorkspaceExtras extras_;
    // The stored text, while it still has to be kept before the first write-back.
    std::string keepBeforeWrite_;
    std::string restoreNotice_;
    SeriesPtr base_;
    std::map<Timeframe, SeriesPtr> cache_;
    Timeframe tf_ = Timeframe::M1;
    Timeframe remembered_ = Timeframe::M1;
    SeriesPtr tfSeries_;
    std::int64_t replayIndex_ = -1;
    std::int64_t startIdx_ = 0;
    int barsVisible_ = 120;
    bool playing_ = false;
    double speed_ = 1;
    std::string instrument_ = "XAUUSD";
    std::uint64_t instrumentVersion_ = 0;
    int priceDecimals_ = 2;
    std::int64_t lastEvaluatedIndex_ = -1;
    std::uint64_t timerGeneration_ = 0;
    TradeList trades_;
    DrawingHistory history_;
    std::vector<std::function<void(ChangeSet)>> listeners_;
};

}  // namespace kvale
