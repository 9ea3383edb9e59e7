#include "net/SecretStore.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <memory>

#ifdef CORVANE_HAVE_KEYCHAIN
#include <qt6keychain/keychain.h>
#endif

namespace corvane {

void TSecretStore::ReadLater(const QString& key, QObject*, ReadDone done) {
    QString value;
    const bool found = Read(key, value);
    done(found, value);
}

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

// Starts a keychain job that deletes itself when its backend call has ended, so a job is
// never destroyed while that call may still run.
template <class Job>
Job* NewJob(const QString& key) {
    auto* job = new Job(QString::fromLatin1(kService));
    job->setAutoDelete(true);
    job->setInsecureFallback(false);  // never a plain-text file instead
    job->setKey(key);
    return job;
}

#endif

class TDesktopSecretStore : public TSecretStore {
public:
    void ReadLater(const QString& key, QObject* context, ReadDone done) override {
        QString value;
        if (memory_.Read(key, value)) {
            done(true, value);
            return;
        }
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent() && context) {
            // The job's answer or the time-out, whichever comes first, is the answer; the job
            // goes on by itself after a time-out and deletes itself at its end.
            auto answered = std::make_shared<bool>(false);
            auto* job = NewJob<QKeychain::ReadPasswordJob>(key);
            QObject::connect(
                job, &QKeychain::Job::finished, context,
                [this, key, done, answered](QKeychain::Job* finished) {
                    if (*answered) return;
                    *answered = true;
                    const bool ok = finished->error() == QKeychain::NoError;
                    const QString secret =
                        ok ? static_cast<QKeychain::ReadPasswordJob*>(finished)->textData()
                           : QString();
                    if (ok) memory_.Write(key, secret);
                    done(ok, secret);
                });
            QTimer::singleShot(kKeychainWaitMs, context, [done, answered] {
                if (*answered) return;
                *answered = true;
                done(false, QString());
            });
            job->start();
            return;
        }
#else
        (void)context;
#endif
        done(false, QString());
    }

    // Answers from this run's memory only (what was written, and what ReadLater brought from
    // the desktop's store): the desktop's store answers through the event loop, and a caller
    // of Read is not kept waiting for it.
    bool Read(const QString& key, QString& value) override {
        return memory_.Read(key, value);
    }
    // Writing and removing are handed to the desktop's store without waiting for it.
    bool Write(const QString& key, const QString& value) override {
        memory_.Write(key, value);
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent()) {
            auto* job = NewJob<QKeychain::WritePasswordJob>(key);
            job->setTextData(value);
            job->start();
            return true;
        }
#endif
        return false;
    }
    void Remove(const QString& key) override {
        memory_.Remove(key);
#ifdef CORVANE_HAVE_KEYCHAIN
        if (DesktopSessionPresent()) NewJob<QKeychain::DeletePasswordJob>(key)->start();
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
