/*
 * ChartCanvas holds the inputs the main window pushes and turns them into a ChartFrame with
 * currentFrame(). The repaint and every pointer handler each do this, so they all convert
 * coordinates the same way. Painting fills a RenderContext and hands it to paintChart. Wheel input
 * becomes scroll or zoom callbacks. Press, move and release go to ChartEditor, which calls back
 * through the EditorHost overrides, and these forward to ChartCallbacks. ChartHost owns the
 * canvas's placement: it clips it and resizes it through fitArea.
 */
#include "views/chart/chart_canvas.h"
#include "core/drawing/hit_test.h"

#include <QFontMetricsF>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "core/chart/view_window.h"
#include "core/data/format.h"
#include "views/chart/chart_paint.h"
#include "views/common/style.h"

namespace kvale {

namespace {

// A static empty series, so candles() can return a reference when no series is loaded.
const CandleSeries& emptyCandles() {
    static const CandleSeries empty;
    return empty;
}

}  // namespace

ChartCanvas::ChartCanvas(ChartCallbacks callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(std::move(callbacks)) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::NoFocus);
    resize(surface_);
    // Drawings and trades are kept non-null here and in setInputs, so later dereferences need no
    // check.
    inputs_.drawings = emptyDrawingList();
    inputs_.trades = emptyTradeList();
}

namespace {

// Wide enough for the longest price label of the series (a crypto pair's "0.00010855"
// needs more than the usual 70 pixels); two-decimal data keeps the usual strip.
double priceStripWidth(const CandleSeries& series, int decimals) {
    constexpr double usual = 70;
    // Data with two decimals or fewer, or an empty series, keeps the 70-px strip.
    if (decimals <= 2 || series.empty()) {
        return usual;
    }
    double widest = 0;
    bool negative = false;
    for (const Candle& c : series) {
        // Finds the largest absolute high or low. One minus sign is added if any low is negative.
        // For example, prices up to 0.00010855 at 8 decimals measure "0.00010855".
        widest = std::max({widest, std::fabs(c.high), std::fabs(c.low)});
        negative = negative || c.low < 0;
    }
    const std::string text = (negative ? "-" : "") + formatPrice(widest, decimals);
    const QFontMetricsF metrics(style::monoFont(11));  // the axis labels' face
    // The labels' inset on the left and as much again on the right.
    const double needed = std::ceil(metrics.horizontalAdvance(QString::fromStdString(text))) + 12;
    return std::max(usual, needed);
}

}  // namespace

const CandleSeries& ChartCanvas::candles() const {
    return inputs_.candles ? *inputs_.candles : emptyCandles();
}

void ChartCanvas::setInputs(ChartInputs inputs) {
    if (!inputs.drawings) {
        inputs.drawings = emptyDrawingList();
    }
    if (!inputs.trades) {
        inputs.trades = emptyTradeList();
    }
    // The new tool is compared with the old one before the inputs are replaced.
    if (inputs.tool != inputs_.tool) {
        editor_.toolChanged();
    }
    inputs_ = std::move(inputs);
    // The series is measured again only when its pointer or the decimals change, so repeated
    // setInputs calls with the same series skip the loop over the candles.
    if (inputs_.candles.get() != measuredSeries_ || inputs_.priceDecimals != measuredDecimals_) {
        measuredSeries_ = inputs_.candles.get();
        measuredDecimals_ = inputs_.priceDecimals;
        priceWidth_ = priceStripWidth(candles(), measuredDecimals_);
    }
    update();
}

void ChartCanvas::fitArea(QSize area) {
    // Each side is at least 300. An area of 250 × 600 gives 300 × 600, and ChartHost clips the
    // overflow.
    const QSize next(std::max(300, area.width()), std::max(300, area.height()));
    if (next != surface_) {
        surface_ = next;
        resize(surface_);
        update();
    }
}

ChartFrame ChartCanvas::currentFrame() const {
    return computeChartFrame(surface_.width(), surface_.height(), candles(), inputs_.startIdx,
                             inputs_.endIdx, drawingAnchors(*inputs_.drawings), priceWidth_);
}

void ChartCanvas::paintEvent(QPaintEvent*) {
    // Widget painting already runs in logical pixels on a backing store scaled by the
    // device pixel ratio, which Qt reads for the screen the window is on.
    QPainter painter(this);
    const ChartFrame frame = currentFrame();
    RenderContext rc;
    rc.ctx = &painter;
    rc.takeFrame(frame);
    rc.candles = &candles();
    rc.tf = inputs_.tf;
    rc.priceDecimals = inputs_.priceDecimals;
    if (crosshairPos_) {
        const double x = crosshairPos_->x();
        const double y = crosshairPos_->y();
        // The crosshair carries both its pixel and data coordinates, converted with this paint's
        // frame.
        rc.crosshair = CrosshairPoint{x, y, frame.viewMap.xToIndex(x), frame.viewMap.yToPrice(y)};
    }
    // Two spare slots hold the in-progress drawing and the preview.
    rc.drawings.reserve(inputs_.drawings->size() + 2);
    for (const Drawing& d : *inputs_.drawings) {
        rc.drawings.push_back(&d);
    }
    if (editor_.drawingInProgress()) {
        rc.drawings.push_back(&*editor_.drawingInProgress());
    }
    // The preview lives on the stack, so its pointer is valid only until paintChart returns.
    Drawing preview;
    if (!editor_.positionPoints().empty()) {
        preview.tool = inputs_.tool;
        preview.color = inputs_.drawColor.toStdString();
        preview.width = inputs_.drawWidth;
        preview.points = editor_.positionPoints();
        rc.drawings.push_back(&preview);
    }
    rc.showGrid = inputs_.showGrid;
    rc.trades = inputs_.trades.get();
    rc.layer = &layer_;
    paintChart(rc);
}

void ChartCanvas::wheelEvent(QWheelEvent* event) {
    event->accept();
    const ChartFrame frame = currentFrame();
    const std::int64_t s = frame.visibleStart;
    // s is the first visible bar and n the replay index. The step is 3% of the bars between them,
    // rounded, and at least 1. For s = 100 and n = 300 the step is 6, so scrolling down starts at
    // 106.
    const std::int64_t n = inputs_.endIdx;
    // Turning the wheel towards the user reports a negative angle; a purely horizontal
    // movement counts as up.
    const bool down = event->angleDelta().y() < 0;
    // With Ctrl or Meta held, the wheel zooms instead of scrolling.
    if (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) {
        if (callbacks_.onZoom) {
            callbacks_.onZoom(down ? zoomOutWheelFactor : zoomInWheelFactor);
        }
        return;
    }
    const auto step = std::max<std::int64_t>(
        1, static_cast<std::int64_t>(roundHalfUp(static_cast<double>(n - s) * 0.03)));
    // The start is kept at 0 or above here. Any upper limit is left to the onScroll handler.
    scrollTo(std::max<std::int64_t>(0, down ? s + step : s - step));
}

EditContext ChartCanvas::editContext(const ChartFrame& frame, const std::string& color) const {
    return EditContext{frame, candles(), *inputs_.trades, inputs_.tool, color, inputs_.drawWidth};
}

void ChartCanvas::mousePressEvent(QMouseEvent* event) {
    const ChartFrame frame = currentFrame();
    const std::string color = inputs_.drawColor.toStdString();
    const QPointF pos = event->position();
    editor_.press(pos.x(), pos.y(), editContext(frame, color), *this);
    update();
}

void ChartCanvas::mouseMoveEvent(QMouseEvent* event) {
    const QPointF pos = event->position();
    // The part of the surface the host shows: beyond it the pointer is off the chart.
    QRectF shown = rect();
    if (parentWidget() != nullptr) {
        shown = shown.intersected(QRectF(QPointF(0, 0), QSizeF(parentWidget()->size())));
    }
    if (!shown.contains(pos)) {
        // outside_ makes leaveSurface run once per exit, not on every move outside.
        if (!outside_) {
            outside_ = true;
            leaveSurface();
        }
        // A gesture in progress keeps following the pointer outside the surface.
        if (editor_.gestureActive()) {
            const std::string color = inputs_.drawColor.toStdString();
            editor_.move(pos.x(), pos.y(), editContext(currentFrame(), color), *this);
            update();
        }
        return;
    }
    outside_ = false;
    ChartFrame frame = currentFrame();
    const ViewMap& view = frame.viewMap;
    const std::int64_t idx = view.xToIndex(pos.x());
    const auto& series = candles();
    // Only indices of existing candles at or before the replay index are reported.
    if (idx >= 0 && idx < static_cast<std::int64_t>(series.size()) && idx <= inputs_.endIdx &&
        callbacks_.onCrosshairMove) {
        callbacks_.onCrosshairMove(
            CrosshairInfo{idx, view.yToPrice(pos.y()), series[static_cast<std::size_t>(idx)].time});
    }
    const bool pointerTool =
        inputs_.tool == DrawingTool::Crosshair || inputs_.tool == DrawingTool::Cursor;
    if (!editor_.gestureActive()) {
        // With no gesture, the crosshair shows only for the pointer tools and is hidden for
        // drawing tools.
        crosshairPos_ = pointerTool ? std::optional<QPointF>(pos) : std::nullopt;
        update();
        return;
    }
    // During a gesture, the crosshair follows the pointer whatever the tool.
    crosshairPos_ = pos;
    // The report above may have changed the inputs (a repaint of the info bar does
    // not, but be safe): convert with the frame as it is now.
    frame = currentFrame();
    const std::string color = inputs_.drawColor.toStdString();
    editor_.move(pos.x(), pos.y(), editContext(frame, color), *this);
    update();
}

void ChartCanvas::mouseReleaseEvent(QMouseEvent*) {
    editor_.release(*this);
    update();
}

void ChartCanvas::leaveEvent(QEvent*) {
    leaveSurface();
}

void ChartCanvas::leaveSurface() {
    crosshairPos_.reset();
    if (callbacks_.onCrosshairMove) {
        callbacks_.onCrosshairMove(std::nullopt);
    }
    update();
}

void ChartCanvas::commitDrawings(DrawingList list) {
    if (callbacks_.setDrawings) {
        callbacks_.setDrawings(std::move(list));
    }
}

void ChartCanvas::updateTrade(const std::string& id, const TradeFields& fields) {
    if (callbacks_.onUpdateTrade) {
        callbacks_.onUpdateTrade(id, fields);
    }
}

void ChartCanvas::scrollTo(std::int64_t startIdx) {
    if (callbacks_.onScroll) {
        callbacks_.onScroll(startIdx);
    }
}

std::optional<std::string> ChartCanvas::promptText() {
    if (callbacks_.promptText) {
        return callbacks_.promptText();
    }
    // Fallback prompt: cancelling gives nullopt, while OK with an empty field gives an empty
    // string.
    bool ok = false;
    const QString text =
        QInputDialog::getText(this, QStringLiteral("Text"), QStringLiteral("Enter text:"),
                              QLineEdit::Normal, QString(), &ok);
    if (!ok) {
        return std::nullopt;
    }
    return text.toStdString();
}

ChartHost::ChartHost(ChartCanvas* canvas, QWidget* parent) : QWidget(parent), canvas_(canvas) {
    canvas_->setParent(this);
    canvas_->move(0, 0);
    // A zero minimum lets the host shrink below the canvas's 300-px floor, with the overflow
    // clipped.
    setMinimumSize(0, 0);
}

void ChartHost::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Every host resize passes the new size on, so the canvas follows it.
    canvas_->fitArea(size());
}

}  // namespace kvale
