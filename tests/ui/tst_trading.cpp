/*
 * Drives the trading side of the main window through its widgets against a scripted candle series
 * and checks the engine, the trade cards and the journal after each step. Each slot builds its own
 * MainWindow with no key-value store, shows it and loads data into its engine. It then types into
 * the trade panel, clicks its buttons and advances bars with engine().next(), which fills or
 * closes orders. The anonymous namespace holds the six-bar gold scenario and a helper that clicks
 * a card button by its drawn rectangle. One slot switches the process-wide default locale and puts
 * it back when it ends.
 */
#include <QLineEdit>
#include <QLocale>
#include <QScopeGuard>
#include <QtTest>

#include "views/app/main_window.h"
#include "views/common/widgets.h"
#include "views/trading/journal_dialog.h"
#include "views/trading/trade_panel.h"

using namespace kvale;

namespace {

// Time of bar 0 in Unix seconds; each later bar in the fixtures is 60 seconds on, which the export
// check expects to be reported as the "1m" timeframe.
constexpr std::int64_t startTime = 1709632800;

// Closes 100, then a dip to 95 on bar 2, then a rally to 110 on bar 4.
CandleSeries scenario() {
    // Fields per bar read as time, open, high, low, close, volume. Bar 1 spans 99 to 101, so a
    // take-profit at 101 or a stop at 99.5 is reached there. Bar 2's low of 95 is the first to
    // touch 96.
    return {
        {startTime, 100, 101, 99, 100, 0},        {startTime + 60, 100, 101, 99, 100, 0},
        {startTime + 120, 100, 100, 95, 96, 0},   {startTime + 180, 96, 103, 96, 102, 0},
        {startTime + 240, 102, 110, 101, 109, 0}, {startTime + 300, 109, 109, 104, 105, 0},
    };
}

// Clicks the which-th button of the given kind by sending a mouse click to the centre of the
// rectangle the cards report for it, because the buttons are painted areas of one widget and not
// child widgets.
void clickCardButton(TradeCards* cards, TradeCards::Button::Kind kind, int which = 0) {
    int seen = 0;
    for (const auto& b : cards->buttons()) {
        // seen counts only buttons of the wanted kind, and the && stops it from counting others,
        // so which = 1 picks the second Close button even when other kinds come between.
        if (b.kind == kind && seen++ == which) {
            QTest::mouseClick(cards, Qt::LeftButton, {}, b.rect.center().toPoint());
            return;
        }
    }
    // QFAIL records the failure and returns from this helper only, so the calling slot goes on to
    // its next check.
    QFAIL("no such button");
}

}  // namespace

class TestTrading : public QObject {
    Q_OBJECT

private slots:
    void ordersFillCloseAndReachTheJournal() {
        // The cast picks the constructor that takes a KeyValueStore pointer, and the window gets
        // no store.
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        // Waiting for exposure gives the widgets real geometry, which the clicks at card button
        // rectangles depend on.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        TradePanel* panel = window.tradePanel();
        QVERIFY(panel);
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy @ Market"));
        // The placeholder shows the current price, bar 0's close of 100, in the instrument's two
        // decimals.
        QCOMPARE(panel->entryField()->placeholderText(), QStringLiteral("100.00"));

        // A market buy with a take-profit at 108.
        panel->takeProfitField()->setText(QStringLiteral("108"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        // The market order fills at once at bar 0's close of 100 and time startTime. The
        // take-profit field is then cleared for the next order.
        QCOMPARE(window.engine().trades()->size(), 1u);
        const Trade market = window.engine().trades()->at(0);
        QCOMPARE(market.status, TradeStatus::Open);
        QCOMPARE(market.entryPrice, 100.0);
        QCOMPARE(market.entryTime, startTime);
        QCOMPARE(market.takeProfit, std::optional<double>(108));
        QVERIFY(panel->takeProfitField()->text().isEmpty());

        // A limit buy at 96 with quantity 2; an empty entry is refused first.
        QTest::mouseClick(panel->typeButton(OrderType::Limit), Qt::LeftButton);
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy Limit"));
        panel->quantityField()->setText(QStringLiteral("2"));
        panel->stopLossField()->setText(QStringLiteral("90"));
        // A limit order with an empty entry is refused, so no trade is added and the stop-loss
        // still reads 90.
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);
        QCOMPARE(panel->stopLossField()->text(), QStringLiteral("90"));  // nothing cleared
        panel->entryField()->setText(QStringLiteral("96"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 2u);
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::Pending);
        QCOMPARE(window.engine().trades()->at(1).qty, 2.0);
        // After a placed order the quantity stays at 2, while the stop-loss and take-profit were
        // read into the trade.
        QCOMPARE(panel->quantityField()->text(), QStringLiteral("2"));

        QStringList texts = panel->cards()->texts();
        QVERIFY(texts.contains(QStringLiteral("Open Positions (2)")));
        QVERIFY(texts.contains(QStringLiteral("BUY market")));
        QVERIFY(texts.contains(QStringLiteral("PENDING")));
        QVERIFY(texts.contains(QStringLiteral("Entry: 96.00 | Qty: 2")));
        QVERIFY(texts.contains(QStringLiteral("SL: 90.00")));
        // The open market trade offers a close at the current price of 100.00. The pending limit
        // shows its entry and stop instead.
        QVERIFY(texts.contains(QStringLiteral("Close @ 100.00")));

        window.engine().next();
        // Two steps reach bar 2; its low of 95 is at or below the limit of 96, so the order
        // becomes Open and its close button then quotes 96.00, bar 2's close.
        window.engine().next();  // bar 2 dips to 95: the limit fills
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::Open);
        QVERIFY(panel->cards()->texts().contains(QStringLiteral("Close @ 96.00")));
        window.engine().next();
        // Bar 4's high of 110 passes 108, so the market trade closes at its take-profit with P&L
        // (108 − 100) × 1 = 8.
        window.engine().next();  // bar 4 reaches 110: the market trade's TP at 108
        QCOMPARE(window.engine().trades()->at(0).status, TradeStatus::ClosedTp);

        // Close the filled limit by hand at bar 4's close, 109.
        clickCardButton(panel->cards(), TradeCards::Button::Kind::Close);
        // The engine records this hand close as ClosedTp, while the card shows "Closed" and the
        // journal row "Closed". P&L is (109 − 96) × 2 = 26.
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::ClosedTp);
        QCOMPARE(window.engine().trades()->at(1).pnl, std::optional<double>(26));
        texts = panel->cards()->texts();
        QVERIFY(texts.contains(QStringLiteral("Open Positions (0)")));
        QVERIFY(texts.contains(QStringLiteral("No open positions")));
        QVERIFY(texts.contains(QStringLiteral("Closed Trades (2)")));
        QVERIFY(texts.contains(QStringLiteral("P&L: +26.00")));
        QVERIFY(texts.contains(QStringLiteral("Closed")));  // by hand, not at a level
        // Only the market trade closed at its level, so "TP HIT" appears once and its card reads
        // entry 100.00 to exit 108.00.
        QCOMPARE(texts.count(QStringLiteral("TP HIT")), 1);
        QVERIFY(texts.contains(QStringLiteral("100.00 → 108.00")));

        QTest::mouseClick(panel->journalButton(), Qt::LeftButton);
        JournalDialog* journal = window.journalDialog();
        QVERIFY(journal);
        // The first tile is the total P&L, 26 + 8 = 34. The second is 100.0% since both closed
        // trades won, and the fourth is the count of two closed trades.
        QCOMPARE(journal->tileTexts().mid(0, 4),
                 (QStringList{QStringLiteral("+34.00"), QStringLiteral("100.0%"),
                              QStringLiteral("0.00"), QStringLiteral("2")}));
        const auto rows = journal->table()->rows();
        // Row 0 holds the headings and rows 1 and 2 the closed trades, so the at lambda finds each
        // column by its heading.
        QCOMPARE(rows.size(), 3u);
        const auto at = [&](std::size_t row, const char* heading) {
            return rows[row].at(rows[0].indexOf(QLatin1String(heading)));
        };
        QCOMPARE(at(1, "Entry"), QStringLiteral("96.00"));  // the trade placed last first
        QCOMPARE(at(1, "Type"), QStringLiteral("Limit"));
        QCOMPARE(at(1, "Status"), QStringLiteral("Closed"));  // closed by hand, not at its TP
        QCOMPARE(at(2, "Status"), QStringLiteral("TP Hit"));
        QCOMPARE(at(2, "P&L"), QStringLiteral("+8.00"));

        int exports = 0;
        journal->setExporters(
            [&](const JournalSubject& subject, std::string_view tf) {
                ++exports;
                [&] {
                    QCOMPARE(subject.trades.size(), 2u);
                    QCOMPARE(subject.title, std::string("XAUUSD"));
                    QCOMPARE(std::string(tf), std::string("1m"));
                }();
                return JournalSave{};
            },
            {});
        QTest::mouseClick(journal->downloadButton(), Qt::LeftButton);
        QCOMPARE(exports, 1);
        // Exporting leaves the journal open.
        QVERIFY(window.journalOpen());
    }

    void journalFollowsTradesWhileOpen() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        // The journal is opened before any trade exists, so its table has only the placeholder row
        // and the total is +0.00.
        window.onOpenJournal();
        JournalDialog* journal = window.journalDialog();
        QCOMPARE(journal->table()->rows().back(),
                 QStringList{QStringLiteral("No closed trades yet")});
        QCOMPARE(journal->tileTexts().front(), QStringLiteral("+0.00"));
        Trade t;
        t.id = "t1";
        t.status = TradeStatus::Open;
        t.entryPrice = 100;
        t.takeProfit = 101;
        // The trade is added straight to the engine, already Open at 100 with a take-profit of 101
        // and the default quantity.
        window.engine().addTrade(t);
        window.engine().next();  // bar 1 reaches 101: closes while the journal is open
        QCOMPARE(journal->tileTexts().front(), QStringLiteral("+1.00"));
        // Bar 1's high of 101 reaches the take-profit, and the open journal picks up the +1.00 and
        // a second row with no reopening.
        QCOMPARE(journal->table()->rows().size(), 2u);
    }

    // A euro pair under a German locale: the comma is the decimal point, every keystroke
    // stays, a text that is not a number stops the order and says so, steps are one
    // tick, and the trade keeps its five decimals when two-decimal data comes after.
    void fiveDecimalsAndTheLocalesComma() {
        const QLocale before;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        // The guard restores the locale when the slot returns, on failure too, so later slots
        // parse with the default locale again.
        const auto restore = qScopeGuard([&] { QLocale::setDefault(before); });
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const CandleSeries euro = {{startTime, 1.085, 1.0852, 1.0849, 1.08505, 0},
                                   {startTime + 60, 1.08505, 1.0852, 1.085, 1.0851, 0},
                                   {startTime + 120, 1.0851, 1.0853, 1.0850, 1.08512, 0}};
        // The trailing 5 sets the instrument's price decimals, so the placeholder shows bar 0's
        // close as 1.08505, not 1.09.
        window.engine().loadData(std::make_shared<const CandleSeries>(euro), "EURUSD", 5);
        TradePanel* panel = window.tradePanel();
        QVERIFY(panel);
        QCOMPARE(panel->entryField()->placeholderText(), QStringLiteral("1.08505"));

        QTest::mouseClick(panel->typeButton(OrderType::Limit), Qt::LeftButton);
        QTest::keyClicks(panel->entryField(), QStringLiteral("1,084"));
        QCOMPARE(panel->entryField()->text(), QStringLiteral("1,084"));
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy Limit"));
        QTest::keyClick(panel->entryField(), Qt::Key_Up);
        // Up adds one tick at five decimals, 0.00001, keeping the comma: 1,084 becomes 1,08401,
        // and Down takes it back to 1,084.
        QCOMPARE(panel->entryField()->text(), QStringLiteral("1,08401"));
        QTest::keyClick(panel->entryField(), Qt::Key_Down);

        QTest::keyClicks(panel->stopLossField(), QStringLiteral("1.08x"));
        QCOMPARE(panel->stopLossField()->text(), QStringLiteral("1.08x"));
        // The non-number is kept as typed and flagged by the invalid property. The submit button
        // names the field, and clicking it adds no trade.
        QVERIFY(panel->stopLossField()->property("invalid").toBool());
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Stop Loss is not a number"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 0u);

        panel->stopLossField()->clear();
        QVERIFY(!panel->stopLossField()->property("invalid").toBool());
        QTest::keyClick(panel->stopLossField(), Qt::Key_Up);  // from the price, one tick
        // An empty field steps from the current price, 1.08505 + 0.00001 = 1.08506.
        QCOMPARE(panel->stopLossField()->text(), QStringLiteral("1.08506"));
        panel->stopLossField()->clear();
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);
        // The entry typed with a German comma is read as 1.084, and the trade keeps the five
        // decimals it was placed with.
        QCOMPARE(window.engine().trades()->at(0).entryPrice, 1.084);
        QCOMPARE(window.engine().trades()->at(0).priceDecimals, 5);
        QVERIFY(panel->cards()->texts().contains(QStringLiteral("Entry: 1.08400 | Qty: 1")));

        // A market buy closed by hand one bar later: a half-pip result shows.
        QTest::mouseClick(panel->typeButton(OrderType::Market), Qt::LeftButton);
        // The market buy fills at bar 0's close of 1.08505, while the limit at 1.084 stays
        // pending, since bar 1's low of 1.085 never reaches it.
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        window.engine().next();
        QVERIFY(panel->cards()->texts().contains(QStringLiteral("Close @ 1.08510")));
        clickCardButton(panel->cards(), TradeCards::Button::Kind::Close);
        QStringList texts = panel->cards()->texts();
        // QVERIFY2 prints all card texts joined by '|' on failure. P&L is 1.0851 − 1.08505 =
        // 0.00005 for a quantity of 1, shown at five decimals.
        QVERIFY2(texts.contains(QStringLiteral("P&L: +0.00005")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("1.08505 → 1.08510")));

        // Two-decimal gold data afterwards: the euro trades leave the panel (they belong
        // to EURUSD) and keep their decimals in the journal.
        window.engine().loadData(scenario(), "XAUUSD");
        // Loading XAUUSD leaves only trades of the loaded instrument in the cards, so the euro
        // trades drop out of the panel.
        texts = panel->cards()->texts();
        QVERIFY(!texts.contains(QStringLiteral("1.08505 → 1.08510")));
        QVERIFY(texts.contains(QStringLiteral("No open positions")));
        window.onOpenJournal();
        JournalDialog* journal = window.journalDialog();
        QVERIFY(journal);
        // It opens on the loaded instrument; the euro trades are one choice away.
        QCOMPARE(journal->tileTexts().front(), QStringLiteral("+0.00"));
        journal->chooseInstrument(QStringLiteral("EURUSD"));
        // Only the hand-closed market trade counts toward the EURUSD total; the limit at 1.084
        // never filled.
        QCOMPARE(journal->tileTexts().front(), QStringLiteral("+0.00005"));
        const auto rows = journal->table()->rows();
        QCOMPARE(rows[1].at(rows[0].indexOf(QStringLiteral("Entry"))), QStringLiteral("1.08505"));
    }

    // Stop-loss and take-profit typed the wrong way round: the button says why and places
    // nothing. Put right, the order goes in; a minute reaching both levels closes it at the
    // stop-loss with a "?" that explains itself, in the card and the journal.
    void swappedLevelsAreRefusedAndBothLevelsMarked() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        TradePanel* panel = window.tradePanel();
        QVERIFY(panel);
        panel->stopLossField()->setText(QStringLiteral("100.5"));
        panel->takeProfitField()->setText(QStringLiteral("99.5"));
        // For a buy at 100 a stop-loss of 100.5 is on the wrong side. Only that field is marked
        // invalid, and the button, disabled, shows the reason.
        QCOMPARE(panel->submitButton()->text(),
                 QStringLiteral("Stop Loss must be below the price"));
        QVERIFY(!panel->submitButton()->isEnabled());
        QVERIFY(panel->stopLossField()->property("invalid").toBool());
        QVERIFY(!panel->takeProfitField()->property("invalid").toBool());
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 0u);
        // The click on the disabled button places nothing and the wrong value is kept for editing.
        QCOMPARE(panel->stopLossField()->text(), QStringLiteral("100.5"));  // kept to mend

        // A sell stop above the price is a limit order in disguise.
        QTest::mouseClick(panel->sellButton(), Qt::LeftButton);
        QTest::mouseClick(panel->typeButton(OrderType::Stop), Qt::LeftButton);
        panel->stopLossField()->clear();
        panel->takeProfitField()->clear();
        panel->entryField()->setText(QStringLiteral("101"));
        QCOMPARE(panel->submitButton()->text(),
                 QStringLiteral("A sell stop must be below the price; use a limit order"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 0u);

        QTest::mouseClick(panel->buyButton(), Qt::LeftButton);
        QTest::mouseClick(panel->typeButton(OrderType::Market), Qt::LeftButton);
        panel->stopLossField()->setText(QStringLiteral("99.5"));
        panel->takeProfitField()->setText(QStringLiteral("100.5"));
        // With the stop at 99.5 below and the target at 100.5 above the price, the button is back
        // to its normal label and enabled.
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy @ Market"));
        QVERIFY(panel->submitButton()->isEnabled());
        QVERIFY(!panel->stopLossField()->property("invalid").toBool());
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);

        window.engine().next();  // opens at 100 and spans 99 … 101: both levels
        const Trade closed = window.engine().trades()->at(0);
        QCOMPARE(closed.status, TradeStatus::ClosedSl);
        // Bar 1's range of 99 to 101 holds both levels. The engine closes at the stop-loss of 99.5
        // and sets bothLevelsReached, which the cards show as "?".
        QCOMPARE(closed.exitPrice, std::optional<double>(99.5));
        QVERIFY(closed.bothLevelsReached);
        TradeCards* cards = panel->cards();
        QVERIFY(cards->texts().contains(QStringLiteral("SL HIT")));
        QVERIFY(cards->texts().contains(QStringLiteral("?")));
        QString tip;
        // The cards expose no position for the "?", so the scan probes every row and every second
        // column until some point returns a tooltip.
        for (int y = 0; y < cards->height() && tip.isEmpty(); ++y) {
            for (int x = 0; x < cards->width() && tip.isEmpty(); x += 2) {
                tip = cards->toolTipAt(QPointF(x, y));
            }
        }
        QVERIFY(tip.contains(QStringLiteral("reached both the stop-loss and the take-profit")));

        window.onOpenJournal();
        // The journal's last column adds the same "?" to the status of the trade that reached both
        // levels.
        QCOMPARE(window.journalDialog()->table()->rows()[1].last(), QStringLiteral("SL Hit ?"));
    }

    // Outside a comma locale a comma is not a decimal point: kept, shown as an error.
    void aCommaElsewhereIsShownNotDropped() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        TradePanel* panel = window.tradePanel();
        QTest::mouseClick(panel->typeButton(OrderType::Limit), Qt::LeftButton);
        // Under the default locale the comma is kept in the text and makes the entry invalid,
        // which disables the button.
        QTest::keyClicks(panel->entryField(), QStringLiteral("1,087"));
        QCOMPARE(panel->entryField()->text(), QStringLiteral("1,087"));
        QVERIFY(panel->entryField()->property("invalid").toBool());
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Entry Price is not a number"));
        QVERIFY(!panel->submitButton()->isEnabled());
        // The entry is not read for a market order, so it stops nothing there.
        QTest::mouseClick(panel->typeButton(OrderType::Market), Qt::LeftButton);
        // A market order does not read the entry, so the invalid entry no longer blocks it.
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy @ Market"));
    }

    void hidingThePanelDiscardsTheForm() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        QTest::mouseClick(window.tradePanel()->sellButton(), Qt::LeftButton);
        QTest::mouseClick(window.tradePanel()->typeButton(OrderType::Stop), Qt::LeftButton);
        window.tradePanel()->entryField()->setText(QStringLiteral("99"));
        QTest::mouseClick(window.tradePanel()->typeButton(OrderType::Market), Qt::LeftButton);
        // Switching to a market order hides the entry block but keeps its text, and switching back
        // to stop shows 99 again.
        QVERIFY(!window.tradePanel()->entryBlock()->isVisible());
        QTest::mouseClick(window.tradePanel()->typeButton(OrderType::Stop), Qt::LeftButton);
        QCOMPARE(window.tradePanel()->entryField()->text(), QStringLiteral("99"));

        QTest::mouseClick(window.tradePanel()->hideButton(), Qt::LeftButton);
        QVERIFY(!window.tradePanelShown());
        // Showing the panel again after hiding it starts a fresh form: buy at market with an empty
        // entry.
        window.onShowTradePanel();
        QCOMPARE(window.tradePanel()->submitButton()->text(), QStringLiteral("Buy @ Market"));
        QVERIFY(window.tradePanel()->entryField()->text().isEmpty());
    }
};

// QTEST_MAIN supplies main, creates the application that the widgets need and runs each private
// slot as a test.
QTEST_MAIN(TestTrading)
#include "tst_trading.moc"
