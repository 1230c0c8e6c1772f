/*
 * Drives a MainWindow through the states of its notice strip, the bar under the toolbar that
 * reports on saved work. Each test builds a window either on a profile folder inside a
 * QTemporaryDir or on a MemoryStore, whose setFailing switch makes saves fail. It then changes the
 * store or the disk and checks the strip's visibility, tone (News or Problem), text and dismiss
 * button. Saves are set off by adding trades through window.engine(), so each addTrade is a point
 * where the strip may change. The last test covers the UnsavedCloseDialog that close() raises
 * while saves fail.
 */
#include <QTemporaryDir>
#include <QtTest>

#include "core/store/workspace_store.h"
#include "views/app/main_window.h"
#include "views/app/notice_strip.h"
#include "views/app/unsaved_close_dialog.h"
#include "views/common/widgets.h"
#include "views/toolbar/top_toolbar.h"

using namespace kvale;

namespace {

// Only the id varies between calls and the other fields are fixed, so trades differ by id alone,
// which is what the last test searches the stored text for.
Trade makeTrade(const std::string& id) {
    Trade t;
    t.id = id;
    t.entryTime = 1700000000;
    t.entryPrice = 2000;
    t.qty = 1;
    return t;
}

}  // namespace

// What the user is told about their saved work, in the window, under the toolbar.
class TestNoticeStrip : public QObject {
    Q_OBJECT

private slots:
    // A fresh, empty profile folder has nothing to report, so the strip stays hidden once the
    // window is shown.
    void healthyStoreSaysNothing() {
        QTemporaryDir dir;
        MainWindow window(dir.filePath(QStringLiteral("profile")).toStdString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.noticeStrip()->isVisible());
    }

    // A workspace database of 4096 'x' bytes cannot be read: the window moves it aside, reports
    // that once as News, and starts a new workspace that the next session opens without a notice.
    void damagedStoreIsMovedAsideAndSaidOnce() {
        QTemporaryDir dir;
        const std::string profile = dir.filePath(QStringLiteral("profile")).toStdString();
        // The profile folder has to exist before the unreadable database file can be written into
        // it.
        QDir().mkpath(QString::fromStdString(profile));
        QFile db(QString::fromStdString(workspaceDatabasePath(profile)));
        QVERIFY(db.open(QIODevice::WriteOnly));
        db.write(QByteArray(4096, 'x'));
        db.close();

        auto window = std::make_unique<MainWindow>(profile);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        NoticeStrip* strip = window->noticeStrip();
        QVERIFY(strip->isVisible());
        QVERIFY2(strip->text().startsWith(
                     QStringLiteral("The saved workspace could not be read. It was kept as "
                                    "workspace.unreadable-")),
                 qPrintable(strip->text()));
        QCOMPARE(strip->tone(), NoticeStrip::Tone::News);
        // Directly under the toolbar, across the window.
        QCOMPARE(
            strip->mapTo(window.get(), QPoint(0, 0)).y(),
            window->toolbar()->mapTo(window.get(), QPoint(0, 0)).y() + window->toolbar()->height());
        QCOMPARE(strip->width(), window->rect().width());

        QTest::mouseClick(strip->dismissButton(), Qt::LeftButton);
        QVERIFY(!strip->isVisible());
        // A later successful save must not bring the dismissed notice back, because it reports
        // only what happened at this start.
        window->engine().addTrade(makeTrade("t_1"));
        QVERIFY(!strip->isVisible());  // said once
        // Destroying the window frees the profile for the next MainWindow, which must open without
        // a notice and find the trade added above.
        window.reset();

        MainWindow again(profile);
        QVERIFY(!again.noticeStrip()->isVisible());
        QCOMPARE(again.engine().trades()->size(), 1u);
    }

    // The Problem notice follows the save results: t_1 fails and shows it with a dismiss button,
    // then t_2 succeeds and hides it.
    void failingSavesShowUntilOneSucceeds() {
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        NoticeStrip* strip = window.noticeStrip();
        store.setFailing(true);
        window.engine().addTrade(makeTrade("t_1"));
        QVERIFY(strip->isVisible());
        QCOMPARE(strip->tone(), NoticeStrip::Tone::Problem);
        QVERIFY(strip->text().contains(QStringLiteral("could not be saved")));
        QVERIFY(strip->dismissButton()->isVisible());

        store.setFailing(false);
        window.engine().addTrade(makeTrade("t_2"));
        QVERIFY(!strip->isVisible());

        // Dismissed, a problem stays away while it lasts and comes back when it returns.
        store.setFailing(true);
        // Trace: t_3 fails and shows the notice, which is dismissed; t_4 fails again and it stays
        // hidden; t_5 succeeds and ends the problem; t_6 fails and shows it anew.
        window.engine().addTrade(makeTrade("t_3"));
        QTest::mouseClick(strip->dismissButton(), Qt::LeftButton);
        window.engine().addTrade(makeTrade("t_4"));
        QVERIFY(!strip->isVisible());
        store.setFailing(false);
        window.engine().addTrade(makeTrade("t_5"));
        store.setFailing(true);
        window.engine().addTrade(makeTrade("t_6"));
        QVERIFY(strip->isVisible());
    }

    // The first window holds the profile, so the second opens it read only. It still shows
    // t_first, which the first window saved, and its notice has no dismiss button, while the first
    // window's strip stays hidden.
    void secondWindowOnTheProfileSaysItSavesNothing() {
        QTemporaryDir dir;
        const std::string profile = dir.filePath(QStringLiteral("profile")).toStdString();
        MainWindow first(profile);
        first.engine().addTrade(makeTrade("t_first"));
        MainWindow second(profile);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        QVERIFY(second.noticeStrip()->isVisible());
        QVERIFY(second.noticeStrip()->text().startsWith(
            QStringLiteral("K-Vale is already running for this profile.")));
        QVERIFY(!second.noticeStrip()->dismissButton()->isVisible());
        QCOMPARE(second.engine().trades()->size(), 1u);
        QVERIFY(!first.noticeStrip()->isVisible());
    }

    // The data folder's drive is missing at start: the strip names the link's target;
    // once the drive is back the saved trade joins the window, said in the strip.
    void workReadLateIsMergedAndSaid() {
        // Makes profile a symbolic link to drive/data and saves one trade through it. It then
        // renames drive so that the link points nowhere when the next window starts.
        QTemporaryDir dir;
        const QString drive = dir.filePath(QStringLiteral("drive"));
        const QString profile = dir.filePath(QStringLiteral("profile"));
        QVERIFY(QDir().mkpath(drive + QStringLiteral("/data")));
        QVERIFY(QFile::link(drive + QStringLiteral("/data"), profile));
        {
            MainWindow first(profile.toStdString());
            first.engine().addTrade(makeTrade("t_saved"));
        }
        const QString unplugged = dir.filePath(QStringLiteral("unplugged"));
        QVERIFY(QDir().rename(drive, unplugged));

        MainWindow window(profile.toStdString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.noticeStrip()->tone(), NoticeStrip::Tone::Problem);
        QVERIFY2(window.noticeStrip()->text().startsWith(
                     QStringLiteral("Read only: changes are not saved. K-Vale's data folder")),
                 qPrintable(window.noticeStrip()->text()));
        QVERIFY(window.noticeStrip()->text().contains(drive + QStringLiteral("/data")));
        // Nothing could be read, so the engine starts with no trades.
        QCOMPARE(window.engine().trades()->size(), 0u);

        // With the drive back, the next change sets off the late read: t_saved joins t_new for 2
        // trades, and the strip turns to News with the counts that were read.
        QVERIFY(QDir().rename(unplugged, drive));
        window.engine().addTrade(makeTrade("t_new"));
        QCOMPARE(window.engine().trades()->size(), 2u);
        QCOMPARE(window.noticeStrip()->tone(), NoticeStrip::Tone::News);
        QVERIFY2(window.noticeStrip()->text().contains(
                     QStringLiteral("It has been read now: 0 drawings and 1 trade")),
                 qPrintable(window.noticeStrip()->text()));
        // The late read leaves the link in place rather than putting a folder where it was.
        QVERIFY(QFileInfo(profile).isSymLink());
    }

    void damagedDocumentIsSaid() {
        MemoryStore store;
        // NaN is not valid JSON, so only part of this document can be read, and the strip says so.
        store.set(workspaceKey, R"({"drawings":[],"trades":[{"id":"t_1","qty":NaN}]})");
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.noticeStrip()->isVisible());
        QVERIFY(window.noticeStrip()->text().startsWith(
            QStringLiteral("Part of the saved workspace could not be read")));

        // Closed, it stays closed, also after a saving problem came and went.
        QTest::mouseClick(window.noticeStrip()->dismissButton(), Qt::LeftButton);
        // A failing save takes over the strip as a Problem. Once a save succeeds, the strip hides
        // instead of bringing back the notice that was closed.
        store.setFailing(true);
        window.engine().addTrade(makeTrade("t_2"));
        QCOMPARE(window.noticeStrip()->tone(), NoticeStrip::Tone::Problem);
        store.setFailing(false);
        window.engine().addTrade(makeTrade("t_3"));
        QVERIFY(!window.noticeStrip()->isVisible());
    }

    // Closing while saves fail tries once more; when that fails too the window asks,
    // and only "Close anyway" closes it. Without a failing save it closes at once.
    void closingWithAFailingSaveTriesAgainThenAsks() {
        // With saves failing, close() tries the save once more, refuses the close by returning
        // false, and shows the dialog.
        MemoryStore store;
        MainWindow window(&store);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        store.setFailing(true);
        window.engine().addTrade(makeTrade("t_1"));
        const std::size_t writes = store.writes();

        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        UnsavedCloseDialog* ask = window.unsavedCloseDialog();
        QVERIFY(ask != nullptr && ask->isVisible());
        QCOMPARE(ask->title(), QStringLiteral("Your last changes could not be saved"));
        QVERIFY2(ask->reason().contains(QStringLiteral("could not be saved")),
                 qPrintable(ask->reason()));
        QCOMPARE(ask->closeAnywayButton()->text(), QStringLiteral("Close anyway"));
        QTest::mouseClick(ask->keepOpenButton(), Qt::LeftButton);
        // Polled with QTRY_VERIFY because the dialog need not be gone right after the click
        // returns.
        QTRY_VERIFY(window.unsavedCloseDialog() == nullptr);
        QVERIFY(window.isVisible());

        QVERIFY(!window.close());
        QTest::mouseClick(window.unsavedCloseDialog()->closeAnywayButton(), Qt::LeftButton);
        QVERIFY(!window.isVisible());
        QCOMPARE(store.writes(), writes);  // nothing was saved behind the user's back

        // The last try succeeds: the work is saved and the window closes unasked.
        MainWindow second(&store);
        second.show();
        QVERIFY(QTest::qWaitForWindowExposed(&second));
        // Here the store recovers before close(), so the last try succeeds: close() returns true
        // with no dialog, and the stored workspace holds t_2.
        store.setFailing(true);
        second.engine().addTrade(makeTrade("t_2"));
        store.setFailing(false);
        QVERIFY(second.close());
        QVERIFY(second.unsavedCloseDialog() == nullptr);
        QVERIFY(store.get(workspaceKey)->find("t_2") != std::string::npos);
    }
};

// QTEST_MAIN creates the QApplication that the windows need.
QTEST_MAIN(TestNoticeStrip)
#include "tst_notice_strip.moc"
