// Trade lists that the benchmarks share.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/trading/trade.h"

namespace kvale::bench {

// `count` closed trades on `instrument`, a minute apart, every side, order type and
// size: a third stopped out (without a target), the rest at their target, each with
// its risk and excursions, as a long journal holds them.
inline std::vector<Trade> closedTrades(int count, const std::string& instrument = "XAUUSD") {
    std::vector<Trade> trades;
    trades.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Trade t;
        t.id = "t_" + std::to_string(i);
        t.instrument = instrument;
        t.side = i % 2 == 0 ? TradeSide::Long : TradeSide::Short;
        t.orderType = static_cast<OrderType>(i % 3);
        t.entryTime = 1'700'000'000 + static_cast<std::int64_t>(i) * 60;
        t.entryPrice = 2000 + i * 0.37;
        t.stopLoss = t.entryPrice - 5.25;
        if (i % 3 != 0) {
            t.takeProfit = t.entryPrice + 10.5;
        }
        t.qty = 0.1 * (1 + i % 10);
        const bool stopped = i % 3 == 0;
        t.status = stopped ? TradeStatus::ClosedSl : TradeStatus::ClosedTp;
        t.exitTime = t.entryTime + 3600;
        t.exitPrice = stopped ? *t.stopLoss : *t.takeProfit;
        t.pnl = (*t.exitPrice - t.entryPrice) * t.qty * (t.side == TradeSide::Long ? 1 : -1);
        t.initialRisk = 5.25;
        t.mae = 0.25 * (i % 20);
        t.mfe = 0.5 * (i % 21);
        trades.push_back(t);
    }
    return trades;
}

}  // namespace kvale::bench
