// The layer above the whole window that holds modal dialogs over a dimmed, blurred backdrop.
#pragma once

#include <QPointer>
#include <QWidget>

#include <vector>

class QGraphicsBlurEffect;

namespace kvale {

/// A dialog panel placed by the layer: centred, as wide as allowed, with a drop shadow.
class DialogPanel : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    /// Widest the panel may be; it also keeps 16 pixels free at the left and right.
    virtual int maxPanelWidth() const { return 384; }
    /// Tallest the panel may be, as a fraction of the window height.
    virtual double maxHeightFraction() const { return 1.0; }
};

/// Covers the window while at least one dialog is open: dims and blurs `content`,
/// takes every press and key outside the dialogs, and centres the dialogs, the
/// last opened on top.
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    DialogLayer(QWidget* content, QWidget* parent);

    /// The dialogs to show, bottom to top; the layer hides itself when there are none.
    void setPanels(const std::vector<DialogPanel*>& panels);
    const std::vector<QPointer<DialogPanel>>& panels() const { return panels_; }
    /// Places the panels again, for example after one changed its content.
    void relayout();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* content_;
    QGraphicsBlurEffect* blur_ = nullptr;
    std::vector<QPointer<DialogPanel>> panels_;
};

}  // namespace kvale
