/*
 * Builds the journal's CSV text and saves it in the downloads folder. journalCsv writes a
 * byte-order mark, the heading row, then one row per trade with cells in heading order. field adds
 * the separator and quoting, plainText guards the instrument name, and price and ratio leave an
 * absent value empty. exportJournalCsv builds the whole text first, then hands saveInDownloads a
 * writer for the path it picks.
 */
#include "core/trading/journal_csv.h"

#include <QDateTime>

#include <array>
#include <string_view>

#include "core/data/format.h"
#include "core/trading/journal_stats.h"

namespace kvale {

namespace {

// The row loop below writes its cells in this same order, so a new column needs a heading here and
// a field call there.
constexpr std::array<std::string_view, 20> headings = {
    "Instrument",   "Side",  "Type", "Status",    "Closed By Hand", "Entry Time", "Exit Time",
    "Duration",     "Entry", "Exit", "Stop Loss", "Take Profit",    "Quantity",   "P&L",
    "Initial Risk", "R",     "MAE",  "MFE",       "MAE R",          "MFE R"};

// A text that starts like a formula (=, +, -, @, or a control character that some
// spreadsheets skip before one) would be run when the file is opened; an apostrophe in
// front makes it plain text there and costs nothing elsewhere.
std::string plainText(std::string_view text) {
    std::string out;
    if (!text.empty() && (text.front() == '=' || text.front() == '+' || text.front() == '-' ||
                          text.front() == '@' || text.front() == '\t' || text.front() == '\r')) {
        out.push_back('\'');
    }
    out.append(text);
    return out;
}

// Only a row's first field goes without the leading comma; a field is quoted only when it holds a
// comma, quote or line break, so a"b is written as "a""b".
void field(std::string& out, std::string_view text, bool first = false) {
    if (!first) {
        out.push_back(',');
    }
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        out.append(text);
        return;
    }
    out.push_back('"');
    for (const char c : text) {
        if (c == '"') {
            out.push_back('"');
        }
        out.push_back(c);
    }
    out.push_back('"');
}

// An absent value becomes an empty cell, where the PDF table shows a dash.
std::string price(const std::optional<double>& value, int decimals) {
    return value ? formatPrice(*value, decimals) : std::string();
}

std::string ratio(const std::optional<double>& value) {
    return value ? formatFixed(*value, 2) : std::string();
}

}  // namespace

std::string journalCsv(const std::vector<Trade>& trades) {
    std::string out = "\xEF\xBB\xBF";
    bool first = true;
    for (const std::string_view heading : headings) {
        field(out, heading, first);
        first = false;
    }
    out.append("\r\n");
    for (const Trade& t : trades) {
        // Every price-like cell, including P&L, initial risk and the excursions, uses the trade's
        // own decimals.
        const int d = t.priceDecimals;
        field(out, plainText(t.instrument), true);
        field(out, tradeSideId(t.side));
        field(out, orderTypeId(t.orderType));
        field(out, tradeStatusId(t.status));
        field(out, t.closedByHand ? "yes" : "no");
        // A pending or cancelled order has no entry yet: its time is when it was placed.
        field(out, journalTimeText(t.entryTime));
        field(out, t.exitTime ? journalTimeText(*t.exitTime) : std::string());
        field(out, t.exitTime ? durationText(*t.exitTime - t.entryTime) : std::string());
        field(out, formatPrice(t.entryPrice, d));
        field(out, price(t.exitPrice, d));
        field(out, price(t.stopLoss, d));
        field(out, price(t.takeProfit, d));
        field(out, formatShortest(t.qty));
        field(out, price(t.pnl, d));
        field(out, price(t.initialRisk, d));
        field(out, ratio(resultInR(t)));
        field(out, price(t.mae, d));
        field(out, price(t.mfe, d));
        // MAE and MFE in R; the cell stays empty when excursionInR gives no value.
        field(out, ratio(excursionInR(t, t.mae)));
        field(out, ratio(excursionInR(t, t.mfe)));
        out.append("\r\n");
    }
    return out;
}

JournalSave exportJournalCsv(const std::vector<Trade>& trades, std::string_view fileTag) {
    const std::string bytes = journalCsv(trades);
    // The name carries the current time in milliseconds, the moment this export was made.
    const std::string name = journalFileName(fileTag, QDateTime::currentMSecsSinceEpoch(), "csv");
    // The text is built before the folder is chosen; the writer only puts those bytes in place.
    return saveInDownloads(name, [&](const std::string& path, std::string* error) {
        return writeFileWhole(path, bytes, error);
    });
}

}  // namespace kvale
