// The settings dialog: grid switch, bars slider and "Clear All Drawings".
#pragma once

#include "views/dialogs/dialog_frame.h"

class QAbstractButton;
class QLabel;
class QSlider;
class QVariantAnimation;

namespace kvale {

class FilledButton;
class ToggleSwitch;

/// Shows the grid setting and the engine's bar count; reports the user's changes.
class SettingsDialog : public DialogFrame {
    Q_OBJECT
public:
    static constexpr int sliderMin = 30;
    static constexpr int sliderMax = 500;
    static constexpr int sliderStep = 10;

    explicit SettingsDialog(QWidget* parent = nullptr);

    /// Inputs: the grid setting and the engine's barsVisible.
    void setState(bool showGrid, int barsVisible);

    /// Where the thumb stands for a bar count: limited to 30 … 500, the nearest step,
    /// an exact middle going up.
    static int thumbValue(int barsVisible);

    QSlider* slider() const { return slider_; }
    QLabel* barsLabel() const { return barsLabel_; }
    QWidget* gridRow() const { return gridRow_; }
    ToggleSwitch* gridSwitch() const { return switch_; }
    QAbstractButton* clearButton() const { return clear_; }
    FilledButton* closeFooterButton() const { return close_; }

signals:
    void gridToggleRequested();
    void barsVisibleRequested(int bars);
    void clearDrawingsRequested();

private:
    QWidget* gridRow_;
    ToggleSwitch* switch_;
    QSlider* slider_;
    QLabel* barsLabel_;
    QAbstractButton* clear_;
    FilledButton* close_;
    bool updating_ = false;
};

/// The animated on/off switch: a 40 × 20 track and a sliding white knob.
class ToggleSwitch : public QWidget {
    Q_OBJECT
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);
    void setOn(bool on);
    bool isOn() const { return on_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool on_ = false;
    double position_ = 0;  // 0 off … 1 on, animated
    QVariantAnimation* slide_;
};

}  // namespace kvale
