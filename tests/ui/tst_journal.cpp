// The journal dialog: the instrument choice, deleting a closed trade, save feedback and
// a table that stays still while nothing of it changes.
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>

#include "views/app/main_window.h"
#include "views/app/notice_strip.h"
#include "views/common/widgets.h"
#include "views/trading/journal_dialog.h"

using namespace kvale;

namespace {

// Unix seconds of the first generated candle. closed() puts each entry one hour and each exit ten
// minutes before it, which gives the 50-minute duration that the tooltip check expects.
constexpr std::int64_t startTime = 1709632800;

// Builds count candles spaced one minute apart from startTime, all alike: open 100, high 101, low
// 99, close 100, volume 0. No high passes 101, so a take profit at 102 is never reached on them.
CandleSeries flatMinutes(int count) {
    CandleSeries out;
    for (int i = 0; i < count; ++i) {
        out.push_back({startTime + i * 60, 100, 101, 99, 100, 0});
    }
    return out;
}

// Builds a finished trade whose exit price is 100 + pnl. A negative pnl marks it stopped out; zero
// or more marks it closed at target. decimals sets how many places its figures show, e.g. 5 gives
// EURUSD's +0.00050.
Trade closed(std::string id, std::string instrument, double pnl, int decimals = 2) {
    Trade t;
    t.id = std::move(id);
    t.instrument = std::move(instrument);
    t.status = pnl < 0 ? TradeStatus::ClosedSl : TradeStatus::ClosedTp;
    t.entryTime = startTime - 3600;
    t.entryPrice = 100;
    t.exitTime = startTime - 600;
    t.exitPrice = 100 + pnl;
    t.pnl = pnl;
    t.priceDecimals = decimals;
    return t;
}

// Wraps the trades in the shared, read-only list type that the dialog and the engine both take.
TradeList listOf(std::vector<Trade> trades) {
    return std::make_shared<const std::vector<Trade>>(std::move(trades));
}

}  // namespace

class TestJournal : public QObject {
    Q_OBJECT

private slots:
    // The loaded instrument by default; another, or all with one line per instrument.
    void instrumentChoice() {
        // The dialog stands alone here, with no main window, so the test feeds it the trades and
        // the loaded instrument itself through setInputs.
        JournalDialog dialog;
        dialog.resize(1200, 800);
        // Two gold trades (+30 and -10) and one EURUSD trade with five decimals, all entering and
        // exiting at the same times.
        const TradeList trades =
            listOf({closed("g1", "XAUUSD", 30), closed("e1", "EURUSD", 0.0005, 5),
                    closed("g2", "XAUUSD", -10)});
        dialog.setInputs(trades, "XAUUSD", Timeframe::M1);
        QCOMPARE(QString::fromStdString(dialog.shownInstrument()), QStringLiteral("XAUUSD"));
        // The loaded instrument leads, the other instruments follow, and All comes last.
        QCOMPARE(dialog.instrumentChoices(),
                 (QStringList{QStringLiteral("XAUUSD"), QStringLiteral("EURUSD"),
                              QStringLiteral("All")}));
        // For gold alone: +20.00 is 30 - 10, 50.0% is one win in two trades, 3.00 is 30 / 10, and
        // 2 is the trade count.
        QCOMPARE(dialog.tileTexts().mid(0, 4),
                 (QStringList{QStringLiteral("+20.00"), QStringLiteral("50.0%"),
                              QStringLiteral("3.00"), QStringLiteral("2")}));
        // A header row plus the two gold trades.
        QCOMPARE(dialog.table()->rows().size(), 3u);
        // Whatever the width leaves out, a row's tooltip holds.
        QVERIFY(dialog.table()->toolTipFor(1).startsWith(
            QStringLiteral("Entry 2024-03-05 09:00 UTC\nExit 2024-03-05 09:50 UTC\nDuration 50m")));

        // Through the menu, as the user picks it.
        QTest::mouseClick(dialog.instrumentButton(), Qt::LeftButton);
        // Keeps the last action whose text is All, and stays null if there is none.
        QAction* all = nullptr;
        for (QAction* action : dialog.instrumentMenu()->actions()) {
            all = action->text() == QStringLiteral("All") ? action : all;
        }
        QVERIFY(all);
        // The click opened the menu; it is hidden before the action is fired directly.
        dialog.instrumentMenu()->hide();
        all->trigger();
        QVERIFY(dialog.showsAll());
        // With All, sums stay per instrument, each in its own decimals, so gold's +20 and EURUSD's
        // +0.0005 are never added together.
        QCOMPARE(dialog.tileTexts().front(),
                 QStringLiteral("XAUUSD +20.00\nEURUSD +0.00050"));  // never +20.0005
        QCOMPARE(dialog.tileTexts().at(3), QStringLiteral("XAUUSD 2\nEURUSD 1"));
        // One equity curve per instrument.
        QCOMPARE(dialog.equityChart()->curveCount(), 2);
        const auto rows = dialog.table()->rows();
        // The header plus all three trades.
        QCOMPARE(rows.size(), 4u);
        QCOMPARE(rows[0].front(), QStringLiteral("Symbol"));
        // All three trades exit at the same moment, so the order comes from list position, and g2,
        // listed last, takes row 1.
        QCOMPARE(rows[1].front(), QStringLiteral("XAUUSD"));  // the trade placed last first

        // Choosing through the dialog's own call narrows both tiles and table to that instrument:
        // a header plus the one EURUSD trade.
        dialog.chooseInstrument(QStringLiteral("EURUSD"));
        QCOMPARE(dialog.tileTexts().front(), QStringLiteral("+0.00050"));
        QCOMPARE(dialog.table()->rows().size(), 2u);

        // A new instrument loaded: the journal turns to it.
        dialog.setInputs(trades, "BTCUSD", Timeframe::M1);
        // BTCUSD has no trades, yet the dialog turns to it rather than keeping the earlier choice,
        // and the table falls back to its placeholder row.
        QCOMPARE(QString::fromStdString(dialog.shownInstrument()), QStringLiteral("BTCUSD"));
        QCOMPARE(dialog.table()->rows().back(),
                 QStringList{QStringLiteral("No closed trades yet")});
    }

    // A row's delete asks first, naming the trade; only "Delete" removes it, from the
    // engine and its saved list.
    void deleteAfterConfirmation() {
        // No store is given; the journal works on the engine's own trade list.
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(flatMinutes(10), "XAUUSD");
        window.engine().setTrades(
            listOf({closed("t_keep", "XAUUSD", 5), closed("t_gone", "XAUUSD", -3)}));
        window.onOpenJournal();
        JournalDialog* journal = window.journalDialog();
        QVERIFY(journal);
        // Row 0 is the header; t_gone, listed last, is the first trade row.
        QCOMPARE(journal->table()->tradeIdAt(1), std::string("t_gone"));

        // Raises the table's delete request by hand, as its row menu would.
        emit journal->table()->deleteAsked(QStringLiteral("t_gone"));
        const QString question = journal->confirmationText();
        // closed() sets no direction, so the question shows the Trade default as Buy; the entry
        // price uses the trade's two decimals.
        QVERIFY2(question.contains(QStringLiteral("Buy XAUUSD at 100.00")), qPrintable(question));
        QVERIFY(question.contains(QStringLiteral("P&L -3.00")));

        // Cancel clears the question, and both trades stay.
        QTest::mouseClick(journal->cancelDeleteButton(), Qt::LeftButton);
        QVERIFY(journal->confirmationText().isEmpty());
        QCOMPARE(window.engine().trades()->size(), 2u);

        // askToDelete is the direct path to the same question.
        journal->askToDelete("t_gone");
        QTest::mouseClick(journal->confirmDeleteButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);
        QCOMPARE(window.engine().trades()->front().id, std::string("t_keep"));
        // The header plus the kept trade.
        QCOMPARE(journal->table()->rows().size(), 2u);
        // Nothing is left pending once the removal is done.
        QVERIFY(!window.engine().hasUnsavedChanges());

        // Open trades have no row menu to reach; asking for one does nothing.
        journal->askToDelete("t_unknown");
        // An id that matches no closed trade raises no question.
        QVERIFY(journal->confirmationText().isEmpty());
    }

    // A replay step that moves no trade leaves the table alone; one that closes a trade
    // builds that one row.
    void stepsRebuildOnlyWhatChanged() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(flatMinutes(30), "XAUUSD");
        // 100 closed trades, every third a loss of 1 and the rest wins of 2, plus one open trade
        // whose 102 target lies above every flat candle's high of 101.
        std::vector<Trade> trades;
        for (int i = 0; i < 100; ++i) {
            trades.push_back(closed("t_" + std::to_string(i), "XAUUSD", i % 3 == 0 ? -1 : 2));
        }
        Trade open;
        open.id = "t_open";
        open.instrument = "XAUUSD";
        open.status = TradeStatus::Open;
        open.entryTime = startTime;
        open.entryPrice = 100;
        open.takeProfit = 102;
        trades.push_back(open);
        window.engine().setTrades(listOf(trades));
        window.onOpenJournal();
        JournalTable* table = window.journalDialog()->table();
        // rowsBuilt counts the rows the table has made so far: 100, one per closed trade and none
        // for the open trade.
        const int built = table->rowsBuilt();
        QCOMPARE(built, 100);

        // Flat candles close nothing, so these five steps must build no row.
        for (int i = 0; i < 5; ++i) {
            window.engine().next();
        }
        QCOMPARE(table->rowsBuilt(), built);

        // A minute that reaches the target closes the position: one new row.
        CandleSeries rally = flatMinutes(30);
        // This minute reaches 103, past the open trade's 102 target.
        rally[10].high = 103;
        // Only the candles change on this reload; the trade list stays, as the count of 101 below
        // shows.
        window.engine().loadData(rally, "XAUUSD");
        // Taken after the reload, so the step loop alone accounts for any difference.
        const int beforeRally = table->rowsBuilt();
        for (int i = 0; i < 12; ++i) {
            window.engine().next();
        }
        // The 100 earlier closed trades plus the one just closed.
        QCOMPARE(window.journalDialog()->figures().front().stats.closedTrades.size(), 101u);
        // Only the new row is built; the other 100 are kept.
        QCOMPARE(table->rowsBuilt(), beforeRally + 1);
    }

    // Saves say where the file went, with its folder a press away, or why they failed.
    void saveFeedbackInTheNoticeStrip() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onOpenJournal();
        JournalDialog* journal = window.journalDialog();
        // Both exporters are replaced. The PDF one reports a written file and its folder with an
        // empty reason; the CSV one reports an empty path and a reason.
        journal->setExporters(
            [](const JournalSubject&, std::string_view) {
                return JournalSave{"/home/u/Downloads/kvale-journal-X-1.pdf", "/home/u/Downloads",
                                   ""};
            },
            [](const std::vector<Trade>&, std::string_view) {
                return JournalSave{"", "/home/u/Downloads",
                                   "the disk refused the data (is it full?)"};
            });
        NoticeStrip* strip = window.noticeStrip();
        // The download button goes through the first, PDF exporter.
        QTest::mouseClick(journal->downloadButton(), Qt::LeftButton);
        QVERIFY(strip->isVisible());
        QVERIFY2(strip->text().contains(QStringLiteral("kvale-journal-X-1.pdf")),
                 qPrintable(strip->text()));
        // A success shows in the News tone, with the open-folder button.
        QCOMPARE(strip->tone(), NoticeStrip::Tone::News);
        QVERIFY(strip->openFolderButton()->isVisible());

        QTest::mouseClick(journal->csvButton(), Qt::LeftButton);
        // The failure text wraps the exporter's reason and adds the closing full stop.
        QCOMPARE(strip->text(), QStringLiteral("The file could not be saved: the disk refused "
                                               "the data (is it full?)."));
        // The Problem tone, and no folder to open, since no path came back.
        QCOMPARE(strip->tone(), NoticeStrip::Tone::Problem);
        QVERIFY(!strip->openFolderButton()->isVisible());

        // Dismissing hides only the strip; the journal stays open.
        QTest::mouseClick(strip->dismissButton(), Qt::LeftButton);
        QVERIFY(!strip->isVisible());
        QVERIFY(window.journalOpen());
    }
};

// QTEST_MAIN starts a full application, which the widgets need.
QTEST_MAIN(TestJournal)
#include "tst_journal.moc"
