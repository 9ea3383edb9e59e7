#pragma once
// A chart window: one bar series container and one chart control joined together. It asks
// the chart-data server for the history of one product at one period, loads the bars into
// the chart, follows the ticks and reports the bar under the mouse and trade requests.

#include <QDateTime>
#include <QWidget>

#include "chart/ChartDataContainer.h"
#include "chart/GP.h"
#include "net/ProxySettings.h"

namespace corvane {

class TTickContainer;
class TfrmStockChart;
class TChartSignalTester;
class TTradeLines;

class TfrmStockChart : public QWidget {
    Q_OBJECT
public:
    explicit TfrmStockChart(QWidget* parent = nullptr);
    ~TfrmStockChart() override;

    // Tab label and chart period of a number of minutes ("" and the 30-minute period for
    // numbers outside the table).
    static QString PeriodLabel(int minutes);
    static TWeekStyle PeriodStyle(int minutes);

    // Requests the history of the product at the period and returns at once; the chart
    // fills when it arrives (the connection, when needed, is made in the background). Another
    // product or period empties the chart at once and shows that it is loading.
    void LoadChart(const QString& name, const QString& symbol, int period, int digits,
                   const QString& dataSymbol);
    // Loads the same product at another period. The present period asks for its history
    // again at once while its answer is still awaited (after a time-out, say); otherwise
    // nothing.
    void SetPeriod(int minutes);
    // "name,label" of the tab.
    QString Caption() const;

    bool AddIndicator(const QString& name, bool rebuild);
    void RebuildIndicators();
    void ZoomIn();
    void ZoomOut();
    void SetShowCursor(bool on);
    void ShowObjectList();
    void StartDrawing(int kind, std::uint32_t colour);
    void SetBarStyle(TKStyple style);
    // A trade request from the chart: forwarded as OnTrade when the history is loaded.
    void TradeRequest(const QString& symbol, bool sell);

    TGP* Chart = nullptr;
    // The signal tester of the chart's indicators (menu items, trade marks, report, sweeps).
    TChartSignalTester* SignalTests = nullptr;
    // The account's order lines and price alerts over the price pane.
    TTradeLines* TradeLines = nullptr;
    TChartDataContainer& Container() { return container_; }
    bool Loaded() const { return loaded_; }
    QString DisplayName() const { return name_; }
    // Shows the product under another name (its code or its name) in the title and caption.
    void SetDisplayName(const QString& name);
    QString Symbol() const { return symbol_; }
    QString DataSymbol() const { return dataSymbol_; }
    int Period() const { return period_; }
    int Digits() const { return digits_; }

    // Settings given by the manager.
    int TimeZone = 8;
    TTickContainer* Ticks = nullptr;
    void SetConnection(const QString& host, int port, const TProxySettings& proxy);

Q_SIGNALS:
    // A trade request for the product and side (true: sell).
    void OnTrade(const QString& symbol, bool sell);
    // The bar under the mouse.
    void OnBarHint(const QString& symbol, double open, double high, double low, double close,
                   const QDateTime& time);
    // The chart shows another period from now on (raised by LoadChart and SetPeriod, whoever
    // called them).
    void PeriodChanged(int minutes);

private:
    void DataLoaded();
    void ShowLoading();

    TChartDataContainer container_;
    bool loaded_ = false;
    QString name_, symbol_, dataSymbol_;
    int period_ = 30;
    int digits_ = 4;
};

}  // namespace corvane
