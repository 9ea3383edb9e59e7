#pragma once
// Trailing stops of the account's positions, kept by the client while it runs. A trailing
// position has a distance in points (the product's pip size); on every tick of its product
// the stop that distance away from the price the position closes at (the bid for a buy, the
// ask for a sell) is its candidate. When the candidate is at least one point better than the
// stop the position has (higher for a buy, lower for a sell; any candidate when it has none),
// one modify request moves the stop there. A stop is never loosened, never set outside the
// product's allowed stop band, and a position never has more than one request out.
//
// A refusal or a request without an answer is logged once and kept as the position's state
// (the positions grid shows it); it is tried again only for a better candidate or after a
// pause, never on every tick. A position that left the positions list ends its trailing.
//
// The distances are kept in a file of the account (JSON, written to a temporary file and
// renamed over the old one, readable by its owner only), read when the account is loaded and
// written on every change. An entry that cannot be used is logged and left out alone; a file
// that cannot be read at all is moved aside (the user is told) before a new one is written.

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>

namespace corvane {

class TClientTrading;
class TCustBills;
class TCustBillItem;
class TProductItem;
class TProducts;
class TSessionRequest;
class TTickContainer;
class TTickSubscription;
struct TTickRecord;

// The stop a trailing position asks for at the given prices: the new stop, or 0 when nothing
// is to be sent (the candidate is not at least one point better than stop, or the product's
// figures give no usable price). sell: the position's side (itype 0). stop: the position's
// stop now (0: none). The distance is never taken below the product's stop band
// (StopPips), so the result always lies inside the band, rounded to the product's digits.
double TrailingStopFor(const TProductItem& product, bool sell, int distance, double bid, double ask,
                       double stop);

class TTrailingStops : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxDistance = 10000;  // points
    static constexpr int kMaxEntries = 1000;
    static constexpr int kMaxBillId = 32;
    static constexpr qint64 kMaxFileSize = 256 * 1024;
    // After a refusal or a request without an answer, the same stop is asked for again only
    // after this pause (a better one at once).
    static constexpr qint64 kRetryPauseMs = 30000;

    enum class TState {
        Trailing,  // following the price; nothing out
        Waiting,   // a modify request is out
        Refused,   // the last request was refused (Message says why)
        Unknown,   // the last request got no answer
    };
    struct TTrail {
        int Distance = 0;
        TState State = TState::Trailing;
        QString Message;
        double Sent = 0;       // the stop of the request out, or of the last one refused
        double Confirmed = 0;  // the last stop the server accepted (the list may lag behind)
        qint64 FailedAt = 0;   // when the last request failed (Now)
    };

    TTrailingStops(TClientTrading& trading, TCustBills& positions, TProducts& products,
                   TTickContainer& ticks, QObject* parent = nullptr);
    ~TTrailingStops() override;

    // How a modify request is sent; defaults to the session's ModifyOrder. Tests replace it.
    std::function<TSessionRequest*(const TCustBillItem& request)> SendModify;
    // Milliseconds of a steady clock, for the retry pause; tests replace it.
    std::function<qint64()> Now;
    // Whether requests may go out now; defaults to the session being connected.
    std::function<bool()> CanSend;

    // The account whose positions trail: reads its file from the user's data folder and ends
    // the trailing of positions that are no longer listed. An empty account forgets all.
    void SetAccount(const QString& account);
    // The file of the distances; Load reads it (a missing file: none), false when the file
    // could not be read (it is then moved aside, or left alone when it cannot be).
    void SetFile(const QString& path);
    QString File() const { return file_; }
    bool Load();
    bool Save() const;
    // "trailing-KEY.json", KEY by AccountFileKey of core/UserFiles.h.
    static QString FileNameOf(const QString& account);

    // The distances allowed for a product, in points.
    static int MinDistance(const TProductItem& product);
    static int MaxDistance() { return kMaxDistance; }

    // Starts (or changes) the trailing of a listed position; false when it is not listed, its
    // product is unknown or the distance is outside the allowed range. The stop follows from
    // the next tick of the product.
    bool Set(const QString& billId, int distance);
    // Ends a position's trailing; false when it did not trail.
    bool Remove(const QString& billId);
    const TTrail* Find(const QString& billId) const;
    int Count() const { return static_cast<int>(trails_.size()); }
    // Modify requests out now.
    int Outstanding() const;

    // Checks the trailing positions of the tick's product (also what the tick feed calls).
    void CheckTick(const TTickRecord& tick);
    // Ends the trailing of positions that are no longer listed (also what the session's
    // positions change calls).
    void PositionsChanged();

Q_SIGNALS:
    // A position started or ended trailing, or its state changed.
    void Changed();

private:
    struct TEntry {
        TTrail trail;
        QString symbol;  // of the position when it was last seen
    };
    void Check(const QString& billId, TEntry& entry, double bid, double ask);
    void Finished(const QString& billId, TSessionRequest& request);
    void Follow();
    void SaveOrLog();

    TClientTrading& trading_;
    TCustBills& positions_;
    TProducts& products_;
    TTickContainer& ticks_;
    QString file_;
    bool keepFile_ = false;  // could not be read nor moved aside: never written over
    // Ordered by bill number, compared as the lists compare keys (ignoring case): upper case.
    std::map<QString, TEntry> trails_;
    // Positions with a modify request out (also one whose trailing ended and started again
    // meanwhile: it still waits for that answer before anything else goes out).
    std::set<QString> out_;
    std::unique_ptr<TTickSubscription> feed_;  // while any position trails
};

}  // namespace corvane
