#pragma once
// Helpers shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/MessageBoxes.h"

class QDialog;
class QWidget;

namespace corvane::test {

// Points the diagnostic log and the program folder at a fresh temporary folder per test
// program, and answers message boxes from a queue (see MessageBoxRecorder).
void InstallTestEnvironment();

// Folder of the checked-in fixtures (tests/data).
QString TestDataPath(const QString& name);

// A parameterised case's name from its text (a formula, a value): letters and digits kept,
// everything else an underscore, cut to 40 characters, with the case's index after it so
// that names stay unique and the same from build to build.
std::string ParamName(const std::string& text, std::size_t index);

// Content of the diagnostic log written so far, and a way to empty it.
QByteArray ReadLog();
void ClearLog();

// Records every message box shown while it lives and answers them with the queued buttons
// (then with the default button: Ok or Yes).
class MessageBoxRecorder {
public:
    MessageBoxRecorder();
    ~MessageBoxRecorder();
    void Answer(MessageButton button) { answers_.push_back(button); }
    const std::deque<MessageRequest>& Shown() const { return shown_; }

private:
    std::deque<MessageRequest> shown_;
    std::deque<MessageButton> answers_;
    MessageHandler previous_;
};

// The copies moved aside from a user's file that could not be read ("NAME.damaged-*" beside
// it), sorted.
QStringList DamagedCopies(const QString& path);

// Checks what every store does with a file it cannot read (MoveDamagedFileAside of
// core/UserFiles.h): the file is gone from its place, exactly one copy beside it holds the
// original bytes, named "NAME.damaged-YYYYMMDD-HHMMSS", and exactly one box told the user
// where that copy is.
// The other side: a file that a store could read (or that is missing) is left where it was
// with the bytes it had (bytes: none for a missing file), nothing is moved aside and nobody
// is told anything.
void ExpectLeftInPlace(const QString& path, const std::optional<QByteArray>& bytes,
                       const MessageBoxRecorder& boxes);
void ExpectMovedAsideOnce(const QString& path, const QByteArray& original,
                          const MessageBoxRecorder& boxes);

// Runs work on the next modal dialog that opens (from inside its own event loop).
void OnNextModal(std::function<void(QWidget* dialog)> work);

// Runs a route that opens a modal window, does the work inside it and makes sure the window
// is closed afterwards (a failed expectation never leaves a window open). Returns whether a
// window opened. Work that accepts the window answers it with OK; a route may open further
// modal windows from inside the work and answer them the same way.
bool InModal(const std::function<void()>& route, const std::function<void(QDialog*)>& work);

}  // namespace corvane::test
