// Drawings against the chart: hit tests of bodies and anchors, and the anchors the price
// range must show.
#pragma once

#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"
#include "core/drawing/drawing_shape.h"

namespace kvale {

/// Every anchor of every drawing, as prices the chart's price range must show.
std::vector<PriceAnchor> drawingAnchors(const std::vector<Drawing>& drawings);

/// Distance from p to the segment a–b (to a when the segment has no length).
double distanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b);

/// Approximate distance from p to the outline of the axis-parallel ellipse with centre m
/// and radii rx, ry; exact on the ellipse's axes. With a zero radius: the distance to m.
double ellipseOutlineDistance(ScreenPoint p, ScreenPoint m, double rx, double ry);

/// The Fibonacci heights a press is tested against, for both "fib" and "fibpd".
inline constexpr double fibHitLevels[] = {0,     0.236, 0.382, 0.5,   0.618,
                                          0.786, 1,     1.272, 1.618, 2.618};

/// True when (x, y) lies on the drawing's body within `tolerance` pixels (inclusive).
/// Lines are met along the path through their anchors, not their painted extension.
bool hitTestDrawing(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                    double tolerance = 6);

/// Index of the first anchor within `tolerance` pixels of (x, y), or -1. Earlier
/// anchors win even when a later one is nearer.
int hitTestHandle(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                  double tolerance = 8);

}  // namespace kvale
