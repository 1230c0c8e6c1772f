/*
 * Exercises the toolbar, info bar, tool palette, popup menus and the Settings and Jump to date
 * dialogs of a MainWindow built on a null KeyValueStore pointer and fed synthetic one-minute bars
 * from minutes(). Each test drives widgets with QTest clicks and keys. It reads the results back
 * from the ReplayEngine and from accessors the views expose, such as openMenu(), rowRects(),
 * itemTexts() and chartLeftEdge(). Layout tests resize the window and compare widget rectangles or
 * grabbed pixels, and paint tests count QEvent::Paint through PaintCounter filters. The last tests
 * build a DialogLayer, DialogFrame, PopupMenu or JumpToDateDialog on their own to check them
 * without the window.
 */
#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QTableView>
#include <QVBoxLayout>
#include <QtTest>

#include "views/app/info_bar.h"
#include "views/app/main_window.h"
#include "views/common/style.h"
#include "views/common/widgets.h"
#include "views/dialogs/dialog_frame.h"
#include "views/dialogs/dialog_layer.h"
#include "views/dialogs/jump_to_date_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/palette/tool_palette.h"
#include "views/toolbar/popup_menu.h"
#include "views/toolbar/top_toolbar.h"

using namespace kvale;

namespace {

// 2024-03-04 00:00 UTC, then one bar a minute.
constexpr std::int64_t startTime = 1709510400;

// Bar i opens at minute i of 4 Mar 2024, so the expected indexes below follow from clock times:
// for example, 02:00 is index 120 and 00:00 on 5 Mar is index 1440.
CandleSeries minutes(int count) {
    CandleSeries series;
    for (int i = 0; i < count; ++i) {
        series.push_back({startTime + i * 60, 2000, 2001, 1999, 2000.5, 1});
    }
    return series;
}

// Counts the paint events of the widgets it watches.
struct PaintCounter : QObject {
    // A single count summed over every widget the filter is installed on.
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        // Returning false lets each paint reach its widget, so the counter only watches.
        return false;
    }
};

// Clicks the centre of a row, using the row rectangles the menu reports in its own coordinates.
void clickRow(PopupMenu* menu, int row) {
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->rowRects().at(row).center());
}

}  // namespace

class TestToolbarDialogs : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> makeWindow() {
        // Returns nullptr when the window is never exposed, which each caller checks with
        // QVERIFY(window) before going on.
        auto window = std::make_unique<MainWindow>(static_cast<KeyValueStore*>(nullptr));
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get())) {
            return nullptr;
        }
        return window;
    }

private slots:
    // With no data loaded, the eight transport and navigation controls are disabled, while import,
    // symbol, timeframe, speed and settings stay usable. Both replay read-outs show "--" and the
    // bar count is hidden.
    void withoutDataTransportIsDisabled() {
        auto window = makeWindow();
        QVERIFY(window);
        TopToolbar* bar = window->toolbar();
        for (QWidget* w : std::initializer_list<QWidget*>{
                 bar->prevButton(), bar->playButton(), bar->nextButton(), bar->resetButton(),
                 bar->jumpButton(), bar->goButton(), bar->zoomOutButton(), bar->zoomInButton()}) {
            // The tooltip in the failure message names the button that was wrongly enabled.
            QVERIFY2(!w->isEnabled(), qPrintable(w->toolTip()));
        }
        for (QWidget* w : std::initializer_list<QWidget*>{
                 bar->importButton(), bar->symbolButton(), bar->timeframeButton(),
                 bar->speedButton(), bar->settingsButton()}) {
            QVERIFY(w->isEnabled());
        }
        QCOMPARE(bar->replayTimeLabel()->text(), QStringLiteral("--"));
        QCOMPARE(bar->replayDateLabel()->text(), QStringLiteral("--"));
        QVERIFY(!bar->barCountGroup()->isVisible());
    }

    // Three bars at speed 20 play out to index 2. The engine then stops on its own, Play is
    // disabled with the reason as its tooltip, and the read-outs show 00:02 on 4 Mar 2024.
    void playPausePlayAtLastBar() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(3), "XAUUSD");
        window->engine().setSpeed(20);
        TopToolbar* bar = window->toolbar();
        QTest::mouseClick(bar->playButton(), Qt::LeftButton);
        QVERIFY(window->engine().isPlaying());
        QCOMPARE(bar->playButton()->toolTip(), QStringLiteral("Pause"));
        QTRY_VERIFY_WITH_TIMEOUT(!window->engine().isPlaying(), 2000);
        // On the last bar Play says why it cannot start.
        QCOMPARE(bar->playButton()->toolTip(), QStringLiteral("End of data"));
        QVERIFY(!bar->playButton()->isEnabled());
        // A click on the disabled Play must not start playback.
        QTest::mouseClick(bar->playButton(), Qt::LeftButton);
        QVERIFY(!window->engine().isPlaying());
        QCOMPARE(bar->replayTimeLabel()->text(), QStringLiteral("00:02"));
        QCOMPARE(bar->replayDateLabel()->text(), QStringLiteral("4 Mar 2024"));
    }

    // While a menu is open, a click over the Play button goes to the menu and only closes it; the
    // next click reaches Play and starts playback.
    void pressWithMenuOpenOnlyClosesIt() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(50), "XAUUSD");
        TopToolbar* bar = window->toolbar();
        QTest::mouseClick(bar->timeframeButton(), Qt::LeftButton);
        QPointer<PopupMenu> menu = bar->openMenu();
        QVERIFY(menu);
        // A point 16 px into the Play button, mapped to window coordinates, is where the click is
        // sent to the menu.
        const QPoint onPlay = bar->playButton()->mapTo(window.get(), QPoint(16, 16));
        QTest::mouseClick(menu, Qt::LeftButton, {}, onPlay);
        // The QPointer turns null once the menu object is destroyed, and QTRY waits for that.
        QTRY_VERIFY(menu.isNull());
        QVERIFY(!window->engine().isPlaying());
        QTest::mouseClick(bar->playButton(), Qt::LeftButton);
        QVERIFY(window->engine().isPlaying());
    }

    void menusChooseSymbolTimeframeAndSpeed() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(180), "EURUSD_M1");
        TopToolbar* bar = window->toolbar();
        // 180 one-minute bars at the starting timeframe give the label 180 bars.
        QCOMPARE(bar->barCountGroup()->findChild<QLabel*>()->text(), QStringLiteral("180 bars"));

        QTest::mouseClick(bar->symbolButton(), Qt::LeftButton);
        PopupMenu* menu = bar->openMenu();
        QVERIFY(menu);
        // Nine rows: eight symbols, then the upload row at the end.
        QCOMPARE(menu->items().size(), 9u);
        for (const MenuItem& item : menu->items()) {
            QVERIFY(!item.current);  // EURUSD_M1 is not one of the eight
        }
        QCOMPARE(menu->items().back().text, QStringLiteral("Upload CSV..."));
        // Loaded data is never relabelled: another symbol asks for its own data.
        window->setFileChooser([] { return QString(); });
        // The chooser returns an empty path, so picking XAUUSD only opens the chooser with that
        // symbol in its title and loads nothing. The EURUSD_M1 instrument and its 180 bars stay.
        clickRow(menu, 0);
        QCOMPARE(window->chooserTitle(), QStringLiteral("Choose the data of XAUUSD"));
        QCOMPARE(window->engine().instrument(), std::string("EURUSD_M1"));
        QCOMPARE(window->engine().baseCandles().size(), 180u);

        QTest::mouseClick(bar->timeframeButton(), Qt::LeftButton);
        menu = bar->openMenu();
        // Row 0, 1m, is current. Row 4 is 1H, which turns the 180 minutes into 180 / 60 = 3 bars.
        QVERIFY(menu->items().at(0).current);
        clickRow(menu, 4);  // 1H
        QCOMPARE(window->engine().tf(), Timeframe::H1);
        QCOMPARE(bar->timeframeButton()->text(), QStringLiteral("TF: 1H"));
        QCOMPARE(bar->barCountLabel()->text(), QStringLiteral("3 bars"));

        QTest::mouseClick(bar->speedButton(), Qt::LeftButton);
        menu = bar->openMenu();
        // The speed menu begins at 0.5x, so row 0 sets the engine's speed to 0.5.
        QCOMPARE(menu->items().at(0).text, QStringLiteral("0.5x"));
        clickRow(menu, 0);
        QCOMPARE(window->engine().speed(), 0.5);
        QCOMPARE(bar->speedButton()->text(), QStringLiteral("0.5x"));

        // The keyboard: Escape closes without a choice, Down twice and Return choose
        // the second row, and no key reaches the window while the menu is open.
        QTest::mouseClick(bar->timeframeButton(), Qt::LeftButton);
        QVERIFY(bar->openMenu());
        // Space goes to the focused menu, so it must not reach the window and start playback.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(!window->engine().isPlaying());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QTRY_VERIFY(!bar->openMenu());
        QCOMPARE(window->engine().tf(), Timeframe::H1);
        QTest::mouseClick(bar->timeframeButton(), Qt::LeftButton);
        QVERIFY(bar->openMenu());
        // Two Downs and Return pick the second row, 5m, even though 1H is current, hence
        // Timeframe::M5.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QTRY_VERIFY(!bar->openMenu());
        QCOMPARE(window->engine().tf(), Timeframe::M5);
    }

    // Replay index 159 with start index 75 shows 159 - 75 + 1 = 85 bars. Zooming out gives 106
    // bars with the replay bar still at the right edge, so the left edge is 159 - 106 + 1 = 54.
    // Zooming in returns to 85 bars with the left edge at 75.
    void zoomButtonsFollowTheRule() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(500), "XAUUSD");
        window->engine().setReplayIndex(159);
        window->engine().setStartIdx(75);  // 85 bars shown, 120 nominal
        // Each step scales what is shown, the right edge staying at the replay bar.
        QTest::mouseClick(window->toolbar()->zoomOutButton(), Qt::LeftButton);
        QCOMPARE(window->engine().barsVisible(), 106);
        QCOMPARE(window->chartLeftEdge(), 159 - 105);
        QTest::mouseClick(window->toolbar()->zoomInButton(), Qt::LeftButton);
        QCOMPARE(window->engine().barsVisible(), 85);
        QCOMPARE(window->chartLeftEdge(), 159 - 84);
    }

    void infoBarChangeTexts_data() {
        QTest::addColumn<double>("open");
        QTest::addColumn<double>("close");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("rising");
        // The first row runs 2034 to 2030.5: -3.50, and -3.50 / 2034 is -0.17%. A flat bar counts
        // as rising. A fall of 0.004 still prints a minus sign and takes the falling colour,
        // though both numbers round to zero.
        QTest::newRow("falling") << 2034.0 << 2030.5 << QStringLiteral("-3.50 (-0.17%)") << false;
        QTest::newRow("flat") << 2000.0 << 2000.0 << QStringLiteral("+0.00 (0.00%)") << true;
        QTest::newRow("barely down")
            << 2000.0 << 1999.996 << QStringLiteral("-0.00 (-0.00%)") << false;
    }

    void infoBarChangeTexts() {
        QFETCH(double, open);
        QFETCH(double, close);
        QFETCH(QString, text);
        QFETCH(bool, rising);
        InfoBar bar;
        // The first item is the timeframe and the last is the change. Volume 1234.5678 is shown
        // with a thousands separator and three decimals.
        bar.setInputs(Candle{startTime, open, 2040, 1990, close, 1234.5678}, Timeframe::M1, "",
                      std::nullopt);
        const QStringList items = bar.itemTexts();
        QCOMPARE(items.front(), QStringLiteral(" · 1m"));
        QVERIFY(items.contains(QStringLiteral("Vol 1,234.568")));
        QCOMPARE(items.back(), text);
        // The expected colour is the rising or the falling one, chosen by the row's rising flag.
        QCOMPARE(bar.changeColor(), rising ? QColor(0x26, 0xa6, 0x9a) : QColor(0xef, 0x53, 0x50));
    }

    // A short bar drops the volume first: the change and the crosshair price stay.
    void infoBarGivesUpTheVolumeFirst() {
        // With a long symbol and a crosshair price, 1400 px fits the volume and 640 px does not.
        // At the narrower width the volume goes first, and the last text shown is the change,
        // which is the last item but one of itemTexts().
        InfoBar bar;
        bar.setInputs(Candle{startTime, 1.08505, 1.0852, 1.0849, 1.0851, 1234.5678}, Timeframe::M1,
                      "EURUSD_M1_DUKASCOPY_BID_2024", CrosshairInfo{0, 1.08512, startTime}, 5);
        bar.resize(1400, 28);
        QVERIFY(bar.shownTexts().contains(QStringLiteral("Vol 1,234.568")));
        bar.resize(640, 28);
        const QStringList shown = bar.shownTexts();
        QVERIFY(!shown.contains(QStringLiteral("Vol 1,234.568")));
        QCOMPARE(shown.back(), bar.itemTexts().at(bar.itemTexts().size() - 2));  // the change
    }

    // The crosshair price is whole or absent at every width: a price cut after a few
    // digits reads as another price. Its colour (the accent) marks where it is painted.
    void infoBarPriceIsWholeOrAbsent() {
        // Sweeps widths from 300 to 1400 px in 10 px steps, grabs the bar each time, and finds the
        // rightmost pixel that passes the colour test below, the accent of the comment above.
        InfoBar bar;
        bar.setInputs(Candle{startTime, 2016.25, 2017, 2015, 2016.5, 1234.5678}, Timeframe::M1,
                      "XAUUSD", CrosshairInfo{0, 2016.5123, startTime});
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        int shownAt = 0;
        int hiddenAt = 0;
        for (int width = 300; width <= 1400; width += 10) {
            bar.resize(width, 28);
            const QImage image = bar.grab().toImage();
            int rightmost = -1;
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.red() > 200 && c.green() > 140 && c.blue() < 80) {
                        rightmost = std::max(rightmost, x);
                    }
                }
            }
            if (bar.crosshairShown()) {
                ++shownAt;
                // When the price is shown, some accent pixel must exist and the last one may sit
                // at column width - 12 at most, for example 628 at 640 px. When it is hidden,
                // there may be none. The sweep must meet both cases.
                QVERIFY2(rightmost >= 0 && rightmost < width - 12 + 1,
                         qPrintable(QString::number(width)));
            } else {
                ++hiddenAt;
                QVERIFY2(rightmost < 0, qPrintable(QString::number(width)));
            }
        }
        QVERIFY(shownAt > 0 && hiddenAt > 0);
    }

    void settingsSliderAndClear() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(6000), "XAUUSD");
        window->engine().setReplayIndex(299);
        window->engine().setStartIdx(180);  // 120 bars shown
        QTest::mouseClick(window->toolbar()->settingsButton(), Qt::LeftButton);
        SettingsDialog* dialog = window->settingsDialog();
        QVERIFY(dialog);
        // Slider value v stands for a thumb of 30 + 10·v bars. The 120 bars shown (299 - 180 + 1)
        // are v = 9.
        const auto thumb = [&] { return 30 + dialog->slider()->value() * 10; };
        QCOMPARE(thumb(), 120);
        QCOMPARE(dialog->barsLabel()->text(), QStringLiteral("120 bars"));
        // Zooming in from 120 leaves 96 bars. The label shows 96 exactly, while the thumb moves to
        // the nearest step, 100.
        window->onZoomIn();
        QCOMPARE(thumb(), 100);
        QCOMPARE(dialog->barsLabel()->text(), QStringLiteral("96 bars"));
        // 5000 bars put the thumb at 500 (v = 47), while the label keeps the exact 5000.
        window->engine().setBarsVisible(5000);
        QCOMPARE(thumb(), 500);
        QCOMPARE(dialog->barsLabel()->text(), QStringLiteral("5000 bars"));
        // v = 0 sets 30 bars, which moves the left edge to 299 - 30 + 1 = 270.
        dialog->slider()->setValue(0);  // dragged to the left end
        QCOMPARE(window->engine().barsVisible(), 30);
        QCOMPARE(window->chartLeftEdge(), 299 - 29);  // 30 bars shown
        dialog->slider()->setValue(47);               // and back up: the window widens with it
        QCOMPARE(window->engine().barsVisible(), 500);
        QCOMPARE(window->chartLeftEdge(), 0);  // all 300 revealed bars
        // v = 20 is 230 bars, so the left edge is 299 - 230 + 1 = 70.
        dialog->slider()->setValue(20);
        QCOMPARE(window->chartLeftEdge(), 299 - 229);
        // thumbValue rounds to the nearest step of ten, which is why the 96 bars above show at
        // 100.
        QCOMPARE(SettingsDialog::thumbValue(95), 100);  // a middle goes up
        QCOMPARE(SettingsDialog::thumbValue(94), 90);

        QVERIFY(window->showGrid());
        // A click inside the grid row toggles the window's grid off.
        QTest::mouseClick(dialog->gridRow(), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!window->showGrid());

        window->engine().setDrawings(std::make_shared<const std::vector<Drawing>>(
            std::vector{newDrawing(DrawingTool::HLine, "#ffffff", 1)}));
        // Clear empties the drawings but keeps Settings open, and the clear can still be undone
        // after the dialog has closed.
        QTest::mouseClick(dialog->clearButton(), Qt::LeftButton);
        QVERIFY(window->engine().drawings()->empty());
        QVERIFY(window->settingsOpen());
        QTest::mouseClick(dialog->closeFooterButton(), Qt::LeftButton);
        QVERIFY(!window->settingsOpen());
        window->engine().undo();
        QCOMPARE(window->engine().drawings()->size(), 1u);
    }

    // Playing on behind Settings paints nothing: not one widget of the dialog, not the
    // layer, and the blurred backdrop stays as it was taken. A change the trader makes
    // in the dialog shows at once, in the dialog and behind it.
    void settingsPaintsNothingOnAReplayStep() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(600), "XAUUSD");
        window->engine().setReplayIndex(299);
        QTest::mouseClick(window->toolbar()->settingsButton(), Qt::LeftButton);
        SettingsDialog* dialog = window->settingsDialog();
        QVERIFY(dialog);
        QTest::qWait(300);  // the switch's slide and the first backdrop are done
        PaintCounter dialogPaints;
        for (QWidget* w : dialog->findChildren<QWidget*>()) {
            // The filter goes on every descendant of the dialog, so a paint of any one of them
            // counts.
            w->installEventFilter(&dialogPaints);
        }
        PaintCounter layerPaints;
        window->dialogLayer()->installEventFilter(&layerPaints);
        // The image taken when the dialog opened, which must still be the same image after the
        // replay steps.
        const QImage before = window->dialogLayer()->backdrop();
        QVERIFY(!before.isNull());
        // Twenty next() calls, with events processed after each, move the replay from 299 to 319
        // while the counters watch.
        for (int step = 0; step < 20; ++step) {
            window->engine().next();
            QApplication::processEvents();
        }
        QTest::qWait(400);  // longer than the backdrop's coalescing delay
        QCOMPARE(window->engine().replayIndex(), 319);
        QVERIFY(window->dialogLayer()->backdrop() == before);
        QCOMPARE(dialogPaints.paints, 0);
        QCOMPARE(layerPaints.paints, 0);
        // Hiding the grid: the switch repaints and the chart behind is taken again.
        QTest::mouseClick(dialog->gridRow(), Qt::LeftButton, {}, QPoint(5, 5));
        QTRY_VERIFY(dialogPaints.paints > 0);
        QTRY_VERIFY(window->dialogLayer()->backdrop() != before);
    }

    // Each row gives the text typed, the replay index expected after Jump, and whether the dialog
    // closes. Dates before the first bar or after the last are limited to 0 and 1440, and 10:15:30
    // lies between bar 615 (10:15) and bar 616 (10:16) and lands on 616.
    void jumpDialog_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("index");
        QTest::addColumn<bool>("closes");
        QTest::newRow("before first") << QStringLiteral("2020-01-01T00:00") << qint64(0) << true;
        QTest::newRow("after last") << QStringLiteral("2030-01-01T00:00") << qint64(1440) << true;
        QTest::newRow("between bars")
            << QStringLiteral("2024-03-04T10:15:30") << qint64(616) << true;
        // The -2 in these rows is never compared: with closes false, the index must stay at 7.
        QTest::newRow("empty") << QString() << qint64(-2) << false;
        QTest::newRow("unreadable") << QStringLiteral("soon") << qint64(-2) << false;
    }

    void jumpDialog() {
        QFETCH(QString, text);
        QFETCH(qint64, index);
        QFETCH(bool, closes);
        auto window = makeWindow();
        QVERIFY(window);
        // 1441 bars: index 7 is 00:07 on 4 Mar and index 1440 is 00:00 on 5 Mar, the two ends of
        // the range label.
        window->engine().loadData(minutes(1441), "XAUUSD");  // 2024-03-04 00:00 … 03-05 00:00
        window->engine().setReplayIndex(7);
        QTest::mouseClick(window->toolbar()->jumpButton(), Qt::LeftButton);
        JumpToDateDialog* dialog = window->jumpDialog();
        QVERIFY(dialog);
        // The replay time is proposed, not the middle of the data.
        QCOMPARE(dialog->field()->text(), QStringLiteral("2024-03-04T00:07"));
        // Two days: the times alone would read "00:00 — 00:00".
        QCOMPARE(dialog->rangeLabel()->text(),
                 QStringLiteral("Valid range: 4 Mar 2024 00:00 — 5 Mar 2024 00:00"));
        dialog->field()->setText(text);
        QTest::mouseClick(dialog->jumpButton(), Qt::LeftButton);
        // jumpOpen() stays true only for the rows whose text the field cannot read.
        QCOMPARE(window->jumpOpen(), !closes);
        QCOMPARE(window->engine().replayIndex(), closes ? index : 7);
    }

    void toolbarKeepsEveryActionReachable_data() {
        QTest::addColumn<int>("width");
        // From the minimum width, 1000, up to the default, 1400.
        for (int w : {1000, 1100, 1200, 1400}) {
            QTest::addRow("%d px", w) << w;
        }
    }

    // At every width from the minimum each action is a whole, separate button inside the
    // bar or a row of the overflow menu; at the default width nothing overflows.
    void toolbarKeepsEveryActionReachable() {
        QFETCH(int, width);
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(6900), "EURUSD_M1_DUKASCOPY_BID_2024");
        window->resize(width, 650);
        TopToolbar* bar = window->toolbar();
        // The groups' own layouts follow their new hints through posted layout requests.
        QTRY_VERIFY(bar->symbolButton()->width() >= bar->symbolButton()->sizeHint().width());
        QCOMPARE(bar->width(), width);
        std::vector<QAbstractButton*> buttons;
        // isVisibleTo(bar) keeps the buttons that show whenever the bar does, so buttons moved
        // into the overflow menu drop out.
        for (QAbstractButton* b : bar->findChildren<QAbstractButton*>()) {
            if (b->isVisibleTo(bar)) {
                buttons.push_back(b);
            }
        }
        // Every pair is compared once: each button keeps at least its size hint, ends inside the
        // bar, and overlaps no other button.
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const QRect a(buttons[i]->mapTo(bar, QPoint(0, 0)), buttons[i]->size());
            QVERIFY2(
                buttons[i]->width() >= buttons[i]->sizeHint().width() && a.right() < bar->width(),
                qPrintable(buttons[i]->toolTip() + buttons[i]->text()));
            for (std::size_t j = i + 1; j < buttons.size(); ++j) {
                const QRect b(buttons[j]->mapTo(bar, QPoint(0, 0)), buttons[j]->size());
                QVERIFY2(!a.intersects(b),
                         qPrintable(buttons[i]->toolTip() + QStringLiteral(" / ") +
                                    buttons[j]->toolTip()));
            }
        }
        QStringList overflowed;
        // When the overflow button shows, its menu's row texts are collected, and then a click at
        // (1, 1) on the menu closes it.
        if (bar->overflowButton()->isVisibleTo(bar)) {
            QTest::mouseClick(bar->overflowButton(), Qt::LeftButton);
            QVERIFY(bar->openMenu());
            for (const MenuItem& item : bar->openMenu()->items()) {
                overflowed << item.text;
            }
            QTest::mouseClick(bar->openMenu(), Qt::LeftButton, {}, QPoint(1, 1));
        }
        // Something overflows below 1400 px, and nothing does at 1400.
        QCOMPARE(overflowed.isEmpty(), width >= 1400);
        // Only the first six actions have an overflow text. Those given nullptr have no row, so
        // they must stay visible in the bar at every width tested.
        const std::pair<QWidget*, const char*> actions[] = {
            {bar->importButton(), "Import CSV"}, {bar->speedButton(), "Speed 1x"},
            {bar->jumpButton(), "Jump to date"}, {bar->goButton(), "Go to replay position"},
            {bar->zoomOutButton(), "Zoom out"},  {bar->zoomInButton(), "Zoom in"},
            {bar->settingsButton(), nullptr},    {bar->playButton(), nullptr},
            {bar->prevButton(), nullptr},        {bar->nextButton(), nullptr},
            {bar->resetButton(), nullptr},       {bar->symbolButton(), nullptr},
            {bar->timeframeButton(), nullptr}};
        for (const auto& [button, menuText] : actions) {
            const bool shown = button->isVisibleTo(bar);
            // An action is reachable if its button is visible in the bar or if its overflow text
            // is among the collected rows.
            QVERIFY2(shown || (menuText != nullptr &&
                               overflowed.contains(QString::fromLatin1(menuText))),
                     qPrintable(button->toolTip()));
        }
        // The shortened symbol keeps its full name in the tooltip.
        if (width < 1400) {
            QCOMPARE(bar->symbolButton()->toolTip(),
                     QStringLiteral("EURUSD_M1_DUKASCOPY_BID_2024"));
        }
    }

    // At every window height from the minimum, Undo, Redo and Clear lie whole inside the
    // palette's visible area, pinned below the tools when those scroll, and answer a
    // click as they are.
    void paletteKeepsUndoRedoClearInView_data() {
        QTest::addColumn<QSize>("size");
        // The minimum, a middle size and the default window size.
        QTest::newRow("minimum") << QSize(1000, 650);
        QTest::newRow("between") << QSize(1200, 760);
        QTest::newRow("default") << QSize(1400, 900);
    }

    void paletteKeepsUndoRedoClearInView() {
        QFETCH(QSize, size);
        auto window = makeWindow();
        QVERIFY(window);
        window->resize(size);
        ToolPalette* palette = window->toolPalette();
        QApplication::processEvents();  // the fold follows the height through a queued call
        QApplication::processEvents();
        // The palette's own rect is the visible area that each of the three buttons must lie
        // within completely.
        const QRect shown = palette->rect();
        for (QWidget* button : std::initializer_list<QWidget*>{
                 palette->undoButton(), palette->redoButton(), palette->clearButton()}) {
            const QRect at(button->mapTo(palette, QPoint(0, 0)), button->size());
            QVERIFY2(
                button->isVisible() && shown.contains(at),
                qPrintable(button->toolTip() + QStringLiteral(" at ") + QString::number(at.top())));
            const QRect view(palette->viewport()->mapTo(palette, QPoint(0, 0)),
                             palette->viewport()->size());
            // Never among the tools when those scroll.
            QVERIFY(palette->verticalScrollBar()->maximum() == 0 || !view.intersects(at));
        }
        // One drawing makes the three buttons' effects visible: Clear empties the drawings, Undo
        // restores one, and Redo empties them again.
        window->engine().setDrawings(std::make_shared<const std::vector<Drawing>>(
            std::vector{newDrawing(DrawingTool::HLine, "#ffffff", 1)}));
        QTest::mouseClick(palette->clearButton(), Qt::LeftButton);
        QVERIFY(window->engine().drawings()->empty());
        QTest::mouseClick(palette->undoButton(), Qt::LeftButton);
        QCOMPARE(window->engine().drawings()->size(), 1u);
        QTest::mouseClick(palette->redoButton(), Qt::LeftButton);
        QVERIFY(window->engine().drawings()->empty());
    }

    // The read-outs keep their width: a new day with one more digit moves nothing.
    void transportStaysPutWhileTheDateChanges() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(9000), "XAUUSD");  // 4 Mar to 10 Mar
        TopToolbar* bar = window->toolbar();
        window->engine().jumpTo(startTime + 5 * 86400 + 23 * 3600 + 59 * 60);  // 9 Mar 23:59
        QApplication::processEvents();
        QCOMPARE(bar->replayDateLabel()->text(), QStringLiteral("9 Mar 2024"));
        // 9 Mar 23:59 plus one step is 00:00 on 10 Mar, a date one digit longer, and the Play
        // button's position must not change with it.
        const QPoint before = bar->playButton()->mapTo(bar, QPoint(0, 0));
        window->engine().next();
        QApplication::processEvents();
        QCOMPARE(bar->replayDateLabel()->text(), QStringLiteral("10 Mar 2024"));
        QCOMPARE(bar->playButton()->mapTo(bar, QPoint(0, 0)), before);
    }

    void keysChangeNothingWithADialogOpen() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(500), "XAUUSD");
        window->engine().setReplayIndex(100);
        int chooserOpened = 0;
        window->setFileChooser([&] {
            ++chooserOpened;
            return QStringLiteral("/tmp/none.csv");
        });
        // Sends the key to the focused widget, or to the window when nothing has focus, as a real
        // key press would arrive.
        const auto press = [&](Qt::Key key) {
            QWidget* focus = QApplication::focusWidget();
            QTest::keyClick(focus != nullptr ? focus : window.get(), key);
        };
        // A click on Play then Pause leaves no focus on the button: Space does nothing.
        QTest::mouseClick(window->toolbar()->playButton(), Qt::LeftButton);
        QTest::mouseClick(window->toolbar()->playButton(), Qt::LeftButton);
        QVERIFY(!window->engine().isPlaying());
        press(Qt::Key_Space);
        QVERIFY(!window->engine().isPlaying());

        QTest::mouseClick(window->toolbar()->jumpButton(), Qt::LeftButton);
        QVERIFY(window->jumpOpen());
        const std::int64_t replay = window->engine().replayIndex();
        // Eight rounds of Tab, Space and Backtab must keep focus inside the dialog layer. None of
        // those keys may open Settings, import or the file chooser, move the replay or start
        // playback.
        for (int round = 0; round < 8; ++round) {
            for (Qt::Key key : {Qt::Key_Tab, Qt::Key_Space, Qt::Key_Backtab}) {
                press(key);
                QWidget* focus = QApplication::focusWidget();
                QVERIFY(focus == nullptr || window->dialogLayer()->isAncestorOf(focus) ||
                        focus == window->dialogLayer());
            }
        }
        QVERIFY(window->jumpOpen());
        QVERIFY(!window->settingsOpen());
        QVERIFY(!window->importPreviewOpen());
        QCOMPARE(chooserOpened, 0);
        QCOMPARE(window->engine().replayIndex(), replay);
        QVERIFY(!window->engine().isPlaying());
        // The field still takes typing.
        JumpToDateDialog* dialog = window->jumpDialog();
        dialog->field()->setFocus();
        dialog->field()->clear();
        QTest::keyClicks(dialog->field(), QStringLiteral("2024"));
        QCOMPARE(dialog->field()->text(), QStringLiteral("2024"));

        // Return jumps as the Jump button does, only to a date the field reads; Escape
        // closes the dialog as its close button does.
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        // "2024" alone is not read as a date, so Return leaves the dialog open and the replay
        // where it was.
        QVERIFY(window->jumpOpen());
        QCOMPARE(window->engine().replayIndex(), replay);
        // 02:00 is minute 2 × 60 = 120, so Return jumps to index 120 and closes the dialog.
        dialog->field()->setText(QStringLiteral("2024-03-04T02:00"));
        QTest::keyClick(dialog->field(), Qt::Key_Return);
        QVERIFY(!window->jumpOpen());
        QCOMPARE(window->engine().replayIndex(), 120);
        // Escape closes the dialog without jumping, so the index stays at 120.
        QTest::mouseClick(window->toolbar()->jumpButton(), Qt::LeftButton);
        QVERIFY(window->jumpOpen());
        QTest::keyClick(window->jumpDialog()->field(), Qt::Key_Escape);
        QVERIFY(!window->jumpOpen());
        QCOMPARE(window->engine().replayIndex(), 120);
        QCOMPARE(chooserOpened, 0);
    }

    // On a coarse timeframe a date inside the last bar is reached at its minute, not
    // at the bar's opening.
    void coarseJumpReachesTheMinuteInsideTheLastBar() {
        // 750 minutes run from 00:00 to 12:29. On H4 the last bar opens at 12:00, yet 12:20 sets
        // the replay to minute 12 × 60 + 20 = 740, with that bar still forming.
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(750), "XAUUSD");  // 00:00 … 12:29
        window->engine().setTf(Timeframe::H4);
        QTest::mouseClick(window->toolbar()->jumpButton(), Qt::LeftButton);
        JumpToDateDialog* dialog = window->jumpDialog();
        QVERIFY(dialog);
        dialog->field()->setText(QStringLiteral("2024-03-04T12:20"));
        QTest::mouseClick(dialog->jumpButton(), Qt::LeftButton);
        QCOMPARE(window->engine().replayMinute(), 740);
        QVERIFY(window->engine().barForming());
    }

    void jumpPickerSetsTheDateAndKeepsTheTime() {
        auto window = makeWindow();
        QVERIFY(window);
        window->engine().loadData(minutes(1441), "XAUUSD");  // 2024-03-04 00:00 … 03-05 00:00
        QTest::mouseClick(window->toolbar()->jumpButton(), Qt::LeftButton);
        JumpToDateDialog* dialog = window->jumpDialog();
        QVERIFY(dialog);
        // The field's one action opens the picker on the replay's date, limited to the dates the
        // data covers.
        const QList<QAction*> actions = dialog->field()->actions();
        QCOMPARE(actions.size(), 1);
        actions.front()->trigger();
        QCalendarWidget* picker = dialog->picker();
        QVERIFY(picker);
        QCOMPARE(picker->selectedDate(), QDate(2024, 3, 4));
        QCOMPARE(picker->maximumDate(), QDate(2024, 3, 5));
        // Days outside the data are greyed, days with data are not; the calendar stands
        // clear of the dialog's buttons.
        QCOMPARE(picker->dateTextFormat(QDate(2024, 3, 6)).foreground().color(), style::textFaint);
        // The data covers only 4 and 5 Mar, so 6 Mar and 3 Mar get the faint colour, while 5 Mar
        // keeps the default format with no brush.
        QCOMPARE(picker->dateTextFormat(QDate(2024, 3, 3)).foreground().color(), style::textFaint);
        QVERIFY(picker->dateTextFormat(QDate(2024, 3, 5)).foreground().style() == Qt::NoBrush);
        // The neighbouring months' days (26 Feb … 7 Apr on this page) lie outside the
        // data too: painted faint, not in the colour Qt gives other months' days.
        const QColor otherMonth = picker->palette().color(QPalette::Disabled, QPalette::Text);
        QVERIFY(otherMonth != style::textFaint);
        auto* days = picker->findChild<QTableView*>();
        QVERIFY(days);
        // Counts the pixels in the grabbed day grid that exactly match the faint colour or Qt's
        // disabled text colour.
        const QImage page = days->grab().toImage();
        int faint = 0;
        int other = 0;
        for (int y = 0; y < page.height(); ++y) {
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                faint += c == style::textFaint ? 1 : 0;
                other += c == otherMonth ? 1 : 0;
            }
        }
        // (Qt's colour paints some 70 pixels of this grid's glyphs; a few of the other
        // glyphs' edge pixels may blend to it by chance.)
        QVERIFY(faint > 0);
        QVERIFY2(other <= 5, QByteArray::number(other));
        // Both rectangles are in global coordinates, because the picker's frame geometry is
        // compared with the Jump button mapped to the screen.
        const QRect buttons(dialog->jumpButton()->mapToGlobal(QPoint(0, 0)),
                            dialog->jumpButton()->size());
        QVERIFY(!picker->frameGeometry().intersects(buttons));
        // Emitting clicked for 5 Mar sets the date and keeps the time 00:00 taken from the replay.
        emit picker->clicked(QDate(2024, 3, 5));
        QCOMPARE(dialog->field()->text(), QStringLiteral("2024-03-05T00:00"));  // the replay's
        QTest::mouseClick(dialog->jumpButton(), Qt::LeftButton);
        // 5 Mar 00:00 is bar 1440, the last one.
        QCOMPARE(window->engine().replayIndex(), 1440);  // limited to the last bar
    }

    // Return presses the primary button once, wherever the keyboard is in the dialog,
    // unless a button has the focus (which it presses) or the primary cannot be pressed.
    void returnPressesThePrimaryButton() {
        // A bare top widget holds content and a DialogLayer that shows one DialogFrame with a line
        // edit, Cancel and a primary Load; each button counts its clicks.
        QWidget top;
        top.resize(600, 400);
        auto* content = new QWidget(&top);
        content->resize(top.size());
        auto* layer = new DialogLayer(content, &top);
        auto* frame = new DialogFrame(std::nullopt, QStringLiteral("Confirm"), 384);
        auto* field = new QLineEdit(frame);
        frame->bodyLayout()->addWidget(field);
        FilledButton* cancel = frame->addSecondaryButton(QStringLiteral("Cancel"));
        FilledButton* ok = frame->addPrimaryButton(QStringLiteral("Load"));
        int oks = 0;
        int cancels = 0;
        connect(ok, &QAbstractButton::clicked, [&] { ++oks; });
        connect(cancel, &QAbstractButton::clicked, [&] { ++cancels; });
        top.show();
        layer->setPanels({frame});
        QVERIFY(QTest::qWaitForWindowExposed(&top));

        // Return in the field and Enter on the layer each press Load once, taking oks to 1 and
        // then 2.
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(oks, 1);
        layer->setFocus();  // no field in reach: the layer holds the keyboard
        QTest::keyClick(layer, Qt::Key_Enter);
        QCOMPARE(oks, 2);
        // With Cancel focused, Return presses Cancel only, and oks stays at 2.
        cancel->setFocus();
        QTest::keyClick(cancel, Qt::Key_Return);
        QCOMPARE(cancels, 1);
        QCOMPARE(oks, 2);
        // With Load disabled, Return in the field presses nothing.
        ok->setEnabled(false);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Return);
        QCOMPARE(oks, 2);
    }

    // Checks that an open PopupMenu follows its anchor when the window is resized.
    void openMenuFollowsItsAnchorWhenTheWindowIsResized() {
        QWidget top;
        top.resize(600, 400);
        auto* anchor = new QWidget(&top);
        anchor->setGeometry(500, 10, 60, 30);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        MenuItem item;
        item.text = QStringLiteral("1x");
        auto* menu = new PopupMenu(&top, anchor, 80, {item});
        // The panel opens below its anchor: an anchor at y 10 and 30 high ends at 40, and the
        // panel starts 4 px lower, at 44, with the anchor's x of 500.
        QCOMPARE(menu->panelRect().topLeft(), QPoint(500, 44));
        const QRect row = menu->rowRects().front();
        anchor->move(300, 10);  // as a right-aligned control moves with a narrower window
        top.resize(400, 400);
        // After the anchor moves 200 px left and the window narrows, the panel and its rows shift
        // by -200, while the menu itself keeps covering the whole window.
        QTRY_COMPARE(menu->panelRect().topLeft(), QPoint(300, 44));
        QCOMPARE(menu->rowRects().front(), row.translated(-200, 0));
        QCOMPARE(menu->geometry(), top.rect());
    }

    // A dialog built directly on two bars one minute apart, 00:00 and 00:01, proposes 00:00 with
    // no seconds.
    void jumpMidpointOfTwoBarsDropsSeconds() {
        SeriesPtr two = std::make_shared<const CandleSeries>(
            CandleSeries{{startTime, 1, 1, 1, 1, 0}, {startTime + 60, 1, 1, 1, 1, 0}});
        JumpToDateDialog dialog(two, Timeframe::M1);
        QCOMPARE(dialog.field()->text(), QStringLiteral("2024-03-04T00:00"));
    }
};

// QTEST_MAIN creates the QApplication that the widgets need.
QTEST_MAIN(TestToolbarDialogs)
#include "tst_toolbar_dialogs.moc"
