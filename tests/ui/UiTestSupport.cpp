/*
 * Helpers for the window tests: clearing the files a test may leave in the program folder, copying
 * in the language files, logging a data module in with texts loaded, running the event loop until
 * requests or a condition settle, and reading label colours. TDataModuleFixture puts its in-memory
 * secret store in place and clears the folder when built; Make builds the data module from a copy
 * of dist, so a test fills dist first. Its destructor releases the data module before the store is
 * taken away.
 */
#include "UiTestSupport.h"

#include "Await.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTimer>

#include "Await.h"
#include "core/Utils.h"
#include "model/SYSResources.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/LabelColor.h"

namespace corvane::test {

// The names are wildcard patterns for entryList; only files match, and a file that cannot be
// removed is passed over.
void ResetUiState() {
    const QDir folder(ProgramFolder());
    for (const QString& name :
         folder.entryList({QStringLiteral("user.cfg"), QStringLiteral("CntConfig.ini"),
                           QStringLiteral("confirm.rtf"), QStringLiteral("login.png"),
                           QStringLiteral("*_cs.dat"), QStringLiteral("*.lng"),
                           QStringLiteral("Distribution.dst"), QStringLiteral("workspace-*.json"),
                           QStringLiteral("workspace-*.json.damaged-*")},
                          QDir::Files))
        QFile::remove(folder.filePath(name));
}

// Each target is removed first because QFile::copy does not overwrite an existing file.
void InstallLanguageFiles() {
    for (const char* name : {"Simplified.lng", "Traditional.lng", "English.lng"}) {
        const QString target = JoinPath({ProgramFolder(), QString::fromLatin1(name)});
        QFile::remove(target);
        QFile::copy(QStringLiteral(CORVANE_LNG_DIR "/") + QString::fromLatin1(name), target);
    }
}

// The account is passed as both name and password. On success message holds the message of the
// data load step.
bool LogInWithTexts(TAppDM& dm, const QString& account, QString& message) {
    TSYSResources& texts = dm.SYSResources();
    texts.FileName = JoinPath({ProgramFolder(), QStringLiteral("Simplified.lng")});
    texts.Load();
    const TOutcome login = Await(dm.Login(account, account, 0, 0));
    if (!login.Ok) {
        message = login.Message;
        return false;
    }
    const TOutcome load = Await(dm.LoadAccountData());
    message = load.Message;
    return load.Ok;
}

// The counter lives in a shared_ptr so the lambdas can still reach it if a request finishes after
// this returns. Requests already ended are not counted, since the wait is only for those still
// out.
void AwaitSessionRequests(TClientTrading& trading) {
    auto open = std::make_shared<int>(0);
    for (TSessionRequest* r : trading.findChildren<TSessionRequest*>(Qt::FindDirectChildrenOnly)) {
        if (r->Ended()) continue;
        ++*open;
        QObject::connect(r, &TSessionRequest::finished, r, [open] { --*open; });
    }
    EXPECT_TRUE(RunUntil([open] { return *open == 0; }));
}

void WriteProgramFile(const QString& name, const QByteArray& bytes) {
    QFile file(JoinPath({ProgramFolder(), name}));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(bytes);
}

QByteArray ReadProgramFile(const QString& name) {
    QFile file(JoinPath({ProgramFolder(), name}));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QColor TextColor(const QLabel* label) {
    return label->palette().color(QPalette::WindowText);
}

bool IsRed(const QLabel* label) {
    return TextColor(label) == WarningTextColor(QApplication::palette());
}

// Each pass handles events for at most 20 ms, and the time is checked only between passes, so the
// wait can run somewhat past the limit; a condition that already holds returns true at once.
bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

TDataModuleFixture::TDataModuleFixture() {
    SetSecretStoreForTesting(&secrets);
    ResetUiState();
}

// Members are destroyed in the opposite order to their declaration, so secrets would go before dm;
// the explicit reset makes the data module go first.
TDataModuleFixture::~TDataModuleFixture() {
    dm.reset();
    ResetUiState();
    SetSecretStoreForTesting(nullptr);
}

// Replaces any data module made before.
TAppDM& TDataModuleFixture::Make() {
    dm = std::make_unique<TAppDM>(std::make_unique<TSoftDistribution>(dist));
    dm->ProbeTimeout = 300;
    dm->Trading().RequestTimeout = 3000;
    return *dm;
}

}  // namespace corvane::test
