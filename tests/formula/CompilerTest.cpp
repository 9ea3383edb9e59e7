// The compiler: statements to single-operation lines, by text.

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formula/GS.h"

namespace corvane {
namespace {

// Splits the text at '\n' and hands the pieces to Compile, which appends its output lines to out.
// The lines come back even when Compile fails, so a test can inspect what was emitted before the
// failure. ok is optional and, when given, receives Compile's result.
QStringList CompileText(TGS& gs, const QString& text, bool* ok = nullptr) {
    QStringList out;
    const bool result = gs.Compile(text.split(u'\n'), out);
    if (ok) *ok = result;
    return out;
}

// One statement text and the exact compiled lines it must yield, in order.
struct CompileCase {
    const char* source;
    QStringList expected;
};

class FormulaCompileLines : public ::testing::TestWithParam<CompileCase> {};

// The recorder is created before the engine, so it catches any box shown while compiling. A
// passing case needs success, identical lines and no box at all; on failure, ErrorText is printed
// to explain it.
TEST_P(FormulaCompileLines, ProduceTheExpectedLines) {
    test::MessageBoxRecorder boxes;
    TGS gs;
    bool ok = false;
    const QStringList lines = CompileText(gs, QString::fromUtf8(GetParam().source), &ok);
    EXPECT_TRUE(ok) << gs.ErrorText.toStdString();
    EXPECT_EQ(lines, GetParam().expected);
    EXPECT_TRUE(boxes.Shown().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Statements, FormulaCompileLines,
    ::testing::Values(
        CompileCase{"MA5:MA(C,5);", {"MA5:MA(C,5)"}},
        CompileCase{"X:MA(C,5)+1;", {"@_0_0:=MA(C,5)", "X:@_0_0+1"}},
        CompileCase{"A:=C+O*H-L;", {"@_0_0:=O*H", "@_0_1:=C+@_0_0", "A:=@_0_1-L"}},
        // "|" binds tighter than "&": (C>O)&((H>L)|(V>0)).
        CompileCase{
            "B:C>O&H>L|V>0;",
            {"@_0_0:=C>O", "@_0_1:=H>L", "@_0_2:=V>0", "@_0_3:=@_0_1|@_0_2", "B:@_0_0&@_0_3"}},
        CompileCase{"X:=A*B*C;", {"@_0_0:=A*B", "X:=@_0_0*C"}},
        CompileCase{"X:=A-B+C-D;", {"@_0_0:=A-B", "@_0_1:=@_0_0+C", "X:=@_0_1-D"}},
        CompileCase{"X:=A<B=C>D;", {"@_0_0:=A<B", "@_0_1:=C>D", "X:=@_0_0=@_0_1"}},
        // "<=" is reduced before ">=".
        CompileCase{"X:=A>=B|C<=D;", {"@_0_0:=C<=D", "@_0_1:=A>=B", "X:=@_0_1|@_0_0"}},
        // A second identical call reuses the first temporary.
        CompileCase{"X:MA(C,5)+1;Y:MA(C,5)*2;", {"@_0_0:=MA(C,5)", "X:@_0_0+1", "Y:@_0_0*2"}},
        // Reuse matches by substring: C>O finds the line of C>OPEN.
        CompileCase{"A:=1;B:=2;\nX:=IF(C>OPEN,1,0);\nY:=IF(C>O,1,0);",
                    {"A:=1", "B:=2", "@_1_2:=C>OPEN", "X:=IF(@_1_2,1,0)", "Y:=IF(@_1_2,1,0)"}},
        // The minus sign.
        CompileCase{"X:=-1;", {"X:=-1"}}, CompileCase{"X:=C*-1;", {"X:=C*-1"}},
        CompileCase{"REF(C,-1);", {"REF(C,-1)"}},
        CompileCase{"MA(-C,5);", {"L_0_0:=-C", "MA(L_0_0,5)"}},
        CompileCase{"X:REF(C+O,-1);", {"@_0_0:=C+O", "@_0_1:=-1", "X:REF(@_0_0,@_0_1)"}},
        // Nested calls and groups.
        CompileCase{"X:=EMA(EMA(C,N),N);", {"@_0_0:=EMA(C,N)", "X:=EMA(@_0_0,N)"}},
        CompileCase{"X:(C-O)/(H-L);", {"@_0_0:=C-O", "@_0_1:=H-L", "X:@_0_0/@_0_1"}},
        CompileCase{"X:=(C+O);", {"X:=C+O"}},
        CompileCase{"IF(C=O,1,0);", {"L_0_0:=C=O", "IF(L_0_0,1,0)"}},
        CompileCase{"MAX(C-O,1)+2;", {"L_0_0:=C-O", "L_0_1:=MAX(L_0_0,1)", "L_0_1+2"}},
        // A temporary inside a longer expression takes the name of its parent; it is not
        // reused once reassigned.
        CompileCase{"X:=(C+O*H)-1;Y:=(O*H)-2;",
                    {"@_0_0:=O*H", "@_0_0:=C+@_0_0", "X:=@_0_0-1", "@_0_3:=O*H", "Y:=@_0_3-2"}},
        // Statements, comments, settings.
        CompileCase{"A:=1;;B:=2", {"A:=1"}}, CompileCase{"A:=1;B:=2;", {"A:=1", "B:=2"}},
        CompileCase{"* a comment\n  # another\n\nA:=1;", {"A:=1"}},
        CompileCase{"{a note};A:=1", {"{ANOTE}", "A:=1"}},
        CompileCase{"TECHNAME:=My Ind;", {"TECHNAME:=MYIND"}}, CompileCase{"a = b;", {"A=B"}},
        // Attributes follow the last ")".
        CompileCase{"M:MA(C,5),COLORRED,LINETHICK2;", {"M:MA(C,5),COLORRED,LINETHICK2"}},
        CompileCase{"X:C+O*H,COLORRED;", {"@_0_0:=O*H", "X:C+@_0_0,COLORRED"}},
        CompileCase{"X:C,COLOR0000FF;", {"X:C,COLOR0000FF"}},
        // AND and OR.
        CompileCase{"X:C>O and H>L;", {"@_0_0:=C>O", "@_0_1:=H>L", "X:@_0_0&@_0_1"}},
        CompileCase{"X:(C>O)OR(H>L);", {"@_0_0:=C>O", "@_0_1:=H>L", "X:@_0_0|@_0_1"}},
        // Quoted text keeps its case, spaces and separators.
        CompileCase{"DRAWTEXT(C>O,L,'Up; a+b');", {"L_0_0:=C>O", "DRAWTEXT(L_0_0,L,'Up; a+b')"}}),
    [](const auto& info) { return test::ParamName(info.param.source, info.index); });

// messageBox tells whether exactly one box must appear, carrying the same text as ErrorText.
struct ErrorCase {
    const char* source;
    const char* error;
    bool messageBox;
};

class FormulaCompileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(FormulaCompileErrors, FailWithTheirText) {
    test::MessageBoxRecorder boxes;
    TGS gs;
    bool ok = true;
    CompileText(gs, QString::fromUtf8(GetParam().source), &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(gs.ErrorText, QString::fromUtf8(GetParam().error));
    // ASSERT rather than EXPECT, so front() is never read from an empty list.
    ASSERT_EQ(boxes.Shown().size(), GetParam().messageBox ? 1u : 0u);
    if (GetParam().messageBox) {
        EXPECT_EQ(boxes.Shown().front().text, gs.ErrorText);
    }
}

// Bracket and operator errors report the 1-based text line and show no box. An unsupported
// function name shows one box. In the last case the space is dropped and "AND" stays part of the
// name, so the reported name is "OAND".
INSTANTIATE_TEST_SUITE_P(
    Statements, FormulaCompileErrors,
    ::testing::Values(ErrorCase{"X:=MA(C,5;", "第 1 行:括号不配匹", false},
                      ErrorCase{"A:=1;\nX:=C);", "第 2 行:括号不配匹", false},
                      ErrorCase{"X:=)C(;", "第 1 行:括号不配匹", false},
                      ErrorCase{"X:=A+B+;", "第 1 行:运算符不配匹!", false},
                      ErrorCase{"FOO(C);", "第1行 函数:FOO 尚不支持!", true},
                      ErrorCase{"A:=1;\nX:FOO(C)+1;", "第2行 函数:FOO 尚不支持!", true},
                      // AND directly before "(" is not rewritten.
                      ErrorCase{"X:C>O AND(H>L);", "第1行 函数:OAND 尚不支持!", true}),
    [](const auto& info) { return test::ParamName(info.param.source, info.index); });

// HIGH is listed in the function table (see the Funclist test), so the compiler accepts it
// unchanged. Whether it can run is settled only by the evaluator.
TEST(FormulaCompiler, NamesWithoutHandlerPassCompilation) {
    TGS gs;
    bool ok = false;
    EXPECT_EQ(CompileText(gs, "X:HIGH(C);", &ok), QStringList{"X:HIGH(C)"});
    EXPECT_TRUE(ok);
}

// Compilation stops at the first failure. The output ends with "B:=C+", and nothing from the third
// text line appears, while ok is false.
TEST(FormulaCompiler, FirstFailureKeepsTheLinesEmittedBefore) {
    TGS gs;
    bool ok = true;
    const QStringList lines = CompileText(gs, "A:=1;\nB:=C+;\nX:=MA(C;", &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(lines, (QStringList{"A:=1", "B:=C+"}));
}

TEST(FormulaCompiler, CountOperatorsAndPieces) {
    // A two-character comparison counts as one operator.
    EXPECT_EQ(TGS::CountOperators("C>=O"), 1);
    // A leading minus counts as an operator, but a minus right after "(" or "," does not. In
    // "A*-1" both "*" and "-" count.
    EXPECT_EQ(TGS::CountOperators("-C"), 1);
    EXPECT_EQ(TGS::CountOperators("REF(C,-1)"), 0);
    EXPECT_EQ(TGS::CountOperators("MA(-C,5)"), 0);
    EXPECT_EQ(TGS::CountOperators("A*-1"), 2);
    // Operators inside quotes are skipped.
    EXPECT_EQ(TGS::CountOperators("'a+b'+C"), 1);

    // Pieces are numbered from 1, and an index past the last piece gives an empty string.
    EXPECT_EQ(TGS::GetPiece("a,b,c", ",", 1), "a");
    EXPECT_EQ(TGS::GetPiece("a,b,c", ",", 3), "c");
    EXPECT_EQ(TGS::GetPiece("a,b,c", ",", 4), "");
    // A separator inside quotes does not split, and a separator may be longer than one character.
    EXPECT_EQ(TGS::GetPiece("x,'p,q',y", ",", 2), "'p,q'");
    EXPECT_EQ(TGS::GetPiece("x,'p,q',y", ",", 3), "y");
    EXPECT_EQ(TGS::GetPiece("a<=b", "<=", 2), "b");

    // FindTemporary returns the name on the left of ":=" for the first line whose right side
    // contains the text as a substring. That is how "C>O" matches "C>OPEN". It gives an empty
    // string when no line matches.
    const QStringList out{"@_0_0:=C>OPEN", "X:=MA(C,5)"};
    EXPECT_EQ(TGS::FindTemporary("C>O", out), "@_0_0");
    EXPECT_EQ(TGS::FindTemporary("MA(C,5)", out), "X");
    EXPECT_EQ(TGS::FindTemporary("MA(C,6)", out), "");
}

// Names are listed in lower case in registration order. Contains ignores case. FindFunction finds
// "Ma" but gives null for "high", which is listed without a handler.
TEST(FormulaFunclist, RegistersInOrderAndRejectsDuplicates) {
    TGS gs;
    QStringList names;
    gs.Funclist.GetNames(names);
    ASSERT_GE(names.size(), 100);
    EXPECT_EQ(names.first(), "drawk");
    EXPECT_EQ(names.at(3), "indexa");
    EXPECT_EQ(names.last(), "trough");
    EXPECT_TRUE(gs.Funclist.Contains("HIGH"));
    EXPECT_EQ(gs.Funclist.FindFunction("high"), nullptr);
    EXPECT_NE(gs.Funclist.FindFunction("Ma"), nullptr);
    EXPECT_EQ(gs.Funclist.FindFunction(""), nullptr);

    test::MessageBoxRecorder boxes;
    // A duplicate name shows one box naming it in lower case and leaves the existing entry's
    // handler in place.
    gs.Funclist.AddFunction("MA", nullptr, &gs);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().text, QString::fromUtf8("函数表已存在:ma"));
    EXPECT_NE(gs.Funclist.FindFunction("ma"), nullptr);

    // The table keeps at most 396 names; later ones are ignored silently.
    TFunclist list;
    // Adding f0 to f399 keeps the first kMaxNames and drops the rest without any box; the box
    // count stays at the one from the duplicate.
    for (int i = 0; i < 400; ++i) list.AddFunction(QStringLiteral("f%1").arg(i), nullptr, &gs);
    EXPECT_EQ(list.Count(), TFunclist::kMaxNames);
    EXPECT_FALSE(list.Contains("f396"));
    EXPECT_EQ(boxes.Shown().size(), 1u);
}

TEST(FormulaSetProgram, EmptyTextAndFailuresKeepThePreviousProgram) {
    test::MessageBoxRecorder boxes;
    TGS gs;
    // Empty text fails before compiling, and its ErrorText is also shown in a box.
    EXPECT_FALSE(gs.SetProgram(""));
    EXPECT_EQ(gs.ErrorText, QString::fromUtf8("程序长度不能为空!"));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().text, gs.ErrorText);

    // SourceText keeps the text exactly as given, including "\r\n", while CompiledLines holds no
    // '\r'.
    EXPECT_TRUE(gs.SetProgram("X:MA(C,5)+1;\r\nY:=2;"));
    const QStringList program = gs.CompiledLines;
    EXPECT_EQ(program, (QStringList{"@_0_0:=MA(C,5)", "X:@_0_0+1", "Y:=2"}));
    EXPECT_EQ(gs.SourceText, "X:MA(C,5)+1;\r\nY:=2;");

    // A failed compile leaves the previous CompiledLines in place.
    EXPECT_FALSE(gs.SetProgram("X:=MA(C,5;"));
    EXPECT_EQ(gs.CompiledLines, program);
    // A text of comments compiles to nothing and changes nothing.
    EXPECT_TRUE(gs.SetProgram("* nothing"));
    EXPECT_EQ(gs.CompiledLines, program);
}

}  // namespace
}  // namespace corvane
