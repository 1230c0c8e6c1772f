#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

#include <vector>

#include "views/app/empty_state.h"

using namespace kvale;

namespace {

// The first row of each run of rows with ink in them, over a uniform ground.
std::vector<int> inkedLineTops(const QImage& image) {
    const QRgb ground = image.pixel(0, 0);
    std::vector<int> tops;
    bool inLine = false;
    for (int y = 0; y < image.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < image.width() && !ink; ++x) {
            ink = image.pixel(x, y) != ground;
        }
        if (ink && !inLine) {
            tops.push_back(y);
        }
        inLine = ink;
    }
    return tops;
}

}  // namespace

class TestEmptyState : public QObject {
    Q_OBJECT
private slots:
    // Text lines are 1.5 times their font size: the button's 14-pixel label takes
    // 21 pixels between its 10-pixel insets, and the paragraph's lines are 21 apart.
    void linesAreOneAndAHalfTimesTheirText() {
        EmptyState state;
        state.resize(900, 600);
        state.show();
        QVERIFY(QTest::qWaitForWindowExposed(&state));

        QCOMPARE(state.importButton()->height(), 41);

        QLabel* paragraph = nullptr;
        QLabel* note = nullptr;
        for (QLabel* label : state.findChildren<QLabel*>()) {
            if (label->text().contains(QStringLiteral("Import a historical"))) {
                paragraph = label;
            } else if (label->text().startsWith(QStringLiteral("Supported"))) {
                note = label;
            }
        }
        QVERIFY(paragraph != nullptr);
        QVERIFY(note != nullptr);
        QVERIFY(paragraph->width() <= 448);

        const std::vector<int> tops = inkedLineTops(paragraph->grab().toImage());
        QCOMPARE(tops.size(), std::size_t{2});  // the sentence wraps once at 448 pixels
        QVERIFY2(std::abs(tops[1] - tops[0] - 21) <= 1, QByteArray::number(tops[1] - tops[0]));
        QCOMPARE(paragraph->height(), 2 * 21);

        // The 12-pixel note: one 18-pixel line under its 8 pixels of extra space.
        QCOMPARE(note->height(), 8 + 18);
    }
};

QTEST_MAIN(TestEmptyState)
#include "tst_empty_state.moc"
