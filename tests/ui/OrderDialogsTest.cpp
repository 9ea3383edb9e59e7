// The order dialogs without a server: quantity lists and their conversion back to quantity
// units, the price checks at the distance limits, the request records the dialogs build, the
// answers and refusals they show, and a dialog that is gone before its answer.

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include "Await.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/Log.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/OrderSellDlg.h"
#include "ui/dialogs/TradePendDlg.h"

namespace corvane {
namespace {

// The session's text for a request that could not reach a server; with no connection in these
// tests, every order that passes the dialog's own checks ends with this text, either on the
// failure page or in a recorded message box.
const QString kNetworkText = SessionText::kNetworkError;

// Collects the entry texts of a combo box in list order, so that a whole list can be compared with
// one EXPECT_EQ, including its order.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

using test::Child;

// Reads the dialog's state from the object name of the current page of its tab widget
// "PageControl1"; the tests compare it with names such as TabSheet1, tbsWaiting, tbsFailed and
// tbsOK.
QString Page(const QWidget* dialog) {
    return Child<QTabWidget>(dialog, "PageControl1")->currentWidget()->objectName();
}

// A click runs the button's handler before it returns, so the dialog's checks, red fields and page
// change can be read on the next line; only the answer of a sent request needs the event loop.
void Click(const QWidget* dialog, const char* button) {
    Child<QPushButton>(dialog, button)->click();
}

// Selects lots by their exact shown text. An entry the list does not offer gives findText -1 and
// the ASSERT fails, but in a void helper that only leaves the helper, so the calling test goes on
// with the old selection.
void ChooseLots(const QWidget* dialog, const char* list, const QString& lots) {
    QComboBox* box = Child<QComboBox>(dialog, list);
    const int index = box->findText(lots);
    ASSERT_GE(index, 0) << lots.toStdString();
    box->setCurrentIndex(index);
}

// Fetches a price or distance field by name as the custom spin edit, for its Value, SetText, IsRed
// and stepBy members.
TFloatSpinEdit* Spin(const QWidget* dialog, const char* name) {
    return Child<TFloatSpinEdit>(dialog, name);
}

// Encodes a trade result as raw bytes, as HandlePush takes them; status and message id are
// narrowed to quint16, which holds the values used here (5001, 5002, 30008, 39999).
QByteArray ReplyBytes(const QString& orderId, double price, int status, int messageId) {
    TTradeResult r;
    r.OrderId = orderId;
    r.Price = price;
    r.Status = static_cast<quint16>(status);
    r.MessageId = static_cast<quint16>(messageId);
    return r.Encode();
}

// ---- Quantity lists ----

TEST(LotList, ListsByCompanyListFactorAndMaximum) {
    // Each row: the company's list of unit counts separated by semicolons, the lot factor, a
    // maximum, and the entries expected. For "1;2;5" at 0.1 with maximum 3, the maximum comes
    // first as 0.3, then 0.1 and 0.2, and 0.5 is left out. An empty list gives the built-in counts
    // 1 to 100 times the factor, cut at the maximum; a maximum of 0 cuts nothing. Values of ten or
    // more show no decimals, large ones get thousands separators, and 5 x 0.05 = 0.25 shows as
    // 0.3.
    const struct {
        const char* qtyList;
        double factor;
        int maximum;
        QStringList expected;
    } cases[] = {
        {"1;2;5;10", 1, 7, {"7.0", "1.0", "2.0", "5.0"}},
        {"", 1, 7, {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0"}},
        {"", 1, 0, {"1.0", "2.0", "3.0", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0", "10", "15",
                    "20",  "25",  "30",  "35",  "40",  "50",  "60",  "70",  "80",  "90", "100"}},
        {"", 0.1, 0, {"0.1", "0.2", "0.3", "0.4", "0.5", "0.6", "0.7", "0.8", "0.9", "1.0", "1.5",
                      "2.0", "2.5", "3.0", "3.5", "4.0", "5.0", "6.0", "7.0", "8.0", "9.0", "10"}},
        {"1;2;5", 0.1, 3, {"0.3", "0.1", "0.2"}},
        {"", 0.1, 3, {"0.1", "0.2", "0.3"}},
        {"1;2;5", 0.05, 0, {"0.05", "0.1", "0.3"}},
        {"2;5", 1, 5, {"2.0", "5.0"}},  // the maximum is listed already
        {"1000;2000", 1, 0, {"1,000", "2,000"}},
    };
    // The failure message names all three inputs, so a broken row can be found among the nine.
    for (const auto& c : cases)
        EXPECT_EQ(LotList(QString::fromLatin1(c.qtyList), c.factor, c.maximum), c.expected)
            << c.qtyList << " factor " << c.factor << " max " << c.maximum;
}

// LotsToQty divides the shown lots by the factor: "0.6" at 0.2 gives 3 and "1,000" at 1 gives
// 1000. Empty text, letters, two points, a negative number, exponent notation, and a factor of
// zero or below all give 0. A number too large for int is capped at 2147483647.
TEST(LotList, ShownLotsConvertBackToQuantityUnits) {
    const struct {
        const char* shown;
        double factor;
        int units;
    } cases[] = {{"0.3", 0.1, 3},    {"0.6", 0.1, 6},
                 {"0.7", 0.1, 7},    {"1.5", 0.1, 15},
                 {"0.6", 0.2, 3},    {"10", 0.1, 100},
                 {"1,000", 1, 1000}, {"0.05", 0.05, 1},
                 {"", 0.1, 0},       {"abc", 0.1, 0},
                 {"1.2.3", 0.1, 0},  {"-1", 0.1, 0},
                 {"0.5", 0, 0},      {"0.5", -0.1, 0},
                 {"1e3", 1, 0},      {"99999999999999999", 0.1, 2147483647}};
    // Each row is checked by itself, and the message shows the text and the factor.
    for (const auto& c : cases)
        EXPECT_EQ(LotsToQty(QString::fromLatin1(c.shown), c.factor), c.units)
            << c.shown << " / " << c.factor;
    // Every entry of the built-in list comes back as its own number of units.
    // (At other factors the rounding of the shown text itself can lose a unit: 35 x 0.3 is
    // shown as 11.)
    for (const double factor : {0.1, 0.2, 1.0, 2.0}) {
        // With an empty company list and no maximum this is the 22-entry built-in list, scaled by
        // the factor. The units array holds the same counts in the same order, so entry i must
        // convert back to units[i].
        const QStringList shown = LotList(QString(), factor, 0);
        const int units[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                             20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};
        for (int i = 0; i < shown.size(); ++i)
            EXPECT_EQ(LotsToQty(shown[i], factor), units[i]) << shown[i].toStdString();
    }
    // LotsToAmount multiplies lots by the contract amount: 0.3 x 100000 = 30000. The hundredth in
    // 0.29 is kept (29000) instead of being rounded to a list step, and text that is not a number
    // gives 0.
    EXPECT_EQ(LotsToAmount(QStringLiteral("0.3"), 100000), 30000);
    EXPECT_EQ(LotsToAmount(QStringLiteral("0.29"), 100000), 29000);
    EXPECT_EQ(LotsToAmount(QStringLiteral("x"), 100000), 0);
}

// ---- Dialogs on a data module without a server ----

class OrderDialogTest : public ::testing::Test {
protected:
    // Each test gets a data module without a server: one tradable product with a four-digit price,
    // a second product that is closed, and an account that may trade. The dialogs read their
    // limits, prices and default lots from these values.
    void SetUp() override {
        TAppDM& dm = fixture.Make();
        TProductItem* p = dm.Products().AddItem();
        p->Symbol = QStringLiteral("EURUSD");
        p->sName = QStringLiteral("N");
        p->Digit = 4;
        p->dUnit = 0.0001;
        // The contract amount: one full lot is 100000 here, which is why the dialog shows 100000
        // beside the default 1.0 lots.
        p->DAmount = 100000;
        p->State = 1;
        // Distances are counted in pips of dUnit 0.0001: a stop at least 30 pips (0.0030), a
        // take-profit at least 20 pips (0.0020), and pending prices at least 20 pips (0.0020) away
        // from the market, as the price-check tests trace.
        p->StopPips = 30;
        p->LimitPips = 20;
        p->HangPips = 20;
        // A spread of three pips. Sells open at the bid 1.3000 and buys at the ask 1.3003, so the
        // buy cases in the tests below come out three pips apart from the sell cases.
        p->Bid = 1.3000;
        p->Ask = 1.3003;
        p->Rate = 1;
        // With leverage 100, used margin is amount / 100 x 1.3; one lot (100000) needs 1300.
        p->MRate = 1.3;
        p->itype = 1;
        TProductItem* closed = dm.Products().AddItem();
        closed->Symbol = QStringLiteral("COPPER");
        closed->sName = QStringLiteral("Copper");
        // State 0 takes the product off the new-order window's list, and for bills of this product
        // the close and modify windows show why they cannot act.
        closed->State = 0;
        TCustomerItem& c = dm.Customer();
        c.CustId = QStringLiteral("80001001");
        c.UnitSize = 10000;  // lot factor 0.1
        // Ten units at lot factor 0.1 give the preselected "1.0".
        c.DefaultQty = 10;
        c.Leverage = 100;
        c.bCanTrade = 1;
    }
    TAppDM& dm() { return *fixture.dm; }
    // Dereferences the result of the lookup without a check. EURUSD is added in SetUp, so the
    // lookup finds it in every test of this fixture.
    TProductItem& product() { return *dm().Products().ItemBySymbol(u"EURUSD"); }
    // Appends a bill to the given list (positions or pending orders) for this account and EURUSD.
    // Amounts follow from unit counts at 10000 units each: qty 5 with closeQty 2 gives Amount
    // 50000 and CloseAmount 20000, leaving 3 units to close. side 0 is a sell and 1 a buy; the
    // tests pass state 1 for positions and 2 for pending orders.
    TCustBillItem& AddBill(TCustBills& list, const QString& id, int side, const char* stype,
                           int qty, int closeQty, double open, int state) {
        TCustBillItem* b = list.AddItem();
        b->BillId = id;
        b->CustId = QStringLiteral("80001001");
        b->Symbol = QStringLiteral("EURUSD");
        b->itype = side;
        b->stype = QString::fromLatin1(stype);
        b->Qty = qty;
        b->CloseQty = closeQty;
        b->UnitSize = 10000;
        b->Amount = qty * 10000;
        b->CloseAmount = closeQty * 10000;
        b->dUnit = 0.0001;
        b->OpenPrice = open;
        b->Leverage = 100;
        b->State = state;
        return *b;
    }
    // The fixture owns the data module; dm() dereferences it, so only call dm() after SetUp has
    // run Make.
    test::TDataModuleFixture fixture;
};

TEST_F(OrderDialogTest, NewOrderWindowOffersTradableProductsAndTheAccountsLots) {
    // A dialog without a parent on the stack; its constructor already fills the lists from the
    // product and account data, before any Prepare call.
    TfrmOrderNewDlg dialog(nullptr, dm());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("订单"));
    // Only EURUSD is offered, because COPPER has State 0.
    EXPECT_EQ(dialog.Symbols(), QStringList{"EURUSD"});
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbPro")), QStringList{"N"});
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbType")), (QStringList{"市价订单", "委托交易"}));
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbBS2")),
              (QStringList{"卖出限价", "卖出止损", "买入限价", "买入止损"}));
    QComboBox* qty = Child<QComboBox>(&dialog, "cmbQty");
    // The company list is empty, so the market list is the built-in list at factor 0.1 with no
    // maximum.
    EXPECT_EQ(Items(qty), LotList(QString(), 0.1, 0));
    EXPECT_EQ(qty->currentText(), QStringLiteral("1.0"));  // DefaultQty 10 x 0.1
    // The pending page's lots list starts on the same entry as the market page's list.
    EXPECT_EQ(Child<QComboBox>(&dialog, "cmbQty2")->currentIndex(), qty->currentIndex());

    // PrepareMarket switches to the market page and writes the bid and ask with the product's four
    // digits into the caption.
    dialog.PrepareMarket(QStringLiteral("EURUSD"));
    EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));
    EXPECT_EQ(Child<QLabel>(&dialog, "lblTickCaption")->text(), QStringLiteral(" 1.3000 / 1.3003"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtAmount")->text(), QStringLiteral("100000"));
    ChooseLots(&dialog, "cmbQty", QStringLiteral("0.3"));
    // The amount follows the chosen lots: 0.3 x 100000 = 30000.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtAmount")->text(), QStringLiteral("30000"));
    // The stop field starts at the minimum distance, 30 pips = 0.0030. Its maximum, 0.06, is 20
    // times that minimum. It stays disabled until its box is ticked.
    EXPECT_EQ(Spin(&dialog, "edtStop")->Value(), 0.003);
    EXPECT_EQ(Spin(&dialog, "edtStop")->MaxValue(), 0.06);
    EXPECT_FALSE(Spin(&dialog, "edtStop")->isEnabled());
    // Both hints show the minimum distance with four digits: 30 pips for the stop and 20 for the
    // take-profit.
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopHint")->text(),
              QStringLiteral("偏移当前价格 0.0030"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtLimitHint")->text(),
              QStringLiteral("偏移当前价格 0.0020"));
    // A product that is not open for trading is not offered.
    dialog.SelectSymbol(QStringLiteral("COPPER"));
    // Asking for a closed product leaves the current product as it was.
    EXPECT_EQ(dialog.ProductSymbol(), QStringLiteral("EURUSD"));
}

TEST_F(OrderDialogTest, PriceCaptionFollowsEveryTickOnceTheFeedRuns) {
    dm().Ticks().SetActive(true);  // no address: delivers without a connection
    TfrmOrderNewDlg dialog(nullptr, dm());
    dialog.PrepareMarket(QStringLiteral("EURUSD"));
    // The product's prices are changed directly. The caption only shows them once a tick arrives.
    product().Bid = 1.3012;
    product().Ask = 1.3015;
    TTickRecord tick{};
    tick.SetSymbol(QStringLiteral("GBPUSD"));  // any symbol refreshes the caption
    // The tick is delivered only after the dialog reports itself registered with the feed, waiting
    // up to 5000 ms, so that the caption check below rests on a tick the dialog did receive.
    ASSERT_TRUE(test::WaitFor([&] { return dialog.Registered(); }, 5000));
    dm().Ticks().DoUpdateTick(tick, false, QStringLiteral("GBPUSD"));
    EXPECT_EQ(Child<QLabel>(&dialog, "lblTickCaption")->text(), QStringLiteral(" 1.3012 / 1.3015"));
    // Pending hint follows the product's ticks.
    dialog.PreparePending(QStringLiteral("EURUSD"), true);
    product().Bid = 1.3100;
    tick.SetSymbol(QStringLiteral("EURUSD"));
    dm().Ticks().DoUpdateTick(tick, false, QStringLiteral("EURUSD"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopLimitHint")->text(), QStringLiteral("<= 1.3080"));
}

// A price check either refuses (the field turns red, the page stays) or lets the request go
// out; without a connection the session then reports its network text on the failure page.
TEST_F(OrderDialogTest, MarketStopAndLimitAreCheckedAtTheMinimumDistance) {
    // Each distance pair sits at the minimum (30 pips for a stop, 20 for a take-profit) and one
    // pip below it, on both the sell and the buy button. Exactly the minimum passes and one pip
    // less is refused.
    const struct {
        const char* button;  // sell or buy
        bool stop;           // stop-loss (else take-profit)
        double distance;
        bool accepted;
    } cases[] = {
        {"AdvGlowButton1", true, 0.0030, true},  {"AdvGlowButton1", true, 0.0029, false},
        {"AdvGlowButton2", true, 0.0030, true},  {"AdvGlowButton2", true, 0.0029, false},
        {"AdvGlowButton1", false, 0.0020, true}, {"AdvGlowButton1", false, 0.0019, false},
        {"AdvGlowButton2", false, 0.0020, true}, {"AdvGlowButton2", false, 0.0019, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.button << " stop " << c.stop << " " << c.distance);
        TfrmOrderNewDlg dialog(nullptr, dm());
        dialog.PrepareMarket(QStringLiteral("EURUSD"));
        // Ticking the box enables the field; without the tick the distance is not checked or sent.
        Child<QAbstractButton>(&dialog, c.stop ? "chbStop" : "chbLimit")->setChecked(true);
        TFloatSpinEdit* field = Spin(&dialog, c.stop ? "edtStop" : "edtLimit");
        field->SetValue(c.distance);
        Click(&dialog, c.button);
        // A refused distance turns its field red and nothing is sent; an accepted one leaves the
        // field as it was.
        EXPECT_EQ(field->IsRed(), !c.accepted);
        // Sent: the session's failure without a server comes with the event loop.
        if (c.accepted)
            test::RunUntil([&] { return Page(&dialog) != QLatin1String("tbsWaiting"); });
        EXPECT_EQ(Page(&dialog),
                  c.accepted ? QStringLiteral("tbsFailed") : QStringLiteral("TabSheet1"));
        if (c.accepted) {
            EXPECT_EQ(Child<QLabel>(&dialog, "Label27")->text(), kNetworkText);
            Click(&dialog, "AdvGlowButton8");  // back to the market page
            EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));
        }
    }
}

// Typed distances at the far end: 20 x the minimum is the largest accepted, one step more is
// refused; a distance that puts the price at or below zero is refused; a ticked box with an
// empty field says so. Refusals leave the window on its page with the field red and a note.
TEST_F(OrderDialogTest, MarketStopAndLimitAreCheckedAtTheMaximumAndAboveZero) {
    // The range note takes the minimum and maximum distances; the maximum is 20 times the minimum,
    // 0.0600 for a stop and 0.0400 for a take-profit.
    const QString range = QStringLiteral("距离须在 %1 与 %2 之间。");
    const QString zero = QStringLiteral("由此得出的价格须大于零。");
    // A buy stop lies below the ask and a sell stop above the bid. With bid 0.0040 and ask 0.0043,
    // a buy stop of 0.0042 gives 0.0001 and 0.0043 gives zero, which is refused. A sell limit lies
    // below the bid: 0.0040 - 0.0039 = 0.0001, while 0.0040 reaches zero.
    const struct {
        const char* button;  // sell or buy
        bool stop;           // stop-loss (else take-profit)
        double bid;          // the market (ask = bid + 3 pips)
        const char* typed;
        QString note;  // empty: accepted
    } cases[] = {
        {"AdvGlowButton2", true, 1.3000, "0.0600", {}},  // buy stop 1.2403
        {"AdvGlowButton2", true, 1.3000, "0.0601", range.arg("0.0030", "0.0600")},
        {"AdvGlowButton1", true, 1.3000, "0.0600", {}},  // sell stop 1.3600
        {"AdvGlowButton1", true, 1.3000, "0.0601", range.arg("0.0030", "0.0600")},
        {"AdvGlowButton2", false, 1.3000, "0.0400", {}},
        {"AdvGlowButton2", false, 1.3000, "0.0401", range.arg("0.0020", "0.0400")},
        {"AdvGlowButton1", false, 1.3000, "0.0400", {}},
        {"AdvGlowButton1", false, 1.3000, "0.0401", range.arg("0.0020", "0.0400")},
        {"AdvGlowButton2", true, 0.0040, "0.0042", {}},  // buy stop at 0.0001
        {"AdvGlowButton2", true, 0.0040, "0.0043", zero},
        {"AdvGlowButton1", false, 0.0040, "0.0039", {}},  // sell limit at 0.0001
        {"AdvGlowButton1", false, 0.0040, "0.0040", zero},
        {"AdvGlowButton2", true, 1.3000, "", QStringLiteral("已勾选止损，请填写止损距离。")},
        {"AdvGlowButton1", false, 1.3000, "", QStringLiteral("已勾选止盈，请填写止盈距离。")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.button << " stop " << c.stop << " " << c.bid << " '" << c.typed << "'");
        // The prices are set before the dialog is built, so PrepareMarket and the checks use this
        // row's market.
        product().Bid = c.bid;
        product().Ask = c.bid + 0.0003;
        TfrmOrderNewDlg dialog(nullptr, dm());
        dialog.PrepareMarket(QStringLiteral("EURUSD"));
        Child<QAbstractButton>(&dialog, c.stop ? "chbStop" : "chbLimit")->setChecked(true);
        TFloatSpinEdit* field = Spin(&dialog, c.stop ? "edtStop" : "edtLimit");
        // SetText puts the raw text in the field, so an empty field can be tested; SetValue could
        // not produce one.
        field->SetText(QLatin1String(c.typed));
        Click(&dialog, c.button);
        const bool accepted = c.note.isEmpty();
        EXPECT_EQ(field->IsRed(), !accepted);
        if (accepted) test::RunUntil([&] { return Page(&dialog) != QLatin1String("tbsWaiting"); });
        EXPECT_EQ(Page(&dialog),
                  accepted ? QStringLiteral("tbsFailed") : QStringLiteral("TabSheet1"));
        // The note below the market page carries the refusal and is hidden when the request goes
        // out, so its text and its visibility are checked together.
        QLabel* note = Child<QLabel>(&dialog, "lblMarketNote");
        EXPECT_EQ(note->text(), c.note);
        EXPECT_EQ(note->isVisibleTo(&dialog), !accepted);
        if (accepted) {
            // The order record is filled only when the request goes out, so an accepted row must
            // have a positive stop or take-profit price in it.
            const TCustBillItem& o = dialog.Order();
            EXPECT_GT(c.stop ? o.Stop : o.Limit, 0);
        }
    }
}

// The spin arrows stop at zero, also where no minimum is set.
TEST_F(OrderDialogTest, SpinArrowsStopAtZero) {
    // A field that is not in any dialog, with four decimals and a one-pip step.
    TFloatSpinEdit field;
    field.SetPrecision(4);
    field.SetIncrement(0.0001);
    field.SetValue(0.0001);
    // One step down from 0.0001 reaches 0, and five more steps stay at 0; no minimum is set.
    field.stepBy(-1);
    EXPECT_EQ(field.Value(), 0);
    field.stepBy(-5);
    EXPECT_EQ(field.Value(), 0);
    // Once a minimum is set, a step below it is held at the minimum, 0.0030.
    field.SetMinValue(0.0030);
    field.SetValue(0.0030);
    field.stepBy(-1);
    EXPECT_DOUBLE_EQ(field.Value(), 0.0030);
}

// The limits with bid 1.3000, ask 1.3003 and 20 pips: a sell stop at most 1.3000 - 0.0020 =
// 1.2980, a sell limit at least 1.3020, a buy stop at least 1.3003 + 0.0020 = 1.3023, and a buy
// limit at most 1.2983. One pip past a limit, an empty price and a price of 0 are refused.
TEST_F(OrderDialogTest, PendingPricesAreCheckedAgainstTheMarketDistance) {
    // Bid 1.3000, Ask 1.3003, HangPips 20.
    const struct {
        int kind;
        const char* hint;
        const char* price;
        bool accepted;
    } cases[] = {
        {TfrmOrderNewDlg::SellStop, "<= 1.2980", "1.2980", true},
        {TfrmOrderNewDlg::SellStop, "<= 1.2980", "1.2990", false},
        {TfrmOrderNewDlg::SellLimit, ">= 1.3020", "1.3020", true},
        {TfrmOrderNewDlg::SellLimit, ">= 1.3020", "1.3019", false},
        {TfrmOrderNewDlg::BuyStop, ">= 1.3023", "1.3023", true},
        {TfrmOrderNewDlg::BuyStop, ">= 1.3023", "1.3022", false},
        {TfrmOrderNewDlg::BuyLimit, "<= 1.2983", "1.2983", true},
        {TfrmOrderNewDlg::BuyLimit, "<= 1.2983", "1.2984", false},
        {TfrmOrderNewDlg::BuyLimit, "<= 1.2983", "", false},  // empty price
        {TfrmOrderNewDlg::BuyLimit, "<= 1.2983", "0", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.price);
        TfrmOrderNewDlg dialog(nullptr, dm());
        dialog.PreparePending(QStringLiteral("EURUSD"), true);
        EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet2"));
        // Opened with true, the pending page starts on a sell stop; the row's kind is chosen after
        // that.
        EXPECT_EQ(Child<QComboBox>(&dialog, "cmbBS2")->currentIndex(), TfrmOrderNewDlg::SellStop);
        Child<QComboBox>(&dialog, "cmbBS2")->setCurrentIndex(c.kind);
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopLimitHint")->text(), QLatin1String(c.hint));
        TFloatSpinEdit* price = Spin(&dialog, "edtStopLimit");
        // Each kind starts at its own limit price.
        EXPECT_EQ(price->text(), QString::fromLatin1(c.hint).mid(3));
        price->SetText(QString::fromLatin1(c.price));
        // AdvGlowButton4 sends from the pending page; a refusal keeps TabSheet2 and an accepted
        // price ends on the failure page.
        Click(&dialog, "AdvGlowButton4");
        EXPECT_EQ(price->IsRed(), !c.accepted);
        if (c.accepted)
            test::RunUntil([&] { return Page(&dialog) != QLatin1String("tbsWaiting"); });
        EXPECT_EQ(Page(&dialog),
                  c.accepted ? QStringLiteral("tbsFailed") : QStringLiteral("TabSheet2"));
    }
}

// Each row gives the inputs and the order record expected. A sell of 1.0 lots opens at the bid
// 1.3000 with qty 10 and amount 100000, and its 30-pip stop sits above: 1.3030. A buy of 1.5 lots
// opens at the ask 1.3003, with the stop 40 pips below (1.2963) and the limit 30 pips above
// (1.3033). A pending order opens at the typed price with state 2 and type EL or ES, and records
// the market price of its side.
TEST_F(OrderDialogTest, NewOrderRequestRecords) {
    const struct {
        const char* name;
        bool pending;
        const char* button;
        int kind;
        const char* lots;
        double stopDistance, limitDistance;  // 0: box not checked
        const char* price;
        int itype;
        const char* stype;
        int qty, amount;
        double open, stop, limit, sidePrice;
        int state;
    } cases[] = {
        {"sell with stop", false, "AdvGlowButton1", 0, "1.0", 0.0030, 0, "", 0, "MO", 10, 100000,
         1.3000, 1.3030, 0, 0, 1},
        {"buy with limit", false, "AdvGlowButton2", 0, "0.7", 0, 0.0050, "", 1, "MO", 7, 70000,
         1.3003, 0, 1.3053, 0, 1},
        {"buy with both", false, "AdvGlowButton2", 0, "1.5", 0.0040, 0.0030, "", 1, "MO", 15,
         150000, 1.3003, 1.2963, 1.3033, 0, 1},
        {"sell limit", true, "AdvGlowButton4", TfrmOrderNewDlg::SellLimit, "0.3", 0, 0, "1.3100", 0,
         "EL", 3, 30000, 1.3100, 0, 0, 1.3000, 2},
        {"buy stop", true, "AdvGlowButton4", TfrmOrderNewDlg::BuyStop, "2.0", 0, 0, "1.3050", 1,
         "ES", 20, 200000, 1.3050, 0, 0, 1.3003, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmOrderNewDlg dialog(nullptr, dm());
        if (c.pending) {
            // The pending window is opened with false here, and the kind is set by index straight
            // after.
            dialog.PreparePending(QStringLiteral("EURUSD"), false);
            Child<QComboBox>(&dialog, "cmbBS2")->setCurrentIndex(c.kind);
            Spin(&dialog, "edtStopLimit")->SetText(QString::fromLatin1(c.price));
        } else {
            dialog.PrepareMarket(QStringLiteral("EURUSD"));
            // Both boxes are set from the row, so a box ticked by a previous dialog cannot leak
            // into it; a distance of 0 means the box is left clear.
            Child<QAbstractButton>(&dialog, "chbStop")->setChecked(c.stopDistance != 0);
            Child<QAbstractButton>(&dialog, "chbLimit")->setChecked(c.limitDistance != 0);
            if (c.stopDistance != 0) Spin(&dialog, "edtStop")->SetValue(c.stopDistance);
            if (c.limitDistance != 0) Spin(&dialog, "edtLimit")->SetValue(c.limitDistance);
        }
        ChooseLots(&dialog, c.pending ? "cmbQty2" : "cmbQty", QString::fromLatin1(c.lots));
        Click(&dialog, c.button);
        // Without a server the order cannot leave: the failed page.
        ASSERT_TRUE(test::RunUntil([&] { return Page(&dialog) == QLatin1String("tbsFailed"); }));
        const TCustBillItem& o = dialog.Order();
        EXPECT_EQ(o.Symbol, QStringLiteral("EURUSD"));
        EXPECT_EQ(o.CustId, QStringLiteral("80001001"));
        EXPECT_EQ(o.itype, c.itype);
        EXPECT_EQ(o.stype, QLatin1String(c.stype));
        EXPECT_EQ(o.dUnit, 0.0001);
        EXPECT_EQ(o.UnitSize, 10000);
        EXPECT_EQ(o.Leverage, 100);
        EXPECT_EQ(o.Qty, c.qty);
        EXPECT_EQ(o.Amount, c.amount);
        EXPECT_DOUBLE_EQ(o.OpenPrice, c.open);
        EXPECT_DOUBLE_EQ(o.Stop, c.stop);
        EXPECT_DOUBLE_EQ(o.Limit, c.limit);
        if (c.pending) {
            EXPECT_DOUBLE_EQ(o.Price, c.sidePrice);
        } else {
            // A market order records the price of the other side as its close price: a sell (itype
            // 0) gets the ask 1.3003, and a buy gets the bid 1.3000.
            EXPECT_DOUBLE_EQ(o.ClosePrice, c.itype == 0 ? 1.3003 : 1.3000);
        }
        // The pip value is the amount times 0.0001: 100000 gives 10.
        EXPECT_DOUBLE_EQ(o.PipValue, c.amount * 0.0001);
        // The margin for 150000 is 150000 / 100 x 1.3 = 1950.
        EXPECT_DOUBLE_EQ(o.usedMrg, c.amount / 100.0 * 1.3);
        EXPECT_EQ(o.State, c.state);
    }
}

// A stop of 0.0010 is under the 0.0030 minimum, so the first click is refused. Clearing the box
// makes the second click ignore the field: the red is gone and the request carries no stop.
TEST_F(OrderDialogTest, UncheckingTheStopAfterARefusalSendsNoStop) {
    TfrmOrderNewDlg dialog(nullptr, dm());
    dialog.PrepareMarket(QStringLiteral("EURUSD"));
    auto* stop = Child<QAbstractButton>(&dialog, "chbStop");
    stop->setChecked(true);
    Spin(&dialog, "edtStop")->SetValue(0.0010);
    Click(&dialog, "AdvGlowButton1");
    EXPECT_TRUE(Spin(&dialog, "edtStop")->IsRed());
    stop->setChecked(false);
    Click(&dialog, "AdvGlowButton1");
    EXPECT_FALSE(Spin(&dialog, "edtStop")->IsRed());
    EXPECT_EQ(dialog.Order().Stop, 0);
    EXPECT_TRUE(test::RunUntil([&] { return Page(&dialog) == QLatin1String("tbsFailed"); }));
}

TEST_F(OrderDialogTest, LotsThatGiveNoQuantityAreMarkedAndNothingIsSent) {
    // With lot factor 0, LotsToQty gives 0 for every entry, so the dialog has no quantity to send.
    dm().Customer().UnitSize = 0;  // no lot factor: no entry converts to units
    TfrmOrderNewDlg dialog(nullptr, dm());
    dialog.PrepareMarket(QStringLiteral("EURUSD"));
    Click(&dialog, "AdvGlowButton2");
    EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));
    // The lots label turns red and the list gets a tooltip; no order record is built and the page
    // stays.
    EXPECT_TRUE(test::IsRed(Child<QLabel>(&dialog, "Label3")));
    EXPECT_FALSE(Child<QComboBox>(&dialog, "cmbQty")->toolTip().isEmpty());
    EXPECT_TRUE(dialog.Order().Symbol.isEmpty());
}

// The keys of the order window: lots typed into the list (digits) count when the list offers
// them, Enter sends from the page's own button (the side the window was opened for), lots the
// list does not offer are marked and send nothing, and Escape closes the window.
TEST_F(OrderDialogTest, EnterSendsTypedLotsAndEscapeCloses) {
    // Typed "1.5" at factor 0.1 sends 15 units. A window opened for a sell sends a sell on Enter.
    // "1.55" is not an entry of the list, so Enter only marks the lots label.
    const struct {
        const char* name;
        bool pending;
        bool sell;  // the market window was opened for a sell
        const char* typed;
        int qty;    // 0: nothing is sent
        int itype;  // 0 sell, 1 buy
    } cases[] = {
        {"market, opened without a side", false, false, "1.5", 15, 1},
        {"market, opened for a sell", false, true, "0.3", 3, 0},
        {"pending sell limit", true, false, "2.0", 20, 0},
        {"lots the list does not offer", false, false, "1.55", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmOrderNewDlg dialog(nullptr, dm());
        if (c.pending) {
            dialog.PreparePending(QStringLiteral("EURUSD"), false);
            Spin(&dialog, "edtStopLimit")->SetText(QStringLiteral("1.3100"));
        } else {
            dialog.PrepareMarket(QStringLiteral("EURUSD"), c.sell);
        }
        dialog.show();
        QComboBox* lots = Child<QComboBox>(&dialog, c.pending ? "cmbQty2" : "cmbQty");
        // Clearing the edit first makes the typed digits replace the preselected "1.0" instead of
        // adding to it.
        lots->lineEdit()->clear();
        QTest::keyClicks(lots, QLatin1String(c.typed));
        EXPECT_EQ(lots->currentText(), QLatin1String(c.typed));
        QTest::keyClick(lots, Qt::Key_Return);
        if (c.qty == 0) {
            EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));
            EXPECT_TRUE(test::IsRed(Child<QLabel>(&dialog, "Label3")));
            EXPECT_TRUE(dialog.Order().Symbol.isEmpty());
            continue;
        }
        // Without a server the order cannot leave: the failed page, whose Enter is its OK.
        ASSERT_TRUE(test::RunUntil([&] { return Page(&dialog) == QLatin1String("tbsFailed"); }));
        EXPECT_EQ(dialog.Order().Qty, c.qty);
        EXPECT_EQ(dialog.Order().itype, c.itype);
        // Enter on the failure page's OK button goes back to the page the order came from.
        QTest::keyClick(Child<QPushButton>(&dialog, "AdvGlowButton8"), Qt::Key_Return);
        EXPECT_EQ(Page(&dialog), QLatin1String(c.pending ? "TabSheet2" : "TabSheet1"));
    }
    // Escape on the lots list closes the whole window as rejected, and no order record is built.
    TfrmOrderNewDlg dialog(nullptr, dm());
    dialog.PrepareMarket(QStringLiteral("EURUSD"));
    dialog.show();
    QTest::keyClick(Child<QComboBox>(&dialog, "cmbQty"), Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.Order().Symbol.isEmpty());
}

// Tab visits the inputs of the page on show in reading order (row by row, left to right),
// past the read-only amounts and hints, and comes round again.
TEST_F(OrderDialogTest, TabVisitsTheInputsInReadingOrder) {
    // The expected focus chain for each page, ending on cmbPro again to show that Tab wraps round.
    const struct {
        const char* name;
        bool pending;
        std::vector<const char*> order;
    } cases[] = {
        {"market",
         false,
         {"cmbPro", "cmbType", "cmbQty", "chbStop", "edtStop", "chbLimit", "AdvGlowButton1",
          "AdvGlowButton2", "AdvGlowButton3", "cmbPro"}},
        {"pending",
         true,
         {"cmbPro", "cmbType", "cmbQty2", "cmbBS2", "edtStopLimit", "AdvGlowButton4",
          "AdvGlowButton5", "cmbPro"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmOrderNewDlg dialog(nullptr, dm());
        if (c.pending)
            dialog.PreparePending(QStringLiteral("EURUSD"), false);
        else
            dialog.PrepareMarket(QStringLiteral("EURUSD"));
        // With the stop box ticked, edtStop is enabled and joins the chain. edtLimit stays out
        // because its box is clear, which is why the market order goes from chbLimit straight to
        // the buttons.
        Child<QAbstractButton>(&dialog, "chbStop")->setChecked(true);
        dialog.show();
        dialog.activateWindow();
        // Key events go to the focused widget only once the window is active; without this wait
        // the Tab presses could be lost.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
        Child<QWidget>(&dialog, "cmbPro")->setFocus(Qt::TabFocusReason);
        std::vector<std::string> visited{"cmbPro"};
        // Tab is pressed one time fewer than the list is long, since the first entry is where
        // focus starts.
        for (std::size_t i = 1; i < c.order.size(); ++i) {
            QTest::keyClick(dialog.focusWidget(), Qt::Key_Tab);
            QWidget* at = dialog.focusWidget();
            visited.push_back(at ? at->objectName().toStdString() : std::string());
        }
        EXPECT_EQ(visited, std::vector<std::string>(c.order.begin(), c.order.end()));
    }
}

// Status 5001 is a success and shows the order on tbsOK. Status 5002 is a refusal whose message id
// picks the account's resource text, and an id with no text falls back to the session's generic
// trade error. The success text rounds the reply price 1.30026 to the product's four digits:
// 1.3003.
TEST_F(OrderDialogTest, AnswersShowTheOutcomeOrTheRefusalText) {
    TSYSResources& texts = dm().SYSResources();
    // Registers the text for message id 30008, so the refusal row can expect it word for word.
    texts.SetResByNo(QString(), 30008, true,
                     QStringLiteral("Not enough margin; the trade failed."));
    const struct {
        const char* name;
        int status;
        int messageId;
        const char* page;
        const char* label;
        QString text;
    } cases[] = {
        {"done", 5001, 0, "tbsOK", "Label26",
         QStringLiteral("市价订单 #12345 \n买入 1.00 N \n于价位: 1.3003 成功")},
        {"margin", 5002, 30008, "tbsFailed", "Label27",
         QStringLiteral("Not enough margin; the trade failed.")},
        {"unknown id", 5002, 39999, "tbsFailed", "Label27", SessionText::kTradeError},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TfrmOrderNewDlg dialog(nullptr, dm());
        dialog.PrepareMarket(QStringLiteral("EURUSD"));
        Click(&dialog, "AdvGlowButton2");  // buy 1 lot; builds the request
        dialog.DoOrderReply(TTradeResult{QStringLiteral("12345"), 1.30026,
                                         static_cast<quint16>(c.status),
                                         static_cast<quint16>(c.messageId)});
        EXPECT_EQ(Page(&dialog), QLatin1String(c.page));
        EXPECT_EQ(Child<QLabel>(&dialog, c.label)->text(), c.text);
    }
    // A pending order's answer names its kind.
    TfrmOrderNewDlg dialog(nullptr, dm());
    // A pending window opened on the default sell stop; its price starts at the 1.2980 limit, and
    // the answer below names that kind.
    dialog.PreparePending(QStringLiteral("EURUSD"), true);
    Click(&dialog, "AdvGlowButton4");
    dialog.DoOrderReply(TTradeResult{QStringLiteral("D7"), 1.298, 5001, 0});
    EXPECT_EQ(Child<QLabel>(&dialog, "Label26")->text(),
              QStringLiteral("委托订单 #D7 \n卖出止损 1.00 N \n于价位: 1.2980 成功"));
}

TEST_F(OrderDialogTest, AClosedDialogIsNeverTouchedByALateAnswer) {
    // The same encoded success answer is pushed twice below, each time when no window is waiting
    // for it.
    const QByteArray reply = ReplyBytes(QStringLiteral("1"), 1.3, 5001, 0);
    {
        // Closed but still alive: an answer for it is no longer its own.
        TfrmOrderNewDlg dialog(nullptr, dm());
        dialog.PrepareMarket(QStringLiteral("EURUSD"));
        Click(&dialog, "AdvGlowButton2");
        ASSERT_TRUE(test::RunUntil([&] { return Page(&dialog) == QLatin1String("tbsFailed"); }));
        Click(&dialog, "AdvGlowButton8");
        // The dialog is rejected but still exists; from then on it must turn down any answer.
        dialog.reject();
        // TakeOrderReply refuses the answer for a closed dialog, and a pushed answer of type 5302
        // leaves its page and success label untouched.
        EXPECT_FALSE(dialog.TakeOrderReply(1, TTradeResult{QStringLiteral("1"), 1.3, 5001, 0}));
        dm().Trading().HandlePush(5302, reply.constData(), reply.size());
        EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));
        EXPECT_TRUE(Child<QLabel>(&dialog, "Label26")->text().isEmpty());
    }
    // Freed windows: the answers go nowhere and nothing breaks.
    {
        // The window is freed at the end of this scope, while it still holds a prepared order.
        auto dialog = std::make_unique<TfrmOrderNewDlg>(nullptr, dm());
        dialog->PrepareMarket(QStringLiteral("EURUSD"));
    }
    // A position the close window below can open; PrepareClose fails for a bill that is not
    // listed.
    AddBill(dm().Positions(), QStringLiteral("B1"), 1, "MO", 5, 0, 1.29, 1);
    {
        auto dialog = std::make_unique<TfrmOrderSellDlg>(nullptr, dm());
        ASSERT_TRUE(dialog->PrepareClose(QStringLiteral("B1")));
    }
    // An answer of type 5305 arrives after both windows are gone. The session counts answers that
    // found no window, at least two by now, instead of passing them on.
    dm().Trading().HandlePush(5305, reply.constData(), reply.size());
    EXPECT_GE(dm().Trading().StrayReplies(), 2);
}

// ---- Close and modify a position ----

TEST_F(OrderDialogTest, CloseOffersTheRemainingLotsAndBuildsTheCloseRequest) {
    // A buy of 5 units with 2 already closed leaves 3 units, so the list offers 0.1 to 0.3 and
    // selects the remainder, 0.3 (amount 30000). The close window shows the position's stop as it
    // stands and an empty limit, because the limit is 0.
    TCustBillItem& b = AddBill(dm().Positions(), QStringLiteral("B77"), 1, "MO", 5, 2, 1.2950, 1);
    b.Stop = 1.2900;
    b.FId = 9;
    TfrmOrderSellDlg dialog(nullptr, dm());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Order"));
    ASSERT_TRUE(dialog.PrepareClose(QStringLiteral("B77")));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Order # B77"));
    EXPECT_FALSE(Child<QComboBox>(&dialog, "cmbPro")->isEnabled());
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbType")), (QStringList{"市价平仓", "止损止盈"}));
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbQty")), (QStringList{"0.1", "0.2", "0.3"}));
    EXPECT_EQ(Child<QComboBox>(&dialog, "cmbQty")->currentText(), QStringLiteral("0.3"));
    EXPECT_EQ(Child<QComboBox>(&dialog, "cmbBS")->currentText(), QStringLiteral("买入"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtAmount")->text(), QStringLiteral("30000"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopView")->text(), QStringLiteral("1.2900"));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtLimitView")->text(), QString());
    ChooseLots(&dialog, "cmbQty", QStringLiteral("0.1"));
    // Closing 0.1 lots gives a request of type CT on the other side (itype 0). It has 1 unit and
    // 10000, refers to B77 through RefBillId, and copies the open price and stop. FId and BillId
    // are not copied.
    Click(&dialog, "btnSubmit");
    test::RunUntil([&] { return Page(&dialog) != QLatin1String("tbsWaiting"); });
    EXPECT_EQ(Page(&dialog), QStringLiteral("tbsFailed"));
    EXPECT_EQ(Child<QLabel>(&dialog, "Label26")->text(), kNetworkText);
    const TCustBillItem& r = dialog.CloseRequest();
    const struct {
        const char* field;
        QVariant value;
    } fields[] = {
        {"FId", 0},           {"BillId", QString()}, {"stype", "CT"},       {"itype", 0},
        {"Qty", 1},           {"CloseQty", 0},       {"Amount", 10000},     {"CloseAmount", 0},
        {"RefBillId", "B77"}, {"Symbol", "EURUSD"},  {"OpenPrice", 1.2950}, {"Stop", 1.2900},
        {"UnitSize", 10000},  {"State", 1}};
    // Every field goes through QVariant and is compared as text, so ints, doubles and strings fit
    // in one table; 1.2950 and "1.295" compare equal this way.
    const QVariant actual[] = {r.FId,       r.BillId, r.stype,       r.itype,     r.Qty,
                               r.CloseQty,  r.Amount, r.CloseAmount, r.RefBillId, r.Symbol,
                               r.OpenPrice, r.Stop,   r.UnitSize,    r.State};
    for (size_t i = 0; i < std::size(fields); ++i)
        EXPECT_EQ(actual[i].toString(), fields[i].value.toString()) << fields[i].field;
    Click(&dialog, "AdvGlowButton2");  // failure page's OK: back to the close page
    EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet1"));

    // The answer to a close.
    dialog.DoOrderReply(TTradeResult{QStringLiteral("C5"), 1.30026, 5001, 0});
    EXPECT_EQ(Page(&dialog), QStringLiteral("tbsOK"));
    EXPECT_EQ(
        Child<QLabel>(&dialog, "Label15")->text(),
        QStringLiteral("市价订单 #C5 \n买入 0.50 N 于价位: 1.2950 成功\n平仓 0.10 于价位 1.3003"));
    // A position that is not listed does not open.
    TfrmOrderSellDlg other(nullptr, dm());
    EXPECT_FALSE(other.PrepareClose(QStringLiteral("nope")));
}

// Positions the close window cannot act on as usual: an untradable product (its prices still
// with the product's digits, and why nothing can be sent), nothing left to close, and a
// remainder that the built-in list does not hold (offered whole, and selected).
TEST_F(OrderDialogTest, CloseWindowEdgeCases) {
    // Two digits make copper prices show as 7.10 and 7.50. P1 is a copper position with all 5
    // units open, P2 has nothing left (5 of 5 closed), and P3 has 11 units, which is 1.1 lots and
    // not on the built-in list.
    TProductItem* copper = dm().Products().ItemBySymbol(u"COPPER");
    copper->Digit = 2;
    copper->DAmount = 100000;
    TCustBillItem& untradable =
        AddBill(dm().Positions(), QStringLiteral("P1"), 1, "MO", 5, 0, 7.5, 1);
    untradable.Symbol = QStringLiteral("COPPER");
    untradable.Stop = 7.1;
    AddBill(dm().Positions(), QStringLiteral("P2"), 1, "MO", 5, 5, 1.3, 1);
    AddBill(dm().Positions(), QStringLiteral("P3"), 1, "MO", 11, 0, 1.3, 1);
    const struct {
        const char* bill;
        const char* stopView;
        QStringList firstLots;  // the first entries of the lots list
        const char* selected;
        QString note;
    } cases[] = {
        {"P1",
         "7.10",
         {"0.1", "0.2"},
         "0.5",
         QStringLiteral("该产品目前不可交易，此订单暂时不能平仓或修改。")},
        {"P2", "", {}, "", QStringLiteral("此订单已没有可平仓的数量。")},
        {"P3", "", {"1.1", "0.1"}, "1.1", QString()},
    };
    // For each bill: the stop view, the start of the lots list, the selected lots, and the note.
    // Submit works only when the note is empty, and a click on a disabled button leaves TabSheet1.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bill);
        TfrmOrderSellDlg dialog(nullptr, dm());
        ASSERT_TRUE(dialog.PrepareClose(QLatin1String(c.bill)));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopView")->text(), QLatin1String(c.stopView));
        const QStringList lots = Items(Child<QComboBox>(&dialog, "cmbQty"));
        EXPECT_EQ(lots.mid(0, c.firstLots.size()), c.firstLots);
        EXPECT_EQ(Child<QComboBox>(&dialog, "cmbQty")->currentText(), QLatin1String(c.selected));
        EXPECT_EQ(Child<QLabel>(&dialog, "lblCloseNote")->text(), c.note);
        EXPECT_EQ(Child<QPushButton>(&dialog, "btnSubmit")->isEnabled(), c.note.isEmpty());
        Click(&dialog, "btnSubmit");
        test::RunUntil([&] { return Page(&dialog) != QLatin1String("tbsWaiting"); });
        EXPECT_EQ(Page(&dialog),
                  c.note.isEmpty() ? QStringLiteral("tbsFailed") : QStringLiteral("TabSheet1"));
    }
}

// With the company list "1;2;5" and 3 units left, the remainder 0.3 comes first and then 0.1 and
// 0.2; 0.5 exceeds the remainder and is dropped. This matches LotList("1;2;5", 0.1, 3).
TEST_F(OrderDialogTest, CloseListUsesTheCompanyListWithTheRemainderOnTop) {
    dm().Company().QtyList = QStringLiteral("1;2;5");
    AddBill(dm().Positions(), QStringLiteral("B1"), 0, "MO", 3, 0, 1.30, 1);
    TfrmOrderSellDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PrepareClose(QStringLiteral("B1")));
    EXPECT_EQ(Items(Child<QComboBox>(&dialog, "cmbQty")), (QStringList{"0.3", "0.1", "0.2"}));
    EXPECT_EQ(Child<QComboBox>(&dialog, "cmbQty")->currentText(), QStringLiteral("0.3"));
}

TEST_F(OrderDialogTest, ModifyChecksStopAndLimitAgainstTheMarket) {
    product().Ask = 1.3000;
    product().Bid = 1.2997;
    // Sell position: stop-loss at least Ask + 30 pips, take-profit at most Ask - 20 pips.
    const struct {
        const char* stop;
        const char* limit;
        const char* red;  // the refused field, or empty when the request goes out
    } cases[] = {{"1.3020", "0", "edtStop"},       {"1.3030", "0", ""},
                 {"0", "1.2981", "edtLimit"},      {"0", "1.2980", ""},
                 {"1.3030", "1.2990", "edtLimit"}, {"", "1.2900", ""}};
    AddBill(dm().Positions(), QStringLiteral("S1"), 0, "MO", 10, 0, 1.3100, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stop << " " << c.limit);
        TfrmOrderSellDlg dialog(nullptr, dm());
        ASSERT_TRUE(dialog.PrepareModify(QStringLiteral("S1")));
        EXPECT_EQ(Page(&dialog), QStringLiteral("TabSheet2"));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopHint")->text(), QStringLiteral(">= 1.3030"));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtLimitHint")->text(), QStringLiteral("<= 1.2980"));
        Spin(&dialog, "edtStop")->SetText(QString::fromLatin1(c.stop));
        Spin(&dialog, "edtLimit")->SetText(QString::fromLatin1(c.limit));
        // The recorder captures message boxes in place of showing them, so the count and the text
        // can be checked.
        test::MessageBoxRecorder boxes;
        Click(&dialog, "btnSubmit2");
        const QString red = QString::fromLatin1(c.red);
        EXPECT_EQ(Spin(&dialog, "edtStop")->IsRed(), red == QLatin1String("edtStop"));
        EXPECT_EQ(Spin(&dialog, "edtLimit")->IsRed(), red == QLatin1String("edtLimit"));
        // Sent: without a connection the session's text is shown and the window stays.
        if (red.isEmpty()) test::RunUntil([&] { return !boxes.Shown().empty(); });
        ASSERT_EQ(boxes.Shown().size(), red.isEmpty() ? 1u : 0u);
        if (red.isEmpty()) {
            EXPECT_EQ(boxes.Shown()[0].text, kNetworkText);
        }
        // The window stays open (result 0) both after a refusal and after the session's failure
        // message.
        EXPECT_EQ(dialog.result(), 0);
    }
}

// The first window sends nothing, because the fields still hold the position's prices. The second
// clears the stop with 0, which the check lets through even under the minimum, and the request
// keeps the unchanged take-profit 1.31.
TEST_F(OrderDialogTest, ModifySendsOnlyWhatChangedAndAZeroStopUnchecked) {
    TCustBillItem& b = AddBill(dm().Positions(), QStringLiteral("P1"), 1, "MO", 10, 0, 1.29, 1);
    b.Stop = 1.2900;
    b.Limit = 1.3100;
    {
        TfrmOrderSellDlg dialog(nullptr, dm());
        ASSERT_TRUE(dialog.PrepareModify(QStringLiteral("P1")));
        EXPECT_EQ(Spin(&dialog, "edtStop")->Value(), 1.29);
        test::MessageBoxRecorder boxes;
        Click(&dialog, "btnSubmit2");  // nothing changed: closes without a request
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_TRUE(dialog.ModifyRequest().BillId.isEmpty());
    }
    TfrmOrderSellDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PrepareModify(QStringLiteral("P1")));
    Spin(&dialog, "edtStop")->SetText(QStringLiteral("0"));
    test::MessageBoxRecorder boxes;
    Click(&dialog, "btnSubmit2");
    EXPECT_FALSE(Spin(&dialog, "edtStop")->IsRed());
    EXPECT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(dialog.ModifyRequest().BillId, QStringLiteral("P1"));
    EXPECT_EQ(dialog.ModifyRequest().Stop, 0);
    EXPECT_EQ(dialog.ModifyRequest().Limit, 1.31);
}

// For a buy closed at the bid 1.3000, the first step in an empty field jumps to the allowed price:
// 20 pips above for the limit (1.3020) and 30 pips below for the stop (1.2970). The stop's allowed
// price is also its maximum, so a second step up stays there.
TEST_F(OrderDialogTest, FirstSpinInAnEmptyFieldJumpsToTheAllowedPrice) {
    AddBill(dm().Positions(), QStringLiteral("P2"), 1, "MO", 10, 0, 1.29, 1);  // Bid 1.3000
    TfrmOrderSellDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PrepareModify(QStringLiteral("P2")));
    Spin(&dialog, "edtLimit")->stepBy(1);
    EXPECT_EQ(Spin(&dialog, "edtLimit")->text(), QStringLiteral("1.3020"));
    Spin(&dialog, "edtStop")->stepBy(1);
    EXPECT_EQ(Spin(&dialog, "edtStop")->text(), QStringLiteral("1.2970"));
    Spin(&dialog, "edtStop")->stepBy(1);  // at its maximum: stays
    EXPECT_EQ(Spin(&dialog, "edtStop")->text(), QStringLiteral("1.2970"));
}

// ---- Pending order window ----

TEST_F(OrderDialogTest, PendingOrderLimitsComeFromItsOwnPrice) {
    // Limits count from the order's own price, not from the market. For the buy stop at 1.3050,
    // the stop is at most 1.3020 and the limit at least 1.3070. For the sell limit at 1.3100, the
    // stop is at least 1.3130 and the limit at most 1.3080. The kind index is 3 for the buy stop
    // and 0 for the sell limit, and 0 in a field means no price.
    const struct {
        const char* id;
        int side;
        const char* stype;
        double open;
        int kind;
        const char* stopHint;
        const char* limitHint;
        const char* stop;
        const char* limit;
        const char* red;
    } cases[] = {
        {"BS", 1, "ES", 1.3050, 3, "<= 1.3020", ">= 1.3070", "1.3025", "0", "edtStop2"},
        {"BS", 1, "ES", 1.3050, 3, "<= 1.3020", ">= 1.3070", "1.3020", "0", ""},
        {"BS", 1, "ES", 1.3050, 3, "<= 1.3020", ">= 1.3070", "0", "1.3069", "edtLimit2"},
        {"BS", 1, "ES", 1.3050, 3, "<= 1.3020", ">= 1.3070", "0", "0", ""},
        {"SL", 0, "EL", 1.3100, 0, ">= 1.3130", "<= 1.3080", "1.3129", "0", "edtStop2"},
        {"SL", 0, "EL", 1.3100, 0, ">= 1.3130", "<= 1.3080", "1.3130", "1.3080", ""},
        {"SL", 0, "EL", 1.3100, 0, ">= 1.3130", "<= 1.3080", "1.3130", "1.3081", "edtLimit2"},
    };
    AddBill(dm().PendingOrders(), QStringLiteral("BS"), 1, "ES", 4, 0, 1.3050, 2);
    AddBill(dm().PendingOrders(), QStringLiteral("SL"), 0, "EL", 4, 0, 1.3100, 2);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.stop << " " << c.limit);
        TfrmTradePendDlg dialog(nullptr, dm());
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pending Order"));
        ASSERT_TRUE(dialog.PreparePendingBill(QString::fromLatin1(c.id)));
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Pending Order # ") + QLatin1String(c.id));
        EXPECT_EQ(Child<QComboBox>(&dialog, "cmbBS2")->currentIndex(), c.kind);
        // The order's 4 units show as 0.4 lots and 40000.
        EXPECT_EQ(Child<QComboBox>(&dialog, "cmbQty")->currentText(), QStringLiteral("0.4"));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtAmount")->text(), QStringLiteral("40000"));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtStopHint")->text(), QLatin1String(c.stopHint));
        EXPECT_EQ(Child<QLineEdit>(&dialog, "edtLimitHint")->text(), QLatin1String(c.limitHint));
        // The stop field shows "0" when the order has no stop.
        EXPECT_EQ(Spin(&dialog, "edtStop2")->text(), QStringLiteral("0"));
        Spin(&dialog, "edtStop2")->SetText(QString::fromLatin1(c.stop));
        Spin(&dialog, "edtLimit2")->SetText(QString::fromLatin1(c.limit));
        test::MessageBoxRecorder boxes;
        Click(&dialog, "btnSubmit6");
        const QString red = QString::fromLatin1(c.red);
        EXPECT_EQ(Spin(&dialog, "edtStop2")->IsRed(), red == QLatin1String("edtStop2"));
        EXPECT_EQ(Spin(&dialog, "edtLimit2")->IsRed(), red == QLatin1String("edtLimit2"));
        if (red.isEmpty()) test::RunUntil([&] { return !boxes.Shown().empty(); });
        EXPECT_EQ(boxes.Shown().size(), red.isEmpty() ? 1u : 0u);
        if (red.isEmpty()) {
            // Unchanged values are sent too; the request carries the fields' prices.
            EXPECT_EQ(dialog.LastRequest().BillId, QLatin1String(c.id));
            // The request carries the prices typed in the fields, 0 included, even where they did
            // not change.
            EXPECT_EQ(dialog.LastRequest().Stop, QString::fromLatin1(c.stop).toDouble());
            EXPECT_EQ(dialog.LastRequest().Limit, QString::fromLatin1(c.limit).toDouble());
        }
    }
    TfrmTradePendDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PreparePendingBill(QStringLiteral("SL")));
    // The first step from the empty stop field jumps to the sell limit's own limit, 1.3130.
    Spin(&dialog, "edtStop2")->stepBy(1);
    EXPECT_EQ(Spin(&dialog, "edtStop2")->text(), QStringLiteral("1.3130"));
}

TEST_F(OrderDialogTest, DeleteSendsAtOnceAndAFailureKeepsTheOrder) {
    AddBill(dm().PendingOrders(), QStringLiteral("D1"), 0, "ES", 4, 0, 1.2900, 2);
    TfrmTradePendDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PreparePendingBill(QStringLiteral("D1")));
    test::MessageBoxRecorder boxes;
    // In the pending window btnSubmit2 deletes the order; the request is sent with no question
    // first.
    Click(&dialog, "btnSubmit2");
    EXPECT_TRUE(boxes.Shown().empty());  // no question first
    ASSERT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
    ASSERT_EQ(boxes.Shown().size(), 1u);  // only the failure
    EXPECT_EQ(boxes.Shown()[0].text, kNetworkText);
    EXPECT_EQ(dialog.LastRequest().BillId, QStringLiteral("D1"));
    TCustBillItem* bill = nullptr;
    // After the failure the order is still in the pending list and the window stays open.
    EXPECT_TRUE(dm().PendingOrders().FindBill(u"D1", bill));
    EXPECT_EQ(dialog.result(), 0);
}

// A window closed while its modification or deletion is out: the answer (here the failure of
// a session without a server) reaches nobody, so no message shows and the bills stay; a
// window that stays shows it and takes input again.
TEST_F(OrderDialogTest, AWindowClosedWhileItsChangeIsOutHearsNothing) {
    // The position has stop 1.2900; the pending order is a sell stop at 1.2900.
    AddBill(dm().Positions(), QStringLiteral("P5"), 1, "MO", 10, 0, 1.29, 1).Stop = 1.2900;
    AddBill(dm().PendingOrders(), QStringLiteral("Q5"), 0, "ES", 4, 0, 1.2900, 2);
    const struct {
        const char* name;
        bool pending;
        const char* button;
        bool closed;
    } cases[] = {
        {"position, modify, window kept", false, "btnSubmit2", false},
        {"position, modify, window closed", false, "btnSubmit2", true},
        {"pending, modify, window closed", true, "btnSubmit6", true},
        {"pending, delete, window kept", true, "btnSubmit2", false},
        {"pending, delete, window closed", true, "btnSubmit2", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::MessageBoxRecorder boxes;
        std::unique_ptr<TfrmTradeBaseDlg> dialog;
        if (c.pending) {
            auto pending = std::make_unique<TfrmTradePendDlg>(nullptr, dm());
            ASSERT_TRUE(pending->PreparePendingBill(QStringLiteral("Q5")));
            dialog = std::move(pending);
        } else {
            auto position = std::make_unique<TfrmOrderSellDlg>(nullptr, dm());
            ASSERT_TRUE(position->PrepareModify(QStringLiteral("P5")));
            // Clearing the stop gives the modify window a change to send, so a request goes out.
            Spin(position.get(), "edtStop")->SetText(QStringLiteral("0"));
            dialog = std::move(position);
        }
        QPushButton* button = Child<QPushButton>(dialog.get(), c.button);
        button->click();
        // While a request is out the window is busy and its button is disabled, so a second click
        // cannot send again.
        EXPECT_TRUE(dialog->Busy());
        EXPECT_FALSE(button->isEnabled());
        // Destroying the window while its request is out. AwaitSessionRequests then lets the
        // session finish it, and the failure must reach no one.
        if (c.closed) dialog.reset();
        test::AwaitSessionRequests(dm().Trading());
        // Only a window that still exists shows the failure, and it is then ready again with its
        // button enabled.
        EXPECT_EQ(boxes.Shown().size(), c.closed ? 0u : 1u);
        if (dialog) {
            EXPECT_FALSE(dialog->Busy());
            EXPECT_TRUE(button->isEnabled());
        }
        TCustBillItem* bill = nullptr;
        ASSERT_TRUE(dm().Positions().FindBill(u"P5", bill));
        // A failed request changes nothing: the position keeps its stop and the pending order
        // stays listed.
        EXPECT_EQ(bill->Stop, 1.29);
        EXPECT_TRUE(dm().PendingOrders().FindBill(u"Q5", bill));
    }
}

// A pending order of a product that is not traded now: its prices with the product's digits,
// the reason why it cannot be changed, and no modify button.
TEST_F(OrderDialogTest, PendingOrderOfAnUntradableProduct) {
    // Two digits make the open price show as 7.50. The product's State 0, set in SetUp, adds the
    // note and disables modify, while delete stays available.
    TProductItem* copper = dm().Products().ItemBySymbol(u"COPPER");
    copper->Digit = 2;
    TCustBillItem& order =
        AddBill(dm().PendingOrders(), QStringLiteral("Q1"), 1, "ES", 5, 0, 7.5, 2);
    order.Symbol = QStringLiteral("COPPER");
    TfrmTradePendDlg dialog(nullptr, dm());
    ASSERT_TRUE(dialog.PreparePendingBill(QStringLiteral("Q1")));
    EXPECT_EQ(Child<QLineEdit>(&dialog, "edtOpenPrice")->text(), QStringLiteral("7.50"));
    EXPECT_EQ(Child<QComboBox>(&dialog, "cmbPro")->currentText(), QStringLiteral("Copper"));
    EXPECT_EQ(Child<QLabel>(&dialog, "lblPendNote")->text(),
              QStringLiteral("该产品目前不可交易，此订单暂时不能修改。"));
    EXPECT_FALSE(Child<QPushButton>(&dialog, "btnSubmit6")->isEnabled());
    EXPECT_TRUE(Child<QPushButton>(&dialog, "btnSubmit2")->isEnabled());
}

TEST_F(OrderDialogTest, AnUnknownPendingOrderDoesNotOpen) {
    // Clearing the log first means the log check below sees only what this dialog wrote.
    test::ClearLog();
    TfrmTradePendDlg dialog(nullptr, dm());
    // An unknown bill id makes ShowPendingBill return false, and the log gets a line containing
    // "not Found Bill".
    EXPECT_FALSE(dialog.ShowPendingBill(QStringLiteral("missing")));
    EXPECT_TRUE(test::ReadLog().contains("not Found Bill"));
}

}  // namespace
}  // namespace corvane
