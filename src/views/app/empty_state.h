// The placeholder that fills the chart area until data is loaded.
#pragma once

#include <QWidget>

class QPushButton;

namespace kvale {

/// "No data loaded", a line of explanation, the import button and the column note.
class EmptyState : public QWidget {
    Q_OBJECT
public:
    explicit EmptyState(QWidget* parent = nullptr);
    QPushButton* importButton() const { return import_; }

signals:
    /// The import button was pressed: the owner opens the file chooser.
    void importRequested();

private:
    QPushButton* import_;
};

}  // namespace kvale
