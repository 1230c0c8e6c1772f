#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include "core/trading/order_ticket.h"

using namespace kvale;

namespace {

constexpr double currentPrice = 2000.5;
constexpr std::int64_t currentTime = 1709632800;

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
        {"limit", ticket(OrderType::Limit, "1990.5", "3"), TradeStatus::Pending, 1990.5, 3},
        {"stop above the market", ticket(OrderType::Stop, "2100", "-2"), TradeStatus::Pending, 2100,
         -2},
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
        EXPECT_FALSE(r.trade->exitTime || r.trade->exitPrice || r.trade->pnl) << c.name;
    }

    const TicketResult levels = makeTrade(ticket(OrderType::Market, {}, "1", "2010", "abc"),
                                          currentPrice, currentTime, "t_y");
    ASSERT_TRUE(levels.trade);
    EXPECT_EQ(levels.trade->stopLoss, 2010);
    EXPECT_EQ(levels.trade->takeProfit, std::nullopt);
}

TEST(OrderTicket, RefusesWithoutAnEntryPriceOrAFiniteResult) {
    const struct {
        const char* name;
        OrderTicket in;
        double current;
        TicketRefusal refusal;
    } cases[] = {
        {"limit without entry", ticket(OrderType::Limit), currentPrice,
         TicketRefusal::NoEntryPrice},
        {"stop at zero", ticket(OrderType::Stop, "0"), currentPrice, TicketRefusal::NoEntryPrice},
        {"limit below zero", ticket(OrderType::Limit, "-5"), currentPrice,
         TicketRefusal::NoEntryPrice},
        {"market at price zero", ticket(OrderType::Market), 0, TicketRefusal::NoEntryPrice},
        {"huge quantity", ticket(OrderType::Market, {}, "1e308"), currentPrice,
         TicketRefusal::NotFinite},
        {"huge stop-loss", ticket(OrderType::Market, {}, "2", "1.7e308"), currentPrice,
         TicketRefusal::NotFinite},
    };
    for (const auto& c : cases) {
        const TicketResult r = makeTrade(c.in, c.current, currentTime, "t_z");
        EXPECT_FALSE(r.trade) << c.name;
        EXPECT_EQ(r.refusal, c.refusal) << c.name;
    }
}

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
    for (const auto& c : cases) {
        EXPECT_EQ(stepOrderNumber(c.text, c.base, c.direction, c.tick), c.expected)
            << c.text << " / " << c.tick;
    }
    OrderTicket ticket;
    ticket.type = OrderType::Limit;
    ticket.entry = "1.0870123";  // kept as typed, not rounded to the tick
    ticket.priceDecimals = 5;
    const TicketResult placed = makeTrade(ticket, 1.08, 0, "t_1");
    ASSERT_TRUE(placed.trade);
    EXPECT_EQ(placed.trade->entryPrice, 1.0870123);
    EXPECT_EQ(placed.trade->priceDecimals, 5);
}
