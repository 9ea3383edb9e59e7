// The dialog base, the registration checks, the statement period dialog and the agreement
// window with its rich text reader.

#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBrowser>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/TickRecord.h"
#include "model/Customer.h"
#include "net/TickContainer.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/BaseDlgEx.h"
#include "ui/dialogs/CustRegister.h"
#include "ui/dialogs/RtfReader.h"
#include "ui/main/WarningDlg.h"

namespace corvane {
namespace {

// Each test builds its own data module through fixture.Make().
class DialogTest : public ::testing::Test {
protected:
    test::TDataModuleFixture fixture;
};

// Counts how often the base calls InitDialog and DoTickUpdate; FinishCreate in the constructor is
// what makes inits equal 1 before any other call.
class TickDialog : public TfrmBaseDlgEx {
public:
    explicit TickDialog(TAppDM& dm) : TfrmBaseDlgEx(nullptr, dm) { FinishCreate(); }
    int ticks = 0;
    int inits = 0;

protected:
    void InitDialog() override { ++inits; }
    void DoTickUpdate(const TTickRecord&) override { ++ticks; }
};

// DoTickUpdate ignores its argument in TickDialog, so only the symbol matters for which dialogs
// receive it.
TTickRecord Tick(const char* symbol) {
    TTickRecord tick{};
    tick.SetSymbol(QString::fromLatin1(symbol));
    tick.bid = 1.1;
    tick.ask = 1.2;
    tick.time = 1;
    return tick;
}

// StartTickUpdates registers with a delay: a tick sent at once is not counted, one sent after
// Registered() turns true (waited for up to 3000 ms) is counted, and reject() unregisters so a
// later tick is not.
TEST_F(DialogTest, TickFeedStartsAfterASecondAndStopsWhenClosed) {
    TAppDM& dm = fixture.Make();
    dm.Ticks().SetActive(true);  // no address: delivers without a connection
    TickDialog dialog(dm);
    EXPECT_EQ(dialog.inits, 1);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("frmBaseDlgEx"));
    dialog.StartTickUpdates();
    dm.Ticks().DoUpdateTick(Tick("EURUSD"), false, QStringLiteral("EURUSD"));
    EXPECT_FALSE(dialog.Registered());
    EXPECT_EQ(dialog.ticks, 0);
    ASSERT_TRUE(test::WaitFor([&] { return dialog.Registered(); }, 3000));
    dm.Ticks().DoUpdateTick(Tick("EURUSD"), false, QStringLiteral("EURUSD"));
    EXPECT_EQ(dialog.ticks, 1);
    dialog.reject();
    EXPECT_FALSE(dialog.Registered());
    dm.Ticks().DoUpdateTick(Tick("EURUSD"), false, QStringLiteral("EURUSD"));
    EXPECT_EQ(dialog.ticks, 1);
}

// Closing before the delayed registration fires must cancel it, not leave a closed dialog
// registered.
TEST_F(DialogTest, ADialogClosedWithinTheFirstSecondNeverRegisters) {
    TAppDM& dm = fixture.Make();
    TickDialog dialog(dm);
    dialog.StartTickUpdates();
    dialog.close();
    // The predicate never holds, so this only waits 1300 ms while events are processed, longer
    // than the one-second delay.
    test::WaitFor([] { return false; }, 1300);
    EXPECT_FALSE(dialog.Registered());
}

// Each case breaks exactly one field; the refusal shows only as that field's label turning red,
// with no message box and nothing filled into Edit8. The id cases show that a final X or x passes,
// while a final Y or a 16-character id turns Label6 red.
TEST_F(DialogTest, RegistrationChecksItsInputInOrder) {
    TAppDM& dm = fixture.Make();
    struct Case {
        const char* name;
        const char* id;
        const char* area;
        const char* tel;
        const char* mobile;
        const char* email;
        const char* address;
        int redLabel;  // 5 name, 6 id, 7 area, 8 telephone, 9 mobile, 10 e-mail, 11 address
    };
    const Case cases[] = {
        {" ", "11010119900101123X", "A", "010-1234", "13800138000", "e", "a", 5},
        {"N", "11010119900101123X", "", "010-1234", "13800138000", "e", "a", 7},
        {"N", "11010119900101123Y", "A", "010-1234", "13800138000", "e", "a", 6},
        {"N", "1101011990010112", "A", "010-1234", "13800138000", "e", "a", 6},
        {"N", "11010119900101123x", "A", "010-1234", "13800138000", "", "a", 10},
        {"N", "11010119900101123X", "A", "010-1234", "13800138000", "e", "", 11},
        {"N", "11010119900101123X", "A", "123456", "13800138000", "e", "a", 8},
        {"N", "11010119900101123X", "A", "010-1234", "1380013800a", "e", "a", 9},
    };
    for (const Case& c : cases) {
        TfrmCustRegister dialog(nullptr, dm);
        test::Child<QLineEdit>(dialog, "Edit1")->setText(QString::fromUtf8(c.name));
        test::Child<QLineEdit>(dialog, "Edit2")->setText(QString::fromUtf8(c.id));
        test::Child<QLineEdit>(dialog, "Edit3")->setText(QString::fromUtf8(c.area));
        test::Child<QLineEdit>(dialog, "Edit4")->setText(QString::fromUtf8(c.tel));
        test::Child<QLineEdit>(dialog, "Edit5")->setText(QString::fromUtf8(c.mobile));
        test::Child<QLineEdit>(dialog, "Edit6")->setText(QString::fromUtf8(c.email));
        test::Child<QLineEdit>(dialog, "Edit7")->setText(QString::fromUtf8(c.address));
        test::MessageBoxRecorder boxes;
        dialog.Submit();
        QLabel* labels[] = {
            test::Child<QLabel>(dialog, "Label5"), test::Child<QLabel>(dialog, "Label6"),
            test::Child<QLabel>(dialog, "Label7"), test::Child<QLabel>(dialog, "Label8"),
            test::Child<QLabel>(dialog, "Label9"), test::Child<QLabel>(dialog, "Label10"),
            test::Child<QLabel>(dialog, "Label11")};
        // labels[i] is Label(i + 5), so a case with redLabel 7 expects only i == 2 to be red.
        for (int i = 0; i < 7; ++i)
            EXPECT_EQ(test::IsRed(labels[i]), i + 5 == c.redLabel)
                << c.redLabel << " label " << i + 5;
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_TRUE(test::Child<QLineEdit>(dialog, "Edit8")->text().isEmpty());
    }
}

// Checks each input's maximum length, that Edit8 and Edit9 cannot be typed into and the id field's
// tooltip.
TEST_F(DialogTest, RegistrationDialogLayout) {
    TfrmCustRegister dialog(nullptr, fixture.Make());
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customer Register"));
    const std::pair<QLineEdit*, int> lengths[] = {{test::Child<QLineEdit>(dialog, "Edit1"), 15},
                                                  {test::Child<QLineEdit>(dialog, "Edit2"), 18},
                                                  {test::Child<QLineEdit>(dialog, "Edit3"), 20},
                                                  {test::Child<QLineEdit>(dialog, "Edit4"), 20},
                                                  {test::Child<QLineEdit>(dialog, "Edit5"), 20},
                                                  {test::Child<QLineEdit>(dialog, "Edit6"), 30},
                                                  {test::Child<QLineEdit>(dialog, "Edit7"), 100}};
    for (const auto& [edit, length] : lengths) EXPECT_EQ(edit->maxLength(), length);
    EXPECT_TRUE(test::Child<QLineEdit>(dialog, "Edit8")->isReadOnly());
    EXPECT_TRUE(test::Child<QLineEdit>(dialog, "Edit9")->isReadOnly());
    EXPECT_EQ(test::Child<QLineEdit>(dialog, "Edit2")->toolTip(), QStringLiteral("18位身份证号码"));
}

// Name and account are copied from the customer record; the start date is proposed as the first
// day of the end date's month.
TEST_F(DialogTest, PeriodDialogProposesTheMonthAndRefusesAReversedPeriod) {
    TAppDM& dm = fixture.Make();
    dm.Customer().CustId = QStringLiteral("80001001");
    dm.Customer().FirstName = QStringLiteral("Demo");
    TfrmAccountRpt dialog(nullptr, dm);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("客户报表"));
    EXPECT_EQ(test::Child<QLineEdit>(dialog, "edtAccount")->text(), QStringLiteral("80001001"));
    EXPECT_EQ(test::Child<QLineEdit>(dialog, "edtName")->text(), QStringLiteral("Demo"));
    const QDate end = test::Child<QDateEdit>(dialog, "DateTimePicker2")->date();
    EXPECT_EQ(test::Child<QDateEdit>(dialog, "DateTimePicker1")->date(),
              QDate(end.year(), end.month(), 1));

    // Shown first so that isVisible() can tell whether the button closed the dialog.
    dialog.show();
    test::Child<QDateEdit>(dialog, "DateTimePicker1")->setDate(QDate(2024, 5, 10));
    test::Child<QDateEdit>(dialog, "DateTimePicker2")->setDate(QDate(2024, 5, 9));
    {
        // A reversed period is refused with a reason and its dates' labels turn red.
        test::MessageBoxRecorder boxes;
        test::Child<QPushButton>(dialog, "AdvGlowButton4")->click();
        EXPECT_TRUE(dialog.isVisible());
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("截止日期不能早于起始日期。"));
        EXPECT_TRUE(test::IsRed(test::Child<QLabel>(dialog, "Label3")));
        EXPECT_TRUE(test::IsRed(test::Child<QLabel>(dialog, "Label4")));
    }
    // Equal start and end dates count as a valid period: the dialog accepts and closes, and Label3
    // loses its red.
    test::Child<QDateEdit>(dialog, "DateTimePicker2")->setDate(QDate(2024, 5, 10));
    test::Child<QPushButton>(dialog, "AdvGlowButton4")->click();
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_FALSE(test::IsRed(test::Child<QLabel>(dialog, "Label3")));
    EXPECT_EQ(dialog.result(), QDialog::Accepted);

    // Each report's period dialog carries that report's title.
    TfrmAccountRpt activity(nullptr, dm);
    // SetReportTitle replaces the default window title.
    activity.SetReportTitle(QStringLiteral("活动报表"));
    EXPECT_EQ(activity.windowTitle(), QStringLiteral("活动报表"));
}

TEST(RtfReader, ReadsTextAndFormatting) {
    const struct {
        const char* rtf;
        const char* html;
    } cases[] = {
        {"{\\rtf1\\ansi Hello\\par World\\par}", "<p>Hello</p><p>World</p>"},
        {"{\\rtf1 {\\b bold} plain\\par}", "<p><b>bold</b> plain</p>"},
        {"{\\rtf1 \\i it\\i0  no\\par}", "<p><i>it</i> no</p>"},
        // Two escaped bytes make one GBK character.
        {"{\\rtf1\\ansi\\ansicpg936 \\'c8\\'eb\\'ca\\'d0\\par}", "<p>入市</p>"},
        {"{\\rtf1\\uc1 \\u21327?\\u35758?\\par}", "<p>协议</p>"},
        {"{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red0\\green0\\blue0;}Text\\par}",
         "<p>Text</p>"},
        {"{\\rtf1{\\*\\generator Writer;}a \\{b\\} c\\\\ <d>\\par}", "<p>a {b} c\\ &lt;d&gt;</p>"},
        {"{\\rtf1\\qc Centre\\par}", "<p align=\"center\">Centre</p>"},
        {"not rtf", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RtfToHtml(QByteArray(c.rtf)), QString::fromUtf8(c.html)) << c.rtf;
}

TEST(RtfReader, SurvivesDeepNestingAndTruncation) {
    QByteArray deep = "{\\rtf1 ";
    for (int i = 0; i < 100000; ++i) deep += "{";
    deep += "x";
    EXPECT_EQ(RtfToHtml(deep), QStringLiteral("<p>x</p>"));
    EXPECT_EQ(RtfToHtml("{\\rtf1 a\\'"), QStringLiteral("<p>a</p>"));
    EXPECT_EQ(RtfToHtml("{\\rtf1 a\\u"), QStringLiteral("<p>a</p>"));
}

// Without confirm.rtf in the program folder the agreement shows its default text; once the file is
// written, a newly built dialog shows the file's text, with each \par giving a line.
TEST_F(DialogTest, AgreementWindowShowsConfirmRtfOrItsDefault) {
    TAppDM& dm = fixture.Make();
    {
        TfrmWarningDlg dialog(nullptr, dm);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("文本内容"));
        EXPECT_EQ(test::Child<QLabel>(dialog, "Label1")->text(),
                  QStringLiteral("请认真阅读以下文字"));
        EXPECT_EQ(test::Child<QTextBrowser>(dialog, "RichEdit1")->toPlainText(),
                  QStringLiteral("入市协议"));
        // The dialog keeps this fixed size.
        EXPECT_EQ(dialog.size(), QSize(627, 472));
        // A close button besides Esc and the title bar.
        dialog.show();
        ASSERT_NE(test::Child<QPushButton>(dialog, "btnClose"), nullptr);
        // The close button hides the dialog like Esc would.
        test::Child<QPushButton>(dialog, "btnClose")->click();
        EXPECT_FALSE(dialog.isVisible());
    }
    // Written only after the first dialog is destroyed, so the first case sees no file and this
    // one reads it at construction.
    test::WriteProgramFile(
        QStringLiteral("confirm.rtf"),
        "{\\rtf1\\ansi\\ansicpg936 {\\b \\'c8\\'eb\\'ca\\'d0}\\par Second\\par}");
    TfrmWarningDlg dialog(nullptr, dm);
    EXPECT_EQ(test::Child<QTextBrowser>(dialog, "RichEdit1")->toPlainText(),
              QStringLiteral("入市\nSecond"));
}

}  // namespace
}  // namespace corvane
