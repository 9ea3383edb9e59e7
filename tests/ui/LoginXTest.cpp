// The login window: what it shows when it opens, the input checks, a login and account load
// against the dealing simulator, and the registration of a practice account.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/IniFile.h"
#include "core/Utils.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/IPClientTrading.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/CustRegister.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/main/LoginX.h"

namespace corvane {
namespace {

using test::Child;

const QString kPractice = QStringLiteral("80001001");  // its password is the account number
// Both trading hosts point here in the window tests below.
const QString kLocal = QStringLiteral("127.0.0.1");

// Item texts in list order, so a whole list can be compared in one expectation.
QStringList Items(const QComboBox* list) {
    QStringList items;
    for (int i = 0; i < list->count(); ++i) items << list->itemText(i);
    return items;
}

class LoginWindowTest : public ::testing::Test {
protected:
    // Runs before each test: installs the language files and fills the distribution settings the
    // window reads, with both hosts on this machine.
    void SetUp() override {
        test::InstallLanguageFiles();
        fixture.dist.SoftName = QStringLiteral("Corvane Test");
        fixture.dist.CompHomepage = QStringLiteral("www.example.com");
        fixture.dist.TradeHostName = QStringLiteral("Practice server");
        fixture.dist.TradeHostName2 = QStringLiteral("Live server");
        fixture.dist.TradeHost = fixture.dist.TradeHostB = kLocal;
        fixture.dist.TradePort = 1;  // nothing answers there
    }
    test::TDataModuleFixture fixture;
};

TEST_F(LoginWindowTest, OpensWithDefaultsWithoutSettings) {
    TfrmLoginX login(fixture.Make());
    EXPECT_EQ(login.size(), QSize(525, 312));
    EXPECT_TRUE(login.windowFlags() & Qt::FramelessWindowHint);
    // The first server item is the automatic choice, followed by the two host names set in SetUp.
    EXPECT_EQ(Items(Child<QComboBox>(login, "cmbServer")),
              (QStringList{"自动选择", "Practice server", "Live server"}));
    EXPECT_EQ(Child<QComboBox>(login, "cmbServer")->currentIndex(), 0);
    EXPECT_EQ(Items(Child<QComboBox>(login, "cmbNet")),
              (QStringList{"自动选择", "电信线路", "联通线路"}));
    EXPECT_EQ(Child<QComboBox>(login, "cmbNet")->currentIndex(), 0);
    // The stored language "Simplified" is not an item: Simplified Chinese is chosen.
    EXPECT_EQ(Child<QComboBox>(login, "cmblanguage")->currentText(), QStringLiteral("简体中文"));
    EXPECT_EQ(Items(Child<QComboBox>(login, "cmbtype")), (QStringList{"模拟账户", "真实账户"}));
    EXPECT_EQ(Child<QComboBox>(login, "cmbtype")->currentIndex(), 0);
    EXPECT_EQ(Child<QComboBox>(login, "cmbUser")->count(), 0);
    // With no settings file the proxy type is None and its port field holds 1080.
    EXPECT_EQ(Child<QComboBox>(login, "ComboBox1")->currentText(), QStringLiteral("None"));
    EXPECT_EQ(Child<QLineEdit>(login, "Edit2")->text(), QStringLiteral("1080"));
    EXPECT_EQ(Child<QLineEdit>(login, "Edit4")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>(login, "edtPwd")->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(Child<QCheckBox>(login, "chbRemind")->isChecked());
    EXPECT_EQ(Child<QLabel>(login, "lblHomePage")->text(), QStringLiteral("www.example.com"));
    // Without settings the window is in Simplified Chinese, so the button reads 登录.
    EXPECT_EQ(Child<QPushButton>(login, "BitBtn4")->text(), QStringLiteral("登录"));
    // No "confirm.rtf": no agreement to accept.
    EXPECT_TRUE(Child<QCheckBox>(login, "chbConfirm")->isHidden());
    EXPECT_TRUE(Child<QLabel>(login, "lblConfirm")->isHidden());
    EXPECT_FALSE(Child<QFrame>(login, "pnMain")->isHidden());
    EXPECT_TRUE(Child<QFrame>(login, "pnOption")->isHidden());
    // The settings panel sits hidden below the top band, at (3, 120).
    EXPECT_EQ(Child<QFrame>(login, "pnOption")->pos(), QPoint(3, 120));
    EXPECT_TRUE(Child<QProgressBar>(login, "ProgressBar1")->isHidden());
    EXPECT_FALSE(Child<QLabel>(login, "Label4")->isHidden());
}

// A first start (no saved language) takes the language of the desktop's locale.
TEST_F(LoginWindowTest, FirstStartFollowsTheDesktopsLanguage) {
    // Kept so the variable is restored after the loop and later tests see the desktop's own
    // locale.
    const QByteArray saved = qgetenv("LC_MESSAGES");
    // Both zh_TW and zh_HK lead to Traditional Chinese; en_US and zh_CN lead to English and
    // Simplified Chinese.
    const std::pair<const char*, const char*> cases[] = {
        {"en_US.UTF-8", "English"},
        {"zh_CN.UTF-8", "简体中文"},
        {"zh_TW.UTF-8", "繁體中文"},
        {"zh_HK.UTF-8", "繁體中文"},
    };
    for (const auto& [locale, shown] : cases) {
        // Only the message locale is changed; each case then builds its window from a new data
        // module.
        qputenv("LC_MESSAGES", locale);
        fixture.dm.reset();
        TfrmLoginX login(fixture.Make());
        EXPECT_EQ(Child<QComboBox>(login, "cmblanguage")->currentText(), QString::fromUtf8(shown))
            << locale;
    }
    qputenv("LC_MESSAGES", saved);
}

TEST_F(LoginWindowTest, OpensWithTheRememberedSettings) {
    // BOB is in the remembered list and is shown; an empty last user shows nothing; CAROL is not
    // in the list and is not shown either.
    struct Case {
        const char* lastuser;
        const char* shownUser;
    } cases[] = {{"BOB", "BOB"}, {"", ""}, {"CAROL", ""}};
    for (const Case& c : cases) {
        TIniFile ini(TClientConfig::UserConfigFile());
        ini.WriteString(QStringLiteral("userConfig"), QStringLiteral("SYSResourceFile"),
                        QStringLiteral("English"));
        ini.WriteString(QStringLiteral("userConfig"), QStringLiteral("lastuser"),
                        QString::fromLatin1(c.lastuser));
        // LastUserType 1 selects the second account type ("Live") and LastServer 2 the third
        // server entry ("Live server").
        ini.WriteInteger(QStringLiteral("userConfig"), QStringLiteral("LastUserType"), 1);
        ini.WriteInteger(QStringLiteral("userConfig"), QStringLiteral("LastServer"), 2);
        ini.WriteString(QStringLiteral("userlisg"), QStringLiteral("ALICE"),
                        QStringLiteral("ALICE"));
        ini.WriteString(QStringLiteral("userlisg"), QStringLiteral("BOB"), QStringLiteral("BOB"));
        // Proxy type 3 appears as SOCKS5; host, port and user come from this section.
        ini.WriteInteger(QStringLiteral("NetSetting"), QStringLiteral("FirewallTypes"), 3);
        ini.WriteString(QStringLiteral("NetSetting"), QStringLiteral("FirewallHost"),
                        QStringLiteral("proxy.local"));
        ini.WriteInteger(QStringLiteral("NetSetting"), QStringLiteral("FirewallPort"), 1081);
        ini.WriteString(QStringLiteral("NetSetting"), QStringLiteral("FirewallUser"),
                        QStringLiteral("pu"));
        ASSERT_TRUE(ini.UpdateFile());
        // The proxy password is taken from the secret store, not the settings file, and shows in
        // Edit4.
        fixture.secrets.Write(TClientConfig::ProxyPasswordKey(), QStringLiteral("pp"));
        // With an agreement file present, the agreement box and its label are shown.
        test::WriteProgramFile(QStringLiteral("confirm.rtf"), "{\\rtf1 Agreement\\par}");

        TfrmLoginX login(fixture.Make());
        SCOPED_TRACE(c.lastuser);
        EXPECT_EQ(Child<QComboBox>(login, "cmblanguage")->currentText(), QStringLiteral("English"));
        EXPECT_EQ(Child<QPushButton>(login, "BitBtn4")->text(), QStringLiteral("Log in"));
        EXPECT_EQ(Items(Child<QComboBox>(login, "cmbtype")), (QStringList{"Practice", "Live"}));
        EXPECT_EQ(Child<QComboBox>(login, "cmbtype")->currentIndex(), 1);
        EXPECT_EQ(Child<QComboBox>(login, "cmbServer")->currentText(),
                  QStringLiteral("Live server"));
        EXPECT_EQ(Items(Child<QComboBox>(login, "cmbUser")), (QStringList{"ALICE", "BOB"}));
        EXPECT_EQ(Child<QComboBox>(login, "cmbUser")->currentText(),
                  QString::fromLatin1(c.shownUser));
        EXPECT_EQ(Child<QComboBox>(login, "ComboBox1")->currentText(), QStringLiteral("SOCKS5"));
        EXPECT_EQ(Child<QLineEdit>(login, "Edit1")->text(), QStringLiteral("proxy.local"));
        EXPECT_EQ(Child<QLineEdit>(login, "Edit2")->text(), QStringLiteral("1081"));
        EXPECT_EQ(Child<QLineEdit>(login, "Edit3")->text(), QStringLiteral("pu"));
        EXPECT_EQ(Child<QLineEdit>(login, "Edit4")->text(), QStringLiteral("pp"));
        EXPECT_FALSE(Child<QCheckBox>(login, "chbConfirm")->isHidden());
        EXPECT_FALSE(Child<QLabel>(login, "lblConfirm")->isHidden());
        // Each case redoes what SetUp prepared, so the next one starts without this case's data
        // module and UI state.
        fixture.dm.reset();
        test::ResetUiState();
        test::InstallLanguageFiles();
    }
}

TEST_F(LoginWindowTest, SwitchingTheLanguageRetranslatesAndKeepsTheSelection) {
    TfrmLoginX login(fixture.Make());
    // The live type is chosen first, to check that retranslating keeps the selected index.
    Child<QComboBox>(login, "cmbtype")->setCurrentIndex(1);
    // Cases run English (0), Traditional (2), then Simplified (1), each with the expected button,
    // live type and automatic item texts.
    const struct {
        int language;
        const char* button;
        const char* live;
        const char* automatic;
    } cases[] = {{0, "Log in", "Live", "Automatic"},
                 {2, "登錄", "真實賬戶", "自動選擇"},
                 {1, "登录", "真实账户", "自动选择"}};
    for (const auto& c : cases) {
        Child<QComboBox>(login, "cmblanguage")->setCurrentIndex(c.language);
        EXPECT_EQ(Child<QPushButton>(login, "BitBtn4")->text(), QString::fromUtf8(c.button));
        EXPECT_EQ(Child<QComboBox>(login, "cmbtype")->currentText(), QString::fromUtf8(c.live));
        EXPECT_EQ(Child<QComboBox>(login, "cmbNet")->itemText(0), QString::fromUtf8(c.automatic));
        EXPECT_EQ(Child<QComboBox>(login, "cmbtype")->currentIndex(), 1);
    }
    // The loop ends on Simplified, so the texts' file follows the last choice.
    EXPECT_TRUE(fixture.dm->SYSResources().FileName.endsWith(QStringLiteral("/Simplified.lng")));
}

// In every language the labels of the inputs end alike (with a colon), "remember me" asks no
// question, and the window's picture names the program once.
TEST_F(LoginWindowTest, LabelsEndAlikeInEveryLanguage) {
    TfrmLoginX login(fixture.Make());
    // Labels of the input fields; each must end with an ASCII or a full-width colon.
    const char* labels[] = {"Label1", "Label2", "Label3", "Label10", "Label5", "Label6",
                            "Label7", "Label8", "Label9", "Label11", "Label12"};
    for (const int language : {0, 1, 2}) {
        SCOPED_TRACE(language);
        Child<QComboBox>(login, "cmblanguage")->setCurrentIndex(language);
        for (const char* name : labels) {
            const QString text = Child<QLabel>(login, name)->text();
            EXPECT_TRUE(text.endsWith(u':') || text.endsWith(u'：'))
                << name << " " << text.toStdString();
        }
        const QString remember = Child<QCheckBox>(login, "chbRemind")->text();
        EXPECT_FALSE(remember.contains(u'?') || remember.contains(u'？')) << remember.toStdString();
    }
    // Worked cases of BannerTexts: a company equal to the program name, ignoring case and outer
    // spaces (" corvane "), adds nothing; an empty company adds nothing; an empty program name
    // still gives "Corvane"; a different company becomes a second entry.
    const struct {
        const char* soft;
        const char* company;
        QStringList shown;
    } banners[] = {
        {"Corvane", "Corvane", {"Corvane"}},
        {"Corvane", " corvane ", {"Corvane"}},
        {"Corvane", "", {"Corvane"}},
        {"", "", {"Corvane"}},
        {"Corvane", "Example Dealing", {"Corvane", "Example Dealing"}},
    };
    for (const auto& b : banners)
        EXPECT_EQ(TfrmLoginX::BannerTexts(QString::fromUtf8(b.soft), QString::fromUtf8(b.company)),
                  b.shown)
            << b.soft << "/" << b.company;
}

TEST_F(LoginWindowTest, MissingInputTurnsItsLabelRedAndSendsNothing) {
    // Written before the window is made, so the agreement box is there to check.
    test::WriteProgramFile(QStringLiteral("confirm.rtf"), "{\\rtf1 Agreement\\par}");
    TfrmLoginX login(fixture.Make());
    login.show();
    // A password of spaces counts as missing, like an empty one; a present password without the
    // agreement turns only the agreement's label red.
    const struct {
        const char* password;
        bool agreed;
        bool passwordRed;
        bool agreementRed;
    } cases[] = {{"", false, true, false}, {"   ", true, true, false}, {"pw", false, false, true}};
    for (const auto& c : cases) {
        test::MessageBoxRecorder boxes;
        Child<QComboBox>(login, "cmbUser")->setEditText(QStringLiteral("C1"));
        Child<QLineEdit>(login, "edtPwd")->setText(QString::fromLatin1(c.password));
        Child<QCheckBox>(login, "chbConfirm")->setChecked(c.agreed);
        login.BitBtn4Click();
        EXPECT_EQ(test::IsRed(Child<QLabel>(login, "Label10")), c.passwordRed) << c.password;
        EXPECT_EQ(test::IsRed(Child<QLabel>(login, "lblConfirm")), c.agreementRed) << c.password;
        EXPECT_TRUE(boxes.Shown().empty());
        EXPECT_TRUE(Child<QPushButton>(login, "BitBtn4")->isEnabled());
        EXPECT_TRUE(login.isVisible());
    }
    // The customer record was never touched: no login was attempted.
    EXPECT_TRUE(fixture.dm->Customer().CustId.isEmpty());
}

TEST_F(LoginWindowTest, ABadProxyPortIsReportedAndTheWindowStays) {
    TfrmLoginX login(fixture.Make());
    login.show();
    test::MessageBoxRecorder boxes;
    Child<QLineEdit>(login, "edtPwd")->setText(QStringLiteral("pw"));
    // "80x" is not a whole number, so the port check stops the login before anything is sent.
    Child<QLineEdit>(login, "Edit2")->setText(QStringLiteral("80x"));
    login.BitBtn4Click();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The message is in Simplified Chinese, the window's language without settings.
    EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("代理端口必须是 1 到 65535 之间的整数。"));
    EXPECT_TRUE(Child<QPushButton>(login, "BitBtn4")->isEnabled());
    EXPECT_TRUE(login.isVisible());
}

TEST_F(LoginWindowTest, TheServerEndingTheSessionClosesTheWindow) {
    TfrmLoginX login(fixture.Make());
    login.show();
    // The session records this window as its main window before any push arrives.
    TClientTrading& session = fixture.dm->Trading();
    EXPECT_EQ(session.MainWindow, &login);
    // A Terminate push with no data; the window closes afterwards, so the test waits for that and
    // then checks it was rejected.
    session.HandlePush(TradingCode::Terminate, nullptr, 0);
    ASSERT_TRUE(test::WaitFor([&] { return !login.isVisible(); }));
    EXPECT_EQ(login.result(), QDialog::Rejected);
}

// A user name that "user.cfg" could not keep is pointed out next to the field at once, in
// the window's language, while the name is to be remembered.
TEST_F(LoginWindowTest, AUserNameThatCannotBeRememberedIsPointedOut) {
    TfrmLoginX login(fixture.Make());
    login.show();
    auto* user = Child<QComboBox>(login, "cmbUser");
    auto* hint = Child<QLabel>(login, "lblUserHint");
    ASSERT_TRUE(user && hint);
    // Names plain or padded with spaces are kept; a name holding '=', one beginning with ';' or
    // '[', or one holding an emoji, which lies outside the Basic Multilingual Plane, is pointed
    // out.
    const struct {
        const char* name;
        bool pointedOut;
    } cases[] = {{"ALICE", false}, {"", false},  {"  BOB  ", false},        {"A=B", true},
                 {";X", true},     {"[X", true}, {"\xF0\x9F\x98\x80", true}};
    for (const auto& c : cases) {
        user->setEditText(QString::fromUtf8(c.name));
        EXPECT_EQ(hint->isVisible(), c.pointedOut) << c.name;
    }
    // The hint shows only while remember is checked, and its text follows the chosen language.
    user->setEditText(QStringLiteral("A=B"));
    EXPECT_EQ(hint->text(), QStringLiteral("此用户名含有无法保存的字符，登录后不会被记住。"));
    Child<QCheckBox>(login, "chbRemind")->setChecked(false);
    EXPECT_FALSE(hint->isVisible());
    Child<QCheckBox>(login, "chbRemind")->setChecked(true);
    EXPECT_TRUE(hint->isVisible());
    Child<QComboBox>(login, "cmblanguage")->setCurrentIndex(0);  // English
    EXPECT_EQ(
        hint->text(),
        QStringLiteral(
            "This user name has characters that cannot be saved: it will not be remembered."));
}

// A secret store that answers a while later, as the desktop's does: a read that waits runs
// the event loop meanwhile, one that does not wait is answered from the event loop.
class SlowSecretStore : public TMemorySecretStore {
public:
    // Every answer, blocking or not, comes this long after the question.
    static constexpr int kDelayMs = 300;
    // Blocking read: spins a local event loop for the delay, so windows keep handling events while
    // the caller waits.
    bool Read(const QString& key, QString& value) override {
        QEventLoop wait;
        QTimer::singleShot(kDelayMs, &wait, &QEventLoop::quit);
        wait.exec();
        answered = true;
        return TMemorySecretStore::Read(key, value);
    }
    // Non-blocking read: the answer comes from a timer tied to context, so Qt drops it if context
    // is destroyed before the delay ends.
    void ReadLater(const QString& key, QObject* context, ReadDone done) override {
        QTimer::singleShot(kDelayMs, context, [this, key, done] {
            QString value;
            const bool found = TMemorySecretStore::Read(key, value);
            answered = true;
            done(found, value);
        });
    }
    // Set by either read once it answers; the test uses it to tell whether the store has been
    // consulted yet.
    bool answered = false;
};

// With a proxy set up, the window opens without waiting for the secret store; the proxy
// password shows when the store answers (unless the user typed one), and a login waits for
// it when it needs it.
TEST_F(LoginWindowTest, TheProxyPasswordIsReadWithoutHoldingTheWindow) {
    // A SOCKS5 proxy on this machine's port 1, so the window needs a proxy password and any login
    // fails.
    TIniFile ini(TClientConfig::UserConfigFile());
    ini.WriteInteger(QStringLiteral("NetSetting"), QStringLiteral("FirewallTypes"), 3);
    ini.WriteString(QStringLiteral("NetSetting"), QStringLiteral("FirewallHost"), kLocal);
    ini.WriteInteger(QStringLiteral("NetSetting"), QStringLiteral("FirewallPort"), 1);
    ASSERT_TRUE(ini.UpdateFile());
    enum class Then { Wait, Type, LogIn };
    for (Then then : {Then::Wait, Then::Type, Then::LogIn}) {
        // Each case gets a new slow store and a new data module, so each window opens before its
        // store has answered.
        SlowSecretStore store;
        store.Write(TClientConfig::ProxyPasswordKey(), QStringLiteral("pp"));
        SetSecretStoreForTesting(&store);
        fixture.dm.reset();
        TfrmLoginX login(fixture.Make());
        login.show();
        auto* password = Child<QLineEdit>(login, "Edit4");
        // A blocking Read while the window was built or shown would already have set this flag.
        EXPECT_FALSE(store.answered) << "the window waited for the secret store";
        EXPECT_TRUE(password->text().isEmpty());
        switch (then) {
            case Then::Wait:
                ASSERT_TRUE(test::WaitFor([&] { return store.answered; }));
                EXPECT_EQ(password->text(), QStringLiteral("pp"));
                break;
            case Then::Type:
                password->setText(QStringLiteral("typed"));
                // Marks the field as typed by the user; the late answer must then leave it alone.
                password->setModified(true);
                ASSERT_TRUE(test::WaitFor([&] { return store.answered; }));
                EXPECT_EQ(password->text(), QStringLiteral("typed"));
                break;
            case Then::LogIn: {
                test::MessageBoxRecorder boxes;
                Child<QComboBox>(login, "cmbUser")->setEditText(QStringLiteral("C1"));
                Child<QLineEdit>(login, "edtPwd")->setText(QStringLiteral("pw"));
                auto* button = Child<QPushButton>(login, "BitBtn4");
                login.BitBtn4Click();  // nothing answers: the login fails
                // The login waits for the store's answer without holding the window.
                EXPECT_FALSE(store.answered);
                EXPECT_FALSE(button->isEnabled());
                // The event loop runs until the failed login re-enables the button: by then the
                // store has answered, the connection has failed with one message box, and the
                // configuration holds the stored password.
                ASSERT_TRUE(test::RunUntil([&] { return button->isEnabled(); }));
                EXPECT_TRUE(store.answered);
                EXPECT_EQ(boxes.Shown().size(), 1u);
                EXPECT_EQ(fixture.dm->Config().Proxy.Password, QStringLiteral("pp"));
                EXPECT_EQ(password->text(), QStringLiteral("pp"));
                break;
            }
        }
        login.close();
        // Restored before the local store goes out of scope at the end of the iteration.
        SetSecretStoreForTesting(&fixture.secrets);
    }
}

// The settings panel checks the proxy port itself: it stays open, the field's label turns
// red and the message names the field.
TEST_F(LoginWindowTest, SettingsRefuseAProxyPortOutside1To65535) {
    TfrmLoginX login(fixture.Make());
    login.show();
    // The red used for a refused field, taken from the application palette.
    const QColor red = WarningTextColor(QApplication::palette());
    // Letters, a value above 65535, zero, a negative value and an empty field are refused; both
    // ends of the range and a number with surrounding spaces are accepted.
    struct Case {
        const char* text;
        bool accepted;
    } const cases[] = {{"abc", false}, {"99999", false}, {"0", false},    {"-1", false},
                       {"", false},    {"1", true},      {"65535", true}, {" 8080 ", true}};
    for (const Case& c : cases) {
        test::MessageBoxRecorder boxes;
        // Opens the settings panel; AdvGlowButton1 then tries to close it.
        Child<QPushButton>(login, "BitBtn1")->click();
        ASSERT_FALSE(Child<QWidget>(login, "pnOption")->isHidden());
        Child<QLineEdit>(login, "Edit2")->setText(QString::fromLatin1(c.text));
        Child<QPushButton>(login, "AdvGlowButton1")->click();
        EXPECT_EQ(Child<QWidget>(login, "pnOption")->isHidden(), c.accepted) << c.text;
        EXPECT_EQ(boxes.Shown().size(), c.accepted ? 0u : 1u) << c.text;
        EXPECT_EQ(Child<QLabel>(login, "Label9")->palette().color(QPalette::WindowText) == red,
                  !c.accepted)
            << c.text;
        // After a refusal a valid port is put back, so the panel closes and the next case starts
        // from the main panel.
        if (!c.accepted) {
            EXPECT_TRUE(boxes.Shown().front().text.contains(QStringLiteral("代理端口"))) << c.text;
            Child<QLineEdit>(login, "Edit2")->setText(QStringLiteral("1080"));
            Child<QPushButton>(login, "AdvGlowButton1")->click();
        }
        ASSERT_TRUE(Child<QWidget>(login, "pnOption")->isHidden()) << c.text;
    }
}

TEST_F(LoginWindowTest, DraggingWorksOnTheTopBandButNotOnTheClosePicture) {
    TfrmLoginX login(fixture.Make());
    const QRect close = Child<QLabel>(login, "Image2")->geometry();
    // The top band is 50 pixels high: (524, 49) is inside it, (10, 50) is not.
    EXPECT_TRUE(login.IsCaptionPoint(QPoint(10, 10)));
    EXPECT_TRUE(login.IsCaptionPoint(QPoint(524, 49)));
    EXPECT_FALSE(login.IsCaptionPoint(QPoint(10, 50)));
    EXPECT_FALSE(login.IsCaptionPoint(close.center()));
    // The close picture and a one-pixel margin around it are no place for dragging; two pixels
    // away is.
    EXPECT_FALSE(login.IsCaptionPoint(close.topLeft() - QPoint(1, 1)));
    EXPECT_TRUE(login.IsCaptionPoint(close.topLeft() - QPoint(2, 2)));
}

TEST_F(LoginWindowTest, SettingsButtonsToggleThePanels) {
    TfrmLoginX login(fixture.Make());
    login.show();
    Child<QPushButton>(login, "BitBtn1")->click();
    EXPECT_TRUE(Child<QFrame>(login, "pnMain")->isHidden());
    EXPECT_FALSE(Child<QFrame>(login, "pnOption")->isHidden());
    Child<QPushButton>(login, "AdvGlowButton1")->click();
    EXPECT_FALSE(Child<QFrame>(login, "pnMain")->isHidden());
    EXPECT_TRUE(Child<QFrame>(login, "pnOption")->isHidden());
}

TEST_F(LoginWindowTest, RegistrationByWebPageOrHiddenLink) {
    // Registration type 2 hides the registration link Label4.
    fixture.dist.UserRegType = 2;
    {
        TfrmLoginX login(fixture.Make());
        EXPECT_TRUE(Child<QLabel>(login, "Label4")->isHidden());
    }
    fixture.dist.UserRegType = 1;
    fixture.dist.UserRegUrl = QStringLiteral("reg.example.com/new");
    QStringList opened;
    // Records the opened addresses instead of starting a browser; the previous opener is put back
    // afterwards.
    UrlOpener previous = SetUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    TfrmLoginX login(fixture.Make());
    login.RegisterAccount();
    login.OpenHomePage();
    SetUrlOpener(previous);
    EXPECT_EQ(opened, (QStringList{"http://reg.example.com/new", "http://www.example.com"}));
}

// ---- Against the dealing simulator ----

class LoginAgainstSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallLanguageFiles();
        QString error;
        // The simulator runs from a temporary folder and is handed the distribution settings; on
        // failure its error text is printed.
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
        fixture.dist.SoftName = QStringLiteral("Corvane");
        fixture.dist.TradeHostName = QStringLiteral("Practice");
    }
    void TearDown() override {
        fixture.dm.reset();
        sim.Stop();
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
};

TEST_F(LoginAgainstSimulatorTest, LogsInLoadsTheAccountAndRemembersTheUser) {
    // Runs a remembered and an unremembered login in turn; the second reads what the first saved.
    for (const bool remember : {true, false}) {
        SCOPED_TRACE(remember);
        TfrmLoginX login(fixture.Make());
        login.show();
        Child<QComboBox>(login, "cmbUser")->setEditText(kPractice);
        Child<QLineEdit>(login, "edtPwd")->setText(kPractice);
        Child<QCheckBox>(login, "chbRemind")->setChecked(remember);
        test::MessageBoxRecorder boxes;
        auto* button = Child<QPushButton>(login, "BitBtn4");
        login.BitBtn4Click();
        EXPECT_FALSE(button->isEnabled());  // until the login and the load have ended
        // Runs the event loop until the login and the account load have both ended.
        ASSERT_TRUE(test::RunUntil([&] { return button->isEnabled(); }));
        // Any message box here means the login or the load failed; its text is reported.
        for (const auto& box : boxes.Shown()) ADD_FAILURE() << box.text.toStdString();
        EXPECT_EQ(login.result(), QDialog::Accepted);
        EXPECT_FALSE(login.isVisible());
        EXPECT_EQ(fixture.dm->Customer().bOnline, 1);
        EXPECT_GT(fixture.dm->Products().Count(), 0);
        // The progress bar ran through the nine steps and was hidden at the end.
        EXPECT_EQ(Child<QProgressBar>(login, "ProgressBar1")->maximum(), 9);
        EXPECT_EQ(Child<QProgressBar>(login, "ProgressBar1")->value(), 9);
        EXPECT_TRUE(Child<QProgressBar>(login, "ProgressBar1")->isHidden());

        TIniFile saved(TClientConfig::UserConfigFile());
        // The default "?" tells an absent key apart from the empty value written when the user is
        // not remembered.
        EXPECT_EQ(saved.ReadString("userConfig", "lastuser", "?"),
                  remember ? kPractice : QString());
        // The language is saved as its displayed name.
        EXPECT_EQ(saved.ReadString("userConfig", "SYSResourceFile", ""),
                  QStringLiteral("简体中文"));
        // Server 1 and the first account type (Practice) are saved.
        EXPECT_EQ(saved.ReadInteger("userConfig", "LastServer", 0), 1);
        EXPECT_EQ(saved.ReadInteger("userConfig", "LastUserType", -1), 0);
        // The password is not written anywhere.
        EXPECT_FALSE(test::ReadProgramFile(QStringLiteral("user.cfg"))
                         .contains(kPractice.toLatin1() + "pw"));
        // The next pass starts from a new data module, which reads the user.cfg this pass wrote.
        fixture.dm.reset();
    }
    // The user remembered by the first login stays in the list; the field is empty because
    // the second login did not remember it.
    TfrmLoginX again(fixture.Make());
    EXPECT_EQ(Items(Child<QComboBox>(again, "cmbUser")), QStringList{kPractice});
    EXPECT_EQ(Child<QComboBox>(again, "cmbUser")->currentText(), QString());
}

TEST_F(LoginAgainstSimulatorTest, AWrongPasswordShowsTheServersTextAndStays) {
    TfrmLoginX login(fixture.Make());
    login.show();
    Child<QComboBox>(login, "cmbUser")->setEditText(kPractice);
    Child<QLineEdit>(login, "edtPwd")->setText(QStringLiteral("wrong"));
    test::MessageBoxRecorder boxes;
    login.BitBtn4Click();
    // Waits for the server's answer, which arrives as the one message box.
    ASSERT_TRUE(test::RunUntil([&] { return !boxes.Shown().empty(); }));
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().caption, QStringLiteral("信息"));
    EXPECT_FALSE(boxes.Shown().front().text.isEmpty());
    EXPECT_TRUE(login.isVisible());
    EXPECT_TRUE(Child<QPushButton>(login, "BitBtn4")->isEnabled());
    // A failed login saves no settings file.
    EXPECT_FALSE(QFile::exists(TClientConfig::UserConfigFile()));
}

// The operations of the data module not yet deleted (its requests are its children), oldest
// first.
QList<TSessionRequest*> Requests(TAppDM& dm) {
    return dm.findChildren<TSessionRequest*>(Qt::FindDirectChildrenOnly);
}

// A login window closed or deleted while its login or its account load is out hears nothing
// of the answer: no message box, no accept, no further step, no crash. The session's own
// operation still ends.
TEST_F(LoginAgainstSimulatorTest, AWindowClosedWhileItsLoginIsOutHearsNothingMore) {
    // Four runs: the window is closed or deleted while the login request is out, or while the
    // account load that follows it is out.
    enum class Stage { Login, Load };
    enum class How { Close, Delete };
    for (const Stage stage : {Stage::Login, Stage::Load}) {
        for (const How how : {How::Close, How::Delete}) {
            SCOPED_TRACE(testing::Message() << "load " << (stage == Stage::Load) << " delete "
                                            << (how == How::Delete));
            auto login = std::make_unique<TfrmLoginX>(fixture.Make());
            TAppDM& dm = *fixture.dm;
            login->show();
            Child<QComboBox>(*login, "cmbUser")->setEditText(kPractice);
            Child<QLineEdit>(*login, "edtPwd")->setText(kPractice);
            auto* bar = Child<QProgressBar>(*login, "ProgressBar1");
            test::MessageBoxRecorder boxes;
            QObject witness;  // outlives the window
            bool ended = false;
            bool loadStarted = false;
            int stepAtClose = -1;
            // Remembers the progress step before the window goes, so the Close case can check that
            // no later step ran.
            auto close = [&] {
                stepAtClose = bar->value();
                if (how == How::Close)
                    login->close();
                else
                    login.reset();
            };
            // Waits for the end of the operation that is out, then closes the window.
            auto watch = [&](TSessionRequest* request) {
                ASSERT_NE(request, nullptr);
                // Connected with witness as context, so the flag is still set after the window has
                // been deleted.
                QObject::connect(request, &TSessionRequest::finished, &witness,
                                 [&](bool) { ended = true; });
                close();
            };
            // No request may be left over from an earlier run.
            ASSERT_TRUE(Requests(dm).isEmpty());
            login->BitBtn4Click();
            ASSERT_FALSE(Requests(dm).isEmpty());
            // The first request after the click is the login itself.
            TSessionRequest* loginRequest = Requests(dm).front();
            if (stage == Stage::Login) {
                watch(loginRequest);
            } else {
                // Connected after the window's own handler: the load has just started.
                QObject::connect(loginRequest, &TSessionRequest::finished, &witness, [&](bool ok) {
                    ASSERT_TRUE(ok);
                    loadStarted = bar->isVisible();
                    // The load request is the newest child at this moment; the window goes while
                    // it is out.
                    watch(Requests(dm).back());
                });
            }
            // Runs until the watched request ends, whatever happened to the window.
            ASSERT_TRUE(test::RunUntil([&] { return ended; }));
            if (stage == Stage::Load) {
                EXPECT_TRUE(loadStarted);
            }
            for (const auto& box : boxes.Shown()) ADD_FAILURE() << box.text.toStdString();
            // Only a closed window still exists to inspect; a deleted one does not.
            if (how == How::Close) {
                EXPECT_EQ(login->result(), QDialog::Rejected);
                EXPECT_FALSE(login->isVisible());
                EXPECT_TRUE(Child<QPushButton>(*login, "BitBtn4")->isEnabled());
                // No step after the one that was out: the load never started, or its
                // progress stayed where it was when the window closed.
                if (stage == Stage::Login) {
                    EXPECT_TRUE(bar->isHidden());
                } else {
                    EXPECT_EQ(bar->value(), stepAtClose);
                }
            }
            // No step was started after the one that was out.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // Finished requests go by deferred deletion, flushed just before, so any request still
            // listed here would have been started after the window went.
            EXPECT_TRUE(Requests(dm).isEmpty());
            login.reset();
            // Both are dropped so the next run starts with a new window and data module.
            fixture.dm.reset();
        }
    }
}

TEST_F(LoginAgainstSimulatorTest, RegistrationFillsUserAndPassword) {
    TfrmLoginX login(fixture.Make());
    login.show();
    // Live is chosen before registering, to show that registration switches the type back.
    Child<QComboBox>(login, "cmbtype")->setCurrentIndex(1);
    test::MessageBoxRecorder boxes;
    // Fills in the registration dialog when it opens modally, submits it and waits until it closes
    // or shows a message; a dialog still open is rejected so RegisterAccount returns.
    test::OnNextModal([&boxes](QWidget* dialog) {
        auto* form = qobject_cast<TfrmCustRegister*>(dialog);
        ASSERT_NE(form, nullptr);
        Child<QLineEdit>(form, "Edit1")->setText(QStringLiteral("张三"));
        Child<QLineEdit>(form, "Edit2")->setText(QStringLiteral("11010119900101123X"));
        Child<QLineEdit>(form, "Edit3")->setText(QStringLiteral("北京"));
        Child<QLineEdit>(form, "Edit4")->setText(QStringLiteral("010-12345678"));
        Child<QLineEdit>(form, "Edit5")->setText(QStringLiteral("13800138000"));
        Child<QLineEdit>(form, "Edit6")->setText(QStringLiteral("zhang@example.invalid"));
        Child<QLineEdit>(form, "Edit7")->setText(QStringLiteral("北京市东城区"));
        form->Submit();
        // The registration is on its way; the dialog closes when it is done, or tells why not.
        EXPECT_TRUE(test::RunUntil([&] { return !form->isVisible() || !boxes.Shown().empty(); }));
        if (form->isVisible()) form->reject();
    });
    login.RegisterAccount();
    // At least one message box came; the last one names the new account.
    ASSERT_FALSE(boxes.Shown().empty());
    const QString account = Child<QComboBox>(login, "cmbUser")->currentText();
    EXPECT_FALSE(account.isEmpty()) << boxes.Shown().back().text.toStdString();
    // As with the practice account, the new account's password is its number.
    EXPECT_EQ(Child<QLineEdit>(login, "edtPwd")->text(), account);
    EXPECT_EQ(Child<QComboBox>(login, "cmbtype")->currentIndex(), 0);
    EXPECT_TRUE(boxes.Shown().back().text.contains(account));
}

}  // namespace
}  // namespace corvane
