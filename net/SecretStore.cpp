#include "net/SecretStore.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#ifdef CORVANE_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace corvane {

bool TMemorySecretStore::Read(const QString& key, QString& value) {
    const auto it = values_.constFind(key);
    if (it == values_.constEnd()) return false;
    value = *it;
    return true;
}

bool TMemorySecretStore::Write(const QString& key, const QString& value) {
    values_.insert(key, value);
    return false;  // kept for this run only
}

void TMemorySecretStore::Remove(const QString& key) {
    values_.remove(key);
}

namespace {

constexpr char kService[] = "Corvane";
constexpr int kKeychainWaitMs = 3000;

#ifdef CORVANE_HAVE_KEYCHAIN
// A desktop session announces its message bus; without one no secret store can be running.
bool DesktopSessionPresent() {
    return !qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
           QCoreApplication::instance() != nullptr;
}

// Runs a keychain job to its end, event loop running, at most kKeychainWaitMs.
bool RunJob(QKeychain::Job& job) {
    job.setAutoDelete(false);
    job.setInsecureFallback(false);  // never a plain-text file instead
    QEventLoop wait;
    bool done = false;
    QObject::connect(&job, &QKeychain::Job::finished, &wait, [&] {
        done = true;
        wait.quit();
    });
    QTimer::singleShot(kKeychainWaitMs, &wait, &QEventLoop::quit);
    job.start();
    if (!done) wait.exec();
    return done && job.error() == QKeychain::NoError;
}
#endif

class TDesktopSecretStore : public TSecretStore {
public:
    bool Read(const QString& key, QString& value) override {
        if (memory_.Read(key, value)) return true;
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent()) {
            QKeychain::ReadPasswordJob job(QString::fromLatin1(kService));
            job.setKey(key);
            if (RunJob(job)) {
                value = job.textData();
                memory_.Write(key, value);
                return true;
            }
        }
#endif
        return false;
    }
    bool Write(const QString& key, const QString& value) override {
        memory_.Write(key, value);
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent()) {
            QKeychain::WritePasswordJob job(QString::fromLatin1(kService));
            job.setKey(key);
            job.setTextData(value);
            return RunJob(job);
        }
#endif
        return false;
    }
    void Remove(const QString& key) override {
        memory_.Remove(key);
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent()) {
            QKeychain::DeletePasswordJob job(QString::fromLatin1(kService));
            job.setKey(key);
            RunJob(job);
        }
#endif
    }

private:
    TMemorySecretStore memory_;
};

TSecretStore* g_override = nullptr;

}  // namespace

TSecretStore& DefaultSecretStore() {
    if (g_override) return *g_override;
    static TDesktopSecretStore store;
    return store;
}

void SetSecretStoreForTesting(TSecretStore* store) {
    g_override = store;
}

}  // namespace corvane
