#include "views/chart/drawing_layer.h"

#include <QPainter>

#include <algorithm>
#include <cstdint>
#include <utility>

#include "views/chart/chart_paint.h"
#include "views/chart/drawing_painter.h"
#include "views/common/style.h"

namespace kvale {

namespace {

// Text drawn on a clear image is antialiased in grey: with subpixel text there is no
// ground to take the colour fringes from. Where the platform draws text in grey anyway
// the layer holds the labels too, exactly as they would be painted on the chart, and
// the frame lays down no text at all; where it draws subpixel text the labels stay
// above the layer and keep their look. Asked once, of the face the labels use.
bool textIsGrey() {
    static const bool grey = [] {
        QImage probe(48, 24, QImage::Format_RGB32);
        probe.fill(Qt::black);
        {
            QPainter p(&probe);
            p.setFont(style::monoFont(11));
            p.setPen(Qt::white);
            p.drawText(QPointF(2, 16), QStringLiteral("Wg%7"));
        }
        for (int y = 0; y < probe.height(); ++y) {
            for (int x = 0; x < probe.width(); ++x) {
                const QRgb c = probe.pixel(x, y);
                if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c)) {
                    return false;
                }
            }
        }
        return true;
    }();
    return grey;
}

}  // namespace

void DrawingLayer::paint(const RenderContext& rc, DrawingPainter& direct, const QRectF& plot) {
    QPainter& p = *rc.ctx;
    const QTransform device = p.deviceTransform();
    // The image sits on whole device pixels: only a plain scale keeps it exact.
    const bool onGrid = onPixelGrid(device);
    const std::uint64_t frame = ++frame_;
    const bool withLabels = textIsGrey();

    // A drawing is steady when it was painted as it is on the frame before: the one
    // being dragged or drawn changes on every frame and stays out of the image, so
    // that the image is not painted again for each of its moves.
    std::vector<char> steady(rc.drawings.size(), 0);
    std::vector<const Drawing*> layered;
    layered.reserve(rc.drawings.size());
    bool sameHeld = true;
    for (std::size_t i = 0; i < rc.drawings.size(); ++i) {
        const Drawing* d = rc.drawings[i];
        if (d == nullptr || d->id.empty()) {
            continue;
        }
        auto [it, added] = seen_.try_emplace(d->id);
        Seen& seen = it->second;
        if (!added && seen.frame == frame) {
            continue;  // a second drawing under one id: the first keeps the slot
        }
        seen.frame = frame;
        if (added || !(seen.drawing == *d)) {
            seen.drawing = *d;
            continue;
        }
        if (!onGrid || !(withLabels || DrawingPainter::picturable(d->tool))) {
            continue;
        }
        steady[i] = 1;
        sameHeld = sameHeld && layered.size() < held_.size() && held_[layered.size()] == d->id;
        layered.push_back(d);
    }
    sameHeld = sameHeld && layered.size() == held_.size();
    std::erase_if(seen_, [frame](const auto& entry) { return entry.second.frame != frame; });

    // While the view moves (a scroll, a zoom, playback that slides the window) every
    // frame would paint the image again and lay it down too: the drawings are painted
    // straight onto the chart instead, and the image is painted once the view holds
    // still for a frame.
    const View view{rc.view, plot, device, rc.colors, rc.priceDecimals};
    if (!view_ || !(*view_ == view)) {
        view_ = view;
        held_.clear();
        current_ = false;  // the buffer stays for the next image
        for (const Drawing* d : rc.drawings) {
            if (d != nullptr) {
                direct.paint(*d);
            }
        }
        return;
    }
    if (!sameHeld) {
        repaint(rc, layered, device, plot, withLabels);
    }
    if (current_ && !image_.isNull()) {
        // Kept in device pixels: laid down through the painter's transform undone.
        const QTransform world = p.worldTransform();
        p.setWorldTransform(device.inverted() * world);
        p.drawImage(at_, image_);
        p.setWorldTransform(world);
    }
    for (std::size_t i = 0; i < rc.drawings.size(); ++i) {
        const Drawing* d = rc.drawings[i];
        if (d == nullptr) {
            continue;
        }
        if (!steady[i]) {
            direct.paint(*d);
            continue;
        }
        if (!withLabels && DrawingPainter::hasLabels(d->tool)) {
            direct.paintPart(*d, DrawingPainter::Part::Labels);
        }
        if (d->isSelected()) {
            direct.paintHandles(*d);
        }
    }
}

// Paints `steady` (only their lines and fills unless `withLabels`) on a clear image of
// the device pixels they reach inside the plot, on the same pixel grid and behind the
// same clip as the chart.
void DrawingLayer::repaint(const RenderContext& rc, const std::vector<const Drawing*>& steady,
                           const QTransform& device, const QRectF& plot, bool withLabels) {
    ++repaints_;
    current_ = true;
    held_.clear();
    held_.reserve(steady.size());
    DrawingPainter painter(rc, *rc.ctx);
    // Labels have no bounds of their own: with them the image spans the plot.
    QRectF reach = withLabels && !steady.empty() ? plot : QRectF();
    for (const Drawing* d : steady) {
        held_.push_back(d->id);
        if (withLabels) {
            continue;
        }
        // Geometry far out has no bounds: it may cross anywhere.
        const auto bounds = painter.pictureBounds(*d);
        reach = bounds ? reach.united(*bounds) : plot;
    }
    const QRect r = device.mapRect(reach.intersected(plot)).toAlignedRect();
    if (steady.empty() || r.isEmpty()) {
        image_ = QImage();
        return;
    }
    if (image_.size() != r.size()) {
        image_ = QImage(r.size(), QImage::Format_ARGB32_Premultiplied);
    }
    image_.fill(Qt::transparent);
    at_ = r.topLeft();
    QPainter tp(&image_);
    tp.setRenderHint(QPainter::Antialiasing, true);
    tp.setTransform(device * QTransform::fromTranslate(-r.left(), -r.top()));
    tp.setClipRect(plot);
    DrawingPainter into(rc, tp);
    const auto part = withLabels ? DrawingPainter::Part::All : DrawingPainter::Part::Lines;
    for (const Drawing* d : steady) {
        into.paintPart(*d, part);
    }
}

}  // namespace kvale
