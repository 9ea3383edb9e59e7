/*
 * Decides where the program's settings, logs and data are written and read, and how a user's JSON
 * store is read. KeepsFilesBesideProgram, applied to facts read from disk, chooses between the
 * program's own folder and per-user XDG folders, which are created owner-only when missing.
 * RunsFromOwnFolder caches that choice for the process unless a test override is set. Reads look
 * in the user's folder, then the system configuration folders, then the shipped data folder. A
 * file that cannot be read is renamed aside and reported before its store may replace it.
 */
#include "core/UserFiles.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <unistd.h>

#include <algorithm>

#include "core/Log.h"
#include "core/MessageBoxes.h"
#include "core/Utils.h"

namespace corvane {

namespace {

const QString kAppFolder = QStringLiteral("corvane");

// The XDG base folder from its variable, or its default below the home folder; a relative
// value is ignored, as freedesktop programs do, so a stray working folder never holds files.
QString XdgHome(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
    // For example XDG_STATE_HOME=state is relative and ignored, so logs go to
    // ~/.local/state/corvane as if it were unset.
    if (!value.isEmpty() && QDir::isAbsolutePath(value)) return QDir::cleanPath(value);
    return QDir::cleanPath(QDir::homePath() + u'/' + fallback);
}

QString StandardFolder(TUserFileKind kind) {
    switch (kind) {
        case TUserFileKind::Settings:
            return JoinPath(
                {QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation),
                 kAppFolder});
        case TUserFileKind::Log:
            // Logs resolve XDG_STATE_HOME through XdgHome rather than through QStandardPaths.
            return JoinPath(
                {XdgHome("XDG_STATE_HOME", QStringLiteral(".local/state")), kAppFolder});
        case TUserFileKind::Data:
            return JoinPath({QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                             kAppFolder});
    }
    return {};
}

// Both checks are needed: the folder must be named bin and ../share/corvane must be a folder, so a
// bin folder in a build tree without that sibling counts as not installed.
bool InstalledLayoutAt(const QString& programFolder) {
    const QDir dir(programFolder);
    return dir.dirName() == QStringLiteral("bin") &&
           QFileInfo(dir.filePath(QStringLiteral("../share/corvane"))).isDir();
}

}  // namespace

bool KeepsFilesBesideProgram(const TProgramFolderFacts& facts) {
    // Files stay beside the program only when all three facts favour it: not installed, owned by
    // the current user and writable.
    return !facts.InstalledLayout && facts.OwnedByUser && facts.Writable;
}

TProgramFolderFacts ProgramFolderFacts(const QString& programFolder) {
    TProgramFolderFacts facts;
    const QFileInfo info(programFolder);
    facts.InstalledLayout = InstalledLayoutAt(programFolder);
    // A missing folder counts as not owned; ownership is compared with the real user id.
    facts.OwnedByUser = info.exists() && info.ownerId() == ::getuid();
    facts.Writable = ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    return facts;
}

bool RunsFromOwnFolder() {
    // The override is checked on every call before the cached decision, so setting or clearing it
    // takes effect at once.
    if (ProgramFolderOverridden()) return true;
    // The program's folder does not move while it runs.
    static const bool beside = KeepsFilesBesideProgram(ProgramFolderFacts(ProgramFolder()));
    return beside;
}

QString ShippedDataFolder() {
    const QString folder = ProgramFolder();
    // For an installed layout, e.g. /opt/x/bin, the cleaned path is /opt/x/share/corvane.
    if (ProgramFolderOverridden() || !InstalledLayoutAt(folder)) return folder;
    return QDir::cleanPath(folder + QStringLiteral("/../share/corvane"));
}

namespace {

QString MadeStandardFolder(TUserFileKind kind) {
    const QString folder = StandardFolder(kind);
    // Private: other users of the machine have no business in one user's settings or logs.
    if (!QFileInfo(folder).isDir() && QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    return folder;
}

}  // namespace

QString UserFolder(TUserFileKind kind) {
    if (RunsFromOwnFolder()) return ProgramFolder();
    return MadeStandardFolder(kind);
}

QString UserFolderOfProgram(TUserFileKind kind, const QString& programFolder) {
    // Unlike UserFolder, this reads the facts afresh for the given folder on every call and
    // ignores both the cache and the test override.
    if (KeepsFilesBesideProgram(ProgramFolderFacts(programFolder))) return programFolder;
    return MadeStandardFolder(kind);
}

QString UserFilePath(TUserFileKind kind, const QString& name) {
    return JoinPath({UserFolder(kind), name});
}

QStringList ReadFolders(TUserFileKind kind) {
    // The write folder comes first, so the user's own copy wins over every other.
    QStringList folders{UserFolder(kind)};
    if (!RunsFromOwnFolder()) {
        QStringList system =
            QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        if (!system.isEmpty()) system.removeFirst();  // the user's own configuration home
        for (const QString& dir : system) folders << JoinPath({dir, kAppFolder});
    }
    const QString shipped = ShippedDataFolder();
    // When files stay beside the program, the user folder and the shipped folder are the same
    // path, so that path is listed only once.
    if (!folders.contains(shipped)) folders << shipped;
    return folders;
}

QString ReadableFilePath(TUserFileKind kind, const QString& name) {
    const QStringList folders = ReadFolders(kind);
    for (const QString& folder : folders) {
        const QString path = JoinPath({folder, name});
        if (QFileInfo(path).isFile()) return path;
    }
    // Folders always starts with UserFolder, so when no folder holds the file the write path is
    // returned, naming a file that does not exist yet.
    return JoinPath({folders.first(), name});
}

QString AccountFileKey(const QString& account) {
    // Accounts of 1 to 32 plain characters are used unchanged; anything else, e.g. an empty text
    // or one with '/', becomes "x" plus the first 32 hex digits of its SHA-256, 33 characters in
    // all.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
    if (plain.match(account).hasMatch()) return account;
    return QStringLiteral("x") +
           QString::fromLatin1(
               QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256)
                   .toHex()
                   .left(32));
}

QString MoveDamagedFileAside(const QString& path, const QString& reason) {
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = path + QStringLiteral(".damaged-") + stamp;
    QString target = base;
    // When the stamped name is taken, even by a dangling symbolic link, the loop tries base-2,
    // base-3 and so on until one is free.
    for (int n = 2; QFileInfo::exists(target) || QFileInfo(target).isSymLink(); ++n)
        target = base + u'-' + QString::number(n);
    MessageRequest box;
    box.caption = QStringLiteral("警告");
    box.icon = MessageIcon::Warning;
    // A rename keeps the bytes as they were; it never crosses a folder.
    if (QFile::rename(path, target)) {
        WriteLog(
            QStringLiteral("%1 cannot be read (%2); moved aside to %3").arg(path, reason, target));
        box.text = QStringLiteral("文件 %1 无法读取，已另存为 %2。程序改用一个新的文件。")
                       .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(target));
        box.textKey = QStringLiteral("FileMovedAside");
        box.textArgs = {QDir::toNativeSeparators(path), QDir::toNativeSeparators(target)};
        ShowMessage(box);
        return target;
    }
    WriteLog(QStringLiteral("%1 cannot be read (%2) and cannot be moved aside; it is left as it is")
                 .arg(path, reason));
    box.text =
        QStringLiteral("文件 %1 无法读取，也无法另存。在它被移走之前，程序不会写入这个文件。")
            .arg(QDir::toNativeSeparators(path));
    box.textKey = QStringLiteral("FileNotMovedAside");
    box.textArgs = {QDir::toNativeSeparators(path)};
    ShowMessage(box);
    // An empty return tells the store the file is still in place and must be left alone.
    return QString();
}

bool MakeOwnerOnly(QFileDevice& file) {
    // No execute bits: unlike the folders, files need only read and write for the owner.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadUser | QFileDevice::WriteUser);
}

bool ReadUserJsonFile(const QString& path, const QString& member, QJsonValue::Type wanted,
                      qint64 maxBytes, const QString& wrongShape, QJsonValue& value,
                      bool& keepFile) {
    // Outputs are reset first so every return leaves them defined: value undefined and keepFile
    // false unless a failure sets it.
    value = QJsonValue(QJsonValue::Undefined);
    keepFile = false;
    QFile file(path);
    // A missing file is not damage: true with an undefined value.
    if (!file.exists()) return true;
    // The whole file is of no use: it is kept aside, and its store starts empty.
    auto unreadable = [&](const QString& why) {
        file.close();
        // keepFile is true exactly when the rename failed and MoveDamagedFileAside returned an
        // empty path.
        keepFile = MoveDamagedFileAside(path, why).isEmpty();
        return false;
    };
    if (!file.open(QIODevice::ReadOnly)) return unreadable(file.errorString());
    // One byte more than allowed tells a file that is too large without reading all of it.
    // Read into a buffer the size of the file (grown should the file grow): a read of the
    // whole allowance at once sets that much memory aside whatever the file holds.
    QByteArray bytes(static_cast<qsizetype>(std::clamp<qint64>(file.size(), 0, maxBytes) + 1),
                     Qt::Uninitialized);
    qint64 got = 0;
    for (;;) {
        if (got == bytes.size()) {
            if (got > maxBytes) break;
            // Growth doubles the buffer but never past maxBytes + 1, e.g. from 101 to 202 when the
            // file grew during reading.
            bytes.resize(static_cast<qsizetype>(std::min<qint64>(got * 2, maxBytes + 1)));
        }
        const qint64 n = file.read(bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += n;
    }
    bytes.resize(static_cast<qsizetype>(got));
    // Only a size above maxBytes fails; exactly maxBytes bytes is accepted.
    if (bytes.size() > maxBytes) return unreadable(QStringLiteral("too large"));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) return unreadable(error.errorString());
    const QJsonValue found = doc.object().value(member);
    // A top-level array, a missing member or one of another type, e.g. an object where a list is
    // wanted, is moved aside with wrongShape as the logged reason.
    if (!doc.isObject() || found.type() != wanted) return unreadable(wrongShape);
    value = found;
    return true;
}

}  // namespace corvane
