/*
 * Checks how TCustomerItem derives account figures from the bills in its wired Positions and
 * PendingOrders lists. RecalcAccount sums the bills whose CustId matches and turns them into net
 * profit, equity, used and usable margin, their percentage scales and a risk rate, then sets
 * Recalculated. RecalcIfChanged does this only when a list has Changed set. A missing list leaves
 * the figures untouched, and GetLotFactor scales quantities by UnitSize.
 */
#include "model/Customer.h"

#include <gtest/gtest.h>

#include "ModelTestSupport.h"
#include "model/CustBills.h"

namespace corvane {
namespace {

using test::AddBill;

struct PositionFigures {
    double mtmpl, comm, prms, usedMrg;
};

class CustomerTest : public ::testing::Test {
protected:
    void SetUp() override {
        customer.CustId = QStringLiteral("C001");
        customer.Balance = 10000;
        customer.Positions = &positions;
        customer.PendingOrders = &pending;
    }
    TCustBillItem* AddPosition(const PositionFigures& f, const char* custId = "C001") {
        TCustBillItem* b =
            AddBill(positions, {"B", "EURUSD", 1, 100000, 1.3, 0.0001, 1, 0, custId});
        b->MTMpl = f.mtmpl;
        b->Comm = f.comm;
        b->Prms = f.prms;
        b->usedMrg = f.usedMrg;
        return b;
    }
    TCustBillItem* AddPendingOrder(double usedMrg, const char* custId = "C001") {
        TCustBillItem* b = AddBill(pending, {"P", "EURUSD", 1, 50000, 1.2, 0.0001, 2, 0, custId});
        b->usedMrg = usedMrg;
        return b;
    }

    TCustBills positions{false};
    TCustBills pending{true};
    TCustomerItem customer;
};

// Netpl = 250 - 10 - 2.5 = 237.5, and Equity = Balance + Netpl - MC = 10237.5. The scales are the
// used and usable shares of equity in percent, to two decimals: 9.77 and 90.23. The risk rate is
// Equity / usedMrg * 100 = 1023.75.
TEST_F(CustomerTest, RecalcAccountFromOnePosition) {
    AddPosition({250, -10, -2.5, 1000});
    customer.RecalcAccount(false);
    EXPECT_TRUE(customer.Recalculated);
    EXPECT_DOUBLE_EQ(customer.Netpl, 237.5);
    EXPECT_DOUBLE_EQ(customer.Equity, 10237.5);
    EXPECT_DOUBLE_EQ(customer.usblMrg, 9237.5);
    EXPECT_DOUBLE_EQ(customer.usedMrgScale, 9.77);
    EXPECT_DOUBLE_EQ(customer.usblMrgScale, 90.23);
    EXPECT_DOUBLE_EQ(customer.GetRiskRate(), 1023.75);
    EXPECT_EQ(customer.OpenTrades, 1);
    EXPECT_EQ(customer.Qty, 100);
    EXPECT_EQ(customer.Amount, 100000);
    EXPECT_DOUBLE_EQ(customer.MTMpl, 250);
    EXPECT_DOUBLE_EQ(customer.Comm, -10);
    EXPECT_DOUBLE_EQ(customer.Prms, -2.5);
}

// The pending order's margin of 500 is added to used margin, and the order is counted in
// OpenTrades, when the call asks for it or PendUsesMargin is set.
TEST_F(CustomerTest, PendingMarginCountsWhenAskedOrConfigured) {
    AddPosition({250, -10, -2.5, 1000});
    AddPendingOrder(500);
    struct Case {
        bool includePending, pendUsesMargin;
        double usedMrg;
        int openTrades;
    } cases[] = {{false, false, 1000, 1},
                 {false, true, 1500, 2},
                 {true, false, 1500, 2},
                 {true, true, 1500, 2}};
    for (const Case& c : cases) {
        customer.PendUsesMargin = c.pendUsesMargin;
        customer.RecalcAccount(c.includePending);
        EXPECT_DOUBLE_EQ(customer.usedMrg, c.usedMrg) << c.includePending << c.pendUsesMargin;
        EXPECT_EQ(customer.OpenTrades, c.openTrades) << c.includePending << c.pendUsesMargin;
        EXPECT_DOUBLE_EQ(customer.usblMrg, 10237.5 - c.usedMrg);
    }
}

// With MC at 2000, equity is 8237.5 and the used share is 1000 / 8237.5 = 12.14 %. With no used
// margin or zero equity, the scales are 0 and 100 and the risk rate is 0. With two positions: net
// 41, equity 5041, used 750, 14.88 % and 5041 / 750 * 100 = 672.13.
TEST_F(CustomerTest, AccountFiguresByCase) {
    struct Case {
        const char* name;
        double balance, mc;
        std::vector<PositionFigures> positions;
        double equity, usedScale, usableScale, risk;
    } cases[] = {
        {"frozen money lowers equity",
         10000,
         2000,
         {{250, -10, -2.5, 1000}},
         8237.5,
         12.14,
         87.86,
         823.75},
        {"no positions", 10000, 500, {}, 9500, 0, 100, 0},
        {"zero equity", 1000, 0, {{-1000, 0, 0, 100}}, 0, 0, 100, 0},
        {"two positions",
         5000,
         0,
         {{100, -5, 0, 500}, {-50, -5, 1, 250}},
         5041,
         14.88,
         85.12,
         672.13},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        positions.Clear();
        customer.Balance = c.balance;
        customer.MC = c.mc;
        for (const PositionFigures& f : c.positions) AddPosition(f);
        customer.RecalcAccount(false);
        EXPECT_DOUBLE_EQ(customer.Balance, c.balance);
        EXPECT_DOUBLE_EQ(customer.Equity, c.equity);
        EXPECT_DOUBLE_EQ(customer.usedMrgScale, c.usedScale);
        EXPECT_DOUBLE_EQ(customer.usblMrgScale, c.usableScale);
        EXPECT_DOUBLE_EQ(customer.GetRiskRate(), c.risk);
    }
}

// Account ids match ignoring case, and RecalcAccount also clears MinMC and Mnmt.
TEST_F(CustomerTest, BillsOfOtherAccountsAreNotCounted) {
    AddPosition({250, -10, -2.5, 1000}, "c001");  // same account, other case
    AddPosition({999, 0, 0, 999}, "C002");
    AddPendingOrder(500, "C002");
    customer.MinMC = 3;
    customer.Mnmt = 4;
    customer.RecalcAccount(true);
    EXPECT_EQ(customer.OpenTrades, 1);
    EXPECT_DOUBLE_EQ(customer.usedMrg, 1000);
    EXPECT_DOUBLE_EQ(customer.MTMpl, 250);
    EXPECT_EQ(customer.MinMC, 0);
    EXPECT_EQ(customer.Mnmt, 0);
}

// Equity set to -1 is a marker: it changes only if a recalculation ran.
TEST_F(CustomerTest, RecalcIfChangedFollowsTheListsFlags) {
    AddPosition({250, -10, -2.5, 1000});
    struct Case {
        bool positionsChanged, pendingChanged, recalculated;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, true}};
    for (const Case& c : cases) {
        customer.Equity = -1;
        customer.Recalculated = true;
        positions.Changed = c.positionsChanged;
        pending.Changed = c.pendingChanged;
        customer.RecalcIfChanged(false);
        EXPECT_EQ(customer.Recalculated, c.recalculated);
        EXPECT_EQ(customer.Equity, c.recalculated ? 10237.5 : -1);
    }
}

// With no Positions list, both calls clear Recalculated and keep Equity.
TEST_F(CustomerTest, MissingListsLeaveTheFiguresAlone) {
    customer.Positions = nullptr;
    customer.Equity = 5;
    customer.Recalculated = true;
    customer.RecalcAccount(false);
    EXPECT_FALSE(customer.Recalculated);
    EXPECT_EQ(customer.Equity, 5);
    customer.Recalculated = true;
    customer.RecalcIfChanged(false);
    EXPECT_FALSE(customer.Recalculated);
}

// The factor is UnitSize / 100000, and a UnitSize of 0 gives 0.
TEST(CustomerItem, LotFactor) {
    TCustomerItem customer;
    struct Case {
        std::int32_t unitSize;
        double factor;
    } cases[] = {{100000, 1}, {10000, 0.1}, {1000, 0.01}, {0, 0}};
    for (const Case& c : cases) {
        customer.UnitSize = c.unitSize;
        EXPECT_DOUBLE_EQ(customer.GetLotFactor(), c.factor);
    }
    customer.UnitSize = 10000;
    EXPECT_DOUBLE_EQ(3 * customer.GetLotFactor(), 0.3);  // 3 quantity units shown as 0.3 lots
}

}  // namespace
}  // namespace corvane
