#include "views/chart/drawing_tiles.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "views/chart/chart_paint.h"
#include "views/chart/drawing_painter.h"

namespace kvale {

namespace {

// A picture larger than this costs more to lay down than its outline to stroke.
constexpr std::int64_t maxPixels = 256 * 256;
constexpr std::int64_t maxBytes = 64 << 20;

}  // namespace

std::size_t DrawingTiles::pictures() const {
    return static_cast<std::size_t>(std::count_if(
        entries_.begin(), entries_.end(), [](const auto& entry) { return entry.second.pictured; }));
}

void DrawingTiles::paint(const RenderContext& rc, DrawingPainter& direct, const QRectF& plot) {
    QPainter& p = *rc.ctx;
    const QTransform device = p.deviceTransform();
    const View view{rc.view, plot, device, rc.colors, rc.priceDecimals};
    if (!view_ || !(*view_ == view)) {
        // The drawings are kept: copying them again would slow down every frame
        // of a scroll.
        for (auto& [id, e] : entries_) {
            e.image = QImage();
            e.pictured = false;
            e.seen = false;
        }
        bytes_ = 0;
        view_ = view;
    }
    // Pictures sit on whole device pixels: only a plain scale keeps them exact.
    const bool onGrid =
        device.type() <= QTransform::TxScale && device.m11() > 0 && device.m22() > 0;
    const std::uint64_t frame = ++frame_;
    // Pictures are kept in device pixels: drawn through the painter's transform undone.
    const QTransform world = p.worldTransform();
    const QTransform toDevice = device.inverted() * world;
    for (const Drawing* d : rc.drawings) {
        if (d == nullptr) {
            continue;
        }
        if (!onGrid || d->id.empty() || !DrawingPainter::picturable(d->tool)) {
            direct.paint(*d);
            continue;
        }
        auto [it, added] = entries_.try_emplace(d->id);
        Entry& e = it->second;
        if (!added && e.frame == frame) {
            direct.paint(*d);  // a second drawing under one id: the first keeps the slot
            continue;
        }
        e.frame = frame;
        if (added || e.drawing != *d) {
            bytes_ -= e.image.sizeInBytes();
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
            if (!bounds || !picture(e, rc, device, plot, *bounds)) {
                direct.paint(*d);
                continue;
            }
        }
        if (!e.image.isNull()) {
            p.setWorldTransform(toDevice);
            p.drawImage(e.at, e.image);
            p.setWorldTransform(world);
        }
        if (DrawingPainter::hasLabels(d->tool)) {
            direct.paintPart(*d, DrawingPainter::Part::Labels);
        }
        if (d->isSelected()) {
            direct.paintHandles(*d);
        }
    }
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second.frame != frame) {
            bytes_ -= it->second.image.sizeInBytes();
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
}

// Paints the drawing on a clear image of the device pixels it covers, on the
// same pixel grid and behind the same clip as the chart; false when that is
// too large to pay off or to keep.
bool DrawingTiles::picture(Entry& e, const RenderContext& rc, const QTransform& device,
                           const QRectF& plot, const QRectF& bounds) {
    const QRect r = device.mapRect(bounds.intersected(plot)).toAlignedRect();
    e.image = QImage();
    e.pictured = true;
    if (r.isEmpty()) {
        return true;
    }
    const std::int64_t pixels = static_cast<std::int64_t>(r.width()) * r.height();
    if (pixels > maxPixels || bytes_ + pixels * 4 > maxBytes) {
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
        DrawingPainter(rc, tp).paintPart(e.drawing, DrawingPainter::Part::Lines);
    }
    e.image = std::move(image);
    e.at = r.topLeft();
    bytes_ += e.image.sizeInBytes();
    return true;
}

}  // namespace kvale
