#pragma once
// The tick store: the quote channel, the last ticks of every product, and the observers that
// every stored tick is handed to, in the order they were registered.
//
// Locks, always in this order: the store's lock, then an entry's lock (history), or the
// store's lock, then the observers' lock, then the observer's own lock (inside UpdateTick).

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "core/Collection.h"
#include "core/TickRecord.h"
#include "net/ProxySettings.h"
#include "protocol/QuoteStream.h"

namespace corvane {

class TIPClientBase;
class TIPClientX;
class TTickContainer;
class TTickSubscription;

// A registration of an observer with the tick store: the observer leaves the store when the
// registration is destroyed or reset. When the store went first, nothing happens.
class [[nodiscard]] TTickRegistration {
public:
    TTickRegistration() = default;
    TTickRegistration(TTickRegistration&& other) noexcept;
    TTickRegistration& operator=(TTickRegistration&& other) noexcept;
    TTickRegistration(const TTickRegistration&) = delete;
    TTickRegistration& operator=(const TTickRegistration&) = delete;
    ~TTickRegistration();

    void Reset();
    bool Registered() const { return observer_ && !store_.expired(); }

private:
    friend class TTickContainer;
    TTickRegistration(std::weak_ptr<TTickContainer*> store, TCollectionEx* observer)
        : store_(std::move(store)), observer_(observer) {}

    std::weak_ptr<TTickContainer*> store_;
    TCollectionEx* observer_ = nullptr;
};

// One product's entry: its symbols and price scale, and its recent ticks.
class TSymbolTicks : public TCollectionItemEx {
public:
    QString Symbol;
    QString DSymbol;  // the product's data symbol
    std::int32_t Pips = 0;
    double dUnit = 0;  // pip size
    std::int32_t Digit = 0;
    CORVANE_RECORD(TSymbolTicks, TCollectionItemEx, CORVANE_FIELD(Symbol, String),
                   CORVANE_FIELD(DSymbol, String), CORVANE_FIELD(Pips, Int32),
                   CORVANE_FIELD(dUnit, Double), CORVANE_FIELD(Digit, Int32))

    // Appends a tick, dropping the oldest beyond MaxHistory.
    void AddTick(const TTickRecord& tick);
    // False when the entry has no tick yet.
    bool LastTick(TTickRecord& tick) const;
    // A copy of the history, oldest first.
    std::vector<TTickRecord> History() const;
    qint64 LastTickCount() const;

    int MaxHistory = 30;

    void Lock() const { lock_.lock(); }
    void Unlock() const { lock_.unlock(); }

private:
    std::deque<TTickRecord> history_;
    qint64 lastTickCount_ = 0;  // monotonic milliseconds of the last stored tick
    mutable std::recursive_mutex lock_;
};

class TTickContainer : public TCollectionOf<TSymbolTicks, TCollectionEx> {
public:
    using TTickEvent = std::function<void(TTickContainer* sender, const TTickRecord& tick,
                                          const QString& dataSymbol, bool unchanged)>;
    static constexpr int kQuoteCode = corvane::kQuoteCode;
    static constexpr int kHistoryLength = 30;

    TTickContainer();
    ~TTickContainer() override;
    const char* ClassName() const override { return "TTickContainer"; }

    // false: Active := false and disconnect. true: Active := true and, when the channel is
    // not connected, hand it the endpoint and proxy settings below and connect it; a failed
    // connection is left to the channel's automatic reconnection. With no Host or Port set
    // the store is active without a connection.
    void SetActive(bool active);
    bool Active() const { return active_; }

    // The entry of the symbol (found ignoring case), created when missing.
    TSymbolTicks* RegisterSymbol(const QString& symbol, const QString& dataSymbol, double pipSize,
                                 int pips);
    bool FindSymbol(const QString& symbol, TSymbolTicks*& entry) const;
    // True when the symbol is registered; the tick is copied only when the symbol has one.
    bool GetLastTick(const QString& symbol, TTickRecord& tick) const;

    void AddObserver(TCollectionEx* observer);
    void RemoveObserver(TCollectionEx* observer);
    int ObserverCount() const;
    // Adds an observer for as long as the returned registration lives.
    TTickRegistration Register(TCollectionEx* observer);
    // A feed of ticks for a window: every stored tick goes to the handler (after the
    // observers registered earlier) until the subscription is destroyed.
    [[nodiscard]] std::unique_ptr<TTickSubscription> Subscribe(
        std::function<void(const TTickRecord& tick)> handler);

    // Handles a quote message's payload (after the code and reserved bytes): a whole number
    // of 45-byte tick records, or it is logged and dropped.
    void HandleQuoteMessage(int code, const char* payload, int length);
    // Stores one tick (its time is replaced by the client's clock) and hands it on.
    void ProcessTick(TTickRecord tick);
    // Hands a tick to every observer in order, then to OnTick.
    virtual void DoUpdateTick(const TTickRecord& tick, bool unchanged, const QString& dataSymbol);

    // The latest tick of every symbol that has one, 45 bytes each.
    bool WriteToBuf(char* buffer, qsizetype maximum, qsizetype& written) override;

    TIPClientX& Channel() { return *channel_; }

    QString Host;
    int Port = 0;
    TProxySettings Proxy;
    TTickEvent OnTick;

private:
    void StoreTick(TTickRecord tick, std::uint32_t now);

    std::unique_ptr<TIPClientX> channel_;
    std::vector<TCollectionEx*> observers_;
    // Positions of the observer walks now running (nested walks each have one), so that a
    // removal during a walk keeps every walk on its next observer.
    std::vector<std::ptrdiff_t*> walks_;
    mutable std::recursive_mutex observersLock_;
    bool active_ = false;
    // What registrations hold on to: expires with the store.
    std::shared_ptr<TTickContainer*> self_ = std::make_shared<TTickContainer*>(this);
};

// An observer for windows: fires OnTickUpdate for every tick while holding its own lock.
class TTickUpdateObserver : public TCollectionEx {
public:
    using TTickUpdateEvent =
        std::function<void(TTickUpdateObserver* sender, const TTickRecord& tick)>;
    const char* ClassName() const override { return "TTickUpdateObserver"; }
    // Holds no records; this keeps the list interface whole.
    std::unique_ptr<TCollectionItemEx> NewItem() const override;
    void UpdateTick(const TTickRecord& tick, bool& changed) override;

    TTickUpdateEvent OnTickUpdate;
};

// A window's tick feed: an observer of its own, registered while the subscription lives.
class TTickSubscription {
public:
    using TTickHandler = std::function<void(const TTickRecord& tick)>;
    TTickSubscription(TTickContainer& store, TTickHandler handler);
    TTickSubscription(const TTickSubscription&) = delete;
    TTickSubscription& operator=(const TTickSubscription&) = delete;
    ~TTickSubscription();

private:
    TTickUpdateObserver observer_;
    TTickRegistration registration_;
};

}  // namespace corvane
