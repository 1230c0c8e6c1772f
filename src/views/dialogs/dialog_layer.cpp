#include "views/dialogs/dialog_layer.h"

#include <QEvent>
#include <QGraphicsBlurEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "views/common/style.h"

namespace kvale {

DialogLayer::DialogLayer(QWidget* content, QWidget* parent) : QWidget(parent), content_(content) {
    setAttribute(Qt::WA_NoSystemBackground, true);
    setFocusPolicy(Qt::StrongFocus);
    hide();
    if (parent != nullptr) {
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }
}

bool DialogLayer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
    } else if (event->type() == QEvent::LayoutRequest && watched != parentWidget()) {
        // A panel whose content changed (spinner → summary) asks for a new size.
        relayout();
    }
    return QWidget::eventFilter(watched, event);
}

void DialogLayer::setPanels(const std::vector<DialogPanel*>& panels) {
    panels_.assign(panels.begin(), panels.end());
    for (auto* panel : panels) {
        if (panel->parentWidget() != this) {
            panel->setParent(this);
        }
        panel->removeEventFilter(this);
        panel->installEventFilter(this);
        panel->raise();
        panel->show();
    }
    const bool open = !panels.empty();
    if (open && !isVisible()) {
        if (content_ != nullptr && blur_ == nullptr) {
            // The content behind stays live (playback goes on), so it is blurred as it
            // paints rather than from a snapshot.
            blur_ = new QGraphicsBlurEffect(content_);
            blur_->setBlurRadius(style::backdropBlurRadius * 2.5);
            blur_->setBlurHints(QGraphicsBlurEffect::PerformanceHint);
            content_->setGraphicsEffect(blur_);
        }
        raise();
        show();
        setFocus(Qt::OtherFocusReason);
    } else if (!open && isVisible()) {
        hide();
        if (content_ != nullptr) {
            content_->setGraphicsEffect(nullptr);  // deletes the effect
            blur_ = nullptr;
        }
    }
    relayout();
    update();
}

void DialogLayer::relayout() {
    const QSize area = size();
    for (const auto& panel : panels_) {
        if (!panel) {
            continue;
        }
        const int width = std::max(0, std::min(panel->maxPanelWidth(), area.width() - 32));
        int height =
            panel->hasHeightForWidth() ? panel->heightForWidth(width) : panel->sizeHint().height();
        const int maxHeight =
            static_cast<int>(std::floor(area.height() * panel->maxHeightFraction()));
        height = std::min(height, maxHeight);
        panel->setGeometry((area.width() - width) / 2, (area.height() - height) / 2, width, height);
    }
    update();
}

void DialogLayer::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    relayout();
}

void DialogLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::withAlpha(style::black, style::backdropOpacity));
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // Drop shadow 25 pixels down, 50 of blur, spread −12, black at 25 %: layered rings
    // of falling alpha approximate the Gaussian falloff.
    for (const auto& panel : panels_) {
        if (!panel) {
            continue;
        }
        const QRectF base = QRectF(panel->geometry()).adjusted(12, 12, -12, -12).translated(0, 25);
        constexpr int rings = 12;
        for (int i = rings; i >= 1; --i) {
            const double grow = 25.0 * i / rings;
            const double alpha = 0.25 / rings * 1.6;
            painter.setBrush(style::withAlpha(style::black, alpha));
            painter.drawRoundedRect(base.adjusted(-grow, -grow, grow, grow), 8 + grow, 8 + grow);
        }
    }
}

// The backdrop takes every press, wheel and key: nothing behind a dialog can be used,
// and no key opens, closes or confirms one.
void DialogLayer::mousePressEvent(QMouseEvent* event) {
    event->accept();
}
void DialogLayer::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}
void DialogLayer::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}
void DialogLayer::wheelEvent(QWheelEvent* event) {
    event->accept();
}
void DialogLayer::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

}  // namespace kvale
