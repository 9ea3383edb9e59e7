// The start switches decide whether the program runs at all.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out, err;
};

Outcome Start(const QStringList& arguments) {
    QProcess program;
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
    run.out = program.readAllStandardOutput();
    run.err = program.readAllStandardError();
    return run;
}

// Without a switch the program opens no window and ends; one line on standard error says how
// it is started, and names an argument it was given instead.
TEST(ProgramStart, WithoutASwitchItEndsSayingHowItIsStarted) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* named;
    } const cases[] = {
        {{}, 0, ""},
        {{"DEBUG"}, 2, "DEBUG"},
        {{"--DEBUG"}, 2, "--DEBUG"},
        {{"-DEBUGGER"}, 2, "-DEBUGGER"},
        {{"x", "/cvnumber"}, 2, "x"},
    };
    for (const Case& c : cases) {
        const Outcome run = Start(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args.join(' ').toStdString();
        EXPECT_TRUE(run.out.isEmpty()) << run.out.constData();
        EXPECT_EQ(run.err.count('\n'), 1) << run.err.constData();
        EXPECT_TRUE(run.err.startsWith("corvane: ")) << run.err.constData();
        EXPECT_TRUE(run.err.contains("corvane -CVNUM")) << run.err.constData();
        EXPECT_TRUE(run.err.contains(c.named)) << run.err.constData();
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
