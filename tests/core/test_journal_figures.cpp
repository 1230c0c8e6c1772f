// R, excursions, the equity curve and the CSV export of the journal.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/trading/journal_csv.h"
#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"
#include "core/trading/trade_book.h"

namespace kvale {
namespace {

constexpr std::int64_t day = 1'709'596'800;  // 2024-03-05 00:00 UTC

Trade closedAt(std::string id, double pnl, std::int64_t exitMinute,
               std::optional<double> risk = std::nullopt, std::string instrument = "XAUUSD") {
    Trade t;
    t.id = std::move(id);
    t.status = pnl < 0 ? TradeStatus::ClosedSl : TradeStatus::ClosedTp;
    t.entryTime = day;
    t.entryPrice = 2000;
    t.exitTime = day + exitMinute * 60;
    t.exitPrice = 2000 + pnl;
    t.pnl = pnl;
    t.initialRisk = risk;
    t.instrument = std::move(instrument);
    return t;
}

TEST(JournalFigures, RDrawdownAndStreaks) {
    struct Case {
        const char* name;
        std::vector<Trade> trades;
        int withRisk;
        double sumR;
        double avgR;
        double drawdown;
        std::optional<double> share;
        int streak;
    };
    Trade halfSize = closedAt("q", 15, 1, 10);
    halfSize.qty = 0.5;  // 15 on half a unit of a 10-point risk: 3R
    const Case cases[] = {
        {"no trades", {}, 0, 0, 0, 0, std::nullopt, 0},
        {"R only over the trades that had a stop at entry",
         {closedAt("a", 30, 1, 10), closedAt("b", -10, 2, 10), closedAt("c", 5, 3)},
         2,
         2,
         1,
         10,
         100.0 / 3,
         1},
        {"quantity divides the risk", {halfSize}, 1, 3, 3, 0, std::nullopt, 0},
        // Placed in one order, closed in another: the curve follows the exits.
        // Exits: +10, +20 (peak 30), -15, -10 (down 25 = 83.3 %), +40.
        {"curve in the order of exits",
         {closedAt("e", 40, 50), closedAt("d", -10, 40), closedAt("a", 10, 10),
          closedAt("c", -15, 30), closedAt("b", 20, 20)},
         0,
         0,
         0,
         25,
         25.0 / 30 * 100,
         2},
        {"losses from the start: no peak to measure against",
         {closedAt("a", -5, 1), closedAt("b", -5, 2), closedAt("c", 1, 3)},
         0,
         0,
         0,
         10,
         std::nullopt,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const JournalStats s = computeJournalStats(c.trades);
        EXPECT_EQ(s.tradesWithRisk, c.withRisk);
        EXPECT_DOUBLE_EQ(s.sumR, c.sumR);
        EXPECT_DOUBLE_EQ(s.avgR, c.avgR);
        EXPECT_DOUBLE_EQ(s.maxDrawdown, c.drawdown);
        ASSERT_EQ(s.maxDrawdownShare.has_value(), c.share.has_value());
        if (c.share) {
            EXPECT_NEAR(*s.maxDrawdownShare, *c.share, 1e-9);
        }
        EXPECT_EQ(s.longestLosingStreak, c.streak);
        EXPECT_EQ(s.equity.size(), s.closedTrades.size());
    }
}

// A stop dragged after the fill moves the exit, not the 1R the result is measured in.
TEST(JournalFigures, DraggedStopKeepsTheRiskOfTheFill) {
    Trade order;
    order.id = "t_l";
    order.orderType = OrderType::Limit;
    order.status = TradeStatus::Pending;
    order.entryTime = day;
    order.entryPrice = 100;
    order.stopLoss = 98;
    const std::vector<Candle> fill = {{day + 60, 100, 100.5, 99.5, 100, 0}};
    TradeList trades = std::make_shared<const std::vector<Trade>>(std::vector<Trade>{order});
    trades = tradebook::evaluateMinutes(trades, fill.data(), fill.size(), "");
    ASSERT_EQ(trades->front().initialRisk, 2.0);

    trades = tradebook::updateTrade(trades, "t_l", TradeFields{{}, 99.5, {}});
    trades = tradebook::closeTrade(trades, "t_l", 104, day + 180);
    EXPECT_EQ(trades->front().initialRisk, 2.0);
    EXPECT_EQ(resultInR(trades->front()), 2.0);  // 4 points on the 2 risked at the fill

    // A market order without a stop has no R, and none is made up when one is added.
    Trade bare = order;
    bare.status = TradeStatus::Open;
    bare.stopLoss.reset();
    TradeList noStop = tradebook::addTrade(emptyTradeList(), bare);
    noStop = tradebook::updateTrade(noStop, "t_l", TradeFields{{}, 95.0, {}});
    noStop = tradebook::closeTrade(noStop, "t_l", 104, day + 180);
    EXPECT_FALSE(noStop->front().initialRisk);
    EXPECT_FALSE(resultInR(noStop->front()));
}

// Opens between its low and high: a minute that opened past a level would fill or exit
// at its open, which these paths do not mean to show.
Candle minute(int n, double low, double high) {
    return {day + n * 60, (low + high) / 2, high, low, high, 0};
}

// Hand-computed paths. Long limit at 100, stop 97, target 106:
//   m1 101–102   not filled
//   m2 99.5–101  filled at 100 (this minute does not count: part of it came before)
//   m3 98.5–100.5  against 1.5, for 0.5
//   m4 99–103      for 3
//   m5 100–104.5   for 4.5
//   m6 102–106.2   target at 106: the minute counts up to the exit only, so for 6
// MAE 1.5 (0.5R), MFE 6 (2R), result 2R.
TEST(JournalExcursions, FollowTheMinutesFromFillToExit) {
    Trade order;
    order.id = "t_x";
    order.orderType = OrderType::Limit;
    order.status = TradeStatus::Pending;
    order.entryTime = day;
    order.entryPrice = 100;
    order.stopLoss = 97;
    order.takeProfit = 106;
    const std::vector<Candle> path = {minute(1, 101, 102),    minute(2, 99.5, 101),
                                      minute(3, 98.5, 100.5), minute(4, 99, 103),
                                      minute(5, 100, 104.5),  minute(6, 102, 106.2)};
    const auto check = [](const Trade& t) {
        EXPECT_EQ(t.status, TradeStatus::ClosedTp);
        EXPECT_EQ(t.mae, 1.5);
        EXPECT_EQ(t.mfe, 6.0);
        EXPECT_EQ(excursionInR(t, t.mae), 0.5);
        EXPECT_EQ(excursionInR(t, t.mfe), 2.0);
        EXPECT_EQ(resultInR(t), 2.0);
    };
    // All at once (a jump), in two reveals, and one minute at a time (playback).
    for (const std::size_t split : {path.size(), std::size_t{4}, std::size_t{1}}) {
        SCOPED_TRACE(split);
        TradeList trades = std::make_shared<const std::vector<Trade>>(std::vector<Trade>{order});
        for (std::size_t from = 0; from < path.size(); from += split) {
            const std::size_t count = std::min(split, path.size() - from);
            const TradeList before = trades;
            trades = tradebook::evaluateMinutes(trades, path.data() + from, count, "");
            if (from == 2 && split == 1) {
                EXPECT_EQ(trades, before) << "a minute that settles nothing changes no list";
            }
        }
        check(trades->front());
    }

    // A short stopped at 102: the stop minute counts up to the stop, not its high of 103,
    // and its low of 97.5 came after the position was gone.
    Trade held;
    held.id = "t_s";
    held.side = TradeSide::Short;
    held.status = TradeStatus::Open;
    held.entryTime = day;
    held.entryPrice = 100;
    held.stopLoss = 102;
    TradeList shortList = tradebook::addTrade(emptyTradeList(), held);
    const std::vector<Candle> shortPath = {minute(1, 99, 100.8), minute(2, 98, 101),
                                           minute(3, 97.5, 103)};
    shortList = tradebook::evaluateMinutes(shortList, shortPath.data(), shortPath.size(), "");
    EXPECT_EQ(shortList->front().status, TradeStatus::ClosedSl);
    EXPECT_EQ(shortList->front().mae, 2.0);
    EXPECT_EQ(shortList->front().mfe, 2.0);

    // Closed by hand: every minute it met counts, and the close price.
    Trade byHand = held;
    byHand.id = "t_h";
    byHand.side = TradeSide::Long;
    byHand.stopLoss.reset();
    TradeList handList = tradebook::addTrade(emptyTradeList(), byHand);
    const std::vector<Candle> handPath = {minute(1, 99, 101), minute(2, 98, 104)};
    handList = tradebook::evaluateMinutes(handList, handPath.data(), handPath.size(), "");
    handList = tradebook::closeTrade(handList, "t_h", 103, day + 120);
    EXPECT_EQ(handList->front().mae, 2.0);
    EXPECT_EQ(handList->front().mfe, 4.0);
    EXPECT_FALSE(excursionInR(handList->front(), handList->front().mae));
}

// Gold and euro amounts are different units: each instrument has its own figures.
TEST(JournalFigures, InstrumentsAreNeverSummed) {
    Trade euro = closedAt("e", 0.0005, 2, std::nullopt, "EURUSD");
    euro.priceDecimals = 5;
    const std::vector<Trade> trades = {closedAt("g", 30, 1, 10), euro, closedAt("h", -10, 3, 10)};
    const auto parts = journalsByInstrument(trades);
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].instrument, "XAUUSD");
    EXPECT_DOUBLE_EQ(parts[0].stats.totalPnl, 20);
    EXPECT_EQ(parts[0].stats.closedTrades.size(), 2u);
    EXPECT_EQ(parts[0].stats.tradesWithRisk, 2);
    EXPECT_EQ(parts[1].instrument, "EURUSD");
    EXPECT_DOUBLE_EQ(parts[1].stats.totalPnl, 0.0005);
    EXPECT_EQ(parts[1].stats.amountDecimals, 5);
    EXPECT_EQ(parts[1].stats.maxDrawdown, 0);

    EXPECT_EQ(tradesOfInstrument(trades, "EURUSD").size(), 1u);
    EXPECT_EQ(journalInstruments(trades, "BTCUSD"),
              (std::vector<std::string>{"BTCUSD", "XAUUSD", "EURUSD"}));
}

TEST(JournalText, TimesDurationsAndR) {
    EXPECT_EQ(journalTimeText(day + 14 * 3600 + 7 * 60 + 59), "2024-03-05 14:07");
    const std::pair<std::int64_t, const char*> durations[] = {
        {0, "0m"},
        {59, "0m"},
        {45 * 60, "45m"},
        {3600 + 5 * 60, "1h 05m"},
        {2 * 86400 + 4 * 3600 + 59 * 60, "2d 04h"},
        {-60, "0m"}};
    for (const auto& [seconds, text] : durations) {
        EXPECT_EQ(durationText(seconds), text) << seconds;
    }
    EXPECT_EQ(rText(1.5), "+1.50R");
    EXPECT_EQ(rText(-1), "-1.00R");
    EXPECT_EQ(rText(0), "+0.00R");
}

TEST(JournalCsv, SmallJournalByteForByte) {
    Trade gold = closedAt("a", 12, 65, 3);
    gold.entryTime = day + 14 * 3600 + 7 * 60;
    gold.exitTime = gold.entryTime + 3900;
    gold.entryPrice = 2034.5;
    gold.exitPrice = 2040.5;
    gold.stopLoss = 2031.5;
    gold.takeProfit = 2040.5;
    gold.qty = 2;
    gold.mae = 1.25;
    gold.mfe = 6;

    Trade quoted = gold;
    quoted.instrument = "Gold, spot \"LBMA\"";
    quoted.side = TradeSide::Short;
    quoted.orderType = OrderType::Limit;
    quoted.closedByHand = true;
    quoted.priceDecimals = 3;
    quoted.entryPrice = 2050.125;
    quoted.exitPrice = 2049.125;
    quoted.exitTime = gold.entryTime + 2 * 86400 + 4 * 3600;
    quoted.stopLoss.reset();
    quoted.takeProfit.reset();
    quoted.initialRisk.reset();
    quoted.qty = 0.5;
    quoted.pnl = 0.5;
    quoted.mae = 0.25;
    quoted.mfe = 1.5;

    Trade pendingEuro;
    pendingEuro.instrument = "EURUSD";
    pendingEuro.orderType = OrderType::Stop;
    pendingEuro.status = TradeStatus::Pending;
    pendingEuro.entryTime = gold.entryTime;
    pendingEuro.entryPrice = 1.0845;
    pendingEuro.stopLoss = 1.08;
    pendingEuro.takeProfit = 0.0;  // present, and written
    pendingEuro.qty = 1000;
    pendingEuro.priceDecimals = 5;

    Trade formula;
    formula.instrument = "=cmd|' /C calc'!A0";
    formula.orderType = OrderType::Limit;
    formula.status = TradeStatus::Cancelled;
    formula.entryTime = gold.entryTime;
    formula.entryPrice = 100;

    const std::string expected =
        "\xEF\xBB\xBF"
        "Instrument,Side,Type,Status,Closed By Hand,Entry Time,Exit Time,Duration,Entry,Exit,"
        "Stop Loss,Take Profit,Quantity,P&L,Initial Risk,R,MAE,MFE,MAE R,MFE R\r\n"
        "XAUUSD,long,market,closed_tp,no,2024-03-05 14:07,2024-03-05 15:12,1h 05m,2034.50,"
        "2040.50,2031.50,2040.50,2,12.00,3.00,2.00,1.25,6.00,0.42,2.00\r\n"
        "\"Gold, spot \"\"LBMA\"\"\",short,limit,closed_tp,yes,2024-03-05 14:07,"
        "2024-03-07 18:07,2d 04h,2050.125,2049.125,,,0.5,0.500,,,0.250,1.500,,\r\n"
        "EURUSD,long,stop,pending,no,2024-03-05 14:07,,,1.08450,,1.08000,0.00000,1000,,,,,,,\r\n"
        "'=cmd|' /C calc'!A0,long,limit,cancelled,no,2024-03-05 14:07,,,100.00,,,,1,,,,,,,\r\n";
    EXPECT_EQ(journalCsv({gold, quoted, pendingEuro, formula}), expected);
}

}  // namespace
}  // namespace kvale
