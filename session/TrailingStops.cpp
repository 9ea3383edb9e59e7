/*
 * Keeps the stops of trailing positions following the price, with at most one modify request out
 * per position. Set and Load fill trails_, keyed by upper-case bill id, and Follow holds a tick
 * subscription while any entry exists. CheckTick hands each tick to Check for the entries of that
 * symbol. Check works out the stop with TrailingStopFor, records it in Sent, marks the bill in
 * out_ and sends it. Finished clears out_ and records either Confirmed or the failure and its
 * time. PositionsChanged drops entries whose position is gone, and every change to the list is
 * saved.
 */
#include "session/TrailingStops.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Log.h"
#include "core/TickRecord.h"
#include "core/UserFiles.h"
#include "model/CustBills.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"

namespace corvane {

namespace {

// Part of a point below which two prices count as the same (they are rounded to the
// product's digits, a point is at least one digit's step).
constexpr double kPointSlack = 1e-6;

// Upper case gives "ab12" and "AB12" one entry in trails_ and in out_.
QString KeyOf(const QString& billId) {
    return billId.toUpper();
}

// How many points a is better than b for a stop of that side (a buy's stop rises, a sell's
// falls).
double PointsBetter(bool sell, double a, double b, double unit) {
    // Example with unit 0.0001: a buy with a=1.1010 and b=1.1000 gives 10, and a sell with
    // a=1.0990 and b=1.1000 also gives 10. The result is negative when a is worse than b.
    return (sell ? b - a : a - b) / unit;
}

}  // namespace

double TrailingStopFor(const TProductItem& product, bool sell, int distance, double bid, double ask,
                       double stop) {
    const double unit = product.dUnit;
    const double price = sell ? ask : bid;
    // Any zero, negative or non-finite unit or price, or a distance of zero or less, yields 0,
    // which callers treat as nothing to send.
    if (!(unit > 0) || !std::isfinite(unit) || !(price > 0) || !std::isfinite(price) ||
        distance <= 0)
        return 0;
    // Never nearer the price than the band lets a stop be (the close window's band: the bid
    // less StopPips for a buy, the ask plus StopPips for a sell).
    const int points = std::max(distance, TTrailingStops::MinDistance(product));
    // Example: a buy with bid 1.2345, distance 20, StopPips 10, unit 0.0001 and 4 digits gives 20
    // points and a candidate of 1.2345 - 0.0020 = 1.2325.
    const double candidate =
        RoundTo(sell ? price + points * unit : price - points * unit, product.Digit);
    if (!(candidate > 0) || !std::isfinite(candidate)) return 0;
    // Continuing the example: against a stop of 1.2320 the candidate is 5 points better and is
    // returned, but against 1.2325 it is 0 points better and 0 is returned. A stop of 0 means
    // none, so any candidate is taken. The slack keeps exactly one point from failing through
    // rounding error.
    if (stop != 0 && PointsBetter(sell, candidate, stop, unit) < 1 - kPointSlack) return 0;
    return candidate;
}

TTrailingStops::TTrailingStops(TClientTrading& trading, TCustBills& positions, TProducts& products,
                               TTickContainer& ticks, QObject* parent)
    : QObject(parent),
      trading_(trading),
      positions_(positions),
      products_(products),
      ticks_(ticks) {
    SendModify = [this](const TCustBillItem& request) { return trading_.ModifyOrder(request); };
    // The clock is a function-local static, so every instance shares it; it measures milliseconds
    // since the first call, and FailedAt is compared against it.
    Now = [] {
        static QElapsedTimer clock;
        if (!clock.isValid()) clock.start();
        return clock.elapsed();
    };
    CanSend = [this] { return trading_.IsConnected(); };
    // After every change to the session's positions, entries of closed positions are dropped and
    // confirmed stops are cleared.
    connect(&trading_, &TClientTrading::OnPositionsChanged, this,
            &TTrailingStops::PositionsChanged);
}

TTrailingStops::~TTrailingStops() = default;

// ---- The file ----

QString TTrailingStops::FileNameOf(const QString& account) {
    return QStringLiteral("trailing-%1.json").arg(AccountFileKey(account));
}

void TTrailingStops::SetAccount(const QString& account) {
    const QString path =
        account.isEmpty() ? QString() : UserFilePath(TUserFileKind::Data, FileNameOf(account));
    // The same non-empty path keeps the entries in memory along with their states; an empty
    // account clears everything, and Load then finds no file.
    if (path != file_ || path.isEmpty()) {
        SetFile(path);
        Load();
    }
    // Entries loaded from the file have no symbol until this call fills it in, and CheckTick
    // matches entries by symbol, so loaded distances only follow ticks after it.
    PositionsChanged();
    Follow();
    Q_EMIT Changed();
}

void TTrailingStops::SetFile(const QString& path) {
    file_ = path;
    keepFile_ = false;
    // out_ is left as it is: requests already out still end in Finished.
    trails_.clear();
}

bool TTrailingStops::Load() {
    trails_.clear();
    keepFile_ = false;
    if (file_.isEmpty()) return true;
    QJsonValue list;
    // On failure Load returns false with trails_ empty; keepFile_ then decides whether Save may
    // write over the file.
    if (!ReadUserJsonFile(file_, QStringLiteral("trailing"), QJsonValue::Array, kMaxFileSize,
                          QStringLiteral("not a list of trailing stops"), list, keepFile_))
        return false;
    if (list.isUndefined()) return true;  // no file yet
    int number = 0;
    for (const QJsonValue& v : list.toArray()) {
        ++number;
        const QJsonObject o = v.toObject();
        const QString bill = o.value(QStringLiteral("bill")).toString();
        const QJsonValue distance = o.value(QStringLiteral("distance"));
        const double d = distance.toDouble();
        QString why;
        // A distance must be a whole number from 1 to kMaxDistance. Of entries that differ only in
        // case the first one is kept, and entries past kMaxEntries are left out.
        if (!v.isObject() || bill.isEmpty() || bill.size() > kMaxBillId || !distance.isDouble() ||
            d != std::floor(d) || d < 1 || d > kMaxDistance)
            why = QStringLiteral("not a usable trailing stop");
        else if (trails_.count(KeyOf(bill)))
            why = QStringLiteral("a second entry of %1").arg(bill);
        else if (Count() >= kMaxEntries)
            why = QStringLiteral("more than %1 entries").arg(kMaxEntries);
        if (!why.isEmpty()) {
            WriteLog(QStringLiteral("Trailing stops: %1 entry %2 left out: %3")
                         .arg(file_)
                         .arg(number)
                         .arg(why));
            continue;
        }
        trails_[KeyOf(bill)].trail.Distance = static_cast<int>(d);
    }
    return true;
}

bool TTrailingStops::Save() const {
    // A file that could be neither read nor moved aside is never overwritten; the keys are written
    // in upper case, in map order.
    if (file_.isEmpty() || (keepFile_ && QFile::exists(file_))) return false;
    QJsonArray list;
    for (const auto& [bill, entry] : trails_) {
        QJsonObject o;
        o[QStringLiteral("bill")] = bill;
        o[QStringLiteral("distance")] = entry.trail.Distance;
        list.append(o);
    }
    QJsonObject root;
    root[QStringLiteral("trailing")] = list;
    QSaveFile f(file_);
    if (!f.open(QIODevice::WriteOnly)) return false;
    MakeOwnerOnly(f);  // the account's positions are its user's only
    f.write(QJsonDocument(root).toJson());
    // commit replaces the old file only when the whole write succeeded.
    return f.commit();
}

void TTrailingStops::SaveOrLog() {
    if (!file_.isEmpty() && !Save())
        WriteLog(QStringLiteral("Trailing stops: cannot write %1").arg(file_));
}

// ---- The list ----

int TTrailingStops::MinDistance(const TProductItem& product) {
    // Example: a StopPips of 0 gives 1, and a StopPips of 20000 gives 10000.
    return std::clamp(product.StopPips, 1, kMaxDistance);
}

bool TTrailingStops::Set(const QString& billId, int distance) {
    TCustBillItem* bill = nullptr;
    if (billId.isEmpty() || billId.size() > kMaxBillId || !positions_.FindBill(billId, bill))
        return false;
    const TProductItem* product = products_.ItemBySymbol(bill->Symbol);
    if (!product || distance < MinDistance(*product) || distance > kMaxDistance) return false;
    const bool full = Count() >= kMaxEntries;
    auto it = trails_.find(KeyOf(billId));
    // A full list refuses only new positions; the distance of a position already trailing can
    // still be changed.
    if (it == trails_.end() && full) return false;
    TEntry& entry = trails_[KeyOf(billId)];
    // While a request is out the state stays Waiting, so a new distance cannot hide that pending
    // answer.
    if (entry.trail.Distance != distance && !out_.count(KeyOf(billId))) {
        // A new distance is a new start: an earlier refusal does not hold it back.
        entry.trail.State = TState::Trailing;
        entry.trail.Message.clear();
        entry.trail.FailedAt = 0;
    }
    if (out_.count(KeyOf(billId))) entry.trail.State = TState::Waiting;
    entry.trail.Distance = distance;
    // The symbol is what CheckTick matches ticks against.
    entry.symbol = bill->Symbol;
    SaveOrLog();
    Follow();
    Q_EMIT Changed();
    // The product's prices now: a stop that is due goes out at once.
    Check(KeyOf(billId), entry, product->Bid, product->Ask);
    return true;
}

bool TTrailingStops::Remove(const QString& billId) {
    // A request already out is left in out_, and Finished then finds no entry and only clears
    // out_.
    if (trails_.erase(KeyOf(billId)) == 0) return false;
    SaveOrLog();
    Follow();
    Q_EMIT Changed();
    return true;
}

const TTrailingStops::TTrail* TTrailingStops::Find(const QString& billId) const {
    const auto it = trails_.find(KeyOf(billId));
    return it == trails_.end() ? nullptr : &it->second.trail;
}

int TTrailingStops::Outstanding() const {
    return static_cast<int>(out_.size());
}

void TTrailingStops::PositionsChanged() {
    bool removed = false;
    bool changed = false;
    for (auto it = trails_.begin(); it != trails_.end();) {
        TCustBillItem* bill = nullptr;
        if (!positions_.FindBill(it->first, bill)) {
            WriteLog(QStringLiteral("Trailing stops: position %1 is closed, its trailing ends")
                         .arg(it->first));
            it = trails_.erase(it);
            removed = true;
            continue;
        }
        TTrail& t = it->second.trail;
        it->second.symbol = bill->Symbol;
        // The list shows the stop the server accepted: from now on the list is the reference.
        if (t.Confirmed != 0 && std::abs(bill->Stop - t.Confirmed) < 1e-9) {
            t.Confirmed = 0;
            changed = true;
        }
        ++it;
    }
    if (removed) {
        SaveOrLog();
        Follow();
    }
    if (removed || changed) Q_EMIT Changed();
}

void TTrailingStops::Follow() {
    if (trails_.empty()) {
        feed_.reset();
        return;
    }
    // The subscription is kept only while trails_ has entries; it is released when the list
    // empties.
    if (!feed_) feed_ = ticks_.Subscribe([this](const TTickRecord& tick) { CheckTick(tick); });
}

// ---- The stops ----

void TTrailingStops::CheckTick(const TTickRecord& tick) {
    if (trails_.empty()) return;
    const QString symbol = tick.Symbol();
    for (auto& [bill, entry] : trails_)
        if (SameKey(entry.symbol, symbol)) Check(bill, entry, tick.bid, tick.ask);
}

void TTrailingStops::Check(const QString& billId, TEntry& entry, double bid, double ask) {
    TTrail& t = entry.trail;
    // billId is the upper-case key, the same key that Set, CheckTick and Finished use for out_.
    if (out_.count(billId)) return;  // one request out per position
    TCustBillItem* bill = nullptr;
    if (!positions_.FindBill(billId, bill)) return;
    const TProductItem* product = products_.ItemBySymbol(bill->Symbol);
    // A missing CanSend is treated as allowing the send.
    if (!product || product->State != 1 || (CanSend && !CanSend())) return;
    const bool sell = bill->itype == 0;
    const int digits = product->Digit;
    // The stop the position has: the last one the server accepted counts until the list
    // shows it, so a late push never makes the stop look looser than it is.
    double stop = RoundTo(bill->Stop, digits);
    // Example: a buy listed at 1.2320 with Confirmed 1.2325 counts as 1.2325; a sell takes the
    // lower of the two.
    if (t.Confirmed != 0)
        stop = stop == 0 ? t.Confirmed
                         : (sell ? std::min(stop, t.Confirmed) : std::max(stop, t.Confirmed));
    const double next = TrailingStopFor(*product, sell, t.Distance, bid, ask, stop);
    if (next == 0) return;
    // Trailing entries send at once. Waiting entries never reach this point, because out_ already
    // returned for them.
    if (t.State == TState::Refused || t.State == TState::Unknown) {
        // After a failure: a better stop at once, the same one again only after the pause.
        const bool better = PointsBetter(sell, next, t.Sent, product->dUnit) >= 1 - kPointSlack;
        // Example: if Sent was 1.2325 and refused, a candidate of 1.2326 goes out at once, while
        // 1.2325 again waits until 30000 ms have passed since FailedAt.
        if (!better && Now() - t.FailedAt < kRetryPauseMs) return;
    }
    TCustBillItem request;
    // The request copies the whole position, and only its stop is changed.
    bill->AssignTo(request);
    request.Stop = next;
    t.State = TState::Waiting;
    t.Sent = next;
    t.Message.clear();
    // The bill is marked as out before sending, so a tick handled during the send sends nothing
    // more.
    out_.insert(billId);
    TSessionRequest* r = SendModify(request);
    // The key is copied because billId may refer to a map key that Remove or PositionsChanged
    // erases before the answer arrives.
    const QString key = billId;
    connect(r, &TSessionRequest::finished, this, [this, key, r](bool) { Finished(key, *r); });
    Q_EMIT Changed();
}

void TTrailingStops::Finished(const QString& billId, TSessionRequest& request) {
    // out_ is cleared even when the trailing has ended, so a restarted trailing can send again.
    out_.erase(billId);
    const auto it = trails_.find(billId);
    if (it == trails_.end()) return;  // its trailing ended meanwhile
    TTrail& t = it->second.trail;
    if (request.Ok()) {
        t.State = TState::Trailing;
        // Confirmed remains until PositionsChanged sees the list show this stop.
        t.Confirmed = t.Sent;
        t.Message.clear();
    } else {
        t.State = request.OutcomeUnknown() ? TState::Unknown : TState::Refused;
        t.Message = request.Message();
        // FailedAt starts the retry pause that Check measures.
        t.FailedAt = Now();
        WriteLog(QStringLiteral("Trailing stops: moving the stop of %1 to %2 %3: %4")
                     .arg(billId)
                     .arg(t.Sent)
                     .arg(request.OutcomeUnknown() ? QStringLiteral("got no answer")
                                                   : QStringLiteral("was refused"))
                     .arg(t.Message));
    }
    Q_EMIT Changed();
}

}  // namespace corvane
