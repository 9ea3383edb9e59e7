// Login with line choice and server failover, and the nine-step account load, against
// scripted dealers.

#include <QtEndian>

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "SessionTestSupport.h"
#include "SyncSession.h"
#include "TestSupport.h"
#include "core/StartSwitches.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"

namespace corvane {
namespace {

using test::ErrorPayload;
using test::RecordBytes;
using test::TFakeDealer;

const QString kLocal = QStringLiteral("127.0.0.1");

// Each test starts from a reset program state with its own memory secret store installed, and
// TearDown runs in reverse order: the data module is destroyed first, while that store is still
// installed, and only then are the state reset and the store removed.
class DataModuleTest : public ::testing::Test {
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
    // A data module around the distribution; probes and connections are kept short.
    TAppDM& Make(bool debugMode = false) {
        // make_unique copies dist here, so SetServer and any other change to dist must come before
        // Make; later changes never reach the module. Each call replaces the previous module.
        dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist), debugMode);
        // Short limits keep the failing cases quick. A silent probe costs 300 ms, a request 2000
        // ms and a refused connection 500 ms. Tests that need slower answers raise ProbeTimeout or
        // RequestTimeout themselves.
        dm->ProbeTimeout = 300;
        dm->Trading().RequestTimeout = 2000;
        dm->Trading().Channel().ConnectTimeoutMs = 500;
        return *dm;
    }
    // Probes answered from a table instead of the network: host -> round trip (ms); hosts not
    // in the table do not answer. Every probe is counted.
    void FakeProbes(std::map<QString, int> times) {
        // The table is captured by value, so it outlives this call; this is captured so every call
        // can append to probes. The host is recorded before the lookup, so probes that get no
        // answer are counted too, and ms is left untouched for them.
        dm->Probe = [this, times](const QString& host, int, int& ms) {
            probes.push_back(host);
            auto it = times.find(host);
            if (it == times.end()) return false;
            ms = it->second;
            return true;
        };
    }
    // Server n on 127.0.0.1 (both lines) at a dealer's port.
    void SetServer(int n, const QString& host1, const QString& host2, int port, int tickPort = 0) {
        // Rows are indexed by n - 1, so n must be 1 to 5. For example, SetServer(2, ...) writes
        // TradeHost2, TradeHost2B, TradePort2 and TickPort2. A tickPort of 0 gives 7000 + n, which
        // is 7002 for server 2.
        QString* hosts[][2] = {{&dist.TradeHost, &dist.TradeHostB},
                               {&dist.TradeHost2, &dist.TradeHost2B},
                               {&dist.TradeHost3, &dist.TradeHost3B},
                               {&dist.TradeHost4, &dist.TradeHost4B},
                               {&dist.TradeHost5, &dist.TradeHost5B}};
        std::int32_t* ports[] = {&dist.TradePort, &dist.TradePort2, &dist.TradePort3,
                                 &dist.TradePort4, &dist.TradePort5};
        std::int32_t* ticks[] = {&dist.TickPort, &dist.TickPort2, &dist.TickPort3, &dist.TickPort4,
                                 &dist.TickPort5};
        *hosts[n - 1][0] = host1;
        *hosts[n - 1][1] = host2;
        *ports[n - 1] = port;
        *ticks[n - 1] = tickPort ? tickPort : 7000 + n;
    }
    // Always logs in as C1001, with "pw" unless a password is given; on failure the text is left
    // in message.
    bool Login(int& server, int& line, int type, const QString& password = "pw") {
        return test::Sync(*dm).Login(QStringLiteral("C1001"), password, message, server, line,
                                     type);
    }

    TMemorySecretStore secrets;
    // Filled by SetServer and by direct field writes in each test, then copied into the module by
    // Make.
    TSoftDistribution dist;
    std::unique_ptr<TAppDM> dm;
    // The hosts in the order the fake probe was called, including probes that were not answered.
    std::vector<QString> probes;
    QString message;
};

// ---- Line choice ----

struct LineCase {
    const char* name;
    // The probe table handed to FakeProbes; a host that is absent does not answer.
    std::map<QString, int> answers;  // host -> round trip; missing: no answer
    // Whether ChooseLine succeeds, and the line it must leave in its output (0 when it fails).
    bool ok;
    int line;
};
// Lets gtest print a case by its name instead of dumping its bytes.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ChooseLineTest : public DataModuleTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ChooseLineTest, PicksTheFasterHost) {
    const LineCase& c = GetParam();
    Make();
    FakeProbes(c.answers);
    int line = -1;
    EXPECT_EQ(test::Sync(*dm).ChooseLine(QStringLiteral("h1"), QStringLiteral("h2"), line, 4791),
              c.ok);
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(probes, (std::vector<QString>{"h1", "h2"}));
}

// The name generator turns each case's name into the test name, such as
// DataModule/ChooseLineTest.SecondFaster/…
INSTANTIATE_TEST_SUITE_P(
    DataModule, ChooseLineTest,
    ::testing::Values(LineCase{"FirstFaster", {{"h1", 10}, {"h2", 11}}, true, 1},
                      LineCase{"SecondFaster", {{"h1", 30}, {"h2", 5}}, true, 2},
                      LineCase{"EqualTimesChooseLine2", {{"h1", 7}, {"h2", 7}}, true, 2},
                      LineCase{"OnlyFirst", {{"h1", 900}}, true, 1},
                      LineCase{"OnlySecond", {{"h2", 900}}, true, 2},
                      LineCase{"Neither", {}, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataModuleTest, IdenticalHostsChooseLine1WithoutTraffic) {
    TFakeDealer dealer;
    Make();
    int line = 0;
    EXPECT_TRUE(test::Sync(*dm).ChooseLine(kLocal, kLocal, line, dealer.Port()));
    EXPECT_EQ(line, 1);
    test::Spin(20);
    EXPECT_EQ(dealer.Connections(), 0);
}

TEST_F(DataModuleTest, RealProbesOnTwoHosts) {
    // Two hosts of one server on the same port: 127.0.0.1 and 127.0.0.2.
    TFakeDealer first;
    // The second dealer listens on another loopback address at the first dealer's port, so one
    // port argument reaches both hosts. The ASSERT stops the test if that address cannot be bound.
    TFakeDealer second(QHostAddress(QStringLiteral("127.0.0.2")), first.Port());
    ASSERT_TRUE(second.Listening());
    const QString host2 = QStringLiteral("127.0.0.2");
    Make();
    dm->ProbeTimeout = 2000;
    int line = 0;

    second.ReplyDelayMs = 300;  // line 1 is faster
    EXPECT_TRUE(test::Sync(*dm).ChooseLine(kLocal, host2, line, first.Port()));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(first.Count(TradingCode::Probe), 1);
    EXPECT_EQ(second.Count(TradingCode::Probe), 1);

    second.ReplyDelayMs = 0;
    first.ReplyDelayMs = 300;  // line 2 is faster
    EXPECT_TRUE(test::Sync(*dm).ChooseLine(kLocal, host2, line, first.Port()));
    EXPECT_EQ(line, 2);

    first.ReplyDelayMs = 0;
    first.AnswerProbes = false;  // only host 2 answers
    dm->ProbeTimeout = 200;
    EXPECT_TRUE(test::Sync(*dm).ChooseLine(kLocal, host2, line, first.Port()));
    EXPECT_EQ(line, 2);
    EXPECT_FALSE(test::Sync(*dm).ProbeLine(kLocal, first.Port()));
    EXPECT_TRUE(test::Sync(*dm).ProbeLine(host2, first.Port()));

    // With both dealers closed the choice fails, and line is reset to 0 even though it held 2 from
    // the previous call.
    first.Close();
    second.Close();
    EXPECT_FALSE(test::Sync(*dm).ChooseLine(kLocal, host2, line, first.Port()));
    EXPECT_EQ(line, 0);
}

// ---- Login: practice accounts and lines ----

TEST_F(DataModuleTest, PracticeLoginOnServer1) {
    TFakeDealer server1, server2;
    server1.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    server2.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, kLocal, kLocal, server1.Port(), 7101);
    SetServer(2, kLocal, kLocal, server2.Port());
    dist.DataHost = QStringLiteral("10.0.0.1");
    dist.DataHost2 = QStringLiteral("10.0.0.2");
    dist.DataPort = 7102;
    Make();
    int server = 4, line = 0;
    // The padded password checks that the digest sent is the digest of the trimmed "secret", and
    // that neither form of the password reaches the log.
    ASSERT_TRUE(test::Sync(*dm).Login(QStringLiteral("C1001"), QStringLiteral(" secret "), message,
                                      server, line, 0));
    EXPECT_EQ(server, 1);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(dm->AutoLineCache, 1);
    EXPECT_EQ(server2.Count(TradingCode::LoginCustomer), 0);
    EXPECT_TRUE(dm->Trading().IsConnected());
    EXPECT_EQ(dm->Customer().bOnline, 1);
    EXPECT_EQ(dm->Customer().itype, 0);
    EXPECT_EQ(dm->Config().CVN_Host, kLocal);
    EXPECT_EQ(dm->Config().Trade_Port, server1.Port());
    EXPECT_EQ(dm->Config().Tick_Port, 7101);
    EXPECT_EQ(dm->Config().TickCenter_Host, QStringLiteral("10.0.0.1"));
    EXPECT_EQ(dm->Config().TickCenter_Port, 7102);
    // Only the digest goes out.
    TCustomerItem sent;
    ASSERT_TRUE(test::DecodeRecord(server1.Last(TradingCode::LoginCustomer)->payload, sent));
    EXPECT_EQ(sent.CustId, QStringLiteral("C1001"));
    EXPECT_EQ(sent.password, PasswordDigest(QStringLiteral("secret")));
    EXPECT_FALSE(test::ReadLog().contains("secret"));
}

TEST_F(DataModuleTest, AutomaticLineOfAnEarlierLoginIsReusedWithoutProbing) {
    TFakeDealer server1;
    server1.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    // The second login reconnects a logged-in session, which logs in again first.
    server1.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, QStringLiteral("h-line1"), kLocal, server1.Port());
    dist.DataHost2 = QStringLiteral("10.0.0.2");
    Make();
    FakeProbes({{"h-line1", 50}, {kLocal, 5}});
    int server = 0, line = 0;
    ASSERT_TRUE(Login(server, line, 0));
    EXPECT_EQ(line, 2);
    EXPECT_EQ(dm->AutoLineCache, 2);
    EXPECT_EQ(probes.size(), 2u);

    probes.clear();
    line = 0;
    ASSERT_TRUE(Login(server, line, 0));
    EXPECT_EQ(line, 2);
    EXPECT_TRUE(probes.empty());
    EXPECT_EQ(dm->Config().CVN_Host, kLocal);
    EXPECT_EQ(dm->Config().TickCenter_Host, QStringLiteral("10.0.0.2"));
}

TEST_F(DataModuleTest, ChosenLineIsCheckedFirst) {
    TFakeDealer server1;
    server1.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    // The second login reconnects a logged-in session, which logs in again first.
    server1.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, kLocal, QStringLiteral("h-line2"), server1.Port());
    Make();

    // The chosen line answers: used, and not remembered as an automatic choice.
    FakeProbes({{kLocal, 5}, {"h-line2", 5}});
    int server = 0, line = 1;
    ASSERT_TRUE(Login(server, line, 0));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(probes, std::vector<QString>{kLocal});
    EXPECT_EQ(dm->AutoLineCache, 0);

    // The chosen line 2 does not answer: the automatic choice takes over.
    probes.clear();
    FakeProbes({{kLocal, 5}});
    line = 2;
    ASSERT_TRUE(Login(server, line, 0));
    EXPECT_EQ(line, 1);
    EXPECT_EQ(probes, (std::vector<QString>{"h-line2", kLocal, "h-line2"}));
    EXPECT_EQ(dm->AutoLineCache, 1);
}

// No probe ever answers. The practice account's server 1 is probed once, then the search makes
// three passes over servers 1, 2 and 4, skipping the unconfigured server 3. That comes to 2 + 3 ×
// 6 = 20 probes. The message still names each of the six host:port pairs only once. The ports 1, 2
// and 4 only label the servers.
TEST_F(DataModuleTest, LineSearchPassesOverEveryConfiguredServer) {
    SetServer(1, QStringLiteral("a1"), QStringLiteral("a2"), 1);
    SetServer(2, QStringLiteral("b1"), QStringLiteral("b2"), 2);
    SetServer(4, QStringLiteral("d1"), QStringLiteral("d2"), 4);
    Make();
    FakeProbes({});
    int server = 0, line = 0;
    EXPECT_FALSE(Login(server, line, 0));
    // The text names every server that did not answer, once.
    EXPECT_EQ(message, SessionText::kNetworkError +
                           QStringLiteral("\n服务器 a1:1, a2:1, b1:2, b2:2, d1:4, d2:4 "
                                          "拒绝连接或没有应答。"));
    // The practice account's own server first, then three passes over servers 1, 2 and 4.
    std::vector<QString> expected{"a1", "a2"};
    for (int pass = 0; pass < 3; ++pass)
        for (const char* h : {"a1", "a2", "b1", "b2", "d1", "d2"}) expected.push_back(h);
    EXPECT_EQ(probes, expected);
    EXPECT_EQ(dm->AutoLineCache, 0);
}

TEST_F(DataModuleTest, LineFoundBySearchIsNotRemembered) {
    TFakeDealer server1;
    server1.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, QStringLiteral("a1"), kLocal, server1.Port());
    SetServer(3, QStringLiteral("c1"), QStringLiteral("c2"), 3);
    Make();
    // Only server 3's line 2 answers a probe.
    int calls = 0;
    dm->Probe = [&](const QString& host, int, int& ms) {
        ++calls;
        ms = 1;
        return host == QStringLiteral("c2");
    };
    int server = 0, line = 0;
    ASSERT_TRUE(Login(server, line, 0));
    EXPECT_EQ(line, 2);
    EXPECT_EQ(server, 1);
    EXPECT_EQ(calls, 2 + 4);
    EXPECT_EQ(dm->AutoLineCache, 0);
    EXPECT_EQ(dm->Config().CVN_Host, kLocal);  // server 1, line 2
}

// ---- Login: live accounts and failover ----

enum class Answer { Accept, Unknown, WrongPassword, Closed, Missing, ShortHost };

struct FailoverCase {
    const char* name;
    // How servers 2 to 5 answer, in order; servers beyond the end of the list are left
    // unconfigured.
    std::vector<Answer> servers;  // servers 2, 3, 4, 5
    // The server number expected to accept the login, or 0 when the login must be refused.
    int acceptedBy;               // 0: refused
    int lastError;                // the message's id when refused
    // The expected count of login requests for each of servers 2, 3, 4 and 5, in the same order as
    // servers.
    std::vector<int> asked;       // login requests per server 2..5
};
void PrintTo(const FailoverCase& c, std::ostream* os) {
    *os << c.name;
}

class FailoverTest : public DataModuleTest, public ::testing::WithParamInterface<FailoverCase> {
protected:
    // Dealer i plays server i + 2. A dealer is created even for Missing, so the indexes stay
    // aligned with the cases.
    std::vector<std::unique_ptr<TFakeDealer>> dealers;
};

// Error ids 20003 and 20005 arrive with code 102 and mean an unknown account and a wrong password.
// Closed dealers refuse connections, Missing servers are never configured, and ShortHost
// configures the host "::1". Server 1 is configured only so that any login request reaching it
// would be counted.
TEST_P(FailoverTest, NextServerOnlyForUnknownAccountOrSilence) {
    const FailoverCase& c = GetParam();
    TFakeDealer server1;  // the practice server is never asked for a live account
    SetServer(1, kLocal, kLocal, server1.Port());
    for (std::size_t i = 0; i < c.servers.size(); ++i) {
        dealers.push_back(std::make_unique<TFakeDealer>());
        TFakeDealer& d = *dealers.back();
        const int n = static_cast<int>(i) + 2;
        switch (c.servers[i]) {
            case Answer::Accept:
                d.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
                break;
            case Answer::Unknown:
                d.Answer(TradingCode::LoginCustomer, 102, ErrorPayload(20003));
                break;
            case Answer::WrongPassword:
                d.Answer(TradingCode::LoginCustomer, 102, ErrorPayload(20005));
                break;
            case Answer::Closed:
                d.Close();
                break;
            case Answer::Missing:
                continue;
            case Answer::ShortHost:
                d.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
                SetServer(n, QStringLiteral("::1"), QStringLiteral("::1"), d.Port());
                continue;
        }
        SetServer(n, kLocal, kLocal, d.Port());
    }
    Make();
    int server = 0, line = 0;
    EXPECT_EQ(Login(server, line, 1), c.acceptedBy != 0);
    if (c.acceptedBy != 0) {
        EXPECT_EQ(server, c.acceptedBy);
        EXPECT_EQ(line, 1);
        EXPECT_EQ(dm->Customer().bOnline, 1);
        EXPECT_EQ(dm->Config().Trade_Port, dealers[c.acceptedBy - 2]->Port());
    } else {
        EXPECT_EQ(message, dm->SYSResources().GetResByNo(QString(), c.lastError, QString()));
        EXPECT_EQ(server, 0);
    }
    for (std::size_t i = 0; i < c.asked.size(); ++i)
        EXPECT_EQ(dealers[i]->Count(TradingCode::LoginCustomer), c.asked[i]) << "server " << i + 2;
    EXPECT_EQ(server1.Count(TradingCode::LoginCustomer), 0);
}

using A = Answer;
// Examples: in UnknownOn2ThenServer3, server 2 answers 20003, so server 3 is asked and accepts,
// giving asked {1, 1}. In WrongPasswordStops, 20005 ends the search, so server 3 gets no request.
// In Server5NeedsALongerHost, server 5 with the host "::1" is never asked, and the refusal keeps
// the earlier 20003.
INSTANTIATE_TEST_SUITE_P(
    DataModule, FailoverTest,
    ::testing::Values(
        FailoverCase{"Server2Accepts", {A::Accept, A::Accept}, 2, 0, {1, 0}},
        FailoverCase{"UnknownOn2ThenServer3", {A::Unknown, A::Accept}, 3, 0, {1, 1}},
        FailoverCase{"WrongPasswordStops", {A::WrongPassword, A::Accept}, 0, 20005, {1, 0}},
        FailoverCase{"SilentServer2ThenServer3", {A::Closed, A::Accept}, 3, 0, {0, 1}},
        FailoverCase{"Unconfigured3Skipped", {A::Unknown, A::Missing, A::Accept}, 4, 0, {1, 0, 1}},
        FailoverCase{
            "Server5", {A::Unknown, A::Unknown, A::Unknown, A::Accept}, 5, 0, {1, 1, 1, 1}},
        FailoverCase{"Server5NeedsALongerHost",
                     {A::Unknown, A::Unknown, A::Unknown, A::ShortHost},
                     0,
                     20003,
                     {1, 1, 1, 0}},
        FailoverCase{"AllUnknown", {A::Unknown, A::Unknown}, 0, 20003, {1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// A server 2 host made only of spaces counts as no live server, so the live login goes to server
// 1. The record sent still carries the account type 1.
TEST_F(DataModuleTest, LiveAccountWithoutLiveServersUsesServer1) {
    TFakeDealer server1;
    server1.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, kLocal, kLocal, server1.Port());
    dist.TradeHost2 = QStringLiteral("  ");
    Make();
    int server = 0, line = 0;
    ASSERT_TRUE(Login(server, line, 1));
    EXPECT_EQ(server, 1);
    TCustomerItem sent;
    ASSERT_TRUE(test::DecodeRecord(server1.Last(TradingCode::LoginCustomer)->payload, sent));
    EXPECT_EQ(sent.itype, 1);
}

// Error 20004 shows a text of its own, while an id without one (29999) falls back to the generic
// login-failed text.
TEST_F(DataModuleTest, RefusedPracticeLoginShowsTheServersText) {
    TFakeDealer server1;
    server1.Answer(TradingCode::LoginCustomer, 102, ErrorPayload(20004));
    SetServer(1, kLocal, kLocal, server1.Port());
    Make();
    int server = 0, line = 0;
    EXPECT_FALSE(Login(server, line, 0));
    EXPECT_EQ(message, QStringLiteral("帐号被禁用或过期,登录失败"));
    server1.Answer(TradingCode::LoginCustomer, 102, ErrorPayload(29999));
    EXPECT_FALSE(Login(server, line, 0));
    EXPECT_EQ(message, SessionText::kLoginFailed);
}

// A server that refuses the connection is named with its port, so the user knows what to
// check; a server that answers and refuses the login is not.
TEST_F(DataModuleTest, UnreachableServerIsNamedInTheLoginText) {
    const quint16 closed = test::ClosedPort();
    SetServer(1, kLocal, kLocal, closed);
    Make();
    int server = 0, line = 0;
    EXPECT_FALSE(Login(server, line, 0));
    EXPECT_EQ(message, SessionText::kNetworkError + QStringLiteral("\n服务器 127.0.0.1:%1 "
                                                                   "拒绝连接或没有应答。")
                                                        .arg(closed));
}

// In debug mode the login goes straight to the configured CVN_Host and Trade_Port, with no probe
// and no connection to server 1. The server and line passed in (3 and 2) come back as 1 and 0.
TEST_F(DataModuleTest, DebugModeLogsInAtTheConfiguredAddress) {
    TFakeDealer debugServer, server1;
    debugServer.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    SetServer(1, kLocal, QStringLiteral("h2"), server1.Port());
    Make(true);
    FakeProbes({});
    dm->Config().CVN_Host = kLocal;
    dm->Config().Trade_Port = debugServer.Port();
    int server = 3, line = 2;
    ASSERT_TRUE(Login(server, line, 1));
    EXPECT_EQ(server, 1);
    EXPECT_EQ(line, 0);
    EXPECT_TRUE(probes.empty());
    EXPECT_EQ(server1.Connections(), 0);
    EXPECT_EQ(debugServer.Count(TradingCode::LoginCustomer), 1);

    // The same address now refuses with 20005, which yields the wrong-password text.
    debugServer.Answer(TradingCode::LoginCustomer, 102, ErrorPayload(20005));
    EXPECT_FALSE(Login(server, line, 1));
    EXPECT_EQ(message, QStringLiteral("密码错误,登录失败"));
}

// ---- Connections ----

TEST_F(DataModuleTest, SwitchServerPointsTheConfigurationAndReconnects) {
    TFakeDealer a, b;
    Make();
    dm->SwitchServer(kLocal, a.Port(), 11, QStringLiteral("10.9.9.9"), 12);
    EXPECT_TRUE(test::WaitUntil([&] { return dm->Trading().IsConnected(); }));
    EXPECT_EQ(a.Connections(), 1);
    dm->SwitchServer(kLocal, b.Port(), 21, QStringLiteral("10.8.8.8"), 22);
    EXPECT_TRUE(test::WaitUntil([&] { return dm->Trading().IsConnected(); }));
    EXPECT_EQ(b.Connections(), 1);
    EXPECT_EQ(dm->Config().Trade_Port, b.Port());
    EXPECT_EQ(dm->Config().Tick_Port, 21);
    EXPECT_EQ(dm->Config().TickCenter_Host, QStringLiteral("10.8.8.8"));
    EXPECT_EQ(dm->Config().TickCenter_Port, 22);
}

TEST_F(DataModuleTest, ConnectForRegistration) {
    TFakeDealer server1;
    SetServer(1, QStringLiteral("h1"), kLocal, server1.Port(), 7301);
    dist.DataHost2 = QStringLiteral("10.0.0.2");
    dist.DataPort = 7302;
    Make();
    FakeProbes({});
    EXPECT_FALSE(test::Sync(*dm).ConnectForRegistration(message));
    EXPECT_EQ(message, SessionText::kNetworkError);
    EXPECT_FALSE(dm->Trading().IsConnected());

    FakeProbes({{kLocal, 3}});
    ASSERT_TRUE(test::Sync(*dm).ConnectForRegistration(message));
    EXPECT_TRUE(dm->Trading().IsConnected());
    EXPECT_EQ(dm->Config().CVN_Host, kLocal);
    EXPECT_EQ(dm->Config().Tick_Port, 7301);
    EXPECT_EQ(dm->Config().TickCenter_Host, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(dm->Config().TickCenter_Port, 7302);
}

// ---- Account load ----

// A dealer that serves one account's nine loads.
void ServeAccount(TFakeDealer& d) {
    // Both system parameters are set to "1" with State 1. These drive PendBillUseMrg and
    // BatchCloseAll after the load.
    TSYSParams params;
    for (auto [id, value] : {std::pair{"PendBillUseMrg", "1"}, std::pair{"BatchCloseAll", "1"}}) {
        TSYSParamItem* p = params.AddItem();
        p->ParamId = QString::fromLatin1(id);
        p->ParamValue = QString::fromLatin1(value);
        p->State = 1;
    }
    d.Answer(TradingCode::LoadSysParams, TradingCode::LoadSysParams, params.ToBytes());

    // The handlers capture d by reference, so the dealer must outlive them; it is the fixture's
    // own dealer. The company id is read back from the request payload: "root" gets one name and
    // any other id another, so the test can tell the two company loads apart.
    d.Handlers[TradingCode::LoadCompany] = [&d](QTcpSocket* client, const auto& r) {
        TCompanyItem company;
        company.CompId = QString::fromLatin1(r.payload);
        company.CName =
            r.payload == "root" ? QStringLiteral("Root House") : QStringLiteral("Agent");
        d.Reply(client, r.handle, TradingCode::LoadCompany, RecordBytes(company));
    };
    TCustomerItem customer;
    customer.CustId = QStringLiteral("C1001");
    // AG1 ties the customer to both the agent company load and the company parameter below.
    customer.CompId = QStringLiteral("AG1");
    customer.Balance = 10000;
    customer.UnitSize = 100000;
    d.Answer(TradingCode::LoadCustomer, TradingCode::LoadCustomer, RecordBytes(customer));

    TProducts products;
    int seq = 0;
    for (const char* s : {"EURUSD", "COPPER", "XAUUSD"})
        *products.AddItem() = test::MakeProduct(QString::fromLatin1(s), ++seq);
    d.Answer(TradingCode::LoadProducts, TradingCode::LoadProducts, products.ToBytes());

    TCompParams compParams;
    TCompParamItem* p = compParams.AddItem();
    p->CompId = QStringLiteral("AG1");
    p->Symbol = QStringLiteral("COPPER");
    // A company parameter that forbids COPPER for AG1, so the loaded product list must drop COPPER
    // and keep EURUSD and XAUUSD.
    p->CanTrade = 0;
    d.Answer(TradingCode::LoadCompParams, TradingCode::LoadCompParams, compParams.ToBytes());

    d.Handlers[TradingCode::QueryBills] = [&d](QTcpSocket* client, const auto& r) {
        TCustBill_Query query;
        test::DecodeRecord(r.payload, query);
        TCustBills bills;
        // BillState 1 asks for open positions: two EURUSD bills whose amounts add up to the 300000
        // buy total checked in the summary. Any other state gets the single XAUUSD pending order.
        if (query.BillState == 1) {
            *bills.AddItem() = test::MakeBill("B1", "C1001", "EURUSD", 1, 1, 100000);
            *bills.AddItem() = test::MakeBill("B2", "C1001", "EURUSD", 1, 1, 200000);
        } else {
            *bills.AddItem() = test::MakeBill("P1", "C1001", "XAUUSD", 2, 0, 10000);
        }
        d.Reply(client, r.handle, TradingCode::QueryBills, bills.ToBytes());
    };
}

class AccountLoadTest : public DataModuleTest {
protected:
    // The handlers are installed before the module is made. RequestTimeout is kept at 150 so that
    // silent steps fail fast. A fatal failure here means the test body never runs.
    void SetUp() override {
        DataModuleTest::SetUp();
        ServeAccount(dealer);
        Make();
        dm->Customer().CustId = QStringLiteral("C1001");
        dm->Customer().bOnline = 1;
        dm->Trading().RequestTimeout = 150;
        dm->SwitchServer(kLocal, dealer.Port(), 1, kLocal, 2);
        ASSERT_TRUE(test::WaitUntil([&] { return dm->Trading().IsConnected(); }));
    }
    // The step callback records 1 to 9, the done callback records 100 and the maximum callback
    // records its value negated. A full load therefore yields -9, 1, …, 9, 100, and a failed one
    // ends at its failing step.
    bool Load() {
        events.clear();
        return test::Sync(*dm).LoadAccountData(
            message, [this](TAppDM*, int step) { events.push_back(step); },
            [this](TAppDM*) { events.push_back(100); },
            [this](TAppDM*, int maximum) { events.push_back(-maximum); });
    }
    // Answers the first `failures` requests of a code with a wrong response code.
    void Fail(quint16 code, int failures) {
        // This wraps the handler that is already installed, so it must be called after
        // ServeAccount. The counter is shared because the lambda is stored as a copy. The first
        // `failures` requests get NoData, and later ones go to the original handler.
        auto good = dealer.Handlers[code];
        auto left = std::make_shared<int>(failures);
        dealer.Handlers[code] = [this, good, left](QTcpSocket* client, const auto& r) {
            if ((*left)-- > 0)
                dealer.Reply(client, r.handle, TradingCode::NoData, {});
            else
                good(client, r);
        };
    }

    TFakeDealer dealer;
    std::vector<int> events;
};

// The log is cleared first so that the search below only sees lines from this load.
TEST_F(AccountLoadTest, NineStepsFillTheModel) {
    test::ClearLog();
    ASSERT_TRUE(Load()) << message.toStdString();
    EXPECT_EQ(events, (std::vector<int>{-9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 100}));
    EXPECT_EQ(dm->PendBillUseMrg, 1);
    EXPECT_TRUE(dm->BatchCloseAll);
    EXPECT_EQ(dm->RootCompany().CName, QStringLiteral("Root House"));
    EXPECT_EQ(dm->Company().CName, QStringLiteral("Agent"));
    EXPECT_DOUBLE_EQ(dm->Customer().Balance, 10000);
    EXPECT_TRUE(dm->Customer().PendUsesMargin);
    EXPECT_EQ(dm->Customer().bOnline, 1);
    // COPPER may not be traded by the company: removed.
    ASSERT_EQ(dm->Products().Count(), 2);
    EXPECT_EQ(dm->Products().At(0)->Symbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(dm->Products().At(1)->Symbol, QStringLiteral("XAUUSD"));
    EXPECT_EQ(dm->Positions().Count(), 2);
    EXPECT_EQ(dm->PendingOrders().Count(), 1);
    ASSERT_NE(dm->Summs().FindSumm(u"EURUSD"), nullptr);
    EXPECT_EQ(dm->Summs().FindSumm(u"EURUSD")->BuyAmount, 300000);
    // Both companies were asked for by their ids.
    std::vector<QByteArray> companies;
    for (const auto& r : dealer.Received)
        if (r.code == TradingCode::LoadCompany) companies.push_back(r.payload);
    EXPECT_EQ(companies, (std::vector<QByteArray>{"root", "AG1"}));
    const QByteArray log = test::ReadLog();
    // The marker is 11 characters long. The text after it, up to the carriage return, must parse
    // as an integer.
    const qsizetype at = log.indexOf(";0000000   ");
    ASSERT_GE(at, 0) << log.toStdString();
    bool number = false;
    log.mid(at + 11, log.indexOf('\r', at) - at - 11).toInt(&number);
    EXPECT_TRUE(number);
}

struct RetryCase {
    const char* name;
    quint16 code;
    int failures;
    bool ok;
    // The last event expected when the load fails; it is the step that exhausted its attempts.
    int lastStep;
    QString message;
};
void PrintTo(const RetryCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadRetryTest : public AccountLoadTest, public ::testing::WithParamInterface<RetryCase> {};

// Each step makes at most three requests, so the dealer sees min(failures + 1, 3) of them. With 2
// failures the third try succeeds; with 3 or 5 the step gives up after 3. A failed load records no
// done event.
TEST_P(LoadRetryTest, EachStepHasThreeAttempts) {
    const RetryCase& c = GetParam();
    Fail(c.code, c.failures);
    EXPECT_EQ(Load(), c.ok);
    EXPECT_EQ(dealer.Count(c.code), std::min(c.failures + 1, 3));
    if (c.ok) {
        EXPECT_EQ(events.back(), 100);
    } else {
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(events.back(), c.lastStep) << "stops at the failing step, no done call";
    }
}

// The failing step appears as the last event: 3 for the customer, 5 for products, 6 for company
// parameters.
INSTANTIATE_TEST_SUITE_P(
    DataModule, LoadRetryTest,
    ::testing::Values(RetryCase{"ProductsFailTwice", TradingCode::LoadProducts, 2, true, 9, {}},
                      RetryCase{"ProductsFailThrice", TradingCode::LoadProducts, 3, false, 5,
                                SessionText::kUnknownError},
                      RetryCase{"CustomerFailThrice", TradingCode::LoadCustomer, 5, false, 3,
                                SessionText::kUnknownError},
                      RetryCase{"SysParamsFailTwice", TradingCode::LoadSysParams, 2, true, 9, {}},
                      // A step without a text of its own still reports the unknown error.
                      RetryCase{"CompParamsFailThrice", TradingCode::LoadCompParams, 3, false, 6,
                                SessionText::kUnknownError}),
    [](const auto& info) { return std::string(info.param.name); });

// The open bill carries 1000 margin and 250 profit, and the pending one carries 500 margin. With
// PendBillUseMrg on, used margin is 1500. Equity is 10000 + 250 = 10250, and the risk rate is
// 10250 / 1500 × 100, rounded to 683.33. Both bills count in OpenTrades.
TEST_F(AccountLoadTest, AccountFiguresFollowTheLoadedBills) {
    // The customer record arrives (step 3) before the bills (steps 7 and 8), and no tick
    // of their products may ever come (a closed market).
    dealer.Handlers[TradingCode::QueryBills] = [this](QTcpSocket* client, const auto& r) {
        TCustBill_Query query;
        test::DecodeRecord(r.payload, query);
        TCustBills bills;
        TCustBillItem* b = bills.AddItem();
        *b = test::MakeBill(query.BillState == 1 ? "B1" : "P1", "C1001", "EURUSD", query.BillState,
                            1, 100000);
        b->usedMrg = query.BillState == 1 ? 1000 : 500;
        b->MTMpl = query.BillState == 1 ? 250 : 0;
        dealer.Reply(client, r.handle, TradingCode::QueryBills, bills.ToBytes());
    };
    // The subscriber is the connection's context, so the connection ends when it goes out of scope
    // at the end of the test.
    QObject subscriber;
    int customerEvents = 0;
    QObject::connect(&dm->Trading(), &TClientTrading::OnCustomerChanged, &subscriber,
                     [&] { ++customerEvents; });
    ASSERT_TRUE(Load()) << message.toStdString();
    const TCustomerItem& c = dm->Customer();
    // "PendBillUseMrg" is 1: the pending order's margin counts as well.
    EXPECT_DOUBLE_EQ(c.usedMrg, 1500);
    EXPECT_DOUBLE_EQ(c.MTMpl, 250);
    EXPECT_DOUBLE_EQ(c.Equity, 10250);
    EXPECT_EQ(c.OpenTrades, 2);
    EXPECT_DOUBLE_EQ(c.GetRiskRate(), 683.33);
    EXPECT_TRUE(c.Recalculated);
    EXPECT_EQ(customerEvents, 2);  // the record of step 3, and the figures after the load
}

// The dealer pushes Terminate instead of the customer record. The load stops at step 3 without a
// retry, never asks for products, and makes no done call.
TEST_F(AccountLoadTest, SessionEndedDuringTheLoadStopsIt) {
    // The server ends the session instead of answering the customer's record.
    dealer.Handlers[TradingCode::LoadCustomer] = [this](QTcpSocket* client, const auto&) {
        dealer.Push(TradingCode::Terminate, {}, client);
    };
    EXPECT_FALSE(Load());
    EXPECT_EQ(dealer.Count(TradingCode::LoadCustomer), 1);  // not tried again
    EXPECT_EQ(dealer.Count(TradingCode::LoadProducts), 0);
    EXPECT_EQ(events, (std::vector<int>{-9, 1, 2, 3}));
    EXPECT_TRUE(dm->Trading().SessionEnded());
}

struct StepTextCase {
    const char* name;
    // Its handler is erased, so the dealer leaves these requests unanswered until each attempt
    // times out.
    quint16 silent;      // requests of this code get no answer at all
    quint16 failOnce;    // requests of this code fail once, then succeed (0: none)
    quint16 failAlways;  // requests of this code get a wrong answer (0: none)
    int lastStep;
    QString message;
};
void PrintTo(const StepTextCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadStepTextTest : public AccountLoadTest,
                         public ::testing::WithParamInterface<StepTextCase> {};

TEST_P(LoadStepTextTest, TheFailingStepGivesItsOwnText) {
    const StepTextCase& c = GetParam();
    // With the handler gone, each request for that code times out after the fixture's 150 ms.
    if (c.silent) dealer.Handlers.erase(c.silent);
    if (c.failOnce) {
        // The first request gets no answer (network text), the second its answer.
        auto good = dealer.Handlers[c.failOnce];
        auto first = std::make_shared<bool>(true);
        // std::exchange returns true only on the first call, so that request goes unanswered and
        // every later one reaches the original handler.
        dealer.Handlers[c.failOnce] = [good, first](QTcpSocket* client, const auto& r) {
            if (!std::exchange(*first, false)) good(client, r);
        };
    }
    // 100 failures is more than any step's three attempts, so every request of that code fails.
    if (c.failAlways) Fail(c.failAlways, 100);
    EXPECT_FALSE(Load());
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(events.back(), c.lastStep);
}

// In EarlierTextIsNotShown, step 1 times out once and then succeeds, while company parameters fail
// on every attempt. The message must be the unknown-error text of step 6, not the network text
// left over from step 1.
INSTANTIATE_TEST_SUITE_P(
    DataModule, LoadStepTextTest,
    ::testing::Values(
        // Step 1 fails once without an answer and then succeeds: its text does not stay.
        StepTextCase{"EarlierTextIsNotShown", 0, TradingCode::LoadSysParams,
                     TradingCode::LoadCompParams, 6, SessionText::kUnknownError},
        StepTextCase{"CompParamsWithoutAnswer", TradingCode::LoadCompParams, 0, 0, 6,
                     SessionText::kNetworkError},
        StepTextCase{"BillsWithoutAnswer", TradingCode::QueryBills, 0, 0, 7,
                     SessionText::kNetworkError}),
    [](const auto& info) { return std::string(info.param.name); });

// All three requests for system parameters time out, so the load ends at step 1 with the network
// text.
TEST_F(AccountLoadTest, SilentStepFailsWithTheNetworkText) {
    dealer.Handlers.erase(TradingCode::LoadSysParams);
    EXPECT_FALSE(Load());
    EXPECT_EQ(message, SessionText::kNetworkError);
    EXPECT_EQ(dealer.Count(TradingCode::LoadSysParams), 3);
    EXPECT_EQ(events, (std::vector<int>{-9, 1}));
}

}  // namespace
}  // namespace corvane
