/*
 * Assembles the main window and keeps every part in step with a ReplayEngine that holds the data,
 * the replay position, the trades and the drawings. Handlers forward the trader's actions to the
 * engine or set local flags, and each change arrives as ChangeSet bits at refresh(). refresh()
 * gathers the bits in pending_ and, unless a RefreshHold is active, updates only the parts those
 * bits touch. Dialogs exist only while their open flag is set: refreshDialogs builds or drops them
 * through syncDialog and restacks the dialog layer. An import runs through ImportJob: onUpload
 * starts a parse, the preview shows it, and onConfirm hands the candles to the engine.
 */
#include "views/app/main_window.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/chart/view_window.h"
#include "core/data/format.h"
#include "core/data/instrument.h"
#include "core/store/workspace_store.h"
#include "views/app/app_identity.h"
#include "views/app/empty_state.h"
#include "views/app/info_bar.h"
#include "views/app/notice_strip.h"
#include "views/app/playback_timer.h"
#include "views/app/trade_strip.h"
#include "views/app/unsaved_close_dialog.h"
#include "views/chart/chart_canvas.h"
#include "views/common/style.h"
#include "views/dialogs/dialog_layer.h"
#include "views/dialogs/jump_to_date_dialog.h"
#include "views/dialogs/settings_dialog.h"
#include "views/dialogs/text_prompt_dialog.h"
#include "views/import/import_job.h"
#include "views/import/import_preview_dialog.h"
#include "views/palette/tool_palette.h"
#include "views/toolbar/top_toolbar.h"
#include "views/trading/journal_dialog.h"
#include "views/trading/trade_panel.h"

namespace kvale {

MainWindow::MainWindow(const std::string& dataDirectory, QWidget* parent)
    : QWidget(parent), ownedStore_(std::make_unique<ProfileStore>(dataDirectory)) {
    // ownedStore_ already exists when the body runs, so store_ is taken from it first and the
    // engine is built on it afterwards.
    store_ = ownedStore_.get();
    engine_ = std::make_unique<ReplayEngine>(store_);
    build();
}

// The store is used as given. ownedStore_ stays empty, so this window does not destroy it.
MainWindow::MainWindow(KeyValueStore* store, QWidget* parent)
    : QWidget(parent), store_(store), engine_(std::make_unique<ReplayEngine>(store)) {
    build();
}

MainWindow::~MainWindow() = default;

// --- derived values -------------------------------------------------------------------

bool MainWindow::hasData() const {
    // A loaded series is not enough: the replay index must also have reached a bar, 0 or more.
    return !engine_->tfCandles().empty() && engine_->replayIndex() >= 0;
}

std::optional<Candle> MainWindow::currentCandle() const {
    // The bar as revealed so far: on a coarse timeframe it may still be forming.
    return hasData() ? engine_->currentBar() : std::nullopt;
}

// The clock reads the replay minute on every timeframe: orders are placed at it, and a
// coarse bar's opening time would hide it.
QString MainWindow::replayTime() const {
    return hasData()
               ? QString::fromStdString(formatTimeLabel(engine_->replayMinuteTime(), Timeframe::M1))
               : QStringLiteral("--");
}

QString MainWindow::replayDate() const {
    return hasData() ? QString::fromStdString(formatDateLabel(engine_->replayMinuteTime()))
                     : QStringLiteral("--");
}

double MainWindow::currentPrice() const {
    const auto candle = currentCandle();
    // Without data the price is 0.
    return candle ? candle->close : 0;
}

std::int64_t MainWindow::replayTimeSeconds() const {
    // Orders are placed and closed at the last revealed minute, whatever the timeframe.
    return hasData() ? engine_->replayMinuteTime() : 0;
}

std::int64_t MainWindow::chartLeftEdge() const {
    return engine_->window().leftEdge(engine_->replayIndex());
}

std::int64_t MainWindow::candleCount() const {
    return static_cast<std::int64_t>(engine_->tfCandles().size());
}

// --- handlers -------------------------------------------------------------------------

void MainWindow::setTool(DrawingTool tool) {
    // Each drawing setting is kept here rather than in the engine. refresh(change::settings)
    // passes it to the chart and back to the palette.
    tool_ = tool;
    refresh(change::settings);
}

void MainWindow::setColor(const QString& color) {
    color_ = color;
    refresh(change::settings);
}

void MainWindow::setLineWidth(int width) {
    lineWidth_ = width;
    refresh(change::settings);
}

void MainWindow::setShowGrid(bool show) {
    showGrid_ = show;
    refresh(change::settings);
}

void MainWindow::onUpload(const QString& file) {
    // The hold gathers the bits added below and refreshes once when onUpload returns; that refresh
    // is what builds the preview dialog.
    const RefreshHold hold(*this);
    importingFile_ = file;
    // wantedInstrument_ is cleared here, and onSelectSymbol sets it only after this call returns.
    // namedResult_ is reset so that the next parse result is named afresh.
    wantedInstrument_.clear();
    namedResult_ = nullptr;
    importPreviewOpen_ = true;
    importJob_->parse(file);
    pending_ |= change::dialogs | change::import;
}

void MainWindow::onConfirm() {
    // Nothing happens while the job holds no result.
    const std::shared_ptr<ImportResult> result = importJob_->result();
    if (!result) {
        return;
    }
    const RefreshHold hold(*this);
    // A name typed in the preview wins; an empty field falls back to the name proposed from the
    // file.
    QString name = importPreview_ != nullptr ? importPreview_->instrumentName() : QString();
    if (name.isEmpty()) {
        name = QString::fromStdString(proposedInstrumentName(result->instrument));
    }
    const std::string instrument = name.toStdString();
    // The preview is closed right after, so its candles move on without a copy.
    engine_->loadData(std::make_shared<const CandleSeries>(std::move(result->candles)),
                      Instrument{instrument, result->priceDecimals}, importingFile_.toStdString());
    // Where this instrument was left is offered when the data still reaches it.
    resume_.reset();
    const InstrumentMemory memory = engine_->memoryOf(instrument);
    const auto& minutes = engine_->baseCandles();
    // Example: with minutes from t=1000 to t=5000, a remembered 3000 or 5000 is offered. 1000, the
    // first minute, is not offered, and neither is 6000, which lies beyond the data.
    if (memory.replayTime && !minutes.empty() && *memory.replayTime > minutes.front().time &&
        *memory.replayTime <= minutes.back().time) {
        resume_ = memory;
    }
    wantedInstrument_.clear();
    pending_ |= change::instrument;  // the notice strip says what it offers
    // The result's candles were moved out above, so the job is reset rather than kept.
    importJob_->reset();
    importPreviewOpen_ = false;
    pending_ |= change::dialogs | change::import;
}

void MainWindow::onCancel() {
    const RefreshHold hold(*this);
    // Closing the preview stops a parse still running: nobody would see its answer.
    importJob_->cancel();
    importPreviewOpen_ = false;
    pending_ |= change::dialogs | change::import;
}

void MainWindow::onZoomIn() {
    zoomBy(zoomInButtonFactor);
}

void MainWindow::onZoomOut() {
    zoomBy(zoomOutButtonFactor);
}

void MainWindow::zoomBy(double factor) {
    // Example: already at maxBars, zooming out returns the same bar count and start. setView is
    // then not called, so no change is reported.
    const ZoomStep step =
        zoomWindow(engine_->startIdx(), engine_->replayIndex(), engine_->barsVisible(), factor,
                   ReplayEngine::minBars, ReplayEngine::maxBars);
    // At a limit the step changes nothing, and nothing is told.
    if (step != ZoomStep{engine_->barsVisible(), engine_->startIdx()}) {
        engine_->setView(step.barsVisible, step.startIdx);
    }
}

void MainWindow::onClearAll() {
    // Clears what the chart shows; another instrument's drawings stay.
    engine_->editDrawings(emptyDrawingList());
}

void MainWindow::onSelectSymbol(const QString& name) {
    const std::string wanted = name.toStdString();
    if (!hasData()) {
        engine_->setInstrument(wanted);  // before any data the symbol is only a label
        return;
    }
    if (wanted == engine_->instrument()) {
        return;
    }
    // Loaded data is never relabelled: the instrument's own data is imported instead,
    // its last file when it is still there, else a file the trader chooses.
    const QString last = QString::fromStdString(engine_->memoryOf(wanted).file);
    // A remembered file that no longer exists is passed over in favour of the chooser. An empty
    // answer from the chooser imports nothing.
    QString file = !last.isEmpty() && QFileInfo::exists(last) ? last : QString();
    if (file.isEmpty()) {
        file = chooseFile(QStringLiteral("Choose the data of %1").arg(name));
    }
    if (!file.isEmpty()) {
        onUpload(file);
        // This is set after onUpload, which clears it, so the preview can propose the chosen
        // symbol instead of the name found in the file.
        wantedInstrument_ = name;
    }
}

void MainWindow::onContinue() {
    if (!resume_) {
        return;
    }
    const RefreshHold hold(*this);
    // The offer is taken out before use, so the notice stops showing it. The timeframe is set
    // before the jump, so the jump happens on the remembered timeframe.
    const InstrumentMemory memory = *std::exchange(resume_, std::nullopt);
    if (memory.tf) {
        engine_->setTf(*memory.tf);
    }
    engine_->jumpTo(*memory.replayTime);
    // change::instrument makes refresh rebuild the notice, now without the offer.
    pending_ |= change::instrument;
}

void MainWindow::onOpenSettings() {
    // Each open or close handler only flips a flag; refreshDialogs then builds or drops the dialog
    // to match it.
    settingsOpen_ = true;
    refresh(change::dialogs);
}

void MainWindow::onCloseSettings() {
    settingsOpen_ = false;
    refresh(change::dialogs);
}

void MainWindow::onOpenJump() {
    jumpOpen_ = true;
    refresh(change::dialogs);
}

void MainWindow::onCloseJump() {
    jumpOpen_ = false;
    refresh(change::dialogs);
}

void MainWindow::onOpenJournal() {
    journalOpen_ = true;
    refresh(change::dialogs);
}

void MainWindow::onCloseJournal() {
    journalOpen_ = false;
    refresh(change::dialogs);
}

void MainWindow::onHideTradePanel() {
    tradePanelShown_ = false;
    // The panel itself is built or dropped by refreshTradePanel.
    refresh(change::panel);
}

void MainWindow::onShowTradePanel() {
    tradePanelShown_ = true;
    refresh(change::panel);
}

void MainWindow::onCrosshairMove(std::optional<CrosshairInfo> info) {
    // Reports come at every pointer move: only the info bar depends on them.
    crosshairInfo_ = info;
    refresh(change::crosshair);
}

std::optional<std::string> MainWindow::promptText() {
    // The gesture waits for the answer, so the prompt runs its own loop; it sits in the
    // dialog layer like every dialog, over the dimmed window, and playback goes on.
    auto* dialog = new TextPromptDialog(dialogLayer_);
    textPrompt_ = dialog;
    std::vector<DialogPanel*> panels;
    // The prompt goes on top of the panels already stacked, and panels that are gone are skipped.
    for (const auto& panel : dialogLayer_->panels()) {
        if (panel) {
            panels.push_back(panel.data());
        }
    }
    panels.push_back(dialog);
    dialogLayer_->setPanels(panels);
    dialog->field()->setFocus();
    QEventLoop loop;
    std::optional<std::string> answer;
    connect(dialog, &TextPromptDialog::accepted, &loop, [&](const QString& text) {
        answer = text.toStdString();
        loop.quit();
    });
    connect(dialog, &TextPromptDialog::rejected, &loop, &QEventLoop::quit);
    connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
    // The loop quits on accept, on reject, or when the prompt is destroyed. Only accept sets
    // answer, so the other two return nullopt.
    loop.exec();
    panels.clear();
    // The panels are read again after the loop rather than reusing the earlier list, and the
    // prompt is left out.
    for (const auto& panel : dialogLayer_->panels()) {
        if (panel && panel.data() != textPrompt_.data()) {
            panels.push_back(panel.data());
        }
    }
    if (textPrompt_) {
        textPrompt_->hide();
        textPrompt_->deleteLater();
    }
    textPrompt_ = nullptr;
    dialogLayer_->setPanels(panels);
    return answer;
}

QString MainWindow::chooseFile(const QString& title) {
    chooserTitle_ = title;
    if (fileChooser_) {
        // When fileChooser_ is set it answers instead of the dialog; chooserTitle_ records the
        // title either way.
        return fileChooser_();
    }
    // A fresh chooser every time keeps no selection, so the same file can be chosen again.
    return QFileDialog::getOpenFileName(this, title, QString(),
                                        QStringLiteral("CSV files (*.csv *.txt *.tsv)"));
}

void MainWindow::chooseAndImport() {
    const QString file = chooseFile();
    // An empty path, as when the chooser is cancelled, imports nothing.
    if (!file.isEmpty()) {
        onUpload(file);
    }
}

// --- composition ------------------------------------------------------------------

void MainWindow::build() {
    style::keepControlsOutOfFocus();
    setWindowTitle(QString::fromUtf8(productName));
    setWindowIcon(applicationIcon());
    resize(initialWidth, initialHeight);
    setMinimumSize(minimumWidth, minimumHeight);
    // The drawing colour starts as defaultDrawingColor, converted from its string view using the
    // view's length.
    color_ = QString::fromUtf8(defaultDrawingColor.data(),
                               static_cast<qsizetype>(defaultDrawingColor.size()));
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, style::windowBg);
    pal.setColor(QPalette::WindowText, style::textBody);
    setPalette(pal);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    content_ = new QWidget(this);
    content_->setAutoFillBackground(true);
    outer->addWidget(content_);

    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    toolbar_ = new TopToolbar(content_);
    connect(toolbar_, &TopToolbar::importRequested, this, &MainWindow::chooseAndImport);
    connect(toolbar_, &TopToolbar::symbolChosen, this, &MainWindow::onSelectSymbol);
    connect(toolbar_, &TopToolbar::timeframeChosen, this,
            [this](Timeframe tf) { engine_->setTf(tf); });
    connect(toolbar_, &TopToolbar::speedChosen, this, [this](double s) { engine_->setSpeed(s); });
    connect(toolbar_, &TopToolbar::playRequested, this, [this] { engine_->play(); });
    connect(toolbar_, &TopToolbar::pauseRequested, this, [this] { engine_->pause(); });
    connect(toolbar_, &TopToolbar::nextRequested, this, [this] { engine_->next(); });
    connect(toolbar_, &TopToolbar::prevRequested, this, [this] { engine_->prev(); });
    connect(toolbar_, &TopToolbar::resetRequested, this, [this] { engine_->reset(); });
    connect(toolbar_, &TopToolbar::gotoRequested, this, [this] { engine_->gotoReplayPos(); });
    connect(toolbar_, &TopToolbar::jumpRequested, this, &MainWindow::onOpenJump);
    connect(toolbar_, &TopToolbar::zoomInRequested, this, &MainWindow::onZoomIn);
    connect(toolbar_, &TopToolbar::zoomOutRequested, this, &MainWindow::onZoomOut);
    connect(toolbar_, &TopToolbar::settingsRequested, this, &MainWindow::onOpenSettings);
    stack->addWidget(toolbar_);

    noticeStrip_ = new NoticeStrip(content_);
    // The dismissed text is remembered for its kind, problem or notice. The same text then stays
    // hidden while a different text shows. Dismissing also drops the resume offer.
    connect(noticeStrip_, &NoticeStrip::dismissed, this, [this] {
        (noticeIsProblem_ ? dismissedProblem_ : dismissedNotice_) = noticeText_;
        resume_.reset();
        refreshNotice();
    });
    connect(noticeStrip_, &NoticeStrip::actionRequested, this, &MainWindow::onContinue);
    stack->addWidget(noticeStrip_);

    auto* work = new QHBoxLayout;
    work->setContentsMargins(0, 0, 0, 0);
    work->setSpacing(0);
    // The work row takes all the height left over by the toolbar and the notice strip.
    stack->addLayout(work, 1);

    palette_ = new ToolPalette(content_);
    connect(palette_, &ToolPalette::toolChosen, this, &MainWindow::setTool);
    connect(palette_, &ToolPalette::colorChosen, this, &MainWindow::setColor);
    connect(palette_, &ToolPalette::widthChosen, this, &MainWindow::setLineWidth);
    connect(palette_, &ToolPalette::undoRequested, this, [this] { engine_->undo(); });
    connect(palette_, &ToolPalette::redoRequested, this, [this] { engine_->redo(); });
    connect(palette_, &ToolPalette::clearAllRequested, this, &MainWindow::onClearAll);
    work->addWidget(palette_);

    auto* middle = new QVBoxLayout;
    middle->setContentsMargins(0, 0, 0, 0);
    middle->setSpacing(0);
    // The stack shows either the empty state or the chart host, and refreshChart picks which.
    chartArea_ = new QStackedWidget(content_);
    chartArea_->setMinimumSize(0, 0);
    emptyState_ = new EmptyState(chartArea_);
    connect(emptyState_, &EmptyState::importRequested, this, &MainWindow::chooseAndImport);
    ChartCallbacks callbacks;
    // Each chart callback forwards to the engine or to this window; the chart changes nothing here
    // directly.
    callbacks.setDrawings = [this](const DrawingList& list) { engine_->editDrawings(list); };
    callbacks.onUpdateTrade = [this](const std::string& id, const TradeFields& fields) {
        engine_->updateTrade(id, fields);
    };
    callbacks.onScroll = [this](std::int64_t i) { engine_->setStartIdx(i); };
    callbacks.onZoom = [this](double factor) { zoomBy(factor); };
    callbacks.onCrosshairMove = [this](std::optional<CrosshairInfo> info) {
        onCrosshairMove(info);
    };
    callbacks.promptText = [this] { return promptText(); };
    chart_ = new ChartCanvas(std::move(callbacks));
    chartHost_ = new ChartHost(chart_, chartArea_);
    chartArea_->addWidget(emptyState_);
    chartArea_->addWidget(chartHost_);
    middle->addWidget(chartArea_, 1);
    infoBar_ = new InfoBar(content_);
    middle->addWidget(infoBar_);
    work->addLayout(middle, 1);

    // This slot stays empty until refreshTradePanel adds a panel.
    tradePanelArea_ = new QWidget(content_);
    tradePanelArea_->setFixedWidth(style::tradePanelWidth);
    auto* panelSlot = new QVBoxLayout(tradePanelArea_);
    panelSlot->setContentsMargins(0, 0, 0, 0);
    work->addWidget(tradePanelArea_);
    tradeStrip_ = new TradeStrip(content_);
    connect(tradeStrip_, &QAbstractButton::clicked, this, &MainWindow::onShowTradePanel);
    work->addWidget(tradeStrip_);

    dialogLayer_ = new DialogLayer(content_, this);

    importJob_ = new ImportJob(this);
    connect(importJob_, &ImportJob::changed, this, [this] { refresh(change::import); });

    playback_ = new PlaybackTimer([this] { engine_->tick(); }, this);
    // On every engine change, the timer follows the engine's request before the parts refresh.
    engine_->addListener([this](ChangeSet changed) {
        playback_->sync(engine_->timerRequest());
        refresh(changed);
    });
    // Every part is filled once, with all bits set.
    refresh(change::all);
}

MainWindow::RefreshHold::RefreshHold(MainWindow& window) : window_(window) {
    ++window_.refreshHold_;
}

MainWindow::RefreshHold::~RefreshHold() {
    // Only the outermost hold flushes. refresh(0) adds no bits and applies what gathered while the
    // hold was active.
    if (--window_.refreshHold_ == 0) {
        window_.refresh(0);
    }
}

void MainWindow::refresh(ChangeSet changed) {
    pending_ |= changed;
    // While held, or with nothing pending, bits only accumulate. Example: a crosshair move alone
    // reaches refreshInfoBar and refreshDialogs, and refreshDialogs finds nothing to do for that
    // bit.
    if (refreshHold_ > 0 || pending_ == 0) {
        return;
    }
    const ChangeSet c = std::exchange(pending_, 0);
    // Whether there is a chart at all follows the data and the replay position.
    const ChangeSet anyBar = change::series | change::position;
    if (c & (anyBar | change::instrument | change::playback | change::trades | change::drawings)) {
        refreshToolbar();
    }
    // The instrument decides which trades and drawings are shown.
    if (c & (anyBar | change::window | change::trades | change::drawings | change::settings |
             change::instrument)) {
        refreshChart();
    }
    if (c & (anyBar | change::trades | change::panel | change::instrument)) {
        refreshTradePanel();
    }
    // These are sent back to the palette so that it shows the current tool, colour and width.
    if (c & change::settings) {
        palette_->setTool(tool_);
        palette_->setColor(color_);
        palette_->setWidth(lineWidth_);
    }
    if (c & (anyBar | change::instrument | change::crosshair)) {
        refreshInfoBar();
    }
    refreshDialogs(c);
    // The blurred window behind a dialog shows what the trader changed (a setting, a
    // list, the panel); a replay step going on behind leaves it as it was, so playing
    // with a dialog open costs what playing without one does.
    if (c & (change::series | change::trades | change::drawings | change::instrument |
             change::settings | change::panel)) {
        dialogLayer_->contentChanged();
    }
    // The store's state changes only with a write, and writes follow only these.
    // What is kept for other instruments follows the lists, the instrument and the data.
    if (c & (change::trades | change::drawings | change::instrument | change::series)) {
        refreshNotice();
    }
}

void MainWindow::refreshToolbar() {
    ToolbarState bar;
    bar.instrument = QString::fromStdString(engine_->instrument());
    bar.tf = engine_->tf();
    bar.replayTime = replayTime();
    bar.replayDate = replayDate();
    bar.isPlaying = engine_->isPlaying();
    bar.speed = engine_->speed();
    bar.candleCount = candleCount();
    bar.hasData = hasData();
    bar.atEnd = bar.hasData && !engine_->canStep();
    for (const std::string& name : engine_->instrumentsWithWork()) {
        bar.instrumentsWithWork.push_back(QString::fromStdString(name));
    }
    toolbar_->setState(bar);
}

void MainWindow::refreshChart() {
    const bool data = hasData();
    chartArea_->setCurrentWidget(data ? chartHost_ : emptyState_);
    if (!data) {
        // The counts cover all the engine's drawings and trades, not only those shown for the
        // instrument.
        emptyState_->setKeptWork(engine_->drawings()->size(), engine_->trades()->size());
        return;
    }
    ChartInputs inputs;
    inputs.candles = engine_->shownSeries();
    inputs.startIdx = chartLeftEdge();
    inputs.endIdx = engine_->replayIndex();
    inputs.tf = engine_->tf();
    inputs.drawings = engine_->shownDrawings();
    inputs.trades = engine_->shownTrades();
    inputs.tool = tool_;
    inputs.drawColor = color_;
    inputs.drawWidth = lineWidth_;
    inputs.showGrid = showGrid_;
    inputs.priceDecimals = engine_->priceDecimals();
    chart_->setInputs(std::move(inputs));
}

void MainWindow::refreshTradePanel() {
    const bool data = hasData();
    // Without data the panel is neither shown nor kept, whatever tradePanelShown_ says.
    const bool panelShown = data && tradePanelShown_;
    if (panelShown && tradePanel_ == nullptr) {
        // A new panel every time it is shown: hiding it discards the form.
        TradePanelCallbacks callbacks;
        callbacks.onAddTrade = [this](Trade t) {
            // The hold makes whatever both engine calls report refresh together, once.
            const RefreshHold hold(*this);
            // The form's choices come back with the instrument next time.
            engine_->rememberOrderForm(t.qty, t.side, t.orderType);
            engine_->addTrade(std::move(t));
        };
        callbacks.onCancelTrade = [this](const std::string& id) { engine_->cancelTrade(id); };
        callbacks.onCloseTrade = [this](const std::string& id, double price, std::int64_t time) {
            engine_->closeTrade(id, price, time);
        };
        callbacks.onDeleteTrade = [this](const std::string& id) { engine_->deleteTrade(id); };
        callbacks.onOpenJournal = [this] { onOpenJournal(); };
        callbacks.onHide = [this] { onHideTradePanel(); };
        tradePanel_ = new TradePanel(std::move(callbacks), tradePanelArea_);
        tradePanelArea_->layout()->addWidget(tradePanel_);
        // This is cleared so that the new panel gets the remembered form below.
        formInstrument_.clear();
    } else if (!panelShown && tradePanel_ != nullptr) {
        tradePanel_->hide();
        tradePanel_->deleteLater();
        tradePanel_ = nullptr;
    }
    if (tradePanel_ != nullptr && formInstrument_ != engine_->instrument()) {
        formInstrument_ = engine_->instrument();
        const InstrumentMemory m = engine_->memoryOf(formInstrument_);
        // The form is filled only when all three choices were remembered; otherwise it is left as
        // built.
        if (m.qty && m.side && m.orderType) {
            tradePanel_->setOrderForm(*m.qty, *m.side, *m.orderType);
        }
    }
    if (tradePanel_ != nullptr) {
        tradePanel_->setInputs(engine_->shownTrades(), currentPrice(), replayTimeSeconds(),
                               engine_->priceDecimals());
    }
    tradePanelArea_->setVisible(panelShown);
    // The strip shows when there is data and the trader has hidden the panel. Without data,
    // neither the strip nor the panel shows.
    tradeStrip_->setVisible(data && !tradePanelShown_);
}

void MainWindow::refreshNotice() {
    const StoreStatus status = store_ != nullptr ? store_->status() : StoreStatus{};
    std::string text;
    QString action;
    NoticeStrip::Tone tone = NoticeStrip::Tone::News;
    bool dismissable = true;
    // A store problem replaces every other message and is shown in the problem tone.
    if (!status.problem.empty()) {
        text = status.problem;
        tone = NoticeStrip::Tone::Problem;
    } else {
        text = status.notice;
        const std::string& restore = engine_->restoreNotice();
        if (!restore.empty()) {
            text += (text.empty() ? "" : " ") + restore;
        }
        if (hasData() && resume_) {
            const std::string when =
                formatDateTimeLabel(*resume_->replayTime, Timeframe::M1, false);
            const Timeframe tf = resume_->tf.value_or(engine_->tf());
            const std::string tfText(timeframeId(tf));
            // This adds "<instrument> was left at <time> (<timeframe>)." to the text and a
            // matching "Continue at" action, only while data is loaded and an offer exists.
            text += (text.empty() ? "" : " ") + engine_->instrument() + " was left at " + when +
                    " (" + tfText + ").";
            action = QStringLiteral("Continue at %1 (%2)")
                         .arg(QString::fromStdString(when), QString::fromStdString(tfText));
        }
        if (hasData()) {
            const std::string hidden = otherWorkNotice(engine_->otherWork());
            if (!hidden.empty()) {
                text += (text.empty() ? "" : " ") + hidden;
            }
        }
        // A lasting notice (this window saves nothing) is a warning, not news.
        dismissable = !status.noticeLasts;
        tone = status.noticeLasts ? NoticeStrip::Tone::Problem : NoticeStrip::Tone::News;
    }
    const QString message = QString::fromStdString(text);
    noticeText_ = message;
    noticeIsProblem_ = !status.problem.empty();
    if (!noticeIsProblem_) {
        dismissedProblem_.clear();  // a problem that returns after a good save is said again
    }
    // A dismissed text stays hidden only while it stays the same, so any new wording shows again.
    // A lasting notice cannot be dismissed, so it always shows.
    const bool closed =
        dismissable && message == (noticeIsProblem_ ? dismissedProblem_ : dismissedNotice_);
    noticeStrip_->setMessage(closed ? QString() : message, tone, dismissable);
    noticeStrip_->setAction(closed ? QString() : action);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!closeAnyway_) {
        engine_->savePosition();  // where the trader stopped, for the next sitting
    }
    if (closeAnyway_ || !engine_->hasUnsavedChanges()) {
        event->accept();
        return;
    }
    // One more save is tried before asking; if it succeeds the window closes at once.
    engine_->retrySave();
    if (!engine_->hasUnsavedChanges()) {
        event->accept();
        return;
    }
    // The close is refused and the unsaved-close dialog opens. Its close-anyway answer sets
    // closeAnyway_ and closes again, and that second close accepts without saving the position.
    event->ignore();
    askingToClose_ = true;
    refresh(change::dialogs);
}

void MainWindow::refreshInfoBar() {
    // The info bar shows the bar under the crosshair while it is not beyond the
    // replay position, otherwise the replay bar.
    const bool data = hasData();
    std::optional<CrosshairInfo> crosshair;
    // Example: with the replay index at 100, a crosshair at 120 leaves the current bar and no
    // price. A crosshair at 80 shows bar 80 and its price.
    if (crosshairInfo_ && crosshairInfo_->idx <= engine_->replayIndex()) {
        crosshair = crosshairInfo_;
    }
    std::optional<Candle> candle = currentCandle();
    const auto& series = *engine_->shownSeries();
    if (crosshair && data && crosshair->idx >= 0 &&
        crosshair->idx < static_cast<std::int64_t>(series.size())) {
        candle = series[static_cast<std::size_t>(crosshair->idx)];
    }
    infoBar_->setInputs(candle, engine_->tf(), engine_->instrument(), crosshair,
                        engine_->priceDecimals());
}

// Returns true when a dialog was built or dropped, which is what makes refreshDialogs restack the
// layer.
template <typename Dialog, typename Make>
bool MainWindow::syncDialog(bool shown, Dialog*& dialog, Make make) {
    if (shown && dialog == nullptr) {
        dialog = make();
        return true;
    }
    if (!shown && dialog != nullptr) {
        dialog->hide();
        dialog->deleteLater();
        dialog = nullptr;
        return true;
    }
    return false;
}

void MainWindow::refreshDialogs(ChangeSet c) {
    // A dialog is built afresh at every opening and dropped when it closes, so it
    // keeps no state from one opening to the next.
    bool stacked = false;
    // Series and position changes also pass here because the jump dialog exists only while there
    // is data.
    if (c & (change::dialogs | change::series | change::position)) {
        stacked |= syncDialog(importPreviewOpen_, importPreview_, [this] {
            auto* dialog = new ImportPreviewDialog(dialogLayer_);
            dialog->setProgressSource([this] { return importJob_->progress(); });
            connect(dialog, &ImportPreviewDialog::confirmRequested, this, &MainWindow::onConfirm);
            connect(dialog, &ImportPreviewDialog::cancelRequested, this, &MainWindow::onCancel);
            connect(dialog, &ImportPreviewDialog::zoneRequested, this,
                    [this](const QString& zoneId) {
                        ParseOptions options;
                        options.zonelessZone = zoneId.toStdString();
                        importJob_->reparse(options);
                    });
            return dialog;
        });
        stacked |= syncDialog(settingsOpen_, settings_, [this] {
            auto* dialog = new SettingsDialog(dialogLayer_);
            connect(dialog, &DialogFrame::closeRequested, this, &MainWindow::onCloseSettings);
            connect(dialog, &SettingsDialog::gridToggleRequested, this,
                    [this] { setShowGrid(!showGrid_); });
            // The slider sets the bars shown, wider as well as narrower: the window
            // ends at the replay bar and reaches back the chosen count.
            connect(dialog, &SettingsDialog::barsVisibleRequested, this, [this](int bars) {
                engine_->setBarsFromSlider(bars);
                dialogLayer_->contentChanged();
            });
            connect(dialog, &SettingsDialog::clearDrawingsRequested, this, &MainWindow::onClearAll);
            return dialog;
        });
        stacked |= syncDialog(jumpOpen_ && hasData(), jump_, [this] {
            // The minutes bound the jump: on a coarse timeframe a date inside the last bar
            // is a date the replay can reach.
            auto* dialog = new JumpToDateDialog(engine_->baseSeries(), engine_->tf(), dialogLayer_,
                                                engine_->replayMinuteTime());
            connect(dialog, &DialogFrame::closeRequested, this, &MainWindow::onCloseJump);
            connect(dialog, &JumpToDateDialog::jumpRequested, this,
                    [this](std::int64_t t) { engine_->jumpTo(t); });
            return dialog;
        });
        stacked |= syncDialog(journalOpen_, journal_, [this] {
            auto* dialog = new JournalDialog(dialogLayer_);
            connect(dialog, &DialogFrame::closeRequested, this, &MainWindow::onCloseJournal);
            connect(dialog, &JournalDialog::deleteRequested, this,
                    [this](const QString& id) { engine_->deleteTrade(id.toStdString()); });
            connect(dialog, &JournalDialog::saveReported, this,
                    [this](const QString& text, const QString& folder, bool failed) {
                        noticeStrip_->setFileNote(
                            text, folder,
                            failed ? NoticeStrip::Tone::Problem : NoticeStrip::Tone::News);
                        noticeStrip_->raise();  // above the dimmed window, within reach
                    });
            return dialog;
        });
    }
    if (c & change::dialogs) {
        // The unsaved-close dialog follows dialog changes only.
        stacked |= syncDialog(askingToClose_, unsavedClose_, [this] {
            // The failing save's cause, or the lasting state that refuses every save.
            const StoreStatus status = store_ != nullptr ? store_->status() : StoreStatus{};
            const std::string& reason = status.problem.empty() ? status.notice : status.problem;
            auto* dialog = new UnsavedCloseDialog(QString::fromStdString(reason), dialogLayer_);
            connect(dialog, &UnsavedCloseDialog::keepOpenRequested, this, [this] {
                askingToClose_ = false;
                refresh(change::dialogs);
            });
            connect(dialog, &UnsavedCloseDialog::closeAnywayRequested, this, [this] {
                closeAnyway_ = true;
                close();
            });
            return dialog;
        });
    }
    // A dialog built in this round gets its state at once, without waiting for an import change.
    if (importPreview_ != nullptr && (stacked || (c & change::import))) {
        importPreview_->setState(importJob_->loading(), importJob_->result(), importJob_->error(),
                                 importJob_->errorReason());
        const auto result = importJob_->result();
        // Results are told apart by address, so each new result is named once and later refreshes
        // leave the trader's edit alone.
        if (result && result.get() != namedResult_) {
            // The name comes once, here: from the symbol menu's choice, else from the file.
            namedResult_ = result.get();
            const QString name =
                !wantedInstrument_.isEmpty()
                    ? wantedInstrument_
                    : QString::fromStdString(proposedInstrumentName(result->instrument));
            QStringList offers;
            for (const WorkOffer& offer :
                 workOffers(*engine_, result->candles, result->priceDecimals)) {
                offers << QString::fromStdString(offer.text);
            }
            importPreview_->proposeName(name, offers);
        }
    }
    if (settings_ != nullptr && (stacked || (c & (change::settings | change::window)))) {
        settings_->setState(showGrid_, engine_->barsVisible());
    }
    if (journal_ != nullptr &&
        (stacked || (c & (change::trades | change::instrument | change::series)))) {
        journal_->setInputs(engine_->trades(), engine_->instrument(), engine_->tf());
    }
    // When no dialog was built or dropped, the stack is left as it was.
    if (!stacked) {
        return;
    }
    // Stacked in this order, the last on top.
    std::vector<DialogPanel*> panels;
    for (DialogPanel* panel : std::initializer_list<DialogPanel*>{importPreview_, settings_, jump_,
                                                                  journal_, unsavedClose_}) {
        if (panel != nullptr) {
            panels.push_back(panel);
        }
    }
    dialogLayer_->setPanels(panels);
}

}  // namespace kvale
