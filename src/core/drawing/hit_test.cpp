/*
 * Decides whether a press meets a drawing or one of its anchors, in pixels. hitTestDrawing builds
 * the drawing's shape for the view and picks a test by kind: distance to a path of segments, a
 * band of level heights, a box, or an ellipse outline. hitTestHandle checks the anchors in order.
 * drawingAnchors separately flattens all anchors into prices for the chart's range.
 */
#include "core/drawing/hit_test.h"

#include <algorithm>
#include <cmath>

namespace kvale {

std::vector<PriceAnchor> drawingAnchors(const std::vector<Drawing>& drawings) {
    std::vector<PriceAnchor> anchors;
    for (const Drawing& d : drawings) {
        for (const DrawingPoint& p : d.points) {
            anchors.push_back({p.t, p.p});
        }
    }
    return anchors;
}

namespace {

double distance(ScreenPoint a, ScreenPoint b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Along the path through the anchors; a lone anchor is a point.
bool hitPath(const Drawing& d, const DrawingShape& s, ScreenPoint p, const ToScreen& toScreen,
             double tol) {
    const auto& pts = d.points;
    // With one or two anchors the test is the segment a–b, which becomes a point when the shape
    // copied a into b.
    if (pts.size() <= 2) {
        return !pts.empty() && distanceToSegment(p, s.a, s.b) <= tol;
    }
    // A long path is passed over at once when the press is clear of all of it; the
    // extra pixel covers rounding in the box.
    if (d.tool == DrawingTool::Pen && !s.anchorBox.contains(p, tol + 1)) {
        return false;
    }
    ScreenPoint prev = s.a;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const ScreenPoint next = toScreen(pts[i]);
        if (distanceToSegment(p, prev, next) <= tol) {
            return true;
        }
        prev = next;
    }
    return false;
}

bool hitLevels(const DrawingShape& s, ScreenPoint p, double tol) {
    // The press must first fall within the span's horizontal extent, grown by the tolerance,
    // before any level height is compared.
    if (p.x < s.span.left - tol || p.x > s.span.right + tol) {
        return false;
    }
    return std::any_of(std::begin(fibHitLevels), std::end(fibHitLevels),
                       [&](double level) { return std::abs(p.y - s.levelY(level)) <= tol; });
}

}  // namespace

double distanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double q = dx * dx + dy * dy;
    if (q == 0) {
        return distance(p, a);
    }
    // u is the projection of p onto the segment as a fraction of its length, clamped to the ends:
    // a at (0, 0), b at (10, 0) and p at (15, 3) give u 1.5, clamped to 1, and a distance of 5.83
    // to b.
    const double u = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / q, 0.0, 1.0);
    return distance(p, {a.x + u * dx, a.y + u * dy});
}

double ellipseOutlineDistance(ScreenPoint p, ScreenPoint m, double rx, double ry) {
    if (rx == 0 || ry == 0) {
        return distance(p, m);
    }
    const double u = (p.x - m.x) / rx;
    const double v = (p.y - m.y) / ry;
    // The normalised radius minus one is scaled by the smaller radius: with rx 10 and ry 5, a
    // point 6 below m gives 1.2, so 0.2 × 5 = 1.
    return std::abs(std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
}

bool hitTestDrawing(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                    double tolerance) {
    const ScreenPoint p{x, y};
    const DrawingShape s = drawingShape(drawing, toScreen.view);
    switch (drawing.tool) {
        case DrawingTool::TrendLine:
        case DrawingTool::Ray:
        case DrawingTool::Pen:
        case DrawingTool::VLine:
            return hitPath(drawing, s, p, toScreen, tolerance);
        case DrawingTool::HLine:
            // Only the height is compared, since the line spans the whole plot.
            return s.complete && std::abs(y - s.a.y) <= tolerance;
        case DrawingTool::Fib:
        case DrawingTool::FibPd:
            return s.complete && hitLevels(s, p, tolerance);
        case DrawingTool::Rect:
        case DrawingTool::Gann:
            // The whole box counts, its inside as well as its edges.
            return s.complete && s.span.contains(p, tolerance);
        case DrawingTool::LongPos:
        case DrawingTool::ShortPos:
            return s.complete && s.anchorBox.contains(p, tolerance);
        case DrawingTool::Circle:
            return s.complete && ellipseOutlineDistance(p, s.a, s.rx, s.ry) <= tolerance;
        case DrawingTool::Text:
            // No margin is added because the text box already holds its 2-pixel slack.
            return s.complete && s.textBox.contains(p, 0);
        case DrawingTool::Cursor:
        case DrawingTool::Crosshair:
        case DrawingTool::Eraser:
            return false;
    }
    return false;
}

int hitTestHandle(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                  double tolerance) {
    const ScreenPoint p{x, y};
    for (std::size_t i = 0; i < drawing.points.size(); ++i) {
        if (distance(p, toScreen(drawing.points[i])) <= tolerance) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace kvale
