// Drawings against the chart: hit tests of bodies and anchors, and the anchors the price
// range must show.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"

namespace kvale {

/// Every anchor of every drawing, as prices the chart's price range must show.
std::vector<PriceAnchor> drawingAnchors(const std::vector<Drawing>& drawings);

/// A position on the chart surface in logical pixels.
struct ScreenPoint {
    double x = 0;
    double y = 0;
};

/// Anchor to pixels with one frame's ViewMap. A plain value rather than a
/// std::function: a press tests every drawing, and this keeps the conversion inline.
struct ToScreen {
    ViewMap view;

    ScreenPoint operator()(const DrawingPoint& point) const {
        return {view.indexToX(static_cast<double>(point.t)), view.priceToY(point.p)};
    }
};

/// Distance from p to the segment a–b (to a when the segment has no length).
double distanceToSegment(ScreenPoint p, ScreenPoint a, ScreenPoint b);

/// Approximate distance from p to the outline of the axis-parallel ellipse with centre m
/// and radii rx, ry; exact on the ellipse's axes. With a zero radius: the distance to m.
double ellipseOutlineDistance(ScreenPoint p, ScreenPoint m, double rx, double ry);

/// The Fibonacci heights a press is tested against, for both "fib" and "fibpd".
inline constexpr double fibHitLevels[] = {0,     0.236, 0.382, 0.5,   0.618,
                                          0.786, 1,     1.272, 1.618, 2.618};

/// The text size of a "text" drawing: its fontSize, 14 when absent or unusable
/// (not a positive finite number), at most 4096.
double textFontSize(const Drawing& drawing);

/// UTF-16 code units of UTF-8 text; a byte that starts no valid sequence counts as one.
std::size_t utf16Length(std::string_view utf8);

/// True when (x, y) lies on the drawing's body within `tolerance` pixels (inclusive).
bool hitTestDrawing(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                    double tolerance = 6);

/// Index of the first anchor within `tolerance` pixels of (x, y), or -1. Earlier
/// anchors win even when a later one is nearer.
int hitTestHandle(const Drawing& drawing, double x, double y, const ToScreen& toScreen,
                  double tolerance = 8);

}  // namespace kvale
