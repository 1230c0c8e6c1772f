/*
 * Small shared widgets. showToolTipAt lets an event handler answer tooltip events with text that
 * depends on the pointer's position. IconButton is a fixed-size button that paints a rounded
 * background and one centred icon, taking its colours from its look by active, hovered or plain
 * state. FilledButton draws text on a rounded fill, with an optional icon before the text and
 * another after it. Its hover colour fades over 150 ms, driven by a QVariantAnimation that moves
 * hover_ between 0 and 1. sizeHint and paintEvent place the parts in the same order. Separator
 * paints a one-pixel line.
 */
#include "views/common/widgets.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "views/common/style.h"

namespace kvale {

// Returns true for every ToolTip event, whether a tip was shown or cleared, and false for all
// other events so the caller can pass them on. tipAt receives the widget-local position.
bool showToolTipAt(QWidget* widget, QEvent* event, const std::function<QString(QPoint)>& tipAt) {
    if (event->type() != QEvent::ToolTip) {
        return false;
    }
    const auto* help = static_cast<QHelpEvent*>(event);
    const QString tip = tipAt(help->pos());
    if (tip.isEmpty()) {
        // No tip here: the one shown for a neighbouring place goes, and the event
        // goes on unanswered, as Qt expects of a widget without a tip.
        QToolTip::hideText();
        event->ignore();
    } else {
        QToolTip::showText(help->globalPos(), tip, widget);
    }
    return true;
}

IconButton::IconButton(Icon icon, QSize size, int iconPx, const IconButtonLook& look,
                       QWidget* parent)
    : QAbstractButton(parent), icon_(icon), fixed_(size), iconPx_(iconPx), look_(look) {
    // A fixed size keeps layouts from stretching the button; the icon is always centred in it.
    setFixedSize(size);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
}

void IconButton::setIcon(Icon icon) {
    // Repaints only when the icon actually changes.
    if (icon_ != icon) {
        icon_ = icon;
        update();
    }
}

void IconButton::setActive(bool active) {
    if (active_ != active) {
        active_ = active;
        update();
    }
}

// Always repaints, since the look is not compared.
void IconButton::setLook(const IconButtonLook& look) {
    look_ = look;
    update();
}

void IconButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void IconButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void IconButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The opacity applies to everything painted afterwards, both the background and the icon.
    if (!isEnabled()) {
        painter.setOpacity(style::disabledOpacity);
    }
    // Hover counts only while the button is enabled, and the active state takes precedence over
    // hover.
    const bool hover = hovered_ && isEnabled();
    QColor background = look_.background;
    QColor iconColor = look_.icon;
    if (active_) {
        background = look_.backgroundActive;
        iconColor = look_.iconActive;
    } else if (hover) {
        background = look_.backgroundHover;
        iconColor = look_.iconHover;
    }
    // An invalid or fully transparent background skips the fill, so the parent shows through.
    if (background.isValid() && background.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background);
        painter.drawRoundedRect(QRectF(rect()), radius_, radius_);
    }
    // Centred in the widget: a 28×28 button with a 16-pixel icon gets the box (6, 6, 16, 16).
    const QRectF iconBox((width() - iconPx_) / 2.0, (height() - iconPx_) / 2.0, iconPx_, iconPx_);
    paintIcon(painter, icon_, iconBox, iconColor);
}

Separator::Separator(int length, int margin, const QColor& color, QWidget* parent)
    : QWidget(parent), length_(length), margin_(margin), color_(color) {
    // The height is 1 + 2·margin, and the line sits at row margin. A margin of 4 gives a height of
    // 9 with the line at y = 4.
    setFixedSize(length, 1 + 2 * margin);
}

void Separator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(QRect(0, margin_, length_, 1), color_);
}

}  // namespace kvale

namespace kvale {

namespace {}  // namespace

// The button fill with hover, in a text colour the caller chooses; fields not set here keep the
// Look defaults.
FilledButton::Look FilledButton::Look::plain(QColor text, int textPx, QFont::Weight weight,
                                             int insetX, int insetY) {
    Look look;
    look.background = style::buttonFill;
    look.backgroundHover = style::buttonHover;
    look.text = text;
    look.textPx = textPx;
    look.weight = weight;
    look.insetX = insetX;
    look.insetY = insetY;
    return look;
}

// An accent fill with a lighter accent on hover, and black medium-weight text.
FilledButton::Look FilledButton::Look::primary(int textPx, int insetX, int insetY) {
    Look look;
    look.background = style::accent;
    look.backgroundHover = style::accentHover;
    look.text = style::black;
    look.textPx = textPx;
    look.weight = QFont::Medium;
    look.insetX = insetX;
    look.insetY = insetY;
    return look;
}

FilledButton::FilledButton(std::optional<Icon> icon, const QString& text, const Look& look,
                           QWidget* parent)
    : QAbstractButton(parent), icon_(icon), look_(look), fade_(new QVariantAnimation(this)) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    fade_->setDuration(150);
    // Each animation step stores the current fade value and repaints, so the fill follows the
    // animation frame by frame.
    connect(fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        hover_ = v.toDouble();
        update();
    });
}

void FilledButton::setLabel(const QString& text) {
    // Repaints and requests a new geometry only when the text changes, because the width in
    // sizeHint depends on the text.
    if (text != this->text()) {
        setText(text);
        updateGeometry();
        update();
    }
}

// Requests a new geometry because the trailing icon and its gap add to the width in sizeHint.
void FilledButton::setTrailingIcon(std::optional<Icon> icon, int px, int gap) {
    trailing_ = icon;
    trailingPx_ = px;
    trailingGap_ = gap;
    updateGeometry();
}

// Built from the look rather than from the widget's font, so sizeHint and paintEvent measure and
// draw with the same font.
QFont FilledButton::font() const {
    return look_.monospaced ? style::monoFont(look_.textPx, look_.weight)
                            : style::sansFont(look_.textPx, look_.weight);
}

QSize FilledButton::sizeHint() const {
    const QFontMetricsF metrics(font());
    // With insetX 12, text 40 wide, a 16-pixel icon and a gap of 6, the width is 24 + 40 + 22 =
    // 86. textPx 14 gives a line height of 21, so with insetY 6 the height is 33.
    double w = look_.insetX * 2 + metrics.horizontalAdvance(text());
    if (icon_) {
        // The leading gap counts only when there is text beside the icon.
        w += look_.iconPx + (text().isEmpty() ? 0 : look_.iconGap);
    }
    if (trailing_) {
        w += trailingPx_ + trailingGap_;
    }
    const double lineH = look_.textPx * style::lineHeight;
    const double h = look_.insetY * 2 + std::max<double>(lineH, look_.iconPx);
    return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h))};
}

void FilledButton::fadeTo(double target) {
    // The fade starts from the current hover_, so leaving mid-fade turns back from where it is
    // instead of jumping.
    fade_->stop();
    fade_->setStartValue(hover_);
    fade_->setEndValue(target);
    fade_->start();
}

void FilledButton::enterEvent(QEnterEvent* event) {
    fadeTo(1);
    QAbstractButton::enterEvent(event);
}

void FilledButton::leaveEvent(QEvent* event) {
    fadeTo(0);
    QAbstractButton::leaveEvent(event);
}

void FilledButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (!isEnabled()) {
        painter.setOpacity(style::disabledOpacity);
    }
    // A disabled button always shows the plain background.
    const double t = isEnabled() ? hover_ : 0;
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::mix(look_.background, look_.backgroundHover, t));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);

    const QFont f = font();
    const QFontMetricsF metrics(f);
    double x = look_.insetX;
    const double cy = height() / 2.0;
    if (icon_) {
        paintIcon(painter, *icon_, QRectF(x, cy - look_.iconPx / 2.0, look_.iconPx, look_.iconPx),
                  look_.text);
        x += look_.iconPx + look_.iconGap;
    }
    painter.setFont(f);
    painter.setPen(look_.text);
    const double textW = metrics.horizontalAdvance(text());
    // The rect is as wide as the measured text, vertically centred over the full height, so the
    // trailing icon can follow straight after the text.
    painter.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    if (trailing_) {
        // The trailing icon starts after the text plus its own gap, vertically centred like the
        // leading icon.
        x += textW + trailingGap_;
        paintIcon(painter, *trailing_, QRectF(x, cy - trailingPx_ / 2.0, trailingPx_, trailingPx_),
                  look_.text);
    }
}

}  // namespace kvale
