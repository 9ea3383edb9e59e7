#include "TestSupport.h"

#include <QDir>
#include <QFile>

#include "core/Log.h"
#include "core/Utils.h"

namespace corvane::test {

namespace {
std::unique_ptr<QTemporaryDir> g_folder;
}

void InstallTestEnvironment() {
    g_folder = std::make_unique<QTemporaryDir>();
    SetProgramFolderForTesting(g_folder->path());
    SetLogFileNameForTesting(g_folder->filePath("corvane-tests.log"));
    // Unanswered boxes must not block a test run.
    SetMessageHandler([](const MessageRequest& r) {
        return r.buttons == MessageButtons::YesNo || r.buttons == MessageButtons::YesNoCancel
                   ? MessageButton::Yes
                   : MessageButton::Ok;
    });
}

QString TestDataPath(const QString& name) {
    QString root = qEnvironmentVariable("CORVANE_TEST_DATA");
    if (root.isEmpty()) root = QStringLiteral(CORVANE_TEST_DATA_DIR);
    return QDir(root).filePath(name);
}

QByteArray ReadLog() {
    QFile f(LogFileName());
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void ClearLog() { QFile::remove(LogFileName()); }

MessageBoxRecorder::MessageBoxRecorder() {
    previous_ = SetMessageHandler([this](const MessageRequest& r) {
        shown_.push_back(r);
        if (!answers_.empty()) {
            MessageButton b = answers_.front();
            answers_.pop_front();
            return b;
        }
        return r.buttons == MessageButtons::YesNo || r.buttons == MessageButtons::YesNoCancel
                   ? MessageButton::Yes
                   : MessageButton::Ok;
    });
}

MessageBoxRecorder::~MessageBoxRecorder() { SetMessageHandler(previous_); }

}  // namespace corvane::test
