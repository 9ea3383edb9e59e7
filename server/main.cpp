// corvane-sim: the practice dealing server. See SimServer.h and the usage text.

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>
#include <csignal>
#include <cstdio>

#include "core/CommandLine.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "server/SimServer.h"

using namespace corvane;

namespace {
int signalPipe[2] = {-1, -1};
void OnSignal(int) {
    const char c = 1;
    [[maybe_unused]] auto n = write(signalPipe[1], &c, 1);
}
// The replay files that hold nothing at all (they are skipped), for the start's messages.
QStringList EmptyFiles(const QStringList& files) {
    QStringList empty;
    for (const QString& name : files) {
        const QFileInfo info(name);
        if (info.isFile() && info.size() == 0) empty << name;
    }
    return empty;
}

}  // namespace

int main(int argc, char** argv) {
    // Started with standard input closed, the first file or socket opened would become it;
    // /dev/null keeps its place, so that no listener is taken for operator input.
    if (fcntl(STDIN_FILENO, F_GETFD) < 0) {
        const int fd = open("/dev/null", O_RDONLY);
        if (fd > STDIN_FILENO) close(fd);
    }
    QCoreApplication app(argc, argv);
    const QString program = QStringLiteral("corvane-sim");
    // Help, version and wrong options are answered before any folder or file is made.
    QString text;
    if (HelpOrVersion(app.arguments().mid(1), program, SimUsage(), text))
        return PrintAndSucceed(text);
    TSimOptions options;
    QString message;
    if (!ParseSimOptions(app.arguments(), options, message)) return WrongOption(program, message);
    if (options.Database.isEmpty())
        options.Database = UserFilePath(TUserFileKind::Data, QStringLiteral("corvane-sim.db"));
    if (options.Seed.isEmpty())
        options.Seed = ReadableFilePath(TUserFileKind::Settings, QStringLiteral("sim-seed.ini"));
    // Ctrl-C and SIGTERM end the event loop cleanly, so the database is closed properly and
    // the control token file removed; caught from before the start, so that a signal that
    // comes as soon as the start is printed is no exception.
    if (pipe(signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, &QCoreApplication::quit);
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    TSimServer server;
    QString error;
    const QStringList emptyReplays = EmptyFiles(options.ReplayFiles);
    if (!server.Start(options, error)) {
        for (const QString& name : emptyReplays)
            error += QStringLiteral("; the replay file %1 is empty").arg(name);
        std::fprintf(stderr, "corvane-sim: %s\n", error.toUtf8().constData());
        return 1;
    }
    for (const QString& name : emptyReplays)
        std::printf("the replay file %s is empty: skipped\n", name.toUtf8().constData());
    std::fputs(server.StartText().toUtf8().constData(), stdout);
    if (TTickReplay* replay = server.Replay()) {
        // Where the replay starts: the first tick at or after --from (or the first tick).
        const QString start =
            replay->Finished() ? QStringLiteral("after its last tick")
                               : TTickReplay::FormatMoment(replay->Ticks()[replay->Position()].Ms);
        const QString asked = options.ReplayFrom.isEmpty()
                                  ? QString()
                                  : QStringLiteral("--from %1, ").arg(options.ReplayFrom);
        std::printf(
            "replaying %llu ticks of %lld file(s) at %gx from %s (%stick %llu); %s (see %s)\n",
            static_cast<unsigned long long>(replay->Ticks().size()),
            static_cast<long long>(options.ReplayFiles.size()), replay->Speed(),
            start.toUtf8().constData(), asked.toUtf8().constData(),
            static_cast<unsigned long long>(replay->Position() + 1),
            replay->CountsText().toUtf8().constData(), LogFileName().toUtf8().constData());
    }
    std::fflush(stdout);
    QObject::connect(&server, &TSimServer::QuitRequested, &app, &QCoreApplication::quit);

    // Operator commands on standard input (when there is one). The end of input typed on a
    // terminal (Ctrl-D) stops the simulator like "quit"; the end of a pipe (a script that
    // fed it commands) leaves it serving, and a file or /dev/null (a service) is not read.
    const bool terminal = isatty(STDIN_FILENO);
    if (terminal || lseek(STDIN_FILENO, 0, SEEK_CUR) < 0) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [&server, input, terminal] {
            char line[4096];
            const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
            if (n <= 0) {
                input->setEnabled(false);
                if (terminal && n == 0) QCoreApplication::quit();
                return;
            }
            line[n] = 0;
            for (const QString& l : QString::fromUtf8(line).split(u'\n', Qt::SkipEmptyParts)) {
                const QString answer = server.Command(l);
                std::fputs(answer.toUtf8().constData(), stdout);
            }
            std::fflush(stdout);
        });
    }
    const int rc = app.exec();
    server.Stop();
    std::printf("corvane-sim stopped\n");
    return rc;
}
