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
    QString text() const;
    Tone tone() const { return tone_; }
    /// The close button; hidden when the message may not be dismissed.
    IconButton* dismissButton() const { return dismiss_; }
    /// A button that does what the message offers; an empty text hides it.
    void setAction(const QString& text);
    FilledButton* actionButton() const { return action_; }

signals:
    void dismissed();
    void actionRequested();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QLabel* label_ = nullptr;
    IconButton* dismiss_ = nullptr;
    FilledButton* action_ = nullptr;
    Tone tone_ = Tone::News;
};

}  // namespace kvale
