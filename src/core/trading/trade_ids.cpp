/*
 * Turns the trade enums into their stored texts and back through small constant tables with one
 * row per value, and also makes new trade ids and the shared empty trade list. Both directions
 * search the same table, so each text and its value are written down once. The texts stored in
 * trade records are the ones listed in these tables.
 */
#include <array>
#include <utility>

#include "core/base/enum_text.h"
#include "core/base/record_id.h"
#include "core/trading/trade.h"

namespace kvale {

namespace {

template <typename E>
struct IdRow {
    E value;
    std::string_view id;
};

template <typename E, std::size_t N>
std::optional<E> lookup(const std::array<IdRow<E>, N>& table, std::string_view id) {
    const IdRow<E>* row = findRow(table, &IdRow<E>::id, id);
    // A text with no row gives nullopt, so the caller decides what to do with a stored text it
    // cannot read.
    return row != nullptr ? std::optional<E>(row->value) : std::nullopt;
}

template <typename E, std::size_t N>
std::string_view textOf(const std::array<IdRow<E>, N>& table, E value) {
    const IdRow<E>* row = findRow(table, &IdRow<E>::value, value);
    // A value with no row would give an empty view; every enumerator of the three enums has a row
    // below.
    return row != nullptr ? row->id : std::string_view();
}

// These are the texts saved in trade records, so changing one stops stored records from reading
// back.
constexpr std::array<IdRow<TradeSide>, 2> sides = {
    {{TradeSide::Long, "long"}, {TradeSide::Short, "short"}}};
constexpr std::array<IdRow<OrderType>, 3> orderTypes = {
    {{OrderType::Market, "market"}, {OrderType::Limit, "limit"}, {OrderType::Stop, "stop"}}};
constexpr std::array<IdRow<TradeStatus>, 5> statuses = {{{TradeStatus::Pending, "pending"},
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
    // Built once and shared, so every empty result is the same pointer, and the trade book's
    // "nothing changed" pointer test holds for it.
    static const TradeList empty = std::make_shared<const std::vector<Trade>>();
    return empty;
}

}  // namespace kvale
