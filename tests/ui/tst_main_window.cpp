/*
 * Drives a MainWindow end to end through its public hooks: the palette, the import preview, undo
 * and redo on restored drawings, zoom steps, the trade panel and strip, work kept per instrument,
 * the info bar, the dialog layer, the clock, and continuing a replay after a reimport. Most tests
 * build the window on a MemoryStore or on no store at all. setFileChooser swaps the file dialog
 * for a lambda, so imports need no person. Data either goes straight into the engine through
 * loadData, or is written as CSV into a QTemporaryDir and read by the import job; the tests wait
 * for that job with QTRY macros.
 */
#include <QFile>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QtTest>

#include "core/store/workspace.h"
#include "core/store/workspace_store.h"
#include "views/app/empty_state.h"
#include "views/app/info_bar.h"
#include "views/app/main_window.h"
#include "views/app/notice_strip.h"
#include "views/app/trade_strip.h"
#include "views/chart/chart_canvas.h"
#include "views/common/widgets.h"
#include "views/dialogs/dialog_layer.h"
#include "views/import/import_job.h"
#include "views/import/import_preview_dialog.h"
#include "views/palette/tool_palette.h"
#include "views/toolbar/top_toolbar.h"

using namespace kvale;

namespace {

// count bars one minute apart, all open 2000, high 2001, low 1999, close 2000.5 and volume 10; the
// info bar shows that volume as Vol 10.
CandleSeries minuteBars(int count) {
    CandleSeries series;
    for (int i = 0; i < count; ++i) {
        series.push_back({1709632800 + i * 60, 2000, 2001, 1999, 2000.5, 10});
    }
    return series;
}

// A horizontal-line drawing in a fixed colour and width 2, held by a single point at the given
// price.
Drawing hline(double price) {
    Drawing d = newDrawing(DrawingTool::HLine, "#26a69a", 2);
    d.points = {{5, price}};
    return d;
}

}  // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

private slots:
    // A fresh window opens at 1400 by 900 and may not shrink below 1000 by 650.
    void windowIdentityAndSizes() {
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.windowTitle(), QStringLiteral("K-Vale"));
        QCOMPARE(window.size(), QSize(1400, 900));
        QCOMPARE(window.minimumSize(), QSize(1000, 650));
        QVERIFY(!window.windowIcon().isNull());
    }

    // Before any data, every readout shows a placeholder: -- for time and date and 0 for price.
    // The trade panel and strip are both hidden.
    void startsWithoutDataShowingEmptyState() {
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.hasData());
        QVERIFY(window.emptyState()->isVisible());
        QCOMPARE(window.infoBar()->itemTexts(),
                 QStringList{QStringLiteral("No data loaded. Import a CSV to begin.")});
        QVERIFY(!window.tradePanelArea()->isVisible());
        QVERIFY(!window.tradeStrip()->isVisible());
        QCOMPARE(window.replayTime(), QStringLiteral("--"));
        QCOMPARE(window.replayDate(), QStringLiteral("--"));
        QCOMPARE(window.currentPrice(), 0.0);
        QVERIFY(window.toolPalette()->isVisible());
        QVERIFY(!window.dialogLayer()->isVisible());
    }

    void paletteClicksChangeSettings() {
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ToolPalette* palette = window.toolPalette();
        // Crosshair is the tool a new window starts with.
        QCOMPARE(window.tool(), DrawingTool::Crosshair);
        QVERIFY(palette->toolButton(DrawingTool::Crosshair)->isActive());

        // The palette scrolls, so each button is brought into view before it is clicked.
        palette->ensureWidgetVisible(palette->toolButton(DrawingTool::Fib));
        QTest::mouseClick(palette->toolButton(DrawingTool::Fib), Qt::LeftButton);
        QCOMPARE(window.tool(), DrawingTool::Fib);
        QVERIFY(palette->toolButton(DrawingTool::Fib)->isActive());
        QVERIFY(!palette->toolButton(DrawingTool::Crosshair)->isActive());
        QCOMPARE(palette->toolButton(DrawingTool::Fib)->toolTip(),
                 QStringLiteral("Fibonacci Retracement"));

        palette->ensureWidgetVisible(palette->colorButton(3));
        // Colour button 3 gives #2196f3, and only that colour button is marked current.
        QTest::mouseClick(palette->colorButton(3), Qt::LeftButton);
        QCOMPARE(window.color(), QStringLiteral("#2196f3"));
        QVERIFY(palette->colorButton(3)->isCurrent());
        QVERIFY(!palette->colorButton(0)->isCurrent());

        // Width buttons map an index to that index plus one: button 2 gives 3 here, and button 0
        // gives 1 in the next test.
        QCOMPARE(window.lineWidth(), 2);
        palette->ensureWidgetVisible(palette->widthButton(2));
        QTest::mouseClick(palette->widthButton(2), Qt::LeftButton);
        QCOMPARE(window.lineWidth(), 3);
        QCOMPARE(palette->widthButton(2)->toolTip(), QStringLiteral("Bold"));
    }

    // At the default size every tool, undo, redo and clear are in view without
    // scrolling; the colours and widths fold into a button each and open beside the
    // column. A tall window shows them all in the column.
    void paletteFitsTheDefaultWindow() {
        MemoryStore store;
        MainWindow window(&store);
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ToolPalette* palette = window.toolPalette();
        // The compact layout settles after the window appears, so the check retries until it does.
        QTRY_VERIFY(palette->isCompact());
        // Lets the layout finish before the scroll range is read.
        QApplication::processEvents();
        // A maximum of 0 means the column has nothing to scroll.
        QCOMPARE(palette->verticalScrollBar()->maximum(), 0);
        // The tools in the scrolling column's view, undo, redo and clear pinned below it.
        const QRect view(palette->viewport()->mapTo(palette, QPoint(0, 0)),
                         palette->viewport()->size());
        // Undo, redo and clear sit outside the scrolling viewport, so they are checked against the
        // whole palette. The folds and the tools must lie inside the viewport rectangle, mapped to
        // palette coordinates.
        std::vector<std::pair<QWidget*, QRect>> buttons{{palette->undoButton(), palette->rect()},
                                                        {palette->redoButton(), palette->rect()},
                                                        {palette->clearButton(), palette->rect()},
                                                        {palette->colorFold(), view},
                                                        {palette->widthFold(), view}};
        for (DrawingTool tool : allDrawingTools) {
            buttons.emplace_back(palette->toolButton(tool), view);
        }
        for (const auto& [b, area] : buttons) {
            const QRect r(b->mapTo(palette, QPoint(0, 0)), b->size());
            // The failing button's tooltip names it in the message.
            QVERIFY2(b->isVisible() && area.contains(r), qPrintable(b->toolTip()));
        }

        // In compact mode the colours open in a flyout. Picking one closes the flyout, and the
        // fold takes on the chosen colour.
        QTest::mouseClick(palette->colorFold(), Qt::LeftButton);
        QTRY_VERIFY(palette->colorFlyout()->isVisible());
        QVERIFY(palette->colorButton(3)->isVisible());
        QTest::mouseClick(palette->colorButton(3), Qt::LeftButton);
        QCOMPARE(window.color(), QStringLiteral("#2196f3"));
        QVERIFY(!palette->colorFlyout()->isVisible());
        QCOMPARE(palette->colorFold()->color(), QStringLiteral("#2196f3"));

        // The width flyout follows the same path.
        QTest::mouseClick(palette->widthFold(), Qt::LeftButton);
        QTRY_VERIFY(palette->widthFlyout()->isVisible());
        QTest::mouseClick(palette->widthButton(0), Qt::LeftButton);
        QCOMPARE(window.lineWidth(), 1);
        QVERIFY(!palette->widthFlyout()->isVisible());
        QCOMPARE(palette->widthFold()->lineWidth(), 1);

        // At 1300 high the palette leaves compact mode and the folds give way to the full rows.
        // The choices made in the flyouts are still marked current.
        window.resize(1400, 1300);
        QTRY_VERIFY(!palette->isCompact());
        QTRY_VERIFY(palette->colorButton(3)->isVisible());
        QVERIFY(!palette->colorFold()->isVisible());
        QVERIFY(palette->colorButton(3)->isCurrent());
        QVERIFY(palette->widthButton(0)->isCurrent());
    }

    // Escape cancels the import preview wherever the keyboard is in it, and Return on
    // its focused Load button loads: a first import needs no pointer.
    void importPreviewAnswersTheKeyboard() {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("gold.csv"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // A header and two minute rows, enough for the preview to offer Load.
            file.write(
                "time,open,high,low,close\n2024-03-04 00:00,1,2,0.5,1.5\n"
                "2024-03-04 00:01,1.5,2,1,1.8\n");
        }
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Keys go to whatever holds focus, as a real key press would, or to the window if nothing
        // does.
        const auto press = [&](Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : &window, key);
        };
        window.onUpload(path);
        // The file is read in the background, so the test waits until the preview is up and
        // reading has stopped.
        QTRY_VERIFY(window.importPreviewOpen() && !window.importJob().loading());
        // Escape closes the preview and loads nothing.
        press(Qt::Key_Escape);
        QVERIFY(!window.importPreviewOpen());
        QVERIFY(!window.hasData());

        window.onUpload(path);
        QTRY_VERIFY(window.importPreviewOpen() && !window.importJob().loading());
        // With Load focused, Return triggers it and the data is loaded.
        window.importPreview()->loadButton()->setFocus();
        press(Qt::Key_Return);
        QVERIFY(!window.importPreviewOpen());
        QVERIFY(window.hasData());
    }

    void undoRedoClearActOnRestoredDrawings() {
        MemoryStore store;
        // The store is seeded with two horizontal lines before the window exists, so the drawings
        // come only from restoring the workspace.
        store.set(workspaceKey, serializeWorkspace({hline(1), hline(2)}, {}, "XAUUSD"));
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        ToolPalette* palette = window.toolPalette();
        QCOMPARE(window.engine().drawings()->size(), 2u);
        // Before any data the empty state says the work is there.
        QCOMPARE(window.emptyState()->keptWorkText(),
                 QStringLiteral("2 drawings are kept; import a file to see them"));

        palette->ensureWidgetVisible(palette->undoButton());
        QTest::mouseClick(palette->undoButton(), Qt::LeftButton);  // nothing to undo yet
        QCOMPARE(window.engine().drawings()->size(), 2u);

        palette->ensureWidgetVisible(palette->clearButton());
        // Clear removes both drawings as one step, which a single undo brings back.
        QTest::mouseClick(palette->clearButton(), Qt::LeftButton);
        QCOMPARE(window.engine().drawings()->size(), 0u);
        QCOMPARE(palette->clearButton()->toolTip(), QStringLiteral("Clear all drawings"));

        palette->ensureWidgetVisible(palette->undoButton());
        QTest::mouseClick(palette->undoButton(), Qt::LeftButton);
        // One undo restores both, and redo clears them again.
        QCOMPARE(window.engine().drawings()->size(), 2u);
        palette->ensureWidgetVisible(palette->redoButton());
        QTest::mouseClick(palette->redoButton(), Qt::LeftButton);
        QCOMPARE(window.engine().drawings()->size(), 0u);

        // The stored workspace already holds the cleared state, though the test never saves
        // explicitly.
        auto doc = parseWorkspace(*store.get(workspaceKey));
        QVERIFY(doc && doc->drawings && doc->drawings->empty());
    }

    void zoomRule_data() {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("zoomIn");
        QTest::addColumn<int>("expected");
        // Zoom in multiplies the bar count by 0.8 and rounds: 120 gives 96, 96 gives 76.8 and so
        // 77, 77 gives 61.6 and so 62, and 10 is a floor. Zoom out multiplies by 1.25: 10 gives
        // 12.5 and so 13, while 4500 would give 5625 and is held at 5000.
        QTest::newRow("in from 120") << 120 << true << 96;
        QTest::newRow("in from 96") << 96 << true << 77;
        QTest::newRow("in from 77: 61.6 rounds to 62") << 77 << true << 62;
        QTest::newRow("in at 10 stays") << 10 << true << 10;
        QTest::newRow("out from 10: 12.5 goes up") << 10 << false << 13;
        QTest::newRow("out from 4500 limited") << 4500 << false << 5000;
    }

    void zoomRule() {
        QFETCH(int, start);
        QFETCH(bool, zoomIn);
        QFETCH(int, expected);
        // The window is never shown; the result is read back from the engine.
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.engine().setBarsVisible(start);
        if (zoomIn) {
            window.onZoomIn();
        } else {
            window.onZoomOut();
        }
        QCOMPARE(window.engine().barsVisible(), expected);
    }

    void importButtonsOpenChooserAndPreview() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        int chooserOpened = 0;
        QString answer;  // cancelled first
        // The lambda replaces the file dialog, counts its calls and returns answer; an empty
        // answer means cancelled.
        window.setFileChooser([&] {
            ++chooserOpened;
            return answer;
        });
        // Cancelled: no preview opens, and the empty state stays.
        QTest::mouseClick(window.emptyState()->importButton(), Qt::LeftButton);
        QCOMPARE(chooserOpened, 1);
        QVERIFY(!window.importPreviewOpen());
        QVERIFY(window.emptyState()->isVisible());

        // A non-empty answer opens the preview at once, from the toolbar's button as well as from
        // the empty state's; the test does not wait for the file.
        answer = QStringLiteral("/tmp/none.csv");
        QTest::mouseClick(window.toolbar()->importButton(), Qt::LeftButton);
        QCOMPARE(chooserOpened, 2);
        QVERIFY(window.importPreviewOpen());
    }

    void tradeStripFollowsPanelSettingAcrossImports() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Data shows the trade panel; the strip appears only while the panel is hidden.
        window.engine().loadData(minuteBars(50), "XAUUSD");
        QVERIFY(window.hasData());
        QVERIFY(window.tradePanelArea()->isVisible());
        QVERIFY(!window.tradeStrip()->isVisible());

        // Hiding the panel lasts past the next import: the strip takes its place and offers to
        // show it again.
        window.onHideTradePanel();
        window.engine().loadData(minuteBars(20), "EURUSD");
        QVERIFY(!window.tradePanelArea()->isVisible());
        QVERIFY(window.tradeStrip()->isVisible());
        QCOMPARE(window.tradeStrip()->toolTip(), QStringLiteral("Show trade panel"));

        // Clicking the strip brings the panel back.
        QTest::mouseClick(window.tradeStrip(), Qt::LeftButton);
        QVERIFY(window.tradePanelShown());
        QVERIFY(window.tradePanelArea()->isVisible());
    }

    // Another file's instrument hides the work of the first and says so; the symbol
    // menu offers the first instrument, and choosing it shows that work again.
    void anotherInstrumentsWorkIsNamedAndOffered() {
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The first instrument gets an open trade and two drawings; while it is loaded, the notice
        // stays empty.
        window.engine().loadData(minuteBars(50), "EURUSD_MT4");
        Trade t;
        t.id = "t_1";
        t.status = TradeStatus::Open;
        t.instrument = "EURUSD_MT4";
        window.engine().addTrade(t);
        window.engine().editDrawings(std::make_shared<const std::vector<Drawing>>(
            std::vector<Drawing>{hline(2000.2), hline(2000.4)}));
        QVERIFY(window.noticeStrip()->text().isEmpty());

        // Loading gold hides that work from the chart and names it in the notice: singular for one
        // trade, plural for two drawings.
        window.engine().loadData(minuteBars(50), "XAUUSD");
        QVERIFY(window.noticeStrip()->text().startsWith(
            QStringLiteral("1 trade and 2 drawings belong to EURUSD_MT4.")));
        QVERIFY(window.chart()->inputs().trades->empty());
        QVERIFY(window.chart()->inputs().drawings->empty());
        // The toolbar lists EURUSD_MT4 among instruments with work, so the symbol menu can offer
        // it.
        QVERIFY(
            window.toolbar()->state().instrumentsWithWork.contains(QStringLiteral("EURUSD_MT4")));

        // Choosing it asks for its own data (gold's prices are never its prices).
        window.setFileChooser([] { return QString(); });
        window.onSelectSymbol(QStringLiteral("EURUSD_MT4"));
        QCOMPARE(window.chooserTitle(), QStringLiteral("Choose the data of EURUSD_MT4"));
        QCOMPARE(window.engine().instrument(), std::string("XAUUSD"));
        QVERIFY(window.chart()->inputs().trades->empty());

        // Loading that instrument's data clears the notice and brings back its one trade and two
        // drawings.
        window.engine().loadData(minuteBars(50), "EURUSD_MT4");
        QVERIFY(window.noticeStrip()->text().isEmpty());
        QCOMPARE(window.chart()->inputs().trades->size(), 1u);
        QCOMPARE(window.chart()->inputs().drawings->size(), 2u);
    }

    void infoBarFollowsCrosshairOnlyUpToReplayIndex() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        CandleSeries bars = minuteBars(10);
        // Bar 3 opens at 2034 and closes at 2030.5: a change of -3.50, which is -3.5 / 2034 =
        // -0.17%.
        bars[3].open = 2034;
        bars[3].close = 2030.5;
        window.engine().loadData(bars, "XAUUSD");
        // Replay stands at bar 5, so later bars must not be revealed.
        window.engine().setReplayIndex(5);
        // On bar 3 the bar shows in full, the crosshair price follows @, and the fall is coloured
        // red.
        window.onCrosshairMove(CrosshairInfo{3, 2001.25, bars[3].time});
        QStringList texts = window.infoBar()->itemTexts();
        QCOMPARE(texts.value(1), QStringLiteral("5 Mar 2024 10:03"));  // the day too, below 1D
        QCOMPARE(texts.value(7), QStringLiteral("-3.50 (-0.17%)"));
        QCOMPARE(texts.last(), QStringLiteral("@ 2001.25"));
        QCOMPARE(window.infoBar()->changeColor(), QColor(0xef, 0x53, 0x50));

        window.onCrosshairMove(CrosshairInfo{8, 2001.25, bars[8].time});  // beyond the replay
        // Past the replay, the bar shown is replay bar 5, and no crosshair price is given.
        texts = window.infoBar()->itemTexts();
        QCOMPARE(texts.value(1), QStringLiteral("5 Mar 2024 10:05"));  // the replay bar
        QCOMPARE(texts.value(6), QStringLiteral("Vol 10"));
        QVERIFY(!texts.last().startsWith(QStringLiteral("@")));
    }

    void dialogLayerTakesPressesOutsidePanel() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* panel = new DialogPanel;
        // A panel at least 200 high is laid out 384 wide and centred on the window.
        panel->setMinimumHeight(200);
        window.dialogLayer()->setPanels({panel});
        QVERIFY(window.dialogLayer()->isVisible());
        QCOMPARE(panel->width(), 384);
        QCOMPARE(panel->geometry().center().x(), window.rect().center().x());

        int opened = 0;
        window.setFileChooser([&] {
            ++opened;
            return QString();
        });
        // A press at the toolbar's import button, sent to the layer, must not reach that button,
        // so the chooser stays uncalled.
        const QPoint onImport = window.toolbar()->importButton()->mapTo(&window, QPoint(5, 5));
        QTest::mouseClick(window.dialogLayer(), Qt::LeftButton, {}, onImport);
        QCOMPARE(opened, 0);

        // An empty panel list hides the layer; the test then deletes the panel it made.
        window.dialogLayer()->setPanels({});
        QVERIFY(!window.dialogLayer()->isVisible());
        delete panel;
    }

    // The clock shows the replay minute and its date on every timeframe.
    void clockShowsTheReplayMinute() {
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.engine().loadData(minuteBars(600), "XAUUSD");              // from 10:00
        window.engine().jumpTo(window.engine().baseCandles()[277].time);  // 14:37
        // The clock reads the replay minute, not the start of the bar on the chosen timeframe.
        for (const Timeframe tf : {Timeframe::M1, Timeframe::M15, Timeframe::H4, Timeframe::D1}) {
            window.engine().setTf(tf);
            QCOMPARE(window.toolbar()->state().replayTime, QStringLiteral("14:37"));
            QCOMPARE(window.toolbar()->state().replayDate, QStringLiteral("5 Mar 2024"));
        }
    }

    // Where the instrument was left is offered after importing it again, with one press.
    void reimportOffersToContinue() {
        QTemporaryDir dir;
        // 600 rows of minute bars in Unix seconds, starting from the same second as minuteBars.
        QByteArray csv = "time,open,high,low,close\n";
        for (int i = 0; i < 600; ++i) {
            csv += QByteArray::number(1709632800 + i * 60) + ",2000,2001,1999,2000.5\n";
        }
        const QString path = dir.filePath(QStringLiteral("xauusd.csv"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(csv);
        file.close();
        // Imports path through the chooser, waits up to five seconds for the job's result, then
        // confirms the preview.
        const auto importThroughThePreview = [&](MainWindow& window) {
            window.setFileChooser([&] { return path; });
            window.chooseAndImport();
            QTRY_VERIFY_WITH_TIMEOUT(window.importJob().result() != nullptr, 5000);
            window.onConfirm();
        };
        MemoryStore store;
        {
            // The first window lives only in this block. It leaves the replay at minute 277 on 15m
            // and closes, and the store keeps that place.
            MainWindow window(&store);
            window.show();
            importThroughThePreview(window);
            QCOMPARE(window.engine().instrument(), std::string("XAUUSD"));
            window.engine().setTf(Timeframe::M15);
            window.engine().jumpTo(1709632800 + 277 * 60);  // 14:37
            window.close();
        }
        // A new window on the same store starts the reimported file at minute 0. The notice offers
        // to continue at the stored minute and timeframe.
        MainWindow again(&store);
        again.show();
        importThroughThePreview(again);
        QCOMPARE(again.engine().replayMinute(), 0);
        QVERIFY2(again.noticeStrip()->text().contains(QStringLiteral("5 Mar 14:37")),
                 qPrintable(again.noticeStrip()->text()));
        QCOMPARE(again.noticeStrip()->actionButton()->text(),
                 QStringLiteral("Continue at 5 Mar 14:37 (15m)"));
        // One press restores minute 277 on 15m and hides the button.
        QTest::mouseClick(again.noticeStrip()->actionButton(), Qt::LeftButton);
        QCOMPARE(again.engine().replayMinute(), 277);
        QCOMPARE(again.engine().tf(), Timeframe::M15);
        // isVisibleTo checks the button relative to the strip, whatever the strip's own
        // visibility.
        QVERIFY(!again.noticeStrip()->actionButton()->isVisibleTo(again.noticeStrip()));
    }
};

// QTEST_MAIN gives the widgets a full application.
QTEST_MAIN(TestMainWindow)
#include "tst_main_window.moc"
