// One replay step as the trade panel sees it: a new current price with 1,000 trades in
// the list (every Close caption changes), until the visible panel is painted.
#include <benchmark/benchmark.h>

#include <QApplication>

#include "bench_widgets_main.h"
#include "views/trading/trade_panel.h"

namespace {

using namespace kvale;

TradeList thousandTrades() {
    auto list = std::make_shared<std::vector<Trade>>();
    for (int i = 0; i < 1000; ++i) {
        Trade t;
        t.id = "t_" + std::to_string(i);
        t.side = i % 2 ? TradeSide::Long : TradeSide::Short;
        t.orderType = i % 3 ? OrderType::Market : OrderType::Limit;
        t.status = i % 5 == 0 ? TradeStatus::ClosedTp
                   : i % 3    ? TradeStatus::Open
                              : TradeStatus::Pending;
        t.entryPrice = 2000 + i * 0.25;
        t.stopLoss = t.entryPrice - 5;
        t.takeProfit = t.entryPrice + 10;
        if (t.status == TradeStatus::ClosedTp) {
            t.exitPrice = *t.takeProfit;
            t.pnl = 10;
        }
        list->push_back(t);
    }
    return list;
}

void BM_PanelReplayStep(benchmark::State& state) {
    TradePanel panel(TradePanelCallbacks{});
    panel.resize(TradePanel::panelWidth, 843);
    panel.show();
    const TradeList trades = thousandTrades();
    double price = 2000;
    std::int64_t time = 1709632800;
    panel.setInputs(trades, price, time);
    QApplication::processEvents();
    for (auto _ : state) {
        price += 0.01;
        time += 60;
        panel.setInputs(trades, price, time);
        panel.repaint();
    }
}
BENCHMARK(BM_PanelReplayStep)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // Offscreen even on a display: the panel's own painting is what is measured.
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    return kvale::bench::runWidgetBenchmarks(argc, argv);
}
