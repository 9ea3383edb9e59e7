// Building the main window: its actions, menus, tool bars, regions, status line and the
// views of the quote and lower areas.
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTime>
#include <QTimeEdit>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "chart/GP.h"
#include "model/Customer.h"
#include "net/ClientConfig.h"
#include "session/AppDM.h"
#include "session/TrailingStops.h"
#include "ui/dialogs/TranslateForm.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/OneClickTrading.h"
#include "ui/main/ProductNames.h"
#include "ui/main/StyleChoice.h"

namespace corvane {

namespace {

// Starting width in pixels of the quote area; the chart area gets the rest of a 979-pixel total,
// here 579.
constexpr int kQuoteAreaWidth = 400;
// Starting height of the lower tabs; the upper splitter gets 563 − 231 = 332 pixels above them.
constexpr int kLowerAreaHeight = 231;
// Height of the header bars over the quote list and the chart; the list type combo is made 3
// pixels lower (20) so it fits inside its bar.
constexpr int kBarHeight = 23;

// Makes a fixed-height framed strip for the top of the quote and chart areas; the caller gives it
// its layout and widgets.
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
    // The 40 by 40 minimum keeps the note visible even when its area is made small.
    label->setMinimumSize(40, 40);
    return label;
}

// Draws the chart bar's 16 by 16 icon at run time: dark axes on the left and bottom edges and a
// blue line rising to the right, on a transparent ground.
QPixmap ChartIcon() {
    QPixmap icon(16, 16);
    icon.fill(Qt::transparent);
    QPainter p(&icon);
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.drawLine(1, 14, 14, 14);
    p.drawLine(1, 1, 1, 14);
    p.setPen(QPen(QColor(0x00, 0x60, 0xC0), 1.5));
    // Antialiasing starts only after the axes are drawn, so the one-pixel axes stay sharp while
    // the 1.5-wide curve is smoothed.
    p.setRenderHint(QPainter::Antialiasing);
    p.drawPolyline(QPolygonF({QPointF(3, 11), QPointF(6, 7), QPointF(9, 9), QPointF(13, 3)}));
    return icon;
}

}  // namespace

// Every action of the window is made here, owned by the window and named so it can be found by
// object name. An action left unreachable is disabled until BindChartActions enables it when it
// connects a handler.
QAction* TfrmExplorer::NewAction(const char* name, const QString& caption, bool reachable) {
    auto* action = new QAction(caption, this);
    action->setObjectName(QLatin1String(name));
    // The windows behind the other actions come with later versions.
    action->setEnabled(reachable);
    return action;
}

// Only refresh, exit and the two account reports are enabled and connected here. BuildMenus,
// BuildToolBars and BuildChartBar all use these pointers, so this has to run before them.
void TfrmExplorer::BuildActions() {
    actAccountInfo = NewAction("actAccountInfo", QStringLiteral("账户信息"));
    actTrade_New = NewAction("actTrade_New", QStringLiteral("市价订单"));
    actTradePend_New = NewAction("actTradePend_New", QStringLiteral("委托订单"));
    actTrade_Close = NewAction("actTrade_Close", QStringLiteral("平仓"));
    actTrade_StopLimitDel = NewAction("actTrade_StopLimitDel", QStringLiteral("修改或删除订单"));
    actTrade_TrailingStop = NewAction("actTrade_TrailingStop", QStringLiteral("跟踪止损…"));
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
    // The third report is placed in the report menu but stays hidden.
    actAccountRpt3->setVisible(false);
    actSysAbout = NewAction("actSysAbout", QStringLiteral("关于平台"));
    actChart_CrossHairs = NewAction("actChart_CrossHairs", QStringLiteral("十字线"));
    actChart_Remove = NewAction("actChart_Remove", QStringLiteral("删除"));
    actChart_Zoomin = NewAction("actChart_Zoomin", QStringLiteral("放大"));
    actChart_Zoomin->setShortcut(QKeySequence(Qt::Key_Up));
    actChart_Zoomout = NewAction("actChart_Zoomout", QStringLiteral("缩小"));
    actChart_Zoomout->setShortcut(QKeySequence(Qt::Key_Down));
    // Up and Down zoom only while a chart has the focus; elsewhere (date fields, grids) the
    // keys keep their own meaning. The chart area takes the actions when it is built.
    actChart_Zoomin->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // BuildChartArea adds both zoom actions to the chart manager, which is what makes this context
    // take effect.
    actChart_Zoomout->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    actChart_Option = NewAction("actChart_Option", QStringLiteral("指标"));
    // Made here because BuildMenus adds its action and BuildChartBar and BuildStatusLine place its
    // lots field and status widget.
    oneClick_ = new TOneClickTrading(dm_, this);

    connect(actAccountRefresh, &QAction::triggered, this, &TfrmExplorer::AccountRefresh);
    connect(actSysExit, &QAction::triggered, this, &QWidget::close);
    // Both reports go through AccountReport; the flag is false for actAccountRpt1 and true for
    // actAccountRpt2.
    connect(actAccountRpt1, &QAction::triggered, this, [this] { AccountReport(false); });
    connect(actAccountRpt2, &QAction::triggered, this, [this] { AccountReport(true); });
}

// Builds the menu bar from the actions made in BuildActions. The style and product name choices
// are handed the file menu and the user configuration file.
void TfrmExplorer::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Each menu is owned by the window and appended to the bar as it is made, so the order of the
    // calls below is the order on screen.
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
    auto* names = new TProductNameChoice(*this, file, TClientConfig::UserConfigFile(),
                                         dm_.Products(), dm_.Config().SYSResourceFile);
    connect(names, &TProductNameChoice::Changed, this, &TfrmExplorer::ProductNamesChanged);
    file->addSeparator();
    file->addAction(actSysMessages);
    file->addSeparator();
    file->addAction(actSysExit);

    QMenu* trade = newMenu("mnuTrade", QStringLiteral("在线交易"));
    trade->addAction(actTrade_New);
    trade->addAction(actTradePend_New);
    trade->addAction(actTrade_Close);
    trade->addSeparator();
    trade->addAction(oneClick_->Action());

    QMenu* fund = newMenu("mnuFund", QStringLiteral("资金管理"));
    // The fund and tool items are made without a reachable flag and get no handler here.
    miPay2 = NewAction("miPay2", QStringLiteral("农行托管"));
    miPay = NewAction("miPay", QStringLiteral("银商转账"));
    fund->addAction(miPay2);
    fund->addAction(miPay);

    QMenu* report = newMenu("mnuReport", QStringLiteral("账户报表"));
    report->addAction(actAccountRpt3);
    report->addAction(actAccountRpt1);
    report->addAction(actAccountRpt2);

    QMenu* tools = newMenu("mnuTools", QStringLiteral("交易工具"));
    miCalculator = NewAction("miCalculator", QStringLiteral("计算器"));
    miNotepad = NewAction("miNotepad", QStringLiteral("记事本"));
    tools->addAction(miCalculator);
    tools->addAction(miNotepad);

    // About sits directly on the menu bar rather than inside a menu; the same action also goes on
    // the system tool bar.
    bar->addAction(actSysAbout);
}

// Adds four fixed, text-only tool bars across the top in this order: account, chart, period and
// system. Each one is also kept in toolBars_.
void TfrmExplorer::BuildToolBars() {
    auto newBar = [&](const char* name, const QString& title) {
        auto* toolBar = new QToolBar(title, this);
        toolBar->setObjectName(QLatin1String(name));
        toolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
        toolBar->setMovable(false);
        addToolBar(Qt::TopToolBarArea, toolBar);
        toolBars_.push_back(toolBar);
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
    // The drawing tools carry the kind of drawing they start, the bar styles their style.
    const struct {
        const char* name;
        const char16_t* caption;
        int kind;
    } tools[] = {{"actChart_LineTrend", u"趋势线", 2},
                 {"actChart_GannFan", u"江恩角度线", 20},
                 {"actChart_FibonacciArcs", u"圆弧", 7},
                 {"actChart_FibonacciRetracements", u"百分比线", 11},
                 {"actChart_AddText", u"文字", 24}};
    // Each drawing action keeps its kind in data(). BindChartActions reads it back and passes it
    // to StartDrawing on the chart in front, for example 2 for the trend line.
    for (const auto& tool : tools) {
        drawingActions_.push_back(NewAction(tool.name, QString::fromUtf16(tool.caption)));
        drawingActions_.back()->setData(tool.kind);
        chart->addAction(drawingActions_.back());
    }
    // Not placed on the bar, but an action of the window all the same.
    drawingActions_.push_back(NewAction("actChart_RaffRegression", QStringLiteral("费波拉契线")));
    // Kind 17 can still be reached through drawingActions_ even though it is not on the bar.
    drawingActions_.back()->setData(17);
    chart->addSeparator();
    // The group makes the two bar styles exclusive. Each action's data holds its TKStyple as an
    // int, which ActiveChartChanged compares with the front chart's bar style.
    auto* styles = new QActionGroup(this);
    const struct {
        const char* name;
        const char16_t* caption;
        TKStyple style;
    } barStyles[] = {{"actChart_StockBar", u"蜡烛图", ksBar},
                     {"actChart_StockBar2", u"竹节图", ksAmericia}};
    for (const auto& style : barStyles) {
        QAction* action = NewAction(style.name, QString::fromUtf16(style.caption));
        action->setCheckable(true);
        action->setData(int(style.style));
        styles->addAction(action);
        chart->addAction(action);
        styleActions_.push_back(action);
    }
    // The first entry of the table, ksBar, starts checked.
    styles->actions().first()->setChecked(true);
    chart->addAction(actChart_Remove);
    chart->addAction(actChart_Option);

    // This is the only bar kept in a field of its own.
    tbPeriod = newBar("tbPeriod", QStringLiteral("周期"));
    QToolBar* periods = tbPeriod;
    auto* group = new QActionGroup(this);
    // None is checked while the chart in front shows a period the bar does not offer.
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Each period action carries its number of minutes.
    const std::pair<const char*, int> periodMinutes[] = {
        {"M1", 1},   {"M5", 5},    {"M15", 15},   {"M30", 30},  {"H1", 60},
        {"H4", 240}, {"D1", 1440}, {"W1", 10080}, {"MN", 43200}};
    // The minutes follow from a 1440-minute day: H4 is 4 × 60 = 240, W1 is 7 × 1440 = 10080, and
    // MN is 30 × 1440 = 43200.
    for (const auto& [period, minutes] : periodMinutes) {
        // The object names run from actChart_period_M1 to actChart_period_MN.
        const QByteArray name = QByteArray("actChart_period_") + period;
        QAction* action = NewAction(name.constData(), QString::fromLatin1(period));
        action->setCheckable(true);
        // Only M30 starts checked; this matches the 30 minutes that OpenProductChart uses for a
        // new chart.
        action->setChecked(minutes == 30);
        // ShowPeriod and the period handlers in BindChartActions match a chart's period against
        // this number.
        action->setData(minutes);
        group->addAction(action);
        periods->addAction(action);
        periodActions_.push_back(action);
    }

    QToolBar* system = newBar("tbSystem", QStringLiteral("系统"));
    system->addAction(actSysAbout);
    system->addAction(actSysExit);
}

// The quote area sits left of the chart area in the upper splitter, and that splitter sits above
// the lower tabs. Each area builder runs before its widget is added, because the builders create
// pnQuote, pnChart, pcBottom and tsHistory.
void TfrmExplorer::BuildRegions() {
    auto* central = new QWidget(this);
    central->setObjectName(QStringLiteral("pnCentral"));
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    spLower = new QSplitter(Qt::Vertical, central);
    spLower->setObjectName(QStringLiteral("spLower"));
    spLower->setHandleWidth(4);
    // No pane of either splitter can be dragged down to nothing.
    spLower->setChildrenCollapsible(false);
    // Stretch 1 gives the splitter all the height left over once BuildStatusLine appends its
    // widgets below it.
    layout->addWidget(spLower, 1);

    spUpper = new QSplitter(Qt::Horizontal, spLower);
    spUpper->setObjectName(QStringLiteral("spUpper"));
    spUpper->setHandleWidth(4);
    spUpper->setChildrenCollapsible(false);

    BuildQuoteArea();
    BuildChartBar();
    spUpper->addWidget(pnQuote);
    spUpper->addWidget(pnChart);
    // When the window is resized only the chart area grows, and the quote area keeps its width.
    spUpper->setStretchFactor(0, 0);
    spUpper->setStretchFactor(1, 1);
    // The starting sizes are 400 and 579 pixels; the splitter scales them in proportion when its
    // real width differs.
    spUpper->setSizes({kQuoteAreaWidth, 979 - kQuoteAreaWidth});

    BuildLowerArea();
    // The history search adds itself to tsHistory's layout, which BuildLowerArea creates, so it
    // must come second.
    BuildHistorySearch();
    spLower->addWidget(spUpper);
    spLower->addWidget(pcBottom);
    spLower->setStretchFactor(0, 1);
    // Only the upper part grows in height; the tabs start at 231 pixels.
    spLower->setStretchFactor(1, 0);
    spLower->setSizes({563 - kLowerAreaHeight, kLowerAreaHeight});

    setCentralWidget(central);
}

// The quote area: the list type choice with its hint above the list and tiles.
void TfrmExplorer::BuildQuoteArea() {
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
    // Index 0 is the list and index 1 the tiles; SetProductListType receives this index whenever
    // it changes.
    cmbProListType->addItems({QStringLiteral("产品列表"), QStringLiteral("产品格子")});
    cmbProListType->setFixedHeight(kBarHeight - 3);
    lblQuoteHint = new QLabel(QStringLiteral("双击产品下单"), quoteBar);
    lblQuoteHint->setObjectName(QStringLiteral("lblQuoteHint"));
    quoteBarLayout->addWidget(cmbProListType);
    quoteBarLayout->addWidget(lblQuoteHint, 1);
    quote->addWidget(quoteBar);
    // The stack stays empty until BuildQuoteViews adds the list and the tiles.
    stQuote = new QStackedWidget(pnQuote);
    stQuote->setObjectName(QStringLiteral("stQuote"));
    quote->addWidget(stQuote, 1);
    connect(cmbProListType, &QComboBox::currentIndexChanged, this,
            &TfrmExplorer::SetProductListType);
}

// The chart area: the bar hint with the sell and buy buttons above the chart place holder.
void TfrmExplorer::BuildChartBar() {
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
        "QPushButton { background: #D00000; color: white; border: 1px solid #B00000; }"
        "QPushButton:disabled { background: #E06060; color: #F0F0F0; }"));
    // The buttons take the enabled state of their actions once, when they are made, and each click
    // triggers the matching action.
    btnSell->setEnabled(actTrade_Sell->isEnabled());
    btnBuy->setEnabled(actTrade_Buy->isEnabled());
    connect(btnSell, &QPushButton::clicked, actTrade_Sell, &QAction::trigger);
    connect(btnBuy, &QPushButton::clicked, actTrade_Buy, &QAction::trigger);
    chartBarLayout->addWidget(icon);
    chartBarLayout->addWidget(lblBarHint, 1);
    chartBarLayout->addWidget(oneClick_->Lots());  // shown while one-click trading is on
    chartBarLayout->addWidget(btnSell);
    chartBarLayout->addWidget(btnBuy);
    chart->addWidget(chartBar);
    // BuildChartArea deletes this place holder and puts the chart manager in its place.
    lblChartArea = Placeholder(pnChart, "lblChartArea", QStringLiteral("行情图表"));
    chart->addWidget(lblChartArea, 1);
}

// The lower area's tabs.
void TfrmExplorer::BuildLowerArea() {
    pcBottom = new QTabWidget(spLower);
    pcBottom->setObjectName(QStringLiteral("pcBottom"));
    // The tabs run along the bottom edge of the lower area.
    pcBottom->setTabPosition(QTabWidget::South);
    // Each page gets a zero-margin vertical layout. A null content leaves the page empty for
    // BuildBillGrids or BuildHistorySearch to fill later.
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
    // The label is created without a parent; adding it to the page's layout places it on that
    // page.
    lblNewsArea = Placeholder(nullptr, "lblNewsArea", QStringLiteral("市场新闻列表"));
    tsNews = addPage("tsNews", QStringLiteral("市场新闻"), lblNewsArea);
    tsAccount = addPage("tsAccount", QStringLiteral("账户信息"), nullptr);
}

// The history search bar above the history list.
void TfrmExplorer::BuildHistorySearch() {
    auto* search = new QFrame(tsHistory);
    search->setObjectName(QStringLiteral("pnHistSearch"));
    auto* searchLayout = new QHBoxLayout(search);
    searchLayout->setContentsMargins(4, 2, 4, 2);
    auto* from = new QLabel(QStringLiteral("开始时间 从:"), search);
    from->setObjectName(QStringLiteral("Label1"));
    dtHistStartDate = new QDateEdit(search);
    dtHistStartDate->setObjectName(QStringLiteral("dtHistStartDate"));
    dtHistStartDate->setCalendarPopup(true);
    dtHistStartDate->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // With the times at 00:00:00 and 23:59:59, the search covers the whole of both the start day
    // and the end day.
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
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfrmExplorer::SearchHistory);
    for (QWidget* w : std::initializer_list<QWidget*>{from, dtHistStartDate, dtHistStartTime, to,
                                                      dtHistEndDate, dtHistEndTime, AdvGlowButton1})
        searchLayout->addWidget(w);
    searchLayout->addStretch(1);
    // The history page's layout is still empty at this point, so the search bar comes first. Fill
    // later puts the history grid below it with stretch 1, and the bar keeps its own height.
    tsHistory->layout()->addWidget(search);
}

// Uses centralWidget() and its layout, so BuildRegions must already have run. The connection bar,
// the one-click status and the status panel are appended in that order below the splitter, which
// leaves the panel at the very bottom.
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
    // The button shows and triggers actAccountRefresh, so it follows that action's text and
    // enabled state.
    btnAccountRefresh->setDefaultAction(actAccountRefresh);
    btnAccountRefresh->setAutoRaise(true);
    btnAccountRefresh->setFixedHeight(20);
    // While the connection is lost its message is a red bar of its own right above the
    // status line, across the whole window: where the eye looks, and never cut by the
    // figures beside it.
    lblConnection = new QLabel(centralWidget());
    lblConnection->setObjectName(QStringLiteral("lblConnection"));
    lblConnection->setStyleSheet(QStringLiteral(
        "color: #FFFFFF; background-color: #C00000; font-weight: bold; padding: 0 6px;"));
    lblConnection->setFixedHeight(22);
    // The bar stays hidden until the connection is lost.
    lblConnection->hide();
    layout->addWidget(lblAccountInfo);
    layout->addWidget(btnAccountRefresh);
    layout->addStretch(1);
    centralWidget()->layout()->addWidget(lblConnection);
    centralWidget()->layout()->addWidget(oneClick_->Status());  // while one-click trading is on
    centralWidget()->layout()->addWidget(pnStatus);
}

namespace {

// A view's context menu pops up where the mouse was pressed.
void PopUp(QAbstractScrollArea* view, QMenu* menu) {
    // With a custom policy the view emits the requested position in viewport coordinates; the
    // lambda maps that to the screen. The menu is the receiver, so the connection ends when the
    // menu is destroyed.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(
        view, &QWidget::customContextMenuRequested, menu,
        [view, menu](const QPoint& at) { menu->popup(view->viewport()->mapToGlobal(at)); });
}

// A lower area page filled by its view.
void Fill(QWidget* page, QWidget* view) {
    // Every page from BuildLowerArea has a QVBoxLayout, so the view takes all the spare height. On
    // the history page the search bar above it keeps its own height.
    page->layout()->addWidget(view);
    if (auto* box = qobject_cast<QVBoxLayout*>(page->layout())) box->setStretchFactor(view, 1);
}

}  // namespace

// The views of the quote and lower areas, filled from the loaded account.
void TfrmExplorer::BuildViews() {
    // Made here because BuildQuoteViews attaches it to the quote list and BuildPriceAlerts later
    // appends the price alert item to it.
    pmQuote = new QMenu(this);
    pmQuote->setObjectName(QStringLiteral("pmQuote"));
    pmQuote->addAction(actTrade_New);
    pmQuote->addAction(actTradePend_New);
    pmQuote->addSeparator();
    pmQuote->addAction(actChart);
    // actTrade_New is placed in both pop-ups; a single action can appear in several menus.
    pmPositions = new QMenu(this);
    pmPositions->setObjectName(QStringLiteral("pmPositions"));
    pmPositions->addAction(actTrade_New);
    pmPositions->addAction(actTrade_Close);
    pmPositions->addAction(actTrade_StopLimitDel);
    pmPositions->addAction(actTrade_TrailingStop);
    BuildQuoteViews();
    BuildBillGrids();
}

// The quote list, in front, and the tiles behind it.
void TfrmExplorer::BuildQuoteViews() {
    TSYSResources* texts = &dm_.SYSResources();
    TProducts* products = &dm_.Products();
    // The trade signals of both quote views are connected only if CanTrade() is true at build
    // time, so when it is false OnSymbolTrade reaches no handler here.
    const bool canTrade = CanTrade();
    rateGrid_ = new TKvRateGrid(stQuote);
    rateGrid_->ApplyStyleStandard();
    rateGrid_->SYSResources = texts;
    connect(rateGrid_, &TKvRateGrid::OnSymbolSelected, this, &TfrmExplorer::OnSymbolSelected);
    if (canTrade)
        connect(rateGrid_, &TKvRateGrid::OnSymbolTrade, this, &TfrmExplorer::ShowMarketOrder);
    rateGrid_->SetProducts(products);
    rateGrid_->LoadTitles();
    // Only the list gets the quote pop-up; the tiles have none.
    PopUp(rateGrid_, pmQuote);
    stQuote->addWidget(rateGrid_);

    ratePanel_ = new TKvRatePanel(stQuote);
    ratePanel_->SYSResources = texts;
    connect(ratePanel_, &TKvRatePanel::OnSymbolSelected, this, &TfrmExplorer::OnSymbolSelected);
    if (canTrade)
        connect(ratePanel_, &TKvRatePanel::OnSymbolTrade, this, &TfrmExplorer::ShowMarketOrder);
    ratePanel_->SetProducts(products);
    ratePanel_->SetGroupByTradable(false);
    stQuote->addWidget(ratePanel_);
    // The list is shown first, which matches index 0 of the list type combo.
    stQuote->setCurrentWidget(rateGrid_);
}

// The grids of the positions, pending orders, closed trades and the account.
void TfrmExplorer::BuildBillGrids() {
    TSYSResources* texts = &dm_.SYSResources();
    TProducts* products = &dm_.Products();
    const bool canTrade = CanTrade();
    orderGrid_ = new TKvOrderGridS(tsPositions);
    orderGrid_->ApplyStyleStandard();
    orderGrid_->SYSResources = texts;
    orderGrid_->Products = products;
    orderGrid_->LoadTitles();
    // The grid gets each bill's trailing stop mark from TrailingMark through this callback.
    orderGrid_->StopMark = [this](const QString& billId) { return TrailingMark(billId); };
    // Any change to the trailing stops reloads the grid so the marks stay current; with the grid
    // as receiver, the connection ends when the grid does.
    connect(&dm_.TrailingStops(), &TTrailingStops::Changed, orderGrid_,
            [this] { orderGrid_->Reload(); });
    connect(orderGrid_, &TKvOrderGridS::OnBillSelected, this, &TfrmExplorer::OnBillSelected);
    if (canTrade) {
        connect(orderGrid_, &TKvOrderGridS::OnBillCloseTradeEvent, this,
                &TfrmExplorer::ShowCloseOrder);
        // The pending order type passed by the grid is dropped, because ShowStopLimit takes only
        // the bill id.
        connect(orderGrid_, &TKvOrderGridS::OnBillStopLimit, this,
                [this](const QString& billId, TTradePendType) { ShowStopLimit(billId); });
    }
    // The positions grid is given both the positions and the customer, while the pending and
    // history grids are given only their own lists.
    orderGrid_->SetBills(&dm_.Positions());
    orderGrid_->SetCustomer(&dm_.Customer());
    PopUp(orderGrid_, pmPositions);
    Fill(tsPositions, orderGrid_);

    pendGrid_ = new TKvPendOrderGridS(tsPending);
    pendGrid_->ApplyStyleStandard();
    pendGrid_->SYSResources = texts;
    pendGrid_->Products = products;
    pendGrid_->LoadTitles();
    pendGrid_->SetBills(&dm_.PendingOrders());
    if (canTrade)
        connect(pendGrid_, &TKvPendOrderGridS::OnBillPendViewEvent, this,
                &TfrmExplorer::ShowPendView);
    Fill(tsPending, pendGrid_);

    histGrid_ = new TKvHistOrderGrid(tsHistory);
    histGrid_->ApplyStyleStandard();
    histGrid_->SYSResources = texts;
    histGrid_->Products = products;
    histGrid_->LoadTitles();
    histGrid_->SetHistory(&dm_.Historys());
    Fill(tsHistory, histGrid_);

    // The account grid shows only the customer and has no products or pop-up menu.
    accountGrid_ = new TKvAccountInfoGrid(tsAccount);
    accountGrid_->ApplyStyleStandard();
    accountGrid_->SYSResources = texts;
    accountGrid_->LoadTitles();
    accountGrid_->SetCustomer(&dm_.Customer());
    Fill(tsAccount, accountGrid_);
}

}  // namespace corvane
