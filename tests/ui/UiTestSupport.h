#pragma once
// Helpers of the window tests: a clean program folder with the language files, a data module
// around a distribution record, and the dealing simulator on a thread of its own.

#include <QColor>
#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>
#include <memory>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "net/SecretStore.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"

class QDialog;
class QLabel;
class QWidget;

namespace corvane::test {

// Removes what a test may leave in the program folder (settings, agreement, templates,
// language files, account workspaces).
void ResetUiState();
// Copies the built language files into the program folder.
void InstallLanguageFiles();
// Loads the Simplified Chinese texts into the data module, logs in with the account (its
// number is its password, as the simulator's practice accounts have it) and loads the
// account's data; false with the message when either step fails.
bool LogInWithTexts(TAppDM& dm, const QString& account, QString& message);
// Runs the event loop until every request of the session that is out now has ended (fails
// the test when one does not end in the waiting limit of tests/Await.h).
void AwaitSessionRequests(TClientTrading& trading);
// Writes a file of the program folder.
void WriteProgramFile(const QString& name, const QByteArray& bytes);
QByteArray ReadProgramFile(const QString& name);

// A window's control by its object name; the test fails when there is none.
template <class T>
T* Child(const QObject& window, const char* name) {
    T* child = window.findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << "no control " << name;
    return child;
}

// The colour of a label's text.
QColor TextColor(const QLabel* label);
bool IsRed(const QLabel* label);

// Runs the event loop until the condition holds or the time is up.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 5000);
// A child by object name; a missing one fails the test (and gives null).
template <class T>
T* Child(const QObject* parent, const char* name) {
    T* child = parent->findChild<T*>(QLatin1String(name));
    EXPECT_NE(child, nullptr) << name;
    return child;
}

// A data module for window tests: its own secret store and a distribution record that the
// test may fill before calling Make.
class TDataModuleFixture {
public:
    TDataModuleFixture();
    ~TDataModuleFixture();
    TAppDM& Make();
    TSoftDistribution dist;
    std::unique_ptr<TAppDM> dm;
    TMemorySecretStore secrets;
};

}  // namespace corvane::test
