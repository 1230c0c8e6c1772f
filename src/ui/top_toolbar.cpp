/*
 * Builds the bar across the top of the window: a fixed-size product mark on the left, then the
 * "Import CSV" button, then a stretch, all over the panel background with a one-pixel line along
 * the bottom. The button's click is forwarded as importRequested, and the bar keeps no other
 * state.
 */
#include "ui/top_toolbar.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>

#include "ui/icons.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace kvale {

namespace {

/// The activity icon and "K-Vale", the "K" bright and the rest in the accent colour.
class ProductMark : public QWidget {
public:
    explicit ProductMark(QWidget* parent) : QWidget(parent) { setFixedSize(sizeHint()); }

    // The width is the 20-pixel icon, an 8-pixel gap, the text's width, 12 pixels of padding and
    // the 1-pixel divider, rounded up so the text is never cut. The height of 40 equals the
    // content height the toolbar's margins leave: 57 − 8 − 9.
    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        const double w = 20 + 8 + metrics.horizontalAdvance(QStringLiteral("K-Vale")) + 12 + 1;
        return {static_cast<int>(std::ceil(w)), 40};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing, true);
        paintIcon(painter, Icon::Activity, QRectF(0, (height() - 20) / 2.0, 20, 20), style::accent);
        painter.setFont(font());
        const QFontMetricsF metrics(font());
        double x = 28;
        const QString first = QStringLiteral("K");
        const QString rest = QStringLiteral("-Vale");
        painter.setPen(style::textBright);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter, first);
        // The accent part starts where the bright "K" ends, measured with the same letter-spaced
        // font that draws it.
        x += metrics.horizontalAdvance(first);
        painter.setPen(style::accent);
        painter.drawText(QRectF(x, 0, 100, height()), Qt::AlignLeft | Qt::AlignVCenter, rest);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), style::border);
    }

    QFont font() const {
        QFont f = style::sansFont(14, QFont::DemiBold);
        f.setLetterSpacing(QFont::AbsoluteSpacing, 14 * 0.025);
        return f;
    }
};

}  // namespace

TopToolbar::TopToolbar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(barHeight);
    // An ignored width lets the window become narrower than the row's natural width.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    auto* row = new QHBoxLayout(this);
    // The bottom margin is one pixel more than the top because the last pixel row holds the line
    // that paintEvent draws.
    row->setContentsMargins(12, 8, 12, 9);
    row->setSpacing(8);

    row->addWidget(new ProductMark(this));

    FilledButton::Look look;
    look.background = style::buttonFill;
    look.backgroundHover = style::buttonHover;
    look.text = style::textBody;
    import_ = new FilledButton(Icon::Upload, QStringLiteral("Import CSV"), look, this);
    connect(import_, &QAbstractButton::clicked, this, &TopToolbar::importRequested);
    row->addWidget(import_);
    row->addStretch(1);
}

void TopToolbar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), style::panelBg);
    painter.fillRect(QRect(0, height() - 1, width(), 1), style::border);
}

}  // namespace kvale
