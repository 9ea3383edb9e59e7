/*
 * Runs the window for an open position. Page 0 closes all or part of it at market, and page 1
 * changes its stop-loss and take-profit and the client-side trailing stop. The window keeps only
 * the bill id: Position() looks the bill up in the account's positions on each call, and Fill
 * copies it into position_, the snapshot shown and used in the reply text. SubmitClose builds
 * closeRequest_ as an opposite-side order referring to the bill and sends it. SubmitModify builds
 * modifyRequest_ and runs ModifyOrder, passing the answer to TakeChangeAnswer. A Prepare method
 * must succeed before exec.
 */
#include "ui/dialogs/OrderSellDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "core/TickRecord.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/TradeChecks.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TrailingStopEdit.h"

namespace corvane {

namespace {
const QString kOkFormat = QStringLiteral("%s #%s \n%s %s %s 于价位: %s 成功\n平仓 %s 于价位 %s");
const QString kNotTradable = QStringLiteral("该产品目前不可交易，此订单暂时不能平仓或修改。");
const QString kNothingToClose = QStringLiteral("此订单已没有可平仓的数量。");
// Message number used, with the text below as its fallback, when the bill is no longer among the
// positions.
constexpr int kPositionClosed = 30010;
const QString kPositionClosedText = QStringLiteral("无效的订单号，订单已经被平仓.");
}  // namespace

TfrmOrderSellDlg::TfrmOrderSellDlg(QWidget* parent, TAppDM& dm)
    : TfrmTradeBaseDlg(parent, dm),
      position_(std::make_unique<TCustBillItem>()),
      closeRequest_(std::make_unique<TCustBillItem>()),
      modifyRequest_(std::make_unique<TCustBillItem>()) {
    setObjectName(QStringLiteral("frmOrderSellDlg"));
    setWindowTitle(QStringLiteral("Order"));
    LockProduct();
    GroupBox1->setTitle(QStringLiteral("现价平仓"));
    GroupBox2->setTitle(QStringLiteral("订单修改"));

    // Close page.
    Label9 = NewLabel(GroupBox1, "Label9", QStringLiteral("类型："));
    cmbBS = new QComboBox(GroupBox1);
    cmbBS->setObjectName(QStringLiteral("cmbBS"));
    Label7 = NewLabel(GroupBox1, "Label7", QStringLiteral("止损："));
    edtStopView = NewReadOnly(GroupBox1, "edtStopView");
    Label8 = NewLabel(GroupBox1, "Label8", QStringLiteral("止盈："));
    edtLimitView = NewReadOnly(GroupBox1, "edtLimitView");
    Grid1->addWidget(Label9, 2, 0);
    Grid1->addWidget(cmbBS, 2, 1);
    Grid1->addWidget(Label7, 3, 0);
    Grid1->addWidget(edtStopView, 3, 1);
    Grid1->addWidget(Label8, 4, 0);
    Grid1->addWidget(edtLimitView, 4, 1);
    lblCloseNote = NewNote(GroupBox1, "lblCloseNote");
    Grid1->addWidget(lblCloseNote, 5, 0, 1, 2);
    btnSubmit = NewGlowButton(TabSheet1, "btnSubmit", QStringLiteral("提交"),
                              QStringLiteral("#E0E8FF"), QStringLiteral("#C0D0FF"));
    btnCancel = NewGlowButton(TabSheet1, "btnCancel", QStringLiteral("取消"));
    auto* buttons1 = new QHBoxLayout;
    buttons1->addWidget(btnSubmit);
    buttons1->addStretch(1);
    buttons1->addWidget(btnCancel);
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addLayout(buttons1);
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addStretch(1);

    // Modify page.
    cmbQty2->setEnabled(false);
    Label10 = NewLabel(GroupBox2, "Label10", QStringLiteral("类型："));
    cmbBS2 = new QComboBox(GroupBox2);
    cmbBS2->setObjectName(QStringLiteral("cmbBS2"));
    // The side is shown for reference only; it comes from the bill in Fill.
    cmbBS2->setEnabled(false);
    Label11 = NewLabel(GroupBox2, "Label11", QStringLiteral("止损："));
    edtStop = new TFloatSpinEdit(GroupBox2);
    edtStop->setObjectName(QStringLiteral("edtStop"));
    Label13 = NewLabel(GroupBox2, "Label13", QStringLiteral("参考："));
    edtStopHint = NewReadOnly(GroupBox2, "edtStopHint");
    Label12 = NewLabel(GroupBox2, "Label12", QStringLiteral("止盈："));
    edtLimit = new TFloatSpinEdit(GroupBox2);
    edtLimit->setObjectName(QStringLiteral("edtLimit"));
    Label14 = NewLabel(GroupBox2, "Label14", QStringLiteral("参考："));
    edtLimitHint = NewReadOnly(GroupBox2, "edtLimitHint");
    Grid2->addWidget(Label10, 2, 0);
    Grid2->addWidget(cmbBS2, 2, 1);
    Grid2->addWidget(Label11, 3, 0);
    Grid2->addWidget(edtStop, 3, 1);
    Grid2->addWidget(Label13, 4, 0);
    Grid2->addWidget(edtStopHint, 4, 1);
    Grid2->addWidget(Label12, 5, 0);
    Grid2->addWidget(edtLimit, 5, 1);
    Grid2->addWidget(Label14, 6, 0);
    Grid2->addWidget(edtLimitHint, 6, 1);
    // The trailing stop is the client's own: set here, it needs no request of its own.
    edtTrail = new TTrailingStopEdit(dm, true, GroupBox2);
    Grid2->addWidget(edtTrail, 7, 0, 1, 2);
    lblModifyNote = NewNote(GroupBox2, "lblModifyNote");
    Grid2->addWidget(lblModifyNote, 8, 0, 1, 2);
    btnSubmit2 = NewGlowButton(TabSheet2, "btnSubmit2", QStringLiteral("提交"),
                               QStringLiteral("#E0E8FF"), QStringLiteral("#C0D0FF"));
    btnCancel2 = NewGlowButton(TabSheet2, "btnCancel2", QStringLiteral("取消"));
    auto* buttons2 = new QHBoxLayout;
    buttons2->addWidget(btnSubmit2);
    buttons2->addStretch(1);
    buttons2->addWidget(btnCancel2);
    static_cast<QVBoxLayout*>(TabSheet2->layout())->addLayout(buttons2);
    static_cast<QVBoxLayout*>(TabSheet2->layout())->addStretch(1);

    // Progress pages.
    tbsWaiting = NewPage("tbsWaiting", nullptr, nullptr, QString(), nullptr);
    Label25 = NewMessageLabel(tbsWaiting, "Label25", QStringLiteral("请等待,订单正在处理..."));
    QFont bold = Label25->font();
    bold.setBold(true);
    Label25->setFont(bold);
    Label19 =
        NewMessageLabel(tbsWaiting, "Label19", QStringLiteral("请等待系统回应,可能需要等一会"));
    AdvGlowButton3 = NewGlowButton(tbsWaiting, "AdvGlowButton3", QStringLiteral("取消操作"));
    ArrangeProgressPage(tbsWaiting, {Label25, Label19, AdvGlowButton3});
    tbsOK = NewPage("tbsOK", nullptr, nullptr, QString(), nullptr);
    Label15 = NewMessageLabel(tbsOK, "Label15", QString());
    AdvGlowButton1 = NewGlowButton(tbsOK, "AdvGlowButton1", QStringLiteral("确定"));
    ArrangeProgressPage(tbsOK, {Label15, AdvGlowButton1});
    tbsFailed = NewPage("tbsFailed", nullptr, nullptr, QString(), nullptr);
    Label26 = NewMessageLabel(tbsFailed, "Label26", QString());
    // Failure text is fixed dark red in every style.
    Label26->setStyleSheet(QStringLiteral("color: #C00000;"));
    AdvGlowButton2 = NewGlowButton(tbsFailed, "AdvGlowButton2", QStringLiteral("确定"));
    ArrangeProgressPage(tbsFailed, {Label26, AdvGlowButton2});
    SetProgressPages({tbsWaiting, Label25, Label19, AdvGlowButton3, tbsOK, Label15, AdvGlowButton1,
                      tbsFailed, Label26, AdvGlowButton2});

    FinishTradeCreate();

    // While a request is in progress the progress page stays and the selector change is ignored.
    connect(cmbType, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (!Busy()) ShowPage(index == 1 ? TabSheet2 : TabSheet1);
    });
    connect(btnSubmit, &QPushButton::clicked, this, &TfrmOrderSellDlg::SubmitClose);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnSubmit2, &QPushButton::clicked, this, &TfrmOrderSellDlg::SubmitModify);
    connect(btnCancel2, &QPushButton::clicked, this, &QDialog::reject);
    SetEnterButton(TabSheet1, btnSubmit);
    SetEnterButton(TabSheet2, btnSubmit2);
    // The lambdas read the bound members when the spin happens, so they always use the bound
    // UpdateHints or SubmitModify stored last.
    connect(edtStop, &TFloatSpinEdit::Spun, this, [this] { Spun(edtStop, stopLimitPrice_); });
    connect(edtLimit, &TFloatSpinEdit::Spun, this, [this] { Spun(edtLimit, limitLimitPrice_); });
    setMinimumWidth(380);
}

TfrmOrderSellDlg::~TfrmOrderSellDlg() {
    StopTickUpdates();
}

void TfrmOrderSellDlg::InitDialog() {
    cmbType->addItem(GetResText(QStringLiteral("MarketClose"), QStringLiteral("市价平仓")));
    cmbType->addItem(GetResText(QStringLiteral("StopLimit"), QStringLiteral("止损止盈")));
    // Sell is index 0 and buy index 1 on both boxes, matching how Fill maps itype to an index.
    for (QComboBox* side : {cmbBS, cmbBS2}) {
        side->addItem(GetResText(QStringLiteral("Sell"), QStringLiteral("卖出")));
        side->addItem(GetResText(QStringLiteral("Buy"), QStringLiteral("买入")));
        side->setCurrentIndex(0);
    }
    cmbType->setCurrentIndex(0);
}

// ---- Opening ----

TCustBillItem* TfrmOrderSellDlg::Position() const {
    // Returns null for an empty id or for a bill no longer held. Callers copy whatever they keep
    // with AssignTo rather than holding the pointer.
    TCustBillItem* bill = nullptr;
    if (billId_.isEmpty() || !AppDM().Positions().FindBill(billId_, bill)) return nullptr;
    return bill;
}

bool TfrmOrderSellDlg::Prepare(const QString& billId, int page) {
    // The title is set before the lookup, so it names the id even when Prepare returns false. A
    // false result leaves the pages unfilled, and ShowClose and ShowModify then skip exec.
    setWindowTitle(FormatText(
        GetResText(QStringLiteral("OrderCaption"), QStringLiteral("Order # %s")), {billId}));
    billId_ = billId;
    if (!Position()) return false;
    Fill();
    cmbType->setCurrentIndex(page);
    ShowPage(page == 1 ? TabSheet2 : TabSheet1);
    return true;
}

bool TfrmOrderSellDlg::PrepareClose(const QString& billId) {
    return Prepare(billId, 0);
}
bool TfrmOrderSellDlg::PrepareModify(const QString& billId) {
    return Prepare(billId, 1);
}

bool TfrmOrderSellDlg::ShowClose(const QString& billId) {
    return PrepareClose(billId) && exec() == QDialog::Accepted;
}
bool TfrmOrderSellDlg::ShowModify(const QString& billId) {
    return PrepareModify(billId) && exec() == QDialog::Accepted;
}

void TfrmOrderSellDlg::Fill() {
    const TCustBillItem* position = Position();
    if (!position) return;
    position->AssignTo(*position_);
    const TCustBillItem& b = *position_;
    // A product that is not traded now still shows the bill with its digits.
    ShowBillProduct(b.Symbol);
    // Bill itype 0 selects Sell (index 0), and any other value selects Buy.
    const int side = b.itype == 0 ? 0 : 1;
    cmbBS->setCurrentIndex(side);
    cmbBS2->setCurrentIndex(side);
    // For example, Qty 5 with CloseQty 2 offers 3 to close, and FillQtyLists receives 3 and 3 *
    // LotFactor. Zero or less empties both quantity lists and disables closing, with a note.
    const int remaining = b.Qty - b.CloseQty;
    QString closeNote, modifyNote;
    if (remaining > 0) {
        FillQtyLists(remaining, remaining * LotFactor());
    } else {
        for (QComboBox* box : {cmbQty, cmbQty2}) box->clear();
        closeNote = GetResText(QStringLiteral("NothingToClose"), kNothingToClose);
    }
    // An untradable product overrides both notes and disables both submit buttons, because each
    // note's text also decides its button.
    if (!ProductTradable()) {
        closeNote = modifyNote = GetResText(QStringLiteral("ProductNotTradable"), kNotTradable);
    }
    for (auto [note, text, button] : {std::tuple{lblCloseNote, closeNote, btnSubmit},
                                      std::tuple{lblModifyNote, modifyNote, btnSubmit2}}) {
        note->setText(text);
        note->setVisible(!text.isEmpty());
        button->setEnabled(text.isEmpty());
    }
    cmbQty->setEnabled(remaining > 0 && ProductTradable());
    const QString amount = QString::number(static_cast<qint64>(b.RemainingAmount()));
    edtAmount->setText(amount);
    edtAmount2->setText(amount);
    const TProductItem* p = Product();
    // The digits fall back to 4 when the bill's product is not in the list.
    const int digits = p ? p->Digit : 4;
    edtStopView->setText(FormatAmount(digits, true, QString(), b.Stop));
    edtLimitView->setText(FormatAmount(digits, true, QString(), b.Limit));
    // The bounds are applied, for a zero stop or limit only, before the bill's values are loaded
    // into the fields.
    UpdateHints();
    edtStop->SetValue(b.Stop);
    edtLimit->SetValue(b.Limit);
    edtTrail->SetPosition(b.BillId);
}

void TfrmOrderSellDlg::DoProductChanged() {
    TfrmTradeBaseDlg::DoProductChanged();
    ResetPriceField(edtStop);
    ResetPriceField(edtLimit);
}

void TfrmOrderSellDlg::DoTickUpdate(const TTickRecord& tick) {
    TfrmTradeBaseDlg::DoTickUpdate(tick);
    if (SameKey(tick.Symbol(), ProductSymbol())) UpdateHints();
}

void TfrmOrderSellDlg::UpdateHints() {
    const TProductItem* p = Product();
    // An empty billId_ means no bill has been loaded into position_ yet.
    if (!p || billId_.isEmpty()) return;
    const TCustBillItem& b = *position_;
    const bool sell = b.itype == 0;
    // PositionStopBound gives the bound price and whether prices must lie at or above it. The
    // price is stored for Spun and shown as the hint.
    TPriceBound bound = PositionStopBound(*p, sell, true);
    bool atLeast = bound.atLeast;
    stopLimitPrice_ = bound.price;
    edtStopHint->setText(LimitHint(atLeast, stopLimitPrice_));
    // A stop already on the bill leaves the field's range untouched; only the hint follows the
    // market.
    if (b.Stop == 0) {
        if (atLeast)
            edtStop->SetMinValue(stopLimitPrice_);
        else
            edtStop->SetMaxValue(stopLimitPrice_);
    }
    bound = PositionStopBound(*p, sell, false);
    atLeast = bound.atLeast;
    limitLimitPrice_ = bound.price;
    edtLimitHint->setText(LimitHint(atLeast, limitLimitPrice_));
    if (b.Limit == 0) {
        if (atLeast)
            edtLimit->SetMinValue(limitLimitPrice_);
        else
            edtLimit->SetMaxValue(limitLimitPrice_);
    }
}

// A first click in an empty field jumps to the nearest allowed price.
void TfrmOrderSellDlg::Spun(TFloatSpinEdit* field, double limit) {
    const int digits = field->Precision();
    const double value = RoundTo(field->Value(), digits);
    // Jumps when the value is 0, or exactly one increment after a first step from an empty field.
    // For example, with an increment of 0.0001, spinning an empty field to 0.0001 replaces it with
    // the bound.
    if (value == 0 || value == RoundTo(field->Increment(), digits)) field->SetValue(limit);
}

// ---- Close at market ----

void TfrmOrderSellDlg::SubmitClose() {
    // Also refuses while the button is disabled, meaning there is nothing to close or the product
    // is not tradable.
    if (Busy() || !btnSubmit->isEnabled()) return;
    const TCustBillItem* position = Position();
    if (!position) {
        ShowFailedPage(Resources().GetResByNo(QString(), kPositionClosed, kPositionClosedText));
        return;
    }
    if (!CheckQty(cmbQty, Label3)) return;
    // position_ is refreshed so the reply text matches the bill as it was sent.
    position->AssignTo(*position_);
    TCustBillItem& r = *closeRequest_;
    position->AssignTo(r);
    r.FId = 0;
    r.BillId.clear();
    r.stype = QStringLiteral("CT");
    // The close takes the opposite side: a sell position (itype 0) is closed by a buy (1), and the
    // reverse.
    r.itype = position->itype == 0 ? 1 : 0;
    r.Qty = SelectedQty(cmbQty);
    r.CloseQty = 0;
    r.Amount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(r.Qty) * r.UnitSize, 0, INT32_MAX));
    r.CloseAmount = 0;
    // The cleared BillId and the RefBillId tie this close order to the position it closes.
    r.RefBillId = position->BillId;
    SendOrder(true, r);
}

void TfrmOrderSellDlg::DoOrderReply(const TTradeResult& reply) {
    if (reply.Status != TTradeResult::kStatusDone) {
        ShowFailedPage(
            Resources().GetResByNo(QString(), reply.MessageId, SessionText::kTradeError));
        return;
    }
    const TCustBillItem& b = *position_;
    const TProducts* products = &Products();
    const bool sell = b.itype == 0;
    // What was closed: the quantity the account shows closed when the outcome was found
    // there, else the quantity asked for; in the position's own units.
    const std::int64_t closedAmount =
        b.Qty > 0 ? static_cast<std::int64_t>(ClosedQty()) * b.Amount / b.Qty
                  : static_cast<std::int64_t>(closeRequest_->Amount);
    ShowOkPage(FormatText(
        GetResText(QStringLiteral("CloseDoneFormat"), kOkFormat),
        {GetResText(QStringLiteral("MarketBill"), QStringLiteral("市价订单")), reply.OrderId,
         sell ? GetResText(QStringLiteral("Sell"), QStringLiteral("卖出"))
              : GetResText(QStringLiteral("Buy"), QStringLiteral("买入")),
         LotsText(b.Amount), products ? products->GetSymbolName(b.Symbol) : b.Symbol,
         PriceText(b.OpenPrice), LotsText(static_cast<double>(closedAmount)),
         reply.Price > 0 ? PriceText(reply.Price) : QStringLiteral("-")}));
}

// ---- Stop-loss and take-profit ----

void TfrmOrderSellDlg::SubmitModify() {
    const TProductItem* p = Product();
    const TCustBillItem* position = Position();
    if (!p || Busy() || !btnSubmit2->isEnabled()) return;
    if (!position) {
        ShowInfo(this, Resources().GetResByNo(QString(), kPositionClosed, kPositionClosedText));
        return;
    }
    const int digits = p->Digit;
    const double stop = RoundTo(edtStop->Value(), digits);
    const double limit = RoundTo(edtLimit->Value(), digits);
    // Values are compared at the product's digits, so 1.09950 typed against a stored 1.0995 counts
    // as unchanged.
    const bool stopChanged = stop != RoundTo(position->Stop, digits);
    const bool limitChanged = limit != RoundTo(position->Limit, digits);
    edtStop->SetRed(false);
    edtLimit->SetRed(false);
    // Fields without a number stop the submission before the no-change test can close the window.
    if (!edtStop->HasNumber()) {
        edtStop->SetRed(true);
        return;
    }
    if (!edtLimit->HasNumber()) {
        edtLimit->SetRed(true);
        return;
    }
    if (!stopChanged && !limitChanged) {
        // Only the trailing stop changed (or nothing): no request goes out.
        if (edtTrail->Changed()) {
            if (edtTrail->Apply()) accept();
            return;
        }
        // When nothing at all changed, the window closes as cancelled.
        done(QDialog::Rejected);
        return;
    }
    const bool sell = position->itype == 0;
    const TPriceCheck check = CheckPositionStops(*p, *position, stop, limit);
    if (check != TPriceCheck::Ok) {
        // CheckPositionStops names the failing field. Only that field's bound is recomputed, so
        // its next spin jumps to the current bound.
        const bool stopBad = check == TPriceCheck::StopOutside;
        (stopBad ? stopLimitPrice_ : limitLimitPrice_) = PositionStopBound(*p, sell, stopBad).price;
        (stopBad ? edtStop : edtLimit)->SetRed(true);
        return;
    }
    TClientTrading* trading = &Trading();
    TCustBillItem& request = *modifyRequest_;
    position->AssignTo(request);
    // Only the changed values overwrite the copy of the bill, so the other keeps its current
    // value.
    if (stopChanged) request.Stop = stop;
    if (limitChanged) request.Limit = limit;

    // The request is captured by reference to modifyRequest_, a member that lives as long as the
    // window.
    RunRequest([trading, &request] { return trading->ModifyOrder(request); },
               [this](TSessionRequest& answer) {
                   // The trailing starts from the stop the server accepted.
                   if (answer.Ok()) edtTrail->Apply();
                   TakeChangeAnswer(answer, *modifyRequest_, false, false);
               });
}

}  // namespace corvane
