#include "views/toolbar/top_toolbar.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "core/data/format.h"
#include "views/common/icons.h"
#include "views/common/locale_format.h"
#include "views/common/style.h"
#include "views/common/widgets.h"
#include "views/toolbar/popup_menu.h"

namespace kvale {

/// The symbol menu's button: the instrument in monospaced semibold and a chevron; the
/// text turns to the accent colour over 150 ms while hovered.
class SymbolButton : public QAbstractButton {
public:
    explicit SymbolButton(QWidget* parent) : QAbstractButton(parent), fade_(this) {
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover, true);
        fade_.setDuration(150);
        connect(&fade_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            hover_ = v.toDouble();
            update();
        });
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const double textW = metrics.horizontalAdvance(text());
        return {static_cast<int>(std::ceil(textW + (text().isEmpty() ? 0 : 4) + 12)), 20};
    }
    QSize minimumSizeHint() const override { return sizeHint(); }

    QFont font() const { return style::monoFont(14, QFont::DemiBold); }

protected:
    void enterEvent(QEnterEvent* event) override {
        animateTo(1);
        QAbstractButton::enterEvent(event);
    }
    void leaveEvent(QEvent* event) override {
        animateTo(0);
        QAbstractButton::leaveEvent(event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QColor color = style::mix(style::textBright, style::accent, hover_);
        painter.setFont(font());
        painter.setPen(color);
        const double textW = QFontMetricsF(font()).horizontalAdvance(text());
        painter.drawText(QRectF(0, 0, textW + 1, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         text());
        const double x = textW + (text().isEmpty() ? 0 : 4);
        paintIcon(painter, Icon::ChevronDown, QRectF(x, (height() - 12) / 2.0, 12, 12), color);
    }

private:
    void animateTo(double target) {
        fade_.stop();
        fade_.setStartValue(hover_);
        fade_.setEndValue(target);
        fade_.start();
    }

    QVariantAnimation fade_;
    double hover_ = 0;
};

namespace {

const QColor none(0, 0, 0, 0);

/// A group with a 1-pixel divider along its left edge, as tall as the group.
class Divided : public QWidget {
public:
    Divided(int insetX, QWidget* parent) : QWidget(parent) {
        layout_ = new QHBoxLayout(this);
        layout_->setContentsMargins(insetX + 1, 0, insetX, 0);
        layout_->setSpacing(4);
    }
    QHBoxLayout* row() const { return layout_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 0, 1, height()), style::border);
    }

private:
    QHBoxLayout* layout_;
};

/// The activity icon and "K-Vale", the "K" bright and the rest in the accent colour.
class ProductMark : public QWidget {
public:
    explicit ProductMark(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(markFont());
        const double w = 20 + 8 + metrics.horizontalAdvance(QStringLiteral("K-Vale")) + 12 + 1;
        return {static_cast<int>(std::ceil(w)), 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintIcon(painter, Icon::Activity, QRectF(0, (height() - 20) / 2.0, 20, 20), style::accent);
        painter.setFont(markFont());
        const QFontMetricsF metrics(markFont());
        double x = 28;
        const QString first = QStringLiteral("K");
        painter.setPen(style::textBright);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter, first);
        x += metrics.horizontalAdvance(first);
        painter.setPen(style::accent);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter,
                         QStringLiteral("-Vale"));
        painter.fillRect(QRect(width() - 1, 0, 1, height()), style::border);
    }

private:
    static QFont markFont() {
        QFont f = style::sansFont(14, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 14 * 0.025);
        return f;
    }
};

QLabel* lineLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(font);
    label->setFixedHeight(20);
    label->setStyleSheet(QStringLiteral("color:%1;background:transparent").arg(style::hex(color)));
    return label;
}

FilledButton::Look filledLook(int insetX, QFont::Weight weight) {
    return FilledButton::Look::plain(style::textBody, 12, weight, insetX, 6);
}

IconButton* iconButton(Icon icon, const QString& tooltip, QWidget* parent) {
    auto* button = new IconButton(
        icon, QSize(32, 32), 16,
        {style::textBody, style::textBody, none, style::buttonFill, style::textBody, none}, parent);
    button->setToolTip(tooltip);
    return button;
}

QString tfText(Timeframe tf) {
    const auto id = timeframeId(tf);
    return QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
}

}  // namespace

QString TopToolbar::speedText(double speed) {
    return QString::fromStdString(formatShortest(speed)) + QStringLiteral("x");
}

TopToolbar::TopToolbar(QWidget* parent) : QWidget(parent), content_(new QWidget(this)) {
    setFixedHeight(barHeight);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // The controls sit on a row at least as wide as they all need; the toolbar cuts
    // it off at its right edge rather than squeeze the controls over each other.
    content_->installEventFilter(this);
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(8);

    row->addWidget(new ProductMark(this));

    import_ = new FilledButton(Icon::Upload, QStringLiteral("Import CSV"),
                               filledLook(12, QFont::Medium), this);
    connect(import_, &QAbstractButton::clicked, this, &TopToolbar::importRequested);
    row->addWidget(import_);

    // Symbol: caption over the instrument button.
    auto* symbolGroup = new Divided(12, this);
    symbolGroup_ = symbolGroup;
    auto* symbolColumn = new QVBoxLayout;
    symbolColumn->setSpacing(0);
    symbolColumn->addWidget(
        lineLabel(QStringLiteral("Symbol"), style::sansFont(12), style::textDim, symbolGroup));
    symbol_ = new SymbolButton(symbolGroup);
    connect(symbol_, &QAbstractButton::clicked, this, &TopToolbar::openSymbolMenu);
    symbolColumn->addWidget(symbol_);
    symbolGroup->row()->addLayout(symbolColumn);
    row->addWidget(symbolGroup);

    tfButton_ = new FilledButton(std::nullopt, QString(), filledLook(12, QFont::Medium), this);
    tfButton_->setTrailingIcon(Icon::ChevronDown, 12, 4);
    connect(tfButton_, &QAbstractButton::clicked, this, &TopToolbar::openTimeframeMenu);
    row->addWidget(tfButton_);

    const auto clockGroup = [this](const QString& caption, QLabel*& value) {
        auto* group = new Divided(12, this);
        auto* column = new QVBoxLayout;
        column->setSpacing(0);
        column->addWidget(lineLabel(caption, style::sansFont(12), style::textDim, group));
        value = lineLabel(QStringLiteral("--"), style::monoFont(14), style::textBright, group);
        column->addWidget(value);
        group->row()->addLayout(column);
        return group;
    };
    row->addWidget(clockGroup(QStringLiteral("Replay"), replayTime_));
    row->addWidget(clockGroup(QStringLiteral("Date"), replayDate_));

    auto* transport = new Divided(8, this);
    prev_ = iconButton(Icon::SkipBack, QStringLiteral("Previous candle"), transport);
    play_ = new IconButton(Icon::Play, QSize(32, 32), 16,
                           {style::black, style::black, style::accent, style::accentHover,
                            style::black, style::accent},
                           transport);
    play_->setToolTip(QStringLiteral("Play"));
    next_ = iconButton(Icon::SkipForward, QStringLiteral("Next candle"), transport);
    reset_ = iconButton(Icon::Reset, QStringLiteral("Reset"), transport);
    for (auto* b : {prev_, play_, next_, reset_}) {
        transport->row()->addWidget(b);
    }
    connect(prev_, &QAbstractButton::clicked, this, &TopToolbar::prevRequested);
    connect(play_, &QAbstractButton::clicked, this, [this] {
        if (state_.isPlaying) {
            emit pauseRequested();
        } else {
            emit playRequested();
        }
    });
    connect(next_, &QAbstractButton::clicked, this, &TopToolbar::nextRequested);
    connect(reset_, &QAbstractButton::clicked, this, &TopToolbar::resetRequested);
    row->addWidget(transport);

    speedButton_ = new FilledButton(std::nullopt, QString(), filledLook(10, QFont::Medium), this);
    speedButton_->setTrailingIcon(Icon::ChevronDown, 12, 4);
    connect(speedButton_, &QAbstractButton::clicked, this, &TopToolbar::openSpeedMenu);
    row->addWidget(speedButton_);

    auto* jumpGo = new Divided(8, this);
    FilledButton::Look plain = filledLook(10, QFont::Normal);
    plain.iconGap = 4;
    jump_ = new FilledButton(Icon::Calendar, QStringLiteral("Jump"), plain, jumpGo);
    jump_->setToolTip(QStringLiteral("Jump to date"));
    go_ = new FilledButton(Icon::Locate, QStringLiteral("Go"), plain, jumpGo);
    go_->setToolTip(QStringLiteral("Go to replay position"));
    jumpGo->row()->addWidget(jump_);
    jumpGo->row()->addWidget(go_);
    connect(jump_, &QAbstractButton::clicked, this, &TopToolbar::jumpRequested);
    connect(go_, &QAbstractButton::clicked, this, &TopToolbar::gotoRequested);
    row->addWidget(jumpGo);

    auto* zoom = new Divided(4, this);
    zoomOut_ = iconButton(Icon::ZoomOut, QStringLiteral("Zoom out"), zoom);
    zoomIn_ = iconButton(Icon::ZoomIn, QStringLiteral("Zoom in"), zoom);
    zoom->row()->addWidget(zoomOut_);
    zoom->row()->addWidget(zoomIn_);
    connect(zoomOut_, &QAbstractButton::clicked, this, &TopToolbar::zoomOutRequested);
    connect(zoomIn_, &QAbstractButton::clicked, this, &TopToolbar::zoomInRequested);
    row->addWidget(zoom);

    row->addStretch(1);

    auto* countGroup = new Divided(12, this);
    barCountGroup_ = countGroup;
    barCount_ = lineLabel(QString(), style::monoFont(12), style::textDim, countGroup);
    countGroup->row()->addWidget(barCount_);
    row->addWidget(countGroup);

    settings_ = iconButton(Icon::Gear, QStringLiteral("Settings"), this);
    connect(settings_, &QAbstractButton::clicked, this, &TopToolbar::settingsRequested);
    row->addWidget(settings_);

    setState(state_);
}

QWidget* TopToolbar::symbolButton() const {
    return symbol_;
}

void TopToolbar::setState(const ToolbarState& state) {
    state_ = state;
    symbol_->setText(state.instrument);
    symbol_->updateGeometry();
    tfButton_->setLabel(QStringLiteral("TF: ") + tfText(state.tf));
    replayTime_->setText(state.replayTime);
    replayDate_->setText(state.replayDate);
    play_->setIcon(state.isPlaying ? Icon::Pause : Icon::Play);
    play_->setToolTip(state.isPlaying ? QStringLiteral("Pause") : QStringLiteral("Play"));
    // Pause stays usable whatever the data; everything that moves the replay needs data.
    play_->setEnabled(state.isPlaying || state.hasData);
    for (QWidget* w :
         std::initializer_list<QWidget*>{prev_, next_, reset_, jump_, go_, zoomOut_, zoomIn_}) {
        w->setEnabled(state.hasData);
    }
    speedButton_->setLabel(speedText(state.speed));
    barCountGroup_->setVisible(state.hasData);
    barCount_->setText(localeCount(state.candleCount) + QStringLiteral(" bars"));
}

void TopToolbar::showMenu(QWidget* group, int minWidth, std::vector<MenuItem> items) {
    menu_ = new PopupMenu(window(), group, minWidth, std::move(items));
}

void TopToolbar::openSymbolMenu() {
    std::vector<MenuItem> items;
    QStringList names = symbolChoices;
    for (const QString& name : state_.instrumentsWithWork) {
        if (!name.isEmpty() && !names.contains(name)) {
            names.push_back(name);
        }
    }
    for (const QString& name : names) {
        items.push_back({name, name == state_.instrument, false, std::nullopt, false,
                         [this, name] { emit symbolChosen(name); }});
    }
    items.push_back({QStringLiteral("Upload CSV..."), false, true, Icon::Upload, true,
                     [this] { emit importRequested(); }});
    showMenu(symbolGroup_, 160, std::move(items));
}

void TopToolbar::openTimeframeMenu() {
    std::vector<MenuItem> items;
    for (Timeframe tf : allTimeframes) {
        items.push_back({tfText(tf), tf == state_.tf, false, std::nullopt, false,
                         [this, tf] { emit timeframeChosen(tf); }});
    }
    showMenu(tfButton_, 80, std::move(items));
}

void TopToolbar::openSpeedMenu() {
    std::vector<MenuItem> items;
    for (double speed : speedChoices) {
        items.push_back({speedText(speed), speed == state_.speed, false, std::nullopt, false,
                         [this, speed] { emit speedChosen(speed); }});
    }
    showMenu(speedButton_, 60, std::move(items));
}

void TopToolbar::fitContent() {
    const int needed = content_->layout()->sizeHint().width();
    content_->setGeometry(0, 0, std::max(width(), needed), height());
}

void TopToolbar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitContent();
}

bool TopToolbar::eventFilter(QObject* watched, QEvent* event) {
    if (watched == content_ && event->type() == QEvent::LayoutRequest) {
        // A text changed its width (the bar count): the row's width follows.
        fitContent();
    }
    return QWidget::eventFilter(watched, event);
}

void TopToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::panelBg);
    painter.fillRect(QRect(0, height() - 1, width(), 1), style::border);
}

}  // namespace kvale
