#pragma once
// The chart area of the main window: a tab per open chart (at most five), each with its chart
// window. Opens charts (reusing a tab that shows the same product and period), switches the
// active chart's period, passes every tick to every tab, keeps the indicator library that all
// charts share ("Chart.ind") and runs its configuration window.

#include <QTabWidget>
#include <functional>

#include "chart/DrawingStore.h"
#include "chart/StockChart.h"
#include "chart/TradeLines.h"
#include "formula/Indicators.h"
#include "formula/TextLookup.h"

namespace corvane {

struct TTickRecord;

// A tab page with its chart window; remembers the product (empty for an empty tab) and the
// period in minutes.
class TKvChartTabSheet : public QWidget {
    Q_OBJECT
public:
    explicit TKvChartTabSheet(QWidget* parent = nullptr);
    TfrmStockChart* Chart() const { return chart_; }
    QString Symbol;
    int Period = 30;
    // False when this is the manager's only tab (the last tab stays).
    bool CloseQuery() const;

private:
    TfrmStockChart* chart_ = nullptr;
};

class TKvChartXMng : public QTabWidget {
    Q_OBJECT
public:
    static constexpr int kMaxTabs = 5;

    // folder: where "Chart.ind", "chartind.dat" and the drawing objects ("drawings.json")
    // are; empty for the user's files where core/UserFiles.h puts them.
    explicit TKvChartXMng(QWidget* parent = nullptr, const QString& folder = QString());
    ~TKvChartXMng() override;

    // Adds the first, empty tab (period 30) and makes it active.
    void CreateFirstTab();
    // Opens a chart, or activates the tab that shows the product at that period; null when
    // five tabs are open.
    TfrmStockChart* OpenChart(const QString& name, const QString& symbol, int period, int digits,
                              const QString& dataSymbol);
    void SetActivePeriod(int minutes);
    TfrmStockChart* ActiveChart() const;
    TKvChartTabSheet* Sheet(int index) const;
    // Gives every open chart the name nameOf returns for its product (title and tab).
    void RenameProducts(const std::function<QString(const QString& symbol)>& nameOf);
    void UpdateTick(const TTickRecord& tick);
    // The configuration window; when confirmed the library is saved and OnLibraryChanged
    // raised. True when confirmed.
    bool ConfigureIndicators();
    // Closes a tab (not the last one).
    bool CloseTab(int index);

    // The indicator library ("Chart.ind"; the shipped copy when the file is missing or cannot
    // be read: the user's own file is then moved aside, and the user told, before the library
    // is saved in its place).
    TIndicators& Indicators() { return library_; }
    // Indicator names of the chart template "chartind.dat" (bad lines are skipped and
    // logged); "MA" when the file is missing or has no usable line.
    QStringList TemplateIndicators() const;
    QString Folder() const { return folder_; }
    // The drawing objects of every product, shared by the charts and kept in the folder.
    TDrawingStore& Drawings() { return drawings_; }

    // Whether the charts show the account's order lines (the charts' pop-up turns them on and
    // off for every chart; remembered in the folder's "tradelines.ini").
    bool ShowTradeLines() const { return showTradeLines_; }
    void SetShowTradeLines(bool on);

    // Settings given by the main window.
    QString Host;
    int Port = 0;
    TProxySettings Proxy;
    int TimeZone = 8;
    bool DebugMode = false;  // titles, groups and formulas may be edited
    TTickContainer* Ticks = nullptr;
    TTextLookup TextLookup;

Q_SIGNALS:
    // The events of every chart in the tabs, with the chart that raised them.
    void OnTrade(TfrmStockChart* chart, const QString& symbol, bool sell);
    void OnBarHint(TfrmStockChart* chart, const QString& symbol, double open, double high,
                   double low, double close, const QDateTime& time);
    // The order lines of a chart: a line dropped at a new price, a double-clicked line, the
    // price alert asked for from the pop-up at a price.
    void OnLineMoved(TfrmStockChart* chart, const TChartLine& line, double price);
    void OnLineDoubleClicked(TfrmStockChart* chart, const TChartLine& line);
    void OnAlertRequested(TfrmStockChart* chart, double price);
    // A new chart window came (its lines are empty until the main window fills them).
    void OnChartCreated(TfrmStockChart* chart);
    // Another chart is in front, or the chart in front changed its period (whatever changed
    // it): the period bar shows this period.
    void OnActiveChartChanged(TfrmStockChart* chart, const QString& name, int period);
    // The library was changed in the configuration window (indicators added, removed or
    // edited): every chart fills its indicator menus again and rebuilds its indicators.
    void OnLibraryChanged();

private:
    void LoadIndicators();
    TKvChartTabSheet* NewSheet();
    void UpdateCloseButtons();
    void ActiveChanged();

    QString folder_;
    bool showTradeLines_ = true;
    bool ownFolder_ = false;  // a folder given by the caller holds every file
    TIndicators library_;
    bool keepLibraryFile_ = false;  // the user's unreadable library could not be moved aside
    TDrawingStore drawings_;
};

}  // namespace corvane
