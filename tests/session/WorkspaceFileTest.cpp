// The workspace file: what is written reads back the same, and a file that is damaged, of
// another account or version, or full of nonsense is refused with a reason and changes nothing.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "session/WorkspaceFile.h"

namespace corvane {
namespace {

const QString kAccount = QStringLiteral("80001001");

TWorkspaceFile Sample() {
    TWorkspaceFile w;
    w.Account = kAccount;
    w.Charts = {
        {QStringLiteral("EURUSD"), 30, false, 14, {QStringLiteral("MA")}},
        {QStringLiteral("XAUUSD"), 240, true, 3, {QStringLiteral("MACD"), QStringLiteral("KDJ")}},
        {QStringLiteral("GBPUSD"), 1, false, 0, {}}};
    w.ActiveChart = 1;
    w.QuoteTiles = true;
    w.LowerTab = QStringLiteral("tsHistory");
    w.Geometry = QRect(-20, 35, 1280, 720);
    w.Maximized = false;
    w.UpperSplitter = {230, 1040};
    w.LowerSplitter = {480, 190};
    w.ColumnWidths.insert(QStringLiteral("KvRateGrid"), {60, 55, 70, 70, 0, 22});
    w.ColumnWidths.insert(QStringLiteral("KvOrderGridS"), {80, 90});
    return w;
}

TEST(WorkspaceFile, RoundTripsThroughJsonAndTheDisk) {
    const TWorkspaceFile written = Sample();
    TWorkspaceFile read;
    QString reason;
    ASSERT_TRUE(read.FromJson(written.ToJson(), kAccount, reason)) << reason.toStdString();
    EXPECT_EQ(read, written);

    // A window that was never placed and no charts: also the same after the trip.
    TWorkspaceFile bare;
    bare.Account = kAccount;
    TWorkspaceFile bareRead;
    ASSERT_TRUE(bareRead.FromJson(bare.ToJson(), kAccount, reason)) << reason.toStdString();
    EXPECT_EQ(bareRead, bare);

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(TWorkspaceFile::FileName(kAccount));
    EXPECT_TRUE(path.endsWith(QStringLiteral("/workspace-80001001.json")));
    ASSERT_TRUE(written.Save(path, reason)) << reason.toStdString();
    // Saving again replaces the file whole (no temporary left beside it).
    ASSERT_TRUE(written.Save(path, reason)) << reason.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    TWorkspaceFile loaded;
    ASSERT_TRUE(loaded.Load(path, kAccount, reason)) << reason.toStdString();
    EXPECT_EQ(loaded, written);
    EXPECT_FALSE(loaded.Load(dir.filePath(QStringLiteral("none.json")), kAccount, reason));
}

TEST(WorkspaceFile, AccountTextNeverBecomesAPath) {
    struct Case {
        const char* account;
        bool plain;
    } cases[] = {{"80001001", true},
                 {"demo_ann-2", true},
                 {"../../etc/passwd", false},
                 {"a/b", false},
                 {"", false},
                 {"账户一", false},
                 {"x y", false},
                 {"1234567890123456789012345678901234567890", false}};
    for (const Case& c : cases) {
        const QString name = TWorkspaceFile::FileName(QString::fromUtf8(c.account));
        SCOPED_TRACE(c.account);
        EXPECT_FALSE(name.contains(u'/'));
        EXPECT_TRUE(name.startsWith(QStringLiteral("workspace-")));
        EXPECT_TRUE(name.endsWith(QStringLiteral(".json")));
        EXPECT_EQ(name == QStringLiteral("workspace-%1.json").arg(QString::fromUtf8(c.account)),
                  c.plain);
    }
    EXPECT_NE(TWorkspaceFile::FileName(QStringLiteral("a/b")),
              TWorkspaceFile::FileName(QStringLiteral("a\\b")));
}

// Replaces the text "from" of the sample's JSON once with "to".
QByteArray Changed(const char* from, const char* to) {
    QByteArray json = Sample().ToJson();
    const qsizetype at = json.indexOf(from);
    EXPECT_GE(at, 0) << from;
    if (at >= 0) json.replace(at, qsizetype(qstrlen(from)), to);
    return json;
}

TEST(WorkspaceFile, RefusesDamagedAndForeignFilesWithAReason) {
    QByteArray huge = Sample().ToJson();
    huge.insert(huge.indexOf("\"window\""),
                "\"padding\": \"" + QByteArray(TWorkspaceFile::kMaxBytes, 'x') + "\",\n");
    const QByteArray sixCharts = [] {
        TWorkspaceFile w = Sample();
        while (w.Charts.size() <= TWorkspaceFile::kMaxCharts) w.Charts << w.Charts.first();
        return w.ToJson();
    }();
    struct Case {
        const char* what;
        QByteArray json;
        const char* reason;
    } cases[] = {
        {"empty", QByteArray(), "not a workspace file"},
        {"cut short", Sample().ToJson().left(120), "not a workspace file"},
        {"binary", QByteArray("\x00\xff\xfe{\x01", 5), "not a workspace file"},
        {"array", "[1,2,3]", "not a workspace file"},
        {"other format", Changed("Corvane workspace", "Other program"), "not a workspace file"},
        {"other version", Changed("\"version\": 1", "\"version\": 2"), "of another version"},
        {"version as text", Changed("\"version\": 1", "\"version\": \"1\""), "of another version"},
        {"other account", Changed("\"80001001\"", "\"80001002\""), "of another account"},
        {"too large", huge, "too large"},
        {"too many charts", sixCharts, "no usable chart list"},
        {"chart without product", Changed("\"EURUSD\"", "\"\""), "a chart has no product"},
        {"negative period", Changed("\"period\": 30", "\"period\": -5"),
         "chart EURUSD has no usable period"},
        {"fractional period", Changed("\"period\": 30", "\"period\": 30.5"),
         "chart EURUSD has no usable period"},
        {"unknown style", Changed("\"candles\"", "\"lines\""), "chart EURUSD has no usable style"},
        {"huge zoom", Changed("\"scale\": 14", "\"scale\": 1e300"),
         "chart EURUSD has no usable zoom"},
        {"indicator not a name", Changed("\"MA\"", "17"),
         "chart EURUSD has an unusable indicator name"},
        {"active chart past the list", Changed("\"activeChart\": 1", "\"activeChart\": 3"),
         "no usable active chart"},
        {"unknown quote view", Changed("\"tiles\"", "\"cards\""), "no usable quote view"},
        {"lower tab not text", Changed("\"tsHistory\"", "[]"), "no usable lower tab"},
        {"window size zero", Changed("\"width\": 1280", "\"width\": 0"), "no usable window"},
        {"window far away", Changed("\"x\": -20", "\"x\": -20000000"), "no usable window"},
        {"maximized not a flag", Changed("\"maximized\": false", "\"maximized\": 0"),
         "no usable window"},
        {"splitter negative", Changed("230", "-230"), "no usable splitter"},
        {"column width text", Changed("55", "\"55\""), "no usable column widths"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkspaceFile w = Sample();
        w.LowerTab = QStringLiteral("untouched");
        const TWorkspaceFile before = w;
        QString reason;
        EXPECT_FALSE(w.FromJson(c.json, kAccount, reason));
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(w, before);
    }
}

}  // namespace
}  // namespace corvane
