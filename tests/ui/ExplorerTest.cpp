// The main window's frame: title, status line and its red risk rule, the close question, the
// end of the program when the server ends the session and the error handler.

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include <QTableWidget>

#include <functional>

#include "FramedServer.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "auto/AutoTrader.h"
#include "chart/GP.h"
#include "chart/KvChartXMng.h"
#include "chart/StockChart.h"
#include "core/IniFile.h"
#include "core/TickRecord.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/TradeBaseDlg.h"
#include "ui/main/ApplicationErrors.h"
#include "ui/main/AutoTradingUi.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"

namespace corvane {
namespace {

// An account whose risk rate (equity / used margin in percent) is the given value.
TCustomerItem Account(double riskRate) {
    TCustomerItem c;
    c.CustId = QStringLiteral("80001001");
    c.Balance = 100230;
    c.MTMpl = -1234.5;
    c.usedMrg = riskRate == 0 ? 0 : 1000;
    c.Equity = riskRate * 10;
    c.usblMrg = 5000.25;
    return c;
}

const QString kRed = QStringLiteral("<font color=\"#C00000\">");  // on the light palette

TEST(StatusLine, FormatsTheAccount) {
    const TCustomerItem c = Account(85);
    EXPECT_EQ(TfrmExplorer::StatusLineText(&c, 0),
              QStringLiteral("账户 <B>80001001</B>&nbsp;&nbsp;&nbsp;&nbsp;余额 <B>100,230.00</B>"
                             "&nbsp;&nbsp;&nbsp;&nbsp;净值 <B>850.00</B>&nbsp;&nbsp;&nbsp;&nbsp;"
                             "浮动盈亏 <B>-1,234.50</B>&nbsp;&nbsp;&nbsp;&nbsp;可用保证金 "
                             "<B>5,000.25</B>&nbsp;&nbsp;&nbsp;&nbsp;已用保证金 <B>1,000.00</B>"
                             "&nbsp;&nbsp;&nbsp;&nbsp;风险率 <B>85.00%</B>"));
    EXPECT_EQ(TfrmExplorer::StatusLineText(nullptr, 70), QString());
}

TEST(StatusLine, IsRedBelowTheForcedSellLevelPlusTwenty) {
    const struct {
        double rate;
        int forceSell;
        bool red;
    } cases[] = {{85, 70, true},   {90, 70, false}, {89.99, 70, true}, {0, 70, false},
                 {150, 70, false}, {95, 80, true},  {5, 0, true}};
    for (const auto& c : cases) {
        const TCustomerItem account = Account(c.rate);
        const QString text = TfrmExplorer::StatusLineText(&account, c.forceSell);
        EXPECT_EQ(text.startsWith(kRed) && text.endsWith(QStringLiteral("</font>")), c.red)
            << c.rate << " / " << c.forceSell;
    }
}

template <class T>
T* Child(QWidget& window, const char* name) {
    T* child = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

class ExplorerTest : public ::testing::Test {
protected:
    void SetUp() override {
        fixture.dist.SoftName = QStringLiteral("Corvane");
        TAppDM& dm = fixture.Make();
        dm.Customer() = Account(95);
        dm.Customer().FirstName = QStringLiteral("Demo Trader");
    }
    test::TDataModuleFixture fixture;
};

TEST_F(ExplorerTest, TitleAndStatusLineFollowTheAccountAndTheParameter) {
    TfrmExplorer window(*fixture.dm);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane (模拟账户) 80001001(Demo Trader)"));
    // Risk 95 with the default level 70: not red.
    EXPECT_FALSE(Child<QLabel>(window, "lblAccountInfo")->text().startsWith(kRed));
    TSYSParamItem* level = fixture.dm->SYSParams().AddItem();
    level->ParamId = QStringLiteral("Account_ForceSell");
    level->ParamValue = QStringLiteral("80");
    level->State = 1;
    window.RefreshStatusLine();
    EXPECT_TRUE(Child<QLabel>(window, "lblAccountInfo")->text().startsWith(kRed));

    // The server replaced the customer record: title and status line follow.
    fixture.dm->Customer().itype = 1;
    fixture.dm->Customer().Balance = 42;
    Q_EMIT fixture.dm->Trading().OnCustomerChanged();
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Corvane (真实账户) 80001001(Demo Trader)"));
    EXPECT_TRUE(
        Child<QLabel>(window, "lblAccountInfo")->text().contains(QStringLiteral("<B>42.00</B>")));
}

// The automated trading's master switch: on the system tool bar, off at every start; on a live
// account it turns on only after the confirmation naming the account, asked once per account.
// Every switch is a line of the journal tab.
TEST_F(ExplorerTest, AutoTradingMasterSwitch) {
    TCustomerItem& customer = fixture.dm->Customer();
    QFile::remove(
        UserFilePath(TUserFileKind::Data,
                     QStringLiteral("autotrade-%1.json").arg(AccountFileKey(customer.CustId))));
    const int type = customer.itype;
    customer.itype = 1;
    TfrmExplorer window(*fixture.dm);
    TAutoTradingUi* autoTrading = window.AutoTrading();
    ASSERT_NE(autoTrading, nullptr);
    auto* master = Child<QAction>(window, "actAutoTradingMaster");
    EXPECT_TRUE(Child<QToolBar>(window, "tbSystem")->actions().contains(master));
    EXPECT_FALSE(master->isChecked());
    EXPECT_FALSE(autoTrading->Engine().Master());
    QStringList asked;
    bool answer = false;
    autoTrading->ConfirmLive = [&](const QString& account) {
        asked << account;
        return answer;
    };
    struct Step {
        bool answer;
        bool on;    // the switch afterwards
        int asked;  // confirmations asked so far
    };
    for (const Step& step :
         {Step{false, false, 1}, Step{true, true, 2}, Step{true, false, 2}, Step{false, true, 2}}) {
        answer = step.answer;
        master->trigger();
        EXPECT_EQ(master->isChecked(), step.on);
        EXPECT_EQ(autoTrading->Engine().Master(), step.on);
        EXPECT_EQ(asked.size(), step.asked);
    }
    EXPECT_EQ(asked.value(0), customer.CustId);
    EXPECT_EQ(autoTrading->JournalGrid()->rowCount(), 3);
    customer.itype = type;
}

TEST_F(ExplorerTest, RegionsAndActions) {
    TfrmExplorer window(*fixture.dm);
    auto* pcBottom = Child<QTabWidget>(window, "pcBottom");
    QStringList tabs;
    for (int i = 0; i < pcBottom->count(); ++i) tabs << pcBottom->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"持仓订单", "委托订单", "交易记录", "市场新闻", "账户信息",
                                 "价格提醒", "自动交易"}));
    EXPECT_EQ(pcBottom->tabPosition(), QTabWidget::South);
    EXPECT_EQ(Child<QFrame>(window, "pnStatus")->height(), 22);
    auto* refresh = Child<QAction>(window, "actAccountRefresh");
    EXPECT_EQ(Child<QToolButton>(window, "btnAccountRefresh")->defaultAction(), refresh);
    for (const char* reachable :
         {"actAccountRefresh", "actAccountRpt1", "actAccountRpt2", "actSysExit"})
        EXPECT_TRUE(Child<QAction>(window, reachable)->isEnabled()) << reachable;
    EXPECT_FALSE(Child<QAction>(window, "actAccountRpt3")->isVisible());
    // No TradeHost5B: the second payment entry is hidden.
    EXPECT_FALSE(Child<QAction>(window, "miPay2")->isVisible());
    EXPECT_EQ(Child<QDateEdit>(window, "dtHistStartDate")->date(), QDate::currentDate());
}

TEST_F(ExplorerTest, CloseQuestionKeepsTheWindowUnlessConfirmed) {
    TfrmExplorer window(*fixture.dm);
    window.show();
    {
        test::MessageBoxRecorder boxes;
        boxes.Answer(MessageButton::No);
        window.close();
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown().front().caption, QStringLiteral("询问"));
        EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("你确定退出 Corvane ?"));
        EXPECT_TRUE(window.isVisible());
    }
    test::MessageBoxRecorder boxes;
    boxes.Answer(MessageButton::Yes);
    window.close();
    EXPECT_FALSE(window.isVisible());
}

TEST_F(ExplorerTest, TerminationMessageSaysWhyAndEndsTheProgramWithoutAsking) {
    TfrmExplorer window(*fixture.dm);
    int ended = 0;
    window.Terminate = [&] { ++ended; };
    EXPECT_EQ(fixture.dm->Trading().MainWindow, &window);
    test::MessageBoxRecorder boxes;
    QCoreApplication::postEvent(fixture.dm->Trading().MainWindow,
                                new TWindowMessageEvent(TWindowMessageEvent::kTerminateMessage));
    QCoreApplication::postEvent(&window, new TWindowMessageEvent(1000));
    QCoreApplication::sendPostedEvents(&window);
    EXPECT_EQ(ended, 1);
    // One information box says why; nothing asks.
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().caption, QStringLiteral("信息"));
    EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("服务器已结束本次会话，程序将退出。"));
}

TEST_F(ExplorerTest, SellAndBuyButtonsFollowOnlyTheActiveProductsTicks) {
    for (const char* symbol : {"EURUSD", "GBPUSD"}) {
        TProductItem* p = fixture.dm->Products().AddItem();
        p->Symbol = QLatin1String(symbol);
        p->sName = QLatin1String(symbol);
        p->Digit = 4;
        p->State = 1;
        p->Bid = 1.1;
        p->Ask = 1.1002;
    }
    TfrmExplorer window(*fixture.dm);
    window.SetActiveSymbol(QStringLiteral("EURUSD"));
    auto* sell = Child<QPushButton>(window, "btnSell");
    auto* buy = Child<QPushButton>(window, "btnBuy");
    EXPECT_EQ(sell->text(), QStringLiteral("卖出 1.1000"));
    EXPECT_EQ(buy->text(), QStringLiteral("买入 1.1002"));
    auto tick = [](const char* symbol, double bid, double ask) {
        TTickRecord t{};
        t.SetSymbol(QLatin1String(symbol));
        t.bid = bid;
        t.ask = ask;
        return t;
    };
    window.TickUpdate(tick("GBPUSD", 1.27, 1.2703));
    EXPECT_EQ(sell->text(), QStringLiteral("卖出 1.1000"));
    window.TickUpdate(tick("eurusd", 1.08494, 0));
    EXPECT_EQ(sell->text(), QStringLiteral("卖出 1.0849"));
    EXPECT_EQ(buy->text(), QStringLiteral("买入 0.0000"));  // zero shown as zero
}

// The English screen shows products by code (a reader of English cannot read the server's
// Chinese names), the Chinese screens by name; the choice under File switches every view at
// once and is kept per user.
TEST_F(ExplorerTest, ProductsAreShownByCodeOrByNameAsChosen) {
    TProductItem* p = fixture.dm->Products().AddItem();
    p->Symbol = QStringLiteral("EURUSD");
    p->sName = QStringLiteral("欧元/美元");
    p->Digit = 4;
    p->State = 1;
    TCustBillItem* bill = fixture.dm->Positions().AddItem();
    bill->BillId = QStringLiteral("D1");
    bill->Symbol = QStringLiteral("EURUSD");
    bill->itype = 1;
    const QString code = QStringLiteral("EURUSD"), name = QStringLiteral("欧元/美元");
    const struct {
        const char* language;
        const char* saved;  // [Display] ProductNames, empty for none
        QString shown;
    } cases[] = {
        {"English", "", code},     {"Simplified", "", name},     {"Traditional", "", name},
        {"English", "Name", name}, {"Simplified", "Code", code},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.language) + " / " + c.saved);
        {
            TIniFile ini(TClientConfig::UserConfigFile());
            ini.WriteString(QStringLiteral("Display"), QStringLiteral("ProductNames"),
                            QLatin1String(c.saved));
            ASSERT_TRUE(ini.UpdateFile());
        }
        fixture.dm->Config().SYSResourceFile = QLatin1String(c.language);
        TfrmExplorer window(*fixture.dm);
        window.OpenProductChart(QStringLiteral("EURUSD"));
        auto* rates = window.findChild<TKvRateGrid*>();
        auto* positions = window.findChild<TKvOrderGridS*>();
        auto* charts = window.ChartManager();
        ASSERT_TRUE(rates && positions && charts);
        auto shown = [&] {
            return std::vector<QString>{rates->GetDataCell(1, 0), positions->GetDataCell(1, 0),
                                        charts->tabText(charts->currentIndex()).section(u',', 0, 0),
                                        fixture.dm->Products().GetSymbolName(code)};
        };
        EXPECT_EQ(shown(), std::vector<QString>(4, c.shown));
        TTickRecord tick{};
        tick.SetSymbol(code);
        tick.bid = 1.0849;
        tick.ask = 1.0851;
        window.TickUpdate(tick);
        const QString bid = rates->GetDataCell(2, 0);
        EXPECT_FALSE(bid.isEmpty());
        // The other naming from the menu: every view follows (prices stay), and it is kept.
        auto* action = window.findChild<QAction*>(QStringLiteral("actProductCodes"));
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->isChecked(), c.shown == code);
        action->trigger();
        const QString other = c.shown == code ? name : code;
        EXPECT_EQ(shown(), std::vector<QString>(4, other));
        EXPECT_EQ(rates->GetDataCell(2, 0), bid);
        const TIniFile saved(TClientConfig::UserConfigFile());
        EXPECT_EQ(
            saved.ReadString(QStringLiteral("Display"), QStringLiteral("ProductNames"), QString()),
            other == code ? QStringLiteral("Code") : QStringLiteral("Name"));
    }
    fixture.dm->Products().ShowCodes = false;
}

TEST_F(ExplorerTest, StatusLineShowsALostConnectionUntilTheSessionIsBack) {
    TfrmExplorer window(*fixture.dm);
    window.show();
    auto* label = Child<QLabel>(window, "lblConnection");
    EXPECT_FALSE(label->isVisible());
    Q_EMIT fixture.dm->Trading().OnConnectionLost();
    EXPECT_TRUE(label->isVisible());
    EXPECT_TRUE(label->text().startsWith(QStringLiteral("连接已断开，自 ")))
        << label->text().toStdString();
    const QString since = label->text();
    // Further failed attempts keep the time the connection was lost.
    Q_EMIT fixture.dm->Trading().OnConnectionLost();
    EXPECT_EQ(label->text(), since);
    Q_EMIT fixture.dm->Trading().OnConnectionRestored();
    EXPECT_FALSE(label->isVisible());
}

TEST_F(ExplorerTest, EveryToolBarActionStaysOnScreenFrom1280PixelsUp) {
    test::InstallLanguageFiles();
    TSYSResources& texts = fixture.dm->SYSResources();
    for (const char* language : {"English", "Simplified", "Traditional"})
        for (const int width : {1280, 1600, 1920}) {
            texts.FileName =
                JoinPath({ProgramFolder(), QLatin1String(language) + QStringLiteral(".lng")});
            texts.Load();
            TfrmExplorer window(*fixture.dm);
            window.resize(width, 720);
            window.show();
            QCoreApplication::processEvents();
            for (QToolBar* bar : window.findChildren<QToolBar*>()) {
                for (QAction* action : bar->actions()) {
                    if (action->isSeparator() || !action->isVisible()) continue;
                    QWidget* button = bar->widgetForAction(action);
                    ASSERT_NE(button, nullptr) << action->objectName().toStdString();
                    // An action pushed into the overflow menu has no visible button of its own.
                    EXPECT_TRUE(button->isVisible())
                        << language << " " << width << " " << action->objectName().toStdString();
                    EXPECT_LE(button->mapTo(&window, QPoint(button->width(), 0)).x(), width)
                        << width << " " << action->objectName().toStdString();
                }
            }
        }
}

// The history tab's search button reads in the screen's language.
TEST_F(ExplorerTest, TheHistorySearchButtonReadsInTheScreensLanguage) {
    test::InstallLanguageFiles();
    TSYSResources& texts = fixture.dm->SYSResources();
    const struct {
        const char* language;
        QString caption;
    } cases[] = {{"English", QStringLiteral("Search")},
                 {"Simplified", QStringLiteral("检索")},
                 {"Traditional", QStringLiteral("檢索")}};
    for (const auto& c : cases) {
        texts.FileName =
            JoinPath({ProgramFolder(), QLatin1String(c.language) + QStringLiteral(".lng")});
        texts.Load();
        TfrmExplorer window(*fixture.dm);
        EXPECT_EQ(Child<QPushButton>(window, "AdvGlowButton1")->text(), c.caption) << c.language;
    }
}

TEST_F(ExplorerTest, UnhandledErrorsAreLoggedNotShown) {
    test::MessageBoxRecorder boxes;
    TApplicationErrors errors;
    errors.Caption = fixture.dm->ApplicationTitle;
    // Without the main window the error is shown in a box.
    errors.Handle(QStringLiteral("early"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("early"));
    EXPECT_EQ(boxes.Shown().front().caption, QStringLiteral("Corvane"));
    // The main window's handler writes it to the diagnostic log.
    errors.Handler = &TfrmExplorer::ApplicationError;
    test::ClearLog();
    errors.Handle(QStringLiteral("boom"));
    EXPECT_TRUE(test::ReadLog().contains("Application Error: boom"));
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

// While the connection is lost every price and account figure is shown as stale: the quote
// list, the tiles, the positions and the account grid carry the flag, the status line's
// figures are grey (never the red of the risk rule) and the message comes first. The session
// being back is not enough: the first tick after it makes them live again.
TEST_F(ExplorerTest, ALostConnectionGreysPricesAndFiguresUntilTheFirstTickAfterItIsBack) {
    TSYSParamItem* level = fixture.dm->SYSParams().AddItem();
    level->ParamId = QStringLiteral("Account_ForceSell");
    level->ParamValue = QStringLiteral("80");
    level->State = 1;
    TfrmExplorer window(*fixture.dm);
    window.resize(1280, 720);
    window.show();
    auto* rates = window.findChild<TKvRateGrid*>();
    auto* tiles = window.findChild<TKvRatePanel*>();
    auto* positions = window.findChild<TKvOrderGridS*>();
    auto* account = window.findChild<TKvAccountInfoGrid*>();
    ASSERT_TRUE(rates && tiles && positions && account);
    auto* summary = Child<QLabel>(window, "lblAccountInfo");
    auto* message = Child<QLabel>(window, "lblConnection");
    const auto staleFlags = [&] {
        return std::vector<bool>{window.Stale(), rates->Stale(), tiles->Stale(), positions->Stale(),
                                 account->Stale()};
    };
    const std::vector<bool> live(5, false), stale(5, true);
    EXPECT_EQ(staleFlags(), live);
    EXPECT_TRUE(summary->text().startsWith(kRed));

    Q_EMIT fixture.dm->Trading().OnConnectionLost();
    EXPECT_EQ(staleFlags(), stale);
    EXPECT_TRUE(summary->text().startsWith(QStringLiteral("<font color=\"#5F5F5F\">")));
    EXPECT_FALSE(summary->text().contains(kRed));
    QCoreApplication::processEvents();
    EXPECT_TRUE(message->isVisible());
    // A bar of its own over the status line, as wide as the window: never cut by the figures.
    EXPECT_LT(message->mapTo(&window, QPoint(0, 0)).y(), summary->mapTo(&window, QPoint(0, 0)).y());
    EXPECT_GE(message->width(), message->sizeHint().width());
    EXPECT_EQ(window.width(), 1280);

    TTickRecord tick{};
    tick.SetSymbol(QStringLiteral("EURUSD"));
    tick.bid = 1.1;
    tick.ask = 1.1002;
    window.TickUpdate(tick);  // a tick while still disconnected changes nothing
    EXPECT_EQ(staleFlags(), stale);
    Q_EMIT fixture.dm->Trading().OnConnectionRestored();
    EXPECT_EQ(staleFlags(), stale);
    window.TickUpdate(tick);
    EXPECT_EQ(staleFlags(), live);
    EXPECT_TRUE(summary->text().startsWith(kRed));
}

// Up and Down belong to the field that has the focus; they zoom only while a chart has it.
TEST_F(ExplorerTest, UpAndDownReachADateFieldOrTheChartByFocus) {
    TfrmExplorer window(*fixture.dm);
    window.resize(1280, 720);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* zoomIn = Child<QAction>(window, "actChart_Zoomin");
    auto* zoomOut = Child<QAction>(window, "actChart_Zoomout");
    ASSERT_TRUE(zoomIn->isEnabled());
    QSignalSpy zoomedIn(zoomIn, &QAction::triggered);
    QSignalSpy zoomedOut(zoomOut, &QAction::triggered);

    Child<QTabWidget>(window, "pcBottom")->setCurrentWidget(Child<QWidget>(window, "tsHistory"));
    for (const char* name : {"dtHistStartDate", "dtHistEndDate"}) {
        auto* date = Child<QDateEdit>(window, name);
        date->setFocus();
        ASSERT_TRUE(test::WaitFor([&] { return date->hasFocus(); })) << name;
        const QDate before = date->date();
        QTest::keyClick(date, Qt::Key_Up);
        EXPECT_NE(date->date(), before) << name;
        QTest::keyClick(date, Qt::Key_Down);
        EXPECT_EQ(date->date(), before) << name;
    }
    EXPECT_EQ(zoomedIn.count(), 0);
    EXPECT_EQ(zoomedOut.count(), 0);

    // A widget of the chart area with the focus: the keys zoom.
    QWidget* chart = nullptr;
    for (QWidget* w : window.ChartManager()->findChildren<QWidget*>())
        if (w->isVisible() && (w->focusPolicy() & Qt::ClickFocus)) {
            chart = w;
            break;
        }
    ASSERT_NE(chart, nullptr);
    chart->setFocus();
    ASSERT_TRUE(test::WaitFor([&] { return chart->hasFocus(); }));
    QTest::keyClick(chart, Qt::Key_Up);
    QTest::keyClick(chart, Qt::Key_Down);
    EXPECT_EQ(zoomedIn.count(), 1);
    EXPECT_EQ(zoomedOut.count(), 1);
}

// The fund and message menu items never do nothing: without a page, without the right to
// move funds or without messages, they say so.
TEST_F(ExplorerTest, FundPagesAndMessagesSayWhyThereIsNothingToOpen) {
    const struct {
        int itype;
        int canFund;
        const char* text;
    } cases[] = {{0, 1, "资金划转只对有资金权限的实盘账户开放。"},
                 {1, 0, "资金划转只对有资金权限的实盘账户开放。"},
                 {1, 1, "本平台没有设置资金页面地址，请与公司联系。"}};
    for (const auto& c : cases) {
        fixture.dm->Customer().itype = c.itype;
        fixture.dm->Customer().bCanFund = c.canFund;
        TfrmExplorer window(*fixture.dm);
        test::MessageBoxRecorder boxes;
        Child<QAction>(window, "miPay")->trigger();
        ASSERT_EQ(boxes.Shown().size(), 1u) << c.itype << c.canFund;
        EXPECT_EQ(boxes.Shown().front().text, QString::fromUtf8(c.text));
    }
    TfrmExplorer window(*fixture.dm);
    ASSERT_EQ(fixture.dm->Mails().Count(), 0);
    test::MessageBoxRecorder boxes;
    Child<QAction>(window, "actSysMessages")->trigger();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("目前没有系统信息。"));
}

// The period bar shows the period of the chart in front, whatever changed it: clicks that
// come before the history (the chart port takes requests and never answers), a front tab
// closed while its history is awaited, an empty tab, the chart changing its own period, and a
// period the bar does not offer (nothing checked).
TEST_F(ExplorerTest, PeriodBarShowsTheFrontChartsPeriod) {
    test::TFramedServer slow;
    ASSERT_TRUE(slow.Listening());
    fixture.dm->Config().TickCenter_Host = QStringLiteral("127.0.0.1");
    fixture.dm->Config().TickCenter_Port = slow.Port();
    for (const char* symbol : {"USDJPY", "EURUSD"}) {
        TProductItem* p = fixture.dm->Products().AddItem();
        p->Symbol = p->sName = QLatin1String(symbol);
        p->Digit = 3;
        p->State = 1;
    }
    enum Step { OpenUSDJPY, OpenEURUSD, ClickH1, ClickD1, CloseFront, ChartH4, ChartH2 };
    const struct {
        const char* name;
        std::vector<Step> steps;
        const char* tab;      // the front tab's text
        const char* checked;  // the checked period action, "" for none
    } cases[] = {
        {"two clicks before the history", {OpenUSDJPY, ClickH1, ClickD1}, "USDJPY,D1", "D1"},
        {"front tab closed while waiting",
         {OpenEURUSD, OpenUSDJPY, ClickH1, ClickD1, CloseFront},
         "EURUSD,M30",
         "M30"},
        {"empty tab", {ClickH1}, "", "M30"},
        {"the chart changes its own period", {OpenUSDJPY, ChartH4}, "USDJPY,H4", "H4"},
        {"a period the bar does not offer", {OpenUSDJPY, ChartH2}, "USDJPY,H2", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmExplorer window(*fixture.dm);
        TKvChartXMng* charts = window.ChartManager();
        for (const Step step : c.steps) {
            switch (step) {
                case OpenUSDJPY:
                case OpenEURUSD:
                    window.OpenProductChart(step == OpenUSDJPY ? QStringLiteral("USDJPY")
                                                               : QStringLiteral("EURUSD"));
                    break;
                case ClickH1:
                case ClickD1:
                    Child<QAction>(window,
                                   step == ClickH1 ? "actChart_period_H1" : "actChart_period_D1")
                        ->trigger();
                    break;
                case CloseFront:
                    ASSERT_TRUE(charts->CloseTab(charts->currentIndex()));
                    break;
                case ChartH4:
                case ChartH2:
                    charts->ActiveChart()->SetPeriod(step == ChartH4 ? 240 : 120);
                    break;
            }
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(charts->tabText(charts->currentIndex()), QLatin1String(c.tab));
        QStringList checked;
        for (QAction* a : window.findChildren<QAction*>())
            if (a->objectName().startsWith(QStringLiteral("actChart_period_")) && a->isChecked())
                checked << a->text();
        EXPECT_EQ(checked.join(u' '), QLatin1String(c.checked));
    }
}

// Every menu of the trading screen, in every language, gives each of its entries an
// accelerator letter of its own; the Chinese captions carry it as "(&X)" after the text.
TEST_F(ExplorerTest, MenusCarryAcceleratorsInEveryLanguage) {
    test::InstallLanguageFiles();
    TSYSResources& texts = fixture.dm->SYSResources();
    for (const char* language : {"English", "Simplified", "Traditional"}) {
        SCOPED_TRACE(language);
        texts.FileName =
            JoinPath({ProgramFolder(), QLatin1String(language) + QStringLiteral(".lng")});
        texts.Load();
        TfrmExplorer window(*fixture.dm);
        const bool chinese = QLatin1String(language) != QLatin1String("English");
        std::function<void(const QList<QAction*>&)> check = [&](const QList<QAction*>& actions) {
            QString letters;
            for (QAction* a : actions) {
                if (a->isSeparator() || !a->isVisible()) continue;
                const QString text = a->text();
                const qsizetype at = text.indexOf(u'&');
                EXPECT_TRUE(at >= 0 && at + 1 < text.size()) << text.toStdString();
                if (at < 0 || at + 1 >= text.size()) continue;
                const QChar letter = text.at(at + 1).toUpper();
                EXPECT_FALSE(letters.contains(letter)) << text.toStdString();
                letters += letter;
                if (chinese) {
                    EXPECT_TRUE(text.endsWith(QStringLiteral("(&") + letter + u')'))
                        << text.toStdString();
                }
                if (a->menu()) check(a->menu()->actions());
            }
        };
        check(window.menuBar()->actions());
    }
}

// The order keys open their windows: F9 the market order of the product selected in the quote
// list, or of the chart in front when a chart has the focus or nothing is selected; Shift+F9
// the pending order; F8 the close window of the selected position.
TEST_F(ExplorerTest, OrderKeysOpenTheirWindows) {
    fixture.dm->Customer().bCanTrade = 1;
    for (const char* symbol : {"EURUSD", "USDJPY"}) {
        TProductItem* p = fixture.dm->Products().AddItem();
        p->Symbol = p->sName = QLatin1String(symbol);
        p->Digit = 4;
        p->State = 1;
        p->Bid = 1.1;
        p->Ask = 1.1002;
    }
    TCustBillItem* bill = fixture.dm->Positions().AddItem();
    bill->BillId = QStringLiteral("D7");
    bill->Symbol = QStringLiteral("USDJPY");
    bill->itype = 1;
    bill->Qty = 10;
    bill->State = 1;
    enum Focus { QuoteList, Chart, DateField };
    const struct {
        const char* name;
        QKeyCombination key;
        const char* selected;  // the quote list's product, "" for none
        Focus focus;
        const char* window;  // the window that opened
        const char* page;
        const char* product;
    } cases[] = {
        {"F9 on the quote list", Qt::Key_F9, "EURUSD", QuoteList, "frmOrderNewDlg", "TabSheet1",
         "EURUSD"},
        {"F9 on the chart", Qt::Key_F9, "EURUSD", Chart, "frmOrderNewDlg", "TabSheet1", "USDJPY"},
        {"F9, nothing selected", Qt::Key_F9, "", DateField, "frmOrderNewDlg", "TabSheet1",
         "USDJPY"},
        {"Shift+F9", Qt::SHIFT | Qt::Key_F9, "EURUSD", QuoteList, "frmOrderNewDlg", "TabSheet2",
         "EURUSD"},
        {"F8", Qt::Key_F8, "EURUSD", QuoteList, "frmOrderSellDlg", "TabSheet1", "USDJPY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmExplorer window(*fixture.dm);
        window.OpenProductChart(QStringLiteral("USDJPY"));
        window.SetSelectedSymbol(QLatin1String(c.selected));
        window.SetSelectedBill(QStringLiteral("D7"));
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        if (c.focus == Chart)
            window.ChartManager()->ActiveChart()->Chart->setFocus();
        else if (c.focus == DateField)
            Child<QDateEdit>(window, "dtHistStartDate")->setFocus();
        else
            window.findChild<TKvRateGrid*>()->setFocus();
        QString opened, page, product;
        QTimer::singleShot(0, &window, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) return;
            opened = modal->objectName();
            if (auto* pages = modal->findChild<QTabWidget*>(QStringLiteral("PageControl1")))
                page = pages->currentWidget()->objectName();
            if (auto* dialog = qobject_cast<TfrmTradeBaseDlg*>(modal))
                product = dialog->ProductSymbol();
            modal->close();
        });
        QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget()
                                                    : static_cast<QWidget*>(&window),
                        c.key.key(), c.key.keyboardModifiers());
        EXPECT_EQ(opened, QLatin1String(c.window));
        EXPECT_EQ(page, QLatin1String(c.page));
        EXPECT_EQ(product, QLatin1String(c.product));
    }
}

// The status line shows every figure of a large account, and the refresh button beside them,
// on a window 1024 pixels wide, in every language.
TEST_F(ExplorerTest, StatusLineFitsA1024PixelWindow) {
    test::InstallLanguageFiles();
    TSYSResources& texts = fixture.dm->SYSResources();
    TCustomerItem& c = fixture.dm->Customer();
    c.CustId = QStringLiteral("80001001");
    c.Balance = 1000000;
    c.Equity = 998765.5;
    c.MTMpl = -1234.5;
    c.usblMrg = 997680.5;
    c.usedMrg = 1085;
    for (const char* language : {"English", "Simplified", "Traditional"}) {
        SCOPED_TRACE(language);
        texts.FileName =
            JoinPath({ProgramFolder(), QLatin1String(language) + QStringLiteral(".lng")});
        texts.Load();
        TfrmExplorer window(*fixture.dm);
        window.resize(1024, 700);
        window.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(window.width(), 1024)
            << Child<QLabel>(window, "lblAccountInfo")->sizeHint().width() << " + "
            << Child<QToolButton>(window, "btnAccountRefresh")->sizeHint().width();
        auto* figures = Child<QLabel>(window, "lblAccountInfo");
        auto* refresh = Child<QToolButton>(window, "btnAccountRefresh");
        auto* line = Child<QFrame>(window, "pnStatus");
        EXPECT_GE(figures->width(), figures->sizeHint().width());
        EXPECT_LE(refresh->geometry().right(), line->contentsRect().right());
        EXPECT_LE(line->mapTo(&window, QPoint(line->width(), 0)).x(), 1024);
    }
}

}  // namespace
}  // namespace corvane
