// Sections: text encodings · file name · generation time · document layout · public
// functions.
#include "core/trading/journal_pdf.h"

#include <hpdf.h>

#include <QDir>
#include <QStandardPaths>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <type_traits>
#include <utility>

#include "core/data/format.h"

namespace kvale {

namespace {

// ---- text encodings ----------------------------------------------------------------

constexpr char32_t invalid = 0xFFFFFFFF;

// The code point at `i`, advancing `i` past it; invalid (advancing one byte) for a
// malformed, overlong or surrogate sequence.
char32_t nextCodePoint(std::string_view text, std::size_t& i) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t cp = 0;
    char32_t minimum = 0;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1;
        cp = lead & 0x1F;
        minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2;
        cp = lead & 0x0F;
        minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3;
        cp = lead & 0x07;
        minimum = 0x10000;
    } else {
        ++i;
        return invalid;
    }
    if (text.size() - i <= static_cast<std::size_t>(extra)) {
        ++i;
        return invalid;
    }
    for (int k = 1; k <= extra; ++k) {
        const auto byte = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
        if ((byte & 0xC0) != 0x80) {
            ++i;
            return invalid;
        }
        cp = (cp << 6) | (byte & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return invalid;
    }
    i += static_cast<std::size_t>(extra) + 1;
    return cp;
}

// The characters CP1252 keeps in 0x80–0x9F, where Latin-1 has control codes.
struct WinAnsiExtra {
    char32_t cp;
    unsigned char byte;
};
constexpr std::array<WinAnsiExtra, 27> winAnsiExtras = {{
    {0x20AC, 0x80}, {0x201A, 0x82}, {0x0192, 0x83}, {0x201E, 0x84}, {0x2026, 0x85}, {0x2020, 0x86},
    {0x2021, 0x87}, {0x02C6, 0x88}, {0x2030, 0x89}, {0x0160, 0x8A}, {0x2039, 0x8B}, {0x0152, 0x8C},
    {0x017D, 0x8E}, {0x2018, 0x91}, {0x2019, 0x92}, {0x201C, 0x93}, {0x201D, 0x94}, {0x2022, 0x95},
    {0x2013, 0x96}, {0x2014, 0x97}, {0x02DC, 0x98}, {0x2122, 0x99}, {0x0161, 0x9A}, {0x203A, 0x9B},
    {0x0153, 0x9C}, {0x017E, 0x9E}, {0x0178, 0x9F},
}};

// Locales put narrow and other special spaces into their time texts (before AM/PM,
// for example); the standard fonts have only the plain one.
bool isSpaceSeparator(char32_t cp) {
    return cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F ||
           cp == 0x3000;
}

char winAnsiByte(char32_t cp) {
    if ((cp >= 0x20 && cp < 0x7F) || (cp >= 0xA0 && cp <= 0xFF)) {
        return static_cast<char>(cp);
    }
    if (isSpaceSeparator(cp)) {
        return ' ';
    }
    for (const WinAnsiExtra& extra : winAnsiExtras) {
        if (extra.cp == cp) {
            return static_cast<char>(extra.byte);
        }
    }
    return '?';
}

// ---- file name -----------------------------------------------------------------------

// Enough for any instrument name and far below the 255-unit limit of file names.
constexpr std::size_t maxInstrumentBytes = 120;

bool refusedInFileName(char32_t cp) {
    switch (cp) {
        case '/':
        case '\\':
        case ':':
        case '*':
        case '?':
        case '"':
        case '<':
        case '>':
        case '|':
            return true;
        default:
            return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == invalid;
    }
}

// The instrument never stands alone in the name: the fixed prefix and the
// ".pdf" suffix around it mean that a leading or trailing dot or space and reserved
// device names (CON, NUL, COM1 …) cannot form the whole name, so only the characters
// themselves need replacing.
std::string safeInstrument(std::string_view instrument) {
    std::string out;
    std::size_t i = 0;
    while (i < instrument.size()) {
        const std::size_t start = i;
        const char32_t cp = nextCodePoint(instrument, i);
        const std::size_t length = refusedInFileName(cp) ? 1 : i - start;
        if (out.size() + length > maxInstrumentBytes) {
            break;
        }
        if (refusedInFileName(cp)) {
            out.push_back('_');
        } else {
            out.append(instrument.substr(start, length));
        }
    }
    return out;
}

// ---- generation time -------------------------------------------------------------------

bool isAsciiLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// ---- document layout -----------------------------------------------------------------

constexpr HPDF_REAL pageWidth = 595.28F;
constexpr HPDF_REAL pageHeight = 841.89F;
constexpr double pointsPerMm = 72.0 / 25.4;
constexpr double centreMm = 105;

constexpr double leftMm = 14;
constexpr double rightMm = 196;
constexpr double headingsFirstPage = 87;
constexpr double firstLineFirstPage = 91;
constexpr double headingsLaterPage = 20;
constexpr double firstLineLaterPage = 24;
constexpr double lineStep = 5;
constexpr double lastLineStart = 270;  // a line below this starts a new page
constexpr HPDF_REAL tableSize = 7;
constexpr HPDF_REAL smallestTableSize = 5;
constexpr double columnGapMm = 3;
constexpr double narrowestGapMm = 1.5;

struct ErrorState {
    bool failed = false;
};

void HPDF_STDCALL onHaruError(HPDF_STATUS, HPDF_STATUS, void* userData) {
    // libharu returns an error status after calling this; the flag catches the calls
    // whose results are not checked one by one (page and text operations).
    static_cast<ErrorState*>(userData)->failed = true;
}

struct DocFree {
    void operator()(HPDF_Doc doc) const { HPDF_Free(doc); }
};
using DocPtr = std::unique_ptr<std::remove_pointer_t<HPDF_Doc>, DocFree>;

std::string signedPrice(double value, int decimals) {
    return value >= 0 ? "+" + formatPrice(value, decimals) : formatPrice(value, decimals);
}

std::string optionalPrice(const std::optional<double>& value, int decimals) {
    return value ? formatPrice(*value, decimals) : std::string("-");
}

std::string statusCell(const Trade& t) {
    if (t.closedByHand) {
        return "Closed";
    }
    switch (t.status) {
        case TradeStatus::ClosedTp:
            return "TP";
        case TradeStatus::ClosedSl:
            return t.bothLevelsReached ? "SL ?" : "SL";
        default:
            return std::string(tradeStatusId(t.status));
    }
}

double textWidthMm(HPDF_Font font, HPDF_REAL size, const std::string& text) {
    if (text.empty()) {
        return 0;
    }
    const HPDF_TextWidth w = HPDF_Font_TextWidth(
        font, reinterpret_cast<const HPDF_BYTE*>(text.data()), static_cast<HPDF_UINT>(text.size()));
    return static_cast<double>(w.width) * size / 1000.0 / pointsPerMm;
}

// The history table: its headings, every line's cells (WinAnsi), and where each column
// starts. Columns are as wide as their widest text, so entry and exit times, R and the
// excursions fit on a portrait page beside the prices; a table still too wide is set
// in a smaller size rather than cut.
struct HistoryTable {
    std::vector<std::string> headings;
    std::vector<std::vector<std::string>> lines;
    std::vector<double> x;
    HPDF_REAL size = tableSize;
};

HistoryTable historyTable(const std::vector<Trade>& closed, HPDF_Font regular, HPDF_Font bold) {
    HistoryTable table;
    const bool withSymbol = spansInstruments(closed);
    if (withSymbol) {
        table.headings.emplace_back("Symbol");
    }
    for (const char* h : {"Side", "Type", "Entry Time", "Exit Time", "Duration", "Entry", "Exit",
                          "SL", "TP", "Qty", "P&L", "R", "MAE", "MFE", "Status"}) {
        table.headings.emplace_back(h);
    }
    table.lines.reserve(closed.size());
    for (const Trade& t : closed) {
        const int d = t.priceDecimals;
        std::vector<std::string> cells;
        cells.reserve(table.headings.size());
        if (withSymbol) {
            // A long name is cut where it would crowd out the table.
            std::string symbol = toWinAnsi(t.instrument.empty() ? std::string("-") : t.instrument);
            if (symbol.size() > 14) {
                symbol = symbol.substr(0, 13) + ".";
            }
            cells.push_back(symbol);
        }
        const auto r = resultInR(t);
        cells.insert(
            cells.end(),
            {t.side == TradeSide::Long ? std::string("BUY") : std::string("SELL"),
             std::string(orderTypeId(t.orderType)), journalTimeText(t.entryTime),
             t.exitTime ? journalTimeText(*t.exitTime) : std::string("-"),
             t.exitTime ? durationText(*t.exitTime - t.entryTime) : std::string("-"),
             formatPrice(t.entryPrice, d), optionalPrice(t.exitPrice, d),
             optionalPrice(t.stopLoss, d), optionalPrice(t.takeProfit, d), formatShortest(t.qty),
             t.pnl ? signedPrice(*t.pnl, d) : std::string("-"), r ? rText(*r) : std::string("-"),
             optionalPrice(t.mae, d), optionalPrice(t.mfe, d), statusCell(t)});
        table.lines.push_back(std::move(cells));
    }
    const std::size_t columns = table.headings.size();
    std::vector<double> widths(columns, 0);
    for (std::size_t c = 0; c < columns; ++c) {
        widths[c] = textWidthMm(bold, tableSize, table.headings[c]);
    }
    for (const auto& line : table.lines) {
        for (std::size_t c = 0; c < columns; ++c) {
            widths[c] = std::max(widths[c], textWidthMm(regular, tableSize, line[c]));
        }
    }
    double content = 0;
    for (const double w : widths) {
        content += w;
    }
    const double room = rightMm - leftMm;
    const auto gaps = static_cast<double>(columns - 1);
    double gap = std::clamp((room - content) / gaps, narrowestGapMm, columnGapMm);
    double scale = 1;
    if (content + gap * gaps > room) {
        scale = std::max(static_cast<double>(smallestTableSize / tableSize),
                         (room - gap * gaps) / content);
        table.size = static_cast<HPDF_REAL>(tableSize * scale);
    }
    double x = leftMm;
    for (std::size_t c = 0; c < columns; ++c) {
        table.x.push_back(x);
        x += widths[c] * scale + gap;
    }
    return table;
}

// Text placement on A4 pages in millimetres from the top-left, baselines as y.
class PageWriter {
public:
    PageWriter(HPDF_Doc doc, HPDF_Font regular, HPDF_Font bold)
        : doc_(doc), regular_(regular), bold_(bold) {}

    void newPage() {
        finishPage();
        page_ = HPDF_AddPage(doc_);
        if (page_ == nullptr) {
            return;
        }
        HPDF_Page_SetWidth(page_, pageWidth);
        HPDF_Page_SetHeight(page_, pageHeight);
        HPDF_Page_BeginText(page_);
        font_ = nullptr;
    }

    void finishPage() {
        if (page_ != nullptr) {
            HPDF_Page_EndText(page_);
            page_ = nullptr;
        }
    }

    void setFont(bool bold, HPDF_REAL size) {
        HPDF_Font font = bold ? bold_ : regular_;
        if (page_ == nullptr || (font == font_ && size == size_)) {
            return;
        }
        HPDF_Page_SetFontAndSize(page_, font, size);
        font_ = font;
        size_ = size;
    }

    // `text` is WinAnsi already.
    void text(double xMm, double yMm, const std::string& text) {
        if (page_ != nullptr) {
            HPDF_Page_TextOut(page_, toX(xMm), toY(yMm), text.c_str());
        }
    }

    void centred(double yMm, const std::string& text) {
        if (page_ == nullptr) {
            return;
        }
        const HPDF_REAL width = HPDF_Page_TextWidth(page_, text.c_str());
        HPDF_Page_TextOut(page_, toX(centreMm) - width / 2, toY(yMm), text.c_str());
    }

    void headings(double yMm, const HistoryTable& table) {
        setFont(true, table.size);
        for (std::size_t c = 0; c < table.headings.size(); ++c) {
            text(table.x[c], yMm, table.headings[c]);
        }
        setFont(false, table.size);
    }

    // A polyline in millimetres, stroked in `grey` (0 black … 1 white), outside the page's
    // text object, which is taken up again after it.
    void polyline(const std::vector<std::pair<double, double>>& points, double widthMm,
                  HPDF_REAL grey, bool dashed = false) {
        if (page_ == nullptr || points.size() < 2) {
            return;
        }
        HPDF_Page_EndText(page_);
        HPDF_Page_SetGrayStroke(page_, grey);
        HPDF_Page_SetLineWidth(page_, static_cast<HPDF_REAL>(widthMm * pointsPerMm));
        const HPDF_UINT16 dash[] = {2, 2};
        HPDF_Page_SetDash(page_, dashed ? dash : nullptr, dashed ? 2 : 0, 0);
        HPDF_Page_MoveTo(page_, toX(points.front().first), toY(points.front().second));
        for (std::size_t i = 1; i < points.size(); ++i) {
            HPDF_Page_LineTo(page_, toX(points[i].first), toY(points[i].second));
        }
        HPDF_Page_Stroke(page_);
        HPDF_Page_BeginText(page_);
        font_ = nullptr;
    }

private:
    static HPDF_REAL toX(double mm) { return static_cast<HPDF_REAL>(mm * pointsPerMm); }
    static HPDF_REAL toY(double mm) {
        return static_cast<HPDF_REAL>(pageHeight - mm * pointsPerMm);
    }

    HPDF_Doc doc_;
    HPDF_Font regular_;
    HPDF_Font bold_;
    HPDF_Page page_ = nullptr;
    HPDF_Font font_ = nullptr;
    HPDF_REAL size_ = 0;
};

std::string drawdownText(const JournalStats& s) {
    std::string text = formatPrice(s.maxDrawdown, s.amountDecimals);
    if (s.maxDrawdownShare) {
        text += " (" + formatFixed(*s.maxDrawdownShare, 1) + "%)";
    }
    return text;
}

std::string expectancyText(const JournalStats& s) {
    return s.tradesWithRisk > 0 ? rText(s.avgR) : std::string("-");
}

// The equity curve in the box from (x0, y0) to (x1, y1): a zero line dashed, the curve
// from 0 through every closed trade's result.
void equityChart(PageWriter& out, const std::vector<double>& equity, double x0, double y0,
                 double x1, double y1) {
    if (equity.empty()) {
        return;
    }
    double lo = 0;
    double hi = 0;
    for (const double e : equity) {
        lo = std::min(lo, e);
        hi = std::max(hi, e);
    }
    if (hi - lo <= 0) {
        hi = lo + 1;
    }
    const auto yOf = [&](double v) { return y1 - (v - lo) / (hi - lo) * (y1 - y0); };
    const double step = (x1 - x0) / static_cast<double>(equity.size());
    std::vector<std::pair<double, double>> points = {{x0, yOf(0)}};
    for (std::size_t i = 0; i < equity.size(); ++i) {
        points.emplace_back(x0 + step * static_cast<double>(i + 1), yOf(equity[i]));
    }
    out.polyline({{x0, yOf(0)}, {x1, yOf(0)}}, 0.15, 0.6F, true);
    out.polyline(points, 0.35, 0);
}

// One instrument: the summary lines of old at the left, the R, drawdown and streak
// figures beside them, the equity curve at the right.
void singleSummary(PageWriter& out, const JournalStats& stats) {
    out.setFont(false, 9);
    out.text(14, 46, "Total Trades: " + std::to_string(stats.closedTrades.size()));
    out.text(
        14, 51,
        "Wins: " + std::to_string(stats.wins) + "  |  Losses: " + std::to_string(stats.losses));
    out.text(14, 56, "Win Rate: " + formatFixed(stats.winRate, 1) + "%");
    const int amounts = stats.amountDecimals;
    out.text(14, 61, "Total P&L: " + signedPrice(stats.totalPnl, amounts));
    out.text(14, 66,
             "Avg Win: +" + formatPrice(stats.avgWin, amounts) + "  |  Avg Loss: -" +
                 formatPrice(stats.avgLoss, amounts));
    out.text(14, 71, "Profit Factor: " + formatPrice(stats.profitFactor));

    constexpr double extraX = 88;
    out.text(extraX, 46,
             "With a stop at entry: " + std::to_string(stats.tradesWithRisk) + " of " +
                 std::to_string(stats.closedTrades.size()));
    out.text(extraX, 51, "Expectancy: " + expectancyText(stats));
    out.text(extraX, 56,
             "Sum of R: " + (stats.tradesWithRisk > 0 ? rText(stats.sumR) : std::string("-")));
    out.text(extraX, 61, "Max Drawdown: " + drawdownText(stats));
    out.text(extraX, 66, "Longest Losing Streak: " + std::to_string(stats.longestLosingStreak));
    if (!stats.equity.empty()) {
        out.setFont(false, 7);
        out.text(140, 40, "Equity (cumulative P&L, in order of exit)");
        equityChart(out, stats.equity, 140, 43, rightMm, 73);
    }
}

// Several instruments: one summary line each, never one sum over them. Returns the y
// below the block, so what follows starts lower when many instruments need the room.
double perInstrumentSummary(PageWriter& out, const std::vector<InstrumentJournal>& parts) {
    const std::array<std::pair<double, const char*>, 10> columns = {{{14, "Instrument"},
                                                                     {44, "Trades"},
                                                                     {58, "W / L"},
                                                                     {74, "Win Rate"},
                                                                     {90, "Total P&L"},
                                                                     {114, "PF"},
                                                                     {126, "Exp."},
                                                                     {140, "Sum R"},
                                                                     {156, "Max DD"},
                                                                     {184, "Streak"}}};
    out.setFont(true, 8);
    for (const auto& [x, heading] : columns) {
        out.text(x, 46, heading);
    }
    out.setFont(false, 8);
    double y = 51;
    for (const InstrumentJournal& part : parts) {
        const JournalStats& s = part.stats;
        std::string name = toWinAnsi(part.instrument.empty() ? "-" : part.instrument);
        if (name.size() > 16) {
            name = name.substr(0, 15) + ".";
        }
        const std::array<std::string, 10> cells = {
            name,
            std::to_string(s.closedTrades.size()),
            std::to_string(s.wins) + " / " + std::to_string(s.losses),
            formatFixed(s.winRate, 1) + "%",
            signedPrice(s.totalPnl, s.amountDecimals),
            formatPrice(s.profitFactor),
            expectancyText(s),
            s.tradesWithRisk > 0 ? rText(s.sumR) : std::string("-"),
            drawdownText(s),
            std::to_string(s.longestLosingStreak)};
        for (std::size_t c = 0; c < cells.size(); ++c) {
            out.text(columns[c].first, y, cells[c]);
        }
        y += 5;
    }
    return y;
}

// Under the per-instrument summary, each instrument's equity curve in a small chart of
// its own (three to a row): their amounts are in different units, so no curve shares a
// scale with another. Returns the height taken.
double instrumentCharts(PageWriter& out, const std::vector<InstrumentJournal>& parts, double top) {
    constexpr double chartWidth = 56;
    constexpr double chartGap = 7;
    constexpr double rowHeight = 26;
    int shown = 0;
    for (const InstrumentJournal& part : parts) {
        if (part.stats.equity.empty()) {
            continue;
        }
        const double x = leftMm + (shown % 3) * (chartWidth + chartGap);
        const int row = shown / 3;  // three charts a row
        const double y = top + 4 + row * rowHeight;
        std::string name = toWinAnsi(part.instrument.empty() ? "-" : part.instrument);
        if (name.size() > 24) {
            name = name.substr(0, 23) + ".";
        }
        out.setFont(false, 7);
        out.text(
            x, y,
            "Equity " + name + "  " + signedPrice(part.stats.totalPnl, part.stats.amountDecimals));
        equityChart(out, part.stats.equity, x, y + 2, x + chartWidth, y + 20);
        ++shown;
    }
    const int rows = (shown + 2) / 3;
    return rows == 0 ? 0 : rows * rowHeight + 2;
}

void writeDocument(PageWriter& out, const JournalSubject& subject, std::string_view tfId,
                   std::string_view generatedText, HPDF_Font regular, HPDF_Font bold) {
    out.newPage();
    out.setFont(true, 18);
    out.centred(20, "K-Vale Trading Journal");
    out.setFont(false, 10);
    std::string subtitle(subject.title);
    subtitle.append(" \u00B7 ").append(tfId).append(" \u00B7 Generated ").append(generatedText);
    out.centred(28, toWinAnsi(subtitle));

    out.setFont(true, 12);
    out.text(14, 40, "Summary");
    double shift = 0;
    JournalStats whole = computeJournalStats(subject.trades);
    if (subject.byInstrument) {
        const auto parts = journalsByInstrument(subject.trades);
        const double below = perInstrumentSummary(out, parts);
        // The history keeps its place while the summary and charts fit above it.
        shift = std::max(0.0, below + instrumentCharts(out, parts, below) - 76);
    } else {
        singleSummary(out, whole);
    }
    out.setFont(true, 12);
    out.text(14, 81 + shift, "Trade History");
    const HistoryTable table = historyTable(whole.closedTrades, regular, bold);
    out.headings(headingsFirstPage + shift, table);

    double y = firstLineFirstPage + shift;
    for (const auto& line : table.lines) {
        if (y > lastLineStart) {
            out.newPage();
            out.headings(headingsLaterPage, table);
            y = firstLineLaterPage;
        }
        for (std::size_t c = 0; c < line.size(); ++c) {
            out.text(table.x[c], y, line[c]);
        }
        y += lineStep;
    }
    // Paper has no tooltip: the "?" is explained under the table.
    if (std::any_of(whole.closedTrades.begin(), whole.closedTrades.end(), [](const Trade& t) {
            return t.bothLevelsReached && !t.closedByHand && t.status == TradeStatus::ClosedSl;
        })) {
        if (y > lastLineStart) {
            out.newPage();
            y = firstLineLaterPage;
        }
        out.text(14, y + 1, "? " + std::string(bothLevelsNote));
    }
    out.finishPage();
}

std::filesystem::path fsPath(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

}  // namespace

// ---- public functions ----------------------------------------------------------------

std::string toWinAnsi(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        out.push_back(winAnsiByte(nextCodePoint(utf8, i)));
    }
    return out;
}

std::string journalFileName(std::string_view instrument, std::int64_t millis,
                            std::string_view extension) {
    return "kvale-journal-" + safeInstrument(instrument) + "-" + std::to_string(millis) + "." +
           std::string(extension);
}

QString timeFormatWithSeconds(const QString& timeFormat) {
    qsizetype minuteEnd = -1;
    QString separator = QStringLiteral(":");
    // Start of the unquoted text since the last field; -1 when a quoted literal broke
    // it, since such text ("'h'") is not worth repeating before the seconds.
    qsizetype sinceField = -1;
    for (qsizetype i = 0; i < timeFormat.size();) {
        const QChar c = timeFormat[i];
        if (c == u'\'') {
            ++i;
            while (i < timeFormat.size() && timeFormat[i] != u'\'') {
                ++i;
            }
            ++i;  // '' is a quote character: two literals in a row, same result
            sinceField = -1;
            continue;
        }
        if (!isAsciiLetter(c)) {
            ++i;
            continue;
        }
        qsizetype end = i;
        while (end < timeFormat.size() && timeFormat[end] == c) {
            ++end;
        }
        if (c == u's') {
            return timeFormat;
        }
        if (c == u'm' && minuteEnd < 0) {
            minuteEnd = end;
            if (sinceField >= 0) {
                separator = timeFormat.mid(sinceField, i - sinceField);
            }
        }
        sinceField = end;
        i = end;
    }
    QString result = timeFormat;
    if (minuteEnd < 0) {
        return result + separator + QStringLiteral("ss");
    }
    result.insert(minuteEnd, separator + QStringLiteral("ss"));
    return result;
}

std::string journalGeneratedText(const QDateTime& when, const QLocale& locale) {
    const QString date = locale.dateFormat(QLocale::ShortFormat);
    // Some locales (C among them) write month names even in their short form: the
    // text is then the ISO date and time, numeric in every language.
    if (date.contains(QStringLiteral("MMM"))) {
        return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    }
    const QString format =
        date + u' ' + timeFormatWithSeconds(locale.timeFormat(QLocale::ShortFormat));
    return locale.toString(when, format).toStdString();
}

namespace {

// The document in memory, or empty with `error` set.
std::string journalPdfBytes(const JournalSubject& subject, std::string_view tfId,
                            std::string_view generatedText, std::string& error) {
    ErrorState errors;
    const DocPtr doc(HPDF_New(onHaruError, &errors));
    if (!doc) {
        error = "the PDF writer could not start";
        return {};
    }
    HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
    HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
    HPDF_Font bold = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
    if (regular == nullptr || bold == nullptr || errors.failed) {
        error = "the PDF writer has no Helvetica font";
        return {};
    }
    PageWriter out(doc.get(), regular, bold);
    writeDocument(out, subject, tfId, generatedText, regular, bold);
    // The document is built in memory and written through std::filesystem, whose
    // paths carry any Unicode folder name; the library's own file writer takes a
    // narrow path that Windows reads in the ANSI code page.
    if (errors.failed || HPDF_SaveToStream(doc.get()) != HPDF_OK || errors.failed) {
        error = "the PDF document could not be built";
        return {};
    }
    std::string bytes(HPDF_GetStreamSize(doc.get()), '\0');
    HPDF_UINT32 size = static_cast<HPDF_UINT32>(bytes.size());
    HPDF_ResetStream(doc.get());
    if (!bytes.empty() &&
        (HPDF_ReadFromStream(doc.get(), reinterpret_cast<HPDF_BYTE*>(bytes.data()), &size) !=
             HPDF_OK ||
         errors.failed)) {
        // Reading to the end reports HPDF_STREAM_EOF, which is not a failure.
        if (size != bytes.size()) {
            error = "the PDF document could not be built";
            return {};
        }
    }
    bytes.resize(size);
    return bytes;
}

}  // namespace

bool writeFileWhole(const std::string& path, const std::string& bytes, std::string* error) {
    const std::string partial = path + ".part";
    std::error_code ec;
    const auto fail = [&](const std::string& why) {
        std::filesystem::remove(fsPath(partial), ec);
        if (error != nullptr) {
            *error = why;
        }
        return false;
    };
    try {
        // Saved beside the final name and renamed over it, so an interrupted or failed
        // save never leaves a broken file under that name.
        {
            std::ofstream file(fsPath(partial), std::ios::binary | std::ios::trunc);
            if (!file) {
                return fail("the folder cannot be written to");
            }
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            file.close();
            if (!file) {
                return fail("the disk refused the data (is it full?)");
            }
        }
        std::filesystem::rename(fsPath(partial), fsPath(path), ec);
        if (ec) {
            return fail("the finished file could not take its name: " + ec.message());
        }
        return true;
    } catch (...) {
        return fail("the file could not be written");
    }
}

bool writeJournalPdf(const std::string& path, const JournalSubject& subject, std::string_view tfId,
                     std::string_view generatedText, std::string* error) {
    try {
        std::string why;
        const std::string bytes = journalPdfBytes(subject, tfId, generatedText, why);
        if (bytes.empty()) {
            if (error != nullptr) {
                *error = why;
            }
            return false;
        }
        return writeFileWhole(path, bytes, error);
    } catch (...) {
        if (error != nullptr) {
            *error = "the PDF document could not be built";
        }
        return false;
    }
}

JournalSave saveInDownloads(const std::string& fileName,
                            const std::function<bool(const std::string&, std::string*)>& write) {
    JournalSave result;
    try {
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty()) {
            folder = QDir::homePath();
        }
        result.folder = folder.toStdString();
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            result.error = "the downloads folder " + result.folder + " cannot be created";
            return result;
        }
        const std::string path =
            QDir(folder).filePath(QString::fromStdString(fileName)).toStdString();
        if (!write(path, &result.error)) {
            return result;
        }
        result.path = path;
    } catch (...) {
        result.error = "the file could not be written";
    }
    return result;
}

JournalSave exportJournalPdf(const JournalSubject& subject, std::string_view tfId) {
    const std::string generated =
        journalGeneratedText(QDateTime::currentDateTime(), QLocale::system());
    const std::string name =
        journalFileName(subject.fileTag, QDateTime::currentMSecsSinceEpoch(), "pdf");
    return saveInDownloads(name, [&](const std::string& path, std::string* error) {
        return writeJournalPdf(path, subject, tfId, generated, error);
    });
}

}  // namespace kvale
