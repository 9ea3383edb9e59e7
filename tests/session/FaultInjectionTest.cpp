// The client under faults, against the dealing simulator: the simulator killed and started
// again while a client is logged in (a real corvane-sim process), the operator's drop and
// pause, a quote stream that stops and resumes, a server that never ends its message. And
// what the program leaves on disk after a session holds no secret.

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "SessionModel.h"
#include "SessionTestSupport.h"
#include "SyncSession.h"
#include "TestSupport.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/ClientConfig.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "server/SimHost.h"
#include "session/AppDM.h"

namespace corvane {
namespace {

const QString kPractice = QStringLiteral("80001001");  // password: the account number
const QString kLocal = QStringLiteral("127.0.0.1");
// Waits for things that take a reconnection: generous, the machine may be loaded.
constexpr int kLongWaitMs = 60000;

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

std::unique_ptr<TAppDM> NewModule(int tradePort, int quotePort, int chartPort) {
    TSoftDistribution dist;
    dist.TradeHost = dist.TradeHostB = kLocal;
    dist.TradePort = tradePort;
    dist.TickPort = quotePort;
    dist.DataHost = dist.DataHost2 = kLocal;
    dist.DataPort = chartPort;
    auto dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist));
    dm->Trading().RequestTimeout = 10000;
    return dm;
}

#ifdef CORVANE_SIM_PROGRAM
// A corvane-sim process, driven through its standard input.
class TSimProcess {
public:
    ~TSimProcess() { Kill(); }
    bool Start(const QStringList& arguments, QString& error) {
        output_.clear();
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead,
                         [this] { output_ += QString::fromUtf8(process_.readAll()); });
        process_.start(QStringLiteral(CORVANE_SIM_PROGRAM), arguments);
        if (!test::WaitUntil([&] { return output_.contains(QStringLiteral("listening")); },
                             kLongWaitMs)) {
            error = output_ + process_.errorString();
            return false;
        }
        return true;
    }
    // Sends an operator command; its answer shows in Output().
    void Command(const QString& line) { process_.write((line + QLatin1Char('\n')).toUtf8()); }
    // Asks for the status until it holds the text.
    bool WaitForStatus(const QString& text) {
        return test::WaitUntil(
            [&] {
                if (output_.contains(text)) return true;
                output_.clear();
                Command(QStringLiteral("status"));
                QTest::qWait(200);
                return output_.contains(text);
            },
            kLongWaitMs);
    }
    // Ends the process at once, as a crash would (no clean shutdown).
    void Kill() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.kill();
        process_.waitForFinished(10000);
        QObject::disconnect(&process_, nullptr, nullptr, nullptr);
    }
    const QString& Output() const { return output_; }

private:
    QProcess process_;
    QString output_;
};

#endif

class FaultInjectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSecretStoreForTesting(&secrets);
        test::ResetProgramState();
    }
    void TearDown() override {
        dm.reset();
        test::ResetProgramState();
        SetSecretStoreForTesting(nullptr);
    }
    void LogIn() {
        int server = 0, line = 0;
        ASSERT_TRUE(test::Sync(*dm).Login(kPractice, kPractice, message, server, line, 0))
            << message.toStdString();
        ASSERT_TRUE(test::Sync(*dm).LoadAccountData(message)) << message.toStdString();
    }
    TSimOptions InProcessOptions() {
        TSimOptions options;
        options.TradePort = options.QuotePort = options.ChartPort = 0;
        options.NewsPort = options.ControlPort = -1;
        options.Database = folder.filePath(QStringLiteral("sim.db"));
        options.Seed = QStringLiteral(CORVANE_SIM_SEED);
        options.TickRate = 0;
        options.HistoryDays = 5;
        return options;
    }

    TMemorySecretStore secrets;
    QTemporaryDir folder;
    std::unique_ptr<TAppDM> dm;
    QString message;
};

// The order ids of a list, sorted.
QStringList BillIds(TCustBills& bills) {
    QStringList ids;
    std::lock_guard guard(bills.Mutex());
    for (int i = 0; i < bills.Count(); ++i) ids << bills.At(i)->BillId;
    ids.sort();
    return ids;
}

#ifdef CORVANE_SIM_PROGRAM
TEST_F(FaultInjectionTest, SimulatorKilledAndRestartedTheClientComesBackWithTheServersState) {
    const quint16 trade = FreePort(), quote = FreePort(), chart = FreePort();
    const QStringList arguments = {"--trade-port",   QString::number(trade),
                                   "--quote-port",   QString::number(quote),
                                   "--chart-port",   QString::number(chart),
                                   "--news-port",    "-1",
                                   "--control-port", "-1",
                                   "--db",           folder.filePath("sim.db"),
                                   "--seed",         QStringLiteral(CORVANE_SIM_SEED),
                                   "--tick-rate",    "0",
                                   "--history-days", "5"};
    QString error;
    auto sim = std::make_unique<TSimProcess>();
    ASSERT_TRUE(sim->Start(arguments, error)) << error.toStdString();
    dm = NewModule(trade, quote, chart);
    LogIn();
    TClientTrading& t = dm->Trading();
    ASSERT_TRUE(t.SubscribePushes());
    ASSERT_TRUE(sim->WaitForStatus(QStringLiteral("subscribed 1")));

    sim->Kill();
    ASSERT_TRUE(test::WaitUntil([&] { return !t.IsConnected(); }, kLongWaitMs));

    // Started again on the same ports and database. Another session of the account opens a
    // position at once: the first client may not be back yet and must then find it by its
    // reload.
    sim = std::make_unique<TSimProcess>();
    ASSERT_TRUE(sim->Start(arguments, error)) << error.toStdString();
    test::TSessionModel other;
    other.config.CVN_Host = kLocal;
    other.config.Trade_Port = trade;
    other.customer.CustId = kPractice;
    other.customer.password = PasswordDigest(kPractice);
    test::Connect(other.session);
    int errorId = 0;
    ASSERT_TRUE(test::Sync(other.session).LoginCustomer(other.customer, errorId)) << errorId;
    TCustBillItem order;
    order.CustId = kPractice;
    order.Symbol = QStringLiteral("EURUSD");
    order.itype = 1;
    order.stype = QStringLiteral("MO");
    order.Qty = 1;
    order.UnitSize = 10000;  // lot factor 0.1 x a lot of 100000, as the order window sends it
    order.Amount = 10000;
    const auto serverPositions = [&] {
        TCustBills bills(false);
        QString ignored;
        EXPECT_TRUE(test::Sync(other.session).LoadBills(kPractice, 1, bills, ignored));
        return BillIds(bills);
    };
    const QStringList before = serverPositions();
    ASSERT_TRUE(test::Sync(other.session).SubmitOpenOrder(order, message));
    ASSERT_TRUE(test::WaitUntil([&] { return serverPositions().size() == before.size() + 1; },
                                kLongWaitMs));

    // The client logs in again by itself, asks for pushes again and reloads the account.
    ASSERT_TRUE(sim->WaitForStatus(QStringLiteral("subscribed 1"))) << sim->Output().toStdString();
    ASSERT_TRUE(test::WaitUntil([&] { return BillIds(dm->Positions()) == serverPositions(); },
                                kLongWaitMs));
    TCustomerItem serverCustomer;
    ASSERT_TRUE(test::Sync(other.session).LoadCustomer(kPractice, serverCustomer, message));
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Customer().Balance == serverCustomer.Balance; },
                                kLongWaitMs));
    EXPECT_EQ(dm->PendingOrders().Count(), [&] {
        TCustBills bills(true);
        QString ignored;
        EXPECT_TRUE(test::Sync(other.session).LoadBills(kPractice, 2, bills, ignored));
        return bills.Count();
    }());
    EXPECT_EQ(dm->Customer().bOnline, 1);

    // A position opened after the restart reaches the client by push; a broadcast reaches it
    // because it subscribed again.
    const int count = dm->Positions().Count();
    ASSERT_TRUE(test::Sync(other.session).SubmitOpenOrder(order, message));
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Positions().Count() == count + 1; }, kLongWaitMs));
    EXPECT_EQ(BillIds(dm->Positions()), serverPositions());
    sim->Command(QStringLiteral("mail back again"));
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Mails().Count() > 0; }, kLongWaitMs));
}
#endif

TEST_F(FaultInjectionTest, OperatorDropAndPause) {
    TSimHost sim;
    QString error;
    ASSERT_TRUE(sim.Start(InProcessOptions(), error)) << error.toStdString();
    dm = NewModule(sim.TradePort(), sim.QuotePort(), sim.ChartPort());
    LogIn();
    TClientTrading& t = dm->Trading();
    t.Channel().SetKeepAliveInterval(100);

    // Paused: the request ends with the network error after its time-out, the session stays.
    t.Channel().Timeout = 500;
    sim.Command(QStringLiteral("pause"));
    TCustomerItem customer;
    EXPECT_FALSE(test::Sync(t).LoadCustomer(kPractice, customer, message));
    EXPECT_EQ(message, SessionText::kNetworkError);
    sim.Command(QStringLiteral("resume"));
    t.Channel().Timeout = 10000;
    EXPECT_TRUE(test::Sync(t).LoadCustomer(kPractice, customer, message)) << message.toStdString();

    // Dropped: a request waiting at that moment ends at once with the network error; the
    // session comes back logged in.
    sim.Command(QStringLiteral("pause"));
    QTimer::singleShot(100, [&] { sim.Command(QStringLiteral("drop")); });
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(test::Sync(t).LoadCustomer(kPractice, customer, message));
    EXPECT_LT(clock.elapsed(), 9000);
    EXPECT_EQ(message, SessionText::kNetworkError);
    sim.Command(QStringLiteral("resume"));
    ASSERT_TRUE(test::WaitUntil([&] { return t.IsConnected(); }, kLongWaitMs));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return sim.Command(QStringLiteral("status")).contains("logged in 1"); },
        kLongWaitMs));
    EXPECT_TRUE(test::Sync(t).LoadCustomer(kPractice, customer, message)) << message.toStdString();
}

TEST_F(FaultInjectionTest, QuoteStreamStopsAndResumesWithoutARestart) {
    TSimHost sim;
    QString error;
    TSimOptions options = InProcessOptions();
    options.TickRate = 50;
    ASSERT_TRUE(sim.Start(options, error)) << error.toStdString();
    dm = NewModule(sim.TradePort(), sim.QuotePort(), sim.ChartPort());
    LogIn();
    int ticks = 0;
    TTickUpdateObserver observer;
    observer.OnTickUpdate = [&](TTickUpdateObserver*, const TTickRecord&) { ++ticks; };
    dm->Ticks().AddObserver(&observer);
    dm->StartTickStream(true);
    ASSERT_TRUE(test::WaitUntil([&] { return ticks > 0; }, kLongWaitMs));

    // The quotes stop (rate 0), then come again.
    sim.Command(QStringLiteral("rate 0"));
    test::Spin(300);
    sim.Command(QStringLiteral("rate 50"));
    int seen = ticks;
    ASSERT_TRUE(test::WaitUntil([&] { return ticks > seen; }, kLongWaitMs));

    // The quote connection is dropped: the stream reconnects by itself.
    dm->Ticks().Channel().SetKeepAliveInterval(100);
    sim.Command(QStringLiteral("drop"));
    ASSERT_TRUE(test::WaitUntil([&] { return !dm->Ticks().Channel().IsConnected(); }, kLongWaitMs));
    seen = ticks;
    ASSERT_TRUE(test::WaitUntil([&] { return ticks > seen + 5; }, kLongWaitMs));
    dm->Ticks().RemoveObserver(&observer);
}

// A server that sends without ever ending its message: the client's memory stays bounded, the
// partial message is dropped with a log line, and a message after the next terminator arrives.
TEST_F(FaultInjectionTest, ServerThatNeverEndsItsMessage) {
    test::TFakeDealer dealer;
    TIPClientTrading channel;
    channel.Compressed = true;
    channel.RemoteHost = kLocal;
    channel.RemotePort = dealer.Port();
    channel.SetMaxMessageLength(1024 * 1024);
    std::vector<quint16> pushes;
    channel.OnServerPush = [&](TIPClientTrading*, quint16 code, int, const char*) {
        pushes.push_back(code);
    };
    test::Connect(channel);
    ASSERT_TRUE(channel.IsConnected());
    ASSERT_TRUE(test::WaitUntil([&] { return dealer.LastClient() != nullptr; }));
    test::ClearLog();
    const QByteArray flood(256 * 1024, 'x');
    for (int i = 0; i < 32; ++i) {  // 8 MB without a terminator
        dealer.LastClient()->write(flood);
        test::Spin(5);
    }
    ASSERT_TRUE(test::WaitUntil(
        [&] { return test::ReadLog().contains("message longer than 1048576 bytes dropped"); },
        kLongWaitMs));
    dealer.LastClient()->write("SendOK");
    dealer.Push(TradingCode::PushMails, QByteArray());
    ASSERT_TRUE(test::WaitUntil([&] { return !pushes.empty(); }, kLongWaitMs));
    EXPECT_EQ(pushes, std::vector<quint16>{TradingCode::PushMails});
    EXPECT_TRUE(channel.IsConnected());
}

// After logging in, trading and ending, no file the program wrote holds the password, its
// digest or the proxy password.
TEST_F(FaultInjectionTest, NoSecretInAnyFileTheProgramWrote) {
    const QDateTime start = QDateTime::currentDateTime().addSecs(-2);
    TSimHost sim;
    QString error;
    ASSERT_TRUE(sim.Start(InProcessOptions(), error)) << error.toStdString();
    dm = NewModule(sim.TradePort(), sim.QuotePort(), sim.ChartPort());
    const QString proxyPassword = QStringLiteral("proxy-s3cret-pw");
    dm->Config().Proxy.Password = proxyPassword;
    dm->Config().Proxy.Type = 0;  // kept, not used
    LogIn();
    // What the login window does after a successful login.
    dm->Config().lastuser = kPractice;
    dm->Config().SaveUserSettings();
    TClientTrading& t = dm->Trading();
    ASSERT_TRUE(t.SubscribePushes());
    TCustBillItem order;
    order.CustId = kPractice;
    order.Symbol = QStringLiteral("EURUSD");
    order.itype = 1;
    order.stype = QStringLiteral("MO");
    order.Qty = 1;
    order.UnitSize = 10000;  // lot factor 0.1 x a lot of 100000, as the order window sends it
    order.Amount = 10000;
    const int count = dm->Positions().Count();
    ASSERT_TRUE(test::Sync(t).SubmitOpenOrder(order, message));
    ASSERT_TRUE(test::WaitUntil([&] { return dm->Positions().Count() == count + 1; }));
    // A refused login and a failing request write log lines too.
    QString refused;
    int server = 0, line = 0;
    EXPECT_FALSE(test::Sync(*dm).Login(kPractice, QStringLiteral("wrong-password"), refused, server,
                                       line, 0));
    dm.reset();  // the program ends
    sim.Stop();

    const QByteArray password = kPractice.toUtf8();
    const QByteArray digest = PasswordDigest(kPractice).toUtf8();
    const QByteArray wrongDigest = PasswordDigest(QStringLiteral("wrong-password")).toUtf8();
    ASSERT_EQ(digest.size(), 16);
    int files = 0;
    QStringList folders = {ProgramFolder(), QFileInfo(LogFileName()).absolutePath()};
    folders.removeDuplicates();
    for (const QString& root : folders) {
        QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QFileInfo info(it.next());
            if (info.lastModified() < start) continue;
            // The simulator's own files belong to the server, not to the program.
            if (info.absoluteFilePath().startsWith(folder.path())) continue;
            QFile f(info.absoluteFilePath());
            if (!f.open(QIODevice::ReadOnly)) continue;
            const QByteArray content = f.readAll();
            ++files;
            const QString name = info.absoluteFilePath();
            EXPECT_FALSE(content.contains(digest)) << name.toStdString();
            EXPECT_FALSE(content.contains(wrongDigest)) << name.toStdString();
            EXPECT_FALSE(content.contains("wrong-password")) << name.toStdString();
            EXPECT_FALSE(content.contains(proxyPassword.toUtf8())) << name.toStdString();
            // The practice password is its account number, which the files may name; what
            // must not appear is a key holding it.
            EXPECT_FALSE(content.contains("password=" + password)) << name.toStdString();
        }
    }
    EXPECT_GE(files, 2);  // at least the log and user.cfg
}

}  // namespace
}  // namespace corvane
