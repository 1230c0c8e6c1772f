// The trading journal: four figures and the table of closed trades, with the PDF export.
#pragma once

#include <functional>
#include <string>

#include "core/trading/journal_stats.h"
#include "core/trading/trade.h"
#include "views/dialogs/dialog_frame.h"

class QGridLayout;
class QLabel;
class QScrollArea;

namespace kvale {

class FilledButton;
class JournalTable;

/// "Trading Journal": follows the trade list while open; "Download PDF" exports it.
class JournalDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit JournalDialog(QWidget* parent = nullptr);

    int maxPanelWidth() const override { return 768; }
    double maxHeightFraction() const override { return 0.85; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    /// Inputs: the whole trade list, the instrument and the timeframe.
    void setInputs(TradeList trades, const std::string& instrument, Timeframe tf);
    /// Replaces the export (tests); by default the journal PDF goes to the downloads folder.
    void setExporter(
        std::function<void(const std::vector<Trade>&, std::string_view, std::string_view)>
            exporter) {
        exporter_ = std::move(exporter);
    }

    const JournalStats& stats() const { return stats_; }
    /// Caption and value text of each tile, in order.
    QStringList tileTexts() const;
    JournalTable* table() const { return table_; }
    FilledButton* downloadButton() const { return download_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void arrangeTiles();

    TradeList trades_;
    std::string instrument_;
    Timeframe tf_ = Timeframe::M1;
    JournalStats stats_;
    FilledButton* download_;
    QScrollArea* scroll_;
    QWidget* content_;
    QGridLayout* tiles_;
    QLabel* tileValues_[4];
    QWidget* tileBoxes_[4];
    JournalTable* table_;
    int tileColumns_ = 0;
    std::function<void(const std::vector<Trade>&, std::string_view, std::string_view)> exporter_;
};

/// The table of closed trades, newest first, painted in one widget.
class JournalTable : public QWidget {
    Q_OBJECT
public:
    explicit JournalTable(QWidget* parent = nullptr);
    void setTrades(const std::vector<Trade>& closedTrades);
    /// The cell texts of each row as shown (header first).
    std::vector<QStringList> rows() const;
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    struct Cell {
        QString text;
        QColor color;
        bool mono = false;
        bool bold = false;
        bool right = false;
        bool chip = false;
        int icon = 0;  // 1 rising, −1 falling, 0 none
    };
    std::vector<std::vector<Cell>> rows_;
    // Per row: when set, a "?" beside the status and this as the row's tooltip.
    std::vector<QString> tips_;
    int hovered_ = -1;
};

}  // namespace kvale
