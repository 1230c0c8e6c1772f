/*
 * Checks that PlaybackTimer follows ReplayEngine::timerRequest(). A listener passes every engine
 * change to sync, so play starts the timer, pause or the last bar stops it, and the interval is
 * 1000 ms divided by the speed.
 */
#include <QtTest>

#include "core/replay/replay_engine.h"
#include "views/app/playback_timer.h"

using namespace kvale;

class TestPlaybackTimer : public QObject {
    Q_OBJECT

    static CandleSeries bars(int count) {
        CandleSeries series;
        for (int i = 0; i < count; ++i) {
            series.push_back({1709632800 + i * 60, 10, 11, 9, 10, 0});
        }
        return series;
    }

private slots:
    // Four bars at speed 20 give 1000 / 20 = 50 ms a tick, so index 3, the last bar, is reached
    // well within the two-second wait, and the engine stops itself there.
    void playsToTheLastBarAndStops() {
        ReplayEngine engine;
        PlaybackTimer timer([&] { engine.tick(); });
        engine.addListener([&](ChangeSet) { timer.sync(engine.timerRequest()); });
        engine.loadData(bars(4), "X");
        engine.setSpeed(20);
        QVERIFY(!timer.isActive());
        engine.play();
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 50);
        QTRY_COMPARE_WITH_TIMEOUT(engine.replayIndex(), 3, 2000);
        QTRY_VERIFY_WITH_TIMEOUT(!engine.isPlaying(), 2000);
        QVERIFY(!timer.isActive());
    }

    void speedChangeRestartsWithNewPeriod() {
        ReplayEngine engine;
        PlaybackTimer timer([&] { engine.tick(); });
        engine.addListener([&](ChangeSet) { timer.sync(engine.timerRequest()); });
        engine.loadData(bars(100), "X");
        engine.play();
        QCOMPARE(timer.interval(), 1000);
        // Speed 10 gives 1000 / 10 = 100 ms, which is applied to the timer while it runs.
        engine.setSpeed(10);
        QCOMPARE(timer.interval(), 100);
        engine.pause();
        QVERIFY(!timer.isActive());
    }
};

// No widgets are created, so the QCoreApplication of QTEST_GUILESS_MAIN is enough for the timers.
QTEST_GUILESS_MAIN(TestPlaybackTimer)
#include "tst_playback_timer.moc"
