/*
 * Paints a narrow vertical button: a hover-dependent background, a 1-px border column at the left,
 * a chevron near the top, and the word turned a quarter so it reads downward. sizeHint and
 * paintEvent each build the same font and use the same line-width formula, so the measured size
 * matches what is painted. enterEvent and leaveEvent only flip hovered_ and ask for a repaint.
 */
#include "views/app/trade_strip.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

#include "views/common/icons.h"
#include "views/common/style.h"

namespace kvale {

namespace {

constexpr int insetX = 6;
constexpr int insetY = 12;
constexpr int gap = 8;
constexpr int chevronPx = 14;
// sizeHint measures this same word, and paintEvent draws it, so both use one constant.
const QString word = QStringLiteral("TRADES");

QFont stripFont() {
    QFont font = style::sansFont(10);
    font.setLetterSpacing(QFont::AbsoluteSpacing, 1.0);  // 0.1 em of 10 pixels
    return font;
}

}  // namespace

TradeStrip::TradeStrip(QWidget* parent) : QAbstractButton(parent) {
    setToolTip(QStringLiteral("Show trade panel"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover, true);
    // The width is fixed to the hint, and the strip takes whatever height it is given.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

QSize TradeStrip::sizeHint() const {
    const QFontMetricsF metrics(stripFont());
    // Turned a quarter, the line height becomes the text's width on screen.
    const double lineWidth = 10 * style::lineHeight;
    // Content width is the larger of the chevron and the turned line. The height stacks the top
    // and bottom insets (24), the chevron (14), the gap (8) and the word's advance.
    const int content = static_cast<int>(std::ceil(std::max<double>(chevronPx, lineWidth)));
    const int height =
        insetY * 2 + chevronPx + gap + static_cast<int>(std::ceil(metrics.horizontalAdvance(word)));
    // The extra 1 is the border column painted at x = 0.
    return {content + insetX * 2 + 1, height};
}

void TradeStrip::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void TradeStrip::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void TradeStrip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Hovering swaps the panel background for the button fill.
    painter.fillRect(rect(), hovered_ ? style::buttonFill : style::panelBg);
    painter.fillRect(QRect(0, 0, 1, height()), style::border);

    // Centre of the area to the right of the border column.
    const double centreX = 1 + (width() - 1) / 2.0;
    paintIcon(painter, Icon::ChevronRight,
              QRectF(centreX - chevronPx / 2.0, insetY, chevronPx, chevronPx), style::accent);

    painter.setFont(stripFont());
    painter.setPen(style::accent);
    const double lineWidth = 10 * style::lineHeight;
    // After a quarter turn clockwise, the local y axis points left on screen. Starting half a line
    // right of centre therefore centres the lineWidth-tall text box on centreX.
    painter.translate(centreX + lineWidth / 2, insetY + chevronPx + gap);
    painter.rotate(90);  // a quarter turn clockwise: the word reads top to bottom
    const QFontMetricsF metrics(painter.font());
    painter.drawText(QRectF(0, 0, metrics.horizontalAdvance(word) + 2, lineWidth),
                     Qt::AlignLeft | Qt::AlignVCenter, word);
}

}  // namespace kvale
