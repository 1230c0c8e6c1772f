#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <optional>
#include <utility>

#include "core/trading/trade_book.h"

namespace kvale::tradebook {

namespace {

// What one bar does to one trade, judged on the trade's state before the bar.
enum class Outcome : unsigned char { None, Fill, StopLoss, TakeProfit };

// An outcome with the price it happens at.
struct Event {
    double price = 0;
    Outcome outcome = Outcome::None;
    // The bar opened between the levels and reached both: which came first is unknown.
    bool bothLevels = false;
};

// The prices a bar traded at. The open counts as traded even where a damaged bar puts
// it outside low … high. Taken once per bar, not once per trade.
struct Reach {
    double open;
    double low;
    double high;
};

Reach reachOf(const Candle& bar) {
    return {bar.open, std::min(bar.low, bar.open), std::max(bar.high, bar.open)};
}

// Whether the bar does anything to the trade: `outcomeOf` is not None. Kept apart and
// plain because it runs for every live trade on every step, and almost always says no.
inline bool touches(const Trade& trade, const Reach& r) {
    const bool isLong = trade.side == TradeSide::Long;
    if (trade.status == TradeStatus::Pending) {
        if (trade.orderType == OrderType::Limit) {
            return isLong ? r.low <= trade.entryPrice : r.high >= trade.entryPrice;
        }
        if (trade.orderType == OrderType::Stop) {
            return isLong ? r.high >= trade.entryPrice : r.low <= trade.entryPrice;
        }
        return false;
    }
    if (trade.status != TradeStatus::Open) {
        return false;
    }
    if (levelActive(trade.stopLoss) &&
        (isLong ? r.low <= *trade.stopLoss : r.high >= *trade.stopLoss)) {
        return true;
    }
    return levelActive(trade.takeProfit) &&
           (isLong ? r.high >= *trade.takeProfit : r.low <= *trade.takeProfit);
}

Event outcomeOf(const Trade& trade, const Reach& r) {
    // `down`: the price has to come down to the level.
    const auto reached = [&](double level, bool down) {
        return down ? r.low <= level : r.high >= level;
    };
    const auto atOpen = [&](double level, bool down) {
        return down ? r.open <= level : r.open >= level;
    };
    // A bar that opens past a level (a gap) never traded at the level: it is done at the
    // open, which is worse than the level for a stop and better for a limit or a target.
    const auto priceAt = [&](double level, bool down) {
        return down ? std::min(r.open, level) : std::max(r.open, level);
    };

    const bool isLong = trade.side == TradeSide::Long;
    if (trade.status == TradeStatus::Pending) {
        if (trade.orderType == OrderType::Market) {
            return {};
        }
        // A buy limit and a sell stop wait for the price to come down to them.
        const bool down = (trade.orderType == OrderType::Limit) == isLong;
        if (reached(trade.entryPrice, down)) {
            return {priceAt(trade.entryPrice, down), Outcome::Fill};
        }
        return {};
    }
    if (trade.status != TradeStatus::Open) {
        return {};
    }
    // A long's stop-loss is below it and its take-profit above; a short's the other way.
    const bool stop = levelActive(trade.stopLoss) && reached(*trade.stopLoss, isLong);
    const bool target = levelActive(trade.takeProfit) && reached(*trade.takeProfit, !isLong);
    if (stop && target) {
        // An open at or past a level met that level first. From an open between them the
        // bar cannot tell which came first; the stop-loss is taken, and the trade says so.
        const bool stopFirst = atOpen(*trade.stopLoss, isLong);
        if (!stopFirst && atOpen(*trade.takeProfit, !isLong)) {
            return {priceAt(*trade.takeProfit, !isLong), Outcome::TakeProfit};
        }
        return {priceAt(*trade.stopLoss, isLong), Outcome::StopLoss, !stopFirst};
    }
    if (stop) {
        return {priceAt(*trade.stopLoss, isLong), Outcome::StopLoss};
    }
    if (target) {
        return {priceAt(*trade.takeProfit, !isLong), Outcome::TakeProfit};
    }
    return {};
}

double pnlAt(const Trade& trade, double exitPrice) {
    const double move =
        trade.side == TradeSide::Long ? exitPrice - trade.entryPrice : trade.entryPrice - exitPrice;
    const double pnl = move * trade.qty;
    // New orders are bounded so that this stays finite; a record stored before that
    // bound could still overflow, and a stored result must stay a number.
    if (!std::isfinite(pnl)) {
        return std::isnan(pnl) ? 0 : std::copysign(std::numeric_limits<double>::max(), pnl);
    }
    return pnl;
}

void closeAt(Trade& trade, TradeStatus status, double price, std::int64_t time) {
    trade.status = status;
    trade.exitTime = time;
    trade.exitPrice = price;
    trade.pnl = pnlAt(trade, price);
}

// A position's risk is fixed when it fills; one without a stop then has none.
void recordInitialRisk(Trade& trade) {
    if (!trade.initialRisk && levelActive(trade.stopLoss)) {
        const double risk = std::abs(trade.entryPrice - *trade.stopLoss);
        if (risk > 0) {
            trade.initialRisk = risk;
        }
    }
}

// The exit minute counts only up to the exit price: past a stop or a target the
// position was no longer there to feel the rest of that minute.
void storeExcursion(Trade& trade) {
    PriceExtremes seen = trade.track.extremes();
    if (trade.exitPrice) {
        seen.take(*trade.exitPrice);
    }
    const Excursion e = excursionOf(trade.side, trade.entryPrice, seen);
    trade.mae = e.adverse;
    trade.mfe = e.favourable;
}

void noteSettled(Trade& trade, TradeStatus before) {
    if (before == TradeStatus::Pending && trade.status == TradeStatus::Open) {
        recordInitialRisk(trade);
        trade.track = ExcursionTrack{};
    } else if (before == TradeStatus::Open && trade.status != TradeStatus::Open) {
        storeExcursion(trade);
    }
}

void settle(Trade& trade, const Event& event, const Candle& bar) {
    switch (event.outcome) {
        case Outcome::None:
            break;
        case Outcome::Fill:
            trade.status = TradeStatus::Open;
            trade.entryTime = bar.time;
            trade.entryPrice = event.price;
            break;
        case Outcome::StopLoss:
            closeAt(trade, TradeStatus::ClosedSl, event.price, bar.time);
            trade.bothLevelsReached = event.bothLevels;
            break;
        case Outcome::TakeProfit:
            closeAt(trade, TradeStatus::ClosedTp, event.price, bar.time);
            break;
    }
}

// Copies the list only when some trade changes, so "nothing changed" stays pointer
// equality and the common case allocates nothing. `apply` sees each copy once, still
// in its old state, which keeps every trade judged on where it stood before.
template <typename Changes, typename Apply>
TradeList mapTrades(const TradeList& trades, const Changes& changes, const Apply& apply) {
    if (!trades) {
        return emptyTradeList();
    }
    const std::vector<Trade>& items = *trades;
    const auto first =
        std::find_if(items.begin(), items.end(), [&](const Trade& t) { return changes(t); });
    if (first == items.end()) {
        return trades;
    }
    auto next = std::make_shared<std::vector<Trade>>(items);
    for (auto it = next->begin() + std::distance(items.begin(), first); it != next->end(); ++it) {
        if (changes(*it)) {
            apply(*it);
        }
    }
    return next;
}

Trade withFields(Trade trade, const TradeFields& fields) {
    if (fields.entryPrice) {
        trade.entryPrice = *fields.entryPrice;
    }
    if (fields.stopLoss) {
        trade.stopLoss = fields.stopLoss;
    }
    if (fields.takeProfit) {
        trade.takeProfit = fields.takeProfit;
    }
    return trade;
}

}  // namespace

TradeList addTrade(const TradeList& trades, Trade trade) {
    auto next = std::make_shared<std::vector<Trade>>();
    if (trades) {
        next->reserve(trades->size() + 1);
        next->assign(trades->begin(), trades->end());
    }
    if (trade.status == TradeStatus::Open) {
        recordInitialRisk(trade);
    }
    next->push_back(std::move(trade));
    return next;
}

TradeList cancelTrade(const TradeList& trades, std::string_view id) {
    return mapTrades(
        trades, [&](const Trade& t) { return t.status == TradeStatus::Pending && t.id == id; },
        [](Trade& t) { t.status = TradeStatus::Cancelled; });
}

TradeList closeTrade(const TradeList& trades, std::string_view id, double price,
                     std::int64_t time) {
    // A manual close always counts as a take-profit, whatever its result.
    return mapTrades(
        trades, [&](const Trade& t) { return t.status == TradeStatus::Open && t.id == id; },
        [&](Trade& t) {
            closeAt(t, TradeStatus::ClosedTp, price, time);
            t.closedByHand = true;
            storeExcursion(t);
        });
}

TradeList updateTrade(const TradeList& trades, std::string_view id, const TradeFields& fields) {
    // Dragging a line reports the same value many times; an equal record is no change.
    return mapTrades(
        trades, [&](const Trade& t) { return t.id == id && withFields(t, fields) != t; },
        [&](Trade& t) { t = withFields(std::move(t), fields); });
}

TradeList deleteTrade(const TradeList& trades, std::string_view id) {
    if (!trades) {
        return emptyTradeList();
    }
    const auto hasId = [&](const Trade& t) { return t.id == id; };
    if (std::none_of(trades->begin(), trades->end(), hasId)) {
        return trades;
    }
    auto next = std::make_shared<std::vector<Trade>>();
    next->reserve(trades->size());
    std::copy_if(trades->begin(), trades->end(), std::back_inserter(*next),
                 [&](const Trade& t) { return !hasId(t); });
    return next;
}

TradeList evaluateTrades(const TradeList& trades, const Candle& bar) {
    const Reach reach = reachOf(bar);
    return mapTrades(
        trades, [&](const Trade& t) { return touches(t, reach); },
        [&](Trade& t) {
            const TradeStatus before = t.status;
            settle(t, outcomeOf(t, reach), bar);
            noteSettled(t, before);
        });
}

namespace {

// The minutes one evaluation reveals. Every trade that was open before them and meets
// them all without settling (the common case, and every trade of a long jump) widens
// its excursion by the same extremes, so they are taken once, by the first such trade
// in the pass it makes anyway: the minutes are read from memory no more often than
// before excursions were kept.
struct RevealedMinutes {
    const Candle* first;
    const Candle* last;
    std::optional<PriceExtremes> whole;
};

// The first minute that fills or settles the trade, or the end. The minutes an open
// trade meets before that widen its excursion.
const Candle* findOutcome(const Trade& trade, const Candle* from, RevealedMinutes& minutes) {
    const auto settles = [&](const Candle& c) { return touches(trade, reachOf(c)); };
    if (trade.status != TradeStatus::Open) {
        return std::find_if(from, minutes.last, settles);
    }
    PriceExtremes& seen = trade.track.extremes();
    if (from == minutes.first && minutes.whole) {
        const Candle* hit = std::find_if(from, minutes.last, settles);
        if (hit == minutes.last) {
            seen.take(minutes.whole->low);
            seen.take(minutes.whole->high);
            return hit;
        }
        for (const Candle* c = from; c != hit; ++c) {
            seen.take(*c);
        }
        return hit;
    }
    PriceExtremes met;
    const Candle* c = from;
    for (; c != minutes.last && !settles(*c); ++c) {
        met.take(*c);
    }
    if (from == minutes.first && c == minutes.last) {
        minutes.whole = met;
    }
    if (c != from) {
        seen.take(met.low);
        seen.take(met.high);
    }
    return c;
}

// Plays the minutes after the trade's last event (its placement or its fill) against
// it, in time order, until it is settled or the minutes run out. True when it changed.
bool playMinutes(Trade& trade, RevealedMinutes& minutes) {
    const Candle* first = minutes.first;
    const Candle* last = minutes.last;
    bool changed = false;
    while (trade.status == TradeStatus::Pending || trade.status == TradeStatus::Open) {
        // A trade never learns from a minute at or before the one it was placed or
        // filled on: those were already on screen when it was made.
        const Candle* from =
            std::upper_bound(first, last, trade.entryTime,
                             [](std::int64_t t, const Candle& c) { return t < c.time; });
        const Candle* hit = findOutcome(trade, from, minutes);
        if (hit == last) {
            break;
        }
        const TradeStatus before = trade.status;
        settle(trade, outcomeOf(trade, reachOf(*hit)), *hit);
        noteSettled(trade, before);
        changed = true;
    }
    return changed;
}

}  // namespace

TradeList evaluateMinutes(const TradeList& trades, const Candle* first, std::size_t count,
                          std::string_view instrument) {
    if (!trades || count == 0) {
        return trades ? trades : emptyTradeList();
    }
    const Candle* last = first + count;
    std::shared_ptr<std::vector<Trade>> next;
    RevealedMinutes revealed{first, last, std::nullopt};
    for (std::size_t i = 0; i < trades->size(); ++i) {
        const Trade& t = (*trades)[i];
        if ((t.status != TradeStatus::Pending && t.status != TradeStatus::Open) ||
            !belongsTo(t, instrument) || t.entryTime >= last[-1].time) {
            continue;
        }
        // Made on the listed record, so that the copy below and the record share it.
        t.track.extremes();
        Trade played = t;
        if (!playMinutes(played, revealed)) {
            continue;
        }
        if (!next) {
            next = std::make_shared<std::vector<Trade>>(*trades);
        }
        (*next)[i] = std::move(played);
    }
    return next ? TradeList(std::move(next)) : trades;
}

}  // namespace kvale::tradebook
