#include <QLineEdit>
#include <QtTest>

#include "views/app/main_window.h"
#include "views/common/widgets.h"
#include "views/trading/journal_dialog.h"
#include "views/trading/trade_panel.h"

using namespace kvale;

namespace {

constexpr std::int64_t kStart = 1709632800;

// Closes 100, then a dip to 95 on bar 2, then a rally to 110 on bar 4.
CandleSeries scenario() {
    return {
        {kStart, 100, 101, 99, 100, 0},        {kStart + 60, 100, 101, 99, 100, 0},
        {kStart + 120, 100, 100, 95, 96, 0},   {kStart + 180, 96, 103, 96, 102, 0},
        {kStart + 240, 102, 110, 101, 109, 0}, {kStart + 300, 109, 109, 104, 105, 0},
    };
}

void clickCardButton(TradeCards* cards, TradeCards::Button::Kind kind, int which = 0) {
    int seen = 0;
    for (const auto& b : cards->buttons()) {
        if (b.kind == kind && seen++ == which) {
            QTest::mouseClick(cards, Qt::LeftButton, {}, b.rect.center().toPoint());
            return;
        }
    }
    QFAIL("no such button");
}

}  // namespace

class TestTrading : public QObject {
    Q_OBJECT

private slots:
    void ordersFillCloseAndReachTheJournal() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
        TradePanel* panel = window.tradePanel();
        QVERIFY(panel);
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy @ Market"));
        QCOMPARE(panel->entryField()->placeholderText(), QStringLiteral("100.00"));

        // A market buy with a take-profit at 108.
        panel->takeProfitField()->setText(QStringLiteral("108"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);
        const Trade market = window.engine().trades()->at(0);
        QCOMPARE(market.status, TradeStatus::Open);
        QCOMPARE(market.entryPrice, 100.0);
        QCOMPARE(market.entryTime, kStart);
        QCOMPARE(market.takeProfit, std::optional<double>(108));
        QVERIFY(panel->takeProfitField()->text().isEmpty());

        // A limit buy at 96 with quantity 2; an empty entry is refused first.
        QTest::mouseClick(panel->typeButton(OrderType::Limit), Qt::LeftButton);
        QCOMPARE(panel->submitButton()->text(), QStringLiteral("Buy Limit"));
        panel->quantityField()->setText(QStringLiteral("2"));
        panel->stopLossField()->setText(QStringLiteral("90"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 1u);
        QCOMPARE(panel->stopLossField()->text(), QStringLiteral("90"));  // nothing cleared
        panel->entryField()->setText(QStringLiteral("96"));
        QTest::mouseClick(panel->submitButton(), Qt::LeftButton);
        QCOMPARE(window.engine().trades()->size(), 2u);
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::Pending);
        QCOMPARE(window.engine().trades()->at(1).qty, 2.0);
        QCOMPARE(panel->quantityField()->text(), QStringLiteral("2"));

        QStringList texts = panel->cards()->texts();
        QVERIFY(texts.contains(QStringLiteral("Open Positions (2)")));
        QVERIFY(texts.contains(QStringLiteral("BUY market")));
        QVERIFY(texts.contains(QStringLiteral("PENDING")));
        QVERIFY(texts.contains(QStringLiteral("Entry: 96.00 | Qty: 2")));
        QVERIFY(texts.contains(QStringLiteral("SL: 90.00")));
        QVERIFY(texts.contains(QStringLiteral("Close @ 100.00")));

        window.engine().next();
        window.engine().next();  // bar 2 dips to 95: the limit fills
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::Open);
        QVERIFY(panel->cards()->texts().contains(QStringLiteral("Close @ 96.00")));
        window.engine().next();
        window.engine().next();  // bar 4 reaches 110: the market trade's TP at 108
        QCOMPARE(window.engine().trades()->at(0).status, TradeStatus::ClosedTp);

        // Close the filled limit by hand at bar 4's close, 109.
        clickCardButton(panel->cards(), TradeCards::Button::Kind::Close);
        QCOMPARE(window.engine().trades()->at(1).status, TradeStatus::ClosedTp);
        QCOMPARE(window.engine().trades()->at(1).pnl, std::optional<double>(26));
        texts = panel->cards()->texts();
        QVERIFY(texts.contains(QStringLiteral("Open Positions (0)")));
        QVERIFY(texts.contains(QStringLiteral("No open positions")));
        QVERIFY(texts.contains(QStringLiteral("Closed Trades (2)")));
        QVERIFY(texts.contains(QStringLiteral("P&L: +26.00")));
        QVERIFY(texts.contains(QStringLiteral("Closed")));  // by hand, not at a level
        QCOMPARE(texts.count(QStringLiteral("TP HIT")), 1);
        QVERIFY(texts.contains(QStringLiteral("100.00 → 108.00")));

        QTest::mouseClick(panel->journalButton(), Qt::LeftButton);
        JournalDialog* journal = window.journalDialog();
        QVERIFY(journal);
        QCOMPARE(journal->tileTexts(),
                 (QStringList{QStringLiteral("+34.00"), QStringLiteral("100.0%"),
                              QStringLiteral("0.00"), QStringLiteral("2")}));
        const auto rows = journal->table()->rows();
        QCOMPARE(rows.size(), 3u);
        QCOMPARE(rows[1].at(2), QStringLiteral("96.00"));  // the trade placed last first
        QCOMPARE(rows[1].at(1), QStringLiteral("Limit"));
        QCOMPARE(rows[1].at(8), QStringLiteral("Closed"));  // closed by hand, not at its TP
        QCOMPARE(rows[2].at(8), QStringLiteral("TP Hit"));
        QCOMPARE(rows[2].at(7), QStringLiteral("+8.00"));

        int exports = 0;
        journal->setExporter([&](const std::vector<Trade>& trades, std::string_view instrument,
                                 std::string_view tf) {
            ++exports;
            QCOMPARE(trades.size(), 2u);
            QCOMPARE(std::string(instrument), std::string("XAUUSD"));
            QCOMPARE(std::string(tf), std::string("1m"));
        });
        QTest::mouseClick(journal->downloadButton(), Qt::LeftButton);
        QCOMPARE(exports, 1);
        QVERIFY(window.journalOpen());
    }

    void journalFollowsTradesWhileOpen() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.engine().loadData(scenario(), "XAUUSD");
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
        window.engine().addTrade(t);
        window.engine().next();  // bar 1 reaches 101: closes while the journal is open
        QCOMPARE(journal->tileTexts().front(), QStringLiteral("+1.00"));
        QCOMPARE(journal->table()->rows().size(), 2u);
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
        QVERIFY(!window.tradePanel()->entryBlock()->isVisible());
        QTest::mouseClick(window.tradePanel()->typeButton(OrderType::Stop), Qt::LeftButton);
        QCOMPARE(window.tradePanel()->entryField()->text(), QStringLiteral("99"));

        QTest::mouseClick(window.tradePanel()->hideButton(), Qt::LeftButton);
        QVERIFY(!window.tradePanelShown());
        window.onShowTradePanel();
        QCOMPARE(window.tradePanel()->submitButton()->text(), QStringLiteral("Buy @ Market"));
        QVERIFY(window.tradePanel()->entryField()->text().isEmpty());
    }
};

QTEST_MAIN(TestTrading)
#include "tst_trading.moc"
