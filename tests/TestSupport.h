#pragma once
// Helpers shared by the test programs.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <deque>
#include <memory>

#include "core/MessageBoxes.h"

namespace corvane::test {

// Points the diagnostic log and the program folder at a fresh temporary folder per test
// program, and answers message boxes from a queue (see MessageBoxRecorder).
void InstallTestEnvironment();

// Folder of the checked-in fixtures (tests/data).
QString TestDataPath(const QString& name);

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

}  // namespace corvane::test
