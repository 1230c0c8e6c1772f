#include "core/replay/replay_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "core/store/workspace.h"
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
    Timeframe tf;
    bool playing;
    double speed;
    int barsVisible;
    std::size_t seriesLength;
    const void* trades;
    const void* drawings;
    std::uint64_t instrumentVersion;
    std::int64_t replayIndex;
    std::int64_t startIdx;
    bool canUndo;
    bool canRedo;
};

ReplayEngine::Snapshot ReplayEngine::snapshot() const {
    return Snapshot{base_.get(),        tf_,
                    playing_,           speed_,
                    barsVisible_,       tfSeries_->size(),
                    trades_.get(),      drawings().get(),
                    instrumentVersion_, replayIndex_,
                    startIdx_,          canUndo(),
                    canRedo()};
}

ReplayEngine::ReplayEngine(KeyValueStore* store)
    : store_(store), base_(emptySeries()), tfSeries_(emptySeries()), trades_(emptyTradeList()) {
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

void ReplayEngine::evaluateIfMoved() {
    const auto& series = *tfSeries_;
    if (replayIndex_ < 0 || replayIndex_ >= static_cast<std::int64_t>(series.size()) ||
        replayIndex_ == lastEvaluatedIndex_) {
        return;
    }
    trades_ = tradebook::evaluateTrades(trades_, series[static_cast<std::size_t>(replayIndex_)]);
    lastEvaluatedIndex_ = replayIndex_;
}

std::int64_t ReplayEngine::lowerBound(const CandleSeries& series, std::int64_t time) const {
    auto it = std::lower_bound(series.begin(), series.end(), time,
                               [](const Candle& c, std::int64_t t) { return c.time < t; });
    if (it == series.end()) {
        return static_cast<std::int64_t>(series.size()) - 1;
    }
    return it - series.begin();
}

void ReplayEngine::remapTimeframe() {
    if (base_->empty() || remembered_ == tf_) {
        return;
    }
    const Timeframe old = remembered_;
    remembered_ = tf_;
    const CandleSeries* oldSeries = base_.get();
    if (auto it = cache_.find(old); it != cache_.end() && it->second) {
        oldSeries = it->second.get();
    }
    const auto& series = *tfSeries_;
    if (replayIndex_ < 0 || replayIndex_ >= static_cast<std::int64_t>(oldSeries->size())) {
        replayIndex_ = static_cast<std::int64_t>(series.size()) - 1;
        return;
    }
    const std::int64_t t = (*oldSeries)[static_cast<std::size_t>(replayIndex_)].time;
    const std::int64_t k = lowerBound(series, t);
    replayIndex_ = k;
    startIdx_ = std::max<std::int64_t>(0, k - barsVisible_ / 2);
}

void ReplayEngine::followReplay(std::int64_t k, int n) {
    if (k - startIdx_ > n - 4) {
        // The product is formed in double precision first: 90 × 0.7 floors to 62.
        const auto offset = static_cast<std::int64_t>(std::floor(n * 0.7));
        startIdx_ = std::max<std::int64_t>(0, k - offset);
    }
}

void ReplayEngine::writeWorkspace() {
    if (store_ == nullptr) {
        return;
    }
    // A write that cannot be made (even for want of memory) is skipped: the store
    // keeps its previous document, says so through its status, and the next change
    // tries again.
    try {
        if (!keepBeforeWrite_.empty()) {
            if (!store_->set(keptKeyName(workspaceKey), keepBeforeWrite_)) {
                return;
            }
            keepBeforeWrite_.clear();
            keepBeforeWrite_.shrink_to_fit();
        }
        store_->set(workspaceKey, serializeWorkspace(*drawings(), *trades_, instrument_,
                                                     extras_.empty() ? nullptr : &extras_));
    } catch (const std::exception&) {
    }
}

void ReplayEngine::finish(const Snapshot& before) {
    if (base_.get() != before.base || tf_ != before.tf) {
        deriveSeries();
    }
    evaluateIfMoved();
    const std::int64_t indexBeforeRemap = replayIndex_;
    remapTimeframe();
    if (replayIndex_ != indexBeforeRemap) {
        evaluateIfMoved();
    }

    if (playing_ &&
        (!before.playing || speed_ != before.speed || tfSeries_->size() != before.seriesLength ||
         barsVisible_ != before.barsVisible)) {
        ++timerGeneration_;
    }

    if (trades_.get() != before.trades || drawings().get() != before.drawings ||
        instrumentVersion_ != before.instrumentVersion) {
        writeWorkspace();
    }

    ChangeSet changed = 0;
    if (replayIndex_ != before.replayIndex) {
        changed |= change::position;
    }
    if (base_.get() != before.base || tf_ != before.tf) {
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

void ReplayEngine::tick() {
    const auto before = snapshot();
    if (replayIndex_ + 1 >= static_cast<std::int64_t>(tfSeries_->size())) {
        playing_ = false;
    } else {
        ++replayIndex_;
        followReplay(replayIndex_, barsVisible_);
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
    replayIndex_ = 0;
    startIdx_ = 0;
    lastEvaluatedIndex_ = -1;
    // A reload keeps the same pointer only when the caller hands the same series back;
    // the series must still be derived afresh for the new data.
    deriveSeries();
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
    if (replayIndex_ + 1 < static_cast<std::int64_t>(tfSeries_->size())) {
        ++replayIndex_;
        followReplay(replayIndex_, barsVisible_);
    }
    finish(before);
}

void ReplayEngine::prev() {
    const auto before = snapshot();
    const std::int64_t k = std::max<std::int64_t>(0, replayIndex_ - 1);
    if (k < startIdx_) {
        startIdx_ = std::max<std::int64_t>(0, k - 5);
    }
    replayIndex_ = k;
    finish(before);
}

void ReplayEngine::reset() {
    const auto before = snapshot();
    playing_ = false;
    replayIndex_ = 0;
    startIdx_ = 0;
    finish(before);
}

void ReplayEngine::play() {
    const auto before = snapshot();
    if (replayIndex_ + 1 < static_cast<std::int64_t>(tfSeries_->size())) {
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
    const auto& series = *tfSeries_;
    const std::int64_t k = series.empty() ? 0 : lowerBound(series, time);
    replayIndex_ = k;
    startIdx_ = std::max<std::int64_t>(0, k - barsVisible_ / 2);
    finish(before);
}

void ReplayEngine::gotoReplayPos() {
    const auto before = snapshot();
    const auto offset = static_cast<std::int64_t>(std::floor(barsVisible_ * 0.7));
    startIdx_ = std::max<std::int64_t>(0, replayIndex_ - offset);
    finish(before);
}

void ReplayEngine::setBarsVisible(int n) {
    const auto before = snapshot();
    barsVisible_ = std::clamp(n, minBars, maxBars);
    followReplay(replayIndex_, barsVisible_);
    finish(before);
}

void ReplayEngine::setStartIdx(std::int64_t i) {
    const auto before = snapshot();
    startIdx_ = i;
    finish(before);
}

void ReplayEngine::setView(int barsVisible, std::int64_t startIdx) {
    const auto before = snapshot();
    barsVisible_ = std::clamp(barsVisible, minBars, maxBars);
    startIdx_ = startIdx;
    finish(before);
}

void ReplayEngine::setReplayIndex(std::int64_t i) {
    const auto before = snapshot();
    replayIndex_ = i;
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

}  // namespace kvale
