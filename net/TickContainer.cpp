/*
 * Keeps the latest ticks per product and hands each stored tick to registered observers. Quote
 * messages arrive from the channel through OnRecvDataX into HandleQuoteMessage, which cuts them
 * into fixed-size records; StoreTick stamps each record with the client's time, appends it to the
 * matching entry's history, and DoUpdateTick passes it to each observer in order, then to OnTick.
 * Locks are taken in the store, observer list, observer order. Registrations hold a weak pointer
 * to self_, which the destructor resets first, and subscriptions pair a private observer with such
 * a registration.
 */
#include "net/TickContainer.h"

#include <QElapsedTimer>

#include <cstring>
#include <exception>
#include <utility>

#include "core/Log.h"
#include "core/Utils.h"
#include "net/IPClientBase.h"

namespace corvane {

namespace {

qint64 MonotonicMs() {
    // Started once on first use, so tick counts are milliseconds since the first call in the
    // process.
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

// The tick's symbol (the first 8 bytes up to a zero byte) against an entry's symbol, ASCII
// letters without regard to case, without building any text.
bool SameSymbol(const TTickRecord& tick, const QString& symbol) {
    // strnlen stops at the array size, so a symbol that fills all 8 bytes has no zero byte and is
    // still read as 8 characters.
    const auto length = static_cast<qsizetype>(strnlen(tick.symbol, sizeof tick.symbol));
    if (length != symbol.size()) return false;
    for (qsizetype i = 0; i < length; ++i) {
        const char16_t a = static_cast<unsigned char>(tick.symbol[i]);
        const char16_t b = symbol[i].unicode();
        if (a == b) continue;
        const auto lower = [](char16_t c) -> char16_t {
            // Only A to Z fold, so "eurusd" matches "EURUSD" but letters outside ASCII must match
            // exactly.
            return c >= u'A' && c <= u'Z' ? c + 32 : c;
        };
        if (lower(a) != lower(b)) return false;
    }
    return true;
}

// A record type with no fields, used as the item type of TTickUpdateObserver.
class TNoRecord : public TCollectionItemEx {
    CORVANE_RECORD_NO_FIELDS(TNoRecord, TCollectionItemEx)
};

}  // namespace

void TSymbolTicks::AddTick(const TTickRecord& tick) {
    std::lock_guard guard(lock_);
    history_.push_back(tick);
    while (static_cast<int>(history_.size()) > std::max(MaxHistory, 1)) history_.pop_front();
    lastTickCount_ = MonotonicMs();
}

bool TSymbolTicks::LastTick(TTickRecord& tick) const {
    std::lock_guard guard(lock_);
    if (history_.empty()) return false;
    tick = history_.back();
    return true;
}

std::vector<TTickRecord> TSymbolTicks::History() const {
    std::lock_guard guard(lock_);
    return {history_.begin(), history_.end()};
}

qint64 TSymbolTicks::LastTickCount() const {
    std::lock_guard guard(lock_);
    return lastTickCount_;
}

TTickContainer::TTickContainer() : channel_(std::make_unique<TIPClientX>()) {
    channel_->Compressed = true;
    channel_->AutoReconnect = true;
    // The sender, text and last argument of the channel callback are not used; only the code and
    // payload matter.
    channel_->OnRecvDataX = [this](TIPClientBase*, const QString&, int length, const char* data,
                                   int code, int) { HandleQuoteMessage(code, data, length); };
    // A failed first attempt is retried by the channel's keep-alive timer like a lost one.
    QObject::connect(channel_.get(), &TIPClientBase::ConnectFinished, channel_.get(),
                     [this](bool connected) {
                         // Context is the channel itself, so this connection goes away when the
                         // channel is destroyed.
                         if (!connected && active_) channel_->ReconnectLater();
                     });
}

TTickContainer::~TTickContainer() {
    // Reset first so any registration's lock() fails from here on and its Reset does nothing.
    self_.reset();  // registrations that outlive the store do nothing
    std::lock_guard guard(Mutex());
    // Clearing active_ under the store lock stops StoreTick and any running observer walk; the
    // callback is cleared before the channel is torn down so no message reaches a store being
    // destroyed.
    active_ = false;
    channel_->OnRecvDataX = nullptr;
    channel_->SetActive(false);
    channel_.reset();
    std::lock_guard observers(observersLock_);
    observers_.clear();
}

void TTickContainer::SetActive(bool active) {
    active_ = active;
    if (!active) {
        channel_->SetActive(false);
        return;
    }
    // Without an endpoint there is nothing to connect to; ticks handed in directly are stored.
    if (channel_->IsConnected() || Host.isEmpty() || Port == 0) return;
    // The endpoint and proxy are copied only when connecting, so changes to Host, Port or Proxy
    // take effect on the next connection from an unconnected state.
    channel_->RemoteHost = Host;
    channel_->RemotePort = Port;
    channel_->SetProxy(Proxy);
    channel_->SetActive(true);
}

TSymbolTicks* TTickContainer::RegisterSymbol(const QString& symbol, const QString& dataSymbol,
                                             double pipSize, int pips) {
    std::lock_guard guard(Mutex());
    TSymbolTicks* entry = nullptr;
    // An existing entry is returned as is; the data symbol and pip arguments of a repeated
    // registration are ignored.
    if (FindSymbol(symbol, entry)) return entry;
    entry = AddItem();
    entry->Symbol = symbol;
    entry->DSymbol = dataSymbol;
    entry->Pips = pips;
    entry->dUnit = pipSize;
    // A zero pip size gives Digit 0 without calling DecimalsOfPip.
    entry->Digit = pipSize != 0 ? DecimalsOfPip(pipSize) : 0;
    entry->MaxHistory = kHistoryLength;
    return entry;
}

bool TTickContainer::FindSymbol(const QString& symbol, TSymbolTicks*& entry) const {
    std::lock_guard guard(Mutex());
    for (int i = 0; i < Count(); ++i) {
        // Linear search; the first match in insertion order wins. entry is left untouched when
        // nothing matches.
        if (At(i)->Symbol.compare(symbol, Qt::CaseInsensitive) == 0) {
            entry = At(i);
            return true;
        }
    }
    return false;
}

bool TTickContainer::GetLastTick(const QString& symbol, TTickRecord& tick) const {
    std::lock_guard guard(Mutex());
    TSymbolTicks* entry = nullptr;
    if (!FindSymbol(symbol, entry)) return false;
    // The result of LastTick is not used, so a registered symbol with no tick yet still returns
    // true and leaves tick as it was.
    entry->LastTick(tick);
    return true;
}

void TTickContainer::AddObserver(TCollectionEx* observer) {
    if (!observer) return;
    std::lock_guard guard(observersLock_);
    // Null and already-present observers are ignored, so each observer appears once, in the order
    // it was first added.
    if (std::find(observers_.begin(), observers_.end(), observer) == observers_.end())
        observers_.push_back(observer);
}

void TTickContainer::RemoveObserver(TCollectionEx* observer) {
    std::lock_guard guard(observersLock_);
    const auto found = std::find(observers_.begin(), observers_.end(), observer);
    if (found == observers_.end()) return;
    // With observers A, B, C and a walk at B (1), removing A (0) moves the walk to 0, and its next
    // step reaches C at 1; removing C (2) leaves the walk at 1.
    const std::ptrdiff_t at = found - observers_.begin();
    observers_.erase(found);
    // A walk at or past the removed observer steps back one, so that it goes on with the
    // observer that followed it.
    for (std::ptrdiff_t* walk : walks_)
        if (at <= *walk) --*walk;
}

TTickRegistration TTickContainer::Register(TCollectionEx* observer) {
    if (!observer) return {};
    AddObserver(observer);
    // A registration is returned even when the observer was already present.
    return TTickRegistration(self_, observer);
}

std::unique_ptr<TTickSubscription> TTickContainer::Subscribe(
    std::function<void(const TTickRecord& tick)> handler) {
    // Handed out on the heap because the subscription's own observer is registered by address and
    // the subscription cannot be copied.
    return std::make_unique<TTickSubscription>(*this, std::move(handler));
}

int TTickContainer::ObserverCount() const {
    std::lock_guard guard(observersLock_);
    return static_cast<int>(observers_.size());
}

void TTickContainer::HandleQuoteMessage(int code, const char* payload, int length) {
    if (code != kQuoteCode || length <= 0 || !payload) return;
    constexpr int size = sizeof(TTickRecord);
    // With 45-byte records, a 90-byte payload gives two ticks; 50 bytes is logged and the whole
    // message is dropped.
    if (length % size != 0) {
        WriteLog(QStringLiteral("TTickContainer.OnIPClientRecvDataX  Failed"));
        return;
    }
    // The ticks of one message arrive together: one reading of the clock serves them all.
    const auto now = static_cast<std::uint32_t>(NowUnix());
    for (int offset = 0; offset < length; offset += size) {
        TTickRecord tick;
        // Copied into a local record because the payload offset need not be aligned for
        // TTickRecord.
        std::memcpy(&tick, payload + offset, size);
        StoreTick(tick, now);
    }
}

void TTickContainer::ProcessTick(TTickRecord tick) {
    StoreTick(tick, static_cast<std::uint32_t>(NowUnix()));
}

void TTickContainer::StoreTick(TTickRecord tick, std::uint32_t now) {
    // Ticks with a zero bid are dropped before any lock is taken.
    if (tick.bid == 0) return;
    tick.time = now;
    std::lock_guard guard(Mutex());
    // active_ is checked on each step, so an inactive store stores nothing; only the first
    // matching entry gets the tick.
    for (int i = 0; i < Count() && active_; ++i) {
        TSymbolTicks* entry = At(i);
        if (!SameSymbol(tick, entry->Symbol)) continue;
        entry->AddTick(tick);
        // Called with the store lock held, which keeps the store, observer list, observer lock
        // order.
        DoUpdateTick(tick, false, entry->DSymbol);
        break;
    }
}

void TTickContainer::DoUpdateTick(const TTickRecord& tick, bool unchanged,
                                  const QString& dataSymbol) {
    {
        std::lock_guard guard(observersLock_);
        // By index: an observer may add or remove observers from inside its UpdateTick;
        // RemoveObserver moves this walk's position so no observer is skipped or repeated.
        std::ptrdiff_t i = 0;
        // Each walk registers its index by address so RemoveObserver can adjust it, including
        // nested walks started from inside an observer's UpdateTick.
        walks_.push_back(&i);
        struct WalkEnd {
            std::vector<std::ptrdiff_t*>& walks;
            // Pops this walk's entry on any exit, so walks_ never keeps a pointer to a finished
            // walk's index.
            ~WalkEnd() { walks.pop_back(); }
        } end{walks_};
        for (; i < static_cast<std::ptrdiff_t>(observers_.size()) && active_; ++i) {
            TCollectionEx* observer = observers_[static_cast<std::size_t>(i)];
            // Unchanged ticks go only to observers with TickSelect set; StoreTick always passes
            // false.
            if (unchanged && !observer->TickSelect) continue;
            try {
                bool changed = false;
                // The changed flag is not used; an exception from one observer is logged and the
                // walk goes on to the next.
                observer->UpdateTick(tick, changed);
            } catch (...) {
                WriteLog(QStringLiteral("!!! Except TTickContainer.DoUpdateTick  ") +
                         QString::fromLatin1(observer->ClassName()));
            }
        }
    }
    // Called after the observer lock is released.
    if (active_ && OnTick) OnTick(this, tick, dataSymbol, unchanged);
}

bool TTickContainer::WriteToBuf(char* buffer, qsizetype maximum, qsizetype& written) {
    std::lock_guard guard(Mutex());
    written = 0;
    for (int i = 0; i < Count(); ++i) {
        TTickRecord tick;
        if (!At(i)->LastTick(tick)) continue;
        // With maximum 100 and 45-byte ticks, two fit (90 bytes); the third would reach 135, so
        // false is returned with written left at 90.
        if (written + qsizetype(sizeof tick) > maximum) {
            WriteLogFmt("%s  %s  Not enough buf  Count: %d  maxlen: %d)", ClassName(), "WriteToBuf",
                        Count(), static_cast<int>(maximum));
            return false;
        }
        std::memcpy(buffer + written, &tick, sizeof tick);
        written += sizeof tick;
    }
    return true;
}

std::unique_ptr<TCollectionItemEx> TTickUpdateObserver::NewItem() const {
    return std::make_unique<TNoRecord>();
}

void TTickUpdateObserver::UpdateTick(const TTickRecord& tick, bool& changed) {
    if (!OnTickUpdate) return;
    std::lock_guard guard(Mutex());
    // Runs the handler under the observer's own lock, the last in the lock order.
    OnTickUpdate(this, tick);
}

// ---- Registrations ----

TTickRegistration::TTickRegistration(TTickRegistration&& other) noexcept
    : store_(std::move(other.store_)), observer_(std::exchange(other.observer_, nullptr)) {}

TTickRegistration& TTickRegistration::operator=(TTickRegistration&& other) noexcept {
    if (this != &other) {
        Reset();
        store_ = std::move(other.store_);
        // exchange leaves the source empty, so its destructor and Reset do nothing.
        observer_ = std::exchange(other.observer_, nullptr);
    }
    return *this;
}

TTickRegistration::~TTickRegistration() {
    Reset();
}

void TTickRegistration::Reset() {
    // Once the store's destructor has reset self_, lock() fails and the observer is not touched.
    if (observer_)
        if (const std::shared_ptr<TTickContainer*> store = store_.lock())
            (*store)->RemoveObserver(observer_);
    observer_ = nullptr;
    store_.reset();
}

TTickSubscription::TTickSubscription(TTickContainer& store, TTickHandler handler) {
    observer_.OnTickUpdate = [handler = std::move(handler)](TTickUpdateObserver*,
                                                            const TTickRecord& tick) {
        // An empty handler is checked here, so a subscription without one just ignores ticks.
        if (handler) handler(tick);
    };
    registration_ = store.Register(&observer_);
}

TTickSubscription::~TTickSubscription() {
    // Removes the observer from the store before observer_ is destroyed.
    registration_.Reset();
}

}  // namespace corvane
