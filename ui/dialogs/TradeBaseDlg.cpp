#include "ui/dialogs/TradeBaseDlg.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "session/AppDM.h"
#include "session/OrderLookUp.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/LabelColor.h"

namespace corvane {

namespace {

const std::vector<int> kBuiltInQuantities = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 15,
                                             20, 25, 30, 35, 40, 50, 60, 70, 80, 90, 100};

// Longest lots text read; anything longer is no entry of a lots list.
constexpr int kMaxLotsText = 32;

const QString kCancelQuestion =
    QStringLiteral("无法取消您的操作,系统已经接受你的请求,\n关闭这个窗口,并不会影响订单的执行");
const QString kOutcomeUnknown =
    QStringLiteral("服务器未在规定时间内回应，订单结果未知。正在查询账户……");
const QString kOutcomeStillUnknown = QStringLiteral(
    "服务器未回应，账户也无法读取：订单结果未知。请先查看持仓和委托订单，不要重复下单。");
const QString kNotFound = QStringLiteral(
    "服务器未回应，一分钟内账户中也没有找到这笔订单。请先查看持仓订单，再决定是否重新下单。");
const QString kChangeOutcomeUnknown = QStringLiteral(
    "服务器未在规定时间内回应，账户也无法读取：修改结果未知。请先查看账户，再决定是否重试。");
const QString kChangeBillGone =
    QStringLiteral("服务器未在规定时间内回应。订单 %1 已不在账户中（已删除、已成交或已平仓）。");
const QString kChangeBillNow =
    QStringLiteral("服务器未在规定时间内回应。账户中的订单 %1 现在为：止损 %2，获利 %3。");
// How often an order without an answer is looked for in the account.
constexpr int kLookUpEveryMs = 5000;

int TruncatedInt(long double value) {
    const double v = static_cast<double>(value);
    if (!std::isfinite(v)) return 0;
    const double t = std::trunc(v);
    if (t >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    if (t <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

}  // namespace

QStringList LotList(const QString& qtyList, double lotFactor, int maximum) {
    QStringList list;
    if (!qtyList.isEmpty())
        FillLotList(qtyList, QStringLiteral(";"), lotFactor, maximum, list);
    else
        FillLotList(kBuiltInQuantities, lotFactor, maximum, list);
    return list;
}

// The decimal text is read exactly into an integer and a power of ten and divided in extended
// precision: the result is the extended value nearest to the written number, whatever the
// process's C locale is.
bool ParseLots(const QString& shown, long double& lots) {
    QString text = shown.trimmed();
    if (text.isEmpty() || text.size() > kMaxLotsText) return false;
    const QLocale locale;
    text.remove(locale.groupSeparator());
    text.replace(locale.decimalPoint(), QStringLiteral("."));
    unsigned long long digits = 0;
    int decimals = 0, count = 0;
    bool point = false;
    for (const QChar c : text) {
        if (c == u'.') {
            if (point) return false;
            point = true;
            continue;
        }
        if (c < u'0' || c > u'9') return false;
        if (++count > 18) return false;
        digits = digits * 10 + static_cast<unsigned>(c.unicode() - u'0');
        if (point) ++decimals;
    }
    if (count == 0) return false;
    long double scale = 1;
    for (int i = 0; i < decimals; ++i) scale *= 10;
    lots = static_cast<long double>(digits) / scale;
    return true;
}

int LotsToQty(const QString& shown, double lotFactor) {
    long double lots = 0;
    if (!(lotFactor > 0) || !ParseLots(shown, lots)) return 0;
    return TruncatedInt(lots / static_cast<long double>(lotFactor));
}

int LotsToAmount(const QString& shown, int dAmount) {
    long double lots = 0;
    if (!ParseLots(shown, lots)) return 0;
    return TruncatedInt(lots * dAmount);
}

// ---- TfrmTradeBaseDlg ----

TfrmTradeBaseDlg::TfrmTradeBaseDlg(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    auto* top = new QGridLayout;
    Label1 = NewLabel(this, "Label1", QStringLiteral("交易品种："));
    Label2 = NewLabel(this, "Label2", QStringLiteral("类型："));
    cmbPro = new QComboBox(this);
    cmbPro->setObjectName(QStringLiteral("cmbPro"));
    cmbType = new QComboBox(this);
    cmbType->setObjectName(QStringLiteral("cmbType"));
    lblTickCaption = new QLabel(this);
    lblTickCaption->setObjectName(QStringLiteral("lblTickCaption"));
    lblTickCaption->setAlignment(Qt::AlignCenter);
    QFont tickFont(QStringLiteral("Tahoma"));
    tickFont.setPixelSize(21);
    lblTickCaption->setFont(tickFont);
    lblTickCaption->setMinimumHeight(30);
    top->addWidget(Label1, 0, 0);
    top->addWidget(cmbPro, 0, 1);
    top->addWidget(Label2, 1, 0);
    top->addWidget(cmbType, 1, 1);
    top->addWidget(lblTickCaption, 2, 0, 1, 2);
    top->setColumnStretch(1, 1);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    PageControl1->setDocumentMode(true);
    // The pages' tab bar is never shown: as the page control's focus proxy it would take Tab
    // and keep the focus where it was.
    PageControl1->setFocusPolicy(Qt::NoFocus);
    PageControl1->tabBar()->setFocusPolicy(Qt::NoFocus);

    TabSheet1 = NewPage("TabSheet1", &GroupBox1, "GroupBox1", QString(), &Grid1);
    Label3 = NewLabel(GroupBox1, "Label3", QStringLiteral("手数："));
    cmbQty = new QComboBox(GroupBox1);
    cmbQty->setObjectName(QStringLiteral("cmbQty"));
    Label4 = NewLabel(GroupBox1, "Label4", QStringLiteral("交易量："));
    edtAmount = NewReadOnly(GroupBox1, "edtAmount");
    Grid1->addWidget(Label3, 0, 0);
    Grid1->addWidget(cmbQty, 0, 1);
    Grid1->addWidget(Label4, 1, 0);
    Grid1->addWidget(edtAmount, 1, 1);

    TabSheet2 = NewPage("TabSheet2", &GroupBox2, "GroupBox2", QString(), &Grid2);
    Label5 = NewLabel(GroupBox2, "Label5", QStringLiteral("手数："));
    cmbQty2 = new QComboBox(GroupBox2);
    cmbQty2->setObjectName(QStringLiteral("cmbQty2"));
    Label6 = NewLabel(GroupBox2, "Label6", QStringLiteral("交易量："));
    edtAmount2 = NewReadOnly(GroupBox2, "edtAmount2");
    Grid2->addWidget(Label5, 0, 0);
    Grid2->addWidget(cmbQty2, 0, 1);
    Grid2->addWidget(Label6, 1, 0);
    Grid2->addWidget(edtAmount2, 1, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1, 1);

    // The lots lists take typed lots (digits, a point, group separators); what is typed counts
    // when it is one of the list's entries.
    for (QComboBox* box : {cmbQty, cmbQty2}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->setCompleter(nullptr);
        box->lineEdit()->setValidator(new QRegularExpressionValidator(
            QRegularExpression(QStringLiteral("[0-9.,]{0,20}")), box));
        connect(box, &QComboBox::currentIndexChanged, this, [this] { UpdateAmounts(); });
        connect(box, &QComboBox::editTextChanged, this, [this] { UpdateAmounts(); });
    }
}

TfrmTradeBaseDlg::~TfrmTradeBaseDlg() = default;

// ---- Requests and their answers ----

void TfrmTradeBaseDlg::SetProgressPages(const TProgressPages& pages) {
    pages_ = pages;
    sent_ = std::make_shared<const TCustBillItem>();
    waitTimer_ = new QTimer(this);
    waitTimer_->setSingleShot(true);
    connect(waitTimer_, &QTimer::timeout, this, &TfrmTradeBaseDlg::WaitTimedOut);
    connect(pages.cancel, &QPushButton::clicked, this, &TfrmTradeBaseDlg::CancelWaiting);
    connect(pages.okButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(pages.failedButton, &QPushButton::clicked, this, &TfrmTradeBaseDlg::FailedConfirmed);
    SetEnterButton(pages.ok, pages.okButton);
    SetEnterButton(pages.failed, pages.failedButton);
    for (QLabel* label : {pages.okText, pages.failedText, pages.waitingTitle, pages.waitingText})
        label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::MinimumExpanding);
}

void TfrmTradeBaseDlg::SetInputsEnabled(bool enabled) {
    if (!enabled) {
        if (!disabled_.isEmpty()) return;  // already off
        QList<QWidget*> inputs{cmbPro, cmbType};
        for (QWidget* page : {TabSheet1, TabSheet2}) {
            for (QWidget* w : page->findChildren<QWidget*>()) {
                const auto* edit = qobject_cast<QLineEdit*>(w);
                if (qobject_cast<QAbstractButton*>(w) || qobject_cast<QComboBox*>(w) ||
                    qobject_cast<QAbstractSpinBox*>(w) || (edit && !edit->isReadOnly()))
                    inputs.append(w);
            }
        }
        for (QWidget* w : inputs) {
            // The line edit inside a spin field follows its field.
            if (qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
            if (!w->isEnabled()) continue;
            disabled_.append(w);
            w->setEnabled(false);
        }
        return;
    }
    const QList<QPointer<QWidget>> off = std::exchange(disabled_, {});
    for (const QPointer<QWidget>& w : off)
        if (w) w->setEnabled(true);
}

void TfrmTradeBaseDlg::SendOrder(bool close, const TCustBillItem& request) {
    TClientTrading* trading = &Trading();
    if (Busy() || !sent_) return;
    auto order = std::make_shared<TCustBillItem>();
    request.AssignTo(*order);
    sent_ = order;
    sentClose_ = close;
    ticket_ = 0;
    closedQty_ = close ? request.Qty : 0;
    // What the account holds now, to tell the order from what was there before.
    before_ = AccountBeforeOrder(AppDM().Positions(), AppDM().PendingOrders(), request, close);
    const quint64 serial = ++sendSerial_;
    phase_ = TWaitPhase::Sending;
    SetInputsEnabled(false);
    // The waiting page's own (translated) captions; a time-out replaces them for a while.
    if (waitingCaptions_.isEmpty())
        waitingCaptions_ = {pages_.waitingTitle->text(), pages_.waitingText->text()};
    pages_.waitingTitle->setText(waitingCaptions_.value(0));
    pages_.waitingText->setText(waitingCaptions_.value(1));
    ShowPage(pages_.waiting);

    // A window closed meanwhile has moved on (done() ends the wait); one that is gone is
    // the session's to notice (it sends nothing for a receiver that is gone).
    auto stillWanted = [this, serial] {
        return sendSerial_ == serial && phase_ == TWaitPhase::Sending;
    };
    TSessionRequest* r = close ? trading->SubmitCloseOrder(*order, this, stillWanted)
                               : trading->SubmitOpenOrder(*order, this, stillWanted);
    // Replies carry the ticket, which is known at once: a reply that comes before the request
    // reports that it was written is this window's all the same.
    ticket_ = r->Ticket();
    if (r->Written()) {
        // It left at once (the channel was connected): the window waits for its answer, and
        // closing it now needs the question.
        phase_ = TWaitPhase::Waiting;
        waitTimer_->start(Trading().RequestTimeout);
    }
    connect(r, &TSessionRequest::finished, this, [this, r, serial](bool ok) {
        // Answered already, closed or sent again meanwhile: nothing to do.
        if (sendSerial_ != serial || phase_ != TWaitPhase::Sending) return;
        if (!ok) {
            ticket_ = 0;
            ShowFailedPage(r->Message());
            return;
        }
        phase_ = TWaitPhase::Waiting;
        waitTimer_->start(Trading().RequestTimeout);
    });
}

bool TfrmTradeBaseDlg::TakeOrderReply(quint64 ticket, const TTradeResult& reply) {
    // Only the answer to this window's own outstanding request; a window that was closed, or
    // has sent another request since, takes nothing.
    if (ticket == 0 || ticket != ticket_) return false;
    ticket_ = 0;
    ++sendSerial_;  // a check of the account that is running stops
    waitTimer_->stop();
    phase_ = TWaitPhase::Idle;
    DoOrderReply(reply);
    return true;
}

void TfrmTradeBaseDlg::WaitTimedOut() {
    if (phase_ != TWaitPhase::Waiting) return;
    phase_ = TWaitPhase::Checking;
    pages_.waitingTitle->setText(
        GetResText(QStringLiteral("OrderOutcomeUnknown"), kOutcomeUnknown));
    pages_.waitingText->clear();
    FitMessage(pages_.waitingTitle);
    lookUpSince_.start();
    CheckOutcome();
}

// Reads the account's positions and pending orders from the server (the reply may still
// come meanwhile and then wins) and reports what they show. An order that is not there yet,
// or that several new bills could be, is looked for again at the next change of the account
// and every few seconds for a minute; then the window says plainly that it was not found.
// The request stays queued in the session all along: its late answer still reaches this
// window.
void TfrmTradeBaseDlg::CheckOutcome() {
    TClientTrading* trading = &Trading();
    TAppDM* dm = &AppDM();
    const QString custId = Customer().CustId;
    const quint64 serial = sendSerial_;
    // The order this look-up is about, whatever is sent later.
    const std::shared_ptr<const TCustBillItem> order = sent_;
    const bool close = sentClose_;
    auto positions = std::make_shared<TCustBills>(false);
    auto pending = std::make_shared<TCustBills>(true);
    for (TCustBills* list : {positions.get(), pending.get()}) {
        list->Products = &dm->Products();
        list->SYSParams = &dm->SYSParams();
    }
    TSessionRequest* first = trading->LoadBills(custId, 1);
    connect(first, &TSessionRequest::finished, this, [=, this](bool ok) {
        if (LookUpStale(serial)) return;
        if (!ok || !first->ReadInto(*positions)) {
            ReportOutcome(false, TOutcomeMatch::None, {});
            return;
        }
        TSessionRequest* second = trading->LoadBills(custId, 2);
        connect(second, &TSessionRequest::finished, this, [=, this](bool ok2) {
            if (LookUpStale(serial)) return;
            if (!ok2 || !second->ReadInto(*pending)) {
                ReportOutcome(false, TOutcomeMatch::None, {});
                return;
            }
            TTradeResult found;
            if (!close) {
                const TOutcomeMatch match =
                    FindOpenedOrder(*order, before_, *positions, *pending, found);
                ReportOutcome(true, match, found);
                return;
            }
            // A close is found by its closed trade: every close of the position, from its
            // opening, or the last days when that is unknown.
            const double now = ToDayNumber(QDateTime::currentDateTime());
            const double from = order->dtOpen > 0
                                    ? std::min(now - kLookUpHistoryDays, order->dtOpen - 1)
                                    : now - kLookUpHistoryDays;
            TSessionRequest* third = trading->QueryHistoryRange(order->CustId, 0, from, now + 2);
            connect(third, &TSessionRequest::finished, this, [=, this](bool ok3) {
                if (LookUpStale(serial)) return;
                TCustHistorys history;
                TTradeResult closed;
                // A history that cannot be read shows no close (yet): the lists were read.
                const TOutcomeMatch match = ok3 && third->ReadInto(history)
                                                ? FindClose(*order, before_, history, closed)
                                                : TOutcomeMatch::None;
                if (match == TOutcomeMatch::Found) closedQty_ = order->Qty;
                ReportOutcome(true, match, closed);
            });
        });
    });
}

bool TfrmTradeBaseDlg::LookUpStale(quint64 serial) const {
    return sendSerial_ != serial || !LookingUp();
}

void TfrmTradeBaseDlg::ReportOutcome(bool ok, TOutcomeMatch match, const TTradeResult& found) {
    TClientTrading* trading = &Trading();
    const QString custId = Customer().CustId;
    // The grids follow the account as the server has it.
    if (trading->IsConnected()) trading->RequestAccountRefresh(custId);
    if (!ok) {
        WriteLog(
            QStringLiteral("Order outcome unknown: no answer and the account could not be "
                           "read"));
        phase_ = TWaitPhase::Unknown;
        pages_.failedText->setText(
            GetResText(QStringLiteral("OrderOutcomeStillUnknown"), kOutcomeStillUnknown));
        FitMessage(pages_.failedText);
        ShowPage(pages_.failed);
        Q_EMIT OutcomeShown(false, pages_.failedText->text());
        // The window says so at once, and goes on looking while the minute lasts: once the
        // account can be read again it shows what became of the order.
        if (lookUpSince_.isValid() && lookUpSince_.elapsed() < trading->OrderLookUpTime)
            ScheduleLookUp();
        return;
    }
    if (match == TOutcomeMatch::Found) {
        phase_ = TWaitPhase::Idle;
        WriteLogFmt("Order without an answer found in the account: %s", qPrintable(found.OrderId));
        DoOrderReply(found);
        return;
    }
    if (lookUpSince_.isValid() && lookUpSince_.elapsed() < trading->OrderLookUpTime) {
        WriteLog(match == TOutcomeMatch::Several
                     ? QStringLiteral("Order without an answer: several bills of the account "
                                      "could be it; looking again")
                     : QStringLiteral("Order without an answer not in the account yet; "
                                      "looking again"));
        ScheduleLookUp();
        return;
    }
    // The server has answered the account's queries for a minute since: an answer this late
    // is not coming, and must not be taken for the answer of a later order.
    WriteLog(QStringLiteral("Order without an answer not found in the account in time"));
    trading->ForgetOrder(ticket_);
    ticket_ = 0;
    phase_ = TWaitPhase::Unknown;
    pages_.failedText->setText(GetResText(QStringLiteral("OrderNotFound"), kNotFound));
    FitMessage(pages_.failedText);
    ShowPage(pages_.failed);
    Q_EMIT OutcomeShown(false, pages_.failedText->text());
}

bool TfrmTradeBaseDlg::LookingUp() const {
    return phase_ == TWaitPhase::Checking || (phase_ == TWaitPhase::Unknown && ticket_ != 0);
}

// The next look-up: at the next pushed change of the positions or pending orders, or after a
// few seconds, whichever comes first; once.
void TfrmTradeBaseDlg::ScheduleLookUp() {
    const quint64 serial = sendSerial_;
    auto again = std::make_shared<bool>(false);
    auto run = [this, serial, again] {
        if (*again || sendSerial_ != serial || !LookingUp()) return;
        *again = true;
        if (lookUp_) lookUp_->deleteLater();
        CheckOutcome();
    };
    TClientTrading* trading = &Trading();
    // Queued: the look-up runs after the push that announced the change is handled whole.
    // The connections end with the look-up they start (or a newer request).
    delete lookUp_;
    lookUp_ = new QObject(this);
    connect(trading, &TClientTrading::OnPositionsChanged, lookUp_, run, Qt::QueuedConnection);
    connect(trading, &TClientTrading::OnPendingChanged, lookUp_, run, Qt::QueuedConnection);
    QTimer::singleShot(std::min(kLookUpEveryMs, trading->OrderLookUpTime / 4), lookUp_, run);
}

void TfrmTradeBaseDlg::ShowOkPage(const QString& text) {
    waitTimer_->stop();
    phase_ = TWaitPhase::Idle;
    pages_.okText->setText(text);
    FitMessage(pages_.okText);
    ShowPage(pages_.ok);
    Q_EMIT OutcomeShown(true, text);
}

void TfrmTradeBaseDlg::ShowFailedPage(const QString& text) {
    waitTimer_->stop();
    phase_ = TWaitPhase::Idle;
    pages_.failedText->setText(text);
    FitMessage(pages_.failedText);
    ShowPage(pages_.failed);
    Q_EMIT OutcomeShown(false, text);
}

// A word-wrapped text in a page control gets the height its lines need at its width, so no
// line is cut off; the window grows with it.
void TfrmTradeBaseDlg::FitMessage(QLabel* label) {
    const int width = std::max(label->width(), label->minimumWidth());
    label->setMinimumHeight(label->heightForWidth(width) + 4);
    if (QLayout* l = layout()) l->activate();
    const QSize needed = minimumSizeHint();
    if (height() < needed.height()) resize(this->width(), needed.height());
}

void TfrmTradeBaseDlg::CancelWaiting() {
    if (phase_ == TWaitPhase::Sending) {
        // Nothing has left yet: closing the window sends nothing.
        done(QDialog::Rejected);
        return;
    }
    if (!AskYesNo(this, GetResText(QStringLiteral("CancelWaitQuestion"), kCancelQuestion))) return;
    done(QDialog::Rejected);
}

void TfrmTradeBaseDlg::FailedConfirmed() {
    if (phase_ == TWaitPhase::Unknown) {
        done(QDialog::Rejected);
        return;
    }
    ReturnToEntry();
}

void TfrmTradeBaseDlg::ReturnToEntry() {
    SetInputsEnabled(true);
    ShowPage(TabSheet1);
}

bool TfrmTradeBaseDlg::RunRequest(const std::function<TSessionRequest*()>& start,
                                  const std::function<void(TSessionRequest&)>& answered) {
    if (Busy()) return false;
    requesting_ = true;
    SetInputsEnabled(false);
    setCursor(Qt::WaitCursor);
    TSessionRequest* r = start();
    connect(r, &TSessionRequest::finished, this, [this, r, answered](bool) {
        requesting_ = false;
        SetInputsEnabled(true);
        unsetCursor();
        answered(*r);
    });
    return true;
}

void TfrmTradeBaseDlg::TakeChangeAnswer(const TSessionRequest& answer, const TCustBillItem& request,
                                        bool pendingOrder, bool remove) {
    if (answer.Ok()) {
        accept();
        return;
    }
    if (!answer.OutcomeUnknown()) {
        ShowInfo(this, answer.Message());
        return;
    }
    // No answer: the change may have been made.
    ShowUnansweredChange(request, pendingOrder, remove);
}

void TfrmTradeBaseDlg::ShowUnansweredChange(const TCustBillItem& request, bool pendingOrder,
                                            bool remove) {
    const QString billId = request.BillId;
    const double stop = request.Stop, limit = request.Limit;
    const QString custId = Customer().CustId;
    TClientTrading* trading = &Trading();
    RunRequest([=] { return trading->LoadBills(custId, pendingOrder ? 2 : 1); },
               [=, this](TSessionRequest& r) {
                   if (trading->IsConnected()) trading->RequestAccountRefresh(custId);
                   TCustBills bills(pendingOrder);
                   bills.Products = &AppDM().Products();
                   bills.SYSParams = &AppDM().SYSParams();
                   const bool ok = r.Ok() && r.ReadInto(bills);
                   TCustBillItem now;
                   TReadBack state = TReadBack::Unreadable;
                   const QString text = DescribeReadBack(ok, bills, billId, state, now);
                   const QPointer<TfrmTradeBaseDlg> self(this);
                   ShowInfo(this, text);
                   if (!self) return;  // closed while the message was up
                   const bool changed = !remove && state == TReadBack::Present &&
                                        now.Stop == stop && now.Limit == limit;
                   if (state == TReadBack::Gone || changed) accept();
               });
}

QString TfrmTradeBaseDlg::DescribeReadBack(bool ok, const TCustBills& bills, const QString& billId,
                                           TReadBack& state, TCustBillItem& now) const {
    state = TReadBack::Unreadable;
    if (!ok) {
        WriteLog(QStringLiteral("Change without an answer: the account could not be read"));
        return GetResText(QStringLiteral("ChangeOutcomeUnknown"), kChangeOutcomeUnknown);
    }
    std::lock_guard<std::recursive_mutex> guard(bills.Mutex());
    TCustBillItem* bill = nullptr;
    if (!bills.FindBill(billId, bill)) {
        WriteLogFmt("Change without an answer: %s is no longer in the account",
                    qPrintable(billId.left(12)));
        state = TReadBack::Gone;
        return GetResText(QStringLiteral("ChangeBillGone"), kChangeBillGone).arg(billId);
    }
    WriteLogFmt("Change without an answer: %s read back", qPrintable(billId.left(12)));
    const QString none = QStringLiteral("-");
    bill->AssignTo(now);
    state = TReadBack::Present;
    return GetResText(QStringLiteral("ChangeBillNow"), kChangeBillNow)
        .arg(billId, bill->Stop != 0 ? PriceText(bill->Stop) : none,
             bill->Limit != 0 ? PriceText(bill->Limit) : none);
}

QString TfrmTradeBaseDlg::LotsText(double amount) const {
    return FormatAmount(2, true, QString(), Products().AmountToLots(productSymbol_, amount));
}

QString TfrmTradeBaseDlg::PriceText(double price) const {
    const TProductItem* p = Product();
    return FormatPrice(p ? p->Digit : 4, false, QString(), price);
}

void TfrmTradeBaseDlg::closeEvent(QCloseEvent* event) {
    if (Busy()) {
        event->ignore();
        return;
    }
    TfrmBaseDlgEx::closeEvent(event);
}

void TfrmTradeBaseDlg::reject() {
    if (Busy()) return;
    TfrmBaseDlgEx::reject();
}

// A closed window takes no answer any more: a reply to what it sent is the session's to log,
// and the account follows by the pushes.
void TfrmTradeBaseDlg::done(int result) {
    ticket_ = 0;
    ++sendSerial_;
    if (waitTimer_) waitTimer_->stop();
    phase_ = TWaitPhase::Idle;
    TfrmBaseDlgEx::done(result);
}

QLabel* TfrmTradeBaseDlg::NewLabel(QWidget* parent, const char* name, const QString& caption) {
    auto* label = new QLabel(caption, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLabel* TfrmTradeBaseDlg::NewMessageLabel(QWidget* parent, const char* name,
                                          const QString& caption) {
    QLabel* label = NewLabel(parent, name, caption);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumWidth(300);
    return label;
}

void TfrmTradeBaseDlg::ArrangeProgressPage(QWidget* page, const QList<QWidget*>& widgets) {
    auto* layout = static_cast<QVBoxLayout*>(page->layout());
    layout->addStretch(1);
    for (QWidget* w : widgets) layout->addWidget(w, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

QLineEdit* TfrmTradeBaseDlg::NewReadOnly(QWidget* parent, const char* name) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setReadOnly(true);
    edit->setFocusPolicy(Qt::NoFocus);
    // A grey a shade off the window's: light in the light style, dark in the dark one.
    edit->setStyleSheet(IsDarkPalette(QApplication::palette())
                            ? QStringLiteral("QLineEdit { background: #3A3A3A; }")
                            : QStringLiteral("QLineEdit { background: #E8E8E8; }"));
    return edit;
}

QWidget* TfrmTradeBaseDlg::NewPage(const char* name, QGroupBox** group, const char* groupName,
                                   const QString& title, QGridLayout** grid) {
    auto* page = new QWidget;
    page->setObjectName(QLatin1String(name));
    auto* layout = new QVBoxLayout(page);
    if (group) {
        *group = new QGroupBox(title, page);
        (*group)->setObjectName(QLatin1String(groupName));
        *grid = new QGridLayout(*group);
        (*grid)->setColumnStretch(1, 1);
        layout->addWidget(*group);
    }
    PageControl1->addTab(page, QString());
    return page;
}

void TfrmTradeBaseDlg::FinishTradeCreate() {
    FinishCreate();
    PageControl1->tabBar()->hide();
    PageControl1->setCurrentIndex(0);
    {
        const QSignalBlocker blocker(cmbPro);
        {
            TProducts* products = &Products();
            std::lock_guard<std::recursive_mutex> guard(products->Mutex());
            for (int i = 0; i < products->Count(); ++i) {
                const TProductItem* p = products->At(i);
                if (p->State != 1) continue;
                cmbPro->addItem(products->DisplayName(*p));
                symbols_.append(p->Symbol);
            }
        }
        // Nothing is selected until a product is chosen.
        cmbPro->setCurrentIndex(-1);
    }
    connect(cmbPro, &QComboBox::currentIndexChanged, this, &TfrmTradeBaseDlg::cmbProChange);
    StartTickUpdates();
}

double TfrmTradeBaseDlg::LotFactor() const {
    return Customer().GetLotFactor();
}

QStringList TfrmTradeBaseDlg::QuantityList(int maximum) const {
    return LotList(AppDM().Company().QtyList, LotFactor(), maximum);
}

TProductItem* TfrmTradeBaseDlg::Product() const {
    if (productSymbol_.isEmpty()) return nullptr;
    return Products().ItemBySymbol(productSymbol_);
}

void TfrmTradeBaseDlg::SelectSymbol(const QString& symbol) {
    const int index = static_cast<int>(symbols_.indexOf(symbol));
    if (index < 0) return;
    {
        const QSignalBlocker blocker(cmbPro);
        cmbPro->setCurrentIndex(index);
    }
    cmbProChange();
}

void TfrmTradeBaseDlg::cmbProChange() {
    const int index = cmbPro->currentIndex();
    if (index < 0 || index >= symbols_.size()) return;
    TProductItem* product = nullptr;
    if (!Products().FindBySymbol(symbols_[index], product)) return;
    productSymbol_ = product->Symbol;
    DoProductChanged();
}

void TfrmTradeBaseDlg::DoProductChanged() {
    UpdateTickCaption();
}

void TfrmTradeBaseDlg::DoTickUpdate(const TTickRecord&) {
    UpdateTickCaption();
}

void TfrmTradeBaseDlg::UpdateTickCaption() {
    const TProductItem* p = Product();
    if (cmbPro->currentIndex() < 0 || !p) return;
    lblTickCaption->setText(QStringLiteral(" %1 / %2")
                                .arg(FormatPrice(p->Digit, false, QString(), p->Bid),
                                     FormatPrice(p->Digit, false, QString(), p->Ask)));
}

void TfrmTradeBaseDlg::FillQtyLists(int maximum, double wantedLots) {
    QStringList items = QuantityList(maximum);
    int index = IndexOfValue(items, wantedLots);
    if (maximum > 0) {
        const double factor = LotFactor();
        bool listed = false;
        for (const QString& item : items) listed = listed || LotsToQty(item, factor) == maximum;
        if (!listed) {
            // The built-in list stops below a remainder such as 11: offer the whole of it.
            const QStringList whole = LotList(QString::number(maximum), factor, 0);
            if (!whole.isEmpty()) {
                items.prepend(whole.first());
                if (LotsToQty(whole.first(), factor) == maximum) index = 0;
            }
        }
    }
    for (QComboBox* box : {cmbQty, cmbQty2}) {
        const QSignalBlocker blocker(box);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index);
    }
    UpdateAmounts();
}

int TfrmTradeBaseDlg::SelectedQty(const QComboBox* qty) const {
    // Typed lots count when they are an entry's figure ("1.50" for "1.5").
    long double typed = 0;
    if (!ParseLots(qty->currentText(), typed)) return 0;
    for (int i = 0; i < qty->count(); ++i) {
        long double listed = 0;
        if (ParseLots(qty->itemText(i), listed) && listed == typed)
            return LotsToQty(qty->itemText(i), LotFactor());
    }
    return 0;  // typed lots that the list does not offer
}

void TfrmTradeBaseDlg::UpdateAmounts() {
    const TProductItem* p = Product();
    for (auto [box, edit] : {std::pair{cmbQty, edtAmount}, std::pair{cmbQty2, edtAmount2}}) {
        if (!p || (box->currentIndex() < 0 && box->currentText().isEmpty())) continue;
        edit->setText(QString::number(LotsToAmount(box->currentText(), p->DAmount)));
    }
}

void TfrmTradeBaseDlg::ShowPage(QWidget* page) {
    PageControl1->tabBar()->hide();
    PageControl1->setCurrentWidget(page);
    const bool entry = page == TabSheet1 || page == TabSheet2;
    cmbType->setEnabled(entry);
    cmbPro->setEnabled(entry && !productLocked_);
    QPushButton* enter = nullptr;
    for (const auto& [shown, button] : enterButtons_) {
        if (!button) continue;
        if (shown == page) enter = button;
        button->setDefault(false);
    }
    if (enter) enter->setDefault(true);
}

void TfrmTradeBaseDlg::SetEnterButton(QWidget* page, QPushButton* button) {
    auto known = std::find_if(enterButtons_.begin(), enterButtons_.end(),
                              [page](const auto& entry) { return entry.first == page; });
    if (known != enterButtons_.end()) {
        if (known->second) known->second->setDefault(false);
        known->second = button;
    } else {
        enterButtons_.emplace_back(page, button);
    }
    if (PageControl1->currentWidget() == page && button) button->setDefault(true);
}

QList<QWidget*> TfrmTradeBaseDlg::TabStops() const {
    struct Stop {
        QWidget* widget;
        QRect place;  // in the window's coordinates
    };
    std::vector<Stop> stops;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (!(w->focusPolicy() & Qt::TabFocus) || w->isWindow() || !w->isVisibleTo(this) ||
            !w->isEnabled())
            continue;
        // The line edit of a selector or a spin field goes with its owner; the pages' tab bar
        // is never shown.
        if (w->focusProxy() || qobject_cast<QComboBox*>(w->parentWidget()) ||
            qobject_cast<QAbstractSpinBox*>(w->parentWidget()) || qobject_cast<QTabBar*>(w))
            continue;
        stops.push_back({w, QRect(w->mapTo(this, QPoint(0, 0)), w->size())});
    }
    // Rows: widgets whose middles lie within 10 pixels of the row's first middle; in a row,
    // left to right.
    std::sort(stops.begin(), stops.end(), [](const Stop& a, const Stop& b) {
        return a.place.center().y() < b.place.center().y();
    });
    std::vector<std::pair<int, Stop>> ordered;
    int row = 0, rowMiddle = stops.empty() ? 0 : stops.front().place.center().y();
    for (const Stop& stop : stops) {
        if (stop.place.center().y() - rowMiddle > 10) {
            ++row;
            rowMiddle = stop.place.center().y();
        }
        ordered.emplace_back(row, stop);
    }
    std::stable_sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first < b.first : a.second.place.x() < b.second.place.x();
    });
    QList<QWidget*> widgets;
    for (const auto& entry : ordered) widgets.append(entry.second.widget);
    return widgets;
}

// Tab and Shift+Tab go by the window's reading order as it is on screen now (the page shown,
// what is enabled), whatever order the widgets were made in.
bool TfrmTradeBaseDlg::focusNextPrevChild(bool next) {
    const QList<QWidget*> stops = TabStops();
    if (stops.isEmpty()) return TfrmBaseDlgEx::focusNextPrevChild(next);
    const QWidget* focus = focusWidget();
    qsizetype at = -1;
    for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
        if (focus && (stops[i] == focus || stops[i]->isAncestorOf(focus))) at = i;
    const qsizetype n = stops.size();
    const qsizetype to = at < 0 ? (next ? 0 : n - 1) : (at + (next ? 1 : n - 1)) % n;
    stops[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

bool TfrmTradeBaseDlg::ShowBillProduct(const QString& symbol) {
    const TProductItem* product = Products().ItemBySymbol(symbol);
    if (!product) return false;
    const QString code = product->Symbol;
    if (!symbols_.contains(code)) {
        const QSignalBlocker blocker(cmbPro);
        cmbPro->addItem(Products().DisplayName(*product));
        symbols_.append(code);
    }
    SelectSymbol(code);
    return Product() != nullptr;
}

bool TfrmTradeBaseDlg::ProductTradable() const {
    const TProductItem* p = Product();
    return p && p->State == 1;
}

void TfrmTradeBaseDlg::LockProduct() {
    productLocked_ = true;
    cmbPro->setEnabled(false);
}

bool TfrmTradeBaseDlg::CheckQty(QComboBox* qty, QLabel* label) {
    const bool ok = SelectedQty(qty) > 0;
    SetLabelRed(label, !ok);
    qty->setToolTip(
        ok ? QString()
           : GetResText(QStringLiteral("InvalidLots"), QStringLiteral("请选择列表中的手数")));
    return ok;
}

QString TfrmTradeBaseDlg::LimitHint(bool atLeast, double price) const {
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 0;
    return (atLeast ? QStringLiteral(">= ") : QStringLiteral("<= ")) +
           FormatAmount(digits, false, QString(), price);
}

void TfrmTradeBaseDlg::ResetPriceField(TFloatSpinEdit* field) {
    const TProductItem* p = Product();
    const int digits = p ? p->Digit : 0;
    field->SetPrecision(digits);
    field->SetIncrement(std::pow(10.0, -digits));
    field->SetMinValue(0);
    field->SetMaxValue(0);
    field->SetValue(0);
}

}  // namespace corvane
