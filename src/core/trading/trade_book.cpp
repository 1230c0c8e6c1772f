#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <utility>

#include "core/trading/trade_book.h"

namespace kvale::tradebook {

namespace {

// What one bar does to one trade, judged on the trade's state before the bar.
enum class Outcome : unsigned char { None, Fill, StopLoss, TakeProfit };

Outcome outcomeOf(const Trade& trade, const Candle& bar) {
    const bool isLong = trade.side == TradeSide::Long;
    if (trade.status == TradeStatus::Pending) {
        bool reached = false;
        if (trade.orderType == OrderType::Limit) {
            reached = isLong ? bar.low <= trade.entryPrice : bar.high >= trade.entryPrice;
        } else if (trade.orderType == OrderType::Stop) {
            reached = isLong ? bar.high >= trade.entryPrice : bar.low <= trade.entryPrice;
        }
        return reached ? Outcome::Fill : Outcome::None;
    }
    if (trade.status != TradeStatus::Open) {
        return Outcome::None;
    }
    // The stop-loss is tested first so that it wins when one bar reaches both levels.
    if (levelActive(trade.stopLoss)) {
        if (isLong ? bar.low <= *trade.stopLoss : bar.high >= *trade.stopLoss) {
            return Outcome::StopLoss;
        }
    }
    if (levelActive(trade.takeProfit)) {
        if (isLong ? bar.high >= *trade.takeProfit : bar.low <= *trade.takeProfit) {
            return Outcome::TakeProfit;
        }
    }
    return Outcome::None;
}

double pnlAt(const Trade& trade, double exitPrice) {
    const double move =
        trade.side == TradeSide::Long ? exitPrice - trade.entryPrice : trade.entryPrice - exitPrice;
    return move * trade.qty;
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

void settle(Trade& trade, Outcome outcome, const Candle& bar) {
    switch (outcome) {
        case Outcome::None:
            break;
        case Outcome::Fill:
            trade.status = TradeStatus::Open;
            trade.entryTime = bar.time;
            break;
        case Outcome::StopLoss:
            closeAt(trade, TradeStatus::ClosedSl, *trade.stopLoss, bar.time);
            break;
        case Outcome::TakeProfit:
            closeAt(trade, TradeStatus::ClosedTp, *trade.takeProfit, bar.time);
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
    return mapTrades(
        trades, [&](const Trade& t) { return outcomeOf(t, bar) != Outcome::None; },
        [&](Trade& t) {
            const TradeStatus before = t.status;
            settle(t, outcomeOf(t, bar), bar);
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
    const auto settles = [&](const Candle& c) { return outcomeOf(trade, c) != Outcome::None; };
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
        settle(trade, outcomeOf(trade, *hit), *hit);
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
