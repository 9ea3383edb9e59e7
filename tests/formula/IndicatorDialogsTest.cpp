// The indicator configuration window, its formula text window with the test compile, and the
// text window of the chart's text tool.
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>

#include "TestSupport.h"
#include "formula/AddStr.h"
#include "formula/IndContent.h"
#include "formula/IndicatorsCfg.h"

namespace corvane {
namespace {

// Loads the shipped Chart.ind once, the first time it is asked for, through a function-local
// static built by an immediately called lambda. Tests copy it with Assign into their own library
// and compare against it, so it has to stay as loaded. The result of LoadFromFile is not checked
// here.
TIndicators& Shipped() {
    static TIndicators library = [] {
        TIndicators l;
        l.LoadFromFile(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind"));
        return l;
    }();
    return library;
}

// Looks a child widget up by object name and type. It uses EXPECT rather than ASSERT because
// googletest's fatal assertions can only be used in functions that return void. A missing child is
// still reported by name, and the caller receives nullptr.
template <typename T>
T* Child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Linear scan of column 0 for an exact, case-sensitive text match; rows without an item are
// skipped. Returns -1 when no row matches, which the tests check with EXPECT_GE or EXPECT_LT.
int RowOf(QTableWidget* grid, const QString& name) {
    for (int r = 0; r < grid->rowCount(); ++r)
        if (grid->item(r, 0) && grid->item(r, 0)->text() == name) return r;
    return -1;
}

// Each test gets a freshly constructed dialog. The two grids are looked up by object name on every
// call, so rows rebuilt by the dialog are always seen.
class IndicatorsCfgTest : public ::testing::Test {
protected:
    TfrmIndicatorsCfg dialog;
    QTableWidget* Inds() { return Child<QTableWidget>(dialog, "grdInds"); }
    QTableWidget* Parms() { return Child<QTableWidget>(dialog, "grdParms"); }
};

// With the debug switch off, only the parameter value cells are editable. Indicator name, title
// and group, adding, deleting and editing formulas all have no effect, which is checked after the
// dialog is confirmed.
TEST_F(IndicatorsCfgTest, WithoutTheDebugSwitchOnlyParameterValuesChange) {
    TIndicators library;
    library.Assign(Shipped());
    // Runs while Execute holds the dialog modal; InModal passes in the dialog that opened.
    auto work = [this](QDialog* opened) {
        EXPECT_EQ(opened, &dialog);
        EXPECT_FALSE(Child<QPushButton>(dialog, "Button1")->isVisibleTo(&dialog));
        EXPECT_FALSE(Child<QPushButton>(dialog, "Button3")->isVisibleTo(&dialog));
        const int row = RowOf(Inds(), "KDJ");
        EXPECT_GE(row, 0);
        for (int col = 0; col < 3; ++col)
            EXPECT_FALSE(Inds()->item(row, col)->flags() & Qt::ItemIsEditable) << col;
        Inds()->item(row, 1)->setText("changed");  // refused: not editable, not taken
        dialog.ShowDetails(row);
        EXPECT_TRUE(dialog.windowTitle().startsWith(QStringLiteral("KDJ - ")));
        EXPECT_TRUE(Parms()->item(0, 1)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(Parms()->item(0, 0)->flags() & Qt::ItemIsEditable);
        Parms()->item(0, 1)->setText("13");
        // Neither asks for a name nor opens the formula text window.
        const auto noWindow = [](QDialog* d) { ADD_FAILURE() << d->metaObject()->className(); };
        // InModal returns false when no modal window opened during the call, and noWindow fails
        // the test if one does.
        EXPECT_FALSE(test::InModal([&] { dialog.AddIndicator(); }, noWindow));
        dialog.DeleteIndicator();
        EXPECT_FALSE(test::InModal([&] { dialog.EditFormula(row); }, noWindow));
        opened->accept();
    };
    bool confirmed = false;
    // The outer InModal must see the dialog open modally. confirmed holds Execute's result after
    // the callback accepts.
    ASSERT_TRUE(test::InModal([&] { confirmed = dialog.Execute(library, false); }, work));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(library.Count(), Shipped().Count());
    const TIndicator* kdj = library.Find("KDJ");
    EXPECT_EQ(kdj->STitle, Shipped().Find("KDJ")->STitle);
    EXPECT_EQ(kdj->SProgram, Shipped().Find("KDJ")->SProgram);
    EXPECT_EQ(kdj->Parameters[0].Value, QStringLiteral("13"));
}

// A parameter value its input does not take is refused: the cell keeps the old value, the
// line below the grid says why, and the library never gets it.
TEST_F(IndicatorsCfgTest, ParameterValuesAreCheckedAgainstTheirInput) {
    TIndicators library;
    library.Assign(Shipped());
    // The first MACD parameter accepts integers from 2 to 200. The two ASSERT lines pin these
    // bounds so the cases below mean what they say.
    const TIndPara& first = Shipped().Find("MACD")->Parameters.at(0);  // SHORT, 2 to 200
    ASSERT_EQ(first.VRangeS, QStringLiteral("2"));
    ASSERT_EQ(first.VRangeE, QStringLiteral("200"));
    struct Case {
        const char* typed;
        bool taken;
    };
    // The refused cases are non-numbers, a negative, each side just out of range, a fraction,
    // empty text and a number too large for the input. The taken cases are both bounds and an
    // in-range value with surrounding spaces.
    const Case cases[] = {{"abc", false}, {"-5", false}, {"1", false},           {"201", false},
                          {"1.5", false}, {"", false},   {"99999999999", false}, {"2", true},
                          {"200", true},  {" 17 ", true}};
    // Holds the last value the dialog took. A refused entry must put this text back in the cell.
    QString kept = first.Value;
    auto work = [&](QDialog* opened) {
        const int row = RowOf(Inds(), "MACD");
        dialog.ShowDetails(row);
        auto* error = Child<QLabel>(dialog, "lblParmError");
        for (const Case& c : cases) {
            Parms()->item(0, 1)->setText(QString::fromLatin1(c.typed));
            if (c.taken) kept = QString::fromLatin1(c.typed).trimmed();
            EXPECT_EQ(Parms()->item(0, 1)->text(), c.taken ? QString::fromLatin1(c.typed) : kept)
                << c.typed;
            // The error line is shown exactly when the entry is refused, and it is hidden again by
            // the next accepted entry.
            EXPECT_EQ(error->isVisible(), !c.taken) << c.typed;
            if (!c.taken) {
                // The message names both bounds of the input.
                EXPECT_TRUE(error->text().contains(QStringLiteral("2")) &&
                            error->text().contains(QStringLiteral("200")))
                    << error->text().toStdString();
            }
        }
        opened->accept();
    };
    bool confirmed = false;
    ASSERT_TRUE(test::InModal([&] { confirmed = dialog.Execute(library, false); }, work));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(library.Find("MACD")->Parameters.at(0).Value, QStringLiteral("17"));
    // The shipped library's values all suit their inputs.
    for (int i = 0; i < Shipped().Count(); ++i)
        EXPECT_EQ(Shipped().Items(i)->BadParameter(), nullptr)
            << Shipped().Items(i)->SName.toStdString();
}

// With the debug switch on, titles, groups, formulas and the list itself can all be changed.
TEST_F(IndicatorsCfgTest, WithTheDebugSwitchTitlesGroupsFormulasAndTheListChange) {
    TIndicators library;
    library.Assign(Shipped());
    // Answers are used in order: the first delete confirmation gets No and the second gets Yes.
    test::MessageBoxRecorder boxes;
    boxes.Answer(MessageButton::No);
    boxes.Answer(MessageButton::Yes);
    // The name question, answered with a name.
    auto name = [](const char* typed) {
        return [typed](QDialog* opened) {
            auto* input = qobject_cast<QInputDialog*>(opened);
            ASSERT_NE(input, nullptr);
            input->setTextValue(QString::fromLatin1(typed));
            input->accept();
        };
    };
    auto editTitle = [](QDialog* opened) {
        auto* content = qobject_cast<TfrmIndContent*>(opened);
        ASSERT_NE(content, nullptr);
        QString text = content->Text();
        EXPECT_TRUE(text.startsWith(QStringLiteral("TECHNAME:=RSI;")));
        content->SetText(
            text.replace(QStringLiteral("TECHTITLE:="), QStringLiteral("TECHTITLE:=X")));
        content->accept();
    };
    auto work = [&](QDialog* opened) {
        EXPECT_TRUE(Child<QPushButton>(dialog, "Button1")->isVisibleTo(&dialog));
        const int kdj = RowOf(Inds(), "KDJ");
        EXPECT_TRUE(Inds()->item(kdj, 1)->flags() & Qt::ItemIsEditable);
        Inds()->item(kdj, 1)->setText("new title");
        Inds()->item(kdj, 2)->setText("其他指标");
        EXPECT_TRUE(test::InModal([&] { dialog.EditFormula(RowOf(Inds(), "RSI")); }, editTitle));
        EXPECT_TRUE(Inds()->item(RowOf(Inds(), "RSI"), 1)->text().startsWith(u'X'));
        EXPECT_TRUE(test::InModal([&] { dialog.AddIndicator(); }, name("MYIND")));
        // A newly added indicator is appended as the last row.
        EXPECT_EQ(Inds()->item(Inds()->rowCount() - 1, 0)->text(), QStringLiteral("MYIND"));
        const int rows = Inds()->rowCount();
        // The same name again is not added.
        EXPECT_TRUE(test::InModal([&] { dialog.AddIndicator(); }, name("MYIND")));
        EXPECT_EQ(Inds()->rowCount(), rows);
        // DeleteIndicator acts on the current row, so CCI is made current first.
        Inds()->setCurrentCell(RowOf(Inds(), "CCI"), 0);
        dialog.DeleteIndicator();  // answered No
        EXPECT_GE(RowOf(Inds(), "CCI"), 0);
        dialog.DeleteIndicator();  // answered Yes
        EXPECT_LT(RowOf(Inds(), "CCI"), 0);
        opened->accept();
    };
    bool confirmed = false;
    ASSERT_TRUE(test::InModal([&] { confirmed = dialog.Execute(library, true); }, work));
    ASSERT_TRUE(confirmed);
    EXPECT_EQ(library.Find("KDJ")->STitle, QStringLiteral("new title"));
    EXPECT_EQ(library.Find("KDJ")->GroupName, QStringLiteral("其他指标"));
    EXPECT_TRUE(library.Find("RSI")->STitle.startsWith(u'X'));
    EXPECT_NE(library.Find("MYIND"), nullptr);
    EXPECT_EQ(library.Find("CCI"), nullptr);
    EXPECT_EQ(library.Count(), Shipped().Count());  // one added, one deleted
    // Exactly two boxes were shown, both delete confirmations. The refused duplicate name raised
    // no box.
    ASSERT_EQ(boxes.Shown().size(), 2u);
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("是否确定要删除该指标？"));
}

// The callback never accepts, so Execute reports false; confirmed starts true so that false can
// only come from Execute. The edited parameter must not reach the library.
TEST_F(IndicatorsCfgTest, CancelLeavesTheLibraryAlone) {
    TIndicators library;
    library.Assign(Shipped());
    bool confirmed = true;
    EXPECT_TRUE(test::InModal([&] { confirmed = dialog.Execute(library, true); },
                              [this](QDialog*) {
                                  dialog.ShowDetails(RowOf(Inds(), "MA"));
                                  Parms()->item(0, 1)->setText("99");
                              }));
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(library.Find("MA")->Parameters[0].Value, Shipped().Find("MA")->Parameters[0].Value);
}

// An empty library still shows one blank row in each grid. ShowDetails with an out-of-range row
// leaves the title empty.
TEST_F(IndicatorsCfgTest, EmptyLibraryShowsOneEmptyRowAndNoDetails) {
    TIndicators library;
    dialog.Prepare(library, false);
    EXPECT_EQ(Inds()->rowCount(), 1);
    EXPECT_EQ(Parms()->rowCount(), 1);
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
    dialog.ShowDetails(5);
    EXPECT_TRUE(dialog.windowTitle().isEmpty());
}

// Save then load must give items equal to the saved ones, including a changed parameter value.
TEST(IndicatorLibrary, SavedAndReloadedUnchanged) {
    QTemporaryDir dir;
    TIndicators library;
    library.Assign(Shipped());
    library.Find("MA")->Parameters[0].Value = "7";
    const QString path = dir.filePath("Chart.ind");
    ASSERT_TRUE(library.SaveToFile(path));
    TIndicators again;
    ASSERT_TRUE(again.LoadFromFile(path));
    ASSERT_EQ(again.Count(), library.Count());
    for (int i = 0; i < library.Count(); ++i) EXPECT_EQ(*again.Items(i), *library.Items(i)) << i;
    // Nothing but the file itself is left behind (written to a temporary and renamed).
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"Chart.ind"});
}

// A formula with the indicator header and an INPUT line, and a bare formula, both compile. An
// unclosed parenthesis or an empty expression does not. The last box shown carries the verdict.
TEST(IndContent, TestCompileSaysWhetherTheFormulaCompiles) {
    const struct {
        const char* text;
        bool ok;
        const char* message;
    } cases[] = {
        {"TECHNAME:=T;\r\nN:=INPUT(1,100,3,3);\r\nM:MA(CLOSE,N);", true, "编译通过"},
        {"M:MA(CLOSE,3);", true, "编译通过"},
        {"M:MA(CLOSE,3;", false, "代码错误"},
        {"M:=(;", false, "代码错误"},
    };
    for (const auto& c : cases) {
        // A new recorder for each case keeps Shown limited to that case's boxes.
        test::MessageBoxRecorder boxes;
        TfrmIndContent content;
        content.SetText(QString::fromUtf8(c.text));
        EXPECT_EQ(content.TestCompile(), c.ok) << c.text;
        ASSERT_FALSE(boxes.Shown().empty()) << c.text;
        EXPECT_EQ(boxes.Shown().back().text, QString::fromUtf8(c.message)) << c.text;
    }
}

// Execute fills the window from text and writes the edited text back into it only when accepted.
// The first pass never accepts and the second does. The same window is used both times, and the
// title passed in stays.
TEST(IndContent, ExecuteReturnsTheEditedTextOnlyWhenConfirmed) {
    TfrmIndContent content;
    QString text = "A:=1;";
    for (const bool confirm : {false, true}) {
        bool confirmed = !confirm;
        EXPECT_TRUE(test::InModal([&] { confirmed = content.Execute("X", text); },
                                  [&](QDialog* opened) {
                                      EXPECT_EQ(opened, &content);
                                      EXPECT_EQ(content.Text(), QStringLiteral("A:=1;"));
                                      content.SetText("B:=2;");
                                      if (confirm) content.accept();
                                  }));
        EXPECT_EQ(confirmed, confirm);
        EXPECT_EQ(text, confirm ? QStringLiteral("B:=2;") : QStringLiteral("A:=1;"));
    }
    EXPECT_EQ(text, QStringLiteral("B:=2;"));
    EXPECT_EQ(content.windowTitle(), QStringLiteral("X"));
}

// The text window opens with font size 8. Text, size and colour come back exactly as set, the
// colour as an unsigned integer.
TEST(AddStr, StartsAtSizeEightAndKeepsWhatIsEntered) {
    TAddStr window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("添加文字"));
    EXPECT_EQ(window.FontSize(), 8);
    window.SetText("abc");
    window.SetFontSize(14);
    window.SetColour(0x123456);
    EXPECT_EQ(window.Text(), QStringLiteral("abc"));
    EXPECT_EQ(window.FontSize(), 14);
    EXPECT_EQ(window.Colour(), 0x123456u);
}

}  // namespace
}  // namespace corvane
