// The prompt for the text of a new text drawing, in the program's own dialog frame.
#pragma once

#include "views/dialogs/dialog_frame.h"

class QLineEdit;

namespace kvale {

/// "Text" with one line to type and "Cancel" / "Add". It answers through its signals;
/// Return adds and Escape cancels, as in every dialog of the program.
class TextPromptDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit TextPromptDialog(QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    FilledButton* addButton() const { return add_; }
    FilledButton* cancelButton() const { return cancel_; }

signals:
    void accepted(const QString& text);
    void rejected();

private:
    QLineEdit* field_;
    FilledButton* add_;
    FilledButton* cancel_;
};

}  // namespace kvale
