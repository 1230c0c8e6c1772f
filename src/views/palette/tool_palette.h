// The vertical palette at the left edge: tools, colours, widths, undo, redo, clear.
#pragma once

#include <QAbstractButton>
#include <QScrollArea>
#include <QString>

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

signals:
    void toolChosen(kvale::DrawingTool tool);
    void colorChosen(const QString& color);
    void widthChosen(int width);
    void undoRequested();
    void redoRequested();
    void clearAllRequested();

protected:
    void scrollContentsBy(int dx, int dy) override;

private:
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
