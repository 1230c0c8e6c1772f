// The order-entry column at the right edge: header, order form, active and finished trades.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QRectF>
#include <QScrollArea>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include "core/trading/order_ticket.h"
#include "core/trading/trade.h"
#include "views/common/icons.h"
#include "views/common/style.h"

class QLineEdit;
class QLabel;

namespace kvale {

class FilledButton;
class IconButton;
class TradeCards;

/// The panel's inputs and the operations it calls.
struct TradePanelCallbacks {
    std::function<void(Trade)> onAddTrade;
    std::function<void(const std::string&)> onCancelTrade;
    std::function<void(const std::string&, double, std::int64_t)> onCloseTrade;
    std::function<void(const std::string&)> onDeleteTrade;
    std::function<void()> onOpenJournal;
    std::function<void()> onHide;
};

/// Places simulated orders against the replay bar and lists the trades. The form is its
/// only state and is lost when the panel is hidden (the owner builds a new panel).
class TradePanel : public QScrollArea {
    Q_OBJECT
public:
    static constexpr int panelWidth = style::tradePanelWidth;

    explicit TradePanel(TradePanelCallbacks callbacks, QWidget* parent = nullptr);

    /// Inputs: the trade list, the close and the time of the replay bar, and the decimals
    /// of the loaded data (new trades keep them; fields step by one tick of them).
    void setInputs(TradeList trades, double currentPrice, std::int64_t replayTime,
                   int priceDecimals = 2);

    /// Puts the quantity, side and order type last used on an instrument in the form.
    void setOrderForm(double qty, TradeSide side, OrderType type);

    // The form, for tests.
    QAbstractButton* buyButton() const { return buy_; }
    QAbstractButton* sellButton() const { return sell_; }
    QAbstractButton* typeButton(OrderType type) const;
    QLineEdit* entryField() const { return entry_; }
    QWidget* entryBlock() const { return entryBlock_; }
    QLineEdit* stopLossField() const { return stopLoss_; }
    QLineEdit* takeProfitField() const { return takeProfit_; }
    QLineEdit* quantityField() const { return quantity_; }
    QAbstractButton* submitButton() const { return submit_; }
    FilledButton* journalButton() const { return journal_; }
    IconButton* hideButton() const { return hide_; }
    TradeCards* cards() const { return cards_; }

private:
    void setSide(TradeSide side);
    void setType(OrderType type);
    void refreshForm();
    void submit();
    /// Why the form places no order ("Stop Loss is not a number", "Stop Loss must be below
    /// the price"); empty when it would place one or when only the entry price is missing.
    /// `atFault`, when given, receives the field the problem is in (none for some).
    QString formProblem(const QLineEdit** atFault = nullptr) const;
    /// The form's choices and texts, as placing an order reads them.
    OrderTicket ticket() const;

    TradePanelCallbacks callbacks_;
    TradeList trades_;
    double currentPrice_ = 0;
    std::int64_t replayTime_ = 0;
    int priceDecimals_ = 2;
    TradeSide side_ = TradeSide::Long;
    OrderType type_ = OrderType::Market;

    FilledButton* journal_;
    IconButton* hide_;
    QAbstractButton* buy_;
    QAbstractButton* sell_;
    QAbstractButton* market_;
    QAbstractButton* limit_;
    QAbstractButton* stop_;
    QWidget* entryBlock_;
    QLineEdit* entry_;
    QLineEdit* stopLoss_;
    QLineEdit* takeProfit_;
    QLineEdit* quantity_;
    QAbstractButton* submit_;
    TradeCards* cards_;
};

/// The active and finished trade cards, painted in one widget so that a replay step
/// (a new price in every Close caption) costs one repaint of the visible cards.
class TradeCards : public QWidget {
    Q_OBJECT
public:
    /// A clickable area of a card.
    struct Button {
        QRectF rect;
        enum class Kind { Cancel, Close, Delete } kind;
        std::string tradeId;
    };

    explicit TradeCards(const TradePanelCallbacks* callbacks, QWidget* parent = nullptr);

    void setInputs(const TradeList& trades, double currentPrice, std::int64_t replayTime,
                   int priceDecimals = 2);
    /// Texts of the painted lines, top to bottom (for tests).
    QStringList texts() const;
    const std::vector<Button>& buttons() const { return buttons_; }
    /// The tooltip over `pos` (the "?" of a trade whose minute reached both levels).
    QString toolTipAt(const QPointF& pos) const;
    QSize sizeHint() const override { return {TradePanel::panelWidth, height_}; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    // One painted item: a text, a chip, a button or a rule.
    struct Line {
        enum class Kind { Text, Chip, Button, Rule } kind;
        QRectF rect;
        QString text;
        QColor color;
        bool mono = false;
        bool bold = false;
        int textPx = 12;
        int button = -1;  // index into buttons_
        std::optional<Icon> icon;
    };
    void relayout();

    const TradePanelCallbacks* callbacks_;
    TradeList trades_;
    double currentPrice_ = 0;
    std::int64_t replayTime_ = 0;
    int priceDecimals_ = 2;
    std::vector<Line> lines_;
    std::vector<QRectF> cardRects_;
    std::vector<Button> buttons_;
    std::vector<std::pair<QRectF, QString>> tips_;
    int height_ = 0;
    int hovered_ = -1;
};

}  // namespace kvale
