// Small shared pieces of the chart's paint passes: pens with pixel dash patterns,
// fills that keep to Qt's fast paths, and text placed by its em box.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QList>
#include <QPaintEngine>
#include <QPainter>
#include <QPen>
#include <QRawFont>
#include <QString>
#include <QStringView>
#include <QTransform>
#include <QVarLengthArray>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "core/data/format.h"
#include "views/common/style.h"

namespace kvale {

/// A pen of `width` logical pixels with flat ends; dashed when `on` > 0, with `on`
/// and `off` in logical pixels.
inline QPen linePen(const QColor& color, double width, double on = 0, double off = 0) {
    QPen pen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (on > 0) {
        // Qt measures dashes in pen widths.
        pen.setDashPattern(QList<qreal>{on / width, off / width});
    }
    return pen;
}

/// Whether `t` only scales (and moves) by positive factors, so that boxes and lines can
/// be laid on whole device pixels through it.
inline bool onPixelGrid(const QTransform& t) {
    return t.type() <= QTransform::TxScale && t.m11() > 0 && t.m22() > 0;
}

namespace detail {

inline bool onPixel(double v) {
    return std::abs(v - std::round(v)) < 1e-6;
}

}  // namespace detail

/// Fills `r` with `color`, as QPainter::fillRect would, by Qt's quicker routes:
///
/// - a box on whole device pixels is filled aliased, which covers the same pixels
///   without the antialiasing rasteriser;
/// - a translucent box is filled in bands of fewer than 96 span rows. Qt's raster
///   engine hands a translucent fill of more spans to its thread pool and waits for
///   it, which costs several times the fill on a machine with few cores. Bands
///   meet on whole device rows, so no pixel is painted twice.
inline void fillBox(QPainter& p, const QRectF& r, const QColor& color) {
    const QRectF box = r.normalized();
    const QTransform& t = p.deviceTransform();
    if (box.isEmpty() || t.type() > QTransform::TxScale) {
        p.fillRect(box, color);
        return;
    }
    const QRectF dev = t.mapRect(box);
    const bool aligned = detail::onPixel(dev.left()) && detail::onPixel(dev.top()) &&
                         detail::onPixel(dev.right()) && detail::onPixel(dev.bottom());
    const bool antialiased = p.testRenderHint(QPainter::Antialiasing);
    if (aligned && antialiased) {
        p.setRenderHint(QPainter::Antialiasing, false);
    }
    // An antialiased box gives up to three spans a row, an aliased one a single span.
    const double rows = aligned ? 64 : 30;
    if (color.alpha() == 255 || dev.height() <= rows) {
        p.fillRect(box, color);
    } else {
        const double scale = t.m22();
        const double offset = t.dy();
        double top = dev.top();
        while (top < dev.bottom()) {
            const double bottom = std::min(dev.bottom(), std::floor(top) + rows);
            p.fillRect(QRectF(QPointF(box.left(), (top - offset) / scale),
                              QPointF(box.right(), (bottom - offset) / scale)),
                       color);
            top = bottom;
        }
    }
    if (aligned && antialiased) {
        p.setRenderHint(QPainter::Antialiasing, true);
    }
}

/// The painter's grid of device pixels, for boxes and lines that must sit on whole
/// pixels at any device pixel ratio (1, 1.25, 1.5, 2, …): edges in logical pixels are
/// rounded to the nearest device pixel edge, halves upwards, and mapped back.
struct DeviceGrid {
    double sx = 1;
    double sy = 1;
    double ox = 0;
    double oy = 0;

    explicit DeviceGrid(const QPainter& p) {
        const QTransform& t = p.deviceTransform();
        if (onPixelGrid(t)) {
            sx = t.m11();
            sy = t.m22();
            ox = t.dx();
            oy = t.dy();
        }
    }
    /// Device pixels a logical pixel covers, whole and at least one: the width of a
    /// crisp 1-pixel line (one device pixel at a ratio of 1.25 or 1.5, two at 2).
    double lineX() const { return std::max(1.0, std::floor(sx)); }
    double lineY() const { return std::max(1.0, std::floor(sy)); }
    /// Logical x (y) to device columns (rows) and back.
    double toDevX(double x) const { return x * sx + ox; }
    double toDevY(double y) const { return y * sy + oy; }
    double fromDevX(double d) const { return (d - ox) / sx; }
    double fromDevY(double d) const { return (d - oy) / sy; }
    /// The logical rectangle of whole device pixels from column l to r and row t to b.
    QRectF devBox(double l, double t, double r, double b) const {
        return QRectF(QPointF(fromDevX(l), fromDevY(t)), QPointF(fromDevX(r), fromDevY(b)));
    }
    /// `box` with every edge on the nearest device pixel edge.
    QRectF snapped(const QRectF& box) const {
        return devBox(roundHalfUp(toDevX(box.left())), roundHalfUp(toDevY(box.top())),
                      roundHalfUp(toDevX(box.right())), roundHalfUp(toDevY(box.bottom())));
    }
    /// A crisp band across the painter from x `left` to `right`: `rows` whole device
    /// rows, centred as nearly as they can be on logical y `centre`. At a fractional
    /// ratio a logical row straddles two device rows, and a line filled over it would
    /// be blended into both.
    QRectF hBand(double centre, double rows, double left, double right) const {
        const double top = roundHalfUp(toDevY(centre) - rows / 2);
        return devBox(roundHalfUp(toDevX(left)), top, roundHalfUp(toDevX(right)), top + rows);
    }
    /// The same band standing: `columns` whole device columns centred as nearly as they
    /// can be on logical x `centre`, from y `top` to `bottom`.
    QRectF vBand(double centre, double columns, double top, double bottom) const {
        const double left = roundHalfUp(toDevX(centre) - columns / 2);
        return devBox(left, roundHalfUp(toDevY(top)), left + columns, roundHalfUp(toDevY(bottom)));
    }
    /// Whole device pixels nearest to a line `width` logical pixels wide across
    /// (`across` the scale of that direction), at least one.
    static double bandOf(double width, double across) {
        return std::max(1.0, roundHalfUp(width * across));
    }
    /// The crisp 1-pixel line across logical row `y` (the row from y to y + 1).
    QRectF hLine(double y, double left, double right) const {
        return hBand(y + 0.5, lineY(), left, right);
    }
    /// The crisp 1-pixel line down logical column `x`, from y `top` to `bottom`.
    QRectF vLine(double x, double top, double bottom) const {
        const double left = roundHalfUp(toDevX(x + 0.5) - lineX() / 2);
        return devBox(left, roundHalfUp(toDevY(top)), left + lineX(), roundHalfUp(toDevY(bottom)));
    }
};

/// Paints `line` (a band on whole device pixels, such as an hLine or a vLine) dashed
/// `along` its length, `on` logical pixels painted and `off` skipped from its start,
/// every dash on whole device pixels.
inline void fillDashes(QPainter& p, const QRectF& line, Qt::Orientation along, double on,
                       double off, const QColor& color) {
    if (on <= 0 || off < 0) {
        return;  // no dash to paint, or a pattern that would never advance
    }
    const DeviceGrid g(p);
    const bool across = along == Qt::Horizontal;
    const double start = across ? line.left() : line.top();
    const double end = across ? line.right() : line.bottom();
    // The line's other two edges, already on whole device pixels.
    const double side0 =
        across ? roundHalfUp(g.toDevY(line.top())) : roundHalfUp(g.toDevX(line.left()));
    const double side1 =
        across ? roundHalfUp(g.toDevY(line.bottom())) : roundHalfUp(g.toDevX(line.right()));
    // One call for all dashes: a screen-high crosshair has over a hundred.
    QVarLengthArray<QRectF, 256> dashes;
    for (double a = start; a < end; a += on + off) {
        const double b = std::min(end, a + on);
        const double d0 = roundHalfUp(across ? g.toDevX(a) : g.toDevY(a));
        const double d1 = roundHalfUp(across ? g.toDevX(b) : g.toDevY(b));
        if (d1 > d0) {
            dashes.append(across ? g.devBox(d0, side0, d1, side1) : g.devBox(side0, d0, side1, d1));
        }
    }
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawRects(dashes.data(), static_cast<int>(dashes.size()));
    p.restore();
}

/// A monospaced face at a pixel size, with where its em box sits around the baseline.
///
/// The em box of an N-pixel font is N pixels tall. Fonts do not say where it lies, so
/// it is split in the proportion of the font's ascent to its descent: the box's top is
/// N × ascent / (ascent + descent) above the baseline. That keeps the box inside the
/// line's extent for any face and needs no glyph measurement.
///
/// Labels are short runs of printable ASCII in a face without kerning or ligatures,
/// so their glyphs and advances are looked up once per character and painted as a
/// glyph run: laying out each label as text costs more than painting it. Any other
/// text still goes through the text engine.
struct TextFace {
    QFont font;
    QFontMetricsF metrics;
    double pixelSize;
    double emAscent;

    TextFace(int px, QFont::Weight weight = QFont::Normal)
        : font(style::monoFont(px, weight)),
          metrics(font),
          pixelSize(px),
          emAscent(emAscentOf(metrics, px)),
          raw_(QRawFont::fromFont(font)) {}

    /// The advance of `text`, as QFontMetricsF::horizontalAdvance gives it.
    double width(const QString& text) const {
        double w = 0;
        for (QChar c : text) {
            const Glyph* g = glyph(c);
            if (!g) {
                return metrics.horizontalAdvance(text);
            }
            w += g->advance;
        }
        return w;
    }

    /// Paints `text` with its baseline's left end at `origin` in the painter's pen.
    void draw(QPainter& painter, const QString& text, QPointF origin) const {
        const QPointF here[] = {QPointF(0, 0)};
        draw(painter, text, origin, here);
    }

    /// Paints `text` once with its baseline's left end at `origin` plus each of
    /// `copies`, in that order: what one draw a copy paints, handed to the painter at once.
    void draw(QPainter& painter, const QString& text, QPointF origin,
              std::span<const QPointF> copies) const {
        // Other engines (printing, recording) are given the text itself.
        if (painter.paintEngine() == nullptr ||
            painter.paintEngine()->type() != QPaintEngine::Raster) {
            drawAsText(painter, text, origin, copies);
            return;
        }
        QList<quint32> indexes;
        QList<QPointF> positions;
        const auto count = static_cast<qsizetype>(text.size() * copies.size());
        indexes.reserve(count);
        positions.reserve(count);
        for (const QPointF& copy : copies) {
            double x = 0;
            for (QChar c : text) {
                const Glyph* g = glyph(c);
                if (!g) {
                    drawAsText(painter, text, origin, copies);
                    return;
                }
                indexes.append(g->index);
                positions.append(copy + QPointF(x, 0));
                x += g->advance;
            }
        }
        QGlyphRun run;
        run.setRawFont(raw_);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        painter.drawGlyphRun(origin, run);
    }

private:
    void drawAsText(QPainter& painter, const QString& text, QPointF origin,
                    std::span<const QPointF> copies) const {
        painter.setFont(font);
        for (const QPointF& copy : copies) {
            painter.drawText(origin + copy, text);
        }
    }

    struct Glyph {
        quint32 index = 0;
        double advance = 0;
        bool known = false;
    };
    static constexpr char16_t first = 0x20;
    static constexpr char16_t last = 0x7e;

    const Glyph* glyph(QChar c) const {
        if (c.unicode() < first || c.unicode() > last || !raw_.isValid()) {
            return nullptr;
        }
        Glyph& g = glyphs_[c.unicode() - first];
        if (!g.known) {
            g.known = true;
            int count = 1;
            if (raw_.glyphIndexesForChars(&c, 1, &g.index, &count) && count == 1) {
                QPointF advance;
                raw_.advancesForGlyphIndexes(&g.index, &advance, 1);
                g.advance = advance.x();
            } else {
                g.index = 0;
            }
        }
        // Glyph 0 is the missing-glyph box: let the text engine find a fallback face.
        return g.index != 0 ? &g : nullptr;
    }

    static double emAscentOf(const QFontMetricsF& m, double px) {
        const double extent = m.ascent() + m.descent();
        return extent > 0 ? px * m.ascent() / extent : px * 0.8;
    }

    QRawFont raw_;
    mutable std::array<Glyph, last - first + 1> glyphs_{};
};

enum class TextAlign { Left, Center };
enum class TextAnchor { Middle, Top };

/// Paints `text` with its em box's middle (or top) at y and its left edge (or centre) at x.
inline void drawTextAt(QPainter& painter, const TextFace& face, const QColor& color,
                       const QString& text, double x, double y, TextAlign align,
                       TextAnchor anchor) {
    const double top = anchor == TextAnchor::Middle ? y - face.pixelSize / 2 : y;
    const double left = align == TextAlign::Center ? x - face.width(text) / 2 : x;
    painter.setPen(color);
    face.draw(painter, text, QPointF(left, top + face.emAscent));
}

/// drawTextAt once at (x, y) moved by each of `copies`, in that order, in one call.
inline void drawTextCopiesAt(QPainter& painter, const TextFace& face, const QColor& color,
                             const QString& text, double x, double y, TextAlign align,
                             TextAnchor anchor, std::span<const QPointF> copies) {
    const double top = anchor == TextAnchor::Middle ? y - face.pixelSize / 2 : y;
    const double left = align == TextAlign::Center ? x - face.width(text) / 2 : x;
    painter.setPen(color);
    face.draw(painter, text, QPointF(left, top + face.emAscent), copies);
}

}  // namespace kvale
