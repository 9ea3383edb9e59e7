/*
 * Puts the account's price alerts to work: the constructor loads them from a per-customer file,
 * each tick of the data module's tick store goes through CheckTick into TPriceAlerts, and every
 * alert it reports as triggered reaches Fire, which logs it and tells the user through the
 * replaceable Notify and Beep hooks. Texts come from the resources under one section, with
 * built-in defaults.
 */
#include "ui/main/PriceAlertWatch.h"

#include <QApplication>

#ifdef CORVANE_HAVE_DBUS
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#endif

#include "core/Log.h"
#include "core/TickRecord.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "ui/dialogs/TextFormat.h"

namespace corvane {

namespace {
const QString kSection = QStringLiteral("TPriceAlertWatch");
}

// True once the call is sent, not when a notification appears; a build without D-Bus always gives
// false.
bool SendDesktopNotification(const QString& title, const QString& body) {
#ifdef CORVANE_HAVE_DBUS
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    // A replaces-id of 0 asks for a new notification each time rather than updating an earlier
    // one.
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app name, replaces id, icon, summary, body, actions, hints, time-out (ms)
    call << QStringLiteral("Corvane") << 0u << QString() << title << body << QStringList()
         << QVariantMap() << 10000;
    // Not awaited: a missing or slow service must not hold the window thread.
    bus.asyncCall(call);
    return true;
#else
    Q_UNUSED(title);
    Q_UNUSED(body);
    return false;
#endif
}

TPriceAlertWatch::TPriceAlertWatch(TAppDM& dm, QObject* parent)
    : QObject(parent), dm_(dm), alerts_(this) {
    Notify = [](const QString& title, const QString& body) {
        if (!SendDesktopNotification(title, body))
            WriteLog(QStringLiteral("Price alert: no desktop notification service"));
    };
    Beep = [] { QApplication::beep(); };
    alerts_.SetFile(
        UserFilePath(TUserFileKind::Data, TPriceAlerts::FileNameOf(dm.Customer().CustId)));
    alerts_.Load();
    connect(&alerts_, &TPriceAlerts::Triggered, this, &TPriceAlertWatch::Fire);
    // Subscribed last, so no tick is checked before the alerts are loaded and Triggered is
    // connected to Fire.
    feed_ = std::make_unique<TTickSubscription>(
        dm.Ticks(), [this](const TTickRecord& tick) { CheckTick(tick); });
}

TPriceAlertWatch::~TPriceAlertWatch() = default;

QString TPriceAlertWatch::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(kSection, QLatin1String(key), QString::fromUtf8(def));
}

void TPriceAlertWatch::CheckTick(const TTickRecord& tick) {
    // Both prices and the present time go through; which price counts and any expiry are left to
    // TPriceAlerts.
    alerts_.CheckTick(tick.Symbol(), tick.bid, tick.ask, NowUnix());
}

QString TPriceAlertWatch::Condition(const TPriceAlert& a) const {
    TSYSResources& texts = dm_.SYSResources();
    const TProductItem* p = dm_.Products().ItemBySymbol(a.Symbol);
    // A symbol with no product shows five decimals and the raw symbol, e.g. a price of 1.2 as
    // "1.20000".
    const int digits = p ? p->Digit : 5;
    const QString side =
        a.UseAsk ? texts.GetRes(QString(), QStringLiteral("Ask"), QStringLiteral("买价"))
                 : texts.GetRes(QString(), QStringLiteral("Bid"), QStringLiteral("卖价"));
    return QStringLiteral("%1 %2 %3 %4")
        .arg(p ? dm_.Products().DisplayName(*p) : a.Symbol, side,
             a.Above ? QStringLiteral(">=") : QStringLiteral("<="),
             QString::number(a.Price, 'f', digits));
}

void TPriceAlertWatch::Fire(const TPriceAlert& a) {
    const TProductItem* p = dm_.Products().ItemBySymbol(a.Symbol);
    const int digits = p ? p->Digit : 5;
    const QString now = QString::number(a.TriggeredPrice, 'f', digits);
    WriteLog(QStringLiteral("Price alert: %1 reached at %2 %3").arg(Condition(a), now, a.Note));
    const QString body = FormatText(T("Body", "%s，现价 %s\n%s"), {Condition(a), now, a.Note});
    // The hooks are tested because tests may leave them empty; trimmed drops the line break left
    // at the end when the note is empty.
    if (Notify) Notify(T("Title", "价格提醒"), body.trimmed());
    if (a.Sound && Beep) Beep();
}

}  // namespace corvane
