#include "views/trading/journal_dialog.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/data/format.h"
#include "core/trading/journal_pdf.h"
#include "views/common/icons.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}
QString optionalPrice(const std::optional<double>& v, int decimals) {
    return v ? priceText(*v, decimals) : QStringLiteral("-");
}

constexpr int headerInsetY = 8;
constexpr int rowInsetY = 6;
constexpr int cellInsetX = 4;
constexpr double textLine = 18;  // 12-pixel text on a 1.5 line

}  // namespace

// ---------------------------------------------------------------------------------
// JournalDialog

JournalDialog::JournalDialog(QWidget* parent)
    : DialogFrame(std::nullopt, QStringLiteral("Trading Journal"), 768, parent),
      trades_(emptyTradeList()) {
    const auto look = FilledButton::Look::primary(14, 12, 6);
    download_ = new FilledButton(Icon::Download, QStringLiteral("Download PDF"), look, this);
    addHeaderWidget(download_);
    connect(download_, &QAbstractButton::clicked, this, [this] {
        // Silent either way; the dialog stays open.
        const auto tfId = timeframeId(tf_);
        if (exporter_) {
            exporter_(*trades_, instrument_, tfId);
        } else {
            exportJournalPdf(*trades_, instrument_, tfId);
        }
    });
    footer()->hide();

    // The body scrolls when the table is longer than the panel.
    bodyLayout()->setContentsMargins(0, 0, 0, 0);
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
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("journalContent"));
    content_->setStyleSheet(
        QStringLiteral("#journalContent{background:%1}").arg(style::hex(style::panelBg)));
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(20, 16, 20, 16);
    column->setSpacing(16);
    tiles_ = new QGridLayout;
    tiles_->setSpacing(12);
    const QString captions[4] = {QStringLiteral("Total P&L"), QStringLiteral("Win Rate"),
                                 QStringLiteral("Profit Factor"), QStringLiteral("Total Trades")};
    for (int i = 0; i < 4; ++i) {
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
        inner->addWidget(value);
        tileValues_[i] = value;
        tileBoxes_[i] = box;
    }
    column->addLayout(tiles_);
    table_ = new JournalTable(content_);
    column->addWidget(table_);
    column->addStretch(1);
    scroll_->setWidget(content_);
    bodyLayout()->addWidget(scroll_);
    arrangeTiles();
    setInputs(trades_, instrument_, tf_);
}

QSize JournalDialog::sizeHint() const {
    return {768, heightForWidth(768)};
}

int JournalDialog::heightForWidth(int width) const {
    // As tall as the header and the content at this width want, so the body shows no
    // scroll bar while everything fits; the layer caps it at 85 % of the window.
    const int inner = std::max(1, width - 2);  // inside the border
    const int contentHeight = content_->layout()->hasHeightForWidth()
                                  ? content_->layout()->totalHeightForWidth(inner)
                                  : content_->sizeHint().height();
    return headerHeight() + contentHeight + 2;
}

void JournalDialog::resizeEvent(QResizeEvent* event) {
    DialogFrame::resizeEvent(event);
    arrangeTiles();
}

void JournalDialog::arrangeTiles() {
    // Four in a row on a wide window, two rows of two otherwise.
    const QWidget* top = window();
    const int columns = (top != nullptr && top->width() >= 768) ? 4 : 2;
    if (columns == tileColumns_) {
        return;
    }
    tileColumns_ = columns;
    for (int i = 0; i < 4; ++i) {
        tiles_->removeWidget(tileBoxes_[i]);
    }
    for (int i = 0; i < 4; ++i) {
        tiles_->addWidget(tileBoxes_[i], i / columns, i % columns);
    }
    for (int c = 0; c < 4; ++c) {
        tiles_->setColumnStretch(c, c < columns ? 1 : 0);
    }
}

void JournalDialog::setInputs(TradeList trades, const std::string& instrument, Timeframe tf) {
    trades_ = trades ? std::move(trades) : emptyTradeList();
    instrument_ = instrument;
    tf_ = tf;
    stats_ = computeJournalStats(*trades_);
    const auto setTile = [this](int i, const QString& text, const QColor& color) {
        tileValues_[i]->setText(text);
        tileValues_[i]->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(color)));
    };
    setTile(0, signedAmountText(stats_.totalPnl, stats_.amountDecimals),
            stats_.totalPnl >= 0 ? style::up : style::down);
    setTile(1, qs(formatFixed(stats_.winRate, 1)) + QStringLiteral("%"), style::textBody);
    setTile(2, priceText(stats_.profitFactor), style::textBody);
    setTile(3, QString::number(stats_.closedTrades.size()), style::textBody);
    table_->setTrades(stats_.closedTrades);
    updateGeometry();
}

QStringList JournalDialog::tileTexts() const {
    QStringList out;
    for (const QLabel* label : tileValues_) {
        out << label->text();
    }
    return out;
}

// ---------------------------------------------------------------------------------
// JournalTable

JournalTable::JournalTable(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setTrades({});
}

void JournalTable::setTrades(const std::vector<Trade>& closedTrades) {
    rows_.clear();
    tips_.clear();
    // Trades of several instruments are named, in a first column of their own.
    const bool withSymbol = spansInstruments(closedTrades);
    const QStringList headings = {
        QStringLiteral("Side"), QStringLiteral("Type"), QStringLiteral("Entry"),
        QStringLiteral("Exit"), QStringLiteral("SL"),   QStringLiteral("TP"),
        QStringLiteral("Qty"),  QStringLiteral("P&L"),  QStringLiteral("Status")};
    std::vector<Cell> header;
    if (withSymbol) {
        header.push_back({QStringLiteral("Symbol"), style::textDim, false, true, false});
    }
    for (int c = 0; c < headings.size(); ++c) {
        header.push_back({headings[c], style::textDim, false, true, c >= 2 && c <= 7});
    }
    rows_.push_back(std::move(header));
    tips_.emplace_back();
    // The list's own order reversed: the trade placed last comes first.
    for (auto it = closedTrades.rbegin(); it != closedTrades.rend(); ++it) {
        const Trade& t = *it;
        const bool longSide = t.side == TradeSide::Long;
        const auto type = orderTypeId(t.orderType);
        QString typeText = QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size()));
        if (!typeText.isEmpty()) {
            typeText[0] = typeText[0].toUpper();
        }
        const double pnl = t.pnl.value_or(0);
        const auto reason = closeReasonText(t);
        const bool reasonGood = t.closedByHand ? pnl >= 0 : t.status == TradeStatus::ClosedTp;
        std::vector<Cell> row = {
            {longSide ? QStringLiteral("Buy") : QStringLiteral("Sell"),
             longSide ? style::up : style::down, false, false, false, false, longSide ? 1 : -1},
            {typeText, style::textDim},
            {priceText(t.entryPrice, t.priceDecimals), style::textBody, true, false, true},
            {optionalPrice(t.exitPrice, t.priceDecimals), style::textBody, true, false, true},
            {optionalPrice(t.stopLoss, t.priceDecimals), style::down, true, false, true},
            {optionalPrice(t.takeProfit, t.priceDecimals), style::up, true, false, true},
            {qs(formatShortest(t.qty)), style::textBody, true, false, true},
            {t.pnl ? signedAmountText(*t.pnl, t.priceDecimals) : QStringLiteral("-"),
             pnl >= 0 ? style::up : style::down, true, true, true},
            {QString::fromUtf8(reason.data(), static_cast<qsizetype>(reason.size())),
             reasonGood ? style::up : style::down, false, false, false, true},
        };
        if (withSymbol) {
            row.insert(row.begin(),
                       Cell{t.instrument.empty() ? QStringLiteral("-")
                                                 : QString::fromStdString(t.instrument),
                            style::textBody, true});
        }
        rows_.push_back(std::move(row));
        tips_.push_back(t.bothLevelsReached && !t.closedByHand
                            ? QString::fromUtf8(bothLevelsNote.data(),
                                                static_cast<qsizetype>(bothLevelsNote.size()))
                            : QString());
    }
    updateGeometry();
    update();
}

std::vector<QStringList> JournalTable::rows() const {
    std::vector<QStringList> out;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        QStringList texts;
        for (const Cell& cell : rows_[r]) {
            texts << (cell.chip && !tips_[r].isEmpty() ? cell.text + QStringLiteral(" ?")
                                                       : cell.text);
        }
        out.push_back(texts);
    }
    if (rows_.size() == 1) {
        out.push_back({QStringLiteral("No closed trades yet")});
    }
    return out;
}

int JournalTable::heightForWidth(int) const {
    const double header = headerInsetY * 2 + textLine + 1;
    if (rows_.size() <= 1) {
        return static_cast<int>(std::ceil(header + 16 * 2 + textLine + 1));
    }
    return static_cast<int>(
        std::ceil(header + static_cast<double>(rows_.size() - 1) * (rowInsetY * 2 + textLine + 1)));
}

QSize JournalTable::sizeHint() const {
    return {600, heightForWidth(600)};
}

void JournalTable::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const int columns = static_cast<int>(rows_.front().size());
    // Columns as wide as their widest cell, the rest of the width shared out evenly.
    std::vector<double> widths(columns, 0);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const auto& row = rows_[r];
        for (int c = 0; c < columns && c < static_cast<int>(row.size()); ++c) {
            const Cell& cell = row[static_cast<std::size_t>(c)];
            const QFont font =
                cell.mono
                    ? style::monoFont(12, cell.bold ? QFont::DemiBold : QFont::Normal)
                    : style::sansFont(cell.chip ? 10 : 12, cell.bold ? QFont::Bold : QFont::Normal);
            double w = QFontMetricsF(font).horizontalAdvance(cell.text) + cellInsetX * 2;
            if (cell.icon != 0) {
                w += 14;
            }
            if (cell.chip) {
                w += tips_[r].isEmpty() ? 12 : 26;  // and the "?" beside it
            }
            widths[static_cast<std::size_t>(c)] = std::max(widths[static_cast<std::size_t>(c)], w);
        }
    }
    double total = 0;
    for (double w : widths) {
        total += w;
    }
    const double extra = std::max(0.0, (width() - total) / columns);
    std::vector<double> lefts(columns + 1, 0);
    for (int c = 0; c < columns; ++c) {
        lefts[static_cast<std::size_t>(c) + 1] =
            lefts[static_cast<std::size_t>(c)] + widths[static_cast<std::size_t>(c)] + extra;
    }

    double y = 0;
    const QRectF visible = QRectF(event->rect()).adjusted(0, -2, 0, 2);
    for (std::size_t r = 0; r < rows_.size(); ++r) {
        const bool header = r == 0;
        const double insetY = header ? headerInsetY : rowInsetY;
        const double h = insetY * 2 + textLine;
        const QRectF rowRect(0, y, width(), h + 1);
        if (rowRect.intersects(visible)) {
            if (!header && static_cast<int>(r) == hovered_) {
                p.fillRect(QRectF(0, y, width(), h), style::withAlpha(style::border, 0.3));
            }
            p.fillRect(QRectF(0, y + h, width(), 1),
                       header ? style::border : style::withAlpha(style::border, 0.5));
            for (int c = 0; c < columns; ++c) {
                const Cell& cell = rows_[r][static_cast<std::size_t>(c)];
                QRectF cellRect(lefts[static_cast<std::size_t>(c)] + cellInsetX, y + insetY,
                                lefts[static_cast<std::size_t>(c) + 1] -
                                    lefts[static_cast<std::size_t>(c)] - 2 * cellInsetX,
                                textLine);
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
                    if (!tips_[r].isEmpty()) {
                        p.setFont(style::sansFont(12, QFont::Bold));
                        p.setPen(style::accent);
                        p.drawText(QRectF(chip.right() + 4, chip.top(), 10, chip.height()),
                                   Qt::AlignCenter, QStringLiteral("?"));
                    }
                    continue;
                }
                if (cell.icon != 0) {
                    paintIcon(p, cell.icon > 0 ? Icon::TrendUp : Icon::TrendDown,
                              QRectF(cellRect.left(), cellRect.center().y() - 5, 10, 10),
                              cell.color);
                    cellRect.setLeft(cellRect.left() + 14);
                }
                p.setFont(cell.mono
                              ? style::monoFont(12, cell.bold ? QFont::DemiBold : QFont::Normal)
                              : style::sansFont(12, cell.bold ? QFont::Bold : QFont::Normal));
                p.setPen(cell.color);
                p.drawText(cellRect,
                           (cell.right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter,
                           cell.text);
            }
        }
        y += h + 1;
    }
    if (rows_.size() == 1) {
        p.setFont(style::sansFont(12));
        p.setPen(style::textFaint);
        p.drawText(QRectF(0, y + 16, width(), textLine), Qt::AlignCenter,
                   QStringLiteral("No closed trades yet"));
    }
}

void JournalTable::mouseMoveEvent(QMouseEvent* event) {
    const double headerH = headerInsetY * 2 + textLine + 1;
    const double rowH = rowInsetY * 2 + textLine + 1;
    int row = -1;
    const double y = event->position().y();
    if (y >= headerH && rows_.size() > 1) {
        row = 1 + static_cast<int>((y - headerH) / rowH);
        if (row >= static_cast<int>(rows_.size())) {
            row = -1;
        }
    }
    if (row != hovered_) {
        hovered_ = row;
        setToolTip(row > 0 ? tips_[static_cast<std::size_t>(row)] : QString());
        update();
    }
}

void JournalTable::leaveEvent(QEvent*) {
    hovered_ = -1;
    update();
}

}  // namespace kvale
