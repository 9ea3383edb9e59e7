// The start switches decide whether the program runs at all.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray output;
};

Outcome Start(const QStringList& arguments) {
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    program.setProcessEnvironment(env);
    program.start(QStringLiteral(CORVANE_PROGRAM), arguments);
    Outcome run;
    if (!program.waitForFinished(20000)) {
        program.kill();
        return run;
    }
    run.exitCode = program.exitCode();
    run.output = program.readAll();
    return run;
}

TEST(ProgramStart, WithoutASwitchItEndsSilently) {
    const QStringList cases[] = {{}, {"DEBUG"}, {"--DEBUG"}, {"-DEBUGGER"}, {"x", "/cvnumber"}};
    for (const QStringList& args : cases) {
        const Outcome run = Start(args);
        EXPECT_EQ(run.exitCode, 0) << args.join(' ').toStdString();
        EXPECT_TRUE(run.output.isEmpty()) << run.output.constData();
    }
}

// With a switch the program runs: it opens the login window and waits for the user.
TEST(ProgramStart, EitherSwitchInAnyCaseOpensAWindow) {
    for (const QStringList& args :
         {QStringList{"-CVNUM"}, QStringList{"/debug"}, QStringList{"\\Debug"}}) {
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CORVANE_PROGRAM), args);
        ASSERT_TRUE(program.waitForStarted(5000));
        EXPECT_FALSE(program.waitForFinished(1500)) << args.join(' ').toStdString();
        program.kill();
        program.waitForFinished(5000);
    }
}

}  // namespace
