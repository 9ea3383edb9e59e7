// Feeds arbitrary quote messages (compressed or not, chosen by the first byte) through the
// quote channel's message handling into the tick store and its observers.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "net/IPClientBase.h"
#include "net/TickContainer.h"

namespace {

struct Store {
    Store() {
        static int argc = 1;
        static char name[] = "fuzz";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
        ticks.SetActive(true);  // no endpoint: active without a connection
        for (const char* s : {"EURUSD", "XAUUSD", "ABCDEFGH", "x"})
            ticks.RegisterSymbol(QString::fromLatin1(s), QString::fromLatin1(s), 0.0001, 10);
        observer.OnTickUpdate = [this](corvane::TTickUpdateObserver*,
                                       const corvane::TTickRecord& t) {
            corvane::TTickRecord last;
            ticks.GetLastTick(t.Symbol(), last);
            ++seen;
        };
        ticks.AddObserver(&observer);
    }
    corvane::TTickContainer ticks;
    corvane::TTickUpdateObserver observer;
    std::size_t seen = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Store store;
    if (size < 1) return 0;
    corvane::TIPClientX& channel = store.ticks.Channel();
    channel.Compressed = (data[0] & 1) != 0;
    channel.ReceiveMessage(
        QByteArray(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1)));
    return 0;
}
