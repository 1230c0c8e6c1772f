// The layer above the whole window that holds modal dialogs over a dimmed, blurred backdrop.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <vector>

class QTimer;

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
/// takes every press and key outside the dialogs, keeps the keyboard focus inside
/// the top dialog, and centres the dialogs, the last opened on top.
///
/// The blurred content is a picture of it at a quarter of its size, blurred there and
/// stretched back: a blur of a few pixels keeps little detail that the small picture
/// lacks. The layer paints it opaquely, so the content behind is not painted at all
/// while a dialog is open. The picture is taken when the layer opens or changes size,
/// and again (at most a few times a second) when told that the content changed in a
/// way the trader made; playback going on behind a dialog leaves it as it was.
class DialogLayer : public QWidget {
    Q_OBJECT
public:
    DialogLayer(QWidget* content, QWidget* parent);

    /// The dialogs to show, bottom to top; the layer hides itself when there are none.
    /// The same panels again change nothing.
    void setPanels(const std::vector<DialogPanel*>& panels);
    const std::vector<QPointer<DialogPanel>>& panels() const { return panels_; }
    /// Places the panels again, for example after one changed its content.
    void relayout();
    /// The blurred picture of the content, at a quarter of its size (empty when closed).
    const QImage& backdrop() const { return backdrop_; }
    /// Takes the picture of the content now.
    void refreshBackdrop();
    /// Takes the picture again soon, coalescing a burst of changes into one picture.
    void contentChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    QWidget* content_;
    QImage backdrop_;
    QTimer* backdropTimer_;
    std::vector<QPointer<DialogPanel>> panels_;
};

}  // namespace kvale
