#pragma once
// The client's addresses, proxy settings and remembered user settings: "CntConfig.ini"
// (developer override, read only in debug mode) and "user.cfg" (what the login remembers).
//
// The proxy password is never written to "user.cfg": it goes to the secret store (the
// desktop's when one is running, otherwise the memory of this run). An old "user.cfg" that
// still holds one in clear is read once and cleaned on the next save. Loading does not wait
// for the secret store: its answer fills the password when it comes (see
// ProxyPasswordPending).

#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

#include "core/Collection.h"
#include "net/ProxySettings.h"

namespace corvane {

class TSecretStore;

class TClientConfig : public TCollectionItemEx {
public:
    TClientConfig();
    ~TClientConfig() override;

    // Loaded from "CntConfig.ini" section "SvrConfig" by name.
    QString CVN_Host;
    std::int32_t Trade_Port = 0;
    std::int32_t Tick_Port = 0;
    std::int32_t Tick_Interval = 0;
    QString TickCenter_Host;
    std::int32_t TickCenter_Port = 0;
    CORVANE_RECORD(TClientConfig, TCollectionItemEx, CORVANE_FIELD(CVN_Host, String),
                   CORVANE_FIELD(Trade_Port, Int32), CORVANE_FIELD(Tick_Port, Int32),
                   CORVANE_FIELD(Tick_Interval, Int32), CORVANE_FIELD(TickCenter_Host, String),
                   CORVANE_FIELD(TickCenter_Port, Int32))
    // The proxy of every connection ("ProxyIs", "ProxyHost", ... in "CntConfig.ini").
    TProxySettings Proxy;

    // User settings of "user.cfg".
    QString SYSResourceFile;
    QString lastuser;
    std::int32_t LastUserType = 0;  // 0 practice, 1 live
    std::int32_t LastServer = 0;
    std::int32_t LastNet = 0;
    bool savepassword = false;  // read and written back unchanged
    QString userpassword;       // never read from nor written to the file (the key stays empty)
    QStringList UserList;       // remembered user names, file order
    // "[TickRecording]", set by hand: record the received ticks ("Enabled=1", off by
    // default), and the size limit of a day's file in megabytes ("LimitMB", default 100).
    bool RecordTicks = false;
    std::int32_t RecordLimitMB = 100;

    static constexpr int kDefaultProxyPort = 1080;

    // "CntConfig.ini" (in debug mode only), then "user.cfg", then ApplyDefaults.
    void Load(bool debugMode);
    // Reads section "SvrConfig" of "CntConfig.ini" into the fields above.
    void LoadDebugConfig();
    // Reads "user.cfg" (missing file or keys: defaults).
    void LoadUserSettings();
    // Fills the defaults into empty strings and zero integers of the addresses and language.
    void ApplyDefaults();
    // Writes "user.cfg" (and, when it changed, the proxy password into the secret store).
    // False when the file could not be written, or when a text could not be written so that
    // it reads back as it is (a line break, a user name with "="; that entry is left out).
    bool SaveUserSettings();

    // True when the user list holds the name (ignoring case).
    bool HasUser(const QString& name) const;
    // Whether "user.cfg" can keep the name as the last user and in the user list (it has no
    // line break, "=", leading ";" or "[", blank ends or characters outside GBK).
    static bool CanRemember(const QString& name);

    // True while the secret store's answer for the proxy password is awaited. The answer
    // fills Proxy.Password unless a password was set meanwhile.
    bool ProxyPasswordPending() const { return secretWait_ != nullptr; }
    // Calls done once the secret store has answered (at once when nothing is awaited), unless
    // context is gone by then.
    void WhenProxyPasswordRead(QObject* context, std::function<void()> done);

    static QString UserConfigFile();
    // The language file ("Simplified", "Traditional" or "English") of a locale name such as
    // "zh_CN.UTF-8": Simplified Chinese for China and Singapore, Traditional Chinese for
    // Taiwan, Hong Kong and Macau, English for every other.
    static QString LanguageOfLocale(const QString& locale);
    // The language of the desktop's locale (LC_ALL, else LC_MESSAGES, else LANG): the
    // language of a user who has not chosen one.
    static QString DesktopLanguage();
    static QString DebugConfigFile();
    // The secret store's key of the proxy password of this installation.
    static QString ProxyPasswordKey();

    // The secret store used (not owned); the program's store by default.
    TSecretStore* Secrets = nullptr;

private:
    TSecretStore& SecretStore() const;
    void ProxyPasswordRead(bool found, const QString& secret);
    // The proxy password as the secret store holds it (read at load, written at save).
    QString storedProxyPassword_;
    // The context of the secret store's awaited answer; deleting it drops the answer.
    std::unique_ptr<QObject> secretWait_;
    bool readingSecret_ = false;  // within the store's ReadLater (an answer at once)
    std::vector<std::pair<QPointer<QObject>, std::function<void()>>> secretWaiters_;
};

}  // namespace corvane
