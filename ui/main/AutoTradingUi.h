#pragma once
// The main window's automated trading: the engine (auto/AutoTrader.h), the chart pop-up item
// "自动交易…" with its settings dialog, the master switch on the tool bar (and its key), the
// lower tab "自动交易" with the journal, and the mark in the tabs of the charts that trade.
// The main window owns it, and through it the engine: the engine lives as long as the window
// that shows its charts, and the data module it trades through outlives both.

#include <QObject>
#include <QString>

#include <functional>

class QAction;
class QDialog;
class QTabWidget;
class QTableWidget;
class QToolBar;
class QWidget;

namespace corvane {

class TAppDM;
class TAutoTrader;
class TKvChartXMng;
class TfrmStockChart;
struct TAutoJournalLine;

class TAutoTradingUi : public QObject {
    Q_OBJECT
public:
    TAutoTradingUi(TAppDM& dm, TKvChartXMng& charts, QTabWidget& lowerTabs, QToolBar& toolBar,
                   QWidget* window);

    TAutoTrader& Engine() { return *engine_; }
    QAction* MasterAction() const { return master_; }
    QTableWidget* JournalGrid() const { return grid_; }
    // The key of a chart's automation: product and period.
    static QString ChartKey(const TfrmStockChart& chart);

    // Asks whether a live account may trade automatically (tests answer it); true for yes.
    std::function<bool(const QString& account)> ConfirmLive;
    // Runs the settings dialog instead of exec() (tests answer it); true for OK.
    std::function<bool(QDialog&)> DialogRunner;

    // The settings dialog of a chart: starts, changes or stops its automation.
    void OpenSettings(TfrmStockChart* chart);

private:
    QString T(const char* key, const char* def) const;
    void AddChart(TfrmStockChart* chart);
    void BarUpdate(TfrmStockChart* chart, bool isNew);
    void MasterToggled(bool on);
    void AddJournalLine(const TAutoJournalLine& line);
    void UpdateTitles();

    TAppDM& dm_;
    TKvChartXMng& charts_;
    QWidget* window_;
    TAutoTrader* engine_ = nullptr;
    QAction* master_ = nullptr;
    QTableWidget* grid_ = nullptr;
};

}  // namespace corvane
