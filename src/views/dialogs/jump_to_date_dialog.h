// The jump-to-date dialog: a UTC date and time, limited to the series, then a jump.
#pragma once

#include <QCalendarWidget>
#include <QPointer>

#include <cstdint>
#include <optional>

#include "core/data/candle.h"
#include "views/dialogs/dialog_frame.h"

class QLabel;
class QLineEdit;

namespace kvale {

class FilledButton;

/// Opens with `proposed` (whole minutes, UTC; the middle of the series when absent) and
/// jumps to the bar at or after the time typed, limited to the first … last bar.
class JumpToDateDialog : public DialogFrame {
    Q_OBJECT
public:
    explicit JumpToDateDialog(SeriesPtr candles, Timeframe tf, QWidget* parent = nullptr,
                              std::optional<std::int64_t> proposed = std::nullopt);

    /// "YYYY-MM-DDTHH:MM" of a time, UTC.
    static QString fieldText(std::int64_t time);
    /// Reads "YYYY-MM-DDTHH:MM" (seconds, and a fraction, taken too) as UTC seconds.
    static std::optional<std::int64_t> readFieldText(const QString& text);

    QLineEdit* field() const { return field_; }
    QLabel* rangeLabel() const { return range_; }
    FilledButton* jumpButton() const { return jump_; }
    FilledButton* cancelButton() const { return cancel_; }
    /// The date picker the field's calendar button opened, while it is open.
    QCalendarWidget* picker() const { return picker_; }

signals:
    /// The time to jump to, already limited to the series.
    void jumpRequested(std::int64_t time);

private:
    void onJump();
    void openPicker();

    SeriesPtr candles_;
    QLineEdit* field_ = nullptr;
    QPointer<QCalendarWidget> picker_;
    QLabel* range_ = nullptr;
    FilledButton* jump_ = nullptr;
    FilledButton* cancel_ = nullptr;
};

}  // namespace kvale
