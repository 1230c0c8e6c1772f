// The trading journal: figures per instrument, the equity curve and the table of closed
// trades, with the PDF and CSV exports and the deletion of a closed trade.
#pragma once

#include <QHash>

#include <functional>
#include <string>
#include <vector>

#include "core/trading/journal_pdf.h"
#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"
#include "views/dialogs/dialog_frame.h"

class QGridLayout;
class QLabel;
class QMenu;
class QScrollArea;

namespace kvale {

class FilledButton;
class JournalTable;
class EquityChart;

/// "Trading Journal": follows the trade list while open. It shows the loaded
/// instrument's trades, or another's, or all of them ("All", figures one instrument at
/// a time: amounts of two instruments are never added). "Download PDF" and "Export CSV"
/// save what it shows; a row's menu deletes a closed trade after a confirmation.
class JournalDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit JournalDialog(QWidget* parent = nullptr);

    int maxPanelWidth() const override { return 1240; }
    double maxHeightFraction() const override { return 0.85; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    /// Inputs: the whole trade list, the loaded instrument and the timeframe. Equal inputs
    /// (the same list) change nothing, so a replay step that moves no trade costs nothing.
    void setInputs(TradeList trades, const std::string& instrument, Timeframe tf);

    using PdfExporter = std::function<JournalSave(const JournalSubject&, std::string_view)>;
    using CsvExporter =
        std::function<JournalSave(const std::vector<Trade>&, std::string_view fileTag)>;
    /// Replace the exports (tests); by default both save into the downloads folder.
    void setExporters(PdfExporter pdf, CsvExporter csv) {
        pdfExporter_ = std::move(pdf);
        csvExporter_ = std::move(csv);
    }

    /// The instrument shown; empty for "All".
    const std::string& shownInstrument() const { return shown_; }
    bool showsAll() const { return showAll_; }
    /// The choices of the instrument menu, in order, "All" last.
    QStringList instrumentChoices() const;
    /// Shows `choice` ("All" or an instrument) as the menu would.
    void chooseInstrument(const QString& choice);

    /// Figures of what is shown: one record, or one per instrument under "All".
    const std::vector<InstrumentJournal>& figures() const { return figures_; }
    /// Caption and value text of each tile, in order.
    QStringList tileTexts() const;
    JournalTable* table() const { return table_; }
    EquityChart* equityChart() const { return chart_; }
    FilledButton* downloadButton() const { return download_; }
    FilledButton* csvButton() const { return csv_; }
    FilledButton* instrumentButton() const { return choice_; }
    QMenu* instrumentMenu() const { return menu_; }

    /// Asks to delete the closed trade `id`: the confirmation shows, naming it.
    void askToDelete(const std::string& id);
    /// The confirmation's question, empty when none is asked.
    QString confirmationText() const;
    FilledButton* confirmDeleteButton() const { return confirmDelete_; }
    FilledButton* cancelDeleteButton() const { return cancelDelete_; }

signals:
    /// The user confirmed the deletion of the closed trade `id`.
    void deleteRequested(const QString& id);
    /// A save finished: `message` says where the file went (with its `folder`, to open)
    /// or why it did not (`failed`, no folder).
    void saveReported(const QString& message, const QString& folder, bool failed);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeTiles();
    void showChoice();
    void rebuildMenu();
    void setTiles();
    JournalSubject subject() const;
    void reportSave(const JournalSave& save);

    TradeList trades_;
    std::string instrument_;
    Timeframe tf_ = Timeframe::M1;
    bool hasInputs_ = false;
    std::string shown_;
    bool showAll_ = false;
    std::vector<Trade> shownTrades_;
    std::vector<InstrumentJournal> figures_;
    std::string pendingDelete_;

    FilledButton* choice_;
    QMenu* menu_;
    FilledButton* csv_;
    FilledButton* download_;
    QScrollArea* scroll_;
    QWidget* content_;
    QGridLayout* tiles_;
    static constexpr int tileCount = 8;
    QLabel* tileValues_[tileCount];
    QLabel* tileNotes_[tileCount];
    QWidget* tileBoxes_[tileCount];
    EquityChart* chart_;
    JournalTable* table_;
    QLabel* question_;
    FilledButton* confirmDelete_;
    FilledButton* cancelDelete_;
    int tileColumns_ = 0;
    PdfExporter pdfExporter_;
    CsvExporter csvExporter_;
};

/// The cumulative P&L of closed trades in the order they closed, one curve per
/// instrument (each on a scale of its own, never summed), with its deepest drawdown.
class EquityChart : public QWidget {
    Q_OBJECT
public:
    explicit EquityChart(QWidget* parent = nullptr);
    void setCurves(const std::vector<InstrumentJournal>& figures);
    QSize sizeHint() const override;
    int curveCount() const { return static_cast<int>(curves_.size()); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Curve {
        QString name;
        std::vector<double> equity;
        int decimals = 2;
    };
    std::vector<Curve> curves_;
};

/// The table of closed trades, newest first, painted in one widget. Columns that do not
/// fit its width (times, duration, R, excursions) go into each row's tooltip.
class JournalTable : public QWidget {
    Q_OBJECT
public:
    explicit JournalTable(QWidget* parent = nullptr);
    /// Rows for `closedTrades` (list order); with `withSymbol` a first column names the
    /// instrument. Rows whose trade is unchanged keep their cells and are not repainted.
    void setTrades(const std::vector<Trade>& closedTrades, bool withSymbol);
    /// The cell texts of each row as shown (header first), visible columns only.
    std::vector<QStringList> rows() const;
    /// Every column's heading, shown or not.
    QStringList allHeadings() const;
    /// The trade id of row `row` (1 = the first data row).
    std::string tradeIdAt(int row) const;
    /// The data row under `y`, or -1.
    int rowAt(double y) const;
    QString toolTipFor(int row) const;
    /// How many rows had their cells built since the table was made: a step that
    /// changes no trade builds none.
    int rowsBuilt() const { return rowsBuilt_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    void deleteAsked(const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Cell {
        QString text;
        QColor color;
        bool mono = false;
        bool bold = false;
        bool right = false;
        bool chip = false;
        int icon = 0;  // 1 rising, −1 falling, 0 none
        // A "?" beside the chip: one minute reached both levels, which came first unknown.
        bool query = false;
    };
    struct Row {
        Trade trade;
        std::vector<Cell> cells;  // every column, shown or not
    };
    Row buildRow(const Trade& t) const;
    double cellWidth(const Cell& cell);
    void measure();
    void fitColumns();
    QRectF rowRect(int row) const;

    std::vector<Row> rows_;  // newest first
    std::vector<Cell> header_;
    bool withSymbol_ = false;
    std::vector<double> natural_;  // every column's widest cell
    std::vector<int> shown_;       // indices of the columns that fit
    std::vector<double> lefts_;    // x of each shown column, and the right end
    QHash<QString, double> sansWidths_;
    double monoAdvance_ = 0;
    double monoBoldAdvance_ = 0;
    int hovered_ = -1;
    int rowsBuilt_ = 0;
};

}  // namespace kvale
