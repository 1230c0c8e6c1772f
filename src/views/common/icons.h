// The program's own line icons, drawn with QPainter on a 24-unit grid.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace kvale {

/// Every icon the views use.
enum class Icon {
    Activity,
    Upload,
    Download,
    ChevronDown,
    ChevronRight,
    SkipBack,
    Play,
    Pause,
    SkipForward,
    Reset,
    Calendar,
    Locate,
    ZoomIn,
    ZoomOut,
    Gear,
    Close,
    TrendUp,
    TrendDown,
    Cursor,
    Crosshair,
    TrendLine,
    Ray,
    Minus,
    VerticalArrows,
    Ruler,
    Percent,
    Square,
    Circle,
    Grid,
    Pen,
    Text,
    LongPosition,
    ShortPosition,
    Eraser,
    Undo,
    Redo,
    Trash,
    Document,
    Warning,
    CheckCircle,
    BookOpen,
};

/// Paints `icon` in `color`, fitted into the square centred in `box`; `filled` icons
/// (play, pause) are filled as well as stroked.
void paintIcon(QPainter& painter, Icon icon, const QRectF& box, const QColor& color);

/// `icon` as a QIcon of `px` logical pixels in `color`, sharp at device pixel ratios 1 to 3.
QIcon makeIcon(Icon icon, const QColor& color, int px);

}  // namespace kvale
