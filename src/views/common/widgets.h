// Small shared widgets: painted buttons with hover colours, separators.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QWidget>

#include <functional>
#include <optional>

#include "views/common/icons.h"

class QVariantAnimation;

namespace kvale {

/// For a widget whose tips depend on where the pointer rests: on a tool-tip event,
/// shows `tipAt(pos)` beside the pointer, or hides the tip shown where that is empty.
/// Returns whether `event` was a tool-tip event (handled); call from `event()`.
bool showToolTipAt(QWidget* widget, QEvent* event, const std::function<QString(QPoint)>& tipAt);

/// Colours of an icon button in each of its states.
struct IconButtonLook {
    QColor icon;              // resting icon colour
    QColor iconHover;         // icon colour under the pointer
    QColor background;        // resting background (transparent for none)
    QColor backgroundHover;   // background under the pointer
    QColor iconActive;        // icon colour while `active`
    QColor backgroundActive;  // background while `active`
};

/// A square or rectangular button that paints one icon, with hover and active looks.
/// Disabled, it is drawn at 30 % opacity and ignores presses.
class IconButton : public QAbstractButton {
    Q_OBJECT
public:
    IconButton(Icon icon, QSize size, int iconPx, const IconButtonLook& look,
               QWidget* parent = nullptr);

    void setIcon(Icon icon);
    Icon icon() const { return icon_; }
    void setActive(bool active);
    bool isActive() const { return active_; }
    void setLook(const IconButtonLook& look);
    void setRadius(double radius) { radius_ = radius; }
    bool isHovered() const { return hovered_; }
    QSize sizeHint() const override { return fixed_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    Icon icon_;
    QSize fixed_;
    int iconPx_;
    IconButtonLook look_;
    double radius_ = 4;
    bool active_ = false;
    bool hovered_ = false;
};

/// A horizontal line of `length` × 1 pixels with `margin` pixels of space above and below.
class Separator : public QWidget {
    Q_OBJECT
public:
    Separator(int length, int margin, const QColor& color, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int length_;
    int margin_;
    QColor color_;
};

}  // namespace kvale

namespace kvale {

/// A filled button with an optional leading icon and a text; its background fades
/// between the resting and hovered colours over 150 ms.
class FilledButton : public QAbstractButton {
    Q_OBJECT
public:
    struct Look {
        QColor background;
        QColor backgroundHover;
        QColor text;
        int textPx = 12;
        QFont::Weight weight = QFont::Medium;
        int insetX = 12;
        int insetY = 6;
        int iconPx = 14;
        int iconGap = 6;
        bool monospaced = false;

        /// Text on the button fill ("#1e2738", "#2a3548" while hovered).
        static Look plain(QColor text, int textPx, QFont::Weight weight, int insetX, int insetY);
        /// Black text on the accent colour: the confirming buttons.
        static Look primary(int textPx, int insetX, int insetY);
    };

    FilledButton(std::optional<Icon> icon, const QString& text, const Look& look,
                 QWidget* parent = nullptr);

    void setLabel(const QString& text);
    /// An icon drawn after the text (a chevron), `gap` pixels on.
    void setTrailingIcon(std::optional<Icon> icon, int px, int gap);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QFont font() const;
    void fadeTo(double target);

    std::optional<Icon> icon_;
    std::optional<Icon> trailing_;
    int trailingPx_ = 12;
    int trailingGap_ = 4;
    Look look_;
    double hover_ = 0;  // 0 resting … 1 hovered
    QVariantAnimation* fade_;
};

}  // namespace kvale
