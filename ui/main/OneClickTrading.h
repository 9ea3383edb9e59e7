#pragma once
// One-click trading: while the user has it on (off until turned on, after a confirmation that
// orders then go without a window; remembered per account), the chart's sell and buy buttons
// and the quote list's sell and buy keys send a market order at once with the lots set beside
// the buttons. Each order passes the order window's own checks (an unseen market order
// window sends it, one request per click, and never waits); its outcome is written to the
// status line, and the grids follow the account as after any order.

#include <QObject>
#include <QString>

class QAction;
class QComboBox;
class QLabel;
class QWidget;

namespace corvane {

class TAppDM;

class TOneClickTrading : public QObject {
    Q_OBJECT
public:
    // window: the main window; it owns the action, the lots list, the status text and the
    // unseen order windows.
    TOneClickTrading(TAppDM& dm, QWidget* window);

    // "actOneClick", checkable: turns one-click trading on (after the confirmation) and off.
    QAction* Action() const { return action_; }
    // "cmbOneClickLots": the lots of every one-click order, beside the chart's buttons; shown
    // while one-click trading is on.
    QComboBox* Lots() const { return lots_; }
    // "lblOneClick": a line shown while one-click trading is on, saying so, with the last
    // one-click order and its outcome.
    QLabel* Status() const { return status_; }

    bool On() const { return on_; }
    // Turns it on (only when the user confirms) or off and keeps the choice for the account.
    // False when the user declined.
    bool SetOn(bool on);
    // The account's choice and lots list (after the account loaded).
    void Load();
    // Sends a market order of the product and side with the chosen lots; false when the checks
    // refused it (the status line says why). The outcome follows in the status line.
    bool Send(const QString& symbol, bool sell);

    // The settings file and its section; the account number is the key.
    static QString SettingsSection();

private:
    // Shows a result (or, empty, that one-click trading is on) in the line.
    void Show(const QString& result, bool failed);
    void ShowState();
    QString Text(const char* key, const char* def) const;
    QString Describe(const QString& symbol, bool sell, const QString& lots) const;

    TAppDM& dm_;
    QWidget* window_;
    QAction* action_ = nullptr;
    QComboBox* lots_ = nullptr;
    QLabel* status_ = nullptr;
    bool on_ = false;
    bool shown_ = false;  // a result is in the line
};

}  // namespace corvane
