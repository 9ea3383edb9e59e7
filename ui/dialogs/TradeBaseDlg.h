#pragma once
// Common upper half of the order dialogs: the product and order-type selectors, the live
// bid/ask caption and a page control whose first two pages start with a lots selector and the
// resulting contract amount. Also the quantity lists and the conversion of a lots text back
// to quantity units.

#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "session/OrderLookUp.h"
#include "ui/dialogs/BaseDlgEx.h"

class QComboBox;
class QPushButton;
class QTimer;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace corvane {

class TProductItem;
class TFloatSpinEdit;
class TCustBillItem;
class TCustBills;
class TCustHistorys;
class TSessionRequest;

// The lots list of an account. qtyList: the company's list of quantity units separated by
// ";" (empty: the built-in 1 ... 100); maximum: in quantity units, 0 for none (the company's
// list then gets the maximum itself at its top). Each entry is shown as units x lotFactor.
QStringList LotList(const QString& qtyList, double lotFactor, int maximum);
// A shown lots text (group separators allowed) as a number; false when it is none.
bool ParseLots(const QString& shown, long double& lots);
// Quantity units of a shown lots text: the quotient shown / lotFactor formed in extended
// precision, rounded to a double and truncated, so every entry of the list gives back its
// whole number of units (0.7 at a factor of 0.1 is 7, not 6). 0 for a text that is not a
// number or a factor that is not positive.
int LotsToQty(const QString& shown, double lotFactor);
// The contract amount of a lots text: lots x dAmount, truncated; 0 for a text that is none.
int LotsToAmount(const QString& shown, int dAmount);

// The order windows' base. Besides the upper half it holds what the windows share while a
// request is on its way: one click sends at most one request (the inputs that could send or
// change it are disabled until its outcome is known), a window takes only the answer to the
// request it has outstanding, and a time-out does not mean failure: the window looks the
// order up in the account and reports what it finds.
class TfrmTradeBaseDlg : public TfrmBaseDlgEx, public TOrderReplyReceiver {
    Q_OBJECT
public:
    explicit TfrmTradeBaseDlg(QWidget* parent, TAppDM& dm);
    ~TfrmTradeBaseDlg() override;

    // Where a submitted order stands.
    enum class TWaitPhase {
        Idle,      // nothing outstanding (or the outcome is known)
        Sending,   // the waiting page is up; the request has not left yet (connecting)
        Waiting,   // sent; waiting for the server's answer
        Checking,  // no answer in time: the account is being reloaded to find the order
        Unknown    // no answer and the account could not be read: the outcome is unknown
    };
    TWaitPhase WaitPhase() const { return phase_; }
    // A request is on its way or its outcome is being found out: the window does not close
    // (except through the waiting page's question) and sends nothing else.
    bool Busy() const {
        return phase_ == TWaitPhase::Sending || phase_ == TWaitPhase::Waiting ||
               phase_ == TWaitPhase::Checking || requesting_;
    }

    bool TakeOrderReply(quint64 ticket, const TTradeResult& reply) override;
    // Escape and the cancel buttons do nothing while busy.
    void reject() override;

Q_SIGNALS:
    // The result page is shown: the order was done (ok), or refused, failed or its outcome is
    // not known (the window may still look for it and report again), with the page's text.
    void OutcomeShown(bool ok, const QString& text);

public:
    // Selects the product with that code and runs the product change; nothing when the code
    // is not listed.
    void SelectSymbol(const QString& symbol);
    // Codes parallel to the items of the product selector.
    const QStringList& Symbols() const { return symbols_; }
    // The selected product, looked up by its code on every call (a reload of the product
    // list replaces its items), or null.
    TProductItem* Product() const;
    QString ProductSymbol() const { return productSymbol_; }
    // The account's lot factor (0.1 for an account unit of 10000).
    double LotFactor() const;
    // The lots list of this account with a maximum in quantity units (0: none).
    QStringList QuantityList(int maximum) const;

protected:
    // The derived dialog's constructor calls this once its controls exist: translation and
    // InitDialog, then the product list, the first page and the tick feed.
    void FinishTradeCreate();

    // ---- Requests and their answers ----

    // The progress pages of a window that sends orders without waiting.
    struct TProgressPages {
        QWidget* waiting = nullptr;
        QLabel* waitingTitle = nullptr;
        QLabel* waitingText = nullptr;
        QPushButton* cancel = nullptr;  // asks, then closes the window; the order goes on
        QWidget* ok = nullptr;
        QLabel* okText = nullptr;
        QPushButton* okButton = nullptr;  // closes with the OK result
        QWidget* failed = nullptr;
        QLabel* failedText = nullptr;
        QPushButton* failedButton = nullptr;  // back to the entry page (or closes, see below)
    };
    void SetProgressPages(const TProgressPages& pages);

    // Sends an open (close = false) or close order: the inputs are disabled and the waiting
    // page shown before the request may leave, then the session sends it. An error before it
    // left shows the failed page; a window closed while the channel connected sends nothing.
    // The answer reaches DoOrderReply; without an answer in the session's request time the
    // window reloads the account's positions and pending orders and reports the order found
    // (DoOrderReply with a done result made from the account) or not found.
    void SendOrder(bool close, const TCustBillItem& request);
    // Starts a request that waits for its response (modify, delete): the inputs are off and the
    // window shows the wait cursor until its answer, which then goes to answered (never to a
    // window that is gone). Nothing is started while the window is busy (false).
    bool RunRequest(const std::function<TSessionRequest*()>& start,
                    const std::function<void(TSessionRequest& answer)>& answered);
    // After a modify or delete that got no answer (its outcome is unknown): reads the bill
    // back from the server and says how it stands now (or that it is gone, or that the
    // account could not be read); the window closes when the bill shows the change asked for
    // (or is gone). The inputs stay off until the bill has been read.
    void ShowUnansweredChange(const TCustBillItem& request, bool pendingOrder, bool remove);
    // The answer to a modify or delete of this window: done (the window closes), refused (the
    // server's text), or without an answer (ShowUnansweredChange).
    void TakeChangeAnswer(const TSessionRequest& answer, const TCustBillItem& request,
                          bool pendingOrder, bool remove);
    // Result pages; both end the wait.
    void ShowOkPage(const QString& text);
    void ShowFailedPage(const QString& text);
    // The failed page's button: back to the page the request was made on. Not called while
    // the outcome is unknown (the button then closes the window).
    virtual void ReturnToEntry();
    // Disables (and later restores) every control of the two entry pages that could send or
    // change a request, and the product and type selectors.
    void SetInputsEnabled(bool enabled);
    // What was sent last, and the quantity units a close actually closed (from the account,
    // when the outcome was found there; else what was asked for).
    const TCustBillItem& SentOrder() const { return *sent_; }
    int ClosedQty() const { return closedQty_; }
    // Lots text of an amount of the selected product (2 decimals, thousands separators).
    QString LotsText(double amount) const;
    // A price with the selected product's digits.
    QString PriceText(double price) const;

    void closeEvent(QCloseEvent* event) override;
    void done(int result) override;
    virtual void DoProductChanged();
    void DoTickUpdate(const TTickRecord& tick) override;
    void cmbProChange();

    // Fills cmbQty with the quantity list, copies it into cmbQty2 and selects wantedLots
    // (the first entry when it is not listed) in both. With a maximum that the list does not
    // hold as an entry, the maximum itself is put at the top and selected: the whole
    // remainder of a bill is always offered.
    void FillQtyLists(int maximum, double wantedLots);
    // Selects a bill's product even when it is not offered for new orders (State 0): the
    // window then shows the bill's prices with the product's digits. False when the product
    // list does not know the code.
    bool ShowBillProduct(const QString& symbol);
    // True when the selected product may be traded (State 1).
    bool ProductTradable() const;
    // Quantity units of a lots selector's item, or of the lots typed into it when they are an
    // item of its list; 0 when nothing valid is selected.
    int SelectedQty(const QComboBox* qty) const;
    void UpdateAmounts();
    void UpdateTickCaption();
    // Shows a page, its tab hidden like every other. The selectors above the pages only work
    // on the two entry pages. The page's Enter button becomes the window's default button.
    void ShowPage(QWidget* page);
    // The button that Enter presses while the page is shown (null: none).
    void SetEnterButton(QWidget* page, QPushButton* button);
    // The inputs that Tab visits, in reading order: those shown and enabled, row by row from
    // the top, left to right in a row.
    QList<QWidget*> TabStops() const;
    bool focusNextPrevChild(bool next) override;
    // The product selector stays disabled (a window about one bill).
    void LockProduct();
    // Marks the label of a lots selector red when its selection gives no quantity, with a
    // note on the selector; true when the selection is usable.
    bool CheckQty(QComboBox* qty, QLabel* label);
    // Hint texts of the price fields: ">= " or "<= " and the price with thousands separators.
    QString LimitHint(bool atLeast, double price) const;
    // A price field's settings for the selected product: precision Digit, increment
    // 10^-Digit, no bounds, value 0.
    void ResetPriceField(TFloatSpinEdit* field);
    // A page with a group box and a grid inside it; buttons go to the returned row layout.
    QWidget* NewPage(const char* name, QGroupBox** group, const char* groupName,
                     const QString& title, QGridLayout** grid);
    static QLabel* NewLabel(QWidget* parent, const char* name, const QString& caption);
    // A centred, wrapping text of a progress page.
    static QLabel* NewMessageLabel(QWidget* parent, const char* name, const QString& caption);
    // Stacks the widgets of a progress page in its middle.
    static void ArrangeProgressPage(QWidget* page, const QList<QWidget*>& widgets);
    static QLineEdit* NewReadOnly(QWidget* parent, const char* name);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* lblTickCaption = nullptr;
    QComboBox* cmbPro = nullptr;
    QComboBox* cmbType = nullptr;
    QTabWidget* PageControl1 = nullptr;
    QWidget* TabSheet1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QGridLayout* Grid1 = nullptr;
    QLabel* Label3 = nullptr;
    QComboBox* cmbQty = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* edtAmount = nullptr;
    QWidget* TabSheet2 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QGridLayout* Grid2 = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cmbQty2 = nullptr;
    QLabel* Label6 = nullptr;
    QLineEdit* edtAmount2 = nullptr;

private:
    void WaitTimedOut();
    // One look-up of the order without an answer: reads the account's positions, then its
    // pending orders, then (for a close) the position's closed trades, each step started by
    // the answer of the one before, and reports what they show (ReportOutcome).
    void CheckOutcome();
    // The end of a look-up: the account was read (ok) and showed that (match, found).
    void ReportOutcome(bool ok, TOutcomeMatch match, const TTradeResult& found);
    void ScheduleLookUp();
    // Whether the look-up started for that send is still wanted.
    bool LookUpStale(quint64 serial) const;
    // How a bill stands after a change without an answer, from the account's bills just read
    // (ok: they could be read): the text to show and the state; now receives the bill when it
    // is there.
    enum class TReadBack { Unreadable, Gone, Present };
    QString DescribeReadBack(bool ok, const TCustBills& bills, const QString& billId,
                             TReadBack& state, TCustBillItem& now) const;
    // The order without an answer is being looked for in the account (also while the window
    // says that the account could not be read).
    bool LookingUp() const;
    void CancelWaiting();
    void FailedConfirmed();
    void FitMessage(QLabel* label);

    QStringList symbols_;
    QString productSymbol_;
    std::vector<std::pair<QWidget*, QPointer<QPushButton>>> enterButtons_;
    bool productLocked_ = false;

    TProgressPages pages_;
    TWaitPhase phase_ = TWaitPhase::Idle;
    bool requesting_ = false;  // a request that waits for its response (or a read-back) is out
    quint64 ticket_ = 0;       // the session's ticket of the order outstanding
    quint64 sendSerial_ = 0;   // one per SendOrder, so a stale check stops
    bool sentClose_ = false;
    // What was sent last. Every send makes a new record, so a look-up still running for an
    // earlier send reads the order it was started for.
    std::shared_ptr<const TCustBillItem> sent_;
    TAccountBeforeOrder before_;  // what the account held when it was sent
    QElapsedTimer lookUpSince_;   // since the answer was late
    QPointer<QObject> lookUp_;    // the connections of the next look-up
    int closedQty_ = 0;
    QTimer* waitTimer_ = nullptr;
    QList<QPointer<QWidget>> disabled_;
    QStringList waitingCaptions_;
};

}  // namespace corvane
