// The drawings pass of the chart: every kind of drawing, then the handles of the
// selected one.
//
// Sections: colours · clipping of far-off geometry · fonts ·
// one painter per frame with a function per kind · paintDrawings.
//
// Geometry is cut to a guard rectangle (the plot area grown by a few pixels) before
// it reaches QPainter: anchors may sit at any bar index or price, and the raster
// engine neither likes coordinates far beyond its fixed-point range nor dashing a
// line millions of pixels long. Dashed lines keep their phase when their start is
// cut, so a line scrolled partly off the left edge does not shimmer.
#include <QFontMetricsF>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/data/format.h"
#include "core/drawing/hit_test.h"
#include "views/chart/chart_paint.h"
#include "views/chart/paint_primitives.h"
#include "views/common/style.h"

namespace kvale {

namespace {

// ---- colours ----------------------------------------------------------------

QColor parseColor(std::string_view text, const QColor& fallback) {
    if (text.empty()) {
        return fallback;
    }
    const QColor c = QColor::fromString(QUtf8StringView(text.data(), text.size()));
    return c.isValid() ? c : fallback;
}

QColor translucent(QColor c, double alpha) {
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

// Stored widths are small whole numbers; anything unusable paints as the default,
// and an absurd one is held to a width the stroker handles quickly.
double lineWidth(const Drawing& d) {
    if (!std::isfinite(d.width) || d.width <= 0) {
        return 1.5;
    }
    return std::min(d.width, 200.0);
}

// ---- clipping ----------------------------------------------------------------------

bool finite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

struct ClippedSegment {
    QPointF a;
    QPointF b;
    double t0 = 0;  // fraction of the original segment cut from its start
    double t1 = 1;
};

// Liang–Barsky against an axis-parallel box.
std::optional<ClippedSegment> clipSegment(QPointF a, QPointF b, const QRectF& box) {
    if (!finite(a) || !finite(b)) {
        return std::nullopt;
    }
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        return std::nullopt;
    }
    double t0 = 0;
    double t1 = 1;
    const std::array<std::pair<double, double>, 4> edges = {{
        {-dx, a.x() - box.left()},
        {dx, box.right() - a.x()},
        {-dy, a.y() - box.top()},
        {dy, box.bottom() - a.y()},
    }};
    for (const auto& [p, q] : edges) {
        if (p == 0) {
            if (q < 0) {
                return std::nullopt;
            }
            continue;
        }
        const double r = q / p;
        if (p < 0) {
            if (r > t1) {
                return std::nullopt;
            }
            t0 = std::max(t0, r);
        } else {
            if (r < t0) {
                return std::nullopt;
            }
            t1 = std::min(t1, r);
        }
    }
    return ClippedSegment{QPointF(a.x() + t0 * dx, a.y() + t0 * dy),
                          QPointF(a.x() + t1 * dx, a.y() + t1 * dy), t0, t1};
}

// Sutherland–Hodgman against one side of the box at a time.
QPolygonF clipPolygon(const QPolygonF& polygon, const QRectF& box) {
    QPolygonF current = polygon;
    for (int side = 0; side < 4 && !current.isEmpty(); ++side) {
        const auto inside = [&](const QPointF& p) {
            switch (side) {
                case 0:
                    return p.x() >= box.left();
                case 1:
                    return p.x() <= box.right();
                case 2:
                    return p.y() >= box.top();
                default:
                    return p.y() <= box.bottom();
            }
        };
        const auto cross = [&](const QPointF& p, const QPointF& q) {
            const bool vertical = side < 2;
            const double edge = side == 0   ? box.left()
                                : side == 1 ? box.right()
                                : side == 2 ? box.top()
                                            : box.bottom();
            const double t =
                vertical ? (edge - p.x()) / (q.x() - p.x()) : (edge - p.y()) / (q.y() - p.y());
            return QPointF(p.x() + t * (q.x() - p.x()), p.y() + t * (q.y() - p.y()));
        };
        QPolygonF next;
        for (qsizetype i = 0; i < current.size(); ++i) {
            const QPointF& p = current[i];
            const QPointF& q = current[(i + 1) % current.size()];
            if (inside(q)) {
                if (!inside(p)) {
                    next << cross(p, q);
                }
                next << q;
            } else if (inside(p)) {
                next << cross(p, q);
            }
        }
        current = next;
    }
    return current;
}

// ---- fonts -------------------------------------------------------------------------

// The sans-serif face of text drawings, placed by its em box the same way as the
// monospaced labels (TextFace): the em box is split around the baseline in the
// ratio of the face's ascent to its descent.
struct SansFace {
    QFont font;
    QFontMetricsF metrics;
    double pixelSize;
    double emAscent;

    explicit SansFace(int px)
        : font(style::sansFont(px)), metrics(font), pixelSize(px), emAscent(px * 0.8) {
        const double extent = metrics.ascent() + metrics.descent();
        if (extent > 0) {
            emAscent = px * metrics.ascent() / extent;
        }
    }
};

// ---- the painter of one frame ------------------------------------------------------

constexpr double levelAllowance = 20;  // a level this far outside the plot still paints
constexpr double handleSize = 6;

struct FibDefault {
    double level;
    QColor color;
};

class FramePainter {
public:
    FramePainter(const RenderContext& rc, QPainter& painter)
        : p_(painter),
          rc_(rc),
          plot_(rc.layout.chartLeft, rc.layout.chartTop, rc.layout.chartWidth,
                rc.layout.chartHeight),
          toScreen_{rc.view} {}

    void paint(const Drawing& d) {
        paintBody(d);
        if (d.isSelected()) {
            paintHandles(d);
        }
    }

    // The kinds with labels are pictured without them, and the labels painted
    // over the picture every frame: see pictureBounds.
    static bool picturable(DrawingTool tool) {
        switch (tool) {
            case DrawingTool::TrendLine:
            case DrawingTool::Ray:
            case DrawingTool::Rect:
            case DrawingTool::Circle:
            case DrawingTool::Gann:
            case DrawingTool::Pen:
                return true;
            default:
                return hasLabels(tool);
        }
    }

    static bool hasLabels(DrawingTool tool) {
        switch (tool) {
            case DrawingTool::HLine:
            case DrawingTool::VLine:
            case DrawingTool::Fib:
            case DrawingTool::FibPd:
            case DrawingTool::LongPos:
            case DrawingTool::ShortPos:
                return true;
            default:
                return false;
        }
    }

    /// Paints only the lines and fills of a drawing (Part::Lines), only its labels
    /// (Part::Labels), or the whole (Part::All).
    enum class Part { All, Lines, Labels };
    void paintPart(const Drawing& d, Part part) {
        part_ = part;
        paintBody(d);
        part_ = Part::All;
    }

    // Lines painted after a drawing's labels and crossing them go with the labels,
    // so that they stay on top.
    template <typename Paint>
    void overLabels(Paint paint) {
        if (part_ == Part::Lines) {
            return;
        }
        const Part was = std::exchange(part_, Part::All);
        paint();
        part_ = was;
    }

    // Where the lines and fills of a drawing paint, in logical pixels: every pixel
    // they touch lies inside. Labels are left out: text drawn on a clear picture
    // need not be rasterised as on the chart (subpixel glyphs need an opaque
    // ground), so a picture holds no text, and text drawings are never pictured.
    // Empty too for geometry far enough out to take the sampled paths.
    std::optional<QRectF> pictureBounds(const Drawing& d) const {
        const auto& pts = d.points;
        if (pts.empty() ||
            (pts.size() < 2 && d.tool != DrawingTool::HLine && d.tool != DrawingTool::VLine)) {
            return std::nullopt;
        }
        const double pad = std::max(lineWidth(d), 1.5) + 3;
        const QPointF a = at(pts[0]);
        const QPointF b = pts.size() >= 2 ? at(pts[1]) : a;
        QRectF r;
        switch (d.tool) {
            case DrawingTool::TrendLine:
            case DrawingTool::Rect:
            case DrawingTool::Gann:
            case DrawingTool::FibPd:
                r = QRectF(a, b).normalized();
                break;
            case DrawingTool::Ray:
                if (b.x() == a.x()) {
                    r = QRectF(QPointF(a.x(), a.y()), QPointF(a.x(), plot_.bottom())).normalized();
                } else {
                    const double right = plot_.right();
                    const double y = a.y() + (b.y() - a.y()) / (b.x() - a.x()) * (right - a.x());
                    r = QRectF(a, QPointF(right, y)).normalized();
                }
                break;
            case DrawingTool::HLine:
                r = QRectF(QPointF(plot_.left(), a.y()), QPointF(plot_.right(), a.y()));
                break;
            case DrawingTool::VLine:
                r = QRectF(QPointF(a.x(), plot_.top()), QPointF(a.x(), plot_.bottom()));
                break;
            case DrawingTool::Fib: {
                double low = 0;
                double high = 1;
                if (d.fibLevels) {
                    for (const FibLevel& level : *d.fibLevels) {
                        if (!std::isfinite(level.level)) {
                            return std::nullopt;
                        }
                        low = std::min(low, level.level);
                        high = std::max(high, level.level);
                    }
                }
                const double y0 = a.y() + (b.y() - a.y()) * low;
                const double y1 = a.y() + (b.y() - a.y()) * high;
                r = QRectF(QPointF(std::min(a.x(), b.x()), std::min(y0, y1)),
                           QPointF(std::max(a.x(), b.x()), std::max(y0, y1)));
                break;
            }
            case DrawingTool::LongPos:
            case DrawingTool::ShortPos: {
                const double entry = pts[0].p;
                const double reach = std::abs(pts[1].p - entry);
                const bool isLong = d.tool == DrawingTool::LongPos;
                const double stop = pts.size() >= 3 ? pts[2].p
                                    : isLong        ? entry - reach
                                                    : entry + reach;
                const double yS = rc_.view.priceToY(stop);
                r = QRectF(QPointF(std::min(a.x(), b.x()), std::min({a.y(), b.y(), yS})),
                           QPointF(std::max(a.x(), b.x()), std::max({a.y(), b.y(), yS})));
                break;
            }
            case DrawingTool::Circle: {
                const double rx = std::abs(b.x() - a.x());
                const double ry = std::abs(b.y() - a.y());
                r = QRectF(a.x() - rx, a.y() - ry, 2 * rx, 2 * ry);
                break;
            }
            case DrawingTool::Pen: {
                double left = a.x();
                double right = a.x();
                double top = a.y();
                double bottom = a.y();
                for (const DrawingPoint& point : pts) {
                    const QPointF s = at(point);
                    left = std::min(left, s.x());
                    right = std::max(right, s.x());
                    top = std::min(top, s.y());
                    bottom = std::max(bottom, s.y());
                }
                r = QRectF(QPointF(left, top), QPointF(right, bottom));
                break;
            }
            default:
                return std::nullopt;
        }
        const QRectF reach = grown(100000);
        if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top()) ||
            !std::isfinite(r.bottom()) || r.left() < reach.left() || r.right() > reach.right() ||
            r.top() < reach.top() || r.bottom() > reach.bottom()) {
            return std::nullopt;
        }
        return r.adjusted(-pad, -pad, pad, pad);
    }

    void paintBody(const Drawing& d) {
        const QColor c = colorOf(d.color);
        const double w = lineWidth(d);
        guard_ = grown(8 + 2 * w);
        const auto& pts = d.points;
        switch (d.tool) {
            case DrawingTool::TrendLine:
                if (pts.size() >= 2) {
                    strokeSegment(at(pts[0]), at(pts[1]), linePen(c, w));
                }
                break;
            case DrawingTool::Ray:
                if (pts.size() >= 2) {
                    paintRay(at(pts[0]), at(pts[1]), linePen(c, w));
                }
                break;
            case DrawingTool::HLine:
                if (!pts.empty()) {
                    paintHLine(pts[0], c, w);
                }
                break;
            case DrawingTool::VLine:
                if (!pts.empty()) {
                    paintVLine(pts[0], c, w);
                }
                break;
            case DrawingTool::Fib:
                if (pts.size() >= 2) {
                    paintFib(d, c);
                }
                break;
            case DrawingTool::FibPd:
                if (pts.size() >= 2) {
                    paintFibPd(d);
                }
                break;
            case DrawingTool::Rect:
                if (pts.size() >= 2) {
                    paintRect(at(pts[0]), at(pts[1]), c, w);
                }
                break;
            case DrawingTool::Circle:
                if (pts.size() >= 2) {
                    paintEllipse(at(pts[0]), at(pts[1]), c, w);
                }
                break;
            case DrawingTool::Gann:
                if (pts.size() >= 2) {
                    paintGann(at(pts[0]), at(pts[1]), c, w);
                }
                break;
            case DrawingTool::Pen:
                if (pts.size() >= 2) {
                    paintPath(d, c, w);
                }
                break;
            case DrawingTool::Text:
                if (!pts.empty()) {
                    paintText(d, c);
                }
                break;
            case DrawingTool::LongPos:
            case DrawingTool::ShortPos:
                if (pts.size() >= 2) {
                    paintPlanner(d);
                }
                break;
            case DrawingTool::Cursor:
            case DrawingTool::Crosshair:
            case DrawingTool::Eraser:
                break;
        }
    }

    void paintHandles(const Drawing& d) {
        const QRectF reach = grown(handleSize);
        for (const DrawingPoint& point : d.points) {
            const QPointF s = at(point);
            if (finite(s) && reach.contains(s)) {
                p_.fillRect(
                    QRectF(s.x() - handleSize / 2, s.y() - handleSize / 2, handleSize, handleSize),
                    rc_.colors.handle);
            }
        }
    }

private:
    QPointF at(const DrawingPoint& point) const {
        const ScreenPoint s = toScreen_(point);
        return {s.x, s.y};
    }

    QRectF grown(double margin) const { return plot_.adjusted(-margin, -margin, margin, margin); }

    // Drawings share a handful of colour texts: each is parsed once a frame.
    QColor colorOf(std::string_view text) {
        for (const auto& [known, color] : colors_) {
            if (known == text) {
                return color;
            }
        }
        const QColor color = parseColor(text, rc_.colors.drawDefault);
        if (colors_.size() < 32) {
            colors_.emplace_back(std::string(text), color);
        }
        return color;
    }

    // ---- primitives ----

    void strokeSegment(QPointF a, QPointF b, const QPen& pen) {
        if (part_ == Part::Labels) {
            return;
        }
        if (const auto seg = clipSegment(a, b, guard_)) {
            p_.setPen(pen);
            p_.drawLine(seg->a, seg->b);
        }
    }

    // Dashes are cut here as solid pieces rather than left to QPen: Qt's thin-line
    // path measures a pattern in device pixels, its wide one in pen widths, so only
    // this gives `on` and `off` in logical pixels at every width and scale. The
    // pattern starts at a, also when the start is cut off.
    void strokeDashed(QPointF a, QPointF b, const QColor& color, double width, double on,
                      double off) {
        if (part_ == Part::Labels) {
            return;
        }
        const auto seg = clipSegment(a, b, guard_);
        const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
        if (!seg || !(length > 0) || !std::isfinite(length)) {
            return;
        }
        const double period = on + off;
        const QPointF dir = (b - a) / length;
        // Measured from the cut start, so that far-off anchors cost no precision.
        const double visible = (seg->t1 - seg->t0) * length;
        lines_.clear();
        for (double u = -std::fmod(seg->t0 * length, period); u < visible; u += period) {
            const double from = std::max(u, 0.0);
            const double to = std::min(u + on, visible);
            if (to > from) {
                lines_.push_back(QLineF(seg->a + dir * from, seg->a + dir * to));
            }
        }
        p_.setPen(linePen(color, width));
        p_.drawLines(lines_);
    }

    // An axis-parallel box from two corners, brought inside the guard; empty when it
    // misses the guard or a corner is not a number.
    std::optional<QRectF> box(QPointF a, QPointF b) const {
        if (!finite(a) || !finite(b)) {
            return std::nullopt;
        }
        const double left = std::max(std::min(a.x(), b.x()), guard_.left());
        const double right = std::min(std::max(a.x(), b.x()), guard_.right());
        const double top = std::max(std::min(a.y(), b.y()), guard_.top());
        const double bottom = std::min(std::max(a.y(), b.y()), guard_.bottom());
        if (left > right || top > bottom) {
            return std::nullopt;
        }
        return QRectF(QPointF(left, top), QPointF(right, bottom));
    }

    // Translucent boxes are filled by whole pixels, each pixel whose centre lies in
    // the box: at these opacities the soft edge is invisible, and an antialiased fill
    // costs Qt about twice as much per box.
    void fillSnapped(const QRectF& r, const QColor& color) {
        const QRectF whole(QPointF(std::round(r.left()), std::round(r.top())),
                           QPointF(std::round(r.right()), std::round(r.bottom())));
        if (!whole.isEmpty()) {
            kvale::fillBox(p_, whole, color);
        }
    }

    // The faint fill of an ellipse by whole device pixels, each pixel whose centre
    // lies inside, as an aliased QPainter ellipse fills it. Rows of one extent go in
    // one box, at most 64 rows high: Qt's own ellipse hands a translucent fill that
    // tall to its thread pool and waits for it.
    void fillEllipse(QPointF m, double rx, double ry, const QColor& color) {
        const QTransform& t = p_.deviceTransform();
        if (t.type() > QTransform::TxScale || !(t.m11() > 0) || !(t.m22() > 0) || !(rx > 0) ||
            !(ry > 0)) {
            p_.setPen(Qt::NoPen);
            p_.setBrush(color);
            p_.setRenderHint(QPainter::Antialiasing, false);
            p_.drawEllipse(m, rx, ry);
            p_.setRenderHint(QPainter::Antialiasing, true);
            p_.setBrush(Qt::NoBrush);
            return;
        }
        const double sx = t.m11();
        const double sy = t.m22();
        const double cx = m.x() * sx + t.dx();
        const double cy = m.y() * sy + t.dy();
        const double ax = rx * sx;
        const double ay = ry * sy;
        const QRectF cut = t.mapRect(guard_);
        const int firstRow =
            static_cast<int>(std::max(std::ceil(cy - ay - 0.5), std::floor(cut.top())));
        const int lastRow =
            static_cast<int>(std::min(std::floor(cy + ay - 0.5), std::ceil(cut.bottom())));
        const int minCol = static_cast<int>(std::floor(cut.left()));
        const int maxCol = static_cast<int>(std::ceil(cut.right()));
        const auto fill = [&](int row0, int row1, int col0, int col1) {
            if (col1 > col0 && row1 > row0) {
                p_.fillRect(QRectF((col0 - t.dx()) / sx, (row0 - t.dy()) / sy, (col1 - col0) / sx,
                                   (row1 - row0) / sy),
                            color);
            }
        };
        p_.setRenderHint(QPainter::Antialiasing, false);
        int runRow = firstRow;
        int runLeft = 0;
        int runRight = 0;
        for (int row = firstRow; row <= lastRow; ++row) {
            const double v = (row + 0.5 - cy) / ay;
            const double h = ax * std::sqrt(std::max(0.0, 1 - v * v));
            const int left = std::max(minCol, static_cast<int>(std::ceil(cx - h - 0.5)));
            const int right = std::min(maxCol, static_cast<int>(std::floor(cx + h - 0.5)) + 1);
            if (row == firstRow || left != runLeft || right != runRight || row - runRow >= 64) {
                if (row != firstRow) {
                    fill(runRow, row, runLeft, runRight);
                }
                runRow = row;
                runLeft = left;
                runRight = right;
            }
        }
        if (lastRow >= firstRow) {
            fill(runRow, lastRow + 1, runLeft, runRight);
        }
        p_.setRenderHint(QPainter::Antialiasing, true);
    }

    void fillBox(QPointF a, QPointF b, const QColor& color) {
        if (part_ == Part::Labels) {
            return;
        }
        if (const auto r = box(a, b)) {
            fillSnapped(*r, color);
        }
    }

    // Fonts are made at most once per frame, when a label first needs them.
    const TextFace& mono(int px) {
        auto& slot = px <= 10 ? mono10_ : mono11_;
        if (!slot) {
            slot.emplace(px);
        }
        return *slot;
    }

    const SansFace& sans(int px) {
        if (!sans_ || sans_->pixelSize != px) {
            sans_.emplace(px);
        }
        return *sans_;
    }

    void label(const TextFace& face, double x, double y, const std::string& text,
               const QColor& color, TextAlign align = TextAlign::Left,
               TextAnchor anchor = TextAnchor::Middle) {
        if (part_ == Part::Lines) {
            return;
        }
        // A label far outside can never reach into the plot area; skipping it keeps
        // huge coordinates away from the text engine.
        const double reach = 100000;
        if (!std::isfinite(x) || !std::isfinite(y) || x > plot_.right() + reach ||
            x < plot_.left() - reach || y < plot_.top() - face.pixelSize * 2 ||
            y > plot_.bottom() + face.pixelSize * 2) {
            return;
        }
        drawTextAt(p_, face, color, QString::fromStdString(text), x, y, align, anchor);
    }

    // ---- kinds ----

    void paintRay(QPointF a, QPointF b, const QPen& pen) {
        const double right = plot_.right();
        if (b.x() == a.x()) {
            strokeSegment(a, QPointF(a.x(), plot_.bottom()), pen);
        } else {
            const double y = a.y() + (b.y() - a.y()) / (b.x() - a.x()) * (right - a.x());
            strokeSegment(a, QPointF(right, y), pen);
        }
    }

    void paintHLine(const DrawingPoint& anchor, const QColor& c, double w) {
        const double y = at(anchor).y();
        strokeSegment(QPointF(plot_.left(), y), QPointF(plot_.right(), y), linePen(c, w));
        const std::string text = formatPrice(anchor.p, rc_.priceDecimals);
        const TextFace& face = mono(11);
        // Finer data writes longer prices: the label moves left to stay whole.
        const double inset = rc_.priceDecimals > 2
                                 ? std::max(60.0, face.width(QString::fromStdString(text)) + 4)
                                 : 60.0;
        label(face, plot_.right() - inset, y - 8, text, c);
    }

    void paintVLine(const DrawingPoint& anchor, const QColor& c, double w) {
        const double x = at(anchor).x();
        strokeSegment(QPointF(x, plot_.top()), QPointF(x, plot_.bottom()), linePen(c, w));
        if (rc_.candles != nullptr && anchor.t >= 0 &&
            anchor.t < static_cast<std::int64_t>(rc_.candles->size())) {
            const Candle& candle = (*rc_.candles)[static_cast<std::size_t>(anchor.t)];
            label(mono(10), x, plot_.top() + 2, formatTimeLabel(candle.time, rc_.tf), c,
                  TextAlign::Center, TextAnchor::Top);
        }
    }

    bool levelOutside(double y, double allowance) const {
        return !std::isfinite(y) || y < plot_.top() - allowance || y > plot_.bottom() + allowance;
    }

    void paintFibLevel(QPointF a, QPointF b, double level, const QColor& color) {
        const double y = a.y() + (b.y() - a.y()) * level;
        if (levelOutside(y, levelAllowance)) {
            return;
        }
        const double left = std::min(a.x(), b.x());
        strokeSegment(QPointF(left, y), QPointF(std::max(a.x(), b.x()), y), linePen(color, 1));
        label(mono(10), left + 4, y - 6,
              formatFixed(level * 100, 1) + "%  " +
                  formatPrice(rc_.view.yToPrice(y), rc_.priceDecimals),
              color);
    }

    void paintFib(const Drawing& d, const QColor& c) {
        const QPointF a = at(d.points[0]);
        const QPointF b = at(d.points[1]);
        if (d.fibLevels) {
            for (const FibLevel& level : *d.fibLevels) {
                paintFibLevel(a, b, level.level, colorOf(level.color));
            }
        } else {
            const QColor down = rc_.colors.down;
            const QColor up = rc_.colors.up;
            const std::array<FibDefault, 6> levels = {{{0, down},
                                                       {0.5, rc_.colors.accent},
                                                       {0.618, up},
                                                       {0.705, up},
                                                       {0.786, up},
                                                       {1, down}}};
            for (const FibDefault& level : levels) {
                paintFibLevel(a, b, level.level, level.color);
            }
        }
        overLabels([&] { strokeDashed(a, b, c, 1.5, 5, 5); });
    }

    void paintFibPd(const Drawing& d) {
        const QPointF a = at(d.points[0]);
        const QPointF b = at(d.points[1]);
        const double left = std::min(a.x(), b.x());
        const double right = std::max(a.x(), b.x());
        const QColor down = rc_.colors.down;
        const QColor up = rc_.colors.up;
        struct Main {
            double level;
            const char* name;
            QColor color;
            double dashOn;  // 0: solid
            double dashOff;
        };
        const std::array<Main, 3> mains = {{{0, "Premium", down, 0, 0},
                                            {0.5, "50% / Equilibrium", rc_.colors.accent, 4, 4},
                                            {1, "Discount", up, 0, 0}}};
        for (const Main& m : mains) {
            const double y = a.y() + (b.y() - a.y()) * m.level;
            if (levelOutside(y, levelAllowance)) {
                continue;
            }
            if (m.dashOn > 0) {
                strokeDashed(QPointF(left, y), QPointF(right, y), m.color, 1.5, m.dashOn,
                             m.dashOff);
            } else {
                strokeSegment(QPointF(left, y), QPointF(right, y), linePen(m.color, 1.5));
            }
            label(mono(11), left + 4, y - 8,
                  std::string(m.name) + "  " + formatPrice(rc_.view.yToPrice(y), rc_.priceDecimals),
                  m.color);
        }
        const double middle = (a.y() + b.y()) / 2;
        const double top = std::min(a.y(), b.y());
        const double bottom = std::max(a.y(), b.y());
        fillBox(QPointF(left, top), QPointF(right, middle), translucent(down, 0.06));
        fillBox(QPointF(left, middle), QPointF(right, bottom), translucent(up, 0.06));
        const QColor minor = rc_.colors.textDim;
        for (const double level : {0.236, 0.382, 0.618, 0.786}) {
            const double y = a.y() + (b.y() - a.y()) * level;
            if (!levelOutside(y, 0)) {
                overLabels(
                    [&] { strokeDashed(QPointF(left, y), QPointF(right, y), minor, 0.5, 2, 4); });
            }
        }
    }

    void paintRect(QPointF a, QPointF b, const QColor& c, double w) {
        const auto r = box(a, b);
        if (!r) {
            return;
        }
        p_.setPen(linePen(c, w));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(*r);
        fillSnapped(*r, translucent(c, 0.1));
    }

    void paintEllipse(QPointF m, QPointF b, const QColor& c, double w) {
        const double rx = std::abs(b.x() - m.x());
        const double ry = std::abs(b.y() - m.y());
        if (!finite(m) || !std::isfinite(rx) || !std::isfinite(ry)) {
            return;
        }
        // Compared by edges: QRectF treats a box of zero width as null, and a flat
        // ellipse is still a line worth painting.
        const double left = m.x() - rx;
        const double right = m.x() + rx;
        const double top = m.y() - ry;
        const double bottom = m.y() + ry;
        if (left > guard_.right() || right < guard_.left() || top > guard_.bottom() ||
            bottom < guard_.top()) {
            return;
        }
        const QPen pen = linePen(c, w);
        const QBrush fill(translucent(c, 0.08));
        // Within this reach QPainter's own ellipse is exact and fast; beyond it the
        // outline is sampled and cut to the guard, which only a far zoom ever needs.
        const QRectF reach = grown(100000);
        if (left >= reach.left() && right <= reach.right() && top >= reach.top() &&
            bottom <= reach.bottom()) {
            p_.setPen(pen);
            p_.setBrush(Qt::NoBrush);
            p_.drawEllipse(m, rx, ry);
            // The faint fill by whole pixels, as for boxes: a third cheaper, and the
            // outline already covers its edge.
            fillEllipse(m, rx, ry, fill.color());
        } else {
            constexpr int samples = 4096;
            QPolygonF outline;
            outline.reserve(samples);
            for (int i = 0; i < samples; ++i) {
                const double angle = 2 * std::numbers::pi * i / samples;
                outline << QPointF(m.x() + rx * std::cos(angle), m.y() + ry * std::sin(angle));
            }
            const QPolygonF cut = clipPolygon(outline, guard_);
            if (cut.size() < 2) {
                return;
            }
            p_.setPen(pen);
            p_.setBrush(Qt::NoBrush);
            p_.drawPolygon(cut);
            p_.setPen(Qt::NoPen);
            p_.setBrush(fill);
            p_.drawPolygon(cut);
        }
        p_.setBrush(Qt::NoBrush);
    }

    void paintGann(QPointF a, QPointF b, const QColor& c, double w) {
        if (!finite(a) || !finite(b)) {
            return;
        }
        const double x0 = std::min(a.x(), b.x());
        const double y0 = std::min(a.y(), b.y());
        const double width = std::abs(b.x() - a.x());
        const double height = std::abs(b.y() - a.y());
        const double x1 = x0 + width;
        const double y1 = y0 + height;
        if (const auto r = box(a, b)) {
            p_.setPen(linePen(c, w));
            p_.setBrush(Qt::NoBrush);
            p_.drawRect(*r);
        } else {
            return;
        }
        strokeDashed({x0, y0}, {x1, y1}, c, w, 4, 4);
        strokeDashed({x1, y0}, {x0, y1}, c, w, 4, 4);
        strokeDashed({x0, y0 + height / 2}, {x1, y0 + height / 2}, c, w, 4, 4);
        strokeDashed({x0 + width / 2, y0}, {x0 + width / 2, y1}, c, w, 4, 4);
        QColor thinColor = c;
        thinColor.setAlpha(128);
        std::array<QLineF, 14> thin;
        std::size_t count = 0;
        for (int k = 1; k <= 7; ++k) {
            const double x = x0 + width * k / 8;
            const double y = y0 + height * k / 8;
            for (const auto& [s, e] : {std::pair{QPointF(x, y0), QPointF(x, y1)},
                                       std::pair{QPointF(x0, y), QPointF(x1, y)}}) {
                if (const auto seg = clipSegment(s, e, guard_)) {
                    thin[count++] = QLineF(seg->a, seg->b);
                }
            }
        }
        p_.setPen(linePen(thinColor, 0.5));
        p_.drawLines(thin.data(), static_cast<int>(count));
    }

    // The freehand path as separate segments with square ends: a stroked polyline
    // with antialiasing costs Qt dozens of times more once the path doubles back on
    // itself, as a scribble does. The square ends overlap at every bend and fill the
    // corner as a join would; the path's own two ends are pulled in by half the
    // width, so they still end at the first and last anchors.
    void paintPath(const Drawing& d, const QColor& c, double w) {
        path_.clear();
        for (const DrawingPoint& point : d.points) {
            path_.push_back(at(point));
        }
        trimEnd(path_.begin(), path_.end(), w / 2);
        trimEnd(path_.rbegin(), path_.rend(), w / 2);
        lines_.clear();
        for (qsizetype i = 1; i < path_.size(); ++i) {
            if (path_[i] == path_[i - 1]) {
                continue;  // a square end would paint a dot
            }
            if (const auto seg = clipSegment(path_[i - 1], path_[i], guard_)) {
                lines_.push_back(QLineF(seg->a, seg->b));
            }
        }
        p_.setPen(QPen(c, w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p_.drawLines(lines_);
    }

    // Moves the path's end (with any repeats of it) towards the next distinct point.
    template <typename It>
    static void trimEnd(It first, It last, double by) {
        for (It it = first; it != last && std::next(it) != last; ++it) {
            const QPointF step = *std::next(it) - *it;
            const double length = std::hypot(step.x(), step.y());
            if (length > 0) {
                if (std::isfinite(length)) {
                    std::fill(first, std::next(it), *it + step * (std::min(by, length) / length));
                }
                return;
            }
        }
    }

    void paintText(const Drawing& d, const QColor& c) {
        const QPointF a = at(d.points[0]);
        if (!finite(a)) {
            return;
        }
        const double f = textFontSize(d);
        const SansFace& font = sans(std::max(1, static_cast<int>(std::lround(f))));
        const QString text =
            d.text && !d.text->empty() ? QString::fromStdString(*d.text) : QStringLiteral("Text");
        const double m = font.metrics.horizontalAdvance(text);
        const QRectF backing(a.x() - 3, a.y() - f, m + 6, f + 4);
        if (!backing.intersects(plot_)) {
            return;
        }
        fillSnapped(backing, translucent(rc_.colors.textBacking, 0.7));
        p_.setFont(font.font);
        p_.setPen(c);
        // Bottom of the em box on the anchor.
        p_.drawText(QPointF(a.x(), a.y() - font.pixelSize + font.emAscent), text);
    }

    void paintPlanner(const Drawing& d) {
        const bool isLong = d.tool == DrawingTool::LongPos;
        const auto& pts = d.points;
        const double entry = pts[0].p;
        const double target = pts[1].p;
        const double reach = std::abs(target - entry);
        const double stop = pts.size() >= 3 ? pts[2].p : isLong ? entry - reach : entry + reach;
        const QPointF a = at(pts[0]);
        const QPointF b = at(pts[1]);
        const double yE = a.y();
        const double yT = b.y();
        const double yS = rc_.view.priceToY(stop);
        const double left = std::min(a.x(), b.x());
        const double right = std::max(a.x(), b.x());
        const QColor up = rc_.colors.up;
        const QColor down = rc_.colors.down;
        const QColor targetColor = isLong ? up : down;
        const QColor stopColor = isLong ? down : up;

        strokeDashed(QPointF(left, yE), QPointF(right, yE), rc_.colors.accent, 1.5, 6, 4);
        strokeSegment(QPointF(left, yT), QPointF(right, yT), linePen(targetColor, 1.5));
        strokeSegment(QPointF(left, yS), QPointF(right, yS), linePen(stopColor, 1.5));

        fillBox(QPointF(left, yE), QPointF(right, yT), translucent(targetColor, 0.08));
        fillBox(QPointF(left, yE), QPointF(right, yS), translucent(stopColor, 0.08));

        const TextFace& font = mono(10);
        label(font, left + 4, yE - 8, "Entry " + formatPrice(entry, rc_.priceDecimals),
              rc_.colors.accent);
        label(font, left + 4, yT - 8, "Target " + formatPrice(target, rc_.priceDecimals),
              targetColor);
        label(font, left + 4, yS + 8, "Stop " + formatPrice(stop, rc_.priceDecimals), stopColor);

        const double risk = std::abs(entry - stop);
        const double ratio = risk > 0 ? reach / risk : 0;
        label(font, right + 8, yE, "R:R 1:" + formatFixed(ratio, 1), rc_.colors.text);
    }

    QPainter& p_;
    const RenderContext& rc_;
    Part part_ = Part::All;
    QRectF plot_;
    QRectF guard_;
    ToScreen toScreen_;
    QList<QLineF> lines_;  // reused by every dashed line and freehand path of the frame
    QPolygonF path_;
    std::vector<std::pair<std::string, QColor>> colors_;
    std::optional<TextFace> mono10_;
    std::optional<TextFace> mono11_;
    std::optional<SansFace> sans_;
};

}  // namespace

bool DrawingTiles::View::operator==(const View& o) const {
    const ViewMap& a = view;
    const ViewMap& b = o.view;
    return a.barWidth == b.barWidth && a.candleBodyWidth == b.candleBodyWidth &&
           a.chartLeft == b.chartLeft && a.chartTop == b.chartTop &&
           a.chartHeight == b.chartHeight && a.start == b.start && a.max == b.max &&
           a.priceSpan == b.priceSpan && plot == o.plot && device == o.device &&
           colors == o.colors && priceDecimals == o.priceDecimals;
}

// The pictures' side of the drawings pass.
class DrawingTilesAccess {
public:
    // A picture larger than this costs more to lay down than its outline to stroke.
    static constexpr std::int64_t maxPixels = 256 * 256;
    static constexpr std::int64_t maxBytes = 64 << 20;

    static void paint(DrawingTiles& tiles, const RenderContext& rc, FramePainter& direct,
                      const QRectF& plot) {
        QPainter& p = *rc.ctx;
        const QTransform device = p.deviceTransform();
        const DrawingTiles::View view{
            rc.view,
            plot,
            device,
            {rc.colors.drawDefault.rgba(), rc.colors.up.rgba(), rc.colors.down.rgba(),
             rc.colors.accent.rgba(), rc.colors.textDim.rgba()},
            rc.priceDecimals};
        if (!tiles.view_ || !(*tiles.view_ == view)) {
            // The drawings are kept: copying them again would slow down every frame
            // of a scroll.
            for (auto& [id, e] : tiles.entries_) {
                e.image = QImage();
                e.pictured = false;
                e.seen = false;
            }
            tiles.bytes_ = 0;
            tiles.view_ = view;
        }
        // Pictures sit on whole device pixels: only a plain scale keeps them exact.
        const bool onGrid =
            device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
        const std::uint64_t frame = ++tiles.frame_;
        // Pictures are kept in device pixels: drawn through the painter's transform undone.
        const QTransform world = p.worldTransform();
        const QTransform toDevice = device.inverted() * world;
        for (const Drawing* d : rc.drawings) {
            if (d == nullptr) {
                continue;
            }
            if (!onGrid || d->id.empty() || !FramePainter::picturable(d->tool)) {
                direct.paint(*d);
                continue;
            }
            auto [it, added] = tiles.entries_.try_emplace(d->id);
            DrawingTiles::Entry& e = it->second;
            if (!added && e.frame == frame) {
                direct.paint(*d);  // a second drawing under one id: the first keeps the slot
                continue;
            }
            e.frame = frame;
            if (added || e.drawing != *d) {
                tiles.bytes_ -= e.image.sizeInBytes();
                e.drawing = *d;
                e.pictured = false;
                e.image = QImage();
                e.seen = true;
                direct.paint(*d);
                continue;
            }
            if (!e.seen) {
                e.seen = true;
                direct.paint(*d);
                continue;
            }
            if (!e.pictured) {
                const auto bounds = direct.pictureBounds(*d);
                if (!bounds || !picture(tiles, e, rc, device, plot, *bounds)) {
                    direct.paint(*d);
                    continue;
                }
            }
            if (!e.image.isNull()) {
                p.setWorldTransform(toDevice);
                p.drawImage(e.at, e.image);
                p.setWorldTransform(world);
            }
            if (FramePainter::hasLabels(d->tool)) {
                direct.paintPart(*d, FramePainter::Part::Labels);
            }
            if (d->isSelected()) {
                direct.paintHandles(*d);
            }
        }
        for (auto it = tiles.entries_.begin(); it != tiles.entries_.end();) {
            if (it->second.frame != frame) {
                tiles.bytes_ -= it->second.image.sizeInBytes();
                it = tiles.entries_.erase(it);
            } else {
                ++it;
            }
        }
    }

private:
    // Paints the drawing on a clear image of the device pixels it covers, on the
    // same pixel grid and behind the same clip as the chart; false when that is
    // too large to pay off or to keep.
    static bool picture(DrawingTiles& tiles, DrawingTiles::Entry& e, const RenderContext& rc,
                        const QTransform& device, const QRectF& plot, const QRectF& bounds) {
        const QRect r = device.mapRect(bounds.intersected(plot)).toAlignedRect();
        e.image = QImage();
        e.pictured = true;
        if (r.isEmpty()) {
            return true;
        }
        const std::int64_t pixels = static_cast<std::int64_t>(r.width()) * r.height();
        if (pixels > maxPixels || tiles.bytes_ + pixels * 4 > maxBytes) {
            e.pictured = false;
            return false;
        }
        QImage image(r.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter tp(&image);
            tp.setRenderHint(QPainter::Antialiasing, true);
            tp.setTransform(device * QTransform::fromTranslate(-r.left(), -r.top()));
            tp.setClipRect(plot);
            FramePainter(rc, tp).paintPart(e.drawing, FramePainter::Part::Lines);
        }
        e.image = std::move(image);
        e.at = r.topLeft();
        tiles.bytes_ += e.image.sizeInBytes();
        return true;
    }
};

void paintDrawings(const RenderContext& rc) {
    if (rc.ctx == nullptr || rc.drawings.empty()) {
        return;
    }
    QPainter& p = *rc.ctx;
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    const QRectF plot(rc.layout.chartLeft, rc.layout.chartTop, rc.layout.chartWidth,
                      rc.layout.chartHeight);
    p.setClipRect(plot);
    FramePainter painter(rc, p);
    if (rc.tiles != nullptr) {
        DrawingTilesAccess::paint(*rc.tiles, rc, painter, plot);
    } else {
        for (const Drawing* d : rc.drawings) {
            if (d != nullptr) {
                painter.paint(*d);
            }
        }
    }
    p.restore();
}

}  // namespace kvale
