/*
 * Prepares each test program: a temporary folder serves as the program folder and holds the log,
 * and message boxes are answered without a user. The rest are helpers for tests: parameter names
 * for GoogleTest, the test data path and the log's contents. There is also a recorder that stacks
 * its own message handler over the previous one and restores it, checks on how a damaged file was
 * handled, and waits for modal dialogs.
 */
#include "TestSupport.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimer>

#include <gtest/gtest.h>

#include "core/Log.h"
#include "core/Utils.h"

namespace corvane::test {

namespace {
// Lives for the whole run; QTemporaryDir removes the folder when it is destroyed at exit.
std::unique_ptr<QTemporaryDir> g_folder;
}

void InstallTestEnvironment() {
    g_folder = std::make_unique<QTemporaryDir>();
    SetProgramFolderForTesting(g_folder->path());
    SetLogFileNameForTesting(g_folder->filePath("corvane-tests.log"));
    // Unanswered boxes must not block a test run.
    SetMessageHandler([](const MessageRequest& r) {
        // Questions with a Yes button get Yes, every other box gets Ok.
        return r.buttons == MessageButtons::YesNo || r.buttons == MessageButtons::YesNoCancel
                   ? MessageButton::Yes
                   : MessageButton::Ok;
    });
}

// Keeps letters and digits, turns each run of other characters into one '_', drops leading and
// trailing ones and stops at 40 characters. For example, "Buy 10 @ 1.5" with index 3 gives
// "Buy_10_1_5_3", and text with no letter or digit gives "case_3". The index keeps names unique
// when texts reduce alike.
std::string ParamName(const std::string& text, std::size_t index) {
    std::string name;
    for (const char c : text) {
        if (name.size() >= 40) break;
        const bool plain =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (plain)
            name += c;
        else if (!name.empty() && name.back() != '_')
            name += '_';
    }
    while (!name.empty() && name.back() == '_') name.pop_back();
    return (name.empty() ? std::string("case") : name) + "_" + std::to_string(index);
}

QString TestDataPath(const QString& name) {
    // CORVANE_TEST_DATA overrides the folder compiled in.
    QString root = qEnvironmentVariable("CORVANE_TEST_DATA");
    if (root.isEmpty()) root = QStringLiteral(CORVANE_TEST_DATA_DIR);
    return QDir(root).filePath(name);
}

QByteArray ReadLog() {
    QFile f(LogFileName());
    // A missing log reads as empty.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void ClearLog() {
    QFile::remove(LogFileName());
}

MessageBoxRecorder::MessageBoxRecorder() {
    // Each recorder restores the handler it replaced, so nested recorders must end in reverse
    // order.
    previous_ = SetMessageHandler([this](const MessageRequest& r) {
        shown_.push_back(r);
        // Queued answers are used first, in order; after them the defaults apply.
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

MessageBoxRecorder::~MessageBoxRecorder() {
    SetMessageHandler(previous_);
}

QStringList DamagedCopies(const QString& path) {
    const QFileInfo file(path);
    // Copies are named after the file plus ".damaged-" and listed in name order, hidden ones
    // included.
    return file.dir().entryList({file.fileName() + QStringLiteral(".damaged-*")},
                                QDir::Files | QDir::Hidden, QDir::Name);
}

void ExpectLeftInPlace(const QString& path, const std::optional<QByteArray>& bytes,
                       const MessageBoxRecorder& boxes) {
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_TRUE(DamagedCopies(path).isEmpty());
    QFile f(path);
    EXPECT_EQ(f.exists(), bytes.has_value());
    if (bytes && f.open(QIODevice::ReadOnly)) {
        EXPECT_TRUE(f.readAll() == *bytes);
    }
}

void ExpectMovedAsideOnce(const QString& path, const QByteArray& original,
                          const MessageBoxRecorder& boxes) {
    EXPECT_FALSE(QFile::exists(path)) << path.toStdString();
    const QStringList copies = DamagedCopies(path);
    ASSERT_EQ(copies.size(), 1) << copies.join(u' ').toStdString();
    // The suffix carries eight digits, a dash and six digits.
    static const QRegularExpression stamp(QStringLiteral("\\.damaged-\\d{8}-\\d{6}$"));
    EXPECT_TRUE(stamp.match(copies.first()).hasMatch()) << copies.first().toStdString();
    QFile copy(QFileInfo(path).dir().filePath(copies.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_TRUE(copy.readAll() == original) << "the copy does not hold the original bytes";
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The one box shown must name the copy.
    EXPECT_TRUE(boxes.Shown().front().text.contains(copies.first()))
        << boxes.Shown().front().text.toStdString();
}

void OnNextModal(std::function<void(QWidget* dialog)> work) {
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, work] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        timer->stop();
        timer->deleteLater();
        work(modal);
    });
    timer->start();
}

bool InModal(const std::function<void()>& route, const std::function<void(QDialog*)>& work) {
    bool opened = false;
    QTimer watcher;
    watcher.setInterval(20);
    QObject::connect(&watcher, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        watcher.stop();
        opened = true;
        work(dialog);
        if (dialog->isVisible()) dialog->done(QDialog::Rejected);
    });
    watcher.start();
    route();
    watcher.stop();
    return opened;
}

}  // namespace corvane::test
