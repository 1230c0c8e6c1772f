// The vertical palette at the left edge: tools, colours, widths, undo, redo, clear.
#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>
#include <QVBoxLayout>

#include <array>
#include <vector>

#include "core/drawing/drawing.h"

namespace kvale {

class IconButton;
class ColorSwatch;
class WidthButton;

/// Shows the current tool, colour and width and reports the user's choices.
class ToolPalette : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int columnWidth = 48;

    explicit ToolPalette(QWidget* parent = nullptr);

    /// Inputs: the main window's current settings.
    void setTool(DrawingTool tool);
    void setColor(const QString& color);
    void setWidth(int width);

    IconButton* toolButton(DrawingTool tool) const;
    ColorSwatch* colorButton(int index) const { return colorButtons_.at(index); }
    WidthButton* widthButton(int index) const { return widthButtons_.at(index); }
    IconButton* undoButton() const { return undo_; }
    IconButton* redoButton() const { return redo_; }
    IconButton* clearButton() const { return clear_; }
    /// True when the column is too short for all its items: the colours and the widths
    /// then fold into one button each (showing the current one), which opens them in a
    /// flyout beside the column, so that every tool stays in view as long as it can;
    /// undo, redo and clear are pinned at the bottom and never scroll out of view.
    bool isCompact() const { return compact_; }
    ColorSwatch* colorFold() const { return colorFold_; }
    WidthButton* widthFold() const { return widthFold_; }
    QWidget* colorFlyout() const { return colorFlyout_; }
    QWidget* widthFlyout() const { return widthFlyout_; }

signals:
    void toolChosen(kvale::DrawingTool tool);
    void colorChosen(const QString& color);
    void widthChosen(int width);
    void undoRequested();
    void redoRequested();
    void clearAllRequested();

protected:
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void setCompact(bool compact);
    void placeActions();
    void refit();
    void openFlyout(QWidget* flyout, QWidget* from);

    QVBoxLayout* column_ = nullptr;
    QWidget* actions_ = nullptr;  // undo, redo, clear: pinned below the scrolling column
    QVBoxLayout* actionsLayout_ = nullptr;
    QWidget* actionsSeparator_ = nullptr;
    bool pinned_ = false;
    QWidget* colorGroup_ = nullptr;
    QWidget* widthGroup_ = nullptr;
    QWidget* widthSeparator_ = nullptr;
    ColorSwatch* colorFold_ = nullptr;
    WidthButton* widthFold_ = nullptr;
    QWidget* colorFlyout_ = nullptr;
    QWidget* widthFlyout_ = nullptr;
    int fullHeight_ = 0;
    bool compact_ = false;
    std::vector<IconButton*> toolButtons_;
    std::vector<ColorSwatch*> colorButtons_;
    std::vector<WidthButton*> widthButtons_;
    IconButton* undo_ = nullptr;
    IconButton* redo_ = nullptr;
    IconButton* clear_ = nullptr;
};

/// One palette colour: a 20-pixel disc, enlarged with a white ring when current.
class ColorSwatch : public QAbstractButton {
    Q_OBJECT
public:
    ColorSwatch(const QString& color, QWidget* parent = nullptr);
    const QString& color() const { return color_; }
    void setColor(const QString& color);
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString color_;
    bool current_ = false;
};

/// One line width choice: a horizontal bar of the width's thickness.
class WidthButton : public QAbstractButton {
    Q_OBJECT
public:
    WidthButton(int width, QWidget* parent = nullptr);
    int lineWidth() const { return width_; }
    void setLineWidth(int width);
    void setCurrent(bool current);
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

public:
    bool isHovered() const { return hovered_; }

private:
    int width_;
    bool current_ = false;
    bool hovered_ = false;
};

}  // namespace kvale
