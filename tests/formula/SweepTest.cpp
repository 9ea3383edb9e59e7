// Parameter sweeps: every combination tested as a single test of the formula with those
// input values would be, the hooks, the order of the table; and the engine pieces they
// stand on (INPUT values set from outside, series for long histories).

#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <atomic>
#include <cmath>
#include <vector>

#include "formula/GS.h"
#include "formula/SignalTester.h"
#include "formula/Sweep.h"
#include "formula/SweepHeatMap.h"

namespace corvane {
namespace {

// Bars whose closes swing, so that averages cross often.
BarTable SwingingBars(int n) {
    BarTable t;
    t.names = {"open", "close"};
    // Column 0 is open and column 1 is close, in the order of names; each holds n values.
    t.columns.assign(2, std::vector<double>(static_cast<std::size_t>(n)));
    for (int i = 0; i < n; ++i) {
        // Two sine waves of different periods and a drift of 0.01 a bar keep the close turning.
        // Open sits half a cosine away from it, so bar 0 has close 100 and open 99.5.
        const double c = 100 + 10 * std::sin(i / 7.0) + 3 * std::sin(i / 2.3) + i * 0.01;
        t.columns[0][static_cast<std::size_t>(i)] = c - 0.5 * std::cos(i / 3.0);
        t.columns[1][static_cast<std::size_t>(i)] = c;
    }
    return t;
}

// Fills the last INPUT argument of FAST and SLOW with the given values. CheckSweep reads each
// input's allowed range from the first two arguments: 2 to 50 for FAST and 3 to 80 for SLOW, as
// the checks below expect. Long entries use CROSS of the fast average with the slow one, and short
// entries use the reverse order.
QString Crossover(int fast, int slow) {
    return QStringLiteral(
               "FAST:=INPUT(2,50,5,%1);SLOW:=INPUT(3,80,20,%2);"
               "ENTERLONG:CROSS(MA(C,FAST),MA(C,SLOW));ENTERSHORT:CROSS(MA(C,SLOW),MA(C,FAST));")
        .arg(fast)
        .arg(slow);
}

// Gives the reference result for one combination. A fresh engine loaded with every bar runs the
// program, and its signals are backtested on the open and close columns. EXPECT_TRUE is used
// because googletest's ASSERT macros only work in functions that return void.
BacktestFigures SingleTest(const QString& program, const BarTable& bars,
                           const BacktestSettings& settings) {
    TGS engine;
    bars.LoadInto(engine, bars.BarCount());
    EXPECT_TRUE(engine.SetProgram(program));
    return RunBacktest(*bars.Column("open"), *bars.Column("close"),
                       ReadSignals(engine, bars.BarCount()), settings)
        .figures;
}

// A sweep row must equal, to the last bit, the single test of the same values, whatever the number
// of workers.
TEST(Sweep, EveryCombinationAsItsSingleTest) {
    const BarTable bars = SwingingBars(400);
    std::vector<SweepInput> inputs(2);
    // 3:9:3 gives 3, 6 and 9, and 10:30:10 gives 10, 20 and 30, so there are nine combinations.
    // The two texts show that a lower-case name and spaces around the parts are accepted.
    ASSERT_EQ(ParseSweepInput("fast=3:9:3", inputs[0]), "");
    ASSERT_EQ(ParseSweepInput(" SLOW = 10:30:10 ", inputs[1]), "");
    // CheckSweep fills each input's lowest and highest from the program's INPUT range: here 2 for
    // FAST and 80 for SLOW.
    ASSERT_EQ(CheckSweep(Crossover(5, 20), bars, inputs), "");
    EXPECT_EQ(inputs[0].lowest, 2);
    EXPECT_EQ(inputs[1].highest, 80);
    BacktestSettings settings;
    settings.cost = 0.05;
    // One, two and three workers must all produce the same rows in the same order.
    for (int workers : {1, 2, 3}) {
        SweepHooks hooks;
        hooks.workers = workers;
        const SweepResult r = RunSweep(Crossover(5, 20), bars, inputs, settings, hooks);
        EXPECT_FALSE(r.cancelled);
        ASSERT_EQ(r.rows.size(), 9u);
        // Rows come with the first input outer and the second inner, so row k is the fast index
        // times 3 plus the slow index: fast 6 with slow 30 is row 5.
        std::size_t k = 0;
        for (int fast : {3, 6, 9})
            for (int slow : {10, 20, 30}) {
                const SweepRow& row = r.rows[k++];
                EXPECT_EQ(row.values[0], fast);
                EXPECT_EQ(row.values[1], slow);
                EXPECT_EQ(row.problem, "");
                const BacktestFigures f = SingleTest(Crossover(fast, slow), bars, settings);
                // Requiring trades keeps the equalities below from passing on two empty results.
                EXPECT_GT(f.trades, 0);
                EXPECT_EQ(row.figures.trades, f.trades) << fast << "/" << slow;
                // These are exact equalities, not EXPECT_NEAR, because a sweep row is the same
                // computation as a single test.
                EXPECT_EQ(row.figures.netProfit, f.netProfit) << fast << "/" << slow;
                EXPECT_EQ(row.figures.maxDrawdown, f.maxDrawdown) << fast << "/" << slow;
            }
    }
}

// Covers progress reports and the cancel flag on a sweep of 40 values of FAST (2 to 41, step 1)
// run by two workers.
TEST(Sweep, ProgressAndCancel) {
    const BarTable bars = SwingingBars(200);
    std::vector<SweepInput> inputs(1);
    ASSERT_EQ(ParseSweepInput("FAST=2:41:1", inputs[0]), "");
    ASSERT_EQ(CheckSweep(Crossover(5, 20), bars, inputs), "");

    std::vector<int> seen;
    SweepHooks hooks;
    hooks.workers = 2;
    // The hook gets the count finished so far and the total. The counts must rise strictly and end
    // at the total.
    hooks.progress = [&](int done, int total) {
        EXPECT_EQ(total, 40);
        seen.push_back(done);
    };
    SweepResult r = RunSweep(Crossover(5, 20), bars, inputs, {}, hooks);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), 40);
    for (std::size_t k = 1; k < seen.size(); ++k) EXPECT_GT(seen[k], seen[k - 1]);
    EXPECT_EQ(r.rows.size(), 40u);

    // Cancelled at the third finished combination: no new one starts, the other worker
    // finishes the one it runs.
    std::atomic<bool> cancel{false};
    // The sweep reads the flag through this pointer, and the progress hook sets it. It is atomic
    // because, with two workers, the writer and the reader may run at once.
    hooks.cancel = &cancel;
    hooks.progress = [&](int done, int) {
        if (done == 3) cancel = true;
    };
    r = RunSweep(Crossover(5, 20), bars, inputs, {}, hooks);
    EXPECT_TRUE(r.cancelled);
    // Three rows were finished when the flag went up, plus at most the one the other worker had
    // already started.
    EXPECT_GE(r.rows.size(), 3u);
    EXPECT_LE(r.rows.size(), 4u);
    // Combinations skipped by cancelling add no rows at all, rather than rows with a problem.
    for (const SweepRow& row : r.rows) EXPECT_EQ(row.problem, "");

    // Cancelled before the start: nothing runs.
    hooks.progress = nullptr;
    // The flag is still true from the run above, so the sweep sees the cancel before its first
    // combination.
    r = RunSweep(Crossover(5, 20), bars, inputs, {}, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_TRUE(r.rows.empty());
}

// Row 5 carries a problem and stays last for every key and direction. Ties keep their input order
// in both directions, as rows 1 and 6 (net 5 each) show.
TEST(Sweep, RowsSortBestFirstWithoutValuesLast) {
    auto row = [](int v, double net, double factor, int trades, double drawdown,
                  const char* problem = "") {
        SweepRow r;
        r.values = {v, 0};
        r.figures.netProfit = net;
        r.figures.profitFactor = factor;
        r.figures.trades = trades;
        r.figures.maxDrawdown = drawdown;
        r.problem = QLatin1String(problem);
        return r;
    };
    // Uses an infinite and a NaN profit factor. Infinity ranks highest, and NaN ranks below every
    // number but above the problem row.
    const double nan = std::nan(""), inf = INFINITY;
    const std::vector<SweepRow> rows = {row(1, 5, 1.5, 4, 3),          row(2, -2, 0.5, 9, 7),
                                        row(3, 8, inf, 2, 1),          row(4, 0, nan, 0, 0),
                                        row(5, 0, 0, 0, 0, "stopped"), row(6, 5, 2, 4, 2)};
    struct Case {
        SweepSortKey key;
        bool ascending;
        std::vector<int> order;
    };
    // ascending false means best first, which for MaxDrawdown is the smallest drawdown: row 4 with
    // 0, then row 3 with 1, up to row 2 with 7.
    const Case cases[] = {
        {SweepSortKey::NetProfit, false, {3, 1, 6, 4, 2, 5}},
        {SweepSortKey::NetProfit, true, {2, 4, 1, 6, 3, 5}},
        {SweepSortKey::ProfitFactor, false, {3, 6, 1, 2, 4, 5}},
        {SweepSortKey::Trades, false, {2, 1, 6, 3, 4, 5}},
        {SweepSortKey::MaxDrawdown, false, {4, 3, 6, 1, 2, 5}},
    };
    for (const Case& c : cases) {
        std::vector<SweepRow> sorted = rows;
        SortSweepRows(sorted, c.key, c.ascending);
        std::vector<int> order;
        for (const SweepRow& r : sorted) order.push_back(r.values[0]);
        EXPECT_EQ(order, c.order) << static_cast<int>(c.key) << " " << c.ascending;
    }
}

// Every sweep text here parses; it is CheckSweep that refuses them, before any combination runs.
TEST(Sweep, BadSweepsAreRefusedBeforeAnythingRuns) {
    const BarTable bars = SwingingBars(100);
    struct Case {
        std::vector<const char*> sweeps;
        const char* message;
    };
    // FAST allows 2 to 50, so a start of 1 or an end of 51 is outside the range. The two texts of
    // the twice case differ only in case, so input names match ignoring case. An empty list is
    // refused.
    const Case cases[] = {
        {{"FAST=1:10:1"}, "outside the input's range 2 to 50"},
        {{"FAST=2:51:1"}, "outside the input's range"},
        {{"FAST=2:10:0"}, "the step must be above zero"},
        {{"FAST=2:10:-1"}, "the step must be above zero"},
        {{"FAST=10:2:1"}, "FROM 10 is above TO 2"},
        {{"N=2:10:1"}, "has no input N"},
        {{"FAST=2:50:1", "fast=2:3:1"}, "swept twice"},
        {{}, "one or two inputs"},
    };
    for (const Case& c : cases) {
        std::vector<SweepInput> inputs;
        for (const char* text : c.sweeps) {
            inputs.emplace_back();
            ASSERT_EQ(ParseSweepInput(QLatin1String(text), inputs.back()), "") << text;
        }
        const QString error = CheckSweep(Crossover(5, 20), bars, inputs);
        EXPECT_TRUE(error.contains(QLatin1String(c.message))) << error.toStdString();
    }
    // More than the limit, whatever the ranges: refused without running anything.
    std::vector<SweepInput> big(2);
    // 1000 values times 11 values is 11000 combinations, above the limit of 10000. The message is
    // exact although the program text is cut short and has no A or B input, so the count is
    // checked first.
    ASSERT_EQ(ParseSweepInput("A=1:1000:1", big[0]), "");
    ASSERT_EQ(ParseSweepInput("B=1:11:1", big[1]), "");
    EXPECT_EQ(CheckSweep("ENTERLONG:C>", bars, big),
              "11000 combinations: a sweep tests at most 10000");

    SweepInput input;
    // ParseSweepInput rejects these texts: a name with no ranges, only two parts, letters, an
    // empty name, and a number beyond the 32-bit int range.
    for (const char* text : {"FAST", "FAST=1:2", "FAST=a:b:c", "=1:2:1", "FAST=1:2:99999999999"})
        EXPECT_NE(ParseSweepInput(QLatin1String(text), input), "") << text;
}

// The heat map's cells are found from a point and back, and its best cell is the largest
// net profit, not the largest distance from zero (here a bigger loss).
TEST(Sweep, HeatMapCellsAndTheBestCombination) {
    // FAST takes 5, 10 and 15, and SLOW takes 20, 30 and 40. Rows are built with FAST outer, so
    // row 8 is 15/40.
    std::vector<SweepInput> inputs(2);
    inputs[0] = {QStringLiteral("FAST"), 5, 15, 5};
    inputs[1] = {QStringLiteral("SLOW"), 20, 40, 10};
    std::vector<SweepRow> rows;
    for (int fast : inputs[0].Values())
        for (int slow : inputs[1].Values()) {
            SweepRow r;
            r.values = {fast, slow};
            // Every net profit is fast minus slow, so it is negative. 10/30 gets -900, the largest
            // magnitude, which a best cell chosen by size would pick.
            r.figures.netProfit = fast == 10 && slow == 30 ? -900 : fast - slow;
            rows.push_back(r);
        }
    rows[0].problem = QStringLiteral("stopped");  // 5/20: no figures
    rows[8].figures.netProfit = 40;               // 15/40: the best
    // Row 0, with a problem, is skipped. Row 8, the only positive profit at 40, wins. An empty
    // list gives -1.
    const int best = BestSweepRow(rows);
    ASSERT_EQ(best, 8);
    EXPECT_EQ(BestSweepRow({}), -1);

    SweepHeatMapGrid grid;
    // The map is drawn 400 by 300 with the fourth argument left empty. The grid records the plot
    // area and the values across (FAST) and down (SLOW).
    const QImage image = DrawSweepHeatMap(inputs, rows, 400, 300, {}, &grid);
    ASSERT_FALSE(grid.plot.isEmpty());
    EXPECT_EQ(grid.across, inputs[0].Values());
    EXPECT_EQ(grid.down, inputs[1].Values());
    // The centre of each cell must map back to the same pair of values through ValuesAt.
    for (const SweepRow& r : rows) {
        const QRectF cell = grid.Cell(r.values[0], r.values[1]);
        ASSERT_FALSE(cell.isEmpty());
        std::array<int, 2> found{};
        ASSERT_TRUE(grid.ValuesAt(cell.center(), found));
        EXPECT_EQ(found, r.values);
    }
    std::array<int, 2> found{};
    // A point 2 pixels above and left of the plot maps to no values. Also, 6 is not a FAST value,
    // so it has no cell.
    EXPECT_FALSE(grid.ValuesAt(grid.plot.topLeft() - QPointF(2, 2), found));
    EXPECT_TRUE(grid.Cell(6, 20).isEmpty());
    // The best cell is framed: its edge is dark, the middle keeps the cell's colour.
    const QRectF cell = grid.Cell(15, 40);
    // Samples 2 pixels inside the left edge at half height, where a frame would be drawn.
    const QColor edge =
        image.pixelColor((cell.topLeft() + QPointF(2, cell.height() / 2)).toPoint());
    const QColor middle = image.pixelColor(cell.center().toPoint());
    EXPECT_LT(edge.value(), 40);
    // A positive profit shows with more green than red.
    EXPECT_GT(middle.green(), middle.red());
    // A cell of another combination has no frame.
    const QRectF other = grid.Cell(10, 20);
    // The edge of the 10/20 cell stays bright, with a value above 100.
    EXPECT_GT(
        image.pixelColor((other.topLeft() + QPointF(2, other.height() / 2)).toPoint()).value(),
        100);
}

// A value in InputValues, keyed by the lower-case name, overrides the INPUT when the program is
// set: X at bar 2 is 3 times 5, or 15. Once the map is cleared and the program runs again, N falls
// back to 2 and X is 3 times 2, or 6.
TEST(Sweep, InputValuesSetFromOutside) {
    TGS gs;
    const double close[] = {1, 2, 3};
    gs.AddSeries("close", close, 3);
    gs.InputValues.insert("n", 5);
    ASSERT_TRUE(gs.SetProgram("N:=INPUT(1,9,2,2);X:C*N;"));
    // ConstantText and the input slot both report the overriding 5.
    EXPECT_EQ(gs.ConstantText("n"), "5");
    EXPECT_EQ(gs.InputSlots[0].V, 5);
    EXPECT_EQ(gs.FindSeries("x")->Values[2], 15);
    gs.InputValues.clear();
    gs.Run();
    EXPECT_EQ(gs.FindSeries("x")->Values[2], 6);
}

// A default engine refuses 60000 values: it records an error, keeps no bars, and also refuses a
// capacity above kMaxSeriesCapacity.
TEST(Sweep, EngineForLongHistories) {
    std::vector<double> values(60000);
    for (std::size_t i = 0; i < values.size(); ++i) values[i] = static_cast<double>(i);
    TGS chart;
    chart.AddSeries("close", values.data(), 60000);
    EXPECT_FALSE(chart.ErrorText.isEmpty());  // a chart's engine holds fewer
    EXPECT_EQ(chart.BarCount(), 0);
    EXPECT_FALSE(chart.SetSeriesCapacity(TGS::kMaxSeriesCapacity + 1));

    TGS gs;
    // A capacity of 60002 holds capacity - 1 bars, that is 60001. One appended value fits; the
    // next one sets ErrorText and is dropped.
    ASSERT_TRUE(gs.SetSeriesCapacity(60002));
    gs.AddSeries("close", values.data(), 60000);
    EXPECT_TRUE(gs.ErrorText.isEmpty());
    ASSERT_EQ(gs.BarCount(), 60000);
    // Once a series exists, the capacity is fixed.
    EXPECT_FALSE(gs.SetSeriesCapacity(80000));  // only before the first series
    gs.AppendValue("close", true, 1);
    EXPECT_TRUE(gs.ErrorText.isEmpty());
    gs.AppendValue("close", true, 2);  // past capacity - 1
    EXPECT_FALSE(gs.ErrorText.isEmpty());
    EXPECT_EQ(gs.BarCount(), 60001);
    ASSERT_TRUE(gs.SetProgram("M:MA(C,3);R:REF(C,59998);"));
    // MA(C,3) at bar 59999 averages 59997, 59998 and 59999, giving 59998. REF(C,59998) at bar
    // 60000 reads bar 2, whose value is 2, while bar 60000 itself holds the appended 1.
    EXPECT_EQ(gs.FindSeries("m")->Values[59999], 59998);
    EXPECT_EQ(gs.FindSeries("r")->Values[60000], 2);
    // An engine made from it shares the bars and gives its own series the same room.
    TGS other(&gs);
    ASSERT_TRUE(other.SetProgram("S:C*2;"));
    EXPECT_EQ(other.FindSeries("s")->Values[60000], 2);
}

}  // namespace
}  // namespace corvane
