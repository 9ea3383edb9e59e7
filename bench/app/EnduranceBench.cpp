// Endurance figures of the client and the simulator over minutes, not seconds:
//
//   soak   the client (as corvane_client_bench runs it: login window, main window, the quote
//          list and five charts) on an account of 1,000 positions, and 100 raw quote clients,
//          against corvane-sim at 5,000 ticks a second;
//   storm  the same, while the simulator drops every connection every 5 to 20 s (at random)
//          and the client trades through a script of orders (open, close, modify); at the end
//          every order was answered or looked up once, no position is held twice, and the
//          client is logged in with the server's positions.
//
// Resident memory, open descriptors (/proc/PID/fd) and threads (/proc/PID/status) of the
// client and of the simulator are sampled and printed every minute, with the ticks the
// simulator made; at the end the growth after the first --settle minutes is given in MB per
// million ticks (aim: at most 1), and in descriptors and threads (aim: none). These are
// figures, not a test: nothing here fails on them.
//
// corvane-sim runs beside it (from build/bin) on ports the system chooses; the client is this
// executable started again as a child process on the offscreen platform.
//
//   corvane_endurance soak  [--minutes N (20)] [--settle N (2)] [--tick-rate N (5000)]
//                           [--clients N (100)]
//   corvane_endurance storm [--minutes N (10)] [--settle N (2)] ...

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "SyncSession.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "net/IPClientBase.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/LoginX.h"

#include "ClientBenchSupport.h"

namespace corvane {
namespace {

constexpr int kSeedPositions = 1000;
const QString kAccount = QStringLiteral("80001001");

using bench::RunEventLoop;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::fflush(stdout);
}

// ---- What a process holds ----

struct TSample {
    double rssMb = -1;
    int fds = -1;
    int threads = -1;
    double cpuSeconds = 0;  // user and system time so far
};

TSample SampleOf(qint64 pid) {
    TSample s;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmRSS:"))
                s.rssMb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
            else if (line.startsWith("Threads:"))
                s.threads = line.mid(8).trimmed().toInt();
        }
    }
    // /proc/PID/stat: after the name in parentheses, utime and stime are the 12th and 13th
    // fields, in clock ticks.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (stat.open(QIODevice::ReadOnly)) {
        const QByteArray line = stat.readAll();
        const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
        s.cpuSeconds = (fields.value(11).toDouble() + fields.value(12).toDouble()) /
                       static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (fds.exists())
        s.fds = static_cast<int>(
            fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size());
    return s;
}

// ---- The client (child process) ----

// Counts the answers of the orders the script sends, per ticket.
class TReplyCounter : public QObject, public TOrderReplyReceiver {
public:
    std::map<quint64, int> answers;
    bool TakeOrderReply(quint64 ticket, const TTradeResult&) override {
        ++answers[ticket];
        return true;
    }
};

TCustBillItem OpenRequest(int side) {
    TCustBillItem b;
    b.CustId = kAccount;
    b.Symbol = QStringLiteral("EURUSD");
    b.itype = side;
    b.stype = QStringLiteral("MO");
    b.Qty = 1;
    b.UnitSize = 10000;
    b.Amount = 10000;
    return b;
}

TCustBillItem CloseRequestOf(const TCustBillItem& position) {
    TCustBillItem r = position;
    r.FId = 0;
    r.BillId.clear();
    r.stype = QStringLiteral("CT");
    r.itype = position.itype == 0 ? 1 : 0;
    r.CloseQty = 0;
    r.CloseAmount = 0;
    r.Amount = static_cast<std::int32_t>(static_cast<std::int64_t>(r.Qty) * r.UnitSize);
    r.RefBillId = position.BillId;
    return r;
}

int ClientProgram(int argc, char** argv, const QStringList& ports, int seconds, bool storm) {
    QApplication app(argc, argv);
    auto dm = bench::PracticeDataModule(ports);
    if (!bench::LogInPractice(*dm)) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    auto window = std::make_unique<TfrmExplorer>(*dm);
    const int charts = bench::ShowWithFiveCharts(*window);
    Say("ready positions %d charts %d\n", dm->Positions().Count(), charts);

    TClientTrading& trading = dm->Trading();
    TReplyCounter replies;
    std::vector<quint64> tickets;
    int modifies = 0, modifiesDone = 0, modifiesUnknown = 0, refused = 0;
    std::set<QString> ours;  // positions the script opened and has not closed yet
    const std::set<QString> seeded = [&] {
        std::set<QString> ids;
        for (int i = 0; i < dm->Positions().Count(); ++i) ids.insert(dm->Positions()[i]->BillId);
        return ids;
    }();
    QElapsedTimer run;
    run.start();
    std::mt19937 random(7);
    int step = 0;
    while (run.elapsed() < seconds * 1000LL) {
        if (!storm) {
            RunEventLoop(1000);
            continue;
        }
        // The script: open, open, close one of ours, modify the pending order; one step a
        // second, while the connection comes and goes.
        QString message;
        quint64 ticket = 0;
        const int what = step++ % 4;
        if (what < 2) {
            if (test::Sync(trading).SubmitOpenOrder(OpenRequest(static_cast<int>(random() % 2)),
                                                    message, &replies, &ticket))
                tickets.push_back(ticket);
            else
                ++refused;
        } else if (what == 2) {
            for (int i = 0; i < dm->Positions().Count(); ++i) {
                const TCustBillItem* p = dm->Positions()[i];
                if (seeded.count(p->BillId) || p->State != 1) continue;
                if (test::Sync(trading).SubmitCloseOrder(CloseRequestOf(*p), message, &replies,
                                                         &ticket))
                    tickets.push_back(ticket);
                else
                    ++refused;
                break;
            }
        } else {
            for (int i = 0; i < dm->PendingOrders().Count(); ++i) {
                TCustBillItem order = *dm->PendingOrders()[i];
                order.OpenPrice = order.OpenPrice + (modifies % 2 ? 0.0001 : -0.0001);
                bool unknown = false;
                ++modifies;
                if (test::Sync(trading).ModifyOrder(order, message, &unknown))
                    ++modifiesDone;
                else if (unknown)
                    ++modifiesUnknown;
                break;
            }
        }
        RunEventLoop(1000);
    }
    if (storm) {
        // Answers still on their way; then the account as the server has it.
        QElapsedTimer wait;
        wait.start();
        while (trading.AwaitedReplies() > 0 && wait.elapsed() < 30000) RunEventLoop(200);
        TCustBills server;
        QString message;
        const bool read = test::Sync(trading).LoadBills(kAccount, 1, server, message);
        RunEventLoop(2000);  // the reload the session asks for after a reconnection
        int answeredOnce = 0, answeredTwice = 0, unanswered = 0;
        for (quint64 t : tickets) {
            const int n = replies.answers.count(t) ? replies.answers[t] : 0;
            answeredOnce += n == 1;
            answeredTwice += n > 1;
            unanswered += n == 0;
        }
        std::set<QString> clientIds, serverIds;
        int duplicates = 0;
        for (int i = 0; i < dm->Positions().Count(); ++i)
            if (!clientIds.insert(dm->Positions()[i]->BillId).second) ++duplicates;
        for (int i = 0; i < server.Count(); ++i)
            if (!serverIds.insert(server[i]->BillId).second) ++duplicates;
        Say("orders sent %zu: answered once %d, answered more than once %d, not answered "
            "(lost with the connection; the account is read back below) %d, not sent %d\n",
            tickets.size(), answeredOnce, answeredTwice, unanswered, refused);
        Say("modifies %d: done %d, outcome unknown (read back) %d\n", modifies, modifiesDone,
            modifiesUnknown);
        Say("positions: client %zu, server %zu (%s), same %s, duplicates %d, stray replies %d\n",
            clientIds.size(), serverIds.size(), read ? "read" : "NOT READ",
            clientIds == serverIds ? "yes" : "NO", duplicates, trading.StrayReplies());
        Say("logged in at the end: %s\n",
            trading.IsConnected() && trading.LoginKind() == 1 ? "yes" : "NO");
    }
    window.reset();
    dm.reset();
    return 0;
}

// ---- The driver ----

// A seed with the practice account holding kSeedPositions positions more, and the money for
// their margin.
bool WriteSeed(const QString& path) {
    QFile in(QStringLiteral(CORVANE_SIM_SEED));
    QFile out(path);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly)) return false;
    QByteArray text = in.readAll();
    text.replace("\nBalance=100230\n", "\nBalance=100000000\n");
    const char* symbols[] = {"EURUSD", "GBPUSD", "AUDUSD"};
    for (int i = 0; i < kSeedPositions; ++i) {
        text += QStringLiteral(
                    "[Bill D2%1]\nFId=%2\nCustId=80001001\nSymbol=%3\nitype=%4\nstype=MO\nQty=1\n"
                    "dUnit=0.0001\nUnitSize=10000\nAmount=10000\nOpenPrice=1.0830\n"
                    "Leverage=100\nusedMrg=108\nPrice=1.0830\ndtOpen=now-1d\nState=1\n"
                    "CustName=Demo Trader\nCompId=CVN01\n")
                    .arg(i, 7, 10, QLatin1Char('0'))
                    .arg(1000 + i)
                    .arg(QLatin1String(symbols[i % 3]))
                    .arg(i % 2)
                    .toLatin1();
    }
    return out.write(text) == text.size();
}

struct TSim {
    QProcess process;
    int trade = 0, quote = 0, chart = 0, control = 0;
    QByteArray token;
};

// Starts corvane-sim on ports the system chooses and reads them from its first line.
bool StartSim(TSim& sim, const QTemporaryDir& folder, int tickRate) {
    const QString program =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/corvane-sim"));
    const QString seed = folder.filePath(QStringLiteral("seed.ini"));
    const QString tokenFile = folder.filePath(QStringLiteral("token"));
    if (!WriteSeed(seed)) return false;
    // Its output goes to a file, which nothing can leave unread until the simulator blocks.
    const QString output = folder.filePath(QStringLiteral("sim.out"));
    sim.process.setStandardOutputFile(output);
    sim.process.start(program, {QStringLiteral("--trade-port"),
                                QStringLiteral("0"),
                                QStringLiteral("--quote-port"),
                                QStringLiteral("0"),
                                QStringLiteral("--chart-port"),
                                QStringLiteral("0"),
                                QStringLiteral("--news-port"),
                                QStringLiteral("-1"),
                                QStringLiteral("--control-port"),
                                QStringLiteral("0"),
                                QStringLiteral("--control-token"),
                                tokenFile,
                                QStringLiteral("--db"),
                                folder.filePath(QStringLiteral("sim.db")),
                                QStringLiteral("--seed"),
                                seed,
                                QStringLiteral("--tick-rate"),
                                QString::number(tickRate),
                                QStringLiteral("--history-days"),
                                QStringLiteral("30")});
    if (!sim.process.waitForStarted(10000)) return false;
    static const QRegularExpression ports(
        QStringLiteral("trading (\\d+), quotes (\\d+), chart data (\\d+), news -?\\d+, "
                       "control (\\d+)"));
    const QRegularExpressionMatch m = bench::WaitForListening(sim.process, output, ports);
    if (!m.hasMatch()) return false;
    sim.trade = m.captured(1).toInt();
    sim.quote = m.captured(2).toInt();
    sim.chart = m.captured(3).toInt();
    sim.control = m.captured(4).toInt();
    QFile token(tokenFile);
    if (!token.open(QIODevice::ReadOnly)) return false;
    sim.token = token.readAll().trimmed();
    return true;
}

// One operator command over the control port; the answer.
QByteArray Command(const TSim& sim, const QByteArray& command) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), static_cast<quint16>(sim.control));
    if (!socket.waitForConnected(5000)) return {};
    socket.write(sim.token + '\n' + command + '\n');
    socket.flush();
    QByteArray answer;
    QElapsedTimer limit;
    limit.start();
    // An answer ends with a new line; status answers have several, read until a pause.
    while (limit.elapsed() < 5000) {
        if (socket.waitForReadyRead(answer.isEmpty() ? 2000 : 150))
            answer += socket.readAll();
        else if (!answer.isEmpty())
            break;
    }
    return answer;
}

quint64 TicksMade(const TSim& sim) {
    static const QRegularExpression made(QStringLiteral("ticks made (\\d+)"));
    const auto m = made.match(QString::fromUtf8(Command(sim, "status")));
    return m.hasMatch() ? m.captured(1).toULongLong() : 0;
}

struct TRow {
    double minute;
    quint64 ticks;
    TSample client, sim;
};

void PrintGrowth(const char* who, const std::vector<TRow>& rows, std::size_t from,
                 TSample TRow::*which) {
    if (rows.size() < from + 2) {
        Say("  %-10s too few samples after the first minutes for a growth figure\n", who);
        return;
    }
    const TRow& a = rows[from];
    const TRow& b = rows.back();
    const double millions = (b.ticks - a.ticks) / 1e6;
    Say("  %-10s memory %+8.1f MB over %.2f million ticks = %+.2f MB per million ticks; "
        "descriptors %+d, threads %+d (minutes %.0f to %.0f)\n",
        who, (b.*which).rssMb - (a.*which).rssMb, millions,
        millions > 0 ? ((b.*which).rssMb - (a.*which).rssMb) / millions : 0.0,
        (b.*which).fds - (a.*which).fds, (b.*which).threads - (a.*which).threads, a.minute,
        b.minute);
}

int Driver(bool storm, int minutes, int settle, int tickRate, int quoteClients) {
    QTemporaryDir folder;
    TSim sim;
    if (!StartSim(sim, folder, tickRate)) {
        std::fprintf(stderr, "corvane-sim did not start\n");
        return 1;
    }
    Say("%s: corvane-sim at %d ticks/s on ports %d/%d/%d (control %d), %d quote clients, "
        "client with %d seeded positions, %d minutes\n",
        storm ? "reconnect storm" : "soak", tickRate, sim.trade, sim.quote, sim.chart, sim.control,
        quoteClients, kSeedPositions, minutes);

    // The raw quote clients: connected, counting ticks; reconnected when dropped.
    std::vector<std::unique_ptr<TIPClientX>> clients;
    quint64 received = 0;
    for (int i = 0; i < quoteClients; ++i) {
        auto c = std::make_unique<TIPClientX>();
        c->Compressed = true;
        c->RemoteHost = QStringLiteral("127.0.0.1");
        c->RemotePort = sim.quote;
        c->OnRecvDataX = [&received](TIPClientBase*, const QString&, int length, const char*,
                                     int code, int) {
            if (code == 401 && length > 0)
                received += static_cast<quint64>(length) / sizeof(TTickRecord);
        };
        c->SetActive(true);
        clients.push_back(std::move(c));
    }

    QProcess client;
    client.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The client runs on half a minute past the last row, so that no row meets it leaving.
    QStringList arguments{QStringLiteral("--client"),  QString::number(sim.trade),
                          QString::number(sim.quote),  QString::number(sim.chart),
                          QStringLiteral("--seconds"), QString::number(minutes * 60 + 30)};
    if (storm) arguments << QStringLiteral("--storm");
    client.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray output;
    QElapsedTimer limit;
    limit.start();
    while (!output.contains("ready ") && limit.elapsed() < 120000 &&
           client.state() != QProcess::NotRunning) {
        client.waitForReadyRead(200);
        output += client.readAllStandardOutput();
        QCoreApplication::processEvents();
    }
    if (!output.contains("ready ")) {
        std::fprintf(stderr, "the client did not log in\n%s\n", output.constData());
        return 1;
    }
    Say("client %s", output.mid(output.indexOf("ready ") + 6).constData());
    output.clear();

    std::mt19937 random(20240601);
    std::uniform_int_distribution<int> gap(5000, 20000);
    QElapsedTimer run;
    run.start();
    qint64 nextDrop = storm ? gap(random) : -1;
    int drops = 0;
    qint64 nextReconnect = 1000;
    std::vector<TRow> rows;
    auto sample = [&] {
        rows.push_back(TRow{run.elapsed() / 60000.0, TicksMade(sim), SampleOf(client.processId()),
                            SampleOf(sim.process.processId())});
        const TRow& r = rows.back();
        // CPU share since the row before (of one core).
        auto share = [&](TSample TRow::*which) {
            if (rows.size() < 2) return 0.0;
            const TRow& p = rows[rows.size() - 2];
            const double wall = (r.minute - p.minute) * 60;
            return wall > 0 ? 100 * ((r.*which).cpuSeconds - (p.*which).cpuSeconds) / wall : 0.0;
        };
        Say("  min %5.1f  ticks %10llu  client %7.1f MB %4d fd %3d thr %5.1f %%cpu   sim %7.1f MB "
            "%4d fd %3d thr %5.1f %%cpu%s\n",
            r.minute, static_cast<unsigned long long>(r.ticks), r.client.rssMb, r.client.fds,
            r.client.threads, share(&TRow::client), r.sim.rssMb, r.sim.fds, r.sim.threads,
            share(&TRow::sim), storm ? qPrintable(QStringLiteral("   drops %1").arg(drops)) : "");
    };
    Say("  (one row a minute; the first after the charts are open)\n");
    sample();
    qint64 nextSample = 60000;
    bool simEnded = false;
    while (client.state() != QProcess::NotRunning) {
        // The figures mean nothing once the simulator is gone (a crash, or a kill from outside).
        if (sim.process.state() == QProcess::NotRunning) {
            Say("corvane-sim ENDED at minute %.1f (%s %d); the client is stopped\n",
                run.elapsed() / 60000.0,
                sim.process.exitStatus() == QProcess::CrashExit ? "killed or crashed, signal"
                                                                : "exit code",
                sim.process.exitCode());
            simEnded = true;
            client.kill();
            client.waitForFinished(5000);
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        client.waitForReadyRead(50);
        output += client.readAllStandardOutput();
        const qint64 now = run.elapsed();
        if (storm && now >= nextDrop && now < minutes * 60000LL) {
            Command(sim, "drop");
            ++drops;
            nextDrop = now + gap(random);
        }
        // Quote clients the drop closed connect again, once a second.
        if (now >= nextReconnect) {
            for (auto& c : clients) {
                if (c->IsConnected() || c->Connecting()) continue;
                c->SetActive(false);
                c->SetActive(true);
            }
            nextReconnect = now + 1000;
        }
        if (now >= nextSample && now < minutes * 60000LL + 1000) {
            sample();
            nextSample += 60000;
        }
        if (now > minutes * 60000LL + 120000) {
            std::fprintf(stderr, "the client did not end\n");
            client.kill();
        }
    }
    output += client.readAllStandardOutput();
    Say("%s", output.constData());
    Say("quote clients received %.1f million ticks in all\n", received / 1e6);
    if (simEnded) rows.clear();  // no growth figures from a run cut short
    std::size_t from = 0;
    while (from < rows.size() && rows[from].minute < settle - 0.01) ++from;
    Say("growth after the first %d minutes (aims: at most 1 MB per million ticks, no "
        "descriptors, no threads):\n",
        settle);
    PrintGrowth("client", rows, from, &TRow::client);
    PrintGrowth("simulator", rows, from, &TRow::sim);
    clients.clear();
    sim.process.terminate();
    sim.process.waitForFinished(15000);
    return simEnded ? 1 : client.exitCode();
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bool storm = false, client = false;
    int minutes = -1, settle = 2, tickRate = 5000, clients = 100, seconds = 60;
    QStringList ports;
    for (int i = 1; i < argc; ++i) {
        const bool value = i + 1 < argc;
        if (std::strcmp(argv[i], "storm") == 0 || std::strcmp(argv[i], "--storm") == 0)
            storm = true;
        else if (std::strcmp(argv[i], "--client") == 0 && i + 3 < argc) {
            client = true;
            ports = {argv[i + 1], argv[i + 2], argv[i + 3]};
            i += 3;
        } else if (std::strcmp(argv[i], "--minutes") == 0 && value)
            minutes = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--seconds") == 0 && value)
            seconds = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--settle") == 0 && value)
            settle = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--tick-rate") == 0 && value)
            tickRate = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--clients") == 0 && value)
            clients = std::atoi(argv[++i]);
    }
    if (client) return corvane::ClientProgram(argc, argv, ports, seconds, storm);
    if (minutes <= 0) minutes = storm ? 10 : 20;
    QCoreApplication app(argc, argv);
    return corvane::Driver(storm, minutes, settle, tickRate, clients);
}
