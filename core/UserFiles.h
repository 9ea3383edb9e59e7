#pragma once
// Where the program's files are: the one rule every reader and writer of a file asks.
//
// A copy run from a folder its user owns (the build tree, an unpacked folder) keeps every file
// beside itself. An installed copy (the program in ".../bin" with its data folder
// ".../share/corvane", or a folder the user may not write) never writes into its own folders:
//   settings (user.cfg, indicator library, chart settings)  $XDG_CONFIG_HOME/corvane
//   logs                                                     $XDG_STATE_HOME/corvane
//   report data, drawings, workspace, recordings             $XDG_DATA_HOME/corvane
// A file is read from the user's own copy first; when the user has none, from the dealing
// company's folder ("corvane" in each of $XDG_CONFIG_DIRS, usually /etc/xdg/corvane), and
// last from the files shipped in the program's data folder.

#include <QFileDevice>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace corvane {

enum class TUserFileKind {
    Settings,  // user.cfg, proxy settings, indicator library, chart settings, language files
    Log,       // diagnostic logs
    Data,      // report data, drawings, workspace, recordings
};

// What the rule looks at for the program's folder.
struct TProgramFolderFacts {
    bool InstalledLayout = false;  // the folder is ".../bin" beside ".../share/corvane"
    bool OwnedByUser = false;      // the folder belongs to the user running the program
    bool Writable = false;         // the user may create files in it
};

// True while a test has set the program folder (SetProgramFolderForTesting of core/Utils.h).
bool ProgramFolderOverridden();

// The rule: true when the files are kept beside the program.
bool KeepsFilesBesideProgram(const TProgramFolderFacts& facts);

// The facts of a folder as they are on disk now.
TProgramFolderFacts ProgramFolderFacts(const QString& programFolder);

// True when this copy keeps its files beside the program (always while a test has set
// the program folder).
bool RunsFromOwnFolder();

// The folder the shipped files are read from: the program's folder, or for an installed
// layout its "../share/corvane".
QString ShippedDataFolder();

// The folder files of a kind are written to (created when missing; the program's folder
// when it keeps its files beside itself).
QString UserFolder(TUserFileKind kind);

// The same for the program in the given folder, as the rule decides for it on disk (a test's
// program folder counts for nothing here).
QString UserFolderOfProgram(TUserFileKind kind, const QString& programFolder);

// Where a file of that kind and name is written.
QString UserFilePath(TUserFileKind kind, const QString& name);

// The folders a file is looked for in, first found wins: the user's folder, the dealing
// company's folders (installed copies only) and the shipped data folder.
QStringList ReadFolders(TUserFileKind kind);

// The file to read: the first of ReadFolders that holds it, or the user's path when none
// does. The name is a plain file name or a relative path below those folders.
QString ReadableFilePath(TUserFileKind kind, const QString& name);

// Files that hold anything private (user.cfg, workspaces, logs) are readable and writable by
// their owner only, like the user's folders. Called on a file open for writing (a QSaveFile
// before commit): the finished file has these permissions, also where an older copy had
// wider ones.
bool MakeOwnerOnly(QFileDevice& file);

// The part of a file name that stands for an account ("workspace-KEY.json"): a plain account
// (1 to 32 ASCII letters, digits, '-' and '_') as it is, any other text "x" and 32 hex digits
// of its SHA-256, so that no account text becomes a path and two accounts never share a file.
QString AccountFileKey(const QString& account);

// Every store of the user's (drawings, alerts, workspace, indicator library) follows one rule
// for a file it cannot read at all: the file is kept, never written over. It is renamed to
// "NAME.damaged-YYYYMMDD-HHMMSS" beside itself (local time; "-2", "-3", ... are added when that
// name is taken), the log says why, and the user is told where it is, once, through
// ShowMessage. Only then may the store write a new file in its place. Returns the new path,
// or an empty text when the file could not be moved (the user is told that as well): the store
// must then leave the file alone.
QString MoveDamagedFileAside(const QString& path, const QString& reason);

// Reads a user's JSON file whose top-level object holds `member` of the type wanted (a list or
// an object), reading at most maxBytes. No file: true, with value left undefined. A file that
// cannot be used as a whole (unreadable, too large, not JSON, no such member: `wrongShape`
// says so in the log) follows the rule above and gives false; keepFile is then set when the
// file could not be moved aside, so that its store leaves it alone.
bool ReadUserJsonFile(const QString& path, const QString& member, QJsonValue::Type wanted,
                      qint64 maxBytes, const QString& wrongShape, QJsonValue& value,
                      bool& keepFile);

}  // namespace corvane
