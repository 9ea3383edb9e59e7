#pragma once
// The trading screen: menus and tool bars, the quote area (list and tiles), the chart area,
// the lower area with the order, history, news and account grids, the status line with the
// account summary, the close question and the end of the program when the server ends the
// session. Widgets are private; tests find them by their object names.

#include <QDateTime>
#include <QFont>
#include <QMainWindow>

#include <functional>
#include <memory>
#include <vector>

#include "ui/dialogs/TradeType.h"

class QAction;
class QActionGroup;
class QComboBox;
class QDateEdit;
class QFrame;
class QLabel;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QTabWidget;
class QTimeEdit;
class QTimer;
class QToolBar;
class QToolButton;

namespace corvane {

class TAppDM;
class TAccountWindows;
class TCustomerItem;
class TTickSubscription;
class TKvRateGrid;
class TKvRatePanel;
class TKvOrderGridS;
class TKvPendOrderGridS;
class TKvHistOrderGrid;
class TKvAccountInfoGrid;
class TKvChartXMng;
class TfrmStockChart;
class TWorkspace;
class TPriceAlertWatch;
class TAlertsTab;
class TAutoTradingUi;
class TChartTrading;
class TOneClickTrading;
struct TTickRecord;

class TfrmExplorer : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmExplorer(TAppDM& dm, QWidget* parent = nullptr);
    ~TfrmExplorer() override;

    // The account summary of the status line (HTML), red while the risk rate is not 0 and
    // below forceSell + 20; empty without an account. The red and the grey are those that
    // read on the application's palette (light or dark style).
    // format: the template with seven "%s" (account, balance, equity, floating profit, usable
    // and used margin, risk rate); empty for the built-in one.
    // stale: the figures are not current (the connection is lost): greyed, never red.
    static QString StatusLineText(const TCustomerItem* customer, int forceSell,
                                  const QString& format = QString(), bool stale = false);
    // True from the loss of the connection until the first tick after it is back: prices and
    // account figures are shown greyed.
    bool Stale() const { return stale_; }
    // "%s (%s) %s(%s)": program name, account type, account number, customer name.
    QString TitleText() const;

    void UpdateTitle();
    void RefreshStatusLine();
    // The close question; true when the user confirmed.
    bool CloseQuery();
    void AccountRefresh();
    void AccountReport(bool activity);
    // Writes an error that escaped an event handler to the diagnostic log (the program's
    // error handler while the main window is open).
    static void ApplicationError(const QString& message);

    // The tick handler: the quote views, the charts, then the sell and buy buttons. The bill
    // grids, the account grid and the status line follow the data module's revaluation.
    void TickUpdate(const TTickRecord& tick);
    // Starts the query of the closed trades between the search bar's start and end; its
    // answer fills the history grid. False when the period is reversed (the user is told) or
    // a search is already on its way.
    bool SearchHistory();
    // Quote list (0) or tiles (1) in front.
    void SetProductListType(int index);
    // The product whose prices the sell and buy buttons show.
    QString ActiveSymbol() const { return activeSymbol_; }
    void SetActiveSymbol(const QString& symbol);
    QString SelectedSymbol() const { return selectedSymbol_; }
    QString SelectedSymbolName() const { return selectedSymbolName_; }
    QString SelectedBillId() const { return selectedBillId_; }

    // ---- Order dialogs (each one created, run and freed here) ----
    // New market order for a product that exists with State 1; the side is chosen in the
    // dialog. Nothing for an account that may not trade.
    void ShowMarketOrder(const QString& symbol, TTradeType type);
    // New pending order (sell stop preselected); also nothing while "DisablePendBill" is on.
    void ShowPendingOrder(const QString& symbol);
    // Close page or stop-loss/take-profit page of a position; nothing when the id is not a
    // position.
    void ShowCloseOrder(const QString& billId);
    void ShowStopLimit(const QString& billId);
    // The pending order window.
    void ShowPendView(const QString& billId);
    // The quote symbol and the bill that the trade actions use.
    void SetSelectedSymbol(const QString& symbol) { selectedSymbol_ = symbol; }
    void SetSelectedBill(const QString& billId) { selectedBillId_ = billId; }
    // Enables the trade actions by the account's right to trade and "DisablePendBill".
    void UpdateTradeActions();
    // A sell or buy of the product from the chart's buttons or the quote list's keys: sent at
    // once while one-click trading is on, else the market order window opens for that side.
    void QuickTrade(const QString& symbol, bool sell);
    TOneClickTrading* OneClick() const { return oneClick_; }

    // Ends the program when the server ends the session; the default leaves the event loop.
    std::function<void()> Terminate;

    // ---- Account dialogs, server messages, about window, fund pages, tools, news ----
    // Shows the broadcast window at the newest message when there are messages.
    void ShowBroadcast();
    // Starts the news thread of the news list.
    void StartNews();
    // The news list for the "市场新闻" tab (created once).
    QWidget* CreateNewsView(QWidget* parent);
    TAccountWindows* AccountWindows() const { return accountWindows_; }

    // ---- Charts ----
    TKvChartXMng* ChartManager() const { return chartMng_; }
    // Opens the chart of a product at 30 minutes (nothing for an unknown product, "USDX" and
    // "USDCNY").
    void OpenProductChart(const QString& symbol);
    // The account's price alerts and their lower tab.
    TPriceAlertWatch* PriceAlerts() const { return alertWatch_; }
    TAlertsTab* AlertsTab() const { return alertsTab_; }
    // The automated trading of the charts: engine, switch, settings and journal tab.
    TAutoTradingUi* AutoTrading() const { return autoTrading_; }

    // The bar hint: open, high, low and close with the digits, and the bar's time.
    static QString BarHintText(const QString& format, int digits, double open, double high,
                               double low, double close, const QDateTime& time);

    // ---- Workspace (ui/main/Workspace.h) ----
    // Writes the account's workspace; false when it could not be written.
    bool SaveWorkspace();
    // The products are named otherwise (by code or by name): every view that shows a
    // product's name shows the new one.
    void ProductNamesChanged();
    // Shows the window where the account's workspace left it; false when it holds no place
    // (the caller shows the window its own way).
    bool ShowAsSaved();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class TWorkspace;
    std::unique_ptr<TWorkspace> workspace_;
    bool shownOnce_ = false;

    // Binds the actions of the account dialogs, messages, about window, fund pages and tools
    // and puts the news list on its tab.
    void ConnectAccountWindows();
    TAccountWindows* accountWindows_ = nullptr;
    // The chart windows manager in the chart area, and the chart and period actions.
    void BuildChartArea();
    void BindChartActions();
    void ShowBarHint(TfrmStockChart* sender, const QString& symbol, double open, double high,
                     double low, double close, const QDateTime& time);
    void ActiveChartChanged(TfrmStockChart* chart, const QString& name, int period);
    void ShowPeriod(int minutes);
    TKvChartXMng* chartMng_ = nullptr;
    // Price alerts: the watch, the lower tab, the quote list's pop-up item and the charts'
    // alert lines.
    void BuildPriceAlerts(TChartTrading* chartTrading);
    TPriceAlertWatch* alertWatch_ = nullptr;
    TAlertsTab* alertsTab_ = nullptr;
    QAction* actPriceAlert = nullptr;
    TAutoTradingUi* autoTrading_ = nullptr;

    QAction* NewAction(const char* name, const QString& caption, bool reachable = false);
    void BuildActions();
    void BuildMenus();
    void BuildToolBars();
    void BuildRegions();
    void BuildQuoteArea();
    void BuildChartBar();
    void BuildLowerArea();
    void BuildHistorySearch();
    void BuildStatusLine();
    void BuildViews();
    void BuildQuoteViews();
    void BuildBillGrids();
    void BindSessionEvents();
    void IdleStep();
    void LoadTradeTexts();
    void LayoutToolBars();
    void UpdateTradeButtons(double bid, double ask, int digits);
    void AccountRevalued(const TTickRecord& tick);
    void SetStale(bool stale);
    void ScheduleAccountViews();
    void RefreshAccountViews();
    void OnSymbolSelected(const QString& symbol);
    void OnBillSelected(const QString& billId, const QString& sType);

    // Order routes: action handlers and the state they use.
    void BindOrderRoutes();
    bool CanTrade() const;
    bool PendingDisabled() const;
    QString OrderSymbol() const;
    void TradeClose();
    void TradeStopLimitDel();
    // The trailing-stop window of the selected position.
    void TradeTrailingStop();
    // What the positions grid shows beside a trailing position's stop ("" when it does not
    // trail).
    QString TrailingMark(const QString& billId) const;

    TAppDM& dm_;
    std::unique_ptr<TTickSubscription> tickFeed_;
    TOneClickTrading* oneClick_ = nullptr;

    // Actions.
    QAction* actAccountInfo = nullptr;
    QAction* actTrade_New = nullptr;
    QAction* actTradePend_New = nullptr;
    QAction* actTrade_Close = nullptr;
    QAction* actTrade_StopLimitDel = nullptr;
    QAction* actTrade_TrailingStop = nullptr;
    QAction* actTrade_Sell = nullptr;
    QAction* actTrade_Buy = nullptr;
    QAction* actChart = nullptr;
    QAction* actAccountPwd = nullptr;
    QAction* actAccountRefresh = nullptr;
    QAction* actSysMessages = nullptr;
    QAction* actSysExit = nullptr;
    QAction* actAccountRpt1 = nullptr;
    QAction* actAccountRpt2 = nullptr;
    QAction* actAccountRpt3 = nullptr;
    QAction* actSysAbout = nullptr;
    QAction* actChart_CrossHairs = nullptr;
    QAction* actChart_Remove = nullptr;
    QAction* actChart_Zoomin = nullptr;
    QAction* actChart_Zoomout = nullptr;
    QAction* actChart_Option = nullptr;
    QAction* miPay = nullptr;
    QAction* miPay2 = nullptr;
    QAction* miCalculator = nullptr;
    QAction* miNotepad = nullptr;
    std::vector<QAction*> periodActions_;   // data: the period in minutes
    std::vector<QAction*> drawingActions_;  // data: the kind of drawing
    std::vector<QAction*> styleActions_;    // data: the bar style
    std::vector<QToolBar*> toolBars_;
    QToolBar* tbPeriod = nullptr;
    QMenu* pmQuote = nullptr;
    QMenu* pmPositions = nullptr;

    // Status line.
    QFrame* pnStatus = nullptr;
    QLabel* lblAccountInfo = nullptr;
    // The length of the status text its label was sized for, and the font.
    qsizetype statusSizedLength_ = -1;
    QFont statusSizedFont_;
    QToolButton* btnAccountRefresh = nullptr;
    QLabel* lblConnection = nullptr;

    // Regions.
    QSplitter* spUpper = nullptr;
    QSplitter* spLower = nullptr;
    QFrame* pnQuote = nullptr;
    QStackedWidget* stQuote = nullptr;
    QComboBox* cmbProListType = nullptr;
    QLabel* lblQuoteHint = nullptr;
    QFrame* pnChart = nullptr;
    QLabel* lblChartArea = nullptr;  // until the chart area is built
    QLabel* lblBarHint = nullptr;
    QPushButton* btnSell = nullptr;
    QPushButton* btnBuy = nullptr;
    QTabWidget* pcBottom = nullptr;
    QWidget* tsPositions = nullptr;
    QWidget* tsPending = nullptr;
    QWidget* tsHistory = nullptr;
    QWidget* tsNews = nullptr;
    QLabel* lblNewsArea = nullptr;  // until the news list takes its place
    QWidget* tsAccount = nullptr;
    QDateEdit* dtHistStartDate = nullptr;
    QTimeEdit* dtHistStartTime = nullptr;
    QDateEdit* dtHistEndDate = nullptr;
    QTimeEdit* dtHistEndTime = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QTimer* Timer_IdleTimer = nullptr;
    QTimer* accountViewsTimer_ = nullptr;

    // Views.
    TKvRateGrid* rateGrid_ = nullptr;
    TKvRatePanel* ratePanel_ = nullptr;
    TKvOrderGridS* orderGrid_ = nullptr;
    TKvPendOrderGridS* pendGrid_ = nullptr;
    TKvHistOrderGrid* histGrid_ = nullptr;
    TKvAccountInfoGrid* accountGrid_ = nullptr;

    // Selection and the texts of the sell and buy buttons.
    QString selectedSymbol_;
    QString selectedSymbolName_;
    QString selectedBillId_;
    QString selectedBillType_;
    QString activeSymbol_;
    QString sellText_;
    QString buyText_;
    bool stale_ = false;
    bool connectionDown_ = false;
};

}  // namespace corvane
