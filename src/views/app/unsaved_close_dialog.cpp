/*
 * Builds a DialogFrame that shows the given reason followed by a fixed sentence, with two buttons
 * that only emit signals. The caller decides what happens. The header's close button is routed to
 * keepOpenRequested, so it never emits closeAnywayRequested.
 */
#include "views/app/unsaved_close_dialog.h"

#include <QLabel>
#include <QVBoxLayout>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

UnsavedCloseDialog::UnsavedCloseDialog(const QString& reason, QWidget* parent)
    : DialogFrame(std::nullopt, QStringLiteral("Your last changes could not be saved"), 440,
                  parent) {
    // reason() later returns this full text, including the appended sentence.
    reason_ = new QLabel(reason + QStringLiteral("\n\nClosing now loses them."), this);
    reason_->setWordWrap(true);
    reason_->setTextFormat(Qt::PlainText);
    reason_->setFont(style::sansFont(14));
    reason_->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBody)));
    bodyLayout()->addWidget(reason_);

    keepOpen_ = addSecondaryButton(QStringLiteral("Keep open"));
    closeAnyway_ = addPrimaryButton(QStringLiteral("Close anyway"));
    connect(keepOpen_, &QAbstractButton::clicked, this, &UnsavedCloseDialog::keepOpenRequested);
    connect(closeAnyway_, &QAbstractButton::clicked, this,
            &UnsavedCloseDialog::closeAnywayRequested);
    // Closing from the header counts as "Keep open".
    connect(this, &DialogFrame::closeRequested, this, &UnsavedCloseDialog::keepOpenRequested);
}

QString UnsavedCloseDialog::reason() const {
    return reason_->text();
}

}  // namespace kvale
