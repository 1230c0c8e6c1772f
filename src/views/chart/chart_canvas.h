// The chart view: surface, repaint, wheel, crosshair, reports and pointer gestures.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "core/chart/chart_geometry.h"
#include "core/chart/crosshair.h"
#include "core/drawing/chart_editor.h"
#include "core/trading/trade_book.h"
#include "views/chart/chart_paint.h"

namespace kvale {

/// What the main window hands the chart on every change.
struct ChartInputs {
    SeriesPtr candles;
    std::int64_t startIdx = 0;  // already limited to 0 … replayIndex
    std::int64_t endIdx = -1;   // the replay index
    Timeframe tf = Timeframe::M1;
    DrawingList drawings;
    TradeList trades;
    DrawingTool tool = defaultTool;
    QString drawColor;
    int drawWidth = 2;
    bool showGrid = true;
    int priceDecimals = 2;  // of the loaded data
};

/// The requests the chart makes of the main window.
struct ChartCallbacks {
    std::function<void(DrawingList)> setDrawings;
    std::function<void(const std::string&, const TradeFields&)> onUpdateTrade;
    std::function<void(std::int64_t)> onScroll;
    /// One zoom step by a factor of the window shown (below 1 in, above 1 out).
    std::function<void(double)> onZoom;
    std::function<void(std::optional<CrosshairInfo>)> onCrosshairMove;
    /// Asks for the text of a text drawing; empty function means the platform prompt.
    std::function<std::optional<std::string>()> promptText;
};

/// Paints the chart and turns wheel and pointer input into navigation and edits.
class ChartCanvas : public QWidget, private EditorHost {
    Q_OBJECT
public:
    explicit ChartCanvas(ChartCallbacks callbacks, QWidget* parent = nullptr);

    void setInputs(ChartInputs inputs);
    const ChartInputs& inputs() const { return inputs_; }

    /// The frame the latest repaint used (and every handler converts with).
    ChartFrame currentFrame() const;
    QSize surfaceSize() const { return surface_; }
    const std::optional<QPointF>& crosshairPos() const { return crosshairPos_; }
    const ChartEditor& editor() const { return editor_; }

    /// Follows the area the chart is placed in: at least 300 × 300, anchored top-left.
    void fitArea(QSize area);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // EditorHost
    const DrawingList& currentDrawings() const override { return inputs_.drawings; }
    void commitDrawings(DrawingList list) override;
    void updateTrade(const std::string& id, const TradeFields& fields) override;
    void scrollTo(std::int64_t startIdx) override;
    std::optional<std::string> promptText() override;

    const CandleSeries& candles() const;
    /// Hides the crosshair and clears the report; a gesture goes on.
    void leaveSurface();
    EditContext editContext(const ChartFrame& frame, const std::string& color) const;

    ChartCallbacks callbacks_;
    ChartInputs inputs_;
    QSize surface_{800, 500};
    std::optional<QPointF> crosshairPos_;
    // Moves keep coming while a button is held outside the surface: that counts as
    // having left it.
    bool outside_ = false;
    ChartEditor editor_;
    // Kept across repaints: a crosshair move repaints the whole frame.
    DrawingLayer layer_;
    // The price strip's width, measured once per series and precision.
    double priceWidth_ = 70;
    const CandleSeries* measuredSeries_ = nullptr;
    int measuredDecimals_ = 2;
};

/// Clips the chart to the area the main window gives it and keeps its size in step.
class ChartHost : public QWidget {
    Q_OBJECT
public:
    ChartHost(ChartCanvas* canvas, QWidget* parent = nullptr);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    ChartCanvas* canvas_;
};

}  // namespace kvale
