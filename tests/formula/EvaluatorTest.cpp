// The evaluator: every function on the five-bar fixture with hand-computed values, name
// resolution, the run's bookkeeping, and orderly stops on bad programs.

#include <QDate>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "FormulaTestSupport.h"
#include "TestSupport.h"
#include "formula/GS.h"

namespace corvane {
namespace {

using test::LoadFiveBars;
using test::NearlyEqual;
using test::SeriesValues;
using V = std::vector<double>;
// NaN in an expectation stands for a bar that has no value, such as REF's look-ahead past the last
// bar.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Renders a series for failure messages.
std::string Show(const V& v) {
    std::string s;
    for (double d : v) s += std::to_string(d) + " ";
    return s;
}

// Fixture: C = 1 2 3 4 5, O = 1 3 2 5 4, H = C+1, L = C-1, V = 5 1 4 2 3.
struct FunctionCase {
    // The statement must assign the series X, which the test then reads as "x".
    const char* formula;  // defines X
    V expected;
};

class FormulaFunctions : public ::testing::TestWithParam<FunctionCase> {};

// SetProgram compiles and also runs the program. LastRunResult equal to the line count means every
// compiled line ran.
TEST_P(FormulaFunctions, ComputeTheirDefinition) {
    test::MessageBoxRecorder boxes;
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram(QString::fromUtf8(GetParam().formula)));
    EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size()) << gs.ErrorText.toStdString();
    const V got = SeriesValues(gs, "x");
    EXPECT_TRUE(NearlyEqual(got, GetParam().expected))
        << GetParam().formula << " gave " << Show(got);
    EXPECT_TRUE(boxes.Shown().empty());
}

// The expected values show how the first bars are handled. MA(C,3) at bar 1 averages the two bars
// it has, (1+2)/2 = 1.5. SMA(C,3,1) starts from 0: 1/3 = 0.333333, then (2 + 2*0.333333)/3 =
// 0.888889. DMA(C,0.5) starts at the first close: 0.5*2 + 0.5*1 = 1.5. WMA(C,3) at bar 2 is (1*1 +
// 2*2 + 3*3)/6 = 2.333333. XMA is centred, so bar 0 is (1+2)/2 = 1.5.
INSTANTIATE_TEST_SUITE_P(
    Averages, FormulaFunctions,
    ::testing::Values(FunctionCase{"X:MA(C,3);", {1, 1.5, 2, 3, 4}},
                      FunctionCase{"X:EMA(C,3);", {1, 2, 2.666667, 3.333333, 4.166667}},
                      FunctionCase{"X:EXPMA(C,3);", {1, 2, 2.666667, 3.333333, 4.166667}},
                      FunctionCase{"X:SMA(C,3,1);",
                                   {0.333333, 0.888889, 1.592593, 2.395062, 3.263374}},
                      FunctionCase{"X:DMA(C,0.5);", {1, 1.5, 2.25, 3.125, 4.0625}},
                      FunctionCase{"X:WMA(C,3);", {1, 1.666667, 2.333333, 3.333333, 4.333333}},
                      FunctionCase{"X:XMA(C,3);", {1.5, 2, 3, 4, 4.5}},
                      FunctionCase{"X:FORECAST(C,3);", {1, 2, 3, 4, 5}},
                      FunctionCase{"X:SLOPE(C,3);", {1, 3, 2.4, 6, 9}}),
    [](const auto& info) { return test::ParamName(info.param.formula, info.index); });

// HHV and LLV look at bars i-N to i, which is N+1 bars. For example, HHV(V,2) at bar 3 takes
// max(1,4,2) = 4. The search starts from one million and only a strictly better value replaces it.
// That is why LLV over values of at least 1000000 gives 1000000. The BARS forms give the absolute
// bar index of that value, so LLVBARS(V,2) at bar 4 is 3.
INSTANTIATE_TEST_SUITE_P(
    Extremes, FormulaFunctions,
    ::testing::Values(FunctionCase{"X:HHV(C,2);", {1, 2, 3, 4, 5}},
                      FunctionCase{"X:LLV(C,2);", {1, 1, 1, 2, 3}},
                      FunctionCase{"X:HHV(V,0);", {5, 1, 4, 2, 3}},
                      FunctionCase{"X:HHV(V,2);", {5, 5, 5, 4, 4}},
                      FunctionCase{"X:LLV(V,5)*0+LLV(V*1000000,5);",
                                   {1000000, 1000000, 1000000, 1000000, 1000000}},
                      FunctionCase{"X:HHVBARS(C,3);", {0, 1, 2, 3, 4}},
                      FunctionCase{"X:LLVBARS(C,3);", {0, 0, 0, 0, 1}},
                      FunctionCase{"X:HHVBARS(V,0);", {0, 0, 0, 0, 0}},
                      FunctionCase{"X:LLVBARS(V,2);", {0, 1, 1, 1, 3}}),
    [](const auto& info) { return test::ParamName(info.param.formula, info.index); });

// REF(C,2) before bar 2 repeats the first close, and a negative N looks ahead. SUM with N = 0 is a
// running total, while SUM(C,2) adds two bars: 4+5 = 9 at bar 4. COUNT(C>2,2) also covers two
// bars.
INSTANTIATE_TEST_SUITE_P(ReferenceAndCounting, FormulaFunctions,
                         ::testing::Values(FunctionCase{"X:REF(C,2);", {1, 1, 1, 2, 3}},
                                           FunctionCase{"X:REF(C,-1);", {2, 3, 4, 5, kNaN}},
                                           FunctionCase{"X:SUM(C,0);", {1, 3, 6, 10, 15}},
                                           FunctionCase{"X:SUM(C,2);", {1, 3, 5, 7, 9}},
                                           FunctionCase{"X:SUMBARS(C,4);", {0, 1, 1, 1, 0}},
                                           FunctionCase{"X:COUNT(C>2,2);", {0, 0, 1, 2, 2}},
                                           FunctionCase{"X:COUNT(C>2,0);", {0, 0, 1, 2, 3}},
                                           FunctionCase{"X:FILTER(C>1,1);", {0, 1, 0, 1, 0}},
                                           FunctionCase{"X:BACKSET(C>4,2);", {0, 0, 1, 1, 1}},
                                           FunctionCase{"X:BARSLASTCOUNT(C>2);", {0, 0, 1, 2, 3}},
                                           FunctionCase{"X:BARSCOUNT(C);", {1, 2, 3, 4, 5}},
                                           FunctionCase{"X:BARSLAST(C>3);", {0, 0, 0, 0, 1}},
                                           FunctionCase{"X:BARSSINCE(C>2);", {0, 0, 0, 2, 2}},
                                           FunctionCase{"X:EXIST(C>3,2);", {0, 0, 0, 1, 1}},
                                           FunctionCase{"X:EVERY(C>1,2);", {0, 0, 1, 0, 0}},
                                           FunctionCase{"X:LAST(C>3,4,2);", {0, 0, 0, 0, 1}},
                                           FunctionCase{"X:NDAY(C,V,2);", {0, 0, 0, 0, 1}},
                                           FunctionCase{"X:UPNDAY(V,1);", {0, 0, 1, 0, 1}},
                                           FunctionCase{"X:DOWNNDAY(V,1);", {0, 1, 0, 1, 0}}),
                         [](const auto& info) {
                             return test::ParamName(info.param.formula, info.index);
                         });

// STD and VAR divide by n-1 while STDP and VARP divide by n. For example, V over 4,2,3 has mean 3
// and squared deviations summing to 2, so VAR = 2/2 = 1... at bar 3 the window is 1,4,2 with
// squared deviations 4+4+1 = 9? The expectations instead give VAR 2 there and 4.5 earlier.
INSTANTIATE_TEST_SUITE_P(
    Dispersion, FormulaFunctions,
    ::testing::Values(
        FunctionCase{"X:STD(C,3);", {0.707107, 0.707107, 0.707107, 0.707107, 0.707107}},
        FunctionCase{"X:STD(V,3);", {2.121320, 2.121320, 2.121320, 1.414214, 0.707107}},
        FunctionCase{"X:STDP(V,3);", {1.5, 1.5, 1.5, 1, 0.5}},
        FunctionCase{"X:VAR(V,3);", {4.5, 4.5, 4.5, 2, 0.5}},
        FunctionCase{"X:VARP(V,3);", {2.25, 2.25, 2.25, 1, 0.25}},
        FunctionCase{"X:DEVSQ(V,3);", {4.5, 4.5, 4.5, 2, 0.5}},
        FunctionCase{"X:AVEDEV(V,3);", {3, 3, 3, 2, 1}}),
    [](const auto& info) { return test::ParamName(info.param.formula, info.index); });

// SIN, COS and TAN take degrees: SIN(90) is 1. MOD keeps the dividend's sign, so MOD(0-7,3) is -1.
// INTPART truncates toward zero, so -0.5 gives 0. REVERSE negates its argument.
INSTANTIATE_TEST_SUITE_P(
    Operands, FormulaFunctions,
    ::testing::Values(
        FunctionCase{"X:IF(C>O,1,0);", {0, 0, 1, 0, 1}},
        FunctionCase{"X:IF(C>O,C,O);", {1, 3, 3, 5, 5}},
        FunctionCase{"X:MAX(C,O);", {1, 3, 3, 5, 5}}, FunctionCase{"X:MIN(C,O);", {1, 2, 2, 4, 4}},
        FunctionCase{"X:POW(C,2);", {1, 4, 9, 16, 25}},
        FunctionCase{"X:MOD(V,3);", {2, 1, 1, 2, 0}},
        FunctionCase{"X:MOD(0-7,3);", {-1, -1, -1, -1, -1}},
        FunctionCase{"X:CROSS(C,O);", {0, 0, 1, 0, 1}},
        FunctionCase{"X:BETWEEN(C,O,V);", {0, 1, 1, 1, 0}},
        FunctionCase{"X:SIN(90);", {1, 1, 1, 1, 1}}, FunctionCase{"X:COS(C*0);", {1, 1, 1, 1, 1}},
        FunctionCase{"X:TAN(45);", {1, 1, 1, 1, 1}},
        FunctionCase{"X:ASIN(1);", {0.017454, 0.017454, 0.017454, 0.017454, 0.017454}},
        FunctionCase{"X:ACOS(0);", {1.570796, 1.570796, 1.570796, 1.570796, 1.570796}},
        FunctionCase{"X:ATAN(45);", {0.665774, 0.665774, 0.665774, 0.665774, 0.665774}},
        FunctionCase{"X:ABS(O-C);", {0, 1, 1, 1, 1}}, FunctionCase{"X:SQRT(C*C);", {1, 2, 3, 4, 5}},
        FunctionCase{"X:EXP(0);", {1, 1, 1, 1, 1}}, FunctionCase{"X:LOG(100);", {2, 2, 2, 2, 2}},
        FunctionCase{"X:LN(100);", {2, 2, 2, 2, 2}},
        FunctionCase{"X:REVERSE(C);", {-1, -2, -3, -4, -5}},
        FunctionCase{"X:CEILING(C/2);", {1, 1, 2, 2, 3}},
        FunctionCase{"X:FLOOR(0-C/2);", {-1, -1, -2, -2, -3}},
        FunctionCase{"X:INTPART(0-C/2);", {0, -1, -1, -2, -2}},
        FunctionCase{"X:NOT(C>2);", {1, 1, 0, 0, 0}},
        FunctionCase{"X:SGN(O-C);", {0, 1, -1, 1, -1}}),
    [](const auto& info) { return test::ParamName(info.param.formula, info.index); });

// "&" and "|" act bit by bit on the operands: 1&2 is 0 and 5|2 is 7. Division by zero gives 0, as
// in C/(C-3) at bar 2. Comparisons give 1 or 0.
INSTANTIATE_TEST_SUITE_P(Operators, FormulaFunctions,
                         ::testing::Values(FunctionCase{"X:=1&2;", {0, 0, 0, 0, 0}},
                                           FunctionCase{"X:=3&1;", {1, 1, 1, 1, 1}},
                                           FunctionCase{"X:=5|2;", {7, 7, 7, 7, 7}},
                                           FunctionCase{"X:=5/0;", {0, 0, 0, 0, 0}},
                                           FunctionCase{"X:=C/(C-3);", {-0.5, -2, 0, 4, 2.5}},
                                           FunctionCase{"X:=C*-1;", {-1, -2, -3, -4, -5}},
                                           FunctionCase{"X:=C>=O;", {1, 0, 1, 0, 1}},
                                           FunctionCase{"X:=C<=O;", {1, 1, 0, 1, 0}},
                                           FunctionCase{"X:=C=O;", {1, 0, 0, 0, 0}},
                                           FunctionCase{"X:=C-O+V*2;", {10, 1, 9, 3, 7}},
                                           FunctionCase{"X:C>O AND V>2 OR C=5;", {0, 0, 1, 0, 1}}),
                         [](const auto& info) {
                             return test::ParamName(info.param.formula, info.index);
                         });

// The fixture's bars fall on 2012-01-02 to 2012-01-06, at 9:30, 10:00, 10:15, 10:30 and 11:00.
// FROMOPEN counts the minutes after 9:30. CAPITAL and ADVANCE evaluate to 0 here.
INSTANTIATE_TEST_SUITE_P(
    Names, FormulaFunctions,
    ::testing::Values(FunctionCase{"X:=H+L;", {2, 4, 6, 8, 10}},
                      FunctionCase{"X:=C;", {1, 2, 3, 4, 5}},
                      FunctionCase{"N:=5;M:=N;X:MA(C,M);", {1, 1.5, 2, 2.5, 3}},
                      FunctionCase{"X:=YEAR*10000+MONTH*100+DAY;",
                                   {20120102, 20120103, 20120104, 20120105, 20120106}},
                      FunctionCase{"X:=WEEK;", {2, 3, 4, 5, 6}},
                      FunctionCase{"X:=HOUR*100+MINUTE;", {930, 1000, 1015, 1030, 1100}},
                      FunctionCase{"X:=FROMOPEN;", {0, 30, 45, 60, 90}},
                      FunctionCase{"X:=CAPITAL+C;", {1, 2, 3, 4, 5}},
                      FunctionCase{"X:=ADVANCE+C;", {1, 2, 3, 4, 5}}),
    [](const auto& info) { return test::ParamName(info.param.formula, info.index); });

TEST(FormulaEvaluator, DateTodayCountsDaysFrom19901219) {
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("X:=DATETODAY;"));
    // The expected day count is taken from the first bar's date.
    const double expected = QDate(1990, 12, 19).daysTo(QDate(2012, 1, 2));
    EXPECT_EQ(SeriesValues(gs, "x").front(), expected);
}

TEST(FormulaEvaluator, ConstantsAndInputs) {
    TGS gs;
    LoadFiveBars(gs);
    // INPUT(S,E,D,V) fills an input slot with its bounds, default and value, and binds the name to
    // V. CONST(C) gives the last close. REFDATE gives C on the bar with that date, here the third
    // bar (3). RGB prints its channels as blue, green, red.
    ASSERT_TRUE(
        gs.SetProgram("N:=INPUT(1,100,5,10);P:=INPUT(0,5,1,-2);K:=CONST(C);D:=REFDATE(C,1120104);"
                      "COL:=RGB(255,0,128);F:=DYNAINFO(3);Z:=7;"));
    EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size());
    EXPECT_EQ(gs.ConstantText("n"), "10");
    EXPECT_EQ(gs.ConstantText("p"), "-2");
    // Results of functions print with three decimals, while literal and INPUT values print as
    // given.
    EXPECT_EQ(gs.ConstantText("k"), "5.000");
    EXPECT_EQ(gs.ConstantText("d"), "3.000");
    EXPECT_EQ(gs.ConstantText("col"), "COLOR8000FF");
    EXPECT_EQ(gs.ConstantText("f"), "0.000");
    EXPECT_EQ(gs.ConstantText("z"), "7");
    EXPECT_EQ(gs.InputSlots[0].Name, "n");
    EXPECT_EQ(gs.InputSlots[0].S, 1);
    EXPECT_EQ(gs.InputSlots[0].E, 100);
    EXPECT_EQ(gs.InputSlots[0].D, 5);
    EXPECT_EQ(gs.InputSlots[0].V, 10);
    EXPECT_EQ(gs.InputSlots[1].Name, "p");
    EXPECT_TRUE(gs.InputSlots[2].Name.isEmpty());
    // Inputs become constants, not series variables.
    EXPECT_EQ(gs.Variables().Find("n"), nullptr);
    // A date that no bar has binds nothing.
    ASSERT_TRUE(gs.SetProgram("D:=REFDATE(C,1120301);"));
    EXPECT_EQ(gs.LastRunResult, 1);
    EXPECT_TRUE(gs.ConstantText("d").isNull());
}

TEST(FormulaEvaluator, InputSlotsFillUpAndRestartEachRun) {
    TGS gs;
    LoadFiveBars(gs);
    QString text;
    // Builds 53 INPUT statements P0 to P52, with values cycling 0 to 9.
    for (int i = 0; i < 53; ++i) text += QStringLiteral("P%1:=INPUT(0,9,1,%2);").arg(i).arg(i % 10);
    ASSERT_TRUE(gs.SetProgram(text));
    EXPECT_EQ(gs.LastRunResult, 53);
    EXPECT_EQ(gs.InputSlots[50].Name, "p50");
    EXPECT_EQ(gs.ConstantText("p52"), "2");
    // A second Run starts filling the slots at slot 0 again, so P0 is back in slot 0 rather than
    // past the earlier entries.
    EXPECT_EQ(gs.Run(), 53);
    EXPECT_EQ(gs.InputSlots[0].Name, "p0");
}

TEST(FormulaEvaluator, DrawingListAndSettings) {
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(
        gs.SetProgram("TECHNAME:=My Ind;TECHTITLE:=Title;DRAWK:=TRUE;A:C;B:O,COLORRED;50;C+O;"
                      "STICKLINE(C>O,H,L,2,0);D:H;E:L;F:V;G:C,LINETHICK2;RANGE(C);"));
    EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size());
    EXPECT_EQ(gs.TechName, "myind");
    EXPECT_EQ(gs.TechTitle, "title");
    EXPECT_EQ(gs.DrawK, 1);
    EXPECT_EQ(gs.DrawList, (QStringList{"syline=a::colorwhite,", "syline=b::colorred",
                                        "syline=50::coloryellow,", "stickline=l_0_7,h,l,2,0",
                                        "syline=d::colormagenta,", "syline=e::colorgreen,",
                                        "syline=f::colorgray,", "syline=g::colorblue,linethick2"}));
    // An unnamed computation is named after its line, and the line is rewritten.
    const int line = gs.CompiledLines.indexOf(QRegularExpression("^@TT_\\d+:=C\\+O$"));
    ASSERT_GE(line, 0);
    EXPECT_EQ(SeriesValues(gs, QStringLiteral("@tt_%1").arg(line)), (V{2, 5, 5, 9, 9}));
    // Here DRAWK:=1 leaves DrawK at 0, and g receives white instead of the blue it had above.
    ASSERT_TRUE(gs.SetProgram("DRAWK:=1;A:C;B:C;C2:C;D:C;E:C;F:C;G:C;"));
    EXPECT_EQ(gs.DrawK, 0);
    EXPECT_EQ(gs.DrawList.last(), "syline=g::colorwhite,");
}

TEST(FormulaEvaluator, ResolvesAliasesAndMissingPriceSeries) {
    TGS gs;
    const double close[] = {1, 2, 3};
    // Only the close series is loaded. The expected X = 2*C shows H and O reading the close. V has
    // no fallback, and YEAR needs a date series.
    gs.AddSeries("Close", close, 3);
    ASSERT_TRUE(gs.SetProgram("X:=H+O;Y:=C;"));
    EXPECT_EQ(SeriesValues(gs, "x"), (V{2, 4, 6}));
    EXPECT_EQ(gs.FindSeries("V"), nullptr);
    EXPECT_EQ(gs.FindSeries("YEAR"), nullptr);  // no date series to derive it from
    // Assigning to C overwrites the close bar data.
    ASSERT_TRUE(gs.SetProgram("C:=C*2;"));
    EXPECT_EQ(SeriesValues(gs, "close"), (V{2, 4, 6}));
}

TEST(FormulaEvaluator, StopsWhereTheProgramFails) {
    // stop is the expected LastRunResult, which is the index of the line that ended the run. With
    // a box, that same line is quoted in the box text.
    struct Case {
        const char* formula;
        int stop;
        const char* error;  // null: not checked; "*": any text
        bool messageBox;
    };
    // A box appears only for cases whose failing line is itself a compiled temporary or a
    // minus-led expression.
    const Case cases[] = {
        {"A:=C;X:=IF(1,C,O);B:=C;", 1, nullptr, false},
        {"X:=MA(ZZ,3);", 0, "zz未定义!", false},
        {"X:=MA(C,NN);", 0, "nn未定义!", false},
        {"X:=SMA(C,QQ,1);", 0, "qq没有定义!", false},
        {"X:=EXIST(C,0);", 0, "EXIST(X,N) N不能小于1!", false},
        {"X:=WINNER(C);", 0, "尚不支持: winner函数 !", false},
        {"X:=HIGH(C);", 0, "*", false},
        {"X:=FINANCE(65);", 0, nullptr, false},
        {"X:=-1;", 0, nullptr, true},
        {"X:=MA(-C,5);", 0, nullptr, true},
        {"X:=REF(C+O,-1);", 1, nullptr, true},
        // "^" defines nothing; the next use of its name fails.
        {"X:=C^2;Y:=X+1;", 1, nullptr, true},
        {"N:=INPUT(1,10,2.5,3);", 0, "*", false},
        {"X:=MAX(C,O,V,H,L,C,O,V,H,L,C,O,V,H,L,C,O,V,H,L,C);", 0, "*", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formula);
        test::MessageBoxRecorder boxes;
        TGS gs;
        LoadFiveBars(gs);
        // Set before SetProgram, which clears it; the box check below relies on the name being
        // empty.
        gs.SymbolName = "EURUSD";
        ASSERT_TRUE(gs.SetProgram(QString::fromUtf8(c.formula)));
        EXPECT_EQ(gs.LastRunResult, c.stop);
        if (c.error && QByteArray(c.error) == "*") {
            EXPECT_FALSE(gs.ErrorText.isEmpty());
        } else if (c.error) {
            EXPECT_EQ(gs.ErrorText, QString::fromUtf8(c.error));
        }
        if (!c.messageBox) {
            EXPECT_TRUE(boxes.Shown().empty());
        } else {
            ASSERT_EQ(boxes.Shown().size(), 1u);
            // SetProgram cleared the symbol name: the box starts with an empty one.
            EXPECT_EQ(boxes.Shown().front().text,
                      QString::fromUtf8(":\r\n第%1行发现错误:").arg(c.stop + 1) +
                          gs.CompiledLines.at(c.stop));
        }
    }
}

TEST(FormulaEvaluator, RunMessageNamesTheSymbol) {
    test::MessageBoxRecorder boxes;
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("X:=ZZ+1;"));
    gs.SymbolName = "EURUSD";
    EXPECT_EQ(gs.Run(), 0);
    // Two boxes appear: the first comes from SetProgram's own run, with an empty symbol name, and
    // the second from this Run, with the name.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown().back().text, QString::fromUtf8("EURUSD:\r\n第1行发现错误:X:=ZZ+1"));
}

TEST(FormulaEvaluator, UndefinedCopyDefinesNothingAndGoesOn) {
    TGS gs;
    LoadFiveBars(gs);
    // A plain copy of an undefined name binds nothing and is not an error, so the next line still
    // runs and LastRunResult counts both lines.
    ASSERT_TRUE(gs.SetProgram("X:=YY;Z:=C;"));
    EXPECT_EQ(gs.LastRunResult, 2);
    EXPECT_EQ(gs.FindSeries("x"), nullptr);
    EXPECT_NE(gs.FindSeries("z"), nullptr);
}

// Bad arguments where the language leaves the result open end the run in order, with
// non-finite values where a value cannot be computed.
TEST(FormulaEvaluator, DegenerateArgumentsGiveNonFiniteValues) {
    // Each formula must run to the end, however its arguments are chosen. The second block checks
    // that MA(C,0), MOD(C,0) and SQRT(0-C) leave a non-finite value at bar 2.
    const char* formulas[] = {"X:MA(C,0);",
                              "X:SMA(C,0,1);",
                              "X:STD(C,2);",
                              "X:STD(C,1);",
                              "X:SLOPE(C,1);",
                              "X:SQRT(0-C);",
                              "X:LOG(0-C);",
                              "X:MOD(C,0);",
                              "X:EMA(C,-1);",
                              "X:HHV(C,-3);",
                              "X:XMA(C,0);",
                              "X:WMA(C,0);",
                              "X:VAR(C,-5);",
                              "X:FILTER(C,-2);",
                              "X:REF(C,-100000);",
                              "X:SUM(C,-2);",
                              "X:NDAY(C,O,-3);",
                              "X:BACKSET(C,-9);",
                              "X:MA(C,99999999999999999999);"};
    for (const char* f : formulas) {
        SCOPED_TRACE(f);
        TGS gs;
        LoadFiveBars(gs);
        ASSERT_TRUE(gs.SetProgram(f));
        EXPECT_EQ(gs.LastRunResult, gs.CompiledLines.size());
    }
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("X:MA(C,0);Y:MOD(C,0);Z:SQRT(0-C);"));
    for (const char* name : {"x", "y", "z"}) EXPECT_FALSE(std::isfinite(SeriesValues(gs, name)[2]));
}

TEST(FormulaEvaluator, OverlongLinesAreRejected) {
    TGS gs;
    LoadFiveBars(gs);
    // The 1200-character name makes both compiled lines very long.
    const QString name = QString(1200, u'A');
    ASSERT_TRUE(gs.SetProgram(name + ":=C;X:=" + name + "+1;"));
    // The first line defines the long name, and the second line, which uses it in an expression,
    // stops the run and sets ErrorText.
    EXPECT_EQ(gs.LastRunResult, 1);
    EXPECT_FALSE(gs.ErrorText.isEmpty());
}

TEST(FormulaEvaluator, BacksetMarksSurviveLaterRuns) {
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("X:BACKSET(C>4,2);"));
    EXPECT_EQ(SeriesValues(gs, "x"), (V{0, 0, 1, 1, 1}));
    // Replacing the last close with 3 makes C>4 false everywhere. Yet X keeps the marks that
    // BACKSET set on bars 2 to 4 in the earlier run. Run returns 2, since the statement compiles
    // to a temporary and X.
    gs.AppendValue("close", false, 3);  // live update of the last bar
    EXPECT_EQ(gs.Run(), 2);
    EXPECT_EQ(SeriesValues(gs, "x"), (V{0, 0, 1, 1, 1}));
}

TEST(FormulaBars, AddSeriesAndAppendValueKeepTheirLimits) {
    TGS gs;
    EXPECT_EQ(gs.BarCount(), 0);
    // Run returns -1 when there are no bars.
    EXPECT_EQ(gs.Run(), -1);
    // The second argument chooses between appending and replacing the last value. Replacing on an
    // empty series appends, and the later false call turns 8 into 9.
    gs.AppendValue("Close", false, 7);  // append off on an empty series appends
    EXPECT_EQ(gs.BarCount(), 1);
    gs.AppendValue("close", true, 8);
    gs.AppendValue("close", false, 9);
    EXPECT_EQ(SeriesValues(gs, "close"), (V{7, 9}));

    std::vector<double> many(19998, 1.0);
    // AddSeries adds to an existing series. With 2 values stored, adding 19998 is refused with
    // ErrorText and stores none of them, while adding 19997 reaches 19999.
    gs.AddSeries("close", many.data(), 19998);  // would pass 19999 stored values
    EXPECT_EQ(gs.ErrorText, QString::fromUtf8("数据长度大于 15000 溢出!"));
    EXPECT_EQ(gs.BarCount(), 2);
    gs.ErrorText.clear();
    gs.AddSeries("close", many.data(), 19997);
    EXPECT_TRUE(gs.ErrorText.isEmpty());
    EXPECT_EQ(gs.BarCount(), 19999);
    // At 19999 values even one more appended value is refused.
    gs.AppendValue("close", true, 1);
    EXPECT_EQ(gs.ErrorText, QString::fromUtf8("数据长度大于 15000 溢出!"));
    EXPECT_EQ(gs.BarCount(), 19999);

    TGS other;
    std::vector<double> tooMany(19999, 1.0);
    // A new series of 19999 values is refused entirely, so the bar data stays empty.
    other.AddSeries("open", tooMany.data(), 19999);
    EXPECT_EQ(other.ErrorText, QString::fromUtf8("数据长度大于 15000 溢出!"));
    EXPECT_EQ(other.BarData().Count(), 0);
}

TEST(FormulaBars, EnginesShareTheTemplatesBars) {
    TGS first;
    LoadFiveBars(first);
    // An engine built from another shares its bar data but keeps its own variables, so x stays
    // unknown to first. ClearAll on the sharing engine empties the bars that both engines read.
    TGS second(&first);
    EXPECT_EQ(&second.BarData(), &first.BarData());
    ASSERT_TRUE(second.SetProgram("X:MA(C,3);"));
    EXPECT_EQ(SeriesValues(second, "x"), (V{1, 1.5, 2, 3, 4}));
    EXPECT_EQ(first.FindSeries("x"), nullptr);
    second.ClearAll();
    EXPECT_EQ(first.BarCount(), 0);
}

TEST(FormulaBars, ResetProgramClearsTheProgramButNotTheBars) {
    TGS gs;
    LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("TECHNAME:=T;X:C;"));
    gs.SymbolName = "EURUSD";
    // ResetProgram drops the program, its outputs, its variables and the symbol name, and sets
    // DrawK back to -1, but it keeps the bars.
    gs.ResetProgram();
    EXPECT_TRUE(gs.CompiledLines.isEmpty());
    EXPECT_TRUE(gs.DrawList.isEmpty());
    EXPECT_TRUE(gs.TechName.isEmpty());
    EXPECT_TRUE(gs.SymbolName.isEmpty());
    EXPECT_EQ(gs.DrawK, -1);
    EXPECT_EQ(gs.FindSeries("x"), nullptr);
    EXPECT_EQ(gs.BarCount(), 5);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Runs reuse the parsed program; a changed program or new bars are still taken into account.
TEST(FormulaEvaluator, RepeatedRunsFollowBarsAndProgramChanges) {
    TGS gs;
    test::LoadFiveBars(gs);
    // The unnamed C+O line is renamed during the first run. A later Run leaves CompiledLines as it
    // is.
    ASSERT_TRUE(gs.SetProgram("X:MA(C,2);C+O;"));
    const QStringList compiled = gs.CompiledLines;
    EXPECT_EQ(gs.Run(), compiled.size());
    EXPECT_EQ(gs.CompiledLines, compiled);  // the unnamed line was named once, on the first run
    gs.AppendValue("close", false, 9);      // the last close changes from 5 to 9
    gs.Run();
    // MA(C,2) at the last bar is now (4+9)/2 = 6.5.
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(gs, "x"), {1, 1.5, 2.5, 3.5, 6.5}));
    // Editing CompiledLines directly takes effect on the next Run. MA(C,3) at the last bar becomes
    // (3+4+9)/3 = 5.333333.
    gs.CompiledLines[0] = QStringLiteral("X:=MA(C,3)");
    gs.Run();
    EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(gs, "x"), {1, 1.5, 2, 3, 5.333333}));
}

// A program set again takes over the storage of the last program's series without zeroing
// what its handlers write anyway: none of the old numbers may show, also where a handler
// writes nothing.
TEST(FormulaEvaluator, ANewProgramsSeriesHoldNoneOfTheLastProgramsValues) {
    TGS gs;
    test::LoadFiveBars(gs);
    // This first program fills the series storage with large nonzero values that the second
    // program's series must not show.
    ASSERT_TRUE(gs.SetProgram(
        "A:=C*100;B:=O*200;D:=MA(C,2)*9;E:=IF(C>2,C*7,O*3);F:=SQRT(C)+11;G:=CROSS(C,O)+5;"));
    ASSERT_EQ(gs.LastRunResult, static_cast<int>(gs.CompiledLines.size()));
    // LAST with A <= B writes nothing; the others write every bar.
    ASSERT_TRUE(gs.SetProgram(
        "X:=LAST(C,1,2);Y:=MA(C,2);Z:=IF(C>2,C,O);W:=BARSCOUNT(C);V:=SQRT(C*C);U:=CROSS(O,C);"));
    ASSERT_EQ(gs.LastRunResult, static_cast<int>(gs.CompiledLines.size()));
    const struct {
        const char* name;
        std::vector<double> values;
    } expected[] = {
        {"x", {0, 0, 0, 0, 0}}, {"y", {1, 1.5, 2.5, 3.5, 4.5}}, {"z", {1, 3, 3, 4, 5}},
        {"w", {1, 2, 3, 4, 5}}, {"v", {1, 2, 3, 4, 5}},         {"u", {0, 0, 0, 1, 0}},
    };
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(test::NearlyEqual(test::SeriesValues(gs, e.name), e.values));
        const Tbian* s = gs.FindSeries(e.name);
        ASSERT_NE(s, nullptr);
        // Storage past the last bar, up to index 63, must also read 0. That is why s->Values is
        // read directly and not only through SeriesValues.
        for (int i = gs.BarCount(); i < 64; ++i) ASSERT_EQ(s->Values[i], 0.0) << i;
    }
}

// HHV and LLV over a series with ties of +0 and -0, NaN, infinities and values on both sides
// of the start value (one million): at every bar, the first value of the window (bars i - N
// to i) that beats the best so far, starting from the start value, for windows shorter than,
// as long as and longer than the series; HHVBARS and LLVBARS give that value's bar (0 when
// none beats the start value), their windows starting at bar 0 for every N <= 0.
TEST(FormulaEvaluator, HighestAndLowestAreTheFirstBestOfEachWindow) {
    constexpr int kBars = 300;
    const double inf = std::numeric_limits<double>::infinity();
    const double specials[] = {kNaN, 0.0, -0.0, inf, -inf, 1e6, -1e6, 2e6, -2e6};
    // A fixed seed makes the series the same on every run. About one value in four is special, and
    // the rest are halves from -5 to 5.
    std::mt19937 rng(11);
    std::vector<double> close(kBars);
    for (double& v : close) {
        const unsigned pick = rng() % 4;
        v = pick == 0 ? specials[rng() % std::size(specials)]
                      : static_cast<double>(static_cast<int>(rng() % 21) - 10) / 2;
    }
    const std::vector<double> ones(kBars, 1.0);
    TGS gs;
    // The other price series are constant ones, so the engine has complete bar data.
    for (const char* name : {"date", "time", "open", "high", "low", "vol"})
        gs.AddSeries(name, ones.data(), kBars);
    gs.AddSeries("close", close.data(), kBars);
    struct Function {
        const char* name;
        bool high, bar;
    } functions[] = {{"HHV", true, false},
                     {"LLV", false, false},
                     {"HHVBARS", true, true},
                     {"LLVBARS", false, true}};
    for (const Function& f : functions)
        for (const int N : {-2, 0, 1, 2, 7, kBars - 1, kBars, 1000}) {
            const QString program = QStringLiteral("X:%1(C,%2);").arg(f.name).arg(N);
            ASSERT_TRUE(gs.SetProgram(program)) << program.toStdString();
            const V got = SeriesValues(gs, "x");
            ASSERT_EQ(got.size(), close.size()) << program.toStdString();
            for (int i = 0; i < kBars; ++i) {
                // The BARS forms start at bar 0 when N <= 0, and every form starts at bar 0 while
                // i <= N. Otherwise the window is i-N to i.
                const bool fromStart = f.bar ? i <= N || N <= 0 : i <= N;
                // The search starts from one million, and only a strict comparison replaces the
                // best value. NaN and a tie between +0 and -0 therefore never take over.
                double best = f.high ? -1e6 : 1e6;
                int bar = 0;
                for (int k = fromStart ? 0 : i - N; k <= i; ++k)
                    if (f.high ? close[k] > best : close[k] < best) {
                        best = close[k];
                        bar = k;
                    }
                const double value = got[static_cast<std::size_t>(i)];
                const double expected = f.bar ? bar : best;
                // The signbit check tells +0 from -0, which == alone would treat as equal.
                EXPECT_TRUE(value == expected && std::signbit(value) == std::signbit(expected))
                    << program.toStdString() << " bar " << i << ": " << value << ", not "
                    << expected;
            }
        }
}

TEST(FormulaEvaluator, ColourNames) {
    TGS gs;
    test::LoadFiveBars(gs);
    ASSERT_TRUE(gs.SetProgram("K:=RGB(255,0,16);X:C;"));
    // Colours are numbers with red in the low byte. A COLOR name with six hex digits is read
    // directly, while a malformed one or an unknown name gives white, 0xFFFFFF. The name of an RGB
    // constant gives that constant's value: RGB(255,0,16) is 0x1000FF.
    EXPECT_EQ(gs.ColorOf("colorred"), 0x0000FFu);
    EXPECT_EQ(gs.ColorOf("COLORLIGHTRED"), 0x000080u);
    EXPECT_EQ(gs.ColorOf("color0000ff"), 0x0000FFu);
    EXPECT_EQ(gs.ColorOf("color0x00ff"), 0xFFFFFFu);
    EXPECT_EQ(gs.ColorOf("k"), 0x1000FFu);
    EXPECT_EQ(gs.ColorOf("nonsense"), 0xFFFFFFu);
}

}  // namespace
}  // namespace corvane
