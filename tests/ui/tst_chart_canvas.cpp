/*
 * Drives a real MainWindow with synthetic wheel and mouse events sent to its ChartCanvas, then
 * reads the replay engine, the chart's current frame and the window's crosshair report to check
 * scrolling, zooming, panning, the crosshair and the drawing tools. Most tests call open, which
 * builds and shows the window, waits until it is exposed so the chart has its real size, loads
 * minute bars and sets the replay bar; cleanup destroys the window after every test. Positions
 * come from x and y, which go through the frame's view map, so the tests follow the layout rather
 * than fixed pixels. Events go through QApplication::sendEvent, so each is handled before the next
 * check runs.
 */
#include <QLineEdit>
#include <QtTest>

#include "views/app/info_bar.h"
#include "views/app/main_window.h"
#include "views/chart/chart_canvas.h"
#include "views/common/style.h"
#include "views/common/widgets.h"
#include "views/dialogs/text_prompt_dialog.h"
#include "views/palette/tool_palette.h"

using namespace kvale;

namespace {

// Open time of bar 0; bar i opens i * 60 seconds later.
constexpr std::int64_t startTime = 1709632800;

// Bar i has mid = 2000 + i % 20, opens at mid, closes at mid + 1 and spans mid ± 3, so every price
// stays within 1997 to 2022. Bar 25, for example, has mid 2005, high 2008 and low 2002.
CandleSeries minutes(int count) {
    CandleSeries series;
    for (int i = 0; i < count; ++i) {
        const double mid = 2000 + (i % 20);
        series.push_back({startTime + i * 60, mid, mid + 3, mid - 3, mid + 1, 1});
    }
    return series;
}

// A deltaY of 120 is one wheel notch: positive scrolls up, negative down. The event has no pixel
// delta and is not inverted.
void wheel(QWidget* w, QPoint at, int deltaY, Qt::KeyboardModifiers mods = {}) {
    QWheelEvent event(QPointF(at), w->mapToGlobal(QPointF(at)), QPoint(), QPoint(0, deltaY),
                      Qt::NoButton, mods, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

// The button that changes is always the left one; `buttons` is the state after the event, so a
// release passes Qt::NoButton.
void mouse(QWidget* w, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Moves fall at evenly spaced fractions and the last one lands exactly on `to`; from 0 to 100 with
// 4 steps they are at 25, 50, 75 and 100.
void drag(QWidget* w, QPointF from, QPointF to, int steps = 4) {
    mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton);
    for (int i = 1; i <= steps; ++i) {
        mouse(w, QEvent::MouseMove, from + (to - from) * (double(i) / steps), Qt::LeftButton);
    }
    mouse(w, QEvent::MouseButtonRelease, to, Qt::NoButton);
}

}  // namespace

class TestChartCanvas : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window_;
    // Owned by window_, so it is valid only until cleanup or the next open replaces the window.
    ChartCanvas* chart_ = nullptr;

    // The pan and scroll tests expect a start index of 216 because they call this with a replay
    // bar of 300, and the chart shows 84 bars ending at the replay bar.
    void open(int bars, std::int64_t replay) {
        window_ = std::make_unique<MainWindow>(static_cast<KeyValueStore*>(nullptr));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        window_->engine().loadData(minutes(bars), "XAUUSD");
        window_->engine().setReplayIndex(replay);
        window_->engine().gotoReplayPos();
        chart_ = window_->chart();
        QVERIFY(chart_->isVisible());
    }
    // Fractional indexes are allowed, so a point can fall between bar centres.
    double x(double index) const { return chart_->currentFrame().viewMap.indexToX(index); }
    double y(double price) const { return chart_->currentFrame().viewMap.priceToY(price); }

private slots:
    // Runs after every test slot, so each test starts from a new window.
    void cleanup() { window_.reset(); }

    void surfaceFollowsTheArea() {
        open(500, 300);
        const QSize area = chart_->parentWidget()->size();
        // The surface is the parent area with each side raised to at least 300.
        QCOMPARE(chart_->surfaceSize(),
                 QSize(std::max(300, area.width()), std::max(300, area.height())));
    }

    // The price strip keeps its 70 pixels for two-decimal data and widens only as far as
    // a longer label needs ("0.00010855" does not fit in 70).
    void priceStripFitsTheLongestLabel() {
        // Two-decimal labels fit the 70-pixel strip. The eight-decimal series must widen it by 6
        // to 14 pixels beyond the label's advance in the 11-pixel mono font, and reloading
        // two-decimal data must bring it back to 70.
        open(50, 40);
        QCOMPARE(chart_->currentFrame().layout.priceWidth, 70.0);
        CandleSeries tiny;
        for (int i = 0; i < 50; ++i) {
            const double p = 0.0001085 + 0.00000001 * (i % 7);
            tiny.push_back({startTime + i * 60, p, p + 0.00000005, p - 0.00000002, p, 1});
        }
        window_->engine().loadData(std::make_shared<const CandleSeries>(tiny), "PEPEUSDT", 8);
        const double wide = chart_->currentFrame().layout.priceWidth;
        const QFontMetricsF axis(style::monoFont(11));
        QVERIFY(wide > 70);
        QVERIFY(wide >= axis.horizontalAdvance(QStringLiteral("0.00010855")) + 6);
        QVERIFY(wide <= axis.horizontalAdvance(QStringLiteral("0.00010855")) + 14);
        window_->engine().loadData(minutes(50), "XAUUSD");
        QCOMPARE(chart_->currentFrame().layout.priceWidth, 70.0);
    }

    void wheelScrollsAndZooms() {
        open(500, 300);  // left edge 300 − 84 = 216: 85 bars
        QCOMPARE(window_->chartLeftEdge(), 216);
        const QPoint mid(200, 200);
        wheel(chart_, mid, -120);  // down: 3 % of 84 rounds to 3
        // Scrolling down moves the start later. The step is 3 % of the distance from the start to
        // the replay bar: 300 − 216 = 84, then 300 − 219 = 81.
        QCOMPARE(window_->engine().startIdx(), 219);
        wheel(chart_, mid, 120);  // up: 3 % of 81 rounds to 2
        QCOMPARE(window_->engine().startIdx(), 217);
        // Zooming scales the 84 bars shown, the right edge staying at the replay bar.
        wheel(chart_, mid, -120, Qt::ControlModifier);  // zoom out: 84 × 1.1 = 92.4 → 92
        QCOMPARE(window_->engine().barsVisible(), 92);
        // 92 bars ending at bar 300 start at 300 − 91 = 209.
        QCOMPARE(window_->chartLeftEdge(), 300 - 91);
        wheel(chart_, mid, 120, Qt::ControlModifier);  // zoom in: 92 × 0.9 = 82.8 → 83
        QCOMPARE(window_->engine().barsVisible(), 83);
        // 83 bars ending at bar 300 start at 300 − 82 = 218.
        QCOMPARE(window_->chartLeftEdge(), 300 - 82);
    }

    void panIsMeasuredInTheBarWidthOfThePress() {
        open(500, 300);
        const double bar = chart_->currentFrame().viewMap.barWidth;
        const QPointF from(x(250), y(2010));
        mouse(chart_, QEvent::MouseButtonPress, from, Qt::LeftButton);
        // Far right: the window widens and its bars narrow, which must not feed back.
        mouse(chart_, QEvent::MouseMove, from + QPointF(40.4 * bar, 0), Qt::LeftButton);
        // 40.4 bars of movement pans by 40 whole bars.
        QCOMPARE(window_->engine().startIdx(), 216 - 40);
        // A one-pixel move forward and back must leave the start where it was, which shows that
        // the narrower bars of the widened window do not change the bar width used for the pan.
        mouse(chart_, QEvent::MouseMove, from + QPointF(40.4 * bar + 1, 0), Qt::LeftButton);
        mouse(chart_, QEvent::MouseMove, from + QPointF(40.4 * bar, 0), Qt::LeftButton);
        QCOMPARE(window_->engine().startIdx(), 216 - 40);
        mouse(chart_, QEvent::MouseMove, from, Qt::LeftButton);
        QCOMPARE(window_->engine().startIdx(), 216);
        mouse(chart_, QEvent::MouseButtonRelease, from, Qt::NoButton);
    }

    void draggingOutsideHidesTheCrosshairAndClearsTheReport() {
        open(500, 300);
        const double bar = chart_->currentFrame().viewMap.barWidth;
        const QPointF from(x(250), y(2010));
        mouse(chart_, QEvent::MouseButtonPress, from, Qt::LeftButton);
        mouse(chart_, QEvent::MouseMove, from + QPointF(bar, 0), Qt::LeftButton);
        QVERIFY(window_->crosshairInfo().has_value());
        QVERIFY(chart_->crosshairPos().has_value());
        // y = −40 lies above the chart widget, outside its area.
        const QPointF above(from.x() + 2 * bar, -40);  // over the toolbar
        mouse(chart_, QEvent::MouseMove, above, Qt::LeftButton);
        QVERIFY(!window_->crosshairInfo().has_value());
        QVERIFY(!chart_->crosshairPos().has_value());
        // Two bars of movement so far, so the start is 216 − 2.
        QCOMPARE(window_->engine().startIdx(), 216 - 2);  // the pan goes on
        mouse(chart_, QEvent::MouseMove, from + QPointF(3 * bar, 0), Qt::LeftButton);
        QVERIFY(window_->crosshairInfo().has_value());
        QCOMPARE(window_->engine().startIdx(), 216 - 3);
        mouse(chart_, QEvent::MouseButtonRelease, from, Qt::NoButton);
    }

    void dragPansAndLeavingClearsTheReport() {
        open(500, 300);
        const double bar = chart_->currentFrame().viewMap.barWidth;
        const QPointF from(x(250), y(2010));
        // 3.5 bars and a hundredth of a pixel pans by 4, while 40.4 bars in the test above pans by
        // 40, so the pan is rounded to the nearest whole bar.
        drag(chart_, from, from + QPointF(3.5 * bar + 0.01, 0));
        QCOMPARE(window_->engine().startIdx(), 216 - 4);
        QVERIFY(window_->crosshairInfo().has_value());
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(chart_, &leave);
        QVERIFY(!window_->crosshairInfo().has_value());
        QVERIFY(!chart_->crosshairPos().has_value());
    }

    void crosshairReportsOnlyRevealedBars() {
        open(500, 300);
        mouse(chart_, QEvent::MouseMove, QPointF(x(260), y(2005)), Qt::NoButton);
        // The report carries the bar under the pointer, its open time, and in the info bar's last
        // item the price under the pointer.
        QCOMPARE(window_->crosshairInfo()->idx, 260);
        QCOMPARE(window_->crosshairInfo()->time, startTime + 260 * 60);
        QVERIFY(window_->infoBar()->itemTexts().back().startsWith(QStringLiteral("@ 2005")));
        // Bar 305 lies beyond the replay bar 300, so the report keeps bar 260 while the crosshair
        // itself stays drawn.
        mouse(chart_, QEvent::MouseMove, QPointF(x(305), y(2005)), Qt::NoButton);
        QCOMPARE(window_->crosshairInfo()->idx, 260);  // beyond the replay: the last report stands
        QVERIFY(chart_->crosshairPos().has_value());

        window_->setTool(DrawingTool::Rect);
        mouse(chart_, QEvent::MouseMove, QPointF(x(270), y(2005)), Qt::NoButton);
        QVERIFY(!chart_->crosshairPos().has_value());  // hidden for drawing tools
    }

    // On every timeframe the chart ends at the replay time: neither the bar drawn last
    // nor the price scale takes in a minute after it, and the slot after it reports nothing.
    void chartShowsNothingAfterTheReplayTime() {
        // Builds its own window because it needs altered bars and places the replay with jumpTo
        // rather than setReplayIndex.
        CandleSeries bars = minutes(500);
        // 9999 and 8888 lie far above the usual top of 2022, so a price-range maximum under 2100
        // shows that neither bar was taken into the scale.
        bars[158].high = 9999;  // the minute after the replay minute, in the same hour
        bars[301].high = 8888;  // a later hour
        window_ = std::make_unique<MainWindow>(static_cast<KeyValueStore*>(nullptr));
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        ReplayEngine& engine = window_->engine();
        engine.loadData(bars, "XAUUSD");
        engine.jumpTo(startTime + 157 * 60);
        chart_ = window_->chart();
        // M1 comes again at the end to check that leaving and returning to it keeps the replay at
        // bar 157.
        for (Timeframe tf : {Timeframe::M1, Timeframe::M15, Timeframe::H1, Timeframe::H4,
                             Timeframe::D1, Timeframe::M1}) {
            // A byte copy of the timeframe's id, used only as the failure message.
            const QByteArray name(timeframeId(tf).data(), qsizetype(timeframeId(tf).size()));
            engine.setTf(tf);
            const ChartFrame frame = chart_->currentFrame();
            QCOMPARE(frame.visibleEnd, engine.replayIndex());
            QVERIFY2(frame.priceRange.max < 2100, name.constData());
            // On every timeframe the bar at the replay index closes at minute 157's close, so no
            // later minute has been folded into it.
            QCOMPARE((*chart_->inputs().candles)[std::size_t(engine.replayIndex())].close,
                     bars[157].close);
            mouse(chart_, QEvent::MouseMove, QPointF(x(double(engine.replayIndex())), y(2005)),
                  Qt::NoButton);
            QCOMPARE(window_->crosshairInfo()->idx, engine.replayIndex());
            // One slot past the replay index must still report the replay bar.
            mouse(chart_, QEvent::MouseMove, QPointF(x(double(engine.replayIndex() + 1)), y(2005)),
                  Qt::NoButton);
            QCOMPARE(window_->crosshairInfo()->idx, engine.replayIndex());
        }
        QCOMPARE(engine.replayIndex(), 157);
    }

    // The text of a text drawing is asked for in the program's own dialog, over the
    // dimmed window; "Add" makes the drawing, "Cancel" makes none.
    void textPromptIsAProgramDialog() {
        open(500, 300);
        window_->setTool(DrawingTool::Text);
        for (const bool add : {false, true}) {
            // QPointer becomes null if the dialog is deleted.
            QPointer<TextPromptDialog> seen;
            // sendEvent returns only after the click is handled, so this zero-delay timer has to
            // fire while that handling shows the dialog. By the time the release returns, the
            // dialog is gone and the drawing is either made or not.
            QTimer::singleShot(0, this, [&] {
                seen = window_->textPromptDialog();
                QVERIFY(seen);
                QVERIFY(seen->isVisible());
                QCOMPARE(seen->title(), QStringLiteral("Text"));
                seen->field()->setText(QStringLiteral("Breakout"));
                QTest::mouseClick(add ? seen->addButton() : seen->cancelButton(), Qt::LeftButton);
            });
            mouse(chart_, QEvent::MouseButtonPress, QPointF(x(280), y(2005)), Qt::LeftButton);
            mouse(chart_, QEvent::MouseButtonRelease, QPointF(x(280), y(2005)), Qt::NoButton);
            QVERIFY(window_->textPromptDialog() == nullptr);
            const auto& drawings = *window_->engine().drawings();
            QCOMPARE(drawings.size(), add ? 1u : 0u);
            if (add) {
                QCOMPARE(drawings.front().text, std::optional<std::string>("Breakout"));
            }
        }
    }

    void drawMoveUndoAndErase() {
        open(500, 300);
        window_->setTool(DrawingTool::TrendLine);
        drag(chart_, QPointF(x(230), y(2004)), QPointF(x(260), y(2012)));
        QCOMPARE(window_->engine().drawings()->size(), 1u);

        window_->setTool(DrawingTool::Fib);
        drag(chart_, QPointF(x(240), y(2001)), QPointF(x(280), y(2015)));
        QCOMPARE(window_->engine().drawings()->size(), 2u);
        QCOMPARE(window_->engine().drawings()->back().tool, DrawingTool::Fib);

        window_->setTool(DrawingTool::LongPos);
        // The long-position tool takes three single clicks, one for each of its three points.
        for (const auto& [i, p] : {std::pair{250.0, 2006.0}, {270.0, 2014.0}, {260.0, 2002.0}}) {
            mouse(chart_, QEvent::MouseButtonPress, QPointF(x(i), y(p)), Qt::LeftButton);
            mouse(chart_, QEvent::MouseButtonRelease, QPointF(x(i), y(p)), Qt::NoButton);
        }
        QCOMPARE(window_->engine().drawings()->size(), 3u);
        QCOMPARE(window_->engine().drawings()->back().points.size(), 3u);

        // Move the trend line three bars right with the cursor.
        window_->setTool(DrawingTool::Cursor);
        const auto before = window_->engine().drawings()->front().points;
        const double bar = chart_->currentFrame().viewMap.barWidth;
        // Index 235 is 5/30 of the way from 230 to 260, so weighting the end rows 25 and 5 gives a
        // point on the trend line in pixel space.
        const QPointF onLine(x(235), (y(2004) * 25 + y(2012) * 5) / 30);
        // A single move of three bar widths shifts the line's points by 3, so their t counts in
        // bars.
        drag(chart_, onLine, onLine + QPointF(3 * bar, 0), 1);
        const auto& moved = window_->engine().drawings()->front();
        QVERIFY(moved.isSelected());
        QCOMPARE(moved.points[0].t, before[0].t + 3);
        window_->engine().undo();  // the move
        // Selecting the line made its own undo step, so two undos are needed to get back to the
        // unselected line.
        window_->engine().undo();  // the selection
        QCOMPARE(window_->engine().drawings()->front().points[0].t, before[0].t);
        QVERIFY(!window_->engine().drawings()->front().isSelected());

        window_->setTool(DrawingTool::Eraser);
        // The line is back at its first place, so the same point hits it, and erasing leaves the
        // Fib first in the list.
        mouse(chart_, QEvent::MouseButtonPress, onLine, Qt::LeftButton);
        mouse(chart_, QEvent::MouseButtonRelease, onLine, Qt::NoButton);
        QCOMPARE(window_->engine().drawings()->size(), 2u);
        QCOMPARE(window_->engine().drawings()->front().tool, DrawingTool::Fib);
    }
};

// The test class is declared in this .cpp with Q_OBJECT, so its moc output must be included here.
QTEST_MAIN(TestChartCanvas)
#include "tst_chart_canvas.moc"
