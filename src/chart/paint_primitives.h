// Small shared pieces of the chart's paint passes: pens with pixel dash patterns
// and text placed by its em box.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QString>

#include "ui/style.h"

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

/// A monospaced face at a pixel size, with where its em box sits around the baseline.
///
/// The em box of an N-pixel font is N pixels tall. Fonts do not say where it lies, so
/// it is split in the proportion of the font's ascent to its descent: the box's top is
/// N × ascent / (ascent + descent) above the baseline. That keeps the box inside the
/// line's extent for any face and needs no glyph measurement.
struct TextFace {
    QFont font;
    QFontMetricsF metrics;
    double pixelSize;
    double emAscent;

    TextFace(int px, QFont::Weight weight = QFont::Normal)
        : font(style::monoFont(px, weight)),
          metrics(font),
          pixelSize(px),
          emAscent(emAscentOf(metrics, px)) {}

private:
    static double emAscentOf(const QFontMetricsF& m, double px) {
        const double extent = m.ascent() + m.descent();
        return extent > 0 ? px * m.ascent() / extent : px * 0.8;
    }
};

enum class TextAlign { Left, Center };
enum class TextAnchor { Middle, Top };

/// Paints `text` with its em box's middle (or top) at y and its left edge (or centre) at x.
inline void drawTextAt(QPainter& painter, const TextFace& face, const QColor& color,
                       const QString& text, double x, double y, TextAlign align,
                       TextAnchor anchor) {
    const double top = anchor == TextAnchor::Middle ? y - face.pixelSize / 2 : y;
    const double left =
        align == TextAlign::Center ? x - face.metrics.horizontalAdvance(text) / 2 : x;
    painter.setFont(face.font);
    painter.setPen(color);
    painter.drawText(QPointF(left, top + face.emAscent), text);
}

}  // namespace kvale
