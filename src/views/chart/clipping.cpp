/*
 * Cuts straight segments and closed polygons to an axis-aligned box, so that geometry anchored far
 * off screen reaches the painter only as the part that can show. `clipSegment` also returns the
 * kept fractions t0 and t1 of the original segment, which the dashed strokes use to keep their
 * pattern's phase. A non-finite coordinate yields no segment.
 */
#include "views/chart/clipping.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace kvale {

bool isFinite(const QPointF& p) {
    return std::isfinite(p.x()) && std::isfinite(p.y());
}

// Liang–Barsky.
std::optional<ClippedSegment> clipSegment(QPointF a, QPointF b, const QRectF& box) {
    if (!isFinite(a) || !isFinite(b)) {
        return std::nullopt;
    }
    const double dx = b.x() - a.x();
    const double dy = b.y() - a.y();
    // Finite ends can still give an infinite difference, e.g. a.x = -1e308 and b.x = 1e308.
    if (!std::isfinite(dx) || !std::isfinite(dy)) {
        return std::nullopt;
    }
    double t0 = 0;
    double t1 = 1;
    // Each pair keeps p·t ≤ q for one side: a=(-10,5), b=(10,5) against x 0..20 gives left p=-20,
    // q=-10, so r=0.5 raises t0 to 0.5, and the clipped segment is (0,5)–(10,5).
    const std::array<std::pair<double, double>, 4> edges = {{
        {-dx, a.x() - box.left()},
        {dx, box.right() - a.x()},
        {-dy, a.y() - box.top()},
        {dy, box.bottom() - a.y()},
    }};
    for (const auto& [p, q] : edges) {
        // Parallel to this side: wholly outside when q < 0, otherwise this side sets no limit.
        if (p == 0) {
            if (q < 0) {
                return std::nullopt;
            }
            continue;
        }
        const double r = q / p;
        // Negative p means the segment enters here, so r can only raise t0; once t0 would pass t1
        // nothing is inside.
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

// Sutherland–Hodgman, one side of the box at a time.
QPolygonF clipPolygon(const QPolygonF& polygon, const QRectF& box) {
    QPolygonF current = polygon;
    // Stops early once a side leaves no vertices.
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
            // The divisor is never zero: a crossing is only taken between one point inside and one
            // outside this side.
            const double t =
                vertical ? (edge - p.x()) / (q.x() - p.x()) : (edge - p.y()) / (q.y() - p.y());
            return QPointF(p.x() + t * (q.x() - p.x()), p.y() + t * (q.y() - p.y()));
        };
        QPolygonF next;
        for (qsizetype i = 0; i < current.size(); ++i) {
            const QPointF& p = current[i];
            const QPointF& q = current[(i + 1) % current.size()];
            // Out to in adds the crossing and then q, in to in adds q, in to out adds only the
            // crossing; the index wraps, so the polygon is treated as closed.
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

}  // namespace kvale
