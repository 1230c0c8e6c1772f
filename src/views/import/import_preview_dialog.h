// The dialog between choosing a CSV file and loading it: progress, error or summary.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "core/data/candle.h"
#include "views/dialogs/dialog_frame.h"

namespace kvale {

struct ImportResult;
class FilledButton;

/// "CSV Import Preview": a spinner while parsing, the error, or the summary of the
/// result with "Load Data". It only shows its inputs and reports the two requests.
class ImportPreviewDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit ImportPreviewDialog(QWidget* parent = nullptr);

    /// Inputs from the import job.
    void setState(bool loading, std::shared_ptr<const ImportResult> result,
                  std::optional<QString> error, QString errorReason = {});

    /// The guessed timeframe of the last result shown ("1m" until one arrives).
    Timeframe detectedTimeframe() const { return detected_; }
    FilledButton* cancelButton() const { return cancel_; }
    FilledButton* loadButton() const { return load_; }
    /// The texts of the body as shown, top to bottom (for tests).
    QStringList bodyTexts() const;

signals:
    void confirmRequested();
    void cancelRequested();

private:
    void rebuildBody();

    bool loading_ = false;
    std::shared_ptr<const ImportResult> result_;
    std::optional<QString> error_;
    QString errorReason_;
    Timeframe detected_ = Timeframe::M1;
    QWidget* content_ = nullptr;
    FilledButton* cancel_ = nullptr;
    FilledButton* load_ = nullptr;
};

}  // namespace kvale
