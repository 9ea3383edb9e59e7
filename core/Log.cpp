#include "core/Log.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <mutex>

#include "core/UserFiles.h"
#include "core/Utils.h"

namespace corvane {

namespace {

std::mutex g_nameMutex;
QString g_overrideName;

// The program's name with its extension replaced by ".log" ("x.exe" -> "x.log", "x" ->
// "x.log"), in the user's log folder (beside the program when it runs from the user's folder).
QString DefaultLogFileName() {
    const QFileInfo program(ProgramFilePath());
    QString name = program.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot > 0) name.truncate(dot);
    return JoinPath({UserFolderOfProgram(TUserFileKind::Log, program.absolutePath()),
                     name + QStringLiteral(".log")});
}

}  // namespace

QString LogFileName() {
    std::lock_guard<std::mutex> lock(g_nameMutex);
    if (!g_overrideName.isEmpty()) return g_overrideName;
    static const QString name = DefaultLogFileName();
    return name;
}

void SetLogFileNameForTesting(const QString& file) {
    std::lock_guard<std::mutex> lock(g_nameMutex);
    g_overrideName = file;
}

void WriteLog(const QString& message) {
    const QString stamp =
        QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    // UTF-8, like every other text file of a Linux desktop (the system's error texts that the
    // log carries are in the user's language).
    QByteArray record = stamp.toUtf8();
    record += ';';
    record += message.toUtf8();
    record += "\r\n";
    // One open, one write, one close per record: each record is on disk when the call
    // returns, the file may be read or deleted meanwhile, and writers of several processes
    // interleave only at record boundaries (O_APPEND).
    const QByteArray path = QFile::encodeName(LogFileName());
    // The log names accounts and servers: only its user may read it (an older log made
    // readable by others is made private at its next record).
    const int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) ::fchmod(fd, 0600);
    const char* p = record.constData();
    qsizetype left = record.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, static_cast<size_t>(left));
        if (n <= 0) break;
        p += n;
        left -= n;
    }
    ::close(fd);
}

void WriteLogFmt(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString message = QString::vasprintf(format, args);
    va_end(args);
    WriteLog(message);
}

}  // namespace corvane
