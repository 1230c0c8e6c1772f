// The question asked when the window closes while its latest changes are not saved.
#pragma once

#include "views/dialogs/dialog_frame.h"

class QLabel;

namespace kvale {

class FilledButton;

/// "Your last changes could not be saved": the reason, then "Close anyway" or
/// "Keep open". The header's close button keeps the window open.
class UnsavedCloseDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit UnsavedCloseDialog(const QString& reason, QWidget* parent = nullptr);

    FilledButton* closeAnywayButton() const { return closeAnyway_; }
    FilledButton* keepOpenButton() const { return keepOpen_; }
    QString reason() const;

signals:
    void closeAnywayRequested();
    void keepOpenRequested();

private:
    QLabel* reason_ = nullptr;
    FilledButton* keepOpen_ = nullptr;
    FilledButton* closeAnyway_ = nullptr;
};

}  // namespace kvale
