// The drawings pass: every kind of drawing from its shape (core/drawing/drawing_shape.h),
// then the handles of the selected one; the kept layer is drawing_layer.cpp's.
//
// Sections: colours · fonts · the painter's primitives · one function per kind ·
// paintDrawings.
//
// Dashed lines keep their phase when their start is cut, so a line scrolled partly off
// the left edge does not shimmer.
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
#include "views/chart/chart_paint.h"
#include "views/chart/clipping.h"
#include "views/chart/drawing_painter.h"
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

// A line `pixels` device pixels wide, filled as one whole pixel when thinner: its
// colour made fainter by as much, so that it keeps its weight.
QColor fainterBelowOnePixel(QColor c, double pixels) {
    if (pixels < 1) {
        c.setAlphaF(static_cast<float>(c.alphaF() * std::max(0.0, pixels)));
    }
    return c;
}

QPointF q(ScreenPoint p) {
    return {p.x, p.y};
}

constexpr double levelAllowance = 20;  // a level this far outside the plot still paints
constexpr double handleSize = 6;

struct FibDefault {
    double level;
    QColor color;
};

// Moves the path's end (with any repeats of it) towards the next distinct point.
template <typename It>
void trimEnd(It first, It last, double by) {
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

}  // namespace

// ---- fonts -------------------------------------------------------------------------

SansFace::SansFace(int px)
    : font(style::sansFont(px)), metrics(font), pixelSize(px), emAscent(px * 0.8) {
    const double extent = metrics.ascent() + metrics.descent();
    if (extent > 0) {
        emAscent = px * metrics.ascent() / extent;
    }
}

// ---- the painter of one frame ------------------------------------------------------

DrawingPainter::DrawingPainter(const RenderContext& rc, QPainter& painter)
    : p_(painter),
      rc_(rc),
      plot_(rc.layout.chartLeft, rc.layout.chartTop, rc.layout.chartWidth, rc.layout.chartHeight),
      toScreen_{rc.view} {}

void DrawingPainter::paint(const Drawing& d) {
    paintBody(d);
    if (d.isSelected()) {
        paintHandles(d);
    }
}

void DrawingPainter::paintPart(const Drawing& d, Part part) {
    part_ = part;
    paintBody(d);
    part_ = Part::All;
}

std::optional<QRectF> DrawingPainter::pictureBounds(const Drawing& d) const {
    const auto extent = lineExtent(d, drawingShape(d, rc_.view));
    if (!extent) {
        return std::nullopt;
    }
    const QRectF r(QPointF(extent->left, extent->top), QPointF(extent->right, extent->bottom));
    const QRectF reach = grown(100000);
    if (!std::isfinite(r.left()) || !std::isfinite(r.right()) || !std::isfinite(r.top()) ||
        !std::isfinite(r.bottom()) || r.left() < reach.left() || r.right() > reach.right() ||
        r.top() < reach.top() || r.bottom() > reach.bottom()) {
        return std::nullopt;
    }
    const double pad = std::max(lineWidth(d), 1.5) + 3;
    return r.adjusted(-pad, -pad, pad, pad);
}

void DrawingPainter::paintBody(const Drawing& d) {
    const DrawingShape s = drawingShape(d, rc_.view);
    if (!s.complete) {
        return;
    }
    const QColor c = colorOf(d.color);
    const double w = lineWidth(d);
    guard_ = grown(8 + 2 * w);
    switch (d.tool) {
        case DrawingTool::TrendLine:
        case DrawingTool::Ray:
            strokeSegment(q(s.from), q(s.to), linePen(c, w));
            break;
        case DrawingTool::HLine:
            paintHLine(d, s, c, w);
            break;
        case DrawingTool::VLine:
            paintVLine(d, s, c, w);
            break;
        case DrawingTool::Fib:
            paintFib(d, s, c);
            break;
        case DrawingTool::FibPd:
            paintFibPd(s);
            break;
        case DrawingTool::Rect:
            paintRect(s, c, w);
            break;
        case DrawingTool::Circle:
            paintEllipse(s, c, w);
            break;
        case DrawingTool::Gann:
            paintGann(s, c, w);
            break;
        case DrawingTool::Pen:
            paintPath(d, c, w);
            break;
        case DrawingTool::Text:
            paintText(d, s, c);
            break;
        case DrawingTool::LongPos:
        case DrawingTool::ShortPos:
            paintPlanner(d, s);
            break;
        case DrawingTool::Cursor:
        case DrawingTool::Crosshair:
        case DrawingTool::Eraser:
            break;
    }
}

void DrawingPainter::paintHandles(const Drawing& d) {
    const QRectF reach = grown(handleSize);
    for (const DrawingPoint& point : d.points) {
        const QPointF s = at(point);
        if (isFinite(s) && reach.contains(s)) {
            p_.fillRect(
                QRectF(s.x() - handleSize / 2, s.y() - handleSize / 2, handleSize, handleSize),
                rc_.colors.handle);
        }
    }
}

QPointF DrawingPainter::at(const DrawingPoint& point) const {
    return q(toScreen_(point));
}

QRectF DrawingPainter::grown(double margin) const {
    return plot_.adjusted(-margin, -margin, margin, margin);
}

// Drawings share a handful of colour texts: each is parsed once a frame.
QColor DrawingPainter::colorOf(std::string_view text) {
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

// ---- primitives --------------------------------------------------------------------

void DrawingPainter::strokeSegment(QPointF a, QPointF b, const QPen& pen) {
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
void DrawingPainter::strokeDashed(QPointF a, QPointF b, const QColor& color, double width,
                                  double on, double off) {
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

// Lines along the pixel grid (levels, time lines, the edges of boxes) are filled as
// bands of whole device pixels, the nearest to their width, as the grid, the crosshair
// and the trade lines are: crisp at every ratio, where a pen of one and a half pixels
// is blended over three rows, and a fill costs Qt a fraction of an antialiased stroke
// (a twentieth for a level across the plot). A line thinner than a device pixel is one
// pixel of its colour, fainter by as much. Slanted lines, and painters that rotate or
// shear, are stroked.
bool DrawingPainter::onDeviceGrid() const {
    return onPixelGrid(p_.deviceTransform());
}

// A level (a from left to right) or a time line (a from top to bottom), dashed from a
// when `on` > 0.
void DrawingPainter::strokeLevel(QPointF a, QPointF b, const QColor& color, double width, double on,
                                 double off) {
    if (part_ == Part::Labels) {
        return;
    }
    const bool flat = a.y() == b.y() && a.x() <= b.x();
    const bool upright = a.x() == b.x() && a.y() <= b.y();
    if (!(flat || upright) || !isFinite(a) || !isFinite(b) || !onDeviceGrid()) {
        if (on > 0) {
            strokeDashed(a, b, color, width, on, off);
        } else {
            strokeSegment(a, b, linePen(color, width));
        }
        return;
    }
    const DeviceGrid g(p_);
    const double scale = flat ? g.sy : g.sx;
    const double centre = flat ? a.y() : a.x();
    if (centre < (flat ? guard_.top() : guard_.left()) ||
        centre > (flat ? guard_.bottom() : guard_.right())) {
        return;
    }
    // Only the part inside the guard, its start moved on by whole periods so that the
    // dashes stand where they would: a level may reach far off the plot.
    const double lo = flat ? guard_.left() : guard_.top();
    const double period = on + off;
    double from = flat ? a.x() : a.y();
    if (from < lo) {
        from = on > 0 && period > 0 ? from + std::floor((lo - from) / period) * period : lo;
    }
    const double to = std::min(flat ? b.x() : b.y(), flat ? guard_.right() : guard_.bottom());
    if (!(to > from)) {
        return;
    }
    const QColor c = fainterBelowOnePixel(color, width * scale);
    const double band = DeviceGrid::bandOf(width, scale);
    const QRectF line = flat ? g.hBand(centre, band, from, to) : g.vBand(centre, band, from, to);
    if (on > 0) {
        fillDashes(p_, line, flat ? Qt::Horizontal : Qt::Vertical, on, off, c);
    } else {
        kvale::fillBox(p_, line, c);
    }
}

// The outline a pen of `width` strokes round `r` with mitred corners, as four bands that
// meet without overlapping, so a translucent colour is even all round.
void DrawingPainter::strokeBox(const QRectF& r, const QColor& color, double width) {
    if (part_ == Part::Labels) {
        return;
    }
    if (!onDeviceGrid()) {
        p_.setPen(linePen(color, width));
        p_.setBrush(Qt::NoBrush);
        p_.drawRect(r);
        return;
    }
    const DeviceGrid g(p_);
    const double bx = DeviceGrid::bandOf(width, g.sx);
    const double by = DeviceGrid::bandOf(width, g.sy);
    const double l0 = roundHalfUp(g.toDevX(r.left()) - bx / 2);
    const double r0 = roundHalfUp(g.toDevX(r.right()) - bx / 2);
    const double t0 = roundHalfUp(g.toDevY(r.top()) - by / 2);
    const double b0 = roundHalfUp(g.toDevY(r.bottom()) - by / 2);
    const QColor c = fainterBelowOnePixel(color, std::min(width * g.sx, width * g.sy));
    std::array<QRectF, 4> edges;
    int count = 0;
    if (r0 <= l0 + bx || b0 <= t0 + by) {
        edges[count++] = g.devBox(l0, t0, std::max(r0, l0) + bx, std::max(b0, t0) + by);
    } else {
        edges[count++] = g.devBox(l0, t0, r0 + bx, t0 + by);
        edges[count++] = g.devBox(l0, b0, r0 + bx, b0 + by);
        edges[count++] = g.devBox(l0, t0 + by, l0 + bx, b0);
        edges[count++] = g.devBox(r0, t0 + by, r0 + bx, b0);
    }
    // One by one: fillBox keeps a tall translucent edge off Qt's thread pool.
    for (int i = 0; i < count; ++i) {
        kvale::fillBox(p_, edges[static_cast<std::size_t>(i)], c);
    }
}

// An axis-parallel box from two corners, brought inside the guard; empty when it
// misses the guard or a corner is not a number.
std::optional<QRectF> DrawingPainter::box(QPointF a, QPointF b) const {
    if (!isFinite(a) || !isFinite(b)) {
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
void DrawingPainter::fillSnapped(const QRectF& r, const QColor& color) {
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
void DrawingPainter::fillEllipse(QPointF m, double rx, double ry, const QColor& color) {
    const QTransform& t = p_.deviceTransform();
    if (!onPixelGrid(t) || !(rx > 0) || !(ry > 0)) {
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

void DrawingPainter::fillBox(QPointF a, QPointF b, const QColor& color) {
    if (part_ == Part::Labels) {
        return;
    }
    if (const auto r = box(a, b)) {
        fillSnapped(*r, color);
    }
}

// Fonts are made at most once per frame, when a label first needs them.
const TextFace& DrawingPainter::mono(int px) {
    auto& slot = px <= 10 ? mono10_ : mono11_;
    if (!slot) {
        slot.emplace(px);
    }
    return *slot;
}

const SansFace& DrawingPainter::sans(int px) {
    if (!sans_ || sans_->pixelSize != px) {
        sans_.emplace(px);
    }
    return *sans_;
}

void DrawingPainter::label(const TextFace& face, double x, double y, const std::string& text,
                           const QColor& color, TextAlign align, TextAnchor anchor) {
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

bool DrawingPainter::levelOutside(double y, double allowance) const {
    return !std::isfinite(y) || y < plot_.top() - allowance || y > plot_.bottom() + allowance;
}

// ---- kinds -------------------------------------------------------------------------

void DrawingPainter::paintHLine(const Drawing& d, const DrawingShape& s, const QColor& c,
                                double w) {
    strokeLevel(q(s.from), q(s.to), c, w);
    const std::string text = formatPrice(d.points[0].p, rc_.priceDecimals);
    const TextFace& face = mono(11);
    // Finer data writes longer prices: the label moves left to stay whole.
    const double inset =
        rc_.priceDecimals > 2 ? std::max(60.0, face.width(QString::fromStdString(text)) + 4) : 60.0;
    label(face, s.labels[0].x - inset, s.labels[0].y, text, c);
}

void DrawingPainter::paintVLine(const Drawing& d, const DrawingShape& s, const QColor& c,
                                double w) {
    strokeLevel(q(s.from), q(s.to), c, w);
    const DrawingPoint& anchor = d.points[0];
    if (rc_.candles != nullptr && anchor.t >= 0 &&
        anchor.t < static_cast<std::int64_t>(rc_.candles->size())) {
        const Candle& candle = (*rc_.candles)[static_cast<std::size_t>(anchor.t)];
        label(mono(10), s.labels[0].x, s.labels[0].y, formatTimeLabel(candle.time, rc_.tf), c,
              TextAlign::Center, TextAnchor::Top);
    }
}

void DrawingPainter::paintFibLevel(const DrawingShape& s, double level, const QColor& color) {
    const double y = s.levelY(level);
    if (levelOutside(y, levelAllowance)) {
        return;
    }
    strokeLevel(QPointF(s.span.left, y), QPointF(s.span.right, y), color, 1);
    const ScreenPoint where = s.levelLabel(level);
    label(
        mono(10), where.x, where.y,
        formatFixed(level * 100, 1) + "%  " + formatPrice(rc_.view.yToPrice(y), rc_.priceDecimals),
        color);
}

void DrawingPainter::paintFib(const Drawing& d, const DrawingShape& s, const QColor& c) {
    if (d.fibLevels) {
        for (const FibLevel& level : *d.fibLevels) {
            paintFibLevel(s, level.level, colorOf(level.color));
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
            paintFibLevel(s, level.level, level.color);
        }
    }
    overLabels([&] { strokeDashed(q(s.a), q(s.b), c, 1.5, 5, 5); });
}

void DrawingPainter::paintFibPd(const DrawingShape& s) {
    const double left = s.span.left;
    const double right = s.span.right;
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
        const double y = s.levelY(m.level);
        if (levelOutside(y, levelAllowance)) {
            continue;
        }
        strokeLevel(QPointF(left, y), QPointF(right, y), m.color, 1.5, m.dashOn, m.dashOff);
        const ScreenPoint where = s.levelLabel(m.level);
        label(mono(11), where.x, where.y,
              std::string(m.name) + "  " + formatPrice(rc_.view.yToPrice(y), rc_.priceDecimals),
              m.color);
    }
    const double middle = (s.a.y + s.b.y) / 2;
    fillBox(QPointF(left, s.span.top), QPointF(right, middle), translucent(down, 0.06));
    fillBox(QPointF(left, middle), QPointF(right, s.span.bottom), translucent(up, 0.06));
    const QColor minor = rc_.colors.textDim;
    for (const double level : {0.236, 0.382, 0.618, 0.786}) {
        const double y = s.levelY(level);
        if (!levelOutside(y, 0)) {
            overLabels([&] { strokeLevel(QPointF(left, y), QPointF(right, y), minor, 0.5, 2, 4); });
        }
    }
}

void DrawingPainter::paintRect(const DrawingShape& s, const QColor& c, double w) {
    const auto r = box(q(s.a), q(s.b));
    if (!r) {
        return;
    }
    strokeBox(*r, c, w);
    if (part_ != Part::Labels) {
        fillSnapped(*r, translucent(c, 0.1));
    }
}

void DrawingPainter::paintEllipse(const DrawingShape& s, const QColor& c, double w) {
    const QPointF m = q(s.a);
    const double rx = s.rx;
    const double ry = s.ry;
    if (!isFinite(m) || !std::isfinite(rx) || !std::isfinite(ry)) {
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

void DrawingPainter::paintGann(const DrawingShape& s, const QColor& c, double w) {
    const QPointF a = q(s.a);
    const QPointF b = q(s.b);
    if (!isFinite(a) || !isFinite(b)) {
        return;
    }
    const double x0 = std::min(a.x(), b.x());
    const double y0 = std::min(a.y(), b.y());
    const double boxWidth = std::abs(b.x() - a.x());
    const double boxHeight = std::abs(b.y() - a.y());
    const double x1 = x0 + boxWidth;
    const double y1 = y0 + boxHeight;
    if (const auto r = box(a, b)) {
        strokeBox(*r, c, w);
    } else {
        return;
    }
    strokeDashed({x0, y0}, {x1, y1}, c, w, 4, 4);
    strokeDashed({x1, y0}, {x0, y1}, c, w, 4, 4);
    strokeLevel({x0, y0 + boxHeight / 2}, {x1, y0 + boxHeight / 2}, c, w, 4, 4);
    strokeLevel({x0 + boxWidth / 2, y0}, {x0 + boxWidth / 2, y1}, c, w, 4, 4);
    QColor thinColor = c;
    thinColor.setAlpha(128);
    for (int k = 1; k <= 7; ++k) {
        const double x = x0 + boxWidth * k / 8;
        const double y = y0 + boxHeight * k / 8;
        strokeLevel({x, y0}, {x, y1}, thinColor, 0.5);
        strokeLevel({x0, y}, {x1, y}, thinColor, 0.5);
    }
}

// The freehand path as separate segments with square ends: a stroked polyline
// with antialiasing costs Qt dozens of times more once the path doubles back on
// itself, as a scribble does. The square ends overlap at every bend and fill the
// corner as a join would; the path's own two ends are pulled in by half the
// width, so they still end at the first and last anchors.
void DrawingPainter::paintPath(const Drawing& d, const QColor& c, double w) {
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

void DrawingPainter::paintText(const Drawing& d, const DrawingShape& s, const QColor& c) {
    const QPointF a = q(s.a);
    if (!isFinite(a)) {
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

void DrawingPainter::paintPlanner(const Drawing& d, const DrawingShape& s) {
    const bool isLong = d.tool == DrawingTool::LongPos;
    const double entry = d.points[0].p;
    const double target = d.points[1].p;
    const double stop = s.stopPrice;
    const double yE = s.a.y;
    const double yT = s.b.y;
    const double yS = s.stopY;
    const double left = s.span.left;
    const double right = s.span.right;
    const QColor up = rc_.colors.up;
    const QColor down = rc_.colors.down;
    const QColor targetColor = isLong ? up : down;
    const QColor stopColor = isLong ? down : up;

    strokeLevel(QPointF(left, yE), QPointF(right, yE), rc_.colors.accent, 1.5, 6, 4);
    strokeLevel(QPointF(left, yT), QPointF(right, yT), targetColor, 1.5);
    strokeLevel(QPointF(left, yS), QPointF(right, yS), stopColor, 1.5);

    fillBox(QPointF(left, yE), QPointF(right, yT), translucent(targetColor, 0.08));
    fillBox(QPointF(left, yE), QPointF(right, yS), translucent(stopColor, 0.08));

    const TextFace& font = mono(10);
    const auto& spots = s.labels;
    label(font, spots[0].x, spots[0].y, "Entry " + formatPrice(entry, rc_.priceDecimals),
          rc_.colors.accent);
    label(font, spots[1].x, spots[1].y, "Target " + formatPrice(target, rc_.priceDecimals),
          targetColor);
    label(font, spots[2].x, spots[2].y, "Stop " + formatPrice(stop, rc_.priceDecimals), stopColor);

    const double reach = std::abs(target - entry);
    const double risk = std::abs(entry - stop);
    const double ratio = risk > 0 ? reach / risk : 0;
    label(font, spots[3].x, spots[3].y, "R:R 1:" + formatFixed(ratio, 1), rc_.colors.text);
}

// ---- the pass ----------------------------------------------------------------------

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
    DrawingPainter painter(rc, p);
    if (rc.layer != nullptr) {
        rc.layer->paint(rc, painter, plot);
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
