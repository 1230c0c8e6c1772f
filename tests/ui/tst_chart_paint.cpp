// Frames rendered into images and read back at computed positions: colours where
// the geometry says they must be, and nothing where it must not be.
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <vector>

#include "core/data/format.h"
#include "views/chart/chart_paint.h"
#include "views/chart/paint_primitives.h"
#include "views/common/style.h"

using namespace kvale;

namespace {

constexpr std::int64_t t0 = 1709251200;  // 2024-03-01 00:00 UTC
constexpr double surfaceW = 800;
constexpr double surfaceH = 500;
const style::ChartColors palette;
const ChartLayout layout800 = computeLayout(surfaceW, surfaceH);
const double plotRight = layout800.right();
const double plotBottom = layout800.bottom();

// The rows of a test run once at each device pixel ratio in `ratios`.
void ratioRows(std::initializer_list<double> ratios) {
    QTest::addColumn<double>("dpr");
    for (const double dpr : ratios) {
        QTest::addRow("x%g", dpr) << dpr;
    }
}

Candle bar(std::int64_t i, double open, double high, double low, double close) {
    return {t0 + 60 * i, open, high, low, close, 0};
}

// Alternating rising and falling bars between 1900 and 1935.
CandleSeries zigzag(int n) {
    CandleSeries s;
    for (int i = 0; i < n; ++i) {
        const double base = 1900 + (i * 7) % 25;
        const bool up = i % 2 == 0;
        s.push_back(bar(i, up ? base : base + 8, base + 10, base - 2, up ? base + 8 : base));
    }
    return s;
}

struct Scene {
    CandleSeries candles;
    std::int64_t start = 0;
    std::int64_t end = -1;
    const std::vector<Trade>* trades = nullptr;
    std::optional<QPointF> crosshair;
    bool showGrid = true;
    std::optional<PriceRange> range;       // replaces the candles' range
    std::optional<std::int64_t> rightGap;  // replaces the usual empty slots
    int priceDecimals = 2;
};

struct Rendered {
    QImage image;
    RenderContext rc;  // ctx is gone once rendered
};

RenderContext contextFor(const Scene& s) {
    const ChartFrame f = computeChartFrame(surfaceW, surfaceH, s.candles, s.start, s.end, {});
    RenderContext rc;
    rc.takeFrame(f);
    rc.priceRange = s.range.value_or(f.priceRange);
    if (s.range || s.rightGap) {
        rc.view = buildViewMap(f.layout, f.visibleStart, f.visibleEnd, rc.priceRange,
                               s.rightGap.value_or(rightGapFor(s.end - s.start + 1)));
        rc.priceTicks = priceTicksFor(rc.priceRange, rc.layout);
    }
    rc.candles = &s.candles;
    rc.showGrid = s.showGrid;
    rc.trades = s.trades;
    rc.priceDecimals = s.priceDecimals;
    if (s.crosshair) {
        const double x = s.crosshair->x();
        const double y = s.crosshair->y();
        rc.crosshair = CrosshairPoint{x, y, rc.view.xToIndex(x), rc.view.yToPrice(y)};
    }
    return rc;
}

QImage blankImage(double dpr) {
    QImage image(static_cast<int>(surfaceW * dpr), static_cast<int>(surfaceH * dpr),
                 QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::black);
    return image;
}

Rendered render(const Scene& s, double dpr = 1) {
    Rendered out{blankImage(dpr), contextFor(s)};
    QPainter painter(&out.image);
    out.rc.ctx = &painter;
    paintChart(out.rc);
    out.rc.ctx = nullptr;
    return out;
}

QColor at(const QImage& image, double x, double y) {
    return image.pixelColor(static_cast<int>(std::floor(x)), static_cast<int>(std::floor(y)));
}

bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QByteArray describe(const QColor& c) {
    return c.name().toLatin1();
}

// How much of `fg` over `bg` a pixel holds (0 … 1), or -1 when the pixel is not a
// blend of those two colours.
double coverage(const QColor& px, const QColor& bg, const QColor& fg) {
    const double d[3] = {double(fg.red() - bg.red()), double(fg.green() - bg.green()),
                         double(fg.blue() - bg.blue())};
    const double p[3] = {double(px.red() - bg.red()), double(px.green() - bg.green()),
                         double(px.blue() - bg.blue())};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    const double t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / len2;
    double off = 0;
    for (int k = 0; k < 3; ++k) {
        off += std::abs(p[k] - t * d[k]);
    }
    return off > 8 ? -1 : t;
}

// Coverage of `fg` summed down one pixel column around y: the painted height there.
double paintedHeight(const QImage& image, double x, double y, const QColor& fg) {
    double sum = 0;
    const int col = static_cast<int>(std::floor(x));
    for (int row = static_cast<int>(std::floor(y)) - 3; row <= static_cast<int>(y) + 3; ++row) {
        const double c = coverage(image.pixelColor(col, row), palette.bg, fg);
        if (c < 0) {
            return -1;
        }
        sum += c;
    }
    return sum;
}

// The strongest share of `fg` over the background in the rows around y; a zone's
// faint tint stays far below 0.1.
double peak(const QImage& image, double x, double y, const QColor& fg) {
    const QColor bg = palette.bg;
    const double d[3] = {double(fg.red() - bg.red()), double(fg.green() - bg.green()),
                         double(fg.blue() - bg.blue())};
    const double len2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    double best = 0;
    for (int row = static_cast<int>(std::floor(y)) - 2; row <= static_cast<int>(y) + 2; ++row) {
        const QColor px = image.pixelColor(static_cast<int>(std::floor(x)), row);
        const double t = ((px.red() - bg.red()) * d[0] + (px.green() - bg.green()) * d[1] +
                          (px.blue() - bg.blue()) * d[2]) /
                         len2;
        best = std::max(best, t);
    }
    return best;
}

bool regionIs(const QImage& image, const QRect& r, const QColor& color) {
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (image.pixelColor(x, y) != color) {
                return false;
            }
        }
    }
    return true;
}

// Whether `area` of the frame holds exactly `text` as the axis writes it at (x, y) on
// the axis background, and nothing else.
bool paintedAs(const Rendered& r, const QRect& area, const QString& text, double x, double y,
               TextAlign align, TextAnchor anchor) {
    QImage expected = r.image.copy();
    {
        QPainter p(&expected);
        p.fillRect(area, r.rc.colors.axisBg);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::TextAntialiasing);
        drawTextAt(p, TextFace(11), r.rc.colors.text, text, x, y, align, anchor);
    }
    return expected.copy(area) == r.image.copy(area);
}

Trade trade(TradeStatus status, std::int64_t entryBar, double entry, std::optional<double> sl,
            std::optional<double> tp) {
    Trade t;
    t.id = "t_test";
    t.status = status;
    t.entryTime = t0 + 60 * entryBar;
    t.entryPrice = entry;
    t.stopLoss = sl;
    t.takeProfit = tp;
    return t;
}

}  // namespace

class TestChartPaint : public QObject {
    Q_OBJECT

private slots:
    void bodiesTakeTheirDirectionsColour() {
        Scene s;
        s.candles = {bar(0, 1910, 1925, 1905, 1920), bar(1, 1920, 1925, 1905, 1910),
                     bar(2, 1917.3, 1917.3, 1917.3, 1917.3),
                     bar(3, 1913.001, 1913.001, 1913.001, 1913), bar(4, 1920, 1925, 1905, 1921)};
        s.end = 4;
        const Rendered r = render(s);
        const ViewMap& v = r.rc.view;
        // Right of the centre: clear of the wick and of the time tick's grid line.
        const double off = v.candleBodyWidth / 4;
        QCOMPARE(at(r.image, v.indexToX(0) + off, v.priceToY(1915)), palette.up);
        QCOMPARE(at(r.image, v.indexToX(1) + off, v.priceToY(1915)), palette.down);

        // A doji counts as rising; any body thinner than a pixel is painted one pixel high.
        struct Row {
            std::int64_t idx;
            double price;
            QColor color;
        };
        for (const Row& row : {Row{2, 1917.3, palette.up}, Row{3, 1913, palette.down}}) {
            const double h =
                paintedHeight(r.image, v.indexToX(row.idx) + off, v.priceToY(row.price), row.color);
            QVERIFY2(std::abs(h - 1) < 0.1, QByteArray::number(h));
        }
    }

    void gridFollowsTheSetting() {
        Scene s;
        s.candles = zigzag(30);
        s.end = 29;
        const Rendered on = render(s);
        s.showGrid = false;
        const Rendered off = render(s);

        const ViewMap& v = on.rc.view;
        // A price line over the empty slots, and a time line above the candles.
        const std::vector<double> ticks = niceTicks(on.rc.priceRange.min, on.rc.priceRange.max,
                                                    static_cast<int>(layout800.chartHeight / 50));
        QVERIFY(ticks.size() > 2);
        const double row = std::round(v.priceToY(ticks[1]));
        const double col = std::round(v.indexToX(0));
        const QPointF samples[] = {{plotRight - 3, row}, {col, 2}};
        for (const QPointF& p : samples) {
            QCOMPARE(at(on.image, p.x(), p.y()), palette.grid);
            QCOMPARE(at(off.image, p.x(), p.y()), palette.bg);
        }
        // Axes are untouched by the setting.
        const QRect priceStrip(static_cast<int>(plotRight), 0, 70, static_cast<int>(surfaceH));
        const QRect timeStrip(0, static_cast<int>(plotBottom), static_cast<int>(surfaceW), 28);
        QCOMPARE(on.image.copy(priceStrip), off.image.copy(priceStrip));
        QCOMPARE(on.image.copy(timeStrip), off.image.copy(timeStrip));
    }

    void linesAreWholeDevicePixels_data() { ratioRows({1.0, 1.25, 1.5, 2.0}); }

    // Grid, separators, the crosshair and trade levels are lines of whole device pixels
    // at every ratio: across each line there is a run of exactly floor(ratio) (at least
    // one; the nearest to 1.5 pixels for a level) pixels of its colour, and every pixel
    // beside it is one of the solid colours around it, never a blend.
    void linesAreWholeDevicePixels() {
        QFETCH(double, dpr);
        Scene s;
        s.candles = zigzag(30);
        s.end = 29;
        const double crossX = plotRight - 10;
        const double crossY = 20;
        s.crosshair = QPointF(crossX, crossY);
        const Rendered r = render(s, dpr);
        const ViewMap& v = r.rc.view;
        const std::vector<double> ticks = niceTicks(r.rc.priceRange.min, r.rc.priceRange.max,
                                                    static_cast<int>(layout800.chartHeight / 50));
        QVERIFY(ticks.size() > 2);
        const int width = std::max(1, static_cast<int>(std::floor(dpr)));

        struct Line {
            const char* name;
            bool vertical;  // a vertical line is crossed along a device row
            double along;   // the logical coordinate along the line where it is crossed
            double centre;  // the logical coordinate of the line's middle
            QColor color;
        };
        // The dashes of the crosshair start at the plot's top and left edges, 4 on 4 off.
        const double inDash = 8 * std::floor((plotRight - 40) / 8) + 2;
        const Line lines[] = {
            {"price grid", false, plotRight - 3, roundHalfUp(v.priceToY(ticks[1])) + 0.5,
             palette.grid},
            {"time grid", true, 2, roundHalfUp(v.indexToX(0)) + 0.5, palette.grid},
            {"price strip separator", true, plotBottom - 3, plotRight + 0.5, palette.grid},
            {"time strip separator", false, plotRight - 3, plotBottom + 0.5, palette.grid},
            {"crosshair across", false, inDash, crossY + 0.5, palette.crosshair},
            {"crosshair down", true, 2, crossX + 0.5, palette.crosshair},
        };
        const QColor solids[] = {palette.bg, palette.axisBg, palette.grid, palette.crosshair};
        for (const Line& line : lines) {
            const int fixed = static_cast<int>(std::floor(line.along * dpr));
            const int middle = static_cast<int>(std::floor(line.centre * dpr));
            int run = 0;
            for (int d = middle - 4; d <= middle + 4; ++d) {
                const QColor px =
                    line.vertical ? r.image.pixelColor(d, fixed) : r.image.pixelColor(fixed, d);
                QVERIFY2(std::find(std::begin(solids), std::end(solids), px) != std::end(solids),
                         QByteArray(QByteArray(line.name) + " blended at " + QByteArray::number(d) +
                                    ": " + describe(px)));
                run += px == line.color ? 1 : 0;
            }
            QVERIFY2(run == width, QByteArray(QByteArray(line.name) + " is " +
                                              QByteArray::number(run) + " device pixels wide"));
        }

        // A trade's level line, 1.5 pixels wide, is as many whole device rows as come
        // nearest, at every ratio, as the other lines are.
        Scene t;
        t.candles = zigzag(30);
        t.end = 29;
        t.range = PriceRange{1890, 1960};
        const std::vector<Trade> trades{trade(TradeStatus::Open, 10, 1950, {}, {})};
        t.trades = &trades;
        const Rendered tr = render(t, dpr);
        const double y = tr.rc.view.priceToY(1950);
        const int column = static_cast<int>(std::floor((tr.rc.view.indexToX(10) + 2) * dpr));
        const int middle = static_cast<int>(std::floor(y * dpr));
        int run = 0;
        for (int d = middle - 4; d <= middle + 4; ++d) {
            const QColor px = tr.image.pixelColor(column, d);
            QVERIFY2(px == palette.bg || px == palette.accent || px == palette.grid,
                     QByteArray("level line blended: " + describe(px)));
            run += px == palette.accent ? 1 : 0;
        }
        QCOMPARE(run, static_cast<int>(roundHalfUp(1.5 * dpr)));
    }

    // The zones of active trades are laid under everything as opaque cells: each pixel
    // is the background with every zone over it blended in order, as a faint fill of
    // each zone over the background would leave it, at every pixel ratio, overlaps
    // included; and a candle inside a zone keeps its own colour.
    void tradeZonesAreTheirTintsOverTheBackground_data() { ratioRows({1.0, 1.25, 2.0}); }

    void tradeZonesAreTheirTintsOverTheBackground() {
        QFETCH(double, dpr);
        Scene s;
        s.candles = zigzag(40);
        s.end = 39;
        Trade shortPending = trade(TradeStatus::Pending, 12, 1925, 1932, 1905);
        shortPending.side = TradeSide::Short;
        // Overlapping zones, one reaching beyond the plot, and a closed trade (no zone).
        const std::vector<Trade> trades{trade(TradeStatus::Open, 3, 1915, 1905, 1930), shortPending,
                                        trade(TradeStatus::Open, 20, 1920, 1.0e6, 1940),
                                        trade(TradeStatus::ClosedTp, 5, 1910, 1900, 1920)};
        s.trades = &trades;
        RenderContext rc = contextFor(s);

        QImage zoned = blankImage(dpr);
        QImage blended = blankImage(dpr);
        {
            QPainter painter(&zoned);
            rc.ctx = &painter;
            paintBackground(rc);
            paintTradeZones(rc);
        }
        {
            QPainter painter(&blended);
            rc.ctx = &painter;
            paintBackground(rc);
            painter.setRenderHint(QPainter::Antialiasing, false);
            const DeviceGrid g(painter);
            painter.setClipRect(g.snapped(QRectF(rc.layout.chartLeft, rc.layout.chartTop,
                                                 rc.layout.chartWidth, rc.layout.chartHeight)));
            for (const Trade& t : trades) {
                if (t.status != TradeStatus::Open && t.status != TradeStatus::Pending) {
                    continue;
                }
                const double x1 = rc.view.indexToX(static_cast<double>(t.entryTime - t0) / 60);
                const double x2 = rc.view.indexToX(39);
                const double yE = rc.view.priceToY(t.entryPrice);
                for (const auto& [level, color] :
                     {std::pair{*t.stopLoss, palette.down}, std::pair{*t.takeProfit, palette.up}}) {
                    const double y = std::clamp(rc.view.priceToY(level), -10.0, surfaceH + 10);
                    const QRectF zone(QPointF(x1, std::min(y, yE)), QPointF(x2, std::max(y, yE)));
                    painter.fillRect(g.snapped(zone), style::withAlpha(color, 0.06));
                }
            }
        }
        rc.ctx = nullptr;
        int worst = 0;
        int tinted = 0;
        for (int y = 0; y < zoned.height(); ++y) {
            for (int x = 0; x < zoned.width(); ++x) {
                const QColor a = zoned.pixelColor(x, y);
                const QColor b = blended.pixelColor(x, y);
                worst = std::max({worst, std::abs(a.red() - b.red()),
                                  std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
                tinted += a != palette.bg ? 1 : 0;
            }
        }
        QVERIFY(tinted > 1000);
        QVERIFY2(worst <= 1, QByteArray::number(worst));

        // Over the whole frame the zone lies under the candles.
        const Rendered r = render(s, dpr);
        const Candle& c = s.candles[21];
        const double mid = (c.open + c.close) / 2;
        QVERIFY(mid > 1920 && mid < 1940);  // inside the last trade's reward zone
        const QColor body =
            at(r.image, r.rc.view.indexToX(21) * dpr, r.rc.view.priceToY(mid) * dpr);
        QVERIFY2(near(body, c.close >= c.open ? palette.up : palette.down, 1), describe(body));
    }

    // Copies of a text handed over as one run paint what one draw a copy paints, in
    // order: the outlined mark of a closed trade, at every pixel ratio.
    void textCopiesPaintAsOneDrawEach_data() { ratioRows({1.0, 1.25, 2.0}); }

    void textCopiesPaintAsOneDrawEach() {
        QFETCH(double, dpr);
        const TextFace face(10, QFont::Bold);
        const QPointF ring[] = {{-1, 0},  {1, 0},  {0, -1}, {0, 1},
                                {-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        // 0: the ground alone, 1: a draw a copy, 2: the copies at once.
        const auto paint = [&](int how) {
            QImage image = blankImage(dpr);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.setRenderHint(QPainter::TextAntialiasing);
            p.fillRect(QRectF(0, 0, surfaceW, surfaceH), palette.up);
            for (const double x : {100.0, 200.3, 300.5, 400.75}) {
                if (how == 2) {
                    drawTextCopiesAt(p, face, palette.bg, QStringLiteral("TP HIT"), x, 50.4,
                                     TextAlign::Center, TextAnchor::Middle, ring);
                } else if (how == 1) {
                    for (const QPointF& d : ring) {
                        drawTextAt(p, face, palette.bg, QStringLiteral("TP HIT"), x + d.x(),
                                   50.4 + d.y(), TextAlign::Center, TextAnchor::Middle);
                    }
                }
            }
            p.end();
            return image;
        };
        const QImage apart = paint(1);
        QVERIFY(apart != paint(0));
        QCOMPARE(paint(2), apart);
    }

    void tradeOverlayStaysInThePlotArea() {
        // The replay stands at bar 29 of 40; the closed trade lies after it, so its
        // label starts a few pixels left of the price strip.
        Scene s;
        s.candles = zigzag(40);
        s.end = 29;
        Trade late = trade(TradeStatus::ClosedTp, 34, 1920, 1910, 1930);
        late.exitTime = t0 + 60 * 38;
        late.exitPrice = 1930;
        Trade wide = trade(TradeStatus::Open, 3, 1915, 1.0e6, -1.0e6);
        Trade zeroStop = trade(TradeStatus::Pending, 5, 1925, 0.0, 1930);
        zeroStop.side = TradeSide::Short;
        const std::vector<Trade> trades{late, wide, zeroStop};
        s.trades = &trades;

        RenderContext rc = contextFor(s);
        QVERIFY(rc.view.indexToX(34) + 4 > plotRight - 30);
        QImage image = blankImage(1);
        {
            QPainter painter(&image);
            rc.ctx = &painter;
            paintBackground(rc);
            paintTrades(rc);
        }
        const QColor bg = palette.bg;
        QVERIFY(regionIs(
            image, QRect(static_cast<int>(plotRight), 0, 70, static_cast<int>(surfaceH)), bg));
        QVERIFY(regionIs(
            image, QRect(0, static_cast<int>(plotBottom), static_cast<int>(surfaceW), 28), bg));
        QVERIFY(!regionIs(
            image, QRect(0, 0, static_cast<int>(plotRight), static_cast<int>(plotBottom)), bg));
    }

    void cancelledTradesLeaveNoTrace() {
        Scene s;
        s.candles = zigzag(30);
        s.end = 29;
        s.crosshair = QPointF(200, 150);
        const QImage none = render(s).image;
        const std::vector<Trade> empty;
        s.trades = &empty;
        QCOMPARE(render(s).image, none);
        const std::vector<Trade> cancelled{trade(TradeStatus::Cancelled, 3, 1915, 1905, 1930),
                                           trade(TradeStatus::Cancelled, 20, 1925, 1935, 1910)};
        s.trades = &cancelled;
        QCOMPARE(render(s).image, none);
    }

    void tradeGroupsDifferInDashesZonesAndMarks_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("entryBar");
        QTest::addColumn<qint64>("lineStartBar");
        QTest::addRow("open") << int(TradeStatus::Open) << qint64(2) << qint64(2);
        QTest::addRow("pending, entry after every bar")
            << int(TradeStatus::Pending) << qint64(99) << qint64(0);
        QTest::addRow("closed by take-profit")
            << int(TradeStatus::ClosedTp) << qint64(2) << qint64(2);
    }

    void tradeGroupsDifferInDashesZonesAndMarks() {
        QFETCH(int, status);
        QFETCH(qint64, entryBar);
        QFETCH(qint64, lineStartBar);
        const bool active = status != int(TradeStatus::ClosedTp);
        // Candles low in the plot, the trade above them on an empty background.
        Scene s;
        s.candles = zigzag(30);
        for (Candle& c : s.candles) {
            c = {c.time, 1900, 1901, 1899, 1900.5, 0};
        }
        s.end = 29;
        s.showGrid = false;
        s.range = PriceRange{1890, 1960};
        Trade t = trade(static_cast<TradeStatus>(status), entryBar, 1930, 1920, 1950);
        if (!active) {
            t.exitTime = t0 + 60 * 20;
            t.exitPrice = 1950;
        }
        const std::vector<Trade> trades{t};
        s.trades = &trades;
        const Rendered r = render(s);
        const ViewMap& v = r.rc.view;
        const double x1 = v.indexToX(static_cast<double>(lineStartBar));
        const double x2 = v.indexToX(active ? 29.0 : 20.0);
        const QColor bg = palette.bg;

        // Dashes in pixels from x1: entry 6 on 4 off (active) or 3 on 3 off (closed),
        // levels 4/4 or 2/2.
        const double yE = v.priceToY(1930);
        const double yS = v.priceToY(1920);
        QVERIFY(peak(r.image, x1 + 1, yE, style::accent) > 0.6);
        const bool entryAt7 = peak(r.image, x1 + 7.5, yE, style::accent) > 0.6;
        const bool stopAt5 = peak(r.image, std::floor(x1 + 5), yS, palette.down) > 0.6;
        QCOMPARE(entryAt7, !active);
        QCOMPARE(stopAt5, !active);
        QVERIFY(peak(r.image, x1 + (active ? 7.5 : 4.5), yE, style::accent) < 0.1);
        if (!active) {
            // Lines of 1.5 px are two whole rows at this ratio (zones would tint the
            // background of active ones).
            const double h = paintedHeight(r.image, x1 + 1, yE, style::accent);
            QVERIFY2(std::abs(h - 2) < 0.15, QByteArray::number(h));
        }

        // Zones tint only active trades, 6 % of the level's colour.
        const double xm = (x1 + x2) / 2;
        const auto tint = [&](const QColor& c) {
            const QColor z = c;
            return QColor::fromRgbF(0.94f * bg.redF() + 0.06f * z.redF(),
                                    0.94f * bg.greenF() + 0.06f * z.greenF(),
                                    0.94f * bg.blueF() + 0.06f * z.blueF());
        };
        const QColor risk = at(r.image, xm, v.priceToY(1925));
        const QColor reward = at(r.image, xm, v.priceToY(1945));
        QVERIFY2(near(risk, active ? tint(palette.down) : bg), describe(risk));
        QVERIFY2(near(reward, active ? tint(palette.up) : bg), describe(reward));

        // "TP HIT" halfway between entry and exit, in the take-profit colour.
        int markPixels = 0;
        const double ym = (v.priceToY(1930) + v.priceToY(1950)) / 2;
        for (int y = int(ym) - 5; y <= int(ym) + 5; ++y) {
            for (int x = int(xm) - 25; x <= int(xm) + 25; ++x) {
                markPixels += near(r.image.pixelColor(x, y), palette.up, 40) ? 1 : 0;
            }
        }
        QCOMPARE(markPixels > 5, !active);
    }

    // Below 1D the first label of a new day reads its date. Minute bars from 23:00 on
    // 1 March; midnight is bar 60.
    void timeAxisPutsDatesWhereDaysChange_data() {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QStringList>("first");
        // Ten bars: every bar a tick, the first one far enough from the left to be shown.
        QTest::newRow("window starts on a new day")
            << qint64(60) << qint64(69)
            << QStringList{QStringLiteral("2 Mar"), QStringLiteral("00:01"),
                           QStringLiteral("00:02")};
        QTest::newRow("series starts the window: no day before it")
            << qint64(0) << qint64(9)
            << QStringList{QStringLiteral("23:00"), QStringLiteral("23:01"),
                           QStringLiteral("23:02")};
        // 120 bars: a tick every 10; midnight's falls in the left margin and is left out,
        // so the next label carries the date.
        QTest::newRow("the day's first label left out")
            << qint64(60) << qint64(179)
            << QStringList{QStringLiteral("2 Mar"), QStringLiteral("00:20"),
                           QStringLiteral("00:30")};
        QTest::newRow("a day begins inside the window")
            << qint64(30) << qint64(149)
            << QStringList{QStringLiteral("23:40"), QStringLiteral("23:50"),
                           QStringLiteral("2 Mar")};
    }

    void timeAxisPutsDatesWhereDaysChange() {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QStringList, first);
        Scene s;
        for (std::int64_t i = 0; i < 180; ++i) {
            s.candles.push_back({t0 + 23 * 3600 + 60 * i, 1900, 1901, 1899, 1900.5, 0});
        }
        s.start = start;
        s.end = end;
        const RenderContext rc = contextFor(s);
        const auto labels =
            timeAxisLabels(rc, [](const QString& text) { return 7.0 * text.size(); });
        QStringList texts;
        for (std::size_t i = 0; i < labels.size() && i < 3; ++i) {
            texts << labels[i].text;
        }
        QCOMPARE(texts, first);
    }

    void lastPriceBoxCoversTheAxisLabel() {
        Scene s;
        s.candles = zigzag(20);
        s.candles.push_back(bar(20, 1905, 1912, 1903, 1910));
        s.end = 20;
        const Rendered plain = render(s);
        const double y = plain.rc.view.priceToY(1910);
        const std::vector<double> ticks =
            niceTicks(plain.rc.priceRange.min, plain.rc.priceRange.max,
                      static_cast<int>(layout800.chartHeight / 50));
        QVERIFY(std::find(ticks.begin(), ticks.end(), 1910.0) != ticks.end());
        QCOMPARE(at(plain.image, plotRight + 2, y), palette.up);
        // The close is written in white over the box.
        int white = 0;
        for (int row = int(y) - 5; row <= int(y) + 5; ++row) {
            for (int col = int(plotRight) + 6; col < int(plotRight) + 60; ++col) {
                white += near(plain.image.pixelColor(col, row), style::white, 30) ? 1 : 0;
            }
        }
        QVERIFY(white > 10);

        // The crosshair's price label lies over both.
        s.crosshair = QPointF(300, y);
        QCOMPARE(at(render(s).image, plotRight + 2, y), palette.crosshairLabel);
    }

    void crosshairLabelsStayOnTheSurface_data() {
        QTest::addColumn<int>("bars");
        QTest::addColumn<QPointF>("pointer");
        QTest::addColumn<QList<QPointF>>("labelBox");
        QTest::addColumn<QList<QPointF>>("noLabel");
        QTest::addRow("left edge: box from -10 to 70")
            << 40 << QPointF(5, 100)
            << QList<QPointF>{{1, plotBottom + 3}, {69, plotBottom + 3}, {plotRight + 2, 100}}
            << QList<QPointF>{{71, plotBottom + 3}};
        QTest::addRow("empty slot with a later bar: box centred at plotRight - 30")
            << 40 << QPointF(plotRight - 5, 100)
            << QList<QPointF>{{plotRight - 69, plotBottom + 3}, {plotRight + 9, plotBottom + 3}}
            << QList<QPointF>{{plotRight - 71, plotBottom + 3}, {plotRight + 11, plotBottom + 3}};
        QTest::addRow("beyond the series: no time label")
            << 30 << QPointF(plotRight - 5, 100) << QList<QPointF>{{plotRight + 2, 100}}
            << QList<QPointF>{{plotRight - 30, plotBottom + 3}, {plotRight + 5, plotBottom + 3}};
        QTest::addRow("at the top edge: price box whole below it")
            << 40 << QPointF(300, 1) << QList<QPointF>{{plotRight + 2, 1}, {plotRight + 2, 16}}
            << QList<QPointF>{{plotRight + 2, 24}};
        QTest::addRow("over the time strip: price box at the plot's bottom")
            << 40 << QPointF(300, plotBottom + 10)
            << QList<QPointF>{{plotRight + 2, plotBottom - 8}, {plotRight + 2, plotBottom + 8}}
            << QList<QPointF>{{plotRight + 2, plotBottom - 10}, {plotRight + 2, plotBottom + 10}};
    }

    void crosshairLabelsStayOnTheSurface() {
        QFETCH(int, bars);
        QFETCH(QPointF, pointer);
        QFETCH(QList<QPointF>, labelBox);
        QFETCH(QList<QPointF>, noLabel);
        Scene s;
        s.candles = zigzag(bars);
        s.end = 29;
        s.crosshair = pointer;
        const QImage image = render(s).image;
        for (const QPointF& p : labelBox) {
            QVERIFY2(at(image, p.x(), p.y()) == palette.crosshairLabel,
                     describe(at(image, p.x(), p.y())));
        }
        for (const QPointF& p : noLabel) {
            QVERIFY2(at(image, p.x(), p.y()) == palette.axisBg, describe(at(image, p.x(), p.y())));
        }
    }

    void timeLabelsSkipTheEnds() {
        // Without empty slots the last tick lands within 20 px of the price strip.
        Scene s;
        s.candles = zigzag(31);
        s.end = 30;
        s.rightGap = 0;
        const Rendered r = render(s);
        const ViewMap& v = r.rc.view;
        const std::vector<TimeTick> ticks = timeTicks(s.candles, 0, 30, layout800);
        QVERIFY(ticks.front().idx == 0 && ticks.back().idx == 30);
        QVERIFY(v.indexToX(0) < 20);
        QVERIFY(v.indexToX(30) > plotRight - 20);

        const QColor axisBg = palette.axisBg;
        const auto labelled = [&](double x) {
            const QRect around(int(x) - 18, int(plotBottom) + 6, 36, 16);
            return !regionIs(
                r.image, around.intersected(QRect(0, 0, int(plotRight), int(surfaceH))), axisBg);
        };
        QVERIFY(!labelled(v.indexToX(0)));
        QVERIFY(!labelled(v.indexToX(30)));
        QVERIFY(labelled(v.indexToX(3)));
        QVERIFY(labelled(v.indexToX(27)));
        // The grid lines of skipped ticks are still there.
        for (double idx : {0.0, 30.0}) {
            QCOMPARE(at(r.image, std::round(v.indexToX(idx)), 2), palette.grid);
        }
    }

    // A five-decimal series: each axis label is its price with five decimals, so no two
    // read alike (with two they would all read "1.09" or "1.08").
    void fiveDecimalAxisLabelsReadTheirPrices() {
        Scene s;
        for (int i = 0; i < 60; ++i) {
            const double base = 1.085 + 0.00001 * ((i * 7) % 25);
            s.candles.push_back(bar(i, base, base + 0.0001, base - 0.00002, base + 0.00005));
        }
        s.end = 59;
        s.priceDecimals = 5;
        const Rendered r = render(s);
        const double closeY = r.rc.view.priceToY(s.candles.back().close);
        int checked = 0;
        QStringList texts;
        for (double v : niceTicks(r.rc.priceRange.min, r.rc.priceRange.max,
                                  static_cast<int>(layout800.chartHeight / 50))) {
            const double y = r.rc.view.priceToY(v);
            if (y - 8 < layout800.chartTop || y + 8 > plotBottom || std::abs(y - closeY) < 20) {
                continue;  // cut at an edge or under the last price's box
            }
            const QString text = QString::fromStdString(formatPrice(v, 5));
            QVERIFY2(paintedAs(r, QRect(int(plotRight) + 1, int(y) - 8, 69, 17), text,
                               plotRight + 6, y, TextAlign::Left, TextAnchor::Middle),
                     qPrintable(text));
            texts << text;
            ++checked;
        }
        QVERIFY(checked >= 4);
        texts.removeDuplicates();
        QCOMPARE(texts.size(), checked);
    }

    // Two days of one-minute bars: the first tick of the new day reads its date, the
    // others their times.
    void dayLabelsWhereDaysChange() {
        Scene s;
        for (int i = 0; i < 120; ++i) {
            s.candles.push_back({t0 + 23 * 3600 + 60 * i, 1900, 1910, 1890, 1905, 0});
        }
        s.end = 119;
        const Rendered r = render(s);
        const std::vector<TimeTick> ticks = timeTicks(s.candles, 0, 119, layout800);
        QCOMPARE(ticks.at(6).idx, 60);  // 2 Mar 00:00
        const struct {
            std::int64_t idx;
            const char* text;
        } labels[] = {{50, "23:50"}, {60, "2 Mar"}, {70, "00:10"}, {110, "00:50"}};
        for (const auto& l : labels) {
            const double x = r.rc.view.indexToX(static_cast<double>(l.idx));
            QVERIFY2(paintedAs(r, QRect(int(x) - 24, int(plotBottom) + 2, 48, 24),
                               QString::fromLatin1(l.text), x, plotBottom + 8, TextAlign::Center,
                               TextAnchor::Top),
                     l.text);
        }
    }

    void labelsSitOnTheirEmBoxes() {
        // Digits fill most of the em box above the baseline, so their ink is centred
        // within a pixel or two of the box's middle; a label placed by its baseline or
        // by its top would be 4 to 6 px off.
        Scene s;
        s.candles = zigzag(30);
        s.end = 29;
        const Rendered r = render(s);
        const QColor axisBg = palette.axisBg;
        const auto inkRows = [&](int x0, int x1, int y0, int y1) {
            int first = -1;
            int last = -1;
            for (int y = y0; y <= y1; ++y) {
                for (int x = x0; x <= x1; ++x) {
                    if (r.image.pixelColor(x, y) != axisBg) {
                        first = first < 0 ? y : first;
                        last = y;
                        break;
                    }
                }
            }
            return std::pair{first, last};
        };
        const double y = r.rc.view.priceToY(1915);  // a tick, clear of the last price
        const auto [top, bottom] =
            inkRows(int(plotRight) + 6, int(plotRight) + 66, int(y) - 10, int(y) + 10);
        QVERIFY(top > 0);
        const double middle = (top + bottom + 1) / 2.0;
        QVERIFY2(std::abs(middle - y) <= 2, QByteArray::number(middle - y));

        const double x = r.rc.view.indexToX(3);
        const auto [timeTop, timeBottom] =
            inkRows(int(x) - 20, int(x) + 20, int(plotBottom) + 2, int(plotBottom) + 27);
        QVERIFY(timeBottom > timeTop);
        QVERIFY2(timeTop >= plotBottom + 8 - 1 && timeTop <= plotBottom + 8 + 3,
                 QByteArray::number(timeTop - plotBottom));
    }

    // Labels go out as glyph runs on the raster engine; they must be the very pixels
    // the text engine paints for the same string, including text it has to shape.
    void labelsPaintAsTheirText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("px");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::newRow("price") << QStringLiteral("1915.25") << 11 << false << 10.3 << 20.7;
        QTest::newRow("mark") << QStringLiteral("SL HIT") << 10 << true << 4.0 << 12.5;
        QTest::newRow("punctuation")
            << QStringLiteral("plotRight:plotRight 1:2.5 / 50.0%") << 9 << false << 0.55 << 17.25;
        QTest::newRow("time") << QStringLiteral("Mar 1 12:30") << 10 << false << 7.8 << 9.1;
        QTest::newRow("shaped") << QStringLiteral("1\u00a0915 \u20ac") << 11 << false << 3.3
                                << 15.0;
    }

    void labelsPaintAsTheirText() {
        QFETCH(QString, text);
        QFETCH(int, px);
        QFETCH(bool, bold);
        QFETCH(double, x);
        QFETCH(double, y);
        const TextFace face(px, bold ? QFont::Bold : QFont::Normal);
        QCOMPARE(face.width(text), face.metrics.horizontalAdvance(text));
        const auto paint = [&](bool asText) {
            QImage image(160, 32, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            p.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
            if (asText) {
                p.setFont(face.font);
                p.setPen(style::white);
                p.drawText(QPointF(x, y - px / 2.0 + face.emAscent), text);
            } else {
                drawTextAt(p, face, style::white, text, x, y, TextAlign::Left, TextAnchor::Middle);
            }
            return image;
        };
        QCOMPARE(paint(false), paint(true));
    }

    // Boxes go aliased when on whole pixels and in bands when translucent; either way
    // the pixels are those of one antialiased fillRect, seams between bands included.
    void boxesPaintAsOneFill_data() {
        QTest::addColumn<QRectF>("box");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<double>("dpr");
        const QRectF onPixels(10, 5, 40, 300);
        const QRectF between(10.3, 5.6, 40.45, 300.2);
        for (const double dpr : {1.0, 2.0}) {
            const QByteArray ratio = dpr == 1 ? QByteArrayLiteral("x1") : QByteArrayLiteral("x2");
            QTest::addRow("translucent on pixels %s", ratio.constData()) << onPixels << 20 << dpr;
            QTest::addRow("translucent between pixels %s", ratio.constData())
                << between << 20 << dpr;
            QTest::addRow("opaque on pixels %s", ratio.constData()) << onPixels << 255 << dpr;
            QTest::addRow("opaque between pixels %s", ratio.constData()) << between << 255 << dpr;
            QTest::addRow("flat translucent %s", ratio.constData())
                << QRectF(3.5, 40.2, 120, 0.6) << 90 << dpr;
        }
    }

    void boxesPaintAsOneFill() {
        QFETCH(QRectF, box);
        QFETCH(int, alpha);
        QFETCH(double, dpr);
        const QColor color(0x26, 0xa6, 0x9a, alpha);
        bool keptHint = false;
        const auto paint = [&](bool banded) {
            QImage image(static_cast<int>(64 * dpr), static_cast<int>(320 * dpr),
                         QImage::Format_ARGB32_Premultiplied);
            image.setDevicePixelRatio(dpr);
            image.fill(Qt::black);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            if (banded) {
                fillBox(p, box, color);
                keptHint = p.testRenderHint(QPainter::Antialiasing);
            } else {
                p.fillRect(box, color);
            }
            return image;
        };
        QCOMPARE(paint(true), paint(false));
        QVERIFY(keptHint);
    }

    void doubleRatioPaintsTheSameFrameScaled() {
        Scene s;
        s.candles = zigzag(60);
        s.end = 59;
        s.crosshair = QPointF(333, 222);
        const std::vector<Trade> trades{trade(TradeStatus::Open, 10, 1915, 1905, 1930)};
        s.trades = &trades;
        const QImage one = render(s, 1).image;
        const QImage two = render(s, 2).image;
        QCOMPARE(two.size(), one.size() * 2);

        // Averaged back to logical pixels the frames agree but for edge and glyph detail,
        // and the trade's levels: whole device rows at each ratio, two at 1 and three at 2.
        double diff = 0;
        for (int y = 0; y < one.height(); ++y) {
            for (int x = 0; x < one.width(); ++x) {
                const QRgb a = two.pixel(2 * x, 2 * y), b = two.pixel(2 * x + 1, 2 * y);
                const QRgb c = two.pixel(2 * x, 2 * y + 1), d = two.pixel(2 * x + 1, 2 * y + 1);
                const QRgb o = one.pixel(x, y);
                diff +=
                    std::abs((qRed(a) + qRed(b) + qRed(c) + qRed(d)) / 4.0 - qRed(o)) +
                    std::abs((qGreen(a) + qGreen(b) + qGreen(c) + qGreen(d)) / 4.0 - qGreen(o)) +
                    std::abs((qBlue(a) + qBlue(b) + qBlue(c) + qBlue(d)) / 4.0 - qBlue(o));
            }
        }
        const double mean = diff / (3.0 * one.width() * one.height());
        QVERIFY2(mean < 1.75, QByteArray::number(mean));

        // Solid areas match exactly: a body, the last-price box, the axis strips.
        const RenderContext rc = contextFor(s);
        const Candle& last = s.candles.back();
        const QPointF solid[] = {{rc.view.indexToX(20) + 1,
                                  rc.view.priceToY((s.candles[20].open + s.candles[20].close) / 2)},
                                 {plotRight + 2, rc.view.priceToY(last.close)},
                                 {plotRight + 66, 5},
                                 {5, plotBottom + 25}};
        for (const QPointF& p : solid) {
            QCOMPARE(at(two, 2 * p.x(), 2 * p.y()), at(one, p.x(), p.y()));
        }
    }
};

QTEST_MAIN(TestChartPaint)
#include "tst_chart_paint.moc"
