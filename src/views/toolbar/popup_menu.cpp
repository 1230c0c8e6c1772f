/*
 * Shows a drop-down menu as a transparent widget covering its whole window, with the panel drawn
 * under an anchor widget. The constructor sizes the panel from the item texts and icons, stacks
 * one row rectangle per item, then raises itself and takes the keyboard focus. Mouse moves and Up
 * and Down set hovered_, and rowAt maps a press to a row; choose closes the menu before running
 * that row's action. close hides the menu, restores the saved focus, emits closed and deletes the
 * widget later, while an event filter on the window keeps the cover window-sized and the panel
 * under its anchor.
 */
#include "views/toolbar/popup_menu.h"

#include <QApplication>
#include <QEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "views/common/style.h"

namespace kvale {

namespace {

constexpr int rowInsetX = 16;
constexpr int rowInsetY = 6;
constexpr int textPx = 12;
constexpr int iconPx = 12;
constexpr int iconGap = 6;
constexpr int panelInsetY = 4;
constexpr int separatorSpace = 4;

// Text line height plus 6 pixels above and below: with a line height of 1.5, 12 * 1.5 = 18 gives
// 30.
int rowHeight() {
    return rowInsetY * 2 + static_cast<int>(std::ceil(textPx * style::lineHeight));
}

}  // namespace

PopupMenu::PopupMenu(QWidget* window, QWidget* anchor, int minWidth, std::vector<MenuItem> items)
    : QWidget(window), anchor_(anchor), items_(std::move(items)) {
    // The cover paints no background of its own, so the window stays visible everywhere outside
    // the panel.
    setAttribute(Qt::WA_NoSystemBackground, true);
    setMouseTracking(true);
    setGeometry(window->rect());
    // Resizes of the window reach eventFilter, which keeps the cover and panel in step.
    window->installEventFilter(this);

    const QFontMetricsF metrics(style::sansFont(textPx));
    double widest = minWidth;
    int height = panelInsetY;
    for (const auto& item : items_) {
        // Each row needs both 16-pixel insets plus its text, and an icon adds its 12 pixels plus
        // the 6-pixel gap.
        double w = rowInsetX * 2 + metrics.horizontalAdvance(item.text);
        if (item.icon) {
            w += iconPx + iconGap;
        }
        widest = std::max(widest, w);
        if (item.separatorBefore) {
            height += separatorSpace * 2 + 1;
        }
        height += rowHeight();
    }
    height += panelInsetY;
    // The + 2 on both width and height is the 1-pixel border on each side.
    const int width = static_cast<int>(std::ceil(widest)) + 2;
    // panel_ is still empty here, so without an anchor the panel starts at the window's origin.
    panel_ = QRect(anchorPoint(), QSize(width, height + 2));

    // Rows start inside the border and the top inset, and a separator adds its 9 pixels before its
    // row.
    int y = panel_.top() + 1 + panelInsetY;
    for (const auto& item : items_) {
        if (item.separatorBefore) {
            y += separatorSpace * 2 + 1;
        }
        rows_.emplace_back(panel_.left() + 1, y, width - 2, rowHeight());
        y += rowHeight();
    }
    // The focus is saved before this menu takes it, so close can give it back.
    focusBefore_ = QApplication::focusWidget();
    setFocusPolicy(Qt::StrongFocus);
    raise();
    show();
    setFocus(Qt::PopupFocusReason);
}

std::vector<QRect> PopupMenu::rowRects() const {
    return rows_;
}

QPoint PopupMenu::anchorPoint() const {
    if (!anchor_ || parentWidget() == nullptr) {
        return panel_.topLeft();
    }
    // The anchor's bottom-left corner plus 4 pixels, mapped into the window's coordinates.
    return anchor_->mapTo(parentWidget(), QPoint(0, anchor_->height() + 4));
}

void PopupMenu::followAnchor() {
    // A zero delta skips the repaint; otherwise the panel and every row shift together.
    const QPoint delta = anchorPoint() - panel_.topLeft();
    if (delta.isNull()) {
        return;
    }
    panel_.translate(delta);
    for (QRect& row : rows_) {
        row.translate(delta);
    }
    update();
}

bool PopupMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        // The window lays its content out after this resize: follow the anchor then.
        QMetaObject::invokeMethod(this, &PopupMenu::followAnchor, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

int PopupMenu::rowAt(QPoint p) const {
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].contains(p)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void PopupMenu::close() {
    hide();
    if (focusBefore_) {
        focusBefore_->setFocus(Qt::PopupFocusReason);
    }
    emit closed();
    deleteLater();
}

void PopupMenu::choose(int row) {
    // Copy before closing: the owner may drop the menu when it hears of it.
    auto action = items_[static_cast<std::size_t>(row)].action;
    close();
    if (action) {
        action();
    }
}

void PopupMenu::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(items_.size());
    switch (event->key()) {
        case Qt::Key_Escape:
            close();
            break;
        case Qt::Key_Down:
        case Qt::Key_Up: {
            const int step = event->key() == Qt::Key_Down ? 1 : -1;
            hovered_ =
                hovered_ < 0 ? (step > 0 ? 0 : count - 1) : (hovered_ + step + count) % count;
            // The 2-pixel margin also repaints the panel's antialiased edge.
            update(panel_.adjusted(-2, -2, 2, 2));
            break;
        }
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            if (hovered_ >= 0 && hovered_ < count) {
                choose(hovered_);
            }
            break;
        default:
            break;
    }
    // Whatever the key, it goes no further while the menu is open.
    event->accept();
}

void PopupMenu::mousePressEvent(QMouseEvent* event) {
    event->accept();
    const int row = rowAt(event->position().toPoint());
    if (row >= 0) {
        choose(row);
        return;
    }
    // A press inside the panel but between rows, in an inset or separator gap, does nothing.
    if (!panel_.contains(event->position().toPoint())) {
        close();
    }
}

void PopupMenu::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().toPoint());
    if (row != hovered_) {
        hovered_ = row;
        update(panel_.adjusted(-2, -2, 2, 2));
    }
}

void PopupMenu::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

void PopupMenu::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Two soft shadow layers under the panel.
    painter.setPen(Qt::NoPen);
    for (int i = 0; i < 6; ++i) {
        // grow runs from 2 to 12; each pass adds 3 % black, offset down so most of the shadow
        // shows below the panel.
        const double grow = 2.0 + i * 2.0;
        painter.setBrush(style::withAlpha(style::black, 0.03));
        painter.drawRoundedRect(QRectF(panel_).adjusted(-grow + 5, -grow + 12, grow - 5, grow + 4),
                                4 + grow, 4 + grow);
    }
    painter.setPen(QPen(style::border, 1));
    painter.setBrush(style::panelBg);
    painter.drawRoundedRect(QRectF(panel_).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);

    painter.setFont(style::sansFont(textPx));
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const MenuItem& item = items_[i];
        const QRect& row = rows_[i];
        if (item.separatorBefore) {
            // The line sits 5 pixels above the row, in the middle of the 9-pixel gap: 4 pixels
            // above it and 4 below.
            painter.fillRect(QRect(row.left(), row.top() - separatorSpace - 1, row.width(), 1),
                             style::border);
        }
        if (static_cast<int>(i) == hovered_) {
            painter.fillRect(row, style::buttonFill);
        }
        // Both flags use the accent colour for the text and the icon alike.
        const QColor color = (item.current || item.accent) ? style::accent : style::textBody;
        int x = row.left() + rowInsetX;
        if (item.icon) {
            paintIcon(painter, *item.icon,
                      QRectF(x, row.center().y() - iconPx / 2.0 + 0.5, iconPx, iconPx), color);
            x += iconPx + iconGap;
        }
        painter.setPen(color);
        painter.drawText(QRect(x, row.top(), row.right() - x, row.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, item.text);
    }
}

}  // namespace kvale
