/*
 * Helpers for the shared look: setting a colour's alpha, blending two colours, the "#rrggbb" name,
 * and system fonts at pixel sizes. applyApplicationStyle installs the focus filter, sets the
 * application font, and builds the application palette from the role colours in style.h. The focus
 * filter is a single FocusKeeper, parented to the application and installed as an application-wide
 * event filter.
 */
#include "views/common/style.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QApplication>
#include <QEvent>
#include <QFontDatabase>
#include <QPalette>
#include <QPointer>

namespace kvale::style {

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

QColor mix(const QColor& a, const QColor& b, double t) {
    // Interpolates each channel linearly, alpha included. t = 0 gives a and t = 1 gives b; halfway
    // between black and white is 50% grey.
    const auto lerp = [t](float x, float y) { return static_cast<float>(x + (y - x) * t); };
    return QColor::fromRgbF(lerp(a.redF(), b.redF()), lerp(a.greenF(), b.greenF()),
                            lerp(a.blueF(), b.blueF()), lerp(a.alphaF(), b.alphaF()));
}

QString hex(const QColor& color) {
    return color.name(QColor::HexRgb);
}

QFont sansFont(int pixelSize, QFont::Weight weight) {
    // setPixelSize replaces the system font's point size, so sizes are the same on every screen
    // scale setting.
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

QFont monoFont(int pixelSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The style hint asks Qt's font matching to prefer a monospaced face if the returned family is
    // not one.
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

namespace {

// Takes buttons and sliders out of the focus chain as they are polished, before
// they are first shown.
class FocusKeeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // An application-wide filter sees every object's events. Polish reaches a widget before it
        // is first shown, so the focus policy is set before the widget can take focus.
        if (event->type() == QEvent::Polish) {
            if (auto* w = qobject_cast<QWidget*>(watched);
                w != nullptr && (qobject_cast<QAbstractButton*>(w) != nullptr ||
                                 qobject_cast<QAbstractSlider*>(w) != nullptr)) {
                w->setFocusPolicy(Qt::NoFocus);
            }
        }
        // Always false, so every event still reaches its widget.
        return false;
    }
};

}  // namespace

void keepControlsOutOfFocus() {
    // The QPointer clears itself when the keeper is destroyed along with the application. A
    // non-null keeper means the filter is already installed, and without an application nothing is
    // done.
    static QPointer<QObject> keeper;
    if (keeper != nullptr || QCoreApplication::instance() == nullptr) {
        return;
    }
    keeper = new FocusKeeper(QCoreApplication::instance());
    QCoreApplication::instance()->installEventFilter(keeper);
}

void applyApplicationStyle() {
    keepControlsOutOfFocus();
    QApplication::setFont(sansFont(defaultTextPx));
    QPalette palette;
    palette.setColor(QPalette::Window, windowBg);
    palette.setColor(QPalette::WindowText, textBody);
    // Base, the background of input fields, takes the border colour, as the role comments in
    // style.h describe.
    palette.setColor(QPalette::Base, border);
    palette.setColor(QPalette::AlternateBase, panelBg);
    palette.setColor(QPalette::Text, textBright);
    palette.setColor(QPalette::Button, buttonFill);
    palette.setColor(QPalette::ButtonText, textBody);
    palette.setColor(QPalette::Highlight, accent);
    palette.setColor(QPalette::HighlightedText, black);
    palette.setColor(QPalette::ToolTipBase, panelBg);
    palette.setColor(QPalette::ToolTipText, textBody);
    palette.setColor(QPalette::PlaceholderText, textDim);
    QApplication::setPalette(palette);
}

}  // namespace kvale::style
