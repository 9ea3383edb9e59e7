#pragma once
// Trading from the charts: fills every chart's order lines from the account's positions and
// pending orders (the same pushes that update the grids), and answers the lines' gestures. A
// stop-loss, take-profit or pending-price line dropped at a new price is checked as the order
// windows check it, confirmed by the user and sent as one modify request; a refusal or a
// failure says why and the line goes back to where the account has it. A double-click on a
// position line opens its close window. An account that may not trade sees the lines but
// cannot move them.

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "chart/TradeLines.h"

class QWidget;

namespace corvane {

class TAppDM;
class TCustBillItem;
class TKvChartXMng;
class TfrmStockChart;
class TPriceAlertWatch;

class TChartTrading : public QObject {
    Q_OBJECT
public:
    // window: the owner of the questions and messages.
    TChartTrading(TAppDM& dm, TKvChartXMng& charts, QWidget* window);

    // Lines of every chart from the account, now.
    void Refresh();
    void RefreshChart(TfrmStockChart* chart);
    // Lines of the charts of one product.
    void RefreshSymbol(const QString& symbol);
    // The lines of one product (draggable when the account may trade).
    std::vector<TChartLine> LinesOf(const QString& symbol) const;

    // What a drop of a line at a price asks for: the modify request, or false with the reason
    // to show (empty when there is nothing to do: the line is not a bill's any more).
    bool PrepareMove(const TChartLine& line, double price, TCustBillItem& request,
                     QString& refusal) const;
    // Handles a dropped line: check, question, one request. True when the request went out
    // (an alert's line: when the alert moved). The outcome comes later: the lines follow the
    // account, and a refusal or a request without an answer is told on behalf of chart (the
    // chart the line was dropped on; null: of the charts in general), so a chart closed
    // meanwhile tells nothing.
    bool MoveLine(const TChartLine& line, double price, TfrmStockChart* chart = nullptr);
    // A modify request of a drop is out: further drops are refused until its outcome is known.
    bool Busy() const { return busy_; }
    // The price alerts shown as dashed lines (they may be dragged by every account).
    void SetAlerts(TPriceAlertWatch* watch);
    // Opens the close window of a position (the main window's).
    std::function<void(const QString& billId)> ShowClose;

private:
    QString T(const char* key, const char* def) const;
    bool CanTrade() const;

    TAppDM& dm_;
    QPointer<TKvChartXMng> charts_;
    QPointer<QWidget> window_;
    QPointer<TPriceAlertWatch> alerts_;
    bool busy_ = false;  // a modify request is out: further drops wait for its outcome
};

}  // namespace corvane
