/*
 * Checks how paintDrawings renders chart drawings in two ways. It paints them onto a fixed 800 ×
 * 500 surface and inspects the pixels, and it paints them onto a recording device whose engine
 * keeps each text drawn, with its position, pen colour and pixel size. The helpers px, make and
 * context turn pixel coordinates into drawings and into a RenderContext with a fixed view. render
 * and recordTexts run one pass, and showsColour, runs and inkRows read the resulting image. The
 * later tests pass a DrawingLayer through several frames and compare its output, and its layered()
 * and repaints() counters, against direct painting.
 */
#include <QImage>
#include <QPaintEngine>
#include <QPainter>
#include <QtTest>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "views/chart/chart_paint.h"
#include "views/common/style.h"

using namespace kvale;

namespace {

// An 800 × 500 surface: the plot area is 730 × 472, bar t is centred at x = 10t + 5
// and price p lies at y = 472 − p, so drawings are written in pixels.
constexpr int surfaceWidth = 800;
constexpr int surfaceHeight = 500;

// Inverts the mapping above. x 105 gives bar lround(100 / 10) = 10 and y 100 gives price 372. An x
// between bar centres snaps to the nearest bar, so x 300.4 becomes bar 30, drawn back at x 305.
DrawingPoint px(double x, double y) {
    return {static_cast<std::int64_t>(std::lround((x - 5) / 10)), 472 - y};
}

// Builds a drawing from a tool, anchors, colour string and line width; every other field keeps the
// default of Drawing.
Drawing make(DrawingTool tool, std::vector<DrawingPoint> points, std::string color = "#2196f3",
             double width = 2) {
    Drawing d;
    d.tool = tool;
    d.points = std::move(points);
    d.color = std::move(color);
    d.width = width;
    return d;
}

// Fills a RenderContext for the fixed surface with a one-minute timeframe. rc.drawings keeps the
// addresses of the caller's elements, so the vector must outlive the returned context and must not
// reallocate while the context is in use.
RenderContext context(QPainter* painter, const std::vector<Drawing>& drawings,
                      const CandleSeries* candles = nullptr) {
    RenderContext rc;
    rc.ctx = painter;
    rc.layout = computeLayout(surfaceWidth, surfaceHeight);
    rc.view = buildViewMap(rc.layout, 0, 72, PriceRange{0, 472}, 0);
    rc.candles = candles;
    rc.tf = Timeframe::M1;
    for (const Drawing& d : drawings) {
        rc.drawings.push_back(&d);
    }
    return rc;
}

// Paints one pass onto an RGB32 image filled with black, so any pixel that is not pure black was
// touched by the drawings.
QImage render(const std::vector<Drawing>& drawings, const CandleSeries* candles = nullptr) {
    QImage image(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    paintDrawings(context(&painter, drawings, candles));
    return image;
}

QImage image(const Drawing& drawing) {
    return render({drawing});
}

// Exact comparison with black: even a faint antialiased edge counts as painted.
bool painted(const QImage& image, int x, int y) {
    return image.pixelColor(x, y) != QColor(Qt::black);
}

// Over black, a partly covered pixel is the colour scaled by its coverage: compare
// the brightest pixel of a few rows around y with `expected` after undoing the scale.
bool showsColour(const QImage& image, int x, double y, const QColor& expected) {
    // Keeps the brightest pixel, by channel sum, over rows floor(y) − 1 to int(y) + 1. That is
    // three rows for a fractional y: 100.5 gives rows 99 to 101.
    QColor best(Qt::black);
    for (int row = static_cast<int>(std::floor(y)) - 1; row <= static_cast<int>(y) + 1; ++row) {
        const QColor c = image.pixelColor(x, row);
        if (c.red() + c.green() + c.blue() > best.red() + best.green() + best.blue()) {
            best = c;
        }
    }
    const int peak = std::max({expected.red(), expected.green(), expected.blue()});
    const int got = std::max({best.red(), best.green(), best.blue()});
    // A pixel whose strongest channel is under 60 is too faint for the ratio below to be trusted,
    // so it counts as not showing the colour.
    if (got < 60) {
        return false;
    }
    // Worked example for the blue 0x2196f3: the peak is 243. A best pixel with blue 121 gives k ≈
    // 0.498, so its red must lie within 4 of 16.4 and its green within 4 of 74.7.
    const double k = static_cast<double>(got) / peak;
    return std::abs(best.red() - expected.red() * k) <= 4 &&
           std::abs(best.green() - expected.green() * k) <= 4 &&
           std::abs(best.blue() - expected.blue() * k) <= 4;
}

// Lengths of the painted and open runs along row y, from x0 on; a pixel counts as
// painted when it is clearly brighter than the darkest pixel of the stretch.
QList<int> runs(const QImage& image, int y, int x0, int x1) {
    // The threshold is taken relative to the darkest pixel of the stretch, so a dim background
    // does not read as ink; 36 is the margin on the sum of the three channels.
    int darkest = 255 * 3;
    for (int x = x0; x < x1; ++x) {
        const QColor c = image.pixelColor(x, y);
        darkest = std::min(darkest, c.red() + c.green() + c.blue());
    }
    QList<int> lengths;
    bool on = false;
    for (int x = x0; x < x1; ++x) {
        const QColor c = image.pixelColor(x, y);
        const bool now = c.red() + c.green() + c.blue() > darkest + 36;
        // The first pixel always opens a run, painted or not, so the list starts with whatever
        // state x0 has. Each change of state starts the next run.
        if (lengths.isEmpty() || now != on) {
            lengths.push_back(0);
            on = now;
        }
        ++lengths.back();
    }
    return lengths;
}

// A paint device that keeps the texts drawn on it, with where and in which colour.
struct RecordedText {
    QString text;
    QPointF baseline;
    QColor color;
    // Read from the item's font; by Qt's convention it is −1 when the font was sized in points.
    int pixelSize;
};

// Claims every feature and draws nothing; only drawTextItem records anything, using the last pen
// that updateState saw.
class TextRecorder : public QPaintEngine {
public:
    TextRecorder() : QPaintEngine(QPaintEngine::AllFeatures) {}
    // begin and end report success without doing anything.
    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    // Takes the pen only when the state marks it dirty. pen_ therefore holds the pen in force when
    // a later text item arrives, and that pen gives the recorded colour.
    void updateState(const QPaintEngineState& state) override {
        if (state.state() & QPaintEngine::DirtyPen) {
            pen_ = state.pen();
        }
    }
    // Pixmaps are ignored, like shapes.
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
    // Shapes are not recorded; the base class would turn them into polygons and back.
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
    void drawPath(const QPainterPath&) override {}
    // Stores the text, its position, the current pen colour and the font's pixel size in the order
    // the texts are drawn. The tests index and compare by that order.
    void drawTextItem(const QPointF& p, const QTextItem& item) override {
        texts.push_back({item.text(), p, pen_.color(), item.font().pixelSize()});
    }
    Type type() const override { return QPaintEngine::User; }

    // Public so recordTexts can copy it out once painting has ended.
    std::vector<RecordedText> texts;

private:
    QPen pen_;
};

// Reports the same 800 × 500 size as the image surface, at 96 dpi and ratio 1, so text is laid out
// as in the image tests.
class RecordingDevice : public QPaintDevice {
public:
    // The engine field is mutable because this const method must return a non-const pointer to it.
    QPaintEngine* paintEngine() const override { return &engine; }
    mutable TextRecorder engine;

protected:
    // Any metric not listed falls through to 0.
    int metric(PaintDeviceMetric m) const override {
        switch (m) {
            case PdmWidth:
                return surfaceWidth;
            case PdmHeight:
                return surfaceHeight;
            case PdmWidthMM:
            case PdmHeightMM:
                return 200;
            case PdmNumColors:
                return std::numeric_limits<int>::max();
            case PdmDepth:
                return 32;
            case PdmDpiX:
            case PdmDpiY:
            case PdmPhysicalDpiX:
            case PdmPhysicalDpiY:
                return 96;
            case PdmDevicePixelRatio:
                return 1;
            case PdmDevicePixelRatioScaled:
                return static_cast<int>(devicePixelRatioFScale());
        }
        return 0;
    }
};

// Paints one pass onto a RecordingDevice. The inner scope ends the painter before the texts are
// copied out, so every text item has been recorded by then.
std::vector<RecordedText> recordTexts(const std::vector<Drawing>& drawings,
                                      const CandleSeries* candles = nullptr) {
    RecordingDevice device;
    {
        QPainter painter(&device);
        paintDrawings(context(&painter, drawings, candles));
    }
    return device.engine.texts;
}

// Returns the first recorded text equal to text, or nullptr. The pointer points into texts and is
// valid only while that vector lives.
const RecordedText* findText(const std::vector<RecordedText>& texts, const QString& text) {
    for (const RecordedText& t : texts) {
        if (t.text == text) {
            return &t;
        }
    }
    return nullptr;
}

// Collects the texts in drawing order, for exact list comparisons and for failure messages.
QStringList allTexts(const std::vector<RecordedText>& texts) {
    QStringList list;
    for (const RecordedText& t : texts) {
        list << t.text;
    }
    return list;
}

// First and last row in [y0, y1) holding bright ink in the columns [x0, x1).
std::pair<int, int> inkRows(const QImage& image, int x0, int x1, int y0, int y1) {
    // Starting top below the surface and bottom at −1 makes a search that finds no ink return
    // (500, −1), which fails every range check in the tests.
    int top = surfaceHeight;
    int bottom = -1;
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // Only the red channel is tested, so this finds white or reddish ink and ignores the
            // default blue.
            if (image.pixelColor(x, y).red() > 80) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return {top, bottom};
}

// The default drawing colour of make, as a QColor.
const QColor blue(0x21, 0x96, 0xf3);

}  // namespace

// Registers Drawing so data-driven tests can put it in a QTest column and read it back with
// QFETCH.
Q_DECLARE_METATYPE(kvale::Drawing)

class TestDrawingPaint : public QObject {
    Q_OBJECT

private slots:
    // Six anchors with the first one repeated. (105, 100) becomes bar 10 at price 372, and the
    // last anchor, (725, 460), becomes bar 72 at price 12. When selected, each anchor, both copies
    // of the duplicate included, must show white at the four corner offsets. When unselected, the
    // top-left corner must not be white.
    void selectedPenShowsEveryHandle() {
        Drawing pen = make(DrawingTool::Pen, {px(105, 100), px(105, 100), px(205, 150),
                                              px(305, 100), px(405, 300), px(725, 460)});
        const QImage plain = render({pen});
        pen.selected = true;
        const QImage selected = render({pen});
        for (const DrawingPoint& point : pen.points) {
            // Maps the anchor back with x = 10t + 5 and y = 472 − p, giving the pixel the anchor
            // was written at.
            const int x = static_cast<int>(point.t * 10 + 5);
            const int y = static_cast<int>(472 - point.p);
            for (const auto& [dx, dy] : {std::pair{-3, -3}, {2, -3}, {-3, 2}, {2, 2}}) {
                QCOMPARE(selected.pixelColor(x + dx, y + dy), QColor(Qt::white));
            }
            QVERIFY(plain.pixelColor(x - 3, y - 3) != QColor(Qt::white));
        }
    }

    // Each row gives a ray, a pixel that must carry its colour and a pixel that must stay dark.
    void rayRunsToTheRightOrDown_data() {
        QTest::addColumn<Drawing>("ray");
        QTest::addColumn<QPoint>("onRay");
        QTest::addColumn<QPoint>("offRay");
        // Slope 0.5; the ray leaves A away from B and reaches the right edge at y 448.5.
        QTest::newRow("B left of A") << make(DrawingTool::Ray, {px(305, 236), px(205, 186)})
                                     << QPoint(700, 433) << QPoint(255, 211);
        // With A at (305, 236), a B on the right still sets the rightward direction. (700, 433)
        // lies on the ray, since 236 + 0.5 × 395 = 433.5, while (255, 211) behind A stays dark.
        QTest::newRow("B right of A, beyond B")
            << make(DrawingTool::Ray, {px(305, 236), px(405, 286)}) << QPoint(700, 433)
            << QPoint(255, 211);
        // When both anchors share a bar, the ray goes down from A whichever side B is on. (305,
        // 150) above A stays dark and (305, 470) near the bottom of the plot area carries the
        // colour.
        QTest::newRow("same x, B above: straight down")
            << make(DrawingTool::Ray, {px(305, 236), px(305, 72)}) << QPoint(305, 470)
            << QPoint(305, 150);
        QTest::newRow("same x, B below") << make(DrawingTool::Ray, {px(305, 236), px(305, 300)})
                                         << QPoint(305, 470) << QPoint(305, 200);
    }

    void rayRunsToTheRightOrDown() {
        QFETCH(Drawing, ray);
        QFETCH(QPoint, onRay);
        QFETCH(QPoint, offRay);
        // showsColour reads rows 432 to 434 around the on-ray point, which allows for antialiasing
        // across the line.
        const QImage drawn = image(ray);
        QVERIFY(showsColour(drawn, onRay.x(), onRay.y(), blue));
        QVERIFY(!painted(drawn, offRay.x(), offRay.y()));
        // Nothing over the price strip or the time strip.
        QVERIFY(!painted(drawn, 735, 449));
        QVERIFY(!painted(drawn, 305, 474));
    }

    // A maps to bar 60 at price 371.5 and B to bar 10 at price 71.5, so level L sits at y 100.5 +
    // 300L. For 0.618 that is y 285.9, price 186.10, the value in the label checked below.
    void fibLevelsInTheirColours() {
        // A right and above B; the diagonal crosses x 595 at y 106.5, clear of the levels.
        const Drawing fib = make(DrawingTool::Fib, {px(605, 100.5), px(105, 400.5)});
        const QImage drawn = image(fib);
        const QColor down = style::ChartColors{}.down;
        const QColor up = style::ChartColors{}.up;
        const std::vector<std::pair<double, QColor>> levels = {
            {0, down}, {0.5, style::accent}, {0.618, up}, {0.705, up}, {0.786, up}, {1, down}};
        for (const auto& [level, colour] : levels) {
            QVERIFY2(showsColour(drawn, 595, 100.5 + 300 * level, colour),
                     qPrintable(QString::number(level)));
        }
        QVERIFY(!painted(drawn, 595, 130));  // 0.236 and 0.382 are not painted levels

        // The same drawing is painted again, through the recorder, to check the label texts and
        // their colours.
        const auto texts = recordTexts({fib});
        const RecordedText* golden = findText(texts, QStringLiteral("61.8%  186.10"));
        QVERIFY2(golden, qPrintable(allTexts(texts).join(u'|')));
        QCOMPARE(golden->color, up);
        QCOMPARE(golden->pixelSize, 10);
        // 70.5 % lies at y 100.5 + 211.5 = 312, which is price 160.
        QVERIFY(findText(texts, QStringLiteral("70.5%  160.00")));
    }

    // Own levels replace the defaults completely. 0.25 gives y 175.5 and price 296.5; 1.2 gives y
    // 460.5 and price 11.5. The colour that does not parse falls back to drawDefault.
    void fibOwnLevelsReplaceTheDefaults() {
        Drawing fib = make(DrawingTool::Fib, {px(605, 100.5), px(105, 400.5)});
        fib.fibLevels = std::vector<FibLevel>{{0.25, "#ffffff"}, {1.2, "not a colour"}};
        const auto texts = recordTexts({fib});
        QCOMPARE(allTexts(texts),
                 QStringList({QStringLiteral("25.0%  296.50"), QStringLiteral("120.0%  11.50")}));
        QCOMPARE(texts[0].color, QColor(Qt::white));
        QCOMPARE(texts[1].color, style::ChartColors{}.drawDefault);
    }

    // A is bar 10 at price 502 and B is bar 60 at price 30, so level 0.5 lies at y −30 + 236 =
    // 206, price 266.
    void fibLevelFarOutsideIsSkippedButDiagonalPainted() {
        // Level 0 lies 30 pixels above the plot area, level 0.5 inside, level 1 at 412 + 60.
        const Drawing fib = make(DrawingTool::Fib, {px(105, -30), px(605, 442)});
        const QStringList texts = allTexts(recordTexts({fib}));
        for (const QString& text : texts) {
            QVERIFY2(!text.startsWith(QStringLiteral("0.0%")), qPrintable(text));
        }
        QVERIFY(texts.contains(QStringLiteral("50.0%  266.00")));
        // The dashed diagonal runs from above the plot area into it.
        const QImage drawn = image(fib);
        bool diagonal = false;
        // The diagonal runs from (105, −30) to (605, 442) with slope 472 / 500; at x 140 it is
        // near y 3. Any column from 140 to 199 that shows the colour passes.
        for (int x = 140; x < 200 && !diagonal; ++x) {
            const double y = -30 + (x - 105) * 472.0 / 500;
            diagonal = showsColour(drawn, x, y, blue);
        }
        QVERIFY(diagonal);
    }

    // Each row names a drawing, the pixel row of one of its dashed lines, the x where a dash
    // begins and the on and off lengths in pixels.
    void dashesArePixelLengths_data() {
        QTest::addColumn<Drawing>("drawing");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("dashStart");
        QTest::addColumn<int>("on");
        QTest::addColumn<int>("off");
        // The entry line starts off the plot area at x -95: its dashes keep their
        // phase, so they start at 5, 15, 25, ... inside.
        QTest::newRow("planner entry 6/4, start cut")
            << make(DrawingTool::LongPos, {px(-95, 200.5), px(605, 100.5), px(305, 300.5)}) << 200
            << 5 << 6 << 4;
        // A FibPd from y 100.5 to 400.5 puts its equilibrium at y 250.5, read on row 250. Its
        // dashes start at the left anchor, x 105.
        QTest::newRow("equilibrium 4/4")
            << make(DrawingTool::FibPd, {px(105, 100.5), px(605, 400.5)}) << 250 << 105 << 4 << 4;
        QTest::newRow("minor level 2/4 at width 0.5")
            << make(DrawingTool::FibPd, {px(105, 100.5), px(605, 400.5)}) << 215 << 105 << 2 << 4;
    }

    void dashesArePixelLengths() {
        QFETCH(Drawing, drawing);
        QFETCH(int, row);
        QFETCH(int, dashStart);
        QFETCH(int, on);
        QFETCH(int, off);
        // Well right of the labels, which sit above the lines' left ends.
        const int period = on + off;
        // Jumps to the first dash start at or after dashStart + 150 that keeps the phase: 5 + 10 ×
        // 15 = 155 for 6/4, 105 + 8 × 18 = 249 for 4/4 and 105 + 6 × 25 = 255 for 2/4. Three
        // periods from there must read exactly on, off, on, off, on, off.
        const int x0 = dashStart + period * (150 / period);
        const QList<int> lengths = runs(image(drawing), row, x0, x0 + 3 * period);
        QCOMPARE(lengths, QList<int>({on, off, on, off, on, off}));
    }

    // Each row gives a planner, its four labels in drawing order and the colour of its target
    // label.
    void plannerLabelsAndRatio_data() {
        QTest::addColumn<Drawing>("planner");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QColor>("targetColour");
        // The entry at y 272 is price 200 and the target at y 172 is price 300. The third anchor
        // (200, 322) is bar 20 at price 150. Risk 50 against reward 100 gives R:R 1:2.0.
        QTest::newRow("long, three anchors")
            << make(DrawingTool::LongPos, {px(105, 272), px(305, 172), px(200, 322)})
            << QStringList{QStringLiteral("Entry 200.00"), QStringLiteral("Target 300.00"),
                           QStringLiteral("Stop 150.00"), QStringLiteral("R:R 1:2.0")}
            << style::ChartColors{}.up;
        // Without a third anchor the stop mirrors the target about the entry: 200 − (300 − 200) =
        // 100, so the ratio is 1:1.0.
        QTest::newRow("long, stop derived")
            << make(DrawingTool::LongPos, {px(105, 272), px(305, 172)})
            << QStringList{QStringLiteral("Entry 200.00"), QStringLiteral("Target 300.00"),
                           QStringLiteral("Stop 100.00"), QStringLiteral("R:R 1:1.0")}
            << style::ChartColors{}.up;
        // Short: the target at price 150 lies below the entry, so the mirrored stop, 250, lies
        // above it.
        QTest::newRow("short, stop derived above")
            << make(DrawingTool::ShortPos, {px(305, 272), px(105, 322)})
            << QStringList{QStringLiteral("Entry 200.00"), QStringLiteral("Target 150.00"),
                           QStringLiteral("Stop 250.00"), QStringLiteral("R:R 1:1.0")}
            << style::ChartColors{}.down;
        // A target equal to the entry gives zero reward and zero risk; the ratio still prints, as
        // 1:0.0.
        QTest::newRow("target at entry")
            << make(DrawingTool::ShortPos, {px(305, 272), px(105, 272)})
            << QStringList{QStringLiteral("Entry 200.00"), QStringLiteral("Target 200.00"),
                           QStringLiteral("Stop 200.00"), QStringLiteral("R:R 1:0.0")}
            << style::ChartColors{}.down;
        // Reward 10 against risk 40 is 0.25, which must print as 0.3.
        QTest::newRow("ratio rounds its tie away from zero")
            << make(DrawingTool::LongPos, {px(105, 272), px(305, 262), px(200, 312)})
            << QStringList{QStringLiteral("Entry 200.00"), QStringLiteral("Target 210.00"),
                           QStringLiteral("Stop 160.00"), QStringLiteral("R:R 1:0.3")}
            << style::ChartColors{}.up;
    }

    void plannerLabelsAndRatio() {
        QFETCH(Drawing, planner);
        QFETCH(QStringList, expected);
        QFETCH(QColor, targetColour);
        const auto texts = recordTexts({planner});
        QCOMPARE(allTexts(texts), expected);
        // The entry label is in the accent colour; the stop's colour is only required to differ
        // from the target's.
        QCOMPARE(texts[0].color, style::accent);
        QCOMPARE(texts[1].color, targetColour);
        QVERIFY(texts[2].color != targetColour);
        QCOMPARE(texts[3].color, style::ChartColors{}.text);
        // The ratio label uses 10-pixel type. Its baseline, checked next, starts 8 pixels past the
        // planner's right edge at x 305, that is at 313.
        QCOMPARE(texts[3].pixelSize, 10);
        // The ratio stands right of the planner.
        QCOMPARE(texts[3].baseline.x(), 313.0);
    }

    // The label may be cut but not spill: some ink must appear between x 713 and 729 around the
    // entry row 272, and none at x 730 or beyond.
    void plannerRatioIsCutAtThePlotBorder() {
        // Right edge 705: the label starts at 713 and runs past the price strip at 730.
        const Drawing planner = make(DrawingTool::LongPos, {px(505, 272), px(705, 172)});
        const QImage drawn = image(planner);
        bool inside = false;
        for (int x = 713; x < 730 && !inside; ++x) {
            for (int y = 266; y <= 278 && !inside; ++y) {
                inside = painted(drawn, x, y);
            }
        }
        QVERIFY(inside);
        // Scans every column of the price strip over rows 260 to 284 for any non-black pixel.
        for (int x = 730; x < surfaceWidth; ++x) {
            for (int y = 260; y <= 284; ++y) {
                QVERIFY(!painted(drawn, x, y));
            }
        }
    }

    void lineLabels() {
        CandleSeries candles;
        // Forty candles, bars 0 to 39, each opening 60 seconds after the one before. Bar 30 is
        // therefore thirty minutes in and its time label reads 00:30; the remaining fields are
        // constants.
        for (int i = 0; i < 40; ++i) {
            candles.push_back({1709510400 + i * 60, 1, 1, 1, 1, 0});  // 2024-03-04 00:00 UTC
        }
        const std::vector<Drawing> drawings = {
            make(DrawingTool::HLine, {px(105, 200)}),
            make(DrawingTool::VLine, {px(305, 200)}),  // bar 30
            make(DrawingTool::VLine, {px(405, 200)}),  // bar 40: past the series, no label
            make(DrawingTool::FibPd, {px(105, 100), px(305, 300)}),
        };
        // Expected order: the horizontal line's price, the single time label, then the FibPd's
        // three labels from top to bottom. The vertical line at bar 40 adds nothing.
        const auto texts = recordTexts(drawings, &candles);
        QCOMPARE(allTexts(texts), QStringList({QStringLiteral("272.00"), QStringLiteral("00:30"),
                                               QStringLiteral("Premium  372.00"),
                                               QStringLiteral("50% / Equilibrium  272.00"),
                                               QStringLiteral("Discount  172.00")}));
        // A horizontal line's price label stands at x 670 in 11-pixel type and takes the drawing's
        // colour. The time label uses 10 pixels and starts between x 280 and 299, left of the line
        // at x 305.
        QCOMPARE(texts[0].baseline.x(), 670.0);
        QCOMPARE(texts[0].pixelSize, 11);
        QCOMPARE(texts[0].color, blue);
        QCOMPARE(texts[1].pixelSize, 10);
        QVERIFY(texts[1].baseline.x() < 300 && texts[1].baseline.x() >= 280);  // centred
        // Premium is in the down colour, equilibrium in accent and discount in the up colour.
        QCOMPARE(texts[2].color, style::ChartColors{}.down);
        QCOMPARE(texts[3].color, style::accent);
        QCOMPARE(texts[4].color, style::ChartColors{}.up);
    }

    void labelsSitOnTheirEmBox() {
        // A white horizontal line at y 200 with its price label centred on y 192; the
        // digits' ink spans most of the em box around that middle.
        const QImage hline = image(make(DrawingTool::HLine, {px(105, 200)}, "#ffffff", 1));
        // Columns 672 to 719 cover the label's digits; rows 160 to 198 stop just above the line
        // itself at y 200.
        const auto [top, bottom] = inkRows(hline, 672, 720, 160, 199);
        QVERIFY2(top >= 185 && bottom <= 199 && std::abs((top + bottom) / 2.0 - 192) <= 2,
                 qPrintable(QStringLiteral("%1..%2").arg(top).arg(bottom)));

        // A text drawing stands above its anchor: its ink ends at or above y 300.
        Drawing text = make(DrawingTool::Text, {px(105, 300)}, "#ffffff");
        text.text = "Hello";
        text.fontSize = 20;
        // Searches from x 106, right of the anchor column, and from row 250 down. With a 20-pixel
        // font the ink's last row must fall between 290 and 300, and its first row no higher than
        // 280.
        const QImage drawn = image(text);
        const auto [textTop, textBottom] = inkRows(drawn, 106, 200, 250, surfaceHeight);
        QVERIFY2(textBottom <= 300 && textTop >= 280 && textBottom >= 290,
                 qPrintable(QStringLiteral("%1..%2").arg(textTop).arg(textBottom)));
        // The backing box: from 3 left of the anchor, 20 above it to 4 below.
        const QColor backing = drawn.pixelColor(103, 303);
        QVERIFY(std::abs(backing.red() - 0x0d * 0.7) <= 1);
        QVERIFY(std::abs(backing.green() - 0x12 * 0.7) <= 1);
        QVERIFY(std::abs(backing.blue() - 0x19 * 0.7) <= 1);
        // (101, 290) lies left of the box's left edge at 102, and (105, 305) lies below its bottom
        // at 304.
        QVERIFY(!painted(drawn, 101, 290));
        QVERIFY(!painted(drawn, 105, 305));
    }

    void textWithoutTextShowsPlaceholder() {
        // No text set and then an empty string both show the placeholder. A string of spaces is
        // kept as it is, at the default 14-pixel size.
        Drawing text = make(DrawingTool::Text, {px(105, 300)});
        QCOMPARE(allTexts(recordTexts({text})), QStringList{QStringLiteral("Text")});
        text.text = "";
        QCOMPARE(allTexts(recordTexts({text})), QStringList{QStringLiteral("Text")});
        text.text = "  ";
        QCOMPARE(allTexts(recordTexts({text})), QStringList{QStringLiteral("  ")});
        QCOMPARE(recordTexts({text})[0].pixelSize, 14);
    }

    // A rect from (105, 100) to (205, 200), a circle of radius 50 around (405, 150) and a Gann box
    // from (105, 300) to (265, 460).
    void shapesFillAndStroke() {
        const QColor c = blue;
        const QImage drawn = render({
            make(DrawingTool::Rect, {px(105, 100), px(205, 200)}),
            make(DrawingTool::Circle, {px(405, 150), px(455, 100)}),
            make(DrawingTool::Gann, {px(105, 300), px(265, 460)}),
        });
        // Rect: outline, then a 10 % fill inside.
        QVERIFY(showsColour(drawn, 150, 100, c));
        // Inside the rect the blue channel must be 0xf3 × 0.1 ≈ 24, within 1: the fill over black.
        QVERIFY(std::abs(drawn.pixelColor(150, 150).blue() - 0xf3 * 0.1) <= 1);
        // Circle: outline on its axes, an 8 % fill inside, nothing in the box's corner.
        QVERIFY(showsColour(drawn, 455, 150, c));
        QVERIFY(showsColour(drawn, 405, 100, c));
        QVERIFY(std::abs(drawn.pixelColor(405, 150).blue() - 0xf3 * 0.08) <= 1);
        // (359, 104) lies inside the circle's bounding box near its corner but about 65 pixels
        // from the centre, outside the radius.
        QVERIFY(!painted(drawn, 359, 104));
        // Gann: thin lines every 20 pixels, no fill between them.
        QVERIFY(painted(drawn, 142, 319) || painted(drawn, 142, 320));
        QVERIFY(!painted(drawn, 142, 310));
    }

    // Feeds every tool with empty, single, NaN, infinite, extreme and tiny anchors, all selected.
    // It adds odd fonts, widths, levels and a raw two-byte text, and runs everything through both
    // the raster and the recording paths. Those passes only have to finish; the single assertion
    // checks the fallback for a bad colour string.
    void invalidColourFallsBackAndBadInputIsHarmless() {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
        Drawing badText = make(DrawingTool::Text, {{3, 100}});
        badText.fontSize = nan;
        badText.text = std::string("\xff\xfe", 2);
        Drawing hugeFont = make(DrawingTool::Text, {{3, 100}});
        hugeFont.fontSize = 1e12;
        Drawing badWidth = make(DrawingTool::TrendLine, {{0, 0}, {5, 5}}, "#123", nan);
        Drawing badLevels = make(DrawingTool::Fib, {{0, 0}, {5, 5}});
        badLevels.fibLevels = std::vector<FibLevel>{{nan, "#fff"}, {1e300, ""}};
        // Pen points at both ends of the int64 range plus a NaN price, selected so that handles
        // are drawn too.
        Drawing selectedHuge = make(DrawingTool::Pen, {{huge, 1}, {-huge, 2}, {3, nan}});
        selectedHuge.selected = true;
        std::vector<Drawing> drawings = {badText, hugeFont, badWidth, badLevels, selectedHuge};
        // Seven point sets for each tool, each drawing selected.
        for (const DrawingTool tool : allDrawingTools) {
            for (const std::vector<DrawingPoint>& points : std::vector<std::vector<DrawingPoint>>{
                     {},
                     {{10, 100}},
                     {{10, nan}, {20, inf}, {30, -inf}},
                     {{huge, 1e308}, {-huge, -1e308}, {0, 1}},
                     {{-huge, 100}, {huge, 200}, {huge, 300}},
                     {{5, 100}, {huge, 100}},
                     {{5, 1e-300}, {5, 1e300}},
                 }) {
                drawings.push_back(make(tool, points));
                drawings.back().selected = true;
            }
        }
        // The results are discarded; only completing both passes matters here.
        render(drawings);
        recordTexts(drawings);

        // A colour string that does not parse falls back to drawDefault; the line at y 100.5 is
        // read at x 300.
        const QImage fallback =
            image(make(DrawingTool::TrendLine, {px(105, 100.5), px(605, 100.5)}, "nonsense"));
        QVERIFY(showsColour(fallback, 300, 100.5, style::ChartColors{}.drawDefault));
    }

    // A level or time line, solid or dashed, covers whole device pixels at every
    // ratio: across it a run of exactly the line's colour, as many pixels as its width
    // rounds to (at least one), and nothing blended beside it.
    void levelLinesAreWholeDevicePixels() {
        struct Case {
            const char* name;
            DrawingTool tool;
            double ratio;
            int width;
        };
        // Width and ratio combine before rounding. Width 2 at ×1.25 is 2.5 device pixels and
        // rounds up to 3; width 3 at ×1.5 is 4.5 and rounds to 5; width 1 at ×2 gives 2.
        const Case cases[] = {
            {"level x1", DrawingTool::HLine, 1, 1},
            {"level x1.25", DrawingTool::HLine, 1.25, 2},
            {"level x1.5", DrawingTool::HLine, 1.5, 3},
            {"level x2", DrawingTool::HLine, 2, 2},
            {"time x1", DrawingTool::VLine, 1, 3},
            {"time x1.5", DrawingTool::VLine, 1.5, 2},
            {"time x2", DrawingTool::VLine, 2, 1},
        };
        for (const Case& c : cases) {
            // (300.4, 200.3) snaps to bar 30, so a time line lies at x 305. The level keeps its
            // fractional y 200.3 and must still land on whole device pixels.
            const Drawing d = make(c.tool, {px(300.4, 200.3)}, "#2196f3", c.width);
            // The image is sized in device pixels and given the ratio, so the painter still works
            // in logical 800 × 500 coordinates.
            QImage out(static_cast<int>(surfaceWidth * c.ratio),
                       static_cast<int>(surfaceHeight * c.ratio), QImage::Format_RGB32);
            out.setDevicePixelRatio(c.ratio);
            out.fill(Qt::black);
            {
                QPainter painter(&out);
                paintDrawings(context(&painter, {d}));
            }
            // Across the line, at a spot its label does not cover.
            const bool level = c.tool == DrawingTool::HLine;
            // A level is crossed at x 330 and a time line at y 300, both logical positions scaled
            // to device pixels.
            const int along = static_cast<int>((level ? 330 : 300) * c.ratio);
            int run = 0;
            int blended = 0;
            // At ×1 the scan covers rows 190 to 210 for a level and columns 290 to 310 for a time
            // line, both ends included; at other ratios the bounds scale.
            for (int k = static_cast<int>(290 * c.ratio) -
                         (level ? static_cast<int>(100 * c.ratio) : 0),
                     end = k + static_cast<int>(20 * c.ratio);
                 k <= end; ++k) {
                const QColor got = level ? out.pixelColor(along, k) : out.pixelColor(k, along);
                // Exact equality with the colour: any antialiased pixel counts as blended, not as
                // part of the run.
                run += got == blue;
                blended += got != blue && got != QColor(Qt::black);
            }
            // Half a device pixel rounds up, and the run is never shorter than one pixel.
            const int expected =
                static_cast<int>(std::max(1.0, std::floor(c.width * c.ratio + 0.5)));
            QVERIFY2(run == expected, c.name);
            QVERIFY2(blended == 0, c.name);
        }
    }

    // Shapes taller than Qt's threaded fills are filled row by row of device pixels
    // (ellipses) or in bands (boxes); the result must be Qt's own outline over Qt's
    // own aliased fill, but for the odd pixel where the ellipse's edge grazes a pixel
    // centre and the two curves disagree. A box's outline lies on the pixel grid: each
    // edge is the pen's width in whole device pixels, centred on the edge as nearly as
    // whole pixels allow (half a pixel rounds up), the four meeting at mitred corners.
    void tallShapesPaintAsQtsOwn_data() {
        QTest::addColumn<double>("dpr");
        QTest::newRow("x1") << 1.0;
        QTest::newRow("x2") << 2.0;
    }

    void tallShapesPaintAsQtsOwn() {
        QFETCH(double, dpr);
        // An ellipse centred at (305, 240.3) with radii 120 and 200.2, and a red rect from y 30.2
        // to 450.7 at width 3.
        const std::vector<Drawing> drawings{
            make(DrawingTool::Circle, {px(305, 240.3), px(425, 40.1)}),
            make(DrawingTool::Rect, {px(505, 30.2), px(705, 450.7)}, "#ef5350", 3)};
        // ARGB32 premultiplied at the device ratio and filled black; used for both the painted and
        // the reference image.
        const auto blank = [&] {
            QImage image(static_cast<int>(surfaceWidth * dpr),
                         static_cast<int>(surfaceHeight * dpr),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::black);
            return image;
        };
        QImage drawn = blank();
        {
            QPainter painter(&drawn);
            paintDrawings(context(&painter, drawings));
        }
        QImage expected = blank();
        {
            // Reference painting: clip to the plot area, draw the ellipse outline antialiased with
            // a 2-pixel flat-capped mitred pen, then draw its 8 % fill aliased after it.
            QPainter p(&expected);
            const RenderContext rc = context(&p, drawings);
            p.setClipRect(QRectF(rc.layout.chartLeft, rc.layout.chartTop, rc.layout.chartWidth,
                                 rc.layout.chartHeight));
            p.setRenderHint(QPainter::Antialiasing);
            QColor faint = blue;
            faint.setAlphaF(0.08f);
            p.setPen(QPen(blue, 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
            p.drawEllipse(QPointF(305, 240.3), 120, 200.2);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(Qt::NoPen);
            p.setBrush(faint);
            p.drawEllipse(QPointF(305, 240.3), 120, 200.2);
            p.setRenderHint(QPainter::Antialiasing, true);
            const QColor red(0xef, 0x53, 0x50);
            QColor tint = red;
            tint.setAlphaF(0.1f);
            // Edges 3 px wide: from x 503.5, 703.5 and y 28.7, 449.2 at ×1 (rounded to
            // 504, 704, 29 and 449), from 1007, 1407, 57.4 and 898.4 at ×2.
            const int w = static_cast<int>(3 * dpr);
            const int left = dpr == 1 ? 504 : 1007;
            const int right = dpr == 1 ? 704 : 1407;
            const int top = dpr == 1 ? 29 : 57;
            const int bottom = dpr == 1 ? 449 : 898;
            // The edges are filled in device pixels. Resetting the transform and scaling by 1 /
            // dpr makes the integer rects land on whole device pixels; restore() brings back the
            // logical transform for the tint.
            p.save();
            p.resetTransform();
            p.scale(1 / dpr, 1 / dpr);
            p.setRenderHint(QPainter::Antialiasing, false);
            // The top and bottom edges span the full width, including the right edge's w pixels.
            // The side edges fill only the rows between them, so each corner pixel is covered
            // once.
            p.fillRect(QRect(left, top, right + w - left, w), red);
            p.fillRect(QRect(left, bottom, right + w - left, w), red);
            p.fillRect(QRect(left, top + w, w, bottom - top - w), red);
            p.fillRect(QRect(right, top + w, w, bottom - top - w), red);
            p.restore();
            // The 10 % tint fills the box from (505, 30) to (705, 451), antialiased.
            p.fillRect(QRectF(QPointF(505, 30), QPointF(705, 451)), tint);
        }
        // Counts the pixels that differ in any channel and tracks the largest channel difference
        // over the whole image.
        int differing = 0;
        int worst = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                const QRgb a = drawn.pixel(x, y);
                const QRgb b = expected.pixel(x, y);
                const int d =
                    std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                              std::abs(qBlue(a) - qBlue(b))});
                differing += d > 0;
                worst = std::max(worst, d);
            }
        }
        // One fill step of an 8 % tint at most, on a few of the ellipse's edge pixels.
        QVERIFY2(worst <= 20, QByteArray::number(worst));
        // At most 8 differing pixels at ×1 and 16 at ×2.
        QVERIFY2(differing <= 8 * dpr, QByteArray::number(differing));
    }

    // Frames that keep the drawings' layer look as frames painted from nothing, on
    // every pixel grid; a moved drawing, a new view, a removed drawing and a move to a
    // screen of another scale are not served from a stale layer. Up to 8 levels of
    // difference: blending rounds differently through the layer, and a label lies over
    // its drawing's fills. (Labels lie over every drawing in the layer, so the planners
    // stand apart: the long one's ratio would otherwise cover the short one's line.)
    void keptLayerMatchesDirectPainting_data() {
        QTest::addColumn<double>("dpr");
        QTest::addColumn<double>("nextDpr");
        QTest::newRow("1, then 2") << 1.0 << 2.0;
        QTest::newRow("1.5, then 1") << 1.5 << 1.0;
        QTest::newRow("2, then 1.25") << 2.0 << 1.25;
    }

    void keptLayerMatchesDirectPainting() {
        QFETCH(double, dpr);
        QFETCH(double, nextDpr);
        CandleSeries candles;
        for (int i = 0; i < 80; ++i) {
            // Eighty flat one-minute candles.
            candles.push_back({1700000000 + i * 60LL, 100, 101, 99, 100, 1});
        }
        // One drawing of each tool, with assorted colours and widths, placed apart from one
        // another.
        std::vector<Drawing> drawings = {
            make(DrawingTool::TrendLine, {px(15, 30), px(95, 80)}, "#f0b90b", 1),
            make(DrawingTool::Ray, {px(105, 40), px(145, 60)}, "#26a69a", 3),
            make(DrawingTool::HLine, {px(5, 120.4)}, "#ef5350", 1),
            make(DrawingTool::VLine, {px(655, 0)}, "#ffffff", 2),
            make(DrawingTool::Fib, {px(205, 20), px(345, 200)}),
            make(DrawingTool::FibPd, {px(405, 20), px(545, 200)}),
            make(DrawingTool::Rect, {px(15, 250), px(85, 300)}, "#e91e63", 3),
            make(DrawingTool::Circle, {px(165, 290), px(205, 330)}, "#9c27b0", 1),
            make(DrawingTool::Gann, {px(235, 240), px(335, 340)}, "#ff9800", 2),
            make(DrawingTool::Pen, {px(365, 250), px(375, 280), px(385, 255), px(395, 310)}),
            make(DrawingTool::LongPos, {px(455, 300), px(545, 260)}),
            make(DrawingTool::ShortPos, {px(575, 360), px(645, 390)}),
            make(DrawingTool::Text, {px(605, 420)}),
        };
        // Each drawing gets a distinct id, d0 to d12, set before the first frame and kept for
        // every later frame.
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            drawings[i].id = "d" + std::to_string(i);
        }
        // The Gann box is selected, so its handles are part of every frame.
        drawings[8].selected = true;

        // One layer shared by every frame that passes it; frames given nullptr paint directly.
        DrawingLayer layer;
        // Paints one frame of list at the given view start and ratio onto a dark fill, with or
        // without the kept layer.
        const auto frame = [&](const std::vector<Drawing>& list, std::int64_t start,
                               DrawingLayer* kept, double ratio) {
            QImage image(static_cast<int>(surfaceWidth * ratio),
                         static_cast<int>(surfaceHeight * ratio), QImage::Format_RGB32);
            image.setDevicePixelRatio(ratio);
            image.fill(QColor(0x13, 0x17, 0x22));
            QPainter painter(&image);
            RenderContext rc = context(&painter, list, &candles);
            rc.view.start = start;
            rc.layer = kept;
            paintDrawings(rc);
            return image;
        };
        // Largest channel difference between the two images, compared over direct's size.
        const auto compare = [&](const QImage& kept, const QImage& direct) {
            int worst = 0;
            for (int y = 0; y < direct.height(); ++y) {
                for (int x = 0; x < direct.width(); ++x) {
                    const QColor a = kept.pixelColor(x, y);
                    const QColor b = direct.pixelColor(x, y);
                    const int d =
                        std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                                  std::abs(a.blue() - b.blue())});
                    worst = std::max(worst, d);
                }
            }
            return worst;
        };
        // Paints the same frame through the layer and directly. An empty byte array means a match
        // within 8; otherwise it holds the worst difference for the failure message.
        const auto matches = [&](std::int64_t start, double ratio) {
            const int worst = compare(frame(drawings, start, &layer, ratio),
                                      frame(drawings, start, nullptr, ratio));
            return worst <= 8 ? QByteArray() : QByteArray::number(worst);
        };

        const QImage direct = frame(drawings, 0, nullptr, dpr);
        // The first frame, through an empty layer, must equal direct painting exactly.
        QCOMPARE(compare(frame(drawings, 0, &layer, dpr), direct), 0);  // first: painted directly
        // Two more frames, which may now be served from the layer.
        for (int repeat = 0; repeat < 2; ++repeat) {
            const int worst = compare(frame(drawings, 0, &layer, dpr), direct);
            QVERIFY2(worst <= 8, QByteArray::number(worst));
        }
        // All drawings but at most one are held in the layer.
        QVERIFY(layer.layered() >= drawings.size() - 1);  // the text too where text is grey

        // Moves the rect, selects the Fib and removes the circle; two frames afterwards must still
        // match.
        drawings[6].points = {px(25, 260), px(95, 310)};
        drawings[4].selected = true;
        drawings.erase(drawings.begin() + 7);
        for (int repeat = 0; repeat < 2; ++repeat) {
            QCOMPARE(matches(0, dpr), QByteArray());
        }
        QVERIFY(layer.layered() >= drawings.size() - 1);
        // Shifting the view start by three bars, and then changing the ratio as well, must also
        // match.
        QCOMPARE(matches(3, dpr), QByteArray());
        QCOMPARE(matches(3, nextDpr), QByteArray());
    }

    // The layer is kept only while everything it was painted under stays the same:
    // each field of the view, each chart colour, the plot area, the price decimals and
    // the device transform.
    void anyChangeOfTheViewRepaintsTheLayer() {
        using Change = std::function<void(RenderContext&)>;
        // Each entry changes one input of the context. The change is applied afresh to each
        // changed frame's newly built context, so the view stays changed across those frames.
        std::vector<std::pair<QByteArray, Change>> changes = {
            {"view.barWidth", [](RenderContext& rc) { rc.view.barWidth *= 1.25; }},
            {"view.candleBodyWidth", [](RenderContext& rc) { rc.view.candleBodyWidth += 1; }},
            {"view.chartLeft", [](RenderContext& rc) { rc.view.chartLeft += 1; }},
            {"view.chartTop", [](RenderContext& rc) { rc.view.chartTop += 1; }},
            {"view.chartWidth", [](RenderContext& rc) { rc.view.chartWidth -= 1; }},
            {"view.chartHeight", [](RenderContext& rc) { rc.view.chartHeight -= 1; }},
            {"view.start", [](RenderContext& rc) { rc.view.start += 1; }},
            {"view.max", [](RenderContext& rc) { rc.view.max += 1; }},
            {"view.priceSpan", [](RenderContext& rc) { rc.view.priceSpan += 1; }},
            {"layout.chartWidth", [](RenderContext& rc) { rc.layout.chartWidth -= 10; }},
            {"priceDecimals", [](RenderContext& rc) { rc.priceDecimals += 1; }},
            {"device transform", [](RenderContext& rc) { rc.ctx->scale(1.25, 1.25); }},
        };
        using Colour = QColor style::ChartColors::*;
        // Every ChartColors member; each one gets a change that sets it to one fixed colour.
        const std::vector<std::pair<QByteArray, Colour>> colours = {
            {"bg", &style::ChartColors::bg},
            {"grid", &style::ChartColors::grid},
            {"axisBg", &style::ChartColors::axisBg},
            {"text", &style::ChartColors::text},
            {"textDim", &style::ChartColors::textDim},
            {"up", &style::ChartColors::up},
            {"down", &style::ChartColors::down},
            {"wickUp", &style::ChartColors::wickUp},
            {"wickDown", &style::ChartColors::wickDown},
            {"crosshair", &style::ChartColors::crosshair},
            {"crosshairLabel", &style::ChartColors::crosshairLabel},
            {"drawDefault", &style::ChartColors::drawDefault},
            {"accent", &style::ChartColors::accent},
            {"labelText", &style::ChartColors::labelText},
            {"handle", &style::ChartColors::handle},
            {"textBacking", &style::ChartColors::textBacking},
        };
        // Plain names rather than a structured binding: older compilers cannot capture one.
        for (const auto& entry : colours) {
            const auto colour = entry.second;
            // The member pointer is captured by value, so each lambda sets its own colour.
            changes.emplace_back("colors." + entry.first, [colour](RenderContext& rc) {
                rc.colors.*colour = QColor(0x12, 0x34, 0x56);
            });
        }

        // Three drawings with ids d0 to d2; each change below gets a fresh layer.
        std::vector<Drawing> drawings = {
            make(DrawingTool::TrendLine, {px(15, 30), px(95, 80)}),
            make(DrawingTool::Rect, {px(105, 250), px(185, 300)}),
            make(DrawingTool::Fib, {px(205, 20), px(345, 200)}),
        };
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            drawings[i].id = "d" + std::to_string(i);
        }
        QImage image(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
        for (const auto& entry : changes) {
            const auto& name = entry.first;
            const auto& change = entry.second;
            DrawingLayer layer;
            // Paints one frame into the shared image. With changed set, the change is applied to
            // this frame's context before painting.
            const auto frame = [&](bool changed) {
                QPainter painter(&image);
                RenderContext rc = context(&painter, drawings);
                rc.layer = &layer;
                if (changed) {
                    change(rc);
                }
                paintDrawings(rc);
            };
            // Two unchanged frames put all three drawings in the layer; a third unchanged frame
            // must not repaint it.
            frame(false);
            frame(false);
            QVERIFY2(layer.layered() == drawings.size(), name.constData());
            const std::uint64_t painted = layer.repaints();
            frame(false);
            QVERIFY2(layer.repaints() == painted, name.constData());
            // The frame that changes the view paints the drawings directly; the
            // image follows once the new view holds still.
            frame(true);
            QVERIFY2(layer.repaints() == painted && layer.layered() == 0, name.constData());
            // The second changed frame repaints the layer once, and all three drawings are held
            // again.
            frame(true);
            QVERIFY2(layer.repaints() == painted + 1, name.constData());
            QVERIFY2(layer.layered() == drawings.size(), name.constData());
        }
    }

    // A drawing that changes on every frame (dragged) leaves the layer once and is
    // painted over it; the others' image is not painted again for each move, and is
    // painted once more when the drawing holds still.
    void aDraggedDrawingLeavesTheLayerOnce() {
        std::vector<Drawing> drawings = {
            make(DrawingTool::TrendLine, {px(15, 30), px(95, 80)}),
            make(DrawingTool::Rect, {px(105, 250), px(185, 300)}),
            make(DrawingTool::HLine, {px(5, 120)}),
        };
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            drawings[i].id = "d" + std::to_string(i);
        }
        QImage image(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
        DrawingLayer layer;
        const auto frame = [&] {
            QPainter painter(&image);
            RenderContext rc = context(&painter, drawings);
            rc.layer = &layer;
            paintDrawings(rc);
        };
        // Two frames fill the layer with all three drawings.
        frame();
        frame();
        QCOMPARE(layer.layered(), 3u);
        const std::uint64_t painted = layer.repaints();
        for (int move = 1; move <= 5; ++move) {
            // Each move lowers the rect's second anchor by 3 in price, so the rect differs on
            // every frame and stays out of the layer.
            drawings[1].points[1].p -= 3;
            frame();
            QCOMPARE(layer.layered(), 2u);
        }
        // Five moves cost a single repaint of the others' image.
        QCOMPARE(layer.repaints(), painted + 1);
        frame();  // held still
        QCOMPARE(layer.layered(), 3u);
        // Holding still brings the rect back into the layer, with one more repaint.
        QCOMPARE(layer.repaints(), painted + 2);
    }

    // Paints a Fib reaching far outside the plot area, a text running past its right edge and a
    // level near the bottom. After the pass the painter must have no clip, its red 3-pixel pen and
    // full opacity. The price strip from x 730 and the time strip from y 472 must stay black,
    // sampled every third column.
    void passLeavesThePainterAsItFound() {
        QImage surface(surfaceWidth, surfaceHeight, QImage::Format_RGB32);
        surface.fill(Qt::black);
        QPainter painter(&surface);
        const QPen pen(Qt::red, 3);
        painter.setPen(pen);
        const Drawing fib = make(DrawingTool::Fib, {px(105, -100), px(725, 600)});
        Drawing text = make(DrawingTool::Text, {px(705, 480)});
        text.text = "far past the right edge";
        paintDrawings(context(&painter, {fib, text, make(DrawingTool::HLine, {px(5, 470)})}));
        QVERIFY(!painter.hasClipping());
        QCOMPARE(painter.pen(), pen);
        QCOMPARE(painter.opacity(), 1.0);
        painter.end();
        for (int x = 730; x < surfaceWidth; x += 3) {
            for (int y = 0; y < surfaceHeight; ++y) {
                QVERIFY(!painted(surface, x, y));
            }
        }
        for (int y = 472; y < surfaceHeight; ++y) {
            for (int x = 0; x < surfaceWidth; x += 3) {
                QVERIFY(!painted(surface, x, y));
            }
        }
    }
};

// Generates the main function that runs every private slot of TestDrawingPaint.
QTEST_MAIN(TestDrawingPaint)
#include "tst_drawing_paint.moc"
