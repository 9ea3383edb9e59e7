#pragma once
// The deposit and withdrawal pages of the dealing company, and the rules that turn the
// distribution's fund-page settings into an address to open.
//
// Every page opens in the desktop's browser, and only http and https addresses are opened:
// an address that would name a local file or a program is refused. The fund window of the
// "in-program" mode shows which page was handed to the browser.

#include <QString>

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QPushButton;

namespace corvane {

class TSoftDistribution;
class TCustomerItem;

// How a fund page is opened.
enum class TFundPageMode {
    None,        // nothing to open (account may not move funds, or no page configured)
    FundWindow,  // the fund window, which hands the address to the browser
    Browser,     // the browser, "http://" put in front when the address has no "http"
    Shell,       // the address as it is: opened only when it already is an http(s) address
};

struct TFundPage {
    TFundPageMode Mode = TFundPageMode::None;
    // The address after the customer id was substituted; empty when Mode is None.
    QString Address;
};

// "%s" in the address replaced by the customer id in upper case (percent-encoded).
QString SubstituteCustomerId(const QString& address, const QString& custId);
// The address that may be opened in the browser for a mode, or empty when it is refused:
// http or https with a host name. In Browser and FundWindow mode an address without "http"
// gets "http://" in front first; in Shell mode it must be a web address as it is.
QString SafeFundAddress(TFundPageMode mode, const QString& address);

// "银商转账": by CustPayType, 0 the fund window on CustPayUrl, 1 the browser with the customer
// id substituted, anything else the substituted address as it is.
TFundPage PayPage(const TSoftDistribution& dist, const TCustomerItem& customer);
// "农行托管": TradeHost5B is the address, TradeHost5 the mode and TradeHost4B an override.
TFundPage Pay2Page(const TSoftDistribution& dist, const TCustomerItem& customer);

class TfrmCustFundInOut : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmCustFundInOut(QWidget* parent, TAppDM& dm);

    // Opens the address in the browser and shows the window modally with the outcome.
    void ShowUrl(const QString& url);
    // Opens the address in the browser (http and https only) and shows the outcome in the
    // window without running it; true when the browser was asked to open it.
    bool Navigate(const QString& url);

private:
    QLabel* lblInfo = nullptr;
    QLabel* lblAddress = nullptr;
    QPushButton* btnReopen = nullptr;
    QPushButton* btnClose = nullptr;

    QString address_;
};

// Opens a fund page as its mode says: the fund window, or the browser. False when nothing
// was opened (no page, or an address that is not a web address).
bool OpenFundPage(const TFundPage& page, QWidget* parent, TAppDM& dm);

}  // namespace corvane
