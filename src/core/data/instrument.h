// What the loaded data is a market of: its name and the precision of its prices.
#pragma once

#include <string>
#include <string_view>

namespace kvale {

struct Instrument {
    std::string name = "XAUUSD";
    /// The decimals of its prices: its tick is 10^-that.
    int priceDecimals = 2;

    bool operator==(const Instrument&) const = default;
};

/// The instrument a file's name proposes: its name without the timeframe tails that
/// files carry ("BTCUSDT-1m" → "BTCUSDT", "xauusd_M1" → "XAUUSD", "EURUSD_1min",
/// "SPX daily"), upper-cased. A name that is nothing but a tail stays as it is.
std::string proposedInstrumentName(std::string_view fileName);

}  // namespace kvale
