#include "core/drawing/hit_test.h"

#include <algorithm>
#include <cmath>
#include <limits>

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
bool hitPolyline(const Drawing& d, ScreenPoint p, const ToScreen& toScreen, double tol) {
    const auto& pts = d.points;
    if (pts.empty()) {
        return false;
    }
    ScreenPoint prev = toScreen(pts.front());
    if (pts.size() == 1) {
        return distance(p, prev) <= tol;
    }
    for (std::size_t i = 1; i < pts.size(); ++i) {
        const ScreenPoint next = toScreen(pts[i]);
        if (distanceToSegment(p, prev, next) <= tol) {
            return true;
        }
        prev = next;
    }
    return false;
}

bool inGrownBox(ScreenPoint p, double left, double top, double right, double bottom, double tol) {
    return p.x >= left - tol && p.x <= right + tol && p.y >= top - tol && p.y <= bottom + tol;
}

bool hitFib(const Drawing& d, ScreenPoint p, const ToScreen& toScreen, double tol) {
    const ScreenPoint a = toScreen(d.points[0]);
    const ScreenPoint b = toScreen(d.points[1]);
    if (p.x < std::min(a.x, b.x) - tol || p.x > std::max(a.x, b.x) + tol) {
        return false;
    }
    return std::any_of(std::begin(fibHitLevels), std::end(fibHitLevels), [&](double level) {
        return std::abs(p.y - (a.y + (b.y - a.y) * level)) <= tol;
    });
}

bool hitPlanner(const Drawing& d, ScreenPoint p, const ToScreen& toScreen, double tol) {
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const DrawingPoint& point : d.points) {
        const ScreenPoint s = toScreen(point);
        left = std::min(left, s.x);
        right = std::max(right, s.x);
        top = std::min(top, s.y);
        bottom = std::max(bottom, s.y);
    }
    return inGrownBox(p, left, top, right, bottom, tol);
}

bool hitText(const Drawing& d, ScreenPoint p, const ToScreen& toScreen) {
    const ScreenPoint a = toScreen(d.points.front());
    const double f = textFontSize(d);
    const double chars = d.text ? static_cast<double>(utf16Length(*d.text)) : 0.0;
    const double width = chars * f * 0.6;
    const double height = f * 1.2;
    // Fixed 2-pixel slack rather than the tolerance: the box is already an estimate.
    return p.x >= a.x - 2 && p.x <= a.x + width + 2 && p.y >= a.y - height && p.y <= a.y + 2;
}

}  // namespace

double distanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b) {
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double q = dx * dx + dy * dy;
    if (q == 0) {
        return distance(p, a);
    }
    const double u = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / q, 0.0, 1.0);
    return distance(p, {a.x + u * dx, a.y + u * dy});
}

double ellipseOutlineDistance(ScreenPoint p, ScreenPoint m, double rx, double ry) {
    if (rx == 0 || ry == 0) {
        return distance(p, m);
    }
    const double u = (p.x - m.x) / rx;
    const double v = (p.y - m.y) / ry;
    return std::abs(std::sqrt(u * u + v * v) - 1) * std::min(rx, ry);
}

double textFontSize(const Drawing& drawing) {
    const double f = drawing.fontSize.value_or(14);
    if (!std::isfinite(f) || f <= 0) {
        return 14;
    }
    return std::min(f, 4096.0);
}

std::size_t utf16Length(std::string_view utf8) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        std::size_t length = 1;
        std::size_t codeUnits = 1;
        if (lead >= 0xc2 && lead <= 0xdf) {
            length = 2;
        } else if (lead >= 0xe0 && lead <= 0xef) {
            length = 3;
        } else if (lead >= 0xf0 && lead <= 0xf4) {
            length = 4;
            codeUnits = 2;  // outside the basic plane: a surrogate pair
        }
        bool complete = i + length <= utf8.size();
        for (std::size_t k = 1; complete && k < length; ++k) {
            complete = (static_cast<unsigned char>(utf8[i + k]) & 0xc0) == 0x80;
        }
        if (!complete) {
            length = 1;
            codeUnits = 1;
        }
        units += codeUnits;
        i += length;
    }
    return units;
}

bool hitTestDrawing(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                    double tolerance) {
    const ScreenPoint p{x, y};
    const auto& pts = drawing.points;
    switch (drawing.tool) {
        case DrawingTool::TrendLine:
        case DrawingTool::Ray:
        case DrawingTool::Pen:
        case DrawingTool::VLine:
            return hitPolyline(drawing, p, toScreen, tolerance);
        case DrawingTool::HLine:
            return !pts.empty() && std::abs(y - toScreen(pts.front()).y) <= tolerance;
        case DrawingTool::Fib:
        case DrawingTool::FibPd:
            return pts.size() >= 2 && hitFib(drawing, p, toScreen, tolerance);
        case DrawingTool::Rect:
        case DrawingTool::Gann: {
            if (pts.size() < 2) {
                return false;
            }
            const ScreenPoint a = toScreen(pts[0]);
            const ScreenPoint b = toScreen(pts[1]);
            return inGrownBox(p, std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x),
                              std::max(a.y, b.y), tolerance);
        }
        case DrawingTool::LongPos:
        case DrawingTool::ShortPos:
            return pts.size() >= 2 && hitPlanner(drawing, p, toScreen, tolerance);
        case DrawingTool::Circle: {
            if (pts.size() < 2) {
                return false;
            }
            const ScreenPoint m = toScreen(pts[0]);
            const ScreenPoint b = toScreen(pts[1]);
            return ellipseOutlineDistance(p, m, std::abs(b.x - m.x), std::abs(b.y - m.y)) <=
                   tolerance;
        }
        case DrawingTool::Text:
            return !pts.empty() && hitText(drawing, p, toScreen);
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
