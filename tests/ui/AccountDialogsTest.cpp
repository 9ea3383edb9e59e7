// The account dialogs, the broadcast and about windows, the fund pages and the desktop tools;
// the password change and the server's messages end to end against the dealing simulator.

#include <QApplication>
#include <QBuffer>
#include <QDateEdit>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include "Await.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/MessageBoxes.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "net/SoftDistribution.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/AccountDV.h"
#include "ui/dialogs/AccountDlgX.h"
#include "ui/dialogs/AccountPwd.h"
#include "ui/dialogs/CustFundInOut.h"
#include "ui/dialogs/SafeHtmlView.h"
#include "ui/main/About.h"
#include "ui/main/BroadcastDlg.h"
#include "ui/main/DesktopTools.h"

namespace corvane {
namespace {

class AccountDialogTest : public ::testing::Test {
protected:
    test::TDataModuleFixture fixture;
};

// ---- Password ----

TEST_F(AccountDialogTest, PasswordDialogMarksWrongInputAndSendsNothing) {
    // Each case gets a customer whose stored password is the digest of "secret1", which the
    // old-password entry is checked against: "nope" fails and marks only Label1.
    TAppDM& dm = fixture.Make();
    dm.Customer().CustId = QStringLiteral("80001001");
    dm.Customer().password = PasswordDigest(QStringLiteral("secret1"));
    // Each case names the three entries and which of Label1 to Label3 should turn red; the blank
    // case shows that two spaces count as an empty new password, and the last shows that the two
    // new entries are compared with letter case, so "abc" and "ABC" are a mismatch.
    const struct {
        const char* name;
        const char *old, *fresh, *again;
        bool label1, label2, label3;
    } cases[] = {
        {"wrong old password", "nope", "abc123", "abc123", true, false, false},
        {"empty new password", "secret1", "  ", "  ", false, true, true},
        {"mismatched new passwords", "secret1", "abc123", "abc124", false, true, true},
        {"new passwords differ in case", "secret1", "abc", "ABC", false, true, true},
    };
    // A new dialog per case keeps red marks and the dialog result from carrying over into the next
    // case.
    for (const auto& c : cases) {
        TfrmAccountPwd dialog(nullptr, dm);
        EXPECT_EQ(test::Child<QLineEdit>(dialog, "Edit1")->echoMode(), QLineEdit::Password);
        test::Child<QLineEdit>(dialog, "Edit1")->setText(QString::fromUtf8(c.old));
        test::Child<QLineEdit>(dialog, "Edit2")->setText(QString::fromUtf8(c.fresh));
        test::Child<QLineEdit>(dialog, "Edit3")->setText(QString::fromUtf8(c.again));
        // The recorder is set up before Submit so any box the dialog raises is caught; an empty
        // list means the dialog stopped at its own checks.
        test::MessageBoxRecorder boxes;
        dialog.Submit();
        EXPECT_EQ(test::IsRed(test::Child<QLabel>(dialog, "Label1")), c.label1) << c.name;
        EXPECT_EQ(test::IsRed(test::Child<QLabel>(dialog, "Label2")), c.label2) << c.name;
        EXPECT_EQ(test::IsRed(test::Child<QLabel>(dialog, "Label3")), c.label3) << c.name;
        EXPECT_TRUE(boxes.Shown().empty()) << c.name;  // nothing was sent
        EXPECT_NE(dialog.result(), QDialog::Accepted) << c.name;
    }
}

// Only the old-password check passes here, so the request goes out and the failure must come back
// from the session.
TEST_F(AccountDialogTest, PasswordDialogShowsTheSessionsMessageWhenTheChangeFails) {
    TAppDM& dm = fixture.Make();
    dm.Customer().CustId = QStringLiteral("80001001");
    dm.Customer().password = PasswordDigest(QStringLiteral("secret1"));
    // The module is never logged in, so the change can only fail; the short timeout keeps that
    // failure quick.
    dm.Trading().RequestTimeout = 200;
    TfrmAccountPwd dialog(nullptr, dm);
    test::Child<QLineEdit>(dialog, "Edit1")
        ->setText(QStringLiteral("SECRET1"));  // the digest ignores letter case
    // Edit2 has spaces around the text and Edit3 has none, yet the request is sent, so the new
    // entries are compared after trimming.
    test::Child<QLineEdit>(dialog, "Edit2")->setText(QStringLiteral(" new1 "));
    test::Child<QLineEdit>(dialog, "Edit3")->setText(QStringLiteral("new1"));
    test::MessageBoxRecorder boxes;
    dialog.Submit();  // not connected: the network failure text, once the attempt ended
    // The OK button stays off while the request is out, so it cannot be sent twice.
    EXPECT_FALSE(test::Child<QPushButton>(dialog, "btnOk2")->isEnabled());
    // No box appears during Submit itself, so the result is reported later through the event loop.
    EXPECT_TRUE(boxes.Shown().empty());
    // RunUntil keeps handling events until the failure box appears.
    ASSERT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_FALSE(boxes.Shown()[0].text.isEmpty());
    // A failure reported by the session leaves Label1 unmarked, unlike a wrong old password.
    EXPECT_FALSE(test::IsRed(test::Child<QLabel>(dialog, "Label1")));
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // The button comes back on after the failure so the user can try again.
    EXPECT_TRUE(test::Child<QPushButton>(dialog, "btnOk2")->isEnabled());
}

// ---- Account information ----

TEST_F(AccountDialogTest, AccountWindowFormatsTheFigures) {
    // A fresh customer with no positions: the tick-driven fields edtPrm, edtMt and edtNet stay
    // empty until a tick arrives.
    TAppDM& dm = fixture.Make();
    TCustomerItem& c = dm.Customer();
    c.CustId = QStringLiteral("80001001");
    c.FirstName = QStringLiteral("Demo Trader");
    c.Balance = 1234567.891;
    c.MC = 0;
    c.Comm = -12.5;
    // The dialog formats as it is built, so the customer must be filled first: Balance 1234567.891
    // shows as "1,234,567.89" (grouped, two decimals), Comm -12.5 as "-12.50", and MC 0 as "0.00".
    TfrmAccountDlgX dialog(nullptr, dm);
    const struct {
        QLineEdit* edit;
        const char* text;
    } expected[] = {
        {test::Child<QLineEdit>(dialog, "edtAccount"), "80001001"},
        {test::Child<QLineEdit>(dialog, "edtName"), "Demo Trader"},
        {test::Child<QLineEdit>(dialog, "edtComm"), "-12.50"},
        {test::Child<QLineEdit>(dialog, "edtPrm"), ""},
        {test::Child<QLineEdit>(dialog, "edtMt"), ""},
        {test::Child<QLineEdit>(dialog, "edtNet"), ""},
        {test::Child<QLineEdit>(dialog, "edtTrades"), "0"},
        {test::Child<QLineEdit>(dialog, "edtBalance"), "1,234,567.89"},
        {test::Child<QLineEdit>(dialog, "edtEquity"), "0.00"},
        {test::Child<QLineEdit>(dialog, "edtusedMrg"), "0.00"},
        {test::Child<QLineEdit>(dialog, "edtMC"), "0.00"},
    };
    // The object name goes into the failure message, so a wrong field is named in the output.
    for (const auto& e : expected)
        EXPECT_EQ(e.edit->text(), QString::fromUtf8(e.text)) << e.edit->objectName().toStdString();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("账户信息"));
}

TEST_F(AccountDialogTest, AccountWindowFollowsTheAccountAfterATick) {
    TAppDM& dm = fixture.Make();
    TCustomerItem& c = dm.Customer();
    c.CustId = QStringLiteral("80001001");
    c.Balance = 1000;
    // The customer points at the module's own lists, so the bill added below is what RecalcAccount
    // sums.
    c.Positions = &dm.Positions();
    c.PendingOrders = &dm.PendingOrders();
    // The tick container must be active for the dialog to register with it; otherwise the wait
    // below times out.
    dm.Ticks().SetActive(true);
    TfrmAccountDlgX dialog(nullptr, dm);
    // Registration can finish after construction, so the test waits up to 5000 ms before sending
    // ticks.
    ASSERT_TRUE(test::WaitFor([&] { return dialog.Registered(); }, 5000));

    TCustBillItem* bill = dm.Positions().AddItem();
    bill->CustId = c.CustId;
    bill->Symbol = QStringLiteral("EURUSD");
    bill->Qty = 3;
    bill->MTMpl = 250.5;
    bill->Comm = -3;
    bill->usedMrg = 200;
    // The tick is zero-initialised and only the symbol and prices are set, which is all
    // DoUpdateTick needs here.
    TTickRecord tick{};
    tick.SetSymbol(QStringLiteral("EURUSD"));
    tick.bid = 1.1;
    tick.ask = 1.1002;

    // Without a recomputation the fields stay as they were.
    c.Recalculated = false;
    dm.Ticks().DoUpdateTick(tick, false, QStringLiteral("EURUSD"));
    // The tick arrived but Recalculated was false, so edtMt keeps its empty text.
    EXPECT_EQ(test::Child<QLineEdit>(dialog, "edtMt")->text(), QString());
    // After the recomputation the same tick fills the fields.
    c.RecalcAccount(false);
    dm.Ticks().DoUpdateTick(tick, false, QStringLiteral("EURUSD"));
    // Worked figures: Net = MTMpl + Comm = 250.5 - 3 = 247.5; Equity = Balance + Net = 1247.5;
    // usable margin = 1247.5 - 200 = 1047.5; used ratio = 200 / 1247.5 = 16.03 %, usable ratio =
    // 1047.5 / 1247.5 = 83.97 %; one position gives Trades 1.
    const struct {
        QLineEdit* edit;
        const char* text;
    } expected[] = {{test::Child<QLineEdit>(dialog, "edtMt"), "250.50"},
                    {test::Child<QLineEdit>(dialog, "edtComm"), "-3.00"},
                    {test::Child<QLineEdit>(dialog, "edtNet"), "247.50"},
                    {test::Child<QLineEdit>(dialog, "edtEquity"), "1,247.50"},
                    {test::Child<QLineEdit>(dialog, "edtusedMrg"), "200.00"},
                    {test::Child<QLineEdit>(dialog, "edtusblMrg"), "1,047.50"},
                    {test::Child<QLineEdit>(dialog, "edtTrades"), "1"},
                    {test::Child<QLineEdit>(dialog, "edtusedMrgScale"), "16.03"},
                    {test::Child<QLineEdit>(dialog, "edtusblMrgScale"), "83.97"}};
    for (const auto& e : expected)
        EXPECT_EQ(e.edit->text(), QString::fromUtf8(e.text)) << e.edit->objectName().toStdString();
    // Rejecting the dialog must drop its tick registration, so later ticks no longer reach a
    // closed window.
    dialog.reject();
    EXPECT_FALSE(dialog.Registered());
}

// ---- Dividends ----

TEST_F(AccountDialogTest, DividendQueryCoversTheChosenPeriod) {
    TAppDM& dm = fixture.Make();
    dm.Customer().CustId = QStringLiteral("60001001");
    // itype 1 is passed on unchanged as CustiType in the query.
    dm.Customer().itype = 1;
    dm.Trading().RequestTimeout = 200;
    TfrmAccountDV dialog(nullptr, dm);
    // The defaults cover yesterday at 00:00:00 through today at 23:59:59.
    EXPECT_EQ(test::Child<QDateEdit>(dialog, "dtHistStartDate")->date(),
              QDate::currentDate().addDays(-1));
    EXPECT_EQ(test::Child<QDateEdit>(dialog, "dtHistEndDate")->date(), QDate::currentDate());
    EXPECT_EQ(test::Child<QTimeEdit>(dialog, "dtHistStartTime")->time(), QTime(0, 0, 0));
    EXPECT_EQ(test::Child<QTimeEdit>(dialog, "dtHistEndTime")->time(), QTime(23, 59, 59));
    // The end time is left at its default, so dtEnd joins the new end date with 23:59:59.
    test::Child<QDateEdit>(dialog, "dtHistStartDate")->setDate(QDate(2024, 2, 28));
    test::Child<QTimeEdit>(dialog, "dtHistStartTime")->setTime(QTime(6, 30, 0));
    test::Child<QDateEdit>(dialog, "dtHistEndDate")->setDate(QDate(2024, 3, 1));
    // BuildQuery reads only the widgets and the customer, so it can be checked without a
    // connection.
    const TCustFund_Query query = dialog.BuildQuery();
    EXPECT_EQ(query.CustId, QStringLiteral("60001001"));
    EXPECT_EQ(query.CompId, QStringLiteral("ROOT"));
    EXPECT_EQ(query.stype, QStringLiteral("DV"));
    EXPECT_EQ(query.SubCust, 1);
    EXPECT_EQ(query.CustiType, 1);
    // Each bound is the date and time edits combined, then turned into a day number by
    // ToDayNumber.
    EXPECT_DOUBLE_EQ(query.dtStart, ToDayNumber(QDateTime(QDate(2024, 2, 28), QTime(6, 30))));
    EXPECT_DOUBLE_EQ(query.dtEnd, ToDayNumber(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59))));

    // The query runs by itself after half a second; without a connection it fails: the grid
    // is empty, the sum is empty and the button is enabled again.
    ASSERT_TRUE(test::WaitFor(
        [&] { return !test::Child<QLabel>(dialog, "Label2")->text().isEmpty(); }, 5000));
    // The timer is off once the query has run, so the automatic query fires only once.
    EXPECT_FALSE(test::Child<QTimer>(dialog, "Timer2")->isActive());
    EXPECT_EQ(test::Child<QLabel>(dialog, "Label2")->text(), QStringLiteral("红利收益： "));
    // The grid keeps two rows even with no data, so emptiness shows as a missing item, not as a
    // row count.
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->rowCount(), 2);
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->item(0, 1), nullptr);
    EXPECT_TRUE(test::Child<QPushButton>(dialog, "AdvGlowButton1")->isEnabled());
}

// ---- Broadcast window ----

TEST_F(AccountDialogTest, BroadcastShowsTheNewestMessageAndNavigates) {
    TAppDM& dm = fixture.Make();
    TMails mails;
    // The window reads from the mail list it is given and does not own it; the list outlives the
    // window here.
    TfrmBroadcastDlg window(nullptr, dm, &mails);
    // A sentinel subject shows that ShowMessages on an empty list leaves the fields untouched.
    test::Child<QLineEdit>(window, "edtSubject")->setText(QStringLiteral("kept"));
    window.ShowMessages();  // empty list: nothing to move to, fields as they were
    EXPECT_FALSE(test::Child<QPushButton>(window, "btnPrev")->isEnabled());
    EXPECT_FALSE(test::Child<QPushButton>(window, "btnNext")->isEnabled());
    EXPECT_EQ(test::Child<QLineEdit>(window, "edtSubject")->text(), QStringLiteral("kept"));
    // ShowMessages shows the window even when there is nothing to display.
    EXPECT_TRUE(window.isVisible());

    for (int i = 1; i <= 3; ++i) {
        TMailItem* mail = mails.AddItem();
        mail->subject = QStringLiteral("Subject %1").arg(i);
        mail->mailfrom = QStringLiteral("desk");
        // Content is stored with CRLF line breaks; memContent must show plain LF.
        mail->content = QStringLiteral("line %1\r\nsecond line").arg(i);
    }
    // btnExit hides the window, and the next ShowMessages shows it again.
    test::Child<QPushButton>(window, "btnExit")->click();
    EXPECT_FALSE(window.isVisible());
    window.ShowMessages();
    EXPECT_TRUE(window.isVisible());
    // Opening jumps to the newest mail, index 2; a null press checks that first state. A press on
    // the disabled btnPrev at index 0 changes nothing.
    const struct {
        QPushButton* press;
        int index;
        bool prev, next;
    } steps[] = {{nullptr, 2, true, false},
                 {test::Child<QPushButton>(window, "btnPrev"), 1, true, true},
                 {test::Child<QPushButton>(window, "btnPrev"), 0, false, true},
                 {test::Child<QPushButton>(window, "btnPrev"), 0, false, true},  // disabled: stays
                 {test::Child<QPushButton>(window, "btnNext"), 1, true, true},
                 {test::Child<QPushButton>(window, "btnNext"), 2, true, false}};
    for (const auto& s : steps) {
        if (s.press) s.press->click();
        EXPECT_EQ(window.Index(), s.index);
        EXPECT_EQ(test::Child<QLineEdit>(window, "edtSubject")->text(),
                  QStringLiteral("Subject %1").arg(s.index + 1));
        EXPECT_EQ(test::Child<QLineEdit>(window, "edtFrom")->text(), QStringLiteral("desk"));
        EXPECT_EQ(test::Child<QPlainTextEdit>(window, "memContent")->toPlainText(),
                  QStringLiteral("line %1\nsecond line").arg(s.index + 1));
        EXPECT_EQ(test::Child<QPushButton>(window, "btnPrev")->isEnabled(), s.prev) << s.index;
        EXPECT_EQ(test::Child<QPushButton>(window, "btnNext")->isEnabled(), s.next) << s.index;
    }
}

TEST_F(AccountDialogTest, BroadcastWithOneMessageOrNoListHasNoNavigation) {
    TAppDM& dm = fixture.Make();
    // A null mail list is accepted: both navigation buttons stay off.
    TfrmBroadcastDlg none(nullptr, dm, nullptr);
    none.ShowMessages();
    EXPECT_FALSE(test::Child<QPushButton>(none, "btnPrev")->isEnabled());
    EXPECT_FALSE(test::Child<QPushButton>(none, "btnNext")->isEnabled());
    TMails mails;
    mails.AddItem()->subject = QStringLiteral("Only");
    // With one mail it is shown, but there is no neighbour to move to.
    TfrmBroadcastDlg one(nullptr, dm, &mails);
    one.ShowMessages();
    EXPECT_EQ(test::Child<QLineEdit>(one, "edtSubject")->text(), QStringLiteral("Only"));
    EXPECT_FALSE(test::Child<QPushButton>(one, "btnPrev")->isEnabled());
    EXPECT_FALSE(test::Child<QPushButton>(one, "btnNext")->isEnabled());
}

// ---- About ----

TEST_F(AccountDialogTest, AboutShowsTheDistributionAndTheVersion) {
    const struct {
        const char* file;
        const char* text;
    } versions[] = {{"7.0.0.100", "Version: 7.00 Build 100"},
                    {"1.2.3.4", "Version: 1.23 Build 4"},
                    {"", ""},
                    {"-1", ""},
                    {"1.2.x.4", ""}};
    for (const auto& v : versions)
        EXPECT_EQ(TfrmAbout::VersionText(QString::fromLatin1(v.file)), QString::fromLatin1(v.text))
            << v.file;

    fixture.dist.SoftName = QStringLiteral("Corvane");
    fixture.dist.CompShortName = QStringLiteral("Acme");
    // Both placeholders are replaced by CompShortName whatever their letter case, which the
    // plain-text check below confirms.
    fixture.dist.SoftStatement = QStringLiteral(
        "<p>Made for <compshortname> by <CompShortName>.</p>"
        "<img src=\"http://example.invalid/x.png\">");
    // The distribution is filled before Make(), so the module's Distribution(), which Fill reads,
    // carries these values.
    TAppDM& dm = fixture.Make();
    TfrmAbout about(nullptr, dm);
    about.Fill(dm.Distribution());
    EXPECT_EQ(test::Child<QLabel>(about, "lblSoftName")->text(), QStringLiteral("Corvane"));
    EXPECT_EQ(test::Child<QLabel>(about, "lblCompany")->text(), QStringLiteral("Acme"));
    EXPECT_TRUE(
        test::Child<QLabel>(about, "lblVersion")->text().startsWith(QStringLiteral("Version: ")))
        << test::Child<QLabel>(about, "lblVersion")->text().toStdString();
    EXPECT_TRUE(test::Child<TSafeHtmlView>(about, "htmlStatement")
                    ->toPlainText()
                    .contains(QStringLiteral("Made for Acme by Acme.")));
}

TEST(AboutPicture, ProgramTitleFirstThenCompanyTitle) {
    // Encodes a dark cyan image of the given size in the given format and pairs the bytes with
    // that format name.
    const auto picture = [](int width, int height, const char* format) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, format);
        return TDistPicture{bytes, format};
    };
    // The program title picture is used when it decodes; otherwise the company title picture is
    // used. A picture that fails to decode is logged with its name and format; an empty format
    // gives no picture and no expected log line.
    const struct {
        const char* name;
        TDistPicture soft, comp;
        QSize shown;  // empty: no picture
        const char* logged;
    } cases[] = {
        {"program title", picture(12, 5, "BMP"), picture(8, 8, "JPEG"), QSize(12, 5), ""},
        {"company title when the first is empty", {}, picture(8, 8, "JPEG"), QSize(8, 8), ""},
        {"company title when the first does not decode",
         {"not a bmp", "BMP"},
         picture(8, 8, "JPEG"),
         QSize(8, 8),
         "program title picture is not a valid BMP picture"},
        {"neither decodes",
         {},
         {"not a jpeg", "JPEG"},
         QSize(),
         "company title picture is not a valid JPEG picture"},
        {"picture of no known kind", {}, {picture(4, 4, "BMP").bytes, ""}, QSize(), ""},
    };
    for (const auto& c : cases) {
        TSoftDistribution dist;
        dist.SoftTitlePicture = c.soft;
        dist.CompTitlePicture = c.comp;
        // Clearing the log before each case means the check below sees only that case's messages.
        test::ClearLog();
        const QImage shown = TfrmAbout::TitlePicture(dist);
        // A null image counts as an empty size, so "no picture" compares equal to QSize().
        EXPECT_EQ(shown.isNull() ? QSize() : shown.size(), c.shown) << c.name;
        if (*c.logged) {
            EXPECT_TRUE(test::ReadLog().contains(c.logged)) << c.name;
        }
    }
}

// ---- Fund pages ----

TEST(FundPages, AddressesFollowTheDistributionsRules) {
    // Pay's mode follows CustPayType and Pay2's follows TradeHost5, with TradeHost4B "0" or "1"
    // overriding it. A practice account (itype 0), an account without bCanFund, an empty address
    // or an unknown mode gives None. In Browser mode, and for Pay in Shell mode, %s becomes the
    // upper-cased customer id (a60001001 becomes A60001001); FundWindow and Pay2 in Shell mode
    // keep %s as written.
    const struct {
        const char* name;
        int itype, canFund;
        int payType;
        const char* payUrl;
        const char *host5, *host5b, *host4b;
        TFundPageMode payMode;
        const char* payAddress;
        TFundPageMode pay2Mode;
        const char* pay2Address;
    } cases[] = {
        {"practice account", 0, 1, 1, "http://pay/%s", "1", "http://bank/%s", "",
         TFundPageMode::None, "", TFundPageMode::None, ""},
        {"may not move funds", 1, 0, 1, "http://pay/%s", "1", "http://bank/%s", "",
         TFundPageMode::None, "", TFundPageMode::None, ""},
        {"fund window, no substitution", 1, 1, 0, "http://pay/%s", "0", "http://bank/%s", "",
         TFundPageMode::FundWindow, "http://pay/%s", TFundPageMode::FundWindow, "http://bank/%s"},
        {"browser with the customer id", 1, 1, 1, "https://pay/in?c=%s", "1", "bank/%s", "",
         TFundPageMode::Browser, "https://pay/in?c=A60001001", TFundPageMode::Browser,
         "bank/A60001001"},
        {"shell mode", 1, 1, 2, "http://pay/%s", "2", "http://bank/%s", "1", TFundPageMode::Shell,
         "http://pay/A60001001", TFundPageMode::Shell, "http://bank/%s"},
        {"override 0 wins over mode 1", 1, 1, 1, "", "1", "http://bank/", "0", TFundPageMode::None,
         "", TFundPageMode::FundWindow, "http://bank/"},
        {"override 1 with unknown mode", 1, 1, 1, "", "7", "http://bank/%s", "1",
         TFundPageMode::None, "", TFundPageMode::Browser, "http://bank/A60001001"},
        {"unknown mode, no override", 1, 1, 1, "", "7", "http://bank/%s", "", TFundPageMode::None,
         "", TFundPageMode::None, ""},
        {"no bank page", 1, 1, 1, "", "1", "", "1", TFundPageMode::None, "", TFundPageMode::None,
         ""},
    };
    for (const auto& c : cases) {
        TSoftDistribution dist;
        dist.CustPayType = c.payType;
        dist.CustPayUrl = QString::fromLatin1(c.payUrl);
        dist.TradeHost5 = QString::fromLatin1(c.host5);
        dist.TradeHost5B = QString::fromLatin1(c.host5b);
        dist.TradeHost4B = QString::fromLatin1(c.host4b);
        TCustomerItem customer;
        // The id is lower case so the cases can show it upper-cased in the address.
        customer.CustId = QStringLiteral("a60001001");
        customer.itype = c.itype;
        customer.bCanFund = c.canFund;
        const TFundPage pay = PayPage(dist, customer);
        EXPECT_EQ(pay.Mode, c.payMode) << c.name;
        EXPECT_EQ(pay.Address, QString::fromLatin1(c.payAddress)) << c.name;
        const TFundPage pay2 = Pay2Page(dist, customer);
        EXPECT_EQ(pay2.Mode, c.pay2Mode) << c.name;
        EXPECT_EQ(pay2.Address, QString::fromLatin1(c.pay2Address)) << c.name;
    }
}

TEST(FundPages, OnlyWebAddressesAreOpened) {
    const struct {
        TFundPageMode mode;
        const char* address;
        const char* opened;  // empty: refused
    } cases[] = {
        {TFundPageMode::Browser, "pay.example.com/in", "http://pay.example.com/in"},
        {TFundPageMode::Browser, "https://pay.example.com/in?c=1",
         "https://pay.example.com/in?c=1"},
        {TFundPageMode::Browser, "HTTP://Pay.Example.com/", "http://pay.example.com/"},
        {TFundPageMode::FundWindow, "pay.example.com", "http://pay.example.com"},
        {TFundPageMode::Shell, "http://pay.example.com/x", "http://pay.example.com/x"},
        {TFundPageMode::Shell, "pay.example.com", ""},  // not a web address as it is
        {TFundPageMode::Shell, "/usr/bin/xterm", ""},
        {TFundPageMode::Shell, "file:///etc/passwd", ""},
        {TFundPageMode::Browser, "file:///etc/passwd", ""},
        {TFundPageMode::Shell, "calc.exe", ""},
        {TFundPageMode::Browser, "javascript:alert('http')", ""},
        {TFundPageMode::Browser, "ftp://files.example.com/http", ""},
        {TFundPageMode::Browser, "httpx://example.com", ""},
        {TFundPageMode::Browser, "http://", ""},
        {TFundPageMode::Browser, "", ""},
        {TFundPageMode::None, "http://pay.example.com", ""},
    };
    // The structure check below works because the id is upper-cased and then percent-encoded:
    // "a&b=c" becomes "A%26B%3DC", so the query keeps a single parameter.
    for (const auto& c : cases)
        EXPECT_EQ(SafeFundAddress(c.mode, QString::fromLatin1(c.address)),
                  QString::fromLatin1(c.opened))
            << c.address;
    // The customer id cannot change the address's structure.
    EXPECT_EQ(SubstituteCustomerId(QStringLiteral("http://pay/?c=%s"), QStringLiteral("a&b=c")),
              QStringLiteral("http://pay/?c=A%26B%3DC"));
}

TEST(FundPages, OpeningHandsOnlyWebAddressesToTheDesktop) {
    test::TDataModuleFixture fixture;
    TAppDM& dm = fixture.Make();
    QStringList opened;
    // The recorder stands in for the desktop opener, so nothing really opens; the previous opener
    // is kept so it can be restored at the end.
    const UrlOpener previous = SetUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    // Only the normalised Browser address reaches the opener; the shell command and the default
    // page are refused before it.
    EXPECT_TRUE(
        OpenFundPage({TFundPageMode::Browser, QStringLiteral("pay.example.com/x")}, nullptr, dm));
    EXPECT_FALSE(
        OpenFundPage({TFundPageMode::Shell, QStringLiteral("/bin/sh -c id")}, nullptr, dm));
    EXPECT_FALSE(OpenFundPage({}, nullptr, dm));
    EXPECT_EQ(opened, QStringList{QStringLiteral("http://pay.example.com/x")});

    TfrmCustFundInOut window(nullptr, dm);
    // A refused address leaves btnReopen off and lblAddress unset.
    EXPECT_FALSE(window.Navigate(QStringLiteral("file:///etc/passwd")));
    EXPECT_FALSE(test::Child<QPushButton>(window, "btnReopen")->isEnabled());
    EXPECT_TRUE(window.Navigate(QStringLiteral("https://bank.example.com/")));
    EXPECT_EQ(test::Child<QLabel>(window, "lblAddress")->text(),
              QStringLiteral("https://bank.example.com/"));
    // The window hands its accepted address to the same opener, so the count goes from one to two.
    EXPECT_EQ(opened.size(), 2);
    // All checks above are EXPECTs, which do not abort the test, so the real opener is always
    // restored for later tests.
    SetUrlOpener(previous);
}

// ---- Desktop tools ----

TEST(DesktopTools, TheFirstInstalledProgramOfTheListIsUsed) {
    QTemporaryDir dir;
    // A real executable script in a temporary folder lets a full-path entry be found without
    // relying on installed programs.
    const QString tool = dir.filePath(QStringLiteral("mycalc"));
    QFile file(tool);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\nexit 0\n");
    file.close();
    // The owner execute bit makes the script count as an installed program.
    file.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
    // Entries are separated by ';' and the first whose program exists is used. A bare name is
    // looked up on the search path, quoted text stays one argument ("echo hi"), a full path must
    // exist, and a list of only blanks finds nothing.
    const struct {
        QString commands;
        bool found;
        QString program;
        QStringList arguments;
    } cases[] = {
        {QStringLiteral("no-such-calculator-xyz"), false, {}, {}},
        {QStringLiteral("no-such-calculator-xyz; sh -c \"echo hi\""),
         true,
         QStandardPaths::findExecutable(QStringLiteral("sh")),
         {QStringLiteral("-c"), QStringLiteral("echo hi")}},
        {tool + QStringLiteral(" --mode x"),
         true,
         tool,
         {QStringLiteral("--mode"), QStringLiteral("x")}},
        {dir.filePath(QStringLiteral("missing")), false, {}, {}},
        {QStringLiteral(" ; ;"), false, {}, {}},
    };
    for (const auto& c : cases) {
        QString program;
        QStringList arguments;
        EXPECT_EQ(FindDesktopCommand(c.commands, program, arguments), c.found)
            << c.commands.toStdString();
        // Program and arguments are checked only when a command was found.
        if (!c.found) continue;
        EXPECT_EQ(program, c.program);
        EXPECT_EQ(arguments, c.arguments) << arguments.join(u'|').toStdString();
    }
}

TEST(DesktopTools, TheSettingReplacesTheDefaultAndAMissingProgramIsReported) {
    test::TDataModuleFixture fixture;
    // With no setting, the commands are the built-in defaults.
    EXPECT_EQ(DesktopToolCommands(TDesktopTool::Calculator),
              DefaultDesktopToolCommands(TDesktopTool::Calculator));
    // A [Tools] entry in user.cfg replaces the default list for that tool.
    test::WriteProgramFile(QStringLiteral("user.cfg"),
                           "[Tools]\r\nNotepad=no-such-editor-xyz --new\r\n");
    EXPECT_EQ(DesktopToolCommands(TDesktopTool::Notepad),
              QStringLiteral("no-such-editor-xyz --new"));
    QString message;
    // When no listed program exists, StartDesktopTool returns false and puts the command list it
    // tried into message.
    EXPECT_FALSE(StartDesktopTool(TDesktopTool::Notepad, message));
    EXPECT_EQ(message, QStringLiteral("no-such-editor-xyz --new"));
}

}  // namespace
}  // namespace corvane
