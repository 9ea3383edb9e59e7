// The installed program: laid out by "cmake --install" into a temporary prefix and run from
// there, as each of two users with a home of their own, against the installed simulator.
// Nothing may change in the install tree; each user's files are where core/UserFiles.h says.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// Each file and folder below root with its size, permissions and content digest.
QMap<QString, QByteArray> Snapshot(const QString& root) {
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        QByteArray entry = QByteArray::number(info.size()) + ' ' +
                           QByteArray::number(int(info.permissions()), 16) + ' ';
        QFile file(path);
        if (info.isFile() && file.open(QIODevice::ReadOnly))
            entry += QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex();
        files.insert(QDir(root).relativeFilePath(path), entry);
    }
    return files;
}

// Files (not folders) below root, relative to it.
QStringList FilesBelow(const QString& root) {
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files << QDir(root).relativeFilePath(it.next());
    files.sort();
    return files;
}

int FreePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

bool WaitForPort(int port, int milliseconds) {
    for (int waited = 0; waited < milliseconds; waited += 100) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, quint16(port));
        if (socket.waitForConnected(100)) return true;
        QThread::msleep(100);
    }
    return false;
}

struct TRun {
    int exitCode = -1;
    QByteArray output;
};

TRun RunProgram(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& env, int timeoutMs) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    TRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        run.output = process.readAll() + "\n(timed out)";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.output = process.readAll();
    return run;
}

// A user's environment: a home of their own and nothing of the caller's XDG folders.
QProcessEnvironment UserEnvironment(const QString& home, const QString& companyFolders) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME", "XDG_DATA_DIRS"})
        env.remove(QLatin1String(name));
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_DIRS", companyFolders);
    QDir(home).mkpath(QStringLiteral(".run"));
    QFile::setPermissions(home + QStringLiteral("/.run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", home + QStringLiteral("/.run"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

TEST(InstalledCopy, KeepsEachUsersFilesInTheirHomeAndLeavesTheInstallTreeAlone) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath("usr");
    const QProcessEnvironment plain = QProcessEnvironment::systemEnvironment();

    const TRun install =
        RunProgram(QStringLiteral(CORVANE_CMAKE),
                   {"--install", CORVANE_BUILD_DIR, "--prefix", prefix}, plain, 120000);
    ASSERT_EQ(install.exitCode, 0) << install.output.constData();
    for (const char* file : {"bin/corvane", "bin/corvane-sim", "share/corvane/English.lng",
                             "share/corvane/Distribution.dst", "share/corvane/Chart.ind",
                             "share/applications/org.corvane.Corvane.desktop",
                             "share/metainfo/org.corvane.Corvane.metainfo.xml",
                             "share/icons/hicolor/scalable/apps/org.corvane.Corvane.svg",
                             "share/icons/hicolor/48x48/apps/org.corvane.Corvane.png"})
        EXPECT_TRUE(QFileInfo::exists(prefix + u'/' + QLatin1String(file))) << file;

    // The dealing company's distribution file, in its folder of the system configuration,
    // points at the simulator of this test.
    const int trade = FreePort(), quote = FreePort(), chart = FreePort(), news = FreePort(),
              control = FreePort();
    ASSERT_TRUE(trade && quote && chart && news && control);
    const QString company = root.filePath("etc/xdg");
    ASSERT_TRUE(QDir().mkpath(company + QStringLiteral("/corvane")));
    {
        QFile source(QStringLiteral(CORVANE_SOURCE_DIR "/data/dist/Distribution.ini"));
        ASSERT_TRUE(source.open(QIODevice::ReadOnly));
        QString text = QString::fromUtf8(source.readAll());
        text.replace(QStringLiteral("=4791"), QStringLiteral("=%1").arg(trade));
        text.replace(QStringLiteral("=4792"), QStringLiteral("=%1").arg(quote));
        text.replace(QStringLiteral("=4793"), QStringLiteral("=%1").arg(chart));
        text.replace(QStringLiteral(":4794"), QStringLiteral(":%1").arg(news));
        QFile ini(root.filePath("Distribution.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write(text.toUtf8());
    }
    const TRun dist = RunProgram(prefix + QStringLiteral("/bin/corvane-dist"),
                                 {"build", root.filePath("Distribution.ini"),
                                  company + QStringLiteral("/corvane/Distribution.dst")},
                                 plain, 30000);
    ASSERT_EQ(dist.exitCode, 0) << dist.output.constData();

    // An updater waiting beside the installed program, as a copy run from the user's own
    // folder would put it in place: the installed copy leaves it alone.
    {
        QFile updater(prefix + QStringLiteral("/bin/cvntum.new"));
        ASSERT_TRUE(updater.open(QIODevice::WriteOnly));
        updater.write("#!/bin/sh\n");
        updater.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    const QMap<QString, QByteArray> before = Snapshot(prefix);

    // The installed simulator, run as a user of its own.
    const QString simHome = root.filePath("sim-home");
    QProcess sim;
    sim.setProcessEnvironment(UserEnvironment(simHome, company));
    sim.setProcessChannelMode(QProcess::MergedChannels);
    sim.start(prefix + QStringLiteral("/bin/corvane-sim"),
              {"--trade-port", QString::number(trade), "--quote-port", QString::number(quote),
               "--chart-port", QString::number(chart), "--news-port", QString::number(news),
               "--control-port", QString::number(control), "--tick-rate", "5"});
    ASSERT_TRUE(sim.waitForStarted(10000));
    ASSERT_TRUE(WaitForPort(trade, 30000)) << sim.readAll().constData();

    // Two users: the first chooses the dark style and opens a second chart, the second
    // changes nothing. The first then starts again and finds the second chart.
    const QString homes[] = {root.filePath("home/ann"), root.filePath("home/bob")};
    auto runClient = [&](int user, const QMap<QByteArray, QByteArray>& driver) {
        QProcessEnvironment env = UserEnvironment(homes[user], company);
        env.insert("QT_PLUGIN_PATH", QStringLiteral(CORVANE_DRIVER_PLUGINS));
        env.insert("QT_QPA_GENERIC_PLUGINS", "corvanedriver");
        for (auto it = driver.cbegin(); it != driver.cend(); ++it)
            env.insert(QString::fromLatin1(it.key()), QString::fromLatin1(it.value()));
        const TRun client =
            RunProgram(prefix + QStringLiteral("/bin/corvane"), {"-CVNUM"}, env, 90000);
        EXPECT_EQ(client.exitCode, 0) << client.output.constData();
        EXPECT_TRUE(client.output.contains("driver: logged in")) << client.output.constData();
        return client.output;
    };
    const QByteArray first =
        runClient(0, {{"CORVANE_DRIVER_STYLE", "dark"}, {"CORVANE_DRIVER_CHART", "1"}});
    EXPECT_TRUE(first.contains("driver: charts 2: ")) << first.constData();
    // The same account in another user's home has a workspace of its own.
    const QByteArray second = runClient(1, {});
    EXPECT_TRUE(second.contains("driver: charts 1: ")) << second.constData();
    for (const QString& home : homes)
        EXPECT_TRUE(QFileInfo::exists(
            home + QStringLiteral("/.local/share/corvane/workspace-80001001.json")))
            << home.toStdString();
    // The charts line of the first run names the two tabs and the one in front: the restart
    // shows the same.
    const qsizetype at = first.indexOf("driver: charts 2: ");
    const QByteArray charts = at < 0 ? QByteArray() : first.mid(at).split('\n').first();
    const QByteArray again = runClient(0, {{"CORVANE_DRIVER_EXPECT_CHARTS", "2"}});
    EXPECT_FALSE(charts.isEmpty());
    EXPECT_TRUE(again.contains(charts)) << again.constData();
    sim.terminate();
    EXPECT_TRUE(sim.waitForFinished(15000));

    // The install tree is as it was installed.
    EXPECT_EQ(Snapshot(prefix), before);

    // Each user's settings and log in that user's home, and nothing else outside the
    // program's folders there (caches of the desktop's libraries aside).
    for (int user = 0; user < 2; ++user) {
        const QString home = homes[user];
        EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.config/corvane/user.cfg")));
        EXPECT_TRUE(QFileInfo::exists(home + QStringLiteral("/.local/state/corvane/corvane.log")));
        for (const QString& file : FilesBelow(home)) {
            const bool expected = file.startsWith(QStringLiteral(".config/corvane/")) ||
                                  file.startsWith(QStringLiteral(".local/state/corvane/")) ||
                                  file.startsWith(QStringLiteral(".local/share/corvane/")) ||
                                  file.startsWith(QStringLiteral(".cache/"));
            EXPECT_TRUE(expected) << home.toStdString() << ": " << file.toStdString();
        }
    }
    auto configText = [](const QString& home) {
        QFile file(home + QStringLiteral("/.config/corvane/user.cfg"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(configText(homes[0]).contains("Style=Dark")) << configText(homes[0]).constData();
    EXPECT_FALSE(configText(homes[1]).contains("Style=Dark")) << configText(homes[1]).constData();
    // Files that hold anything private are their user's only.
    for (const QString& file : {QStringLiteral("/.config/corvane/user.cfg"),
                                QStringLiteral("/.local/share/corvane/workspace-80001001.json"),
                                QStringLiteral("/.local/state/corvane/corvane.log")})
        EXPECT_EQ(QFileInfo(homes[0] + file).permissions(),
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser)
            << file.toStdString();
    // The simulator's database and log are its user's too.
    EXPECT_TRUE(
        QFileInfo::exists(simHome + QStringLiteral("/.local/share/corvane/corvane-sim.db")));
    EXPECT_TRUE(
        QFileInfo::exists(simHome + QStringLiteral("/.local/state/corvane/corvane-sim.log")));
}

// Every installed program answers --help and --version on standard output, a wrong option
// with one line on standard error, and has its manual page; the client without a switch
// says how it is started and ends without a window. Nothing is written to the user's home.
TEST(InstalledCopy, EveryProgramAnswersHelpVersionAndAWrongOption) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString prefix = root.filePath("usr");
    const TRun install = RunProgram(QStringLiteral(CORVANE_CMAKE),
                                    {"--install", CORVANE_BUILD_DIR, "--prefix", prefix},
                                    QProcessEnvironment::systemEnvironment(), 120000);
    ASSERT_EQ(install.exitCode, 0) << install.output.constData();
    const QString home = root.filePath("home");
    const QProcessEnvironment env = UserEnvironment(home, root.filePath("etc/xdg"));

    struct Case {
        const char* program;
        int wrongStatus;  // corvane-formula keeps 3 for any bad input (2: a run that stopped)
    } const cases[] = {{"corvane", 2},     {"corvane-sim", 2},  {"corvane-formula", 3},
                       {"corvane-lng", 2}, {"corvane-dist", 2}, {"corvane-chartview", 2}};
    for (const Case& c : cases) {
        const QString program = prefix + QStringLiteral("/bin/") + QLatin1String(c.program);
        if (!QFileInfo::exists(program)) {
            ADD_FAILURE() << c.program << " is not installed";
            continue;
        }
        auto run = [&](const QStringList& args) {
            QProcess process;
            process.setProcessEnvironment(env);
            process.start(program, args);
            TRun result;
            if (!process.waitForFinished(30000)) {
                process.kill();
                process.waitForFinished(5000);
                return std::make_pair(result, QByteArray("(timed out)"));
            }
            result.exitCode =
                process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
            result.output = process.readAllStandardOutput();
            return std::make_pair(result, process.readAllStandardError());
        };
        const auto [help, helpErr] = run({"--help"});
        EXPECT_EQ(help.exitCode, 0) << c.program << helpErr.constData();
        EXPECT_TRUE(help.output.startsWith("Usage: ")) << c.program << help.output.constData();
        EXPECT_TRUE(help.output.contains("--version")) << c.program;
        EXPECT_TRUE(helpErr.isEmpty()) << c.program << helpErr.constData();

        const auto [version, versionErr] = run({"--version"});
        EXPECT_EQ(version.exitCode, 0) << c.program;
        EXPECT_EQ(version.output, QByteArray(c.program) + " " CORVANE_VERSION "\n");
        EXPECT_TRUE(versionErr.isEmpty()) << c.program << versionErr.constData();

        const auto [wrong, wrongErr] = run({"--no-such-option"});
        EXPECT_EQ(wrong.exitCode, c.wrongStatus) << c.program << wrongErr.constData();
        EXPECT_TRUE(wrong.output.isEmpty()) << c.program << wrong.output.constData();
        EXPECT_EQ(wrongErr.count('\n'), 1) << c.program << wrongErr.constData();
        EXPECT_TRUE(wrongErr.startsWith(QByteArray(c.program) + ": ")) << wrongErr.constData();
        EXPECT_TRUE(wrongErr.contains("no-such-option")) << wrongErr.constData();

        EXPECT_TRUE(QFileInfo::exists(prefix + QStringLiteral("/share/man/man1/") +
                                      QLatin1String(c.program) + QStringLiteral(".1.gz")))
            << c.program;
    }
    // The client without a switch: one line on standard error, no window, it ends.
    QProcess client;
    client.setProcessEnvironment(env);
    client.start(prefix + QStringLiteral("/bin/corvane"), QStringList{});
    ASSERT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(client.exitCode(), 0);
    EXPECT_TRUE(client.readAllStandardOutput().isEmpty());
    const QByteArray hint = client.readAllStandardError();
    EXPECT_EQ(hint.count('\n'), 1) << hint.constData();
    EXPECT_TRUE(hint.contains("corvane -CVNUM")) << hint.constData();
    // Asking for help made no folder of the user's.
    EXPECT_TRUE(FilesBelow(home).isEmpty()) << FilesBelow(home).join(' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(home + QStringLiteral("/.local/share/corvane")));

    // The simulator's user service, as systemd reads it (no service is started).
    const QString unit = prefix + QStringLiteral("/lib/systemd/user/corvane-sim.service");
    ASSERT_TRUE(QFileInfo::exists(unit));
    QFile unitFile(unit);
    ASSERT_TRUE(unitFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(unitFile.readAll().contains("ExecStart=" + prefix.toUtf8() + "/bin/corvane-sim\n"));
    const QString analyze = QStandardPaths::findExecutable(QStringLiteral("systemd-analyze"));
    if (!analyze.isEmpty()) {
        const TRun verify = RunProgram(analyze, {"verify", "--man=no", unit}, env, 60000);
        EXPECT_EQ(verify.exitCode, 0) << verify.output.constData();
    }
}

}  // namespace
