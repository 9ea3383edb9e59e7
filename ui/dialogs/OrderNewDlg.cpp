/*
 * Runs the new order window on top of TfrmTradeBaseDlg. The constructor lays out a market page, a
 * pending page and three progress pages, then connects the type and kind selectors. Each
 * submission goes through BuildOrder, which fills the shared order_ from the inputs and the
 * product's live prices. CheckOrder then validates order_ and marks the offending field, and only
 * after both pass does SendOrder send order_. DoProductChanged and DoTickUpdate keep the distance
 * ranges and the pending-price bound current, and DoOrderReply builds the outcome text from the
 * same order_.
 */
#include "ui/dialogs/OrderNewDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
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
#include "session/ClientTrading.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/dialogs/TextFormat.h"

namespace corvane {

namespace {

// One row of the pending-kind selector. The row's position equals its PendingKind value, so
// cmbBS2's index picks the row directly.
struct KindRow {
    const char16_t* key;
    const char16_t* fallback;
    // Side stored in the order: 0 sell, 1 buy, matching the sell = itype == 0 tests elsewhere.
    int itype;
    // Kind code copied into the order's stype. The ES rows sit at SellStop and BuyStop, the
    // indices UpdatePendingHint treats as stops, and CheckOrder treats "ES" as a stop too.
    const char* stype;
};
// The kinds of pending order in the order of the kind selector.
const KindRow kKinds[] = {{u"SellEL", u"卖出止盈", 0, "EL"},
                          {u"SellES", u"卖出止损", 0, "ES"},
                          {u"BuyEL", u"买入止盈", 1, "EL"},
                          {u"BuyES", u"买入止损", 1, "ES"}};

// Passed to GetResText as the fallback for the outcome text. FormatText fills its six markers in
// order: order class, order id, kind, lots, symbol name, filled price.
const QString kOkFormat = QStringLiteral("%s #%s \n%s %s %s \n于价位: %s 成功");
const QString kStopEmpty = QStringLiteral("已勾选止损，请填写止损距离。");
const QString kLimitEmpty = QStringLiteral("已勾选止盈，请填写止盈距离。");
// CheckDistance fills the two markers with the minimum and then the maximum distance, both
// formatted at the product's digits.
const QString kDistanceRange = QStringLiteral("距离须在 %s 与 %s 之间。");
const QString kPriceNotPositive = QStringLiteral("由此得出的价格须大于零。");

}  // namespace

// The colour is baked into a style sheet from the application palette when the note is created, so
// the note keeps that red afterwards. The note starts hidden; SetNote shows it only while it holds
// text.
QLabel* NewNote(QWidget* parent, const char* name) {
    auto* note = new QLabel(parent);
    note->setObjectName(QLatin1String(name));
    note->setWordWrap(true);
    note->setStyleSheet(QStringLiteral("QLabel { color: %1; }")
                            .arg(WarningTextColor(QApplication::palette()).name()));
    note->hide();
    return note;
}

// With an empty face the button keeps the platform look and hover is ignored. Otherwise the style
// sheet uses face as the background, hover as the hover background, and grey text when disabled.
QPushButton* NewGlowButton(QWidget* parent, const char* name, const QString& caption,
                           const QString& face, const QString& hover) {
    auto* button = new QPushButton(caption, parent);
    button->setObjectName(QLatin1String(name));
    button->setMinimumSize(80, 26);
    if (!face.isEmpty())
        // Black on the light faces, in either style.
        button->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: #000000; "
                                             "border: 1px solid "
                                             "#808080; border-radius: 3px; padding: 3px 10px; }"
                                             "QPushButton:hover { background: %2; }"
                                             "QPushButton:disabled { color: #808080; }")
                                  .arg(face, hover));
    return button;
}

TfrmOrderNewDlg::TfrmOrderNewDlg(QWidget* parent, TAppDM& dm)
    : TfrmTradeBaseDlg(parent, dm), order_(std::make_unique<TCustBillItem>()) {
    setObjectName(QStringLiteral("frmOrderNewDlg"));
    setWindowTitle(QStringLiteral("订单"));
    GroupBox1->setTitle(QStringLiteral("市价订单"));
    GroupBox2->setTitle(QStringLiteral("挂单"));
    BuildMarketPage();
    BuildPendingPage();
    BuildProgressPages();
    FinishTradeCreate();
    connect(cmbType, &QComboBox::currentIndexChanged, this, &TfrmOrderNewDlg::TypeChanged);
    connect(cmbBS2, &QComboBox::currentIndexChanged, this, &TfrmOrderNewDlg::KindChanged);

    double wanted = 0;
    // The customer's default quantity scaled by LotFactor, for example DefaultQty 2 with a
    // LotFactor of 0.5 gives 1.
    wanted = Customer().DefaultQty * LotFactor();
    order_->Leverage = Customer().Leverage;
    order_->CustId = Customer().CustId;
    FillQtyLists(0, wanted);
    setMinimumWidth(380);
}

TfrmOrderNewDlg::~TfrmOrderNewDlg() {
    // Stopped here, while this class's DoTickUpdate override and the widgets it writes still
    // exist.
    StopTickUpdates();
}

// Grid1 rows 2 to 5 hold the stop and limit distance fields, each with a read-only hint below it;
// row 6 holds the note across both columns. The distance fields start disabled to match their
// unticked boxes and then follow the boxes' toggles.
void TfrmOrderNewDlg::BuildMarketPage() {
    chbStop = new QCheckBox(QStringLiteral("止损："), GroupBox1);
    chbStop->setObjectName(QStringLiteral("chbStop"));
    edtStop = new TFloatSpinEdit(GroupBox1);
    edtStop->setObjectName(QStringLiteral("edtStop"));
    edtStop->setEnabled(false);
    edtStopHint = NewReadOnly(GroupBox1, "edtStopHint");
    chbLimit = new QCheckBox(QStringLiteral("止盈："), GroupBox1);
    chbLimit->setObjectName(QStringLiteral("chbLimit"));
    edtLimit = new TFloatSpinEdit(GroupBox1);
    edtLimit->setObjectName(QStringLiteral("edtLimit"));
    edtLimit->setEnabled(false);
    edtLimitHint = NewReadOnly(GroupBox1, "edtLimitHint");
    Grid1->addWidget(chbStop, 2, 0);
    Grid1->addWidget(edtStop, 2, 1);
    Grid1->addWidget(edtStopHint, 3, 1);
    Grid1->addWidget(chbLimit, 4, 0);
    Grid1->addWidget(edtLimit, 4, 1);
    Grid1->addWidget(edtLimitHint, 5, 1);
    lblMarketNote = NewNote(GroupBox1, "lblMarketNote");
    Grid1->addWidget(lblMarketNote, 6, 0, 1, 2);
    connect(chbStop, &QCheckBox::toggled, edtStop, &QWidget::setEnabled);
    connect(chbLimit, &QCheckBox::toggled, edtLimit, &QWidget::setEnabled);

    // Sell is button 1 and buy is button 2. Their clicks pass side 0 and 1 to Submit, and
    // BuildOrder stores that side as itype.
    AdvGlowButton1 = NewGlowButton(TabSheet1, "AdvGlowButton1", QStringLiteral("卖出"),
                                   QStringLiteral("#00FF40"), QStringLiteral("#9DFFB6"));
    AdvGlowButton2 = NewGlowButton(TabSheet1, "AdvGlowButton2", QStringLiteral("买入"),
                                   QStringLiteral("#FF0000"), QStringLiteral("#FF8000"));
    AdvGlowButton3 = NewGlowButton(TabSheet1, "AdvGlowButton3", QStringLiteral("取消"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AdvGlowButton1);
    buttons->addWidget(AdvGlowButton2);
    buttons->addStretch(1);
    buttons->addWidget(AdvGlowButton3);
    // TabSheet1's layout must be a QVBoxLayout, because the static cast is not checked. The
    // trailing stretch keeps the buttons directly under the group box.
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addLayout(buttons);
    static_cast<QVBoxLayout*>(TabSheet1->layout())->addStretch(1);
    connect(AdvGlowButton1, &QPushButton::clicked, this, [this] { Submit(Entry::Market, 0); });
    connect(AdvGlowButton2, &QPushButton::clicked, this, [this] { Submit(Entry::Market, 1); });
    connect(AdvGlowButton3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmOrderNewDlg::BuildPendingPage() {
    Label10 = NewLabel(GroupBox2, "Label10", QStringLiteral("类别："));
    cmbBS2 = new QComboBox(GroupBox2);
    cmbBS2->setObjectName(QStringLiteral("cmbBS2"));
    Label11 = NewLabel(GroupBox2, "Label11", QStringLiteral("价格："));
    edtStopLimit = new TFloatSpinEdit(GroupBox2);
    edtStopLimit->setObjectName(QStringLiteral("edtStopLimit"));
    Label12 = NewLabel(GroupBox2, "Label12", QStringLiteral("参考："));
    edtStopLimitHint = NewReadOnly(GroupBox2, "edtStopLimitHint");
    Grid2->addWidget(Label10, 2, 0);
    Grid2->addWidget(cmbBS2, 2, 1);
    Grid2->addWidget(Label11, 3, 0);
    Grid2->addWidget(edtStopLimit, 3, 1);
    Grid2->addWidget(Label12, 4, 0);
    Grid2->addWidget(edtStopLimitHint, 4, 1);
    lblPendingNote = NewNote(GroupBox2, "lblPendingNote");
    Grid2->addWidget(lblPendingNote, 5, 0, 1, 2);

    AdvGlowButton4 = NewGlowButton(TabSheet2, "AdvGlowButton4", QStringLiteral("提交"),
                                   QStringLiteral("#E0E8FF"), QStringLiteral("#C0D0FF"));
    AdvGlowButton5 = NewGlowButton(TabSheet2, "AdvGlowButton5", QStringLiteral("取消"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(AdvGlowButton4);
    buttons->addStretch(1);
    buttons->addWidget(AdvGlowButton5);
    static_cast<QVBoxLayout*>(TabSheet2->layout())->addLayout(buttons);
    static_cast<QVBoxLayout*>(TabSheet2->layout())->addStretch(1);
    // The pending page passes side 0 only as a placeholder, because BuildOrder takes a pending
    // order's side from the selected kind row.
    connect(AdvGlowButton4, &QPushButton::clicked, this, [this] { Submit(Entry::Pending, 0); });
    SetEnterButton(TabSheet2, AdvGlowButton4);
    connect(AdvGlowButton5, &QPushButton::clicked, this, &QDialog::reject);
}

// Builds the waiting, OK and failed pages. SetProgressPages receives each page followed by its
// message labels and its button, in that fixed order.
void TfrmOrderNewDlg::BuildProgressPages() {
    tbsWaiting = NewPage("tbsWaiting", nullptr, nullptr, QString(), nullptr);
    Label25 = NewMessageLabel(tbsWaiting, "Label25", QStringLiteral("请等待,订单正在处理..."));
    QFont bold = Label25->font();
    bold.setBold(true);
    Label25->setFont(bold);
    Label8 = NewMessageLabel(tbsWaiting, "Label8", QStringLiteral("请等待系统回应,可能需要等一会"));
    AdvGlowButton6 = NewGlowButton(tbsWaiting, "AdvGlowButton6", QStringLiteral("取消操作"));
    ArrangeProgressPage(tbsWaiting, {Label25, Label8, AdvGlowButton6});
    tbsOK = NewPage("tbsOK", nullptr, nullptr, QString(), nullptr);
    Label26 = NewMessageLabel(tbsOK, "Label26", QString());
    AdvGlowButton7 = NewGlowButton(tbsOK, "AdvGlowButton7", QStringLiteral("确定"));
    ArrangeProgressPage(tbsOK, {Label26, AdvGlowButton7});
    tbsFailed = NewPage("tbsFailed", nullptr, nullptr, QString(), nullptr);
    Label27 = NewMessageLabel(tbsFailed, "Label27", QString());
    AdvGlowButton8 = NewGlowButton(tbsFailed, "AdvGlowButton8", QStringLiteral("确定"));
    ArrangeProgressPage(tbsFailed, {Label27, AdvGlowButton8});
    SetProgressPages({tbsWaiting, Label25, Label8, AdvGlowButton6, tbsOK, Label26, AdvGlowButton7,
                      tbsFailed, Label27, AdvGlowButton8});
}

// cmbType index 0 is market and 1 is pending, which TypeChanged and the Prepare methods rely on.
// cmbBS2 is filled in kKinds order, so its index is a PendingKind.
void TfrmOrderNewDlg::InitDialog() {
    cmbType->addItem(GetResText(QStringLiteral("MarketBill"), QStringLiteral("市价订单")));
    cmbType->addItem(GetResText(QStringLiteral("PendingBill"), QStringLiteral("挂单")));
    for (const KindRow& kind : kKinds)
        cmbBS2->addItem(
            GetResText(QString::fromUtf16(kind.key), QString::fromUtf16(kind.fallback)));
    cmbType->setCurrentIndex(0);
    cmbBS2->setCurrentIndex(0);
}

// ---- Opening ----

void TfrmOrderNewDlg::PrepareMarket(const QString& symbol, bool sell) {
    // Enter sends the side the window was opened for (a buy unless it was a sell).
    SetEnterButton(TabSheet1, sell ? AdvGlowButton1 : AdvGlowButton2);
    SelectSymbol(symbol);
    cmbType->setCurrentIndex(0);
    // The page is shown explicitly because setting an index that is already 0 emits no signal, and
    // TypeChanged does nothing while Busy.
    ShowPage(TabSheet1);
    cmbQty->setFocus();
}

void TfrmOrderNewDlg::PreparePending(const QString& symbol, bool sellStop) {
    SelectSymbol(symbol);
    cmbType->setCurrentIndex(1);
    ShowPage(TabSheet2);
    cmbQty2->setFocus();
    {
        // The blocker keeps the index change from also triggering KindChanged through the signal.
        // That way KindChanged runs exactly once below, even when the index was already the one
        // wanted.
        const QSignalBlocker blocker(cmbBS2);
        cmbBS2->setCurrentIndex(sellStop ? SellStop : SellLimit);
    }
    KindChanged();
}

bool TfrmOrderNewDlg::ShowMarket(const QString& symbol, bool sell) {
    PrepareMarket(symbol, sell);
    return exec() == QDialog::Accepted;
}

bool TfrmOrderNewDlg::ShowPending(const QString& symbol, bool sellStop) {
    PreparePending(symbol, sellStop);
    return exec() == QDialog::Accepted;
}

// ---- Inputs ----

void TfrmOrderNewDlg::TypeChanged(int index) {
    // While a request is in progress the progress page stays up and the selector change is
    // ignored.
    if (Busy()) return;
    ShowPage(index == 1 ? TabSheet2 : TabSheet1);
}

// After the base class switches the product, this resets both distance fields. The minimum is the
// product's pips in price units of 10^-Digit, and the maximum is twenty times that. For example,
// Digit 5 and StopPips 30 give a unit of 0.00001, a minimum and start of 0.0003, and a maximum of
// 0.006. The hints are worked out separately, as pips times dUnit.
void TfrmOrderNewDlg::DoProductChanged() {
    TfrmTradeBaseDlg::DoProductChanged();
    UpdateAmounts();
    const TProductItem* p = Product();
    if (!p) return;
    const double unit = std::pow(10.0, -p->Digit);
    for (auto [field, pips, increment] :
         {std::tuple{edtStop, p->StopPips, 1.0}, std::tuple{edtLimit, p->LimitPips, 0.1}}) {
        const double minimum = RoundTo(pips * unit, p->Digit);
        field->SetPrecision(p->Digit);
        field->SetIncrement(increment);
        field->SetMinValue(minimum);
        field->SetMaxValue(RoundTo(20 * minimum, p->Digit));
        field->SetValue(minimum);
    }
    ResetPriceField(edtStopLimit);
    const QString offset =
        GetResText(QStringLiteral("OffsetHint"), QStringLiteral("偏移当前价格 "));
    edtStopHint->setText(offset + FormatPrice(p->Digit, true, QString(), p->StopPips * p->dUnit));
    edtLimitHint->setText(offset + FormatPrice(p->Digit, true, QString(), p->LimitPips * p->dUnit));
    // Runs after the pending price field is reset, so the new product's bound lands on a cleared
    // field.
    UpdatePendingHint();
}

void TfrmOrderNewDlg::DoTickUpdate(const TTickRecord& tick) {
    TfrmTradeBaseDlg::DoTickUpdate(tick);
    // Only ticks of the shown product move its pending bound, so only those refresh the hint.
    if (SameKey(tick.Symbol(), ProductSymbol())) UpdatePendingHint();
}

// Zeroing the minimum, maximum and value drops the previous kind's bound. UpdatePendingHint then
// applies the new kind's bound and, since the value is now 0, loads the bound as the starting
// price.
void TfrmOrderNewDlg::KindChanged() {
    edtStopLimit->SetMinValue(0);
    edtStopLimit->SetMaxValue(0);
    edtStopLimit->SetValue(0);
    UpdatePendingHint();
}

// GetPendingPriceLimit returns the bound and sets atLeast. When atLeast is true, prices must not
// fall below the bound, so it becomes the field's minimum; otherwise it becomes the maximum. Only
// that one side of the range is touched here. For example, BuyLimit (index 2) gives sell false and
// stop false.
void TfrmOrderNewDlg::UpdatePendingHint() {
    const TProductItem* p = Product();
    const int kind = cmbBS2->currentIndex();
    if (!p || kind < 0) return;
    const bool sell = kind == SellLimit || kind == SellStop;
    const bool stop = kind == SellStop || kind == BuyStop;
    bool atLeast = false;
    const double price = RoundTo(p->GetPendingPriceLimit(sell, stop, atLeast), p->Digit);
    edtStopLimitHint->setText(LimitHint(atLeast, price));
    if (atLeast)
        edtStopLimit->SetMinValue(price);
    else
        edtStopLimit->SetMaxValue(price);
    // A value of 0 means no price has been chosen yet. A price the user typed is left alone as
    // later ticks move the bound.
    if (edtStopLimit->Value() == 0) edtStopLimit->SetValue(price);
}

// ---- Request ----

bool TfrmOrderNewDlg::BuildOrder(Entry entry, int side) {
    const TProductItem* p = Product();
    const TCustomerItem* customer = &Customer();
    if (!p) return false;
    QComboBox* qty = entry == Entry::Market ? cmbQty : cmbQty2;
    // Validates the page's quantity box against its label (Label3 on the market page, Label5 on
    // the pending page) before order_ is touched.
    if (!CheckQty(qty, entry == Entry::Market ? Label3 : Label5)) return false;
    TCustBillItem& o = *order_;
    o.Symbol = p->Symbol;
    o.CustId = customer->CustId;
    if (entry == Entry::Pending) {
        // The clamp turns index -1 of an empty selector into row 0 instead of reading outside
        // kKinds.
        const KindRow& kind = kKinds[std::clamp(cmbBS2->currentIndex(), 0, 3)];
        o.itype = kind.itype;
        o.stype = QString::fromLatin1(kind.stype);
    } else {
        o.itype = side;
        // "MO" marks a market order, and CheckOrder, DoOrderReply and ReturnToEntry all branch on
        // it.
        o.stype = QStringLiteral("MO");
    }
    o.dUnit = p->dUnit;
    // Lot factor x DAmount, with the lot factor being the account's unit / 100000: formed in
    // integers, so no unit size comes out one short.
    o.UnitSize = static_cast<std::int32_t>(static_cast<std::int64_t>(customer->UnitSize) *
                                           p->DAmount / 100000);
    o.Leverage = customer->Leverage;
    o.Qty = SelectedQty(qty);
    // For example, Qty 3 and UnitSize 50000 give an amount of 150000. A product below 0 becomes 0,
    // and one above INT32_MAX is capped there.
    o.Amount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(static_cast<std::int64_t>(o.Qty) * o.UnitSize, 0, INT32_MAX));
    const bool sell = o.itype == 0;
    if (entry == Entry::Pending) {
        o.OpenPrice = RoundTo(edtStopLimit->Value(), p->Digit);
        // A pending order opens at the typed price, rounded to the product's digits; Price records
        // the side's current price alongside it. Stop and limit are 0, which means none.
        o.Price = p->GetSidePrice(sell);
        o.Stop = 0;
        o.Limit = 0;
    } else {
        // A sell opens at the Bid and would close at the Ask, while a buy opens at the Ask and
        // would close at the Bid.
        o.OpenPrice = sell ? p->Bid : p->Ask;
        o.ClosePrice = sell ? p->Ask : p->Bid;
        // The stop lies on the losing side and the limit on the winning side. For example, a buy
        // at 1.10250 with a stop distance of 0.0030 and a limit distance of 0.0050 gives a stop of
        // 1.09950 and a limit of 1.10750. A sell mirrors this, with the stop above and the limit
        // below.
        o.Stop = chbStop->isChecked() ? RoundTo(sell ? o.OpenPrice + edtStop->Value()
                                                     : o.OpenPrice - edtStop->Value(),
                                                p->Digit)
                                      : 0;
        o.Limit = chbLimit->isChecked() ? RoundTo(sell ? o.OpenPrice - edtLimit->Value()
                                                       : o.OpenPrice + edtLimit->Value(),
                                                  p->Digit)
                                        : 0;
    }
    o.PipValue = o.Amount * o.dUnit * p->Rate;
    // A Leverage of 0 gives zero margin rather than a division by zero. For example, Amount
    // 100000, Leverage 100 and MRate 1 give 1000.
    o.usedMrg = o.Leverage != 0 ? static_cast<double>(o.Amount) / o.Leverage * p->MRate : 0;
    o.State = entry == Entry::Pending ? 2 : 1;
    return true;
}

void TfrmOrderNewDlg::SetNote(QLabel* note, const QString& text) {
    note->setText(text);
    // A hidden note takes no room in the grid.
    note->setVisible(!text.isEmpty());
}

// An unticked box passes. The checks run in order: empty or non-numeric text, then the range, then
// the resulting price, and the first failure wins. The digits default to 4 when there is no
// product. A maximum of 0 disables the upper check. The note always goes to lblMarketNote, the
// only page with distance fields.
bool TfrmOrderNewDlg::CheckDistance(QCheckBox* box, TFloatSpinEdit* field, double price,
                                    bool stop) {
    if (!box->isChecked()) return true;
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 4;
    QString note;
    const double distance = RoundTo(field->Value(), digits);
    const double minimum = RoundTo(field->MinValue(), digits);
    const double maximum = RoundTo(field->MaxValue(), digits);
    if (field->Text().trimmed().isEmpty() || !field->HasNumber()) {
        note = stop ? GetResText(QStringLiteral("StopDistanceEmpty"), kStopEmpty)
                    : GetResText(QStringLiteral("LimitDistanceEmpty"), kLimitEmpty);
    } else if (distance < minimum || (maximum > 0 && distance > maximum)) {
        note = FormatText(GetResText(QStringLiteral("DistanceRange"), kDistanceRange),
                          {FormatPrice(digits, false, QString(), minimum),
                           FormatPrice(digits, false, QString(), maximum)});
    } else if (RoundTo(price, digits) <= 0) {
        note = GetResText(QStringLiteral("PriceNotPositive"), kPriceNotPositive);
    }
    if (note.isEmpty()) return true;
    field->SetRed(true);
    SetNote(lblMarketNote, note);
    return false;
}

// Clears every red mark and both notes first, so only the current failure shows. A missing product
// fails with no note at all.
bool TfrmOrderNewDlg::CheckOrder() {
    const TProductItem* p = Product();
    for (TFloatSpinEdit* field : {edtStop, edtLimit, edtStopLimit}) field->SetRed(false);
    SetNote(lblMarketNote, QString());
    SetNote(lblPendingNote, QString());
    if (!p) return false;
    const TCustBillItem& o = *order_;
    const bool sell = o.itype == 0;
    if (o.stype == QLatin1String("MO") && (!CheckDistance(chbStop, edtStop, o.Stop, true) ||
                                           !CheckDistance(chbLimit, edtLimit, o.Limit, false)))
        return false;
    // Both values are rounded to the product's digits, so a value equal to the bound at those
    // digits is inside. For example, with atLeast set, 1.099999 against 1.10000 at 5 digits rounds
    // to 1.10000 and passes.
    auto outside = [&](double value, double bound, bool atLeast) {
        value = RoundTo(value, p->Digit);
        bound = RoundTo(bound, p->Digit);
        return atLeast ? value < bound : value > bound;
    };
    bool atLeast = false;
    if (o.stype == QLatin1String("MO")) {
        // A stop of 0 means none was asked for, so there is no bound to check.
        if (o.Stop != 0) {
            const double bound = p->GetOpenStopLimit(sell, true, atLeast);
            if (outside(o.Stop, bound, atLeast)) {
                edtStop->SetRed(true);
                return false;
            }
        }
        if (o.Limit != 0) {
            const double bound = p->GetOpenStopLimit(sell, false, atLeast);
            if (outside(o.Limit, bound, atLeast)) {
                edtLimit->SetRed(true);
                return false;
            }
        }
        return true;
    }
    // The kind comes back from stype: "ES" is a stop and anything else is a limit, with the side
    // taken from itype.
    const double bound = p->GetPendingPriceLimit(sell, o.stype == QLatin1String("ES"), atLeast);
    if (!edtStopLimit->HasNumber() || o.OpenPrice <= 0 || outside(o.OpenPrice, bound, atLeast)) {
        edtStopLimit->SetRed(true);
        // Only the non-positive price gets a note; a price outside the bound or a non-numeric
        // field is shown by the red mark alone.
        if (o.OpenPrice <= 0)
            SetNote(lblPendingNote,
                    GetResText(QStringLiteral("PriceNotPositive"), kPriceNotPositive));
        return false;
    }
    return true;
}

void TfrmOrderNewDlg::Submit(Entry entry, int side) {
    // The order of calls matters, because CheckOrder reads the order_ that BuildOrder has just
    // filled. While Busy, clicks are ignored.
    if (Busy() || !BuildOrder(entry, side) || !CheckOrder()) return;
    SendOrder(false, *order_);
}

// Fills the market page without showing it and submits as the button does. The case-insensitive
// comparison catches a symbol that SelectSymbol could not select. After Submit, a non-idle wait
// phase or a page other than TabSheet1 means the request left, so the result is empty.
QString TfrmOrderNewDlg::SendMarketAtOnce(const QString& symbol, bool sell, const QString& lots) {
    PrepareMarket(symbol, sell);
    if (ProductSymbol().compare(symbol, Qt::CaseInsensitive) != 0 || !ProductTradable())
        return GetResText(QStringLiteral("OneClickNotTradable"),
                          QStringLiteral("该产品现在不能交易。"));
    cmbQty->setEditText(lots);
    Submit(Entry::Market, sell ? 0 : 1);
    if (WaitPhase() != TWaitPhase::Idle || PageControl1->currentWidget() != TabSheet1)
        return QString();
    // Refused by the checks: what the window would have marked.
    if (!cmbQty->toolTip().isEmpty()) return cmbQty->toolTip();
    // The last fallback covers refusals that only turned a field red, such as an open-bound
    // failure, and a missing product.
    if (!lblMarketNote->text().isEmpty()) return lblMarketNote->text();
    return GetResText(QStringLiteral("OneClickNotSent"), QStringLiteral("订单没有发出。"));
}

// ---- The answer ----

void TfrmOrderNewDlg::DoOrderReply(const TTradeResult& reply) {
    // On failure the message is looked up by the reply's MessageId, with the session's trade error
    // text as the fallback.
    if (reply.Status != TTradeResult::kStatusDone) {
        ShowFailedPage(
            Resources().GetResByNo(QString(), reply.MessageId, SessionText::kTradeError));
        return;
    }
    const TCustBillItem& o = *order_;
    const bool sell = o.itype == 0;
    QString kindKey;
    // Stop and limit kinds map to their kKinds keys, and a market order maps to plain Sell or Buy.
    // For example, stype "ES" with itype 1 gives "BuyES", whose row supplies the fallback. A
    // market key matches no row, so the generic side word stays.
    if (o.stype == QLatin1String("ES"))
        kindKey = sell ? QStringLiteral("SellES") : QStringLiteral("BuyES");
    else if (o.stype == QLatin1String("EL"))
        kindKey = sell ? QStringLiteral("SellEL") : QStringLiteral("BuyEL");
    else
        kindKey = sell ? QStringLiteral("Sell") : QStringLiteral("Buy");
    QString kindFallback = sell ? QStringLiteral("卖出") : QStringLiteral("买入");
    for (const KindRow& kind : kKinds)
        if (kindKey == QString::fromUtf16(kind.key))
            kindFallback = QString::fromUtf16(kind.fallback);
    const bool market = o.stype == QLatin1String("MO");
    // Without a product list the raw symbol is shown instead of its name.
    const TProducts* products = &Products();
    ShowOkPage(FormatText(
        GetResText(QStringLiteral("OrderDoneFormat"), kOkFormat),
        {market ? GetResText(QStringLiteral("MarketBill"), QStringLiteral("市价订单"))
                : GetResText(QStringLiteral("EntryBill"), QStringLiteral("委托订单")),
         reply.OrderId, GetResText(kindKey, kindFallback), LotsText(o.Amount),
         products ? products->GetSymbolName(o.Symbol) : o.Symbol, PriceText(reply.Price)}));
}

void TfrmOrderNewDlg::ReturnToEntry() {
    SetInputsEnabled(true);
    // Returns to the page of the last submitted order, judged by its stype.
    ShowPage(order_->stype == QLatin1String("MO") ? TabSheet1 : TabSheet2);
}

}  // namespace corvane
