// Login and account load against the dealing simulator (on a thread of its own) with a large
// account: 50 products, 1,000 open positions, 200 pending orders.
//
//   Session/Load        the nine-step account load of the data module (what the log line
//                       "0000000   %d" measures)
//   Session/LoginLoad   login (connect, login request) plus the nine-step load
//   Raw/LoadRequests    the load's requests (eight: its ninth step is local) sent back to back
//                       on a raw, blocking socket, nothing decoded: the baseline
//   Raw/LoginNine       a fresh raw connection, the login request and the load's requests
//
// Every benchmark runs several repetitions; the figures printed at the end are medians, with
// the ratios of the session against the raw baseline of the same run.

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "SyncSession.h"
#include "core/Collection.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/IPClientTrading.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "server/SimHost.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"

using namespace corvane;

namespace {

// Target sizes of the account; LargeSeed adds to the shipped seed up to them.
constexpr int kProducts = 50;
constexpr int kPositions = 1000;
constexpr int kPending = 200;
const QString kAccount = QStringLiteral("80001001");  // practice account; password = number

// ---- The simulator with a large account ----

// The shipped seed plus products, positions and pending orders up to the benchmark's sizes.
// The shipped seed has 12 products, one position and one pending order of the account.
QByteArray LargeSeed(const QString& baseSeed) {
    // An unreadable base seed gives an empty result, which Start reports as "cannot write the
    // seed".
    QFile base(baseSeed);
    if (!base.open(QIODevice::ReadOnly)) return {};
    QByteArray seed = base.readAll();
    seed += "\n; ---- benchmark additions ----\n";
    // Products 13 to 50 are added, i.e. 38 on top of the shipped 12; i = 7 would read B07USD, but
    // the loop starts at 13, giving B13USD with SimPrice 1.1013.
    for (int i = 13; i <= kProducts; ++i) {
        seed += QStringLiteral(
                    "[Product B%1USD]\nsName=Bench %1\nDigit=4\ndUnit=0.0001\nCurrency=B%1\n"
                    "DesCurency=USD\nitype=1\nDAmount=100000\nDSymbol=B%1USD\nState=1\n"
                    "bCanOpen=1\nbCanClose=1\nPips=1\nStopPips=10\nLimitPips=10\nHangPips=10\n"
                    "CanTrade=1\nSimPrice=1.%2\nSimSpread=2\nSimVolatility=0.005\n")
                    .arg(i, 2, 10, QLatin1Char('0'))
                    .arg(1000 + i)
                    .toUtf8();
    }
    const char* symbols[] = {"EURUSD", "GBPUSD", "AUDUSD", "B20USD", "B33USD"};
    // i runs 2 to 1199: 2..1000 are open positions (999, plus the shipped one makes 1000) and
    // 1001..1199 are pending (199, plus the shipped one makes 200).
    for (int i = 2; i <= kPositions + kPending - 1; ++i) {
        const bool pending = i > kPositions;
        const char* symbol = symbols[i % 5];
        // State=1 for positions and 2 for pending orders matches the BillState values of the two
        // bill queries in RawNine; bill names carry i zero-padded to 7 digits.
        seed += QStringLiteral(
                    "[Bill D3%1]\nFId=%2\nCustId=80001001\nSymbol=%3\nitype=%4\nstype=%5\n"
                    "Qty=1\ndUnit=0.0001\nUnitSize=10000\nAmount=10000\nOpenPrice=%6\n"
                    "Leverage=100\nusedMrg=100\nPrice=%6\ndtOpen=now-1d\nState=%7\n"
                    "CustName=Demo Trader\nCompId=CVN01\n")
                    .arg(i, 7, 10, QLatin1Char('0'))
                    .arg(1000 + i)
                    .arg(QString::fromLatin1(symbol))
                    .arg(pending ? 0 : i % 2)
                    .arg(pending ? QStringLiteral("EL") : QStringLiteral("MO"))
                    .arg(pending ? QStringLiteral("1.9000") : QStringLiteral("1.0500"))
                    .arg(pending ? 2 : 1)
                    .toUtf8();
    }
    return seed;
}

// The shared world of every benchmark: the temporary folder, simulator, in-memory secrets and data
// module, reached through g_world.
struct TBenchWorld {
    QTemporaryDir folder;
    TSimHost sim;
    TMemorySecretStore secrets;
    std::unique_ptr<TAppDM> dm;
    QString error;

    // Test folder, log file and secret store are set before anything starts, so the simulator and
    // data module use them.
    bool Start() {
        SetProgramFolderForTesting(folder.path());
        SetLogFileNameForTesting(folder.filePath(QStringLiteral("bench.log")));
        SetSecretStoreForTesting(&secrets);
        const QString seedFile = folder.filePath(QStringLiteral("seed.ini"));
        QFile seed(seedFile);
        const QByteArray bytes = LargeSeed(QStringLiteral(CORVANE_SIM_SEED));
        // Any of an empty seed, a file that cannot be opened or a failed write ends Start with an
        // error.
        if (bytes.isEmpty() || !seed.open(QIODevice::WriteOnly) || seed.write(bytes) < 0) {
            error = QStringLiteral("cannot write the seed");
            return false;
        }
        seed.close();
        TSimOptions options;
        options.TradePort = options.QuotePort = options.ChartPort = 0;
        options.NewsPort = options.ControlPort = -1;
        options.Database = folder.filePath(QStringLiteral("sim.db"));
        options.Seed = seedFile;
        options.TickRate = 0;
        // Ticks stay off and history is short, so the simulator's background work stays small
        // during the timings.
        options.HistoryDays = 2;
        if (!sim.Start(options, error)) return false;

        // The data module gets the simulator's loopback ports, read back after Start; it can only
        // be built once the simulator is listening.
        auto dist = std::make_unique<TSoftDistribution>();
        dist->TradeHost = dist->TradeHostB = QStringLiteral("127.0.0.1");
        dist->TradePort = sim.TradePort();
        dist->TickPort = sim.QuotePort();
        dist->DataHost = dist->DataHost2 = QStringLiteral("127.0.0.1");
        dist->DataPort = sim.ChartPort();
        dm = std::make_unique<TAppDM>(std::move(dist));
        return true;
    }

    // Logs in with the account number as password; the server and line outputs are not used.
    bool Login() {
        int server = 0, line = 0;
        return test::Sync(*dm).Login(kAccount, kAccount, error, server, line, 0);
    }
};

TBenchWorld* g_world = nullptr;

// ---- The raw baseline: blocking socket, frames built by hand ----

class TRawClient {
public:
    // Waits up to 3 s for the connection; false if it is not made.
    bool Connect(int port) {
        socket_.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(port));
        return socket_.waitForConnected(3000);
    }
    // Sends one request and reads its response; false on time-out or a response for another
    // request.
    bool Request(quint16 code, const QByteArray& payload, int& responseCode, QByteArray& data) {
        // Header of 6 bytes: a 4-byte little-endian handle, pre-incremented so the first request
        // carries 1, then the 2-byte code; the whole message is compressed and "SendOK" ends the
        // frame.
        QByteArray message(6, '\0');
        qToLittleEndian(++handle_, message.data());
        qToLittleEndian(code, message.data() + 4);
        message += payload;
        CompressStream(message);
        message += "SendOK";
        if (socket_.write(message) != message.size()) return false;
        for (;;) {
            // Frames in the buffer are cut at "SendOK"; bytes after the first one stay for the
            // next pass, so several frames read at once are handled one by one.
            const qsizetype end = buffer_.indexOf("SendOK");
            if (end >= 0) {
                QByteArray response = buffer_.left(end);
                buffer_.remove(0, end + 6);
                // A frame that does not decompress, or is shorter than the 6-byte header, ends the
                // request with false.
                if (!DecompressStream(response) || response.size() < 6) return false;
                if (qFromLittleEndian<quint32>(response.constData()) != handle_)
                    continue;  // a push
                responseCode = qFromLittleEndian<quint16>(response.constData() + 4);
                data = response.mid(6);
                return true;
            }
            // More bytes are read only when no whole frame is buffered, waiting up to 5 s each
            // time.
            if (!socket_.waitForReadyRead(5000)) return false;
            buffer_ += socket_.readAll();
        }
    }

private:
    QTcpSocket socket_;
    QByteArray buffer_;
    quint32 handle_ = 0;
};

// Serialized form of a record, used as a request payload.
QByteArray Encoded(const TCollectionItemEx& record) {
    QByteArray out;
    TSerializer::WriteObject(record, out);
    return out;
}

// True only if the answer carries LoggedIn; any other code or a failed request gives false.
bool RawLogin(TRawClient& raw) {
    TCustomerItem customer;
    customer.CustId = kAccount;
    customer.password = PasswordDigest(kAccount);
    int code = 0;
    QByteArray data;
    return raw.Request(TradingCode::LoginCustomer, Encoded(customer), code, data) &&
           code == TradingCode::LoggedIn;
}

// The nine requests of the account load; the bytes received are counted.
bool RawNine(TRawClient& raw, qint64& bytes) {
    // Two bill queries for the account, alike but for BillState: 1 for open positions, 2 for
    // pending orders.
    TCustBill_Query positions, pending;
    positions.CustId = pending.CustId = kAccount;
    positions.CustiType = pending.CustiType = -1;
    positions.subCust = pending.subCust = 1;
    positions.BillState = 1;
    pending.BillState = 2;
    // Requests in load order; the two company requests name the root company and the account's
    // company CVN01.
    const std::pair<quint16, QByteArray> requests[] = {
        {TradingCode::LoadSysParams, {}},
        {TradingCode::LoadCompany, "root"},
        {TradingCode::LoadCustomer, kAccount.toLatin1()},
        {TradingCode::LoadCompany, "CVN01"},
        {TradingCode::LoadProducts, {}},
        {TradingCode::LoadCompParams, "CVN01"},
        {TradingCode::QueryBills, Encoded(positions)},
        {TradingCode::QueryBills, Encoded(pending)},
    };
    // Stops at the first failed request; bytes grows by each decompressed answer without its
    // 6-byte header, adding to the caller's total.
    for (const auto& [code, payload] : requests) {
        int responseCode = 0;
        QByteArray data;
        if (!raw.Request(code, payload, responseCode, data)) return false;
        bytes += data.size();
    }
    return true;
}

// ---- Benchmarks ----

std::vector<double> g_loggedMs;

// Returns the number after the last ";0000000   " marker, whose 11 characters are skipped, up to
// the next carriage return, e.g. ";0000000   842\r" gives 842; -1 if the log cannot be read or has
// no such line.
int LoggedLoadMs() {
    // The last "0000000   %d" line of the log.
    QFile log(LogFileName());
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const QByteArray text = log.readAll();
    const qsizetype at = text.lastIndexOf(";0000000   ");
    if (at < 0) return -1;
    return text.mid(at + 11, text.indexOf('\r', at) - at - 11).toInt();
}

// Logs in only if the data module is not connected, so each iteration times the account load
// alone.
void SessionLoad(benchmark::State& state) {
    TBenchWorld& w = *g_world;
    if (!w.dm->Trading().IsConnected() && !w.Login()) {
        state.SkipWithError("login failed");
        return;
    }
    for (auto _ : state) {
        QString message;
        QElapsedTimer clock;
        clock.start();
        if (!test::Sync(*w.dm).LoadAccountData(message)) {
            state.SkipWithError(message.toUtf8().constData());
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
        // Read after the iteration time is set, so reading the log is not part of the figure.
        g_loggedMs.push_back(LoggedLoadMs());
    }
    state.counters["positions"] = w.dm->Positions().Count();
    state.counters["pending"] = w.dm->PendingOrders().Count();
    state.counters["products"] = w.dm->Products().Count();
}

// Closing the trading connection first makes every iteration include connecting and logging in as
// well as the load.
void SessionLoginLoad(benchmark::State& state) {
    TBenchWorld& w = *g_world;
    for (auto _ : state) {
        QString message;
        QElapsedTimer clock;
        clock.start();
        w.dm->Trading().SetActive(false);
        if (!w.Login() || !test::Sync(*w.dm).LoadAccountData(message)) {
            state.SkipWithError("login or load failed");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}

// Connecting and logging in happen once, outside the timing; each iteration times only the eight
// requests.
void RawLoadRequests(benchmark::State& state) {
    TRawClient raw;
    if (!raw.Connect(g_world->sim.TradePort()) || !RawLogin(raw)) {
        state.SkipWithError("raw login failed");
        return;
    }
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        if (!RawNine(raw, bytes)) {
            state.SkipWithError("raw request failed");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
    // Total answer bytes of all iterations, for the bytes-per-second figure.
    state.SetBytesProcessed(bytes);
}

// A new raw client in every iteration, so each timing covers connecting, logging in and the
// requests; the connection closes when raw goes out of scope, after the time is set.
void RawLoginNine(benchmark::State& state) {
    qint64 bytes = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        TRawClient raw;
        if (!raw.Connect(g_world->sim.TradePort()) || !RawLogin(raw) || !RawNine(raw, bytes)) {
            state.SkipWithError("raw login or request failed");
            return;
        }
        state.SetIterationTime(clock.nsecsElapsed() / 1e9);
    }
}

// 7 repetitions of 3 fixed iterations; the median of 7 is the 4th smallest.
constexpr int kRepetitions = 7;

// All four run on manual time, set in each iteration from its own timer, and are reported in
// milliseconds.
BENCHMARK(SessionLoad)
    ->Name("Session/Load")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions);
BENCHMARK(RawLoadRequests)
    ->Name("Raw/LoadRequests")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions);
BENCHMARK(SessionLoginLoad)
    ->Name("Session/LoginLoad")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions);
BENCHMARK(RawLoginNine)
    ->Name("Raw/LoginNine")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(kRepetitions);

// Keeps the time per iteration of every repetition, to print medians and their ratios.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // Keeps one per-iteration real time for each finished repetition, leaving out aggregates, runs
    // without iterations and failed runs, then prints as the console reporter does.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0 && !run.error_occurred)
                times_[run.run_name.function_name].push_back(run.GetAdjustedRealTime());
        ConsoleReporter::ReportRuns(runs);
    }
    // Middle value of the sorted times, the upper middle for an even count; -1 if the name has no
    // times.
    double Median(const std::string& name) const {
        auto it = times_.find(name);
        if (it == times_.end() || it->second.empty()) return -1;
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    }

private:
    std::map<std::string, std::vector<double>> times_;
};

// Same median for the logged figures; 7 repetitions of 3 loads give 21 values, and index 10 is
// taken.
double MedianOf(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

// Benchmark flags are parsed before the world starts, and g_world is set before any benchmark
// runs.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TBenchWorld world;
    if (!world.Start()) {
        std::fprintf(stderr, "cannot start the simulator: %s\n", qPrintable(world.error));
        return 1;
    }
    g_world = &world;
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Each median is -1 when its benchmark has no kept runs, and the ratios below are printed only
    // when both sides are above zero.
    const double load = reporter.Median("Session/Load");
    const double raw = reporter.Median("Raw/LoadRequests");
    const double loginLoad = reporter.Median("Session/LoginLoad");
    const double rawLogin = reporter.Median("Raw/LoginNine");
    std::printf(
        "\nAccount of %d products, %d open positions, %d pending orders "
        "(medians of %d repetitions):\n",
        kProducts, kPositions, kPending, kRepetitions);
    std::printf("  nine-step load, logged \"0000000\" figure  %8.1f ms\n", MedianOf(g_loggedMs));
    std::printf("  Session/Load                            %8.2f ms\n", load);
    std::printf("  Raw/LoadRequests (baseline)             %8.2f ms\n", raw);
    std::printf("  Session/LoginLoad                       %8.2f ms\n", loginLoad);
    std::printf("  Raw/LoginNine (baseline)                %8.2f ms\n", rawLogin);
    if (raw > 0 && load > 0)
        std::printf("  Session/Load / Raw/LoadRequests         %8.2fx\n", load / raw);
    if (rawLogin > 0 && loginLoad > 0)
        std::printf("  Session/LoginLoad / Raw/LoginNine       %8.2fx\n", loginLoad / rawLogin);
    // The data module goes before the simulator it is connected to, and the secret store is
    // unregistered before world, which owns it, is destroyed.
    world.dm.reset();
    world.sim.Stop();
    SetSecretStoreForTesting(nullptr);
    benchmark::Shutdown();
    return 0;
}
