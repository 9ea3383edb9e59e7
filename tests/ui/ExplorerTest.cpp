// The main window's frame: title, status line and its red risk rule, the close question, the
// end of the program when the server ends the session and the error handler.

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/TickRecord.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "session/ClientTrading.h"
#include "ui/main/ApplicationErrors.h"
#include "ui/main/Explorer.h"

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

const QString kRed = QStringLiteral("<font color=\"#FF0000\">");

TEST(StatusLine, FormatsTheAccount) {
    const TCustomerItem c = Account(85);
    EXPECT_EQ(TfrmExplorer::StatusLineText(&c, 0),
              QStringLiteral("账户 <B>80001001</B>&nbsp;&nbsp;&nbsp;&nbsp;余额 <B>100,230.00</B>"
                             "&nbsp;&nbsp;&nbsp;&nbsp;净值 <B>850.00</B>&nbsp;&nbsp;&nbsp;&nbsp;"
                             "浮动盈亏 <B>-1,234.50</B>&nbsp;&nbsp;&nbsp;&nbsp;可用预付款 "
                             "<B>5,000.25</B>&nbsp;&nbsp;&nbsp;&nbsp;已用预付款 <B>1,000.00</B>"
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

TEST_F(ExplorerTest, RegionsAndActions) {
    TfrmExplorer window(*fixture.dm);
    auto* pcBottom = Child<QTabWidget>(window, "pcBottom");
    QStringList tabs;
    for (int i = 0; i < pcBottom->count(); ++i) tabs << pcBottom->tabText(i);
    EXPECT_EQ(tabs, (QStringList{"持仓订单", "委托订单", "交易记录", "市场新闻", "账户信息",
                                 "价格提醒"}));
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

}  // namespace
}  // namespace corvane
