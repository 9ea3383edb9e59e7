#pragma once
// The window of one price alert: product, bid or ask, above or below a price, an optional
// expiry, a note and a sound. Used to set a new alert (from the quote list, the chart or the
// alerts tab) and to edit one.

#include <QDialog>

#include "model/PriceAlerts.h"

class QCheckBox;
class QComboBox;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLineEdit;
class QPushButton;

namespace corvane {

class TAppDM;

class TPriceAlertDlg : public QDialog {
    Q_OBJECT
public:
    TPriceAlertDlg(TAppDM& dm, QWidget* parent = nullptr);

    // Fills the window from an alert (a new one: the symbol and price set, the rest default;
    // the side is chosen from the present price: a level above it waits for the price to rise).
    void SetAlert(const TPriceAlert& alert, bool isNew);
    // The alert as entered (the id of the one given to SetAlert).
    TPriceAlert Alert() const;

private:
    void SymbolChanged();
    QString T(const char* key, const char* def) const;

    TAppDM& dm_;
    TPriceAlert alert_;
    QComboBox* cmbAlertSymbol = nullptr;
    QComboBox* cmbAlertSide = nullptr;
    QComboBox* cmbAlertDir = nullptr;
    QDoubleSpinBox* edtAlertPrice = nullptr;
    QCheckBox* chkAlertExpiry = nullptr;
    QDateTimeEdit* dtAlertExpiry = nullptr;
    QLineEdit* edtAlertNote = nullptr;
    QCheckBox* chkAlertSound = nullptr;
    QPushButton* btnOK = nullptr;
    QPushButton* btnCancel = nullptr;
};

}  // namespace corvane
