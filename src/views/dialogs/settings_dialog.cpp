/*
 * Builds the settings dialog: a grid row that can be clicked anywhere, a stepped bars slider with
 * its label, a "Clear All Drawings" button and a Close button. The user's actions only emit
 * signals. The switch and the slider move when the owner calls setState with the values now in
 * force, and that call does not echo back as a request. ToggleSwitch animates a position from 0 to
 * 1, and paintEvent uses it for both the track colour and where the knob stands.
 */
#include "views/dialogs/settings_dialog.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

/// The grid row: a press anywhere on it, text included, flips the setting.
class ClickableRow : public QWidget {
public:
    ClickableRow(std::function<void()> onPress, QWidget* parent)
        : QWidget(parent), onPress_(std::move(onPress)) {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    // Accepted so that the press stays with this row and does not travel on to the parent widgets.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        onPress_();
    }

private:
    std::function<void()> onPress_;
};

}  // namespace

// Each step of the animation stores its value in position_ and repaints, so the knob slides over
// 150 ms.
ToggleSwitch::ToggleSwitch(QWidget* parent) : QWidget(parent), slide_(new QVariantAnimation(this)) {
    setFixedSize(40, 20);
    setAttribute(Qt::WA_TransparentForMouseEvents, true);  // the row takes the press
    slide_->setDuration(150);
    connect(slide_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        position_ = v.toDouble();
        update();
    });
}

// A repeated value returns early, so an unchanged state never restarts the slide.
void ToggleSwitch::setOn(bool on) {
    if (on == on_) {
        return;
    }
    on_ = on;
    slide_->stop();
    // The slide starts from the current position, not from 0 or 1, so a switch reversed mid-slide
    // turns back smoothly.
    slide_->setStartValue(position_);
    slide_->setEndValue(on ? 1.0 : 0.0);
    if (isVisible()) {
        slide_->start();
    } else {
        // While hidden, the switch jumps straight to its end, so a dialog shown later does not
        // replay a slide.
        position_ = on ? 1.0 : 0.0;
    }
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::mix(style::buttonFill, style::accent, position_));
    painter.drawRoundedRect(QRectF(0, 0, 40, 20), 10, 10);
    painter.setBrush(style::white);
    // The knob's left edge runs from 2 (off) to 20 (on); at 0.5 it stands at 11.
    const double left = 2 + 18 * position_;
    painter.drawEllipse(QRectF(left, 2, 16, 16));
}

int SettingsDialog::thumbValue(int barsVisible) {
    const int limited = std::clamp(barsVisible, sliderMin, sliderMax);
    // Worked cases: 124 gives 9.4 + 0.5 → 9, so 120; 125 gives exactly 10, so 130 (a middle goes
    // up); 12 is clamped to 30 and 900 to 500.
    const double steps = std::floor((limited - sliderMin) / double(sliderStep) + 0.5);
    return sliderMin + static_cast<int>(steps) * sliderStep;
}

SettingsDialog::SettingsDialog(QWidget* parent)
    : DialogFrame(Icon::Gear, QStringLiteral("Settings"), 384, parent) {
    auto* body = bodyLayout();

    gridRow_ = new ClickableRow([this] { emit gridToggleRequested(); }, this);
    auto* gridLine = new QHBoxLayout(gridRow_);
    gridLine->setContentsMargins(0, 0, 0, 0);
    auto* gridText = new QLabel(QStringLiteral("Show Grid"), gridRow_);
    gridText->setFont(style::sansFont(14));
    gridText->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBody)));
    gridLine->addWidget(gridText, 1);
    switch_ = new ToggleSwitch(gridRow_);
    gridLine->addWidget(switch_);
    body->addWidget(gridRow_);

    auto* bars = new QVBoxLayout;
    bars->setSpacing(0);
    auto* caption = new QLabel(QStringLiteral("Default Bars Visible (zoom)"), this);
    caption->setFont(style::sansFont(14));
    caption->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBody)));
    bars->addWidget(caption);
    bars->addSpacing(6);
    slider_ = new QSlider(Qt::Horizontal, this);
    // The slider counts steps, so that dragging can only land on 30, 40, … 500.
    slider_->setRange(0, (sliderMax - sliderMin) / sliderStep);
    slider_->setSingleStep(1);
    slider_->setPageStep(1);
    slider_->setCursor(Qt::PointingHandCursor);
    slider_->setStyleSheet(
        QStringLiteral("QSlider::groove:horizontal{height:4px;background:%1;border-radius:2px}"
                       "QSlider::sub-page:horizontal{background:%2;border-radius:2px}"
                       "QSlider::handle:horizontal{background:%2;width:14px;height:14px;"
                       "margin:-5px 0;border-radius:7px}")
            .arg(style::hex(style::buttonFill), style::hex(style::accent)));
    // The slider's value is a step index, so step 9 asks for 30 + 90 = 120 bars. Moves made by
    // setState are not reported.
    connect(slider_, &QSlider::valueChanged, this, [this](int step) {
        if (!updating_) {
            emit barsVisibleRequested(sliderMin + step * sliderStep);
        }
    });
    bars->addWidget(slider_);
    bars->addSpacing(4);
    barsLabel_ = new QLabel(this);
    barsLabel_->setFont(style::monoFont(12));
    barsLabel_->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    bars->addWidget(barsLabel_);
    body->addLayout(bars);

    auto* clear = new QPushButton(QStringLiteral("Clear All Drawings"), this);
    clear->setFont(style::sansFont(14));
    clear->setCursor(Qt::PointingHandCursor);
    clear->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;background:%2;border:1px solid %3;border-radius:4px;"
                       "padding:8px 12px}"
                       "QPushButton:hover{background:%4}")
            .arg(style::hex(style::down), style::withAlpha(style::down, 0.1).name(QColor::HexArgb),
                 style::withAlpha(style::down, 0.3).name(QColor::HexArgb),
                 style::withAlpha(style::down, 0.2).name(QColor::HexArgb)));
    connect(clear, &QPushButton::clicked, this, &SettingsDialog::clearDrawingsRequested);
    clear_ = clear;
    body->addWidget(clear);

    close_ = addSecondaryButton(QStringLiteral("Close"));
    connect(close_, &QAbstractButton::clicked, this, &DialogFrame::closeRequested);
    // Starts with the grid on and 120 bars until the owner sends the real state.
    setState(true, 120);
}

void SettingsDialog::setState(bool showGrid, int barsVisible) {
    // Set during the update so that the slider's valueChanged, fired inside setValue, emits no
    // request.
    updating_ = true;
    switch_->setOn(showGrid);
    slider_->setValue((thumbValue(barsVisible) - sliderMin) / sliderStep);
    // The label shows the exact count, so 124 reads "124 bars" while the thumb stands at 120.
    barsLabel_->setText(QString::number(barsVisible) + QStringLiteral(" bars"));
    updating_ = false;
}

}  // namespace kvale
