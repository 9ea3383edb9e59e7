// Ticks through the tick store reach the products first, then the bills and their summaries,
// then the window's observer, which recomputes the account.

#include <gtest/gtest.h>

#include <cstring>

#include "ModelTestSupport.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/TickContainer.h"

namespace corvane {
namespace {

using test::AddBill;
using test::AddProduct;
using test::MakeTick;

// Sets up two products, two bill lists, their summaries, a customer and a window observer, all fed
// by one tick store. The observers get each tick in the order they were added.
class TickFlowTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddProduct(products, {"EURUSD", 1, 4, 0.0001, 0, 0});
        AddProduct(products, {"USDJPY", 2, 2, 0.01, 0, 0});
        for (int i = 0; i < products.Count(); ++i)
            store.RegisterSymbol(products[i]->Symbol, products[i]->Symbol, products[i]->dUnit, 1);
        // The bill lists and the summaries find each bill's product through these pointers;
        // without them a tick cannot revalue a bill.
        positions.Products = &products;
        pending.Products = &products;
        summs.Products = &products;
        summs.Positions = &positions;
        customer.CustId = QStringLiteral("C001");
        customer.Balance = 10000;
        customer.Positions = &positions;
        customer.PendingOrders = &pending;

        AddBill(positions, {"B1", "EURUSD", 1, 100000, 1.3000, 0.0001});
        AddBill(positions, {"B2", "USDJPY", 0, 100000, 110.00, 0.01});
        AddBill(pending, {"P1", "EURUSD", 0, 50000, 1.2900, 0.0001, 2});
        // Rebuild runs after the positions exist, so a summary per symbol is there before the
        // first tick arrives.
        summs.Rebuild();

        store.AddObserver(&products);
        store.AddObserver(&positions);
        store.AddObserver(&pending);
        store.AddObserver(&summs);
        // The observer records the product's bid and the positions' Changed flag at the moment it
        // runs. This shows the earlier observers have already applied the tick. It then recomputes
        // the customer.
        window.OnTickUpdate = [this](TTickUpdateObserver*, const TTickRecord& tick) {
            // Everything before the window has seen this tick already.
            seen.push_back(
                {tick.Symbol(), products.ItemBySymbol(tick.Symbol())->Bid, positions.Changed});
            customer.RecalcIfChanged(false);
        };
        store.AddObserver(&window);
        // Only the entries' walk needs Active; no quote server is reached in this test.
        store.Host = QStringLiteral("127.0.0.1");
        store.Port = 1;
        // Delivery happens only while the store is active; TearDown turns it off again.
        store.SetActive(true);
    }
    void TearDown() override { store.SetActive(false); }

    // Packs the records back to back as raw bytes, sizeof each, in the layout HandleQuoteMessage
    // reads.
    static QByteArray Payload(std::initializer_list<TTickRecord> ticks) {
        QByteArray bytes;
        for (const TTickRecord& t : ticks)
            bytes.append(reinterpret_cast<const char*>(&t), sizeof t);
        return bytes;
    }

    struct Seen {
        QString symbol;
        double bid;
        bool positionsChanged;
    };

    TProducts products;
    TCustBills positions{false};
    TCustBills pending{true};
    TCustBillSumms summs;
    TCustomerItem customer;
    TTickUpdateObserver window;
    TTickContainer store;
    std::vector<Seen> seen;
};

TEST_F(TickFlowTest, TicksRevalueInRegistrationOrder) {
    const QByteArray payload =
        Payload({MakeTick("EURUSD", 1.302549, 1.302751), MakeTick("usdjpy", 109.48, 109.50)});
    store.HandleQuoteMessage(TTickContainer::kQuoteCode, payload.constData(),
                             static_cast<int>(payload.size()));

    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].symbol, QStringLiteral("EURUSD"));
    EXPECT_DOUBLE_EQ(seen[0].bid, 1.3025);
    EXPECT_TRUE(seen[0].positionsChanged);
    EXPECT_DOUBLE_EQ(seen[1].bid, 109.48);

    // B1 buys 100000 at 1.3000 and closes at the bid 1.3025. That is 0.0025 / 0.0001 = 25 pips,
    // and 100000 × 0.0025 = 250.
    EXPECT_EQ(positions[0]->pips, 25);
    EXPECT_NEAR(positions[0]->MTMpl, 250, 1e-9);
    EXPECT_EQ(positions[1]->pips, 50);
    EXPECT_NEAR(positions[1]->MTMpl, 455, 1e-9);
    EXPECT_DOUBLE_EQ(pending[0]->ClosePrice, 1.3025);  // a sell order follows the bid
    EXPECT_NEAR(summs.FindSumm(u"EURUSD")->MTMpl, 250, 1e-9);
    EXPECT_NEAR(summs.FindSumm(u"USDJPY")->MTMpl, 455, 1e-9);
    EXPECT_TRUE(customer.Recalculated);
    // Equity is the balance plus both floating results: 10000 + 250 + 455 = 10705.
    EXPECT_NEAR(customer.Equity, 10705, 1e-6);
}

TEST_F(TickFlowTest, UnregisteredAndZeroBidTicksReachNoObserver) {
    AddProduct(products, {"GBPUSD", 1, 4, 0.0001, 0, 0});  // in the list, not in the store
    // The EURUSD tick has a bid of 0, so like the unregistered GBPUSD it reaches no observer and
    // leaves no bid behind.
    const QByteArray payload = Payload({MakeTick("GBPUSD", 1.5, 1.5), MakeTick("EURUSD", 0, 1.3)});
    store.HandleQuoteMessage(TTickContainer::kQuoteCode, payload.constData(),
                             static_cast<int>(payload.size()));
    EXPECT_TRUE(seen.empty());
    EXPECT_EQ(products.ItemBySymbol(u"GBPUSD")->Bid, 0);
}

}  // namespace
}  // namespace corvane
