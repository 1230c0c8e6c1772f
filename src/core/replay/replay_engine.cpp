#include "core/replay/replay_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>

#include "core/store/workspace.h"
#include "core/store/workspace_merge.h"
#include "core/store/workspace_store.h"

namespace kvale {

namespace {

const SeriesPtr& emptySeries() {
    static const SeriesPtr empty = std::make_shared<const CandleSeries>();
    return empty;
}

}  // namespace

// What the follow-up steps compare against: the state as the operation found it.
struct ReplayEngine::Snapshot {
    const CandleSeries* base;
    const CandleSeries* series;
    Timeframe tf;
    bool playing;
    double speed;
    int barsVisible;
    std::size_t seriesLength;
    const void* trades;
    const void* drawings;
    std::uint64_t instrumentVersion;
    std::int64_t replayIndex;
    std::int64_t cursor;
    std::int64_t startIdx;
    bool canUndo;
    bool canRedo;
};

ReplayEngine::Snapshot ReplayEngine::snapshot() const {
    Snapshot s{};
    s.base = base_.get();
    s.series = tfSeries_.get();
    s.tf = tf_;
    s.playing = playing_;
    s.speed = speed_;
    s.barsVisible = barsVisible_;
    s.seriesLength = tfSeries_->size();
    s.trades = trades_.get();
    s.drawings = drawings().get();
    s.instrumentVersion = instrumentVersion_;
    s.replayIndex = replayIndex_;
    s.cursor = cursor_;
    s.startIdx = startIdx_;
    s.canUndo = canUndo();
    s.canRedo = canRedo();
    return s;
}

ReplayEngine::ReplayEngine(KeyValueStore* store)
    : store_(store),
      base_(emptySeries()),
      tfSeries_(emptySeries()),
      shown_(emptySeries()),
      trades_(emptyTradeList()),
      shownTrades_(trades_),
      shownDrawings_(history_.drawings()) {
    if (store_ == nullptr) {
        return;
    }
    if (auto text = store_->get(workspaceKey); text && !text->empty()) {
        auto doc = parseWorkspace(*text);
        if (doc) {
            // The restore is not an edit: it must leave nothing to undo.
            if (doc->drawings) {
                history_.restore(
                    std::make_shared<const std::vector<Drawing>>(std::move(*doc->drawings)));
            }
            if (doc->trades) {
                trades_ = std::make_shared<const std::vector<Trade>>(std::move(*doc->trades));
            }
            extras_ = std::move(doc->extras);
        }
        if (!doc || doc->lossy) {
            // The write-back below would replace the only copy of what was left out.
            keepBeforeWrite_ = std::move(*text);
            restoreNotice_ =
                "Part of the saved workspace could not be read and was left out. "
                "The saved text was kept beside the new one.";
        }
    }
    // Writing back at once replaces an unreadable document and resets the stored
    // instrument, which is never read back.
    writeWorkspace();
    // Nothing was shown before: every list is derived afresh for the starting instrument.
    deriveShownLists(Snapshot{});
}

int ReplayEngine::timerPeriodMs() const {
    const double period = speed_ > 0 ? 1000.0 / speed_ : 1000.0;
    if (!(period >= 20)) {
        return 20;
    }
    return period > 1e9 ? 1000000000 : static_cast<int>(std::lround(period));
}

void ReplayEngine::addListener(std::function<void(ChangeSet)> listener) {
    listeners_.push_back(std::move(listener));
}

// --- positions in time ----------------------------------------------------------

namespace {

// A nominal bar length, for anchors beyond either end of the series.
std::int64_t nominalSeconds(Timeframe tf) {
    switch (tf) {
        case Timeframe::M1:
            return 60;
        case Timeframe::M5:
            return 300;
        case Timeframe::M15:
            return 900;
        case Timeframe::M30:
            return 1800;
        case Timeframe::H1:
            return 3600;
        case Timeframe::H4:
            return 14400;
        case Timeframe::D1:
            return 86400;
        case Timeframe::W1:
            return 7 * 86400;
        case Timeframe::MN1:
            return 30 * 86400;
    }
    return 60;
}

// The index of the last bar that opens at or before `time`, or -1.
std::int64_t lastAtOrBefore(const CandleSeries& series, std::int64_t time) {
    const auto it = std::upper_bound(series.begin(), series.end(), time,
                                     [](std::int64_t t, const Candle& c) { return t < c.time; });
    return (it - series.begin()) - 1;
}

// The index of the first bar that opens at or after `time` (the length when none does).
std::int64_t firstAtOrAfter(const CandleSeries& series, std::int64_t time) {
    const auto it = std::lower_bound(series.begin(), series.end(), time,
                                     [](const Candle& c, std::int64_t t) { return c.time < t; });
    return it - series.begin();
}

}  // namespace

bool ReplayEngine::validIndex(std::int64_t i) const {
    return i >= 0 && i < static_cast<std::int64_t>(tfSeries_->size());
}

std::int64_t ReplayEngine::barOfMinute(std::int64_t minute) const {
    if (tfSeries_ == base_) {
        return minute;
    }
    // Every bucket opens at or before its first minute, so some bar holds the minute.
    return std::max<std::int64_t>(
        0, lastAtOrBefore(*tfSeries_, (*base_)[static_cast<std::size_t>(minute)].time));
}

std::int64_t ReplayEngine::firstMinuteOf(std::int64_t i) const {
    if (tfSeries_ == base_) {
        return i;
    }
    return firstAtOrAfter(*base_, (*tfSeries_)[static_cast<std::size_t>(i)].time);
}

std::int64_t ReplayEngine::lastMinuteOf(std::int64_t i) const {
    if (tfSeries_ == base_) {
        return i;
    }
    if (i + 1 < static_cast<std::int64_t>(tfSeries_->size())) {
        return firstAtOrAfter(*base_, (*tfSeries_)[static_cast<std::size_t>(i + 1)].time) - 1;
    }
    return static_cast<std::int64_t>(base_->size()) - 1;
}

void ReplayEngine::moveToBar(std::int64_t i) {
    replayIndex_ = i;
    if (validIndex(i)) {
        cursor_ = lastMinuteOf(i);
    }
}

void ReplayEngine::moveToMinute(std::int64_t minute) {
    cursor_ = minute;
    replayIndex_ = barOfMinute(minute);
}

bool ReplayEngine::barForming() const {
    return validIndex(replayIndex_) && cursor_ >= 0 && cursor_ < lastMinuteOf(replayIndex_) &&
           barOfMinute(cursor_) == replayIndex_;
}

std::int64_t ReplayEngine::replayMinuteTime() const {
    if (cursor_ < 0 || cursor_ >= static_cast<std::int64_t>(base_->size())) {
        return 0;
    }
    return (*base_)[static_cast<std::size_t>(cursor_)].time;
}

std::optional<Candle> ReplayEngine::currentBar() const {
    if (replayIndex_ < 0 || replayIndex_ >= static_cast<std::int64_t>(shown_->size())) {
        return std::nullopt;
    }
    return (*shown_)[static_cast<std::size_t>(replayIndex_)];
}

// A time placed on the current series: the bar that holds it, and beyond either end
// as many nominal bar lengths as it lies away.
std::int64_t ReplayEngine::indexOfTime(std::int64_t time) const {
    const auto& series = *tfSeries_;
    const std::int64_t len = nominalSeconds(tf_);
    if (time < series.front().time) {
        const std::int64_t before = series.front().time - time;
        return -((before + len - 1) / len);
    }
    const std::int64_t k = lastAtOrBefore(series, time);
    if (k == static_cast<std::int64_t>(series.size()) - 1) {
        return k + (time - series.back().time) / len;
    }
    return k;
}

std::int64_t ReplayEngine::timeOfIndex(std::int64_t index) const {
    const auto& series = *tfSeries_;
    const std::int64_t len = nominalSeconds(tf_);
    if (index < 0) {
        return series.front().time + index * len;
    }
    if (index >= static_cast<std::int64_t>(series.size())) {
        return series.back().time + (index - static_cast<std::int64_t>(series.size()) + 1) * len;
    }
    return series[static_cast<std::size_t>(index)].time;
}

Drawing ReplayEngine::placed(const Drawing& d) const {
    if (d.anchorTimes.size() != d.points.size() || tfSeries_->empty()) {
        return d;
    }
    Drawing out = d;
    for (std::size_t k = 0; k < out.points.size(); ++k) {
        out.points[k].t = indexOfTime(d.anchorTimes[k]);
    }
    return out;
}

DrawingList ReplayEngine::storedFromShown(const DrawingList& edited) const {
    const auto& stored = *drawings();
    const auto& shown = *shownDrawings_;
    // An edit keeps the list's order, so the record at the same place is nearly always
    // the one sought: a drag that commits at every pointer move stays linear.
    const auto find = [](const std::vector<Drawing>& list, const std::string& id,
                         std::size_t guess) {
        if (guess < list.size() && list[guess].id == id) {
            return list.begin() + static_cast<std::ptrdiff_t>(guess);
        }
        return std::find_if(list.begin(), list.end(), [&](const Drawing& d) { return d.id == id; });
    };
    const std::size_t hiddenCount = static_cast<std::size_t>(std::count_if(
        stored.begin(), stored.end(), [&](const Drawing& d) { return !belongsToInstrument(d); }));
    auto next = std::make_shared<std::vector<Drawing>>();
    next->reserve(stored.size() + (edited ? edited->size() : 0));
    // Another instrument's drawings are not on screen and no edit reaches them.
    for (const Drawing& d : stored) {
        if (!belongsToInstrument(d)) {
            next->push_back(d);
        }
    }
    const bool timed = !tfSeries_->empty();
    const std::vector<Drawing> none;
    const std::vector<Drawing>& edits = edited ? *edited : none;
    for (std::size_t i = 0; i < edits.size(); ++i) {
        const Drawing& e = edits[i];
        const auto s = find(stored, e.id, hiddenCount == 0 ? i : stored.size());
        const auto p = find(shown, e.id, i);
        const bool known = s != stored.end() && p != shown.end();
        if (known && e == *p) {
            next->push_back(*s);
            continue;
        }
        Drawing r = e;
        if (r.instrument.empty()) {
            r.instrument = known ? s->instrument : instrument_;
        }
        if (timed) {
            // An anchor the edit left where it was keeps its own time, which is finer
            // than the bar it is shown on.
            r.anchorTimes.resize(r.points.size());
            for (std::size_t k = 0; k < r.points.size(); ++k) {
                const bool kept =
                    known && k < p->points.size() && p->points[k].t == r.points[k].t &&
                    s->anchorTimes.size() == s->points.size() && k < s->anchorTimes.size();
                r.anchorTimes[k] = kept ? s->anchorTimes[k] : timeOfIndex(r.points[k].t);
            }
        }
        next->push_back(std::move(r));
    }
    if (*next == stored) {
        return drawings();
    }
    return next;
}

bool ReplayEngine::belongsToInstrument(const Drawing& d) const {
    return d.instrument.empty() || d.instrument == instrument_;
}

// --- follow-up steps ----------------------------------------------------------

void ReplayEngine::deriveSeries() {
    if (base_->empty()) {
        tfSeries_ = emptySeries();
        return;
    }
    if (tf_ == Timeframe::M1) {
        tfSeries_ = base_;
        return;
    }
    auto& entry = cache_[tf_];
    if (!entry) {
        entry = std::make_shared<const CandleSeries>(aggregateCandles(*base_, tf_));
    }
    tfSeries_ = entry;
}

void ReplayEngine::deriveShown() {
    if (!barForming()) {
        shown_ = tfSeries_;
        return;
    }
    // The bars before the current one are whole; the current one is folded from the
    // minutes revealed so far, and nothing after it is handed on.
    const auto k = static_cast<std::size_t>(replayIndex_);
    auto series = std::make_shared<CandleSeries>(tfSeries_->begin(),
                                                 tfSeries_->begin() + static_cast<long>(k) + 1);
    const auto first = static_cast<std::size_t>(firstMinuteOf(replayIndex_));
    const auto last = static_cast<std::size_t>(cursor_);
    Candle bar = (*tfSeries_)[k];
    const Candle& open = (*base_)[first];
    bar.open = open.open;
    bar.high = open.high;
    bar.low = open.low;
    bar.volume = 0;
    for (std::size_t m = first; m <= last; ++m) {
        const Candle& c = (*base_)[m];
        bar.high = std::max(bar.high, c.high);
        bar.low = std::min(bar.low, c.low);
        bar.volume += c.volume;
    }
    bar.close = (*base_)[last].close;
    series->back() = bar;
    shown_ = std::move(series);
}

void ReplayEngine::deriveShownLists(const Snapshot& before) {
    const bool instrumentChanged = instrumentVersion_ != before.instrumentVersion;
    if (trades_.get() != before.trades || instrumentChanged) {
        if (std::all_of(trades_->begin(), trades_->end(),
                        [&](const Trade& t) { return belongsTo(t, instrument_); })) {
            shownTrades_ = trades_;
        } else {
            auto list = std::make_shared<std::vector<Trade>>();
            std::copy_if(trades_->begin(), trades_->end(), std::back_inserter(*list),
                         [&](const Trade& t) { return belongsTo(t, instrument_); });
            shownTrades_ = std::move(list);
        }
    }
    if (drawings().get() != before.drawings || instrumentChanged ||
        tfSeries_.get() != before.series) {
        const auto& stored = *drawings();
        // Usually every drawing shows, at its stored indices: no copy is made then.
        const auto placedAsStored = [&](const Drawing& d) {
            if (!belongsToInstrument(d)) {
                return false;
            }
            if (d.anchorTimes.size() != d.points.size() || tfSeries_->empty()) {
                return true;
            }
            for (std::size_t k = 0; k < d.points.size(); ++k) {
                if (indexOfTime(d.anchorTimes[k]) != d.points[k].t) {
                    return false;
                }
            }
            return true;
        };
        if (std::all_of(stored.begin(), stored.end(), placedAsStored)) {
            shownDrawings_ = drawings();
            return;
        }
        auto list = std::make_shared<std::vector<Drawing>>();
        list->reserve(stored.size());
        for (const Drawing& d : stored) {
            if (belongsToInstrument(d)) {
                list->push_back(placed(d));
            }
        }
        if (*list == stored) {
            shownDrawings_ = drawings();
        } else {
            shownDrawings_ = std::move(list);
        }
    }
}

void ReplayEngine::evaluateRevealed(const Snapshot& before) {
    // Only minutes newly revealed on the same data are played: going back in time, or
    // to other data, tests nothing.
    if (base_.get() != before.base || before.cursor < 0 || cursor_ <= before.cursor ||
        cursor_ >= static_cast<std::int64_t>(base_->size())) {
        return;
    }
    const auto from = static_cast<std::size_t>(before.cursor + 1);
    trades_ = tradebook::evaluateMinutes(trades_, base_->data() + from,
                                         static_cast<std::size_t>(cursor_) + 1 - from, instrument_);
    lastEvaluatedIndex_ = replayIndex_;
}

std::int64_t ReplayEngine::lowerBound(const CandleSeries& series, std::int64_t time) const {
    const std::int64_t k = firstAtOrAfter(series, time);
    return std::min<std::int64_t>(k, static_cast<std::int64_t>(series.size()) - 1);
}

void ReplayEngine::remapTimeframe() {
    // The replay time stays where it is: the new series shows the bar that holds the
    // last revealed minute, formed only as far as that minute.
    if (cursor_ < 0) {
        return;
    }
    if (cursor_ >= static_cast<std::int64_t>(base_->size())) {
        moveToBar(static_cast<std::int64_t>(tfSeries_->size()) - 1);
        return;
    }
    const std::int64_t k = barOfMinute(cursor_);
    replayIndex_ = k;
    startIdx_ = std::max<std::int64_t>(0, k - barsVisible_ / 2);
    slide_ = false;
}

void ReplayEngine::followReplay(std::int64_t k, int n) {
    if (slide_) {
        // The window slides with the replay and keeps showing at most the count chosen.
        startIdx_ = std::max<std::int64_t>(startIdx_, k - n + 1);
        return;
    }
    if (k - startIdx_ > n - 4) {
        // The product is formed in double precision first: 90 × 0.7 floors to 62.
        const auto offset = static_cast<std::int64_t>(std::floor(n * 0.7));
        startIdx_ = std::max<std::int64_t>(0, k - offset);
    }
}

bool ReplayEngine::writeWorkspace() {
    if (store_ == nullptr) {
        return true;
    }
    // A write that cannot be made (even for want of memory) is skipped: the store
    // keeps its previous document, says so through its status, and the next change
    // tries again.
    try {
        if (const auto unread = store_->takeUnread(workspaceKey)) {
            mergeUnread(*unread);
        }
        if (!keepBeforeWrite_.empty()) {
            if (!store_->set(keptKeyName(workspaceKey), keepBeforeWrite_)) {
                return false;
            }
            keepBeforeWrite_.clear();
            keepBeforeWrite_.shrink_to_fit();
        }
        return store_->set(workspaceKey, serializeWorkspace(*drawings(), *trades_, instrument_,
                                                            extras_.empty() ? nullptr : &extras_));
    } catch (const std::exception&) {
    }
    return false;
}

void ReplayEngine::retrySave() {
    if (!unsaved_) {
        return;
    }
    const auto before = snapshot();
    unsaved_ = !writeWorkspace();
    finish(before);  // a merge on the way changes what the views show
}

void ReplayEngine::mergeUnread(const std::string& text) {
    auto doc = parseWorkspace(text);
    if (!doc || doc->lossy) {
        keepBeforeWrite_ = text;  // what could not be read survives the write that follows
    }
    std::size_t drawingsAdded = 0;
    std::size_t tradesAdded = 0;
    if (doc) {
        MergedWorkspace merged = mergeWorkspace(*drawings(), *trades_, extras_, *doc);
        drawingsAdded = merged.addedDrawings;
        tradesAdded = merged.addedTrades;
        // Not an undo step: an undo must not take the user's saved drawings away again.
        // The earlier steps lack them, so the history starts afresh here.
        if (drawingsAdded > 0) {
            history_ = DrawingHistory();
            history_.restore(
                std::make_shared<const std::vector<Drawing>>(std::move(merged.drawings)));
        }
        if (tradesAdded > 0) {
            trades_ = std::make_shared<const std::vector<Trade>>(std::move(merged.trades));
        }
        extras_ = std::move(merged.extras);
    }
    const bool lossy = keepBeforeWrite_ == text;
    if (drawingsAdded + tradesAdded == 0 && !lossy) {
        return;  // nothing the window lacked
    }
    const auto count = [](std::size_t n, const char* one) {
        return std::to_string(n) + " " + one + (n == 1 ? "" : "s");
    };
    restoreNotice_ =
        "The saved workspace could not be read when K-Vale started. It has been read now: " +
        count(drawingsAdded, "drawing") + " and " + count(tradesAdded, "trade") +
        " from it were added to this window.";
    if (lossy) {
        restoreNotice_ +=
            " Part of it could not be read; the saved text was kept beside the new one.";
    }
}

void ReplayEngine::finish(const Snapshot& before) {
    const bool dataChanged = base_.get() != before.base;
    const bool tfChanged = tf_ != before.tf;
    const bool seriesChanged = dataChanged || tfChanged;
    if (seriesChanged) {
        deriveSeries();
    }
    if (!dataChanged && tfChanged) {
        remapTimeframe();
    }
    evaluateRevealed(before);
    // Taken after the remap, which moves the position onto the new timeframe's bars.
    const bool positionChanged = replayIndex_ != before.replayIndex || cursor_ != before.cursor;
    if (positionChanged || tfSeries_.get() != before.series) {
        deriveShown();
    }
    deriveShownLists(before);

    if (playing_ &&
        (!before.playing || speed_ != before.speed || tfSeries_->size() != before.seriesLength ||
         barsVisible_ != before.barsVisible)) {
        ++timerGeneration_;
    }

    if (trades_.get() != before.trades || drawings().get() != before.drawings ||
        instrumentVersion_ != before.instrumentVersion) {
        Snapshot written = before;
        written.trades = trades_.get();
        written.drawings = drawings().get();
        written.instrumentVersion = instrumentVersion_;
        written.series = tfSeries_.get();
        unsaved_ = !writeWorkspace();
        // A stored document read late was merged into the lists on the way.
        if (trades_.get() != written.trades || drawings().get() != written.drawings) {
            deriveShownLists(written);
        }
    }

    ChangeSet changed = 0;
    if (positionChanged) {
        changed |= change::position;
    }
    if (seriesChanged) {
        changed |= change::series;
    }
    if (startIdx_ != before.startIdx || barsVisible_ != before.barsVisible) {
        changed |= change::window;
    }
    if (playing_ != before.playing || speed_ != before.speed) {
        changed |= change::playback;
    }
    if (trades_.get() != before.trades) {
        changed |= change::trades;
    }
    if (drawings().get() != before.drawings || canUndo() != before.canUndo ||
        canRedo() != before.canRedo) {
        changed |= change::drawings;
    }
    if (instrumentVersion_ != before.instrumentVersion) {
        changed |= change::instrument;
    }
    for (const auto& listener : listeners_) {
        listener(changed);
    }
}

// --- replay operations ---------------------------------------------------------

bool ReplayEngine::canStep() const {
    return barForming() || replayIndex_ + 1 < static_cast<std::int64_t>(tfSeries_->size());
}

void ReplayEngine::step() {
    if (barForming()) {
        // The bar the replay stands in is completed first; the window stays.
        cursor_ = lastMinuteOf(replayIndex_);
        return;
    }
    moveToBar(replayIndex_ + 1);
    followReplay(replayIndex_, barsVisible_);
}

void ReplayEngine::tick() {
    const auto before = snapshot();
    if (!canStep()) {
        playing_ = false;
    } else {
        step();
    }
    finish(before);
}

void ReplayEngine::loadData(CandleSeries candles, std::string instrument) {
    loadData(std::make_shared<const CandleSeries>(std::move(candles)), std::move(instrument));
}

void ReplayEngine::loadData(SeriesPtr candles, std::string instrument, int priceDecimals) {
    const auto before = snapshot();
    priceDecimals_ = priceDecimals;
    cache_.clear();
    base_ = candles ? std::move(candles) : SeriesPtr(emptySeries());
    cache_[Timeframe::M1] = base_;
    changeInstrument(std::move(instrument));
    lastEvaluatedIndex_ = -1;
    slide_ = false;
    // A reload keeps the same pointer only when the caller hands the same series back;
    // the series must still be derived afresh for the new data.
    deriveSeries();
    cursor_ = -1;
    replayIndex_ = -1;
    if (!base_->empty()) {
        moveToBar(0);
    }
    startIdx_ = 0;
    finish(before);
}

void ReplayEngine::setTf(Timeframe tf) {
    const auto before = snapshot();
    tf_ = tf;
    finish(before);
}

void ReplayEngine::setSpeed(double speed) {
    const auto before = snapshot();
    speed_ = speed;
    finish(before);
}

void ReplayEngine::next() {
    const auto before = snapshot();
    if (canStep()) {
        step();
    }
    finish(before);
}

void ReplayEngine::prev() {
    const auto before = snapshot();
    const std::int64_t k = std::max<std::int64_t>(0, replayIndex_ - 1);
    if (k < startIdx_) {
        startIdx_ = std::max<std::int64_t>(0, k - 5);
    }
    // On the first bar the replay stays where it is: completing a forming first bar
    // would reveal minutes not yet seen.
    if (k != replayIndex_) {
        moveToBar(k);
    }
    finish(before);
}

void ReplayEngine::reset() {
    const auto before = snapshot();
    playing_ = false;
    slide_ = false;
    moveToBar(0);
    startIdx_ = 0;
    finish(before);
}

void ReplayEngine::play() {
    const auto before = snapshot();
    if (canStep()) {
        playing_ = true;
    }
    finish(before);
}

void ReplayEngine::pause() {
    const auto before = snapshot();
    playing_ = false;
    finish(before);
}

void ReplayEngine::jumpTo(std::int64_t time) {
    const auto before = snapshot();
    slide_ = false;
    if (base_->empty()) {
        replayIndex_ = 0;
    } else {
        // The minute at (or next after) the date, shown in the bar that holds it.
        moveToMinute(lowerBound(*base_, time));
    }
    startIdx_ = std::max<std::int64_t>(0, replayIndex_ - barsVisible_ / 2);
    finish(before);
}

void ReplayEngine::gotoReplayPos() {
    const auto before = snapshot();
    slide_ = false;
    const auto offset = static_cast<std::int64_t>(std::floor(barsVisible_ * 0.7));
    startIdx_ = std::max<std::int64_t>(0, replayIndex_ - offset);
    finish(before);
}

void ReplayEngine::setBarsVisible(int n) {
    const auto before = snapshot();
    slide_ = false;
    barsVisible_ = std::clamp(n, minBars, maxBars);
    followReplay(replayIndex_, barsVisible_);
    finish(before);
}

void ReplayEngine::setStartIdx(std::int64_t i) {
    const auto before = snapshot();
    slide_ = false;
    startIdx_ = i;
    finish(before);
}

void ReplayEngine::setView(int barsVisible, std::int64_t startIdx) {
    const auto before = snapshot();
    barsVisible_ = std::clamp(barsVisible, minBars, maxBars);
    startIdx_ = startIdx;
    slide_ = true;
    finish(before);
}

void ReplayEngine::setReplayIndex(std::int64_t i) {
    const auto before = snapshot();
    moveToBar(i);
    finish(before);
}

void ReplayEngine::setInstrument(std::string instrument) {
    const auto before = snapshot();
    changeInstrument(std::move(instrument));
    finish(before);
}

void ReplayEngine::changeInstrument(std::string instrument) {
    // Choosing the label already shown is not a change and writes nothing.
    if (instrument != instrument_) {
        instrument_ = std::move(instrument);
        ++instrumentVersion_;
    }
}

std::vector<ReplayEngine::OtherWork> ReplayEngine::otherWork() const {
    std::vector<OtherWork> out;
    const auto entry = [&](const std::string& name) -> OtherWork& {
        auto it = std::find_if(out.begin(), out.end(),
                               [&](const OtherWork& w) { return w.instrument == name; });
        if (it == out.end()) {
            out.push_back(OtherWork{name, 0, 0});
            return out.back();
        }
        return *it;
    };
    for (const Trade& t : *trades_) {
        if (!belongsTo(t, instrument_)) {
            ++entry(t.instrument).trades;
        }
    }
    for (const Drawing& d : *drawings()) {
        if (!belongsToInstrument(d)) {
            ++entry(d.instrument).drawings;
        }
    }
    return out;
}

std::vector<std::string> ReplayEngine::instrumentsWithWork() const {
    std::vector<std::string> out;
    const auto add = [&](const std::string& name) {
        if (!name.empty() && std::find(out.begin(), out.end(), name) == out.end()) {
            out.push_back(name);
        }
    };
    for (const Trade& t : *trades_) {
        add(t.instrument);
    }
    for (const Drawing& d : *drawings()) {
        add(d.instrument);
    }
    return out;
}

// --- trades ----------------------------------------------------------------------

void ReplayEngine::setTrades(TradeList trades) {
    const auto before = snapshot();
    trades_ = trades ? std::move(trades) : emptyTradeList();
    finish(before);
}

void ReplayEngine::addTrade(Trade trade) {
    const auto before = snapshot();
    trades_ = tradebook::addTrade(trades_, std::move(trade));
    finish(before);
}

void ReplayEngine::cancelTrade(const std::string& id) {
    const auto before = snapshot();
    trades_ = tradebook::cancelTrade(trades_, id);
    finish(before);
}

void ReplayEngine::closeTrade(const std::string& id, double price, std::int64_t time) {
    const auto before = snapshot();
    trades_ = tradebook::closeTrade(trades_, id, price, time);
    finish(before);
}

void ReplayEngine::updateTrade(const std::string& id, const TradeFields& fields) {
    const auto before = snapshot();
    trades_ = tradebook::updateTrade(trades_, id, fields);
    finish(before);
}

void ReplayEngine::deleteTrade(const std::string& id) {
    const auto before = snapshot();
    trades_ = tradebook::deleteTrade(trades_, id);
    finish(before);
}

// --- drawings ----------------------------------------------------------------------

void ReplayEngine::setDrawings(DrawingList list) {
    const auto before = snapshot();
    history_.setDrawings(std::move(list));
    finish(before);
}

void ReplayEngine::setDrawings(const std::function<DrawingList(const DrawingList&)>& change) {
    const auto before = snapshot();
    history_.setDrawings(change);
    finish(before);
}

void ReplayEngine::editDrawings(const DrawingList& shownEdited) {
    const auto before = snapshot();
    history_.setDrawings(storedFromShown(shownEdited));
    finish(before);
}

void ReplayEngine::undo() {
    const auto before = snapshot();
    history_.undo();
    finish(before);
}

void ReplayEngine::redo() {
    const auto before = snapshot();
    history_.redo();
    finish(before);
}

namespace {

std::string countOf(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

}  // namespace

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
        const bool single = w.trades + w.drawings == 1;
        out += (out.empty() ? "" : " ") + what + (single ? " belongs to " : " belong to ") +
               w.instrument + ".";
    }
    if (!out.empty()) {
        out += " Choose the instrument in the symbol menu to show them here.";
    }
    return out;
}

}  // namespace kvale
