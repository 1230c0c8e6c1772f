// The row of controls across the top of the main window.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <cstdint>

#include "core/data/candle.h"
#include "views/toolbar/popup_menu.h"

class QLabel;

namespace kvale {

class FilledButton;
class IconButton;
class PopupMenu;
class SymbolButton;

/// The toolbar's inputs.
struct ToolbarState {
    QString instrument;
    Timeframe tf = Timeframe::M1;
    QString replayTime = QStringLiteral("--");
    QString replayDate = QStringLiteral("--");
    bool isPlaying = false;
    double speed = 1;
    std::int64_t candleCount = 0;
    bool hasData = false;
    /// Instruments that own trades or drawings, offered in the symbol menu after the
    /// usual choices so that kept work can be shown on the loaded data.
    QStringList instrumentsWithWork;
    /// The replay stands on the last bar: Play cannot start.
    bool atEnd = false;
};

/// Product mark, import, symbol, timeframe, replay clock and date, transport, speed,
/// jump, go, zoom, bar count and settings. It shows its inputs and reports requests.
class TopToolbar : public QWidget {
    Q_OBJECT
public:
    /// Two lines of 20 pixels, 8 pixels of inset above and below and the bottom line.
    static constexpr int barHeight = 8 + 40 + 8 + 1;
    static inline const QStringList symbolChoices = {
        QStringLiteral("XAUUSD"), QStringLiteral("EURUSD"), QStringLiteral("GBPUSD"),
        QStringLiteral("USDJPY"), QStringLiteral("AUDUSD"), QStringLiteral("USDCAD"),
        QStringLiteral("BTCUSD"), QStringLiteral("ETHUSD")};
    static constexpr double speedChoices[] = {0.5, 1, 2, 5, 10, 20};

    explicit TopToolbar(QWidget* parent = nullptr);

    void setState(const ToolbarState& state);
    const ToolbarState& state() const { return state_; }

    /// "0.5x", "1x", … "20x".
    static QString speedText(double speed);

    // The controls, for tests.
    FilledButton* importButton() const { return import_; }
    QWidget* symbolButton() const;
    FilledButton* timeframeButton() const { return tfButton_; }
    FilledButton* speedButton() const { return speedButton_; }
    IconButton* prevButton() const { return prev_; }
    IconButton* playButton() const { return play_; }
    IconButton* nextButton() const { return next_; }
    IconButton* resetButton() const { return reset_; }
    FilledButton* jumpButton() const { return jump_; }
    FilledButton* goButton() const { return go_; }
    IconButton* zoomOutButton() const { return zoomOut_; }
    IconButton* zoomInButton() const { return zoomIn_; }
    IconButton* settingsButton() const { return settings_; }
    QLabel* replayTimeLabel() const { return replayTime_; }
    QLabel* replayDateLabel() const { return replayDate_; }
    QLabel* barCountLabel() const { return barCount_; }
    QWidget* barCountGroup() const { return barCountGroup_; }
    /// The open menu, or null.
    PopupMenu* openMenu() const { return menu_; }
    /// The "»" button that holds what a narrow toolbar cannot show.
    FilledButton* overflowButton() const { return overflow_; }
    /// The widest text of the replay clock on `tf`, in its monospaced font.
    static QString longestTimeLabel(Timeframe tf);

signals:
    void importRequested();
    void symbolChosen(const QString& name);
    void timeframeChosen(kvale::Timeframe tf);
    void speedChosen(double speed);
    void playRequested();
    void pauseRequested();
    void nextRequested();
    void prevRequested();
    void resetRequested();
    void jumpRequested();
    void gotoRequested();
    void zoomInRequested();
    void zoomOutRequested();
    void settingsRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    /// Sizes the row of controls: the toolbar's width, or what the controls need.
    void fitContent();
    void openSymbolMenu();
    void openTimeframeMenu();
    void openSpeedMenu();
    void openOverflowMenu();
    void showMenu(QWidget* group, int minWidth, std::vector<MenuItem> items);

    ToolbarState state_;
    QWidget* productMark_;
    FilledButton* import_;
    QWidget* symbolGroup_;
    SymbolButton* symbol_;
    FilledButton* tfButton_;
    QLabel* replayTime_;
    QLabel* replayDate_;
    QWidget* clockGroup_;
    QWidget* dateGroup_;
    QWidget* transport_;
    QWidget* jumpGoGroup_;
    QWidget* zoomGroup_;
    FilledButton* overflow_;
    IconButton* prev_;
    IconButton* play_;
    IconButton* next_;
    IconButton* reset_;
    FilledButton* speedButton_;
    FilledButton* jump_;
    FilledButton* go_;
    IconButton* zoomOut_;
    IconButton* zoomIn_;
    QWidget* barCountGroup_;
    QLabel* barCount_;
    IconButton* settings_;
    QPointer<PopupMenu> menu_;
    QWidget* content_;
};

}  // namespace kvale
