// The strip under the toolbar that tells the user what happened to their saved work.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;

namespace kvale {

class FilledButton;
class IconButton;

/// One message in a band across the window, with a close button when it may be
/// dismissed. A problem (saving fails) is marked in the danger colour, news (a store
/// moved aside) in the accent colour. An empty message hides the strip.
class NoticeStrip : public QWidget {
    Q_OBJECT
public:
    enum class Tone { News, Problem };

    explicit NoticeStrip(QWidget* parent = nullptr);

    void setMessage(const QString& text, Tone tone, bool dismissable);
    /// A note on a file just saved, or not, shown in place of the message until it is
    /// dismissed; with a folder, a press opens it. An empty text takes it away.
    void setFileNote(const QString& text, const QString& folder, Tone tone);
    QString text() const;
    /// The "Open folder" button of a file note; hidden otherwise.
    FilledButton* openFolderButton() const { return openFolder_; }
    Tone tone() const { return tone_; }
    /// The close button; hidden when the message may not be dismissed.
    IconButton* dismissButton() const { return dismiss_; }
    /// A button that does what the message offers; an empty text hides it.
    void setAction(const QString& text);
    FilledButton* actionButton() const { return action_; }

signals:
    void dismissed();
    /// "Open folder" was pressed on a file note.
    void openFolderRequested(const QString& folder);
    /// The message's own action button was pressed.
    void actionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    IconButton* dismiss_ = nullptr;
    FilledButton* action_ = nullptr;
    void display(const QString& text, Tone tone, bool dismissable);

    Tone tone_ = Tone::News;
    FilledButton* openFolder_ = nullptr;
    QString message_;
    Tone messageTone_ = Tone::News;
    bool messageDismissable_ = true;
    QString fileNote_;
    QString folder_;
};

}  // namespace kvale
