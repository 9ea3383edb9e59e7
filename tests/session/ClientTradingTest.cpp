/*
 * Tests TClientTrading against a scripted fake dealer that records every message it receives and
 * answers from per-code scripts. SessionTest gives each test a fresh dealer and session model,
 * points the session at the dealer's port, and fills in a customer. test::Sync wraps the session
 * so each request blocks until it is answered or times out. Tests then check three things: what
 * the dealer received (Count, Last, Received), the return value and message text, and what was
 * left in the model. The areas covered are connection, login retries, automatic relogin after
 * reconnection, loads, queries, registration, password change, one-way requests, order operations
 * and the trade result record layout.
 */
#include "SyncSession.h"
#include "session/ClientTrading.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include "SessionModel.h"
#include "core/Gbk.h"
#include "model/CustFunds.h"
#include "net/IPClientTrading.h"

namespace corvane {
namespace {

using test::DecodeRecord;
using test::ErrorPayload;
using test::RecordBytes;
using test::TDealerMessage;
using test::WaitUntil;

// A session connected to a scripted dealer.
class SessionTest : public ::testing::Test {
protected:
    // The port comes from the dealer, so every test talks to its own scripted server. The password
    // is stored as a digest, and the login tests check that this digest is exactly what goes on
    // the wire.
    void SetUp() override {
        m.config.Trade_Port = dealer.Port();
        m.customer.CustId = QStringLiteral("C1001");
        m.customer.password = PasswordDigest(QStringLiteral("secret"));
        m.customer.CompId = QStringLiteral("AG1");
    }
    // An ASSERT inside this helper returns only from Connect, so the calling test keeps running
    // after a failed connection and its later checks report the fallout.
    void Connect() {
        test::Connect(m.session);
        ASSERT_TRUE(m.session.IsConnected());
    }
    TClientTrading& session() { return m.session; }

    // Members are built in declaration order, so the dealer is listening before the session model
    // exists, and the model is destroyed before the dealer.
    test::TFakeDealer dealer;
    test::TSessionModel m;
};

// ---- Connection ----

TEST_F(SessionTest, ConnectsToTheConfiguredEndpointWithTheRequestTimeout) {
    // Set before Connect because the channel takes the request timeout when it connects, as the
    // first check below shows.
    m.session.RequestTimeout = 1234;
    Connect();
    EXPECT_EQ(m.session.Channel().Timeout, 1234);
    EXPECT_EQ(m.session.Channel().RemotePort, dealer.Port());
    EXPECT_TRUE(m.session.Channel().Compressed);
    EXPECT_TRUE(m.session.Channel().AutoReconnect);
    EXPECT_EQ(dealer.Connections(), 1);
    // Activating again changes nothing.
    test::Connect(m.session);
    EXPECT_EQ(dealer.Connections(), 1);
    m.session.SetActive(false);
    EXPECT_FALSE(m.session.IsConnected());
}

// ---- Login ----

struct LoginCase {
    const char* name;
    std::vector<TDealerMessage> answers;  // code 0: no answer
    bool ok;
    int errorId;
    int attempts;
};
// gtest prints parameters with this on failure, so a failing case shows its name rather than raw
// bytes.
void PrintTo(const LoginCase& c, std::ostream* os) {
    *os << c.name;
}

class LoginTest : public SessionTest, public ::testing::WithParamInterface<LoginCase> {};

TEST_P(LoginTest, AttemptsAndOutcome) {
    const LoginCase& c = GetParam();
    // A short timeout makes unanswered attempts expire quickly, since silent answers make the
    // session retry.
    m.session.RequestTimeout = 150;
    dealer.Script(TradingCode::LoginCustomer, c.answers);
    Connect();
    // Starts at -1 so a failing case that never sets errorId cannot match an expected id by
    // accident.
    int errorId = -1;
    EXPECT_EQ(test::Sync(m.session).LoginCustomer(m.customer, errorId), c.ok);
    EXPECT_EQ(dealer.Count(TradingCode::LoginCustomer), c.attempts);
    // Both the customer's online flag and the session's login kind become 1 only on success, and
    // stay 0 on failure.
    EXPECT_EQ(m.customer.bOnline, c.ok ? 1 : 0);
    EXPECT_EQ(m.session.LoginKind(), c.ok ? 1 : 0);
    if (!c.ok) {
        EXPECT_EQ(errorId, c.errorId);
    }
    // The request carries the customer record with the digest, never the password.
    TCustomerItem sent;
    // Even a failed login must have sent the request, so the last recorded payload is always there
    // to decode.
    ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::LoginCustomer)->payload, sent));
    EXPECT_EQ(sent.CustId, QStringLiteral("C1001"));
    EXPECT_EQ(sent.password, PasswordDigest(QStringLiteral("secret")));
}

// Silence is retried and a refusal is not. ThirdAttempt succeeds after two silent attempts, and
// RefusedAfterSilence stops at its second attempt with the id taken from the error payload.
// NeverAnswered gives up after three attempts with 10002. A refusal whose one-byte payload carries
// no id gives 10001 after a single attempt. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Session, LoginTest,
    ::testing::Values(
        LoginCase{"FirstAnswer", {{0, TradingCode::LoggedIn, {}}}, true, 0, 1},
        LoginCase{
            "ThirdAttempt", {{0, 0, {}}, {0, 0, {}}, {0, TradingCode::LoggedIn, {}}}, true, 0, 3},
        LoginCase{"RefusedAtOnce", {{0, 20005, ErrorPayload(20005)}}, false, 20005, 1},
        LoginCase{
            "RefusedAfterSilence", {{0, 0, {}}, {0, 20003, ErrorPayload(20003)}}, false, 20003, 2},
        LoginCase{"NeverAnswered", {{0, 0, {}}}, false, 10002, 3},
        LoginCase{"RefusalWithoutId", {{0, 50002, QByteArray("\x01", 1)}}, false, 10001, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// ReloginCustomer reports through a message string rather than an id. A known id such as 20004
// maps to its own text, an unknown id falls back to kLoginFailed, and no answer at all gives
// kNetworkError.
TEST_F(SessionTest, ReloginMessages) {
    Connect();
    QString message;
    dealer.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    EXPECT_TRUE(test::Sync(m.session).ReloginCustomer(m.customer, message));
    dealer.Answer(TradingCode::ReloginCustomer, 20004, ErrorPayload(20004));
    EXPECT_FALSE(test::Sync(m.session).ReloginCustomer(m.customer, message));
    EXPECT_EQ(message, QStringLiteral("帐号被禁用或过期,登录失败"));
    dealer.Answer(TradingCode::ReloginCustomer, 20999, ErrorPayload(20999));
    EXPECT_FALSE(test::Sync(m.session).ReloginCustomer(m.customer, message));
    EXPECT_EQ(message, SessionText::kLoginFailed);
    // With the handler removed the dealer stays silent, so this relogin can only fail by timing
    // out.
    dealer.Handlers.erase(TradingCode::ReloginCustomer);
    m.session.RequestTimeout = 100;
    // Reconnecting lets the channel pick up the shorter timeout, which is taken at connection
    // time.
    m.session.SetActive(false);
    Connect();
    EXPECT_FALSE(test::Sync(m.session).ReloginCustomer(m.customer, message));
    EXPECT_EQ(message, SessionText::kNetworkError);
}

TEST_F(SessionTest, LogsInAgainAfterEachReconnection) {
    dealer.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    dealer.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    Connect();
    m.session.Channel().SetKeepAliveInterval(30);
    int errorId = 0;
    ASSERT_TRUE(test::Sync(m.session).LoginCustomer(m.customer, errorId));
    EXPECT_EQ(dealer.Count(TradingCode::ReloginCustomer), 0);

    // Each drop is followed by a reconnection and one automatic relogin. After n drops the dealer
    // has seen n relogins and n + 1 connections: the first one plus one per reconnect.
    for (int drop = 1; drop <= 2; ++drop) {
        dealer.DropClients();
        ASSERT_TRUE(WaitUntil([&] { return dealer.Count(TradingCode::ReloginCustomer) == drop; }));
        EXPECT_EQ(dealer.Connections(), drop + 1);
        TCustomerItem sent;
        ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::ReloginCustomer)->payload, sent));
        // The automatic relogin resends the stored digest from the customer record.
        EXPECT_EQ(sent.password, m.customer.password);
    }
    // Waiting a little longer shows that no extra relogin follows: there is exactly one per
    // reconnection.
    test::Spin(100);
    EXPECT_EQ(dealer.Count(TradingCode::ReloginCustomer), 2);
}

// A login on a session that was logged in before sends one login request, not the
// reconnection's automatic relogin first.
TEST_F(SessionTest, ALaterLoginOnOneSessionSendsOneRequest) {
    // After SetActive(false) no Connect is called, so LoginCustomer itself brings the session back
    // up. The counts show it sends only the login request, with login counting 2 and then 3, and
    // never a relogin.
    dealer.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    dealer.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    Connect();
    int errorId = 0;
    ASSERT_TRUE(test::Sync(m.session).LoginCustomer(m.customer, errorId));
    for (int login = 2; login <= 3; ++login) {
        m.session.SetActive(false);
        ASSERT_TRUE(test::Sync(m.session).LoginCustomer(m.customer, errorId));
        EXPECT_EQ(dealer.Count(TradingCode::LoginCustomer), login);
        EXPECT_EQ(dealer.Count(TradingCode::ReloginCustomer), 0);
        EXPECT_EQ(m.session.LoginKind(), 1);
    }
}

// A relogin restores what the session had set up: the push subscription (when it had one) and
// the account, which the server pushes again in full.
TEST_F(SessionTest, ReloginAsksForPushesAgainAndReloadsTheAccount) {
    // The first login, a subscription and then a drop. The wait below needs both restored requests
    // to arrive after the reconnection.
    dealer.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    dealer.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    Connect();
    m.session.Channel().SetKeepAliveInterval(30);
    int errorId = 0;
    ASSERT_TRUE(test::Sync(m.session).LoginCustomer(m.customer, errorId));
    // SubscribePushes is one-way, so it returns at once and the test waits for the dealer to
    // record it.
    ASSERT_TRUE(m.session.SubscribePushes());
    ASSERT_TRUE(WaitUntil([&] { return dealer.Count(TradingCode::SubscribePushes) == 1; }));

    dealer.DropClients();
    ASSERT_TRUE(WaitUntil([&] {
        return dealer.Count(TradingCode::SubscribePushes) == 2 &&
               dealer.Count(TradingCode::RequestAccountRefresh) == 1;
    }));
    // Both after the relogin, on the new connection; the refresh names the account.
    const auto at = [&](quint16 code) {
        // Index of the last message received with the given code, or -1 if none arrived. The
        // comparisons below use it to order the relogin before the requests it triggers.
        int last = -1;
        for (int i = 0; i < static_cast<int>(dealer.Received.size()); ++i)
            if (dealer.Received[i].code == code) last = i;
        return last;
    };
    EXPECT_LT(at(TradingCode::ReloginCustomer), at(TradingCode::SubscribePushes));
    EXPECT_LT(at(TradingCode::ReloginCustomer), at(TradingCode::RequestAccountRefresh));
    // The refresh request carries the customer id as plain text bytes.
    EXPECT_EQ(dealer.Last(TradingCode::RequestAccountRefresh)->payload, QByteArray("C1001"));

    // A refused relogin restores nothing.
    dealer.Answer(TradingCode::ReloginCustomer, 20004, ErrorPayload(20004));
    // This relogin is refused with 20004, and the extra spin afterwards gives any wrongly restored
    // request time to show up in the counts.
    dealer.DropClients();
    ASSERT_TRUE(WaitUntil([&] { return dealer.Count(TradingCode::ReloginCustomer) == 2; }));
    test::Spin(100);
    EXPECT_EQ(dealer.Count(TradingCode::SubscribePushes), 2);
    EXPECT_EQ(dealer.Count(TradingCode::RequestAccountRefresh), 1);
}

// A session that never subscribed (no main window yet) is not subscribed by a relogin.
TEST_F(SessionTest, ReloginWithoutAnEarlierSubscriptionDoesNotSubscribe) {
    // No SubscribePushes is sent before the drop, so after the relogin only the account refresh
    // follows and the subscription count stays 0.
    dealer.Answer(TradingCode::LoginCustomer, TradingCode::LoggedIn, {});
    dealer.Answer(TradingCode::ReloginCustomer, TradingCode::LoggedIn, {});
    Connect();
    m.session.Channel().SetKeepAliveInterval(30);
    int errorId = 0;
    ASSERT_TRUE(test::Sync(m.session).LoginCustomer(m.customer, errorId));
    dealer.DropClients();
    ASSERT_TRUE(WaitUntil([&] { return dealer.Count(TradingCode::RequestAccountRefresh) == 1; }));
    EXPECT_EQ(dealer.Count(TradingCode::SubscribePushes), 0);
}

// The session reconnects on its own after the drop (two connections). Because it never logged in,
// no relogin follows, even after an extra spin.
TEST_F(SessionTest, NoReloginBeforeLogin) {
    Connect();
    m.session.Channel().SetKeepAliveInterval(30);
    dealer.DropClients();
    ASSERT_TRUE(WaitUntil([&] { return dealer.Connections() == 2 && m.session.IsConnected(); }));
    test::Spin(50);
    EXPECT_EQ(dealer.Count(TradingCode::ReloginCustomer), 0);
}

// ---- Load operations ----

enum class Reply { Good, Silent, OtherCode, Damaged };

// One load scenario. The code selects both the load operation and the dealer script, and reply
// selects how the dealer answers.
struct LoadCase {
    const char* name;
    quint16 code;
    Reply reply;
    bool ok;
    QString message;  // expected text; "-" = left as it was
};
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadTest : public SessionTest, public ::testing::WithParamInterface<LoadCase> {
protected:
    // A valid answer for each load: single records are encoded with RecordBytes, lists with
    // ToBytes. Unknown codes get an empty payload.
    QByteArray GoodPayload(quint16 code) {
        switch (code) {
            case TradingCode::LoadCustomer: {
                TCustomerItem c;
                c.CustId = QStringLiteral("C1001");
                c.Balance = 5000;
                c.CompId = QStringLiteral("AG1");
                return RecordBytes(c);
            }
            // Online is 0 here while the test sets the model's flag to 1, so a load that copied
            // the whole record would be caught by the final check.
            case TradingCode::LoadCompany: {
                TCompanyItem c;
                c.CompId = QStringLiteral("AG1");
                c.CName = QStringLiteral("代理一");
                c.Online = 0;
                return RecordBytes(c);
            }
            case TradingCode::LoadProducts: {
                TProducts list;
                *list.AddItem() = test::MakeProduct(QStringLiteral("EURUSD"));
                *list.AddItem() = test::MakeProduct(QStringLiteral("XAUUSD"), 2);
                return list.ToBytes();
            }
            case TradingCode::LoadSysParams: {
                TSYSParams list;
                TSYSParamItem* p = list.AddItem();
                p->ParamId = QStringLiteral("PendBillUseMrg");
                p->ParamValue = QStringLiteral("1");
                p->State = 1;
                return list.ToBytes();
            }
            case TradingCode::LoadCompParams: {
                TCompParams list;
                TCompParamItem* p = list.AddItem();
                p->CompId = QStringLiteral("AG1");
                p->Symbol = QStringLiteral("EURUSD");
                p->CanTrade = 1;
                return list.ToBytes();
            }
        }
        return {};
    }
    // Runs the synchronous load that matches the code, with the same keys the good payloads use.
    // It returns false for any other code.
    bool Run(quint16 code, QString& message) {
        switch (code) {
            case TradingCode::LoadCustomer:
                return test::Sync(m.session).LoadCustomer(QStringLiteral("C1001"), m.customer,
                                                          message);
            case TradingCode::LoadCompany:
                return test::Sync(m.session).LoadCompany(QStringLiteral("AG1"), m.company, message);
            case TradingCode::LoadProducts:
                return test::Sync(m.session).LoadProducts(m.products, message);
            case TradingCode::LoadSysParams:
                return test::Sync(m.session).LoadSysParams(m.sysParams, message);
            case TradingCode::LoadCompParams:
                return test::Sync(m.session).LoadCompParams(QStringLiteral("AG1"), m.compParams,
                                                            message);
        }
        return false;
    }
    // A sample of what each load leaves in the model.
    int Loaded(quint16 code) {
        // The models start empty. Single records count as loaded only when a field that just the
        // good payload sets is present (Balance 5000, the company name). Lists return their item
        // count, and unknown codes return -1.
        switch (code) {
            case TradingCode::LoadCustomer:
                return m.customer.Balance == 5000 ? 1 : 0;
            case TradingCode::LoadCompany:
                return m.company.CName == QStringLiteral("代理一") ? 1 : 0;
            case TradingCode::LoadProducts:
                return m.products.Count();
            case TradingCode::LoadSysParams:
                return m.sysParams.Count();
            case TradingCode::LoadCompParams:
                return m.compParams.Count();
        }
        return -1;
    }
};

TEST_P(LoadTest, OutcomeAndMessage) {
    const LoadCase& c = GetParam();
    m.session.RequestTimeout = 150;
    // Good answers with the request's own code, Silent installs no handler, OtherCode answers
    // NoData with a valid payload, and Damaged answers with the right code and a six-byte payload
    // that does not decode.
    switch (c.reply) {
        case Reply::Good:
            dealer.Answer(c.code, c.code, GoodPayload(c.code));
            break;
        case Reply::Silent:
            break;
        case Reply::OtherCode:
            dealer.Answer(c.code, TradingCode::NoData, GoodPayload(c.code));
            break;
        case Reply::Damaged:
            dealer.Answer(c.code, c.code,
                          QByteArray("\x05\x00\x00\x00"
                                     "ab",
                                     6));
            break;
    }
    Connect();
    // The client-only flags are set after Connect and before the load, so the checks at the end
    // cover both successful and failed loads.
    m.customer.bOnline = 1;
    m.company.Online = 1;
    // Pre-filled with the same text as kUnchanged, so a case that expects kUnchanged proves the
    // load never wrote the message.
    QString message = QStringLiteral("-");
    EXPECT_EQ(Run(c.code, message), c.ok);
    EXPECT_EQ(message, c.message);
    if (c.ok) {
        EXPECT_GT(Loaded(c.code), 0);
    } else {
        EXPECT_EQ(Loaded(c.code), 0) << "a failed load leaves the target as it was";
    }
    // The flags that only the client knows survive a replaced record.
    EXPECT_EQ(m.customer.bOnline, 1);
    EXPECT_EQ(m.company.Online, 1);
}

// Defined above the instantiation because gtest builds the parameter values during static
// initialization, which runs in definition order within this file.
const QString kUnchanged = QStringLiteral("-");

// Every silent load reports kNetworkError, but the loads differ otherwise. A wrong answer code
// gives kUnknownError for the customer and products and leaves the message alone for the company,
// system parameters and company parameters. A damaged payload gives kUnknownError everywhere
// except the company parameters, which leave the message unchanged.
INSTANTIATE_TEST_SUITE_P(
    Session, LoadTest,
    ::testing::Values(
        LoadCase{"CustomerGood", TradingCode::LoadCustomer, Reply::Good, true, kUnchanged},
        LoadCase{"CustomerSilent", TradingCode::LoadCustomer, Reply::Silent, false,
                 SessionText::kNetworkError},
        LoadCase{"CustomerOtherCode", TradingCode::LoadCustomer, Reply::OtherCode, false,
                 SessionText::kUnknownError},
        LoadCase{"CustomerDamaged", TradingCode::LoadCustomer, Reply::Damaged, false,
                 SessionText::kUnknownError},
        LoadCase{"CompanyGood", TradingCode::LoadCompany, Reply::Good, true, kUnchanged},
        LoadCase{"CompanySilent", TradingCode::LoadCompany, Reply::Silent, false,
                 SessionText::kNetworkError},
        LoadCase{"CompanyOtherCode", TradingCode::LoadCompany, Reply::OtherCode, false, kUnchanged},
        LoadCase{"CompanyDamaged", TradingCode::LoadCompany, Reply::Damaged, false,
                 SessionText::kUnknownError},
        LoadCase{"ProductsGood", TradingCode::LoadProducts, Reply::Good, true, kUnchanged},
        LoadCase{"ProductsSilent", TradingCode::LoadProducts, Reply::Silent, false,
                 SessionText::kNetworkError},
        LoadCase{"ProductsOtherCode", TradingCode::LoadProducts, Reply::OtherCode, false,
                 SessionText::kUnknownError},
        LoadCase{"ProductsDamaged", TradingCode::LoadProducts, Reply::Damaged, false,
                 SessionText::kUnknownError},
        LoadCase{"SysParamsGood", TradingCode::LoadSysParams, Reply::Good, true, kUnchanged},
        LoadCase{"SysParamsSilent", TradingCode::LoadSysParams, Reply::Silent, false,
                 SessionText::kNetworkError},
        LoadCase{"SysParamsOtherCode", TradingCode::LoadSysParams, Reply::OtherCode, false,
                 kUnchanged},
        LoadCase{"SysParamsDamaged", TradingCode::LoadSysParams, Reply::Damaged, false,
                 SessionText::kUnknownError},
        LoadCase{"CompParamsGood", TradingCode::LoadCompParams, Reply::Good, true, kUnchanged},
        // Without an answer it tells so, like every other load.
        LoadCase{"CompParamsSilent", TradingCode::LoadCompParams, Reply::Silent, false,
                 SessionText::kNetworkError},
        LoadCase{"CompParamsOtherCode", TradingCode::LoadCompParams, Reply::OtherCode, false,
                 kUnchanged},
        LoadCase{"CompParamsDamaged", TradingCode::LoadCompParams, Reply::Damaged, false,
                 kUnchanged}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, LoadRequestsCarryTheKeysAsText) {
    // NoData answers make each load return quickly. The results are ignored, and only the recorded
    // request payloads matter.
    dealer.Answer(TradingCode::LoadCustomer, TradingCode::NoData, {});
    dealer.Answer(TradingCode::LoadCompany, TradingCode::NoData, {});
    dealer.Answer(TradingCode::LoadCompParams, TradingCode::NoData, {});
    Connect();
    QString message;
    test::Sync(m.session).LoadCustomer(QStringLiteral("C1001"), m.customer, message);
    test::Sync(m.session).LoadCompany(QStringLiteral("root"), m.company, message);
    test::Sync(m.session).LoadCompParams(QStringLiteral("AG1"), m.compParams, message);
    // Keys are sent as raw text with no record around them.
    EXPECT_EQ(dealer.Last(TradingCode::LoadCustomer)->payload, QByteArray("C1001"));
    EXPECT_EQ(dealer.Last(TradingCode::LoadCompany)->payload, QByteArray("root"));
    EXPECT_EQ(dealer.Last(TradingCode::LoadCompParams)->payload, QByteArray("AG1"));
}

// Loading products fires OnProductsChanged once and registers each product with the tick store,
// copying its display symbol and digits.
TEST_F(SessionTest, LoadedProductsAreRegisteredWithTheTickStore) {
    TProducts list;
    *list.AddItem() = test::MakeProduct(QStringLiteral("EURUSD"));
    TProductItem gold = test::MakeProduct(QStringLiteral("XAUUSD"), 2);
    gold.DSymbol = QStringLiteral("GOLD");
    gold.dUnit = 0.01;
    *list.AddItem() = gold;
    dealer.Answer(TradingCode::LoadProducts, TradingCode::LoadProducts, list.ToBytes());
    int fired = 0;
    QObject subscriber;
    // The context object ties the connection's lifetime to subscriber: Qt removes the connection
    // when the context is destroyed.
    QObject::connect(&m.session, &TClientTrading::OnProductsChanged, &subscriber, [&] { ++fired; });
    Connect();
    QString message;
    ASSERT_TRUE(test::Sync(m.session).LoadProducts(m.products, message));
    EXPECT_EQ(fired, 1);
    TSymbolTicks* entry = nullptr;
    // The lookup succeeds with lower case for a product loaded as XAUUSD, so the tick store's
    // symbol lookup ignores case here.
    ASSERT_TRUE(m.ticks.FindSymbol(QStringLiteral("xauusd"), entry));
    EXPECT_EQ(entry->DSymbol, QStringLiteral("GOLD"));
    EXPECT_EQ(entry->Digit, 2);
    EXPECT_TRUE(m.ticks.FindSymbol(QStringLiteral("EURUSD"), entry));
}

TEST_F(SessionTest, LoadBillsQueriesOneStateOfTheAccount) {
    TCustBills bills;
    *bills.AddItem() =
        test::MakeBill(QStringLiteral("B1"), QStringLiteral("C1001"), QStringLiteral("EURUSD"), 1);
    // The dealer answers QueryBills with AllPositions, which LoadBills accepts.
    dealer.Answer(TradingCode::QueryBills, TradingCode::AllPositions, bills.ToBytes());
    Connect();
    *m.positions.AddItem() =
        test::MakeBill(QStringLiteral("OLD"), QStringLiteral("C1001"), QStringLiteral("EURUSD"), 1);
    QString message = QStringLiteral("kept");
    // The old OLD entry is gone afterwards, so LoadBills replaces the list rather than appending
    // to it, and on success it leaves the message as it was.
    ASSERT_TRUE(test::Sync(m.session).LoadBills(QStringLiteral("C1001"), 2, m.positions, message));
    EXPECT_EQ(message, QStringLiteral("kept"));
    ASSERT_EQ(m.positions.Count(), 1);
    EXPECT_EQ(m.positions.At(0)->BillId, QStringLiteral("B1"));
    // LoadBills builds the query itself: the given state (2) and account, CustiType -1, an empty
    // CompId and subCust 1.
    TCustBill_Query query;
    ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::QueryBills)->payload, query));
    EXPECT_EQ(query.BillState, 2);
    EXPECT_EQ(query.CustId, QStringLiteral("C1001"));
    EXPECT_EQ(query.CustiType, -1);
    EXPECT_TRUE(query.CompId.isEmpty());
    EXPECT_EQ(query.subCust, 1);
}

// ---- Queries ----

TEST_F(SessionTest, QueryBillsAcceptsItsResponseCodesOnly) {
    TCustBills bills;
    *bills.AddItem() =
        test::MakeBill(QStringLiteral("B1"), QStringLiteral("C1001"), QStringLiteral("EURUSD"), 1);
    *bills.AddItem() =
        test::MakeBill(QStringLiteral("B2"), QStringLiteral("C1001"), QStringLiteral("EURUSD"), 1);
    Connect();
    TCustBill_Query query;
    // Each pass adds an OLD entry first. Codes 6021, 106, 6030 and 6031 are accepted and leave
    // exactly the two answered bills. 6022 is refused and leaves the list empty, so the list is
    // cleared before the answer is judged.
    for (int code : {6021, 106, 6030, 6031, 6022}) {
        dealer.Answer(TradingCode::QueryBills, static_cast<quint16>(code), bills.ToBytes());
        *m.positions.AddItem() = test::MakeBill(QStringLiteral("OLD"), QString(), QString(), 1);
        const bool accepted = code != 6022;
        EXPECT_EQ(test::Sync(m.session).QueryBills(query, m.positions), accepted) << code;
        EXPECT_EQ(m.positions.Count(), accepted ? 2 : 0) << code;
    }
    // A damaged answer is a failure and leaves the emptied list empty.
    dealer.Answer(TradingCode::QueryBills, 6021, bills.ToBytes().left(30));
    EXPECT_FALSE(test::Sync(m.session).QueryBills(query, m.positions));
    EXPECT_EQ(m.positions.Count(), 0);
}

TEST_F(SessionTest, BillsPushedWhileAQueryWaitsAreNotDoubled) {
    // The answer holds B1 and B2; while the request waits, the server pushes B1 as a change.
    auto bill = [](const char* id) {
        return test::MakeBill(QString::fromLatin1(id), QStringLiteral("C1001"),
                              QStringLiteral("EURUSD"), 1);
    };
    TCustBills answer;
    *answer.AddItem() = bill("B1");
    *answer.AddItem() = bill("B2");
    TCustBills pushed;
    *pushed.AddItem() = bill("B1");
    // The push goes out on the same socket before the reply, so the session handles it while the
    // query is still waiting. The reply uses the request's handle so it matches that query.
    dealer.Handlers[TradingCode::QueryBills] = [&](QTcpSocket* client, const auto& r) {
        dealer.Push(TradingCode::PushPositions, pushed.ToBytes(), client);
        dealer.Reply(client, r.handle, TradingCode::AllPositions, answer.ToBytes());
    };
    Connect();
    *m.positions.AddItem() = bill("OLD");
    TCustBill_Query query;
    // Afterwards the list holds exactly the answer, in answer order. The pushed B1 is not added a
    // second time and OLD is gone.
    ASSERT_TRUE(test::Sync(m.session).QueryBills(query, m.positions));
    ASSERT_EQ(m.positions.Count(), 2);
    EXPECT_EQ(m.positions.At(0)->BillId, QStringLiteral("B1"));
    EXPECT_EQ(m.positions.At(1)->BillId, QStringLiteral("B2"));
}

TEST_F(SessionTest, HistoryQueries) {
    TCustHistorys answer;
    answer.AddItem()->CLOSEBILLID = QStringLiteral("H1");
    answer.AddItem()->CLOSEBILLID = QStringLiteral("H2");
    Connect();
    m.historys.AddItem()->CLOSEBILLID = QStringLiteral("OLD");

    // Without an answer the range query keeps the list, the plain query empties it.
    m.session.RequestTimeout = 100;
    m.session.SetActive(false);
    Connect();
    // No handler is installed yet, so the query times out.
    EXPECT_FALSE(test::Sync(m.session).QueryHistoryRange(QStringLiteral("C1001"), 0, 45000.5,
                                                         45010.25, m.historys));
    EXPECT_EQ(m.historys.Count(), 1);
    TCustBill_Query query;
    // The dealer records the request even though it never answers, so the query record that
    // QueryHistoryRange built can be checked: BillState 0, CustiType -1, subCust 1, and the two
    // range bounds passed through as given.
    ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::QueryHistory)->payload, query));
    EXPECT_EQ(query.CustId, QStringLiteral("C1001"));
    EXPECT_EQ(query.BillState, 0);
    EXPECT_EQ(query.CustiType, -1);
    EXPECT_EQ(query.subCust, 1);
    EXPECT_DOUBLE_EQ(query.dtStart, 45000.5);
    EXPECT_DOUBLE_EQ(query.dtEnd, 45010.25);
    // The decoded query is reused for the plain query. On timeout it empties the list, unlike the
    // range query above, which kept it.
    EXPECT_FALSE(test::Sync(m.session).QueryHistory(query, m.historys));
    EXPECT_EQ(m.historys.Count(), 0);

    dealer.Answer(TradingCode::QueryHistory, TradingCode::QueryHistory, answer.ToBytes());
    m.historys.AddItem()->CLOSEBILLID = QStringLiteral("OLD");
    // A good answer replaces the re-added OLD entry, leaving exactly H1 and H2.
    EXPECT_TRUE(
        test::Sync(m.session).QueryHistoryRange(QStringLiteral("C1001"), 0, 1, 2, m.historys));
    ASSERT_EQ(m.historys.Count(), 2);
    EXPECT_EQ(m.historys.At(1)->CLOSEBILLID, QStringLiteral("H2"));
    // 106 is no answer for history.
    dealer.Answer(TradingCode::QueryHistory, TradingCode::NoData, answer.ToBytes());
    EXPECT_FALSE(test::Sync(m.session).QueryHistory(query, m.historys));
}

TEST_F(SessionTest, FundQueries) {
    TCustFunds funds;
    funds.AddItem()->BILLID = QStringLiteral("F1");
    TCustFundSumms summs;
    summs.AddItem()->Balance_End = 1234.5;
    // QueryFunds accepts a NoData answer that carries records, while QueryFundSumms is answered
    // with its own code.
    dealer.Answer(TradingCode::QueryFunds, TradingCode::NoData, funds.ToBytes());
    dealer.Answer(TradingCode::QueryFundSumms, TradingCode::QueryFundSumms, summs.ToBytes());
    Connect();
    TCustFund_Query query;
    query.CustId = QStringLiteral("C1001");
    query.SubCust = 1;
    TCustFunds gotFunds;
    gotFunds.AddItem();
    TCustFundSumms gotSumms;
    gotSumms.AddItem();
    // Each target holds one blank item beforehand, and after success it holds only the answered
    // item, so both queries replace their lists.
    EXPECT_TRUE(test::Sync(m.session).QueryFunds(query, gotFunds));
    ASSERT_EQ(gotFunds.Count(), 1);
    EXPECT_EQ(gotFunds.At(0)->BILLID, QStringLiteral("F1"));
    EXPECT_TRUE(test::Sync(m.session).QueryFundSumms(query, gotSumms));
    ASSERT_EQ(gotSumms.Count(), 1);
    EXPECT_DOUBLE_EQ(gotSumms.At(0)->Balance_End, 1234.5);
    TCustFund_Query sent;
    ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::QueryFundSumms)->payload, sent));
    EXPECT_EQ(sent.CustId, QStringLiteral("C1001"));

    // An answer with the summaries' code is rejected by QueryFunds, and the list is left empty.
    dealer.Answer(TradingCode::QueryFunds, TradingCode::QueryFundSumms, funds.ToBytes());
    EXPECT_FALSE(test::Sync(m.session).QueryFunds(query, gotFunds));
    EXPECT_EQ(gotFunds.Count(), 0);
}

// ---- Registration and password ----

TEST_F(SessionTest, RegisterCustomer) {
    Connect();
    TCustomerItem created;
    created.CustId = QStringLiteral("D7001");
    created.FirstName = QStringLiteral("张三");
    // On a Done answer the dealer's record comes back into the caller's record, which is how fresh
    // gets the new account id.
    dealer.Answer(TradingCode::RegisterCustomer, TradingCode::Done, RecordBytes(created));
    TCustomerItem fresh;
    fresh.FirstName = QStringLiteral("张三");
    QString message;
    ASSERT_TRUE(test::Sync(m.session).RegisterCustomer(fresh, message));
    EXPECT_EQ(fresh.CustId, QStringLiteral("D7001"));

    // The failures: a Done answer whose payload does not decode gives kEncodingError, a known id
    // (20104) has its own text, and an unknown id gives kRegisterFailed. In each case the caller's
    // record keeps its KEEP id.
    struct Case {
        quint16 code;
        QByteArray payload;
        QString message;
    } cases[] = {
        {TradingCode::Done, QByteArray("\x09\x00\x00\x00", 4), SessionText::kEncodingError},
        {20104, ErrorPayload(20104), QStringLiteral("新建账户重复.")},
        {20500, ErrorPayload(20500), SessionText::kRegisterFailed},
    };
    for (const Case& c : cases) {
        dealer.Answer(TradingCode::RegisterCustomer, c.code, c.payload);
        TCustomerItem record;
        record.CustId = QStringLiteral("KEEP");
        EXPECT_FALSE(test::Sync(m.session).RegisterCustomer(record, message));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(record.CustId, QStringLiteral("KEEP"));
    }
}

TEST_F(SessionTest, ChangePasswordSendsTheFixedRecord) {
    dealer.Answer(TradingCode::ChangePassword, TradingCode::Done, {});
    Connect();
    QString message;
    const QString digest = PasswordDigest(QStringLiteral("newpass"));
    // The second argument is 0, and it shows up as the single byte at offset 20.
    ASSERT_TRUE(test::Sync(m.session).ChangePassword(QStringLiteral("C1001"), 0, digest, message));
    const QByteArray record = dealer.Last(TradingCode::ChangePassword)->payload;
    // The fixed layout is 20 bytes of zero-padded account id, one byte from the second argument,
    // 16 bytes holding the NUL-terminated digest, and four zero bytes: 20 + 1 + 16 + 4 = 41.
    ASSERT_EQ(record.size(), 41);
    EXPECT_EQ(QByteArray(record.constData()), QByteArray("C1001"));
    EXPECT_EQ(record.mid(5, 15), QByteArray(15, '\0'));
    EXPECT_EQ(record[20], '\0');
    EXPECT_EQ(QByteArray(record.constData() + 21), digest.toLatin1());
    EXPECT_EQ(record.mid(37), QByteArray(4, '\0'));

    // The answer code 20006 carries the id 20999, which has no text of its own, so the generic
    // kChangePasswordFailed comes back.
    dealer.Answer(TradingCode::ChangePassword, 20006, ErrorPayload(20999));
    EXPECT_FALSE(test::Sync(m.session).ChangePassword(QStringLiteral("C1001"), 0, digest, message));
    EXPECT_EQ(message, SessionText::kChangePasswordFailed);
    // An account number that does not fit its field is not cut short.
    message.clear();
    // Twenty digits fill the whole 20-byte id field. The call fails with kEncodingError before
    // anything is sent, so the dealer's count stays at 2.
    EXPECT_FALSE(
        test::Sync(m.session).ChangePassword(QString(20, QLatin1Char('9')), 0, digest, message));
    EXPECT_EQ(message, SessionText::kEncodingError);
    EXPECT_EQ(dealer.Count(TradingCode::ChangePassword), 2);
}

TEST_F(SessionTest, OneWayRequests) {
    Connect();
    // One-way requests return true without waiting. The dealer sees them with handle 0, the
    // refresh carrying the account id as text and the subscription carrying an empty payload.
    EXPECT_TRUE(m.session.RequestAccountRefresh(QStringLiteral("C1001")));
    EXPECT_TRUE(m.session.SubscribePushes());
    ASSERT_TRUE(WaitUntil([&] { return dealer.Received.size() == 2; }));
    EXPECT_EQ(dealer.Received[0].handle, 0u);
    EXPECT_EQ(dealer.Received[0].code, TradingCode::RequestAccountRefresh);
    EXPECT_EQ(dealer.Received[0].payload, QByteArray("C1001"));
    EXPECT_EQ(dealer.Received[1].code, TradingCode::SubscribePushes);
    EXPECT_TRUE(dealer.Received[1].payload.isEmpty());

    // Nowhere to send to: the message waits for the connection it starts and goes when
    // that fails.
    dealer.Close();
    m.session.SetActive(false);
    m.config.Trade_Port = test::ClosedPort();
    m.session.Channel().RemotePort = m.config.Trade_Port;
    // With no connection and a closed port, SubscribePushes still returns true. The message is
    // queued while the connection it started is attempted, and it is discarded once connecting
    // stops.
    EXPECT_TRUE(m.session.SubscribePushes());
    EXPECT_EQ(m.session.Channel().WaitingForConnection(), 1);
    ASSERT_TRUE(WaitUntil([&] { return !m.session.Channel().Connecting(); }));
    EXPECT_EQ(m.session.Channel().WaitingForConnection(), 0);
    EXPECT_FALSE(m.session.IsConnected());
}

// ---- Trades ----

TTradeResult Result(quint16 status, quint16 messageId) {
    TTradeResult r;
    r.OrderId = QStringLiteral("B100");
    r.Price = 1.2345;
    r.Status = status;
    r.MessageId = messageId;
    return r;
}

// One answer scenario for the order operations. silent means no handler is installed, and code and
// payload make up the dealer's answer.
struct TradeCase {
    const char* name;
    bool silent;
    quint16 code;
    QByteArray payload;
    bool ok;
    QString message;
};
void PrintTo(const TradeCase& c, std::ostream* os) {
    *os << c.name;
}

class TradeTest : public SessionTest, public ::testing::WithParamInterface<TradeCase> {};

TEST_P(TradeTest, DeleteAndModify) {
    const TradeCase& c = GetParam();
    // Delete and modify share the same script and are expected to map it to the same outcome, so
    // each case is checked on both.
    m.session.RequestTimeout = 150;
    for (quint16 request : {TradingCode::DeleteOrder, TradingCode::ModifyOrder})
        if (!c.silent) dealer.Answer(request, c.code, c.payload);
    Connect();
    const TCustBillItem bill = test::MakeBill(QStringLiteral("B100"), QStringLiteral("C1001"),
                                              QStringLiteral("EURUSD"), 2);
    for (int which = 0; which < 2; ++which) {
        // The "-" sentinel shows that a successful operation leaves the message untouched.
        QString message = QStringLiteral("-");
        const bool ok = which == 0 ? test::Sync(m.session).DeleteOrder(bill, message)
                                   : test::Sync(m.session).ModifyOrder(bill, message);
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(message, c.message);
    }
    TCustBillItem sent;
    ASSERT_TRUE(DecodeRecord(dealer.Last(TradingCode::ModifyOrder)->payload, sent));
    EXPECT_EQ(sent.BillId, QStringLiteral("B100"));
    // Each call sends exactly one request, and the silent case is not retried either.
    EXPECT_EQ(dealer.Count(TradingCode::DeleteOrder), 1);
}

// Status 5001 is success. With 5002 the message id picks the text, and an unknown id gives
// kTradeError. An answer with another code (5299) that still carries a result record is judged by
// its message id. An 8-byte payload, shorter than the 24-byte record, gives kTradeError, and no
// answer gives kNetworkError.
INSTANTIATE_TEST_SUITE_P(
    Session, TradeTest,
    ::testing::Values(TradeCase{"Done", false, TradingCode::Done, Result(5001, 0).Encode(), true,
                                "-"},
                      TradeCase{"Refused", false, TradingCode::Done, Result(5002, 30008).Encode(),
                                false, QStringLiteral("交易保证金不足，交易失败.")},
                      TradeCase{"RefusedUnknownId", false, TradingCode::Done,
                                Result(5002, 39999).Encode(), false, SessionText::kTradeError},
                      TradeCase{"OtherCodeWithRecord", false, 5299, Result(5001, 30015).Encode(),
                                false, QStringLiteral("价格已发生改变,操作失败.")},
                      TradeCase{"ShortPayload", false, TradingCode::Done, QByteArray(8, '\0'),
                                false, SessionText::kTradeError},
                      TradeCase{"NoAnswer", true, 0, {}, false, SessionText::kNetworkError}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SessionTest, SubmittedOrdersGoOneWay) {
    Connect();
    TCustBillItem bill =
        test::MakeBill(QStringLiteral(""), QStringLiteral("C1001"), QStringLiteral("EURUSD"), 1);
    QString message;
    // Opening and closing orders are sent one-way with handle 0 and succeed without any dealer
    // handler.
    ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message));
    bill.BillId = QStringLiteral("B7");
    bill.stype = QStringLiteral("CT");
    ASSERT_TRUE(test::Sync(m.session).SubmitCloseOrder(bill, message));
    ASSERT_TRUE(WaitUntil([&] { return dealer.Received.size() == 2; }));
    EXPECT_EQ(dealer.Received[0].code, TradingCode::SubmitOpenOrder);
    EXPECT_EQ(dealer.Received[0].handle, 0u);
    EXPECT_EQ(dealer.Received[1].code, TradingCode::SubmitCloseOrder);
    TCustBillItem sent;
    ASSERT_TRUE(DecodeRecord(dealer.Received[1].payload, sent));
    EXPECT_EQ(sent.BillId, QStringLiteral("B7"));
    EXPECT_EQ(sent.stype, QStringLiteral("CT"));

    dealer.Close();
    m.session.SetActive(false);
    m.config.Trade_Port = test::ClosedPort();
    m.session.Channel().RemotePort = m.config.Trade_Port;
    // Unlike SubscribePushes, which queues and returns true, a submitted order with nowhere to go
    // fails at once with kNetworkError.
    EXPECT_FALSE(test::Sync(m.session).SubmitOpenOrder(bill, message));
    EXPECT_EQ(message, SessionText::kNetworkError);
}

TEST(TradeResultTest, RecordLayout) {
    TTradeResult r = Result(5001, 30008);
    // Fifteen characters, more than the 12-byte order id field holds.
    r.OrderId = QStringLiteral("123456789012345");
    const QByteArray bytes = r.Encode();
    // The record is 24 bytes: the order id is cut to its first 12 bytes, and the status and
    // message id are little-endian 16-bit values at offsets 20 and 22. Bytes 12 to 19 are not
    // checked directly, but Decode recovers the price from the record.
    ASSERT_EQ(bytes.size(), 24);
    EXPECT_EQ(bytes.left(12), QByteArray("123456789012"));
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 20), 5001);
    EXPECT_EQ(qFromLittleEndian<quint16>(bytes.constData() + 22), 30008);
    TTradeResult back;
    ASSERT_TRUE(TTradeResult::Decode(bytes.constData(), 24, back));
    EXPECT_EQ(back.OrderId, QStringLiteral("123456789012"));
    EXPECT_DOUBLE_EQ(back.Price, 1.2345);
    // Decode refuses a buffer even one byte short of the record size.
    EXPECT_FALSE(TTradeResult::Decode(bytes.constData(), 23, back));
}

}  // namespace
}  // namespace corvane
