#pragma once
// The new order window: a market order (sell or buy, with an optional stop-loss and
// take-profit given as distances from the opening price) or a pending stop or limit order.
// The request goes out without waiting; the window shows a waiting page until the server's
// answer arrives and then the outcome.

#include <memory>

#include "ui/dialogs/TradeBaseDlg.h"

class QCheckBox;
class QPushButton;
class QTimer;

namespace corvane {

class TCustBillItem;

class TfrmOrderNewDlg : public TfrmTradeBaseDlg {
    Q_OBJECT
public:
    explicit TfrmOrderNewDlg(QWidget* parent, TAppDM& dm);
    ~TfrmOrderNewDlg() override;

    // Market page for the product, run modally; true when closed with OK. Enter sends a buy,
    // or a sell when sell is set.
    bool ShowMarket(const QString& symbol, bool sell = false);
    // Pending page; the kind preselected is sell stop when sellStop, sell limit otherwise.
    bool ShowPending(const QString& symbol, bool sellStop);
    // What ShowMarket and ShowPending do before they run the window.
    void PrepareMarket(const QString& symbol, bool sell = false);
    void PreparePending(const QString& symbol, bool sellStop);

    // One-click trading: a market order of the product and side with these lots, sent at once
    // as the Sell or Buy button sends it (the same checks), the window unseen. Empty when it
    // left (its outcome follows as OutcomeShown); otherwise why it was not sent.
    QString SendMarketAtOnce(const QString& symbol, bool sell, const QString& lots);

    void DoOrderReply(const TTradeResult& reply) override;

    // The request of the last submission.
    const TCustBillItem& Order() const { return *order_; }

    // Kinds of pending order, in the order of the kind selector.
    enum PendingKind { SellLimit = 0, SellStop = 1, BuyLimit = 2, BuyStop = 3 };

protected:
    void InitDialog() override;
    void DoProductChanged() override;
    void DoTickUpdate(const TTickRecord& tick) override;
    void ReturnToEntry() override;

private:
    enum class Entry { Market, Pending };
    void BuildMarketPage();
    void BuildPendingPage();
    void BuildProgressPages();
    void TypeChanged(int index);
    void KindChanged();
    void UpdatePendingHint();
    // Builds the request from the inputs of a page; side 0 sell, 1 buy (market page only).
    bool BuildOrder(Entry entry, int side);
    bool CheckOrder();
    // A typed stop-loss or take-profit distance of the market page: a number between the
    // field's minimum and maximum (compared at the product's digits) that gives a price above
    // zero. Otherwise the field turns red and the page's note says why.
    bool CheckDistance(QCheckBox* box, TFloatSpinEdit* field, double price, bool stop);
    void SetNote(QLabel* note, const QString& text);
    void Submit(Entry entry, int side);

    std::unique_ptr<TCustBillItem> order_;

    QCheckBox* chbStop = nullptr;
    TFloatSpinEdit* edtStop = nullptr;
    QLineEdit* edtStopHint = nullptr;
    QCheckBox* chbLimit = nullptr;
    TFloatSpinEdit* edtLimit = nullptr;
    QLineEdit* edtLimitHint = nullptr;
    QLabel* lblMarketNote = nullptr;
    QLabel* lblPendingNote = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;
    QPushButton* AdvGlowButton3 = nullptr;
    QLabel* Label10 = nullptr;
    QComboBox* cmbBS2 = nullptr;
    QLabel* Label11 = nullptr;
    TFloatSpinEdit* edtStopLimit = nullptr;
    QLabel* Label12 = nullptr;
    QLineEdit* edtStopLimitHint = nullptr;
    QPushButton* AdvGlowButton4 = nullptr;
    QPushButton* AdvGlowButton5 = nullptr;
    QWidget* tbsWaiting = nullptr;
    QLabel* Label25 = nullptr;
    QLabel* Label8 = nullptr;
    QPushButton* AdvGlowButton6 = nullptr;
    QWidget* tbsOK = nullptr;
    QLabel* Label26 = nullptr;
    QPushButton* AdvGlowButton7 = nullptr;
    QWidget* tbsFailed = nullptr;
    QLabel* Label27 = nullptr;
    QPushButton* AdvGlowButton8 = nullptr;
};

// A red, word-wrapped note under the inputs of an order page; hidden while it is empty.
QLabel* NewNote(QWidget* parent, const char* name);
// A push button in the colours of the order windows' glow buttons.
QPushButton* NewGlowButton(QWidget* parent, const char* name, const QString& caption,
                           const QString& face = QString(), const QString& hover = QString());

}  // namespace corvane
