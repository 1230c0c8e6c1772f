// The one top-level window: owns the replay engine and composes every view.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/chart/crosshair.h"
#include "core/drawing/drawing.h"
#include "core/replay/replay_engine.h"
#include "views/dialogs/text_prompt_dialog.h"

class QStackedWidget;
class QHBoxLayout;

namespace kvale {

/// What the main window itself changed, beyond the engine's `change` bits.
namespace change {
/// Tool, colour, line width or grid.
inline constexpr ChangeSet settings = 1u << 16;
/// The trade panel shown or hidden.
inline constexpr ChangeSet panel = 1u << 17;
/// A dialog opened or closed.
inline constexpr ChangeSet dialogs = 1u << 18;
/// The import job's state.
inline constexpr ChangeSet import = 1u << 19;
/// The bar under the pointer.
inline constexpr ChangeSet crosshair = 1u << 20;
inline constexpr ChangeSet all = ~ChangeSet{0};
}  // namespace change

class ChartCanvas;
class DialogLayer;
class EmptyState;
class ImportJob;
class ImportPreviewDialog;
class JournalDialog;
class JumpToDateDialog;
class SettingsDialog;
class InfoBar;
class KeyValueStore;
class NoticeStrip;
class UnsavedCloseDialog;
class PlaybackTimer;
class ToolPalette;
class TopToolbar;
class TradePanel;
class TradeStrip;

/// The main window. Owns the store and the engine for the life of the process, holds
/// the view settings, and is the one place where a view's request becomes an operation.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int initialWidth = 1400;
    static constexpr int initialHeight = 900;
    static constexpr int minimumWidth = 1000;
    static constexpr int minimumHeight = 650;

    /// `dataDirectory` holds the workspace store and the profile lock; empty means the
    /// platform gave no folder, and the window says that nothing can be saved.
    explicit MainWindow(const std::string& dataDirectory, QWidget* parent = nullptr);
    /// An engine over the given store (not owned; may be null), for tests.
    explicit MainWindow(KeyValueStore* store, QWidget* parent = nullptr);
    ~MainWindow() override;

    ReplayEngine& engine() { return *engine_; }
    ImportJob& importJob() { return *importJob_; }

    // --- view settings ----------------------------------------------------------
    DrawingTool tool() const { return tool_; }
    const QString& color() const { return color_; }
    int lineWidth() const { return lineWidth_; }
    bool showGrid() const { return showGrid_; }
    bool importPreviewOpen() const { return importPreviewOpen_; }
    bool settingsOpen() const { return settingsOpen_; }
    bool jumpOpen() const { return jumpOpen_; }
    bool journalOpen() const { return journalOpen_; }
    bool tradePanelShown() const { return tradePanelShown_; }
    const std::optional<CrosshairInfo>& crosshairInfo() const { return crosshairInfo_; }

    // --- derived values ---------------------------------------------------------
    bool hasData() const;
    std::optional<Candle> currentCandle() const;
    QString replayTime() const;
    QString replayDate() const;
    double currentPrice() const;
    std::int64_t replayTimeSeconds() const;
    std::int64_t chartLeftEdge() const;
    std::int64_t candleCount() const;

    // --- handlers ----------------------------------------------------------------
    void setTool(DrawingTool tool);
    void setColor(const QString& color);
    void setLineWidth(int width);
    void setShowGrid(bool show);
    void onUpload(const QString& file);
    void onConfirm();
    void onCancel();
    void onZoomIn();
    void onZoomOut();
    /// One zoom step of the window shown, within the engine's limits.
    void zoomBy(double factor);
    void onClearAll();
    void onSelectSymbol(const QString& name);
    void onOpenSettings();
    void onCloseSettings();
    void onOpenJump();
    void onCloseJump();
    void onOpenJournal();
    void onCloseJournal();
    void onHideTradePanel();
    void onShowTradePanel();
    void onCrosshairMove(std::optional<CrosshairInfo> info);

    /// Opens the platform file chooser (replaceable in tests) and imports the choice.
    void chooseAndImport();
    /// Replaces the platform file chooser; returns the chosen path or an empty text.
    void setFileChooser(std::function<QString()> chooser) { fileChooser_ = std::move(chooser); }
    /// The title of the last file chooser opened (it says what it is looking for).
    const QString& chooserTitle() const { return chooserTitle_; }
    /// Takes the replay back to where the loaded instrument was left, when offered.
    void onContinue();
    /// The open text prompt of a text drawing, or null.
    TextPromptDialog* textPromptDialog() const { return textPrompt_.data(); }

    // --- views, for tests --------------------------------------------------------
    TopToolbar* toolbar() const { return toolbar_; }
    ToolPalette* toolPalette() const { return palette_; }
    EmptyState* emptyState() const { return emptyState_; }
    InfoBar* infoBar() const { return infoBar_; }
    ChartCanvas* chart() const { return chart_; }
    TradeStrip* tradeStrip() const { return tradeStrip_; }
    NoticeStrip* noticeStrip() const { return noticeStrip_; }
    QWidget* tradePanelArea() const { return tradePanelArea_; }
    TradePanel* tradePanel() const { return tradePanel_; }
    DialogLayer* dialogLayer() const { return dialogLayer_; }
    ImportPreviewDialog* importPreview() const { return importPreview_; }
    SettingsDialog* settingsDialog() const { return settings_; }
    JumpToDateDialog* jumpDialog() const { return jump_; }
    JournalDialog* journalDialog() const { return journal_; }
    UnsavedCloseDialog* unsavedCloseDialog() const { return unsavedClose_; }

protected:
    /// Closing while the latest changes are unsaved tries once more, then asks.
    void closeEvent(QCloseEvent* event) override;

private:
    /// Holds refreshes back while a handler runs several operations; the views are fed
    /// once, with everything that changed, when the last hold ends.
    class RefreshHold {
    public:
        explicit RefreshHold(MainWindow& window);
        ~RefreshHold();
        RefreshHold(const RefreshHold&) = delete;
        RefreshHold& operator=(const RefreshHold&) = delete;

    private:
        MainWindow& window_;
    };

    void build();
    /// Feeds the views that depend on what changed (and what is pending from a hold).
    void refresh(ChangeSet changed);
    void refreshToolbar();
    void refreshChart();
    void refreshTradePanel();
    void refreshInfoBar();
    void refreshDialogs(ChangeSet changed);
    /// Builds a dialog when it is to be shown, drops it when not; true when either happened.
    template <typename Dialog, typename Make>
    bool syncDialog(bool shown, Dialog*& dialog, Make make);
    /// Shows what the store and the restore have to say, unless the user dismissed it.
    void refreshNotice();
    QString chooseFile(const QString& title = QStringLiteral("Import CSV"));
    /// Asks for the text of a new text drawing; nothing when cancelled.
    std::optional<std::string> promptText();

    std::unique_ptr<KeyValueStore> ownedStore_;
    KeyValueStore* store_ = nullptr;
    std::unique_ptr<ReplayEngine> engine_;
    PlaybackTimer* playback_ = nullptr;
    ImportJob* importJob_ = nullptr;
    int refreshHold_ = 0;
    ChangeSet pending_ = 0;

    DrawingTool tool_ = defaultTool;
    QString color_;
    int lineWidth_ = defaultDrawingWidth;
    bool showGrid_ = true;
    bool importPreviewOpen_ = false;
    bool settingsOpen_ = false;
    bool jumpOpen_ = false;
    bool journalOpen_ = false;
    bool tradePanelShown_ = true;
    std::optional<CrosshairInfo> crosshairInfo_;
    std::function<QString()> fileChooser_;
    QString chooserTitle_;
    // The file being imported, and the instrument the symbol menu asked for with it.
    QString importingFile_;
    QString wantedInstrument_;
    // The result the preview's name was last proposed for.
    const void* namedResult_ = nullptr;
    // Where the loaded instrument was left, while the notice strip offers to go back.
    std::optional<InstrumentMemory> resume_;
    // The instrument whose order form choices the trade panel was last given.
    std::string formInstrument_;
    QPointer<TextPromptDialog> textPrompt_;

    QWidget* content_ = nullptr;
    TopToolbar* toolbar_ = nullptr;
    ToolPalette* palette_ = nullptr;
    QStackedWidget* chartArea_ = nullptr;
    EmptyState* emptyState_ = nullptr;
    QWidget* chartHost_ = nullptr;
    ChartCanvas* chart_ = nullptr;
    InfoBar* infoBar_ = nullptr;
    QWidget* tradePanelArea_ = nullptr;
    TradePanel* tradePanel_ = nullptr;
    TradeStrip* tradeStrip_ = nullptr;
    NoticeStrip* noticeStrip_ = nullptr;
    // The message last shown and whether it is a saving problem; what the user closed
    // of each kind. A closed notice stays closed; a closed problem only while it lasts.
    QString noticeText_;
    bool noticeIsProblem_ = false;
    QString dismissedNotice_;
    QString dismissedProblem_;
    DialogLayer* dialogLayer_ = nullptr;
    ImportPreviewDialog* importPreview_ = nullptr;
    SettingsDialog* settings_ = nullptr;
    JumpToDateDialog* jump_ = nullptr;
    JournalDialog* journal_ = nullptr;
    UnsavedCloseDialog* unsavedClose_ = nullptr;
    bool askingToClose_ = false;
    bool closeAnyway_ = false;
};

}  // namespace kvale
