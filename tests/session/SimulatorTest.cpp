// End to end against the dealing simulator (corvane-sim on a thread of its own): login, the
// account load, trading through the session, pushes, relogin and the end of a session.

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "SyncSession.h"
#include "TestSupport.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "server/SimHost.h"
#include "session/AppDM.h"

namespace corvane {
namespace {

const QString kPractice = QStringLiteral("80001001");  // password: the account number
const QString kLive = QStringLiteral("60001001");
const QString kLivePassword = QStringLiteral("live1234");
const QString kLocal = QStringLiteral("127.0.0.1");

class WindowSpy : public QObject {
public:
    std::vector<int> messages;

protected:
    bool event(QEvent* e) override {
        // Events other than window messages go to QObject so normal event handling keeps working.
        // Window messages are only recorded, in the order they arrive.
        if (e->type() != TWindowMessageEvent::kType) return QObject::event(e);
        messages.push_back(static_cast<TWindowMessageEvent*>(e)->Message);
        return true;
    }
};

class DialogSpy : public QObject, public TOrderReplyReceiver {
public:
    // Every reply is kept, and returning true reports it as taken.
    bool TakeOrderReply(quint64, const TTradeResult& reply) override {
        replies.push_back(reply);
        return true;
    }
    std::vector<TTradeResult> replies;
};

class SimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The memory store is installed before the data module exists and removed in TearDown only
        // after the module is gone.
        SetSecretStoreForTesting(&secrets);
        test::ResetProgramState();
        TSimOptions options;
        // These ports are set to 0, and the actual ones are read back through sim.TradePort,
        // QuotePort and ChartPort below. News and control are set to -1 instead.
        options.TradePort = options.QuotePort = options.ChartPort = 0;
        options.NewsPort = options.ControlPort = -1;
        // The database lives in the fixture's temporary directory, so each test starts from a
        // fresh one.
        options.Database = folder.filePath(QStringLiteral("sim.db"));
        options.Seed = QStringLiteral(CORVANE_SIM_SEED);
        options.TickRate = 0;
        options.HistoryDays = 5;
        QString error;
        ASSERT_TRUE(sim.Start(options, error)) << error.toStdString();

        TSoftDistribution dist;
        dist.TradeHost = dist.TradeHostB = kLocal;
        dist.TradePort = sim.TradePort();
        dist.TickPort = sim.QuotePort();
        dist.DataHost = dist.DataHost2 = kLocal;
        dist.DataPort = sim.ChartPort();
        // The data module takes the distribution at construction. A test that needs other servers
        // has to build a new module, as the failover test does.
        dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist));
        dm->Trading().RequestTimeout = 3000;
    }
    void TearDown() override {
        // The data module is destroyed while the simulator is still running, and the program
        // folder is cleared after both.
        dm.reset();
        sim.Stop();
        test::ResetProgramState();
        SetSecretStoreForTesting(nullptr);
    }
    void LogInAndLoad() {
        int server = 0, line = 0;
        ASSERT_TRUE(test::Sync(*dm).Login(kPractice, kPractice, message, server, line, 0))
            << message.toStdString();
        ASSERT_TRUE(test::Sync(*dm).LoadAccountData(message)) << message.toStdString();
    }
    // Counts occurrences in the whole log. Tests call ClearLog first so earlier output is not
    // counted.
    int LogCount(const QByteArray& text) { return static_cast<int>(test::ReadLog().count(text)); }

    TMemorySecretStore secrets;
    QTemporaryDir folder;
    TSimHost sim;
    std::unique_ptr<TAppDM> dm;
    QString message;
};

TEST_F(SimulatorTest, LoginLoadsTheWholeAccount) {
    LogInAndLoad();
    const TCustomerItem& c = dm->Customer();
    EXPECT_EQ(c.CustId, kPractice);
    EXPECT_EQ(c.CompId, QStringLiteral("CVN01"));
    EXPECT_EQ(c.bOnline, 1);
    EXPECT_GT(c.Balance, 0);
    EXPECT_EQ(dm->RootCompany().CompId, QStringLiteral("root"));
    EXPECT_EQ(dm->Company().CompId, QStringLiteral("CVN01"));
    // These values come from the simulator's seeded data for the practice account.
    EXPECT_TRUE(dm->BatchCloseAll);
    EXPECT_EQ(dm->PendBillUseMrg, 0);
    // Twelve products, of which the company may not trade COPPER.
    EXPECT_EQ(dm->Products().Count(), 11);
    TProductItem* copper = nullptr;
    EXPECT_FALSE(dm->Products().FindBySymbol(u"COPPER", copper));
    EXPECT_EQ(dm->Positions().Count(), 1);
    EXPECT_EQ(dm->PendingOrders().Count(), 1);
    EXPECT_NE(dm->Summs().FindSumm(u"EURUSD"), nullptr);
    TSymbolTicks* entry = nullptr;
    EXPECT_TRUE(dm->Ticks().FindSymbol(QStringLiteral("XAUUSD"), entry));
}

TEST_F(SimulatorTest, TradesThroughTheSession) {
    LogInAndLoad();
    TClientTrading& t = dm->Trading();
    ASSERT_TRUE(t.SubscribePushes());
    DialogSpy dialog;
    int positionPushes = 0;
    // Using dialog as the context disconnects the lambda when dialog goes out of scope.
    QObject::connect(&t, &TClientTrading::OnPositionsChanged, &dialog, [&] { ++positionPushes; });

    // Market order: one-way, the outcome comes pushed.
    TCustBillItem order;
    order.CustId = kPractice;
    order.Symbol = QStringLiteral("EURUSD");
    order.itype = 1;
    order.stype = QStringLiteral("MO");
    order.Qty = 2;
    order.UnitSize = 10000;  // lot factor 0.1 x a lot of 100000, as the order window sends it
    order.Amount = 20000;
    // Success here only means the order was submitted. The order's result arrives later as a
    // pushed reply to dialog.
    ASSERT_TRUE(test::Sync(t).SubmitOpenOrder(order, message, &dialog));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.replies.empty(); }));
    const TTradeResult opened = dialog.replies.back();
    EXPECT_EQ(opened.Status, TTradeResult::kStatusDone);
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Positions().Count() == 2; }));
    EXPECT_GT(positionPushes, 0);
    TCustBillItem* position = nullptr;
    // The position is looked up by the order id that came in the pushed reply.
    ASSERT_TRUE(dm->Positions().FindBill(opened.OrderId, position));
    EXPECT_EQ(position->Qty, 2);

    // Modify and delete the pending order: synchronous.
    TCustBillItem pending = *dm->PendingOrders().At(0);
    pending.OpenPrice += 0.01;
    EXPECT_TRUE(test::Sync(t).ModifyOrder(pending, message)) << message.toStdString();
    EXPECT_TRUE(test::Sync(t).DeleteOrder(pending, message)) << message.toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return dm->PendingOrders().Count() == 0; }));
    // Deleting it again is refused with the server's text.
    EXPECT_FALSE(test::Sync(t).DeleteOrder(pending, message));
    EXPECT_EQ(message, QStringLiteral("无效的订单号，订单已经被取消或生效."));

    // Close the new position.
    TCustBillItem close = *position;
    close.stype = QStringLiteral("CT");
    dialog.replies.clear();
    ASSERT_TRUE(test::Sync(t).SubmitCloseOrder(close, message, &dialog));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.replies.empty(); }));
    EXPECT_EQ(dialog.replies.back().Status, TTradeResult::kStatusDone);
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Positions().Count() == 1; }));

    // With trading stopped the pushed outcome carries the refusal's text id.
    sim.Command(QStringLiteral("trading off"));
    dialog.replies.clear();
    ASSERT_TRUE(test::Sync(t).SubmitOpenOrder(order, message, &dialog));
    ASSERT_TRUE(test::WaitUntil([&] { return !dialog.replies.empty(); }));
    EXPECT_NE(dialog.replies.back().Status, TTradeResult::kStatusDone);
    // The reply carries only a message id. Text turns that id into the server's wording, with
    // kTradeError as the category.
    EXPECT_EQ(t.Text(dialog.replies.back().MessageId, SessionText::kTradeError),
              QStringLiteral("停止交易，操作不能完成."));
}

TEST_F(SimulatorTest, WrongPasswordIsRefusedOnce) {
    test::ClearLog();
    int server = 0, line = 0;
    EXPECT_FALSE(
        test::Sync(*dm).Login(kPractice, QStringLiteral("wrong"), message, server, line, 0));
    EXPECT_EQ(message, QStringLiteral("密码错误,登录失败"));
    EXPECT_EQ(LogCount("refused (20005)"), 1);
    // A refused login leaves LoginKind at 0.
    EXPECT_EQ(dm->Trading().LoginKind(), 0);
}

TEST_F(SimulatorTest, LiveAccountFailsOverFromServer2To3) {
    // Server 2 does not know the live account (a practice server answers 20003); server 3 is
    // the simulator.
    test::TFakeDealer server2;
    // A fixed refusal answers every login request sent to this fake server.
    server2.Answer(TradingCode::LoginCustomer, 102, test::ErrorPayload(20003));
    TSoftDistribution dist = dm->Distribution();
    dist.TradeHost2 = dist.TradeHost2B = kLocal;
    dist.TradePort2 = server2.Port();
    dist.TradeHost3 = dist.TradeHost3B = kLocal;
    dist.TradePort3 = sim.TradePort();
    dist.TickPort3 = sim.QuotePort();
    dm.reset();
    dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist));
    int server = 0, line = 0;
    // The final argument is 1 here, where the practice logins pass 0. With it, the login moves on
    // to server 3 after server 2 refuses.
    ASSERT_TRUE(test::Sync(*dm).Login(kLive, kLivePassword, message, server, line, 1))
        << message.toStdString();
    EXPECT_EQ(server, 3);
    // The tick port has to come from TickPort3, the entry of the server that accepted the login.
    EXPECT_EQ(dm->Config().Tick_Port, sim.QuotePort());
    ASSERT_TRUE(test::Sync(*dm).LoadAccountData(message)) << message.toStdString();
    EXPECT_EQ(dm->Customer().itype, 1);
}

TEST_F(SimulatorTest, SessionStaysLoggedInAfterTheConnectionDrops) {
    LogInAndLoad();
    TClientTrading& t = dm->Trading();
    // A short keep-alive interval makes the channel notice the drop and reconnect within
    // WaitUntil's default time.
    t.Channel().SetKeepAliveInterval(50);
    test::ClearLog();
    sim.Command(QStringLiteral("drop"));
    ASSERT_TRUE(test::WaitUntil([&] { return !t.IsConnected(); }));
    // The first wait sees the drop and the second sees the reconnection, so both states must be
    // observed in that order.
    ASSERT_TRUE(test::WaitUntil([&] { return t.IsConnected(); }));
    // Requests of a session that is not logged in are refused by the server; after the relogin
    // they are answered again.
    TCustomerItem customer;
    ASSERT_TRUE(test::Sync(t).LoadCustomer(kPractice, customer, message)) << message.toStdString();
    EXPECT_EQ(customer.CustId, kPractice);
    EXPECT_TRUE(sim.Command(QStringLiteral("status")).contains(QStringLiteral("logged in 1")));
    // After ClearLog, no refusal may be logged across the drop and the relogin.
    EXPECT_EQ(LogCount("refused"), 0);
}

// Logging in again on the session that is logged in (the login window after the session
// ended, another account) sends one login request, and no relogin of the old login before it.
TEST_F(SimulatorTest, EveryLoginOfASessionSendsOneLoginRequest) {
    auto logins = [&] {
        quint64 login = 0, relogin = 0;
        // The counters are read through sim.Run rather than directly.
        sim.Run([&](TSimServer& s) {
            login = s.Requests(TradingCode::LoginCustomer);
            relogin = s.Requests(TradingCode::ReloginCustomer);
        });
        return std::pair{login, relogin};
    };
    LogInAndLoad();
    // The first login sends one login request and no relogin.
    EXPECT_EQ(logins(), std::pair(quint64{1}, quint64{0}));
    for (quint64 n = 2; n <= 3; ++n) {
        int server = 0, line = 0;
        ASSERT_TRUE(test::Sync(*dm).Login(kPractice, kPractice, message, server, line, 0))
            << message.toStdString();
        ASSERT_TRUE(test::Sync(*dm).LoadAccountData(message)) << message.toStdString();
        // After the second and third logins, the login count is 2 and then 3, and the relogin
        // count stays 0.
        EXPECT_EQ(logins(), std::pair(n, quint64{0})) << "login " << n;
    }
    EXPECT_TRUE(sim.Command(QStringLiteral("status")).contains(QStringLiteral("logged in 1")));
}

// A relogin that gets no answer (the server is busy) does not leave the session connected
// but logged out: the channel drops that connection and tries again until it is logged in.
TEST_F(SimulatorTest, AReloginWithoutAnswerIsTriedAgain) {
    LogInAndLoad();
    TClientTrading& t = dm->Trading();
    t.Channel().SetKeepAliveInterval(50);
    // A short request timeout lets a relogin to the paused server time out quickly.
    t.Channel().Timeout = 300;
    test::ClearLog();
    int restored = 0;
    QObject::connect(&t, &TClientTrading::OnConnectionRestored, &t, [&] { ++restored; });
    // The server is paused before the drop, so the relogin after reconnecting gets no answer.
    sim.Command(QStringLiteral("pause"));
    sim.Command(QStringLiteral("drop"));
    ASSERT_TRUE(test::WaitUntil([&] { return !t.IsConnected(); }));
    // At least one relogin times out while the server does not answer.
    ASSERT_TRUE(test::WaitUntil([&] { return LogCount("TimeOut Code=307") > 0; }));
    // No restore can be reported while the server is still paused.
    EXPECT_EQ(restored, 0);
    sim.Command(QStringLiteral("resume"));
    // After resume, the channel keeps retrying until a relogin succeeds and the connection is
    // reported as restored.
    ASSERT_TRUE(test::WaitUntil([&] { return restored > 0; }));
    EXPECT_TRUE(sim.Command(QStringLiteral("status")).contains(QStringLiteral("logged in 1")));
}

TEST_F(SimulatorTest, EndedSessionReachesTheMainWindow) {
    LogInAndLoad();
    WindowSpy window;
    dm->Trading().MainWindow = &window;
    sim.Command(QStringLiteral("kick ") + kPractice);
    ASSERT_TRUE(test::WaitUntil([&] { return !window.messages.empty(); }));
    // Exactly one message is expected, and it must be the terminate message.
    EXPECT_EQ(window.messages, std::vector<int>{TWindowMessageEvent::kTerminateMessage});
}

TEST_F(SimulatorTest, MailsAndAccountRefreshArePushed) {
    LogInAndLoad();
    TClientTrading& t = dm->Trading();
    ASSERT_TRUE(t.SubscribePushes());
    int customerPushes = 0;
    QObject subscriber;
    QObject::connect(&t, &TClientTrading::OnCustomerChanged, &subscriber,
                     [&] { ++customerPushes; });
    // The command's text after the account is the mail content checked below.
    sim.Command(QStringLiteral("mail @") + kPractice + QStringLiteral(" 周五提前收市"));
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Mails().Count() == 1; }));
    EXPECT_EQ(dm->Mails().At(0)->content, QStringLiteral("周五提前收市"));

    dm->RequestAccountRefresh();
    // A refresh is confirmed by a customer push. The refreshed record must still be online and
    // hold the digest of the account's password.
    ASSERT_TRUE(test::WaitUntil([&] { return customerPushes > 0; }));
    EXPECT_EQ(dm->Customer().bOnline, 1);
    EXPECT_EQ(dm->Customer().password, PasswordDigest(kPractice));
}

}  // namespace
}  // namespace corvane
