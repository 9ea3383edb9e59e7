#pragma once
// The window of one pending order: set or change its stop-loss and take-profit, or delete
// it. Both requests wait for the server's answer; the order itself changes only by the
// server's pushes.

#include <memory>

#include "ui/dialogs/TradeBaseDlg.h"

class QPushButton;

namespace corvane {

class TCustBillItem;

class TfrmTradePendDlg : public TfrmTradeBaseDlg {
    Q_OBJECT
public:
    explicit TfrmTradePendDlg(QWidget* parent, TAppDM& dm);
    ~TfrmTradePendDlg() override;

    // Runs the window for a pending order; true when closed with OK. An order number that the
    // pending-order list does not hold writes "not Found Bill" to the diagnostic log and
    // returns false without showing anything.
    bool ShowPendingBill(const QString& billId);
    // What ShowPendingBill does before it runs the window; false when the order is not listed.
    bool PreparePendingBill(const QString& billId);

    // The last modification or deletion sent.
    const TCustBillItem& LastRequest() const { return *request_; }
    double StopLimitPrice() const { return stopLimitPrice_; }
    double LimitLimitPrice() const { return limitLimitPrice_; }

protected:
    void InitDialog() override;
    void DoProductChanged() override;

private:
    TCustBillItem* PendingOrder() const;
    void Fill(const TCustBillItem& order);
    bool Check();
    void Spun(TFloatSpinEdit* field, double limit);
    void SubmitModify();
    void SubmitDelete();
    // Sends the request (modify or delete) and closes with OK on success.
    void Send(bool remove);

    QString billId_;
    std::unique_ptr<TCustBillItem> request_;
    double stopLimitPrice_ = 0;
    double limitLimitPrice_ = 0;
    bool buy_ = false;

    QLabel* Label10 = nullptr;
    QComboBox* cmbBS2 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* edtOpenPrice = nullptr;
    QLabel* Label7 = nullptr;
    TFloatSpinEdit* edtStop2 = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* edtStopHint = nullptr;
    QLabel* Label8 = nullptr;
    TFloatSpinEdit* edtLimit2 = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* edtLimitHint = nullptr;
    QPushButton* btnSubmit2 = nullptr;
    QPushButton* btnSubmit6 = nullptr;
    QLabel* lblPendNote = nullptr;
    QPushButton* btnCancel2 = nullptr;
};

}  // namespace corvane
