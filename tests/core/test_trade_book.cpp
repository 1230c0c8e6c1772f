/*
 * Tests the trade-book functions. Each one takes a shared TradeList and returns either that same
 * list, when nothing applies, or a new one, leaving the old list intact. evaluateTrades plays one
 * bar against pending orders and open positions. evaluateMinutes plays a run of minutes, filtered
 * by placement time and instrument, and closeTrade, cancelTrade, updateTrade, addTrade and
 * deleteTrade act by id. The helpers filled and closed rebuild the fields a fill or an exit must
 * set, so whole records can be compared, and pointer equality is how an unchanged list is
 * recognised.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"
#include "core/trading/trade_book.h"

namespace kvale {
namespace {

using tradebook::addTrade;
using tradebook::cancelTrade;
using tradebook::closeTrade;
using tradebook::deleteTrade;
using tradebook::evaluateTrades;
using tradebook::updateTrade;

// Placement time in seconds; the bar times sit one and two minutes after it, so every test bar
// falls after an order's entryTime.
constexpr std::int64_t placedAt = 1'700'000'000;
constexpr std::int64_t barTime = placedAt + 60;
constexpr std::int64_t nextBarTime = barTime + 60;

// Lets a case give either level alone; an absent level and a level of 0 are different values, and
// both reach the Trade as given.
struct Levels {
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
};

// Every trade gets placedAt as its entry time, which evaluateMinutes compares minutes against; qty
// defaults to 1, so most expected pnl values are the plain price difference.
Trade makeTrade(std::string id, TradeSide side, OrderType type, TradeStatus status, double entry,
                Levels levels = {}, double qty = 1) {
    Trade t;
    t.id = std::move(id);
    t.side = side;
    t.orderType = type;
    t.status = status;
    t.entryTime = placedAt;
    t.entryPrice = entry;
    t.stopLoss = levels.stopLoss;
    t.takeProfit = levels.takeProfit;
    t.qty = qty;
    return t;
}

Trade pending(TradeSide side, OrderType type, double entry, Levels levels = {}) {
    return makeTrade("t_pending", side, type, TradeStatus::Pending, entry, levels);
}

Trade position(TradeSide side, double entry, Levels levels, double qty = 1) {
    return makeTrade("t_open", side, OrderType::Market, TradeStatus::Open, entry, levels, qty);
}

// A bar that opens halfway between its low and high unless told otherwise; an open past
// an order or a level is how a bar gaps through it.
Candle makeBar(std::int64_t time, double low, double high, std::optional<double> open = {}) {
    // With the default open, a bar of 97 to 106 opens at 101.5, between a bracket's 98 and 105, so
    // neither level counts as gapped.
    return Candle{time, open.value_or((low + high) / 2), high, low, high, 0};
}

TradeList listOf(std::vector<Trade> trades) {
    // Tests compare TradeList pointers to tell a returned original list from a newly built one.
    return std::make_shared<const std::vector<Trade>>(std::move(trades));
}

// A fill with a stop-loss fixes the position's risk.
Trade filled(Trade t, std::int64_t time, std::optional<double> at = {}) {
    t.status = TradeStatus::Open;
    t.entryTime = time;
    t.entryPrice = at.value_or(t.entryPrice);
    if (levelActive(t.stopLoss)) {
        t.initialRisk = std::abs(t.entryPrice - *t.stopLoss);
    }
    return t;
}

Trade bothLevels(Trade t) {
    t.bothLevelsReached = true;
    return t;
}

// Closed with no minute met in between: the excursion spans the entry and the exit only.
Trade closed(Trade t, TradeStatus status, double price, double pnl, std::int64_t time) {
    t.status = status;
    t.exitPrice = price;
    t.exitTime = time;
    t.pnl = pnl;
    PriceExtremes seen;
    seen.take(price);
    const Excursion e = excursionOf(t.side, t.entryPrice, seen);
    t.mae = e.adverse;
    t.mfe = e.favourable;
    return t;
}

using enum TradeSide;

// One trade against one bar. `expected` empty means the bar leaves it alone, in which
// case the very same list must come back.
struct BarCase {
    const char* name;
    Trade trade;
    Candle bar;
    std::optional<Trade> expected;
};

TEST(TradeBookEvaluate, OneTradeAgainstOneBar) {
    constexpr double limitPrice = 100;
    constexpr double takeProfitAboveBar = 101;
    // Its take-profit at 101 lies inside the fill bar 99.9 to 106, yet the expected result is only
    // a fill: no level is tested on the bar that filled the order.
    const Trade longLimit = pending(Long, OrderType::Limit, limitPrice, {{}, takeProfitAboveBar});
    // A short stop fills when the low reaches its price and a short limit when the high does; a
    // long stop fills on the high and a long limit on the low.
    const Trade shortStop = pending(Short, OrderType::Stop, 95);
    const Trade shortLimit = pending(Short, OrderType::Limit, 105);
    const Trade longStop = pending(Long, OrderType::Stop, 110);
    // Stop 98 and take-profit 105 on entry 100: pnl is exit − 100, e.g. 105 gives 5 and a gap open
    // of 96 gives −4.
    const Trade longBracket = position(Long, 100, {98, 105});
    // Short with qty 3: pnl is (100 − exit) × 3, so 95 gives 15, 102 gives −6 and a gap open of 93
    // gives 21.
    const Trade shortBracketQty3 = position(Short, 100, {102, 95}, 3);
    // A long whose stop sits above its entry: reaching 105 still closes it as a stop-loss, with
    // pnl +5.
    const Trade longStopAboveEntry = position(Long, 100, {105, {}});
    // Levels of 0 are present but never trigger, even on a bar from −1 to 1e9.
    const Trade zeroLevels = position(Long, 100, {0, 0});
    const Trade noLevels = position(Short, 100, {});
    // A stop of −5 is a live level: a bar down to −6 closes it at −5, and pnl is −5 − 1 = −6.
    const Trade negativeStop = position(Long, 1, {-5, {}});

    // (1e300 − 1) × 1e10 overflows a double, and the expected pnl is the largest finite double
    // rather than infinity. The open of 5 is below the take-profit, so the exit is at the level
    // itself.
    const Trade legacyHugeQty = position(Long, 1, {{}, 1e300}, 1e10);

    // When one bar reaches both levels from an open between them, the stop-loss is taken and
    // bothLevelsReached set. An open at or beyond either level decides the exit at that open
    // instead, without the mark; e.g. an open of 106 past 105 gives pnl 6.
    const std::vector<BarCase> cases = {
        // Inside the bar's range: at the order's own price.
        {"long limit above the low stays pending", longLimit, makeBar(barTime, 100.5, 102), {}},
        {"long limit fills at its price; take-profit waits for the next bar", longLimit,
         makeBar(barTime, 99.9, 106), filled(longLimit, barTime)},
        {"long limit fills when the low touches it", longLimit, makeBar(barTime, 100, 100.5),
         filled(longLimit, barTime)},
        {"short stop fills when the low touches it", shortStop, makeBar(barTime, 95, 97),
         filled(shortStop, barTime)},
        {"short stop above the low stays", shortStop, makeBar(barTime, 95.01, 97), {}},
        {"short limit fills when the high touches it", shortLimit, makeBar(barTime, 100, 105),
         filled(shortLimit, barTime)},
        {"long stop fills when the high touches it", longStop, makeBar(barTime, 100, 110),
         filled(longStop, barTime)},
        {"long stop below the high stays", longStop, makeBar(barTime, 100, 109.99), {}},
        {"a pending market order is not a price order",
         pending(Long, OrderType::Market, 100),
         makeBar(barTime, 50, 150),
         {}},
        {"long take-profit", longBracket, makeBar(barTime, 99, 105),
         closed(longBracket, TradeStatus::ClosedTp, 105, 5, barTime)},
        {"long stop-loss", longBracket, makeBar(barTime, 97.5, 101),
         closed(longBracket, TradeStatus::ClosedSl, 98, -2, barTime)},
        {"long between its levels stays open", longBracket, makeBar(barTime, 98.01, 104.99), {}},
        {"short take-profit with quantity 3", shortBracketQty3, makeBar(barTime, 94, 101),
         closed(shortBracketQty3, TradeStatus::ClosedTp, 95, 15, barTime)},
        {"short stop-loss with quantity 3", shortBracketQty3, makeBar(barTime, 99, 102),
         closed(shortBracketQty3, TradeStatus::ClosedSl, 102, -6, barTime)},

        // Gaps: the bar opened past the order or level, which is done at the open, the
        // worse price for a stop, the better one for a limit or a take-profit.
        {"long stop gapped through fills at the higher open", longStop,
         makeBar(barTime, 111, 115, 112), filled(longStop, barTime, 112)},
        {"short stop gapped through fills at the lower open", shortStop,
         makeBar(barTime, 92, 94, 93.5), filled(shortStop, barTime, 93.5)},
        {"long limit gapped through fills at the lower open", longLimit,
         makeBar(barTime, 97, 99, 98), filled(longLimit, barTime, 98)},
        {"short limit gapped through fills at the higher open", shortLimit,
         makeBar(barTime, 106, 108, 107), filled(shortLimit, barTime, 107)},
        {"long stop-loss gapped through exits at the open", longBracket,
         makeBar(barTime, 95, 97, 96), closed(longBracket, TradeStatus::ClosedSl, 96, -4, barTime)},
        {"short stop-loss gapped through exits at the open", shortBracketQty3,
         makeBar(barTime, 103, 106, 104),
         closed(shortBracketQty3, TradeStatus::ClosedSl, 104, -12, barTime)},
        {"long take-profit gapped through exits at the open", longBracket,
         makeBar(barTime, 106, 108, 107),
         closed(longBracket, TradeStatus::ClosedTp, 107, 7, barTime)},
        {"short take-profit gapped through exits at the open", shortBracketQty3,
         makeBar(barTime, 92, 94, 93),
         closed(shortBracketQty3, TradeStatus::ClosedTp, 93, 21, barTime)},

        // Levels exactly at the open: done at the level, which traded.
        {"long stop at the open", longStop, makeBar(barTime, 109, 111, 110),
         filled(longStop, barTime)},
        {"long limit at the open", longLimit, makeBar(barTime, 99, 101, 100),
         filled(longLimit, barTime)},
        {"stop-loss at the open", longBracket, makeBar(barTime, 97.5, 99, 98),
         closed(longBracket, TradeStatus::ClosedSl, 98, -2, barTime)},
        {"take-profit at the open", longBracket, makeBar(barTime, 104, 106, 105),
         closed(longBracket, TradeStatus::ClosedTp, 105, 5, barTime)},

        // One bar reaching both levels.
        {"long: from an open between them the stop-loss is taken and marked", longBracket,
         makeBar(barTime, 97, 106),
         bothLevels(closed(longBracket, TradeStatus::ClosedSl, 98, -2, barTime))},
        {"short: likewise", shortBracketQty3, makeBar(barTime, 94, 102),
         bothLevels(closed(shortBracketQty3, TradeStatus::ClosedSl, 102, -6, barTime))},
        {"an open at the stop-loss decides: no mark", longBracket, makeBar(barTime, 97, 106, 98),
         closed(longBracket, TradeStatus::ClosedSl, 98, -2, barTime)},
        {"an open past the take-profit decides: no mark", longBracket,
         makeBar(barTime, 97, 107, 106),
         closed(longBracket, TradeStatus::ClosedTp, 106, 6, barTime)},
        {"an open past the stop-loss decides: no mark", shortBracketQty3,
         makeBar(barTime, 94, 104, 103),
         closed(shortBracketQty3, TradeStatus::ClosedSl, 103, -9, barTime)},

        // Records as older versions stored them.
        {"long stop-loss above entry closes with a profit", longStopAboveEntry,
         makeBar(barTime, 104, 106),
         closed(longStopAboveEntry, TradeStatus::ClosedSl, 105, 5, barTime)},
        {"a result too large for a double stays a number", legacyHugeQty,
         makeBar(barTime, 1, 1e300, 5),
         closed(legacyHugeQty, TradeStatus::ClosedTp, 1e300, std::numeric_limits<double>::max(),
                barTime)},
        {"levels of 0 never trigger", zeroLevels, makeBar(barTime, -1, 1e9), {}},
        {"no levels: stays open", noLevels, makeBar(barTime, 1, 1e9), {}},
        {"a negative stop-loss counts", negativeStop, makeBar(barTime, -6, 2),
         closed(negativeStop, TradeStatus::ClosedSl, -5, -6, barTime)},
        {"closed trades are final",
         closed(longBracket, TradeStatus::ClosedTp, 105, 5, placedAt),
         makeBar(barTime, 1, 1e9),
         {}},
        {"cancelled orders are final",
         makeTrade("t_c", Long, OrderType::Limit, TradeStatus::Cancelled, 100),
         makeBar(barTime, 1, 1e9),
         {}},
    };

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh single-trade list, so pointer comparison shows whether
        // evaluateTrades built a new one.
        const TradeList before = listOf({c.trade});
        const TradeList after = evaluateTrades(before, c.bar);
        if (!c.expected) {
            // No change must hand back the same shared list, not an equal copy.
            EXPECT_EQ(after, before);
            continue;
        }
        // A change must produce a new list while the shared original keeps its old trade, checked
        // two lines below.
        ASSERT_NE(after, before);
        ASSERT_EQ(after->size(), 1u);
        EXPECT_EQ(after->front(), *c.expected);
        EXPECT_EQ(before->front(), c.trade) << "the old list must stay as it was";
    }
}

// Walks one order through three calls: a bar that does not reach the limit, a bar that fills it
// while its high of 104 passes the take-profit of 103, and a later bar from which the take-profit
// closes it with pnl 103 − 100 = 3.
TEST(TradeBookEvaluate, FilledOrderIsTestedFromTheNextBarOn) {
    constexpr double limitPrice = 100;
    constexpr double takeProfit = 103;
    const Trade order = pending(Long, OrderType::Limit, limitPrice, {{}, takeProfit});

    TradeList trades = listOf({order});
    // This bar is at placedAt itself and stays above the limit of 100.
    trades = evaluateTrades(trades, makeBar(barTime - 60, 100.5, 101));
    ASSERT_EQ(trades->size(), 1u);
    EXPECT_EQ(trades->front().status, TradeStatus::Pending);

    trades = evaluateTrades(trades, makeBar(barTime, 99.9, 104));
    ASSERT_EQ(trades->size(), 1u);
    EXPECT_EQ(trades->front(), filled(order, barTime));

    trades = evaluateTrades(trades, makeBar(nextBarTime, 101, 103));
    ASSERT_EQ(trades->size(), 1u);
    EXPECT_EQ(trades->front(),
              closed(filled(order, barTime), TradeStatus::ClosedTp, takeProfit, 3, nextBarTime));
}

// Minutes played in time order: each trade meets only the minutes after its placement
// (or its fill), whatever the order of the calls that reveal them.
TEST(TradeBookEvaluate, MinutesAfterPlacementInTimeOrder) {
    constexpr std::int64_t m0 = placedAt;  // the minute the orders were placed on
    // The first two minutes reach every level of both trades but lie at or before placement, so
    // they must change nothing. The short held at 100 with levels 105 and 95 is reached only
    // there.
    const std::vector<Candle> minutes = {
        makeBar(m0 - 60, 90, 120),  // before placement: reaches everything, counts for nothing
        makeBar(m0, 90, 120),       // the placement minute itself: likewise
        makeBar(m0 + 60, 101, 102),
        makeBar(m0 + 120, 99.5, 101),  // the limit at 100 fills here
        makeBar(m0 + 180, 101, 101.5),
        makeBar(m0 + 240, 97, 101),  // the stop-loss at 98 is reached here
    };
    // Limit 100, stop 98, take-profit 110: it fills on the m0 + 120 minute (low 99.5) and stops
    // out on m0 + 240 (low 97), with pnl 98 − 100 = −2.
    const Trade order = pending(Long, OrderType::Limit, 100, {98, 110});
    const Trade held = position(Short, 100, {105, 95});
    struct Row {
        const char* name;
        Trade trade;
        std::string_view instrument;
        std::optional<Trade> expected;
    };
    // order itself keeps its default instrument and is still tested against these minutes, while a
    // different instrument name keeps the trade out.
    Trade otherInstrument = order;
    otherInstrument.instrument = "EURUSD";
    Trade ownInstrument = order;
    ownInstrument.instrument = "XAUUSD";
    // Placed on the last minute, so no minute after its placement is in the list.
    Trade placedLater = order;
    placedLater.entryTime = m0 + 240;
    // Between the fill and the stop the position saw 101.5 at best (m0 + 180).
    const auto withExcursion = [](Trade t) {
        t.mfe = 1.5;
        return t;
    };
    const Row rows[] = {
        {"fill, then the stop-loss on a later minute", order, "XAUUSD",
         withExcursion(closed(filled(order, m0 + 120), TradeStatus::ClosedSl, 98, -2, m0 + 240))},
        {"a trade of the instrument", ownInstrument, "XAUUSD",
         withExcursion(
             closed(filled(ownInstrument, m0 + 120), TradeStatus::ClosedSl, 98, -2, m0 + 240))},
        {"another instrument's trade is not tested", otherInstrument, "XAUUSD", std::nullopt},
        {"placed on the last minute: nothing after it yet", placedLater, "XAUUSD", std::nullopt},
        {"untouched levels", held, "XAUUSD", std::nullopt},
    };
    // As with evaluateTrades, an untouched list must come back as the same pointer.
    for (const Row& row : rows) {
        const TradeList trades = listOf({row.trade});
        const TradeList after =
            tradebook::evaluateMinutes(trades, minutes.data(), minutes.size(), row.instrument);
        if (row.expected) {
            ASSERT_EQ(after->size(), 1u) << row.name;
            EXPECT_EQ(after->front(), *row.expected) << row.name;
        } else {
            EXPECT_EQ(after, trades) << row.name;  // the very same list
        }
    }
    // Played one minute at a time, the result is the same as all at once.
    TradeList stepwise = listOf({order});
    for (const Candle& c : minutes) {
        // Each call sees one minute; the trade's own times, not the call boundaries, decide which
        // minutes count.
        stepwise = tradebook::evaluateMinutes(stepwise, &c, 1, "XAUUSD");
    }
    ASSERT_EQ(stepwise->size(), 1u);
    EXPECT_EQ(stepwise->front(), rows[0].expected);
}

// Bar 98 to 105: t_a's limit at 90 is out of reach, t_b's short limit at 104 fills, t_c's stop at
// 99 closes with −1, and t_d has no levels. The output keeps the list order and the records that
// did not change.
TEST(TradeBookEvaluate, MixedListKeepsOrderAndUntouchedRecords) {
    const Trade stays = makeTrade("t_a", Long, OrderType::Limit, TradeStatus::Pending, 90);
    const Trade fills = makeTrade("t_b", Short, OrderType::Limit, TradeStatus::Pending, 104);
    const Trade closes =
        makeTrade("t_c", Long, OrderType::Market, TradeStatus::Open, 100, {99, {}});
    const Trade untouched = makeTrade("t_d", Short, OrderType::Stop, TradeStatus::Open, 100, {});
    const TradeList before = listOf({stays, fills, closes, untouched});

    const TradeList after = evaluateTrades(before, makeBar(barTime, 98, 105));

    ASSERT_NE(after, before);
    const std::vector<Trade> expected = {stays, filled(fills, barTime),
                                         closed(closes, TradeStatus::ClosedSl, 99, -1, barTime),
                                         untouched};
    EXPECT_EQ(*after, expected);
    // The input list is left intact.
    EXPECT_EQ(*before, (std::vector<Trade>{stays, fills, closes, untouched}));
}

// Stored as a take-profit so that older readers keep working, and marked as a close
// by hand so that it is never shown as one.
TEST(TradeBookOperations, ClosesByHandAlwaysAsTakeProfit) {
    // A close by hand at 1990 gives the long with qty 2 a pnl of (1990 − 2000) × 2 = −20 and the
    // short with qty 0.5 a pnl of (2000 − 1990) × 0.5 = 5. Both get ClosedTp and closedByHand, and
    // the long's levels stay as they were.
    const Trade longTrade =
        makeTrade("t_l", Long, OrderType::Market, TradeStatus::Open, 2000, {1950, 2100}, 2);
    const Trade shortTrade =
        makeTrade("t_s", Short, OrderType::Limit, TradeStatus::Open, 2000, {}, 0.5);
    TradeList trades = listOf({longTrade, shortTrade});

    trades = closeTrade(trades, "t_l", 1990, barTime);
    trades = closeTrade(trades, "t_s", 1990, nextBarTime);

    Trade longClosed = closed(longTrade, TradeStatus::ClosedTp, 1990, -20, barTime);
    Trade shortClosed = closed(shortTrade, TradeStatus::ClosedTp, 1990, 5, nextBarTime);
    longClosed.closedByHand = shortClosed.closedByHand = true;
    ASSERT_EQ(trades->size(), 2u);
    EXPECT_EQ((*trades)[0], longClosed);
    EXPECT_EQ((*trades)[1], shortClosed);
    // closedByHand decides the shown reason over the take-profit status.
    EXPECT_EQ(closeReasonText((*trades)[0]), "Closed");
}

TEST(TradeBookOperations, CancelOnlyTouchesPendingTradesWithTheId) {
    const Trade order = makeTrade("t_x", Long, OrderType::Stop, TradeStatus::Pending, 100);
    const Trade sameIdOpen = makeTrade("t_x", Long, OrderType::Market, TradeStatus::Open, 100);
    const Trade other = makeTrade("t_y", Long, OrderType::Limit, TradeStatus::Pending, 100);

    // Only the pending t_x becomes Cancelled; the open record sharing its id is left alone, and no
    // exit time, price or pnl is set.
    const TradeList after = cancelTrade(listOf({order, sameIdOpen, other}), "t_x");

    Trade cancelled = order;
    cancelled.status = TradeStatus::Cancelled;
    ASSERT_EQ(*after, (std::vector<Trade>{cancelled, sameIdOpen, other}));
    EXPECT_FALSE(after->front().exitTime || after->front().exitPrice || after->front().pnl);
}

TEST(TradeBookOperations, UpdateReplacesGivenFieldsOnEveryTradeWithTheId) {
    const Trade openLong =
        makeTrade("t_x", Long, OrderType::Market, TradeStatus::Open, 100, {98, {}});
    const Trade closedTwin =
        closed(makeTrade("t_x", Long, OrderType::Market, TradeStatus::Open, 100, {98, 110}),
               TradeStatus::ClosedSl, 98, -2, barTime);
    const Trade other =
        makeTrade("t_y", Short, OrderType::Market, TradeStatus::Open, 100, {101, {}});

    // A stop-loss dragged above the price: stored as is, nothing closes until a bar is played.
    TradeFields fields;
    fields.stopLoss = 150;
    fields.takeProfit = 0;
    // Applies to every record with t_x, the closed one included; t_y is untouched.
    const TradeList after = updateTrade(listOf({openLong, closedTwin, other}), "t_x", fields);

    Trade expectedOpen = openLong;
    expectedOpen.stopLoss = 150;
    expectedOpen.takeProfit = 0;
    Trade expectedClosed = closedTwin;
    expectedClosed.stopLoss = 150;
    expectedClosed.takeProfit = 0;
    ASSERT_EQ(*after, (std::vector<Trade>{expectedOpen, expectedClosed, other}));
    EXPECT_TRUE((*after)[0].takeProfit.has_value()) << "a level of 0 stays present";

    TradeFields entryOnly;
    entryOnly.entryPrice = 101.5;
    // A second update with only entryPrice shows that unset TradeFields leave the other fields
    // alone.
    const TradeList moved = updateTrade(after, "t_y", entryOnly);
    ASSERT_EQ(moved->size(), 3u);
    EXPECT_EQ((*moved)[2].entryPrice, 101.5);
    EXPECT_EQ((*moved)[2].stopLoss, 101) << "unset fields stay";
}

TEST(TradeBookOperations, AddAppendsAndDeleteRemovesEveryStatus) {
    const Trade a = makeTrade("t_a", Long, OrderType::Market, TradeStatus::Open, 100);
    const Trade b = closed(makeTrade("t_b", Short, OrderType::Market, TradeStatus::Open, 100, {}),
                           TradeStatus::ClosedTp, 90, 10, barTime);
    const Trade c = makeTrade("t_c", Short, OrderType::Limit, TradeStatus::Pending, 105);

    TradeList trades = emptyTradeList();
    // b is added twice: addTrade appends without checking ids.
    for (const Trade& t : {a, b, c, b}) {
        trades = addTrade(trades, t);
    }
    EXPECT_EQ(*trades, (std::vector<Trade>{a, b, c, b}));

    // Removes both b records whatever their status, while trades itself still holds all four.
    const TradeList after = deleteTrade(trades, "t_b");
    EXPECT_EQ(*after, (std::vector<Trade>{a, c}));
    EXPECT_EQ(trades->size(), 4u);
}

// Each request below has nothing to change and must return the same pointer, not a copy.
TEST(TradeBookOperations, RequestsThatDoNotApplyReturnTheSameList) {
    const Trade openTrade =
        makeTrade("t_o", Long, OrderType::Market, TradeStatus::Open, 100, {90, {}});
    const Trade pendingTrade = makeTrade("t_p", Long, OrderType::Limit, TradeStatus::Pending, 95);
    const TradeList trades = listOf({openTrade, pendingTrade});
    TradeFields sameStop;
    sameStop.stopLoss = 90;
    TradeFields newStop;
    // Setting the stop to its stored 90 counts as no change; 80 is used only with an id that does
    // not exist.
    newStop.stopLoss = 80;

    const struct {
        const char* name;
        std::function<TradeList()> run;
    } cases[] = {
        {"cancel an open trade", [&] { return cancelTrade(trades, "t_o"); }},
        {"close a pending trade", [&] { return closeTrade(trades, "t_p", 99, barTime); }},
        {"cancel an unknown id", [&] { return cancelTrade(trades, "t_none"); }},
        {"close an unknown id", [&] { return closeTrade(trades, "t_none", 99, barTime); }},
        {"update an unknown id", [&] { return updateTrade(trades, "t_none", newStop); }},
        {"update to the same value", [&] { return updateTrade(trades, "t_o", sameStop); }},
        {"update with no fields", [&] { return updateTrade(trades, "t_o", TradeFields{}); }},
        {"delete an unknown id", [&] { return deleteTrade(trades, "t_none"); }},
        {"evaluate a bar that touches nothing",
         [&] { return evaluateTrades(trades, makeBar(barTime, 96, 120)); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.run(), trades);
    }
}

// A default-constructed TradeList is null; every operation treats it as empty and returns a
// non-null list.
TEST(TradeBookOperations, NullListIsEmpty) {
    const TradeList none;
    const Trade t = makeTrade("t_a", Long, OrderType::Market, TradeStatus::Open, 100, {90, {}});

    for (const TradeList& result :
         {cancelTrade(none, "t_a"), closeTrade(none, "t_a", 1, 1),
          updateTrade(none, "t_a", TradeFields{}), deleteTrade(none, "t_a"),
          evaluateTrades(none, makeBar(barTime, 1, 2))}) {
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->empty());
    }
    // addTrade fills in initialRisk for an open trade with a stop: |100 − 90| = 10.
    const TradeList added = addTrade(none, t);
    ASSERT_NE(added, nullptr);
    Trade withRisk = t;
    withRisk.initialRisk = 10;  // an open position with a stop arrives with its risk
    EXPECT_EQ(*added, std::vector<Trade>{withRisk});
}

}  // namespace
}  // namespace kvale
