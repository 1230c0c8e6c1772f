// The narrow strip shown in place of the hidden trade panel.
#pragma once

#include <QAbstractButton>

namespace kvale {

/// A chevron and the word "TRADES" written top to bottom; a click shows the panel.
class TradeStrip : public QAbstractButton {
    Q_OBJECT
public:
    explicit TradeStrip(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool hovered_ = false;
};

}  // namespace kvale
