// The dealing desk's settlement: margin calls and forced closes as the risk rate falls, and
// the overnight interest on open positions. The engine runs here without connections; what
// it would push is collected.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <memory>
#include <vector>

#include "SimTestSupport.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Mails.h"
#include "model/PriceMath.h"
#include "net/IPClientTrading.h"
#include "server/DealingEngine.h"
#include "server/Settlement.h"
#include "server/SimStore.h"

namespace corvane {
namespace {

using namespace test;
namespace TC = TradingCode;

constexpr std::int64_t kDay = 86400;

class Desk {
public:
    Desk() {
        QString error;
        const bool opened = store.Open(QDir(dir.path()).filePath(QStringLiteral("desk.db")),
                                       QStringLiteral(CORVANE_SIM_SEED), error) &&
                            engine.Load(error);
        EXPECT_TRUE(opened) << error.toStdString();
        engine.OnPush = [this](const QString& custId, std::uint16_t code, const QByteArray& p) {
            pushes.push_back({custId, code, p});
        };
        engine.OnPricesMoved = [this] { settlement.CheckMargins(); };
        // A fresh practice account: no positions of the seed.
        TCustomerItem request;
        request.FirstName = QStringLiteral("Margin Tester");
        EXPECT_EQ(engine.Register(request), 0);
        account = engine.FindAccount(request.CustId);
    }

    // A tick at that bid with a spread of two pips.
    void Tick(const QString& symbol, double bid) {
        TTickRecord t{};
        t.SetSymbol(symbol);
        t.bid = bid;
        t.ask = RoundTo(bid + 0.0002, 4);
        t.high = t.low = bid;
        engine.ApplyTick(t);
    }
    void Open(const QString& symbol, int side, int qty) {
        engine.SubmitOpen(*account, OrderRequest(account->Customer.CustId, symbol, side,
                                                 QStringLiteral("MO"), qty));
    }
    std::vector<TMailItem> Mails(const char* subjectPart) const {
        std::vector<TMailItem> out;
        for (const auto& p : pushes) {
            TMailItem m;
            if (p.code == TC::PushMails && DecodeOne(p.payload, m) &&
                m.subject.contains(QLatin1String(subjectPart)))
                out.push_back(m);
        }
        return out;
    }
    std::vector<TCustHistoryItem> Closed() const {
        std::vector<TCustHistoryItem> out;
        for (const auto& p : pushes) {
            TCustHistoryItem h;
            if (p.code == TC::PushHistory && DecodeOne(p.payload, h)) out.push_back(h);
        }
        return out;
    }

    struct Push {
        QString custId;
        std::uint16_t code;
        QByteArray payload;
    };
    QTemporaryDir dir;
    TSimStore store;
    TDealingEngine engine{store};
    TSettlement settlement{engine};
    TSimAccount* account = nullptr;
    std::vector<Push> pushes;
};

// One buy of 100,000 EURUSD opened at 1.1002 (bid 1.1000) holds 1,100.10 of margin; a
// second one opened at 1.0952 holds 1,095.10. The forced-sell level is 70, the margin call
// is below 90.
TEST(SettlementTest, RiskRateSendsOneMarginCallPerCrossingAndClosesLargestLossFirst) {
    struct Case {
        const char* name;
        std::vector<double> opens;  // bid at which each buy opens
        double balance;
        std::vector<double> ticks;  // bids after the balance was set
        int marginCalls;
        int forced;
        std::vector<double> left;  // open prices of the positions left
    } cases[] = {
        {"risk 180%: nothing", {1.1000}, 2000, {1.1000}, 0, 0, {1.1002}},
        {"risk 80%: a margin call, no close", {1.1000}, 2000, {1.0890}, 1, 0, {1.1002}},
        {"staying below sends no second call",
         {1.1000},
         2000,
         {1.0890, 1.0885, 1.0890},
         1,
         0,
         {1.1002}},
        {"back above and below again: a second call",
         {1.1000},
         2000,
         {1.0890, 1.0990, 1.0890},
         2,
         0,
         {1.1002}},
        {"risk 61.8%: called and closed", {1.1000}, 2000, {1.0870}, 1, 1, {}},
        {"risk exactly 70.00%: closed", {1.1000}, 1990.07, {1.0880}, 1, 1, {}},
        {"risk 70.91%: called, not closed", {1.1000}, 1990.07, {1.0881}, 1, 0, {1.1002}},
        {"two positions: the larger loss goes, the rate recovers",
         {1.1000, 1.0950},
         3000,
         {1.0900},
         1,
         1,
         {1.0952}},
        {"two positions both lost when one close is not enough",
         {1.1000, 1.0950},
         2000,
         {1.0900},
         1,
         2,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        ASSERT_NE(desk.account, nullptr);
        for (double bid : c.opens) {
            desk.Tick(QStringLiteral("EURUSD"), bid);
            desk.Open(QStringLiteral("EURUSD"), 1, 10);
        }
        ASSERT_EQ(desk.account->Positions.Count(), static_cast<int>(c.opens.size()));
        desk.account->Customer.Balance = c.balance;
        for (double bid : c.ticks) desk.Tick(QStringLiteral("EURUSD"), bid);

        EXPECT_EQ(desk.Mails("Margin call").size(), static_cast<std::size_t>(c.marginCalls));
        const auto forcedMails = desk.Mails("Forced close");
        EXPECT_EQ(forcedMails.size(), c.forced > 0 ? 1u : 0u);
        const auto closed = desk.Closed();
        ASSERT_EQ(closed.size(), static_cast<std::size_t>(c.forced));
        for (const auto& h : closed) {
            EXPECT_EQ(h.STATE, TDealingEngine::kForcedCloseState);
            EXPECT_TRUE(forcedMails.front().content.contains(h.OPENBILLID));
        }
        if (c.forced == 1 && c.opens.size() == 2) {
            EXPECT_DOUBLE_EQ(closed[0].OPENPRICE, 1.1002);
        }
        ASSERT_EQ(desk.account->Positions.Count(), static_cast<int>(c.left.size()));
        for (std::size_t i = 0; i < c.left.size(); ++i)
            EXPECT_DOUBLE_EQ(desk.account->Positions[static_cast<int>(i)]->OpenPrice, c.left[i]);
        if (!c.left.empty() && c.forced > 0) {
            desk.engine.Recalc(*desk.account);
            EXPECT_GT(desk.account->Customer.GetRiskRate(), desk.settlement.ForceSellLevel());
        }
    }
}

TEST(SettlementTest, NoMarginCheckWhileTradingIsOff) {
    Desk desk;
    desk.Tick(QStringLiteral("EURUSD"), 1.1000);
    desk.Open(QStringLiteral("EURUSD"), 1, 10);
    desk.account->Customer.Balance = 2000;
    desk.engine.TradingOn = false;
    desk.Tick(QStringLiteral("EURUSD"), 1.0800);
    EXPECT_TRUE(desk.Mails("Margin call").empty());
    EXPECT_EQ(desk.account->Positions.Count(), 1);
    // Once trading is back, the next price move settles it.
    desk.engine.TradingOn = true;
    desk.Tick(QStringLiteral("EURUSD"), 1.0800);
    EXPECT_EQ(desk.account->Positions.Count(), 0);
}

// EURUSD pays -2.5% a year on buys and 1.2% on sells (the seed); the dollar value of
// 100,000 EUR at a mid price of 1.1001 is 110,010.
TEST(SettlementTest, RolloverChargesBuysAndCreditsSellsIntoTheirInterestUntilTheyClose) {
    Desk desk;
    desk.Tick(QStringLiteral("EURUSD"), 1.1000);
    desk.Open(QStringLiteral("EURUSD"), 1, 10);
    desk.Open(QStringLiteral("EURUSD"), 0, 10);
    ASSERT_EQ(desk.account->Positions.Count(), 2);
    TCustBillItem& buy = *desk.account->Positions[0];
    TCustBillItem& sell = *desk.account->Positions[1];
    ASSERT_EQ(buy.itype, 1);
    desk.engine.Recalc(*desk.account);
    const double balance = desk.account->Customer.Balance;
    const double equity = desk.account->Customer.Equity;
    desk.pushes.clear();

    // Every open position of every account earns or pays (the seed holds more).
    int open = 0;
    for (TSimAccount* a : desk.engine.Accounts()) open += a->Positions.Count();
    ASSERT_GT(open, 2);
    EXPECT_EQ(desk.settlement.Rollover(1), open);
    EXPECT_DOUBLE_EQ(buy.Prms, -7.64);  // 110,010 x -2.5% / 360
    EXPECT_DOUBLE_EQ(sell.Prms, 3.67);  // 110,010 x 1.2% / 360
    EXPECT_EQ(desk.settlement.Rollover(3), open);
    EXPECT_DOUBLE_EQ(buy.Prms, RoundTo(-7.64 - 22.92, 2));
    EXPECT_DOUBLE_EQ(sell.Prms, RoundTo(3.67 + 11.0, 2));
    // The balance waits for the close; the equity shows the interest at once.
    desk.engine.Recalc(*desk.account);
    EXPECT_DOUBLE_EQ(desk.account->Customer.Balance, balance);
    EXPECT_NEAR(desk.account->Customer.Equity, equity - 30.56 + 14.67, 1e-6);
    EXPECT_NEAR(desk.account->Customer.Prms, -30.56 + 14.67, 1e-6);
    int positionPushes = 0, accountPushes = 0;
    for (const auto& p : desk.pushes) {
        if (p.custId != desk.account->Customer.CustId) continue;
        positionPushes += p.code == TC::PushPositions;
        accountPushes += p.code == TC::LoadCustomer;
    }
    EXPECT_EQ(positionPushes, 4);
    EXPECT_EQ(accountPushes, 2);

    // Closing the buy books its interest into the balance and the closed trade.
    const QString buyId = buy.BillId;
    TCustBillItem close = OrderRequest(desk.account->Customer.CustId, QStringLiteral("EURUSD"), 0,
                                       QStringLiteral("CT"), 10);
    close.RefBillId = buyId;
    desk.engine.SubmitClose(*desk.account, close);
    const auto closed = desk.Closed();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_DOUBLE_EQ(closed[0].Prms, -30.56);
    EXPECT_DOUBLE_EQ(closed[0].Netpl, RoundTo(closed[0].MTMPL - 30.56, 2));
    EXPECT_EQ(closed[0].STATE, 1);
    EXPECT_DOUBLE_EQ(desk.account->Customer.Balance, RoundTo(balance + closed[0].MTMPL - 30.56, 2));
    TCustFund_Query query;
    TCustFunds funds;
    const QByteArray bytes = desk.engine.FundRecords(*desk.account, query);
    ASSERT_TRUE(funds.ReadFromBuf(bytes.constData(), bytes.size(), false, true));
    bool interestBooked = false;
    for (int i = 0; i < funds.Count(); ++i)
        interestBooked |= funds[i]->STYPE == u"PF" && funds[i]->AMOUNT == -30.56;
    EXPECT_TRUE(interestBooked);
}

TEST(SettlementTest, RolloverRunsOnceADayAtItsTimeWithTheWeekendOnWednesday) {
    // 2026-12-14 is a Monday.
    const std::int64_t monday = 20801;
    struct Night {
        int weekday;  // 0 Monday
        int nights;
    } week[] = {{0, 1}, {1, 1}, {2, 3}, {3, 1}, {4, 1}, {5, 0}, {6, 0}};
    for (const Night& n : week)
        EXPECT_EQ(TSettlement::RolloverNights(monday + n.weekday), n.nights) << n.weekday;

    Desk desk;
    desk.Tick(QStringLiteral("EURUSD"), 1.1000);
    desk.Open(QStringLiteral("EURUSD"), 1, 10);
    TCustBillItem& buy = *desk.account->Positions[0];
    desk.settlement.RolloverMinute = 17 * 60;
    const std::int64_t mondayNoon = monday * kDay + 12 * 3600;
    desk.settlement.Arm(mondayNoon);
    desk.settlement.OnClock(mondayNoon + 3600);
    EXPECT_EQ(buy.Prms, 0);
    desk.settlement.OnClock(mondayNoon + 5 * 3600);  // 17:00
    EXPECT_DOUBLE_EQ(buy.Prms, -7.64);
    desk.settlement.OnClock(mondayNoon + 6 * 3600);  // once a day
    EXPECT_DOUBLE_EQ(buy.Prms, -7.64);
    // Wednesday: Tuesday's night missed in between, then Wednesday's three.
    desk.settlement.OnClock(mondayNoon + 2 * kDay + 5 * 3600);
    EXPECT_DOUBLE_EQ(buy.Prms, RoundTo(-7.64 - 7.64 - 22.92, 2));

    // Started after the day's moment: nothing is made up for.
    Desk late;
    late.Tick(QStringLiteral("EURUSD"), 1.1000);
    late.Open(QStringLiteral("EURUSD"), 1, 10);
    late.settlement.Arm(mondayNoon + 6 * 3600);
    late.settlement.OnClock(mondayNoon + 7 * 3600);
    EXPECT_EQ(late.account->Positions[0]->Prms, 0);
}

// Rollovers that passed while the simulator was suspended, or the clock jumped, are made one
// by one with their own weekday's nights; a jump beyond the catching-up bound charges only
// the latest days, and a clock set back from far ahead goes on from its new day. A buy of
// 100,000 EURUSD pays 7.64 a night.
TEST(SettlementTest, MissedRolloversAreMadeUpDayByDayWithinABound) {
    const std::int64_t monday = 20801;  // 2026-12-14
    auto at = [&](std::int64_t day, int hour) { return (monday + day) * kDay + hour * 3600; };
    // Three years on, a Wednesday: the last 31 rollovers are four weeks (28 nights, 20
    // weekdays) and a Monday, Tuesday and Wednesday before them (5 nights).
    const std::int64_t later = 7 * 157 + 2;
    struct Case {
        const char* name;
        std::int64_t armed;
        std::vector<std::int64_t> clock;
        int nights;
        int rollovers;  // interest bookings on the position
    } cases[] = {
        {"on time", at(0, 12), {at(0, 17)}, 1, 1},
        {"twice on the same day", at(0, 12), {at(0, 17), at(0, 23)}, 1, 1},
        {"suspended Monday 16:00 to Thursday 18:00", at(0, 16), {at(3, 18)}, 6, 4},
        {"woken Wednesday before the day's moment", at(0, 16), {at(2, 10)}, 2, 2},
        {"Friday to Monday: no rollover on the weekend", at(4, 18), {at(7, 18)}, 1, 1},
        {"a jump of three years: the last 31 days", at(0, 16), {at(later, 18)}, 33, 23},
        {"set back from three years ahead", at(later, 16), {at(0, 18), at(1, 18)}, 1, 1},
        {"a jump back within the bound waits for the day", at(3, 18), {at(1, 18), at(4, 18)}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Desk desk;
        desk.Tick(QStringLiteral("EURUSD"), 1.1000);
        desk.Open(QStringLiteral("EURUSD"), 1, 10);
        ASSERT_EQ(desk.account->Positions.Count(), 1);
        TCustBillItem& buy = *desk.account->Positions[0];
        const QString custId = desk.account->Customer.CustId;
        auto fundCount = [&] {
            TCustFunds funds;
            const QByteArray bytes = desk.engine.FundRecords(*desk.account, TCustFund_Query{});
            EXPECT_TRUE(funds.ReadFromBuf(bytes.constData(), bytes.size(), false, true));
            return funds.Count();
        };
        const int fundsBefore = fundCount();
        desk.pushes.clear();
        desk.settlement.RolloverMinute = 17 * 60;
        desk.settlement.Arm(c.armed);
        int nights = 0;
        for (std::int64_t now : c.clock) nights += desk.settlement.OnClock(now);
        EXPECT_EQ(nights, c.nights);
        int bookings = 0;
        for (const auto& p : desk.pushes)
            bookings += p.custId == custId && p.code == TC::PushPositions;
        EXPECT_EQ(bookings, c.rollovers);
        EXPECT_DOUBLE_EQ(buy.Prms, RoundTo(-7.64 * c.nights, 2));
        // The interest waits in the position; its fund movement comes with the close.
        EXPECT_EQ(fundCount(), fundsBefore);
        TCustBillItem close =
            OrderRequest(custId, QStringLiteral("EURUSD"), 0, QStringLiteral("CT"), 10);
        close.RefBillId = buy.BillId;
        desk.engine.SubmitClose(*desk.account, close);
        TCustFunds funds;
        const QByteArray bytes = desk.engine.FundRecords(*desk.account, TCustFund_Query{});
        ASSERT_TRUE(funds.ReadFromBuf(bytes.constData(), bytes.size(), false, true));
        int interest = 0;
        for (int i = 0; i < funds.Count(); ++i)
            if (funds[i]->STYPE == u"PF") {
                ++interest;
                EXPECT_DOUBLE_EQ(funds[i]->AMOUNT, RoundTo(-7.64 * c.nights, 2));
            }
        EXPECT_EQ(interest, 1);
    }
}

}  // namespace
}  // namespace corvane
