#include "core/trading/order_ticket.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

#include "core/data/format.h"

namespace kvale {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// Digits after the decimal point of a plain decimal text.
int decimalsOf(std::string_view text) {
    const auto dot = text.find('.');
    return dot == std::string_view::npos ? 0 : static_cast<int>(text.size() - dot - 1);
}

}  // namespace

std::optional<double> readOrderNumber(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    double value = 0;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(text.data(), last, value);
    if (ec != std::errc() || end != last || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

TicketResult makeTrade(const OrderTicket& ticket, double currentPrice, std::int64_t replayTime,
                       std::string id) {
    const std::optional<double> entry = ticket.type == OrderType::Market
                                            ? std::optional<double>(currentPrice)
                                            : readOrderNumber(ticket.entry);
    if (!entry || !(*entry > 0)) {
        return {std::nullopt, TicketRefusal::NoEntryPrice};
    }
    Trade trade;
    trade.id = std::move(id);
    trade.side = ticket.side;
    trade.orderType = ticket.type;
    trade.status = ticket.type == OrderType::Market ? TradeStatus::Open : TradeStatus::Pending;
    trade.entryTime = replayTime;
    trade.entryPrice = *entry;
    trade.stopLoss = readOrderNumber(ticket.stopLoss);
    trade.takeProfit = readOrderNumber(ticket.takeProfit);
    const std::optional<double> qty = readOrderNumber(ticket.quantity);
    trade.qty = (!qty || *qty == 0) ? 1 : *qty;
    trade.priceDecimals = std::clamp(ticket.priceDecimals, minPriceDecimals, maxPriceDecimals);

    // Every profit or loss this trade can book is a difference of two of these prices (or
    // of one and a close of the data) times the quantity; refuse what would overflow, so
    // that no stored record and no journal figure is infinite.
    double largest = std::abs(trade.entryPrice);
    for (const auto& level : {trade.stopLoss, trade.takeProfit}) {
        if (level) {
            largest = std::max(largest, std::abs(*level));
        }
    }
    if (!std::isfinite(2 * largest * std::abs(trade.qty))) {
        return {std::nullopt, TicketRefusal::NotFinite};
    }
    return {std::move(trade), std::nullopt};
}

std::string stepOrderNumber(std::string_view text, double base, int direction, int tickDecimals) {
    const std::optional<double> typed = readOrderNumber(text);
    const double from = typed ? *typed : base;
    const int tick = std::clamp(tickDecimals, minPriceDecimals, maxPriceDecimals);
    const int decimals = std::clamp(typed ? decimalsOf(trimmed(text)) : tick, tick, 8);
    const double scale = std::pow(10.0, decimals);
    const double units = std::round(from * scale);
    // Beyond 2^53 units a step of one tick is no longer a whole number of units.
    if (!std::isfinite(from) || std::abs(units) > 9.0e15) {
        return std::string(text);
    }
    const double step = std::pow(10.0, decimals - tick);
    return formatFixed((units + direction * step) / scale, decimals);
}

}  // namespace kvale
