#include "net/ClientConfig.h"

#include <QFile>
#include <QRegularExpression>

#include "core/IniFile.h"
#include "core/PropertySerializer.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "net/SecretStore.h"

namespace corvane {

namespace {
const QString kUserConfig = QStringLiteral("userConfig");
const QString kUserList = QStringLiteral("userlisg");
const QString kNetSetting = QStringLiteral("NetSetting");
const QString kTickRecording = QStringLiteral("TickRecording");
constexpr int kMaxRecordLimitMB = 100000;
}  // namespace

QString TClientConfig::UserConfigFile() {
    return UserFilePath(TUserFileKind::Settings, QStringLiteral("user.cfg"));
}

QString TClientConfig::DebugConfigFile() {
    return ReadableFilePath(TUserFileKind::Settings, QStringLiteral("CntConfig.ini"));
}

QString TClientConfig::ProxyPasswordKey() {
    return QStringLiteral("FirewallPassword:") + ProgramFolder();
}

TClientConfig::TClientConfig() = default;
TClientConfig::~TClientConfig() = default;

TSecretStore& TClientConfig::SecretStore() const {
    return Secrets ? *Secrets : DefaultSecretStore();
}

void TClientConfig::Load(bool debugMode) {
    if (debugMode) LoadDebugConfig();
    LoadUserSettings();
    ApplyDefaults();
}

void TClientConfig::LoadDebugConfig() {
    const QString file = DebugConfigFile();
    if (!QFile::exists(file)) return;
    LoadObjectFromIni(file, this, QStringLiteral("SvrConfig"));
    const TIniFile ini(file);
    const QString section = QStringLiteral("SvrConfig");
    Proxy.Type = ini.ReadInteger(section, QStringLiteral("ProxyIs"), Proxy.Type);
    Proxy.Host = ini.ReadString(section, QStringLiteral("ProxyHost"), Proxy.Host);
    Proxy.Port = ini.ReadInteger(section, QStringLiteral("ProxyPort"), Proxy.Port);
    Proxy.User = ini.ReadString(section, QStringLiteral("ProxyUser"), Proxy.User);
    Proxy.Password = ini.ReadString(section, QStringLiteral("ProxyPassword"), Proxy.Password);
}

void TClientConfig::LoadUserSettings() {
    const TIniFile ini(UserConfigFile());
    SYSResourceFile = ini.ReadString(kUserConfig, QStringLiteral("SYSResourceFile"), QString());
    lastuser = ini.ReadString(kUserConfig, QStringLiteral("lastuser"), QString());
    LastUserType = ini.ReadInteger(kUserConfig, QStringLiteral("LastUserType"), 0);
    LastServer = ini.ReadInteger(kUserConfig, QStringLiteral("LastServer"), 0);
    LastNet = ini.ReadInteger(kUserConfig, QStringLiteral("LastNet"), 0);
    UserList = ini.ReadSection(kUserList);
    RecordTicks = ini.ReadInteger(kTickRecording, QStringLiteral("Enabled"), 0) == 1;
    RecordLimitMB = ini.ReadInteger(kTickRecording, QStringLiteral("LimitMB"), 100);
    if (RecordLimitMB < 1 || RecordLimitMB > kMaxRecordLimitMB) RecordLimitMB = 100;
    Proxy.Type = ini.ReadInteger(kNetSetting, QStringLiteral("FirewallTypes"), 0);
    Proxy.Host = ini.ReadString(kNetSetting, QStringLiteral("FirewallHost"), QString());
    Proxy.Port = ini.ReadInteger(kNetSetting, QStringLiteral("FirewallPort"), kDefaultProxyPort);
    Proxy.User = ini.ReadString(kNetSetting, QStringLiteral("FirewallUser"), QString());
    // A file written by an older client may still hold the password in clear; it is taken
    // once and leaves the file at the next save.
    Proxy.Password = ini.ReadString(kNetSetting, QStringLiteral("FirewallPassword"), QString());
    storedProxyPassword_.clear();
    secretWait_.reset();  // an answer for an earlier load is not wanted any more
    // The secret store is asked only when a proxy is set up: a user who never set one is
    // never kept waiting for it (nor shown a keyring prompt). Its answer may come later.
    if (Proxy.Password.isEmpty() && Proxy.Type != 0) {
        secretWait_ = std::make_unique<QObject>();
        QObject* context = secretWait_.get();
        readingSecret_ = true;
        SecretStore().ReadLater(ProxyPasswordKey(), context,
                                [this, context](bool found, const QString& secret) {
                                    if (secretWait_.get() == context)
                                        ProxyPasswordRead(found, secret);
                                });
        readingSecret_ = false;
    }
    savepassword = ini.ReadString(kUserConfig, QStringLiteral("savepassword"), QString()) ==
                   QLatin1String("1");
    // The program never uses a saved login password; one found in the file is not kept.
    userpassword.clear();
}

void TClientConfig::ApplyDefaults() {
    if (CVN_Host.isEmpty()) CVN_Host = QStringLiteral("127.0.0.1");
    if (Trade_Port == 0) Trade_Port = 4791;
    if (Tick_Port == 0) Tick_Port = 4792;
    if (Tick_Interval == 0) Tick_Interval = 500;
    if (TickCenter_Host.isEmpty()) TickCenter_Host = QStringLiteral("127.0.0.1");
    if (TickCenter_Port == 0) TickCenter_Port = 4792;
    if (SYSResourceFile.isEmpty()) SYSResourceFile = DesktopLanguage();
}

QString TClientConfig::LanguageOfLocale(const QString& locale) {
    // language[_territory][.codeset][@modifier], or a script form such as zh_Hant_TW.
    const QString name = locale.section(u'.', 0, 0).section(u'@', 0, 0).toLower();
    const QStringList parts = name.split(QRegularExpression(QStringLiteral("[_-]")));
    if (parts.value(0) != u"zh") return QStringLiteral("English");
    if (parts.contains(QStringLiteral("hant"))) return QStringLiteral("Traditional");
    if (parts.contains(QStringLiteral("hans"))) return QStringLiteral("Simplified");
    const QString territory = parts.value(parts.size() - 1);
    if (territory == u"tw" || territory == u"hk" || territory == u"mo")
        return QStringLiteral("Traditional");
    if (territory == u"cn" || territory == u"sg") return QStringLiteral("Simplified");
    return QStringLiteral("English");
}

QString TClientConfig::DesktopLanguage() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) return LanguageOfLocale(value);
    }
    return LanguageOfLocale(QString());
}

bool TClientConfig::HasUser(const QString& name) const {
    return UserList.contains(name, Qt::CaseInsensitive);
}

bool TClientConfig::CanRemember(const QString& name) {
    return TIniFile::CanWrite(kUserList, name, name) &&
           TIniFile::CanWrite(kUserConfig, QStringLiteral("lastuser"), name);
}

void TClientConfig::ProxyPasswordRead(bool found, const QString& secret) {
    // An answer that came later arrives through the context: it goes after this call.
    if (readingSecret_)
        secretWait_.reset();
    else
        secretWait_.release()->deleteLater();
    if (found) {
        storedProxyPassword_ = secret;
        if (Proxy.Password.isEmpty()) Proxy.Password = secret;
    }
    const auto waiters = std::exchange(secretWaiters_, {});
    for (const auto& [context, done] : waiters)
        if (context) done();
}

void TClientConfig::WhenProxyPasswordRead(QObject* context, std::function<void()> done) {
    if (!ProxyPasswordPending()) {
        done();
        return;
    }
    secretWaiters_.emplace_back(context, std::move(done));
}

bool TClientConfig::SaveUserSettings() {
    TIniFile ini(UserConfigFile());
    // A text that the file could not give back as written (a line break, a user name with
    // "=") is not written; the rest of the file is, and the result tells.
    bool whole = true;
    auto put = [&](const QString& section, const QString& key, const QString& value) {
        whole = ini.WriteString(section, key, value) && whole;
    };
    put(kUserConfig, QStringLiteral("SYSResourceFile"), SYSResourceFile);
    put(kUserConfig, QStringLiteral("lastuser"), lastuser);
    put(kUserConfig, QStringLiteral("LastUserType"), QString::number(LastUserType));
    put(kUserConfig, QStringLiteral("LastServer"), QString::number(LastServer));
    put(kUserConfig, QStringLiteral("LastNet"), QString::number(LastNet));
    put(kUserConfig, QStringLiteral("savepassword"),
        savepassword ? QStringLiteral("1") : QString());
    // The key stays, always empty: a login password is never stored.
    put(kUserConfig, QStringLiteral("userpassword"), QString());

    if (!lastuser.isEmpty() && !HasUser(lastuser)) UserList.append(lastuser);
    ini.EraseSection(kUserList);
    for (const QString& user : UserList) put(kUserList, user, user);

    // "[TickRecording]" is the user's to edit; saving leaves it as it is.
    put(kNetSetting, QStringLiteral("FirewallTypes"), QString::number(Proxy.Type));
    put(kNetSetting, QStringLiteral("FirewallHost"), Proxy.Host);
    put(kNetSetting, QStringLiteral("FirewallPort"), QString::number(Proxy.Port));
    put(kNetSetting, QStringLiteral("FirewallUser"), Proxy.User);
    // The key stays for older readers, always empty: the password lives in the secret store.
    put(kNetSetting, QStringLiteral("FirewallPassword"), QString());
    // The secret store is touched only when the password changed. While its answer is
    // awaited, an empty password only means that it is not known yet.
    if (ProxyPasswordPending() && !Proxy.Password.isEmpty()) {
        // A password set meanwhile wins over the answer.
        secretWait_.reset();
        storedProxyPassword_.clear();
        const auto waiters = std::exchange(secretWaiters_, {});
        for (const auto& [context, done] : waiters)
            if (context) done();
    }
    if (!ProxyPasswordPending() && Proxy.Password != storedProxyPassword_) {
        if (Proxy.Password.isEmpty())
            SecretStore().Remove(ProxyPasswordKey());
        else
            SecretStore().Write(ProxyPasswordKey(), Proxy.Password);
        storedProxyPassword_ = Proxy.Password;
    }
    return ini.UpdateFile() && whole;
}

}  // namespace corvane
