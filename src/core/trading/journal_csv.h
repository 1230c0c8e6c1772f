// The journal as a spreadsheet file: one row per trade, every status.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/trading/journal_pdf.h"
#include "core/trading/trade.h"

namespace kvale {

/// The trades in list order as CSV text (RFC 4180: CRLF line ends, a field with a comma,
/// quote or line break quoted, quotes doubled), UTF-8 with a byte-order mark so that
/// spreadsheets on Windows read names right, and a header row. Prices, P&L and
/// excursions with the trade's own decimals and a point, R with two decimals, times
/// in UTC. A name that a spreadsheet would run as a formula starts with an apostrophe.
std::string journalCsv(const std::vector<Trade>& trades);

/// The "Export CSV" action: the trades saved into the downloads folder as
/// "kvale-journal-{fileTag}-{millis}.csv".
JournalSave exportJournalCsv(const std::vector<Trade>& trades, std::string_view fileTag);

}  // namespace kvale
