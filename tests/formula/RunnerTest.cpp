// corvane-formula, driven in-process.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "tools/formula/FormulaRunner.h"

namespace corvane {
namespace {

// Path of the five-bar test file; the expected rows below show its closes as 1 to 5.
QString Five() {
    return test::TestDataPath("formula/five.csv");
}
QString Library() {
    return QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind");
}

// Clears both strings before each run, so a check never sees text left from an earlier call that
// reused the same strings.
int RunTool(const QStringList& args, QString& out, QString& err) {
    out.clear();
    err.clear();
    return RunFormulaTool(args, out, err);
}

TEST(FormulaRunner, PrintsEveryOutputSeriesPerBar) {
    QString out, err;
    ASSERT_EQ(
        RunTool({"--bars", Five(), "--formula", "M:MA(C,3);A:=C;50;B:C/(C-3),COLORRED;"}, out, err),
        kRunnerOk)
        << err.toStdString();
    // Only outputs written with ":" become columns, lowercased; "A:=" and the bare 50 are not
    // printed. MA over fewer than three bars averages what exists (bar 1: (1+2)/2 = 1.5), and B at
    // bar 2 divides by zero and prints 0.
    EXPECT_EQ(out, "bar,m,b\n0,1,-0.5\n1,1.5,-2\n2,2,0\n3,3,4\n4,4,2.5\n");
    ASSERT_EQ(RunTool({"--bars", Five(), "--formula", "X:SQRT(C-3);Y:C/3;"}, out, err), kRunnerOk);
    // SQRT(-2) on bar 0 prints an empty field, and 1/3 prints to ten decimals.
    EXPECT_EQ(out.split('\n').at(1), "0,,0.3333333333");
}

TEST(FormulaRunner, CompiledLinesAndDrawingList) {
    QString out, err;
    ASSERT_EQ(RunTool({"--bars", Five(), "--formula", "X:MA(C,5)+1;STICKLINE(C>O,H,L,2,0);",
                       "--compiled"},
                      out, err),
              kRunnerOk);
    // The MA call inside an expression and the STICKLINE condition are each moved into a named
    // temporary line of their own.
    EXPECT_EQ(out, "@_0_0:=MA(C,5)\nX:@_0_0+1\nL_0_2:=C>O\nSTICKLINE(L_0_2,H,L,2,0)\n");
    ASSERT_EQ(
        RunTool({"--bars", Five(), "--formula", "X:MA(C,5)+1;STICKLINE(C>O,H,L,2,0);", "--draw"},
                out, err),
        kRunnerOk);
    EXPECT_EQ(out, "syline=x::colorwhite,\nstickline=l_0_2,h,l,2,0\n");
}

TEST(FormulaRunner, LibraryIndicatorWithParameters) {
    QString out, err;
    ASSERT_EQ(RunTool({"--bars", Five(), "--library", Library(), "--indicator", "ma", "--param",
                       "M1=2", "--param", "m2=3"},
                      out, err),
              kRunnerOk)
        << err.toStdString();
    const QStringList lines = out.split('\n');
    // M1 and m2 set parameters whatever their case.
    EXPECT_EQ(lines.at(0), "bar,ma1,ma2,ma3,ma4");
    // Bar 4 with M1=2 averages 4 and 5 (4.5); with m2=3 it averages 3, 4 and 5 (4).
    EXPECT_TRUE(lines.at(5).startsWith("4,4.5,4,")) << lines.at(5).toStdString();

    // A parameter the indicator does not declare is a usage error.
    EXPECT_EQ(
        RunTool({"--bars", Five(), "--library", Library(), "--indicator", "MA", "--param", "Q=2"},
                out, err),
        kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", Five(), "--library", Library(), "--indicator", "NOPE"}, out, err),
              kRunnerBadUsage);
}

TEST(FormulaRunner, ExitStatuses) {
    QTemporaryDir dir;
    // Writes a scratch file in the temporary directory and returns its path for use as an
    // argument.
    auto write = [&](const char* name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(content);
        return f.fileName();
    };
    QString out, err;
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", "X:=MA(C,5;"}, out, err),
              kRunnerCompileFailed);
    EXPECT_TRUE(err.contains(QString::fromUtf8("括号不配匹")));
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", "FOO(C);"}, out, err), kRunnerCompileFailed);
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", ""}, out, err), kRunnerCompileFailed);

    // "A:C" runs; the failure comes at run time on the second statement, so the status is
    // "stopped" rather than a compile failure.
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", "A:C;X:=ZZ+1;"}, out, err),
              kRunnerStoppedAtLine);
    // The status text counts statements from zero, while the compiler's message counts them from
    // one.
    EXPECT_TRUE(err.contains("stopped at line 1: X:=ZZ+1")) << err.toStdString();
    EXPECT_TRUE(err.contains(QString::fromUtf8("第2行发现错误:X:=ZZ+1")));
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", "X:=WINNER(C);"}, out, err),
              kRunnerStoppedAtLine);
    EXPECT_TRUE(err.contains(QString::fromUtf8("尚不支持: winner函数 !")));

    // Usage errors cover: no arguments, no formula, two formula sources, a missing bars file, a
    // non-numeric cell, a short row and a header without bars.
    EXPECT_EQ(RunTool({}, out, err), kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", Five()}, out, err), kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", Five(), "--formula", "X:C;", "--formula-file", "f"}, out, err),
              kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", dir.filePath("none.csv"), "--formula", "X:C;"}, out, err),
              kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", write("bad.csv", "close\n1\nx\n"), "--formula", "X:C;"}, out, err),
              kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", write("ragged.csv", "open,close\n1,2\n3\n"), "--formula", "X:C;"},
                      out, err),
              kRunnerBadUsage);
    EXPECT_EQ(RunTool({"--bars", write("empty.csv", "close\n"), "--formula", "X:C;"}, out, err),
              kRunnerBadUsage);

    // A formula file, and dates and times written as text.
    const QString bars =
        write("dated.csv", "Date,Time,Close\n2012-01-05,10:30,2\n2012/01/06,11:00,3\n");
    // CRLF line endings in a formula file are accepted.
    const QString formula = write("f.txt", "D:DATE;T:TIME;\r\nX:C*2;\r\n");
    ASSERT_EQ(RunTool({"--bars", bars, "--formula-file", formula}, out, err), kRunnerOk);
    // Dates with "-" or "/" are read as YYYYMMDD and "10:30" as 1030.
    EXPECT_EQ(out, "bar,d,t,x\n0,20120105,1030,4\n1,20120106,1100,6\n");
}

}  // namespace
}  // namespace corvane
