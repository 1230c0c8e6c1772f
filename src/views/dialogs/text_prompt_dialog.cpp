#include "views/dialogs/text_prompt_dialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cmath>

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
    field_->setStyleSheet(
        QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;border-radius:4px;"
                       "padding:8px 12px}"
                       "QLineEdit:focus{border-color:%4}")
            .arg(style::hex(style::border), style::hex(style::textBright),
                 style::hex(style::buttonFill), style::hex(style::accent)));
    field_->setFixedHeight(2 * 8 + static_cast<int>(std::ceil(14 * style::lineHeight)) + 2);
    body->addWidget(field_);

    cancel_ = addSecondaryButton(QStringLiteral("Cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &TextPromptDialog::rejected);
    connect(this, &DialogFrame::closeRequested, this, &TextPromptDialog::rejected);
    add_ = addPrimaryButton(QStringLiteral("Add"));
    connect(add_, &QAbstractButton::clicked, this, [this] { emit accepted(field_->text()); });
}

}  // namespace kvale
