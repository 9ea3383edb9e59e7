#pragma once
// What the targets that read a user's file share: the fuzz input is written to one file in a
// folder of the process's own, the reader reads it from there, and the folder is emptied after
// every input. A reader moves a file it cannot read aside and tells the user through
// ShowMessage; here the box is answered with its first button, without a screen.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "core/Log.h"
#include "core/MessageBoxes.h"

namespace corvane::fuzz {

class TFuzzFolder {
public:
    // Sets up the folder, the log and the message handler; name is the file's name in it.
    explicit TFuzzFolder(const QString& name) : path_(folder_.filePath(name)) {
        if (!folder_.isValid()) {
            std::fprintf(stderr, "no temporary folder\n");
            std::abort();
        }
        SetLogFileNameForTesting(QStringLiteral("/dev/null"));
        SetMessageHandler([this](const MessageRequest& box) {
            ++messages_;
            return box.buttons == MessageButtons::YesNo ||
                           box.buttons == MessageButtons::YesNoCancel
                       ? MessageButton::Yes
                       : MessageButton::Ok;
        });
    }

    const QString& Path() const { return path_; }
    int Messages() const { return messages_; }

    // Writes the input as the file.
    QByteArray Write(const std::uint8_t* data, std::size_t size) {
        const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
        QFile file(path_);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(path_));
            std::abort();
        }
        return bytes;
    }

    // Nothing stored is lost: after a read the bytes are still in the folder, in the file or
    // in the copy moved aside. Aborts (a crash for the fuzzer) when they are not.
    void ExpectKept(const QByteArray& bytes) const {
        const QDir dir(folder_.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
            QFile file(dir.filePath(name));
            if (file.open(QIODevice::ReadOnly) && file.readAll() == bytes) return;
        }
        std::fprintf(stderr, "the file read is gone: %s\n",
                     qPrintable(dir.entryList(QDir::Files | QDir::Hidden).join(u' ')));
        std::abort();
    }

    // Empties the folder for the next input (files moved aside, temporary files).
    void Clear() {
        QDir dir(folder_.path());
        for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System))
            dir.remove(name);
        messages_ = 0;
    }

private:
    QTemporaryDir folder_;
    QString path_;
    int messages_ = 0;
};

}  // namespace corvane::fuzz
