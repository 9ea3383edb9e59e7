// corvane-formula --backtest, driven in-process: the shipped example, the files it writes
// and bad input.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

#include <unistd.h>

#include "TestSupport.h"
#include "tools/formula/FormulaRunner.h"

namespace corvane {
namespace {

// Builds a path to a shipped data file under CORVANE_SHIPPED_DATA_DIR.
QString Shipped(const char* name) {
    return QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/") + QLatin1String(name);
}

// Returns an empty array when the file cannot be opened, so checks on missing files fail on
// content.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixture giving each test a fresh temporary folder and captured output text. QTemporaryDir
// removes the folder when the fixture is destroyed.
class Backtest : public ::testing::Test {
protected:
    // Writes content into the test folder and returns the full path, for use as --bars or to
    // pre-seed files.
    QString Write(const QString& name, const QByteArray& content) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
        return f.fileName();
    }
    // Both buffers are cleared first, so each check sees only this run's output.
    int Run(const QStringList& args) {
        out.clear();
        err.clear();
        return RunFormulaTool(args, out, err);
    }
    // The figures printed on stdout, by caption.
    QString Figure(const QString& caption) const {
        for (const QString& line : out.split(u'\n'))
            if (line.startsWith(caption + u',')) return line.mid(caption.size() + 1);
        return {};
    }
    // The shipped bars and MACross formula with --backtest; tests append their own options.
    QStringList Example(const QStringList& more) const {
        return QStringList{"--bars", Shipped("EURUSD-D1.csv"), "--formula-file",
                           Shipped("MACross.txt"), "--backtest"} +
               more;
    }

    QTemporaryDir dir;
    QString out, err;
};

TEST_F(Backtest, ShippedExampleWritesTradesReportAndPicture) {
    const QString trades = dir.filePath("trades.csv"), report = dir.filePath("report.html"),
                  picture = dir.filePath("equity.png");
    // Runs with all three output files; the status check prints stderr on failure.
    ASSERT_EQ(Run(Example({"--unit-size", "100000", "--cost", "0.0001", "--capital", "100000",
                           "--trades", trades, "--report", report, "--equity", picture})),
              kRunnerOk)
        << err.toStdString();

    // The trades file: a header with a profit column, one row per trade, the profits adding
    // up to the net profit printed; only the last trade may be open.
    const QStringList rows = QString::fromUtf8(ReadAll(trades)).split(u'\n', Qt::SkipEmptyParts);
    // A header plus at least two trades.
    ASSERT_GE(rows.size(), 3);
    const QStringList header = rows.first().split(u',');
    const qsizetype profitColumn = header.indexOf(QStringLiteral("profit"));
    ASSERT_GE(profitColumn, 0);
    // The printed trade count equals the data rows in the file.
    EXPECT_EQ(Figure("Trades").toInt(), rows.size() - 1);
    double sum = 0;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows.at(i).split(u',');
        ASSERT_EQ(cells.size(), header.size()) << rows.at(i).toStdString();
        sum += cells.at(profitColumn).toDouble();
        // Every row but the last must say "closed"; the last may still be open.
        if (i + 1 < rows.size()) {
            EXPECT_EQ(cells.last(), "closed");
        }
        // Entry times come from the bars' dates.
        EXPECT_TRUE(cells.at(3).startsWith("20")) << cells.at(3).toStdString();
    }
    // The tolerance is 1e-6 of the sum (at least 1e-6 absolute), absorbing rounding in the printed
    // profits.
    EXPECT_NEAR(sum, Figure("Net profit").toDouble(), 1e-6 * std::max(1.0, std::fabs(sum)));
    for (const char* caption :
         {"Gross profit", "Gross loss", "Win rate %", "Average win", "Average loss",
          "Profit factor", "Largest win", "Largest loss", "Max drawdown", "Max drawdown % of peak"})
        EXPECT_FALSE(Figure(QLatin1String(caption)).isEmpty()) << caption;

    const QImage image(picture);
    // The equity picture has a fixed 900×360 size.
    EXPECT_EQ(image.size(), QSize(900, 360));

    const QString html = QString::fromUtf8(ReadAll(report));
    EXPECT_TRUE(html.contains("MACross.txt"));
    // The report's table cell holds exactly the figure printed on stdout.
    EXPECT_TRUE(html.contains("<th>Profit factor</th><td class=\"n\">" + Figure("Profit factor") +
                              "</td>"));
    EXPECT_TRUE(html.contains("src=\"data:image/png;base64,"));
    // Each trade appears in the report either as a numbered row or as an "open" row, and together
    // they match the file's trades.
    EXPECT_EQ(html.count("<tr><td class=\"n\">") + html.count("<tr class=\"open\">"),
              rows.size() - 1);

    // Without output files only the figures are printed.
    ASSERT_EQ(Run(Example({})), kRunnerOk) << err.toStdString();
    // With no output files, stdout is the "figure,value" table, starting with Net profit.
    EXPECT_TRUE(out.startsWith("figure,value\nNet profit,"));
}

TEST_F(Backtest, ShippedExampleWaitsForItsSlowAverage) {
    const QString trades = dir.filePath("trades.csv"), report = dir.filePath("report.html");
    ASSERT_EQ(Run(Example({"--trades", trades, "--report", report})), kRunnerOk)
        << err.toStdString();
    // The slow average has 30 bars from bar 29 on; a crossing also needs the bar before.
    EXPECT_EQ(Figure("Leading bars without a complete signal"), "30");
    EXPECT_TRUE(QString::fromUtf8(ReadAll(report))
                    .contains("<th>Leading bars without a complete signal</th><td "
                              "class=\"n\">30</td>"));
    const QStringList rows = QString::fromUtf8(ReadAll(trades)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    // Column 2 is the entry bar, so the first trade cannot enter before bar 31.
    EXPECT_GE(rows.at(1).split(u',').at(2).toInt(), 31);  // filled at the open after bar 30
}

TEST_F(Backtest, HelpPrintsTheUsage) {
    // Both spellings print the usage on stdout, nothing on stderr, and succeed.
    for (const char* help : {"--help", "-h"}) {
        EXPECT_EQ(Run({QLatin1String(help)}), kRunnerOk);
        EXPECT_TRUE(out.startsWith("Usage: corvane-formula")) << out.toStdString();
        EXPECT_TRUE(out.contains("--cost PRICE   charged per side"));
        EXPECT_TRUE(out.contains("--sweep NAME=FROM:TO:STEP"));
        EXPECT_EQ(err, "");
    }
}

// A plain run first, to give the Net profit the sweep row for the same inputs must repeat.
TEST_F(Backtest, SweepOfTheShippedExample) {
    ASSERT_EQ(Run(Example({})), kRunnerOk) << err.toStdString();
    const QString single = Figure("Net profit");

    const QString table = dir.filePath("sweep.csv"), map = dir.filePath("sweep.png");
    // 3 values of FAST (5, 10, 15) × 3 of SLOW (20, 30, 40) = 9 rows, plus a header, which gives
    // the 10 lines checked below.
    ASSERT_EQ(Run(Example({"--sweep", "FAST=5:15:5", "--sweep", "SLOW=20:40:10", "--table", table,
                           "--heat-map", map})),
              kRunnerOk)
        << err.toStdString();
    // With --table the results go to the file and nothing is printed.
    EXPECT_EQ(out, "");
    const QStringList rows = QString::fromUtf8(ReadAll(table)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 10);
    EXPECT_TRUE(rows.first().startsWith("FAST,SLOW,net_profit,profit_factor,trades,"));
    // Starting at infinity lets the first row pass the sorting check.
    double previous = INFINITY;
    bool sawDefault = false;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows.at(i).split(u',');
        const double net = cells.at(2).toDouble();
        EXPECT_LE(net, previous) << "sorted by net profit, best first";
        previous = net;
        // FAST=10 and SLOW=30 must give the same net profit as the plain run above.
        if (cells.at(0) == "10" && cells.at(1) == "30") {
            sawDefault = true;
            EXPECT_EQ(cells.at(2), single);
        }
    }
    EXPECT_TRUE(sawDefault);
    // The heat map has a fixed 900×600 size.
    EXPECT_EQ(QImage(map).size(), QSize(900, 600));

    // One input, the table on the output, by trades.
    ASSERT_EQ(Run(Example({"--sweep", "SLOW=20:60:20", "--sort", "trades"})), kRunnerOk)
        << err.toStdString();
    const QStringList lines = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.first().startsWith("SLOW,net_profit,"));
    // Starting at 2 compares each data row with the one before, skipping the header. Column 3 is
    // trades in the one-input table, so trades must not rise.
    for (qsizetype i = 2; i < lines.size(); ++i)
        EXPECT_LE(lines.at(i).split(u',').at(3).toInt(), lines.at(i - 1).split(u',').at(3).toInt());
}

// Each row of a sweep runs alone with its inputs given as --param, with the same figures.
TEST_F(Backtest, ASweepRowRunsAloneWithItsInputsAsParameters) {
    // 3 × 2 = 6 rows plus a header.
    ASSERT_EQ(Run(Example({"--sweep", "FAST=5:15:5", "--sweep", "SLOW=20:40:20"})), kRunnerOk)
        << err.toStdString();
    const QStringList rows = out.split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 7);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows.at(i).split(u',');
        // "slow=" in lower case: the name matches the input SLOW, so names are compared without
        // case.
        ASSERT_EQ(
            Run(Example({"--param", "FAST=" + cells.at(0), "--param", "slow=" + cells.at(1)})),
            kRunnerOk)
            << err.toStdString();
        // Columns 2 and 4 of the two-input table are net profit and trades.
        EXPECT_EQ(Figure("Net profit"), cells.at(2)) << rows.at(i).toStdString();
        EXPECT_EQ(Figure("Trades"), cells.at(4)) << rows.at(i).toStdString();
    }
    // Without a backtest the parameter sets the input of the printed lines as well.
    ASSERT_EQ(Run({"--bars", Shipped("EURUSD-D1.csv"), "--formula", "N:=INPUT(1,9,2,2);X:C*0+N;",
                   "--param", "N=7"}),
              kRunnerOk)
        << err.toStdString();
    // X is C*0+N, so printing 7 instead of the default 2 shows --param reached the input.
    EXPECT_TRUE(out.contains("\n5,7\n")) << out.left(200).toStdString();
}

TEST_F(Backtest, HistoryLongerThanAChartHolds) {
    // 200,000 one-minute bars.
    QByteArray csv = "date,time,open,close\n";
    csv.reserve(200000 * 40);
    for (int i = 0; i < 200000; ++i) {
        const int day = i / 1440, minute = i % 1440;
        // 28-day months: day 30 is month 2, day 2, so 20200101 + 100 + 2 = 20200203.
        const int date = 20200101 + (day / 28) * 100 + day % 28;  // 28 days a month
        const double c = 100 + 5 * std::sin(i / 300.0) + std::sin(i / 37.0);
        // The open is the close minus 0.01. The two sines make the averages cross many times.
        csv += QByteArray::number(date) + ',' +
               QByteArray::number(minute / 60 * 100 + minute % 60) + ',' +
               QByteArray::number(c - 0.01, 'f', 4) + ',' + QByteArray::number(c, 'f', 4) + '\n';
    }
    const QString bars = Write("long.csv", csv);
    const QString trades = dir.filePath("trades.csv");
    ASSERT_EQ(Run({"--bars", bars, "--formula-file", Shipped("MACross.txt"), "--backtest",
                   "--trades", trades}),
              kRunnerOk)
        << err.toStdString();
    const QStringList rows = QString::fromUtf8(ReadAll(trades)).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_GE(rows.size(), 2);
    // A last trade past bar 190,000 shows the backtest ran over the whole history.
    EXPECT_GT(rows.last().split(u',').at(5).toInt(), 190000);  // trades to the end
}

TEST_F(Backtest, LibraryIndicatorWithoutSignalsIsRefused) {
    // MACD from the shipped library assigns no signal outputs, so --backtest is refused as bad
    // usage.
    EXPECT_EQ(Run({"--bars", Shipped("EURUSD-D1.csv"), "--library", Shipped("Chart.ind"),
                   "--indicator", "MACD", "--backtest"}),
              kRunnerBadUsage);
    EXPECT_TRUE(err.contains("assigns none of the outputs ENTERLONG")) << err.toStdString();
}

TEST_F(Backtest, ReportFilesAreReplacedInOneStep) {
    const QString report = dir.filePath("report.html");
    const QString trades = dir.filePath("trades.csv");
    Write("report.html", "old report");
    Write("trades.csv", "old trades");
    // A second name of the old report's file: writing in place would change it too.
    ASSERT_EQ(::link(QFile::encodeName(report).constData(),
                     QFile::encodeName(dir.filePath("hardlink.html")).constData()),
              0);

    ASSERT_EQ(Run(Example({"--report", report, "--trades", trades})), kRunnerOk)
        << err.toStdString();
    EXPECT_TRUE(ReadAll(report).startsWith("<!DOCTYPE html>"));
    // The link keeps the old text, so the new report went into a new file renamed over the old
    // name.
    EXPECT_EQ(ReadAll(dir.filePath("hardlink.html")), "old report");
    EXPECT_TRUE(ReadAll(trades).startsWith("trade,side,"));

    // A target that cannot be replaced: an error, the exit status of bad input, and the
    // folder holds nothing but what was there.
    QDir(dir.path()).mkdir("taken.png");
    const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    EXPECT_EQ(Run(Example({"--equity", dir.filePath("taken.png")})), kRunnerBadUsage);
    EXPECT_TRUE(err.contains("cannot write")) << err.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath("taken.png")).isDir());
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    // A missing parent folder is also bad usage.
    EXPECT_EQ(Run(Example({"--report", dir.filePath("missing/report.html")})), kRunnerBadUsage);
}

// One case of bad input: bar file content, formula text, options added after --backtest, the
// expected exit status, and text that must appear on stderr.
struct BadInput {
    const char* name;
    QByteArray bars;      // the bar file's content
    const char* formula;  // formula text
    QStringList options;  // after --backtest
    int status;
    const char* message;  // part of stderr
};

class BacktestBadInput : public ::testing::TestWithParam<BadInput> {};

TEST_P(BacktestBadInput, ClearErrorAndExitStatus) {
    const BadInput& c = GetParam();
    QTemporaryDir dir;
    const QString bars = dir.filePath("bars.csv");
    {
        QFile f(bars);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bars);
    }
    QString out, err;
    const int status = RunFormulaTool(
        QStringList{"--bars", bars, "--formula", QLatin1String(c.formula), "--backtest"} +
            c.options,
        out, err);
    EXPECT_EQ(status, c.status) << err.toStdString();
    // An empty message, as in CompileError, matches any stderr.
    EXPECT_TRUE(err.contains(QLatin1String(c.message))) << err.toStdString();
}

// Three bars in date order; kSystem is the smallest formula that assigns ENTERLONG.
const QByteArray kGoodBars = "date,open,close\n20120102,1,2\n20120103,2,3\n20120104,3,4\n";
const char* const kSystem = "ENTERLONG:C>2;";

// Each case's name becomes the test name. TooManyUnits is 1e7 × 1e7 = 1e14, above 1e12;
// SweepTooManyCombinations is 5000 × 3 = 15000, above 10000.
INSTANTIATE_TEST_SUITE_P(
    SignalTester, BacktestBadInput,
    ::testing::Values(
        BadInput{"NoSignalOutputs",
                 kGoodBars,
                 "M:MA(C,2);",
                 {},
                 kRunnerBadUsage,
                 "assigns none of the outputs"},
        BadInput{"OnlyComments",
                 kGoodBars,
                 "* nothing here",
                 {},
                 kRunnerBadUsage,
                 "assigns none of the outputs"},
        BadInput{"EmptyFile", "", kSystem, {}, kRunnerBadUsage, "no header"},
        BadInput{"HeaderOnly", "date,open,close\n", kSystem, {}, kRunnerBadUsage, "no bars"},
        BadInput{"OutOfOrder",
                 "date,open,close\n20120103,1,2\n20120102,2,3\n",
                 kSystem,
                 {},
                 kRunnerBadUsage,
                 "out of time order"},
        BadInput{"Infinite",
                 "date,open,close\n20120102,1,inf\n",
                 kSystem,
                 {},
                 kRunnerBadUsage,
                 "not a finite number"},
        BadInput{"NotANumber",
                 "date,open,close\n20120102,nan,1\n",
                 kSystem,
                 {},
                 kRunnerBadUsage,
                 "not a finite number"},
        BadInput{"NoOpenColumn",
                 "date,close\n20120102,1\n",
                 kSystem,
                 {},
                 kRunnerBadUsage,
                 "no open column"},
        BadInput{"LooksAhead",
                 kGoodBars,
                 "ENTERLONG:REF(C,-1)>3;",
                 {},
                 kRunnerBadUsage,
                 "looks ahead: its ENTERLONG signal on bar 1"},
        BadInput{"ZeroLots",
                 kGoodBars,
                 kSystem,
                 {"--lots", "0"},
                 kRunnerBadUsage,
                 "bad argument: --lots"},
        BadInput{"NegativeCost",
                 kGoodBars,
                 kSystem,
                 {"--cost", "-1"},
                 kRunnerBadUsage,
                 "bad argument: --cost"},
        BadInput{"TextUnitSize",
                 kGoodBars,
                 kSystem,
                 {"--unit-size", "big"},
                 kRunnerBadUsage,
                 "bad argument: --unit-size"},
        BadInput{"InfiniteCapital",
                 kGoodBars,
                 kSystem,
                 {"--capital", "inf"},
                 kRunnerBadUsage,
                 "bad argument: --capital"},
        BadInput{"NegativeLots",
                 kGoodBars,
                 kSystem,
                 {"--lots", "-1"},
                 kRunnerBadUsage,
                 "bad argument: --lots: -1 is not a number above zero"},
        BadInput{"HugeLotsAndUnits",
                 kGoodBars,
                 kSystem,
                 {"--lots", "1e300", "--unit-size", "1e300"},
                 kRunnerBadUsage,
                 "bad argument: --lots: 1e300 is not a number above zero, at most 1e+15"},
        BadInput{"TooManyUnits",
                 kGoodBars,
                 kSystem,
                 {"--lots", "1e7", "--unit-size", "1e7"},
                 kRunnerBadUsage,
                 "bad argument: --lots times --unit-size is more than 1e+12"},
        BadInput{"ParamOfNoInput",
                 kGoodBars,
                 kSystem,
                 {"--param", "N=2"},
                 kRunnerBadUsage,
                 "bad argument: --param N=2: the formula has no input N"},
        BadInput{"ParamOutsideTheInputsRange",
                 kGoodBars,
                 "N:=INPUT(1,5,2,2);ENTERLONG:C>N;",
                 {"--param", "N=6"},
                 kRunnerBadUsage,
                 "bad argument: --param N=6: N takes a whole number from 1 to 5"},
        BadInput{"ParamWithoutValue",
                 kGoodBars,
                 kSystem,
                 {"--param", "N"},
                 kRunnerBadUsage,
                 "bad argument: --param: \"N\" is not NAME=VALUE"},
        BadInput{"UnknownOption",
                 kGoodBars,
                 kSystem,
                 {"--frobnicate"},
                 kRunnerBadUsage,
                 "bad argument: --frobnicate: unknown option"},
        BadInput{"MissingValue",
                 kGoodBars,
                 kSystem,
                 {"--report"},
                 kRunnerBadUsage,
                 "bad argument: --report"},
        BadInput{"SweepOutsideTheInputsRange",
                 kGoodBars,
                 "N:=INPUT(1,5,2,2);ENTERLONG:C>N;",
                 {"--sweep", "N=0:3:1"},
                 kRunnerBadUsage,
                 "N: 0 to 3 is outside the input's range 1 to 5"},
        BadInput{"SweepStepZero",
                 kGoodBars,
                 "N:=INPUT(1,5,2,2);ENTERLONG:C>N;",
                 {"--sweep", "N=1:3:0"},
                 kRunnerBadUsage,
                 "the step must be above zero"},
        BadInput{"SweepTooManyCombinations",
                 kGoodBars,
                 "N:=INPUT(1,5000,2,2);M:=INPUT(1,5000,2,2);ENTERLONG:C>N+M;",
                 {"--sweep", "N=1:5000:1", "--sweep", "M=1:3:1"},
                 kRunnerBadUsage,
                 "15000 combinations: a sweep tests at most 10000"},
        BadInput{"SweepOfNoInput",
                 kGoodBars,
                 kSystem,
                 {"--sweep", "N=1:3:1"},
                 kRunnerBadUsage,
                 "the formula has no input N"},
        BadInput{"SweepNotARange",
                 kGoodBars,
                 kSystem,
                 {"--sweep", "N=1..3"},
                 kRunnerBadUsage,
                 "NAME=FROM:TO:STEP"},
        BadInput{"SweepOfThreeInputs",
                 kGoodBars,
                 kSystem,
                 {"--sweep", "A=1:2:1", "--sweep", "B=1:2:1", "--sweep", "C=1:2:1"},
                 kRunnerBadUsage,
                 "one or two inputs"},
        BadInput{"HeatMapOfOneInput",
                 kGoodBars,
                 "N:=INPUT(1,5,2,2);ENTERLONG:C>N;",
                 {"--sweep", "N=1:3:1", "--heat-map", "x.png"},
                 kRunnerBadUsage,
                 "--heat-map needs two swept inputs"},
        BadInput{"SweepWithReport",
                 kGoodBars,
                 "N:=INPUT(1,5,2,2);ENTERLONG:C>N;",
                 {"--sweep", "N=1:3:1", "--report", "x.html"},
                 kRunnerBadUsage,
                 "not to --sweep"},
        BadInput{"SortWithoutSweep",
                 kGoodBars,
                 kSystem,
                 {"--sort", "trades"},
                 kRunnerBadUsage,
                 "--sort, --table and --heat-map belong to --sweep"},
        BadInput{"WithCompiledLines",
                 kGoodBars,
                 kSystem,
                 {"--compiled"},
                 kRunnerBadUsage,
                 "--compiled and --draw do not go with --backtest"},
        BadInput{"CompileError", kGoodBars, "ENTERLONG:MA(C,2;", {}, kRunnerCompileFailed, ""},
        BadInput{"StoppedAtLine",
                 kGoodBars,
                 "ENTERLONG:ZZ>1;",
                 {},
                 kRunnerStoppedAtLine,
                 "stopped at line 0"}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

TEST_F(Backtest, TestOptionsNeedBacktest) {
    // --report without --backtest is refused, and no report file is created.
    EXPECT_EQ(Run({"--bars", Shipped("EURUSD-D1.csv"), "--formula", "ENTERLONG:C>O;", "--report",
                   dir.filePath("r.html")}),
              kRunnerBadUsage);
    EXPECT_FALSE(QFile::exists(dir.filePath("r.html")));
}

}  // namespace
}  // namespace corvane
