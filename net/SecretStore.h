#pragma once
// Where secrets that the user asked the program to remember are kept: the desktop's secret
// store (Secret Service or KWallet, through QtKeychain) when one is running in the session,
// otherwise the memory of the running program only. Secrets never go into files of ours.

#include <QHash>
#include <QString>

#include <functional>

class QObject;

namespace corvane {

class TSecretStore {
public:
    virtual ~TSecretStore() = default;
    // What a read without waiting reports: whether the key has a secret, and the secret.
    using ReadDone = std::function<void(bool found, const QString& value)>;

    // Answers at once from what the store holds without asking anyone; false when it holds
    // no secret for the key. The program's store holds what this run wrote or already read
    // from the desktop's store: Read never reaches the desktop's store, ReadLater does.
    virtual bool Read(const QString& key, QString& value) = 0;
    // Reads without making the caller wait: done is called at once when the answer is at
    // hand, otherwise later from the event loop of the calling thread, and not at all when
    // context is gone by then. This default answers at once with Read; the program's store
    // asks the desktop's store when its memory has no secret for the key.
    virtual void ReadLater(const QString& key, QObject* context, ReadDone done);
    // False when the secret cannot be kept beyond this run (it is still kept for the run);
    // the desktop's store is handed the secret without waiting for it.
    virtual bool Write(const QString& key, const QString& value) = 0;
    virtual void Remove(const QString& key) = 0;
};

// Secrets for the running program only.
class TMemorySecretStore : public TSecretStore {
public:
    bool Read(const QString& key, QString& value) override;
    bool Write(const QString& key, const QString& value) override;
    void Remove(const QString& key) override;

private:
    QHash<QString, QString> values_;
};

// The program's store: the desktop's when reachable, with this run's memory in front of it.
// Read answers from the memory only; ReadLater asks the desktop's store when the memory has
// nothing, keeps its answer in the memory, and gives up on it after a few seconds (not found).
TSecretStore& DefaultSecretStore();
// Replaces the program's store (tests); null restores the default.
void SetSecretStoreForTesting(TSecretStore* store);

}  // namespace corvane
