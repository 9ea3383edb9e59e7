#pragma once
// The account information window: the account's figures, refilled on every tick after which
// the account was recomputed.

#include <QString>

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TfrmAccountDlgX : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmAccountDlgX(QWidget* parent, TAppDM& dm);

    // Fills every field from the account.
    void FillFields();

    // The display text of one figure: two decimals with thousands separators, empty for 0
    // when blankZero is set; the order count without decimals.
    static QString AmountText(double value, bool blankZero);
    static QString CountText(int value);

private:
    QLineEdit* edtAccount = nullptr;
    QLineEdit* edtName = nullptr;
    QLineEdit* edtComm = nullptr;
    QLineEdit* edtPrm = nullptr;
    QLineEdit* edtMt = nullptr;
    QLineEdit* edtNet = nullptr;
    QLineEdit* edtTrades = nullptr;
    QLineEdit* edtBalance = nullptr;
    QLineEdit* edtEquity = nullptr;
    QLineEdit* edtusedMrg = nullptr;
    QLineEdit* edtusedMrgScale = nullptr;
    QLineEdit* edtusblMrg = nullptr;
    QLineEdit* edtusblMrgScale = nullptr;
    QLineEdit* edtMC = nullptr;
    QPushButton* RzButton3 = nullptr;

protected:
    void DoTickUpdate(const TTickRecord& tick) override;
};

}  // namespace corvane
