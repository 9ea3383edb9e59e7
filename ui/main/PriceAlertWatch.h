#pragma once
// The account's price alerts at work: the list in the account's file, checked against every
// tick; a triggered alert is told through a desktop notification, an optional sound and a
// line in the diagnostic log, and shows as triggered in the alerts tab.

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "model/PriceAlerts.h"

namespace corvane {

class TAppDM;
class TTickSubscription;
struct TTickRecord;

// Sends a notification to the desktop's notification service (freedesktop, over D-Bus);
// false when there is none (the program goes on without it).
bool SendDesktopNotification(const QString& title, const QString& body);

class TPriceAlertWatch : public QObject {
    Q_OBJECT
public:
    // Loads the alerts of the logged-in account from its file (user data files) and follows
    // the ticks of the data module's tick store.
    TPriceAlertWatch(TAppDM& dm, QObject* parent = nullptr);
    ~TPriceAlertWatch() override;

    TPriceAlerts& Alerts() { return alerts_; }
    // Checks a tick (also what the tick feed calls).
    void CheckTick(const TTickRecord& tick);
    // "EURUSD 卖价 <= 1.08500": the product, the price watched and the level.
    QString Condition(const TPriceAlert& alert) const;
    QString T(const char* key, const char* def) const;

    // How a triggered alert is told; tests replace them. Notify defaults to the desktop's
    // notification service, Beep to the desktop's bell.
    std::function<void(const QString& title, const QString& body)> Notify;
    std::function<void()> Beep;

private:
    void Fire(const TPriceAlert& alert);

    TAppDM& dm_;
    TPriceAlerts alerts_;
    std::unique_ptr<TTickSubscription> feed_;
};

}  // namespace corvane
