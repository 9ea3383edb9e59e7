/*
 * Checks TClientConfig. Load starts from built-in defaults. Only when debug is set does it take
 * the server addresses from CntConfig.ini in the program folder. It then reads the user settings,
 * the user list, the proxy and tick recording from the GBK-encoded user.cfg. SaveUserSettings
 * writes user.cfg back in a fixed order. It refuses any text that would not read back as written,
 * and keeps the proxy password in a secret store, not in the file. SetUp deletes both files and
 * installs an in-memory store, so each case starts from the defaults.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTimer>

#include "TestSupport.h"
#include "core/Gbk.h"
#include "core/StartSwitches.h"
#include "core/Utils.h"
#include "net/ClientConfig.h"

#include "core/IniFile.h"
#include "net/SecretStore.h"

namespace corvane {
namespace {

// Writes raw bytes into the program folder. A failed ASSERT here returns from this helper only,
// not from the calling test.
void WriteFile(const QString& name, const QByteArray& text) {
    QFile f(JoinPath({ProgramFolder(), name}));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

// Decodes each line from GBK, drops carriage returns and empty lines, and gives an empty list when
// the file is missing.
QStringList FileLines(const QString& name) {
    QFile f(JoinPath({ProgramFolder(), name}));
    if (!f.open(QIODevice::ReadOnly)) return {};
    QStringList lines;
    for (QByteArray line : f.readAll().split('\n')) {
        line.replace("\r", "");
        if (!line.isEmpty()) lines << FromGbk(line);
    }
    return lines;
}

class ClientConfigTest : public ::testing::Test {
protected:
    void SetUp() override {
        QFile::remove(TClientConfig::UserConfigFile());
        QFile::remove(TClientConfig::DebugConfigFile());
        // Points the secret store at memory so no desktop keyring is touched; TearDown unsets it.
        SetSecretStoreForTesting(&secrets);
    }
    void TearDown() override { SetSecretStoreForTesting(nullptr); }
    TMemorySecretStore secrets;
};

TEST_F(ClientConfigTest, WithoutFilesTheDefaultsApply) {
    TClientConfig config;
    config.Load(false);
    EXPECT_EQ(config.CVN_Host, "127.0.0.1");
    EXPECT_EQ(config.Trade_Port, 4791);
    EXPECT_EQ(config.Tick_Port, 4792);
    EXPECT_EQ(config.Tick_Interval, 500);
    EXPECT_EQ(config.TickCenter_Host, "127.0.0.1");
    EXPECT_EQ(config.TickCenter_Port, 4792);
    EXPECT_EQ(config.Proxy.Type, 0);
    EXPECT_EQ(config.Proxy.Port, 1080);
    EXPECT_EQ(config.LastUserType, 0);
    EXPECT_TRUE(config.UserList.isEmpty());
    EXPECT_EQ(config.SYSResourceFile, "Simplified");
    EXPECT_FALSE(config.savepassword);
}

// Without a saved language the client takes the one of the desktop's locale.
TEST_F(ClientConfigTest, WithoutASavedLanguageTheDesktopsLocaleDecides) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
    } const cases[] = {
        {"", "", "zh_CN.UTF-8", "Simplified"},
        {"", "", "zh_CN.GB18030", "Simplified"},
        {"", "", "zh_SG", "Simplified"},
        {"", "", "zh_TW.UTF-8", "Traditional"},
        {"", "", "zh_HK.UTF-8", "Traditional"},
        {"", "", "zh_MO", "Traditional"},
        {"", "", "zh_Hant_TW", "Traditional"},
        {"", "", "en_US.UTF-8", "English"},
        {"", "", "de_DE@euro", "English"},
        {"", "", "C.UTF-8", "English"},
        {"", "", "C", "English"},
        {"", "", "POSIX", "English"},
        {"", "", "", "English"},
        {"", "", "zh", "English"},
        {"", "zh_TW.UTF-8", "en_US.UTF-8", "Traditional"},  // messages before the language
        {"zh_CN.UTF-8", "zh_TW.UTF-8", "en_US.UTF-8", "Simplified"},  // LC_ALL before both
        {"en_GB.UTF-8", "", "zh_CN.UTF-8", "English"},
    };
    // The three variables are saved and restored afterwards. A variable that was empty or unset
    // before is unset again.
    const QByteArray saved[] = {qgetenv("LC_ALL"), qgetenv("LC_MESSAGES"), qgetenv("LANG")};
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const Case& c : cases) {
        const char* values[] = {c.lcAll, c.lcMessages, c.lang};
        // An empty case value unsets the variable. LC_ALL wins over LC_MESSAGES, which wins over
        // LANG. zh_CN and zh_SG give Simplified; zh_TW, zh_HK, zh_MO and zh_Hant give Traditional.
        // A bare "zh", C and POSIX give English.
        for (int i = 0; i < 3; ++i) {
            if (*values[i])
                qputenv(names[i], values[i]);
            else
                qunsetenv(names[i]);
        }
        TClientConfig config;
        config.Load(false);
        EXPECT_EQ(config.SYSResourceFile, QLatin1String(c.language))
            << c.lcAll << " / " << c.lcMessages << " / " << c.lang;
    }
    for (int i = 0; i < 3; ++i) {
        if (saved[i].isEmpty())
            qunsetenv(names[i]);
        else
            qputenv(names[i], saved[i]);
    }
    // A saved choice is kept whatever the desktop's language.
    {
        // A language stored in user.cfg takes the place of the locale's choice.
        TIniFile ini(TClientConfig::UserConfigFile());
        ini.WriteString("userConfig", "SYSResourceFile", "English");
        ASSERT_TRUE(ini.UpdateFile());
    }
    TClientConfig config;
    config.Load(false);
    EXPECT_EQ(config.SYSResourceFile, "English");
}

TEST_F(ClientConfigTest, DebugConfigOverridesAddressesOnlyInDebugMode) {
    // Tick_Port "abc" is not a number and falls back to 4792. Proxy.Host here is overridden by the
    // user settings, which give an empty host because user.cfg is absent.
    WriteFile("CntConfig.ini",
              "[SvrConfig]\r\nCVN_Host=10.0.0.5\r\nTrade_Port=7000\r\nTick_Port=abc\r\n"
              "Proxy.Host=from-ini\r\n[Client]\r\nDebug=1\r\n");
    TClientConfig normal;
    normal.Load(false);
    EXPECT_EQ(normal.CVN_Host, "127.0.0.1");
    EXPECT_EQ(normal.Trade_Port, 4791);

    TClientConfig debug;
    debug.Load(true);
    EXPECT_EQ(debug.CVN_Host, "10.0.0.5");
    EXPECT_EQ(debug.Trade_Port, 7000);
    EXPECT_EQ(debug.Tick_Port, 4792);  // not a number: default
    EXPECT_EQ(debug.Proxy.Host, "");   // replaced by user.cfg (absent)

    // An empty debug file leaves all the defaults in place.
    WriteFile("CntConfig.ini", "");
    TClientConfig empty;
    empty.Load(false);
    EXPECT_EQ(empty.CVN_Host, "127.0.0.1");
    EXPECT_EQ(empty.Trade_Port, 4791);
    EXPECT_EQ(empty.Tick_Port, 4792);
}

TEST_F(ClientConfigTest, ReadsUserSettingsAndRemembersUsersIgnoringCase) {
    // The file is GBK-encoded so the Chinese language name reads back intact. LastNet "x" is not a
    // number and becomes 0, and the stored userpassword is ignored. The [userlisg] keys form
    // UserList in file order.
    WriteFile("user.cfg", ToGbk(QStringLiteral(
                              "[userConfig]\r\nSYSResourceFile=简体中文\r\nlastuser=BOB\r\n"
                              "LastUserType=1\r\nLastServer=3\r\nLastNet=x\r\nsavepassword=1\r\n"
                              "userpassword=kept\r\n[userlisg]\r\nALICE=ALICE\r\nBOB=BOB\r\n"
                              "[NetSetting]\r\nFirewallTypes=3\r\nFirewallHost=proxy.lan\r\n"
                              "FirewallPort=1081\r\nFirewallUser=pu\r\n")));
    TClientConfig config;
    config.Load(false);
    EXPECT_EQ(config.SYSResourceFile, QStringLiteral("简体中文"));
    EXPECT_EQ(config.lastuser, "BOB");
    EXPECT_EQ(config.LastUserType, 1);
    EXPECT_EQ(config.LastServer, 3);
    EXPECT_EQ(config.LastNet, 0);
    EXPECT_TRUE(config.savepassword);
    EXPECT_TRUE(config.userpassword.isEmpty());  // a saved login password is not taken
    EXPECT_EQ(config.UserList, (QStringList{"ALICE", "BOB"}));
    EXPECT_EQ(config.Proxy.Type, 3);
    EXPECT_EQ(config.Proxy.Host, "proxy.lan");
    EXPECT_EQ(config.Proxy.Port, 1081);
    EXPECT_EQ(config.Proxy.User, "pu");

    struct Case {
        const char* lastuser;
        QStringList users;
    } const cases[] = {{"alice", {"ALICE", "BOB"}},
                       {"CAROL", {"ALICE", "BOB", "CAROL"}},
                       {"", {"ALICE", "BOB", "CAROL"}}};
    // Saving adds lastuser to the list unless it is already there ignoring case. "alice" matches
    // ALICE and adds nothing, "CAROL" is appended, and an empty name adds nothing.
    for (const Case& c : cases) {
        config.lastuser = c.lastuser;
        ASSERT_TRUE(config.SaveUserSettings());
        TClientConfig reread;
        reread.Load(false);
        EXPECT_EQ(reread.UserList, c.users) << c.lastuser;
    }
    // The clear-text login password leaves the file; its key stays, empty.
    EXPECT_TRUE(FileLines("user.cfg").contains("userpassword="));
    EXPECT_FALSE(FileLines("user.cfg").join('\n').contains("kept"));
}

// User names and proxy fields that the file could not give back as written are refused;
// they never create sections or keys of their own.
TEST_F(ClientConfigTest, HostileUserTextsNeverReshapeTheFile) {
    TClientConfig config;
    config.Load(false);
    // The CR/LF name, the "a=b" and ";hidden" entries and the host with a newline are all refused,
    // so the save reports false. The acceptable fields are still written: reread sees "ok", proxy
    // type 1, and the user with its spaces.
    config.lastuser = "eve\r\n[NetSetting]\r\nFirewallHost=evil";
    config.UserList = {"ok", "a=b", ";hidden"};
    config.Proxy.Type = 1;
    config.Proxy.Host = "proxy\nFirewallTypes=0";
    config.Proxy.User = " spaced user ";
    EXPECT_FALSE(config.SaveUserSettings());
    TClientConfig reread;
    reread.Load(false);
    EXPECT_EQ(reread.UserList, QStringList{"ok"});
    EXPECT_TRUE(reread.lastuser.isEmpty());
    EXPECT_EQ(reread.Proxy.Type, 1);
    EXPECT_TRUE(reread.Proxy.Host.isEmpty());
    EXPECT_EQ(reread.Proxy.User, " spaced user ");
}

// A store that counts how often it is asked.
class CountingSecretStore : public TMemorySecretStore {
public:
    // Each override counts its calls and then passes on to the memory store.
    int reads = 0, writes = 0, removes = 0;
    bool Read(const QString& key, QString& value) override {
        ++reads;
        return TMemorySecretStore::Read(key, value);
    }
    bool Write(const QString& key, const QString& value) override {
        ++writes;
        return TMemorySecretStore::Write(key, value);
    }
    void Remove(const QString& key) override {
        ++removes;
        TMemorySecretStore::Remove(key);
    }
};

// The secret store is asked only when a proxy is set up, and written only when the password
// changed.
TEST_F(ClientConfigTest, SecretStoreIsAskedOnlyWhenAProxyPasswordMatters) {
    CountingSecretStore counting;
    SetSecretStoreForTesting(&counting);
    TClientConfig config;
    // The proxy type is 0 by default, so neither loads nor saves touch the store.
    config.Load(false);
    ASSERT_TRUE(config.SaveUserSettings());
    config.Load(false);
    ASSERT_TRUE(config.SaveUserSettings());
    EXPECT_EQ(counting.reads + counting.writes + counting.removes, 0);

    config.Proxy.Type = 3;
    config.Proxy.User = "pu";
    config.Proxy.Password = "pw";
    ASSERT_TRUE(config.SaveUserSettings());
    // The first save with a password writes it once. The unchanged second save does not, and
    // neither does the save after reread, whose password equals the stored one.
    EXPECT_EQ(counting.writes, 1);
    ASSERT_TRUE(config.SaveUserSettings());  // unchanged: not written again
    EXPECT_EQ(counting.writes, 1);
    TClientConfig reread;
    reread.Load(false);
    EXPECT_EQ(counting.reads, 1);
    EXPECT_EQ(reread.Proxy.Password, "pw");
    ASSERT_TRUE(reread.SaveUserSettings());
    EXPECT_EQ(counting.writes, 1);
    reread.Proxy.Password.clear();
    // Clearing the password removes the stored secret.
    ASSERT_TRUE(reread.SaveUserSettings());
    EXPECT_EQ(counting.removes, 1);
    SetSecretStoreForTesting(&secrets);
}

TEST_F(ClientConfigTest, SaveWritesSectionsAndKeysInOrder) {
    TClientConfig config;
    config.Load(false);
    config.SYSResourceFile = "English";
    config.lastuser = "DAVE";
    config.LastUserType = 1;
    config.LastServer = 2;
    config.LastNet = 1;
    config.userpassword = "";
    config.Proxy.Type = 1;
    config.Proxy.Host = "px";
    config.Proxy.Port = 8080;
    config.Proxy.User = "u";
    ASSERT_TRUE(config.SaveUserSettings());
    // Keys come in this fixed order. A false savepassword is written as an empty value.
    // FirewallPassword stays in the file with no value.
    EXPECT_EQ(
        FileLines("user.cfg"),
        (QStringList{"[userConfig]", "SYSResourceFile=English", "lastuser=DAVE", "LastUserType=1",
                     "LastServer=2", "LastNet=1", "savepassword=", "userpassword=", "[userlisg]",
                     "DAVE=DAVE", "[NetSetting]", "FirewallTypes=1", "FirewallHost=px",
                     "FirewallPort=8080", "FirewallUser=u", "FirewallPassword="}));
}

TEST_F(ClientConfigTest, ProxyPasswordStaysOutOfTheFile) {
    TClientConfig config;
    config.Load(false);
    config.Proxy.Type = 3;
    config.Proxy.Password = "s3cret!";
    ASSERT_TRUE(config.SaveUserSettings());
    QFile f(TClientConfig::UserConfigFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The raw file bytes must not hold the password in any form.
    EXPECT_FALSE(f.readAll().contains("s3cret"));
    TClientConfig reread;
    reread.Load(false);
    EXPECT_EQ(reread.Proxy.Password, "s3cret!");  // from the secret store

    config.Proxy.Password.clear();
    ASSERT_TRUE(config.SaveUserSettings());
    QString left;
    EXPECT_FALSE(secrets.Read(TClientConfig::ProxyPasswordKey(), left));
}

TEST_F(ClientConfigTest, ClearPasswordOfAnOlderFileMovesToTheSecretStore) {
    // An older file keeps the proxy password in the clear. Load takes it from there, and the next
    // save moves it into the store and empties it in the file.
    WriteFile("user.cfg", "[NetSetting]\r\nFirewallTypes=1\r\nFirewallPassword=old-clear\r\n");
    TClientConfig config;
    config.Load(false);
    EXPECT_EQ(config.Proxy.Password, "old-clear");
    ASSERT_TRUE(config.SaveUserSettings());
    QFile f(TClientConfig::UserConfigFile());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_FALSE(f.readAll().contains("old-clear"));
    TClientConfig reread;
    reread.Load(false);
    EXPECT_EQ(reread.Proxy.Password, "old-clear");
}

TEST(SecretStore, WithoutADesktopStoreTheSecretIsKeptForThisRunOnly) {
    // The test environment has no desktop session: the program's store keeps it in memory.
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    TSecretStore& store = DefaultSecretStore();
    EXPECT_FALSE(store.Write("corvane-test-key", "v"));
    QString value;
    ASSERT_TRUE(store.Read("corvane-test-key", value));
    EXPECT_EQ(value, "v");
    store.Remove("corvane-test-key");
    EXPECT_FALSE(store.Read("corvane-test-key", value));
}

// Read answers from what the program's store holds, even in a desktop session: it neither asks
// the desktop's store nor runs the event loop meanwhile (an event queued before the read stays
// queued).
TEST(SecretStore, ReadAnswersAtOnceWithoutRunningTheEventLoop) {
    const QByteArray bus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // The bus path does not exist. The zero-delay timer would fire only if Read ran the event
    // loop, so eventRan staying false shows it did not.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/corvane-test-bus");
    TSecretStore& store = DefaultSecretStore();
    QObject context;
    bool eventRan = false;
    QTimer::singleShot(0, &context, [&] { eventRan = true; });
    QString value;
    EXPECT_FALSE(store.Read("corvane-test-absent-key", value));
    EXPECT_FALSE(eventRan);
    if (bus.isNull())
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    else
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus);
}

TEST_F(ClientConfigTest, TickRecordingIsOffUnlessTheUserTurnsItOnAndSavingKeepsIt) {
    struct Case {
        const char* file;
        bool record;
        int limit;
    } cases[] = {
        {"", false, 100},
        {"[TickRecording]\nEnabled=1\n", true, 100},
        {"[TickRecording]\nEnabled=1\nLimitMB=5\n", true, 5},
        {"[TickRecording]\nEnabled=yes\nLimitMB=0\n", false, 100},
        {"[TickRecording]\nEnabled=0\nLimitMB=-3\n", false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WriteFile("user.cfg", c.file);
        TClientConfig config;
        config.Load(false);
        EXPECT_EQ(config.RecordTicks, c.record);
        EXPECT_EQ(config.RecordLimitMB, c.limit);
    }
    WriteFile("user.cfg", "[TickRecording]\nEnabled=1\nLimitMB=5\n");
    TClientConfig config;
    config.Load(false);
    config.lastuser = "DAVE";
    // Saving other settings keeps the TickRecording values read from the file, so LimitMB=5 is
    // written back.
    ASSERT_TRUE(config.SaveUserSettings());
    EXPECT_TRUE(FileLines("user.cfg").contains("LimitMB=5"));
    TClientConfig reread;
    reread.Load(false);
    EXPECT_TRUE(reread.RecordTicks);
}

}  // namespace
}  // namespace corvane
