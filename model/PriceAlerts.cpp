/*
 * Keeps an account's price alerts in memory and in a JSON file whose root object holds an "alerts"
 * array. Load rebuilds the list and the next key from the file. Each editing call changes the list
 * and then goes through SaveOrLog, which writes the whole list and emits Changed. CheckTick is the
 * tick path: it primes and triggers alerts, saves once when any alert changed, and only then emits
 * Triggered for each fired alert. Load and Save do nothing until SetFile has given a path.
 */
#include "model/PriceAlerts.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <cmath>
#include <limits>

#include "core/Log.h"
#include "core/UserFiles.h"

namespace corvane {

namespace {

QJsonObject ToJson(const TPriceAlert& a) {
    QJsonObject o;
    o[QStringLiteral("id")] = a.Id;
    o[QStringLiteral("symbol")] = a.Symbol;
    o[QStringLiteral("ask")] = a.UseAsk;
    o[QStringLiteral("above")] = a.Above;
    o[QStringLiteral("price")] = a.Price;
    o[QStringLiteral("expiry")] = double(a.Expiry);
    o[QStringLiteral("note")] = a.Note;
    o[QStringLiteral("sound")] = a.Sound;
    o[QStringLiteral("triggered")] = a.Triggered;
    o[QStringLiteral("triggeredAt")] = double(a.TriggeredAt);
    o[QStringLiteral("triggeredPrice")] = a.TriggeredPrice;
    o[QStringLiteral("primed")] = a.Primed;
    return o;
}

// A time of the file in Unix seconds: false for a number beyond what the list keeps (the
// writer writes any 64-bit time, so every such number reads back).
bool SecondsOf(const QJsonValue& value, std::int64_t& out) {
    // A missing or non-number value reads as 0 and is accepted as "no time"; NaN fails the range
    // test below.
    const double d = value.toDouble();
    // 2^63: the first double beyond the 64-bit range.
    if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return false;
    out = static_cast<std::int64_t>(d);
    return true;
}

// Rejects the entry when its id is empty or longer than kMaxId, its price is not a JSON number, it
// fails Valid, or a time is out of range. Any other absent field takes its default (Above defaults
// to true), and a note that is too long is cut rather than refused.
bool FromJson(const QJsonObject& o, TPriceAlert& a) {
    const QJsonValue price = o.value(QStringLiteral("price"));
    a.Id = o.value(QStringLiteral("id")).toString();
    a.Symbol = o.value(QStringLiteral("symbol")).toString();
    if (a.Id.isEmpty() || a.Id.size() > TPriceAlerts::kMaxId || !price.isDouble()) return false;
    a.Price = price.toDouble();
    if (!TPriceAlerts::Valid(a)) return false;
    a.UseAsk = o.value(QStringLiteral("ask")).toBool();
    a.Above = o.value(QStringLiteral("above")).toBool(true);
    if (!SecondsOf(o.value(QStringLiteral("expiry")), a.Expiry) ||
        !SecondsOf(o.value(QStringLiteral("triggeredAt")), a.TriggeredAt))
        return false;
    a.Note = o.value(QStringLiteral("note")).toString().left(TPriceAlerts::kMaxNote);
    a.Sound = o.value(QStringLiteral("sound")).toBool();
    a.Triggered = o.value(QStringLiteral("triggered")).toBool();
    a.TriggeredPrice = o.value(QStringLiteral("triggeredPrice")).toDouble();
    a.Primed = o.value(QStringLiteral("primed")).toBool();
    return true;
}

}  // namespace

TPriceAlerts::TPriceAlerts(QObject* parent) : QObject(parent) {}

QString TPriceAlerts::FileNameOf(const QString& account) {
    return QStringLiteral("alerts-%1.json").arg(AccountFileKey(account));
}

bool TPriceAlerts::Valid(const TPriceAlert& a) {
    return !a.Symbol.isEmpty() && a.Symbol.size() <= kMaxSymbol && std::isfinite(a.Price) &&
           a.Price > 0;
}

bool TPriceAlerts::Load() {
    // Everything is reset first, so a failed read leaves an empty list; keepFile_ is handed to the
    // read, which decides whether Save may later write over the file.
    items_.clear();
    nextId_ = 1;
    keepFile_ = false;
    if (file_.isEmpty()) return false;
    QJsonValue list;
    if (!ReadUserJsonFile(file_, QStringLiteral("alerts"), QJsonValue::Array, kMaxFileSize,
                          QStringLiteral("not an alert list"), list, keepFile_))
        return false;
    if (list.isUndefined()) return true;  // no file yet
    // An entry that cannot be used costs that entry alone.
    int number = 0;
    for (const QJsonValue& v : list.toArray()) {
        ++number;
        TPriceAlert a;
        QString why;
        // The checks run in order: shape, then duplicate key (the first entry with a key wins),
        // then the kMaxAlerts cap, so usable entries past the 500th are dropped.
        if (!v.isObject() || !FromJson(v.toObject(), a))
            why = QStringLiteral("not a usable alert");
        else if (Find(a.Id))
            why = QStringLiteral("a second alert %1").arg(a.Id);
        else if (static_cast<int>(items_.size()) >= kMaxAlerts)
            why = QStringLiteral("more than %1 alerts").arg(kMaxAlerts);
        if (!why.isEmpty()) {
            WriteLog(QStringLiteral("Price alerts: %1 entry %2 left out: %3")
                         .arg(file_)
                         .arg(number)
                         .arg(why));
            continue;
        }
        // Numeric keys move nextId_ past the largest one seen; for example, keys 3 and 7 give 8. A
        // key of INT_MAX wraps the counter to 1, and Add then skips held keys. Non-numeric keys
        // leave the counter alone.
        bool ok = false;
        const int n = a.Id.toInt(&ok);
        if (ok && n >= nextId_) nextId_ = n < std::numeric_limits<int>::max() ? n + 1 : 1;
        items_.push_back(a);
    }
    return true;
}

bool TPriceAlerts::Save() const {
    // Refuses when there is no file. It also refuses when the unreadable file could not be moved
    // aside and still exists; once that file is gone, the list is written again.
    if (file_.isEmpty() || (keepFile_ && QFile::exists(file_))) return false;
    QJsonArray list;
    for (const TPriceAlert& a : items_) list.append(ToJson(a));
    QJsonObject root;
    root[QStringLiteral("alerts")] = list;
    // QSaveFile writes to a temporary file and commit renames it over the target, so a failed
    // write leaves the old file as it was.
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    MakeOwnerOnly(f);  // the account's price levels are its user's only
    f.write(QJsonDocument(root).toJson());
    return f.commit();
}

void TPriceAlerts::SaveOrLog() {
    // Changed is emitted even without a file or after a failed write, so views follow the list in
    // memory.
    if (!file_.isEmpty() && !Save())
        WriteLog(QStringLiteral("Price alerts: cannot write %1").arg(file_));
    Q_EMIT Changed();
}

// Exact, case-sensitive key match. The pointer goes stale once items_ grows or loses an element.
const TPriceAlert* TPriceAlerts::Find(const QString& id) const {
    for (const TPriceAlert& a : items_)
        if (a.Id == id) return &a;
    return nullptr;
}

QString TPriceAlerts::Add(TPriceAlert alert) {
    if (static_cast<int>(items_.size()) >= kMaxAlerts || !Valid(alert)) return QString();
    alert.Note.truncate(kMaxNote);
    // The next number no alert holds (after the largest key a file may hold, from 1 again).
    do {
        alert.Id = QString::number(nextId_);
        nextId_ = nextId_ < std::numeric_limits<int>::max() ? nextId_ + 1 : 1;
    } while (Find(alert.Id));
    // Any trigger state the caller passed is cleared, so each added alert starts armed and
    // unprimed.
    alert.Triggered = false;
    alert.TriggeredAt = 0;
    alert.TriggeredPrice = 0;
    alert.Primed = false;
    items_.push_back(alert);
    SaveOrLog();
    return alert.Id;
}

bool TPriceAlerts::Update(const TPriceAlert& alert) {
    if (!Valid(alert)) return false;
    for (TPriceAlert& a : items_) {
        if (a.Id != alert.Id) continue;
        // Only the level, direction, bid/ask side and symbol re-arm the alert; a new note, sound
        // or expiry keeps the trigger state. The caller's trigger fields are never taken: they
        // come from the old alert or are reset.
        const bool rearm = a.Price != alert.Price || a.Above != alert.Above ||
                           a.UseAsk != alert.UseAsk || a.Symbol != alert.Symbol;
        const TPriceAlert old = a;
        a = alert;
        a.Note.truncate(kMaxNote);
        a.Triggered = rearm ? false : old.Triggered;
        a.TriggeredAt = rearm ? 0 : old.TriggeredAt;
        a.TriggeredPrice = rearm ? 0 : old.TriggeredPrice;
        a.Primed = rearm ? false : old.Primed;
        SaveOrLog();
        return true;
    }
    return false;
}

bool TPriceAlerts::MoveTo(const QString& id, double price) {
    const TPriceAlert* found = Find(id);
    // The new price goes through Update, which re-arms only when it differs from the stored price.
    if (!found || !(price > 0) || !std::isfinite(price)) return false;
    TPriceAlert a = *found;
    a.Price = price;
    return Update(a);
}

bool TPriceAlerts::Remove(const QString& id) {
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->Id != id) continue;
        items_.erase(it);
        SaveOrLog();
        return true;
    }
    return false;
}

bool TPriceAlerts::Rearm(const QString& id) {
    for (TPriceAlert& a : items_) {
        if (a.Id != id) continue;
        a.Triggered = false;
        a.TriggeredAt = 0;
        a.TriggeredPrice = 0;
        a.Primed = false;
        SaveOrLog();
        return true;
    }
    return false;
}

std::vector<TPriceAlert> TPriceAlerts::CheckTick(const QString& symbol, double bid, double ask,
                                                 std::int64_t now) {
    std::vector<TPriceAlert> fired;
    bool changed = false;
    for (TPriceAlert& a : items_) {
        // The symbol match here ignores case, unlike the key match in Find.
        if (a.Triggered || a.Expired(now) || a.Symbol.compare(symbol, Qt::CaseInsensitive) != 0)
            continue;
        const double price = a.UseAsk ? ask : bid;
        // A zero, negative or non-finite price is ignored and leaves Primed unchanged.
        if (!(price > 0) || !std::isfinite(price)) continue;
        const bool reached = a.Above ? price >= a.Price : price <= a.Price;
        // Example, an Above alert at 1.2000. If it is armed while the bid is 1.2100, that tick is
        // at the level but unprimed, so nothing fires. A bid of 1.1950 then primes it, and a later
        // 1.2005 triggers it and records that price and time.
        if (!reached) {
            // Primed is saved only when it first turns on, so further ticks on the waiting side do
            // not rewrite the file.
            if (!a.Primed) {
                a.Primed = true;
                changed = true;
            }
            continue;
        }
        if (!a.Primed) continue;  // the price was beyond the level when it was armed
        a.Triggered = true;
        a.Primed = false;
        a.TriggeredAt = now;
        a.TriggeredPrice = price;
        fired.push_back(a);
        changed = true;
    }
    // One write covers every change of the tick, and the signals follow it, so a slot reading the
    // file sees the triggered state. fired holds copies.
    if (changed) SaveOrLog();
    for (const TPriceAlert& a : fired) Q_EMIT Triggered(a);
    return fired;
}

}  // namespace corvane
