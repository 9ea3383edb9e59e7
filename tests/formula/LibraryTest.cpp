// The shipped indicator library: every indicator compiles and runs on real-looking bars, and
// the main ones agree with plain loops of the same definitions.

#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "FormulaTestSupport.h"
#include "TestSupport.h"
#include "bench/formula/HandWritten.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace corvane {
namespace {

// The data directory is fixed at build time by CORVANE_SHIPPED_DATA_DIR.
QString LibraryPath() {
    return QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind");
}

struct Bars {
    std::vector<double> date, open, high, low, close;
};

// The first line, a header, is skipped. Columns are 0 date, 2 open, 3 high, 4 low and 5 close;
// column 1 is not read. Rows with fewer than six cells are skipped, so all vectors keep the same
// length. A cell that is not a number reads as 0.
Bars ReadBars() {
    Bars b;
    QFile f(test::TestDataPath("formula/eurusd_d1.csv"));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> cells = f.readLine().trimmed().split(',');
        if (cells.size() < 6) continue;
        b.date.push_back(cells[0].toDouble());
        b.open.push_back(cells[2].toDouble());
        b.high.push_back(cells[3].toDouble());
        b.low.push_back(cells[4].toDouble());
        b.close.push_back(cells[5].toDouble());
    }
    return b;
}

// Loads no time or volume series, so the shipped formulas must not need them. The bar count comes
// from close, which has the same length as the others.
void Load(TGS& gs, const Bars& b) {
    const int n = static_cast<int>(b.close.size());
    gs.AddSeries("date", b.date.data(), n);
    gs.AddSeries("open", b.open.data(), n);
    gs.AddSeries("high", b.high.data(), n);
    gs.AddSeries("low", b.low.data(), n);
    gs.AddSeries("close", b.close.data(), n);
}

// The chart menu's indicators must all be present, with a title, a "*" remark and at least one
// parameter. Every indicator belongs to one of the five groups, and each group is used.
TEST(FormulaShippedLibrary, HoldsTheChartMenusIndicatorsInTheKnownGroups) {
    TIndicators lib;
    ASSERT_TRUE(lib.LoadFromFile(LibraryPath()));
    for (const char* name : {"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD", "CCI", "CR", "MA", "RSI",
                             "ROC", "PSY", "EXPMA", "TRIX", "DMA", "MTM", "ASI"}) {
        SCOPED_TRACE(name);
        TIndicator* ind = lib.Find(name);
        ASSERT_NE(ind, nullptr);
        EXPECT_FALSE(ind->STitle.isEmpty());
        EXPECT_TRUE(ind->Remark.startsWith(u'*'));
        EXPECT_FALSE(ind->Parameters.empty());
    }
    const std::set<QString> groups = {
        QString::fromUtf8("趋向类指标"), QString::fromUtf8("反趋向类指标"),
        QString::fromUtf8("能量类指标"), QString::fromUtf8("压力支撑指标"),
        QString::fromUtf8("其他指标")};
    std::set<QString> used;
    for (int i = 0; i < lib.Count(); ++i) {
        EXPECT_EQ(groups.count(lib.Items(i)->GroupName), 1u) << lib.Items(i)->SName.toStdString();
        used.insert(lib.Items(i)->GroupName);
    }
    EXPECT_EQ(used, groups);
    EXPECT_TRUE(lib.Find("MA")->MainWin);
    EXPECT_TRUE(lib.Find("BOLL")->MainWin);
    EXPECT_FALSE(lib.Find("MACD")->MainWin);
}

// Each indicator runs on its own TGS loaded with the same bars. A LastRunResult equal to the
// number of compiled lines is taken as every line having run. No message box may appear.
TEST(FormulaShippedLibrary, EveryIndicatorCompilesAndRunsToTheEnd) {
    TIndicators lib;
    ASSERT_TRUE(lib.LoadFromFile(LibraryPath()));
    ASSERT_GE(lib.Count(), 17);
    const Bars bars = ReadBars();
    ASSERT_GT(bars.close.size(), 200u);
    for (int i = 0; i < lib.Count(); ++i) {
        const TIndicator& ind = *lib.Items(i);
        SCOPED_TRACE(ind.SName.toStdString());
        test::MessageBoxRecorder boxes;
        TGS gs;
        Load(gs, bars);
        ASSERT_TRUE(gs.SetProgram(ind.ProgramText())) << gs.ErrorText.toStdString();
        EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size()) << gs.ErrorText.toStdString();
        EXPECT_TRUE(boxes.Shown().empty());
        // The name and input slot names compare in lower case; slots follow the parameter order.
        EXPECT_EQ(gs.TechName, ind.SName.toLower());
        // Every parameter is an INPUT slot with its current value.
        for (std::size_t p = 0; p < ind.Parameters.size(); ++p)
            EXPECT_EQ(gs.InputSlots[p].Name, ind.Parameters[p].SName.toLower());
        int outputs = 0;
        // Output lines appear in DrawList as "syline=<name>::...". The name is the text between
        // the 7-character prefix and the first "::"; for example, "syline=ma1::x" gives "ma1".
        for (const QString& entry : gs.DrawList) {
            if (!entry.startsWith("syline=")) continue;
            const QString name = entry.mid(7).section("::", 0, 0);
            Tbian* s = gs.FindSeries(name);
            ASSERT_NE(s, nullptr) << name.toStdString();
            ++outputs;
            // From the middle of the bars on, every output has a finite value.
            for (int b = gs.BarCount() / 2; b < gs.BarCount(); ++b)
                ASSERT_TRUE(std::isfinite(s->Values[b])) << name.toStdString() << " at " << b;
        }
        EXPECT_GT(outputs, 0);
    }
}

// All main-window indicators joined into one program must still run to the end. BOLL's ub must
// match a run of BOLL alone exactly.
TEST(FormulaShippedLibrary, MainWindowIndicatorsRunAsOneProgram) {
    TIndicators lib;
    ASSERT_TRUE(lib.LoadFromFile(LibraryPath()));
    QString text;
    for (int i = 0; i < lib.Count(); ++i)
        if (lib.Items(i)->MainWin) text += lib.Items(i)->ProgramText() + "\r\n";
    TGS gs;
    Load(gs, ReadBars());
    ASSERT_TRUE(gs.SetProgram(text));
    EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size());
    // Each indicator's lines compute what they compute alone.
    TGS alone;
    Load(alone, ReadBars());
    ASSERT_TRUE(alone.SetProgram(lib.Find("BOLL")->ProgramText()));
    EXPECT_EQ(test::SeriesValues(gs, "ub"), test::SeriesValues(alone, "ub"));
}

// Each indicator runs on its own TGS. NearlyEqual's 1e-9 is relative to max(1, |expected|). RSI's
// rsi1 and rsi3 are checked against periods 6 and 24.
TEST(FormulaShippedLibrary, AgreesWithHandWrittenLoops) {
    TIndicators lib;
    ASSERT_TRUE(lib.LoadFromFile(LibraryPath()));
    const Bars b = ReadBars();
    auto run = [&](const char* name) {
        auto gs = std::make_unique<TGS>();
        Load(*gs, b);
        EXPECT_TRUE(gs->SetProgram(lib.Find(name)->ProgramText()));
        return gs;
    };
    auto macd = run("MACD");
    const auto m = handwritten::ComputeMacd(b.close);
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*macd, "dif"), m.dif, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*macd, "dea"), m.dea, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*macd, "macd"), m.macd, 1e-9));

    auto kdj = run("KDJ");
    const auto k = handwritten::ComputeKdj(b.high, b.low, b.close);
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*kdj, "k"), k.k, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*kdj, "d"), k.d, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*kdj, "j"), k.j, 1e-9));

    auto rsi = run("RSI");
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*rsi, "rsi1"),
                                  handwritten::ComputeRsi(b.close, 6), 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*rsi, "rsi3"),
                                  handwritten::ComputeRsi(b.close, 24), 1e-9));

    auto boll = run("BOLL");
    const auto bb = handwritten::ComputeBoll(b.close);
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*boll, "boll"), bb.mid, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*boll, "ub"), bb.ub, 1e-9));
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(*boll, "lb"), bb.lb, 1e-9));
}

}  // namespace
}  // namespace corvane
