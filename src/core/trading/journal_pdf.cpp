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

struct Column {
    double x;
    const char* heading;
};
// With trades of several instruments the table starts with the symbol and the other
// columns move closer together.
constexpr std::array<Column, 10> columnsWithSymbol = {{{14, "Symbol"},
                                                       {38, "Side"},
                                                       {50, "Type"},
                                                       {63, "Entry"},
                                                       {86, "Exit"},
                                                       {106, "SL"},
                                                       {126, "TP"},
                                                       {146, "Qty"},
                                                       {162, "P&L"},
                                                       {184, "Status"}}};
constexpr std::size_t symbolChars = 14;
constexpr std::array<Column, 9> columnsWithoutSymbol = {{{14, "Side"},
                                                         {34, "Type"},
                                                         {54, "Entry"},
                                                         {80, "Exit"},
                                                         {100, "SL"},
                                                         {120, "TP"},
                                                         {140, "Qty"},
                                                         {160, "P&L"},
                                                         {180, "Status"}}};

constexpr double headingsFirstPage = 87;
constexpr double firstLineFirstPage = 91;
constexpr double headingsLaterPage = 20;
constexpr double firstLineLaterPage = 24;
constexpr double lineStep = 5;
constexpr double lastLineStart = 270;  // a line below this starts a new page
constexpr HPDF_REAL tableSize = 7;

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

    void headings(double yMm, bool withSymbol) {
        setFont(true, tableSize);
        if (withSymbol) {
            for (const Column& column : columnsWithSymbol) {
                text(column.x, yMm, column.heading);
            }
        } else {
            for (const Column& column : columnsWithoutSymbol) {
                text(column.x, yMm, column.heading);
            }
        }
        setFont(false, tableSize);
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

void writeTradeLine(PageWriter& out, double yMm, const Trade& t, bool withSymbol) {
    const std::array<std::string, 9> cells = {
        t.side == TradeSide::Long ? std::string("BUY") : std::string("SELL"),
        std::string(orderTypeId(t.orderType)),
        formatPrice(t.entryPrice, t.priceDecimals),
        optionalPrice(t.exitPrice, t.priceDecimals),
        optionalPrice(t.stopLoss, t.priceDecimals),
        optionalPrice(t.takeProfit, t.priceDecimals),
        formatShortest(t.qty),
        t.pnl ? signedPrice(*t.pnl, t.priceDecimals) : std::string("-"),
        statusCell(t),
    };
    if (!withSymbol) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            out.text(columnsWithoutSymbol[i].x, yMm, cells[i]);
        }
        return;
    }
    // A long name is cut where it would run into the next column.
    std::string symbol = toWinAnsi(t.instrument.empty() ? std::string("-") : t.instrument);
    if (symbol.size() > symbolChars) {
        symbol = symbol.substr(0, symbolChars - 1) + ".";
    }
    out.text(columnsWithSymbol[0].x, yMm, symbol);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        out.text(columnsWithSymbol[i + 1].x, yMm, cells[i]);
    }
}

void writeDocument(PageWriter& out, const JournalStats& stats, std::string_view instrument,
                   std::string_view tfId, std::string_view generatedText) {
    out.newPage();
    out.setFont(true, 18);
    out.centred(20, "K-Vale Trading Journal");
    out.setFont(false, 10);
    std::string subtitle(instrument);
    subtitle.append(" \u00B7 ").append(tfId).append(" \u00B7 Generated ").append(generatedText);
    out.centred(28, toWinAnsi(subtitle));

    out.setFont(true, 12);
    out.text(14, 40, "Summary");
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
    out.setFont(true, 12);
    out.text(14, 81, "Trade History");
    const bool withSymbol = spansInstruments(stats.closedTrades);
    out.headings(headingsFirstPage, withSymbol);

    double y = firstLineFirstPage;
    for (const Trade& trade : stats.closedTrades) {
        if (y > lastLineStart) {
            out.newPage();
            out.headings(headingsLaterPage, withSymbol);
            y = firstLineLaterPage;
        }
        writeTradeLine(out, y, trade, withSymbol);
        y += lineStep;
    }
    // Paper has no tooltip: the "?" is explained under the table.
    if (std::any_of(stats.closedTrades.begin(), stats.closedTrades.end(), [](const Trade& t) {
            return t.bothLevelsReached && !t.closedByHand && t.status == TradeStatus::ClosedSl;
        })) {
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

std::string journalFileName(std::string_view instrument, std::int64_t millis) {
    return "kvale-journal-" + safeInstrument(instrument) + "-" + std::to_string(millis) + ".pdf";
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

bool writeJournalPdf(const std::string& path, const JournalStats& stats,
                     std::string_view instrument, std::string_view tfId,
                     std::string_view generatedText) {
    const std::string partial = path + ".part";
    std::error_code ec;
    try {
        ErrorState errors;
        const DocPtr doc(HPDF_New(onHaruError, &errors));
        if (!doc) {
            return false;
        }
        HPDF_SetCompressionMode(doc.get(), HPDF_COMP_ALL);
        HPDF_Font regular = HPDF_GetFont(doc.get(), "Helvetica", "WinAnsiEncoding");
        HPDF_Font bold = HPDF_GetFont(doc.get(), "Helvetica-Bold", "WinAnsiEncoding");
        if (regular == nullptr || bold == nullptr || errors.failed) {
            return false;
        }
        PageWriter out(doc.get(), regular, bold);
        writeDocument(out, stats, instrument, tfId, generatedText);
        if (errors.failed) {
            return false;
        }
        // Saved beside the final name and renamed over it, so an interrupted or failed
        // save never leaves a broken document under that name.
        // The document is built in memory and written through std::filesystem, whose
        // paths carry any Unicode folder name; the library's own file writer takes a
        // narrow path that Windows reads in the ANSI code page.
        if (HPDF_SaveToStream(doc.get()) != HPDF_OK || errors.failed) {
            return false;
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
                return false;
            }
        }
        bytes.resize(size);
        {
            std::ofstream file(fsPath(partial), std::ios::binary | std::ios::trunc);
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            file.close();
            if (!file) {
                std::filesystem::remove(fsPath(partial), ec);
                return false;
            }
        }
        std::filesystem::rename(fsPath(partial), fsPath(path), ec);
        if (ec) {
            std::filesystem::remove(fsPath(partial), ec);
            return false;
        }
        return true;
    } catch (...) {
        std::filesystem::remove(fsPath(partial), ec);
        return false;
    }
}

std::optional<std::string> exportJournalPdf(const std::vector<Trade>& trades,
                                            std::string_view instrument, std::string_view tfId) {
    try {
        const JournalStats stats = computeJournalStats(trades);
        const std::string generated =
            journalGeneratedText(QDateTime::currentDateTime(), QLocale::system());
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        if (folder.isEmpty()) {
            folder = QDir::homePath();
        }
        if (folder.isEmpty() || !QDir().mkpath(folder)) {
            return std::nullopt;
        }
        const std::string name = journalFileName(instrument, QDateTime::currentMSecsSinceEpoch());
        const std::string path = QDir(folder).filePath(QString::fromStdString(name)).toStdString();
        if (!writeJournalPdf(path, stats, instrument, tfId, generated)) {
            return std::nullopt;
        }
        return path;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kvale
