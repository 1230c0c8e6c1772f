/*
 * Builds the text prompt: a dim caption, one input line, and Cancel and Add buttons in the frame's
 * footer. Cancel and the frame's close request both emit rejected. Add emits accepted with the
 * field's text.
 */
#include "views/dialogs/text_prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

TextPromptDialog::TextPromptDialog(QWidget* parent)
    : DialogFrame(Icon::Text, QStringLiteral("Text"), 384, parent) {
    auto* body = bodyLayout();
    body->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Enter text:"), this);
    label->setFont(style::sansFont(12));
    label->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    body->addWidget(label);
    field_ = new QLineEdit(this);
    field_->setFont(style::sansFont(14));
    styleInputField(field_);
    body->addWidget(field_);

    cancel_ = addSecondaryButton(QStringLiteral("Cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &TextPromptDialog::rejected);
    // Closing the frame counts as cancelling, so the owner handles a single signal for both ways
    // out.
    connect(this, &DialogFrame::closeRequested, this, &TextPromptDialog::rejected);
    add_ = addPrimaryButton(QStringLiteral("Add"));
    // The text is sent as typed, untrimmed and possibly empty.
    connect(add_, &QAbstractButton::clicked, this, [this] { emit accepted(field_->text()); });
}

}  // namespace kvale
