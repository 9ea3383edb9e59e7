// Load figures of the dealing simulator, measured over loopback with the client's own
// network classes:
//   - quote fan-out: N clients (1, 10, 100) logged in, subscribed and on the quote stream
//     while the simulator makes ticks; ticks per second delivered to each client and the CPU
//     share of the simulator's thread. Baseline: one client.
//   - login round trips per second on one connection. Baseline: the probe round trip.
//   - replay: a recording of --replay-ticks ticks served at the highest replay speed to one
//     quote client, ticks received per second. Baseline: reading the same file alone.
//
//   corvane_sim_load [--tick-rate N] [--seconds S] [--clients 1,10,100] [--replay-ticks N]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <pthread.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "Await.h"
#include "core/TickRecord.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "net/IPClientBase.h"
#include "net/IPClientTrading.h"
#include "server/SimHost.h"
#include "server/TickReplay.h"

using namespace corvane;

namespace {

// Reads the given clock (here a thread's CPU clock) and returns it as seconds in a double, so two
// readings subtract to CPU seconds spent between them.
double ThreadSeconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

// Keeps the main thread's event loop turning for the given wall time, in slices of at most 20 ms
// with 200 µs naps, so the sockets' callbacks run and tick counters advance while it waits.
void RunFor(double seconds) {
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < seconds * 1000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::usleep(200);
    }
}

// Serialized customer record for a login request: the password goes in as its digest, and kind
// sets itype (1 for the live account, 0 for the practice one below).
QByteArray LoginRecord(const QString& account, const QString& password, int kind) {
    TCustomerItem c;
    c.CustId = account;
    c.password = PasswordDigest(password);
    c.itype = kind;
    QByteArray out;
    TSerializer::WriteObject(c, out);
    return out;
}

// Ticks in a quote message; the quote client hands over the payload without the message's
// header.
quint64 TicksIn(int payloadLength) {
    // Each tick is a fixed-size TTickRecord, so a 20-tick payload of 20 * sizeof(TTickRecord)
    // bytes counts 20; an empty or negative length counts 0.
    return payloadLength > 0 ? static_cast<quint64>(payloadLength) / sizeof(TTickRecord) : 0;
}

// One simulated client: a trading connection for login and subscription, and a quote connection
// whose callback adds to ticks. Held by unique_ptr so its address stays fixed for the callback
// while the vector grows.
struct TClient {
    std::unique_ptr<TIPClientTrading> trading = std::make_unique<TIPClientTrading>();
    std::unique_ptr<TIPClientX> quotes = std::make_unique<TIPClientX>();
    quint64 ticks = 0;
};

// One line of the fan-out table: client count, ticks per second per client, simulator CPU percent
// and ticks made per second.
struct TFanout {
    int clients;
    double ticksPerClient;
    double cpuShare;
    double ticksMade;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Defaults used when an option is not given; 1,000,000 replay ticks unless --replay-ticks says
    // otherwise.
    double rate = 20000, seconds = 3;
    std::vector<int> counts{1, 10, 100};
    int replayTicks = 1000000;
    // Options come in name/value pairs; a trailing option without a value is ignored, and unknown
    // names are skipped.
    for (int i = 1; i + 1 < argc; i += 2) {
        const QString option = argv[i], value = argv[i + 1];
        if (option == "--tick-rate")
            rate = value.toDouble();
        else if (option == "--seconds")
            seconds = value.toDouble();
        else if (option == "--replay-ticks")
            replayTicks = std::max(1000, value.toInt());
        else if (option == "--clients") {
            // --clients replaces the default list entirely, e.g. "5,50" gives figures for 5 and 50
            // clients in that order.
            counts.clear();
            for (const QString& n : value.split(',')) counts.push_back(n.toInt());
        }
    }
    // The databases and the recording live here and are removed when dir goes out of scope.
    QTemporaryDir dir;
    TSimOptions options;
    // Listening ports of 0 are read back after Start through TradePort() and QuotePort(), which
    // the clients below connect to.
    options.TradePort = options.QuotePort = options.ChartPort = 0;
    options.NewsPort = options.ControlPort = -1;
    options.Database = QDir(dir.path()).filePath("load.db");
    options.Seed = CORVANE_SIM_SEED;
    // No ticks at start; each fan-out figure sets its rate only after its clients are connected,
    // and sets it back to 0 afterwards.
    options.TickRate = 0;
    options.HistoryDays = 30;
    TSimHost host;
    QString error;
    if (!host.Start(options, error)) {
        std::fprintf(stderr, "simulator did not start: %s\n", qPrintable(error));
        return 1;
    }
    clockid_t simClock{};
    // Records the CPU clock of the thread that Run executes the callable on, which later gives the
    // simulator's CPU share.
    host.Run([&](TSimServer&) { pthread_getcpuclockid(pthread_self(), &simClock); });

    std::printf("corvane-sim load, tick rate %.0f/s, %.1f s per figure\n\n", rate, seconds);
    std::printf("%8s %18s %14s %14s\n", "clients", "ticks/s/client", "sim CPU %", "ticks made/s");
    std::vector<TFanout> results;
    for (int n : counts) {
        std::vector<std::unique_ptr<TClient>> clients;
        for (int i = 0; i < n; ++i) {
            auto c = std::make_unique<TClient>();
            c->trading->Compressed = true;
            c->trading->RemoteHost = "127.0.0.1";
            c->trading->RemotePort = host.TradePort();
            // Odd-numbered clients log into the live account, even-numbered ones into the practice
            // account, so both kinds are in the load.
            const bool live = i % 2 == 1;
            const test::TChannelAnswer login =
                test::SendAndWait(*c->trading, TradingCode::LoginCustomer,
                                  live ? LoginRecord("60001001", "live1234", 1)
                                       : LoginRecord("80001001", "80001001", 0));
            // Any failed login ends the run with status 1 before a figure is printed.
            if (login.Code != TradingCode::LoggedIn) {
                std::fprintf(stderr, "login %d failed\n", i);
                return 1;
            }
            c->trading->SendOneWay(TradingCode::SubscribePushes, QByteArray());
            c->quotes->Compressed = true;
            c->quotes->RemoteHost = "127.0.0.1";
            c->quotes->RemotePort = host.QuotePort();
            // The callback captures the TClient pointer; the callback is owned by that same
            // client's quote connection, so it cannot outlive the counter it writes.
            TClient* raw = c.get();
            c->quotes->OnRecvDataX = [raw](TIPClientBase*, const QString&, int length, const char*,
                                           int code, int) {
                if (code == 401) raw->ticks += TicksIn(length);
            };
            c->quotes->SetActive(true);
            clients.push_back(std::move(c));
        }
        // Opening quotes sent on subscription arrive here and are then zeroed, so only ticks made
        // at the set rate are counted.
        RunFor(0.3);  // opening quotes
        for (auto& c : clients) c->ticks = 0;
        quint64 madeBefore = 0, madeAfter = 0;
        // TicksMade before and after the measured window, taken on the simulator's side, give the
        // ticks actually made per second.
        host.Run([&](TSimServer& s) {
            madeBefore = s.TicksMade();
            s.SetTickRate(rate);
        });
        const double cpu0 = ThreadSeconds(simClock);
        QElapsedTimer wall;
        wall.start();
        RunFor(seconds);
        const double elapsed = wall.nsecsElapsed() / 1e9;
        const double cpu = ThreadSeconds(simClock) - cpu0;
        host.Run([&](TSimServer& s) {
            s.SetTickRate(0);
            madeAfter = s.TicksMade();
        });
        quint64 total = 0;
        for (auto& c : clients) total += c->ticks;
        // Worked example: 100 clients receiving 3,000,000 ticks in total over 3.0 s give 10,000
        // ticks/s per client; 1.5 CPU seconds in those 3.0 s give 50% CPU.
        TFanout r{n, total / double(n) / elapsed, 100 * cpu / elapsed,
                  (madeAfter - madeBefore) / elapsed};
        results.push_back(r);
        std::printf("%8d %18.0f %14.1f %14.0f\n", r.clients, r.ticksPerClient, r.cpuShare,
                    r.ticksMade);
        // Dropping the clients closes their connections; the pause lets the simulator handle the
        // disconnects before the next count starts.
        clients.clear();
        RunFor(0.3);
    }

    // Login and probe round trips on one connection.
    TIPClientTrading channel;
    channel.Compressed = true;
    channel.RemoteHost = "127.0.0.1";
    channel.RemotePort = host.TradePort();
    // Sends the same request on one connection until the time is up or a round trip does not
    // finish, and returns completed round trips per wall second.
    auto roundTrips = [&](quint16 code, const QByteArray& payload) {
        QElapsedTimer t;
        t.start();
        int done = 0;
        while (t.elapsed() < seconds * 1000) {
            if (!test::SendAndWait(channel, code, payload).Finished) break;
            ++done;
        }
        return done / (t.nsecsElapsed() / 1e9);
    };
    // A 1 KiB probe is the baseline: a round trip with little work on the server side.
    const double probes = roundTrips(TradingCode::Probe, QByteArray(1024, '\0'));
    const double logins =
        roundTrips(TradingCode::LoginCustomer, LoginRecord("80001001", "80001001", 0));
    std::printf("\n%-34s %10.0f /s\n%-34s %10.0f /s\n", "probe round trips (baseline)", probes,
                "login round trips", logins);

    // Replay: the same recording read alone, then served to one quote client.
    const QString recording = QDir(dir.path()).filePath("recording.csv");
    {
        QFile file(recording);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        const char* symbols[] = {"EURUSD", "USDJPY", "GBPUSD", "XAUUSD"};
        const std::int64_t start = 1797206400000LL;  // 2026-12-14 00:00 UTC
        QByteArray chunk;
        for (int i = 0; i < replayTicks; ++i) {
            const int k = i % 4;
            // k picks the symbol and its price level; the bid drifts by (i % 97) * 1e-5, and
            // prices of the two high-priced symbols get 2 decimals, the others 4, with ask = bid *
            // 1.0002. Timestamps step by one per tick.
            const double bid = (k == 1 ? 151.5 : k == 3 ? 2350.0 : 1.085) * (1 + (i % 97) * 1e-5);
            chunk += QByteArray::number(start + i) + ',' + symbols[k] + ',' +
                     QByteArray::number(bid, 'f', k == 1 || k == 3 ? 2 : 4) + ',' +
                     QByteArray::number(bid * 1.0002, 'f', k == 1 || k == 3 ? 2 : 4) + '\n';
            // The file is written in pieces of just over 1 MiB so the text of a million ticks is
            // never held at once.
            if (chunk.size() > (1 << 20)) {
                file.write(chunk);
                chunk.clear();
            }
        }
        file.write(chunk);
    }
    double readPerSecond = 0;
    {
        QElapsedTimer t;
        t.start();
        TTickReplay replay;
        // The baseline times loading and parsing the whole file, with symbols upper-cased;
        // readPerSecond counts the ticks it produced.
        replay.Load(
            {recording}, [](const QString& s) { return s.toUpper(); }, error);
        readPerSecond = replay.Ticks().size() / (t.nsecsElapsed() / 1e9);
    }
    // The fan-out host is stopped and started again as a replaying simulator on a fresh database,
    // with the recording at the highest replay speed.
    host.Stop();
    TSimOptions replayOptions = options;
    replayOptions.Database = QDir(dir.path()).filePath("replay.db");
    replayOptions.ReplayFiles = {recording};
    replayOptions.ReplaySpeed = TTickReplay::kMaxSpeed;
    if (!host.Start(replayOptions, error)) {
        std::fprintf(stderr, "replaying simulator did not start: %s\n", qPrintable(error));
        return 1;
    }
    // Paused so the quote client can connect and settle before any recorded tick is sent.
    host.Command("replay pause");
    TClient reader;
    reader.quotes->Compressed = true;
    reader.quotes->RemoteHost = "127.0.0.1";
    reader.quotes->RemotePort = host.QuotePort();
    TClient* raw = &reader;
    reader.quotes->OnRecvDataX = [raw](TIPClientBase*, const QString&, int length, const char*,
                                       int code, int) {
        if (code == 401) raw->ticks += TicksIn(length);
    };
    reader.quotes->SetActive(true);
    RunFor(0.3);
    reader.ticks = 0;
    // Seeks to the recording's first timestamp, then resumes; the served timer starts right after.
    host.Command("replay seek 2026-12-14 00:00:00");
    host.Command("replay resume");
    QElapsedTimer served;
    served.start();
    // Served: until the simulator has sent the whole recording. The client then gets what
    // is still on its way (the simulator skips frames that a slow client cannot take).
    while (!host.Command("replay status").startsWith("replay finished") &&
           served.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // Uses the recording's tick count, not the ticks received, so this is the rate at which the
    // simulator served the file.
    const double servedPerSecond = replayTicks / (served.nsecsElapsed() / 1e9);
    // Starting from all ones makes the loop run at least once; it stops when a 0.3 s wait brings
    // no new ticks.
    quint64 seen = ~0ull;
    while (seen != reader.ticks) {
        seen = reader.ticks;
        RunFor(0.3);
    }
    std::printf("\n%-34s %10.0f ticks/s\n%-34s %10.0f ticks/s (%llu of %d reached the client)\n",
                "reading the recording (baseline)", readPerSecond, "replay served, one client",
                servedPerSecond, static_cast<unsigned long long>(reader.ticks), replayTicks);

    std::printf("\nRatios:\n");
    // Ratios are taken against the first entry of the clients list, whatever its count, and only
    // when that baseline is above zero.
    for (const TFanout& r : results)
        if (r.clients != results.front().clients && results.front().ticksPerClient > 0)
            std::printf("  ticks/s per client, %3d clients / %d client  = %.2fx\n", r.clients,
                        results.front().clients, r.ticksPerClient / results.front().ticksPerClient);
    for (const TFanout& r : results)
        if (r.clients != results.front().clients && results.front().cpuShare > 0)
            std::printf("  sim CPU, %3d clients / %d client             = %.2fx\n", r.clients,
                        results.front().clients, r.cpuShare / results.front().cpuShare);
    if (probes > 0)
        std::printf("  login / probe round trips                 = %.2fx\n", logins / probes);
    if (readPerSecond > 0)
        std::printf("  replay served / recording read            = %.2fx\n",
                    servedPerSecond / readPerSecond);
    // Stops the replaying simulator before the application exits.
    host.Stop();
    return 0;
}
