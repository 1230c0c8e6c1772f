/*
 * Shows one message line with a coloured tone bar at its left edge, plus up to three buttons:
 * "Open folder", an action button and a close button. Two texts are kept. The message comes from
 * setMessage, and a file note from setFileNote covers it while the note is non-empty. Both go
 * through display(), which sets the tone, the label, the close button's visibility and whether the
 * strip is shown. The action button stays hidden while a note covers the message. Closing a note
 * brings the message back.
 */
#include "views/app/notice_strip.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QUrl>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

// Width of the tone bar painted at the left edge in paintEvent.
constexpr int markWidth = 3;
constexpr int textPx = 13;

}  // namespace

NoticeStrip::NoticeStrip(QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    // The left margin is markWidth + 12 = 15 px, so the label starts clear of the tone bar.
    row->setContentsMargins(markWidth + 12, 6, 8, 7);
    row->setSpacing(12);
    label_ = new QLabel(this);
    label_->setWordWrap(true);
    // Plain text, so characters that look like markup show as written.
    label_->setTextFormat(Qt::PlainText);
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setFont(style::sansFont(textPx));
    QPalette pal = label_->palette();
    pal.setColor(QPalette::WindowText, style::textBright);
    label_->setPalette(pal);
    row->addWidget(label_, 1);
    openFolder_ = new FilledButton(
        std::nullopt, QStringLiteral("Open folder"),
        FilledButton::Look::plain(style::textBright, textPx, QFont::Medium, 10, 3), this);
    openFolder_->setCursor(Qt::PointingHandCursor);
    openFolder_->hide();
    // Both steps use folder_ as the latest setFileNote left it: first the signal is emitted, then
    // the folder is opened through a file URL.
    connect(openFolder_, &QAbstractButton::clicked, this, [this] {
        emit openFolderRequested(folder_);
        QDesktopServices::openUrl(QUrl::fromLocalFile(folder_));
    });
    row->addWidget(openFolder_, 0, Qt::AlignTop);

    action_ =
        new FilledButton(std::nullopt, QString(), FilledButton::Look::primary(12, 10, 4), this);
    action_->setCursor(Qt::PointingHandCursor);
    action_->hide();
    connect(action_, &QAbstractButton::clicked, this, &NoticeStrip::actionRequested);
    row->addWidget(action_, 0, Qt::AlignTop);

    IconButtonLook look;
    look.icon = style::textDim;
    look.iconHover = style::textBright;
    look.background = Qt::transparent;
    look.backgroundHover = style::buttonHover;
    look.iconActive = style::textBright;
    look.backgroundActive = style::buttonHover;
    dismiss_ = new IconButton(Icon::Close, QSize(24, 24), 14, look, this);
    dismiss_->setToolTip(QStringLiteral("Dismiss"));
    dismiss_->setCursor(Qt::PointingHandCursor);
    connect(dismiss_, &QAbstractButton::clicked, this, [this] {
        // A file note goes first; the message it covered shows again.
        if (!fileNote_.isEmpty()) {
            setFileNote({}, {}, Tone::News);
            return;
        }
        // Dismissing a message only emits the signal. The strip stays up until the owner sends an
        // empty message.
        emit dismissed();
    });
    row->addWidget(dismiss_, 0, Qt::AlignTop);

    // The strip's height follows its contents and does not grow with the window.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The strip starts hidden. display() shows it once some non-empty text arrives.
    hide();
}

void NoticeStrip::setMessage(const QString& text, Tone tone, bool dismissable) {
    // The message is stored even while a note covers it, so clearing the note can restore it.
    message_ = text;
    messageTone_ = tone;
    messageDismissable_ = dismissable;
    if (fileNote_.isEmpty()) {
        display(text, tone, dismissable);
    }
}

void NoticeStrip::setFileNote(const QString& text, const QString& folder, Tone tone) {
    fileNote_ = text;
    folder_ = folder;
    // The folder button shows only when both the note and the folder are non-empty.
    openFolder_->setVisible(!text.isEmpty() && !folder.isEmpty());
    // The action button is hidden while a note is up. It comes back when the note is cleared, but
    // only if it has a label.
    action_->setVisible(text.isEmpty() && !action_->text().isEmpty());
    if (text.isEmpty()) {
        display(message_, messageTone_, messageDismissable_);
    } else {
        // A file note can always be dismissed, whatever the covered message allows.
        display(text, tone, true);
    }
}

void NoticeStrip::display(const QString& text, Tone tone, bool dismissable) {
    // Only the tone bar depends on the tone, so a repaint is asked for only when the tone changes.
    if (tone != tone_) {
        tone_ = tone;
        update();
    }
    if (label_->text() != text) {
        label_->setText(text);
    }
    dismiss_->setVisible(dismissable);
    // An empty text hides the whole strip. For example, setMessage("", …) with no note up hides
    // it.
    setVisible(!text.isEmpty());
}

void NoticeStrip::setAction(const QString& text) {
    if (action_->text() != text) {
        action_->setLabel(text);
    }
    // Same rule as in setFileNote: a note that covers the message also hides its action.
    action_->setVisible(!text.isEmpty() && fileNote_.isEmpty());
}

QString NoticeStrip::text() const {
    return label_->text();
}

void NoticeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::panelBg);
    // Problem paints the bar in the down colour, and News paints it in the accent colour.
    const QColor mark = tone_ == Tone::Problem ? style::down : style::accent;
    painter.fillRect(QRect(0, 0, markWidth, height()), mark);
    // A 1-px border line runs along the bottom edge.
    painter.fillRect(QRect(0, height() - 1, width(), 1), style::border);
}

}  // namespace kvale
