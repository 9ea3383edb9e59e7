#pragma once
// Price alerts of one account: a product, the bid or the ask, a level to be reached from
// below (Above) or from above, an optional expiry, a note and whether to sound. An armed alert
// triggers once per crossing: it is primed by a price on the side it waits on and triggers
// when a later price reaches the level; it then stays triggered until it is re-armed. The
// primed state is kept with the alert, so a crossing while the session was reconnecting (or
// the program was closed) is noticed at the first tick after it.
//
// The list is kept in a file of the account (JSON, written to a temporary file and renamed
// over the old one). Reading accepts whatever the list may hold (kMaxAlerts alerts of the
// longest symbol and note); an entry that cannot be used is logged and left out alone, and a
// file that cannot be read at all is moved aside (the user is told) before a new one is
// written in its place.

#include <QObject>
#include <QString>

#include <cstdint>
#include <vector>

namespace corvane {

struct TPriceAlert {
    QString Id;  // the list's key, given by Add
    QString Symbol;
    bool UseAsk = false;  // the price watched: bid (false) or ask
    bool Above = true;    // triggers when the price rises to Price (false: falls to it)
    double Price = 0;
    std::int64_t Expiry = 0;  // Unix seconds; 0: none
    QString Note;
    bool Sound = false;
    bool Triggered = false;
    std::int64_t TriggeredAt = 0;  // Unix seconds of the triggering tick
    double TriggeredPrice = 0;
    bool Primed = false;  // a price on the waiting side was seen since it was armed

    bool Expired(std::int64_t now) const { return Expiry != 0 && now >= Expiry; }
};

class TPriceAlerts : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxAlerts = 500;
    static constexpr int kMaxSymbol = 32;  // characters of a product's symbol
    static constexpr int kMaxNote = 200;   // characters of a note; a longer one is cut
    static constexpr int kMaxId = 32;      // characters of an alert's key in a file
    // A file of kMaxAlerts alerts whose texts are all escaped characters stays below 1 MiB.
    static constexpr qint64 kMaxFileSize = 1 << 20;

    explicit TPriceAlerts(QObject* parent = nullptr);

    // The file of the list; Load reads it: a missing file is an empty list, an entry that
    // cannot be used is logged and left out, and a file that cannot be read at all is moved
    // aside (MoveDamagedFileAside of core/UserFiles.h), Load then returning false with an
    // empty list. When it cannot be moved, Save leaves it alone.
    void SetFile(const QString& path) {
        file_ = path;
        keepFile_ = false;
    }
    QString File() const { return file_; }
    bool Load();
    bool Save() const;
    // The file name of an account's alerts ("alerts-KEY.json", KEY by AccountFileKey of
    // core/UserFiles.h: a plain account as it is, any other by its digest).
    static QString FileNameOf(const QString& account);
    // True when the alert may be kept: a symbol of 1 to kMaxSymbol characters and a finite
    // price above zero.
    static bool Valid(const TPriceAlert& alert);

    const std::vector<TPriceAlert>& Items() const { return items_; }
    const TPriceAlert* Find(const QString& id) const;
    // Adds an armed alert (its id is given here; a note is cut to kMaxNote) and saves; the
    // id, or an empty text when the list is full or the alert is not Valid.
    QString Add(TPriceAlert alert);
    // Replaces the alert of that id (re-armed when its level, side or price changed) and
    // saves; false when there is none or the new one is not Valid.
    bool Update(const TPriceAlert& alert);
    // Moves an alert to another level (re-armed).
    bool MoveTo(const QString& id, double price);
    bool Remove(const QString& id);
    bool Rearm(const QString& id);

    // Checks the armed alerts of the symbol against a tick; the ones that triggered are marked
    // (and saved) and returned.
    std::vector<TPriceAlert> CheckTick(const QString& symbol, double bid, double ask,
                                       std::int64_t now);

Q_SIGNALS:
    // The list changed (added, edited, removed, re-armed or triggered).
    void Changed();
    void Triggered(const TPriceAlert& alert);

private:
    void SaveOrLog();

    QString file_;
    bool keepFile_ = false;  // the file could not be read nor moved aside: never written over
    std::vector<TPriceAlert> items_;
    int nextId_ = 1;
};

}  // namespace corvane
