#include "net/ClientConfig.h"

#include <QFile>

#include "core/IniFile.h"
#include "core/PropertySerializer.h"
#include "core/Utils.h"
#include "net/SecretStore.h"

namespace corvane {

namespace {
const QString kUserConfig = QStringLiteral("userConfig");
const QString kUserList = QStringLiteral("userlisg");
const QString kNetSetting = QStringLiteral("NetSetting");
}  // namespace

QString TClientConfig::UserConfigFile() {
    return JoinPath({ProgramFolder(), QStringLiteral("user.cfg")});
}

QString TClientConfig::DebugConfigFile() {
    return JoinPath({ProgramFolder(), QStringLiteral("CntConfig.ini")});
}

QString TClientConfig::ProxyPasswordKey() {
    return QStringLiteral("FirewallPassword:") + ProgramFolder();
}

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
    Proxy.Type = ini.ReadInteger(kNetSetting, QStringLiteral("FirewallTypes"), 0);
    Proxy.Host = ini.ReadString(kNetSetting, QStringLiteral("FirewallHost"), QString());
    Proxy.Port = ini.ReadInteger(kNetSetting, QStringLiteral("FirewallPort"), kDefaultProxyPort);
    Proxy.User = ini.ReadString(kNetSetting, QStringLiteral("FirewallUser"), QString());
    // A file written by an older client may still hold the password in clear; it is taken
    // once and leaves the file at the next save.
    Proxy.Password = ini.ReadString(kNetSetting, QStringLiteral("FirewallPassword"), QString());
    if (Proxy.Password.isEmpty()) {
        QString secret;
        if (SecretStore().Read(ProxyPasswordKey(), secret)) Proxy.Password = secret;
    }
    savepassword = ini.ReadString(kUserConfig, QStringLiteral("savepassword"), QString()) ==
                   QLatin1String("1");
    userpassword = ini.ReadString(kUserConfig, QStringLiteral("userpassword"), QString());
}

void TClientConfig::ApplyDefaults() {
    if (CVN_Host.isEmpty()) CVN_Host = QStringLiteral("127.0.0.1");
    if (Trade_Port == 0) Trade_Port = 4791;
    if (Tick_Port == 0) Tick_Port = 4792;
    if (Tick_Interval == 0) Tick_Interval = 500;
    if (TickCenter_Host.isEmpty()) TickCenter_Host = QStringLiteral("127.0.0.1");
    if (TickCenter_Port == 0) TickCenter_Port = 4792;
    if (SYSResourceFile.isEmpty()) SYSResourceFile = QStringLiteral("Simplified");
}

bool TClientConfig::HasUser(const QString& name) const {
    return UserList.contains(name, Qt::CaseInsensitive);
}

bool TClientConfig::SaveUserSettings() {
    TIniFile ini(UserConfigFile());
    ini.WriteString(kUserConfig, QStringLiteral("SYSResourceFile"), SYSResourceFile);
    ini.WriteString(kUserConfig, QStringLiteral("lastuser"), lastuser);
    ini.WriteInteger(kUserConfig, QStringLiteral("LastUserType"), LastUserType);
    ini.WriteInteger(kUserConfig, QStringLiteral("LastServer"), LastServer);
    ini.WriteInteger(kUserConfig, QStringLiteral("LastNet"), LastNet);
    ini.WriteString(kUserConfig, QStringLiteral("savepassword"),
                    savepassword ? QStringLiteral("1") : QString());
    ini.WriteString(kUserConfig, QStringLiteral("userpassword"), userpassword);

    if (!lastuser.isEmpty() && !HasUser(lastuser)) UserList.append(lastuser);
    ini.EraseSection(kUserList);
    for (const QString& user : UserList) ini.WriteString(kUserList, user, user);

    ini.WriteInteger(kNetSetting, QStringLiteral("FirewallTypes"), Proxy.Type);
    ini.WriteString(kNetSetting, QStringLiteral("FirewallHost"), Proxy.Host);
    ini.WriteInteger(kNetSetting, QStringLiteral("FirewallPort"), Proxy.Port);
    ini.WriteString(kNetSetting, QStringLiteral("FirewallUser"), Proxy.User);
    // The key stays for older readers, always empty: the password lives in the secret store.
    ini.WriteString(kNetSetting, QStringLiteral("FirewallPassword"), QString());
    if (Proxy.Password.isEmpty())
        SecretStore().Remove(ProxyPasswordKey());
    else
        SecretStore().Write(ProxyPasswordKey(), Proxy.Password);
    return ini.UpdateFile();
}

}  // namespace corvane
