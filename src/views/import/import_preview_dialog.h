// The dialog between choosing a CSV file and loading it: progress, error or summary.
#pragma once

#include <QString>

#include <cstdint>

#include <functional>
#include <memory>
#include <optional>

#include "core/data/candle.h"
#include "views/dialogs/dialog_frame.h"
#include "views/import/import_job.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QTimer;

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

    /// The instrument the data is to be loaded as, proposed by the window and editable,
    /// with a line for each instrument that already owns work (its prices against the
    /// file's).
    void proposeName(const QString& name, const QStringList& offers);
    QString instrumentName() const { return name_.trimmed(); }
    QLineEdit* nameField() const { return nameField_; }

    /// The guessed timeframe of the last result shown ("1m" until one arrives).
    Timeframe detectedTimeframe() const { return detected_; }
    FilledButton* cancelButton() const { return cancel_; }
    FilledButton* loadButton() const { return load_; }
    /// The texts of the body as shown, top to bottom (for tests).
    QStringList bodyTexts() const;
    /// Where the preview reads how far a long import is while it shows "Parsing CSV...".
    void setProgressSource(std::function<ImportJob::Progress()> source);
    /// The progress bar and its line, shown once the work has lasted half a second.
    QProgressBar* progressBar() const { return progressBar_; }
    QLabel* progressLabel() const { return progressLabel_; }
    /// Reads the source once and updates the bar (the timer calls it; tests may too).
    void updateProgress();
    /// "2.1 M rows · 118 of 279 MB".
    static QString progressText(const ImportJob::Progress& progress);
    /// The zone choice for times without one (shown when the file has such times).
    QComboBox* zoneChoice() const { return zoneChoice_; }
    /// The Cancel beside the progress bar, shown with it.
    FilledButton* progressCancel() const { return progressCancel_; }
    /// This computer's zone, as the zone note names it ("Europe/Berlin").
    static QString computerZoneName();
    /// Fills a zone choice: this computer's zone, UTC and the trading centres first,
    /// then every zone of the zone database. Each item's data is the zone's id.
    static void fillZoneChoice(QComboBox* choice);

signals:
    void confirmRequested();
    void cancelRequested();
    /// The user chose the zone of zone-less times, a zone id ("Asia/Kolkata"). The file
    /// is to be read again with it.
    void zoneRequested(const QString& zoneId);

private:
    void rebuildBody();

    QString name_;
    QStringList offers_;
    QLineEdit* nameField_ = nullptr;
    bool loading_ = false;
    std::shared_ptr<const ImportResult> result_;
    std::optional<QString> error_;
    QString errorReason_;
    Timeframe detected_ = Timeframe::M1;
    QWidget* content_ = nullptr;
    std::function<ImportJob::Progress()> progressSource_;
    QTimer* progressTimer_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
    QLabel* progressLabel_ = nullptr;
    int progressValue_ = 0;
    FilledButton* cancel_ = nullptr;
    FilledButton* load_ = nullptr;
    QComboBox* zoneChoice_ = nullptr;
    FilledButton* progressCancel_ = nullptr;
    // The zone chosen in this dialog, so choosing it again reads nothing.
    QString zoneId_;
};

}  // namespace kvale
