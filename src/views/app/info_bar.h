// The one-line read-out under the chart.
#pragma once

#include <QRectF>
#include <QWidget>

#include <optional>
#include <string>

#include "core/chart/crosshair.h"
#include "core/data/candle.h"

namespace kvale {

/// Market, time, OHLC, volume and change of one bar, and the crosshair price;
/// without a bar, the no-data line.
class InfoBar : public QWidget {
    Q_OBJECT
public:
    explicit InfoBar(QWidget* parent = nullptr);

    /// Inputs; the bar repaints when any of them changes. Prices and the change show
    /// `priceDecimals` decimals (the percentage two).
    void setInputs(std::optional<Candle> candle, Timeframe tf, const std::string& instrument,
                   std::optional<CrosshairInfo> crosshair, int priceDecimals = 2);

    /// The texts of the items as painted, in order (for tests and accessibility).
    QStringList itemTexts() const;
    /// The items painted at the bar's width: when the line is short the volume gives
    /// way first, so that the change and the crosshair price stay.
    QStringList shownTexts() const;
    /// The colour of the change item.
    QColor changeColor() const;
    /// Whether the crosshair price is painted: only when it fits whole.
    bool crosshairShown() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Item {
        QString label;  // "O", "H", … painted dim before the value
        QString value;
        QColor color;
        bool semibold = false;
    };
    std::vector<Item> items() const;
    std::vector<Item> itemsThatFit() const;
    QString crosshairText() const;
    /// Where the crosshair price goes after items ending at x `itemsEnd`; none when
    /// there is no price or it would not fit whole.
    std::optional<QRectF> crosshairPlace(double itemsEnd) const;

    std::optional<Candle> candle_;
    Timeframe tf_ = Timeframe::M1;
    QString instrument_;
    std::optional<CrosshairInfo> crosshair_;
    int priceDecimals_ = 2;
};

}  // namespace kvale
