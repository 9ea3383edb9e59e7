// corvane-sim: the practice dealing server. See SimServer.h and the usage text.

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>

#include <unistd.h>
#include <csignal>
#include <cstdio>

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
}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TSimOptions options;
    options.Database = UserFilePath(TUserFileKind::Data, QStringLiteral("corvane-sim.db"));
    options.Seed = ReadableFilePath(TUserFileKind::Settings, QStringLiteral("sim-seed.ini"));
    QString message;
    if (!ParseSimOptions(app.arguments(), options, message)) {
        std::fputs(message.toUtf8().constData(), stderr);
        return message.startsWith(QStringLiteral("usage")) ? 0 : 2;
    }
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
    if (!server.Start(options, error)) {
        std::fprintf(stderr, "corvane-sim: %s\n", error.toUtf8().constData());
        return 1;
    }
    std::fputs(server.StartText().toUtf8().constData(), stdout);
    if (TTickReplay* replay = server.Replay()) {
        std::printf(
            "replaying %llu ticks of %lld file(s) at %gx from %s (tick %llu); %s (see %s)\n",
            static_cast<unsigned long long>(replay->Ticks().size()),
            static_cast<long long>(options.ReplayFiles.size()), replay->Speed(),
            replay->Finished() ? "after its last tick"
                               : TTickReplay::FormatMoment(replay->Ticks()[replay->Position()].Ms)
                                     .toUtf8()
                                     .constData(),
            static_cast<unsigned long long>(replay->Position() + 1),
            replay->CountsText().toUtf8().constData(), LogFileName().toUtf8().constData());
    }
    std::fflush(stdout);
    QObject::connect(&server, &TSimServer::QuitRequested, &app, &QCoreApplication::quit);

    // Operator commands on standard input (when there is one).
    if (isatty(STDIN_FILENO) || lseek(STDIN_FILENO, 0, SEEK_CUR) < 0) {
        auto* input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [&server, input] {
            char line[4096];
            const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
            if (n <= 0) {
                input->setEnabled(false);  // end of input: keep serving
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
