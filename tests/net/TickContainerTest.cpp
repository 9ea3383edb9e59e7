/*
 * Tests the tick container: registering and looking up symbols, decoding quote messages into whole
 * tick records, keeping a per-symbol history, and passing each accepted tick to its observers in
 * order. The fixture starts a local framed quote server and an active container pointed at it,
 * with two registered symbols. Most tests feed ticks straight in through ProcessTick or
 * HandleQuoteMessage; one sends them over the real channel. Recorder builds observers that append
 * to one shared list, so a single comparison checks both what each observer saw and the order
 * across observers. Other tests cover removing observers during dispatch, scoped registrations and
 * the channel's reconnecting.
 */
#include <gtest/gtest.h>

#include <QTest>

#include <cstring>
#include <stdexcept>

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "core/Utils.h"
#include "net/IPClientBase.h"
#include "net/TickContainer.h"

namespace corvane {
namespace {

// Fills every price field from bid, so ticks are told apart by bid alone. Time defaults to 7,
// which the container replaces with its own clock.
TTickRecord MakeTick(const char* symbol, double bid, std::uint32_t time = 7) {
    TTickRecord tick{};
    tick.SetSymbol(QString::fromLatin1(symbol));
    tick.bid = bid;
    tick.ask = bid + 0.0002;
    tick.high = bid + 1;
    tick.low = bid - 1;
    tick.time = time;
    tick.direction = 1;
    return tick;
}

// Copies each record's memory as it is, since quote messages carry ticks in their in-memory
// layout. At 45 bytes a record, two ticks make the 90-byte messages used below.
QByteArray Bytes(const std::vector<TTickRecord>& ticks) {
    QByteArray out;
    for (const TTickRecord& t : ticks) out.append(reinterpret_cast<const char*>(&t), sizeof t);
    return out;
}

// Records what each observer saw, in one shared order.
struct Recorder {
    // One list shared by every observer this recorder makes, holding the observer's name and the
    // bid, so the order across observers is kept.
    std::vector<std::pair<std::string, double>> seen;
    std::unique_ptr<TTickUpdateObserver> Make(const std::string& name) {
        auto o = std::make_unique<TTickUpdateObserver>();
        // The observer captures this Recorder, which must outlive any tick dispatched to it.
        o->OnTickUpdate = [this, name](TTickUpdateObserver*, const TTickRecord& t) {
            seen.emplace_back(name, double(t.bid));
        };
        return o;
    }
};

class TickContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearLog();
        // The container is activated against the local server before the symbols are registered.
        // One symbol is registered in lower case, so later upper-case lookups test
        // case-insensitive matching.
        store.Host = "127.0.0.1";
        store.Port = quotes.Port();
        store.SetActive(true);
        // Pip sizes 0.0001 and 0.01 give 4 and 2 digits.
        store.RegisterSymbol("eurusd", "EURUSD.d", 0.0001, 10);
        store.RegisterSymbol("XAUUSD", "XAU", 0.01, 100);
    }
    // Declared before store, so the server is built first and destroyed last, after the container
    // and its channel are gone.
    test::TFramedServer quotes{true};
    TTickContainer store;
    Recorder recorder;
};

TEST_F(TickContainerTest, RegisterSymbolFindsIgnoringCaseAndDerivesDigits) {
    // Registering a name already present under another case returns that entry and ignores the new
    // data symbol and pip size, so the count stays at 2.
    TSymbolTicks* entry = store.RegisterSymbol("EURUSD", "other", 0.5, 1);
    EXPECT_EQ(entry->DSymbol, "EURUSD.d");  // the existing entry, unchanged
    EXPECT_EQ(entry->Digit, 4);
    EXPECT_EQ(store.Count(), 2);
    TSymbolTicks* gold = nullptr;
    ASSERT_TRUE(store.FindSymbol("xauusd", gold));
    EXPECT_EQ(gold->Digit, 2);
    // A pip size of 0 yields 0 digits rather than a failure.
    EXPECT_EQ(store.RegisterSymbol("NOPIP", "", 0, 0)->Digit, 0);
    EXPECT_FALSE(store.FindSymbol("GBPUSD", gold));
}

TEST_F(TickContainerTest, QuoteMessagesOfWholeTicksAreStoredInOrderOthersLoggedAndDropped) {
    auto a = recorder.Make("a");
    store.AddObserver(a.get());
    const auto ticks = Bytes({MakeTick("EURUSD", 1.1), MakeTick("XAUUSD", 1900.5)});
    // 90 bytes are exactly two 45-byte ticks, delivered in the order they appear.
    store.HandleQuoteMessage(401, ticks.constData(), 90);
    EXPECT_EQ(recorder.seen,
              (std::vector<std::pair<std::string, double>>{{"a", 1.1}, {"a", 1900.5}}));
    EXPECT_FALSE(test::ReadLog().contains("OnIPClientRecvDataX"));

    // None of these lengths is a multiple of 45. Even 50, which holds one whole tick, delivers
    // nothing, as the count of 2 at the end shows.
    for (int length : {50, 1, 44, 46, 89}) {
        test::ClearLog();
        store.HandleQuoteMessage(401, ticks.constData(), length);
        EXPECT_TRUE(test::ReadLog().contains("TTickContainer.OnIPClientRecvDataX  Failed"))
            << length;
    }
    store.HandleQuoteMessage(402, ticks.constData(), 90);  // another code
    store.HandleQuoteMessage(401, ticks.constData(), 0);   // empty
    // Both calls pass silently: only the two ticks of the first message were ever delivered.
    EXPECT_EQ(recorder.seen.size(), 2u);
}

TEST_F(TickContainerTest, TicksAreFilteredStampedAndKeptThirtyDeep) {
    auto a = recorder.Make("a");
    store.AddObserver(a.get());
    // An unregistered symbol and a zero bid are both dropped before any observer is called.
    store.ProcessTick(MakeTick("GBPUSD", 1.3));  // not registered
    store.ProcessTick(MakeTick("EURUSD", 0));    // bid 0
    EXPECT_TRUE(recorder.seen.empty());

    TTickRecord last{};
    last.bid = -5;
    // A registered symbol with no tick yet reports success but leaves the caller's record
    // untouched, so bid keeps its -5.
    EXPECT_TRUE(store.GetLastTick("EURUSD", last));  // registered, no tick yet
    EXPECT_EQ(double(last.bid), -5);
    EXPECT_FALSE(store.GetLastTick("GBPUSD", last));

    const std::int64_t before = NowUnix();
    // 31 ticks with bids 1 to 31 overflow the 30-deep history, so bid 1 is dropped and the history
    // runs from 2 to 31.
    for (int i = 1; i <= 31; ++i) store.ProcessTick(MakeTick("EURUSD", i, 12345));
    TSymbolTicks* entry = nullptr;
    ASSERT_TRUE(store.FindSymbol("EURUSD", entry));
    const auto history = entry->History();
    ASSERT_EQ(history.size(), 30u);
    EXPECT_EQ(double(history.front().bid), 2);
    EXPECT_EQ(double(history.back().bid), 31);
    ASSERT_TRUE(store.GetLastTick("eurusd", last));
    EXPECT_EQ(double(last.bid), 31);
    EXPECT_GE(std::int64_t(last.time), before);  // the client's clock, not the server's 12345
    EXPECT_LE(std::int64_t(last.time), NowUnix() + 1);
}

TEST_F(TickContainerTest, CapitalSymbolWithZeroPaddingReachesTheLowerCaseEntry) {
    auto a = recorder.Make("a");
    store.AddObserver(a.get());
    TTickRecord tick = MakeTick("EURUSD", 1.25);
    // The symbol is zero-padded in its fixed field and the entry was registered as "eurusd", so
    // matching must both stop at the padding and ignore case.
    ASSERT_EQ(tick.symbol[6], 0);
    store.ProcessTick(tick);
    ASSERT_EQ(recorder.seen.size(), 1u);
    // An 8-character symbol without terminator still matches exactly.
    store.RegisterSymbol("ABCDEFGH", "", 0.01, 1);
    store.ProcessTick(MakeTick("ABCDEFGH", 9));
    EXPECT_EQ(recorder.seen.back().second, 9);
}

TEST_F(TickContainerTest, ObserversInRegistrationOrderOnceEachAndAFailingOneIsSkipped) {
    // The expected list below shows registration order, the second add of a ignored, and c still
    // called after broken throws.
    auto a = recorder.Make("a");
    auto b = recorder.Make("b");
    TTickUpdateObserver broken;
    broken.OnTickUpdate = [](TTickUpdateObserver*, const TTickRecord&) {
        throw std::runtime_error("bad observer");
    };
    auto c = recorder.Make("c");
    store.AddObserver(a.get());
    store.AddObserver(b.get());
    store.AddObserver(&broken);
    store.AddObserver(c.get());
    store.AddObserver(a.get());  // twice: still once
    // a, b, broken and c: the duplicate add of a did not count.
    EXPECT_EQ(store.ObserverCount(), 4);
    int onTick = 0;
    // OnTick fires once per accepted tick and receives the entry's data symbol rather than the
    // tick's own.
    store.OnTick = [&](TTickContainer*, const TTickRecord&, const QString& dataSymbol, bool) {
        ++onTick;
        EXPECT_EQ(dataSymbol, "EURUSD.d");
    };
    store.ProcessTick(MakeTick("EURUSD", 1.5));
    EXPECT_EQ(recorder.seen,
              (std::vector<std::pair<std::string, double>>{{"a", 1.5}, {"b", 1.5}, {"c", 1.5}}));
    EXPECT_EQ(onTick, 1);
    // The exception is caught inside DoUpdateTick and logged instead of stopping dispatch.
    EXPECT_TRUE(
        test::ReadLog().contains("!!! Except TTickContainer.DoUpdateTick  TTickUpdateObserver"));

    // Removing an observer that is no longer registered does nothing, leaving 3.
    store.RemoveObserver(b.get());
    store.RemoveObserver(b.get());
    EXPECT_EQ(store.ObserverCount(), 3);
}

// Observers that remove themselves or others during a tick: every observer still registered
// gets the tick exactly once, removed ones get nothing more.
TEST_F(TickContainerTest, ObserversRemovedDuringATickDoNotMakeOthersMissIt) {
    // In each case observer a removes one observer from inside its own update.
    struct Case {
        const char* name;
        char removes;  // which observer "a" removes when it sees the tick
        std::vector<std::pair<std::string, double>> seen;
    } const cases[] = {
        {"itself", 'a', {{"a", 1}, {"b", 1}, {"c", 1}}},
        {"the next one", 'b', {{"a", 1}, {"c", 1}}},
        {"the last one", 'c', {{"a", 1}, {"b", 1}}},
    };
    for (const Case& c : cases) {
        recorder.seen.clear();
        // A fresh container per case, so one case's removals cannot affect the next.
        TTickContainer fresh;
        fresh.Host = "127.0.0.1";
        fresh.Port = quotes.Port();
        fresh.SetActive(true);
        fresh.RegisterSymbol("EURUSD", "EURUSD.d", 0.0001, 1);
        auto a = recorder.Make("a");
        auto b = recorder.Make("b");
        auto cc = recorder.Make("c");
        TTickUpdateObserver* byName[] = {a.get(), b.get(), cc.get()};
        // Maps the case's letter to its observer, so 'a' is index 0.
        TTickUpdateObserver* victim = byName[c.removes - 'a'];
        // Keeps the recording callback so the replacement still records the tick before removing
        // the victim.
        auto record = a->OnTickUpdate;
        a->OnTickUpdate = [&, record](TTickUpdateObserver* sender, const TTickRecord& tick) {
            record(sender, tick);
            fresh.RemoveObserver(victim);
        };
        fresh.AddObserver(a.get());
        fresh.AddObserver(b.get());
        fresh.AddObserver(cc.get());
        fresh.ProcessTick(MakeTick("EURUSD", 1));
        // Removing a itself does not make b or c miss the tick. Removing b or c before its turn
        // means it gets nothing. In every case two observers remain.
        EXPECT_EQ(recorder.seen, c.seen) << c.name;
        EXPECT_EQ(fresh.ObserverCount(), 2) << c.name;
    }
}

TEST_F(TickContainerTest, UnchangedTicksGoOnlyToSelectedObservers) {
    auto a = recorder.Make("a");
    auto b = recorder.Make("b");
    // Only b asks for ticks passed on as unchanged.
    b->TickSelect = true;
    store.AddObserver(a.get());
    store.AddObserver(b.get());
    // The true argument marks the tick as unchanged, so a, which did not set TickSelect, is passed
    // over.
    store.DoUpdateTick(MakeTick("EURUSD", 2), true, "EURUSD.d");
    EXPECT_EQ(recorder.seen, (std::vector<std::pair<std::string, double>>{{"b", 2}}));
}

TEST_F(TickContainerTest, ObserverMayReadTheStoreFromInsideItsUpdate) {
    TTickUpdateObserver reader;
    double seenFromInside = 0;
    reader.OnTickUpdate = [&](TTickUpdateObserver*, const TTickRecord&) {
        TTickRecord last{};
        // Calling back into the store from an update works and already sees the tick being
        // dispatched, so the tick is stored before observers are notified.
        if (store.GetLastTick("EURUSD", last)) seenFromInside = last.bid;
    };
    store.AddObserver(&reader);
    store.ProcessTick(MakeTick("EURUSD", 3.25));
    EXPECT_EQ(seenFromInside, 3.25);
}

TEST_F(TickContainerTest, RegistrationsEndWithTheirHolder) {
    auto a = recorder.Make("a");
    {
        // A registration adds the observer and removes it when destroyed.
        TTickRegistration registration = store.Register(a.get());
        EXPECT_TRUE(registration.Registered());
        // Moved on: one registration, still one observer.
        TTickRegistration moved = std::move(registration);
        // Moving leaves the source empty; only the moved-to registration removes the observer,
        // once, at the end of the scope.
        EXPECT_FALSE(registration.Registered());
        EXPECT_EQ(store.ObserverCount(), 1);
        store.ProcessTick(MakeTick("EURUSD", 1));
    }
    EXPECT_EQ(store.ObserverCount(), 0);
    store.ProcessTick(MakeTick("EURUSD", 2));
    // Only the tick with bid 1, sent while the registration lived, reached a.
    ASSERT_EQ(recorder.seen.size(), 1u);

    std::vector<double> fed;
    {
        // Subscribe wraps a plain callback in an observer of its own, which lasts only as long as
        // the returned handle.
        auto feed = store.Subscribe([&](const TTickRecord& t) { fed.push_back(t.bid); });
        store.ProcessTick(MakeTick("XAUUSD", 1900));
    }
    store.ProcessTick(MakeTick("XAUUSD", 1901));
    // The second gold tick came after the handle was destroyed and is not fed, and the
    // subscription's observer is gone too.
    EXPECT_EQ(fed, std::vector<double>{1900});
    EXPECT_EQ(store.ObserverCount(), 0);
}

TEST_F(TickContainerTest, ARegistrationMayOutliveItsStore) {
    auto a = recorder.Make("a");
    std::unique_ptr<TTickSubscription> feed;
    TTickRegistration registration;
    {
        TTickContainer shortLived;
        // Both handles are taken from a container that is destroyed at the end of this scope.
        registration = shortLived.Register(a.get());
        feed = shortLived.Subscribe([](const TTickRecord&) {});
        EXPECT_EQ(shortLived.ObserverCount(), 2);
    }
    // Destroying the container detaches the registration, so Reset and destroying the subscription
    // later have nothing left to do and must not reach the destroyed container.
    EXPECT_FALSE(registration.Registered());
    registration.Reset();
    feed.reset();  // nothing left to unregister from
}

TEST_F(TickContainerTest, InactiveStoreIgnoresTicks) {
    auto a = recorder.Make("a");
    store.AddObserver(a.get());
    // Deactivating stops tick processing even for registered symbols that have observers.
    store.SetActive(false);
    store.ProcessTick(MakeTick("EURUSD", 1));
    EXPECT_TRUE(recorder.seen.empty());
}

TEST_F(TickContainerTest, WriteToBufWritesTheLatestTickOfEachSymbolThatHasOne) {
    // Only XAUUSD has ticks, so one 45-byte record carrying its latest bid, 1801, is written.
    store.ProcessTick(MakeTick("XAUUSD", 1800));
    store.ProcessTick(MakeTick("XAUUSD", 1801));
    char buffer[100];
    qsizetype written = 0;
    ASSERT_TRUE(store.WriteToBuf(buffer, sizeof buffer, written));
    ASSERT_EQ(written, 45);
    TTickRecord tick;
    std::memcpy(&tick, buffer, 45);
    EXPECT_EQ(double(tick.bid), 1801);
    store.ProcessTick(MakeTick("EURUSD", 1.1));
    // With EURUSD ticked too, the two records need 90 bytes, more than the 60 given, so the call
    // fails.
    EXPECT_FALSE(store.WriteToBuf(buffer, 60, written));
}

TEST_F(TickContainerTest, TicksArriveOverTheQuoteChannel) {
    auto a = recorder.Make("a");
    store.AddObserver(a.get());
    // Sending needs the server's side of the connection, so the test waits for it as well as for
    // the client side.
    ASSERT_TRUE(test::WaitUntil([&] { return store.Channel().IsConnected(); }));
    ASSERT_TRUE(test::WaitUntil([&] { return quotes.LastClient() != nullptr; }));
    // A 5-byte message header that starts every frame, with the tick payload after it.
    const QByteArray header = QByteArray::fromHex("9101") + QByteArray(3, '\0');
    quotes.Send(header + Bytes({MakeTick("EURUSD", 1.2), MakeTick("XAUUSD", 1950)}));
    // A 50-byte payload is not whole ticks, so it is logged and dropped, while the frames around
    // it are still delivered.
    quotes.Send(header + QByteArray(50, 'x'));
    // A lower-case symbol inside the tick also reaches the entry.
    quotes.Send(header + Bytes({MakeTick("eurusd", 1.3)}));
    ASSERT_TRUE(test::WaitUntil([&] { return recorder.seen.size() >= 3; }));
    EXPECT_EQ(recorder.seen,
              (std::vector<std::pair<std::string, double>>{{"a", 1.2}, {"a", 1950}, {"a", 1.3}}));
    EXPECT_TRUE(test::ReadLog().contains("TTickContainer.OnIPClientRecvDataX  Failed"));
}

TEST(TickContainer, FirstConnectionFailureKeepsTheChannelTrying) {
    TTickContainer store;
    store.Host = "127.0.0.1";
    // A port with no listener, so the first connection attempt fails.
    store.Port = test::FreePort();
    store.Channel().SetKeepAliveInterval(30);
    store.Channel().ConnectTimeoutMs = 200;
    store.SetActive(true);
    // Activation neither waits for nor needs a successful connection.
    EXPECT_FALSE(store.Channel().IsConnected());
    // A server comes up on that port: the channel finds it by itself.
    QTcpServer late;
    // Listening on the same port later is enough for the retrying channel to connect.
    ASSERT_TRUE(late.listen(QHostAddress::LocalHost, static_cast<quint16>(store.Port)));
    EXPECT_TRUE(test::WaitUntil([&] { return store.Channel().IsConnected(); }));
    store.SetActive(false);
    // Deactivating closes the connection.
    EXPECT_FALSE(store.Channel().IsConnected());
}

}  // namespace
}  // namespace corvane
