/*
 * Shows a trading journal: an instrument picker, CSV and PDF export buttons, eight figure tiles,
 * an equity chart and a table of closed trades. setInputs stores the trade list, instrument and
 * timeframe, and showChoice turns the current choice into figures_, shownTrades_ and the closed
 * list that feed setTiles, EquityChart::setCurves and JournalTable::setTrades. The table reuses
 * unchanged rows by trade id, measures each column's natural width, then fitColumns keeps the
 * fixed columns and adds optional groups while they fit. A deletion runs from the table's context
 * menu through deleteAsked to askToDelete, which shows a question in the footer; only the footer's
 * Delete button emits deleteRequested. Both exports go through reportSave, which emits
 * saveReported.
 */
#include "views/trading/journal_dialog.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "core/data/format.h"
#include "core/trading/journal_csv.h"
#include "views/common/icons.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

// Converts a whole std::string, used for names, ids and formatted numbers.
QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
// Passes the size explicitly, because a string_view need not end in a null character.
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
// An absent price is shown as "-", as every other missing value in the table is.
QString optionalPrice(const std::optional<double>& v, int decimals) {
    return v ? priceText(*v, decimals) : QStringLiteral("-");
}
// Empty instrument names become "(unnamed)", so menu entries, tile lines and chart titles never
// get a blank label.
QString instrumentLabel(const std::string& instrument) {
    return instrument.empty() ? QStringLiteral("(unnamed)") : qs(instrument);
}
// Serves both as the menu entry and as the value chooseInstrument and rebuildMenu compare against
// to switch showAll_ on.
const QString allChoice = QStringLiteral("All");

constexpr int headerInsetY = 8;
constexpr int rowInsetY = 6;
constexpr int cellInsetX = 4;
constexpr double textLine = 18;  // 12-pixel text on a 1.5 line
// 35 pixels for the header and 31 for each row: the extra pixel is the separator line that
// paintRow fills at the bottom of every row.
constexpr double headerHeight = headerInsetY * 2 + textLine + 1;
constexpr double rowHeight = rowInsetY * 2 + textLine + 1;

// Columns without the symbol; the symbol, when shown, comes first.
enum Column {
    Side,
    Type,
    EntryTime,
    ExitTime,
    Duration,
    Entry,
    Exit,
    Sl,
    Tp,
    Qty,
    Pnl,
    R,
    Mae,
    Mfe,
    Status,
    ColumnCount
};
// In the same order as Column, so headings[c] names column c.
const char* const headings[ColumnCount] = {"Side",  "Type", "Entry Time", "Exit Time", "Duration",
                                           "Entry", "Exit", "SL",         "TP",        "Qty",
                                           "P&L",   "R",    "MAE",        "MFE",       "Status"};
// Every column from Entry Time to MFE holds numbers or times, so its heading is aligned right like
// its cells.
bool rightAligned(int c) {
    return c >= EntryTime && c <= Mfe;
}
// Shown whenever the table is shown, as the journal always had them.
bool alwaysShown(int c) {
    // Side, Type, Entry through P&L, and Status: nine columns that fitColumns keeps at any width.
    return c == Side || c == Type || (c >= Entry && c <= Pnl) || c == Status;
}
// The others, in the order they are given room; the two times only together.
const std::vector<std::vector<int>> optionalColumns = {
    {R}, {Mae}, {Mfe}, {EntryTime, ExitTime}, {Duration}};

// Gives "-" without an excursion; otherwise the price, followed by the excursion in R with two
// decimals in parentheses when excursionInR returns a value.
QString excursionText(const Trade& t, const std::optional<double>& excursion) {
    if (!excursion) {
        return QStringLiteral("-");
    }
    QString text = priceText(*excursion, t.priceDecimals);
    if (const auto r = excursionInR(t, excursion)) {
        text += QStringLiteral(" (") + qs(formatFixed(*r, 2)) + QStringLiteral("R)");
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------
// JournalDialog

JournalDialog::JournalDialog(QWidget* parent)
    : DialogFrame(std::nullopt, QStringLiteral("Trading Journal"), 1240, parent),
      trades_(emptyTradeList()) {
    // One plain look shared by the instrument picker and the CSV button.
    auto plain = FilledButton::Look::plain(style::textBody, 13, QFont::Medium, 10, 6);
    // Starts labelled "All"; showChoice relabels it on every change of choice.
    choice_ = new FilledButton(std::nullopt, allChoice, plain, this);
    choice_->setTrailingIcon(Icon::ChevronDown, 12, 6);
    choice_->setToolTip(QStringLiteral("Which instrument's trades the journal shows"));
    // A single menu, emptied and refilled on each click so its entries follow the current trades.
    menu_ = new QMenu(this);
    menu_->setStyleSheet(QStringLiteral("QMenu{background:%1;border:1px solid %2;color:%3}"
                                        "QMenu::item{padding:6px 16px}"
                                        "QMenu::item:selected{background:%4}")
                             .arg(style::hex(style::panelBg), style::hex(style::border),
                                  style::hex(style::textBody), style::hex(style::buttonHover)));
    // The menu is rebuilt before it pops up and is placed under the button's bottom-left corner.
    connect(choice_, &QAbstractButton::clicked, this, [this] {
        rebuildMenu();
        menu_->popup(choice_->mapToGlobal(QPoint(0, choice_->height())));
    });
    addHeaderWidget(choice_);

    csv_ = new FilledButton(Icon::Download, QStringLiteral("Export CSV"), plain, this);
    csv_->setToolTip(QStringLiteral("Every trade shown, of every status, as a spreadsheet file"));
    addHeaderWidget(csv_);
    // Exports shownTrades_, which holds every status, tagged "All" or the shown instrument; a set
    // csvExporter_ replaces exportJournalCsv.
    connect(csv_, &QAbstractButton::clicked, this, [this] {
        const std::string tag = showAll_ ? std::string("All") : shown_;
        reportSave(csvExporter_ ? csvExporter_(shownTrades_, tag)
                                : exportJournalCsv(shownTrades_, tag));
    });

    const auto look = FilledButton::Look::primary(14, 12, 6);
    download_ = new FilledButton(Icon::Download, QStringLiteral("Download PDF"), look, this);
    addHeaderWidget(download_);
    // The PDF covers the same trades as the table, with the title and tag from subject() and the
    // timeframe id; a set pdfExporter_ replaces exportJournalPdf.
    connect(download_, &QAbstractButton::clicked, this, [this] {
        const auto tfId = timeframeId(tf_);
        const JournalSubject s = subject();
        reportSave(pdfExporter_ ? pdfExporter_(s, tfId) : exportJournalPdf(s, tfId));
    });

    // The footer holds the question before a deletion, and nothing otherwise.
    question_ = new QLabel(footer());
    question_->setWordWrap(true);
    question_->setFont(style::sansFont(13));
    question_->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBright)));
    cancelDelete_ = addSecondaryButton(QStringLiteral("Cancel"));
    confirmDelete_ = addPrimaryButton(QStringLiteral("Delete"));
    // Put at index 0 with stretch 1, the question takes the width left of the Cancel and Delete
    // buttons added just before.
    if (auto* row = qobject_cast<QBoxLayout*>(footer()->layout())) {
        row->insertWidget(0, question_, 1);
    }
    // heightForWidth counts the footer only while it is visible, so hiding it calls updateGeometry
    // to let the dialog shrink.
    connect(cancelDelete_, &QAbstractButton::clicked, this, [this] {
        pendingDelete_.clear();
        footer()->hide();
        updateGeometry();
    });
    // The id is copied before pendingDelete_ is cleared; an empty id emits nothing. The row stays
    // in the table until new trades arrive through setInputs.
    connect(confirmDelete_, &QAbstractButton::clicked, this, [this] {
        const std::string id = pendingDelete_;
        pendingDelete_.clear();
        footer()->hide();
        updateGeometry();
        if (!id.empty()) {
            emit deleteRequested(qs(id));
        }
    });
    // Hidden until askToDelete has a trade to ask about.
    footer()->hide();

    // The body scrolls when the table is longer than the panel.
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
    // widgetResizable makes the content follow the viewport's width, and with no horizontal bar
    // the table must fit its columns to that width instead of scrolling sideways.
    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setStyleSheet(QStringLiteral("QScrollArea{background:transparent}"
                                          "QScrollBar:vertical{background:transparent;width:6px}"
                                          "QScrollBar::handle:vertical{background:%1;"
                                          "border-radius:3px;min-height:20px}"
                                          "QScrollBar::add-line,QScrollBar::sub-line{height:0}")
                               .arg(style::hex(style::buttonFill)));
    // The ID selector paints only this widget's background, so the tiles and labels inside keep
    // their own styles.
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("journalContent"));
    content_->setStyleSheet(
        QStringLiteral("#journalContent{background:%1}").arg(style::hex(style::panelBg)));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    tiles_ = new QGridLayout;
    tiles_->setSpacing(12);
    // The order here fixes each tile's index: setTiles fills values[i] for caption i.
    const QString captions[tileCount] = {
        QStringLiteral("Total P&L"),     QStringLiteral("Win Rate"),
        QStringLiteral("Profit Factor"), QStringLiteral("Total Trades"),
        QStringLiteral("Expectancy"),    QStringLiteral("Sum of R"),
        QStringLiteral("Max Drawdown"),  QStringLiteral("Longest Losing Streak")};
    // Each tile stacks a caption, a rich-text value label that setTiles colours line by line, and
    // a note label that stays hidden until a note is set; the stretch keeps them at the top when
    // tiles of one grid row differ in height.
    for (int i = 0; i < tileCount; ++i) {
        auto* box = new QWidget(content_);
        box->setObjectName(QStringLiteral("journalTile"));
        box->setAttribute(Qt::WA_StyledBackground, true);
        box->setStyleSheet(QStringLiteral("#journalTile{background:%1;border-radius:4px}")
                               .arg(style::hex(style::border)));
        auto* inner = new QVBoxLayout(box);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(0);
        auto* cap = new QLabel(captions[i], box);
        cap->setFont(style::sansFont(12));
        cap->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
        inner->addWidget(cap);
        auto* value = new QLabel(box);
        value->setFont(style::monoFont(18, QFont::DemiBold));
        value->setTextFormat(Qt::RichText);
        inner->addWidget(value);
        auto* note = new QLabel(box);
        note->setFont(style::sansFont(11));
        note->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
        note->hide();
        inner->addWidget(note);
        inner->addStretch(1);
        // Kept per tile so setTiles can write values and notes and arrangeTiles can move the
        // boxes.
        tileValues_[i] = value;
        tileNotes_[i] = note;
        tileBoxes_[i] = box;
    }
    column->addLayout(tiles_);
    chart_ = new EquityChart(content_);
    column->addWidget(chart_);
    table_ = new JournalTable(content_);
    column->addWidget(table_);
    column->addStretch(1);
    // The table only reports an id; askToDelete checks that the trade is shown and closed before
    // asking.
    connect(table_, &JournalTable::deleteAsked, this,
            [this](const QString& id) { askToDelete(id.toStdString()); });
    scroll_->setWidget(content_);
    bodyLayout()->addWidget(scroll_);
    // The grid is filled before the first setInputs; hasInputs_ is still false, so that call is
    // never skipped and it picks the initial choice.
    arrangeTiles();
    setInputs(trades_, instrument_, tf_);
}

// 768 wide, with the height the content needs at that width.
QSize JournalDialog::sizeHint() const {
    return {768, heightForWidth(768)};
}

// The inner width is 2 less for the one-pixel border on each side, and the final 2 adds that
// border above and below.
int JournalDialog::heightForWidth(int width) const {
    // As tall as the header and the content at this width want, so the body shows no
    // scroll bar while everything fits; the layer caps it at 85 % of the window.
    const int inner = std::max(1, width - 2);  // inside the border
    // The content layout answers per width because the table's height follows its row count;
    // without height-for-width its size hint is used.
    const int contentHeight = content_->layout()->hasHeightForWidth()
                                  ? content_->layout()->totalHeightForWidth(inner)
                                  : content_->sizeHint().height();
    const int footerHeight = footer()->isVisibleTo(this) ? footer()->sizeHint().height() : 0;
    return headerHeight() + contentHeight + footerHeight + 2;
}

// A resize can move the window across the 768-pixel line, so the tiles are rearranged.
void JournalDialog::resizeEvent(QResizeEvent* event) {
    DialogFrame::resizeEvent(event);
    arrangeTiles();
}

// Uses the top-level window's width, not the dialog's, and returns early when the column count is
// unchanged so resizes do not rebuild the grid.
void JournalDialog::arrangeTiles() {
    // Four in a row on a wide window, rows of two otherwise.
    const QWidget* top = window();
    const int columns = (top != nullptr && top->width() >= 768) ? 4 : 2;
    if (columns == tileColumns_) {
        return;
    }
    tileColumns_ = columns;
    // Every box is taken out and put back at row i / columns, column i % columns: with two columns
    // tile 5 lands in row 2, column 1.
    for (QWidget* box : tileBoxes_) {
        tiles_->removeWidget(box);
    }
    for (int i = 0; i < tileCount; ++i) {
        tiles_->addWidget(tileBoxes_[i], i / columns, i % columns);
    }
    // All four stretches are reset, so when going from four columns to two the unused columns 2
    // and 3 get no width.
    for (int c = 0; c < 4; ++c) {
        tiles_->setColumnStretch(c, c < columns ? 1 : 0);
    }
}

// A null trade list becomes the empty list, so trades_ can always be dereferenced later.
void JournalDialog::setInputs(TradeList trades, const std::string& instrument, Timeframe tf) {
    trades = trades ? std::move(trades) : emptyTradeList();
    // Equal inputs skip all rebuilding; the first call never does because hasInputs_ starts false.
    if (hasInputs_ && trades == trades_ && instrument == instrument_ && tf == tf_) {
        return;
    }
    // Only a new instrument, or the first call, resets the choice; new trades or a new timeframe
    // keep what the trader picked.
    const bool instrumentChanged = !hasInputs_ || instrument != instrument_;
    hasInputs_ = true;
    trades_ = std::move(trades);
    tf_ = tf;
    instrument_ = instrument;
    if (instrumentChanged) {
        // A newly loaded instrument is what the trader wants to see; without one, all.
        showAll_ = instrument_.empty();
        shown_ = instrument_;
    }
    showChoice();
}

// Lists the instruments journalInstruments returns for the trades and the loaded instrument, drops
// empty names, and always ends with "All".
QStringList JournalDialog::instrumentChoices() const {
    QStringList out;
    for (const std::string& name : journalInstruments(*trades_, instrument_)) {
        if (!name.empty()) {
            out << qs(name);
        }
    }
    out << allChoice;
    return out;
}

// Choosing "All" clears shown_, so subject() and the CSV tag use "All" instead of a name.
void JournalDialog::chooseInstrument(const QString& choice) {
    showAll_ = choice == allChoice;
    shown_ = showAll_ ? std::string() : choice.toStdString();
    showChoice();
}

// QMenu::clear deletes the actions the menu owns, so the connections made here do not pile up
// across rebuilds.
void JournalDialog::rebuildMenu() {
    menu_->clear();
    for (const QString& choice : instrumentChoices()) {
        QAction* action = menu_->addAction(choice);
        action->setCheckable(true);
        // Under "All" only that entry is checked; otherwise the entry whose name equals shown_.
        action->setChecked(showAll_ ? choice == allChoice : choice.toStdString() == shown_);
        connect(action, &QAction::triggered, this, [this, choice] { chooseInstrument(choice); });
    }
}

// Filters the trades for the current choice, computes the figures, then refreshes tiles, chart and
// table in that order; the table gets only trades closed at stop or target, while exports keep
// every status in shownTrades_.
void JournalDialog::showChoice() {
    shownTrades_ = showAll_ ? *trades_ : tradesOfInstrument(*trades_, shown_);
    if (showAll_) {
        // One figure per instrument, so the tiles show one named line each and the chart one band
        // each.
        figures_ = journalsByInstrument(shownTrades_);
        // Instruments with nothing closed add only empty lines to the tiles.
        std::erase_if(figures_,
                      [](const InstrumentJournal& j) { return j.stats.closedTrades.empty(); });
    } else {
        // A single instrument keeps its figure even with nothing closed, so the tiles show zero
        // values instead of nothing.
        figures_ = {InstrumentJournal{shown_, computeJournalStats(shownTrades_)}};
    }
    choice_->setLabel(showAll_ ? allChoice : instrumentLabel(shown_));
    setTiles();
    chart_->setCurves(figures_);
    std::vector<Trade> closed;
    for (const Trade& t : shownTrades_) {
        if (t.status == TradeStatus::ClosedSl || t.status == TradeStatus::ClosedTp) {
            closed.push_back(t);
        }
    }
    // A symbol column is added only under "All" and only when the closed trades belong to more
    // than one instrument.
    table_->setTrades(closed, showAll_ && spansInstruments(closed));
    // Runs on every refresh, so a pending question also disappears when its trade leaves the
    // closed list for any reason.
    if (!pendingDelete_.empty() && std::none_of(closed.begin(), closed.end(), [&](const Trade& t) {
            return t.id == pendingDelete_;
        })) {
        // The trade went away meanwhile: there is nothing left to confirm.
        pendingDelete_.clear();
        footer()->hide();
    }
    // Tile text, chart bands and table rows all change height, so the dialog's size hint is
    // refreshed.
    updateGeometry();
}

// Builds one line per figure for every tile; with no figure at all, a blank figure with default
// JournalStats gives each tile one line of zeros so no tile is empty.
void JournalDialog::setTiles() {
    struct Line {
        QString text;
        QColor color;
    };
    // One value per figure; under "All" one line per instrument, named.
    const bool named = showAll_;
    std::vector<std::vector<Line>> values(tileCount);
    std::vector<QString> notes(tileCount);
    const auto empty = figures_.empty();
    const JournalStats none;
    std::vector<const InstrumentJournal*> parts;
    for (const InstrumentJournal& j : figures_) {
        parts.push_back(&j);
    }
    const InstrumentJournal blank{std::string(), none};
    if (empty) {
        parts.push_back(&blank);
    }
    // Summed over all figures for the single note under Expectancy, for example "over 3 of 10
    // trades with a stop at entry".
    int withRisk = 0;
    std::size_t closedCount = 0;
    for (const InstrumentJournal* part : parts) {
        const JournalStats& s = part->stats;
        withRisk += s.tradesWithRisk;
        closedCount += s.closedTrades.size();
        // A zero P&L counts as a gain and takes the up colour.
        values[0].push_back({signedAmountText(s.totalPnl, s.amountDecimals),
                             s.totalPnl >= 0 ? style::up : style::down});
        values[1].push_back({qs(formatFixed(s.winRate, 1)) + QStringLiteral("%"), style::textBody});
        values[2].push_back({priceText(s.profitFactor), style::textBody});
        values[3].push_back({QString::number(s.closedTrades.size()), style::textBody});
        // Without any trade that has a risk, R values mean nothing: the tile shows "-" in the body
        // colour instead of a coloured number.
        const bool hasR = s.tradesWithRisk > 0;
        values[4].push_back({hasR ? qs(rText(s.avgR)) : QStringLiteral("-"), !hasR ? style::textBody
                                                                             : s.avgR >= 0
                                                                                 ? style::up
                                                                                 : style::down});
        values[5].push_back({hasR ? qs(rText(s.sumR)) : QStringLiteral("-"), !hasR ? style::textBody
                                                                             : s.sumR >= 0
                                                                                 ? style::up
                                                                                 : style::down});
        // The share, when the stats have one, is appended as a percentage with one decimal.
        QString dd = priceText(s.maxDrawdown, s.amountDecimals);
        if (s.maxDrawdownShare) {
            dd += QStringLiteral(" (") + qs(formatFixed(*s.maxDrawdownShare, 1)) +
                  QStringLiteral("%)");
        }
        // Only a positive drawdown is coloured as a loss.
        values[6].push_back({dd, s.maxDrawdown > 0 ? style::down : style::textBody});
        values[7].push_back({QString::number(s.longestLosingStreak), style::textBody});
    }
    notes[4] =
        QStringLiteral("over %1 of %2 trades with a stop at entry").arg(withRisk).arg(closedCount);
    // Each line is escaped and wrapped in a coloured span, and the lines are joined with <br>,
    // which is why the value labels use rich text.
    for (int i = 0; i < tileCount; ++i) {
        QStringList lines;
        for (std::size_t k = 0; k < values[static_cast<std::size_t>(i)].size(); ++k) {
            const Line& line = values[static_cast<std::size_t>(i)][k];
            QString html = QStringLiteral("<span style=\"color:%1\">%2</span>")
                               .arg(style::hex(line.color), line.text.toHtmlEscaped());
            // parts[k] matches line k because every figure pushes exactly one line into every
            // tile.
            if (named) {
                html = QStringLiteral("<span style=\"color:%1\">%2</span> ")
                           .arg(style::hex(style::textDim),
                                instrumentLabel(parts[k]->instrument).toHtmlEscaped()) +
                       html;
            }
            lines << html;
        }
        // Several named lines use 13-point text so they fit; a single value keeps 18 points.
        tileValues_[i]->setFont(named ? style::monoFont(13, QFont::DemiBold)
                                      : style::monoFont(18, QFont::DemiBold));
        tileValues_[i]->setText(lines.join(QStringLiteral("<br>")));
        tileNotes_[i]->setText(notes[static_cast<std::size_t>(i)]);
        // Only tiles with a note show the note label; today that is Expectancy.
        tileNotes_[i]->setVisible(!notes[static_cast<std::size_t>(i)].isEmpty());
    }
}

// Parses each tile's HTML through QTextDocument to return the plain text a reader sees.
QStringList JournalDialog::tileTexts() const {
    QStringList out;
    for (const QLabel* label : tileValues_) {
        QTextDocument doc;
        doc.setHtml(label->text());
        out << doc.toPlainText();
    }
    return out;
}

// Under "All" the title lists the instruments of the shown trades, for example "All instruments
// (EURUSD, XAUUSD)", or just "All instruments" without any; a single choice uses its name as both
// title and file tag.
JournalSubject JournalDialog::subject() const {
    JournalSubject s;
    s.trades = shownTrades_;
    s.byInstrument = showAll_;
    if (showAll_) {
        QStringList names;
        for (const std::string& name : journalInstruments(shownTrades_, {})) {
            names << instrumentLabel(name);
        }
        s.title = names.isEmpty()
                      ? std::string("All instruments")
                      : "All instruments (" + names.join(QStringLiteral(", ")).toStdString() + ")";
        s.fileTag = "All";
    } else {
        s.title = shown_;
        s.fileTag = shown_;
    }
    return s;
}

// On success the path is shown with the platform's separators and the folder is passed along with
// false; on failure the message carries the error, or "unknown cause" when it is empty, no folder
// and true.
void JournalDialog::reportSave(const JournalSave& save) {
    if (save.ok()) {
        emit saveReported(QStringLiteral("Saved %1").arg(QDir::toNativeSeparators(qs(save.path))),
                          qs(save.folder), false);
    } else {
        emit saveReported(
            QStringLiteral("The file could not be saved: %1.")
                .arg(qs(save.error.empty() ? std::string("unknown cause") : save.error)),
            QString(), true);
    }
}

// Ignores ids that are not among the shown trades or whose trade is not closed at stop or target;
// a second request replaces the pending id and the question.
void JournalDialog::askToDelete(const std::string& id) {
    const auto it = std::find_if(shownTrades_.begin(), shownTrades_.end(),
                                 [&](const Trade& t) { return t.id == id; });
    if (it == shownTrades_.end() ||
        (it->status != TradeStatus::ClosedSl && it->status != TradeStatus::ClosedTp)) {
        return;
    }
    const Trade& t = *it;
    pendingDelete_ = id;
    // Builds a description such as "Buy EURUSD at <price>, closed <time> UTC, P&L <amount>",
    // leaving out the name, close time and P&L when the trade has none.
    QString name = t.side == TradeSide::Long ? QStringLiteral("Buy") : QStringLiteral("Sell");
    if (!t.instrument.empty()) {
        name += u' ' + qs(t.instrument);
    }
    name += QStringLiteral(" at ") + priceText(t.entryPrice, t.priceDecimals);
    if (t.exitTime) {
        name +=
            QStringLiteral(", closed ") + qs(journalTimeText(*t.exitTime)) + QStringLiteral(" UTC");
    }
    if (t.pnl) {
        name += QStringLiteral(", P&L ") + signedAmountText(*t.pnl, t.priceDecimals);
    }
    question_->setText(QStringLiteral("Delete the trade %1? It leaves the journal and the "
                                      "saved workspace for good.")
                           .arg(name));
    // Showing the footer adds its height through heightForWidth, so the geometry is refreshed.
    footer()->show();
    updateGeometry();
}

// isVisibleTo checks the footer relative to the dialog, so the text is returned even while the
// dialog itself is hidden.
QString JournalDialog::confirmationText() const {
    return footer()->isVisibleTo(this) ? question_->text() : QString();
}

// ---------------------------------------------------------------------------------
// EquityChart

EquityChart::EquityChart(QWidget* parent) : QWidget(parent) {
    // Fixed vertical policy: the chart is always as tall as sizeHint, which grows with its bands.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setToolTip(QStringLiteral("Cumulative P&L of the closed trades, in the order they closed"));
}

// Figures with an empty equity series are dropped, so paintEvent can always read the last point; a
// list with the same names and equity values returns early without a repaint.
void EquityChart::setCurves(const std::vector<InstrumentJournal>& figures) {
    std::vector<Curve> curves;
    for (const InstrumentJournal& j : figures) {
        if (!j.stats.equity.empty()) {
            curves.push_back(
                {instrumentLabel(j.instrument), j.stats.equity, j.stats.amountDecimals});
        }
    }
    const bool sameCount = curves.size() == curves_.size();
    bool same = sameCount;
    for (std::size_t i = 0; same && i < curves.size(); ++i) {
        same = curves[i].name == curves_[i].name && curves[i].equity == curves_[i].equity;
    }
    if (same) {
        return;
    }
    curves_ = std::move(curves);
    // With no curve the chart hides and leaves no empty band in the column.
    setVisible(!curves_.empty());
    // Only a change in band count changes the height hint.
    if (!sameCount) {
        updateGeometry();
    }
    update();
}

// One band is 96 pixels with 8 between bands: three instruments ask for 3 × 96 + 2 × 8 = 304; at
// least one band is counted even when hidden.
QSize EquityChart::sizeHint() const {
    // One band per instrument: they have scales of their own.
    const int bands = std::max<int>(1, static_cast<int>(curves_.size()));
    return {600, bands * 96 + (bands - 1) * 8};
}

void EquityChart::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int bands = static_cast<int>(curves_.size());
    if (bands == 0) {
        return;
    }
    // The height left after the 8-pixel gaps is split evenly among the bands.
    const double bandH = (height() - (bands - 1) * 8.0) / bands;
    for (int b = 0; b < bands; ++b) {
        const Curve& curve = curves_[static_cast<std::size_t>(b)];
        const QRectF band(0, b * (bandH + 8), width(), bandH);
        p.setPen(Qt::NoPen);
        p.setBrush(style::border);
        p.drawRoundedRect(band, 4, 4);
        // The plot leaves 12 pixels at each side, 24 at the top for the title row and 10 at the
        // bottom.
        const QRectF plot = band.adjusted(12, 24, -12, -10);
        p.setFont(style::sansFont(12));
        p.setPen(style::textDim);
        // Never empty, since setCurves drops empty series; the last value is the total shown right
        // of the title.
        const double last = curve.equity.back();
        p.drawText(QRectF(band.left() + 12, band.top() + 4, band.width() - 24, 18),
                   Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Equity · %1").arg(curve.name));
        p.setFont(style::monoFont(12));
        p.setPen(last >= 0 ? style::up : style::down);
        p.drawText(QRectF(band.left() + 12, band.top() + 4, band.width() - 24, 18),
                   Qt::AlignRight | Qt::AlignVCenter, signedAmountText(last, curve.decimals));

        // The range always includes 0, so the dashed zero line lies inside the plot; for equity
        // {-50, 120} it sits 50/170 of the plot's height above the bottom. A range of zero width
        // becomes one unit, which keeps yOf from dividing by zero.
        double lo = 0;
        double hi = 0;
        for (const double e : curve.equity) {
            lo = std::min(lo, e);
            hi = std::max(hi, e);
        }
        if (hi - lo <= 0) {
            hi = lo + 1;
        }
        const auto yOf = [&](double v) {
            return plot.bottom() - (v - lo) / (hi - lo) * plot.height();
        };
        // Point i is drawn at step × (i + 1), so the last point touches the right edge, while the
        // path starts at zero on the left edge for the equity before any trade.
        const double step = plot.width() / static_cast<double>(curve.equity.size());
        p.setPen(QPen(style::textFaint, 1, Qt::DashLine));
        p.drawLine(QPointF(plot.left(), yOf(0)), QPointF(plot.right(), yOf(0)));

        // Long histories keep one point per pixel column: the extremes of each column.
        QPainterPath path(QPointF(plot.left(), yOf(0)));
        const auto n = curve.equity.size();
        // columns is the plot width in whole pixels, at least 1; up to two points per column every
        // point is drawn.
        const auto columns = static_cast<std::size_t>(std::max(1.0, plot.width()));
        if (n <= columns * 2) {
            for (std::size_t i = 0; i < n; ++i) {
                path.lineTo(plot.left() + step * static_cast<double>(i + 1), yOf(curve.equity[i]));
            }
        } else {
            // Otherwise column c covers points c × n / columns up to (c + 1) × n / columns, at
            // least one point, and draws its lowest then its highest value at one x: with 1000
            // points on 300 columns, column 0 covers points 0 to 2 and column 1 points 3 to 5.
            for (std::size_t c = 0; c < columns; ++c) {
                const std::size_t from = c * n / columns;
                const std::size_t to = std::max(from + 1, (c + 1) * n / columns);
                const auto [mn, mx] =
                    std::minmax_element(curve.equity.begin() + static_cast<std::ptrdiff_t>(from),
                                        curve.equity.begin() + static_cast<std::ptrdiff_t>(to));
                const double x = plot.left() + static_cast<double>(c + 1);
                path.lineTo(x, yOf(*mn));
                path.lineTo(x, yOf(*mx));
            }
        }
        p.setPen(QPen(style::accent, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
}

// ---------------------------------------------------------------------------------
// JournalTable

JournalTable::JournalTable(QWidget* parent) : QWidget(parent) {
    // Mouse tracking gives move events without a pressed button, which drive the hover highlight.
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Height-for-width lets the dialog's content layout ask for the height of all rows.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The advance of "0" in each monospaced weight is kept so cellWidth can multiply it by the
    // text length instead of measuring each text.
    monoAdvance_ = QFontMetricsF(style::monoFont(12)).horizontalAdvance(u'0');
    monoBoldAdvance_ = QFontMetricsF(style::monoFont(12, QFont::DemiBold)).horizontalAdvance(u'0');
    // With header_ still empty this counts as a layout change, which builds the headings.
    setTrades({}, false);
}

// Builds every cell of one trade in Column order; the Side cell carries a direction of 1 or -1 for
// its trend icon, and Status is drawn as a chip.
JournalTable::Row JournalTable::buildRow(const Trade& t) const {
    const bool longSide = t.side == TradeSide::Long;
    QString typeText = qs(orderTypeId(t.orderType));
    // Only the first letter of the order type id is made upper case.
    if (!typeText.isEmpty()) {
        typeText[0] = typeText[0].toUpper();
    }
    const double pnl = t.pnl.value_or(0);
    // A trade closed by hand is judged by the sign of its P&L; otherwise a target close counts as
    // good and a stop close as bad.
    const bool reasonGood = t.closedByHand ? pnl >= 0 : t.status == TradeStatus::ClosedTp;
    const auto r = resultInR(t);
    const QString entryTime = qs(journalTimeText(t.entryTime));
    const QString exitTime = t.exitTime ? qs(journalTimeText(*t.exitTime)) : QStringLiteral("-");
    const QString duration =
        t.exitTime ? qs(durationText(*t.exitTime - t.entryTime)) : QStringLiteral("-");
    const QString rCell = r ? qs(rText(*r)) : QStringLiteral("-");
    const QString mae = excursionText(t, t.mae);
    const QString mfe = excursionText(t, t.mfe);
    Row row;
    row.trade = t;
    row.cells = {
        {longSide ? QStringLiteral("Buy") : QStringLiteral("Sell"),
         longSide ? style::up : style::down, false, false, false, false, longSide ? 1 : -1},
        {typeText, style::textDim},
        {entryTime, style::textBody, true, false, true},
        {exitTime, style::textBody, true, false, true},
        {duration, style::textDim, true, false, true},
        {priceText(t.entryPrice, t.priceDecimals), style::textBody, true, false, true},
        {optionalPrice(t.exitPrice, t.priceDecimals), style::textBody, true, false, true},
        {optionalPrice(t.stopLoss, t.priceDecimals), style::down, true, false, true},
        {optionalPrice(t.takeProfit, t.priceDecimals), style::up, true, false, true},
        {qs(formatShortest(t.qty)), style::textBody, true, false, true},
        {t.pnl ? signedAmountText(*t.pnl, t.priceDecimals) : QStringLiteral("-"),
         pnl >= 0 ? style::up : style::down, true, true, true},
        {rCell,
         !r        ? style::textDim
         : *r >= 0 ? style::up
                   : style::down,
         true, false, true},
        {mae, style::down, true, false, true},
        {mfe, style::up, true, false, true},
        {qs(closeReasonText(t)), reasonGood ? style::up : style::down, false, false, false, true},
    };
    // Status gets a "?" when both levels were reached and the trade was not closed by hand;
    // toolTipFor then adds bothLevelsNote.
    row.cells.back().query = t.bothLevelsReached && !t.closedByHand;
    // The symbol cell goes first, which shifts every Column index by one: the offset fitColumns
    // and toolTipFor add.
    if (withSymbol_) {
        row.cells.insert(row.cells.begin(),
                         Cell{instrumentLabel(t.instrument), style::textBody, true});
    }
    return row;
}

// Rebuilds headings only when the symbol column appears or disappears or on the first call; rows
// are reused only without such a change, since their cells would have the wrong shape.
void JournalTable::setTrades(const std::vector<Trade>& closedTrades, bool withSymbol) {
    const bool layoutChanged = withSymbol != withSymbol_ || header_.empty();
    withSymbol_ = withSymbol;
    if (layoutChanged) {
        header_.clear();
        if (withSymbol_) {
            header_.push_back({QStringLiteral("Symbol"), style::textDim, false, true, false});
        }
        for (int c = 0; c < ColumnCount; ++c) {
            header_.push_back(
                {QString::fromLatin1(headings[c]), style::textDim, false, true, rightAligned(c)});
        }
    }
    // Unchanged trades keep their cells; only new or changed ones are built.
    std::unordered_map<std::string, std::size_t> before;
    if (!layoutChanged) {
        before.reserve(rows_.size());
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            before.emplace(rows_[i].trade.id, i);
        }
    }
    std::vector<Row> next;
    next.reserve(closedTrades.size());
    std::vector<int> repaint;
    // The list's own order reversed: the trade placed last comes first.
    for (auto it = closedTrades.rbegin(); it != closedTrades.rend(); ++it) {
        const auto found = before.find(it->id);
        const std::size_t at = next.size();
        // A reused row is moved out of rows_, and it is repainted only if its position changed.
        if (found != before.end() && rows_[found->second].trade == *it) {
            next.push_back(std::move(rows_[found->second]));
            if (found->second != at) {
                repaint.push_back(static_cast<int>(at));
            }
            continue;
        }
        // A new or changed trade gets a freshly built row and is always repainted.
        next.push_back(buildRow(*it));
        ++rowsBuilt_;
        repaint.push_back(static_cast<int>(at));
    }
    const bool countChanged = next.size() != rows_.size();
    rows_ = std::move(next);
    // Nothing new, moved, added or removed: widths and columns stay as they were.
    if (repaint.empty() && !countChanged && !layoutChanged) {
        return;
    }
    const std::vector<int> wasShown = shown_;
    measure();
    fitColumns();
    if (countChanged) {
        updateGeometry();
    }
    // A change of layout, row count or visible columns moves content everywhere, so the whole
    // table repaints; otherwise only the listed rows do, each at r + 1 because row 0 is the
    // header.
    if (layoutChanged || countChanged || shown_ != wasShown) {
        update();
        return;
    }
    for (const int r : repaint) {
        update(rowRect(r + 1).toAlignedRect());
    }
}

// A monospaced cell is its length times the cached advance: "1.2345" at 7.2 pixels per character
// is 43.2, plus 8 of inset, 51.2.
double JournalTable::cellWidth(const Cell& cell) {
    double w = 0;
    if (cell.mono) {
        // Every character of the monospaced face has the same advance.
        w = static_cast<double>(cell.text.size()) * (cell.bold ? monoBoldAdvance_ : monoAdvance_);
    } else {
        // Sans widths are cached by text with a bold and a chip marker, because a chip uses
        // 10-point text and the same text can appear in both styles.
        const QString key = cell.text + (cell.bold ? u'b' : u'n') + (cell.chip ? u'c' : u't');
        auto it = sansWidths_.find(key);
        if (it == sansWidths_.end()) {
            const QFont font =
                style::sansFont(cell.chip ? 10 : 12, cell.bold ? QFont::Bold : QFont::Normal);
            it = sansWidths_.insert(key, QFontMetricsF(font).horizontalAdvance(cell.text));
        }
        w = it.value();
    }
    w += cellInsetX * 2;
    // 14 pixels for the 10-pixel trend icon and its 4-pixel gap, as paintEvent places them.
    if (cell.icon != 0) {
        w += 14;
    }
    if (cell.chip) {
        // 12 pixels of chip padding; with a "?" another 4-pixel gap and 10-pixel mark, 26 in all.
        w += cell.query ? 26 : 12;  // and the "?" beside it
    }
    return w;
}

// Each column's natural width is the widest of its heading and all its cells, hidden columns
// included, so fitColumns can decide what fits.
void JournalTable::measure() {
    natural_.assign(header_.size(), 0);
    for (std::size_t c = 0; c < header_.size(); ++c) {
        natural_[c] = cellWidth(header_[c]);
    }
    for (const Row& row : rows_) {
        for (std::size_t c = 0; c < row.cells.size() && c < natural_.size(); ++c) {
            natural_[c] = std::max(natural_[c], cellWidth(row.cells[c]));
        }
    }
}

// The symbol column and the nine fixed columns are always on; optional groups follow only when
// rows exist.
void JournalTable::fitColumns() {
    const int offset = withSymbol_ ? 1 : 0;
    std::vector<bool> on(header_.size(), false);
    double used = 0;
    for (std::size_t c = 0; c < header_.size(); ++c) {
        const int kind = static_cast<int>(c) - offset;
        if (kind < 0 || alwaysShown(kind)) {
            on[c] = true;
            used += natural_[c];
        }
    }
    // With no trade yet the extra columns would only be empty headings.
    if (!rows_.empty()) {
        for (const auto& group : optionalColumns) {
            double need = 0;
            for (const int kind : group) {
                const int column = kind + offset;
                need += natural_[static_cast<std::size_t>(column)];
            }
            // Compares with the table's own width; the first group that does not fit ends the
            // search, even if a later group would fit.
            if (used + need > width()) {
                break;
            }
            for (const int kind : group) {
                const int column = kind + offset;
                on[static_cast<std::size_t>(column)] = true;
            }
            used += need;
        }
    }
    shown_.clear();
    for (std::size_t c = 0; c < on.size(); ++c) {
        if (on[c]) {
            shown_.push_back(static_cast<int>(c));
        }
    }
    // The width left over is split evenly among the shown columns: 1000 pixels wide with 880 used
    // and 10 columns adds 12 to each; when columns overflow the extra stays 0.
    const double extra = std::max(0.0, (width() - used) / static_cast<double>(shown_.size()));
    // lefts_ holds one more edge than there are shown columns, so column k spans lefts_[k] to
    // lefts_[k + 1].
    lefts_.assign(1, 0.0);
    for (const int c : shown_) {
        lefts_.push_back(lefts_.back() + natural_[static_cast<std::size_t>(c)] + extra);
    }
}

// A new width can admit or drop optional columns, so the columns are fitted again.
void JournalTable::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitColumns();
}

// Gives the shown headings and then each row's shown texts, with " ?" after a flagged status and a
// single placeholder row when there are no trades.
std::vector<QStringList> JournalTable::rows() const {
    std::vector<QStringList> out;
    QStringList head;
    for (const int c : shown_) {
        head << header_[static_cast<std::size_t>(c)].text;
    }
    out.push_back(head);
    for (const Row& row : rows_) {
        QStringList texts;
        for (const int c : shown_) {
            const Cell& cell = row.cells[static_cast<std::size_t>(c)];
            texts << (cell.query ? cell.text + QStringLiteral(" ?") : cell.text);
        }
        out.push_back(texts);
    }
    if (rows_.empty()) {
        out.push_back({QStringLiteral("No closed trades yet")});
    }
    return out;
}

// Every heading, including the columns that are hidden at the current width.
QStringList JournalTable::allHeadings() const {
    QStringList out;
    for (const Cell& cell : header_) {
        out << cell.text;
    }
    return out;
}

// Rows are counted from 1 because row 0 is the header; any other number gives an empty id.
std::string JournalTable::tradeIdAt(int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size())) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row - 1)].trade.id;
}

// With the 35-pixel header and 31-pixel rows, y = 100 gives 1 + (100 − 35) / 31, truncated to row
// 3; the header and the space below the last row give -1.
int JournalTable::rowAt(double y) const {
    if (y < headerHeight || rows_.empty()) {
        return -1;
    }
    const int row = 1 + static_cast<int>((y - headerHeight) / rowHeight);
    return row <= static_cast<int>(rows_.size()) ? row : -1;
}

// The texts are read from the row's cells, so hidden columns still appear in the tip.
QString JournalTable::toolTipFor(int row) const {
    if (row < 1 || row > static_cast<int>(rows_.size())) {
        return {};
    }
    // Written when asked for: a long journal builds thousands of rows and shows one tip.
    const auto& cells = rows_[static_cast<std::size_t>(row - 1)].cells;
    const auto text = [&](int kind) {
        const int column = kind + (withSymbol_ ? 1 : 0);
        return cells[static_cast<std::size_t>(column)].text;
    };
    QString tip =
        QStringLiteral(
            "Entry %1 UTC\nExit %2 UTC\nDuration %3\nR %4\nMAE %5\nMFE %6\n"
            "Right-click for the row's menu")
            .arg(text(EntryTime), text(ExitTime), text(Duration), text(R), text(Mae), text(Mfe));
    // The last cell is always Status, whether or not the symbol column exists.
    if (cells.back().query) {
        tip += u'\n' + QString::fromUtf8(bothLevelsNote.data(),
                                         static_cast<qsizetype>(bothLevelsNote.size()));
    }
    return tip;
}

// Row 0 is the header band; row r starts at headerHeight plus (r − 1) row heights.
QRectF JournalTable::rowRect(int row) const {
    if (row == 0) {
        return {0, 0, static_cast<double>(width()), headerHeight};
    }
    return {0, headerHeight + (row - 1) * rowHeight, static_cast<double>(width()), rowHeight};
}

// The width does not matter: with no trades, the header, 16 pixels above and below and the
// placeholder line with its separator make 86; otherwise 35 + 31 per row, 345 for ten rows.
int JournalTable::heightForWidth(int) const {
    if (rows_.empty()) {
        return static_cast<int>(std::ceil(headerHeight + 16 * 2 + textLine + 1));
    }
    return static_cast<int>(
        std::ceil(headerHeight + static_cast<double>(rows_.size()) * rowHeight));
}

QSize JournalTable::sizeHint() const {
    return {600, heightForWidth(600)};
}

void JournalTable::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The exposed band is widened by 2 pixels each way so antialiased edges at row borders are
    // repainted too.
    const QRectF visible = QRectF(event->rect()).adjusted(0, -2, 0, 2);
    // Skips rows outside the band; the hover fill stops above the row's separator pixel.
    const auto paintRow = [&](int r, const std::vector<Cell>& cells) {
        const bool header = r == 0;
        const QRectF rect = rowRect(r);
        if (!rect.intersects(visible)) {
            return;
        }
        const double insetY = header ? headerInsetY : rowInsetY;
        const double h = rect.height() - 1;
        if (!header && r == hovered_) {
            p.fillRect(QRectF(0, rect.top(), width(), h), style::withAlpha(style::border, 0.3));
        }
        p.fillRect(QRectF(0, rect.top() + h, width(), 1),
                   header ? style::border : style::withAlpha(style::border, 0.5));
        for (std::size_t k = 0; k < shown_.size(); ++k) {
            const Cell& cell = cells[static_cast<std::size_t>(shown_[k])];
            QRectF cellRect(lefts_[k] + cellInsetX, rect.top() + insetY,
                            lefts_[k + 1] - lefts_[k] - 2 * cellInsetX, textLine);
            // The chip is as wide as its 10-point text plus 12 and 19 pixels high, centred on the
            // text line; its fill is the cell colour at 20 % opacity.
            if (cell.chip) {
                const QFont font = style::sansFont(10);
                const double w = QFontMetricsF(font).horizontalAdvance(cell.text) + 12;
                const QRectF chip(cellRect.left(), cellRect.center().y() - 9.5, w, 19);
                p.setPen(Qt::NoPen);
                p.setBrush(style::withAlpha(cell.color, 0.2));
                p.drawRoundedRect(chip, 4, 4);
                p.setFont(font);
                p.setPen(cell.color);
                p.drawText(chip, Qt::AlignCenter, cell.text);
                if (cell.query) {
                    p.setFont(style::sansFont(12, QFont::Bold));
                    p.setPen(style::accent);
                    p.drawText(QRectF(chip.right() + 4, chip.top(), 10, chip.height()),
                               Qt::AlignCenter, QStringLiteral("?"));
                }
                continue;
            }
            // The icon takes the cell's left 14 pixels and the text starts after it.
            if (cell.icon != 0) {
                paintIcon(p, cell.icon > 0 ? Icon::TrendUp : Icon::TrendDown,
                          QRectF(cellRect.left(), cellRect.center().y() - 5, 10, 10), cell.color);
                cellRect.setLeft(cellRect.left() + 14);
            }
            p.setFont(cell.mono ? style::monoFont(12, cell.bold ? QFont::DemiBold : QFont::Normal)
                                : style::sansFont(12, cell.bold ? QFont::Bold : QFont::Normal));
            p.setPen(cell.color);
            p.drawText(cellRect, (cell.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                       cell.text);
        }
    };
    paintRow(0, header_);
    // Only the rows in the exposed band: a long journal paints what shows.
    const int first = std::max(1, rowAt(std::max(headerHeight, visible.top())));
    for (int r = first; r <= static_cast<int>(rows_.size()); ++r) {
        // Rows are in y order, so the first row below the band ends the loop.
        if (rowRect(r).top() > visible.bottom()) {
            break;
        }
        paintRow(r, rows_[static_cast<std::size_t>(r - 1)].cells);
    }
    if (rows_.empty()) {
        p.setFont(style::sansFont(12));
        p.setPen(style::textFaint);
        p.drawText(QRectF(0, headerHeight + 16, width(), textLine), Qt::AlignCenter,
                   QStringLiteral("No closed trades yet"));
    }
}

// Only the old and the new hovered row are repainted; the header and the space below the rows give
// -1 and clear the highlight.
void JournalTable::mouseMoveEvent(QMouseEvent* event) {
    const int row = rowAt(event->position().y());
    if (row != hovered_) {
        if (hovered_ > 0) {
            update(rowRect(hovered_).toAlignedRect());
        }
        hovered_ = row;
        if (hovered_ > 0) {
            update(rowRect(hovered_).toAlignedRect());
        }
    }
}

// Leaving the widget clears the hover, so no row stays highlighted.
void JournalTable::leaveEvent(QEvent*) {
    if (hovered_ > 0) {
        update(rowRect(hovered_).toAlignedRect());
    }
    hovered_ = -1;
}

bool JournalTable::event(QEvent* event) {
    // toolTipFor returns an empty text over the header or below the rows; events showToolTipAt
    // does not take go on to QWidget::event.
    return showToolTipAt(this, event, [this](QPoint pos) { return toolTipFor(rowAt(pos.y())); }) ||
           QWidget::event(event);
}

// The menu opens only over a trade row; the header and empty space do nothing.
void JournalTable::contextMenuEvent(QContextMenuEvent* event) {
    const int row = rowAt(event->pos().y());
    if (row < 1) {
        return;
    }
    const QString id = qs(tradeIdAt(row));
    QMenu menu(this);
    menu.setStyleSheet(QStringLiteral("QMenu{background:%1;border:1px solid %2;color:%3}"
                                      "QMenu::item{padding:6px 16px}"
                                      "QMenu::item:selected{background:%4}")
                           .arg(style::hex(style::panelBg), style::hex(style::border),
                                style::hex(style::down), style::hex(style::buttonHover)));
    QAction* remove = menu.addAction(QStringLiteral("Delete trade…"));
    // exec blocks until the menu closes; deleteAsked is emitted only when the delete entry was
    // chosen, and the dialog then asks for confirmation.
    if (menu.exec(event->globalPos()) == remove) {
        emit deleteAsked(id);
    }
}

}  // namespace kvale
