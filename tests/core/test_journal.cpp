/*
 * Checks the trading journal from its figures to the finished PDF: statistics drawn from closed
 * trades only, file names made from an instrument, UTF-8 turned into WinAnsi, time formats gaining
 * seconds, the PDF layout, failure on unwritable targets, and export into the Downloads folder.
 * The PDF tests write a journal with writeJournalPdf, run pdftotext -bbox on it, and parse each
 * word's box into millimetre positions. Lines are then found by baseline height, and cells by the
 * x position of their column heading. The JournalPdf fixture skips its tests when the Poppler
 * tools are absent, and each test gets its own temporary folder.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/data/format.h"
#include "core/trading/journal_pdf.h"
#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"

namespace kvale {
namespace {

// Entry and exit prices are fixed while the P&L is passed separately, so a case decides win or
// loss through `pnl` alone, whatever the prices imply; the exit comes 600 s after the entry.
Trade closedTrade(std::string id, std::optional<double> pnl,
                  TradeStatus status = TradeStatus::ClosedTp) {
    Trade t;
    t.id = std::move(id);
    t.status = status;
    t.entryTime = 1'700'000'000;
    t.entryPrice = 2000;
    t.exitTime = t.entryTime + 600;
    t.exitPrice = 2010;
    t.pnl = pnl;
    return t;
}

// Starts from a closed trade with a P&L of 50 and clears only the exit, so a pending, open or
// cancelled trade that wrongly entered the statistics would show up as an extra win of 50.
Trade unclosedTrade(std::string id, TradeStatus status) {
    Trade t = closedTrade(std::move(id), 50, status);
    t.exitTime.reset();
    t.exitPrice.reset();
    return t;
}

// Reduces trades to their ids, so one EXPECT_EQ checks both which trades were kept and their
// order.
std::vector<std::string> idsOf(const std::vector<Trade>& trades) {
    std::vector<std::string> ids;
    for (const Trade& t : trades) {
        ids.push_back(t.id);
    }
    return ids;
}

// ---- statistics --------------------------------------------------------------------

struct StatsCase {
    const char* name;
    std::vector<Trade> trades;
    std::vector<std::string> closedIds;
    int wins;
    int losses;
    // The figures are held as formatted text and compared through formatPrice or formatFixed,
    // which avoids exact floating-point equality.
    const char* totalPnl;
    const char* winRate;  // one decimal
    const char* avgWin;
    const char* avgLoss;
    const char* profitFactor;
};

TEST(JournalStats, FiguresFollowTheClosedTradesOnly) {
    // Worked case "two wins and a loss": closed trades a +30, b +10, c −20, with the cancelled x
    // left out. Total 20, win rate 2/3 = 66.7, average win 40/2 = 20, average loss 20 as a
    // magnitude, profit factor 40/20 = 2.00. With no loss at all, the profit factor is 0, not
    // infinite.
    const std::vector<StatsCase> cases = {
        {"no trades", {}, {}, 0, 0, "0.00", "0.0", "0.00", "0.00", "0.00"},
        {"pending, open and cancelled take no part",
         {unclosedTrade("p", TradeStatus::Pending), unclosedTrade("o", TradeStatus::Open),
          unclosedTrade("c", TradeStatus::Cancelled)},
         {},
         0,
         0,
         "0.00",
         "0.0",
         "0.00",
         "0.00",
         "0.00"},
        {"only wins give a profit factor of 0",
         {closedTrade("a", 30), closedTrade("b", 10, TradeStatus::ClosedSl)},
         {"a", "b"},
         2,
         0,
         "40.00",
         "100.0",
         "20.00",
         "0.00",
         "0.00"},
        {"two wins and a loss",
         {closedTrade("a", 30), unclosedTrade("x", TradeStatus::Cancelled), closedTrade("b", 10),
          closedTrade("c", -20, TradeStatus::ClosedSl)},
         {"a", "b", "c"},
         2,
         1,
         "20.00",
         "66.7",
         "20.00",
         "20.00",
         "2.00"},
        {"a P&L of exactly 0 is a win",
         {closedTrade("z", 0.0)},
         {"z"},
         1,
         0,
         "0.00",
         "100.0",
         "0.00",
         "0.00",
         "0.00"},
        {"a hand-closed loss (closed_tp) is a loss",
         {closedTrade("h", -20, TradeStatus::ClosedTp), closedTrade("w", 5)},
         {"h", "w"},
         1,
         1,
         "-15.00",
         "50.0",
         "5.00",
         "20.00",
         "0.25"},
        {"an absent P&L counts as a zero win",
         {closedTrade("n", std::nullopt), closedTrade("l", -3, TradeStatus::ClosedSl)},
         {"n", "l"},
         1,
         1,
         "-3.00",
         "50.0",
         "0.00",
         "3.00",
         "0.00"},
        {"gross profit over gross loss",
         {closedTrade("a", 12.5), closedTrade("b", -2.5), closedTrade("c", -7.5),
          closedTrade("d", 7.5)},
         {"a", "b", "c", "d"},
         2,
         2,
         "10.00",
         "50.0",
         "10.00",
         "5.00",
         "2.00"},
    };
    for (const StatsCase& c : cases) {
        // Names the failing case in the test output, since every case shares the same assertions.
        SCOPED_TRACE(c.name);
        const JournalStats s = computeJournalStats(c.trades);
        EXPECT_EQ(idsOf(s.closedTrades), c.closedIds);
        EXPECT_EQ(s.wins, c.wins);
        EXPECT_EQ(s.losses, c.losses);
        EXPECT_EQ(formatPrice(s.totalPnl), c.totalPnl);
        EXPECT_EQ(formatFixed(s.winRate, 1), c.winRate);
        EXPECT_EQ(formatPrice(s.avgWin), c.avgWin);
        EXPECT_EQ(formatPrice(s.avgLoss), c.avgLoss);
        // The average loss is kept as a positive magnitude; the PDF adds the minus sign when it
        // writes it.
        EXPECT_GE(s.avgLoss, 0.0);
        EXPECT_EQ(formatPrice(s.profitFactor), c.profitFactor);
    }
}

// ---- file name and texts -----------------------------------------------------------

TEST(JournalFileName, InstrumentBecomesOneSafePartOfTheName) {
    struct Case {
        std::string instrument;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"XAUUSD", "kvale-journal-XAUUSD-1700000000123.pdf"},
        {"../etc/passwd", "kvale-journal-.._etc_passwd-1700000000123.pdf"},
        {"a/b\\c:d*?", "kvale-journal-a_b_c_d__-1700000000123.pdf"},
        {"\"<>|\t\x01\x7f", "kvale-journal-_______-1700000000123.pdf"},
        {"CON", "kvale-journal-CON-1700000000123.pdf"},
        {"", "kvale-journal--1700000000123.pdf"},
        {"Gold \xE2\x82\xAC/oz", "kvale-journal-Gold \xE2\x82\xAC_oz-1700000000123.pdf"},
        {"\xFF\xE2\x82X", "kvale-journal-___X-1700000000123.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.instrument);
        const std::string name = journalFileName(c.instrument, 1'700'000'000'123);
        EXPECT_EQ(name, c.expected);
        // A name with no parent path cannot place the file in another folder, so an instrument
        // such as "../etc/passwd" stays in the target folder.
        const std::filesystem::path asPath(name);
        EXPECT_FALSE(asPath.has_parent_path());
        EXPECT_EQ(name.find_first_of("/\\:*?\"<>|"), std::string::npos);
    }

    // An overlong instrument is cut on a character boundary, leaving a usable name.
    std::string longName;
    // 200 two-byte characters make 400 bytes; the name must come out under 200 bytes and still end
    // in a whole é before the stamp, so the cut never splits a character.
    for (int i = 0; i < 200; ++i) {
        longName += "\xC3\xA9";  // é, two bytes
    }
    const std::string name = journalFileName(longName, 1'700'000'000'123);
    EXPECT_LT(name.size(), 200u);
    EXPECT_TRUE(name.ends_with("\xC3\xA9-1700000000123.pdf")) << name;
}

TEST(JournalText, Utf8BecomesWinAnsi) {
    struct Case {
        std::string utf8;
        std::string winAnsi;
    };
    // Characters in Latin-1 keep their byte, and the CP1252 extras get theirs (€ 0x80, em dash
    // 0x97, œ 0x9C). A narrow no-break space becomes a plain space. Every other character becomes
    // one "?", even a four-byte one, and every control or broken byte becomes its own "?".
    const std::vector<Case> cases = {
        {"XAUUSD 1H", "XAUUSD 1H"},
        {"a \xC2\xB7 b", "a \xB7 b"},                      // middle dot
        {"M\xC3\xBCller \xE2\x82\xAC", "M\xFCller \x80"},  // Latin-1 and the CP1252 extras
        {"\xE2\x80\x94\xC5\x93", "\x97\x9C"},              // em dash, oe
        {"2:07\xE2\x80\xAFPM", "2:07 PM"},                 // narrow no-break space
        {"\xE9\x87\x91X", "?X"},                           // outside the encoding
        {"\xF0\x9F\x93\x88", "?"},                         // four-byte sequence
        {"\x01\x7F\xFF\xC3", "????"},                      // controls and broken UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(toWinAnsi(c.utf8), c.winAnsi);
    }
}

TEST(JournalText, TimeFormatGainsSecondsAfterTheMinutes) {
    struct Case {
        const char* format;
        const char* expected;
    };
    // Seconds follow the minutes field with the separator that stands before the minutes ("." in
    // "H.mm"), none when there is none ("HHmm"), and ":" when a quoted literal stands there.
    // Letters inside quotes are never taken as a field. A format with seconds already stays as it
    // is, and one without minutes gains ":ss" after the hours.
    const std::vector<Case> cases = {
        {"h:mm AP", "h:mm:ss AP"},
        {"HH:mm", "HH:mm:ss"},
        {"H.mm", "H.mm.ss"},
        {"HHmm", "HHmmss"},
        {"HH:mm:ss", "HH:mm:ss"},
        {"h:mm:s ap", "h:mm:s ap"},
        {"AP h:mm", "AP h:mm:ss"},
        {"HH 'h' mm", "HH 'h' mm:ss"},    // a quoted literal is not repeated
        {"'mm' HH.mm", "'mm' HH.mm.ss"},  // quoted letters are no field
        {"'o''clock' H:mm", "'o''clock' H:mm:ss"},
        {"HH", "HH:ss"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(timeFormatWithSeconds(QString::fromUtf8(c.format)).toStdString(), c.expected);
    }
}

TEST(JournalText, GenerationTimeUsesTheLocaleShortFormWithSeconds) {
    const QDateTime when(QDate(2024, 3, 5), QTime(14, 7, 9));
    // The US text goes through toWinAnsi, so a narrow no-break space before the AM/PM marker
    // compares as the plain space in the expected text.
    const std::string us =
        toWinAnsi(journalGeneratedText(when, QLocale(QLocale::English, QLocale::UnitedStates)));
    EXPECT_EQ(us, "3/5/24 2:07:09 PM");
    EXPECT_EQ(journalGeneratedText(when, QLocale(QLocale::German, QLocale::Germany)),
              "05.03.24 14:07:09");
}

// ---- the PDF document ----------------------------------------------------------------

constexpr double ptPerMm = 72.0 / 25.4;
// Helvetica's ascent and descent: pdftotext boxes a word from baseline − 0.718 em to
// baseline + 0.207 em, so the baseline lies at this share of the box height.
constexpr double baselineShare = 718.0 / 925.0;

// Positions come from pdftotext in points and are kept in millimetres. The baseline is derived
// from the box, because a word's box varies with its letters but its baseline does not.
struct Word {
    std::string text;
    double xMm;  // left end
    double rightMm;
    double baselineMm;
};
using Page = std::vector<Word>;

// "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" and not "<". Moving past each replacement
// keeps the new text from being scanned again.
std::string unescapeXml(std::string s) {
    const std::vector<std::pair<std::string, std::string>> entities = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [from, to] : entities) {
        for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at)) {
            s.replace(at, from.size(), to);
            at += to.size();
        }
    }
    return s;
}

std::string readWhole(const std::string& path) {
    // The path is UTF-8, which Windows takes only through a wide-character path.
    std::ifstream in(std::filesystem::path(std::u8string(path.begin(), path.end())),
                     std::ios::binary);
    // Read in binary, so the bytes compare exactly as the tool or writer wrote them.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Both stdout and stderr go to `outFile`, which is read back only when the tool exits with 0; any
// other exit status gives nullopt. The quotes keep a path with spaces whole.
std::optional<std::string> runTool(const std::string& tool, const std::string& args,
                                   const std::string& outFile) {
    const std::string command = tool + " " + args + " > \"" + outFile + "\" 2>&1";
    if (std::system(command.c_str()) != 0) {
        return std::nullopt;
    }
    return readWhole(outFile);
}

std::vector<Page> readPages(const std::string& pdf) {
    std::vector<Page> pages;
    // With "-" as its output, pdftotext -bbox writes XHTML with one <word> element per line, and
    // runTool sends it to a side file next to the PDF.
    const auto html = runTool("pdftotext", "-bbox \"" + pdf + "\" -", pdf + ".html");
    if (!html) {
        ADD_FAILURE() << "pdftotext failed on " << pdf;
        return pages;
    }
    static const std::regex wordPattern(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">"
        "([^<]*)</word>");
    std::istringstream lines(*html);
    for (std::string line; std::getline(lines, line);) {
        if (line.find("<page ") != std::string::npos) {
            pages.emplace_back();
            continue;
        }
        std::smatch m;
        // Words before the first <page> are ignored. The baseline lies 718/925 of the way down the
        // box: a 9 pt word's box is 8.325 pt tall, so its baseline falls 6.46 pt below yMin, and
        // every value is then divided by 2.835 pt per mm.
        if (!pages.empty() && std::regex_search(line, m, wordPattern)) {
            const double yMin = std::stod(m[2]);
            const double yMax = std::stod(m[4]);
            pages.back().push_back(Word{unescapeXml(m[5]), std::stod(m[1]) / ptPerMm,
                                        std::stod(m[3]) / ptPerMm,
                                        (yMin + baselineShare * (yMax - yMin)) / ptPerMm});
        }
    }
    return pages;
}

// The words on the baseline at `yMm`, left to right.
std::vector<Word> lineAt(const Page& page, double yMm) {
    std::vector<Word> words;
    for (const Word& w : page) {
        if (std::abs(w.baselineMm - yMm) < 0.3) {
            words.push_back(w);
        }
    }
    std::sort(words.begin(), words.end(),
              [](const Word& a, const Word& b) { return a.xMm < b.xMm; });
    return words;
}

std::string lineText(const Page& page, double yMm) {
    std::string text;
    for (const Word& w : lineAt(page, yMm)) {
        // Words are joined by single spaces, so this checks the text and its order but not the
        // gaps between words; the bar test measures those.
        text += (text.empty() ? "" : " ") + w.text;
    }
    return text;
}

// The summary's left column, as the journal always wrote it; the R, drawdown and streak
// figures stand to its right.
std::string leftText(const Page& page, double yMm) {
    std::string text;
    for (const Word& w : lineAt(page, yMm)) {
        // Words starting left of 85 mm belong to the left column.
        if (w.xMm < 85) {
            text += (text.empty() ? "" : " ") + w.text;
        }
    }
    return text;
}

std::string rightText(const Page& page, double yMm) {
    std::string text;
    for (const Word& w : lineAt(page, yMm)) {
        // The right column runs from 85 mm to 138 mm; words further right are left out.
        if (w.xMm >= 85 && w.xMm < 138) {
            text += (text.empty() ? "" : " ") + w.text;
        }
    }
    return text;
}

// The history's headings on the line at `yMm` and where each starts; the two-word
// "Entry Time" and "Exit Time" read as one.
std::vector<std::pair<std::string, double>> headingsAt(const Page& page, double yMm) {
    std::vector<std::pair<std::string, double>> out;
    const auto words = lineAt(page, yMm);
    for (std::size_t i = 0; i < words.size(); ++i) {
        // Merging depends only on the next word being "Time", so "Entry Time" and "Exit Time" each
        // become one heading at the x of their first word.
        if (i + 1 < words.size() && words[i + 1].text == "Time") {
            out.emplace_back(words[i].text + " Time", words[i].xMm);
            ++i;
        } else {
            out.emplace_back(words[i].text, words[i].xMm);
        }
    }
    return out;
}

// The nine headings whose cells the table tests read; the others are left out of those checks.
const std::array<std::string, 9> headingTexts = {"Side", "Type", "Entry", "Exit",  "SL",
                                                 "TP",   "Qty",  "P&L",   "Status"};
// The full heading line of a one-instrument journal, in order: 15 headings.
const std::vector<std::string> allHeadings = {
    "Side", "Type", "Entry Time", "Exit Time", "Duration", "Entry", "Exit",  "SL",
    "TP",   "Qty",  "P&L",        "R",         "MAE",      "MFE",   "Status"};

std::vector<std::string> headingNames(const Page& page, double yMm) {
    std::vector<std::string> names;
    for (const auto& [name, x] : headingsAt(page, yMm)) {
        names.push_back(name);
    }
    return names;
}

// The cells of a table line under the given headings (those of the page's heading line
// at `headingY`); a missing or misplaced cell stays empty. Cells start where their
// heading starts, as every cell is left-aligned.
template <std::size_t N>
std::array<std::string, N> cellsUnder(const Page& page, double yMm,
                                      const std::array<std::string, N>& wanted, double headingY) {
    std::array<std::string, N> cells;
    const auto columns = headingsAt(page, headingY);
    for (const Word& w : lineAt(page, yMm)) {
        for (std::size_t i = 0; i < N; ++i) {
            for (const auto& [name, x] : columns) {
                // A word belongs to a column when it starts within 0.2 mm of that heading's start.
                // Several such words are joined with spaces, and a word that starts under no
                // wanted heading is dropped.
                if (name == wanted[i] && std::abs(w.xMm - x) < 0.2) {
                    cells[i] = cells[i].empty() ? w.text : cells[i] + " " + w.text;
                }
            }
        }
    }
    return cells;
}

// 87 mm is the heading line on the first page; the paging test passes 20 mm for later pages.
std::array<std::string, 9> cellsAt(const Page& page, double yMm, double headingY = 87) {
    return cellsUnder(page, yMm, headingTexts, headingY);
}

bool havePoppler() {
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("pdffonts")).isEmpty();
}

class JournalPdf : public ::testing::Test {
protected:
    void SetUp() override {
        // Both Poppler tools must be on the PATH, since every fixture test reads its PDF back
        // through them.
        if (!havePoppler()) {
            GTEST_SKIP() << "pdftotext/pdffonts not installed";
        }
        ASSERT_TRUE(dir.isValid());
    }

    std::string pathFor(const std::string& name) const {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }

    // Writes the journal of `trades` and reads it back.
    std::vector<Page> write(const std::string& name, const std::vector<Trade>& trades,
                            std::string_view instrument = "XAUUSD") {
        const std::string path = pathFor(name);
        // The instrument stands as both names, with false, as in the other single-instrument
        // tests; only the "All" test passes true.
        const JournalSubject subject{trades, std::string(instrument), std::string(instrument),
                                     false};
        EXPECT_TRUE(writeJournalPdf(path, subject, "1H", "3/5/24 2:07:09 PM"));
        return readPages(path);
    }

    // A fresh temporary folder for each test, removed with the fixture.
    QTemporaryDir dir;
};

// Trade i (from 1) is recognisable by its entry price 1000 + i.
std::vector<Trade> numberedTrades(int count) {
    std::vector<Trade> trades;
    for (int i = 1; i <= count; ++i) {
        // Every fourth trade is a −5 loss closed at its stop, and every other trade is a +10 win.
        Trade t = closedTrade("t" + std::to_string(i), i % 4 == 0 ? -5.0 : 10.0,
                              i % 4 == 0 ? TradeStatus::ClosedSl : TradeStatus::ClosedTp);
        t.entryPrice = 1000 + i;
        trades.push_back(t);
        // After every tenth trade a cancelled one is added, which must take no table line; 36
        // numbered trades thus make a list of 39.
        if (i % 10 == 0) {
            trades.push_back(unclosedTrade("x" + std::to_string(i), TradeStatus::Cancelled));
        }
    }
    return trades;
}

TEST_F(JournalPdf, EmptyJournalHasTitleSummaryAndHeadingsOnOnePage) {
    const auto pages = write("empty.pdf", {});
    ASSERT_EQ(pages.size(), 1u);
    const Page& p = pages[0];

    EXPECT_EQ(lineText(p, 20), "K-Vale Trading Journal");
    const auto title = lineAt(p, 20);
    ASSERT_FALSE(title.empty());
    // The title is centred: the middle between its first word's left end and its last word's right
    // end lies within 0.2 mm of 105 mm.
    EXPECT_NEAR((title.front().xMm + title.back().rightMm) / 2, 105, 0.2);

    EXPECT_EQ(lineText(p, 28), "XAUUSD \u00B7 1H \u00B7 Generated 3/5/24 2:07:09 PM");
    const auto subtitle = lineAt(p, 28);
    ASSERT_FALSE(subtitle.empty());
    EXPECT_NEAR((subtitle.front().xMm + subtitle.back().rightMm) / 2, 105, 0.2);

    // Summary lines stand 5 mm apart from 46 to 71 mm, with the history title at 81 mm. The
    // average loss is written with a minus sign even when it is 0.
    const std::vector<std::pair<double, std::string>> lines = {
        {40, "Summary"},
        {46, "Total Trades: 0"},
        {51, "Wins: 0 | Losses: 0"},
        {56, "Win Rate: 0.0%"},
        {61, "Total P&L: +0.00"},
        {66, "Avg Win: +0.00 | Avg Loss: -0.00"},
        {71, "Profit Factor: 0.00"},
        {81, "Trade History"},
    };
    for (const auto& [y, text] : lines) {
        EXPECT_EQ(leftText(p, y), text) << "at y " << y;
        const auto words = lineAt(p, y);
        ASSERT_FALSE(words.empty());
        // Every summary line starts at the 14 mm left margin.
        EXPECT_NEAR(words.front().xMm, 14, 0.1);
    }
    EXPECT_EQ(headingNames(p, 87), allHeadings);

    // Nothing else: no trade line below the headings.
    for (const Word& w : p) {
        EXPECT_LT(w.baselineMm, 88) << w.text;
    }
}

TEST_F(JournalPdf, SummaryOfMixedTradesWithTwoSpacesAroundTheBars) {
    const auto pages = write("mixed.pdf", {closedTrade("a", 30), closedTrade("b", 10),
                                           closedTrade("c", -20, TradeStatus::ClosedSl)});
    ASSERT_EQ(pages.size(), 1u);
    const Page& p = pages[0];
    EXPECT_EQ(leftText(p, 46), "Total Trades: 3");
    EXPECT_EQ(leftText(p, 51), "Wins: 2 | Losses: 1");
    EXPECT_EQ(leftText(p, 56), "Win Rate: 66.7%");
    EXPECT_EQ(leftText(p, 61), "Total P&L: +20.00");
    EXPECT_EQ(leftText(p, 66), "Avg Win: +20.00 | Avg Loss: -20.00");
    EXPECT_EQ(leftText(p, 71), "Profit Factor: 2.00");
    // All three close on the same minute, so in list order: +30, +10 (peak 40), -20.
    EXPECT_EQ(rightText(p, 46), "With a stop at entry: 0 of 3");
    EXPECT_EQ(rightText(p, 51), "Expectancy: -");
    // Drawdown from the peak of 40 down to 20 is 20.00, which is 20/40 = 50.0% of that peak.
    EXPECT_EQ(rightText(p, 61), "Max Drawdown: 20.00 (50.0%)");
    EXPECT_EQ(rightText(p, 66), "Longest Losing Streak: 1");

    // A space of Helvetica at 9 pt is 0.278 em; the bars stand two spaces from each side.
    const double twoSpacesMm = 2 * 0.278 * 9 / ptPerMm;
    for (const double y : {51.0, 66.0}) {
        const auto words = lineAt(p, y);
        const auto bar =
            std::find_if(words.begin(), words.end(), [](const Word& w) { return w.text == "|"; });
        // The bar needs a word on each side, or the gap measurements below would read past the
        // ends.
        ASSERT_TRUE(bar != words.begin() && bar != words.end() && bar + 1 != words.end());
        EXPECT_NEAR(bar->xMm - (bar - 1)->rightMm, twoSpacesMm, 0.05) << "at y " << y;
        EXPECT_NEAR((bar + 1)->xMm - bar->rightMm, twoSpacesMm, 0.05) << "at y " << y;
    }
}

TEST_F(JournalPdf, TradeCellsInTheirColumnsOldestFirst) {
    Trade shortLimit = closedTrade("s", 15.5);
    shortLimit.side = TradeSide::Short;
    shortLimit.orderType = OrderType::Limit;
    shortLimit.entryPrice = 2050.125;  // an exact tie rounds away from zero
    shortLimit.exitPrice = 2034.625;
    // A stop-loss of 0.0 is present and written "0.00", while an absent level is written "-" (the
    // hand-closed trade's SL and TP).
    shortLimit.stopLoss = 0.0;  // present: written, unlike an absent level
    shortLimit.takeProfit = 2034.625;
    shortLimit.qty = 0.5;

    Trade handClosedLoss = closedTrade("h", -20, TradeStatus::ClosedTp);
    handClosedLoss.orderType = OrderType::Stop;
    handClosedLoss.qty = 2;

    Trade bare = closedTrade("b", std::nullopt, TradeStatus::ClosedSl);
    bare.exitPrice.reset();
    bare.stopLoss = 1990.0;

    const auto pages = write(
        "cells.pdf", {shortLimit, unclosedTrade("o", TradeStatus::Open), handClosedLoss, bare});
    ASSERT_EQ(pages.size(), 1u);
    using Cells = std::array<std::string, 9>;
    EXPECT_EQ(cellsAt(pages[0], 91), (Cells{"SELL", "limit", "2050.13", "2034.63", "0.00",
                                            "2034.63", "0.5", "+15.50", "TP"}));
    EXPECT_EQ(cellsAt(pages[0], 96),
              (Cells{"BUY", "stop", "2000.00", "2010.00", "-", "-", "2", "-20.00", "TP"}));
    EXPECT_EQ(cellsAt(pages[0], 101),
              (Cells{"BUY", "market", "2000.00", "-", "1990.00", "-", "1", "-", "SL"}));
    EXPECT_TRUE(lineAt(pages[0], 106).empty());
}

// Trades of more than one instrument are named in a first column; a close by hand
// reads "Closed", not as the take-profit it is stored as.
TEST_F(JournalPdf, SeveralInstrumentsAreNamedAndHandClosesReadClosed) {
    Trade byHand = closedTrade("e", 5, TradeStatus::ClosedTp);
    byHand.instrument = "EURUSD_MT4";
    byHand.closedByHand = true;
    Trade stopped = closedTrade("g", -3, TradeStatus::ClosedSl);
    stopped.instrument = "XAUUSD";
    const auto pages = write("mixed.pdf", {byHand, stopped});
    ASSERT_EQ(pages.size(), 1u);
    // All the words of a line, left to right, in full; the Symbol column has no entry in
    // headingTexts, so cellsAt cannot read it.
    const auto texts = [&](double yMm) {
        std::vector<std::string> out;
        for (const Word& w : lineAt(pages[0], yMm)) {
            out.push_back(w.text);
        }
        return out;
    };
    ASSERT_FALSE(texts(87).empty());
    // With trades of two instruments, the heading line starts with a Symbol column, and each row
    // with its instrument.
    EXPECT_EQ(texts(87).front(), "Symbol");
    ASSERT_FALSE(texts(91).empty());
    EXPECT_EQ(texts(91).front(), "EURUSD_MT4");
    EXPECT_EQ(texts(91).back(), "Closed");
    ASSERT_FALSE(texts(96).empty());
    EXPECT_EQ(texts(96).front(), "XAUUSD");
    EXPECT_EQ(texts(96).back(), "SL");
}

// A stop-loss taken on a minute that reached both levels carries a "?", explained under
// the table since paper has no tooltip; without such a trade there is no note.
TEST_F(JournalPdf, MinuteReachingBothLevelsIsMarkedAndExplained) {
    Trade both = closedTrade("m", -10, TradeStatus::ClosedSl);
    both.bothLevelsReached = true;
    const auto pages = write("both.pdf", {closedTrade("a", 5), both});
    ASSERT_EQ(pages.size(), 1u);
    // The take-profit row ends in a plain "TP", with no mark.
    EXPECT_TRUE(lineText(pages[0], 91).ends_with(" TP")) << lineText(pages[0], 91);
    // The "?" stands apart from "SL", away from the Status heading's x, so the Status cell holds
    // "SL" alone while the line's text ends in "SL ?".
    EXPECT_EQ(cellsAt(pages[0], 96)[8], "SL");
    EXPECT_TRUE(lineText(pages[0], 96).ends_with("SL ?")) << lineText(pages[0], 96);
    // The note stands 6 mm below the last row: that row is at 96 mm, so the note is at 102 mm.
    EXPECT_TRUE(lineText(pages[0], 102).starts_with("? The closing minute reached both"))
        << lineText(pages[0], 102);

    const auto plain = write("plain.pdf", {closedTrade("a", 5)});
    ASSERT_EQ(plain.size(), 1u);
    // With one row at 91 mm, a note would stand at 97 mm; that line must be empty.
    EXPECT_TRUE(lineAt(plain[0], 97).empty());
}

// "All": the subtitle says so, and each instrument has its own summary line; a gold
// amount and a euro amount are never added up.
TEST_F(JournalPdf, AllInstrumentsSummariseOneLineEach) {
    Trade gold = closedTrade("g", 30);
    gold.instrument = "XAUUSD";
    Trade euro = closedTrade("e", 0.0005);
    euro.instrument = "EURUSD";
    euro.priceDecimals = 5;
    const std::string path = pathFor("all.pdf");
    // true, together with the short name "All", asks for the all-instruments layout.
    const JournalSubject subject{{gold, euro}, "All instruments (XAUUSD, EURUSD)", "All", true};
    ASSERT_TRUE(writeJournalPdf(path, subject, "1H", "now"));
    const auto pages = readPages(path);
    ASSERT_EQ(pages.size(), 1u);
    const Page& p = pages[0];
    EXPECT_EQ(lineText(p, 28), "All instruments (XAUUSD, EURUSD) \u00B7 1H \u00B7 Generated now");
    EXPECT_EQ(lineText(p, 51), "XAUUSD 1 1 / 0 100.0% +30.00 0.00 - - 0.00 0");
    // The euro line uses the trade's 5 price decimals, so +0.0005 is written +0.00050 while gold
    // keeps 2.
    EXPECT_EQ(lineText(p, 56), "EURUSD 1 1 / 0 100.0% +0.00050 0.00 - - 0.00000 0");
    std::string everything;
    for (const Word& w : p) {
        everything += w.text + " ";
    }
    // If the two P&Ls were added, 30 + 0.0005 would appear as text starting "30.0005"; no such
    // text may exist.
    EXPECT_EQ(everything.find("30.0005"), std::string::npos);
    EXPECT_NE(everything.find("Trade History"), std::string::npos);
}

TEST_F(JournalPdf, TradeLinesBreakOntoPagesWithRepeatedHeadings) {
    struct Case {
        int trades;
        std::size_t pages;
    };
    // The boundaries of paging: 36 trades fill page 1 and 37 spill onto a second page; 36 + 50 =
    // 86 fill two pages and 87 need a third.
    for (const Case c : {Case{36, 1}, Case{37, 2}, Case{86, 2}, Case{87, 3}}) {
        SCOPED_TRACE(c.trades);
        const auto pages =
            write("paged-" + std::to_string(c.trades) + ".pdf", numberedTrades(c.trades));
        ASSERT_EQ(pages.size(), c.pages);

        std::vector<int> linesPerPage(pages.size(), 0);
        for (int i = 1; i <= c.trades; ++i) {
            // 36 lines on page 1 from 91 mm, then 50 a page from 24 mm.
            const int later = i - 37;
            const std::size_t page = i <= 36 ? 0 : 1 + static_cast<std::size_t>(later / 50);
            // For example, trade 37 gives later = 0, so page index 1 at 24 mm; trade 87 gives
            // later = 50, so page index 2 at 24 mm again.
            const double y = i <= 36 ? 91 + 5 * (i - 1) : 24 + 5 * (later % 50);
            ASSERT_LT(page, pages.size()) << "trade " << i;
            // Later pages repeat the headings at 20 mm, in place of page 1's 87 mm.
            const auto cells = cellsAt(pages[page], y, page == 0 ? 87 : 20);
            EXPECT_EQ(cells[2], std::to_string(1000 + i) + ".00")
                << "trade " << i << " on page " << page + 1 << " at " << y;
            EXPECT_EQ(cells[8], i % 4 == 0 ? "SL" : "TP");
            ++linesPerPage[page];
        }
        for (std::size_t page = 0; page < pages.size(); ++page) {
            int lines = 0;
            double entryX = -1;
            // The Entry column's x on this page; it stays −1 when the heading is missing, and then
            // no word matches.
            for (const auto& [name, x] : headingsAt(pages[page], page == 0 ? 87 : 20)) {
                entryX = name == "Entry" ? x : entryX;
            }
            for (const Word& w : pages[page]) {
                // Words in the Entry column, not counting its heading, count the trade lines, so
                // the cancelled trades in the list must add none.
                lines += std::abs(w.xMm - entryX) < 0.2 && w.text != "Entry" ? 1 : 0;
            }
            EXPECT_EQ(lines, linesPerPage[page]) << "page " << page + 1;
            if (page > 0) {
                EXPECT_EQ(headingNames(pages[page], 20), allHeadings) << "page " << page + 1;
                // 28 mm holds the subtitle on page 1; later pages have nothing there.
                EXPECT_TRUE(lineAt(pages[page], 28).empty()) << "title only on page 1";
            }
        }
    }
}

TEST_F(JournalPdf, TextIsWinAnsiInStandardHelveticaNotEmbedded) {
    const std::string path = pathFor("fonts.pdf");
    // € is in WinAnsi and comes back from pdftotext as UTF-8, while the three-byte character after
    // it is not and turns into one "?".
    const JournalSubject subject{numberedTrades(3), "Gold\xE2\x82\xAC\xE9\x87\x91", "Gold", false};
    ASSERT_TRUE(writeJournalPdf(path, subject, "4H", "05.03.24 14:07:09"));
    const auto pages = readPages(path);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(lineText(pages[0], 28),
              "Gold\xE2\x82\xAC? \u00B7 4H \u00B7 Generated 05.03.24 14:07:09");

    // Each pdffonts row reads as name, type (here the two tokens "Type" and "1"), encoding and
    // "emb"; `f.size() >= 5` skips the header and the rule line.
    const auto fonts = runTool("pdffonts", "\"" + path + "\"", path + ".fonts");
    ASSERT_TRUE(fonts);
    std::vector<std::string> seen;
    std::istringstream lines(*fonts);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::vector<std::string> f{std::istream_iterator<std::string>(fields), {}};
        if (f.size() >= 5 && f[0].starts_with("Helvetica")) {
            EXPECT_EQ(f[1] + " " + f[2], "Type 1") << line;
            EXPECT_EQ(f[3], "WinAnsi") << line;
            EXPECT_EQ(f[4], "no") << "embedded: " << line;
            seen.push_back(f[0]);
        }
    }
    std::sort(seen.begin(), seen.end());
    // Exactly the two standard fonts, regular and bold, are used and neither is embedded; the file
    // also holds no /Title or /Author entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"Helvetica", "Helvetica-Bold"}));
    EXPECT_EQ(readWhole(path).find("/Title"), std::string::npos);
    EXPECT_EQ(readWhole(path).find("/Author"), std::string::npos);
}

TEST(JournalPdfFailure, UnwritableTargetReturnsFalseAndLeavesNoFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string root = dir.path().toStdString();
    // A folder named like the target makes the second path unwritable even though its parent
    // exists.
    std::filesystem::create_directory(root + "/taken.pdf");
    const JournalSubject subject{{closedTrade("a", 1)}, "XAUUSD", "XAUUSD", false};

    // Two failures: a parent folder that does not exist, and a target that is a folder. Each must
    // return false and give an error text, leave no "<path>.part" file, create no missing folder,
    // and leave the occupying folder in place.
    for (const std::string& path : {root + "/missing/journal.pdf", root + "/taken.pdf"}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(writeJournalPdf(path, subject, "1H", "now", &error));
        EXPECT_FALSE(error.empty()) << "a failure says why";
        EXPECT_FALSE(std::filesystem::exists(path + ".part"));
    }
    EXPECT_FALSE(std::filesystem::exists(root + "/missing"));
    EXPECT_TRUE(std::filesystem::is_directory(root + "/taken.pdf"));
}

// Sets environment variables for one scope and puts the old values back.
class EnvOverride {
public:
    void set(const char* name, const QByteArray& value) {
        // Whether the variable was set at all is kept as well, so that one absent before is unset
        // again instead of being set empty.
        saved_.push_back({name, qgetenv(name), qEnvironmentVariableIsSet(name)});
        qputenv(name, value);
    }
    ~EnvOverride() {
        // Restoring in reverse order means a variable set twice ends up with its value from before
        // the first set. `name` is kept as a pointer, so it must outlive this object; the test
        // passes literals.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->wasSet) {
                qputenv(it->name, it->value);
            } else {
                qunsetenv(it->name);
            }
        }
    }

private:
    struct Saved {
        const char* name;
        QByteArray value;
        bool wasSet;
    };
    std::vector<Saved> saved_;
};

TEST(JournalExport, WritesIntoTheDownloadsFolderCreatingIt) {
#if defined(Q_OS_LINUX)
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    EnvOverride env;
    // HOME in a temporary folder puts Downloads under it. A fresh XDG_CONFIG_HOME has no user-dirs
    // file that could move Downloads elsewhere.
    env.set("HOME", home.path().toUtf8());
    env.set("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());

    // The file's millisecond stamp must fall between these two readings of the clock.
    const std::int64_t before = QDateTime::currentMSecsSinceEpoch();
    const JournalSave save =
        exportJournalPdf(JournalSubject{{closedTrade("a", 5)}, "XAU/USD", "XAU/USD", false}, "1H");
    const std::int64_t after = QDateTime::currentMSecsSinceEpoch();
    ASSERT_TRUE(save.ok()) << save.error;
    const std::optional<std::string> path = save.path;

    const std::filesystem::path written(*path);
    EXPECT_EQ(written.parent_path(),
              std::filesystem::path(home.path().toStdString()) / "Downloads");
    const std::string name = written.filename().string();
    // The "/" in "XAU/USD" becomes "_" in the file name.
    ASSERT_TRUE(name.starts_with("kvale-journal-XAU_USD-") && name.ends_with(".pdf")) << name;
    // "kvale-journal-XAU_USD-" is 22 characters and ".pdf" is 4, so the stamp is the 26
    // characters' rest: 13 digits for a stamp such as 1700000000123.
    const std::int64_t millis = std::stoll(name.substr(22, name.size() - 26));
    EXPECT_GE(millis, before);
    EXPECT_LE(millis, after);
    EXPECT_TRUE(readWhole(*path).starts_with("%PDF-"));
    // The Downloads folder holds exactly one entry: the journal, with no leftover partial file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(written.parent_path()),
                            std::filesystem::directory_iterator()),
              1);
#else
    // Elsewhere the folder is the system's own (on Windows a known folder, which no
    // environment variable moves): the file is written there and taken away again.
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    ASSERT_FALSE(folder.isEmpty());
    const JournalSave save =
        exportJournalPdf(JournalSubject{{closedTrade("a", 5)}, "XAU/USD", "XAU/USD", false}, "1H");
    ASSERT_TRUE(save.ok()) << save.error;
    const QFileInfo written(QString::fromStdString(save.path));
    EXPECT_EQ(written.absolutePath(), QDir(folder).absolutePath());
    EXPECT_TRUE(written.fileName().startsWith(QStringLiteral("kvale-journal-XAU_USD-")))
        << written.fileName().toStdString();
    EXPECT_TRUE(readWhole(save.path).starts_with("%PDF-"));
    // The file is removed because it was written into the real Downloads folder of the machine
    // running the test.
    EXPECT_TRUE(QFile::remove(written.filePath()));
#endif
}

}  // namespace
}  // namespace kvale
