// The look shared by every view: palette by role, fonts and a few sizes.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>

namespace kvale::style {

// Palette by role.
inline const QColor windowBg{0x0a, 0x0e, 0x17};     // window background
inline const QColor panelBg{0x0d, 0x12, 0x19};      // bars, panels and dialogs
inline const QColor border{0x16, 0x1c, 0x2c};       // lines, borders, input fields, tiles
inline const QColor buttonFill{0x1e, 0x27, 0x38};   // button fill
inline const QColor buttonHover{0x2a, 0x35, 0x48};  // hovered button fill
inline const QColor textBody{0xc8, 0xcd, 0xd9};
inline const QColor textBright{0xe8, 0xea, 0xed};
inline const QColor textDim{0x5a, 0x63, 0x78};
inline const QColor textFaint{0x3d, 0x46, 0x58};
inline const QColor accent{0xf0, 0xb9, 0x0b};
inline const QColor accentHover{0xfc, 0xd5, 0x35};
inline const QColor up{0x26, 0xa6, 0x9a};           // rising, buy
inline const QColor down{0xef, 0x53, 0x50};         // falling, sell, danger
inline const QColor placeholder{0x9c, 0xa3, 0xaf};  // placeholder text of the order form
inline const QColor buyHover{0x4d, 0xd0, 0xb8};     // buy button under the pointer
inline const QColor sellHover{0xf7, 0x6b, 0x67};    // sell button under the pointer
inline const QColor black{0, 0, 0};
inline const QColor white{0xff, 0xff, 0xff};

/// The chart's palette by role. Where a role is one of the interface's, it is that
/// colour; the paint passes take every colour from here.
struct ChartColors {
    QColor bg = windowBg;                // the whole surface
    QColor grid = border;                // grid lines and the axis separators
    QColor axisBg = panelBg;             // both axis strips
    QColor text = textBody;              // axis labels
    QColor textDim = style::textDim;     // minor labels of drawings
    QColor up = style::up;               // rising bodies, buy, take-profit
    QColor down = style::down;           // falling bodies, sell, stop-loss
    QColor wickUp = style::up;           // wick of a rising candle
    QColor wickDown = style::down;       // wick of a falling candle
    QColor crosshair = style::textDim;   // crosshair lines
    QColor crosshairLabel = buttonFill;  // boxes of the crosshair's labels
    QColor drawDefault = style::accent;  // a drawing without a colour of its own
    QColor accent = style::accent;       // trade entries, equilibrium levels
    QColor labelText = white;            // text on the label boxes
    QColor handle = white;               // anchor handles of the selected drawing
    QColor textBacking = panelBg;        // behind the text of text drawings

    bool operator==(const ChartColors&) const = default;
};

/// Opacity of a disabled control.
inline constexpr double disabledOpacity = 0.3;
/// Backdrop of a modal dialog: black at this opacity over the content blurred by blurRadius.
inline constexpr double backdropOpacity = 0.6;
inline constexpr int backdropBlurRadius = 4;

/// Width of the trade panel at the right of the window.
inline constexpr int tradePanelWidth = 288;

/// Text with no stated size.
inline constexpr int defaultTextPx = 16;
inline constexpr double lineHeight = 1.5;

/// `color` with alpha `alpha` (0 … 1).
QColor withAlpha(QColor color, double alpha);

/// The colour a fraction `t` (0 … 1) of the way from `a` to `b`, for hover fades.
QColor mix(const QColor& a, const QColor& b, double t);

/// "#rrggbb" of a colour, for style sheets.
QString hex(const QColor& color);

/// The platform's standard sans-serif interface font at a pixel size and weight.
QFont sansFont(int pixelSize, QFont::Weight weight = QFont::Normal);

/// The platform's standard monospaced font at a pixel size and weight.
QFont monoFont(int pixelSize, QFont::Weight weight = QFont::Normal);

/// Sets the application-wide font and palette and keeps controls out of the keyboard
/// focus; call once after QApplication exists.
void applyApplicationStyle();

/// Every button and slider of the application takes no keyboard focus: the program is
/// worked with the pointer, and a focused button would answer Space and Return. Only
/// text fields take the focus. Idempotent; applyApplicationStyle calls it.
void keepControlsOutOfFocus();

}  // namespace kvale::style
