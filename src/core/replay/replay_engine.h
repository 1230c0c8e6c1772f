// The state holder at the centre of the program: data, timeframe, replay position,
// chart window, playback, instrument, the trade list and the drawing list.
#pragma once

#include <cstdint>
#include <functional>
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
    /// The one-minute series as a shared pointer, for views that keep it.
    const SeriesPtr& baseSeries() const { return base_; }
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
    /// Index into `baseCandles` of the last revealed minute; -1 without data. The replay
    /// time is that minute's close: nothing after it is shown or used to fill an order.
    std::int64_t replayMinute() const { return cursor_; }
    /// Opening time of the last revealed minute (0 without data): the time a trade
    /// placed or closed now is made at.
    std::int64_t replayMinuteTime() const;
    /// The current series as revealed so far: the bar at `replayIndex` folded only from
    /// the minutes revealed in its bucket. Bars after `replayIndex` may be absent.
    const SeriesPtr& shownSeries() const { return shown_; }
    /// The bar at `replayIndex` as revealed so far, when there is one.
    std::optional<Candle> currentBar() const;
    /// True while the current bar's bucket still has minutes to reveal.
    bool barForming() const;
    /// True when a step or a tick has something left to reveal.
    bool canStep() const;
    /// Every trade, of every instrument, in insertion order.
    const TradeList& trades() const { return trades_; }
    /// The trades of the current instrument (and those of none): tested, drawn, listed.
    const TradeList& shownTrades() const { return shownTrades_; }
    /// Every drawing, of every instrument, as stored.
    const DrawingList& drawings() const { return history_.drawings(); }
    /// The drawings of the current instrument, placed on the current series by their
    /// times. `editDrawings` takes an edited copy of this list.
    const DrawingList& shownDrawings() const { return shownDrawings_; }
    /// Work kept for instruments other than the current one.
    struct OtherWork {
        std::string instrument;
        std::size_t trades = 0;
        std::size_t drawings = 0;
    };
    /// By instrument, in order of first appearance; empty when nothing is hidden.
    std::vector<OtherWork> otherWork() const;
    /// Every instrument that owns a trade or a drawing, in order of first appearance.
    std::vector<std::string> instrumentsWithWork() const;
    bool canUndo() const { return history_.canUndo(); }
    bool canRedo() const { return history_.canRedo(); }
    /// What the user should know about the restore at start; empty when all was read.
    const std::string& restoreNotice() const { return restoreNotice_; }
    /// The last change could not be written: the store holds an older workspace.
    bool hasUnsavedChanges() const { return unsaved_; }
    /// Writes the workspace once more when the last change could not be written.
    void retrySave();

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
    /// Replaces the whole list, as given (no instrument is stamped).
    void setTrades(TradeList trades);
    /// Appends the trade unchanged (the window stamps the instrument on new orders).
    void addTrade(Trade trade);
    void cancelTrade(const std::string& id);
    void closeTrade(const std::string& id, double price, std::int64_t time);
    void updateTrade(const std::string& id, const TradeFields& fields);
    void deleteTrade(const std::string& id);

    // --- drawings ------------------------------------------------------------
    /// Replaces the whole stored list, as given.
    void setDrawings(DrawingList list);
    void setDrawings(const std::function<DrawingList(const DrawingList&)>& change);
    /// Takes an edited copy of `shownDrawings` (the chart's edits, Clear All): new and
    /// moved anchors get their times and new drawings the current instrument; other
    /// instruments' drawings are kept as they are.
    void editDrawings(const DrawingList& shownEdited);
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
    void deriveShown();
    void deriveShownLists(const Snapshot& before);
    void evaluateRevealed(const Snapshot& before);
    void remapTimeframe();
    void followReplay(std::int64_t k, int n);
    std::int64_t lowerBound(const CandleSeries& series, std::int64_t time) const;
    bool validIndex(std::int64_t i) const;
    // The bar of the current series that holds base minute `minute`.
    std::int64_t barOfMinute(std::int64_t minute) const;
    // The first and last base minutes of bar `i` of the current series.
    std::int64_t firstMinuteOf(std::int64_t i) const;
    std::int64_t lastMinuteOf(std::int64_t i) const;
    // Moves to bar `i`, complete; or to base minute `minute` and the bar holding it.
    void moveToBar(std::int64_t i);
    void moveToMinute(std::int64_t minute);
    std::int64_t indexOfTime(std::int64_t time) const;
    std::int64_t timeOfIndex(std::int64_t index) const;
    Drawing placed(const Drawing& d) const;
    bool belongsToInstrument(const Drawing& d) const;
    void step();
    DrawingList storedFromShown(const DrawingList& edited) const;
    /// False when the store did not take the document.
    bool writeWorkspace();
    /// Takes in the records of a stored document this run had not read (see
    /// `KeyValueStore::takeUnread`), the session's own winning by id.
    void mergeUnread(const std::string& text);
    void changeInstrument(std::string instrument);

    KeyValueStore* store_;
    // Members of the stored document this version does not know, written back as found.
    WorkspaceExtras extras_;
    // The stored text, while it still has to be kept before the first write-back.
    std::string keepBeforeWrite_;
    std::string restoreNotice_;
    bool unsaved_ = false;
    SeriesPtr base_;
    std::map<Timeframe, SeriesPtr> cache_;
    Timeframe tf_ = Timeframe::M1;
    SeriesPtr tfSeries_;
    SeriesPtr shown_;
    std::int64_t replayIndex_ = -1;
    std::int64_t cursor_ = -1;
    // After a zoom the window keeps the count the user chose while the replay moves;
    // any other way of setting the window follows the replay by pages.
    bool slide_ = false;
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
    TradeList shownTrades_;
    DrawingHistory history_;
    DrawingList shownDrawings_;
    std::vector<std::function<void(ChangeSet)>> listeners_;
};

/// What the window says of work kept for other instruments, for example "12 trades and
/// 5 drawings belong to EURUSD_MT4." Empty when nothing is kept.
std::string otherWorkNotice(const std::vector<ReplayEngine::OtherWork>& others);

}  // namespace kvale
