// End to end over loopback: the client's own trading channel against the simulator.

#include <gtest/gtest.h>

#include <QtEndian>

#include <cmath>
#include <set>

#include "Await.h"
#include "SimTestSupport.h"
#include "core/Gbk.h"
#include "core/Utils.h"
#include "model/CompParams.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSParams.h"

namespace corvane {
namespace {

using namespace test;
namespace TC = TradingCode;

// Fixture for every test below: SetUp starts the simulator in SimFixture, and the helpers read the
// account, its products and pushed records through a TSimClient that is already connected to the
// trading port.
class TradingTest : public ::testing::Test {
protected:
    // ASSERT_TRUE inside SetUp stops the test before its body runs, so no test ever meets a
    // simulator that failed to start.
    void SetUp() override { ASSERT_TRUE(sim.Start()); }

    // Moves a product to a bid with the operator's command.
    void Quote(const QString& symbol, double bid) {
        // The bid is formatted with six decimals so that quotes such as 1.1019 reach the operator
        // command exactly; the ask follows from the bid on the server side, and the tests expect
        // it to be two pips above for EURUSD.
        const QString answer =
            sim.Host().Command(QStringLiteral("quote %1 %2").arg(symbol).arg(bid, 0, 'f', 6));
        // A failed ASSERT in a void helper ends only the helper, so the calling test goes on with
        // the old quote; the answer text is streamed to show what the server replied instead.
        ASSERT_TRUE(answer.contains(u"bid")) << answer.toStdString();
    }
    TProductItem Product(const QString& symbol) {
        TProductItem copy;
        // The item is copied inside Run, on the server's side, so the test keeps a snapshot of the
        // product rather than a pointer into the engine's list.
        sim.Host().Run([&](TSimServer& s) { copy = *s.Engine().Products().ItemBySymbol(symbol); });
        return copy;
    }
    // Sends one request and returns its payload; EXPECT rather than ASSERT lets the caller still
    // get a response, possibly empty, when the request fails or the answer code differs from the
    // expected one, and the request code is streamed to say which step failed.
    QByteArray Load(TSimClient& client, quint16 code, const QByteArray& payload, int expected) {
        QByteArray response;
        int code_out = 0;
        EXPECT_TRUE(client.Request(code, payload, response, code_out)) << code;
        EXPECT_EQ(code_out, expected) << code;
        return response;
    }
    TCustomerItem Customer(TSimClient& client, const QString& account) {
        TCustomerItem c;
        // The account number goes out GBK-encoded, and the answer is decoded as a single customer
        // record; a failed decode leaves c default-constructed.
        EXPECT_TRUE(DecodeOne(Load(client, TC::LoadCustomer, ToGbk(account), TC::LoadCustomer), c));
        return c;
    }
    // The products as the client loads them: those the account's company may trade.
    void ClientProducts(TSimClient& client, const TCustomerItem& customer, TProducts& products) {
        // Same order as the account load test: the whole product list first, then the company
        // parameters of the customer's CompId, then the products that company may not trade are
        // dropped.
        const QByteArray pr = Load(client, TC::LoadProducts, {}, TC::LoadProducts);
        EXPECT_TRUE(products.ReadFromBuf(pr.constData(), pr.size(), false, true));
        TCompParams compParams;
        const QByteArray cp =
            Load(client, TC::LoadCompParams, ToGbk(customer.CompId), TC::LoadCompParams);
        EXPECT_TRUE(compParams.ReadFromBuf(cp.constData(), cp.size(), false, true));
        // In the seed this takes the list from 12 to 11 products, COPPER being the one removed.
        products.RemoveUntradable(compParams, customer.CompId);
    }
    // Every record of that code received so far.
    template <class Record>
    std::vector<Record> TakeAll(TSimClient& client, quint16 code) {
        std::vector<Record> out;
        QByteArray payload;
        // A timeout of 0 drains only the pushes already queued for this code and does not wait for
        // more, so the caller must first make sure they have arrived, as the mail barrier in the
        // two-terminal test does.
        while (client.TakePush(code, payload, 0)) {
            Record r;
            EXPECT_TRUE(DecodeOne(payload, r)) << "push " << code;
            out.push_back(r);
        }
        return out;
    }
    template <class Record>
    Record TakeRecord(TSimClient& client, quint16 code) {
        QByteArray payload;
        Record r;
        // Waits with the default timeout of TakePush for one push of that code; if none comes, the
        // failure is recorded and a default-constructed record is returned.
        EXPECT_TRUE(client.TakePush(code, payload)) << "push " << code;
        EXPECT_TRUE(DecodeOne(payload, r)) << "push " << code;
        return r;
    }

    // Owns the simulator host and the logged-in clients; tests reach the operator commands and the
    // trade port through sim.Host().
    SimFixture sim;
};

// Each case opens its own connection, so a refused login leaves no session behind for the next
// case; kind 0 is the practice kind and 1 the live kind, going by the case that logs the live
// account in with kind 0.
TEST_F(TradingTest, LoginAnswersEachCaseWithItsCode) {
    struct Case {
        const char* name;
        QString account, password;
        int kind, expected;
    } cases[] = {
        {"practice, right password", kPractice, kPractice, 0, TC::LoggedIn},
        {"live, right password", kLive, kLivePassword, 1, TC::LoggedIn},
        {"lower-case password digests alike", kLive, QStringLiteral("LIVE1234"), 1, TC::LoggedIn},
        {"wrong password", kLive, QStringLiteral("nope"), 1, SimError::WrongPassword},
        {"unknown account", QStringLiteral("99999999"), QStringLiteral("x"), 0,
         SimError::UnknownAccount},
        {"live account on the practice kind", kLive, kLivePassword, 0, SimError::UnknownAccount},
        {"empty account", QString(), QStringLiteral("x"), 0, SimError::EmptyAccount},
    };
    // The case name is streamed with the result so that a failure names the row of the table it
    // came from.
    for (const Case& c : cases) {
        TSimClient client(sim.Host().TradePort());
        EXPECT_EQ(client.Login(c.account, c.password, c.kind), c.expected) << c.name;
    }
}

TEST_F(TradingTest, RequestsBeforeLoginAreRefusedButTheProbeIsAnswered) {
    // No Login call is made on this client, so every request below is sent on a connection that
    // has no session.
    TSimClient client(sim.Host().TradePort());
    // The probe must be answered even on a connection that has not logged in.
    EXPECT_TRUE(test::Probe("127.0.0.1", sim.Host().TradePort()));
    QByteArray response;
    int code = 0;
    ASSERT_TRUE(client.Request(TC::LoadProducts, {}, response, code));
    // A request made before login is not served; the server answers with kRefusedCode and a
    // payload that holds only the error number.
    EXPECT_EQ(code, TSimServer::kRefusedCode);
    ASSERT_EQ(response.size(), 4);
    // The four bytes are a little-endian qint32 error code, here InvalidAccount.
    EXPECT_EQ(qFromLittleEndian<qint32>(response.constData()), SimError::InvalidAccount);
}

// The nine steps of the account load, decoded with the model's own classes, and the
// client's recomputation of the account agreeing with the server's figures.
TEST_F(TradingTest, NineLoadStepsGiveAConsistentAccount) {
    // Logs in the practice account, whose password is its own number.
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    TSYSParams params;
    const QByteArray p = Load(*client, TC::LoadSysParams, {}, TC::LoadSysParams);
    ASSERT_TRUE(params.ReadFromBuf(p.constData(), p.size(), false, true));
    // The fallbacks 99 and 9 lie outside what the server sends, so a parameter that is missing
    // fails these checks instead of passing by chance.
    EXPECT_EQ(params.GetParamInt(u"ServerTimeZone", 99), LocalZoneHours());
    EXPECT_EQ(params.GetParamInt(u"PendBillUseMrg", 9), 0);

    TCompanyItem root, company;
    ASSERT_TRUE(DecodeOne(Load(*client, TC::LoadCompany, "root", TC::LoadCompany), root));
    EXPECT_EQ(root.CompId, "root");
    TCustomerItem customer = Customer(*client, kPractice);
    EXPECT_EQ(customer.CustId, kPractice);
    // The seed's balance: 100,000 at the start plus 230 of booked profit, the same sums
    // QueryFundSumms reports in the queries test.
    EXPECT_EQ(customer.Balance, 100230);
    // The customer record must reach the client with its password field empty.
    EXPECT_TRUE(customer.password.isEmpty());
    ASSERT_TRUE(DecodeOne(Load(*client, TC::LoadCompany, ToGbk(customer.CompId), TC::LoadCompany),
                          company));
    // The company record of the customer must carry a non-empty QtyList.
    EXPECT_FALSE(company.QtyList.isEmpty());

    TProducts products;
    const QByteArray pr = Load(*client, TC::LoadProducts, {}, TC::LoadProducts);
    ASSERT_TRUE(products.ReadFromBuf(pr.constData(), pr.size(), false, true));
    // The full list of 12 products as loaded, before the company's untradable ones are removed.
    EXPECT_EQ(products.Count(), 12);
    std::set<int> kinds;
    for (int i = 0; i < products.Count(); ++i) {
        kinds.insert(products[i]->itype);
        EXPECT_GT(products[i]->Bid, 0) << products[i]->Symbol.toStdString();
        // Every product must have a positive bid, an ask above it and positive Rate and MRate, or
        // the margin and profit arithmetic in the later tests breaks.
        EXPECT_GT(products[i]->Ask, products[i]->Bid) << products[i]->Symbol.toStdString();
        EXPECT_GT(products[i]->Rate, 0) << products[i]->Symbol.toStdString();
        EXPECT_GT(products[i]->MRate, 0) << products[i]->Symbol.toStdString();
    }
    // The seed covers four product kinds, numbered 1 to 4.
    EXPECT_EQ(kinds, (std::set<int>{1, 2, 3, 4}));

    TCompParams compParams;
    const QByteArray cp =
        Load(*client, TC::LoadCompParams, ToGbk(customer.CompId), TC::LoadCompParams);
    ASSERT_TRUE(compParams.ReadFromBuf(cp.constData(), cp.size(), false, true));
    // Only COPPER is removed for this company, leaving 11 products.
    products.RemoveUntradable(compParams, customer.CompId);
    EXPECT_EQ(products.Count(), 11);
    EXPECT_EQ(products.ItemBySymbol(u"COPPER"), nullptr);

    TCustBills positions(false), pending(true);
    // Both bill lists share the one filtered product list; it is set before ReadFromBuf and before
    // the revaluation below.
    positions.Products = pending.Products = &products;
    // BillState 1 asks for open positions and 2 for pending orders; the seed holds one of each,
    // and CustiType -1 is sent as part of the query.
    for (auto [list, state] : {std::pair{&positions, 1}, std::pair{&pending, 2}}) {
        TCustBill_Query q;
        q.CustId = kPractice;
        q.CustiType = -1;
        q.BillState = state;
        q.subCust = 1;
        const QByteArray b = Load(*client, TC::QueryBills, Encode(q), TC::QueryBills);
        ASSERT_TRUE(list->ReadFromBuf(b.constData(), b.size(), false, true));
        ASSERT_EQ(list->Count(), 1) << state;
        EXPECT_EQ(list->At(0)->State, state);
    }
    // The client revalues the bills and recomputes the account from the same prices.
    for (int i = 0; i < positions.Count(); ++i) positions.RecalcBill(*positions[i]);
    // A copy of the server's record gets the client's own lists, so that RecalcAccount works from
    // the client's figures while customer keeps the server's for comparison.
    TCustomerItem mine = customer;
    mine.Positions = &positions;
    mine.PendingOrders = &pending;
    mine.RecalcAccount(false);
    // Exact equality is expected: both sides must take the same prices through the same arithmetic
    // for floating-point MTMpl, Equity and both margins to match bit for bit.
    EXPECT_DOUBLE_EQ(mine.MTMpl, customer.MTMpl);
    EXPECT_DOUBLE_EQ(mine.Equity, customer.Equity);
    EXPECT_DOUBLE_EQ(mine.usedMrg, customer.usedMrg);
    EXPECT_DOUBLE_EQ(mine.usblMrg, customer.usblMrg);
    EXPECT_EQ(mine.OpenTrades, customer.OpenTrades);
}

// "hold N": the trade is done at once (the position is pushed), only its answer comes N
// seconds later.
TEST_F(TradingTest, HeldAnswersComeLateButTheTradeIsDoneAtOnce) {
    // A negative or non-numeric hold is refused with the usage text, and the hold setting then
    // shows in status and in help.
    EXPECT_TRUE(sim.Host().Command("hold -1").startsWith("hold needs"));
    EXPECT_TRUE(sim.Host().Command("hold x").startsWith("hold needs"));
    EXPECT_EQ(sim.Host().Command("hold 1"), "answers to orders held for 1 s\n");
    EXPECT_TRUE(sim.Host().Command("status").contains("answers to orders held for 1 s"));
    EXPECT_TRUE(sim.Host().Command("help").contains("hold N"));
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    client->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kPractice, "EURUSD", 1, "MO", 10)));
    // The position is pushed at once, although the answer to the order is being held.
    const auto position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    EXPECT_EQ(position.State, 1);
    QByteArray payload;
    // No answer within 300 ms, well inside the one second hold, but one within 3 s.
    EXPECT_FALSE(client->TakePush(TC::OpenResult, payload, 300));
    ASSERT_TRUE(client->TakePush(TC::OpenResult, payload, 3000));
    // The held answer carries the same bill id as the position pushed earlier.
    EXPECT_EQ(ReplyOf(payload).OrderId, position.BillId);
    // With hold 0 the answer to the next order must come within a second.
    EXPECT_EQ(sim.Host().Command("hold 0"), "answering orders at once\n");
    client->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kPractice, "EURUSD", 1, "MO", 10)));
    EXPECT_TRUE(client->TakePush(TC::OpenResult, payload, 1000));
}

TEST_F(TradingTest, OpenAndPartialCloseBookTheProfitIntoTheBalance) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    Quote("EURUSD", 1.1000);  // ask 1.1002
    // The balance before the trade, read from the server, is the base for the profit checks below.
    const double before = Customer(*client, kPractice).Balance;

    // A market buy of quantity 10 is 100,000 units, one lot, as the Amount check below confirms.
    client->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kPractice, "EURUSD", 1, "MO", 10)));
    QByteArray payload;
    ASSERT_TRUE(client->TakePush(TC::OpenResult, payload));
    const TOrderReply opened = ReplyOf(payload);
    EXPECT_TRUE(opened.Done());
    // A buy is filled at the ask, 1.1002.
    EXPECT_DOUBLE_EQ(opened.Price, 1.1002);
    auto position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    EXPECT_EQ(position.BillId, opened.OrderId);
    EXPECT_EQ(position.State, 1);
    EXPECT_EQ(position.Amount, 100000);
    // Worked: 100000 / 100 = 1000, times 1.1001, the midpoint of bid and ask, gives 1100.10 of
    // margin.
    EXPECT_DOUBLE_EQ(position.usedMrg, RoundTo(100000 / 100.0 * 1.1001, 2));
    // The account update that follows the open is taken off the queue here, so that the next
    // LoadCustomer push read is the one after the close.
    TakeRecord<TCustomerItem>(*client, TC::LoadCustomer);

    Quote("EURUSD", 1.1030);  // 28 pips above the buy price
    // A close ("CT") of 4 of the 10, tied to the opened bill through RefBillId.
    TCustBillItem close = OrderRequest(kPractice, "EURUSD", 0, "CT", 4);
    close.RefBillId = opened.OrderId;
    client->SendOneWay(TC::SubmitCloseOrder, Encode(close));
    ASSERT_TRUE(client->TakePush(TC::CloseResult, payload));
    EXPECT_TRUE(ReplyOf(payload).Done());
    // A buy is closed at the bid, 1.1030.
    EXPECT_DOUBLE_EQ(ReplyOf(payload).Price, 1.1030);
    position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    // A partial close keeps the position open, with CloseQty 4 and CloseAmount 40,000 booked on
    // it.
    EXPECT_EQ(position.State, 1);
    EXPECT_EQ(position.CloseQty, 4);
    EXPECT_EQ(position.CloseAmount, 40000);
    auto history = TakeRecord<TCustHistoryItem>(*client, TC::PushHistory);
    EXPECT_EQ(history.QTY, 4);
    // From 1.1002 to 1.1030 is 28 pips.
    EXPECT_EQ(history.PIPS, 28);
    // Worked: 40000 units times the 0.0028 move is 112 of profit, which goes into the balance.
    EXPECT_NEAR(history.MTMPL, 40000 * 0.0028, 1e-6);
    auto customer = TakeRecord<TCustomerItem>(*client, TC::LoadCustomer);
    EXPECT_NEAR(customer.Balance, before + 112, 1e-6);

    // The Amount is set with Qty so the request stays quantity times unit; only the quantity is
    // too large.
    close.Qty = 7;  // more than the 6 left
    close.Amount = 70000;
    client->SendOneWay(TC::SubmitCloseOrder, Encode(close));
    // Refusals of closes come back under CloseResult2, not CloseResult.
    ASSERT_TRUE(client->TakePush(TC::CloseResult2, payload));
    EXPECT_EQ(ReplyOf(payload).MessageId, SimError::InvalidQuantity);

    // Closing the remaining 6 at the same bid of 1.1030 closes the whole position.
    close.Qty = 6;
    close.Amount = 60000;
    client->SendOneWay(TC::SubmitCloseOrder, Encode(close));
    ASSERT_TRUE(client->TakePush(TC::CloseResult, payload));
    position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    EXPECT_NE(position.State, 1);  // the client drops it from its list
    customer = TakeRecord<TCustomerItem>(*client, TC::LoadCustomer);
    // Worked: 60000 times 0.0028 is 168 more, so 112 + 168 = 280 above the starting balance.
    EXPECT_NEAR(customer.Balance, before + 280, 1e-6);
}

// Every product the account trades (currencies, yen crosses, gold, silver, oil), at 0.1 and at
// 1 lot, sized as the order window sizes them: the simulator books the window's amount, so
// the lots shown back (AmountToLots) are the lots chosen; the margin, a partial close and a
// pending order follow from the booked amount.
TEST_F(TradingTest, EveryProductIsBookedAtTheLotsChosen) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    const TCustomerItem customer = Customer(*client, kPractice);
    // The account's own unit size must match the seed before the per-product units are derived
    // from it.
    ASSERT_EQ(customer.UnitSize, kSeedUnitSize);
    TProducts products;
    ClientProducts(*client, customer, products);
    ASSERT_EQ(products.Count(), 11);
    std::set<std::int32_t> lotSizes;
    const struct {
        int qty;
        double lots;
    } sizes[] = {{1, 0.1}, {10, 1.0}};
    for (int i = 0; i < products.Count(); ++i) {
        const TProductItem& p = *products[i];
        const std::string name = p.Symbol.toStdString();
        lotSizes.insert(p.DAmount);
        // Each product's unit comes from the account through ProductUnitSize and the product's
        // DAmount, so products with different lot sizes get different units.
        const std::int32_t unit = customer.ProductUnitSize(p.DAmount);
        for (const auto& size : sizes) {
            // Pushes left from the previous order are dropped, so that each TakeRecord below reads
            // the push caused by this order.
            client->ClearPushes();
            client->SendOneWay(TC::SubmitOpenOrder,
                               Encode(OrderRequest(kPractice, p.Symbol, 1, "MO", size.qty)));
            QByteArray payload;
            ASSERT_TRUE(client->TakePush(TC::OpenResult, payload)) << name << " " << size.lots;
            auto position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
            EXPECT_EQ(position.UnitSize, unit) << name;
            // The booked amount must be the quantity times that product's unit, not times the
            // account's UnitSize.
            EXPECT_EQ(position.Amount, size.qty * unit) << name;
            EXPECT_DOUBLE_EQ(products.AmountToLots(p.Symbol, position.Amount), size.lots) << name;
            // The margin is computed as the booked amount / 100 times the product's MRate, rounded
            // to cents, as in the EURUSD test.
            EXPECT_DOUBLE_EQ(position.usedMrg, RoundTo(position.Amount / 100.0 * p.MRate, 2))
                << name;
            // The close and the pending order are tried only on the one-lot order.
            if (size.qty < 10) continue;

            // Closing 0.3 lots leaves 0.7 lots.
            client->SendOneWay(TC::SubmitCloseOrder, Encode(CloseRequest(position, 3)));
            ASSERT_TRUE(client->TakePush(TC::CloseResult, payload)) << name;
            EXPECT_TRUE(ReplyOf(payload).Done()) << name;
            position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
            EXPECT_DOUBLE_EQ(products.AmountToLots(p.Symbol, position.RemainingAmount()), 0.7)
                << name;
            const auto closed = TakeRecord<TCustHistoryItem>(*client, TC::PushHistory);
            // The history record of the partial close holds exactly 3 units of this product.
            EXPECT_EQ(closed.AMOUNT, 3 * unit) << name;
            EXPECT_DOUBLE_EQ(products.AmountToLots(p.Symbol, closed.AMOUNT), 0.3) << name;

            // A buy limit well below the market.
            client->SendOneWay(TC::SubmitOpenOrder,
                               Encode(OrderRequest(kPractice, p.Symbol, 1, "EL", size.qty,
                                                   RoundTo(p.Bid * 0.8, p.Digit))));
            ASSERT_TRUE(client->TakePush(TC::OpenResult, payload)) << name;
            const auto pending = TakeRecord<TCustBillItem>(*client, TC::PushPendingOrders);
            EXPECT_EQ(pending.Amount, size.qty * unit) << name;
            // Only the one-lot order reaches this point, hence 1.0.
            EXPECT_DOUBLE_EQ(products.AmountToLots(p.Symbol, pending.Amount), 1.0) << name;
        }
    }
    // Lots of 100,000 (currencies), 1,000 (oil), 100 (gold) and 5,000 (silver).
    EXPECT_EQ(lotSizes, (std::set<std::int32_t>{100, 1000, 5000, 100000}));
}

// Gold at 0.1 lot is 10 ounces: an account with 5,000 holds its margin, not that of 3 lots.
TEST_F(TradingTest, GoldMarginIsThatOfTheLotsChosen) {
    // The live account, with 5,000 in it, logged in with the live kind 1.
    auto live = sim.LoggedIn(kLive, kLivePassword, 1);
    ASSERT_TRUE(live);
    const TProductItem gold = Product("XAUUSD");
    QByteArray payload;
    live->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kLive, "XAUUSD", 1, "MO", 1)));
    ASSERT_TRUE(live->TakePush(TC::OpenResult, payload));
    EXPECT_TRUE(ReplyOf(payload).Done()) << ReplyOf(payload).MessageId;
    const auto position = TakeRecord<TCustBillItem>(*live, TC::PushPositions);
    // Quantity 1 of gold is booked as 10 units, one tenth of its 100 lot.
    EXPECT_EQ(position.Amount, 10);
    EXPECT_DOUBLE_EQ(position.usedMrg, RoundTo(10 / 100.0 * gold.MRate, 2));
    const auto customer = TakeRecord<TCustomerItem>(*live, TC::LoadCustomer);
    // The account's used margin is expected to be that of this position alone, within a cent.
    EXPECT_NEAR(customer.usedMrg, position.usedMrg, 0.01);

    // Quantity 30, three lots of gold, must be refused for lack of margin.
    live->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kLive, "XAUUSD", 1, "MO", 30)));
    ASSERT_TRUE(live->TakePush(TC::OpenResult2, payload));
    EXPECT_EQ(ReplyOf(payload).MessageId, SimError::NoMargin);
}

// Sizes other than those the windows form are refused, for new orders and for closes.
TEST_F(TradingTest, OrderSizesOtherThanTheWindowsAreRefused) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    Quote("EURUSD", 1.1000);
    // Builds an order with a chosen UnitSize and Amount whatever its quantity, so that requests
    // the order window would never form can be sent.
    auto sized = [](TCustBillItem order, std::int32_t unitSize, std::int32_t amount) {
        order.UnitSize = unitSize;
        order.Amount = amount;
        return order;
    };
    const TCustBillItem silver = OrderRequest(kPractice, "XAGUSD", 1, "MO", 10);
    const TCustBillItem euro = OrderRequest(kPractice, "EURUSD", 1, "MO", 10);
    const TCustBillItem stop = OrderRequest(kPractice, "EURUSD", 1, "ES", 10, 1.1100);
    const struct {
        const char* name;
        TCustBillItem order;
    } opens[] = {
        {"silver in units of the account", sized(silver, 10000, 100000)},
        {"no sizes", sized(euro, 0, 0)},
        {"amount not quantity x unit", sized(euro, 10000, 10000)},
        {"unit one short", sized(euro, 9999, 99990)},
        {"negative unit", sized(euro, -10000, -100000)},
        {"pending order in units of another product", sized(stop, 500, 5000)},
    };
    QByteArray payload;
    for (const auto& c : opens) {
        client->SendOneWay(TC::SubmitOpenOrder, Encode(c.order));
        // Refusals of opens come back under OpenResult2.
        ASSERT_TRUE(client->TakePush(TC::OpenResult2, payload)) << c.name;
        EXPECT_EQ(ReplyOf(payload).MessageId, SimError::InvalidQuantity) << c.name;
    }
    // No refused order may have created a position or a pending order.
    EXPECT_EQ(client->PushCount(TC::PushPositions) + client->PushCount(TC::PushPendingOrders), 0);

    // The order as the window forms it is then accepted.
    client->SendOneWay(TC::SubmitOpenOrder, Encode(euro));
    ASSERT_TRUE(client->TakePush(TC::OpenResult, payload));
    const auto position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    const struct {
        const char* name;
        TCustBillItem close;
    } closes[] = {
        {"amount of the whole position", sized(CloseRequest(position, 4), 10000, 100000)},
        {"unit of another product", sized(CloseRequest(position, 4), 500, 2000)},
        {"no sizes", sized(CloseRequest(position, 4), 0, 0)},
    };
    for (const auto& c : closes) {
        client->SendOneWay(TC::SubmitCloseOrder, Encode(c.close));
        ASSERT_TRUE(client->TakePush(TC::CloseResult2, payload)) << c.name;
        EXPECT_EQ(ReplyOf(payload).MessageId, SimError::InvalidQuantity) << c.name;
    }
    // The same close with the sizes CloseRequest gives is accepted, booking 4 x 10000 = 40000.
    client->SendOneWay(TC::SubmitCloseOrder, Encode(CloseRequest(position, 4)));
    ASSERT_TRUE(client->TakePush(TC::CloseResult, payload));
    EXPECT_EQ(TakeRecord<TCustBillItem>(*client, TC::PushPositions).CloseAmount, 40000);
}

// Two terminals of one account: each gets the answers to its own orders only, both get the
// account's new state, and orders the server executes itself (a pending order reached, a
// stop-loss hit) bring state only.
TEST_F(TradingTest, OrderAnswersGoToTheirSenderAndStateToEveryTerminal) {
    auto first = sim.LoggedIn(kPractice, kPractice, 0);
    auto second = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(first && second);
    Quote("EURUSD", 1.1000);  // ask 1.1002
    QByteArray payload;
    // Sends one order and takes its answer from the given terminal; each answer taken here is off
    // the queue, so any answer left later belongs to the other terminal.
    auto answer = [&](TSimClient& client, const TCustBillItem& order, bool close, quint16 code) {
        client.SendOneWay(close ? TC::SubmitCloseOrder : TC::SubmitOpenOrder, Encode(order));
        EXPECT_TRUE(client.TakePush(code, payload)) << code;
        return ReplyOf(payload);
    };
    // First terminal: buy 1 with a stop-loss at 1.0950.
    const QString mine = answer(*first, OrderRequest(kPractice, "EURUSD", 1, "MO", 1, 0, 1.0950),
                                false, TC::OpenResult)
                             .OrderId;
    // Second terminal: sell 2.
    const QString theirs =
        answer(*second, OrderRequest(kPractice, "EURUSD", 0, "MO", 2), false, TC::OpenResult)
            .OrderId;
    // Quantity 0 is refused, and only the second terminal may see that refusal.
    EXPECT_EQ(answer(*second, OrderRequest(kPractice, "EURUSD", 1, "MO", 0), false, TC::OpenResult2)
                  .MessageId,
              SimError::InvalidQuantity);
    // Closes 1 of the second terminal's 2; the Amount of 10000 keeps quantity times unit in order.
    TCustBillItem part = OrderRequest(kPractice, "EURUSD", 1, "CT", 1);
    part.RefBillId = theirs;
    part.Amount = 10000;
    EXPECT_TRUE(answer(*second, part, true, TC::CloseResult).Done());
    // Only 1 is left, so 5 is refused.
    part.Qty = 5;  // more than is left
    part.Amount = 50000;
    EXPECT_EQ(answer(*second, part, true, TC::CloseResult2).MessageId, SimError::InvalidQuantity);
    // A buy stop at 1.1020, 18 pips above the ask of 1.1002.
    const QString stopOrder =
        answer(*first, OrderRequest(kPractice, "EURUSD", 1, "ES", 1, 1.1020), false, TC::OpenResult)
            .OrderId;
    // A change of the stop-loss is answered to the one who asks.
    TCustBillItem change;
    change.BillId = mine;
    change.Stop = 1.0960;
    QByteArray response;
    int code = 0;
    // The second terminal moves the first terminal's stop-loss to 1.0960 and gets the Done answer
    // itself, as the direct answer of its request.
    ASSERT_TRUE(second->Request(TC::ModifyOrder, Encode(change), response, code));
    EXPECT_EQ(code, TC::Done);
    EXPECT_TRUE(ReplyOf(response).Done());

    // 1.1021 is at or above 1.1020, so the pending buy becomes a position.
    Quote("EURUSD", 1.1019);  // ask 1.1021: the buy stop is reached
    Quote("EURUSD", 1.0950);  // bid below 1.0960: the first buy's stop-loss closes it
    // Whatever was sent to a terminal before this message has arrived when it arrives.
    EXPECT_EQ(sim.Host().Command(QStringLiteral("mail @%1 done").arg(kPractice)), "sent\n");
    // Both terminals are checked the same way: no answers left, and the same state of the account.
    for (TSimClient* client : {first.get(), second.get()}) {
        const bool isFirst = client == first.get();
        const std::string who = isFirst ? "first" : "second";
        // Once the mail has arrived, every push sent before it is already queued, so TakeAll with
        // no wait sees them all.
        ASSERT_TRUE(client->TakePush(TC::PushMails, payload)) << who;
        for (quint16 result :
             {TC::OpenResult, TC::OpenResult2, TC::CloseResult, TC::CloseResult2, TC::Done})
            EXPECT_EQ(client->PushCount(result), 0) << who << " got another's answer " << result;
        std::set<QString> positions, pending, closed;
        for (const auto& b : TakeAll<TCustBillItem>(*client, TC::PushPositions))
            positions.insert(b.BillId);
        for (const auto& b : TakeAll<TCustBillItem>(*client, TC::PushPendingOrders))
            pending.insert(b.BillId);
        for (const auto& h : TakeAll<TCustHistoryItem>(*client, TC::PushHistory))
            closed.insert(h.OPENBILLID);
        // Positions pushed to both: the first buy, the sell, and the triggered stop order.
        EXPECT_EQ(positions, (std::set<QString>{mine, theirs, stopOrder})) << who;
        EXPECT_EQ(pending, (std::set<QString>{stopOrder})) << who;
        // History for the first buy, closed by its stop-loss, and for the sell, partly closed
        // earlier.
        EXPECT_EQ(closed, (std::set<QString>{mine, theirs})) << who;
        // Both terminals must have received at least one account update.
        EXPECT_GT(client->PushCount(TC::LoadCustomer), 0) << who;
    }
}

TEST_F(TradingTest, PendingStopOrderTriggersWhenTheMarketReachesIt) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    Quote("EURUSD", 1.1000);
    // A buy stop must lie at least HangPips (10) above the ask of 1.1002.
    client->SendOneWay(TC::SubmitOpenOrder,
                       Encode(OrderRequest(kPractice, "EURUSD", 1, "ES", 10, 1.1005)));
    QByteArray payload;
    ASSERT_TRUE(client->TakePush(TC::OpenResult2, payload));
    EXPECT_EQ(ReplyOf(payload).MessageId, SimError::InvalidOrder);

    client->SendOneWay(TC::SubmitOpenOrder,
                       Encode(OrderRequest(kPractice, "EURUSD", 1, "ES", 10, 1.1020)));
    ASSERT_TRUE(client->TakePush(TC::OpenResult, payload));
    const QString id = ReplyOf(payload).OrderId;
    auto order = TakeRecord<TCustBillItem>(*client, TC::PushPendingOrders);
    EXPECT_EQ(order.State, 2);
    EXPECT_EQ(order.BillId, id);

    Quote("EURUSD", 1.1010);  // ask 1.1012: not yet
    // The ask of 1.1012 is still below 1.1020, so nothing may be pushed within 300 ms.
    EXPECT_FALSE(client->TakePush(TC::PushPendingOrders, payload, 300));
    Quote("EURUSD", 1.1019);  // ask 1.1021: reached
    // The triggered order is pushed again on the pending list with State 1, then as a new position
    // with the same bill id.
    order = TakeRecord<TCustBillItem>(*client, TC::PushPendingOrders);
    EXPECT_EQ(order.BillId, id);
    EXPECT_EQ(order.State, 1);  // leaves the pending list
    auto position = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    EXPECT_EQ(position.BillId, id);
    EXPECT_EQ(position.State, 1);
    // Filled at the ask when it is reached, 1.1021, not at the 1.1020 of the order.
    EXPECT_DOUBLE_EQ(position.OpenPrice, 1.1021);
}

TEST_F(TradingTest, StopLossAndTakeProfitCloseThePosition) {
    struct Case {
        const char* name;
        int side;
        double stop, limit, move;
    } cases[] = {
        {"buy stop-loss", 1, 1.0980, 0, 1.0979},
        {"buy take-profit", 1, 0, 1.1030, 1.1031},
        {"sell stop-loss", 0, 1.1030, 0, 1.1029},  // ask = bid + 0.0002
        {"sell take-profit", 0, 0, 1.0970, 1.0966},
    };
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    for (const Case& c : cases) {
        // The quote is reset before each case, so every order opens against a bid of 1.1000 and an
        // ask of 1.1002.
        Quote("EURUSD", 1.1000);
        client->ClearPushes();
        client->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kPractice, "EURUSD", c.side,
                                                                    "MO", 5, 0, c.stop, c.limit)));
        QByteArray payload;
        ASSERT_TRUE(client->TakePush(TC::OpenResult, payload)) << c.name;
        const QString id = ReplyOf(payload).OrderId;
        // The push of the new position is taken off the queue, so that the next push read is the
        // one caused by the price move.
        ASSERT_TRUE(client->TakePush(TC::PushPositions, payload)) << c.name;
        Quote("EURUSD", c.move);
        auto closed = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
        EXPECT_EQ(closed.BillId, id) << c.name;
        // The close is pushed as the same bill with a state other than open, followed by its
        // history record.
        EXPECT_NE(closed.State, 1) << c.name;
        auto history = TakeRecord<TCustHistoryItem>(*client, TC::PushHistory);
        EXPECT_EQ(history.OPENBILLID, id) << c.name;
    }
}

TEST_F(TradingTest, RefusedOrdersCarryTheirMessageIds) {
    auto live = sim.LoggedIn(kLive, kLivePassword, 1);
    ASSERT_TRUE(live);
    Quote("EURUSD", 1.1000);
    struct Case {
        const char* name;
        TCustBillItem order;
        int expected;
    } cases[] = {
        // 500 units of 10000 at leverage 100 need 55,000 of margin; the account has 5,000.
        {"margin", OrderRequest(kLive, "EURUSD", 1, "MO", 500), SimError::NoMargin},
        {"zero quantity", OrderRequest(kLive, "EURUSD", 1, "MO", 0), SimError::InvalidQuantity},
        {"above the largest quantity", OrderRequest(kLive, "EURUSD", 1, "MO", 1001),
         SimError::InvalidQuantity},
        {"stop-loss too close", OrderRequest(kLive, "EURUSD", 1, "MO", 1, 0, 1.0995),
         SimError::InvalidOrder},
        {"take-profit on the wrong side", OrderRequest(kLive, "EURUSD", 0, "MO", 1, 0, 0, 1.2),
         SimError::InvalidOrder},
        {"unknown kind", OrderRequest(kLive, "EURUSD", 1, "XX", 1), SimError::UnknownTradeType},
        {"unknown product", OrderRequest(kLive, "NOSUCH", 1, "MO", 1), SimError::InvalidProduct},
        {"product the company may not trade", OrderRequest(kLive, "COPPER", 1, "MO", 1),
         SimError::TradingStopped},
        {"another account", OrderRequest(kPractice, "EURUSD", 1, "MO", 1),
         SimError::InvalidAccount},
    };
    for (const Case& c : cases) {
        live->SendOneWay(TC::SubmitOpenOrder, Encode(c.order));
        QByteArray payload;
        ASSERT_TRUE(live->TakePush(TC::OpenResult2, payload)) << c.name;
        const TOrderReply reply = ReplyOf(payload);
        // Every refusal carries the kRefused status along with its own MessageId.
        EXPECT_EQ(reply.Status, TOrderReply::kRefused) << c.name;
        EXPECT_EQ(reply.MessageId, c.expected) << c.name;
    }
    // With trading switched off, an order that is otherwise valid is refused with TradingStopped.
    EXPECT_EQ(sim.Host().Command("trading off"), "trading off\n");
    live->SendOneWay(TC::SubmitOpenOrder, Encode(OrderRequest(kLive, "EURUSD", 1, "MO", 1)));
    QByteArray payload;
    ASSERT_TRUE(live->TakePush(TC::OpenResult2, payload));
    EXPECT_EQ(ReplyOf(payload).MessageId, SimError::TradingStopped);
}

TEST_F(TradingTest, ModifyAndDeleteAnswerWithTheTradeResultRecord) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    Quote("EURUSD", 1.1000);
    // Modify and delete are sent as requests: the direct answer has code Done and is one
    // TOrderReply of kSize bytes, whether or not the change was accepted, and the state change
    // still comes as a push.
    auto send = [&](quint16 code, const TCustBillItem& bill) {
        QByteArray response;
        int code_out = 0;
        EXPECT_TRUE(client->Request(code, Encode(bill), response, code_out));
        EXPECT_EQ(code_out, TC::Done);
        EXPECT_EQ(response.size(), TOrderReply::kSize);
        return ReplyOf(response);
    };
    TCustBillItem change;
    // Only BillId and the fields to change are filled in.
    change.BillId = "D10000001";  // the seed's open buy position
    change.Stop = 1.0950;
    change.Limit = 1.1100;
    EXPECT_TRUE(send(TC::ModifyOrder, change).Done());
    auto pushed = TakeRecord<TCustBillItem>(*client, TC::PushPositions);
    EXPECT_DOUBLE_EQ(pushed.Stop, 1.0950);
    change.Stop = 1.0995;  // closer than StopPips
    // The Stop of 1.0995 is closer to the market than StopPips allows, so the modify is refused.
    EXPECT_EQ(send(TC::ModifyOrder, change).MessageId, SimError::InvalidOrder);
    // An open position cannot be deleted, only closed.
    EXPECT_EQ(send(TC::DeleteOrder, change).MessageId, SimError::CannotDelete);

    TCustBillItem pending;
    pending.BillId = "D10000002";  // the seed's sell limit at 1.3500
    // Moves the sell limit from 1.3500 to 1.3400.
    pending.OpenPrice = 1.3400;
    EXPECT_TRUE(send(TC::ModifyOrder, pending).Done());
    EXPECT_DOUBLE_EQ(TakeRecord<TCustBillItem>(*client, TC::PushPendingOrders).OpenPrice, 1.34);
    EXPECT_TRUE(send(TC::DeleteOrder, pending).Done());
    // A deleted pending order is pushed again with State 4.
    EXPECT_EQ(TakeRecord<TCustBillItem>(*client, TC::PushPendingOrders).State, 4);
    // Deleting it a second time is refused, since it is no longer pending.
    EXPECT_EQ(send(TC::DeleteOrder, pending).MessageId, SimError::NotPending);
}

TEST_F(TradingTest, QueriesReturnHistoryFundsAndTheirSums) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    TCustBill_Query hq;
    hq.CustId = kPractice;
    hq.subCust = 1;
    // Day numbers: a window from 15 days ago to tomorrow.
    hq.dtStart = NowDayNumber() - 15;
    hq.dtEnd = NowDayNumber() + 1;
    TCustHistorys history;
    QByteArray h = Load(*client, TC::QueryHistory, Encode(hq), TC::QueryHistory);
    ASSERT_TRUE(history.ReadFromBuf(h.constData(), h.size(), false, true));
    // Two closed trades fall within the window; the third, closed 19 days ago, is outside.
    EXPECT_EQ(history.Count(), 2);  // the trade closed 19 days ago is outside

    TCustFund_Query fq;
    fq.CustId = kPractice;
    fq.SubCust = 1;
    TCustFunds funds;
    QByteArray f = Load(*client, TC::QueryFunds, Encode(fq), TC::QueryFunds);
    ASSERT_TRUE(funds.ReadFromBuf(f.constData(), f.size(), false, true));
    // Four movements with no filter on stype; limiting to "PL" leaves three.
    EXPECT_EQ(funds.Count(), 4);
    fq.stype = "PL";
    f = Load(*client, TC::QueryFunds, Encode(fq), TC::QueryFunds);
    ASSERT_TRUE(funds.ReadFromBuf(f.constData(), f.size(), false, true));
    EXPECT_EQ(funds.Count(), 3);

    // The stype filter is cleared so that the sums cover every kind of movement over the last 30
    // days.
    fq.stype.clear();
    fq.dtStart = NowDayNumber() - 30;
    fq.dtEnd = NowDayNumber() + 1;
    TCustFundSummItem sums;
    ASSERT_TRUE(DecodeOne(Load(*client, TC::QueryFundSumms, Encode(fq), TC::QueryFundSumms), sums));
    EXPECT_DOUBLE_EQ(sums.Balance_Start, 100000);
    EXPECT_DOUBLE_EQ(sums.Amount_PL, 230);
    EXPECT_DOUBLE_EQ(sums.Amount_DP, 0);
    // Worked: 100000 at the start + 230 of profit + 0 of deposits = 100230 at the end, the balance
    // the account load reports.
    EXPECT_DOUBLE_EQ(sums.Balance_End, 100230);
    // Three closed bills in 30 days, one more than in the 15-day history query, which matches the
    // trade closed 19 days ago.
    EXPECT_EQ(sums.HBillNum, 3);

    fq.CustId = kLive;  // another account's movements are not given
    QByteArray response;
    int code = 0;
    ASSERT_TRUE(client->Request(TC::QueryFunds, Encode(fq), response, code));
    // Asking for another account's movements gives NoData rather than that account's records.
    EXPECT_EQ(code, TC::NoData);
}

TEST_F(TradingTest, RefreshPushesTheWholeAccount) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    // A one-way refresh request for the account's own number brings the customer record, all
    // positions and all pending orders as pushes.
    client->SendOneWay(TC::RequestAccountRefresh, ToGbk(kPractice));
    QByteArray payload;
    EXPECT_TRUE(client->TakePush(TC::LoadCustomer, payload));
    ASSERT_TRUE(client->TakePush(TC::AllPositions, payload));
    TCustBills positions;
    ASSERT_TRUE(positions.ReadFromBuf(payload.constData(), payload.size(), false, true));
    // The seed's one open position.
    EXPECT_EQ(positions.Count(), 1);
    EXPECT_TRUE(client->TakePush(TC::AllPendingOrders, payload));
}

// Registration, a password change and a trade all survive a restart of the simulator.
TEST_F(TradingTest, RestartKeepsAccountsPasswordsAndPositions) {
    // No login here: registration must be served on a connection without a session.
    TSimClient anonymous(sim.Host().TradePort());
    TCustomerItem form;
    form.FirstName = "New Trader";
    form.Email = "new@example.invalid";
    QByteArray response;
    int code = 0;
    ASSERT_TRUE(anonymous.Request(TC::RegisterCustomer, Encode(form), response, code));
    ASSERT_EQ(code, TC::Done);
    TCustomerItem created;
    ASSERT_TRUE(DecodeOne(response, created));
    // A new account is a practice account (itype 0) with 100,000, and its password is not sent
    // back.
    EXPECT_EQ(created.itype, 0);
    EXPECT_EQ(created.Balance, 100000);
    EXPECT_EQ(created.FirstName, "New Trader");
    EXPECT_TRUE(created.password.isEmpty());

    form.FirstName.clear();
    // The same form without a name is refused with NameMissing.
    ASSERT_TRUE(anonymous.Request(TC::RegisterCustomer, Encode(form), response, code));
    EXPECT_EQ(code, TSimServer::kRefusedCode);
    EXPECT_EQ(qFromLittleEndian<qint32>(response.constData()), SimError::NameMissing);

    // A practice account's first password is its number.
    auto client = sim.LoggedIn(created.CustId, created.CustId, 0);
    ASSERT_TRUE(client);
    // 41 zero bytes: the account number is written from offset 0 and the password digest from
    // offset 21; the bytes not written stay zero.
    QByteArray change(41, '\0');
    const QByteArray id = created.CustId.toLatin1(), digest = PasswordDigest("secret").toLatin1();
    std::memcpy(change.data(), id.constData(), id.size());
    std::memcpy(change.data() + 21, digest.constData(), digest.size());
    ASSERT_TRUE(client->Request(TC::ChangePassword, change, response, code));
    EXPECT_EQ(code, TC::Done);
    // A sell of 3 USDJPY at a known quote gives the restart a position to keep.
    Quote("USDJPY", 150.00);
    client->SendOneWay(TC::SubmitOpenOrder,
                       Encode(OrderRequest(created.CustId, "USDJPY", 0, "MO", 3)));
    QByteArray payload;
    ASSERT_TRUE(client->TakePush(TC::OpenResult, payload));
    const QString bill = ReplyOf(payload).OrderId;
    // The session is closed before the simulator stops.
    client.reset();

    sim.Stop();
    ASSERT_TRUE(sim.Start());
    TSimClient again(sim.Host().TradePort());
    // After the restart the first password, the account number, no longer works; only the new one
    // does.
    EXPECT_EQ(again.Login(created.CustId, created.CustId, 0), SimError::WrongPassword);
    EXPECT_EQ(again.Login(created.CustId, "secret", 0), TC::LoggedIn);
    TCustBill_Query q;
    q.CustId = created.CustId;
    // BillState 1 asks for the open positions.
    q.BillState = 1;
    TCustBills positions;
    ASSERT_TRUE(again.Request(TC::QueryBills, Encode(q), response, code));
    ASSERT_TRUE(positions.ReadFromBuf(response.constData(), response.size(), false, true));
    ASSERT_EQ(positions.Count(), 1);
    EXPECT_EQ(positions[0]->BillId, bill);
    // The position kept its bill id and its practice type across the restart.
    EXPECT_EQ(positions[0]->itype, 0);
}

TEST_F(TradingTest, OperatorMessagesAndSessionEndReachTheClients) {
    auto practice = sim.LoggedIn(kPractice, kPractice, 0);
    auto live = sim.LoggedIn(kLive, kLivePassword, 1);
    ASSERT_TRUE(practice && live);
    QByteArray payload;
    // Both sessions must be subscribed before the mail goes out, or a session not yet subscribed
    // could miss the broadcast.
    ASSERT_TRUE(WaitFor([&] { return sim.Host().Command("status").contains(u"subscribed 2"); }));
    EXPECT_EQ(sim.Host().Command("mail Market closes early today"), "sent\n");
    for (TSimClient* c : {practice.get(), live.get()}) {
        auto mail = TakeRecord<TMailItem>(*c, TC::PushMails);
        EXPECT_EQ(mail.content, "Market closes early today");
    }
    // "@" followed by an account number sends to that account only; the practice terminal must get
    // nothing within 200 ms.
    EXPECT_EQ(sim.Host().Command(QStringLiteral("mail @%1 only you").arg(kLive)), "sent\n");
    EXPECT_EQ(TakeRecord<TMailItem>(*live, TC::PushMails).content, "only you");
    EXPECT_FALSE(practice->TakePush(TC::PushMails, payload, 200));

    // The products command pushes the product list to the clients again.
    EXPECT_EQ(sim.Host().Command("products"), "sent\n");
    EXPECT_TRUE(live->TakePush(TC::LoadProducts, payload));

    // kick ends every session of the account, here the single live one, which receives Terminate
    // while the practice session does not.
    EXPECT_EQ(sim.Host().Command(QStringLiteral("kick %1").arg(kLive)), "1 session(s) ended\n");
    EXPECT_TRUE(live->TakePush(TC::Terminate, payload));
    EXPECT_FALSE(practice->TakePush(TC::Terminate, payload, 200));
}

TEST_F(TradingTest, PausedSimulatorLetsRequestsTimeOut) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    // A short timeout of 300 ms makes the unanswered request fail quickly.
    client->Channel.Timeout = 300;
    EXPECT_EQ(sim.Host().Command("pause"), "not answering\n");
    QByteArray response;
    int code = 0;
    // While paused the server does not answer, so the request times out and returns false.
    EXPECT_FALSE(client->Request(TC::LoadProducts, {}, response, code));
    EXPECT_EQ(sim.Host().Command("resume"), "answering\n");
    // After resume the same connection is answered again.
    EXPECT_TRUE(client->Request(TC::LoadProducts, {}, response, code));
}

}  // namespace
}  // namespace corvane
