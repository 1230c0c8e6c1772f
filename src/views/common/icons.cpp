/*
 * Draws the program's line icons with QPainter. paintIcon fits a 24-unit grid into the largest
 * square centred in the box, sets a round-capped pen 2 units wide, and hands a Canvas to drawIcon.
 * drawIcon has a switch case for every Icon value and builds each one from lines, open paths,
 * polygons, rounded rects and circles. Canvas helpers that fill set the brush to the icon colour
 * and reset it to no brush afterwards, so later shapes are stroked only. makeIcon renders the same
 * drawing into pixmaps at device pixel ratios 1, 2 and 3 and gathers them in one QIcon.
 */
#include "views/common/icons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <numbers>

namespace kvale {

namespace {

// Every icon is designed on a 24 × 24 grid with 2-unit strokes and round ends.
struct Canvas {
    // The painter arrives already translated, scaled and given its pen by paintIcon, so every
    // coordinate here is in grid units.
    QPainter& p;
    // Used only as the fill brush; the stroke colour comes from the pen set in paintIcon.
    QColor color;

    void line(double x1, double y1, double x2, double y2) {
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    }
    // An open polyline: the first point starts the path and the rest are joined by lines. It is
    // never closed, so both ends keep their round caps.
    void poly(std::initializer_list<QPointF> points) {
        QPainterPath path;
        bool first = true;
        for (const auto& pt : points) {
            if (first) {
                path.moveTo(pt);
                first = false;
            } else {
                path.lineTo(pt);
            }
        }
        p.drawPath(path);
    }
    // QPolygonF closes back to its first point. With fill set, the brush is on only for this one
    // polygon.
    void closedPoly(std::initializer_list<QPointF> points, bool fill) {
        QPolygonF polygon(points);
        if (fill) {
            p.setBrush(color);
        }
        p.drawPolygon(polygon);
        p.setBrush(Qt::NoBrush);
    }
    // r is the corner radius in grid units; 0 gives square corners.
    void rect(double x, double y, double w, double h, double r = 0) {
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
    }
    void fillRect(double x, double y, double w, double h, double r = 0) {
        p.setBrush(color);
        p.drawRoundedRect(QRectF(x, y, w, h), r, r);
        p.setBrush(Qt::NoBrush);
    }
    void circle(double cx, double cy, double r) { p.drawEllipse(QPointF(cx, cy), r, r); }
    // A filled circle for small marks such as the warning sign's dot.
    void dot(double cx, double cy, double r) {
        p.setBrush(color);
        p.drawEllipse(QPointF(cx, cy), r, r);
        p.setBrush(Qt::NoBrush);
    }
    // An arc around (cx, cy) from angle a0 sweeping `sweep` degrees (Qt convention:
    // counter-clockwise positive, 0 at three o'clock).
    void arc(double cx, double cy, double r, double a0, double sweep) {
        QPainterPath path;
        // arcMoveTo puts the current point on the arc's start. Without it, arcTo would first draw
        // a line from the path's initial point at (0, 0).
        path.arcMoveTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), a0);
        path.arcTo(QRectF(cx - r, cy - r, 2 * r, 2 * r), a0, sweep);
        p.drawPath(path);
    }
};

// Outlines eight teeth in 16 steps. Each step alternates between an outer radius of 9.5 and an
// inner radius of 7.2, and draws a flat segment spanning pi/8 centred on angle i·pi/8. For
// example, i = 0 gives a tooth face at x ≈ 21.3, running from y ≈ 10.15 to 13.85.
void drawGear(Canvas& c) {
    c.circle(12, 12, 3);
    QPainterPath path;
    const int teeth = 8;
    for (int i = 0; i < teeth * 2; ++i) {
        const double a = (i * std::numbers::pi) / teeth;
        const double r = (i % 2 == 0) ? 9.5 : 7.2;
        const double a1 = a - std::numbers::pi / teeth / 2;
        const double a2 = a + std::numbers::pi / teeth / 2;
        const QPointF p1(12 + r * std::cos(a1), 12 + r * std::sin(a1));
        const QPointF p2(12 + r * std::cos(a2), 12 + r * std::sin(a2));
        // The lineTo to p1 joins the end of the previous segment to this one, which draws the
        // radial flanks between tooth tops and roots.
        if (i == 0) {
            path.moveTo(p1);
        } else {
            path.lineTo(p1);
        }
        path.lineTo(p2);
    }
    // Closing joins the last root segment back to the first tooth.
    path.closeSubpath();
    c.p.drawPath(path);
}

void drawIcon(Canvas& c, Icon icon) {
    switch (icon) {
        case Icon::Activity:
            c.poly({{2, 12}, {6, 12}, {9, 3}, {15, 21}, {18, 12}, {22, 12}});
            break;
        case Icon::Upload:
            c.poly({{4, 15}, {4, 20}, {20, 20}, {20, 15}});
            c.poly({{7, 8}, {12, 3}, {17, 8}});
            c.line(12, 3, 12, 15);
            break;
        case Icon::Download:
            c.poly({{4, 15}, {4, 20}, {20, 20}, {20, 15}});
            c.poly({{7, 10}, {12, 15}, {17, 10}});
            c.line(12, 15, 12, 3);
            break;
        case Icon::ChevronDown:
            c.poly({{6, 9}, {12, 15}, {18, 9}});
            break;
        case Icon::ChevronRight:
            c.poly({{9, 6}, {15, 12}, {9, 18}});
            break;
        case Icon::SkipBack:
            c.closedPoly({{19, 20}, {9, 12}, {19, 4}}, true);
            c.line(5, 19, 5, 5);
            break;
        case Icon::Play:
            c.closedPoly({{6, 3}, {20, 12}, {6, 21}}, true);
            break;
        case Icon::Pause:
            c.fillRect(6, 4, 4, 16, 1);
            c.fillRect(14, 4, 4, 16, 1);
            break;
        case Icon::SkipForward:
            c.closedPoly({{5, 4}, {15, 12}, {5, 20}}, true);
            c.line(19, 5, 19, 19);
            break;
        case Icon::Reset:
            // Starts at 160°, left of centre near (3.5, 8.9), and sweeps 290° clockwise, leaving a
            // 70° gap. The arrowhead drawn next has its corner at that start point.
            c.arc(12, 12, 9, 160, -290);
            c.poly({{3, 4}, {3.2, 10}, {9, 9.5}});
            break;
        case Icon::Calendar:
            c.rect(3, 4, 18, 18, 2);
            c.line(16, 2, 16, 6);
            c.line(8, 2, 8, 6);
            c.line(3, 10, 21, 10);
            break;
        case Icon::Locate:
            c.circle(12, 12, 7);
            c.line(2, 12, 5, 12);
            c.line(19, 12, 22, 12);
            c.line(12, 2, 12, 5);
            c.line(12, 19, 12, 22);
            break;
        case Icon::ZoomIn:
        // Both zoom icons share the lens, handle and horizontal bar; only ZoomIn adds the vertical
        // bar.
        case Icon::ZoomOut:
            c.circle(11, 11, 8);
            // 16.65 ≈ 11 + 8·cos 45°, so the handle begins on the lens circle.
            c.line(21, 21, 16.65, 16.65);
            c.line(8, 11, 14, 11);
            if (icon == Icon::ZoomIn) {
                c.line(11, 8, 11, 14);
            }
            break;
        case Icon::Gear:
            drawGear(c);
            break;
        case Icon::Close:
            c.line(18, 6, 6, 18);
            c.line(6, 6, 18, 18);
            break;
        case Icon::TrendUp:
            c.poly({{22, 7}, {13.5, 15.5}, {8.5, 10.5}, {2, 17}});
            c.poly({{16, 7}, {22, 7}, {22, 13}});
            break;
        case Icon::TrendDown:
            c.poly({{22, 17}, {13.5, 8.5}, {8.5, 13.5}, {2, 7}});
            c.poly({{16, 17}, {22, 17}, {22, 11}});
            break;
        case Icon::Cursor:
            c.closedPoly(
                {{4, 3}, {4, 19}, {8.5, 14.5}, {11.5, 21}, {14, 20}, {11, 13.5}, {17, 13.5}},
                false);
            break;
        case Icon::Crosshair:
            c.circle(12, 12, 9);
            c.line(22, 12, 17, 12);
            c.line(7, 12, 2, 12);
            c.line(12, 7, 12, 2);
            c.line(12, 22, 12, 17);
            break;
        case Icon::TrendLine:
            c.poly({{3, 19}, {10, 12}, {14, 15}, {21, 6}});
            c.poly({{16, 6}, {21, 6}, {21, 11}});
            break;
        case Icon::Ray:
            c.line(7, 17, 17, 7);
            c.poly({{7, 7}, {17, 7}, {17, 17}});
            break;
        case Icon::Minus:
            c.line(5, 12, 19, 12);
            break;
        case Icon::VerticalArrows:
            c.line(12, 2, 12, 22);
            c.poly({{8, 6}, {12, 2}, {16, 6}});
            c.poly({{8, 18}, {12, 22}, {16, 18}});
            break;
        case Icon::Ruler:
            c.closedPoly({{2.5, 16}, {16, 2.5}, {21.5, 8}, {8, 21.5}}, false);
            c.line(7.5, 11, 9.5, 13);
            c.line(10.5, 8, 12.5, 10);
            c.line(13.5, 5, 15.5, 7);
            c.line(4.5, 14, 6.5, 16);
            break;
        case Icon::Percent:
            c.line(19, 5, 5, 19);
            c.circle(6.5, 6.5, 2.5);
            c.circle(17.5, 17.5, 2.5);
            break;
        case Icon::Square:
            c.rect(3, 3, 18, 18, 2);
            break;
        case Icon::Circle:
            c.circle(12, 12, 9);
            break;
        case Icon::Grid:
            c.rect(3, 3, 18, 18, 2);
            c.line(3, 9, 21, 9);
            c.line(3, 15, 21, 15);
            c.line(9, 3, 9, 21);
            c.line(15, 3, 15, 21);
            break;
        case Icon::Pen:
            c.closedPoly({{17, 3}, {21, 7}, {8, 20}, {3, 21}, {4, 16}}, false);
            c.line(14.5, 5.5, 18.5, 9.5);
            break;
        case Icon::Text:
            c.poly({{4, 7}, {4, 4}, {20, 4}, {20, 7}});
            c.line(12, 4, 12, 20);
            c.line(9, 20, 15, 20);
            break;
        case Icon::LongPosition:
            c.line(4, 3, 20, 3);
            c.line(12, 21, 12, 8);
            c.poly({{7, 13}, {12, 8}, {17, 13}});
            break;
        case Icon::ShortPosition:
            c.line(4, 21, 20, 21);
            c.line(12, 3, 12, 16);
            c.poly({{7, 11}, {12, 16}, {17, 11}});
            break;
        case Icon::Eraser:
            c.closedPoly({{7, 21}, {3, 17}, {13.5, 6.5}, {20.5, 13.5}, {13, 21}}, false);
            c.line(22, 21, 7, 21);
            c.line(8.5, 11.5, 15.5, 18.5);
            break;
        case Icon::Undo:
            c.poly({{9, 14}, {4, 9}, {9, 4}});
            // The lambda builds the path in place. The path runs from the arrow's tip at (4, 9),
            // rightwards, round two cubic curves, and ends at (11, 20). Redo below mirrors every x
            // as 24 − x.
            c.p.drawPath([] {
                QPainterPath path;
                path.moveTo(4, 9);
                path.lineTo(14.5, 9);
                path.cubicTo(18, 9, 20, 11.5, 20, 14.5);
                path.cubicTo(20, 17.5, 18, 20, 14.5, 20);
                path.lineTo(11, 20);
                return path;
            }());
            break;
        case Icon::Redo:
            c.poly({{15, 14}, {20, 9}, {15, 4}});
            c.p.drawPath([] {
                QPainterPath path;
                path.moveTo(20, 9);
                path.lineTo(9.5, 9);
                path.cubicTo(6, 9, 4, 11.5, 4, 14.5);
                path.cubicTo(4, 17.5, 6, 20, 9.5, 20);
                path.lineTo(13, 20);
                return path;
            }());
            break;
        case Icon::Trash:
            c.line(3, 6, 21, 6);
            c.poly({{19, 6}, {18, 20}, {17, 21}, {7, 21}, {6, 20}, {5, 6}});
            c.poly({{8, 6}, {8, 4}, {9, 3}, {15, 3}, {16, 4}, {16, 6}});
            c.line(10, 11, 10, 17);
            c.line(14, 11, 14, 17);
            break;
        case Icon::Document:
            c.closedPoly({{14, 2}, {6, 2}, {4, 4}, {4, 20}, {6, 22}, {18, 22}, {20, 20}, {20, 8}},
                         false);
            c.poly({{14, 2}, {14, 8}, {20, 8}});
            c.line(8, 13, 16, 13);
            c.line(8, 17, 16, 17);
            break;
        case Icon::Warning:
            c.closedPoly({{12, 3}, {22, 20}, {2, 20}}, false);
            c.line(12, 9, 12, 13);
            c.dot(12, 16.5, 0.9);
            break;
        case Icon::CheckCircle:
            c.circle(12, 12, 10);
            c.poly({{8, 12}, {11, 15}, {16, 9}});
            break;
        case Icon::BookOpen:
            // A two-point poly draws the book's spine as a single open line.
            c.poly({{12, 7}, {12, 21}});
            c.closedPoly({{2, 4},
                          {8, 4},
                          {12, 7},
                          {16, 4},
                          {22, 4},
                          {22, 18},
                          {15, 18},
                          {12, 21},
                          {9, 18},
                          {2, 18}},
                         false);
            break;
    }
}

}  // namespace

// Uses the smaller side of the box, so the icon stays square. For a 40×30 box at the origin, side
// = 30, the translation is (5, 0) and the scale is 1.25, so grid point (24, 24) lands at (35, 30).
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color) {
    const double side = std::min(box.width(), box.height());
    // A zero or negative side returns before save, leaving the painter untouched.
    if (side <= 0) {
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.translate(box.center().x() - side / 2, box.center().y() - side / 2);
    painter.scale(side / 24.0, side / 24.0);
    // The pen is set after scaling, so its width of 2 is in grid units: 2.5 device-independent
    // pixels in the 40×30 example.
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    Canvas canvas{painter, color};
    drawIcon(canvas, icon);
    // Restores the caller's transform, pen, brush and render hints.
    painter.restore();
}

QIcon makeIcon(Icon icon, const QColor& color, int px) {
    QIcon result;
    // Each pixmap has px·ratio device pixels but reports px logical pixels, because its device
    // pixel ratio is set. For px = 16 that gives 16, 32 and 48 pixels, all painted in the same
    // logical box.
    for (int ratio = 1; ratio <= 3; ++ratio) {
        QPixmap pixmap(px * ratio, px * ratio);
        pixmap.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, so it is cleared to transparent before painting.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paintIcon(painter, icon, QRectF(0, 0, px, px), color);
        // Painting is ended before the pixmap is handed to the icon.
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace kvale
