// Pushes of the dealing server, sent over a real connection and folded into the model.

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <algorithm>

#include "SessionModel.h"
#include "SyncSession.h"
#include "model/CompParams.h"
#include "net/IPClientTrading.h"
#include "session/ClientTrading.h"

namespace corvane {
namespace {

using test::RecordBytes;
using test::WaitUntil;

const QByteArray kDamaged("\x40\x00\x00\x00xy", 6);  // a string longer than the bytes left

// Records every window message posted to it.
class WindowSpy : public QObject {
public:
    std::vector<int> messages;

protected:
    bool event(QEvent* e) override {
        if (e->type() == TWindowMessageEvent::kType) {
            messages.push_back(static_cast<TWindowMessageEvent*>(e)->Message);
            return true;
        }
        return QObject::event(e);
    }
};

// A window waiting for order replies: takes the tickets it was told to take.
class DialogSpy : public QObject, public TOrderReplyReceiver {
public:
    bool TakeOrderReply(quint64 ticket, const TTradeResult& reply) override {
        if (!takes) return false;
        tickets.push_back(ticket);
        replies.push_back(reply);
        return true;
    }
    bool takes = true;
    std::vector<quint64> tickets;
    std::vector<TTradeResult> replies;
};

class PushTest : public ::testing::Test {
protected:
    void SetUp() override {
        m.config.Trade_Port = dealer.Port();
        m.customer.CustId = QStringLiteral("C1001");
        auto count = [this](auto signal, const char* name) {
            QObject::connect(&m.session, signal, &subscriber,
                             [this, name] { fired.push_back(name); });
        };
        count(&TClientTrading::OnCompanyChanged, "company");
        count(&TClientTrading::OnCustomerChanged, "customer");
        count(&TClientTrading::OnProductsChanged, "products");
        count(&TClientTrading::OnPositionsChanged, "positions");
        count(&TClientTrading::OnPendingChanged, "pending");
        count(&TClientTrading::OnHistoryChanged, "history");
        count(&TClientTrading::OnMailsChanged, "mails");
        QObject::connect(&m.session, &TClientTrading::OnRawData, &subscriber,
                         [this](const QByteArray& data) { raw.push_back(data); });
        test::Connect(m.session);
        ASSERT_TRUE(m.session.IsConnected());
        ASSERT_TRUE(WaitUntil([&] { return dealer.LastClient() != nullptr; }));
    }

    // Sends a push and then a marker push: once the marker arrived, the first push has been
    // handled, whatever it did or did not do.
    void Push(quint16 code, const QByteArray& payload) {
        const std::size_t before = raw.size();
        dealer.Push(code, payload);
        dealer.Push(TradingCode::PushRaw, QByteArray("marker"));
        ASSERT_TRUE(WaitUntil([&] { return raw.size() > before && raw.back() == "marker"; }));
        raw.pop_back();
    }

    static QByteArray Bills(std::initializer_list<TCustBillItem> items) {
        TCustBills list;
        for (const TCustBillItem& b : items) *list.AddItem() = b;
        return list.ToBytes();
    }
    static TCustBillItem Bill(const char* id, int state, int amount = 100000) {
        return test::MakeBill(QString::fromLatin1(id), QStringLiteral("C1001"),
                              QStringLiteral("EURUSD"), state, 1, amount);
    }

    test::TFakeDealer dealer;
    test::TSessionModel m;
    QObject subscriber;  // the context of the connections
    std::vector<std::string> fired;
    std::vector<QByteArray> raw;
};

TEST_F(PushTest, TerminationPostsTheWindowMessage) {
    WindowSpy window;
    m.session.MainWindow = &window;
    Push(TradingCode::Terminate, {});
    // Posted, not sent: it arrives through the event loop.
    ASSERT_TRUE(WaitUntil([&] { return !window.messages.empty(); }));
    EXPECT_EQ(window.messages, std::vector<int>{1125});
    EXPECT_EQ(TWindowMessageEvent::kTerminateMessage, 0x465);

    // Without a main window (or after it went away) nothing happens.
    m.session.MainWindow = nullptr;
    Push(TradingCode::Terminate, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(window.messages.size(), 1u);
}

TEST_F(PushTest, CustomerAndCompanyRecords) {
    m.customer.bOnline = 1;
    m.customer.password = PasswordDigest(QStringLiteral("secret"));
    m.company.Online = 1;
    TCustomerItem customer;
    customer.CustId = QStringLiteral("C1001");
    customer.Balance = 777;
    customer.bOnline = 0;
    Push(TradingCode::LoadCustomer, RecordBytes(customer));
    EXPECT_DOUBLE_EQ(m.customer.Balance, 777);
    EXPECT_EQ(m.customer.bOnline, 1);
    // Servers send the record without the login digest; the relogin still needs it.
    EXPECT_EQ(m.customer.password, PasswordDigest(QStringLiteral("secret")));
    EXPECT_TRUE(m.customer.Recalculated);

    TCompanyItem company;
    company.CompId = QStringLiteral("AG1");
    company.QtyList = QStringLiteral("1;2;5");
    Push(TradingCode::LoadCompany, RecordBytes(company));
    EXPECT_EQ(m.company.QtyList, QStringLiteral("1;2;5"));
    EXPECT_EQ(m.company.Online, 1);
    EXPECT_EQ(fired, (std::vector<std::string>{"customer", "company"}));

    // Damaged records change nothing and fire nothing.
    Push(TradingCode::LoadCustomer, kDamaged);
    Push(TradingCode::LoadCompany, kDamaged);
    EXPECT_DOUBLE_EQ(m.customer.Balance, 777);
    EXPECT_EQ(m.company.QtyList, QStringLiteral("1;2;5"));
    EXPECT_EQ(fired.size(), 2u);
}

TEST_F(PushTest, ProductsAndParameters) {
    TProducts products;
    *products.AddItem() = test::MakeProduct(QStringLiteral("GBPUSD"));
    *m.products.AddItem() = test::MakeProduct(QStringLiteral("OLD"));
    Push(TradingCode::LoadProducts, products.ToBytes());
    ASSERT_EQ(m.products.Count(), 1);
    EXPECT_EQ(m.products.At(0)->Symbol, QStringLiteral("GBPUSD"));
    TSymbolTicks* entry = nullptr;
    EXPECT_TRUE(m.ticks.FindSymbol(QStringLiteral("GBPUSD"), entry));

    TSYSParams params;
    TSYSParamItem* p = params.AddItem();
    p->ParamId = QStringLiteral("DisablePendBill");
    p->ParamValue = QStringLiteral("1");
    p->State = 1;
    Push(TradingCode::LoadSysParams, params.ToBytes());
    EXPECT_TRUE(m.sysParams.GetParamBool(u"DisablePendBill", false));
    EXPECT_EQ(fired, std::vector<std::string>{"products"});

    Push(TradingCode::LoadProducts, kDamaged);
    EXPECT_EQ(m.products.Count(), 1);
    EXPECT_EQ(fired.size(), 1u);
}

TEST_F(PushTest, ChangedPositionsAreMerged) {
    *m.positions.AddItem() = Bill("B1", 1);
    *m.positions.AddItem() = Bill("B2", 1);
    m.summs.Rebuild();
    // B1 closed (state 3 leaves the list), B2 changed, B3 new.
    TCustBillItem closed = Bill("B1", 3);
    Push(TradingCode::PushPositions, Bills({closed, Bill("B2", 1, 300000), Bill("B3", 1, 200000)}));
    ASSERT_EQ(m.positions.Count(), 2);
    TCustBillItem* b2 = nullptr;
    ASSERT_TRUE(m.positions.FindBill(u"B2", b2));
    EXPECT_EQ(b2->Amount, 300000);
    ASSERT_NE(m.summs.FindSumm(u"EURUSD"), nullptr);
    EXPECT_EQ(m.summs.FindSumm(u"EURUSD")->BuyAmount, 500000);
    EXPECT_EQ(fired, (std::vector<std::string>{"positions", "customer"}));
}

TEST_F(PushTest, PositionsThatDoNotDecode) {
    *m.positions.AddItem() = Bill("B1", 1);
    m.summs.Rebuild();
    // Merge push: nothing changes, nothing fires.
    Push(TradingCode::PushPositions, Bills({Bill("B9", 1)}) + kDamaged);
    EXPECT_EQ(m.positions.Count(), 1);
    EXPECT_TRUE(fired.empty());

    // Whole-set push: the list is replaced as far as it decodes, the summaries are rebuilt and
    // the event fires all the same.
    Push(TradingCode::AllPositions, Bills({Bill("B5", 1, 400000)}) + kDamaged);
    TCustBillItem* b5 = nullptr;
    EXPECT_TRUE(m.positions.FindBill(u"B5", b5));
    EXPECT_FALSE(m.positions.FindBill(u"B1", b5));
    EXPECT_EQ(m.summs.FindSumm(u"EURUSD")->BuyAmount, 400000);
    EXPECT_EQ(fired, (std::vector<std::string>{"positions", "customer"}));
}

TEST_F(PushTest, WholeSetOfPositionsReplacesTheList) {
    *m.positions.AddItem() = Bill("B1", 1);
    Push(TradingCode::AllPositions, Bills({Bill("B7", 1), Bill("B8", 1)}));
    ASSERT_EQ(m.positions.Count(), 2);
    EXPECT_EQ(m.positions.At(0)->BillId, QStringLiteral("B7"));
    EXPECT_EQ(fired, (std::vector<std::string>{"positions", "customer"}));
}

// ---- Account figures follow pushed bills ----

TEST_F(PushTest, APositionThatOpensOrClosesReachesTheAccountAtOnce) {
    m.customer.Balance = 10000;
    TCustBillItem opened = Bill("B1", 1);
    opened.usedMrg = 1000;
    opened.MTMpl = 250;
    opened.Comm = -10;
    // No product of the bill is known, so no tick will ever revalue it: only the push can.
    Push(TradingCode::PushPositions, Bills({opened}));
    EXPECT_DOUBLE_EQ(m.customer.usedMrg, 1000);
    EXPECT_DOUBLE_EQ(m.customer.Equity, 10240);
    EXPECT_EQ(m.customer.OpenTrades, 1);
    EXPECT_DOUBLE_EQ(m.customer.GetRiskRate(), 1024);
    EXPECT_EQ(fired, (std::vector<std::string>{"positions", "customer"}));

    TCustBillItem closed = opened;
    closed.State = 3;
    Push(TradingCode::PushPositions, Bills({closed}));
    EXPECT_DOUBLE_EQ(m.customer.usedMrg, 0);
    EXPECT_DOUBLE_EQ(m.customer.Equity, 10000);
    EXPECT_EQ(m.customer.OpenTrades, 0);

    // A pending order holding margin counts when pending orders use margin.
    m.customer.PendUsesMargin = true;
    TCustBillItem pending = Bill("P1", 2);
    pending.usedMrg = 500;
    Push(TradingCode::PushPendingOrders, Bills({pending}));
    EXPECT_DOUBLE_EQ(m.customer.usedMrg, 500);
    EXPECT_EQ(m.customer.OpenTrades, 1);
}

TEST_F(PushTest, AWholeSetWithADamagedTailKeepsTheWholeBillsOnly) {
    m.customer.Balance = 10000;
    TCustBillItem b5 = Bill("B5", 1, 400000);
    b5.usedMrg = 4000;
    TCustBillItem b6 = Bill("B6", 1, 100000);
    b6.usedMrg = 1000;
    const QByteArray whole = Bills({b5, b6});
    const struct {
        const char* name;
        QByteArray tail;
    } cases[] = {
        {"string longer than the bytes left", kDamaged},
        {"record cut short", Bills({b6}).left(40)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m.positions.Clear();
        *m.positions.AddItem() = Bill("B1", 1);
        Push(TradingCode::AllPositions, whole + c.tail);
        ASSERT_EQ(m.positions.Count(), 2);
        EXPECT_EQ(m.positions.At(0)->BillId, QStringLiteral("B5"));
        EXPECT_EQ(m.positions.At(1)->BillId, QStringLiteral("B6"));
        EXPECT_DOUBLE_EQ(m.customer.usedMrg, 5000);
        EXPECT_EQ(m.customer.OpenTrades, 2);
        EXPECT_EQ(m.summs.FindSumm(u"EURUSD")->BuyAmount, 500000);
    }
}

TEST_F(PushTest, APushedProductListKeepsOnlyWhatTheCompanyMayTrade) {
    m.customer.CompId = QStringLiteral("AG1");
    TCompParamItem* rule = m.compParams.AddItem();
    rule->CompId = QStringLiteral("AG1");
    rule->Symbol = QStringLiteral("COPPER");
    rule->CanTrade = 0;
    TProducts products;
    for (const char* symbol : {"EURUSD", "COPPER", "XAUUSD"})
        *products.AddItem() = test::MakeProduct(QString::fromLatin1(symbol));
    Push(TradingCode::LoadProducts, products.ToBytes());
    ASSERT_EQ(m.products.Count(), 2);
    EXPECT_EQ(m.products.At(0)->Symbol, QStringLiteral("EURUSD"));
    EXPECT_EQ(m.products.At(1)->Symbol, QStringLiteral("XAUUSD"));
    EXPECT_EQ(fired, std::vector<std::string>{"products"});
}

TEST_F(PushTest, SessionEndIsRememberedWithoutAWindow) {
    EXPECT_FALSE(m.session.SessionEnded());
    Push(TradingCode::Terminate, {});
    EXPECT_TRUE(m.session.SessionEnded());
}

TEST_F(PushTest, PendingOrders) {
    *m.pending.AddItem() = Bill("P1", 2);
    Push(TradingCode::PushPendingOrders, Bills({Bill("P2", 2)}));
    EXPECT_EQ(m.pending.Count(), 2);
    Push(TradingCode::PushPendingOrders, kDamaged);
    EXPECT_EQ(m.pending.Count(), 2);
    EXPECT_EQ(fired, (std::vector<std::string>{"pending", "customer"}));

    // The whole set: emptied first, then merged; an empty set leaves the list empty.
    Push(TradingCode::AllPendingOrders, Bills({Bill("P3", 2)}));
    ASSERT_EQ(m.pending.Count(), 1);
    EXPECT_EQ(m.pending.At(0)->BillId, QStringLiteral("P3"));
    Push(TradingCode::AllPendingOrders, {});
    EXPECT_EQ(m.pending.Count(), 0);
    EXPECT_EQ(fired, (std::vector<std::string>{"pending", "customer", "pending", "customer",
                                               "pending", "customer"}));
}

TEST_F(PushTest, HistoryAndMails) {
    m.historys.AddItem()->CLOSEBILLID = QStringLiteral("H0");
    TCustHistorys history;
    history.AddItem()->CLOSEBILLID = QStringLiteral("H1");
    Push(TradingCode::PushHistory, history.ToBytes());
    EXPECT_EQ(m.historys.Count(), 2);
    Push(TradingCode::QueryHistory, history.ToBytes());
    ASSERT_EQ(m.historys.Count(), 1);
    EXPECT_EQ(m.historys.At(0)->CLOSEBILLID, QStringLiteral("H1"));

    TMails mails;
    TMailItem* mail = mails.AddItem();
    mail->subject = QStringLiteral("通知");
    mail->content = QStringLiteral("周五提前收市");
    mail->dtStart = 45000.25;
    Push(TradingCode::PushMails, mails.ToBytes());
    Push(TradingCode::PushMails, mails.ToBytes());
    ASSERT_EQ(m.mails.Count(), 2);
    EXPECT_EQ(m.mails.At(1)->content, QStringLiteral("周五提前收市"));
    EXPECT_DOUBLE_EQ(m.mails.At(0)->dtStart, 45000.25);
    EXPECT_EQ(fired, (std::vector<std::string>{"history", "history", "mails", "mails"}));
}

TEST_F(PushTest, RawDataAndUnknownCodes) {
    Push(TradingCode::PushRaw, QByteArray("\x00\x01\x02", 3));
    Push(4242, QByteArray("ignored"));
    Push(TradingCode::LoadCompParams, QByteArray("ignored"));
    ASSERT_EQ(raw.size(), 1u);
    EXPECT_EQ(raw[0], QByteArray("\x00\x01\x02", 3));
    EXPECT_TRUE(fired.empty());
}

// Each order reply goes to the window of the oldest unanswered request of its kind (open or
// close), with that request's ticket; a reply whose window is gone, refuses it, or that has no
// request at all is stray: counted, and the account is asked for again (request 323).
TEST_F(PushTest, OrderRepliesGoToTheWindowOfTheirRequest) {
    TTradeResult done;
    done.OrderId = QStringLiteral("B55");
    done.Price = 1.3;
    done.Status = 5001;
    const TCustBillItem bill = Bill("B1", 1);
    auto refreshes = [&] { return dealer.Count(TradingCode::RequestAccountRefresh); };
    QString message;

    // Nothing sent: stray, and the account is reloaded once.
    Push(TradingCode::OpenResult, done.Encode());
    EXPECT_EQ(m.session.StrayReplies(), 1);
    EXPECT_TRUE(WaitUntil([&] { return refreshes() == 1; }));

    // An open by A, a close by B, another open by C: the close reply goes to B although it
    // comes first; the open replies to A and then C; a truncated payload is no reply.
    DialogSpy a, b, c;
    quint64 ta = 0, tb = 0, tc = 0;
    ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, &a, &ta));
    ASSERT_TRUE(test::Sync(m.session).SubmitCloseOrder(bill, message, &b, &tb));
    ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, &c, &tc));
    EXPECT_EQ(m.session.AwaitedReplies(), 3);
    EXPECT_TRUE(ta != tb && tb != tc && ta != tc);
    Push(TradingCode::CloseResult2, done.Encode());
    Push(TradingCode::OpenResult, done.Encode().left(20));
    Push(TradingCode::OpenResult2, done.Encode());
    Push(TradingCode::OpenResult, done.Encode());
    EXPECT_EQ(b.tickets, std::vector<quint64>{tb});
    EXPECT_EQ(a.tickets, std::vector<quint64>{ta});
    EXPECT_EQ(c.tickets, std::vector<quint64>{tc});
    EXPECT_EQ(a.replies[0].OrderId, QStringLiteral("B55"));
    EXPECT_EQ(m.session.AwaitedReplies(), 0);
    EXPECT_EQ(m.session.StrayReplies(), 1);

    // A window gone before its reply, and one that no longer waits for it: both stray, and the
    // reply after them still reaches its own window.
    {
        auto gone = std::make_unique<DialogSpy>();
        ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, gone.get()));
    }
    DialogSpy moved;
    moved.takes = false;
    ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, &moved));
    DialogSpy last;
    quint64 tl = 0;
    ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, &last, &tl));
    for (int i = 0; i < 3; ++i) Push(TradingCode::OpenResult, done.Encode());
    EXPECT_EQ(m.session.StrayReplies(), 3);
    EXPECT_EQ(last.tickets, std::vector<quint64>{tl});
    EXPECT_TRUE(WaitUntil([&] { return refreshes() >= 2; }));

    // Strict order, whatever a reply says: a refusal meant for a window that was closed
    // does not land in the window that sent next, and a done reply naming an order the lists
    // show for the younger request still answers the older one.
    TTradeResult refused;
    refused.Status = 5002;
    refused.MessageId = 30006;
    struct Case {
        const char* why;
        bool firstWindowOpen;
        TTradeResult firstReply;
    };
    TTradeResult g = done;
    g.OrderId = QStringLiteral("G1");
    const Case cases[] = {
        {"refusal for a closed window", false, refused},
        {"refusal for an open window", true, refused},
        {"done reply naming the younger order", true, g},
    };
    for (const Case& k : cases) {
        const int straysBefore = m.session.StrayReplies();
        auto first = std::make_unique<DialogSpy>();
        DialogSpy second;
        quint64 t1 = 0, t2 = 0;
        TCustBillItem gbpOrder = bill;
        gbpOrder.Symbol = QStringLiteral("GBPUSD");
        ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(bill, message, first.get(), &t1))
            << k.why;
        ASSERT_TRUE(test::Sync(m.session).SubmitOpenOrder(gbpOrder, message, &second, &t2))
            << k.why;
        if (!k.firstWindowOpen) first.reset();
        TCustBillItem opened = gbpOrder;
        opened.BillId = QStringLiteral("G1");
        Push(TradingCode::PushPositions, Bills({opened}));
        Push(TradingCode::OpenResult, k.firstReply.Encode());
        EXPECT_TRUE(second.tickets.empty()) << k.why;
        EXPECT_EQ(m.session.AwaitedReplies(), 1) << k.why;
        if (first) {
            EXPECT_EQ(first->tickets, std::vector<quint64>{t1}) << k.why;
        } else {
            EXPECT_EQ(m.session.StrayReplies(), straysBefore + 1) << k.why;
        }
        Push(TradingCode::OpenResult, done.Encode());
        ASSERT_EQ(second.tickets, std::vector<quint64>{t2}) << k.why;
        EXPECT_EQ(second.replies[0].OrderId, QStringLiteral("B55")) << k.why;
        EXPECT_EQ(second.replies[0].Status, 5001) << k.why;
        EXPECT_EQ(m.session.AwaitedReplies(), 0) << k.why;
    }
}

// A window closed while the channel reconnected sends nothing; requests waiting on a lost
// connection are forgotten (their answers can no longer come).
TEST_F(PushTest, OrdersLeaveOnlyWhileStillWantedAndDieWithTheirConnection) {
    const TCustBillItem bill = Bill("B1", 1);
    DialogSpy a;
    QString message;
    auto sent = [&] { return dealer.Count(TradingCode::SubmitOpenOrder); };
    const test::TOutcome unwanted =
        test::Await(m.session.SubmitOpenOrder(bill, &a, [] { return false; }));
    EXPECT_FALSE(unwanted.Ok);
    EXPECT_TRUE(unwanted.Message.isEmpty());
    ASSERT_TRUE(
        test::Sync(m.session).SubmitOpenOrder(bill, message, &a, nullptr, [] { return true; }));
    EXPECT_TRUE(WaitUntil([&] { return sent() == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(sent(), 1);
    EXPECT_EQ(m.session.AwaitedReplies(), 1);
    dealer.DropClients();
    EXPECT_TRUE(WaitUntil([&] { return m.session.AwaitedReplies() == 0; }));
}

TEST_F(PushTest, LateResponseIsHandledAsPush) {
    // A customer record that answers a request which already gave up arrives as a push.
    m.session.RequestTimeout = 50;
    m.session.SetActive(false);
    test::Connect(m.session);
    dealer.ReplyDelayMs = 150;
    TCustomerItem customer;
    customer.Balance = 4321;
    dealer.Answer(TradingCode::LoadCustomer, TradingCode::LoadCustomer, RecordBytes(customer));
    QString message;
    TCustomerItem target;
    EXPECT_FALSE(test::Sync(m.session).LoadCustomer(QStringLiteral("C1001"), target, message));
    ASSERT_TRUE(WaitUntil([&] { return m.customer.Balance == 4321; }));
    EXPECT_EQ(target.Balance, 0);
}

}  // namespace
}  // namespace corvane
