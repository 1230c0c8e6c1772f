// A drop-down menu: a panel of rows over an invisible layer that closes it on any
// press outside.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "views/common/icons.h"

namespace kvale {

/// One row of a menu.
struct MenuItem {
    QString text;
    bool current = false;          // written in the accent colour
    bool accent = false;           // the whole row in the accent colour (upload item)
    std::optional<Icon> icon;      // 12-pixel icon before the text
    bool separatorBefore = false;  // a 1-pixel line with 4 pixels above and below
    std::function<void()> action;
};

/// Covers the whole window (below the dialogs) while the menu is open. A press on a
/// row runs its action and closes the menu; a press anywhere else only closes it.
/// It takes the keyboard while open: Up and Down move through the rows, Return, Enter
/// or Space choose, Escape closes; the focus then goes back where it was.
class PopupMenu : public QWidget {
    Q_OBJECT
public:
    /// Opens over `window`, the panel's top-left corner 4 pixels below the bottom-left
    /// corner of `anchor`; the panel follows the anchor when the window is resized.
    PopupMenu(QWidget* window, QWidget* anchor, int minWidth, std::vector<MenuItem> items);

    /// The panel's geometry in window coordinates (for tests).
    QRect panelRect() const { return panel_; }
    /// The row rectangles in window coordinates, in item order (for tests).
    std::vector<QRect> rowRects() const;
    const std::vector<MenuItem>& items() const { return items_; }

signals:
    /// The menu closed, by a choice or by a press outside.
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int rowAt(QPoint p) const;
    void close();
    QPoint anchorPoint() const;
    /// Moves the panel and its rows under the anchor again.
    void followAnchor();

    /// Runs row `row`'s action after closing the menu.
    void choose(int row);

    QPointer<QWidget> anchor_;
    QPointer<QWidget> focusBefore_;
    std::vector<MenuItem> items_;
    QRect panel_;
    std::vector<QRect> rows_;
    int hovered_ = -1;
};

}  // namespace kvale
