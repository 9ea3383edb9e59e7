#pragma once
// The close and modify window of one open position: close it wholly or partly at market
// (sent without waiting; the answer arrives later), or change its stop-loss and take-profit
// (waits for the server's answer).

#include <memory>

#include "ui/dialogs/TradeBaseDlg.h"

class QPushButton;
class QTimer;

namespace corvane {

class TCustBillItem;
class TTrailingStopEdit;

class TfrmOrderSellDlg : public TfrmTradeBaseDlg {
    Q_OBJECT
public:
    explicit TfrmOrderSellDlg(QWidget* parent, TAppDM& dm);
    ~TfrmOrderSellDlg() override;

    // Close page (ShowClose) or stop-loss and take-profit page (ShowModify) of a position, run
    // modally; true when closed with OK. False at once when the position is not listed.
    bool ShowClose(const QString& billId);
    bool ShowModify(const QString& billId);
    // What they do before they run the window; false when the position is not listed.
    bool PrepareClose(const QString& billId);
    bool PrepareModify(const QString& billId);

    void DoOrderReply(const TTradeResult& reply) override;

    // The last close request, and the last modification sent.
    const TCustBillItem& CloseRequest() const { return *closeRequest_; }
    const TCustBillItem& ModifyRequest() const { return *modifyRequest_; }
    double StopLimitPrice() const { return stopLimitPrice_; }
    double LimitLimitPrice() const { return limitLimitPrice_; }

protected:
    void InitDialog() override;
    void DoProductChanged() override;
    void DoTickUpdate(const TTickRecord& tick) override;

private:
    bool Prepare(const QString& billId, int page);
    // The position in the positions list, or null when it has left the list.
    TCustBillItem* Position() const;
    void Fill();
    void UpdateHints();
    void Spun(TFloatSpinEdit* field, double limit);
    void SubmitClose();
    void SubmitModify();

    QString billId_;
    std::unique_ptr<TCustBillItem> position_;  // the position as filled in, for the answer
    std::unique_ptr<TCustBillItem> closeRequest_;
    std::unique_ptr<TCustBillItem> modifyRequest_;
    double stopLimitPrice_ = 0;
    double limitLimitPrice_ = 0;

    QLabel* Label9 = nullptr;
    QComboBox* cmbBS = nullptr;
    QLabel* Label7 = nullptr;
    QLineEdit* edtStopView = nullptr;
    QLabel* Label8 = nullptr;
    QLineEdit* edtLimitView = nullptr;
    QLabel* lblCloseNote = nullptr;
    QPushButton* btnSubmit = nullptr;
    QPushButton* btnCancel = nullptr;
    QLabel* Label10 = nullptr;
    QComboBox* cmbBS2 = nullptr;
    QLabel* Label11 = nullptr;
    TFloatSpinEdit* edtStop = nullptr;
    QLabel* Label12 = nullptr;
    TFloatSpinEdit* edtLimit = nullptr;
    QLabel* Label13 = nullptr;
    QLineEdit* edtStopHint = nullptr;
    QLabel* Label14 = nullptr;
    QLineEdit* edtLimitHint = nullptr;
    TTrailingStopEdit* edtTrail = nullptr;
    QLabel* lblModifyNote = nullptr;
    QPushButton* btnSubmit2 = nullptr;
    QPushButton* btnCancel2 = nullptr;
    QWidget* tbsWaiting = nullptr;
    QLabel* Label25 = nullptr;
    QLabel* Label19 = nullptr;
    QPushButton* AdvGlowButton3 = nullptr;
    QWidget* tbsOK = nullptr;
    QLabel* Label15 = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QWidget* tbsFailed = nullptr;
    QLabel* Label26 = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;
};

}  // namespace corvane
