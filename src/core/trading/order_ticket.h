// The order form's content as the trading desk reads it, and the trade it places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/trading/trade.h"

namespace kvale {

/// What the order form holds when it is submitted: its choices and its fields as typed.
struct OrderTicket {
    TradeSide side = TradeSide::Long;
    OrderType type = OrderType::Market;
    std::string entry;
    std::string stopLoss;
    std::string takeProfit;
    std::string quantity;
    /// The decimals of the loaded data, kept by the trade.
    int priceDecimals = 2;
};

/// Why a ticket places no trade.
enum class TicketRefusal {
    /// A limit or stop order without an entry price above 0, or a market order at a
    /// current price of 0 or less.
    NoEntryPrice,
    /// Prices and quantity so large that the trade's profit or loss would not be finite.
    NotFinite,
};

/// The number typed in an order field: surrounding white space and a leading "+" are
/// allowed; empty, partial ("-", "."), non-numeric or non-finite text gives nullopt.
std::optional<double> readOrderNumber(std::string_view text);

/// The trade a ticket places against the replay bar (`currentPrice`, `replayTime`):
/// market orders enter at `currentPrice` and are "open", limit and stop orders at their
/// entry field and are "pending"; an empty or zero quantity is 1; stop-loss and
/// take-profit are absent when their fields hold no number. Nothing else is checked:
/// levels are not tested against the entry or the side.
struct TicketResult {
    std::optional<Trade> trade;
    std::optional<TicketRefusal> refusal;
};
TicketResult makeTrade(const OrderTicket& ticket, double currentPrice, std::int64_t replayTime,
                       std::string id);

/// The text a numeric field shows after one step of ±10^-tickDecimals (one tick, 0.01 by
/// default) from `text`, or from `base` rounded to the tick when `text` holds no number,
/// keeping any finer decimals the user typed.
std::string stepOrderNumber(std::string_view text, double base, int direction,
                            int tickDecimals = 2);

}  // namespace kvale
