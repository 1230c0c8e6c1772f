/*
 * Tests the CSV import end to end. Each test writes a file to a temporary directory and hands it
 * to the main window, either through its file chooser or through onUpload, or straight to an
 * ImportJob. The job parses it on a worker and shows the result in an ImportPreviewDialog, whose
 * texts, buttons and zone choice are checked before Load or Cancel is clicked. Every window is
 * built with a null key-value store. Job tests wait for loading() to turn false before reading
 * error(), errorReason() or result(), and swap the parser through setParser to hold, throw or wait
 * for a stop, so cancel, reset and superseded answers can be observed.
 */
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <new>
#include <stop_token>
#include <thread>

#ifdef __unix__
#include <sys/stat.h>
#include <sys/types.h>
#endif

#include "views/app/info_bar.h"
#include "views/app/main_window.h"
#include "views/common/widgets.h"
#include "views/dialogs/dialog_layer.h"
#include "views/import/import_job.h"
#include "views/import/import_preview_dialog.h"

using namespace kvale;

namespace {

// Returns the full path of the written file, or an empty string when the file cannot be opened for
// writing.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(bytes);
    return path;
}

// 2024-03-04 00:00 UTC … daily bars; one rejected row and one duplicate.
const QByteArray dailyCsv =
    "Date,Open,High,Low,Close,Adj Close,Volume\n"
    "2024-03-04T00:00:00Z,2000,2010,1990,2005,1,100\n"
    "2024-03-05T00:00:00Z,2005,2015,1995,2010,1,100\n"
    "2024-03-05T00:00:00Z,1,1,1,1,1,1\n"
    "2024-03-06T00:00:00Z,2010,2000,2020,2012,1,100\n"
    "2024-03-07T00:00:00Z,2010,2020,2000,2012,1,100\n"
    "2024-03-08T00:00:00Z,2012,2022,2002,2015,1,100\n";

}  // namespace

// Each slot builds its own temporary directory, window or job, so no state passes between slots.
class TestImport : public QObject {
    Q_OBJECT

private slots:
    // Goes through the chooser path: setFileChooser replaces the file dialog with a lambda
    // returning the written path, and chooseAndImport opens the preview at once, in its parsing
    // state with the footer hidden.
    void importThroughMainWindowLoadsData() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("xauusd_d1.csv"), dailyCsv);
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // H4 is set before the import so the last check can tell that the detected D1 is only
        // shown, not applied to the engine.
        window.engine().setTf(Timeframe::H4);
        window.setFileChooser([&] { return path; });

        window.chooseAndImport();
        QVERIFY(window.importPreviewOpen());
        ImportPreviewDialog* preview = window.importPreview();
        QVERIFY(preview);
        QVERIFY(preview->bodyTexts().contains(QStringLiteral("Parsing CSV...")));
        QVERIFY(!preview->footer()->isVisible());

        // The parse runs off the GUI thread; QTRY_VERIFY_WITH_TIMEOUT keeps the event loop running
        // for up to 5 seconds until the job stops loading, and the Load button appears only after
        // that.
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        QTRY_VERIFY(preview->loadButton()->isVisible());
        const QStringList texts = preview->bodyTexts();
        // The upper-cased file stem appears here with its _D1 tail, while the instrument loaded at
        // the end lacks it.
        QVERIFY2(texts.contains(QStringLiteral("XAUUSD_D1")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("1D")));
        // Of six data rows, one has a high of 2000 below its low of 2020 and is skipped as
        // malformed, and a second row at an already-seen time is removed, leaving 4 candles. The
        // 1,990–2,022 price range checked in previewNamesTheData shows that the 1,1,1,1 row is the
        // one removed.
        QVERIFY(texts.contains(QStringLiteral("4")));  // candles after the duplicate went
        QVERIFY(texts.contains(QStringLiteral("4 Mar 2024 00:00 UTC")));
        QVERIFY(texts.contains(QStringLiteral("8 Mar 2024 00:00 UTC")));
        QVERIFY(texts.contains(
            QStringLiteral("Data is processed on this computer. Nothing is uploaded anywhere.")));
        // This file has a header and plain times, so no label on how it was read is built.
        QVERIFY(!preview->findChild<QLabel*>(QStringLiteral("readAs")));  // a plain file
        QVERIFY(texts.contains(QStringLiteral("adjclose → adjclose")));
        QVERIFY(texts.contains(QStringLiteral("date → time")));
        QVERIFY(texts.contains(QStringLiteral("1 malformed row(s) were skipped.")));
        QVERIFY(texts.contains(QStringLiteral("1 duplicate timestamp(s) removed.")));
        QCOMPARE(preview->detectedTimeframe(), Timeframe::D1);
        QVERIFY(texts.contains(QStringLiteral("Prices: 2 decimals")));

        QTest::mouseClick(preview->loadButton(), Qt::LeftButton);
        QVERIFY(!window.importPreviewOpen());
        QVERIFY(window.hasData());
        QCOMPARE(window.engine().instrument(), std::string("XAUUSD"));  // without its tail
        QCOMPARE(window.engine().baseCandles().size(), 4u);
        QCOMPARE(window.engine().tf(), Timeframe::H4);  // the guess is shown, not applied
        // Clicking Load closes the preview and hides the dialog layer that held it.
        QVERIFY(!window.dialogLayer()->isVisible());
    }

    // A day-first file without a header: the dates and the way it was read show.
    void previewSaysHowTheFileWasRead() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("eurusd.csv"),
                                       "12.03.2024,23:59,1.0851,1.0852,1.0850,1.0851,10\n"
                                       "13.03.2024,00:00,1.0851,1.0853,1.0850,1.0852,11\n");
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // onUpload skips the file chooser and starts the parse for the given path directly.
        window.onUpload(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        ImportPreviewDialog* preview = window.importPreview();
        const QStringList texts = preview->bodyTexts();
        // Both rows are read day first, with the separate time column joined to the date, so the
        // second row lands just after midnight on the following day.
        QVERIFY2(texts.contains(QStringLiteral("12 Mar 2024 23:59 UTC")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("13 Mar 2024 00:00 UTC")));
        QVERIFY(
            texts.contains(QStringLiteral("No header: columns read by position · Date and "
                                          "time columns combined · Dates read day first")));
        // With no header, columns are named by position; both column 1 and column 2 map to time
        // because the date and the clock time are combined.
        QVERIFY(texts.contains(QStringLiteral("column 1 → time")));
        QVERIFY(texts.contains(QStringLiteral("column 2 → time")));
        // Four decimals follow from prices such as 1.0851.
        QVERIFY(texts.contains(QStringLiteral("Prices: 4 decimals")));

        // Loaded, the data's decimals reach the engine and every price text.
        QTest::mouseClick(preview->loadButton(), Qt::LeftButton);
        // After Load the engine holds the file's 4 decimals, and the info bar prints the close as
        // C 1.0851 with all of them.
        QCOMPARE(window.engine().priceDecimals(), 4);
        QVERIFY(window.infoBar()->itemTexts().contains(QStringLiteral("C 1.0851")));
    }

    // Times without a zone: the preview names the zone they were read in, and choosing
    // another reads the file again, moves the tiles and loads the moved candles.
    void zoneChoiceReadsTheFileAgain() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("server.csv"),
                                       "time,open,high,low,close\n"
                                       "2024-03-04 10:00:00,1,2,0.5,1.5\n"
                                       "2024-03-04 10:01:00,1,2,0.5,1.5\n");
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onUpload(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        ImportPreviewDialog* preview = window.importPreview();
        // Before any choice, times without a zone are read in this computer's zone, whose name
        // computerZoneName gives.
        QVERIFY(preview->bodyTexts().contains(QStringLiteral("Times without a zone read as ") +
                                              ImportPreviewDialog::computerZoneName()));
        // setCurrentIndex does not emit activated, so the signal a user's pick would send is
        // emitted by hand. The lambda then waits for the reread to end and for the Load button to
        // return.
        auto choose = [&](const QString& zone) {
            QComboBox* choice = preview->zoneChoice();
            QVERIFY(choice);
            QVERIFY(choice->isVisible());
            const int index = choice->findData(zone);
            QVERIFY(index >= 0);
            choice->setCurrentIndex(index);
            emit choice->activated(index);
            QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
            QTRY_VERIFY(preview->loadButton()->isVisible());
        };
        choose(QStringLiteral("UTC"));
        QStringList texts = preview->bodyTexts();
        QVERIFY2(texts.contains(QStringLiteral("4 Mar 2024 10:00 UTC")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        // With UTC chosen, 10:00 in the file stays 10:00 UTC.
        QVERIFY(texts.contains(QStringLiteral("Times without a zone read as UTC")));
        // Half-hour zones are offered; New York is read by its own rules (EST in March).
        choose(QStringLiteral("Asia/Kolkata"));
        texts = preview->bodyTexts();
        // Asia/Kolkata is five and a half hours ahead of UTC, so 10:00 there reads as 04:30 UTC.
        QVERIFY2(texts.contains(QStringLiteral("4 Mar 2024 04:30 UTC")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("Times without a zone read as Asia/Kolkata")));
        choose(QStringLiteral("America/New_York"));
        texts = preview->bodyTexts();
        // Five hours behind UTC, New York's 10:00 and 10:01 become 15:00 and 15:01 UTC.
        QVERIFY2(texts.contains(QStringLiteral("4 Mar 2024 15:00 UTC")),
                 qPrintable(texts.join(QLatin1Char('|'))));
        QVERIFY(texts.contains(QStringLiteral("4 Mar 2024 15:01 UTC")));
        // The combo keeps the last zone chosen, the one the loaded candles were read in.
        QCOMPARE(preview->zoneChoice()->currentData().toString(),
                 QStringLiteral("America/New_York"));

        QTest::mouseClick(preview->loadButton(), Qt::LeftButton);
        QVERIFY(window.hasData());
        QCOMPARE(window.engine().baseCandles().size(), 2u);
        // The first candle stored is the one reread in New York's zone, so Load takes the latest
        // reread rather than the first parse.
        QCOMPARE(window.engine().baseCandles().front().time, std::int64_t{1709564400});
    }

    // A long import shows a Cancel beside its bar, which gives the import up.
    void progressBarHasItsCancel() {
        // The dialog is used alone, without a window or job. setState(true, ...) puts it in its
        // loading state, and setProgressSource feeds a fixed snapshot of 400 of 1000 bytes read
        // after 900 ms.
        ImportPreviewDialog preview;
        preview.resize(800, 600);
        preview.show();
        preview.setState(true, nullptr, std::nullopt);
        ImportJob::Progress progress;
        progress.fileBytes = 1000;
        progress.readBytes = 400;
        progress.elapsedMs = 900;
        preview.setProgressSource([progress] { return progress; });
        // The Cancel stays hidden until updateProgress has read the source once.
        QVERIFY(!preview.progressCancel()->isVisible());
        preview.updateProgress();
        QVERIFY(preview.progressBar()->isVisible());
        QVERIFY(preview.progressCancel()->isVisible());
        // The spy counts cancelRequested emissions caused by the click.
        QSignalSpy cancelled(&preview, &ImportPreviewDialog::cancelRequested);
        QTest::mouseClick(preview.progressCancel(), Qt::LeftButton);
        QCOMPARE(cancelled.count(), 1);
    }

    // The zone list: this computer's zone, then UTC and the trading centres, then the
    // rest of the zone database, and a typed part of a name finds a zone.
    void zoneListPutsTradingCentresFirst() {
        QComboBox choice;
        // fillZoneChoice fills a bare combo box; each item's data holds the zone id that findData
        // matches.
        ImportPreviewDialog::fillZoneChoice(&choice);
        // Index 0 is this computer's zone, so the 14 trading centres take indexes 1 to 14.
        QCOMPARE(choice.itemData(0).toString(), ImportPreviewDialog::computerZoneName());
        const char* const centres[] = {
            "UTC",           "America/New_York", "America/Chicago", "Europe/London",
            "Europe/Berlin", "Europe/Zurich",    "Europe/Moscow",   "Asia/Dubai",
            "Asia/Kolkata",  "Asia/Singapore",   "Asia/Hong_Kong",  "Asia/Shanghai",
            "Asia/Tokyo",    "Australia/Sydney"};
        const int count = static_cast<int>(std::size(centres));
        for (int i = 0; i < count; ++i) {
            QCOMPARE(choice.itemData(i + 1).toString(), QString::fromUtf8(centres[i]));
        }
        // An index above 14 places Pacific/Chatham after all the centres, among the rest of the
        // zone database.
        QVERIFY(choice.findData(QStringLiteral("Pacific/Chatham")) > count);
    }

    // Times that carry their own zone: nothing to choose, and the preview says why.
    void ownZoneOffersNoChoice() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("epoch.csv"),
                                       "time,open,high,low,close\n1709546400,1,2,0.5,1.5\n");
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onUpload(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        ImportPreviewDialog* preview = window.importPreview();
        // A numeric time column carries its own zone, so no zone combo is built and zoneChoice
        // returns null.
        QVERIFY(!preview->zoneChoice());
        QVERIFY(
            preview->bodyTexts().contains(QStringLiteral("The file's times carry their own zone")));
    }

    // A hostile header of 100,000 columns: the read columns show, the rest is one line,
    // and the preview is built without a widget per column.
    void manyColumnsStayBounded() {
        // The header has 5 named columns plus 100,000 extra ones, while the single row fills only
        // the five.
        QByteArray header = "time,open,high,low,close";
        QByteArray row = "1709633700,1,2,0.5,1.5";
        for (int i = 0; i < 100000; ++i) {
            header += ",x" + QByteArray::number(i);
        }
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("wide.csv"), header + "\n" + row + "\n");
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onUpload(path);
        // The longer 20-second timeout allows for the header line of over a megabyte.
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 20000);
        ImportPreviewDialog* preview = window.importPreview();
        QVERIFY(preview->loadButton()->isVisible());
        const auto chips = preview->findChildren<QWidget*>(QStringLiteral("columnChip"));
        // At most 12 column chips are made, however wide the header.
        QVERIFY(chips.size() <= 12);
        const QStringList texts = preview->bodyTexts();
        QVERIFY(texts.contains(QStringLiteral("close → close")));
        // 100,005 columns in all, less the 99,993 summed up in one line, leaves 12 listed by name.
        QVERIFY2(texts.contains(QStringLiteral("and 99,993 more")),
                 qPrintable(texts.filter(QStringLiteral("more")).join(QLatin1Char('|'))));
        // Fewer than 200 widgets in the whole preview shows that no widget is made per column.
        QVERIFY(preview->findChildren<QWidget*>().size() < 200);
    }

    void errorShowsOnlyCancel() {
        QTemporaryDir dir;
        // The header Price,Open has no time, high or low column, so the parse fails. The preview
        // shows both the general message and a detail naming the missing columns and quoting the
        // first line.
        const QString path = writeFile(dir, QStringLiteral("bad.csv"), "Price,Open\n1,2\n");
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.onUpload(path);
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        ImportPreviewDialog* preview = window.importPreview();
        QVERIFY(preview->bodyTexts().contains(
            QStringLiteral("Could not detect required columns (time, open, high, low, close). "
                           "Check your CSV headers.")));
        QVERIFY(preview->bodyTexts().contains(QStringLiteral(
            "No column for the time, the high and the low. First line: Price,Open")));
        // In the error state the footer shows Cancel but not Load, and Cancel closes the preview
        // with no data loaded.
        QVERIFY(preview->cancelButton()->isVisible());
        QVERIFY(!preview->loadButton()->isVisible());
        QTest::mouseClick(preview->cancelButton(), Qt::LeftButton);
        QVERIFY(!window.importPreviewOpen());
        QVERIFY(!window.hasData());
    }

    // A line beyond the bound is refused with the read failure and a reason naming
    // it, whatever follows; one just under the bound still reaches the parser.
    void overlongLineIsRefused() {
        QTemporaryDir dir;
        const QByteArray head = "time,open,high,low,close\n1709633700,1,2,0.5,1.5\n";
        // 9 << 20 is 9 MiB of 'x' without a line break, past the 8 MB bound, placed between two
        // valid blocks.
        const QByteArray endless(9 << 20, 'x');
        const QString path =
            writeFile(dir, QStringLiteral("one-line.csv"), head + endless + "\n" + head);
        ImportJob job;
        job.parse(path);
        QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 20000);
        // One overlong line fails the whole read with readFailed, even though valid rows follow
        // it.
        QCOMPARE(job.error().value_or(QString()), ImportJob::readFailed);
        QVERIFY2(job.errorReason().startsWith(QStringLiteral("A line is longer than 8 MB")),
                 qPrintable(job.errorReason()));

        // The same length split by lone carriage returns is lines of their own.
        QByteArray split = endless;
        // A lone carriage return at 4 << 20 splits the run into lines of 4 MiB and 5 MiB, each
        // under the bound.
        split[4 << 20] = '\r';
        // (Rows enough that the refused ones stay fewer than the read ones.)
        const QString fine = writeFile(
            dir, QStringLiteral("split.csv"),
            head + split + "\n" + head + "1709633760,1,2,0.5,1.5\n1709633820,1,2,0.5,1.5\n");
        // The same job is reused; the checks below show the earlier error does not carry over to
        // the new parse.
        job.parse(fine);
        QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 20000);
        QVERIFY2(!job.error(), qPrintable(job.error().value_or(QString())));
        QVERIFY(job.result() != nullptr);
    }

    void jobFailureMessages() {
        ImportJob job;
        // A missing path still starts the job, so loading is true straight after parse and the
        // read failure arrives later.
        job.parse(QStringLiteral("/nonexistent/dir/file.csv"));
        QVERIFY(job.loading());
        QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 5000);
        QCOMPARE(job.error().value_or(QString()), ImportJob::readFailed);

        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("a.csv"), dailyCsv);
        // The parser throws bad_alloc on the worker; the job reports workerFailed and holds no
        // result.
        job.setParser(
            [](std::string_view, std::string_view) -> std::variant<ImportResult, ParseError> {
                throw std::bad_alloc();
            });
        job.parse(path);
        QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 5000);
        QCOMPARE(job.error().value_or(QString()), ImportJob::workerFailed);
        QVERIFY(!job.result());

        // failNextStart makes the next parse fail to start, so loading is already false and the
        // error is startFailed with no waiting.
        job.failNextStart();
        job.parse(path);
        QVERIFY(!job.loading());
        QCOMPARE(job.error().value_or(QString()), ImportJob::startFailed);
    }

    void supersededAnswerIsDropped() {
        QTemporaryDir dir;
        const QString slowPath = writeFile(dir, QStringLiteral("slow.csv"), dailyCsv);
        const QString fastPath = writeFile(dir, QStringLiteral("fast.csv"), dailyCsv);
        std::atomic<bool> release{false};
        ImportJob job;
        // The parser spins until release only for slow.csv, so the first parse stays open while
        // fast.csv finishes.
        job.setParser([&](std::string_view text, std::string_view name) {
            if (name == "slow.csv") {
                while (!release.load()) {
                    std::this_thread::yield();
                }
            }
            return parseCsv(text, name);
        });
        job.parse(slowPath);
        job.reset();  // the preview closed while parsing
        // reset leaves loading true while the slow worker is still running.
        QVERIFY(job.loading());
        job.parse(fastPath);
        QTRY_VERIFY_WITH_TIMEOUT(job.result() != nullptr, 5000);
        // The instrument is taken from the file name, so FAST tells which parse's answer was
        // stored.
        QCOMPARE(job.result()->instrument, std::string("FAST"));
        release = true;
        // After the slow parse is released, 200 ms gives it time to finish; the stored answer is
        // still FAST, so the superseded answer was dropped.
        QTest::qWait(200);
        QCOMPARE(job.result()->instrument, std::string("FAST"));
        QVERIFY(!job.loading());
    }

    void resetDuringParseStillStoresAnswer() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("late.csv"), dailyCsv);
        ImportJob job;
        job.parse(path);
        // With no newer parse started, reset leaves the running parse alone, and its answer is
        // stored when it ends.
        job.reset();
        QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 5000);
        QVERIFY(job.result());
    }

    // Only regular files are read: a pipe would block the reader until a writer came,
    // a device would never end, a folder is no text.
    void onlyRegularFilesAreRead() {
        QTemporaryDir dir;
        // The temporary directory itself is the first path; on Unix a FIFO, a .csv link to
        // /dev/zero and /dev/null are added.
        QStringList paths = {dir.path()};
#ifdef __unix__
        const QString fifo = dir.filePath(QStringLiteral("pipe.csv"));
        // mkfifo returns 0 on success; mode 0600 limits the pipe to its owner.
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        const QString zero = dir.filePath(QStringLiteral("zero.csv"));
        // The link gives /dev/zero a .csv name, so the refusal has to rest on what the path leads
        // to and not on its name.
        QVERIFY(QFile::link(QStringLiteral("/dev/zero"), zero));
        paths << fifo << zero << QStringLiteral("/dev/null");
#endif
        for (const QString& path : paths) {
            ImportJob job;
            job.parse(path);
            QTRY_VERIFY_WITH_TIMEOUT(!job.loading(), 5000);
            // Each path is refused with readFailed within 5 seconds, so none of them blocks the
            // worker.
            QCOMPARE(job.error().value_or(QString()), ImportJob::readFailed);
        }
    }

    // Closing the preview stops the parse: its answer never arrives, and the job can
    // be destroyed at once even with a parser that only ends when asked to.
    void cancelStopsTheParse() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("a.csv"), dailyCsv);
        std::atomic<bool> started{false};
        auto job = std::make_unique<ImportJob>();
        // StoppableParser wraps a parser that takes a stop_token; this one returns only once a
        // stop is requested, so the job must ask for one to end it.
        job->setParser(ImportJob::StoppableParser(
            [&](std::string_view, std::string_view,
                std::stop_token stop) -> std::variant<ImportResult, ParseError> {
                started = true;
                while (!stop.stop_requested()) {
                    std::this_thread::yield();
                }
                return ParseError{std::string(parseStopped), {}};
            }));
        job->parse(path);
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
        // cancel turns loading off at once, without waiting for the worker to return.
        job->cancel();
        QVERIFY(!job->loading());
        // The 50 ms wait gives the stopped worker time to return its ParseError; neither an error
        // nor a result is stored from it.
        QTest::qWait(50);
        QVERIFY(!job->error() && !job->result());

        // started is cleared so the wait below sees the second worker begin.
        started = false;
        job->parse(path);
        QTRY_VERIFY_WITH_TIMEOUT(started.load(), 5000);
        job.reset();  // would hang here if the worker were not told to stop
    }

    // A multi-megabyte file: the progress read while it works never goes back and ends
    // with the whole file read and parsed; its line names rows and megabytes.
    void progressGrowsToTheEnd() {
        QTemporaryDir dir;
        // Each row is 45 bytes, so the 400,000 rows plus the 32-byte header make 18,000,032 bytes.
        QByteArray csv = "time,open,high,low,close,volume\n";
        for (int i = 0; i < 400000; ++i) {
            csv += QByteArray::number(1709510400 + i * 60) + ",2000.5,2001.25,1999.75,2000.25,17\n";
        }
        const QString path = writeFile(dir, QStringLiteral("big.csv"), csv);
        ImportJob job;
        job.parse(path);
        double last = 0;
        // Progress is polled about every millisecond while loading, and each share must be at
        // least the one before.
        while (job.loading()) {
            const double share = job.progress().share();
            QVERIFY(share >= last);
            last = share;
            QTest::qWait(1);
        }
        QVERIFY(job.result());
        const ImportJob::Progress done = job.progress();
        QCOMPARE(done.fileBytes, static_cast<std::size_t>(csv.size()));
        QCOMPARE(done.readBytes, done.fileBytes);
        QVERIFY(done.rows >= 400000u && done.rows < 400010u);  // lines, the last empty one too
        QCOMPARE(done.share(), 1.0);
        // The megabytes are rounded to nearest by adding half of 1 << 20 before shifting:
        // 18,000,032 bytes gives 17, shown as 17 of 17 MB.
        QCOMPARE(
            ImportPreviewDialog::progressText(done),
            QStringLiteral("400 K rows \u00B7 %1 of %1 MB").arg((csv.size() + (1 << 19)) >> 20));
    }

    void realParserStopsBetweenRows() {
        std::string text = "time,open,high,low,close\n";
        for (int i = 0; i < 200000; ++i) {
            text += std::to_string(1700000000 + i * 60) + ",1,2,0.5,1.5\n";
        }
        std::stop_source source;
        // The stop is requested before the call, so the parser returns the parseStopped error
        // instead of candles. A default stop_token can never be stopped, so the second call parses
        // all 200,000 rows.
        source.request_stop();
        const auto stopped = parseCsvStoppable(text, "x.csv", source.get_token());
        QVERIFY(std::holds_alternative<ParseError>(stopped));
        QCOMPARE(std::get<ParseError>(stopped).error, std::string(parseStopped));
        const auto whole = parseCsvStoppable(text, "x.csv", std::stop_token());
        QVERIFY(std::holds_alternative<ImportResult>(whole));
        QCOMPARE(std::get<ImportResult>(whole).candles.size(), 200000u);
    }

    // The data is named once, at import: the preview proposes the file's name without
    // its timeframe tail, says which instruments own work and at what prices, and the
    // name typed is the one the data is loaded as.
    void previewNamesTheData() {
        QTemporaryDir dir;
        const QString path = writeFile(dir, QStringLiteral("xauusd_M1.csv"), dailyCsv);
        MainWindow window(static_cast<KeyValueStore*>(nullptr));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A GOLD trade at 1990 is in the engine before the import, so the preview can compare that
        // instrument's trades with the file's 1,990–2,022 range.
        Trade gold;
        gold.id = "t_1";
        gold.entryPrice = 1990;
        gold.instrument = "GOLD";
        window.engine().addTrade(gold);
        window.setFileChooser([&] { return path; });
        window.chooseAndImport();
        QTRY_VERIFY_WITH_TIMEOUT(!window.importJob().loading(), 5000);
        ImportPreviewDialog* preview = window.importPreview();
        QTRY_VERIFY(preview->nameField() != nullptr);
        // The proposed name drops the _M1 tail of xauusd_M1.csv and upper-cases the rest.
        QCOMPARE(preview->nameField()->text(), QStringLiteral("XAUUSD"));
        QVERIFY2(preview->bodyTexts().contains(
                     QStringLiteral("GOLD: 1 trade at 1,990.00\u2013"
                                    "1,990.00; this file trades at 1,990.00\u20132,022.00")),
                 qPrintable(preview->bodyTexts().join(QLatin1Char('|'))));
        // Ctrl+A selects the proposed name so that typing GOLD replaces it.
        QTest::keyClick(preview->nameField(), Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(preview->nameField(), QStringLiteral("GOLD"));
        QTest::mouseClick(preview->loadButton(), Qt::LeftButton);
        QCOMPARE(window.engine().instrument(), std::string("GOLD"));
        // Loaded as GOLD, the data takes the existing trade's instrument, and that trade becomes
        // one of the shown trades.
        QCOMPARE(window.engine().shownTrades()->size(), 1u);
    }
};

// QTEST_MAIN supplies a main that creates the QApplication the windows and dialogs need.
QTEST_MAIN(TestImport)
#include "tst_import.moc"
