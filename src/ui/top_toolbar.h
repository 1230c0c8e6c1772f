// The row of controls across the top of the main window.
#pragma once

#include <QWidget>

namespace kvale {

class FilledButton;

/// The product mark and the replay controls. Holds no data: it shows its inputs and
/// reports requests through signals.
class TopToolbar : public QWidget {
    Q_OBJECT
public:
    /// Two lines of 20 pixels, 8 pixels of inset above and below and the bottom line.
    static constexpr int barHeight = 8 + 40 + 8 + 1;

    explicit TopToolbar(QWidget* parent = nullptr);

    FilledButton* importButton() const { return import_; }

signals:
    /// "Import CSV" was pressed: the owner opens the file chooser.
    void importRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    FilledButton* import_;
};

}  // namespace kvale
