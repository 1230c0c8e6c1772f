/*
 * Builds the trading side panel: an order form on top and painted cards for open, pending and
 * closed trades below. Every form change (a field's text, a side or type click, a price move) runs
 * refreshForm, which marks the chosen buttons, asks formProblem whether makeTrade would refuse the
 * ticket, and turns the submit button into either the order label or the refusal text. submit
 * repeats that check and passes the made trade to onAddTrade. setInputs pushes the trade list,
 * price, replay time and price decimals into the panel and TradeCards. TradeCards lays everything
 * out once into rectangles that painting, hovering, tooltips and clicks then read, and it reaches
 * the panel's callbacks through a pointer to them.
 */
#include "views/trading/trade_panel.h"

#include <QFontMetricsF>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/data/format.h"
#include "core/trading/order_ticket.h"
#include "views/common/icons.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

QString qs(const std::string& s) {
    return QString::fromStdString(s);
}

// A field's text as the order reads it: the locale's decimal separator is a point too
// (the fields take no grouping, so it cannot mean anything else).
std::string orderText(const QString& text) {
    // In a comma locale "1,5" becomes "1.5"; in a point locale the text is returned unchanged.
    QString out = text;
    const QString separator = QLocale().decimalPoint();
    if (separator != QStringLiteral(".")) {
        out.replace(separator, QStringLiteral("."));
    }
    return out.toStdString();
}

// Up and down keys and the wheel step a numeric field by one tick, from the current
// price when it is empty; the text keeps the separator it was typed with.
class NumberStepper : public QObject {
public:
    // Parented to the field, so it is deleted with it; it watches the field's events from
    // construction on.
    NumberStepper(QLineEdit* field, std::function<double()> base, std::function<int()> tickDecimals)
        : QObject(field),
          field_(field),
          base_(std::move(base)),
          tickDecimals_(std::move(tickDecimals)) {
        field->installEventFilter(this);
    }

protected:
    // Only Up, Down and a vertical wheel turn give a direction; every other event returns false
    // and reaches the field as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        int direction = 0;
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            direction = key == Qt::Key_Up ? 1 : key == Qt::Key_Down ? -1 : 0;
        } else if (event->type() == QEvent::Wheel) {
            const int dy = static_cast<QWheelEvent*>(event)->angleDelta().y();
            // A purely horizontal wheel turn has a zero y delta and so steps nothing.
            direction = dy > 0 ? 1 : dy < 0 ? -1 : 0;
        }
        if (direction == 0) {
            return false;
        }
        const QString typed = field_->text();
        // The step is computed on the point form of the text, with the base and decimals read
        // fresh from the callbacks at each step.
        QString next = QString::fromStdString(
            stepOrderNumber(orderText(typed), base_(), direction, tickDecimals_()));
        const QString separator = QLocale().decimalPoint();
        // The locale separator comes back only if the user typed it: in a comma locale, "1,5"
        // stepped to a result such as "1.6" shows as "1,6", while "2" typed without a separator
        // keeps the point form.
        if (separator != QStringLiteral(".") && typed.contains(separator)) {
            next.replace(QStringLiteral("."), separator);
        }
        // setText emits textChanged, which the panel connects to refreshForm, so each step
        // revalidates the form; returning true keeps the field and the scroll area from also
        // acting on the key or wheel.
        field_->setText(next);
        return true;
    }

private:
    QLineEdit* field_;
    std::function<double()> base_;
    std::function<int()> tickDecimals_;
};

/// A flat, painted button of the form with a chosen state.
class ChoiceButton : public QAbstractButton {
public:
    // Colours and fonts for one button; sideLook, typeLook and refreshForm fill it positionally,
    // so the field order matters, and wrap comes last so those lists can leave it at false.
    struct Look {
        QColor chosenFill;
        QColor chosenFillHover;
        QColor chosenText;
        QColor text;
        QColor textHover;
        int textPx;
        QFont::Weight weight;
        QFont::Weight chosenWeight;
        int insetY;
        std::optional<Icon> icon;
        // Long texts (a refusal) break into lines and the button grows to hold them.
        bool wrap = false;
    };
    // The height is fitted at once from the look; for wrapping looks it is refitted when the real
    // width arrives in resizeEvent.
    ChoiceButton(const QString& text, Look look, QWidget* parent)
        : QAbstractButton(parent), look_(look) {
        setText(text);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        fitHeight();
    }
    void setChosen(bool chosen) {
        chosen_ = chosen;
        update();
    }
    bool chosen() const { return chosen_; }
    // A new look can change text size, inset or wrapping, so the height is refitted before
    // repainting.
    void setLook(Look look) {
        look_ = look;
        fitHeight();
        update();
    }

protected:
    // Only wrapping text needs more lines, and so more height, when the width changes.
    void resizeEvent(QResizeEvent* e) override {
        QAbstractButton::resizeEvent(e);
        if (look_.wrap) {
            fitHeight();
        }
    }
    void enterEvent(QEnterEvent* e) override {
        hovered_ = true;
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override {
        hovered_ = false;
        update();
        QAbstractButton::leaveEvent(e);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        p.setPen(Qt::NoPen);
        // An unchosen button always uses the shared button fill; the look's fills apply only when
        // chosen.
        p.setBrush(chosen_ ? (hovered_ ? look_.chosenFillHover : look_.chosenFill)
                           : style::buttonFill);
        p.drawRoundedRect(QRectF(rect()), 4, 4);
        const QColor color = chosen_ ? look_.chosenText : (hovered_ ? look_.textHover : look_.text);
        const QFont font =
            style::sansFont(look_.textPx, chosen_ ? look_.chosenWeight : look_.weight);
        if (look_.wrap) {
            p.setFont(font);
            p.setPen(color);
            p.drawText(textArea(), Qt::AlignCenter | Qt::TextWordWrap, text());
            return;
        }
        // Unwrapped text and icon are centred together: with width 100, text advance 40 and textPx
        // 14, iconW is 18, x is (100-40-18)/2 = 21, the icon fills 21 to 35 and the text starts at
        // 39.
        const QFontMetricsF metrics(font);
        const double textW = metrics.horizontalAdvance(text());
        const double iconW = look_.icon ? look_.textPx + 4 : 0;
        double x = (width() - textW - iconW) / 2;
        if (look_.icon) {
            paintIcon(p, *look_.icon,
                      QRectF(x, (height() - look_.textPx) / 2.0, look_.textPx, look_.textPx),
                      color);
            x += iconW;
        }
        p.setFont(font);
        p.setPen(color);
        p.drawText(QRectF(x, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter, text());
    }

private:
    // The 8-pixel side margins match the width() - 16 that fitHeight measures with.
    QRectF textArea() const { return QRectF(rect()).adjusted(8, look_.insetY, -8, -look_.insetY); }
    // Height is twice insetY plus at least one 1.5-spaced line: textPx 14 with insetY 8 gives
    // ceil(16 + 21) = 37.
    void fitHeight() {
        double textH = look_.textPx * 1.5;
        // Until the button is wider than its margins, a wrapping text is sized as one line; the
        // chosen weight is measured, and the 1e6 height leaves the wrap unbounded.
        if (look_.wrap && width() > 16) {
            const QFontMetricsF metrics(style::sansFont(look_.textPx, look_.chosenWeight));
            textH = std::max(textH, metrics
                                        .boundingRect(QRectF(0, 0, width() - 16, 1e6),
                                                      Qt::AlignCenter | Qt::TextWordWrap, text())
                                        .height());
        }
        setFixedHeight(static_cast<int>(std::ceil(look_.insetY * 2 + textH)));
    }

    Look look_;
    bool chosen_ = false;
    bool hovered_ = false;
};

QLabel* caption(const QString& text, QWidget* parent) {
    auto* l = new QLabel(text, parent);
    l->setFont(style::sansFont(12));
    l->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    return l;
}

// The field's look; a text that is not a number gets the danger colour's border.
void styleNumberField(QLineEdit* field, const QColor& color, bool invalid) {
    field->setStyleSheet(QStringLiteral("QLineEdit{background:%1;color:%2;border:1px solid %3;"
                                        "border-radius:4px;padding:6px 8px}")
                             .arg(style::hex(style::border), style::hex(color),
                                  style::hex(invalid ? style::down : style::buttonFill)));
}

// Every keystroke is taken as typed: a text that is not a number is shown as such
// (the error state) rather than quietly refused key by key.
QLineEdit* numberField(const QString& placeholder, const QColor& color, QWidget* parent) {
    auto* field = new QLineEdit(parent);
    field->setFont(style::monoFont(14));
    field->setPlaceholderText(placeholder);
    QPalette pal = field->palette();
    pal.setColor(QPalette::PlaceholderText, style::placeholder);
    field->setPalette(pal);
    styleNumberField(field, color, false);
    // The colour is kept as a property so markField can restyle the field later without being told
    // its colour.
    field->setProperty("textColor", color);
    return field;
}

// A blank or whitespace-only text counts as valid here, so an empty field is never marked; what an
// empty value means is left to the order rules.
bool isNumberText(const QString& text) {
    return text.trimmed().isEmpty() || readOrderNumber(orderText(text)).has_value();
}

// The field's error state: its text is not a number, or the order is refused for it.
void markField(QLineEdit* field, bool invalid) {
    // Restyles only on a change of state, so a revalidation on every keystroke does not reset the
    // stylesheet each time; an unset property reads as false, matching the valid style numberField
    // applied.
    if (field->property("invalid").toBool() != invalid) {
        field->setProperty("invalid", invalid);
        styleNumberField(field, field->property("textColor").value<QColor>(), invalid);
    }
}

/// A block with a 1-pixel rule along its bottom edge.
class RuledBlock : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Only the rule is painted; the background comes from the column's stylesheet.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(QRect(0, height() - 1, width(), 1), style::border);
    }
};

// Buy and sell share a 14-pixel medium font and an 8-pixel inset; the side sets the chosen fill
// and the trend icon.
ChoiceButton::Look sideLook(TradeSide side) {
    const bool buy = side == TradeSide::Long;
    return {buy ? style::up : style::down,
            buy ? style::up : style::down,
            style::black,
            style::textDim,
            style::textBody,
            14,
            QFont::Medium,
            QFont::Medium,
            8,
            buy ? Icon::TrendUp : Icon::TrendDown};
}

// Order types use the accent fill, and only the chosen type's text turns medium weight.
ChoiceButton::Look typeLook() {
    return {style::accent,  style::accent,   style::black,
            style::textDim, style::textBody, 12,
            QFont::Normal,  QFont::Medium,   6,
            std::nullopt};
}

}  // namespace

// ---------------------------------------------------------------------------------
// TradePanel

TradePanel::TradePanel(TradePanelCallbacks callbacks, QWidget* parent)
    : QScrollArea(parent), callbacks_(std::move(callbacks)), trades_(emptyTradeList()) {
    // TradeCards lays out against panelWidth too, so the two widths stay linked.
    setFixedWidth(panelWidth);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The column follows the viewport's width, and with horizontal scrolling off only vertical
    // scrolling remains.
    setWidgetResizable(true);
    setObjectName(QStringLiteral("tradePanel"));
    setStyleSheet(QStringLiteral("#tradePanel{background:%1;border:none;border-left:1px solid %2}"
                                 "QScrollBar:vertical{background:transparent;width:6px;margin:0}"
                                 "QScrollBar::handle:vertical{background:%3;border-radius:3px;"
                                 "min-height:20px}"
                                 "QScrollBar::add-line,QScrollBar::sub-line{height:0}")
                      .arg(style::hex(style::panelBg), style::hex(style::border),
                           style::hex(style::buttonFill)));

    auto* column = new QWidget;
    column->setObjectName(QStringLiteral("tradeColumn"));
    column->setStyleSheet(
        QStringLiteral("#tradeColumn{background:%1}").arg(style::hex(style::panelBg)));
    auto* stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    // Header.
    auto* header = new RuledBlock(column);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(12, 8, 12, 9);
    headerRow->setSpacing(4);
    auto* title = new QLabel(QStringLiteral("Trade Panel"), header);
    title->setFont(style::sansFont(14, QFont::DemiBold));
    title->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBright)));
    headerRow->addWidget(title, 1);
    auto journalLook = FilledButton::Look::plain(style::accent, 12, QFont::Normal, 8, 4);
    journalLook.iconPx = 12;
    journalLook.iconGap = 4;
    journal_ = new FilledButton(Icon::BookOpen, QStringLiteral("Journal"), journalLook, header);
    journal_->setToolTip(QStringLiteral("Open Journal"));
    // Each callback may be empty; the click then does nothing.
    connect(journal_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onOpenJournal) {
            callbacks_.onOpenJournal();
        }
    });
    headerRow->addWidget(journal_);
    hide_ = new IconButton(Icon::ChevronRight, QSize(28, 28), 14,
                           {style::textDim, style::textBody, style::buttonFill, style::buttonHover,
                            style::textDim, style::buttonFill},
                           header);
    hide_->setToolTip(QStringLiteral("Hide panel"));
    connect(hide_, &QAbstractButton::clicked, this, [this] {
        if (callbacks_.onHide) {
            callbacks_.onHide();
        }
    });
    headerRow->addWidget(hide_);
    stack->addWidget(header);

    // Order form.
    auto* form = new RuledBlock(column);
    auto* rows = new QVBoxLayout(form);
    rows->setContentsMargins(12, 12, 12, 13);
    rows->setSpacing(8);

    auto* sides = new QHBoxLayout;
    sides->setSpacing(8);
    auto* buy = new ChoiceButton(QStringLiteral("Buy"), sideLook(TradeSide::Long), form);
    auto* sell = new ChoiceButton(QStringLiteral("Sell"), sideLook(TradeSide::Short), form);
    // buy_ and sell_ are created as ChoiceButton here, which refreshForm's casts rely on.
    buy_ = buy;
    sell_ = sell;
    connect(buy, &QAbstractButton::clicked, this, [this] { setSide(TradeSide::Long); });
    connect(sell, &QAbstractButton::clicked, this, [this] { setSide(TradeSide::Short); });
    sides->addWidget(buy);
    sides->addWidget(sell);
    rows->addLayout(sides);

    auto* types = new QHBoxLayout;
    types->setSpacing(4);
    market_ = new ChoiceButton(QStringLiteral("Market"), typeLook(), form);
    limit_ = new ChoiceButton(QStringLiteral("Limit"), typeLook(), form);
    stop_ = new ChoiceButton(QStringLiteral("Stop"), typeLook(), form);
    connect(market_, &QAbstractButton::clicked, this, [this] { setType(OrderType::Market); });
    connect(limit_, &QAbstractButton::clicked, this, [this] { setType(OrderType::Limit); });
    connect(stop_, &QAbstractButton::clicked, this, [this] { setType(OrderType::Stop); });
    types->addWidget(market_);
    types->addWidget(limit_);
    types->addWidget(stop_);
    rows->addLayout(types);

    entryBlock_ = new QWidget(form);
    auto* entryColumn = new QVBoxLayout(entryBlock_);
    entryColumn->setContentsMargins(0, 0, 0, 0);
    entryColumn->setSpacing(4);
    entryColumn->addWidget(caption(QStringLiteral("Entry Price"), entryBlock_));
    entry_ = numberField(QString(), style::textBody, entryBlock_);
    entryColumn->addWidget(entry_);
    rows->addWidget(entryBlock_);

    auto* levels = new QGridLayout;
    levels->setHorizontalSpacing(8);
    levels->setVerticalSpacing(4);
    levels->addWidget(caption(QStringLiteral("Stop Loss"), form), 0, 0);
    levels->addWidget(caption(QStringLiteral("Take Profit"), form), 0, 1);
    stopLoss_ = numberField(QStringLiteral("SL"), style::down, form);
    takeProfit_ = numberField(QStringLiteral("TP"), style::up, form);
    levels->addWidget(stopLoss_, 1, 0);
    levels->addWidget(takeProfit_, 1, 1);
    levels->setColumnStretch(0, 1);
    levels->setColumnStretch(1, 1);
    rows->addLayout(levels);

    auto* qtyColumn = new QVBoxLayout;
    qtyColumn->setSpacing(4);
    qtyColumn->addWidget(caption(QStringLiteral("Quantity"), form));
    quantity_ = numberField(QString(), style::textBody, form);
    // The default quantity is set before the textChanged connections below, so it does not call
    // refreshForm while submit_ is still unset.
    quantity_->setText(QStringLiteral("1"));
    // These lambdas read the members at each step, so the steppers follow every later setInputs.
    const auto atPrice = [this] { return currentPrice_; };
    const auto tick = [this] { return priceDecimals_; };
    new NumberStepper(entry_, atPrice, tick);
    new NumberStepper(stopLoss_, atPrice, tick);
    new NumberStepper(takeProfit_, atPrice, tick);
    // Quantity steps from 1 at two decimals, whatever the instrument's price decimals.
    new NumberStepper(
        quantity_, [] { return 1.0; }, [] { return 2; });
    // Any edit of the four fields revalidates the whole form.
    for (QLineEdit* field : {entry_, stopLoss_, takeProfit_, quantity_}) {
        connect(field, &QLineEdit::textChanged, this, &TradePanel::refreshForm);
    }
    qtyColumn->addWidget(quantity_);
    rows->addLayout(qtyColumn);

    // Starts with an empty look and text; the refreshForm call at the end of the constructor gives
    // it its real ones.
    auto* submit = new ChoiceButton(QString(), {}, form);
    submit_ = submit;
    connect(submit, &QAbstractButton::clicked, this, &TradePanel::submit);
    rows->addWidget(submit);
    stack->addWidget(form);

    // The cards keep a pointer to this panel's callbacks_ rather than their own copy, so later
    // changes to the callbacks are seen by both.
    cards_ = new TradeCards(&callbacks_, column);
    stack->addWidget(cards_);
    stack->addStretch(1);
    setWidget(column);
    // Sets the initial chosen buttons, entry visibility and submit label once every widget exists.
    refreshForm();
}

QAbstractButton* TradePanel::typeButton(OrderType type) const {
    switch (type) {
        case OrderType::Market:
            return market_;
        case OrderType::Limit:
            return limit_;
        case OrderType::Stop:
            return stop_;
    }
    // Reached only by a value outside the three enumerators, which then falls back to Market.
    return market_;
}

void TradePanel::setInputs(TradeList trades, double currentPrice, std::int64_t replayTime,
                           int priceDecimals) {
    // Compared before currentPrice_ is overwritten, otherwise it would always read false.
    const bool priceChanged = currentPrice != currentPrice_;
    // A null trade list becomes the shared empty one, so the cards never walk a null list.
    trades_ = trades ? std::move(trades) : emptyTradeList();
    currentPrice_ = currentPrice;
    replayTime_ = replayTime;
    priceDecimals_ = priceDecimals;
    // An empty entry field shows the current price as its hint.
    entry_->setPlaceholderText(priceText(currentPrice, priceDecimals));
    // The cards decide on their own whether anything changed enough to lay out again.
    cards_->setInputs(trades_, currentPrice, replayTime, priceDecimals);
    // Whether an order is on the right side of the price changes with the price; an empty
    // form has nothing to say either way.
    if (priceChanged && !(entry_->text().isEmpty() && stopLoss_->text().isEmpty() &&
                          takeProfit_->text().isEmpty())) {
        refreshForm();
    }
}

void TradePanel::setSide(TradeSide side) {
    side_ = side;
    refreshForm();
}

void TradePanel::setType(OrderType type) {
    type_ = type;
    refreshForm();
}

// Runs after every field edit, side or type click, and relevant price change, so it must hold up
// with any half-typed text.
void TradePanel::refreshForm() {
    // The side and type buttons act as radio groups: exactly one of each is drawn as chosen.
    static_cast<ChoiceButton*>(buy_)->setChosen(side_ == TradeSide::Long);
    static_cast<ChoiceButton*>(sell_)->setChosen(side_ == TradeSide::Short);
    for (OrderType type : {OrderType::Market, OrderType::Limit, OrderType::Stop}) {
        static_cast<ChoiceButton*>(typeButton(type))->setChosen(type == type_);
    }
    // Hidden for market orders, the entry field keeps its text.
    entryBlock_->setVisible(type_ != OrderType::Market);

    const bool buy = side_ == TradeSide::Long;
    const QString typeWord = type_ == OrderType::Market  ? QStringLiteral("@ Market")
                             : type_ == OrderType::Limit ? QStringLiteral("Limit")
                                                         : QStringLiteral("Stop");
    auto* submit = static_cast<ChoiceButton*>(submit_);
    // A form that cannot be read, or an order a broker would refuse, says so on its button,
    // which then places nothing, and the field at fault shows its error state.
    const QLineEdit* atFault = nullptr;
    // formProblem reports at most one field through atFault, together with the message.
    const QString problem = formProblem(&atFault);
    for (QLineEdit* field : {entry_, stopLoss_, takeProfit_, quantity_}) {
        // A field is marked if formProblem blamed it or its own text is unreadable, so several red
        // fields can show while the message names only the first.
        markField(field, field == atFault || !isNumberText(field->text()));
    }
    // A disabled button emits no clicks; submit still rechecks on its own.
    submit->setEnabled(problem.isEmpty());
    submit->setToolTip(problem);
    if (!problem.isEmpty()) {
        submit->setText(problem);
        // The refusal look chooses the plain button fill with danger-coloured text and wraps, so a
        // long refusal grows the button rather than being cut.
        submit->setLook({style::buttonFill, style::buttonFill, style::down, style::down,
                         style::down, 14, QFont::DemiBold, QFont::DemiBold, 8, std::nullopt, true});
        submit->setChosen(true);
        return;
    }
    // Reads, for example, "Buy @ Market" or "Sell Limit".
    submit->setText((buy ? QStringLiteral("Buy ") : QStringLiteral("Sell ")) + typeWord);
    submit->setLook({buy ? style::up : style::down, buy ? style::buyHover : style::sellHover,
                     style::black, style::black, style::black, 14, QFont::DemiBold, QFont::DemiBold,
                     8, std::nullopt});
    submit->setChosen(true);
}

// atFault may be null when only the message is wanted, as in submit.
QString TradePanel::formProblem(const QLineEdit** atFault) const {
    const auto fault = [atFault](const QLineEdit* field) {
        if (atFault != nullptr) {
            *atFault = field;
        }
    };
    // Checked in this order and the first unreadable field wins, so with bad stop loss and
    // quantity the message is "Stop Loss is not a number"; the entry is skipped for market orders,
    // whose entry field is hidden.
    const struct {
        const QLineEdit* field;
        const char* name;
        bool read;
    } fields[] = {
        {entry_, "Entry Price", type_ != OrderType::Market},
        {stopLoss_, "Stop Loss", true},
        {takeProfit_, "Take Profit", true},
        {quantity_, "Quantity", true},
    };
    for (const auto& f : fields) {
        const QString text = f.field->text();
        if (f.read && !isNumberText(text)) {
            fault(f.field);
            return QLatin1String(f.name) + QStringLiteral(" is not a number");
        }
    }
    // The order's own rules, as placing it would apply them; a missing entry price stays
    // unsaid, as it always has.
    const TicketResult checked = makeTrade(ticket(), currentPrice_, replayTime_, std::string());
    if (!checked.refusal) {
        return {};
    }
    switch (*checked.refusal) {
        case TicketRefusal::LimitSide:
        case TicketRefusal::StopSide:
            fault(entry_);
            break;
        case TicketRefusal::StopLossSide:
            fault(stopLoss_);
            break;
        case TicketRefusal::TakeProfitSide:
            fault(takeProfit_);
            break;
        case TicketRefusal::QuantityTooLarge:
            fault(quantity_);
            break;
        // These refusals concern no single field, so no field is marked for them, though the
        // button still shows their text.
        case TicketRefusal::NoEntryPrice:
        case TicketRefusal::PriceTooLarge:
            break;
    }
    // The wording depends on the side and type, so a side change can change the message.
    return QString::fromStdString(refusalText(*checked.refusal, side_, type_));
}

// The text change, setSide and setType each run refreshForm; the price fields keep whatever they
// hold.
void TradePanel::setOrderForm(double qty, TradeSide side, OrderType type) {
    quantity_->setText(QString::fromStdString(formatShortest(qty)));
    setSide(side);
    setType(type);
}

// Every field is passed in point form even when blank or hidden; how blank and unused values are
// read is up to makeTrade.
OrderTicket TradePanel::ticket() const {
    OrderTicket ticket;
    ticket.side = side_;
    ticket.type = type_;
    ticket.entry = orderText(entry_->text());
    ticket.stopLoss = orderText(stopLoss_->text());
    ticket.takeProfit = orderText(takeProfit_->text());
    ticket.quantity = orderText(quantity_->text());
    ticket.priceDecimals = priceDecimals_;
    return ticket;
}

void TradePanel::submit() {
    // Rechecks because the call can arrive while the form is still unreadable or refused.
    if (!formProblem().isEmpty()) {
        return;  // the button says why
    }
    // Only a real placement takes a new trade id; the dry run in formProblem passes an empty one.
    TicketResult placed = makeTrade(ticket(), currentPrice_, replayTime_, newTradeId());
    if (!placed.trade) {
        return;  // refused silently; the form keeps its contents
    }
    if (callbacks_.onAddTrade) {
        callbacks_.onAddTrade(std::move(*placed.trade));
    }
    // The price fields are cleared for the next order while quantity, side and type stay; each
    // clear emits textChanged and so refreshes the form.
    entry_->clear();
    stopLoss_->clear();
    takeProfit_->clear();
}

// ---------------------------------------------------------------------------------
// TradeCards

namespace {

constexpr double insetX = 12;
constexpr double cardInset = 8;
constexpr double cardGap = 8;
constexpr double textLine = 18;  // 12-pixel text on a 1.5 line
// 10-pixel text on a 1.5 line plus 4 pixels of padding gives 19 pixels; buttons use the same
// height.
constexpr double chipHeight = 10 * 1.5 + 4;
constexpr double buttonHeight = 10 * 1.5 + 4;

}  // namespace

TradeCards::TradeCards(const TradePanelCallbacks* callbacks, QWidget* parent)
    : QWidget(parent), callbacks_(callbacks), trades_(emptyTradeList()) {
    // Mouse tracking lets hover highlight and cursor change without a button held.
    setMouseTracking(true);
    // The height is fixed because relayout sets it from the laid-out content.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void TradeCards::setInputs(const TradeList& trades, double currentPrice, std::int64_t replayTime,
                           int priceDecimals) {
    // Price decimals count as a price change because they change how every price text is written.
    const bool priceChanged = currentPrice != currentPrice_ || priceDecimals != priceDecimals_;
    // Skips layout when nothing shown has changed; lines_ is empty only before the first layout,
    // since headers always add lines, and the replay time is still kept because Close passes it
    // on.
    if (trades == trades_ && !priceChanged && !lines_.empty()) {
        replayTime_ = replayTime;
        return;
    }
    trades_ = trades;
    currentPrice_ = currentPrice;
    priceDecimals_ = priceDecimals;
    replayTime_ = replayTime;
    relayout();
    update();
}

// All rectangles are rebuilt at once, and hovered_ is cleared because button indices may now point
// at other trades.
void TradeCards::relayout() {
    lines_.clear();
    cardRects_.clear();
    buttons_.clear();
    tips_.clear();
    hovered_ = -1;
    // One pixel is taken off for the panel's left border, and cards keep insetX on both sides.
    const double width = TradePanel::panelWidth - 1;  // the panel's left border
    const double cardLeft = insetX;
    const double cardWidth = width - 2 * insetX;
    const QFontMetricsF mono10(style::monoFont(10));
    const QFontMetricsF sans10(style::sansFont(10));

    // An x of 0 means the default inset inside a card; section headers pass insetX, and every text
    // gets the card's inner width and a 1.5 line of its pixel size.
    const auto text = [&](double y, const QString& s, QColor c, bool mono, bool bold, double x = 0,
                          int px = 12) {
        lines_.push_back(
            {Line::Kind::Text,
             QRectF(x == 0 ? cardLeft + cardInset : x, y, cardWidth - 2 * cardInset, px * 1.5), s,
             c, mono, bold, px, -1, std::nullopt});
    };
    // Chips sit flush with the card's inner right edge, with 12 pixels of padding around their
    // text.
    const auto chip = [&](double y, const QString& s, QColor c) {
        const double w = sans10.horizontalAdvance(s) + 12;
        lines_.push_back({Line::Kind::Chip,
                          QRectF(cardLeft + cardWidth - cardInset - w, y, w, chipHeight), s, c,
                          false, false, 10, -1, std::nullopt});
    };

    double y = 12;
    std::vector<const Trade*> active;
    std::vector<const Trade*> finished;
    // Open and pending trades are active; every other status, cancelled included, lands among the
    // finished ones.
    for (const Trade& t : *trades_) {
        if (t.status == TradeStatus::Open || t.status == TradeStatus::Pending) {
            active.push_back(&t);
        } else {
            finished.push_back(&t);
        }
    }

    text(y, QStringLiteral("Open Positions (%1)").arg(active.size()), style::textDim, false, false,
         insetX);
    y += textLine + 8;
    if (active.empty()) {
        text(y, QStringLiteral("No open positions"), style::textFaint, false, false, insetX);
        y += textLine + 8;
    }
    // Without SL or TP a card is 8 + 19 + 4 + 18 + 6 + 19 + 8 = 82 pixels tall, and each level
    // line adds 18.
    for (const Trade* t : active) {
        const double top = y;
        y += cardInset;
        const bool longSide = t->side == TradeSide::Long;
        const auto type = orderTypeId(t->orderType);
        text(y,
             (longSide ? QStringLiteral("BUY ") : QStringLiteral("SELL ")) +
                 QString::fromUtf8(type.data(), static_cast<qsizetype>(type.size())),
             longSide ? style::up : style::down, false, true);
        if (t->status == TradeStatus::Open) {
            chip(y, QStringLiteral("OPEN"), style::up);
        } else {
            chip(y, QStringLiteral("PENDING"), style::accent);
        }
        y += chipHeight + 4;
        text(y,
             QStringLiteral("Entry: ") + priceText(t->entryPrice, t->priceDecimals) +
                 QStringLiteral(" | Qty: ") + qs(formatShortest(t->qty)),
             style::textDim, true, false);
        y += textLine;
        if (levelActive(t->stopLoss)) {
            text(y, QStringLiteral("SL: ") + priceText(*t->stopLoss, t->priceDecimals), style::down,
                 true, false);
            y += textLine;
        }
        if (levelActive(t->takeProfit)) {
            text(y, QStringLiteral("TP: ") + priceText(*t->takeProfit, t->priceDecimals), style::up,
                 true, false);
            y += textLine;
        }
        y += 6;
        double x = cardLeft + cardInset;
        // x is captured by reference, so buttons flow left to right with 4-pixel gaps; an icon
        // button is 10 + 16 = 26 wide, a text button its mono advance plus 16.
        const auto button = [&](const QString& label, QColor color, Button::Kind kind,
                                std::optional<Icon> icon) {
            const double w = (icon ? 10 : mono10.horizontalAdvance(label)) + 16;
            buttons_.push_back({QRectF(x, y, w, buttonHeight), kind, t->id});
            // The line keeps the index into buttons_, which is how painting finds the hovered
            // button.
            lines_.push_back({Line::Kind::Button, QRectF(x, y, w, buttonHeight), label, color,
                              false, false, 10, static_cast<int>(buttons_.size()) - 1, icon});
            x += w + 4;
        };
        if (t->status == TradeStatus::Pending) {
            button(QStringLiteral("Cancel"), style::textBody, Button::Kind::Cancel, std::nullopt);
        } else {
            // The label shows the price the close will pass to onCloseTrade: the cards' current
            // price, not the trade's entry.
            button(QStringLiteral("Close @ ") + priceText(currentPrice_, priceDecimals_),
                   style::accent, Button::Kind::Close, std::nullopt);
        }
        button(QString(), style::down, Button::Kind::Delete, Icon::Trash);
        y += buttonHeight + cardInset;
        cardRects_.emplace_back(cardLeft, top, cardWidth, y - top);
        y += cardGap;
    }
    y += 4;
    // The rule spans the full width from x 0, not just the card column.
    lines_.push_back({Line::Kind::Rule,
                      QRectF(0, y, width, 1),
                      {},
                      style::border,
                      false,
                      false,
                      12,
                      -1,
                      std::nullopt});
    y += 1 + 12;

    text(y, QStringLiteral("Closed Trades (%1)").arg(finished.size()), style::textDim, false, false,
         insetX);
    y += textLine + 8;
    if (finished.empty()) {
        text(y, QStringLiteral("No closed trades"), style::textFaint, false, false, insetX);
        y += textLine + 8;
    }
    // At most five finished trades are drawn, taken from the end of the list backwards, while the
    // header still counts them all.
    const std::size_t shown = std::min<std::size_t>(finished.size(), 5);
    for (std::size_t k = 0; k < shown; ++k) {
        const Trade* t = finished[finished.size() - 1 - k];
        const double top = y;
        y += cardInset;
        const bool longSide = t->side == TradeSide::Long;
        text(y, longSide ? QStringLiteral("BUY") : QStringLiteral("SELL"),
             longSide ? style::up : style::down, false, false);
        if (t->closedByHand) {
            // A missing P&L counts as zero and so takes the up colour.
            chip(y, QStringLiteral("Closed"), t->pnl.value_or(0) >= 0 ? style::up : style::down);
        } else if (t->status == TradeStatus::ClosedTp) {
            chip(y, QStringLiteral("TP HIT"), style::up);
        } else if (t->status == TradeStatus::ClosedSl) {
            chip(y, QStringLiteral("SL HIT"), style::down);
            if (t->bothLevelsReached) {
                // The minute could have closed it either way: a mark with the reason.
                const QRectF chipRect = lines_.back().rect;
                const double w = sans10.horizontalAdvance(QStringLiteral("?")) + 8;
                const QRectF mark(chipRect.left() - 4 - w, y, w, chipHeight);
                lines_.push_back({Line::Kind::Text, mark, QStringLiteral("?"), style::accent, false,
                                  true, 12, -1, std::nullopt});
                // The mark's rectangle is also stored with the note, so hovering it shows the note
                // as a tooltip.
                tips_.push_back(
                    {mark, QString::fromUtf8(bothLevelsNote.data(),
                                             static_cast<qsizetype>(bothLevelsNote.size()))});
            }
        } else {
            chip(y, QStringLiteral("CANCELLED"), style::textDim);
        }
        y += chipHeight;
        text(y,
             priceText(t->entryPrice, t->priceDecimals) + QStringLiteral(" → ") +
                 (t->exitPrice ? priceText(*t->exitPrice, t->priceDecimals) : QString()),
             style::textDim, true, false);
        y += textLine;
        if (t->pnl) {
            text(y, QStringLiteral("P&L: ") + signedAmountText(*t->pnl, t->priceDecimals),
                 *t->pnl >= 0 ? style::up : style::down, true, true);
            y += textLine;
        }
        y += cardInset;
        cardRects_.emplace_back(cardLeft, top, cardWidth, y - top);
        y += cardGap;
    }
    y += 4;
    // Rounded up to whole pixels, and the height is set only when it changes, sparing needless
    // layout passes.
    const int h = static_cast<int>(std::ceil(y));
    if (h != height_) {
        height_ = h;
        setFixedHeight(height_);
    }
}

// Every laid-out text except rules; icon-only buttons have empty text and are left out.
QStringList TradeCards::texts() const {
    QStringList out;
    for (const Line& line : lines_) {
        if (line.kind != Line::Kind::Rule && !line.text.isEmpty()) {
            out << line.text;
        }
    }
    return out;
}

void TradeCards::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The repaint area is widened by 2 pixels up and down so rounded edges cut by the rectangle
    // still get drawn.
    const QRectF visible = QRectF(event->rect()).adjusted(0, -2, 0, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(style::border);
    // Cards are filled first so their text and chips paint over them.
    for (const QRectF& card : cardRects_) {
        if (card.intersects(visible)) {
            p.drawRoundedRect(card, 4, 4);
        }
    }
    for (const Line& line : lines_) {
        // Rules are drawn even outside the repaint area; every other kind is skipped when
        // off-screen.
        if (!line.rect.intersects(visible) && line.kind != Line::Kind::Rule) {
            continue;
        }
        switch (line.kind) {
            case Line::Kind::Rule:
                p.fillRect(line.rect, line.color);
                break;
            case Line::Kind::Text:
                p.setFont(line.mono ? style::monoFont(line.textPx,
                                                      line.bold ? QFont::DemiBold : QFont::Normal)
                                    : style::sansFont(line.textPx,
                                                      line.bold ? QFont::DemiBold : QFont::Normal));
                p.setPen(line.color);
                p.drawText(line.rect, Qt::AlignLeft | Qt::AlignVCenter, line.text);
                break;
            case Line::Kind::Chip:
                p.setPen(Qt::NoPen);
                // Chips fill with their own colour at 20% alpha behind text in the full colour.
                p.setBrush(style::withAlpha(line.color, 0.2));
                p.drawRoundedRect(line.rect, 4, 4);
                p.setFont(style::sansFont(10));
                p.setPen(line.color);
                p.drawText(line.rect, Qt::AlignCenter, line.text);
                break;
            case Line::Kind::Button:
                p.setPen(Qt::NoPen);
                // Only the button whose index matches hovered_ takes the hover fill.
                p.setBrush(line.button == hovered_ ? style::buttonHover : style::buttonFill);
                p.drawRoundedRect(line.rect, 4, 4);
                if (line.icon) {
                    paintIcon(
                        p, *line.icon,
                        QRectF(line.rect.center().x() - 5, line.rect.center().y() - 5, 10, 10),
                        line.color);
                } else {
                    p.setFont(style::monoFont(10));
                    p.setPen(line.color);
                    p.drawText(line.rect, Qt::AlignCenter, line.text);
                }
                break;
        }
    }
}

// The first stored rectangle that holds the point wins; an empty string means no tooltip.
QString TradeCards::toolTipAt(const QPointF& pos) const {
    for (const auto& [rect, text] : tips_) {
        if (rect.contains(pos)) {
            return text;
        }
    }
    return {};
}

bool TradeCards::event(QEvent* event) {
    // When showToolTipAt reports it handled the event, QWidget::event is not called for it.
    return showToolTipAt(this, event, [this](QPoint pos) { return toolTipAt(pos); }) ||
           QWidget::event(event);
}

// Any mouse button presses the first button whose rectangle holds the point; a press elsewhere
// does nothing.
void TradeCards::mousePressEvent(QMouseEvent* event) {
    for (const Button& b : buttons_) {
        if (!b.rect.contains(event->position())) {
            continue;
        }
        // Copy: the call changes the trade list and with it these buttons.
        const Button hit = b;
        switch (hit.kind) {
            case Button::Kind::Cancel:
                if (callbacks_->onCancelTrade) {
                    callbacks_->onCancelTrade(hit.tradeId);
                }
                break;
            case Button::Kind::Close:
                if (callbacks_->onCloseTrade) {
                    // Closes at the cards' last price and replay time, the same price the button
                    // label shows.
                    callbacks_->onCloseTrade(hit.tradeId, currentPrice_, replayTime_);
                }
                break;
            case Button::Kind::Delete:
                if (callbacks_->onDeleteTrade) {
                    callbacks_->onDeleteTrade(hit.tradeId);
                }
                break;
        }
        // Returns after one hit, since the callback may already have changed buttons_.
        return;
    }
}

void TradeCards::mouseMoveEvent(QMouseEvent* event) {
    int over = -1;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        if (buttons_[i].rect.contains(event->position())) {
            over = static_cast<int>(i);
            break;
        }
    }
    // Cursor and repaint change only when the hovered button changes, not on every move.
    if (over != hovered_) {
        hovered_ = over;
        setCursor(over >= 0 ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
}

// Leaving the widget clears any hover highlight, since no move event will arrive to do it.
void TradeCards::leaveEvent(QEvent*) {
    if (hovered_ != -1) {
        hovered_ = -1;
        update();
    }
}

}  // namespace kvale
