// Prices as the views show them, from everyday values to the largest double.
#include <QtTest>

#include "views/common/locale_format.h"

using namespace kvale;

class TestLocaleFormat : public QObject {
    Q_OBJECT
private slots:
    // 2000.125 is exact in binary, so it is a true tie and shows rounding away from zero. Values
    // keep two fixed decimals below 10^15 and switch to exponent form with six significant digits
    // from 10^15 up.
    void priceText_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tie away from zero") << 2000.125 << QStringLiteral("2000.13");
        QTest::newRow("negative") << -0.5 << QStringLiteral("-0.50");
        QTest::newRow("below 10^15 stays fixed")
            << 999999999999999.0 << QStringLiteral("999999999999999.00");
        QTest::newRow("10^15") << 1e15 << QStringLiteral("1e+15");
        QTest::newRow("largest double") << 1.7976931348623157e308 << QStringLiteral("1.79769e+308");
        QTest::newRow("large negative") << -3.25e20 << QStringLiteral("-3.25e+20");
    }
    // Each data row is run through priceText and must match exactly.
    void priceText() {
        QFETCH(double, value);
        QFETCH(QString, expected);
        QCOMPARE(kvale::priceText(value), expected);
    }
};

// No widgets are built, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestLocaleFormat)
#include "tst_locale_format.moc"
