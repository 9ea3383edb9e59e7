/*
 * Runs the window for one pending order: it shows the order, lets the user change its stop-loss
 * and take-profit, or sends a request to delete it. PreparePendingBill keeps the order number and
 * calls Fill. Fill copies the listed order into the fields and works out the two bounds,
 * stopLimitPrice_ and limitLimitPrice_. Check and the spin handlers then test the fields against
 * those bounds, so Fill must run before either of them. Send copies the order into request_ again,
 * puts the edited prices on it for a modify, and hands it to RunRequest. TakeChangeAnswer then
 * receives the server's answer.
 */
#include "ui/dialogs/TradePendDlg.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/TradeChecks.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/TextFormat.h"

namespace corvane {

namespace {
constexpr int kOrderGone = 30011;
const QString kOrderGoneText = QStringLiteral("无效的订单号，订单已经被取消或生效.");
const QString kNotTradable = QStringLiteral("该产品目前不可交易，此订单暂时不能修改。");
}  // namespace

TfrmTradePendDlg::TfrmTradePendDlg(QWidget* parent, TAppDM& dm)
    : TfrmTradeBaseDlg(parent, dm), request_(std::make_unique<TCustBillItem>()) {
    setObjectName(QStringLiteral("frmTradePendDlg"));
    setWindowTitle(QStringLiteral("Pending Order"));
    LockProduct();
    cmbQty->setEnabled(false);
    GroupBox1->setTitle(QStringLiteral("未决订单"));

    Label10 = NewLabel(GroupBox1, "Label10", QStringLiteral("类型："));
    cmbBS2 = new QComboBox(GroupBox1);
    cmbBS2->setObjectName(QStringLiteral("cmbBS2"));
    cmbBS2->setEnabled(false);
    Label11 = NewLabel(GroupBox1, "Label11", QStringLiteral("价格："));
    edtOpenPrice = NewReadOnly(GroupBox1, "edtOpenPrice");
    Label7 = NewLabel(GroupBox1, "Label7", QStringLiteral("止损："));
    edtStop2 = new TFloatSpinEdit(GroupBox1);
    edtStop2->setObjectName(QStringLiteral("edtStop2"));
    Label13 = NewLabel(GroupBox1, "Label13", QStringLiteral("参考："));
    edtStopHint = NewReadOnly(GroupBox1, "edtStopHint");
    Label8 = NewLabel(GroupBox1, "Label8", QStringLiteral("止盈："));
    edtLimit2 = new TFloatSpinEdit(GroupBox1);
    edtLimit2->setObjectName(QStringLiteral("edtLimit2"));
    Label14 = NewLabel(GroupBox1, "Label14", QStringLiteral("参考："));
    edtLimitHint = NewReadOnly(GroupBox1, "edtLimitHint");
    // Rows 0 and 1 of Grid1 are left as they are. The six label and field pairs take rows 2 to 7,
    // and the note takes row 8 across both columns.
    int row = 2;
    for (auto [label, field] : {std::pair<QWidget*, QWidget*>{Label10, cmbBS2},
                                {Label11, edtOpenPrice},
                                {Label7, edtStop2},
                                {Label13, edtStopHint},
                                {Label8, edtLimit2},
                                {Label14, edtLimitHint}}) {
        Grid1->addWidget(label, row, 0);
        Grid1->addWidget(field, row++, 1);
    }
    lblPendNote = NewNote(GroupBox1, "lblPendNote");
    Grid1->addWidget(lblPendNote, row, 0, 1, 2);
    btnSubmit2 = NewGlowButton(TabSheet1, "btnSubmit2", QStringLiteral("删除订单"),
                               QStringLiteral("#FFE0E0"), QStringLiteral("#FFC0C0"));
    btnSubmit6 = NewGlowButton(TabSheet1, "btnSubmit6", QStringLiteral("修改订单"),
                               QStringLiteral("#E0E8FF"), QStringLiteral("#C0D0FF"));
    btnCancel2 = NewGlowButton(TabSheet1, "btnCancel2", QStringLiteral("取消"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnSubmit2);
    buttons->addWidget(btnSubmit6);
    buttons->addStretch(1);
    buttons->addWidget(btnCancel2);
    // The cast assumes that TabSheet1 already has a QVBoxLayout.
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addLayout(buttons);
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addStretch(1);

    FinishTradeCreate();

    connect(btnSubmit2, &QPushButton::clicked, this, &TfrmTradePendDlg::SubmitDelete);
    connect(btnSubmit6, &QPushButton::clicked, this, &TfrmTradePendDlg::SubmitModify);
    // Enter changes the order; deleting it takes its own button.
    SetEnterButton(TabSheet1, btnSubmit6);
    connect(btnCancel2, &QPushButton::clicked, this, &QDialog::reject);
    // Each lambda reads the bound when the field spins, not when the connection is made, so it
    // uses the value from the latest Fill.
    connect(edtStop2, &TFloatSpinEdit::Spun, this, [this] { Spun(edtStop2, stopLimitPrice_); });
    connect(edtLimit2, &TFloatSpinEdit::Spun, this, [this] { Spun(edtLimit2, limitLimitPrice_); });
    setMinimumWidth(380);
}

TfrmTradePendDlg::~TfrmTradePendDlg() {
    StopTickUpdates();
}

void TfrmTradePendDlg::InitDialog() {
    cmbType->addItem(GetResText(QStringLiteral("PendingBill"), QStringLiteral("挂单")));
    const std::pair<const char16_t*, const char16_t*> kinds[] = {{u"SellEL", u"卖出止盈"},
                                                                 {u"SellES", u"卖出止损"},
                                                                 {u"BuyEL", u"买入止盈"},
                                                                 {u"BuyES", u"买入止损"}};
    // The order here (SellEL, SellES, BuyEL, BuyES) gives indices 0 to 3, which Fill's index
    // choice depends on.
    for (const auto& [key, fallback] : kinds)
        cmbBS2->addItem(GetResText(QString::fromUtf16(key), QString::fromUtf16(fallback)));
    cmbType->setCurrentIndex(0);
    cmbBS2->setCurrentIndex(0);
}

// The order is looked up again on every call. An order that has left the pending list since the
// window opened gives nullptr, and an empty billId_ does too.
TCustBillItem* TfrmTradePendDlg::PendingOrder() const {
    TCustBillItem* bill = nullptr;
    if (billId_.isEmpty() || !AppDM().PendingOrders().FindBill(billId_, bill)) return nullptr;
    return bill;
}

bool TfrmTradePendDlg::PreparePendingBill(const QString& billId) {
    // The title is set before the lookup, and billId_ is kept even when the lookup fails.
    setWindowTitle(FormatText(
        GetResText(QStringLiteral("PendingCaption"), QStringLiteral("Pending Order # %s")),
        {billId}));
    billId_ = billId;
    const TCustBillItem* order = PendingOrder();
    if (!order) return false;
    Fill(*order);
    ShowPage(TabSheet1);
    return true;
}

bool TfrmTradePendDlg::ShowPendingBill(const QString& billId) {
    if (!PreparePendingBill(billId)) {
        WriteLog(QStringLiteral("not Found Bill"));
        return false;
    }
    return exec() == QDialog::Accepted;
}

void TfrmTradePendDlg::DoProductChanged() {
    TfrmTradeBaseDlg::DoProductChanged();
    ResetPriceField(edtStop2);
    ResetPriceField(edtLimit2);
}

// Only the modify button depends on whether the product is tradable; delete stays available either
// way.
void TfrmTradePendDlg::Fill(const TCustBillItem& order) {
    // A product that is not traded now still shows the order with its digits.
    ShowBillProduct(order.Symbol);
    const bool tradable = ProductTradable();
    lblPendNote->setText(tradable ? QString()
                                  : GetResText(QStringLiteral("PendingNotTradable"), kNotTradable));
    lblPendNote->setVisible(!tradable);
    btnSubmit6->setEnabled(tradable);
    buy_ = order.itype != 0;
    // Only "EL", in any case, counts as a take-profit kind; any other stype is treated as a stop.
    // For example, a buy order with "el" gives index 2.
    const bool limitKind = order.stype.compare(QLatin1String("EL"), Qt::CaseInsensitive) == 0;
    cmbBS2->setCurrentIndex(buy_ ? (limitKind ? 2 : 3) : (limitKind ? 0 : 1));
    // The quantity still open: Qty 5 with CloseQty 2 leaves 3 lots, and the amount list gets 3 ×
    // LotFactor().
    const int remaining = order.Qty - order.CloseQty;
    FillQtyLists(remaining, remaining * LotFactor());
    edtAmount->setText(QString::number(static_cast<qint64>(order.RemainingAmount())));
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 4;
    edtOpenPrice->setText(FormatAmount(digits, true, QString(), order.OpenPrice));
    if (p) {
        // Both bounds come from the open price, with the side passed as the opposite of buy_.
        stopLimitPrice_ = PendingStopBound(*p, !buy_, order.OpenPrice, true).price;
        limitLimitPrice_ = PendingStopBound(*p, !buy_, order.OpenPrice, false).price;
    } else {
        // With no product, both bounds are the open price rounded to 4 digits.
        stopLimitPrice_ = limitLimitPrice_ = RoundTo(order.OpenPrice, digits);
    }
    // A buy's stop may not go above its bound and its take-profit may not go below its bound; a
    // sell is the reverse. This matches the tests in Check.
    if (buy_) {
        edtStop2->SetMaxValue(stopLimitPrice_);
        edtLimit2->SetMinValue(limitLimitPrice_);
    } else {
        edtStop2->SetMinValue(stopLimitPrice_);
        edtLimit2->SetMaxValue(limitLimitPrice_);
    }
    edtStopHint->setText(LimitHint(!buy_, stopLimitPrice_));
    edtLimitHint->setText(LimitHint(buy_, limitLimitPrice_));
    // A value of 0 shows as "0". Check accepts 0 as "no price" and skips the bound test for it.
    edtStop2->SetText(QString::number(order.Stop, 'g', 15));
    edtLimit2->SetText(QString::number(order.Limit, 'g', 15));
}

void TfrmTradePendDlg::Spun(TFloatSpinEdit* field, double limit) {
    const int digits = field->Precision();
    const double value = RoundTo(field->Value(), digits);
    // A spin from empty lands on 0 or on one increment. For example, with 4 digits and an
    // increment of 0.0001, a value of 0.0001 jumps straight to the bound instead of creeping up
    // from zero.
    if (value == 0 || value == RoundTo(field->Increment(), digits)) field->SetValue(limit);
}

bool TfrmTradePendDlg::Check() {
    // Red marks from the last check are cleared first. The stop is tested before the take-profit,
    // so at most one field is marked and the take-profit is not checked while the stop is wrong.
    edtStop2->SetRed(false);
    edtLimit2->SetRed(false);
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 4;
    const double stop = RoundTo(edtStop2->Value(), digits);
    const double limit = RoundTo(edtLimit2->Value(), digits);
    // The values are rounded to the product's digits before the comparison. For example, a buy
    // with stopLimitPrice_ 1.2000 and a stop of 1.2005 fails, and a stop of 0 passes.
    const bool stopBad = !edtStop2->HasNumber() ||
                         (stop != 0 && (buy_ ? stop > stopLimitPrice_ : stop < stopLimitPrice_));
    if (stopBad) {
        edtStop2->SetRed(true);
        return false;
    }
    const bool limitBad =
        !edtLimit2->HasNumber() ||
        (limit != 0 && (buy_ ? limit < limitLimitPrice_ : limit > limitLimitPrice_));
    if (limitBad) {
        edtLimit2->SetRed(true);
        return false;
    }
    return true;
}

void TfrmTradePendDlg::SubmitModify() {
    // The enabled test is repeated here, so a call that reaches this slot while the product is not
    // tradable still sends nothing.
    if (Busy() || !btnSubmit6->isEnabled() || !Check()) return;
    Send(false);
}

void TfrmTradePendDlg::SubmitDelete() {
    // A delete skips Check and the tradable test, because the prices in the fields are not sent.
    if (Busy()) return;
    Send(true);
}

void TfrmTradePendDlg::Send(bool remove) {
    const TCustBillItem* order = PendingOrder();
    if (!order) {
        // When the order has left the list, a message is looked up by number (with kOrderGoneText
        // as the fallback) and nothing is sent.
        ShowInfo(this, Resources().GetResByNo(QString(), kOrderGone, kOrderGoneText));
        return;
    }
    TClientTrading* trading = &Trading();
    // request_ is overwritten from the current order on every send. A delete therefore carries the
    // order's own Stop and Limit, and a modify replaces only those two.
    order->AssignTo(*request_);
    if (!remove) {
        const TProductItem* p = Product();
        const int digits = p ? p->Digit : 4;
        request_->Stop = RoundTo(edtStop2->Value(), digits);
        request_->Limit = RoundTo(edtLimit2->Value(), digits);
    }
    // Modify and delete are both off until the answer is there: one click, one request.
    const TCustBillItem& request = *request_;
    RunRequest(
        [trading, &request, remove] {
            return remove ? trading->DeleteOrder(request) : trading->ModifyOrder(request);
        },
        [this, remove](TSessionRequest& answer) {
            TakeChangeAnswer(answer, *request_, true, remove);
        });
}

}  // namespace corvane
