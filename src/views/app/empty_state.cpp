/*
 * Builds the placeholder the chart area shows before data exists. From top to bottom it holds a
 * heading, a wrapped explanation, the import button, a note on accepted columns and a hidden line
 * about kept work, centred between two equal stretches. The button's click is forwarded as
 * importRequested, setKeptWork shows or hides the last line, and keptWorkText reads it back.
 */
#include "views/app/empty_state.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/common/style.h"

#include <algorithm>
#include <cmath>

namespace kvale {

namespace {

// Rounded to whole pixels: 14 gives 21 and 12 gives 18.
int lineHeight(int fontPx) {
    return static_cast<int>(std::lround(fontPx * 1.5));
}

}  // namespace

EmptyState::EmptyState(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(16);
    outer->addStretch(1);

    auto* heading = new QLabel(QStringLiteral("No data loaded"), this);
    heading->setFont(style::sansFont(24, QFont::DemiBold));
    heading->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBody)));
    heading->setAlignment(Qt::AlignHCenter);
    heading->setFixedHeight(36);

    // Lines of text are 1.5 times their font size apart. A label leaves that to the
    // font, so the paragraph is rich text with its line height in pixels.
    const QString paragraph =
        QStringLiteral("Import a historical OHLC CSV file to start replaying and backtesting.");
    auto* text = new QLabel(QStringLiteral("<p style=\"margin:0;line-height:%1px\">%2</p>")
                                .arg(lineHeight(14))
                                .arg(paragraph),
                            this);
    text->setTextFormat(Qt::RichText);
    text->setFont(style::sansFont(14));
    text->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    // A wrapped label in a centring layout would shrink to its first word; at most
    // 448 pixels, it is given the width its text needs up to that.
    const int textWidth = std::min(
        448, static_cast<int>(std::ceil(QFontMetricsF(text->font()).horizontalAdvance(paragraph))));
    // The height comes from the label itself for that width, so a paragraph wider than 448 pixels
    // wraps onto as many lines as it needs and none are cut.
    text->setFixedSize(textWidth, text->heightForWidth(textWidth));

    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(heading, 0, Qt::AlignHCenter);
    block->addWidget(text, 0, Qt::AlignHCenter);
    outer->addLayout(block);

    import_ = new QPushButton(QStringLiteral("Import CSV File"), this);
    import_->setFont(style::sansFont(14, QFont::Medium));
    import_->setCursor(Qt::PointingHandCursor);
    // The three colours fill %1 to %3. The last arg then fills both %4 placeholders with
    // lineHeight(14) = 21, so the equal minimum and maximum pin the text line to 21 pixels inside
    // the 10-pixel padding.
    import_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:4px;"
                       "padding:10px 20px;min-height:%4px;max-height:%4px}"
                       "QPushButton:hover{background:%3}")
            .arg(style::hex(style::accent), style::hex(style::black),
                 style::hex(style::accentHover))
            .arg(lineHeight(14)));
    connect(import_, &QPushButton::clicked, this, &EmptyState::importRequested);
    outer->addWidget(import_, 0, Qt::AlignHCenter);

    auto* note = new QLabel(
        QStringLiteral(
            "Supported columns: timestamp/time/date/datetime, open, high, low, close, volume"),
        this);
    note->setFont(style::sansFont(12));
    note->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textFaint)));
    note->setAlignment(Qt::AlignCenter);
    note->setContentsMargins(0, 8, 0, 0);
    // This is 8 pixels of top margin plus one 18-pixel line, 26 in all, so the margin does not eat
    // into the text.
    note->setFixedHeight(8 + lineHeight(12));
    outer->addWidget(note, 0, Qt::AlignHCenter);

    kept_ = new QLabel(this);
    kept_->setFont(style::sansFont(12));
    kept_->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textBody)));
    kept_->setAlignment(Qt::AlignCenter);
    kept_->setFixedHeight(lineHeight(12));
    // It stays hidden until setKeptWork has something to report.
    kept_->hide();
    outer->addWidget(kept_, 0, Qt::AlignHCenter);

    outer->addStretch(1);
}

void EmptyState::setKeptWork(std::size_t drawings, std::size_t trades) {
    // The singular is used only for exactly 1. Zero never reaches here, because both callers check
    // for more than 0 first.
    const auto count = [](std::size_t n, const char* one, const char* many) -> QString {
        return QString::number(n) + QLatin1Char(' ') + QLatin1String(n == 1 ? one : many);
    };
    QString what;
    if (drawings > 0) {
        what = count(drawings, "drawing", "drawings");
    }
    if (trades > 0) {
        what += (what.isEmpty() ? QString() : QStringLiteral(" and ")) +
                count(trades, "trade", "trades");
    }
    // When both counts are 0 the text is emptied as well as hidden, so keptWorkText returns an
    // empty string.
    if (what.isEmpty()) {
        kept_->clear();
        kept_->hide();
        return;
    }
    // The verb follows the total. 1 drawing and 0 trades gives "1 drawing is kept", while 1
    // drawing and 1 trade gives "1 drawing and 1 trade are kept".
    const bool one = drawings + trades == 1;
    kept_->setText(what + (one ? QStringLiteral(" is kept") : QStringLiteral(" are kept")) +
                   QStringLiteral("; import a file to see them"));
    kept_->show();
}

QString EmptyState::keptWorkText() const {
    return kept_->isHidden() ? QString() : kept_->text();
}

}  // namespace kvale
