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

namespace {

// The side a price must keep from its reference: `below` true for under it.
bool onSide(double value, double reference, bool below) {
    return below ? value < reference : value > reference;
}

// A buy's stop-loss goes below its entry and its take-profit above; a sell's the other way.
bool stopLossBelow(TradeSide side) {
    return side == TradeSide::Long;
}

// A buy limit waits below the price, a buy stop above it; a sell the other way round.
bool entryBelowPrice(TradeSide side, OrderType type) {
    return (type == OrderType::Limit) == (side == TradeSide::Long);
}

std::optional<TicketRefusal> levelRefusal(const Trade& trade) {
    const bool slBelow = stopLossBelow(trade.side);
    // A level of 0 is no level and is not on any side.
    if (levelActive(trade.stopLoss) && !onSide(*trade.stopLoss, trade.entryPrice, slBelow)) {
        return TicketRefusal::StopLossSide;
    }
    if (levelActive(trade.takeProfit) && !onSide(*trade.takeProfit, trade.entryPrice, !slBelow)) {
        return TicketRefusal::TakeProfitSide;
    }
    return std::nullopt;
}

}  // namespace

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

    for (const auto& price :
         {std::optional<double>(trade.entryPrice), trade.stopLoss, trade.takeProfit}) {
        if (price && std::abs(*price) > maxMarketPrice) {
            return {std::nullopt, TicketRefusal::PriceTooLarge};
        }
    }
    // A limit or stop on the wrong side of the price would fill on the next minute at
    // once, as the other kind of order: the trader meant that other kind.
    if (ticket.type != OrderType::Market &&
        !onSide(trade.entryPrice, currentPrice, entryBelowPrice(trade.side, trade.orderType))) {
        return {std::nullopt, ticket.type == OrderType::Limit ? TicketRefusal::LimitSide
                                                              : TicketRefusal::StopSide};
    }
    if (const auto refusal = levelRefusal(trade)) {
        return {std::nullopt, refusal};
    }
    // Every result this trade can book is the difference of two prices within
    // maxMarketPrice (its own, or a close of the data) times the quantity; refuse a
    // quantity for which that could overflow, so that no stored record and no journal
    // figure is infinite.
    if (!std::isfinite(2 * maxMarketPrice * std::abs(trade.qty))) {
        return {std::nullopt, TicketRefusal::QuantityTooLarge};
    }
    return {std::move(trade), std::nullopt};
}

std::string refusalText(TicketRefusal refusal, TradeSide side, OrderType type) {
    const bool buy = side == TradeSide::Long;
    // The entry of a market order is the price itself.
    const std::string reference = type == OrderType::Market ? "the price" : "the entry";
    switch (refusal) {
        case TicketRefusal::NoEntryPrice:
            return {};
        case TicketRefusal::LimitSide:
            return buy ? "A buy limit must be below the price; use a stop order"
                       : "A sell limit must be above the price; use a stop order";
        case TicketRefusal::StopSide:
            return buy ? "A buy stop must be above the price; use a limit order"
                       : "A sell stop must be below the price; use a limit order";
        case TicketRefusal::StopLossSide:
            return std::string("Stop Loss must be ") + (buy ? "below " : "above ") + reference;
        case TicketRefusal::TakeProfitSide:
            return std::string("Take Profit must be ") + (buy ? "above " : "below ") + reference;
        case TicketRefusal::PriceTooLarge:
            return "Prices beyond 1e300 are not accepted";
        case TicketRefusal::QuantityTooLarge:
            return "Quantity is too large";
    }
    return {};
}

namespace {

// The last tick of `decimals` strictly below (`below`) or above `reference`.
double lastTickBefore(double reference, bool below, int decimals) {
    const double scale = std::pow(10.0, std::clamp(decimals, minPriceDecimals, maxPriceDecimals));
    const double units = reference * scale;
    // Beyond 2^53 units whole ticks are no longer apart; the next double has to do.
    if (!std::isfinite(units) || std::abs(units) > 9.0e15) {
        return std::nextafter(reference, below ? -HUGE_VAL : HUGE_VAL);
    }
    // A reference within a rounding error of a tick is on that tick.
    constexpr double onTick = 1e-6;
    const double k = below ? std::ceil(units - onTick) - 1 : std::floor(units + onTick) + 1;
    return k / scale;
}

// `value` held strictly between `low` and `high` (either may be absent), stopping at the
// last tick inside; nullopt when no tick is inside.
std::optional<double> heldBetween(double value, std::optional<double> low,
                                  std::optional<double> high, int decimals) {
    if (high && !(value < *high)) {
        value = lastTickBefore(*high, true, decimals);
    }
    if (low && !(value > *low)) {
        value = lastTickBefore(*low, false, decimals);
    }
    if ((high && !(value < *high)) || (low && !(value > *low))) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> activeLevel(const std::optional<double>& level) {
    return levelActive(level) ? level : std::nullopt;
}

}  // namespace

TradeFields guardTradeEdit(const Trade& trade, const TradeFields& fields, double currentPrice) {
    const bool pending = trade.status == TradeStatus::Pending;
    if (!pending && trade.status != TradeStatus::Open) {
        return {};
    }
    const int decimals = trade.priceDecimals;
    const std::optional<double> price =
        currentPrice > 0 ? std::optional<double>(currentPrice) : std::nullopt;
    const bool slBelow = stopLossBelow(trade.side);
    // The levels as they will be after the edit, for the entry's own limits.
    const std::optional<double> stopLoss =
        activeLevel(fields.stopLoss ? fields.stopLoss : trade.stopLoss);
    const std::optional<double> takeProfit =
        activeLevel(fields.takeProfit ? fields.takeProfit : trade.takeProfit);

    TradeFields out;
    double entry = trade.entryPrice;
    if (fields.entryPrice) {
        if (!pending) {
            out.entryPrice = fields.entryPrice;
            entry = *fields.entryPrice;
        } else if (trade.orderType != OrderType::Market) {
            // Between the price on its side and its own levels on theirs.
            const bool belowPrice = entryBelowPrice(trade.side, trade.orderType);
            std::optional<double> low = slBelow ? stopLoss : takeProfit;
            std::optional<double> high = slBelow ? takeProfit : stopLoss;
            if (price) {
                std::optional<double>& bound = belowPrice ? high : low;
                bound = !bound       ? *price
                        : belowPrice ? std::min(*bound, *price)
                                     : std::max(*bound, *price);
            }
            out.entryPrice = heldBetween(*fields.entryPrice, low, high, decimals);
            if (out.entryPrice) {
                entry = *out.entryPrice;
            }
        }
    }
    // An open position's levels keep their side of the price it could close at now; an
    // order's, of the price it would fill at.
    const std::optional<double> reference = pending ? std::optional<double>(entry) : price;
    const auto level = [&](const std::optional<double>& value, bool below) {
        if (!value || *value == 0 || !reference) {
            return value;
        }
        return below ? heldBetween(*value, std::nullopt, reference, decimals)
                     : heldBetween(*value, reference, std::nullopt, decimals);
    };
    out.stopLoss = level(fields.stopLoss, slBelow);
    out.takeProfit = level(fields.takeProfit, !slBelow);
    return out;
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
