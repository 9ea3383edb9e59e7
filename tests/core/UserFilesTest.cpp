// Where the program's files go: beside the program in a folder of the user's own, in the
// user's XDG folders for an installed copy.
#include "core/UserFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include "TestSupport.h"
#include "core/Utils.h"

namespace corvane {
namespace {

TEST(UserFiles, TheRuleKeepsFilesBesideOnlyAnOwnedWritableFolderThatIsNotInstalled) {
    struct Case {
        bool installed, owned, writable, beside;
    } cases[] = {
        {false, true, true, true},     // build tree, unpacked folder
        {false, true, false, false},   // the user's folder made read-only
        {false, false, true, false},   // someone else's folder the user may write
        {false, false, false, false},  // /opt/corvane of root
        {true, true, true, false},     // /usr/bin run by root, a prefix of the user's own
        {true, true, false, false},    // installed, read-only
        {true, false, true, false},    // installed, writable by a group
        {true, false, false, false},   // /usr/bin run by a user
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeepsFilesBesideProgram({c.installed, c.owned, c.writable}), c.beside)
            << c.installed << c.owned << c.writable;
    }
}

TEST(UserFiles, FactsOfAFolderOnDisk) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("usr/bin");
    QDir(root.path()).mkpath("usr/share/corvane");
    QDir(root.path()).mkpath("lonely/bin");
    QDir(root.path()).mkpath("opt/app");
    QDir(root.path()).mkpath("opt/share/corvane");
    const std::map<QString, bool> installed = {
        {"usr/bin", true}, {"lonely/bin", false}, {"opt/app", false}};
    for (const auto& [folder, layout] : installed) {
        const TProgramFolderFacts facts = ProgramFolderFacts(root.filePath(folder));
        EXPECT_EQ(facts.InstalledLayout, layout) << folder.toStdString();
        EXPECT_TRUE(facts.OwnedByUser) << folder.toStdString();
        EXPECT_TRUE(facts.Writable) << folder.toStdString();
    }
    const TProgramFolderFacts missing = ProgramFolderFacts(root.filePath("nowhere"));
    EXPECT_FALSE(missing.InstalledLayout || missing.OwnedByUser || missing.Writable);
}

// Sets environment variables for one test and restores them afterwards.
class EnvGuard {
public:
    void Set(const char* name, const QByteArray& value) {
        if (!saved_.count(name)) saved_[name] = {qEnvironmentVariableIsSet(name), qgetenv(name)};
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~EnvGuard() {
        for (const auto& [name, old] : saved_) {
            if (old.first)
                qputenv(name.c_str(), old.second);
            else
                qunsetenv(name.c_str());
        }
    }

private:
    std::map<std::string, std::pair<bool, QByteArray>> saved_;
};

TEST(UserFiles, AnInstalledCopyWritesEachKindIntoTheUsersXdgFolders) {
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir(root.path()).mkpath("usr/bin");
    QDir(root.path()).mkpath("usr/share/corvane");
    const QString installed = root.filePath("usr/bin");
    const QString home = root.filePath("home");
    EnvGuard env;
    env.Set("HOME", home.toUtf8());
    env.Set("XDG_CONFIG_HOME", root.filePath("cfg").toUtf8());
    env.Set("XDG_DATA_HOME", root.filePath("data").toUtf8());
    env.Set("XDG_STATE_HOME", root.filePath("state").toUtf8());

    const struct {
        TUserFileKind kind;
        QString folder;
    } kinds[] = {{TUserFileKind::Settings, root.filePath("cfg/corvane")},
                 {TUserFileKind::Log, root.filePath("state/corvane")},
                 {TUserFileKind::Data, root.filePath("data/corvane")}};
    for (const auto& k : kinds) {
        EXPECT_EQ(UserFolderOfProgram(k.kind, installed), k.folder);
        // Made, and private to the user.
        const QFileInfo made(k.folder);
        EXPECT_TRUE(made.isDir());
        EXPECT_EQ(made.permissions() &
                      (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup | QFile::WriteGroup),
                  QFile::Permissions());
        // A folder of the user's own keeps every kind beside the program.
        EXPECT_EQ(UserFolderOfProgram(k.kind, root.path()), root.path());
    }

    // Without XDG_STATE_HOME, or with a relative one, logs go to ~/.local/state.
    for (const QByteArray& value : {QByteArray(), QByteArray("relative/state")}) {
        env.Set("XDG_STATE_HOME", value);
        EXPECT_EQ(UserFolderOfProgram(TUserFileKind::Log, installed),
                  home + QStringLiteral("/.local/state/corvane"));
    }
}

TEST(UserFiles, AProgramFolderSetByATestHoldsEverything) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    SetProgramFolderForTesting(folder.path());
    EXPECT_TRUE(RunsFromOwnFolder());
    EXPECT_EQ(ShippedDataFolder(), folder.path());
    for (TUserFileKind kind : {TUserFileKind::Settings, TUserFileKind::Log, TUserFileKind::Data}) {
        EXPECT_EQ(UserFolder(kind), folder.path());
        EXPECT_EQ(UserFilePath(kind, "user.cfg"), folder.filePath("user.cfg"));
        EXPECT_EQ(ReadFolders(kind), QStringList{folder.path()});
    }
    // Read where it is; a missing file is looked for where it would be written.
    QFile shipped(folder.filePath("Chart.ind"));
    ASSERT_TRUE(shipped.open(QIODevice::WriteOnly));
    shipped.close();
    EXPECT_EQ(ReadableFilePath(TUserFileKind::Settings, "Chart.ind"), folder.filePath("Chart.ind"));
    EXPECT_EQ(ReadableFilePath(TUserFileKind::Data, "none.dat"), folder.filePath("none.dat"));
    SetProgramFolderForTesting(QString());
}

// Every account gets a file of its own: plain accounts keep their name (the files written so far
// stay where they are), any other text is named by its digest and never becomes a path.
TEST(UserFiles, EveryAccountHasAKeyOfItsOwn) {
    struct Case {
        const char* account;
        bool plain;
    } cases[] = {{"80001001", true},
                 {"AB12", true},
                 {"AB-12", true},
                 {"demo_ann-2", true},
                 {"12345678901234567890123456789012", true},
                 {"123456789012345678901234567890123", false},
                 {"", false},
                 {"../../etc/passwd", false},
                 {"a/b", false},
                 {"x y", false},
                 {"账户一", false},
                 {"账户二", false},
                 {"AB.12", false}};
    QStringList keys;
    for (const Case& c : cases) {
        const QString account = QString::fromUtf8(c.account);
        const QString key = AccountFileKey(account);
        SCOPED_TRACE(c.account);
        EXPECT_EQ(key == account, c.plain);
        EXPECT_FALSE(key.contains(u'/'));
        EXPECT_FALSE(key.isEmpty());
        EXPECT_LE(key.size(), 33);
        EXPECT_EQ(AccountFileKey(account), key);  // the same file at every start
        keys << key;
    }
    keys.removeDuplicates();
    EXPECT_EQ(keys.size(), int(std::size(cases)));
}

// A file no store can read is renamed beside itself, keeps its bytes, and the user is told
// once where it went; a second file moved in the same second gets a name of its own.
TEST(UserFiles, AnUnreadableFileIsMovedAsideAndTheUserToldOnce) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("drawings.json"));
    const QByteArray first("{first damaged");
    const QByteArray second("second damaged}");
    auto write = [&](const QByteArray& bytes) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    };
    write(first);
    {
        test::MessageBoxRecorder boxes;
        const QString moved = MoveDamagedFileAside(path, QStringLiteral("not JSON"));
        ASSERT_FALSE(moved.isEmpty());
        EXPECT_EQ(QFileInfo(moved).dir(), QFileInfo(path).dir());
        test::ExpectMovedAsideOnce(path, first, boxes);
        EXPECT_EQ(boxes.Shown().front().icon, MessageIcon::Warning);
    }
    write(second);
    test::MessageBoxRecorder boxes;
    const QString moved = MoveDamagedFileAside(path, QStringLiteral("not JSON"));
    ASSERT_FALSE(moved.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(test::DamagedCopies(path).size(), 2);
    QFile copy(moved);
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), second);
    EXPECT_EQ(boxes.Shown().size(), 1u);

    // A file that cannot be moved stays where it is, and the user is told that.
    test::MessageBoxRecorder refused;
    EXPECT_TRUE(MoveDamagedFileAside(dir.filePath(QStringLiteral("none/x.json")),
                                     QStringLiteral("not JSON"))
                    .isEmpty());
    EXPECT_EQ(refused.Shown().size(), 1u);
}

}  // namespace
}  // namespace corvane
