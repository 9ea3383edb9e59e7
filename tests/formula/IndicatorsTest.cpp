// The indicator library: definitions to formula text and back, and the XML file.

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "formula/Indicators.h"

namespace corvane {
namespace {

TIndicator SampleMa() {
    TIndicator ind;
    ind.SName = "MA";
    ind.STitle = QString::fromUtf8("均线");
    ind.GroupName = QString::fromUtf8("常用指标");
    ind.MainWin = true;
    TIndPara n;
    n.SName = n.STitle = "N";
    n.VRangeS = "1";
    n.VRangeE = "100";
    n.VDefault = "5";
    n.Value = "10";
    ind.Parameters.push_back(n);
    ind.SProgram = "MA1:MA(CLOSE,N);\r\n";
    ind.Remark = QString::fromUtf8("* 均线\r\n");
    return ind;
}

// FullText begins with four header lines, then one INPUT(low,high,default,value) line for each
// parameter, then the program. A main-window indicator writes TECHWIN:=0. ProgramText keeps only
// the name, title, INPUT lines and program, leaving out group, window and remark.
TEST(FormulaIndicator, FullTextStartsWithTheHeaderAndParameterLines) {
    const QStringList lines = SampleMa().FullText().split("\r\n");
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "TECHNAME:=MA;");
    EXPECT_EQ(lines[1], QString::fromUtf8("TECHTITLE:=均线;"));
    EXPECT_EQ(lines[2], QString::fromUtf8("TECHGROUP:=常用指标;"));
    EXPECT_EQ(lines[3], "TECHWIN:=0;");
    EXPECT_EQ(lines[4], "N:=INPUT(1,100,5,10);");
    EXPECT_EQ(lines[5], "MA1:MA(CLOSE,N);");
    EXPECT_EQ(SampleMa().ProgramText(),
              QString::fromUtf8("TECHNAME:=MA;\r\nTECHTITLE:=均线;\r\nN:=INPUT(1,100,5,10);\r\n"
                                "MA1:MA(CLOSE,N);\r\n"));
}

// Parsing FullText gives back an equal indicator, including for a sub-window indicator with two
// parameters.
TEST(FormulaIndicator, ParseTextRestoresFullText) {
    const TIndicator original = SampleMa();
    TIndicator parsed;
    parsed.ParseText(original.FullText());
    EXPECT_EQ(parsed, original);

    TIndicator own = original;
    own.MainWin = false;
    own.Parameters.push_back(own.Parameters.front());
    own.Parameters.back().SName = own.Parameters.back().STitle = "M";
    TIndicator again;
    again.ParseText(own.FullText());
    EXPECT_EQ(again, own);
}

// Statements written on the line of an input (before or after it) are kept as statements,
// and every input on the line is a parameter: what the editor compiles is what is saved.
TEST(FormulaIndicator, StatementsOnAnInputsLineAreKept) {
    struct Case {
        const char* text;
        const char* program;
        const char* parameters;
    };
    // In these cases a statement may share a line with an INPUT, two INPUTs may form the whole
    // formula (empty program), and a ";" inside quotes must not split a statement.
    for (const Case& c : {
             Case{"N:=INPUT(1,100,5,5);M:MA(C,N);", "M:MA(C,N);\r\n", "N"},
             Case{"X:C; N:=INPUT(1,100,5,5); M:MA(C,N);", "X:C;\r\nM:MA(C,N);\r\n", "N"},
             Case{"N:=INPUT(1,9,2,2);K:=INPUT(1,9,3,3);", "", "N,K"},
             Case{"N:=INPUT(1,9,2,2);DRAWTEXT(C>O,H,'a;b');", "DRAWTEXT(C>O,H,'a;b');\r\n", "N"},
         }) {
        TIndicator ind;
        ind.ParseText(QString::fromLatin1(c.text));
        EXPECT_EQ(ind.SProgram, QLatin1String(c.program)) << c.text;
        QStringList names;
        for (const TIndPara& p : ind.Parameters) names << p.SName;
        EXPECT_EQ(names.join(u','), QLatin1String(c.parameters)) << c.text;
    }
}

// ParseText trims spaces around names, ":=" and values. A TECHWIN that is not an integer is read
// as 0, meaning main window. A TECHTITLE without its closing ";" gives an empty title. Lines
// starting with "*" go to the remark. Blank lines are dropped and series are cleared. The name
// stays when no TECHNAME line is present.
TEST(FormulaIndicator, ParseTextRules) {
    TIndicator ind;
    ind.SName = "KEEP";
    ind.STitle = "kept";
    ind.Serieses.push_back({"S", "T", "P", "R"});
    ind.ParseText(
        "  TECHGROUP := trend ;\n"
        "TECHWIN:=x;\n"
        "TECHTITLE:=no end\n"
        "* remark\n"
        "A:=INPUT( 1 , 2 );\n"
        "X:MA(C,A);\n"
        "  \n"
        "B:INPUTS(C);\n");
    EXPECT_EQ(ind.SName, "KEEP");  // no header line sets it
    EXPECT_EQ(ind.GroupName, "trend");
    EXPECT_TRUE(ind.MainWin);   // not an integer: read as 0
    EXPECT_EQ(ind.STitle, "");  // without the closing ";"
    EXPECT_EQ(ind.Remark, "* remark\r\n");
    EXPECT_EQ(ind.SProgram, "X:MA(C,A);\r\n");
    EXPECT_TRUE(ind.Serieses.empty());
    ASSERT_EQ(ind.Parameters.size(), 2u);
    EXPECT_EQ(ind.Parameters[0].SName, "A");
    EXPECT_EQ(ind.Parameters[0].STitle, "A");
    EXPECT_EQ(ind.Parameters[0].VRangeS, "1");
    EXPECT_EQ(ind.Parameters[0].VRangeE, "2");
    // INPUT with two arguments leaves the default and the value empty.
    EXPECT_EQ(ind.Parameters[0].VDefault, "");
    EXPECT_EQ(ind.Parameters[0].Value, "");
    // Any line with INPUT in it is a parameter line.
    EXPECT_EQ(ind.Parameters[1].SName, "");
    EXPECT_EQ(ind.Parameters[1].VRangeS, "C");
}

// Add parses the text given; a TECHNAME in it replaces the name passed ("kdj" becomes "KDJ").
// IndexOf and Find ignore case, and the stored program ends in CRLF.
TEST(FormulaIndicators, FindsByNameWithoutCase) {
    TIndicators lib;
    lib.Add("MACD", "DIF:EMA(C,12)-EMA(C,26);");
    lib.Add("kdj", "TECHNAME:=KDJ;\nK:C;");
    EXPECT_EQ(lib.Count(), 2);
    EXPECT_EQ(lib.IndexOf("macd"), 0);
    EXPECT_EQ(lib.IndexOf("KDJ"), 1);
    EXPECT_EQ(lib.Items(1)->SName, "KDJ");
    EXPECT_EQ(lib.Find("Rsi"), nullptr);
    EXPECT_EQ(lib.Find("Macd")->SProgram, "DIF:EMA(C,12)-EMA(C,26);\r\n");
}

// Values with XML special characters, CRLF inside values, surrounding spaces and a title of only
// CRLF must all come back unchanged from the file.
TEST(FormulaIndicators, XmlFileRoundTrip) {
    QTemporaryDir dir;
    TIndicators lib;
    TIndicator* ma = lib.Add("MA", SampleMa().FullText());
    ma->Serieses.push_back(
        {"MA1", QString::fromUtf8("均线 <1> & \"x\""), "MA(C,N)", "line1\r\nline2"});
    ma->Parameters.front().Remark = "  spaced  ";
    TIndicator* other = lib.Add("EMPTY", "");
    other->STitle = "\r\n";
    const QString path = dir.filePath("Chart.ind");
    ASSERT_TRUE(lib.SaveToFile(path));

    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray xml = f.readAll();
    EXPECT_TRUE(xml.startsWith("<?xml version=\"1.0\""));
    EXPECT_TRUE(xml.contains("<StyleSheets>"));
    EXPECT_TRUE(xml.contains("<ChartIndicators>"));

    TIndicators loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    // LoadFromFile records the path, and SaveToFile without an argument writes there.
    EXPECT_EQ(loaded.FileName, path);
    ASSERT_EQ(loaded.Count(), 2);
    EXPECT_EQ(*loaded.Items(0), *lib.Items(0));
    EXPECT_EQ(*loaded.Items(1), *lib.Items(1));

    // Saving again without a path goes to the stored file name.
    loaded.Items(1)->STitle = "changed";
    ASSERT_TRUE(loaded.SaveToFile());
    TIndicators third;
    ASSERT_TRUE(third.LoadFromFile(path));
    EXPECT_EQ(third.Items(1)->STitle, "changed");

    TIndicators copy;
    copy.Assign(third);
    EXPECT_EQ(*copy.Items(0), *third.Items(0));
}

// An indicator element without SName would be dropped. Here a parameter and a series without SName
// are dropped, an unknown element is skipped with its contents, and "True" reads as main window.
// Input that is not this document is rejected, and the library keeps what it had. A missing file
// loads as success and changes nothing.
TEST(FormulaIndicators, ReadingDropsUnnamedEntriesAndRejectsOtherFiles) {
    TIndicators lib;
    ASSERT_TRUE(lib.FromXml(
        "<StyleSheets><ChartIndicators><TIndicator><SName>X</SName><MainWin>True</MainWin>"
        "<Parameters><TIndPara><SName>N</SName></TIndPara><TIndPara><STitle>t</STitle></TIndPara>"
        "</Parameters><Serieses><TIndSerie><STitle>u</STitle></TIndSerie></Serieses>"
        "<Unknown><Deep>1</Deep></Unknown></TIndicator></ChartIndicators></StyleSheets>"));
    ASSERT_EQ(lib.Count(), 1);
    EXPECT_TRUE(lib.Items(0)->MainWin);
    ASSERT_EQ(lib.Items(0)->Parameters.size(), 1u);
    EXPECT_EQ(lib.Items(0)->Parameters[0].SName, "N");
    EXPECT_TRUE(lib.Items(0)->Serieses.empty());

    EXPECT_FALSE(lib.FromXml("<StyleSheets><ChartIndicators><TIndicator>"));
    EXPECT_FALSE(lib.FromXml("<Other/>"));
    EXPECT_FALSE(lib.FromXml("not xml"));
    EXPECT_EQ(lib.Count(), 1);

    QTemporaryDir dir;
    EXPECT_TRUE(lib.LoadFromFile(dir.filePath("missing.ind")));
    EXPECT_EQ(lib.Count(), 1);
}

// The writer keeps to the reader's bound: a library at the bound is written and reads back
// whole; one character more is not written, and the file keeps what it had.
TEST(FormulaIndicators, WhatIsWrittenReadsBack) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Chart.ind");
    TIndicators lib;
    lib.Add("BIG", "")->SProgram = "x";
    // room is the length that brings the document to exactly kMaxFileBytes. With SProgram "x" the
    // XML has some size S. Replacing the one x with room x's gives S - 1 + room. For example, with
    // a bound of 1000 and S = 200, room is 801, and 200 - 1 + 801 = 1000. Each x is one byte.
    const qsizetype room = TIndicators::kMaxFileBytes - lib.ToXml().size() + 1;
    lib.Items(0)->SProgram = QString(room, u'x');
    ASSERT_EQ(lib.ToXml().size(), TIndicators::kMaxFileBytes);
    ASSERT_TRUE(lib.SaveToFile(path));
    TIndicators loaded;
    ASSERT_TRUE(loaded.LoadFromFile(path));
    ASSERT_EQ(loaded.Count(), 1);
    EXPECT_EQ(loaded.Items(0)->SProgram.size(), room);

    // One byte over the bound: the save is refused and the earlier file stays at its size.
    lib.Items(0)->SProgram += u'x';
    EXPECT_FALSE(lib.SaveToFile(path));
    EXPECT_EQ(QFileInfo(path).size(), TIndicators::kMaxFileBytes);

    // A formula that names no indicator keeps the name it had.
    TIndicator* ma = lib.Add("MA", "TECHNAME:=;\r\nMA1:MA(C,5);");
    EXPECT_EQ(ma->SName, "MA");
}

}  // namespace
}  // namespace corvane
