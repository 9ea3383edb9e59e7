#include "ui/main/Explorer.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "chart/KvChartXMng.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/ApplicationTitle.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/OrderSellDlg.h"
#include "ui/dialogs/StatementReport.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TradePendDlg.h"
#include "ui/dialogs/TranslateForm.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/ApplicationErrors.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/StyleChoice.h"

namespace corvane {

namespace {

const QString kStatusLineFormat = QStringLiteral(
    "账户 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;余额 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;净值 "
    "<B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;浮动盈亏 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;可用预付款 "
    "<B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;已用预付款 <B>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;风险率 "
    "<B>%s</B>");

constexpr int kQuoteAreaWidth = 400;
constexpr int kQuoteListWidth = 350;
constexpr int kScreenFrameMs = 16;
constexpr int kQuoteTilesWidth = 220;
constexpr int kLowerAreaHeight = 231;
constexpr int kBarHeight = 23;

QFrame* NewBar(QWidget* parent, const char* name) {
    auto* bar = new QFrame(parent);
    bar->setObjectName(QLatin1String(name));
    bar->setFixedHeight(kBarHeight);
    bar->setFrameShape(QFrame::StyledPanel);
    return bar;
}

// A grey note in an area whose view comes with a later version.
QLabel* Placeholder(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: #808080; background: #FAFAFA;"));
    label->setMinimumSize(40, 40);
    return label;
}

QPixmap ChartIcon() {
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawLine(1, 14, 14, 14);
    p.drawLine(1, 1, 1, 14);
    p.setPen(QPen(QColor(0x00, 0x60, 0xC0), 1.5));
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(6, 7), QPointF(9, 9), QPointF(13, 3)}));
    return icon;
}

}  // namespace

TfrmExplorer::TfrmExplorer(TAppDM& dm, QWidget* parent) : QMainWindow(parent), dm_(dm) {
    SetApplicationErrorHandler(&TfrmExplorer::ApplicationError);
    setObjectName(QStringLiteral("frmExplorer"));
    setWindowTitle(QStringLiteral("Corvane"));
    resize(979, 563);

    BuildActions();
    BuildMenus();
    BuildToolBars();
    BuildRegions();
    BuildStatusLine();
    BuildViews();
    BindOrderRoutes();
    ConnectAccountWindows();

    dtHistStartDate->setDate(QDate::currentDate());
    dtHistEndDate->setDate(QDate::currentDate());
    if (dm_.Distribution().TradeHost5B.isEmpty()) miPay2->setVisible(false);

    TranslateForm(dm_.SYSResources(), this);
    for (int i = 0; i < cmbProListType->count(); ++i)
        cmbProListType->setItemText(
            i, dm_.SYSResources().GetRes(objectName(), QStringLiteral("cmbProListType.%1").arg(i),
                                         cmbProListType->itemText(i)));
    UpdateTitle();

    BindSessionEvents();
    BuildChartArea();
    // A day's tick recording that is full is said once, in the user's language.
    dm_.OnRecordingLimit = [self = QPointer<TfrmExplorer>(this)](const QString& file) {
        if (!self) return;
        ShowInfo(
            self,
            self->dm_.SYSResources()
                .GetRes(self->objectName(), QStringLiteral("RecordingFull"),
                        QStringLiteral("行情记录文件 %1 已达到大小上限，今天余下的行情不再记录。"))
                .arg(QDir::toNativeSeparators(file)));
    };

    accountViewsTimer_ = new QTimer(this);
    accountViewsTimer_->setSingleShot(true);
    accountViewsTimer_->setInterval(kScreenFrameMs);
    connect(accountViewsTimer_, &QTimer::timeout, this, &TfrmExplorer::RefreshAccountViews);

    Timer_IdleTimer = new QTimer(this);
    Timer_IdleTimer->setObjectName(QStringLiteral("Timer_IdleTimer"));
    Timer_IdleTimer->setInterval(2000);
    connect(Timer_IdleTimer, &QTimer::timeout, this, &TfrmExplorer::IdleStep);
    Timer_IdleTimer->start();
    RefreshStatusLine();
}

TfrmExplorer::~TfrmExplorer() {
    dm_.OnRecordingLimit = nullptr;
    tickFeed_.reset();
    TClientTrading& trading = dm_.Trading();
    if (trading.MainWindow == this) trading.MainWindow = nullptr;
    SetApplicationErrorHandler({});
}

// ---- Order dialogs ----

void TfrmExplorer::BindOrderRoutes() {
    connect(actTrade_New, &QAction::triggered, this,
            [this] { ShowMarketOrder(selectedSymbol_, ttAll); });
    connect(actTradePend_New, &QAction::triggered, this,
            [this] { ShowPendingOrder(selectedSymbol_); });
    connect(actTrade_Close, &QAction::triggered, this, &TfrmExplorer::TradeClose);
    connect(actTrade_StopLimitDel, &QAction::triggered, this, &TfrmExplorer::TradeStopLimitDel);
    // The chart bar's buttons trade the product whose prices they show.
    connect(actTrade_Sell, &QAction::triggered, this,
            [this] { ShowMarketOrder(activeSymbol_, ttSell); });
    connect(actTrade_Buy, &QAction::triggered, this,
            [this] { ShowMarketOrder(activeSymbol_, ttBuy); });
    UpdateTradeActions();
}

bool TfrmExplorer::CanTrade() const {
    return dm_.Customer().bCanTrade == 1;
}

bool TfrmExplorer::PendingDisabled() const {
    return dm_.SYSParams().GetParamBool(u"DisablePendBill", false);
}

void TfrmExplorer::UpdateTradeActions() {
    const bool trade = CanTrade();
    for (QAction* action :
         {actTrade_New, actTrade_Close, actTrade_StopLimitDel, actTrade_Sell, actTrade_Buy})
        action->setEnabled(trade);
    actTradePend_New->setEnabled(trade && !PendingDisabled());
    if (btnSell) btnSell->setEnabled(actTrade_Sell->isEnabled());
    if (btnBuy) btnBuy->setEnabled(actTrade_Buy->isEnabled());
}

void TfrmExplorer::ShowMarketOrder(const QString& symbol, TTradeType) {
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    if (!CanTrade() || !product || product->State != 1) return;
    TfrmOrderNewDlg dialog(this, &dm_);
    dialog.ShowMarket(product->Symbol);
}

void TfrmExplorer::ShowPendingOrder(const QString& symbol) {
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    if (!CanTrade() || PendingDisabled() || !product || product->State != 1) return;
    TfrmOrderNewDlg dialog(this, &dm_);
    dialog.ShowPending(product->Symbol, true);
}

void TfrmExplorer::ShowCloseOrder(const QString& billId) {
    TCustBillItem* bill = nullptr;
    if (!CanTrade() || !dm_.Positions().FindBill(billId, bill)) return;
    TfrmOrderSellDlg dialog(this, &dm_);
    dialog.ShowClose(bill->BillId);
}

void TfrmExplorer::ShowStopLimit(const QString& billId) {
    TCustBillItem* bill = nullptr;
    if (!CanTrade() || !dm_.Positions().FindBill(billId, bill)) return;
    TfrmOrderSellDlg dialog(this, &dm_);
    dialog.ShowModify(bill->BillId);
}

void TfrmExplorer::ShowPendView(const QString& billId) {
    if (!CanTrade()) return;
    TfrmTradePendDlg dialog(this, &dm_);
    dialog.ShowPendingBill(billId);
}

// The selected position, or the first one when no bill is selected.
void TfrmExplorer::TradeClose() {
    TCustBillItem* bill = nullptr;
    if (!selectedBillId_.isEmpty()) {
        if (dm_.Positions().FindBill(selectedBillId_, bill)) ShowCloseOrder(selectedBillId_);
        return;
    }
    QString first;
    {
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        if (dm_.Positions().Count() > 0) first = dm_.Positions().At(0)->BillId;
    }
    if (!first.isEmpty()) ShowCloseOrder(first);
}

void TfrmExplorer::TradeStopLimitDel() {
    TCustBillItem* bill = nullptr;
    if (!selectedBillId_.isEmpty()) {
        if (dm_.Positions().FindBill(selectedBillId_, bill))
            ShowStopLimit(selectedBillId_);
        else if (dm_.PendingOrders().FindBill(selectedBillId_, bill))
            ShowPendView(selectedBillId_);
        return;
    }
    QString first;
    {
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        if (dm_.Positions().Count() > 0) first = dm_.Positions().At(0)->BillId;
    }
    if (!first.isEmpty()) ShowStopLimit(first);
}

// ---- Building ----

QAction* TfrmExplorer::NewAction(const char* name, const QString& caption, bool reachable) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    // The windows behind the other actions come with later versions.
    action->setEnabled(reachable);
    return action;
}

void TfrmExplorer::BuildActions() {
    actAccountInfo = NewAction("actAccountInfo", QStringLiteral("账户信息"));
    actTrade_New = NewAction("actTrade_New", QStringLiteral("市价订单"));
    actTradePend_New = NewAction("actTradePend_New", QStringLiteral("委托订单"));
    actTrade_Close = NewAction("actTrade_Close", QStringLiteral("平仓"));
    actTrade_StopLimitDel = NewAction("actTrade_StopLimitDel", QStringLiteral("修改或删除订单"));
    actTrade_Sell = NewAction("actTrade_Sell", QStringLiteral("卖出"));
    actTrade_Buy = NewAction("actTrade_Buy", QStringLiteral("买入"));
    actChart = NewAction("actChart", QStringLiteral("图表"));
    actAccountPwd = NewAction("actAccountPwd", QStringLiteral("设置密码"));
    actAccountRefresh = NewAction("actAccountRefresh", QStringLiteral("账户刷新"), true);
    actSysMessages = NewAction("actSysMessages", QStringLiteral("系统信息"));
    actSysExit = NewAction("actSysExit", QStringLiteral("退出系统"), true);
    actAccountRpt1 = NewAction("actAccountRpt1", QStringLiteral("客户报表"), true);
    actAccountRpt2 = NewAction("actAccountRpt2", QStringLiteral("活动报表"), true);
    actAccountRpt3 = NewAction("actAccountRpt3", QStringLiteral("账户红利"));
    actAccountRpt3->setVisible(false);
    actSysAbout = NewAction("actSysAbout", QStringLiteral("关于平台"));
    actChart_CrossHairs = NewAction("actChart_CrossHairs", QStringLiteral("十字线"));
    actChart_Remove = NewAction("actChart_Remove", QStringLiteral("删除"));
    actChart_Zoomin = NewAction("actChart_Zoomin", QStringLiteral("放大"));
    actChart_Zoomin->setShortcut(QKeySequence(Qt::Key_Up));
    actChart_Zoomout = NewAction("actChart_Zoomout", QStringLiteral("缩小"));
    actChart_Zoomout->setShortcut(QKeySequence(Qt::Key_Down));
    actChart_Option = NewAction("actChart_Option", QStringLiteral("指标"));

    connect(actAccountRefresh, &QAction::triggered, this, &TfrmExplorer::AccountRefresh);
    connect(actSysExit, &QAction::triggered, this, &QWidget::close);
    connect(actAccountRpt1, &QAction::triggered, this, [this] { AccountReport(false); });
    connect(actAccountRpt2, &QAction::triggered, this, [this] { AccountReport(true); });
}

void TfrmExplorer::BuildMenus() {
    QMenuBar* bar = menuBar();
    auto newMenu = [&](const char* name, const QString& title) {
        auto* menu = new QMenu(title, this);
        menu->setObjectName(QLatin1String(name));
        bar->addMenu(menu);
        return menu;
    };
    QMenu* file = newMenu("mnuFile", QStringLiteral("文件"));
    file->addAction(actAccountPwd);
    file->addAction(actAccountRefresh);
    new TStyleChoice(*this, file, TClientConfig::UserConfigFile());
    file->addSeparator();
    file->addAction(actSysMessages);
    file->addSeparator();
    file->addAction(actSysExit);

    QMenu* trade = newMenu("mnuTrade", QStringLiteral("在线交易"));
    trade->addAction(actTrade_New);
    trade->addAction(actTradePend_New);

    QMenu* fund = newMenu("mnuFund", QStringLiteral("资金管理"));
    miPay2 = NewAction("miPay2", QStringLiteral("农行托管"));
    miPay = NewAction("miPay", QStringLiteral("银商转账"));
    fund->addAction(miPay2);
    fund->addAction(miPay);

    QMenu* report = newMenu("mnuReport", QStringLiteral("账户报表"));
    report->addAction(actAccountRpt3);
    report->addAction(actAccountRpt1);
    report->addAction(actAccountRpt2);

    QMenu* tools = newMenu("mnuTools", QStringLiteral("交易工具"));
    tools->addAction(NewAction("miCalculator", QStringLiteral("计算器")));
    tools->addAction(NewAction("miNotepad", QStringLiteral("记事本")));

    bar->addAction(actSysAbout);
}

void TfrmExplorer::BuildToolBars() {
    auto newBar = [&](const char* name, const QString& title) {
        auto* toolBar = new QToolBar(title, this);
        toolBar->setObjectName(QLatin1String(name));
        toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toolBar->setMovable(false);
        addToolBar(Qt::TopToolBarArea, toolBar);
        return toolBar;
    };
    QToolBar* account = newBar("tbAccount", QStringLiteral("账户"));
    account->addAction(actAccountInfo);
    account->addAction(actAccountRpt1);
    account->addAction(actTrade_New);

    QToolBar* chart = newBar("tbChart", QStringLiteral("图表工具"));
    chart->addAction(actChart_CrossHairs);
    chart->addAction(actChart_Zoomin);
    chart->addAction(actChart_Zoomout);
    chart->addSeparator();
    const struct {
        const char* name;
        const char16_t* caption;
    } tools[] = {{"actChart_LineTrend", u"趋势线"},
                 {"actChart_GannFan", u"江恩角度线"},
                 {"actChart_FibonacciArcs", u"圆弧"},
                 {"actChart_FibonacciRetracements", u"百分比线"},
                 {"actChart_AddText", u"文字"}};
    for (const auto& tool : tools)
        chart->addAction(NewAction(tool.name, QString::fromUtf16(tool.caption)));
    // Not placed on the bar, but an action of the window all the same.
    NewAction("actChart_RaffRegression", QStringLiteral("费波拉契线"));
    chart->addSeparator();
    auto* styles = new QActionGroup(this);
    for (const auto& style :
         {std::pair{"actChart_StockBar", u"蜡烛图"}, std::pair{"actChart_StockBar2", u"竹节图"}}) {
        QAction* action = NewAction(style.first, QString::fromUtf16(style.second));
        action->setCheckable(true);
        styles->addAction(action);
        chart->addAction(action);
    }
    styles->actions().first()->setChecked(true);
    chart->addAction(actChart_Remove);
    chart->addAction(actChart_Option);

    QToolBar* periods = newBar("tbPeriod", QStringLiteral("周期"));
    auto* group = new QActionGroup(this);
    for (const char* period : {"M1", "M5", "M15", "M30", "H1", "H4", "D1", "W1", "MN"}) {
        const QByteArray name = QByteArray("actChart_period_") + period;
        QAction* action = NewAction(name.constData(), QString::fromLatin1(period));
        action->setCheckable(true);
        action->setChecked(qstrcmp(period, "M30") == 0);
        group->addAction(action);
        periods->addAction(action);
    }

    QToolBar* system = newBar("tbSystem", QStringLiteral("系统"));
    system->addAction(actSysAbout);
    system->addAction(actSysExit);
}

void TfrmExplorer::BuildRegions() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnCentral"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    spLower = new QSplitter(Qt::Vertical, central);
    spLower->setObjectName(QStringLiteral("spLower"));
    spLower->setHandleWidth(4);
    spLower->setChildrenCollapsible(false);
    layout->addWidget(spLower, 1);

    spUpper = new QSplitter(Qt::Horizontal, spLower);
    spUpper->setObjectName(QStringLiteral("spUpper"));
    spUpper->setHandleWidth(4);
    spUpper->setChildrenCollapsible(false);

    // Quote area.
    pnQuote = new QFrame(spUpper);
    pnQuote->setObjectName(QStringLiteral("pnQuote"));
    auto* quote = new QVBoxLayout(pnQuote);
    quote->setContentsMargins(0, 0, 0, 0);
    quote->setSpacing(0);
    QFrame* quoteBar = NewBar(pnQuote, "pnQuoteBar");
    auto* quoteBarLayout = new QHBoxLayout(quoteBar);
    quoteBarLayout->setContentsMargins(2, 0, 4, 0);
    cmbProListType = new QComboBox(quoteBar);
    cmbProListType->setObjectName(QStringLiteral("cmbProListType"));
    cmbProListType->addItems({QStringLiteral("产品列表"), QStringLiteral("产品格子")});
    cmbProListType->setFixedHeight(kBarHeight - 3);
    lblQuoteHint = new QLabel(QStringLiteral("双击产品下单"), quoteBar);
    lblQuoteHint->setObjectName(QStringLiteral("lblQuoteHint"));
    quoteBarLayout->addWidget(cmbProListType);
    quoteBarLayout->addWidget(lblQuoteHint, 1);
    quote->addWidget(quoteBar);
    stQuote = new QStackedWidget(pnQuote);
    stQuote->setObjectName(QStringLiteral("stQuote"));
    quote->addWidget(stQuote, 1);
    connect(cmbProListType, &QComboBox::currentIndexChanged, this,
            &TfrmExplorer::SetProductListType);

    // Chart area.
    pnChart = new QFrame(spUpper);
    pnChart->setObjectName(QStringLiteral("pnChart"));
    auto* chart = new QVBoxLayout(pnChart);
    chart->setContentsMargins(0, 0, 0, 0);
    chart->setSpacing(0);
    QFrame* chartBar = NewBar(pnChart, "pnChartBar");
    auto* chartBarLayout = new QHBoxLayout(chartBar);
    chartBarLayout->setContentsMargins(4, 0, 2, 0);
    chartBarLayout->setSpacing(4);
    auto* icon = new QLabel(chartBar);
    icon->setPixmap(ChartIcon());
    icon->setFixedSize(16, 16);
    lblBarHint = new QLabel(chartBar);
    lblBarHint->setObjectName(QStringLiteral("lblBarHint"));
    lblBarHint->setTextFormat(Qt::RichText);
    btnSell = new QPushButton(QStringLiteral("卖出"), chartBar);
    btnSell->setObjectName(QStringLiteral("btnSell"));
    btnSell->setProperty("tag", kKeepCaptionTag);
    btnSell->setFixedSize(88, 22);
    btnSell->setStyleSheet(QStringLiteral(
        "QPushButton { background: #006000; color: white; border: 1px solid #004000; }"
        "QPushButton:disabled { background: #4F8A4F; color: #E0E0E0; }"));
    btnBuy = new QPushButton(QStringLiteral("买入"), chartBar);
    btnBuy->setObjectName(QStringLiteral("btnBuy"));
    btnBuy->setProperty("tag", kKeepCaptionTag);
    btnBuy->setFixedSize(88, 22);
    btnBuy->setStyleSheet(QStringLiteral(
        "QPushButton { background: #FF0000; color: white; border: 1px solid #B00000; }"
        "QPushButton:disabled { background: #E06060; color: #F0F0F0; }"));
    btnSell->setEnabled(actTrade_Sell->isEnabled());
    btnBuy->setEnabled(actTrade_Buy->isEnabled());
    connect(btnSell, &QPushButton::clicked, actTrade_Sell, &QAction::trigger);
    connect(btnBuy, &QPushButton::clicked, actTrade_Buy, &QAction::trigger);
    chartBarLayout->addWidget(icon);
    chartBarLayout->addWidget(lblBarHint, 1);
    chartBarLayout->addWidget(btnSell);
    chartBarLayout->addWidget(btnBuy);
    chart->addWidget(chartBar);
    chart->addWidget(Placeholder(pnChart, "lblChartArea", QStringLiteral("行情图表")), 1);

    spUpper->addWidget(pnQuote);
    spUpper->addWidget(pnChart);
    spUpper->setStretchFactor(0, 0);
    spUpper->setStretchFactor(1, 1);
    spUpper->setSizes({kQuoteAreaWidth, 979 - kQuoteAreaWidth});

    // Lower area.
    pcBottom = new QTabWidget(spLower);
    pcBottom->setObjectName(QStringLiteral("pcBottom"));
    pcBottom->setTabPosition(QTabWidget::South);
    auto addPage = [&](const char* name, const QString& caption, QWidget* content) {
        auto* page = new QWidget;
        page->setObjectName(QLatin1String(name));
        auto* pageLayout = new QVBoxLayout(page);
        pageLayout->setContentsMargins(0, 0, 0, 0);
        pageLayout->setSpacing(0);
        if (content) pageLayout->addWidget(content, 1);
        pcBottom->addTab(page, caption);
        return page;
    };
    tsPositions = addPage("tsPositions", QStringLiteral("持仓订单"), nullptr);
    tsPending = addPage("tsPending", QStringLiteral("委托订单"), nullptr);
    tsHistory = addPage("tsHistory", QStringLiteral("交易记录"), nullptr);
    QWidget* history = tsHistory;
    tsNews = addPage("tsNews", QStringLiteral("市场新闻"),
                     Placeholder(nullptr, "lblNewsArea", QStringLiteral("市场新闻列表")));
    tsAccount = addPage("tsAccount", QStringLiteral("账户信息"), nullptr);

    // History search bar above the history list.
    auto* search = new QFrame(history);
    search->setObjectName(QStringLiteral("pnHistSearch"));
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(4, 2, 4, 2);
    auto* from = new QLabel(QStringLiteral("开始时间 从:"), search);
    from->setObjectName(QStringLiteral("Label1"));
    dtHistStartDate = new QDateEdit(search);
    dtHistStartDate->setObjectName(QStringLiteral("dtHistStartDate"));
    dtHistStartDate->setCalendarPopup(true);
    dtHistStartDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtHistStartTime = new QTimeEdit(QTime(0, 0, 0), search);
    dtHistStartTime->setObjectName(QStringLiteral("dtHistStartTime"));
    dtHistStartTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    auto* to = new QLabel(QStringLiteral("到"), search);
    to->setObjectName(QStringLiteral("Label23"));
    dtHistEndDate = new QDateEdit(search);
    dtHistEndDate->setObjectName(QStringLiteral("dtHistEndDate"));
    dtHistEndDate->setCalendarPopup(true);
    dtHistEndDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dtHistEndTime = new QTimeEdit(QTime(23, 59, 59), search);
    dtHistEndTime->setObjectName(QStringLiteral("dtHistEndTime"));
    dtHistEndTime->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    AdvGlowButton1 = new QPushButton(QStringLiteral("检索"), search);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setProperty("tag", kKeepCaptionTag);
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfrmExplorer::SearchHistory);
    for (QWidget* w : std::initializer_list<QWidget*>{from, dtHistStartDate, dtHistStartTime, to,
                                                      dtHistEndDate, dtHistEndTime, AdvGlowButton1})
        searchLayout->addWidget(w);
    searchLayout->addStretch(1);
    history->layout()->addWidget(search);

    spLower->addWidget(spUpper);
    spLower->addWidget(pcBottom);
    spLower->setStretchFactor(0, 1);
    spLower->setStretchFactor(1, 0);
    spLower->setSizes({563 - kLowerAreaHeight, kLowerAreaHeight});

    setCentralWidget(central);
}

void TfrmExplorer::BuildStatusLine() {
    pnStatus = new QFrame(centralWidget());
    pnStatus->setObjectName(QStringLiteral("pnStatus"));
    pnStatus->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    pnStatus->setFixedHeight(22);
    auto* layout = new QHBoxLayout(pnStatus);
    layout->setContentsMargins(4, 0, 4, 0);
    layout->setSpacing(5);  // the refresh button sits 5 pixels right of the summary
    lblAccountInfo = new QLabel(pnStatus);
    lblAccountInfo->setObjectName(QStringLiteral("lblAccountInfo"));
    lblAccountInfo->setTextFormat(Qt::RichText);
    btnAccountRefresh = new QToolButton(pnStatus);
    btnAccountRefresh->setObjectName(QStringLiteral("btnAccountRefresh"));
    btnAccountRefresh->setDefaultAction(actAccountRefresh);
    btnAccountRefresh->setAutoRaise(true);
    btnAccountRefresh->setFixedHeight(20);
    lblConnection = new QLabel(pnStatus);
    lblConnection->setObjectName(QStringLiteral("lblConnection"));
    lblConnection->setStyleSheet(QStringLiteral("color: #FF0000;"));
    lblConnection->hide();
    layout->addWidget(lblAccountInfo);
    layout->addWidget(btnAccountRefresh);
    layout->addStretch(1);
    layout->addWidget(lblConnection);
    centralWidget()->layout()->addWidget(pnStatus);
}

// ---- Texts ----

QString TfrmExplorer::StatusLineText(const TCustomerItem* customer, int forceSell,
                                     const QString& format) {
    if (!customer) return QString();
    auto amount = [](double value) { return FormatAmount(2, false, QString(), value); };
    const double rate = customer->GetRiskRate();
    QString text =
        FormatText(format.isEmpty() ? kStatusLineFormat : format,
                   {customer->CustId, amount(customer->Balance), amount(customer->Equity),
                    amount(customer->MTMpl), amount(customer->usblMrg), amount(customer->usedMrg),
                    amount(rate) + QLatin1Char('%')});
    if (rate != 0 && rate < forceSell + 20)
        text = QStringLiteral("<font color=\"#FF0000\">") + text + QStringLiteral("</font>");
    return text;
}

QString TfrmExplorer::TitleText() const {
    TSYSResources& texts = dm_.SYSResources();
    const TCustomerItem& customer = dm_.Customer();
    const QString kind =
        customer.itype == 0
            ? texts.GetRes(QString(), QStringLiteral("PRACTICE"), QStringLiteral("PRACTICE"))
            : texts.GetRes(QString(), QStringLiteral("LIVE"), QStringLiteral("LIVE"));
    return FormatText(QStringLiteral("%s (%s) %s(%s)"),
                      {dm_.Distribution().SoftName, kind, customer.CustId, customer.FirstName});
}

void TfrmExplorer::UpdateTitle() {
    setWindowTitle(TitleText());
}

void TfrmExplorer::RefreshStatusLine() {
    const int forceSell = dm_.SYSParams().GetParamInt(QStringLiteral("Account_ForceSell"), 70);
    const QString format =
        dm_.SYSResources().GetRes(objectName(), QStringLiteral("StatusLine"), kStatusLineFormat);
    lblAccountInfo->setText(StatusLineText(&dm_.Customer(), forceSell, format));
}

// ---- Actions ----

void TfrmExplorer::AccountRefresh() {
    dm_.RequestAccountRefresh();
}

void TfrmExplorer::AccountReport(bool activity) {
    TfrmAccountRpt dialog(this, &dm_);
    dialog.SetReportTitle((activity ? actAccountRpt2 : actAccountRpt1)->text());
    TDateTime start = 0, end = 0;
    if (!dialog.AskPeriod(start, end)) return;
    if (activity)
        PrintTradeReport(dm_, this, start, end);
    else
        PrintStatement(dm_, this, start, end);
}

bool TfrmExplorer::CloseQuery() {
    const QString format =
        dm_.SYSResources().GetRes(QString(), QStringLiteral("ResSigoffSysConfirmMessage"),
                                  QStringLiteral("Are you sure exit the %s ?"));
    return AskYesNo(this, FormatText(format, {ApplicationTitle()}));
}

void TfrmExplorer::ApplicationError(const QString& message) {
    WriteLog(QStringLiteral("Application Error: %1").arg(message));
}

// ---- Events ----

void TfrmExplorer::closeEvent(QCloseEvent* event) {
    if (CloseQuery())
        event->accept();
    else
        event->ignore();
}

bool TfrmExplorer::event(QEvent* event) {
    if (event->type() == TWindowMessageEvent::kType) {
        const auto* message = static_cast<TWindowMessageEvent*>(event);
        if (message->Message == TWindowMessageEvent::kTerminateMessage) {
            // The server ended the session: the program ends without asking, after saying why.
            WriteLog(QStringLiteral("Session ended by the server"));
            ShowInfo(this, dm_.SYSResources().GetRes(
                               objectName(), QStringLiteral("SessionEnded"),
                               QStringLiteral("服务器已结束本次会话，程序将退出。")));
            if (Terminate)
                Terminate();
            else
                QCoreApplication::exit(0);
        }
        return true;
    }
    return QMainWindow::event(event);
}

void TfrmExplorer::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    LayoutToolBars();
}

// The four tool bars share one row while it holds them all; otherwise the period and system
// bars move to a second row, so that no action hides in an overflow menu.
void TfrmExplorer::LayoutToolBars() {
    const QList<QToolBar*> bars = findChildren<QToolBar*>(QString(), Qt::FindDirectChildrenOnly);
    QToolBar* second = findChild<QToolBar*>(QStringLiteral("tbPeriod"), Qt::FindDirectChildrenOnly);
    if (!second) return;
    int needed = 0;
    for (const QToolBar* bar : bars)
        if (bar->isVisible() || !isVisible()) needed += bar->sizeHint().width();
    const bool wrap = needed > width();
    if (wrap != toolBarBreak(second)) {
        if (wrap)
            insertToolBarBreak(second);
        else
            removeToolBarBreak(second);
    }
}

void TfrmExplorer::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    RefreshStatusLine();
}

// The views of the quote and lower areas, filled from the loaded account.
void TfrmExplorer::BuildViews() {
    TSYSResources* texts = &dm_.SYSResources();
    TProducts* products = &dm_.Products();
    const bool canTrade = dm_.Customer().bCanTrade == 1;
    auto fill = [](QWidget* page, QWidget* view) {
        page->layout()->addWidget(view);
        if (auto* box = qobject_cast<QVBoxLayout*>(page->layout())) box->setStretchFactor(view, 1);
    };

    pmQuote = new QMenu(this);
    pmQuote->setObjectName(QStringLiteral("pmQuote"));
    pmQuote->addAction(actTrade_New);
    pmQuote->addAction(actTradePend_New);
    pmQuote->addSeparator();
    pmQuote->addAction(actChart);
    pmPositions = new QMenu(this);
    pmPositions->setObjectName(QStringLiteral("pmPositions"));
    pmPositions->addAction(actTrade_New);
    pmPositions->addAction(actTrade_Close);
    pmPositions->addAction(actTrade_StopLimitDel);
    auto popUp = [](QAbstractScrollArea* view, QMenu* menu) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(
            view, &QWidget::customContextMenuRequested, menu,
            [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
    };

    // Quote list, in front, and the tiles behind it.
    rateGrid_ = new TKvRateGrid(stQuote);
    rateGrid_->ApplyStyleStandard();
    rateGrid_->SYSResources = texts;
    connect(rateGrid_, &TKvRateGrid::OnSymbolSelected, this, &TfrmExplorer::OnSymbolSelected);
    if (canTrade)
        connect(rateGrid_, &TKvRateGrid::OnSymbolTrade, this, &TfrmExplorer::ShowMarketOrder);
    rateGrid_->SetProducts(products);
    rateGrid_->LoadTitles();
    popUp(rateGrid_, pmQuote);
    stQuote->addWidget(rateGrid_);

    ratePanel_ = new TKvRatePanel(stQuote);
    ratePanel_->SYSResources = texts;
    connect(ratePanel_, &TKvRatePanel::OnSymbolSelected, this, &TfrmExplorer::OnSymbolSelected);
    if (canTrade)
        connect(ratePanel_, &TKvRatePanel::OnSymbolTrade, this, &TfrmExplorer::ShowMarketOrder);
    ratePanel_->SetProducts(products);
    ratePanel_->SetGroupByTradable(false);
    stQuote->addWidget(ratePanel_);
    stQuote->setCurrentWidget(rateGrid_);

    orderGrid_ = new TKvOrderGridS(tsPositions);
    orderGrid_->ApplyStyleStandard();
    orderGrid_->SYSResources = texts;
    orderGrid_->Products = products;
    orderGrid_->LoadTitles();
    connect(orderGrid_, &TKvOrderGridS::OnBillSelected, this, &TfrmExplorer::OnBillSelected);
    if (canTrade) {
        connect(orderGrid_, &TKvOrderGridS::OnBillCloseTradeEvent, this,
                &TfrmExplorer::ShowCloseOrder);
        connect(orderGrid_, &TKvOrderGridS::OnBillStopLimit, this,
                [this](const QString& billId, TTradePendType) { ShowStopLimit(billId); });
    }
    orderGrid_->SetBills(&dm_.Positions());
    orderGrid_->SetCustomer(&dm_.Customer());
    popUp(orderGrid_, pmPositions);
    fill(tsPositions, orderGrid_);

    pendGrid_ = new TKvPendOrderGridS(tsPending);
    pendGrid_->ApplyStyleStandard();
    pendGrid_->SYSResources = texts;
    pendGrid_->Products = products;
    pendGrid_->LoadTitles();
    pendGrid_->SetBills(&dm_.PendingOrders());
    if (canTrade)
        connect(pendGrid_, &TKvPendOrderGridS::OnBillPendViewEvent, this,
                &TfrmExplorer::ShowPendView);
    fill(tsPending, pendGrid_);

    histGrid_ = new TKvHistOrderGrid(tsHistory);
    histGrid_->ApplyStyleStandard();
    histGrid_->SYSResources = texts;
    histGrid_->Products = products;
    histGrid_->LoadTitles();
    histGrid_->SetHistory(&dm_.Historys());
    fill(tsHistory, histGrid_);

    accountGrid_ = new TKvAccountInfoGrid(tsAccount);
    accountGrid_->ApplyStyleStandard();
    accountGrid_->SYSResources = texts;
    accountGrid_->LoadTitles();
    accountGrid_->SetCustomer(&dm_.Customer());
    fill(tsAccount, accountGrid_);
}

void TfrmExplorer::BindSessionEvents() {
    TClientTrading& trading = dm_.Trading();
    trading.MainWindow = this;
    // The session recomputes the account after it merged pushed bills and then reports the
    // customer changed: a position that opens or closes moves the figures at once.
    connect(&trading, &TClientTrading::OnCustomerChanged, this, [this] {
        UpdateTitle();
        accountGrid_->Reload();
        RefreshAccountViews();
    });
    connect(&trading, &TClientTrading::OnProductsChanged, this,
            [this] { rateGrid_->LoadProducts(); });
    connect(&trading, &TClientTrading::OnPositionsChanged, this, [this] { orderGrid_->Reload(); });
    connect(&trading, &TClientTrading::OnPendingChanged, this, [this] { pendGrid_->Reload(); });
    connect(&trading, &TClientTrading::OnHistoryChanged, this, [this] { histGrid_->Reload(); });
    // Prices and figures freeze while the connection is down: the status line says so.
    connect(&trading, &TClientTrading::OnConnectionLost, this, [this] {
        if (lblConnection->isVisible()) return;
        const QString format =
            dm_.SYSResources().GetRes(objectName(), QStringLiteral("ConnectionLost"),
                                      QStringLiteral("连接已断开，自 %s 起正在重新连接…"));
        lblConnection->setText(
            FormatText(format, {QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))}));
        lblConnection->show();
    });
    connect(&trading, &TClientTrading::OnConnectionRestored, this, [this] {
        lblConnection->hide();
        lblConnection->clear();
    });
}

// The account grid and the status line show the figures at the screen's pace: a burst of
// ticks rewrites them once.
void TfrmExplorer::ScheduleAccountViews() {
    if (!accountViewsTimer_->isActive()) accountViewsTimer_->start();
}

void TfrmExplorer::RefreshAccountViews() {
    accountViewsTimer_->stop();
    accountGrid_->UpdateValues();
    RefreshStatusLine();
}

void TfrmExplorer::OnSymbolSelected(const QString& symbol) {
    selectedSymbol_ = symbol;
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    selectedSymbolName_ = product ? product->sName : symbol;
}

void TfrmExplorer::OnBillSelected(const QString& billId, const QString& sType) {
    selectedBillId_ = billId;
    selectedBillType_ = sType;
}

void TfrmExplorer::SetProductListType(int index) {
    const bool tiles = index == 1;
    QList<int> sizes = spUpper->sizes();
    const int total = sizes.value(0) + sizes.value(1);
    const int width = tiles ? kQuoteTilesWidth : kQuoteListWidth;
    spUpper->setSizes({width, std::max(total - width, 0)});
    stQuote->setCurrentWidget(tiles ? static_cast<QWidget*>(ratePanel_) : rateGrid_);
    if (cmbProListType->currentIndex() != index) cmbProListType->setCurrentIndex(index);
}

bool TfrmExplorer::SearchHistory() {
    const QDateTime start(dtHistStartDate->date(), dtHistStartTime->time());
    const QDateTime end(dtHistEndDate->date(), dtHistEndTime->time());
    if (start > end) {
        ShowInfo(this, dm_.SYSResources().GetRes(objectName(), QStringLiteral("HistRangeError"),
                                                 QStringLiteral("开始时间不能晚于结束时间.")));
        return false;
    }
    AdvGlowButton1->setEnabled(false);
    const QPointer<TfrmExplorer> self(this);
    const bool ok = dm_.Trading().QueryHistoryRange(dm_.Customer().CustId, 0, ToDayNumber(start),
                                                    ToDayNumber(end), dm_.Historys());
    // The query waits with the event loop running: the window may be gone.
    if (!self) return false;
    AdvGlowButton1->setEnabled(true);
    if (ok) histGrid_->Reload();
    return ok;
}

void TfrmExplorer::LoadTradeTexts() {
    if (!sellText_.isEmpty()) return;
    sellText_ =
        dm_.SYSResources().GetRes(QString(), QStringLiteral("Sell"), QStringLiteral("卖出"));
    buyText_ = dm_.SYSResources().GetRes(QString(), QStringLiteral("Buy"), QStringLiteral("买入"));
}

void TfrmExplorer::UpdateTradeButtons(double bid, double ask, int digits) {
    LoadTradeTexts();
    btnSell->setText(sellText_ + QLatin1Char(' ') + FormatPrice(digits, false, {}, bid));
    btnBuy->setText(buyText_ + QLatin1Char(' ') + FormatPrice(digits, false, {}, ask));
}

void TfrmExplorer::SetActiveSymbol(const QString& symbol) {
    activeSymbol_ = symbol;
    if (const TProductItem* product = dm_.Products().ItemBySymbol(symbol))
        UpdateTradeButtons(product->Bid, product->Ask, product->Digit);
}

// Two seconds after the window opened: the price observers, the quote stream, the push
// subscription and the sell and buy buttons of the first product.
void TfrmExplorer::IdleStep() {
    LoadTradeTexts();
    Timer_IdleTimer->stop();
    dm_.RegisterTickObservers();
    tickFeed_ = dm_.Ticks().Subscribe([this](const TTickRecord& tick) { TickUpdate(tick); });
    dm_.StartTickStream(true);
    dm_.Trading().SubscribePushes();
    StartNews();
    TProducts& products = dm_.Products();
    if (products.Count() > 0) {
        const TProductItem* first = products.At(0);
        chartMng_->OpenChart(first->sName, first->Symbol, 30, first->Digit, first->DSymbol);
        SetActiveSymbol(first->Symbol);
    }
}

void TfrmExplorer::TickUpdate(const TTickRecord& tick) {
    LoadTradeTexts();
    rateGrid_->UpdateTick(tick);
    ratePanel_->UpdateTick(tick);
    chartMng_->UpdateTick(tick);
    if (dm_.Positions().Changed || dm_.PendingOrders().Changed) {
        TCustomerItem& customer = dm_.Customer();
        customer.RecalcAccount(customer.PendUsesMargin);
        orderGrid_->UpdateTick(tick);
        pendGrid_->UpdateTick(tick);
        ScheduleAccountViews();
    }
    if (!activeSymbol_.isEmpty() &&
        activeSymbol_.compare(tick.Symbol(), Qt::CaseInsensitive) == 0) {
        const TProductItem* product = dm_.Products().ItemBySymbol(activeSymbol_);
        UpdateTradeButtons(tick.bid, tick.ask, product ? product->Digit : 4);
    }
}

// ---- Account dialogs, server messages, about window, fund pages, tools, news ----

void TfrmExplorer::ConnectAccountWindows() {
    accountWindows_ = new TAccountWindows(dm_, this);
    auto bind = [this](QAction* action, void (TAccountWindows::*handler)()) {
        if (!action) return;
        action->setEnabled(true);
        connect(action, &QAction::triggered, accountWindows_, handler);
    };
    bind(actAccountInfo, &TAccountWindows::AccountInfo);
    bind(actAccountPwd, &TAccountWindows::AccountPassword);
    bind(actSysMessages, &TAccountWindows::SysMessages);
    bind(actAccountRpt3, &TAccountWindows::Dividends);
    bind(actSysAbout, &TAccountWindows::About);
    bind(miPay, &TAccountWindows::Pay);
    bind(miPay2, &TAccountWindows::Pay2);
    bind(findChild<QAction*>(QStringLiteral("miCalculator")), &TAccountWindows::Calculator);
    bind(findChild<QAction*>(QStringLiteral("miNotepad")), &TAccountWindows::Notepad);
    // The news list takes the place of the tab's placeholder.
    if (QWidget* page = findChild<QWidget*>(QStringLiteral("tsNews"))) {
        delete page->findChild<QWidget*>(QStringLiteral("lblNewsArea"));
        page->layout()->addWidget(CreateNewsView(page));
    }
}

void TfrmExplorer::ShowBroadcast() {
    accountWindows_->ShowBroadcast();
}

void TfrmExplorer::StartNews() {
    accountWindows_->StartNews();
}

QWidget* TfrmExplorer::CreateNewsView(QWidget* parent) {
    return accountWindows_->CreateNewsView(parent);
}

// ---- Charts ----

// The chart windows manager takes the chart area's place holder.
void TfrmExplorer::BuildChartArea() {
    TClientConfig& config = dm_.Config();
    chartMng_ = new TKvChartXMng(pnChart);
    chartMng_->Host = config.TickCenter_Host;
    chartMng_->Port = config.TickCenter_Port;
    chartMng_->Proxy = config.Proxy;
    chartMng_->TimeZone = dm_.SYSParams().GetParamInt(QStringLiteral("ServerTimeZone"), 8);
    // Titles, groups and formulas of the indicators: the start switch or the configuration's
    // debug key.
    chartMng_->DebugMode = dm_.DebugMode || dm_.DesignMode;
    chartMng_->Ticks = &dm_.Ticks();
    TSYSResources* texts = &dm_.SYSResources();
    chartMng_->TextLookup = [texts](const QString& section, const QString& key,
                                    const QString& def) {
        return texts->GetRes(section, key, def);
    };
    if (CanTrade())
        chartMng_->OnTrade = [this](QObject*, const QString& symbol, bool sell) {
            ShowMarketOrder(symbol, sell ? ttSell : ttBuy);
        };
    chartMng_->OnBarHint = [this](QObject* sender, const QString&, double o, double h, double l,
                                  double c, const QDateTime& time) {
        const TfrmStockChart* chart = chartMng_->ActiveChart();
        if (!chart || (sender && sender != chart)) return;  // only the chart on show
        const QString format =
            dm_.SYSResources().GetRes(objectName(), QStringLiteral("BarHint"), {});
        lblBarHint->setText(BarHintText(format, chart->Digits(), o, h, l, c, time));
    };
    chartMng_->OnActiveChartChanged = [this](TfrmStockChart* chart, const QString&, int period) {
        // The bar hint belonged to the chart shown before (its tab may have closed).
        lblBarHint->clear();
        if (!chart->Symbol().isEmpty()) SetActiveSymbol(chart->Symbol());
        // The period bar shows the active chart's period.
        for (QAction* action : findChildren<QAction*>())
            if (action->objectName().startsWith(u"actChart_period_") &&
                action->data().toInt() == period)
                action->setChecked(true);
    };
    delete pnChart->findChild<QWidget*>(QStringLiteral("lblChartArea"));
    pnChart->layout()->addWidget(chartMng_);
    static_cast<QVBoxLayout*>(pnChart->layout())->setStretchFactor(chartMng_, 1);
    chartMng_->CreateFirstTab();
    BindChartActions();
}

void TfrmExplorer::BindChartActions() {
    auto action = [this](const QString& name) { return findChild<QAction*>(name); };
    auto bind = [this](QAction* a, auto handler) {
        if (!a) return;
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    };
    auto active = [this] { return chartMng_->ActiveChart(); };
    bind(actChart, [this] { OpenProductChart(rateGrid_->SelectedSymbol()); });
    connect(rateGrid_, &TKvRateGrid::OnSymbolNewChart, this, &TfrmExplorer::OpenProductChart);
    const std::pair<const char*, int> periods[] = {{"M1", 1},    {"M5", 5},     {"M15", 15},
                                                   {"M30", 30},  {"H1", 60},    {"H4", 240},
                                                   {"D1", 1440}, {"W1", 10080}, {"MN", 43200}};
    for (const auto& [label, minutes] : periods) {
        QAction* a = action(QStringLiteral("actChart_period_") + QLatin1String(label));
        if (!a) continue;
        a->setData(minutes);
        bind(a, [this, a, minutes] {
            QPointer<QAction> alive(a);  // the period switch may wait with the loop running
            chartMng_->SetActivePeriod(minutes);
            if (alive) alive->setChecked(true);
        });
    }
    bind(actChart_CrossHairs, [active] {
        if (auto* c = active()) c->SetShowCursor(true);
    });
    bind(actChart_Remove, [active] {
        if (auto* c = active()) c->ShowObjectList();
    });
    bind(actChart_Zoomin, [active] {
        if (auto* c = active()) c->ZoomIn();
    });
    bind(actChart_Zoomout, [active] {
        if (auto* c = active()) c->ZoomOut();
    });
    bind(actChart_Option, [this] { chartMng_->ConfigureIndicators(); });
    const std::pair<const char*, int> tools[] = {
        {"actChart_LineTrend", 2},       {"actChart_GannFan", 20},
        {"actChart_FibonacciArcs", 7},   {"actChart_FibonacciRetracements", 11},
        {"actChart_RaffRegression", 17}, {"actChart_AddText", 24}};
    for (const auto& [name, kind] : tools) {
        QAction* a = action(QLatin1String(name));
        if (a) a->setData(kind);
        bind(a, [active, kind] {
            if (auto* c = active()) c->StartDrawing(kind, 0xC0C0C0);
        });
    }
    const std::pair<const char*, TKStyple> styles[] = {{"actChart_StockBar", ksBar},
                                                       {"actChart_StockBar2", ksAmericia}};
    for (const auto& [name, style] : styles) {
        QAction* a = action(QLatin1String(name));
        if (a) a->setData(int(style));
        bind(a, [active, style] {
            if (auto* c = active()) c->SetBarStyle(style);
        });
    }
}

void TfrmExplorer::OpenProductChart(const QString& symbol) {
    if (symbol.compare(u"USDX", Qt::CaseInsensitive) == 0 ||
        symbol.compare(u"USDCNY", Qt::CaseInsensitive) == 0)
        return;
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    if (product)
        chartMng_->OpenChart(product->sName, product->Symbol, 30, product->Digit, product->DSymbol);
}

QString TfrmExplorer::BarHintText(const QString& format, int digits, double open, double high,
                                  double low, double close, const QDateTime& time) {
    static const QString kFormat = QStringLiteral(
        "开:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;高:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;"
        "&nbsp;&nbsp;低:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;收:<b>%s</B>&nbsp;&nbsp;"
        "&nbsp;&nbsp;&nbsp;&nbsp;时间:<b>%s</B>");
    auto price = [digits](double v) { return FormatPrice(digits, false, {}, v); };
    QString when;
    if (time.isValid())
        when = time.date() < QDate(1900, 1, 1) ? time.toString(QStringLiteral("HH:mm"))
                                               : time.toString(QStringLiteral("yyyy.MM.dd HH:mm"));
    return FormatText(format.isEmpty() ? kFormat : format,
                      {price(open), price(high), price(low), price(close), when});
}

}  // namespace corvane
