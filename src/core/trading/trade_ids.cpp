#include <array>
#include <utility>

#include "core/base/record_id.h"
#include "core/trading/trade.h"

namespace kvale {

namespace {

template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<std::pair<E, std::string_view>, N>& table,
                        std::string_view id) {
    for (const auto& [value, text] : table) {
        if (text == id) {
            return value;
        }
    }
    return std::nullopt;
}

template <typename E, std::size_t N>
std::string_view textOf(const std::array<std::pair<E, std::string_view>, N>& table, E value) {
    for (const auto& [v, text] : table) {
        if (v == value) {
            return text;
        }
    }
    return {};
}

constexpr std::array<std::pair<TradeSide, std::string_view>, 2> sides = {
    {{TradeSide::Long, "long"}, {TradeSide::Short, "short"}}};
constexpr std::array<std::pair<OrderType, std::string_view>, 3> orderTypes = {
    {{OrderType::Market, "market"}, {OrderType::Limit, "limit"}, {OrderType::Stop, "stop"}}};
constexpr std::array<std::pair<TradeStatus, std::string_view>, 5> statuses = {
    {{TradeStatus::Pending, "pending"},
     {TradeStatus::Open, "open"},
     {TradeStatus::ClosedSl, "closed_sl"},
     {TradeStatus::ClosedTp, "closed_tp"},
     {TradeStatus::Cancelled, "cancelled"}}};

}  // namespace

std::string_view tradeSideId(TradeSide side) {
    return textOf(sides, side);
}
std::optional<TradeSide> tradeSideFromId(std::string_view id) {
    return lookup(sides, id);
}
std::string_view orderTypeId(OrderType type) {
    return textOf(orderTypes, type);
}
std::optional<OrderType> orderTypeFromId(std::string_view id) {
    return lookup(orderTypes, id);
}
std::string_view tradeStatusId(TradeStatus status) {
    return textOf(statuses, status);
}
std::optional<TradeStatus> tradeStatusFromId(std::string_view id) {
    return lookup(statuses, id);
}

std::string newTradeId() {
    return newRecordId("t_");
}

TradeList emptyTradeList() {
    static const TradeList empty = std::make_shared<const std::vector<Trade>>();
    return empty;
}

}  // namespace kvale
