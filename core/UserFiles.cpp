#include "core/UserFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <unistd.h>

#include "core/Utils.h"

namespace corvane {

namespace {

const QString kAppFolder = QStringLiteral("corvane");

// The XDG base folder from its variable, or its default below the home folder; a relative
// value is ignored, as freedesktop programs do, so a stray working folder never holds files.
QString XdgHome(const char* variable, const QString& fallback) {
    const QString value = qEnvironmentVariable(variable);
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
            return JoinPath(
                {XdgHome("XDG_STATE_HOME", QStringLiteral(".local/state")), kAppFolder});
        case TUserFileKind::Data:
            return JoinPath({QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation),
                             kAppFolder});
    }
    return {};
}

bool InstalledLayoutAt(const QString& programFolder) {
    const QDir dir(programFolder);
    return dir.dirName() == QStringLiteral("bin") &&
           QFileInfo(dir.filePath(QStringLiteral("../share/corvane"))).isDir();
}

}  // namespace

bool KeepsFilesBesideProgram(const TProgramFolderFacts& facts) {
    return !facts.InstalledLayout && facts.OwnedByUser && facts.Writable;
}

TProgramFolderFacts ProgramFolderFacts(const QString& programFolder) {
    TProgramFolderFacts facts;
    const QFileInfo info(programFolder);
    facts.InstalledLayout = InstalledLayoutAt(programFolder);
    facts.OwnedByUser = info.exists() && info.ownerId() == ::getuid();
    facts.Writable = ::access(QFile::encodeName(programFolder).constData(), W_OK) == 0;
    return facts;
}

bool RunsFromOwnFolder() {
    if (ProgramFolderOverridden()) return true;
    // The program's folder does not move while it runs.
    static const bool beside = KeepsFilesBesideProgram(ProgramFolderFacts(ProgramFolder()));
    return beside;
}

QString ShippedDataFolder() {
    const QString folder = ProgramFolder();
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
    if (KeepsFilesBesideProgram(ProgramFolderFacts(programFolder))) return programFolder;
    return MadeStandardFolder(kind);
}

QString UserFilePath(TUserFileKind kind, const QString& name) {
    return JoinPath({UserFolder(kind), name});
}

QStringList ReadFolders(TUserFileKind kind) {
    QStringList folders{UserFolder(kind)};
    if (!RunsFromOwnFolder()) {
        QStringList system =
            QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
        if (!system.isEmpty()) system.removeFirst();  // the user's own configuration home
        for (const QString& dir : system) folders << JoinPath({dir, kAppFolder});
    }
    const QString shipped = ShippedDataFolder();
    if (!folders.contains(shipped)) folders << shipped;
    return folders;
}

QString ReadableFilePath(TUserFileKind kind, const QString& name) {
    const QStringList folders = ReadFolders(kind);
    for (const QString& folder : folders) {
        const QString path = JoinPath({folder, name});
        if (QFileInfo(path).isFile()) return path;
    }
    return JoinPath({folders.first(), name});
}

}  // namespace corvane
