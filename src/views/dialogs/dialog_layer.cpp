#include "views/dialogs/dialog_layer.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "views/common/style.h"
#include "views/dialogs/dialog_frame.h"

namespace kvale {

namespace {

// The picture of the content is this many times smaller than the content.
constexpr int backdropScale = 4;
// At most this often is the picture taken again while the content keeps changing.
constexpr int backdropIntervalMs = 200;

// One pass of a [1 2 1] blur along the rows (or the columns) of a premultiplied image.
void blurPass(QImage& image, bool rows) {
    const int w = image.width();
    const int h = image.height();
    const int outer = rows ? h : w;
    const int inner = rows ? w : h;
    if (inner < 3) {
        return;
    }
    auto* bits = reinterpret_cast<QRgb*>(image.bits());
    const qsizetype stride = image.bytesPerLine() / static_cast<qsizetype>(sizeof(QRgb));
    const qsizetype step = rows ? 1 : stride;
    std::vector<QRgb> line(static_cast<std::size_t>(inner));
    for (int o = 0; o < outer; ++o) {
        QRgb* first = rows ? bits + o * stride : bits + o;
        for (int i = 0; i < inner; ++i) {
            line[static_cast<std::size_t>(i)] = first[i * step];
        }
        for (int i = 0; i < inner; ++i) {
            const QRgb a = line[static_cast<std::size_t>(std::max(0, i - 1))];
            const QRgb b = line[static_cast<std::size_t>(i)];
            const QRgb c = line[static_cast<std::size_t>(std::min(inner - 1, i + 1))];
            // Each byte of the pixel at once: the sums of four 8-bit values fit in 10
            // bits, so the channels are spread over 16-bit lanes first.
            const auto spread = [](QRgb v) {
                return (static_cast<std::uint64_t>(v & 0xff00ff00u) << 24) | (v & 0x00ff00ffu);
            };
            const std::uint64_t sum = spread(a) + 2 * spread(b) + spread(c) + 0x0002000200020002ull;
            const std::uint64_t q = (sum >> 2) & 0x00ff00ff00ff00ffull;
            first[i * step] = static_cast<QRgb>((q & 0x00ff00ffu) | ((q >> 24) & 0xff00ff00u));
        }
    }
}

}  // namespace

DialogLayer::DialogLayer(QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content), backdropTimer_(new QTimer(this)) {
    // Opaque: the content behind is covered by its picture and need not be painted.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    backdropTimer_->setSingleShot(true);
    backdropTimer_->setInterval(backdropIntervalMs);
    connect(backdropTimer_, &QTimer::timeout, this, &DialogLayer::refreshBackdrop);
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
    if (std::equal(panels.begin(), panels.end(), panels_.begin(), panels_.end(),
                   [](DialogPanel* a, const QPointer<DialogPanel>& b) { return a == b.data(); })) {
        return;
    }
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
        refreshBackdrop();
        raise();
        show();
    } else if (!open && isVisible()) {
        hide();
        backdropTimer_->stop();
        backdrop_ = QImage();
    }
    if (open) {
        // The keyboard goes to the top dialog's first field, or to the layer itself.
        QWidget* focus = QApplication::focusWidget();
        DialogPanel* top = panels_.back();
        if (focus == nullptr || !top->isAncestorOf(focus)) {
            setFocus(Qt::OtherFocusReason);
            focusNextPrevChild(true);
        }
    }
    relayout();
    update();
}

bool DialogLayer::focusNextPrevChild(bool next) {
    // Tab and Backtab go round the fields of the top dialog only.
    if (panels_.empty() || !panels_.back()) {
        return true;
    }
    std::vector<QWidget*> fields;
    for (QWidget* w : panels_.back()->findChildren<QWidget*>()) {
        if ((w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(this) && w->isEnabled()) {
            fields.push_back(w);
        }
    }
    if (fields.empty()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    const auto current = std::find(fields.begin(), fields.end(), QApplication::focusWidget());
    std::ptrdiff_t i = current == fields.end() ? (next ? -1 : 0) : current - fields.begin();
    const auto n = static_cast<std::ptrdiff_t>(fields.size());
    i = ((next ? i + 1 : i - 1) % n + n) % n;
    fields[static_cast<std::size_t>(i)]->setFocus(next ? Qt::TabFocusReason
                                                       : Qt::BacktabFocusReason);
    return true;
}

void DialogLayer::refreshBackdrop() {
    if (content_ == nullptr || width() <= 0 || height() <= 0) {
        return;
    }
    const QSize small((width() + backdropScale - 1) / backdropScale,
                      (height() + backdropScale - 1) / backdropScale);
    QImage picture(small, QImage::Format_ARGB32_Premultiplied);
    picture.fill(style::windowBg);
    {
        QPainter painter(&picture);
        painter.scale(1.0 / backdropScale, 1.0 / backdropScale);
        const QPoint offset =
            content_->mapTo(content_->window(), QPoint(0, 0)) - mapTo(window(), QPoint(0, 0));
        content_->render(&painter, offset, QRegion(), QWidget::DrawChildren);
    }
    // Two passes each way of a [1 2 1] kernel: about the spread of the blur radius
    // at a quarter of the size.
    for (int pass = 0; pass < 2; ++pass) {
        blurPass(picture, true);
        blurPass(picture, false);
    }
    if (picture == backdrop_) {
        return;
    }
    backdrop_ = std::move(picture);
    // Only what lies around the panels: repainting the backdrop under one would repaint
    // every widget of its dialog, which nothing of the replay behind it changes. The few
    // pixels its rounded corners let through keep the picture of the last full repaint
    // (opening, resizing), too dim and blurred to tell apart.
    QRegion around(rect());
    for (const auto& panel : panels_) {
        if (panel) {
            around -= QRegion(panel->geometry());
        }
    }
    update(around);
}

void DialogLayer::contentChanged() {
    if (isVisible() && !backdropTimer_->isActive()) {
        backdropTimer_->start();
    }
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
    if (isVisible()) {
        refreshBackdrop();
    }
    relayout();
}

void DialogLayer::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (backdrop_.isNull()) {
        painter.fillRect(rect(), style::windowBg);
    } else {
        painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
        painter.drawImage(
            QRectF(0, 0, backdrop_.width() * backdropScale, backdrop_.height() * backdropScale),
            backdrop_);
    }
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
// and no key opens one.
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
    // With the keyboard on the layer itself (a dialog without fields), Escape and
    // Return still reach the top dialog; nothing reaches the window below.
    if (!panels_.empty()) {
        if (auto* frame = qobject_cast<DialogFrame*>(panels_.back().data())) {
            if (event->key() == Qt::Key_Escape) {
                emit frame->closeRequested();
            } else if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
                frame->pressPrimary();
            }
        }
    }
    event->accept();
}

}  // namespace kvale
