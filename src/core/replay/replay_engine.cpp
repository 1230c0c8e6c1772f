/*
 * Coordinates the replay clock, chart window, playback and workbook. Every operation snapshots
 * `State`, changes its parts, then calls `finish` with the snapshot. `finish` plays newly revealed
 * minutes against the trades and rederives the shown series, trades and drawings where their
 * inputs moved. It also restarts the timer when needed, writes the workspace when the lists or the
 * instrument changed, and notifies listeners with the changed bits. Free functions at the end turn
 * the work of other instruments into user-facing text.
 */
#include "core/replay/replay_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <limits>

#include "core/data/format.h"
#include "core/store/workspace.h"
#include "core/store/workspace_store.h"

namespace kvale {

// `shown_` and the two lists are declared after `clock_` and `book_`, so those are already built
// when these initializers read them.
ReplayEngine::ReplayEngine(KeyValueStore* store)
    : store_(store),
      shown_(clock_.series()),
      shownTrades_(book_.trades()),
      shownDrawings_(book_.drawings()) {
    book_.show(instrument());
    if (store_ != nullptr) {
        if (auto text = store_->get(workspaceKey)) {
            book_.restore(std::move(*text));
        }
        // Writing back at once replaces an unreadable document and resets the stored
        // instrument, which is never read back.
        writeWorkspace();
    }
    // Nothing was shown before: every list is derived afresh.
    deriveShownLists(nullptr);
}

TimerRequest ReplayEngine::timerRequest() const {
    TimerRequest r;
    r.playing = playback_.playing;
    r.generation = timerGeneration_;
    // Speed 10 gives 100 ms and speed 100 gives 10 ms, which is raised to 20. A speed of zero or
    // less falls back to 1000 ms, and a very small speed is capped at 1e9 to fit an int.
    const double period = playback_.speed > 0 ? 1000.0 / playback_.speed : 1000.0;
    if (!(period >= 20)) {
        r.periodMs = 20;
    } else {
        r.periodMs = period > 1e9 ? 1000000000 : static_cast<int>(std::lround(period));
    }
    return r;
}

void ReplayEngine::addListener(std::function<void(ChangeSet)> listener) {
    listeners_.push_back(std::move(listener));
}

std::optional<Candle> ReplayEngine::currentBar() const {
    const std::int64_t k = clock_.index();
    // `shown_` may hold fewer bars than the series, so the index is checked against it.
    if (k < 0 || k >= static_cast<std::int64_t>(shown_->size())) {
        return std::nullopt;
    }
    return (*shown_)[static_cast<std::size_t>(k)];
}

// --- follow-up steps ----------------------------------------------------------

void ReplayEngine::deriveShownLists(const State* before) {
    const std::string& name = instrument();
    // A null `before` forces every list to be rederived.
    const bool instrumentChanged = before == nullptr || before->clock.instrument().name != name;
    const TradeList& trades = book_.trades();
    if (instrumentChanged || trades != before->book.trades() ||
        clock_.minute() != before->clock.minute() || clock_.minutes() != before->clock.minutes()) {
        // Nothing after the replay time is shown: usually nothing lies there, and the
        // list is handed on as it is.
        const std::int64_t t = now();
        const auto asStored = [&](const Trade& trade) {
            return belongsTo(trade, name) && settledAt(trade, t);
        };
        // When every trade belongs here and is settled at `t`, the stored list is shared without a
        // copy. Otherwise each trade is replaced by `tradeAt`'s view of it at `t`, or dropped when
        // that gives nothing.
        if (std::all_of(trades->begin(), trades->end(), asStored)) {
            shownTrades_ = trades;
        } else {
            auto list = std::make_shared<std::vector<Trade>>();
            for (const Trade& trade : *trades) {
                if (belongsTo(trade, name)) {
                    if (auto then = tradeAt(trade, t)) {
                        list->push_back(std::move(*then));
                    }
                }
            }
            shownTrades_ = std::move(list);
        }
    }
    const DrawingList& drawings = book_.drawings();
    // A timeframe change swaps the series pointer, so the drawings are re-placed.
    if (instrumentChanged || drawings != before->book.drawings() ||
        clock_.series() != before->clock.series()) {
        const Placement place = placement();
        const auto belongs = [&](const Drawing& d) {
            return d.instrument.empty() || d.instrument == name;
        };
        // Usually every drawing shows, at its stored indices: no copy is made then.
        if (std::all_of(drawings->begin(), drawings->end(),
                        [&](const Drawing& d) { return belongs(d) && place.placedAsStored(d); })) {
            shownDrawings_ = drawings;
            return;
        }
        auto list = std::make_shared<std::vector<Drawing>>();
        list->reserve(drawings->size());
        for (const Drawing& d : *drawings) {
            if (belongs(d)) {
                // Kept drawings are placed on the current series even when they are not
                // `placedAsStored`.
                list->push_back(place.placed(d));
            }
        }
        shownDrawings_ = std::move(list);
    }
}

void ReplayEngine::evaluateRevealed(const State& before) {
    // Only minutes newly revealed are played: going back in time tests nothing. A load
    // reveals its first minutes, which meet the trades they may reach like any others.
    const std::int64_t minute = clock_.minute();
    if (minute < 0) {
        return;
    }
    const bool sameData = clock_.minutes() == before.clock.minutes();
    // New data plays from its first minute. The same data resumes after the earlier minute: moving
    // from minute 9 to 14 evaluates minutes 10–14, a count of 14 + 1 − 10 = 5.
    const std::int64_t from = sameData ? before.clock.minute() + 1 : 0;
    // Staying, going back, or coming from no position reveals nothing new to play.
    if (sameData && (before.clock.minute() < 0 || minute < from)) {
        return;
    }
    const auto first = static_cast<std::size_t>(from);
    book_.evaluate(clock_.minutes()->data() + first, static_cast<std::size_t>(minute) + 1 - first);
}

bool ReplayEngine::writeWorkspace() {
    if (store_ == nullptr) {
        // With no store, nothing is persisted, and this counts as saved.
        return true;
    }
    // A write that cannot be made (even for want of memory) is skipped: the store
    // keeps its previous document, says so through its status, and the next change
    // tries again.
    try {
        // Unread stored text is merged before the document is built, so the write includes it.
        if (const auto unread = store_->takeUnread(workspaceKey)) {
            book_.mergeUnread(unread->text, unread->writtenElsewhere);
        }
        if (!book_.keptText().empty()) {
            // The kept text is written under its own key before the main document. If that write
            // fails, the main document is not written and the kept text stays pending.
            if (!store_->set(keptKeyName(workspaceKey), book_.keptText())) {
                return false;
            }
            book_.keptWritten();
        }
        return store_->set(workspaceKey, book_.document(instrument()));
    } catch (const std::exception&) {
    }
    return false;
}

void ReplayEngine::retrySave() {
    if (!unsaved_) {
        return;
    }
    const State before = state();
    // `before` is taken before the write, so `finish` sees any lists changed by the merge.
    unsaved_ = !writeWorkspace();
    finish(before);  // a merge on the way changes what the views show
}

void ReplayEngine::finish(const State& before) {
    // Runs before evaluation and list derivation, so both work on the current instrument.
    book_.show(instrument());
    evaluateRevealed(before);

    const ReplayClock& was = before.clock;
    const bool seriesChanged = clock_.minutes() != was.minutes() || clock_.tf() != was.tf();
    const bool positionChanged = clock_.minute() != was.minute() || clock_.index() != was.index();
    const bool instrumentChanged = clock_.instrument().name != was.instrument().name;
    // `revealed` copies bars, so it is rebuilt only when the position or series moved.
    if (positionChanged || clock_.series() != was.series()) {
        shown_ = clock_.revealed();
    }
    deriveShownLists(&before);

    if (playback_.playing &&
        (!before.playback.playing || playback_.speed != before.playback.speed ||
         clock_.series()->size() != was.series()->size() ||
         window_.barsVisible != before.window.barsVisible)) {
        // A new generation tells the timer adapter to restart: on play, or when speed, series
        // length or bar count change while playing.
        ++timerGeneration_;
    }

    const auto listsDiffer = [](const Workbook& a, const Workbook& b) {
        return a.trades() != b.trades() || a.drawings() != b.drawings();
    };
    if (listsDiffer(book_, before.book) || instrumentChanged) {
        // `written` is the state just before the write. Comparing against it afterwards catches
        // lists changed by a merge during the write, and only then are the shown lists rederived.
        State written = before;
        written.book = book_;
        written.clock = clock_;
        unsaved_ = !writeWorkspace();
        // A stored document read late was merged into the lists on the way.
        if (listsDiffer(book_, written.book)) {
            deriveShownLists(&written);
        }
    }

    ChangeSet changed = 0;
    if (clock_ != was) {
        changed |= (positionChanged ? change::position : 0) | (seriesChanged ? change::series : 0) |
                   (instrumentChanged ? change::instrument : 0);
    }
    if (window_ != before.window) {
        changed |= change::window;
    }
    if (playback_ != before.playback) {
        changed |= change::playback;
    }
    if (book_ != before.book) {
        const Workbook& b = before.book;
        changed |= (book_.trades() != b.trades() ? change::trades : 0) |
                   (book_.drawings() != b.drawings() || book_.canUndo() != b.canUndo() ||
                            book_.canRedo() != b.canRedo()
                        ? change::drawings
                        : 0);
    }
    // Listeners are called even when `changed` is 0.
    for (const auto& listener : listeners_) {
        listener(changed);
    }
}

// --- replay operations ---------------------------------------------------------

void ReplayEngine::tick() {
    const State before = state();
    if (!clock_.canStep()) {
        playback_.playing = false;
        rememberPosition();
    } else {
        // `next` runs its own `finish`, so returning here avoids a second notification.
        next();
        return;
    }
    finish(before);
}

void ReplayEngine::loadData(CandleSeries candles, std::string instrument) {
    loadData(std::make_shared<const CandleSeries>(std::move(candles)), std::move(instrument));
}

void ReplayEngine::loadData(SeriesPtr candles, std::string instrument, int priceDecimals) {
    loadData(std::move(candles), Instrument{std::move(instrument), priceDecimals});
}

void ReplayEngine::loadData(SeriesPtr candles, Instrument data, std::string sourceFile) {
    const State before = state();
    // Records where the previous instrument stood before the clock is replaced.
    rememberPosition();
    clock_.load(std::move(candles), std::move(data));
    window_ = window_.atStart();
    if (!sourceFile.empty()) {
        // Where this instrument stood before is kept: the window offers to go back there.
        InstrumentMemory m = book_.memoryOf(instrument());
        m.file = std::move(sourceFile);
        book_.remember(instrument(), m);
        if (&book_.memories() != &before.book.memories() &&
            instrument() == before.clock.instrument().name) {
            unsaved_ = !writeWorkspace();
        }
    }
    finish(before);
}

std::int64_t ReplayEngine::now() const {
    // Without data, the replay time is the end of time, so trades are shown at their latest.
    return clock_.hasData() ? clock_.minuteTime() : std::numeric_limits<std::int64_t>::max();
}

void ReplayEngine::rememberPosition() {
    // Without data there is no position to remember.
    if (!clock_.hasData()) {
        return;
    }
    InstrumentMemory m = book_.memoryOf(instrument());
    m.tf = clock_.tf();
    m.replayTime = clock_.minuteTime();
    book_.remember(instrument(), m);
}

void ReplayEngine::savePosition() {
    const State before = state();
    rememberPosition();
    // The position is remembered as it moves and written with the next change of the
    // work; here it is written on its own.
    if (clock_.hasData()) {
        unsaved_ = !writeWorkspace();
    }
    finish(before);
}

void ReplayEngine::rememberOrderForm(double qty, TradeSide side, OrderType orderType) {
    const State before = state();
    InstrumentMemory m = book_.memoryOf(instrument());
    m.qty = qty;
    m.side = side;
    m.orderType = orderType;
    book_.remember(instrument(), m);
    if (&book_.memories() != &before.book.memories()) {
        unsaved_ = !writeWorkspace();
    }
    finish(before);
}

void ReplayEngine::setTf(Timeframe tf) {
    const State before = state();
    if (tf != clock_.tf()) {
        // The replay time stays where it is: the new series shows the bar that holds
        // the last revealed minute, formed only as far as that minute.
        clock_.setTimeframe(tf);
        if (clock_.index() >= 0) {
            window_ = window_.centredOn(clock_.index());
        }
        rememberPosition();
    }
    finish(before);
}

void ReplayEngine::setSpeed(double speed) {
    const State before = state();
    playback_.speed = speed;
    finish(before);
}

void ReplayEngine::next() {
    const State before = state();
    // Read before `step`, which changes it. A completed bar keeps the window still, while a new
    // bar makes the window follow.
    const bool completing = clock_.forming();
    // Completing the bar the replay stands in leaves the window where it is.
    if (clock_.step() && !completing) {
        window_ = window_.followed(clock_.index());
    }
    finish(before);
}

void ReplayEngine::prev() {
    const State before = state();
    // The window moves with the index clamped at 0, even when `back` then refuses on the first
    // bar.
    window_ = window_.steppedBack(std::max<std::int64_t>(0, clock_.index() - 1));
    clock_.back();
    finish(before);
}

void ReplayEngine::reset() {
    const State before = state();
    playback_.playing = false;
    // `toBar(0)` places the replay at the end of bar 0, as after a load.
    clock_.toBar(0);
    window_ = window_.atStart();
    finish(before);
}

void ReplayEngine::play() {
    const State before = state();
    // At the end there is nothing to play, so playback stays off.
    if (clock_.canStep()) {
        playback_.playing = true;
    }
    finish(before);
}

void ReplayEngine::pause() {
    const State before = state();
    playback_.playing = false;
    rememberPosition();
    finish(before);
}

void ReplayEngine::jumpTo(std::int64_t time) {
    const State before = state();
    clock_.toTime(time);
    window_ = window_.centredOn(clock_.index());
    rememberPosition();
    finish(before);
}

void ReplayEngine::gotoReplayPos() {
    const State before = state();
    window_ = window_.goneTo(clock_.index());
    finish(before);
}

void ReplayEngine::setBarsVisible(int n) {
    const State before = state();
    window_ = window_.withCount(n, clock_.index());
    finish(before);
}

void ReplayEngine::setStartIdx(std::int64_t i) {
    const State before = state();
    window_ = window_.pannedTo(i);
    finish(before);
}

void ReplayEngine::setView(int barsVisible, std::int64_t startIdx) {
    const State before = state();
    window_ = window_.zoomed(barsVisible, startIdx);
    finish(before);
}

void ReplayEngine::setBarsFromSlider(int bars) {
    const State before = state();
    window_ = window_.fromSlider(bars, clock_.index());
    finish(before);
}

void ReplayEngine::setReplayIndex(std::int64_t i) {
    const State before = state();
    clock_.toBar(i);
    finish(before);
}

void ReplayEngine::setInstrument(const std::string& instrument) {
    const State before = state();
    clock_.relabel(instrument);
    finish(before);
}

std::vector<ReplayEngine::OtherWork> ReplayEngine::otherWork() const {
    std::vector<OtherWork> out;
    // The returned reference is used at once, before the next call can append and move `out`.
    const auto entry = [&](const std::string& name) -> OtherWork& {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const OtherWork& w) { return w.instrument == name; });
        if (it == out.end()) {
            out.push_back(OtherWork{name, 0, 0});
            return out.back();
        }
        return *it;
    };
    const std::string& name = instrument();
    for (const Trade& t : *trades()) {
        if (!belongsTo(t, name)) {
            ++entry(t.instrument).trades;
        }
    }
    for (const Drawing& d : *drawings()) {
        // Drawings without an instrument show with every instrument and are not counted as hidden.
        if (!d.instrument.empty() && d.instrument != name) {
            ++entry(d.instrument).drawings;
        }
    }
    return out;
}

std::vector<std::string> ReplayEngine::instrumentsWithWork() const {
    std::vector<std::string> out;
    const auto add = [&](const std::string& name) {
        // Empty names are skipped and duplicates kept once, preserving order of first appearance.
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    for (const Trade& t : *trades()) {
        add(t.instrument);
    }
    for (const Drawing& d : *drawings()) {
        add(d.instrument);
    }
    return out;
}

// --- trades ----------------------------------------------------------------------

void ReplayEngine::setTrades(TradeList trades) {
    const State before = state();
    book_.setTrades(std::move(trades));
    finish(before);
}

void ReplayEngine::addTrade(Trade trade) {
    const State before = state();
    book_.addTrade(std::move(trade));
    finish(before);
}

void ReplayEngine::cancelTrade(const std::string& id) {
    const State before = state();
    book_.cancelTrade(id, now());
    finish(before);
}

void ReplayEngine::closeTrade(const std::string& id, double price, std::int64_t time) {
    const State before = state();
    book_.closeTrade(id, price, time);
    finish(before);
}

void ReplayEngine::updateTrade(const std::string& id, const TradeFields& fields) {
    const State before = state();
    book_.updateTrade(id, fields, now());
    finish(before);
}

void ReplayEngine::deleteTrade(const std::string& id) {
    const State before = state();
    book_.deleteTrade(id);
    finish(before);
}

// --- drawings ----------------------------------------------------------------------

void ReplayEngine::setDrawings(DrawingList list) {
    const State before = state();
    book_.setDrawings(std::move(list));
    finish(before);
}

void ReplayEngine::editDrawings(const DrawingList& shownEdited) {
    const State before = state();
    // The shown list and placement are passed so the book can map edits back to stored drawings.
    book_.editShown(shownEdited, shownDrawings_, placement());
    finish(before);
}

void ReplayEngine::undo() {
    const State before = state();
    book_.undo();
    finish(before);
}

void ReplayEngine::redo() {
    const State before = state();
    book_.redo();
    finish(before);
}

namespace {

std::string countOf(std::size_t n, const char* one, const char* many) {
    // Gives "1 trade", "3 trades", "0 trades".
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

namespace {

// "1990.00" → "1,990.00": the price ranges of the offers are read at a glance.
std::string grouped(const std::string& text) {
    // A leading minus is kept outside the grouping. For "-12345.6", start is 1 and point is 6. A
    // comma goes before the digit where (point − i) % 3 == 0, at i = 3, giving "-12,345.6".
    // Without a point, `find` gives npos and `min` clamps it to the length.
    const std::size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const std::size_t point = std::min(text.find('.'), text.size());
    std::string out = text.substr(0, start);
    for (std::size_t i = start; i < point; ++i) {
        if (i > start && (point - i) % 3 == 0) {
            out += ',';
        }
        out += text[i];
    }
    return out + text.substr(point);
}

std::string priceSpan(double lo, double hi, int decimals) {
    // The two prices are joined by an en dash.
    return grouped(formatPrice(lo, decimals)) + "\u2013" + grouped(formatPrice(hi, decimals));
}

}  // namespace

std::vector<WorkOffer> workOffers(const ReplayEngine& engine, const CandleSeries& file,
                                  int fileDecimals) {
    std::vector<WorkOffer> out;
    for (const std::string& name : engine.instrumentsWithWork()) {
        std::size_t count = 0;
        // `lo` and `hi` are seeded from the first matching trade. `decimals` keeps the last
        // matching trade's value, and stays 2 when none match.
        double lo = 0;
        double hi = 0;
        int decimals = 2;
        for (const Trade& t : *engine.trades()) {
            if (t.instrument != name) {
                continue;
            }
            lo = count == 0 ? t.entryPrice : std::min(lo, t.entryPrice);
            hi = count == 0 ? t.entryPrice : std::max(hi, t.entryPrice);
            decimals = t.priceDecimals;
            ++count;
        }
        std::string text = name + ": ";
        if (count > 0) {
            text += countOf(count, "trade", "trades") + " at " + priceSpan(lo, hi, decimals);
            // The file's range is added only when there are trades to compare it with.
            if (!file.empty()) {
                double fileLow = file.front().low;
                double fileHigh = file.front().high;
                for (const Candle& c : file) {
                    fileLow = std::min(fileLow, c.low);
                    fileHigh = std::max(fileHigh, c.high);
                }
                text += "; this file trades at " + priceSpan(fileLow, fileHigh, fileDecimals);
            }
        } else {
            // Reached only for instruments with drawings and no trades, because
            // `instrumentsWithWork` lists no one else.
            const auto drawings = static_cast<std::size_t>(
                std::count_if(engine.drawings()->begin(), engine.drawings()->end(),
                              [&](const Drawing& d) { return d.instrument == name; }));
            text += countOf(drawings, "drawing", "drawings");
        }
        out.push_back({name, std::move(text)});
    }
    return out;
}

std::string otherWorkNotice(const std::vector<ReplayEngine::OtherWork>& others) {
    std::string out;
    for (const auto& w : others) {
        std::string what;
        if (w.trades > 0) {
            what = countOf(w.trades, "trade", "trades");
        }
        if (w.drawings > 0) {
            what += (what.empty() ? "" : " and ") + countOf(w.drawings, "drawing", "drawings");
        }
        // Singular only when the total is exactly one. {EURUSD, 2 trades, 1 drawing} gives "2
        // trades and 1 drawing belong to EURUSD."
        const bool single = w.trades + w.drawings == 1;
        out += (out.empty() ? "" : " ") + what + (single ? " belongs to " : " belong to ") +
               w.instrument + ".";
    }
    if (!out.empty()) {
        // Entries are joined by spaces; the hint is added once, at the end.
        out += " Choose the instrument in the symbol menu to show them here.";
    }
    return out;
}

}  // namespace kvale
