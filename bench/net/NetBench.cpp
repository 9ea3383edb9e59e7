// Network client figures, each against a baseline measured in the same run:
//  - quote messages of 1 and of 20 ticks, compressed as on the wire, through expansion, the
//    tick store and four observers, against zlib expansion of the same messages alone;
//  - a request round trip on the trading channel over loopback with an echo server in its
//    own thread, against a raw TCP ping-pong of the same bytes with the same server.
#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <vector>

#include "Await.h"
#include "RatioReporter.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/IPClientTrading.h"
#include "net/TickContainer.h"

using namespace corvane;

namespace {

const char* const kSymbols[] = {"EURUSD", "GBPUSD", "USDJPY", "XAUUSD", "XAGUSD",
                                "AUDUSD", "USDCHF", "USDCAD", "NZDUSD", "EURJPY"};

// Compressed quote messages (code 401, three reserved bytes, ticks) as they come off the wire.
std::vector<QByteArray> QuoteMessages(int ticksPerMessage, int count) {
    std::vector<QByteArray> messages;
    for (int m = 0; m < count; ++m) {
        QByteArray message("\x91\x01\0\0\0", 5);
        for (int t = 0; t < ticksPerMessage; ++t) {
            TTickRecord tick{};
            tick.SetSymbol(QString::fromLatin1(kSymbols[(m + t) % 10]));
            tick.bid = 1.1 + 0.0001 * ((m * 7 + t) % 100);
            tick.ask = tick.bid + 0.0002;
            tick.high = tick.bid + 0.01;
            tick.low = tick.bid - 0.01;
            tick.time = 1700000000u + static_cast<unsigned>(m);
            tick.direction = 1;
            message.append(reinterpret_cast<const char*>(&tick), sizeof tick);
        }
        CompressStream(message);
        messages.push_back(message);
    }
    return messages;
}

// An observer that does a little work with each tick, as the price lists do.
class TSumObserver : public TTickUpdateObserver {
public:
    void UpdateTick(const TTickRecord& tick, bool& changed) override {
        std::lock_guard guard(Mutex());
        sum += tick.bid + tick.ask;
        changed = true;
    }
    double sum = 0;
};

void BM_QuoteTicksThroughStore(benchmark::State& state) {
    const int perMessage = static_cast<int>(state.range(0));
    const auto messages = QuoteMessages(perMessage, 256);
    TTickContainer store;
    store.SetActive(true);  // no endpoint: messages are handed in directly
    for (const char* s : kSymbols) store.RegisterSymbol(QString::fromLatin1(s), "", 0.0001, 10);
    TSumObserver observers[4];
    for (TSumObserver& o : observers) store.AddObserver(&o);
    TIPClientX& channel = store.Channel();
    std::size_t i = 0;
    for (auto _ : state) {
        channel.ReceiveMessage(messages[i++ % messages.size()]);
    }
    benchmark::DoNotOptimize(observers[3].sum);
    state.SetItemsProcessed(state.iterations() * perMessage);
}
BENCHMARK(BM_QuoteTicksThroughStore)->Arg(1)->Arg(20);

void BM_ZlibExpandOnly(benchmark::State& state) {
    const int perMessage = static_cast<int>(state.range(0));
    const auto messages = QuoteMessages(perMessage, 256);
    std::size_t i = 0;
    QByteArray out;
    for (auto _ : state) {
        const QByteArray& m = messages[i++ % messages.size()];
        ExpandBytes(m.constData(), m.size(), out);
        benchmark::DoNotOptimize(out.constData());
    }
    state.SetItemsProcessed(state.iterations() * perMessage);
}
BENCHMARK(BM_ZlibExpandOnly)->Arg(1)->Arg(20);

// Echoes every byte back, on its own thread with its own event loop.
class TEchoServer {
public:
    TEchoServer() {
        thread_.start();
        server_ = new QTcpServer;
        server_->moveToThread(&thread_);
        std::atomic<quint16> port{0};
        QMetaObject::invokeMethod(
            server_,
            [this, &port] {
                QObject::connect(server_, &QTcpServer::newConnection, server_, [this] {
                    while (QTcpSocket* s = server_->nextPendingConnection()) {
                        s->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                        QObject::connect(s, &QTcpSocket::readyRead, s,
                                         [s] { s->write(s->readAll()); });
                    }
                });
                server_->listen(QHostAddress::LocalHost, 0);
                port = server_->serverPort();
            },
            Qt::BlockingQueuedConnection);
        port_ = port;
    }
    ~TEchoServer() {
        QMetaObject::invokeMethod(
            server_, [this] { delete server_; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    }
    quint16 Port() const { return port_; }

private:
    QThread thread_;
    QTcpServer* server_ = nullptr;
    quint16 port_ = 0;
};

TEchoServer* g_echo = nullptr;
// A request of the size of a bill record, of text and numbers that compress like one.
const QByteArray kRequestPayload = [] {
    QByteArray p;
    for (int i = 0; p.size() < 200; ++i) p += QByteArray::number(i * 7919 % 10007) + "EURUSD";
    return p.left(200);
}();

void BM_RequestRoundTrip(benchmark::State& state) {
    TIPClientTrading channel;
    channel.Compressed = true;
    channel.RemoteHost = QStringLiteral("127.0.0.1");
    channel.RemotePort = g_echo->Port();
    if (!test::Connect(channel)) {
        state.SkipWithError("cannot connect to the echo server");
        return;
    }
    for (auto _ : state) {
        if (!test::SendAndWait(channel, 6021, kRequestPayload).Finished) {
            state.SkipWithError("request failed");
            break;
        }
    }
    state.counters["frame_bytes"] =
        static_cast<double>(channel.BuildFrame(QByteArray(6, '\0') + kRequestPayload).size());
}
BENCHMARK(BM_RequestRoundTrip)->UseRealTime();

void BM_RawTcpPingPong(benchmark::State& state) {
    // The same number of bytes as one request frame, written and read back in full.
    TIPClientTrading framer;
    framer.Compressed = true;
    const QByteArray frame = framer.BuildFrame(QByteArray(6, '\0') + kRequestPayload);
    QTcpSocket socket;
    socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket.connectToHost(QHostAddress::LocalHost, g_echo->Port());
    if (!socket.waitForConnected(3000)) {
        state.SkipWithError("cannot connect to the echo server");
        return;
    }
    for (auto _ : state) {
        socket.write(frame);
        qint64 got = 0;
        while (got < frame.size()) {
            if (!socket.waitForReadyRead(3000)) break;
            got += socket.readAll().size();
        }
    }
    state.counters["frame_bytes"] = static_cast<double>(frame.size());
}
BENCHMARK(BM_RawTcpPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    TEchoServer echo;
    g_echo = &echo;
    return bench::RunWithRatios(argc, argv,
                                {{"BM_QuoteTicksThroughStore/1", "BM_ZlibExpandOnly/1"},
                                 {"BM_QuoteTicksThroughStore/20", "BM_ZlibExpandOnly/20"},
                                 {"BM_RequestRoundTrip/real_time", "BM_RawTcpPingPong/real_time"}});
}
