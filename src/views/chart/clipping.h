// Far-off geometry cut to a box before it reaches QPainter: anchors may sit at any bar
// index or price, and the raster engine neither likes coordinates far beyond its
// fixed-point range nor dashing a line millions of pixels long.
#pragma once

#include <QPointF>
#include <QPolygonF>
#include <QRectF>

#include <optional>

namespace kvale {

/// Both coordinates are finite.
bool isFinite(const QPointF& p);

/// The part of a segment inside a box.
struct ClippedSegment {
    QPointF a;
    QPointF b;
    double t0 = 0;  // fraction of the original segment cut from its start
    double t1 = 1;
};

/// The part of a–b inside `box` (edges included); empty when none is, or a coordinate is
/// not finite.
std::optional<ClippedSegment> clipSegment(QPointF a, QPointF b, const QRectF& box);

/// The closed polygon cut to `box`.
QPolygonF clipPolygon(const QPolygonF& polygon, const QRectF& box);

}  // namespace kvale
