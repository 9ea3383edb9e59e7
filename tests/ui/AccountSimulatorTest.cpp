// The account windows against the dealing simulator: the password change with the next
// logins, the operator's messages reaching the broadcast window of every client, and the
// dividends of a period.

#include <QAction>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "net/IPClientTrading.h"
#include "server/DealingEngine.h"
#include "server/SimHost.h"
#include "server/SimServer.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/AccountDV.h"
#include "ui/dialogs/AccountPwd.h"
#include "ui/dialogs/CustRegister.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/BroadcastDlg.h"

namespace corvane {
namespace {

class AccountAgainstSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        // The simulator runs from the temporary folder with the fixture's distribution; any start
        // failure is reported with its error text.
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
    }
    // The client modules are released before the simulator stops, the second client first.
    void TearDown() override {
        second.reset();
        fixture.dm.reset();
        sim.Stop();
    }
    // Accounts starting with 6 are live ones.
    static bool LogIn(TAppDM& dm, const QString& account, const QString& password,
                      bool load = true) {
        // Live accounts log in with type 1, all others with type 0.
        const int type = account.startsWith(u'6') ? 1 : 0;
        if (!test::Await(dm.Login(account, password, 0, type))) return false;
        // With load false, only the login is checked and account data is not loaded.
        return !load || test::Await(dm.LoadAccountData());
    }
    std::unique_ptr<TAppDM> NewModule() {
        // The second client is built from a copy of the same distribution, so it reaches the same
        // simulator.
        auto dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(fixture.dist));
        // A short probe timeout and a 3000 ms request timeout keep failed logins and slow answers
        // within the test's limits.
        dm->ProbeTimeout = 300;
        dm->Trading().RequestTimeout = 3000;
        return dm;
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
    // The second client is made by NewModule in tests that need two logins at once.
    std::unique_ptr<TAppDM> second;
};

// The submit button clicked again while the first registration waits for the server makes
// no second account.
TEST_F(AccountAgainstSimulatorTest, RegistrationClickedTwiceMakesOneAccount) {
    TAppDM& dm = fixture.Make();
    dm.Trading().RequestTimeout = 3000;
    // Counts the accounts on the simulator's side through sim.Run, so the test does not trust the
    // client's own report.
    auto accountCount = [&] {
        int n = 0;
        sim.Run([&](TSimServer& server) { n = server.Engine().AccountCount(); });
        return n;
    };
    // The count before submitting is the baseline; exactly one account must be added.
    const int accounts = accountCount();
    TfrmCustRegister dialog(nullptr, dm);
    test::Child<QLineEdit>(dialog, "Edit1")->setText(QStringLiteral("N"));
    test::Child<QLineEdit>(dialog, "Edit2")->setText(QStringLiteral("11010119900101123X"));
    test::Child<QLineEdit>(dialog, "Edit3")->setText(QStringLiteral("A"));
    test::Child<QLineEdit>(dialog, "Edit4")->setText(QStringLiteral("010-1234"));
    test::Child<QLineEdit>(dialog, "Edit5")->setText(QStringLiteral("13800138000"));
    test::Child<QLineEdit>(dialog, "Edit6")->setText(QStringLiteral("e"));
    test::Child<QLineEdit>(dialog, "Edit7")->setText(QStringLiteral("a"));
    test::MessageBoxRecorder boxes;
    auto* submit = test::Child<QPushButton>(dialog, "AdvGlowButton1");
    submit->click();
    // While the registration is on its way the button is off: a second click does nothing.
    EXPECT_FALSE(submit->isEnabled());
    // This second click lands on the disabled button and must not start another registration.
    submit->click();
    ASSERT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
    // Edit8 is filled from the server's answer.
    EXPECT_FALSE(test::Child<QLineEdit>(dialog, "Edit8")->text().isEmpty());
    EXPECT_EQ(accountCount(), accounts + 1);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST_F(AccountAgainstSimulatorTest, ChangedPasswordWorksAtTheNextLoginAndTheOldOneDoesNot) {
    TAppDM& dm = fixture.Make();
    ASSERT_TRUE(LogIn(dm, QStringLiteral("80001001"), QStringLiteral("80001001")));
    {
        TfrmAccountPwd dialog(nullptr, dm);
        test::Child<QLineEdit>(dialog, "Edit1")->setText(QStringLiteral("80001001"));
        test::Child<QLineEdit>(dialog, "Edit2")->setText(QStringLiteral("Fresh-pass9"));
        test::Child<QLineEdit>(dialog, "Edit3")->setText(QStringLiteral("Fresh-pass9"));
        test::MessageBoxRecorder boxes;
        dialog.Submit();
        EXPECT_FALSE(test::Child<QPushButton>(dialog, "btnOk2")->isEnabled());
        ASSERT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
        ASSERT_EQ(boxes.Shown().size(), 1u);
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << boxes.Shown()[0].text.toStdString();
    }
    // A dropped connection logs in again by itself, now with the new password.
    TClientTrading& t = dm.Trading();
    // A short keep-alive interval lets the client notice the dropped connection quickly.
    t.Channel().SetKeepAliveInterval(50);
    sim.Command(QStringLiteral("drop"));
    // The wait for the drop comes first; otherwise the reconnect check could pass on the old
    // connection.
    ASSERT_TRUE(test::WaitFor([&] { return !t.IsConnected(); }, 10000));
    ASSERT_TRUE(test::WaitFor([&] { return t.IsConnected(); }, 10000));
    TCustomerItem customer;
    // Loading the customer after the reconnect shows that the automatic login with the new
    // password worked.
    const test::TOutcome loaded = test::Await(t.LoadCustomer(QStringLiteral("80001001"), customer));
    EXPECT_TRUE(loaded.Ok) << loaded.Message.toStdString();
    // The first client is switched off before the second module logs in with the same account.
    dm.Trading().SetActive(false);

    second = NewModule();
    // The old password must now be refused; load is false because only the login matters here.
    EXPECT_FALSE(LogIn(*second, QStringLiteral("80001001"), QStringLiteral("80001001"), false));
    // The channel is switched off after the refused login so the next attempt starts anew.
    second->Trading().SetActive(false);
    EXPECT_TRUE(LogIn(*second, QStringLiteral("80001001"), QStringLiteral("Fresh-pass9"), false));
}

TEST_F(AccountAgainstSimulatorTest, OperatorMessagesReachTheBroadcastWindowOfEveryClient) {
    TAppDM& dm = fixture.Make();
    ASSERT_TRUE(LogIn(dm, QStringLiteral("80001001"), QStringLiteral("80001001")));
    second = NewModule();
    ASSERT_TRUE(LogIn(*second, QStringLiteral("60001001"), QStringLiteral("live1234")));
    QWidget window1, window2;
    // Each client gets its own account windows, each with its own broadcast window.
    TAccountWindows first(dm, &window1), other(*second, &window2);
    ASSERT_TRUE(dm.Trading().SubscribePushes());
    ASSERT_TRUE(second->Trading().SubscribePushes());
    // The subscriptions reach the simulator before the messages do.
    test::WaitFor([] { return false; }, 300);

    // Each mail command is answered "sent" once the simulator has queued it for the subscribed
    // clients.
    EXPECT_EQ(sim.Command(QStringLiteral("mail Markets close early today")), "sent\n");
    EXPECT_EQ(sim.Command(QStringLiteral("mail Second notice")), "sent\n");
    for (TAccountWindows* windows : {&first, &other}) {
        TfrmBroadcastDlg* broadcast = windows->Broadcast();
        // Both mails arrive, and the window ends on the newest, "Second notice".
        ASSERT_TRUE(test::WaitFor(
            [&] {
                return broadcast->isVisible() &&
                       test::Child<QPlainTextEdit>(broadcast, "memContent")->toPlainText() ==
                           QStringLiteral("Second notice");
            },
            10000));
        test::Child<QPushButton>(broadcast, "btnPrev")->click();
        EXPECT_EQ(test::Child<QPlainTextEdit>(broadcast, "memContent")->toPlainText(),
                  QStringLiteral("Markets close early today"));
        // The operator's mails all carry the subject "System message".
        EXPECT_EQ(test::Child<QLineEdit>(broadcast, "edtSubject")->text(),
                  QStringLiteral("System message"));
        // After stepping back there is a newer mail, so btnNext is on.
        EXPECT_TRUE(test::Child<QPushButton>(broadcast, "btnNext")->isEnabled());
    }
}

TEST_F(AccountAgainstSimulatorTest, DividendsOfThePeriodAreListedAndSummed) {
    TAppDM& dm = fixture.Make();
    ASSERT_TRUE(LogIn(dm, QStringLiteral("60001001"), QStringLiteral("live1234")));
    // The two bookings sum to 12.5 + 1000.25 = 1012.75, shown as "1,012.75"; the unknown account
    // is refused and adds nothing.
    EXPECT_EQ(sim.Command(QStringLiteral("dividend 60001001 12.5")), "booked\n");
    EXPECT_EQ(sim.Command(QStringLiteral("dividend 60001001 1000.25")), "booked\n");
    EXPECT_EQ(sim.Command(QStringLiteral("dividend 99999999 1")), "no account 99999999\n");
    // The dialog queries by itself shortly after opening; the filled sum label shows the answer
    // has arrived.
    TfrmAccountDV dialog(nullptr, dm);
    ASSERT_TRUE(test::WaitFor(
        [&] { return !test::Child<QLabel>(dialog, "Label2")->text().isEmpty(); }, 10000));
    EXPECT_EQ(test::Child<QLabel>(dialog, "Label2")->text(), QStringLiteral("红利收益： 1,012.75"));
    ASSERT_EQ(test::Child<QTableWidget>(dialog, "Grd")->rowCount(), 2);
    // Column 0 numbers the rows from 1, and column 2 holds the amounts with grouped thousands.
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->item(0, 0)->text(), QStringLiteral("1"));
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->item(0, 2)->text(),
              QStringLiteral("12.50"));
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->item(1, 2)->text(),
              QStringLiteral("1,000.25"));
    EXPECT_TRUE(test::Child<QTableWidget>(dialog, "Grd")
                    ->item(1, 1)
                    ->text()
                    .startsWith(QDate::currentDate().toString(QStringLiteral("yyyy-MM-dd"))));

    // A period before today holds none of them.
    test::Child<QDateEdit>(dialog, "dtHistStartDate")->setDate(QDate::currentDate().addDays(-10));
    test::Child<QDateEdit>(dialog, "dtHistEndDate")->setDate(QDate::currentDate().addDays(-2));
    test::Child<QPushButton>(dialog, "AdvGlowButton1")->click();
    // The query button is off while the query is out and comes back on when it ends.
    EXPECT_FALSE(test::Child<QPushButton>(dialog, "AdvGlowButton1")->isEnabled());
    ASSERT_TRUE(test::RunUntil(
        [&] { return test::Child<QPushButton>(dialog, "AdvGlowButton1")->isEnabled(); }));
    EXPECT_EQ(test::Child<QLabel>(dialog, "Label2")->text(), QStringLiteral("红利收益： "));
    EXPECT_EQ(test::Child<QTableWidget>(dialog, "Grd")->item(0, 2), nullptr);
}

// ---- Windows closed while their request is out ----

// The password window closed before the server answered: the answer changes nothing on the
// screen (no message, no crash), and the account keeps the new digest for its next relogin.
TEST_F(AccountAgainstSimulatorTest, PasswordWindowClosedWhileTheChangeIsOut) {
    TAppDM& dm = fixture.Make();
    ASSERT_TRUE(LogIn(dm, QStringLiteral("80001001"), QStringLiteral("80001001")));
    TClientTrading& t = dm.Trading();
    // A timeout this long means the request ends with the server's answer, not with a timeout.
    t.Channel().Timeout = test::kAwaitLimitMs;  // the answer comes, however slow the machine
    test::MessageBoxRecorder boxes;
    std::unique_ptr<test::TRequestWatch> watch;
    {
        test::TSimGate gate(sim);
        // The dialog is made on the heap so it can be destroyed while its request is still out.
        auto dialog = std::make_unique<TfrmAccountPwd>(nullptr, dm);
        test::Child<QLineEdit>(*dialog, "Edit1")->setText(QStringLiteral("80001001"));
        test::Child<QLineEdit>(*dialog, "Edit2")->setText(QStringLiteral("Fresh-pass9"));
        test::Child<QLineEdit>(*dialog, "Edit3")->setText(QStringLiteral("Fresh-pass9"));
        dialog->Submit();
        // Started() counts the single change request, which is already on its way.
        watch = std::make_unique<test::TRequestWatch>(t);
        ASSERT_EQ(watch->Started(), 1);
        // One slot in use means the request is on the channel before the window is closed.
        ASSERT_TRUE(test::RunUntil([&] { return t.Channel().SlotsInUse() == 1; }));
        dialog.reset();
    }
    ASSERT_TRUE(test::RunUntil([&] { return watch->AllEnded(); }));
    EXPECT_EQ(watch->Succeeded(), 1);  // the server changed it
    EXPECT_TRUE(boxes.Shown().empty());
    // The module's customer takes the new digest even though the window that asked for it is gone.
    EXPECT_EQ(dm.Customer().password.toStdString(),
              PasswordDigest(QStringLiteral("Fresh-pass9")).toStdString());
}

// The dividends window closed while its query is out: the answer is dropped.
TEST_F(AccountAgainstSimulatorTest, DividendsWindowClosedWhileItsQueryIsOut) {
    TAppDM& dm = fixture.Make();
    ASSERT_TRUE(LogIn(dm, QStringLiteral("60001001"), QStringLiteral("live1234")));
    EXPECT_EQ(sim.Command(QStringLiteral("dividend 60001001 12.5")), "booked\n");
    TClientTrading& t = dm.Trading();
    t.Channel().Timeout = test::kAwaitLimitMs;
    test::MessageBoxRecorder boxes;
    std::unique_ptr<test::TRequestWatch> watch;
    {
        test::TSimGate gate(sim);
        // Built on the heap so it can be destroyed while its automatic query is still out.
        auto dialog = std::make_unique<TfrmAccountDV>(nullptr, dm);
        // The window queries by itself shortly after it opened.
        ASSERT_TRUE(test::RunUntil([&] { return t.Channel().SlotsInUse() == 1; }));
        watch = std::make_unique<test::TRequestWatch>(t);
        ASSERT_EQ(watch->Started(), 1);
        dialog.reset();
    }
    ASSERT_TRUE(test::RunUntil([&] { return watch->AllEnded(); }));
    // The query was answered and succeeded, yet no box appeared, because no window was left to
    // show the result.
    EXPECT_EQ(watch->Answered(), 1);
    EXPECT_EQ(watch->Succeeded(), 1);
    EXPECT_TRUE(boxes.Shown().empty());
    // The slot is released once the answer arrives, so nothing is left waiting on the channel.
    EXPECT_EQ(t.Channel().SlotsInUse(), 0);
}

}  // namespace
}  // namespace corvane
