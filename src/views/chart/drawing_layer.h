// The drawings' layer: one plot-sized image of every drawing that did not change,
// laid down while the view does not change either.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRectF>
#include <QTransform>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"
#include "views/common/style.h"

namespace kvale {

class DrawingPainter;
struct RenderContext;

/// The steady drawings (those painted unchanged on the frame before) in one transparent
/// image of the plot area, in device pixels, in their painting order. A frame that
/// changes neither those drawings nor the view (a crosshair move, a replay step that
/// keeps the window) lays that one image down; a changed set of steady drawings paints
/// it again, once. While the view moves the drawings are painted straight onto the
/// chart, and the image is painted on the first frame the view holds still. Handles are painted
/// over it every frame, and so are labels and text drawings where the platform draws subpixel text
/// (see the .cpp); a drawing that is changing (dragged, just made) is painted directly over it
/// until it holds still. Belongs to one surface; owned by whoever paints it frame after frame.
class DrawingLayer {
public:
    /// How many drawings the image holds.
    std::size_t layered() const { return held_.size(); }
    /// How many times the image has been painted, for the tests of when it is kept.
    std::uint64_t repaints() const { return repaints_; }

    /// Paints the frame's drawings into the clipped painter of `rc`.
    void paint(const RenderContext& rc, DrawingPainter& direct, const QRectF& plot);

private:
    // Everything the image depends on besides the drawings, compared whole: a field
    // added to any of these drops the image without anyone listing it here.
    struct View {
        ViewMap view;
        QRectF plot;
        QTransform device;
        style::ChartColors colors;
        int priceDecimals = 2;  // of the price labels some drawings carry
        bool operator==(const View&) const = default;
    };
    struct Seen {
        Drawing drawing;
        std::uint64_t frame = 0;  // the last frame that painted it
    };

    void repaint(const RenderContext& rc, const std::vector<const Drawing*>& steady,
                 const QTransform& device, const QRectF& plot, bool withLabels);

    std::optional<View> view_;
    std::unordered_map<std::string, Seen> seen_;
    std::vector<std::string> held_;  // ids of the drawings in the image, in painting order
    QImage image_;                   // empty when nothing is held or none of it shows
    bool current_ = false;           // whether image_ shows held_ under view_
    QPoint at_;                      // device pixel of the image's top-left corner
    std::uint64_t frame_ = 0;
    std::uint64_t repaints_ = 0;
};

}  // namespace kvale
