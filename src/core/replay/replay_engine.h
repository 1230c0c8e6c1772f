// The coordinator at the centre of the program: the replay clock, the chart window,
// playback and the workbook, changed by one operation at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/chart/chart_window.h"
#include "core/data/candle.h"
#include "core/data/instrument.h"
#include "core/replay/replay_clock.h"
#include "core/replay/workbook.h"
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

/// Playing or paused, and how fast.
struct Playback {
    bool playing = false;
    double speed = 1;
    bool operator==(const Playback&) const = default;
};

/// What a playback timer needs to know after each notification.
struct TimerRequest {
    bool playing = false;
    /// max(20, 1000 / speed) milliseconds.
    int periodMs = 1000;
    /// Changes whenever the timer must be started afresh (play, or a change of speed,
    /// series length or bar count while playing).
    std::uint64_t generation = 0;
};

/// The replay engine. Driven, not threaded: a timer adapter reads `timerRequest` after
/// each notification and calls `tick`. Every operation ends in one follow-up routine
/// (`finish`) and one notification.
class ReplayEngine {
public:
    static constexpr int minBars = ChartWindow::minBars;
    static constexpr int maxBars = ChartWindow::maxBars;

    /// Restores drawings and trades from `store` (may be null: nothing persisted),
    /// then writes the restored workspace back once. A stored text that was not read
    /// whole is first kept under a key of its own.
    explicit ReplayEngine(KeyValueStore* store = nullptr);

    // --- the three parts ----------------------------------------------------
    const ReplayClock& clock() const { return clock_; }
    const ChartWindow& window() const { return window_; }
    const Workbook& workbook() const { return book_; }

    // --- state -------------------------------------------------------------
    const CandleSeries& baseCandles() const { return *clock_.minutes(); }
    /// The one-minute series as a shared pointer, for views that keep it.
    const SeriesPtr& baseSeries() const { return clock_.minutes(); }
    Timeframe tf() const { return clock_.tf(); }
    const CandleSeries& tfCandles() const { return *clock_.series(); }
    /// The current series as a shared pointer, for views that keep it.
    const SeriesPtr& tfSeries() const { return clock_.series(); }
    std::int64_t replayIndex() const { return clock_.index(); }
    std::int64_t startIdx() const { return window_.startIdx; }
    int barsVisible() const { return window_.barsVisible; }
    bool isPlaying() const { return playback_.playing; }
    double speed() const { return playback_.speed; }
    const std::string& instrument() const { return clock_.instrument().name; }
    /// The decimals of the loaded data's prices (2 before any load): its tick is 10^-that.
    int priceDecimals() const { return clock_.instrument().priceDecimals; }
    /// Index into `baseCandles` of the last revealed minute; -1 without data. The replay
    /// time is that minute's close: nothing after it is shown or used to fill an order.
    std::int64_t replayMinute() const { return clock_.minute(); }
    /// Opening time of the last revealed minute (0 without data): the time a trade
    /// placed or closed now is made at.
    std::int64_t replayMinuteTime() const { return clock_.minuteTime(); }
    /// The current series as revealed so far: the bar at `replayIndex` folded only from
    /// the minutes revealed in its bucket. Bars after `replayIndex` may be absent.
    const SeriesPtr& shownSeries() const { return shown_; }
    /// The bar at `replayIndex` as revealed so far, when there is one.
    std::optional<Candle> currentBar() const;
    /// True while the current bar's bucket still has minutes to reveal.
    bool barForming() const { return clock_.forming(); }
    /// True when a step or a tick has something left to reveal.
    bool canStep() const { return clock_.canStep(); }
    /// Every trade, of every instrument, in insertion order.
    const TradeList& trades() const { return book_.trades(); }
    /// The trades of the current instrument (and those of none): tested, drawn, listed.
    const TradeList& shownTrades() const { return shownTrades_; }
    /// Every drawing, of every instrument, as stored.
    const DrawingList& drawings() const { return book_.drawings(); }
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
    /// Undo and Redo act on the current instrument's drawings.
    bool canUndo() const { return book_.canUndo(); }
    bool canRedo() const { return book_.canRedo(); }
    /// What the user should know about the restore at start; empty when all was read.
    const std::string& restoreNotice() const { return book_.notice(); }
    /// The last change could not be written: the store holds an older workspace.
    bool hasUnsavedChanges() const { return unsaved_; }
    /// Writes the workspace once more when the last change could not be written.
    void retrySave();

    // --- playback timer contract ----------------------------------------
    TimerRequest timerRequest() const;
    int timerPeriodMs() const { return timerRequest().periodMs; }
    std::uint64_t timerGeneration() const { return timerGeneration_; }
    /// One timer tick: the next bar, or stop on the last one.
    void tick();

    // --- replay operations -----------------------------------------------
    void loadData(CandleSeries candles, std::string instrument);
    void loadData(SeriesPtr candles, std::string instrument, int priceDecimals = 2);
    /// `sourceFile` is remembered for the instrument, to import it again later.
    void loadData(SeriesPtr candles, Instrument instrument, std::string sourceFile = {});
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
    /// The settings slider: the window ends at the replay bar and shows `bars`.
    void setBarsFromSlider(int bars);
    /// Moves to bar `i`, complete; nothing when there is no such bar.
    void setReplayIndex(std::int64_t i);
    /// Names the instrument before any data is loaded. Loaded data is never
    /// relabelled: with data, a name other than the data's changes nothing.
    void setInstrument(const std::string& instrument);

    // --- what is remembered of each instrument ----------------------------------
    /// The file, timeframe, replay time and order form last used on `name`.
    InstrumentMemory memoryOf(const std::string& name) const { return book_.memoryOf(name); }
    /// The order form's choices on the current instrument, to come back with it.
    void rememberOrderForm(double qty, TradeSide side, OrderType orderType);
    /// Writes the replay position of the current instrument (the window closing).
    void savePosition();

    // --- trades ------------------------------------------------------------
    // At a replay time before some of a trade's history, the trade is shown as it
    // stood then, and acting on it rewrites it from then (see `tradeAt`).
    /// Replaces the whole list, as given (no instrument is stamped).
    void setTrades(TradeList trades);
    /// Appends the trade, stamped with the current instrument when it has none.
    void addTrade(Trade trade);
    void cancelTrade(const std::string& id);
    /// Refused when `time` lies before the trade's entry.
    void closeTrade(const std::string& id, double price, std::int64_t time);
    void updateTrade(const std::string& id, const TradeFields& fields);
    void deleteTrade(const std::string& id);

    // --- drawings ------------------------------------------------------------
    /// Replaces the whole stored list, as given.
    void setDrawings(DrawingList list);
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
    // The engine's own state, compared as a whole before and after each operation.
    struct State {
        ReplayClock clock;
        ChartWindow window;
        Playback playback;
        Workbook book;
    };
    State state() const { return {clock_, window_, playback_, book_}; }
    /// Runs the follow-up steps against the state before the operation, then notifies.
    void finish(const State& before);
    void deriveShownLists(const State* before);
    void evaluateRevealed(const State& before);
    Placement placement() const { return {clock_.series().get(), clock_.tf()}; }
    /// False when the store did not take the document.
    bool writeWorkspace();
    // The replay time trades are shown at and acted on at; the end of time without data.
    std::int64_t now() const;
    void rememberPosition();

    KeyValueStore* store_;
    bool unsaved_ = false;
    ReplayClock clock_;
    ChartWindow window_;
    Playback playback_;
    Workbook book_;
    std::uint64_t timerGeneration_ = 0;
    // Derived from the parts, for the views.
    SeriesPtr shown_;
    TradeList shownTrades_;
    DrawingList shownDrawings_;
    std::vector<std::function<void(ChangeSet)>> listeners_;
};

/// The instruments that own work, each with a check of its trades' prices against a
/// file's: "XAUUSD: 8 trades at 1,990.00–2,050.00; this file trades at 1.07–1.09".
/// An instrument with drawings alone: "EURUSD: 2 drawings". In order of first appearance.
struct WorkOffer {
    std::string instrument;
    std::string text;
};
std::vector<WorkOffer> workOffers(const ReplayEngine& engine, const CandleSeries& file,
                                  int fileDecimals);

/// What the window says of work kept for other instruments, for example "12 trades and
/// 5 drawings belong to EURUSD_MT4." Empty when nothing is kept.
std::string otherWorkNotice(const std::vector<ReplayEngine::OtherWork>& others);

}  // namespace kvale
