// The whole client in use, against the same figures of a bare Qt window program as baseline
// (both are this executable, started as child processes on the offscreen platform):
// - time from starting the process to the login window (bare: to its window),
// - time from pressing login to the filled main window (bare: from a button press to a second
//   window holding a 100-row table),
// - resident memory after login and after 30 s of 1,000 ticks a second with five charts open
//   (bare: after its second window, and after as many seconds of its table changing a cell
//   1,000 times a second),
// - the client's CPU share over those 30 s.
// corvane-sim runs beside it (from build/bin) on ports the system chooses, which it prints.
//
//   corvane_client_bench [--seconds N]

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "model/Products.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/LoginX.h"

#include "ClientBenchSupport.h"

namespace corvane {
namespace {

using bench::RunEventLoop;

long ResidentKb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + usage.ru_stime.tv_sec +
           usage.ru_stime.tv_usec / 1e6;
}

void Say(const char* format, double value) {
    std::printf(format, value);
    std::printf("\n");
    std::fflush(stdout);
}

// ---- The two programs measured ----

int BareProgram(int argc, char** argv, int seconds) {
    QApplication app(argc, argv);
    QMainWindow first;
    first.resize(525, 312);
    first.show();
    QApplication::processEvents();
    std::printf("shown\n");
    std::fflush(stdout);
    QElapsedTimer press;
    press.start();
    QMainWindow second;
    auto* table = new QTableWidget(100, 13, &second);
    for (int r = 0; r < 100; ++r)
        for (int c = 0; c < 13; ++c)
            table->setItem(r, c, new QTableWidgetItem(QString::number(r * c)));
    second.setCentralWidget(table);
    second.resize(1600, 900);
    second.show();
    QApplication::processEvents();
    Say("filled_ms %.1f", press.nsecsElapsed() / 1e6);
    Say("rss_login_kb %.0f", ResidentKb());
    // The same run as the client's: a cell of the table changes a thousand times a second.
    QTimer ticks;
    int n = 0;
    QObject::connect(&ticks, &QTimer::timeout, table, [&] {
        for (int k = 0; k < 16; ++k, ++n) table->item(n % 100, n % 13)->setText(QString::number(n));
    });
    ticks.start(16);
    RunEventLoop(3000 + seconds * 1000);
    Say("rss_end_kb %.0f", ResidentKb());
    return 0;
}

int ClientProgram(int argc, char** argv, int seconds, const QStringList& ports) {
    QApplication app(argc, argv);
    auto dm = bench::PracticeDataModule(ports);
    QElapsedTimer press;
    const bool loggedIn = bench::LogInPractice(*dm, [&] {
        std::printf("shown\n");
        std::fflush(stdout);
        press.start();
    });
    if (!loggedIn) {
        std::fprintf(stderr, "login failed\n");
        return 1;
    }
    auto window = std::make_unique<TfrmExplorer>(*dm);
    window->resize(1600, 900);
    window->show();
    QApplication::processEvents();
    Say("filled_ms %.1f", press.nsecsElapsed() / 1e6);
    Say("rss_login_kb %.0f", ResidentKb());

    // The idle step starts quotes and the first chart; then four more charts from the list.
    bench::ShowWithFiveCharts(*window);
    RunEventLoop(3000);
    const double cpu0 = CpuSeconds();
    QElapsedTimer run;
    run.start();
    RunEventLoop(seconds * 1000);
    Say("cpu_percent %.1f", 100.0 * (CpuSeconds() - cpu0) / (run.nsecsElapsed() / 1e9));
    Say("rss_end_kb %.0f", ResidentKb());
    window.reset();
    dm.reset();
    return 0;
}

// ---- The driver ----

struct TFigures {
    double shownMs = -1, filledMs = -1, rssLoginKb = -1, rssEndKb = -1, cpuPercent = -1;
};

TFigures RunChild(const QStringList& arguments, int timeoutMs) {
    TFigures figures;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer started;
    started.start();
    child.start(QCoreApplication::applicationFilePath(), arguments);
    QByteArray pending;
    QElapsedTimer limit;
    limit.start();
    while (limit.elapsed() < timeoutMs) {
        if (!child.waitForReadyRead(200) && child.state() == QProcess::NotRunning) break;
        pending += child.readAllStandardOutput();
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            const QList<QByteArray> parts = line.split(' ');
            const double value = parts.value(1).toDouble();
            if (line == "shown")
                figures.shownMs = started.nsecsElapsed() / 1e6;
            else if (parts[0] == "filled_ms")
                figures.filledMs = value;
            else if (parts[0] == "rss_login_kb")
                figures.rssLoginKb = value;
            else if (parts[0] == "rss_end_kb")
                figures.rssEndKb = value;
            else if (parts[0] == "cpu_percent")
                figures.cpuPercent = value;
        }
    }
    child.waitForFinished(10000);
    if (child.state() != QProcess::NotRunning) child.kill();
    return figures;
}

void Row(const char* name, double client, double bare, const char* unit) {
    if (bare > 0)
        std::printf("  %-34s %10.1f %-3s  bare %9.1f %-3s  = %.2fx\n", name, client, unit, bare,
                    unit, client / bare);
    else
        std::printf("  %-34s %10.1f %-3s\n", name, client, unit);
}

int Driver(int seconds) {
    QTemporaryDir folder;
    const QString sim =
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../bin/corvane-sim"));
    QProcess server;
    // Its output goes to a file, which nothing can leave unread until the simulator blocks.
    const QString output = folder.filePath(QStringLiteral("sim.out"));
    server.setStandardOutputFile(output);
    server.start(
        sim,
        {QStringLiteral("--trade-port"), QStringLiteral("0"), QStringLiteral("--quote-port"),
         QStringLiteral("0"), QStringLiteral("--chart-port"), QStringLiteral("0"),
         QStringLiteral("--news-port"), QStringLiteral("-1"), QStringLiteral("--control-port"),
         QStringLiteral("-1"), QStringLiteral("--db"), folder.filePath(QStringLiteral("sim.db")),
         QStringLiteral("--seed"), QStringLiteral(CORVANE_SIM_SEED), QStringLiteral("--tick-rate"),
         QStringLiteral("1000"), QStringLiteral("--history-days"), QStringLiteral("30")});
    if (!server.waitForStarted(5000)) {
        std::fprintf(stderr, "cannot start %s\n", qPrintable(sim));
        return 1;
    }
    // The first line names the ports the system gave; the simulator listens from then on.
    static const QRegularExpression listening(
        QStringLiteral("trading (\\d+), quotes (\\d+), chart data (\\d+)"));
    QStringList ports;
    const QRegularExpressionMatch match = bench::WaitForListening(server, output, listening);
    if (match.hasMatch()) ports = {match.captured(1), match.captured(2), match.captured(3)};
    if (ports.isEmpty()) {
        std::fprintf(stderr, "%s did not say where it listens\n", qPrintable(sim));
        return 1;
    }
    const TFigures bare =
        RunChild({QStringLiteral("--bare"), QStringLiteral("--seconds"), QString::number(seconds)},
                 (seconds + 60) * 1000);
    const TFigures client =
        RunChild(QStringList{QStringLiteral("--client"), QStringLiteral("--seconds"),
                             QString::number(seconds), QStringLiteral("--ports")} +
                     ports,
                 (seconds + 60) * 1000);
    server.terminate();
    server.waitForFinished(5000);
    std::printf(
        "\nClient against corvane-sim (1,000 ticks/s, 5 charts, %d s), bare Qt program as "
        "baseline:\n",
        seconds);
    Row("start to login window", client.shownMs, bare.shownMs, "ms");
    Row("login pressed to filled main window", client.filledMs, bare.filledMs, "ms");
    Row("resident memory after login", client.rssLoginKb / 1024, bare.rssLoginKb / 1024, "MB");
    Row("resident memory at the end", client.rssEndKb / 1024, bare.rssEndKb / 1024, "MB");
    Row("client CPU share (% of one core)", client.cpuPercent, 0, "%");
    std::printf("  aims: at most 150 MB at the end, at most 15 %% of one core\n");
    return client.filledMs > 0 ? 0 : 1;
}

}  // namespace
}  // namespace corvane

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int seconds = 30;
    bool bare = false, client = false;
    QStringList ports;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--bare") == 0) bare = true;
        if (std::strcmp(argv[i], "--client") == 0) client = true;
        if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
            seconds = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "--ports") == 0 && i + 3 < argc)
            ports = {argv[i + 1], argv[i + 2], argv[i + 3]};
    }
    if (bare) return corvane::BareProgram(argc, argv, seconds);
    if (client) return corvane::ClientProgram(argc, argv, seconds, ports);
    QCoreApplication app(argc, argv);
    return corvane::Driver(seconds);
}
