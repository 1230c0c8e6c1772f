// The picture cache of the drawings pass: a kept image per drawing, laid down while
// neither the drawing nor the view changes.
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

#include "core/chart/chart_geometry.h"
#include "core/drawing/drawing.h"
#include "views/common/style.h"

namespace kvale {

class DrawingPainter;
struct RenderContext;

/// Pictures of single drawings kept from one frame to the next, so that a repaint
/// which changes neither a drawing nor the view (a crosshair move) lays the picture
/// down instead of stroking the outline again. A drawing is pictured on the second
/// frame that paints it unchanged; any change of the view, of the device pixel
/// grid or of the drawing itself drops the picture and paints it directly again.
/// Belongs to one surface; owned by whoever paints it frame after frame.
class DrawingTiles {
public:
    std::size_t size() const { return entries_.size(); }
    /// How many drawings the next unchanged frame lays down from a picture.
    std::size_t pictures() const;

    /// Paints the frame's drawings into the clipped painter of `rc`: from a kept picture
    /// where one is good, else through `direct`, picturing what has stayed unchanged.
    void paint(const RenderContext& rc, DrawingPainter& direct, const QRectF& plot);

private:
    // Everything a picture depends on besides the drawing itself, compared whole: a
    // field added to any of these drops the pictures without anyone listing it here.
    struct View {
        ViewMap view;
        QRectF plot;
        QTransform device;
        style::ChartColors colors;
        int priceDecimals = 2;  // of the price labels some drawings carry
        bool operator==(const View&) const = default;
    };
    struct Entry {
        Drawing drawing;
        std::uint64_t frame = 0;  // the last frame that painted it
        bool seen = false;        // painted as it is under the current view
        bool pictured = false;    // image holds it
        QImage image;             // empty when nothing of it lies in the plot area
        QPoint at;                // device pixel of the image's top-left corner
    };

    bool picture(Entry& e, const RenderContext& rc, const QTransform& device, const QRectF& plot,
                 const QRectF& bounds);

    std::optional<View> view_;
    std::unordered_map<std::string, Entry> entries_;
    std::uint64_t frame_ = 0;
    std::int64_t bytes_ = 0;
};

}  // namespace kvale
