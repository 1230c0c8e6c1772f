#include "views/dialogs/jump_to_date_dialog.h"

#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QTextCharFormat>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "core/data/civil_time.h"
#include "core/data/format.h"
#include "views/common/icons.h"
#include "views/common/style.h"
#include "views/common/widgets.h"

namespace kvale {

namespace {

QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// Reads exactly `count` ASCII digits at `pos`.
std::optional<int> digitsAt(const QString& text, qsizetype pos, int count) {
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const QChar c = text[pos + i];
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    return value;
}

// The picker's calendar. Qt paints the days of the neighbouring months in its own
// disabled colour, over any format a date is given, so days outside the data would
// look the same there as days inside it: they are painted here, faint, whichever
// month they belong to.
class DataCalendar : public QCalendarWidget {
public:
    DataCalendar(QDate first, QDate last, QWidget* parent)
        : QCalendarWidget(parent), first_(first), last_(last) {}

protected:
    void paintCell(QPainter* painter, const QRect& rect, QDate date) const override {
        if (date >= first_ && date <= last_) {
            QCalendarWidget::paintCell(painter, rect, date);
            return;
        }
        painter->save();
        painter->fillRect(rect, palette().color(QPalette::Window));
        painter->setPen(style::textFaint);
        painter->setFont(font());
        painter->drawText(rect, Qt::AlignCenter, QString::number(date.day()));
        painter->restore();
    }

private:
    QDate first_;
    QDate last_;
};

}  // namespace

QString JumpToDateDialog::fieldText(std::int64_t time) {
    const CivilTime c = civilFromSeconds(time);
    return QStringLiteral("%1-%2-%3T%4:%5")
        .arg(QString::number(c.year).rightJustified(4, QLatin1Char('0')), twoDigits(c.month),
             twoDigits(c.day), twoDigits(c.hour), twoDigits(c.minute));
}

std::optional<std::int64_t> JumpToDateDialog::readFieldText(const QString& raw) {
    const QString text = raw.trimmed();
    const auto year = digitsAt(text, 0, 4);
    const auto month = digitsAt(text, 5, 2);
    const auto day = digitsAt(text, 8, 2);
    const auto hour = digitsAt(text, 11, 2);
    const auto minute = digitsAt(text, 14, 2);
    if (!year || !month || !day || !hour || !minute || text.size() < 16 ||
        text[4] != QLatin1Char('-') || text[7] != QLatin1Char('-') ||
        (text[10] != QLatin1Char('T') && text[10] != QLatin1Char(' ')) ||
        text[13] != QLatin1Char(':')) {
        return std::nullopt;
    }
    int second = 0;
    qsizetype pos = 16;
    if (pos < text.size()) {
        const auto s = digitsAt(text, pos + 1, 2);
        if (text[pos] != QLatin1Char(':') || !s) {
            return std::nullopt;
        }
        second = *s;
        pos += 3;
        if (pos < text.size()) {
            // A fraction of a second is dropped.
            if (text[pos] != QLatin1Char('.') || pos + 1 >= text.size()) {
                return std::nullopt;
            }
            for (qsizetype i = pos + 1; i < text.size(); ++i) {
                if (!text[i].isDigit()) {
                    return std::nullopt;
                }
            }
        }
    }
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    // A day past the month's end would roll into the next month; the field never
    // offers one, so it is refused rather than guessed.
    const std::int64_t days = daysFromCivil(*year, *month, *day);
    if (civilFromSeconds(days * 86400).day != *day) {
        return std::nullopt;
    }
    return days * 86400 + *hour * 3600 + *minute * 60 + second;
}

JumpToDateDialog::JumpToDateDialog(SeriesPtr candles, Timeframe tf, QWidget* parent,
                                   std::optional<std::int64_t> proposed)
    : DialogFrame(Icon::Calendar, QStringLiteral("Jump to Date"), 384, parent),
      candles_(std::move(candles)) {
    auto* body = bodyLayout();
    body->setSpacing(12);
    const bool any = candles_ && !candles_->empty();
    const std::int64_t first = any ? candles_->front().time : 0;
    const std::int64_t last = any ? candles_->back().time : 0;

    auto* fieldBlock = new QVBoxLayout;
    fieldBlock->setSpacing(4);
    auto* label = new QLabel(QStringLiteral("Date & Time (UTC)"), this);
    label->setFont(style::sansFont(12));
    label->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    fieldBlock->addWidget(label);
    field_ = new QLineEdit(this);
    field_->setFont(style::monoFont(14));
    field_->setPlaceholderText(QStringLiteral("YYYY-MM-DDTHH:MM"));
    styleInputField(field_);
    // The replay time when given, else the midpoint of the series (the half second of an
    // odd sum dropped); whole minutes either way.
    const std::int64_t start = proposed ? *proposed : floorDiv(first + last, 2);
    field_->setText(fieldText(start - floorMod(start, 60)));
    // The picker: a calendar for the date; the time of day stays as typed.
    QAction* pick = field_->addAction(makeIcon(Icon::Calendar, style::textDim, 16),
                                      QLineEdit::TrailingPosition);
    pick->setToolTip(QStringLiteral("Pick a date"));
    connect(pick, &QAction::triggered, this, &JumpToDateDialog::openPicker);
    fieldBlock->addWidget(field_);
    body->addLayout(fieldBlock);

    range_ = new QLabel(this);
    range_->setFont(style::sansFont(12));
    range_->setStyleSheet(QStringLiteral("color:%1").arg(style::hex(style::textDim)));
    // Over more than one day, times alone would not say where the range starts and ends.
    const bool days = isIntraday(tf) && floorDiv(first, 86400) != floorDiv(last, 86400);
    const auto end = [&](std::int64_t t) {
        return QString::fromStdString(days ? formatDateTimeLabel(t, tf, true)
                                           : formatTimeLabel(t, tf));
    };
    range_->setText(QStringLiteral("Valid range: ") + end(first) + QStringLiteral(" — ") +
                    end(last));
    body->addWidget(range_);

    cancel_ = addSecondaryButton(QStringLiteral("Cancel"));
    connect(cancel_, &QAbstractButton::clicked, this, &DialogFrame::closeRequested);
    jump_ = addPrimaryButton(QStringLiteral("Jump"));
    connect(jump_, &QAbstractButton::clicked, this, &JumpToDateDialog::onJump);

    // Without bars there is nothing to jump to: the dialog shows nothing at all.
    setVisible(any);
}

void JumpToDateDialog::openPicker() {
    if (!candles_ || candles_->empty()) {
        return;
    }
    const auto dateOf = [](std::int64_t time) {
        const CivilTime c = civilFromSeconds(time);
        return QDate(static_cast<int>(c.year), c.month, c.day);
    };
    const QDate first = dateOf(candles_->front().time);
    const QDate last = dateOf(candles_->back().time);
    auto* calendar = new DataCalendar(first, last, this);
    picker_ = calendar;
    calendar->setWindowFlags(Qt::Popup);
    calendar->setAttribute(Qt::WA_DeleteOnClose);
    calendar->setDateRange(first, last);
    // Days without data are greyed on every page shown, so that they do not look like
    // days the jump can land on (the calendar already refuses them).
    const auto greyOutside = [calendar, first, last](int year, int month) {
        QTextCharFormat faint;
        faint.setForeground(style::textFaint);
        const QDate start = QDate(year, month, 1).addDays(-7);
        for (QDate d = start; d < start.addDays(7 * 7); d = d.addDays(1)) {
            calendar->setDateTextFormat(d, d < first || d > last ? faint : QTextCharFormat());
        }
    };
    connect(calendar, &QCalendarWidget::currentPageChanged, calendar, greyOutside);
    if (const auto current = readFieldText(field_->text())) {
        calendar->setSelectedDate(dateOf(*current));
    }
    connect(calendar, &QCalendarWidget::clicked, this, [this, calendar](QDate date) {
        const auto current = readFieldText(field_->text());
        const QString time = current ? fieldText(*current).mid(11, 5) : QStringLiteral("00:00");
        field_->setText(date.toString(QStringLiteral("yyyy-MM-dd")) + QLatin1Char('T') + time);
        calendar->close();
    });
    greyOutside(calendar->yearShown(), calendar->monthShown());
    // Above the field, so that the dialog's buttons below stay in view; below it only
    // when the screen has no room above.
    const QSize size = calendar->sizeHint();
    QPoint at = field_->mapToGlobal(QPoint(0, -size.height() - 4));
    if (const QScreen* screen = field_->screen();
        screen != nullptr && at.y() < screen->availableGeometry().top()) {
        at = field_->mapToGlobal(QPoint(0, field_->height() + 4));
    }
    calendar->move(at);
    calendar->show();
}

void JumpToDateDialog::onJump() {
    if (!candles_ || candles_->empty()) {
        return;
    }
    const auto time = readFieldText(field_->text());
    if (!time) {
        return;
    }
    emit jumpRequested(std::clamp(*time, candles_->front().time, candles_->back().time));
    emit closeRequested();
}

}  // namespace kvale
