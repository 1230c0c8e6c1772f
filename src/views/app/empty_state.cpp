#include "views/app/empty_state.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "views/common/style.h"

#include <algorithm>
#include <cmath>

namespace kvale {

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

    auto* text = new QLabel(
        QStringLiteral("Import a historical OHLC CSV file to start replaying and backtesting."),
        this);
    text->setFont(style::sansFont(14));
    text->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    text->setAlignment(Qt::AlignHCenter);
    text->setWordWrap(true);
    // A wrapped label in a centring layout would shrink to its first word; at most
    // 448 pixels, it is given the width its text needs up to that.
    const int textWidth = std::min(
        448,
        static_cast<int>(std::ceil(QFontMetricsF(text->font()).horizontalAdvance(text->text()))));
    text->setFixedSize(textWidth, text->heightForWidth(textWidth));

    auto* block = new QVBoxLayout;
    block->setSpacing(8);
    block->addWidget(heading, 0, Qt::AlignHCenter);
    block->addWidget(text, 0, Qt::AlignHCenter);
    outer->addLayout(block);

    import_ = new QPushButton(QStringLiteral("Import CSV File"), this);
    import_->setFont(style::sansFont(14, QFont::Medium));
    import_->setCursor(Qt::PointingHandCursor);
    import_->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:%2;border:none;border-radius:4px;"
                       "padding:10px 20px}"
                       "QPushButton:hover{background:%3}")
            .arg(style::hex(style::accent), style::hex(style::black),
                 style::hex(style::accentHover)));
    connect(import_, &QPushButton::clicked, this, &EmptyState::importRequested);
    outer->addWidget(import_, 0, Qt::AlignHCenter);

    auto* note = new QLabel(
        QStringLiteral(
            "Supported columns: timestamp/time/date/datetime, open, high, low, close, volume"),
        this);
    note->setFont(style::sansFont(12));
    note->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textFaint)));
    note->setAlignment(Qt::AlignHCenter);
    note->setContentsMargins(0, 8, 0, 0);
    outer->addWidget(note, 0, Qt::AlignHCenter);

    outer->addStretch(1);
}

}  // namespace kvale
