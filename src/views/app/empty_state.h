// The placeholder that fills the chart area until data is loaded.
#pragma once

#include <QWidget>

#include <cstddef>

class QLabel;
class QPushButton;

namespace kvale {

/// "No data loaded", a line of explanation, the import button and the column note.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);
    QPushButton* importButton() const { return import_; }
    /// What the saved workspace holds, so that a restart does not look like lost work:
    /// "15 drawings and 44 trades are kept; import a file to see them". Empty hides it.
    void setKeptWork(std::size_t drawings, std::size_t trades);
    /// The line about kept work as shown; empty when hidden.
    QString keptWorkText() const;

signals:
    /// The import button was pressed: the owner opens the file chooser.
    void importRequested();

private:
    QPushButton* import_;
    QLabel* kept_;
};

}  // namespace kvale
