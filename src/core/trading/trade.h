// Simulated orders and positions: the trade record and its stored texts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/data/candle.h"
#include "core/trading/excursion.h"

namespace kvale {

/// Buy ("long") or sell ("short").
enum class TradeSide { Long, Short };
/// How the order enters: at once ("market") or at its price ("limit", "stop").
enum class OrderType { Market, Limit, Stop };
/// Where the trade stands; "closed_sl", "closed_tp" and "cancelled" are final.
enum class TradeStatus { Pending, Open, ClosedSl, ClosedTp, Cancelled };

/// Stored texts: "long", "short".
std::string_view tradeSideId(TradeSide side);
std::optional<TradeSide> tradeSideFromId(std::string_view id);
/// Stored texts: "market", "limit", "stop".
std::string_view orderTypeId(OrderType type);
std::optional<OrderType> orderTypeFromId(std::string_view id);
/// Stored texts: "pending", "open", "closed_sl", "closed_tp", "cancelled".
std::string_view tradeStatusId(TradeStatus status);
std::optional<TradeStatus> tradeStatusFromId(std::string_view id);

/// "t_" + 8 random base-36 characters + the current time in milliseconds in base 36.
std::string newTradeId();

/// One order and, once filled, its position. Absent levels are nullopt; a level
/// of 0 is present (the overlay draws it) but, like an absent one, never triggers.
struct Trade {
    std::string id;
    TradeSide side = TradeSide::Long;
    OrderType orderType = OrderType::Market;
    TradeStatus status = TradeStatus::Open;
    // The placement until the order fills, then the fill.
    std::int64_t entryTime = 0;
    // When the order was placed; absent on records from before it was kept, whose
    // placement is taken to be `entryTime`.
    std::optional<std::int64_t> placedTime;
    double entryPrice = 0;
    std::optional<double> stopLoss;
    std::optional<double> takeProfit;
    double qty = 1;
    std::optional<std::int64_t> exitTime;
    std::optional<double> exitPrice;
    std::optional<double> pnl;
    // The instrument of the data the trade was made on. Empty on records from before
    // trades had one: those belong to every instrument.
    std::string instrument;
    // A close by hand keeps the stored status "closed_tp" that older readers expect;
    // this says the trader closed it, whatever its result.
    bool closedByHand = false;
    /// Set when the closing minute reached both the stop-loss and the take-profit from an
    /// open between them: a one-minute bar cannot tell which came first, and the stop-loss
    /// was taken. Only evaluations set it; trades stored without it read false.
    bool bothLevelsReached = false;
    /// The decimals of the data the trade was placed on: its prices and P&L are shown
    /// with them whatever data is loaded later.
    int priceDecimals = 2;
    /// Entry to stop-loss distance when the position filled with a stop: the 1R of its
    /// result, kept when the stop is dragged later.
    std::optional<double> initialRisk;
    /// Largest move against (MAE) and for (MFE) the position over its minutes, in
    /// price; set when it closes.
    std::optional<double> mae;
    std::optional<double> mfe;
    ExcursionTrack track;

    bool operator==(const Trade&) const = default;
};

/// What the "?" beside a closed trade's status says when `bothLevelsReached` is set.
inline constexpr std::string_view bothLevelsNote =
    "The closing minute reached both the stop-loss and the take-profit; which came first is "
    "unknown, and the stop-loss was taken.";

/// True when the trade was made on `instrument`, or on no instrument in particular.
inline bool belongsTo(const Trade& trade, std::string_view instrument) {
    return trade.instrument.empty() || trade.instrument == instrument;
}

/// When the trade was placed: `placedTime`, or `entryTime` on older records.
inline std::int64_t placementTime(const Trade& trade) {
    return trade.placedTime.value_or(trade.entryTime);
}

/// True when the level exists and is not 0.
inline bool levelActive(const std::optional<double>& level) {
    return level.has_value() && *level != 0;
}

/// An immutable, shared trade list: "nothing changed" is pointer equality.
using TradeList = std::shared_ptr<const std::vector<Trade>>;

/// The empty list, shared.
TradeList emptyTradeList();

}  // namespace kvale
