// The frame shared by the modal dialogs: header with icon, title and close button,
// body, and a footer of buttons at the right.
#pragma once

#include <QPointer>
#include <QString>

#include <optional>

#include "views/common/icons.h"
#include "views/dialogs/dialog_layer.h"

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QVBoxLayout;

namespace kvale {

class FilledButton;
class IconButton;

/// A dialog panel with the shared header, body and footer. Subclasses fill the body
/// and add footer buttons.
class DialogFrame : public DialogPanel {
    Q_OBJECT
public:
    DialogFrame(std::optional<Icon> icon, const QString& title, int maxWidth,
                QWidget* parent = nullptr);

    int maxPanelWidth() const override { return maxWidth_; }

    QVBoxLayout* bodyLayout() const { return body_; }
    QWidget* footer() const { return footer_; }
    /// The header's height with its insets and rule.
    int headerHeight() const;
    IconButton* closeButton() const { return close_; }
    const QString& title() const { return title_; }

    /// "Cancel"/"Close"-style button: body text on the button fill.
    FilledButton* addSecondaryButton(const QString& text);
    /// The confirming button: black text on the accent colour. Return presses it when
    /// no field takes the key (a line edit does not).
    FilledButton* addPrimaryButton(const QString& text);
    /// Presses the primary button when there is one the user could press; false if not.
    bool pressPrimary();
    /// A button in the header, left of the close button.
    void addHeaderWidget(QWidget* widget);
    /// The look of a one-line field in a dialog body: the input fill, an accent border
    /// while focused, one 14-pixel line of text between 8-pixel insets.
    static void styleInputField(QLineEdit* field);

signals:
    /// The close button in the header was pressed.
    void closeRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    int maxWidth_;
    QString title_;
    IconButton* close_;
    QHBoxLayout* headerRow_;
    QVBoxLayout* body_;
    QWidget* footer_;
    QHBoxLayout* footerButtons_;
    QPointer<QAbstractButton> primary_;
};

}  // namespace kvale
