// The data module: creation and wiring, settings, language file, updater installation.

#include "SyncSession.h"
#include "session/AppDM.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <gtest/gtest.h>

#include "SessionTestSupport.h"
#include "core/StartSwitches.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/ModelTestSupport.h"
#include "model/Products.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "net/TickRecorder.h"
#include "session/ClientTrading.h"

namespace corvane {
namespace {

// A clean program folder and process-wide flags for each test.
class AppDMTest : public ::testing::Test {
protected:
    // SetUp hooks the fixture's in-memory secret store before resetting program state, and
    // TearDown resets first and unhooks last, so the store is in place for the whole test and for
    // the reset on both sides of it.
    void SetUp() override {
        SetSecretStoreForTesting(&secrets);
        Clean();
    }
    void TearDown() override {
        Clean();
        SetSecretStoreForTesting(nullptr);
    }
    void Clean() { test::ResetProgramState(); }
    // Each host and port here is distinct, so a check on the configuration shows which field it
    // came from. Outside debug mode the tests expect TradeHost, TradePort, TickPort, DataHost and
    // DataPort to be used, and the second hosts to be left unused.
    static std::unique_ptr<TSoftDistribution> Distribution() {
        auto d = std::make_unique<TSoftDistribution>();
        d->TradeHost = QStringLiteral("10.1.0.1");
        d->TradeHostB = QStringLiteral("10.2.0.1");
        d->TradePort = 5791;
        d->TickPort = 5792;
        d->DataHost = QStringLiteral("10.1.0.9");
        d->DataHost2 = QStringLiteral("10.2.0.9");
        d->DataPort = 5793;
        return d;
    }
    // Every helper resolves names inside the program folder. ReadFile returns an empty array when
    // the file cannot be opened, so a missing file never equals any written content.
    static QString InFolder(const QString& name) { return JoinPath({ProgramFolder(), name}); }
    static void WriteFile(const QString& name, const QByteArray& bytes) {
        QFile f(InFolder(name));
        // A failed ASSERT here returns only from this helper. The calling test goes on running.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    static QByteArray ReadFile(const QString& name) {
        QFile f(InFolder(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The store is a fixture member, so the pointer handed over in SetUp stays valid until
    // TearDown clears it.
    TMemorySecretStore secrets;
};

// The data module shares its objects by pointer. Positions and pending orders are the same bill
// type and differ only by PendingKind, and trading is given Company, which is a separate object
// from RootCompany.
TEST_F(AppDMTest, CreatesAndWiresTheLongLivedObjects) {
    TAppDM dm(Distribution());
    EXPECT_FALSE(dm.DebugMode);
    EXPECT_FALSE(dm.DesignMode);
    EXPECT_EQ(dm.AutoLineCache, 0);
    EXPECT_EQ(dm.Customer().Positions, &dm.Positions());
    EXPECT_EQ(dm.Customer().PendingOrders, &dm.PendingOrders());
    EXPECT_FALSE(dm.Positions().PendingKind);
    EXPECT_TRUE(dm.PendingOrders().PendingKind);
    for (TCustBills* bills : {&dm.Positions(), &dm.PendingOrders()}) {
        EXPECT_EQ(bills->Products, &dm.Products());
        EXPECT_EQ(bills->SYSParams, &dm.SYSParams());
    }
    EXPECT_EQ(dm.Summs().Products, &dm.Products());
    EXPECT_EQ(dm.Summs().Positions, &dm.Positions());

    TClientTrading& t = dm.Trading();
    EXPECT_EQ(t.RequestTimeout, 25000);
    EXPECT_EQ(t.Config, &dm.Config());
    EXPECT_EQ(t.Customer, &dm.Customer());
    EXPECT_EQ(t.Company, &dm.Company());
    EXPECT_NE(t.Company, &dm.RootCompany());
    EXPECT_EQ(t.Products, &dm.Products());
    EXPECT_EQ(t.CompParams, &dm.CompParams());
    EXPECT_EQ(t.SYSParams, &dm.SYSParams());
    EXPECT_EQ(t.SYSResources, &dm.SYSResources());
    EXPECT_EQ(t.Ticks, &dm.Ticks());
    EXPECT_EQ(t.Positions, &dm.Positions());
    EXPECT_EQ(t.PendingOrders, &dm.PendingOrders());
    EXPECT_EQ(t.Summs, &dm.Summs());
    EXPECT_EQ(t.Historys, &dm.Historys());
    EXPECT_EQ(t.Mails, &dm.Mails());

    // Outside debug mode the configuration points at server 1, line 1.
    EXPECT_EQ(dm.Config().CVN_Host, QStringLiteral("10.1.0.1"));
    EXPECT_EQ(dm.Config().Trade_Port, 5791);
    EXPECT_EQ(dm.Config().Tick_Port, 5792);
    EXPECT_EQ(dm.Config().TickCenter_Host, QStringLiteral("10.1.0.9"));
    EXPECT_EQ(dm.Config().TickCenter_Port, 5793);
    EXPECT_DOUBLE_EQ(TAppDM::DailyBarExtension(), 0.25);
}

// The file sets its own host and port plus Debug=1 under [Client]. Without the constructor's debug
// flag the distribution's host still wins, but DesignMode follows the file's Debug key either way.
TEST_F(AppDMTest, DebugModeKeepsTheDebugAddressesAndDesignModeIsReadAlways) {
    WriteFile("CntConfig.ini",
              "[SvrConfig]\r\nCVN_Host=192.168.7.7\r\nTrade_Port=6001\r\n[Client]\r\nDebug=1\r\n");
    {
        TAppDM dm(Distribution());
        EXPECT_EQ(dm.Config().CVN_Host, QStringLiteral("10.1.0.1"));
        EXPECT_TRUE(dm.DesignMode);
    }
    // The second argument turns on debug mode. The file's host and Trade_Port are kept, and the
    // absent Tick_Port falls back to 4792.
    TAppDM dm(Distribution(), true);
    EXPECT_TRUE(dm.DebugMode);
    EXPECT_EQ(dm.Config().CVN_Host, QStringLiteral("192.168.7.7"));
    EXPECT_EQ(dm.Config().Trade_Port, 6001);
    EXPECT_EQ(dm.Config().Tick_Port, 4792);  // default
    EXPECT_TRUE(dm.DesignMode);
}

// English.lng is written first with its own text for Sell. The last three cases show that an empty
// setting, one with a relative path or one with an absolute path all fall back to Simplified.lng.
// With no such file in the folder, that lookup still yields 卖出.
TEST_F(AppDMTest, LanguageFileNamedByTheConfiguration) {
    TSYSResources english;
    english.FileName = InFolder("English.lng");
    english.SetRes(QString(), QStringLiteral("Sell"), true, QStringLiteral("Sell"));
    ASSERT_TRUE(english.Save());

    struct Case {
        const char* setting;
        const char* file;
        const char* sell;
    } cases[] = {
        {"English", "English.lng", "Sell"},
        {"", "Simplified.lng", "卖出"},
        {"../English", "Simplified.lng", "卖出"},  // names a file of the program folder only
        {"/tmp/English", "Simplified.lng", "卖出"},
    };
    for (const Case& c : cases) {
        // Each round rewrites user.cfg and builds a fresh module, so a case reads only its own
        // setting.
        WriteFile("user.cfg", QByteArray("[userConfig]\r\nSYSResourceFile=") + c.setting + "\r\n");
        TAppDM dm(Distribution());
        EXPECT_EQ(dm.SYSResources().FileName, InFolder(c.file)) << c.setting;
        EXPECT_EQ(dm.SYSResources().GetRes(QString(), QStringLiteral("Sell"), QString()),
                  QString::fromUtf8(c.sell))
            << c.setting;
    }
}

TEST_F(AppDMTest, LanguageFileIsSavedAtExitOnlyInDesignMode) {
    {
        TAppDM dm(Distribution());
        // A lookup with a default registers that text in the resources. Without design mode the
        // module's end writes nothing.
        dm.SYSResources().GetRes(QStringLiteral("TfrmX"), QStringLiteral("Caption"),
                                 QStringLiteral("新窗口"));
    }
    // The inner scope has ended, so the module is already destroyed here.
    EXPECT_FALSE(QFile::exists(InFolder("Simplified.lng")));

    // Debug=1 in CntConfig switches on design mode even without the constructor flag.
    WriteFile("CntConfig.ini", "[Client]\r\nDebug=1\r\n");
    {
        TAppDM dm(Distribution());
        ASSERT_TRUE(dm.DesignMode);
        dm.SYSResources().GetRes(QStringLiteral("TfrmX"), QStringLiteral("Caption"),
                                 QStringLiteral("新窗口"));
    }
    // The saved file holds the caption looked up above and the text numbered 10002, which matches
    // SessionText::kNetworkError.
    TSYSResources saved;
    saved.FileName = InFolder("Simplified.lng");
    saved.Load();
    EXPECT_EQ(saved.GetRes(QStringLiteral("TfrmX"), QStringLiteral("Caption"), QString()),
              QStringLiteral("新窗口"));
    EXPECT_EQ(saved.GetResByNo(QString(), 10002, QString()), SessionText::kNetworkError);
}

// Create reads Distribution.dst from the program folder. When that file is missing it returns null
// and names the file in the error; after the file is written with ToBytes, the hosts and ports
// come back intact.
TEST_F(AppDMTest, CreateNeedsTheDistributionFile) {
    QString error;
    EXPECT_EQ(TAppDM::Create(&error), nullptr);
    EXPECT_TRUE(error.contains(QStringLiteral("Distribution.dst")));

    WriteFile("Distribution.dst", Distribution()->ToBytes());
    auto dm = TAppDM::Create(&error);
    ASSERT_NE(dm, nullptr);
    EXPECT_EQ(dm->Distribution().TradeHost, QStringLiteral("10.1.0.1"));
    EXPECT_EQ(dm->Config().TickCenter_Port, 5793);
}

TEST_F(AppDMTest, TickStreamAndObservers) {
    TAppDM dm(Distribution());
    dm.Config().CVN_Host = QStringLiteral("127.0.0.1");
    dm.Config().Tick_Port = test::ClosedPort();
    dm.Config().Proxy = {3, QStringLiteral("proxy.example"), 1081, QStringLiteral("pu"),
                         QStringLiteral("pp")};
    // Registering twice still leaves three observers, so a second registration adds no duplicates.
    dm.RegisterTickObservers();
    dm.RegisterTickObservers();
    EXPECT_EQ(dm.Ticks().ObserverCount(), 3);  // products, the account's revaluation, summaries
    // Starting copies the host, tick port and proxy from the configuration into the tick store.
    // The port is closed, so no server is needed for Active to read true.
    dm.StartTickStream(true);
    EXPECT_TRUE(dm.Ticks().Active());
    EXPECT_EQ(dm.Ticks().Host, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(dm.Ticks().Port, dm.Config().Tick_Port);
    EXPECT_EQ(dm.Ticks().Proxy, dm.Config().Proxy);
    dm.StartTickStream(false);
    EXPECT_FALSE(dm.Ticks().Active());
}

// A tick revalues the bills of its product; the account is recomputed and the change said
// once per tick, and not at all when no bill's figures moved.
TEST_F(AppDMTest, TickRecomputesTheAccountOnlyWhenABillsFiguresMove) {
    TAppDM dm(Distribution());
    test::AddProduct(dm.Products(), {"EURUSD", 1, 4, 0.0001, 1.1000, 1.1002});
    test::AddProduct(dm.Products(), {"USDJPY", 2, 2, 0.01, 150.00, 150.03});
    // The fields are given positionally. B1 ends with the bid as its close price, which marks it
    // as the buy.
    test::AddBill(dm.Positions(), {"B1", "EURUSD", 1, 100000, 1.0900, 0.0001});
    test::AddBill(dm.Positions(), {"B2", "EURUSD", 0, 100000, 1.1100, 0.0001});
    dm.Customer().Balance = 10000;
    dm.RegisterTickObservers();
    int said = 0;
    // Counts each OnAccountRevalued signal, so the loop can check that each tick emits at most
    // once.
    QObject::connect(&dm, &TAppDM::OnAccountRevalued, &dm, [&](const TTickRecord&) { ++said; });
    // The walk over the observers needs the store active; no quote server is reached.
    dm.Ticks().Host = QStringLiteral("127.0.0.1");
    dm.Ticks().Port = test::ClosedPort();
    dm.Ticks().SetActive(true);
    const struct {
        const char* symbol;
        double bid, ask;
        bool revalued;
    } cases[] = {
        {"USDJPY", 150.10, 150.13, false},  // no bill of that product
        {"EURUSD", 1.1010, 1.1012, true},   // two bills, one recomputation
        {"EURUSD", 1.1010, 1.1012, false},  // the same prices again
        {"EURUSD", 1.0990, 1.0992, true},
    };
    for (const auto& c : cases) {
        // Clearing the flag before every tick makes Recalculated reflect that tick alone.
        dm.Customer().Recalculated = false;
        const int before = said;
        // Trace: the second case moves both EURUSD bills but emits once. The third repeats the
        // same prices, so no bill's figures move and nothing is emitted; the fourth moves them
        // again.
        dm.Ticks().DoUpdateTick(test::MakeTick(c.symbol, c.bid, c.ask), false,
                                QString::fromLatin1(c.symbol));
        EXPECT_EQ(said - before, c.revalued ? 1 : 0) << c.symbol << " " << c.bid;
        EXPECT_EQ(dm.Customer().Recalculated, c.revalued) << c.symbol << " " << c.bid;
    }
    TCustBillItem* bill = nullptr;
    ASSERT_TRUE(dm.Positions().FindBill(u"B1", bill));
    EXPECT_DOUBLE_EQ(bill->ClosePrice, 1.0990);  // a buy closes at the bid
    dm.Ticks().SetActive(false);
}

// The tick recorder's writer still works through its queue when the program ends, and a day
// that fills up then posts its limit report: the recorder is stopped and joined before the
// data module lets go of anything that report could reach (the trading channel first of all).
TEST_F(AppDMTest, TheRecorderEndsBeforeTheObjectsItsReportsReach) {
    // The module is held by a unique_ptr so that reset() runs its destructor at a chosen point
    // while the handler below watches.
    auto dm = std::make_unique<TAppDM>(Distribution());
    dm->Config().CVN_Host = QStringLiteral("127.0.0.1");
    dm->Config().Tick_Port = test::ClosedPort();
    dm->Config().RecordTicks = true;
    // A one-megabyte limit lets the queued lines fill up the day during shutdown.
    dm->Config().RecordLimitMB = 1;
    dm->StartTickStream(true);
    TAppDM* const module = dm.get();
    ASSERT_NE(module->Recorder(), nullptr);
    // Far more than a megabyte of lines, queued as the program ends.
    const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
    for (int i = 0; i < 60000; ++i)
        module->Recorder()->Record(test::MakeTick("EURUSD", 1.1 + i * 1e-6, 1.1002), now);
    bool recorderGone = false;
    bool channelGone = false;
    // The handler runs during the module's destruction, when the trading channel goes. It records
    // whether Recorder() already returns null by then, which shows the recorder was stopped first.
    QObject::connect(&module->Trading(), &QObject::destroyed, [&] {
        channelGone = true;
        recorderGone = module->Recorder() == nullptr;
    });
    dm.reset();
    EXPECT_TRUE(channelGone);
    EXPECT_TRUE(recorderGone);
    // The recordings folder is removed so that later tests start without these lines.
    QDir(TickRecordingsFolder()).removeRecursively();
}

TEST_F(AppDMTest, AccountRefreshGoesOneWayForTheCustomer) {
    test::TFakeDealer dealer;
    TAppDM dm(Distribution());
    dm.Config().CVN_Host = QStringLiteral("127.0.0.1");
    dm.Config().Trade_Port = dealer.Port();
    // CustId is still empty, so no request goes out. The later check of exactly one received
    // message confirms that.
    dm.RequestAccountRefresh();  // no customer yet: nothing
    dm.Customer().CustId = QStringLiteral("80001001");
    test::Connect(dm.Trading());
    dm.RequestAccountRefresh();
    ASSERT_TRUE(test::WaitUntil([&] { return dealer.Count(TradingCode::RequestAccountRefresh); }));
    EXPECT_EQ(dealer.Received.size(), 1u);
    // The request's payload is the bare customer id.
    EXPECT_EQ(dealer.Received[0].payload, QByteArray("80001001"));
}

// ---- Updater ----

class UpdaterTest : public AppDMTest {
protected:
    void SetUp() override {
        AppDMTest::SetUp();
        // Short waits keep the updater tests fast. TearDown restores 5000 and 500.
        TAppDM::UpdaterEndWait = 300;
        TAppDM::UpdaterSettleWait = 10;
        WriteFile("cvntum.new", "new updater");
        // Owner-only read and write is the permission set that the install accepts. A variant with
        // WriteOther is refused in the last test.
        QFile::setPermissions(InFolder("cvntum.new"), QFile::ReadOwner | QFile::WriteOwner);
    }
    void TearDown() override {
        // Kills any copy still running, so no process outlives its test.
        for (auto& p : processes)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished(2000);
            }
        TAppDM::UpdaterEndWait = 5000;
        TAppDM::UpdaterSettleWait = 500;
        AppDMTest::TearDown();
    }
    // Starts a copy of "sleep" under a file name; the process runs until killed.
    QProcess* StartAs(const QString& path) {
        // A copy of sleep under the updater's file name gives a real running process with that
        // path. Its argument of 30 keeps it alive long enough for the test.
        const QString sleep = QStandardPaths::findExecutable(QStringLiteral("sleep"));
        EXPECT_FALSE(sleep.isEmpty());
        QFile::remove(path);
        EXPECT_TRUE(QFile::copy(sleep, path));
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        processes.push_back(std::make_unique<QProcess>());
        QProcess* p = processes.back().get();
        p->start(path, {QStringLiteral("30")});
        EXPECT_TRUE(p->waitForStarted(3000));
        return p;
    }
    void Install() {
        // The install runs at construction, and the module is dropped at once.
        TAppDM dm(Distribution());  // installs at creation
    }
    std::vector<std::unique_ptr<QProcess>> processes;
};

TEST_F(UpdaterTest, CopiesTheNewFileAndKeepsIt) {
    Install();
    // The new file is copied rather than moved, so cvntum.new is still there afterwards.
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("new updater"));
    EXPECT_EQ(ReadFile("cvntum.new"), QByteArray("new updater"));
    const QFile::Permissions p = QFile::permissions(InFolder("cvntum.exe"));
    EXPECT_TRUE(p & QFile::ExeOwner);
    // The installed file is executable by its owner and writable by neither group nor others.
    EXPECT_FALSE(p & (QFile::WriteGroup | QFile::WriteOther));
}

TEST_F(UpdaterTest, NothingWithoutANewFile) {
    QFile::remove(InFolder("cvntum.new"));
    WriteFile("cvntum.exe", "old");
    Install();
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("old"));
}

// The installation waits for the updater's end and around the removal without running
// events: an event queued before the data module was made is still queued after it.
TEST_F(UpdaterTest, RunningUpdaterIsEndedAndReplacedWithoutRunningEvents) {
    QProcess* running = StartAs(InFolder("cvntum.exe"));
    QObject context;
    bool eventRan = false;
    // This single-shot event is queued before construction. It stays unrun unless the install
    // processes events.
    QTimer::singleShot(0, &context, [&] { eventRan = true; });
    // An empty distribution is enough here, since installing needs no hosts.
    TAppDM dm(std::make_unique<TSoftDistribution>());
    Q_UNUSED(dm);
    EXPECT_FALSE(eventRan);
    // The killed process may already be gone, or it ends shortly after. Either way it reports a
    // crash exit.
    ASSERT_TRUE(running->state() == QProcess::NotRunning || running->waitForFinished(3000));
    EXPECT_EQ(running->exitStatus(), QProcess::CrashExit);  // killed
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("new updater"));
}

TEST_F(UpdaterTest, ProgramOfTheSameNameElsewhereIsLeftAlone) {
    QDir(ProgramFolder()).mkdir(QStringLiteral("other"));
    // The running copy sits in a subfolder. Only the program folder's own cvntum.exe counts as the
    // updater, so this one stays running.
    QProcess* elsewhere = StartAs(InFolder("other/cvntum.exe"));
    WriteFile("cvntum.exe", "old");
    Install();
    EXPECT_EQ(elsewhere->state(), QProcess::Running);
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("new updater"));
}

TEST_F(UpdaterTest, NewFileThatOthersCouldHavePlantedIsNotInstalled) {
    WriteFile("cvntum.exe", "old");
    // Once others may write the new file, it is left uninstalled and the old file stays.
    QFile::setPermissions(InFolder("cvntum.new"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::WriteOther);
    Install();
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("old"));

    // A link could point anywhere.
    QFile::remove(InFolder("cvntum.new"));
    WriteFile("elsewhere.bin", "foreign");
    // A symbolic link as cvntum.new is also refused, even though its target is an ordinary file.
    ASSERT_TRUE(QFile::link(InFolder("elsewhere.bin"), InFolder("cvntum.new")));
    Install();
    EXPECT_EQ(ReadFile("cvntum.exe"), QByteArray("old"));
    QFile::remove(InFolder("elsewhere.bin"));
}

}  // namespace
}  // namespace corvane
