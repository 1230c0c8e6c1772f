/*
 * Builds the shared dialog frame and wires its keyboard behaviour. The constructor stacks three
 * rows inside a 1-pixel inset: a header strip with an optional icon, the title and the close
 * button; a body layout that subclasses fill; and a footer strip whose buttons gather at the
 * right. Footer buttons come from addSecondaryButton and addPrimaryButton, and the last primary
 * one added is what Return and pressPrimary press. Escape and the close button both emit
 * closeRequested, which the frame's owner must act on.
 */
#include "views/dialogs/dialog_frame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

/// A strip that paints a 1-pixel rule along its top or bottom edge.
class RuledStrip : public QWidget {
public:
    RuledStrip(bool ruleOnTop, QWidget* parent) : QWidget(parent), top_(ruleOnTop) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        // The rule sits in row 0 of a top-ruled strip, or in the last row (height − 1) otherwise.
        painter.fillRect(QRect(0, top_ ? 0 : height() - 1, width(), 1), style::border);
    }

private:
    bool top_;
};

// A fixed square of px × px that paints one icon over its whole area in one colour.
class IconLabel : public QWidget {
public:
    IconLabel(Icon icon, int px, const QColor& color, QWidget* parent)
        : QWidget(parent), icon_(icon), color_(color) {
        setFixedSize(px, px);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintIcon(painter, icon_, QRectF(rect()), color_);
    }

private:
    Icon icon_;
    QColor color_;
};

}  // namespace

int DialogFrame::headerHeight() const {
    // The height comes from the layout's hint, so it includes the 12 and 13 pixel vertical insets
    // set in the constructor.
    return headerRow_->sizeHint().height();
}

DialogFrame::DialogFrame(std::optional<Icon> icon, const QString& title, int maxWidth,
                         QWidget* parent)
    : DialogPanel(parent), maxWidth_(maxWidth), title_(title) {
    auto* outer = new QVBoxLayout(this);
    // The inset keeps every child off the 1-pixel rounded border that paintEvent draws.
    outer->setContentsMargins(1, 1, 1, 1);  // inside the border
    outer->setSpacing(0);

    auto* header = new RuledStrip(false, this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow_ = headerRow;
    headerRow->setContentsMargins(20, 12, 20, 13);
    headerRow->setSpacing(8);
    if (icon) {
        headerRow->addWidget(new IconLabel(*icon, 18, style::accent, header));
    }
    auto* titleLabel = new QLabel(title, header);
    titleLabel->setFont(style::sansFont(16, QFont::DemiBold));
    titleLabel->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBright)));
    headerRow->addWidget(titleLabel, 1);
    // All three backgrounds are fully transparent, so only the icon colour changes on hover.
    close_ = new IconButton(Icon::Close, QSize(24, 24), 18,
                            {style::textDim, style::textBody, QColor(0, 0, 0, 0),
                             QColor(0, 0, 0, 0), style::textDim, QColor(0, 0, 0, 0)},
                            header);
    connect(close_, &QAbstractButton::clicked, this, &DialogFrame::closeRequested);
    headerRow->addWidget(close_);
    outer->addWidget(header);

    auto* bodyWidget = new QWidget(this);
    body_ = new QVBoxLayout(bodyWidget);
    body_->setContentsMargins(20, 16, 20, 16);
    body_->setSpacing(16);
    outer->addWidget(bodyWidget);

    footer_ = new RuledStrip(true, this);
    footerButtons_ = new QHBoxLayout(footer_);
    footerButtons_->setContentsMargins(20, 13, 20, 12);
    footerButtons_->setSpacing(8);
    // The stretch goes in first, so each button added later lands to its right and the row stays
    // right-aligned.
    footerButtons_->addStretch(1);
    outer->addWidget(footer_);
}

FilledButton* DialogFrame::addSecondaryButton(const QString& text) {
    const auto look = FilledButton::Look::plain(style::textBody, 14, QFont::Normal, 16, 6);
    auto* button = new FilledButton(std::nullopt, text, look, footer_);
    footerButtons_->addWidget(button);
    return button;
}

FilledButton* DialogFrame::addPrimaryButton(const QString& text) {
    const auto look = FilledButton::Look::primary(14, 16, 6);
    auto* button = new FilledButton(std::nullopt, text, look, footer_);
    footerButtons_->addWidget(button);
    // A later call replaces the earlier primary button; being a QPointer, it reads null if the
    // button is deleted.
    primary_ = button;
    return button;
}

bool DialogFrame::pressPrimary() {
    // Each test stands for something the user could not press: a hidden or disabled button, or a
    // hidden frame.
    if (primary_ == nullptr || !primary_->isVisibleTo(this) || !primary_->isEnabled() ||
        !isVisible()) {
        return false;
    }
    primary_->click();
    return true;
}

void DialogFrame::addHeaderWidget(QWidget* widget) {
    // Inserting at count() − 1 places the widget just before the last item, the close button; this
    // holds only while the close button stays last.
    headerRow_->insertWidget(headerRow_->count() - 1, widget);
}

void DialogFrame::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(style::border, 1));
    painter.setBrush(style::panelBg);
    // The half-pixel inset centres the 1-pixel pen on pixel rows and columns, so the antialiased
    // border stays sharp.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
}

void DialogFrame::keyPressEvent(QKeyEvent* event) {
    // Escape closes a dialog as its close button does, from any of its fields.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        emit closeRequested();
        return;
    }
    // Return on a focused button presses it, as in any dialog; buttons outside a
    // QDialog answer only Space by themselves.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        // The ancestor test keeps a focused button elsewhere in the window from being clicked by
        // this dialog.
        if (button != nullptr && isAncestorOf(button) && button->isEnabled()) {
            event->accept();
            button->click();
            return;
        }
        // Anywhere else (a line edit lets Return through) it confirms the dialog.
        if (pressPrimary()) {
            event->accept();
            return;
        }
    }
    // Keys not taken here go to the base handler, which passes them on to the parent widget.
    QWidget::keyPressEvent(event);
}

void DialogFrame::styleInputField(QLineEdit* field) {
    field->setStyleSheet(
        QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:4px;"
                       "padding:8px 12px}"
                       "QLineEdit:focus{border-color:%4}")
            .arg(style::hex(style::border), style::hex(style::textBright),
                 style::hex(style::buttonFill), style::hex(style::accent)));
    // Text lines are 1.5 times the text size: insets, one line and the border.
    field->setFixedHeight(2 * 8 + static_cast<int>(std::ceil(14 * style::lineHeight)) + 2);
}

}  // namespace kvale
