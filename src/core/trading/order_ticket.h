// The order form's content as the trading desk reads it, and the trade it places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/trading/trade.h"
#include "core/trading/trade_book.h"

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
    /// current price of 0 or less. The form says nothing about it.
    NoEntryPrice,
    /// A buy limit at or above the current price, or a sell limit at or below it.
    LimitSide,
    /// A buy stop at or below the current price, or a sell stop at or above it.
    StopSide,
    /// A stop-loss on the wrong side of the entry: a buy's at or above it, a sell's at or
    /// below it. The entry is the current price for a market order.
    StopLossSide,
    /// A take-profit on the wrong side of the entry: a buy's at or below it, a sell's at
    /// or above it.
    TakeProfitSide,
    /// An entry or level beyond any price the import reads (`maxMarketPrice`).
    PriceTooLarge,
    /// A quantity whose profit or loss between two readable prices would not be finite.
    QuantityTooLarge,
};

/// The largest price the import reads from a file; every close the data can give is within
/// it, so a trade's result can be bounded ahead.
inline constexpr double maxMarketPrice = 1e300;

/// The number typed in an order field: surrounding white space and a leading "+" are
/// allowed; empty, partial ("-", "."), non-numeric or non-finite text gives nullopt.
std::optional<double> readOrderNumber(std::string_view text);

/// The trade a ticket places against the replay bar (`currentPrice`, `replayTime`):
/// market orders enter at `currentPrice` and are "open", limit and stop orders at their
/// entry field and are "pending"; an empty or zero quantity is 1; stop-loss and
/// take-profit are absent when their fields hold no number (a typed 0 is kept, and means
/// none).
/// Refused as a broker's order window would (`TicketRefusal`): a limit or stop on the
/// wrong side of the price, levels on the wrong side of the entry, and prices or a
/// quantity whose result could not be a number.
struct TicketResult {
    std::optional<Trade> trade;
    std::optional<TicketRefusal> refusal;
};
TicketResult makeTrade(const OrderTicket& ticket, double currentPrice, std::int64_t replayTime,
                       std::string id);

/// What the order form's button says for a refusal ("A buy limit must be below the price;
/// use a stop order"); empty for `NoEntryPrice`, which the form leaves unsaid.
std::string refusalText(TicketRefusal refusal, TradeSide side, OrderType type);

/// An edit of a live trade's prices held to the ticket's rules against `currentPrice`:
/// a pending order's price stays on its side of the price and between its own levels,
/// and levels stay on their side of the entry (of the current price for an open
/// position). A value across its limit stops at the last valid tick of the trade's
/// decimals; a field with no valid tick, and every field of a trade that is not pending
/// or open, is dropped. A level of 0 (none) and an open position's entry pass as given.
TradeFields guardTradeEdit(const Trade& trade, const TradeFields& fields, double currentPrice);

/// The text a numeric field shows after one step of ±10^-tickDecimals (one tick, 0.01 by
/// default) from `text`, or from `base` rounded to the tick when `text` holds no number,
/// keeping any finer decimals the user typed.
std::string stepOrderNumber(std::string_view text, double base, int direction,
                            int tickDecimals = 2);

}  // namespace kvale
