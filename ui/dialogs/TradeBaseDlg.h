#pragma once
// Common upper half of the order dialogs: the product and order-type selectors, the live
// bid/ask caption and a page control whose first two pages start with a lots selector and the
// resulting contract amount. Also the quantity lists and the conversion of a lots text back
// to quantity units.

#include <QString>
#include <QStringList>

#include "ui/dialogs/BaseDlgEx.h"

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace corvane {

class TProductItem;
class TFloatSpinEdit;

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

class TfrmTradeBaseDlg : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmTradeBaseDlg(QWidget* parent = nullptr, TAppDM* dm = nullptr);
    ~TfrmTradeBaseDlg() override;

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
    virtual void DoProductChanged();
    void DoTickUpdate(const TTickRecord& tick) override;
    void cmbProChange();

    // Fills cmbQty with the quantity list, copies it into cmbQty2 and selects wantedLots
    // (the first entry when it is not listed) in both.
    void FillQtyLists(int maximum, double wantedLots);
    // Quantity units of a lots selector's item; 0 when nothing valid is selected.
    int SelectedQty(const QComboBox* qty) const;
    void UpdateAmounts();
    void UpdateTickCaption();
    // Shows a page, its tab hidden like every other. The selectors above the pages only work
    // on the two entry pages.
    void ShowPage(QWidget* page);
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
    QStringList symbols_;
    QString productSymbol_;
    bool productLocked_ = false;
};

}  // namespace corvane
