/*
 * Exercises the order ticket from typed text to trade: readOrderNumber parses the fields,
 * makeTrade turns a ticket plus the current price and clock into either a trade or a refusal,
 * refusalText words that refusal, guardTradeEdit clamps drags on existing trades, and
 * stepOrderNumber writes the text for one up or down step. Each test is a table of cases run in a
 * loop, with SCOPED_TRACE or a streamed name so a failure shows which case broke. The ticket
 * helper and the fixed price and clock below serve the first tests; the refusal and edit tables
 * give each case its own current price.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/trading/order_ticket.h"

using namespace kvale;

namespace {

// Market tickets enter at this price whatever entry was typed.
constexpr double currentPrice = 2000.5;
// Every placed trade must carry this clock as its entry time.
constexpr std::int64_t currentTime = 1709632800;

// Every ticket built here is a short; an empty string is a field left blank, and the quantity
// defaults to the text "1".
OrderTicket ticket(OrderType type, std::string entry = {}, std::string qty = "1",
                   std::string sl = {}, std::string tp = {}) {
    OrderTicket t;
    t.side = TradeSide::Short;
    t.type = type;
    t.entry = std::move(entry);
    t.quantity = std::move(qty);
    t.stopLoss = std::move(sl);
    t.takeProfit = std::move(tp);
    return t;
}

}  // namespace

// Parsing allows surrounding spaces, a leading sign and a bare leading dot, but rejects blank
// text, a lone sign or dot, trailing letters, NaN and text that overflows to infinity such as
// 1e999. Zero reads as 0 here; treating 0 as no value is left to makeTrade.
TEST(OrderTicket, ReadsTypedNumbers) {
    const struct {
        const char* text;
        std::optional<double> value;
    } cases[] = {
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {".", std::nullopt},
        {"+", std::nullopt},
        {"1e999", std::nullopt},
        {"nan", std::nullopt},
        {"12a", std::nullopt},
        {"2000.25", 2000.25},
        {" +1.5 ", 1.5},
        {"-2", -2},
        {".5", 0.5},
        {"0", 0},
    };
    for (const auto& c : cases) {
        // The text is quoted in the message so blank and space-only inputs can be told apart.
        EXPECT_EQ(readOrderNumber(c.text), c.value) << '"' << c.text << '"';
    }
}

TEST(OrderTicket, PlacesTradesByTheFormRules) {
    // Market: enters at the current price, open at once; limit and stop: pending at the
    // typed price; an empty or zero quantity is 1 and any other number is kept.
    const struct {
        const char* name;
        OrderTicket in;
        TradeStatus status;
        double entry;
        double qty;
    } cases[] = {
        {"market ignores a typed entry", ticket(OrderType::Market, "1500"), TradeStatus::Open,
         currentPrice, 1},
        {"sell limit above the market", ticket(OrderType::Limit, "2010.5", "3"),
         TradeStatus::Pending, 2010.5, 3},
        {"sell stop below the market", ticket(OrderType::Stop, "1990", "-2"), TradeStatus::Pending,
         1990, -2},
        {"empty quantity", ticket(OrderType::Market, {}, ""), TradeStatus::Open, currentPrice, 1},
        {"zero quantity", ticket(OrderType::Market, {}, "0"), TradeStatus::Open, currentPrice, 1},
    };
    for (const auto& c : cases) {
        const TicketResult r = makeTrade(c.in, currentPrice, currentTime, "t_x");
        ASSERT_TRUE(r.trade) << c.name;
        EXPECT_EQ(r.trade->status, c.status) << c.name;
        EXPECT_EQ(r.trade->entryPrice, c.entry) << c.name;
        EXPECT_EQ(r.trade->qty, c.qty) << c.name;
        EXPECT_EQ(r.trade->entryTime, currentTime) << c.name;
        EXPECT_EQ(r.trade->side, TradeSide::Short) << c.name;
        EXPECT_EQ(r.trade->id, "t_x") << c.name;
        // These are optionals; a freshly placed trade, open or pending, has none of them.
        EXPECT_FALSE(r.trade->exitTime || r.trade->exitPrice || r.trade->pnl) << c.name;
    }

    // A short at market 2000.5 with its stop at 2010 is on the correct side and kept, while
    // take-profit text that does not parse becomes no level rather than a refusal.
    const TicketResult levels = makeTrade(ticket(OrderType::Market, {}, "1", "2010", "abc"),
                                          currentPrice, currentTime, "t_y");
    ASSERT_TRUE(levels.trade);
    EXPECT_EQ(levels.trade->stopLoss, 2010);
    EXPECT_EQ(levels.trade->takeProfit, std::nullopt);
}

// Refused as a broker's order window refuses, each with what the order button says.
TEST(OrderTicket, RefusesOrdersABrokerWouldNotTake) {
    // Like ticket, but with the side chosen per case; quantity comes last so most cases can leave
    // it out.
    const auto order = [](TradeSide side, OrderType type, std::string entry, std::string sl,
                          std::string tp, std::string qty = "1") {
        OrderTicket t =
            ticket(type, std::move(entry), std::move(qty), std::move(sl), std::move(tp));
        t.side = side;
        return t;
    };
    using enum TradeSide;
    using enum OrderType;
    using enum TicketRefusal;
    // Market orders check their levels against the current price and pending orders against their
    // own entry, so each case supplies the price. Sides are strict: a buy limit at exactly 2000,
    // or a stop-loss equal to a limit's entry, is refused.
    const struct {
        const char* name;
        OrderTicket in;
        double current;
        std::optional<TicketRefusal> refusal;
        const char* text;
    } cases[] = {
        // The typo that started it: a market buy with the levels swapped.
        {"buy at market, stop-loss above the price", order(Long, Market, {}, "2020", "2010"),
         2017.71, StopLossSide, "Stop Loss must be below the price"},
        {"buy at market, take-profit below the price", order(Long, Market, {}, "2000", "2010"),
         2017.71, TakeProfitSide, "Take Profit must be above the price"},
        {"sell at market, stop-loss below the price", order(Short, Market, {}, "2000", {}), 2017.71,
         StopLossSide, "Stop Loss must be above the price"},
        {"sell at market, take-profit above the price", order(Short, Market, {}, {}, "2020"),
         2017.71, TakeProfitSide, "Take Profit must be below the price"},
        {"buy limit, stop-loss at its entry", order(Long, Limit, "1990", "1990", {}), 2000,
         StopLossSide, "Stop Loss must be below the entry"},
        {"sell stop, take-profit at its entry", order(Short, Stop, "1990", {}, "1990"), 2000,
         TakeProfitSide, "Take Profit must be below the entry"},
        {"buy limit above the price", order(Long, Limit, "2010", {}, {}), 2000, LimitSide,
         "A buy limit must be below the price; use a stop order"},
        {"buy limit at the price", order(Long, Limit, "2000", {}, {}), 2000, LimitSide,
         "A buy limit must be below the price; use a stop order"},
        {"sell limit below the price", order(Short, Limit, "1990", {}, {}), 2000, LimitSide,
         "A sell limit must be above the price; use a stop order"},
        {"buy stop at the price", order(Long, Stop, "2000", {}, {}), 2000, StopSide,
         "A buy stop must be above the price; use a limit order"},
        {"sell stop above the price", order(Short, Stop, "2010", {}, {}), 2000, StopSide,
         "A sell stop must be below the price; use a limit order"},
        {"a side is checked before the levels", order(Long, Limit, "2010", "2020", {}), 2000,
         LimitSide, "A buy limit must be below the price; use a stop order"},
        {"a stop-loss beyond any market's price", order(Short, Market, {}, "1.7e308", {}), 2000,
         PriceTooLarge, "Prices beyond 1e300 are not accepted"},
        {"a quantity whose result could overflow", order(Long, Market, {}, {}, {}, "1e10"), 1,
         QuantityTooLarge, "Quantity is too large"},
        {"limit without entry, said nothing", order(Long, Limit, {}, {}, {}), 2000, NoEntryPrice,
         ""},
        {"stop at zero", order(Long, Stop, "0", {}, {}), 2000, NoEntryPrice, ""},
        {"market at price zero", order(Long, Market, {}, {}, {}), 0, NoEntryPrice, ""},
        // Taken as they are.
        {"buy bracket on the right sides", order(Long, Market, {}, "1990", "2030"), 2017.71,
         std::nullopt, ""},
        {"levels of 0 are none and on no side", order(Short, Limit, "2010", "0", "0"), 2000,
         std::nullopt, ""},
        {"sell stop bracket", order(Short, Stop, "1990", "1995", "1980"), 2000, std::nullopt, ""},
        {"the largest quantity every close keeps finite", order(Long, Market, {}, {}, {}, "8e7"), 1,
         std::nullopt, ""},
    };
    // Order matters: the limit or stop side is checked before any level, so a buy limit at 2010
    // with a stop at 2020 reports LimitSide. Prices above 1e300 are refused, and at price 1 a
    // quantity of 1e10 is refused while 8e7 is taken.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TicketResult r = makeTrade(c.in, c.current, currentTime, "t_z");
        // A trade is present exactly when there is no refusal.
        EXPECT_EQ(r.refusal, c.refusal);
        EXPECT_EQ(r.trade.has_value(), !c.refusal.has_value());
        if (c.refusal) {
            // The wording depends on side and type as well as the refusal; NoEntryPrice has empty
            // wording.
            EXPECT_EQ(refusalText(*c.refusal, c.in.side, c.in.type), c.text);
        }
    }
}

// A dragged price stops at the last tick on its side; with no valid tick the edit is
// dropped; final trades take no edit.
TEST(OrderTicket, GuardsEditsOfLiveTrades) {
    // Builds existing trades directly rather than through makeTrade, so the guard can be given any
    // status.
    const auto trade = [](TradeSide side, OrderType type, TradeStatus status, double entry,
                          std::optional<double> sl, std::optional<double> tp) {
        Trade t;
        t.side = side;
        t.orderType = type;
        t.status = status;
        t.entryPrice = entry;
        t.stopLoss = sl;
        t.takeProfit = tp;
        return t;
    };
    using enum TradeSide;
    using enum TradeStatus;
    const Trade openLong = trade(Long, OrderType::Market, Open, 2000, 1990, 2030);
    const Trade openShort = trade(Short, OrderType::Market, Open, 2000, 2010, 1980);
    const Trade buyLimit = trade(Long, OrderType::Limit, Pending, 1990, 1980, 2005);
    const Trade sellStop = trade(Short, OrderType::Stop, Pending, 1990, 1995, {});
    // TradeFields holds entry, stop-loss and take-profit in that order; an empty optional leaves
    // that field untouched.
    const auto sl = [](double v) { return TradeFields{std::nullopt, v, std::nullopt}; };
    const auto tp = [](double v) { return TradeFields{std::nullopt, std::nullopt, v}; };
    const auto entry = [](double v) { return TradeFields{v, std::nullopt, std::nullopt}; };
    // Steps here are hundredths. For example, an open short at 1999.999 with its stop dragged to
    // 1990 clamps to the first hundredth above the price, 2000; a buy limit at 1990 with stop 1980
    // and target 2005 keeps its entry above 1980 and below both the price and the target, so 2007
    // at price 2010 becomes 2004.99.
    const struct {
        const char* name;
        Trade trade;
        TradeFields edit;
        double current;
        TradeFields expected;
    } cases[] = {
        {"open long: stop-loss above the price stops a tick under it", openLong, sl(2050), 2012.5,
         sl(2012.49)},
        {"open long: a trailing stop above the entry is fine", openLong, sl(2005), 2012.5,
         sl(2005)},
        {"open long: take-profit under the price stops a tick over it", openLong, tp(2000), 2012.5,
         tp(2012.51)},
        {"open short: stop-loss under the price", openShort, sl(1990), 1999.999, sl(2000)},
        {"open short: take-profit over the price", openShort, tp(2001), 2000, tp(1999.99)},
        {"open position: the entry is history, not an order", openLong, entry(2100), 2000,
         entry(2100)},
        {"buy limit: stop-loss across its entry", buyLimit, sl(1995), 2000, sl(1989.99)},
        {"buy limit: take-profit across its entry", buyLimit, tp(1950), 2000, tp(1990.01)},
        {"buy limit: entry up to the price", buyLimit, entry(2003), 2000, entry(1999.99)},
        {"buy limit: entry under its stop-loss", buyLimit, entry(1970), 2000, entry(1980.01)},
        {"buy limit: entry over a nearer take-profit", buyLimit, entry(2007), 2010, entry(2004.99)},
        {"sell stop: entry up to the price", sellStop, entry(2001), 2000, entry(1994.99)},
        {"sell stop: inside is kept", sellStop, entry(1985.5), 2000, entry(1985.5)},
        {"a level of 0 removes it", buyLimit, sl(0), 2000, sl(0)},
        {"no tick left between the price and a level: dropped",
         trade(Long, OrderType::Limit, Pending, 1990, 1999.995, {}),
         entry(1998),
         2000,
         {}},
        {"closed trades take no edit",
         trade(Long, OrderType::Market, ClosedTp, 2000, 1990, 2010),
         sl(1995),
         2000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An all-empty result means the whole edit was dropped: with the stop at 1999.995 and the
        // price at 2000 no hundredth fits between them, and a closed trade takes no edit at all.
        const TradeFields out = guardTradeEdit(c.trade, c.edit, c.current);
        EXPECT_EQ(out.entryPrice, c.expected.entryPrice);
        EXPECT_EQ(out.stopLoss, c.expected.stopLoss);
        EXPECT_EQ(out.takeProfit, c.expected.takeProfit);
    }
}

// Without a tick a step is 0.01, written with at least two decimals but keeping finer typed ones,
// so 1.005 goes to 1.015 and -0.01 up gives 0.00. Blank text steps from the base, and so does
// unreadable text, so abc with base 1 stepped down gives 0.99.
TEST(OrderTicket, StepsByOneHundredth) {
    const struct {
        const char* text;
        double base;
        int direction;
        const char* expected;
    } cases[] = {
        {"2000", 0, 1, "2000.01"}, {"2000.01", 0, -1, "2000.00"}, {"", 1950.5, 1, "1950.51"},
        {"0.1", 0, -1, "0.09"},    {"1.005", 0, 1, "1.015"},      {"-0.01", 0, 1, "0.00"},
        {"abc", 1, -1, "0.99"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(stepOrderNumber(c.text, c.base, c.direction), c.expected) << c.text;
    }
}

// One step is one tick of the data; finer typed decimals are kept and stepped in them.
TEST(OrderTicket, StepsByOneTick) {
    const struct {
        const char* text;
        double base;
        int direction;
        int tick;
        const char* expected;
    } cases[] = {
        {"", 1.0850049, 1, 5, "1.08501"},  // from the price, rounded to the tick
        {"1.087", 0, 1, 5, "1.08701"},     // coarser typing takes the tick's decimals
        {"1.08701", 0, -1, 5, "1.08700"},
        {"1.087015", 0, 1, 5, "1.087025"},  // a finer typed price steps one tick still
        {"151.2", 0, -1, 3, "151.199"},
        {"0.00012345", 0, 1, 8, "0.00012346"},
        {"2000", 0, 1, 2, "2000.01"},
        {"5", 0, 1, 40, "5.00000001"},  // the tick held to 8 decimals
    };
    // The tick is given as a count of decimals, so 5 means steps of 0.00001; the blank case rounds
    // 1.0850049 to 1.08500 and steps it to 1.08501.
    for (const auto& c : cases) {
        EXPECT_EQ(stepOrderNumber(c.text, c.base, c.direction, c.tick), c.expected)
            << c.text << " / " << c.tick;
    }
    // Rounding applies only to stepped text: makeTrade keeps this finer entry, placed below the
    // given price of 1.09, and copies priceDecimals onto the trade.
    OrderTicket ticket;
    ticket.type = OrderType::Limit;
    ticket.entry = "1.0870123";  // kept as typed, not rounded to the tick
    ticket.priceDecimals = 5;
    const TicketResult placed = makeTrade(ticket, 1.09, 0, "t_1");
    ASSERT_TRUE(placed.trade);
    EXPECT_EQ(placed.trade->entryPrice, 1.0870123);
    EXPECT_EQ(placed.trade->priceDecimals, 5);
}
