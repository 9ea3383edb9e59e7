#pragma once
// The lower tab of the price alerts: the list (product and condition, expiry, note, state)
// with new, edit, delete and re-arm.

#include <QWidget>

class QPushButton;
class QTableWidget;

namespace corvane {

class TAppDM;
class TPriceAlertWatch;

class TAlertsTab : public QWidget {
    Q_OBJECT
public:
    TAlertsTab(TAppDM& dm, TPriceAlertWatch& watch, QWidget* parent = nullptr);

    // The list again from the alerts.
    void Reload();
    // The id of the selected row (empty for none).
    QString SelectedId() const;
    void SelectId(const QString& id);

    // The alert window for a new alert of a product at a price (0: the present bid); true
    // when one was added.
    bool NewAlert(const QString& symbol, double price);
    bool EditSelected();
    bool DeleteSelected();
    bool RearmSelected();

private:
    QString T(const char* key, const char* def) const;
    void UpdateButtons();

    TAppDM& dm_;
    TPriceAlertWatch& watch_;
    QTableWidget* grdAlerts = nullptr;
    QPushButton* btnAlertNew = nullptr;
    QPushButton* btnAlertEdit = nullptr;
    QPushButton* btnAlertDelete = nullptr;
    QPushButton* btnAlertRearm = nullptr;
};

}  // namespace corvane
