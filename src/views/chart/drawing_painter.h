// The painter of the drawings pass: one frame's drawings, kind by kind, from their shapes.
#pragma once

#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QLineF>
#include <QList>
#include <QPainter>
#include <QPen>
#include <QPolygonF>
#include <QRectF>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/drawing/drawing.h"
#include "core/drawing/drawing_shape.h"
#include "views/chart/chart_paint.h"
#include "views/chart/paint_primitives.h"

namespace kvale {

/// The sans-serif face of text drawings, placed by its em box the same way as the
/// monospaced labels (TextFace): the em box is split around the baseline in the ratio
/// of the face's ascent to its descent.
struct SansFace {
    QFont font;
    QFontMetricsF metrics;
    double pixelSize;
    double emAscent;

    explicit SansFace(int px);
};

/// Paints drawings for one frame into a painter clipped to the plot area. Geometry is cut
/// to a guard box (the plot grown by a few pixels) before it reaches QPainter.
class DrawingPainter {
public:
    /// A whole drawing, only its lines and fills, or only its labels.
    enum class Part { All, Lines, Labels };

    DrawingPainter(const RenderContext& rc, QPainter& painter);

    /// The drawing and, when selected, its handles.
    void paint(const Drawing& d);
    void paintPart(const Drawing& d, Part part);
    void paintHandles(const Drawing& d);

    /// Where the lines and fills of a drawing paint, in logical pixels: every pixel they
    /// touch lies inside. Labels are left out: text drawn on a clear picture need not be
    /// rasterised as on the chart (subpixel glyphs need an opaque ground), so a picture
    /// holds no text, and text drawings are never pictured. Empty too for geometry far
    /// enough out to take the sampled paths.
    std::optional<QRectF> pictureBounds(const Drawing& d) const;

    /// The kinds with labels are pictured without them, and the labels painted over the
    /// picture every frame.
    static bool picturable(DrawingTool tool) { return drawingToolInfo(tool).lines; }
    static bool hasLabels(DrawingTool tool) { return drawingToolInfo(tool).labels; }

private:
    void paintBody(const Drawing& d);

    QPointF at(const DrawingPoint& point) const;
    QRectF grown(double margin) const;
    QColor colorOf(std::string_view text);

    // primitives
    void strokeSegment(QPointF a, QPointF b, const QPen& pen);
    void strokeDashed(QPointF a, QPointF b, const QColor& color, double width, double on,
                      double off);
    void strokeLevel(QPointF a, QPointF b, const QColor& color, double width, double on = 0,
                     double off = 0);
    void strokeBox(const QRectF& r, const QColor& color, double width);
    bool onDeviceGrid() const;
    std::optional<QRectF> box(QPointF a, QPointF b) const;
    void fillSnapped(const QRectF& r, const QColor& color);
    void fillEllipse(QPointF m, double rx, double ry, const QColor& color);
    void fillBox(QPointF a, QPointF b, const QColor& color);
    const TextFace& mono(int px);
    const SansFace& sans(int px);
    void label(const TextFace& face, double x, double y, const std::string& text,
               const QColor& color, TextAlign align = TextAlign::Left,
               TextAnchor anchor = TextAnchor::Middle);
    // Lines painted after a drawing's labels and crossing them go with the labels, so
    // that they stay on top.
    template <typename Paint>
    void overLabels(Paint paint) {
        if (part_ == Part::Lines) {
            return;
        }
        const Part was = std::exchange(part_, Part::All);
        paint();
        part_ = was;
    }
    bool levelOutside(double y, double allowance) const;

    // kinds
    void paintHLine(const Drawing& d, const DrawingShape& s, const QColor& c, double w);
    void paintVLine(const Drawing& d, const DrawingShape& s, const QColor& c, double w);
    void paintFibLevel(const DrawingShape& s, double level, const QColor& color);
    void paintFib(const Drawing& d, const DrawingShape& s, const QColor& c);
    void paintFibPd(const DrawingShape& s);
    void paintRect(const DrawingShape& s, const QColor& c, double w);
    void paintEllipse(const DrawingShape& s, const QColor& c, double w);
    void paintGann(const DrawingShape& s, const QColor& c, double w);
    void paintPath(const Drawing& d, const QColor& c, double w);
    void paintText(const Drawing& d, const DrawingShape& s, const QColor& c);
    void paintPlanner(const Drawing& d, const DrawingShape& s);

    QPainter& p_;
    const RenderContext& rc_;
    Part part_ = Part::All;
    QRectF plot_;
    QRectF guard_;
    ToScreen toScreen_;
    QList<QLineF> lines_;  // reused by every dashed line and freehand path of the frame
    QPolygonF path_;
    std::vector<std::pair<std::string, QColor>> colors_;
    std::optional<TextFace> mono10_;
    std::optional<TextFace> mono11_;
    std::optional<SansFace> sans_;
};

}  // namespace kvale
