// The workspace file: what is written reads back the same, also at every limit of the writer; a
// file that is damaged, of another account or version is refused with a reason, changes
// nothing and is moved aside; an entry that cannot be used costs that entry alone.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "TestSupport.h"
#include "session/WorkspaceFile.h"

namespace corvane {
namespace {

// The account every test reads with: FromJson and Load compare the file's account with it, so the
// "other account" cases change only this text in the JSON.
const QString kAccount = QStringLiteral("80001001");

// A workspace with a value in every setting. It is the reference the round trips compare against,
// and the JSON that Changed edits for the damage cases, so those edits must match text that ToJson
// really writes.
TWorkspaceFile Sample() {
    TWorkspaceFile w;
    w.Account = kAccount;
    // The third chart has period 1, zoom 0 and no indicators, so the low end of each chart field
    // also goes through the writer and the reader.
    w.Charts = {
        {QStringLiteral("EURUSD"), 30, false, 14, {QStringLiteral("MA")}},
        {QStringLiteral("XAUUSD"), 240, true, 3, {QStringLiteral("MACD"), QStringLiteral("KDJ")}},
        {QStringLiteral("GBPUSD"), 1, false, 0, {}}};
    // ActiveChart 1 points at XAUUSD; dropChart and badChart below work out the expected index
    // from this value.
    w.ActiveChart = 1;
    w.QuoteTiles = true;
    w.LowerTab = QStringLiteral("tsHistory");
    // A negative x puts the window partly off the left edge and must still read back; the "window
    // far away" case pushes this -20 to -20000000.
    w.Geometry = QRect(-20, 35, 1280, 720);
    w.Maximized = false;
    w.UpperSplitter = {230, 1040};
    w.LowerSplitter = {480, 190};
    // The 0 width in this grid's list must also survive the trip.
    w.ColumnWidths.insert(QStringLiteral("KvRateGrid"), {60, 55, 70, 70, 0, 22});
    w.ColumnWidths.insert(QStringLiteral("KvOrderGridS"), {80, 90});
    return w;
}

TEST(WorkspaceFile, RoundTripsThroughJsonAndTheDisk) {
    const TWorkspaceFile written = Sample();
    TWorkspaceFile read;
    QString reason;
    ASSERT_TRUE(read.FromJson(written.ToJson(), kAccount, reason)) << reason.toStdString();
    // The comparison uses TWorkspaceFile's equality, so any field that the writer drops or the
    // reader changes fails here.
    EXPECT_EQ(read, written);

    // A window that was never placed and no charts: also the same after the trip.
    TWorkspaceFile bare;
    // Only the account is set: no charts and an unset QRect must come back equal as well.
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
    // After the second Save, exactly one file may be left in the directory. A save that writes a
    // temporary file must end with it renamed over the target.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
    TWorkspaceFile loaded;
    ASSERT_TRUE(loaded.Load(path, kAccount, reason)) << reason.toStdString();
    EXPECT_EQ(loaded, written);
    // A path with no file behind it gives false, not an empty workspace.
    EXPECT_FALSE(loaded.Load(dir.filePath(QStringLiteral("none.json")), kAccount, reason));
}

// Plain account texts keep the form workspace-<account>.json. Every other case (a traversal, a
// slash, an empty text, non-Latin letters, a space, 40 characters) gets some other name that still
// has the prefix and suffix and no slash.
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
    // Accounts that differ only in slash versus backslash must not be given the same file name.
    EXPECT_NE(TWorkspaceFile::FileName(QStringLiteral("a/b")),
              TWorkspaceFile::FileName(QStringLiteral("a\\b")));
}

// Replaces the text "from" of the sample's JSON once with "to".
QByteArray Changed(const char* from, const char* to) {
    // Only the first occurrence of "from" is replaced, so each search text is chosen to hit the
    // intended field first.
    QByteArray json = Sample().ToJson();
    const qsizetype at = json.indexOf(from);
    // If the sample's JSON no longer holds the text, the case fails here instead of quietly
    // testing the unchanged JSON.
    EXPECT_GE(at, 0) << from;
    if (at >= 0) json.replace(at, qsizetype(qstrlen(from)), to);
    return json;
}

TEST(WorkspaceFile, RefusesDamagedAndForeignFilesWithAReason) {
    // A "padding" member of kMaxBytes 'x' goes in before the "window" key. The JSON stays valid
    // and only its size passes the limit, so the reason must be "too large" and not "not a
    // workspace file".
    QByteArray huge = Sample().ToJson();
    huge.insert(huge.indexOf("\"window\""),
                "\"padding\": \"" + QByteArray(TWorkspaceFile::kMaxBytes, 'x') + "\",\n");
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkspaceFile w = Sample();
        // The LowerTab is a value no case's JSON holds. If anything of a refused file were taken
        // over, the comparison with before would show it, even for fields read before the error
        // was found.
        w.LowerTab = QStringLiteral("untouched");
        const TWorkspaceFile before = w;
        QString reason;
        EXPECT_FALSE(w.FromJson(c.json, kAccount, reason));
        EXPECT_EQ(reason, QString::fromUtf8(c.reason));
        EXPECT_EQ(w, before);
    }
}

// Within a file that is read, a value that cannot be used is left out alone (or the setting
// keeps its default), with the reason; everything else of the file is kept.
TEST(WorkspaceFile, AnEntryThatCannotBeUsedCostsThatEntryAlone) {
    // The last chart is copied until there are kMaxCharts + 1 charts, one past the limit. The
    // expected result keeps only the first kMaxCharts.
    const QByteArray sixCharts = [] {
        TWorkspaceFile w = Sample();
        while (w.Charts.size() <= TWorkspaceFile::kMaxCharts) w.Charts << w.Charts.last();
        return w.ToJson();
    }();
    const TWorkspaceFile sample = Sample();
    // Copies the sample and applies one change, giving the workspace the reader should leave after
    // it drops one entry.
    auto without = [&](const std::function<void(TWorkspaceFile&)>& change) {
        TWorkspaceFile w = sample;
        change(w);
        return w;
    };
    // Removing a chart shifts ActiveChart. Dropping index 0 moves the active XAUUSD from 1 to 0,
    // dropping index 1 removes the active chart itself (-1, none), and dropping index 2 keeps 1.
    auto dropChart = [&](int index) {
        return without([index](TWorkspaceFile& w) {
            w.Charts.removeAt(index);
            w.ActiveChart = index == 1 ? -1 : (index < 1 ? 0 : 1);
        });
    };
    // The default-constructed values that a setting falls back to when its entry cannot be used.
    const TWorkspaceFile defaults;
    struct Case {
        const char* what;
        QByteArray json;
        const char* reason;
        TWorkspaceFile expected;
    } cases[] = {
        {"too many charts", sixCharts, "more than 5 charts", without([](TWorkspaceFile& w) {
             while (w.Charts.size() < TWorkspaceFile::kMaxCharts) w.Charts << w.Charts.last();
         })},
        {"chart without product", Changed("\"EURUSD\"", "\"\""), "a chart has no product",
         dropChart(0)},
        {"negative period", Changed("\"period\": 30", "\"period\": -5"),
         "chart EURUSD has no usable period", dropChart(0)},
        {"fractional period", Changed("\"period\": 30", "\"period\": 30.5"),
         "chart EURUSD has no usable period", dropChart(0)},
        {"unknown style", Changed("\"candles\"", "\"lines\""), "chart EURUSD has no usable style",
         dropChart(0)},
        {"huge zoom", Changed("\"scale\": 14", "\"scale\": 1e300"),
         "chart EURUSD has no usable zoom", dropChart(0)},
        {"indicator not a name", Changed("\"MA\"", "17"),
         "chart EURUSD has an unusable indicator name",
         without([](TWorkspaceFile& w) { w.Charts[0].Indicators.clear(); })},
        {"active chart past the list", Changed("\"activeChart\": 1", "\"activeChart\": 3"),
         "no usable active chart", without([](TWorkspaceFile& w) { w.ActiveChart = -1; })},
        {"unknown quote view", Changed("\"tiles\"", "\"cards\""), "no usable quote view",
         without([&](TWorkspaceFile& w) { w.QuoteTiles = defaults.QuoteTiles; })},
        {"lower tab not text", Changed("\"tsHistory\"", "[]"), "no usable lower tab",
         without([](TWorkspaceFile& w) { w.LowerTab.clear(); })},
        {"window size zero", Changed("\"width\": 1280", "\"width\": 0"), "no usable window place",
         without([](TWorkspaceFile& w) { w.Geometry = QRect(); })},
        {"window far away", Changed("\"x\": -20", "\"x\": -20000000"), "no usable window place",
         without([](TWorkspaceFile& w) { w.Geometry = QRect(); })},
        {"maximized not a flag", Changed("\"maximized\": false", "\"maximized\": 0"),
         "no usable window", without([&](TWorkspaceFile& w) {
             // "maximized" given as 0 drops the whole window entry: the geometry is cleared as
             // well, under the single reason "no usable window".
             w.Geometry = QRect();
             w.Maximized = defaults.Maximized;
         })},
        {"splitter negative", Changed("230", "-230"), "no usable upper splitter",
         without([](TWorkspaceFile& w) {
             // No storage, as the reader leaves it.
             w.UpperSplitter = QList<int>();
         })},
        {"column width text", Changed("55", "\"55\""), "no usable column widths of KvRateGrid",
         without([](TWorkspaceFile& w) { w.ColumnWidths.remove(QStringLiteral("KvRateGrid")); })},
    };
    // The file as a whole must still be read. The dropped list must hold exactly the one reason,
    // and the result must equal the expected workspace, so a bad entry that disturbs any other
    // field fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TWorkspaceFile w;
        QString reason;
        QStringList dropped;
        ASSERT_TRUE(w.FromJson(c.json, kAccount, reason, &dropped)) << reason.toStdString();
        EXPECT_EQ(dropped, QStringList{QString::fromUtf8(c.reason)});
        EXPECT_EQ(w, c.expected);
    }
}

// The largest workspace the window writes: every list at its limit, every name at its longest.
TWorkspaceFile FullWorkspace() {
    // Starts from Sample, so the quote view and the window's Maximized flag keep the sample's
    // values.
    TWorkspaceFile w = Sample();
    const QString longName(TWorkspaceFile::kMaxNameLength, u'汇');
    w.Charts.clear();
    for (int i = 0; i < TWorkspaceFile::kMaxCharts; ++i) {
        // Each product is a 60-character prefix plus a four-digit, zero-padded index (0000, 0001,
        // …), so the charts stay distinct. The period is 366 days in minutes, 527040.
        TWorkspaceChart chart{longName.left(60) + QString::number(i).rightJustified(4, u'0'),
                              366 * 24 * 60,
                              true,
                              TWorkspaceFile::kMaxScale,
                              {}};
        for (int k = 0; k < TWorkspaceFile::kMaxIndicators; ++k) chart.Indicators << longName;
        w.Charts << chart;
    }
    w.ActiveChart = TWorkspaceFile::kMaxCharts - 1;
    w.LowerTab = longName;
    // x and y sit at -kMaxCoordinate, and width and height at kMaxCoordinate.
    w.Geometry = QRect(-TWorkspaceFile::kMaxCoordinate, -TWorkspaceFile::kMaxCoordinate,
                       TWorkspaceFile::kMaxCoordinate, TWorkspaceFile::kMaxCoordinate);
    w.UpperSplitter = QList<int>(4, TWorkspaceFile::kMaxWidth);
    w.LowerSplitter = QList<int>(4, TWorkspaceFile::kMaxWidth);
    w.ColumnWidths.clear();
    // Grid names use the same prefix-plus-index scheme, so all kMaxGrids keys stay distinct in the
    // map.
    for (int g = 0; g < TWorkspaceFile::kMaxGrids; ++g)
        w.ColumnWidths.insert(longName.left(60) + QString::number(g).rightJustified(4, u'0'),
                              QList<int>(TWorkspaceFile::kMaxColumns, TWorkspaceFile::kMaxWidth));
    return w;
}

// Every kind of file the workspace may meet on disk: what the window wrote at its limits reads
// back whole, a bad entry costs that entry alone, a file that cannot be read is moved aside once
// (the user told where, the bytes kept) before a new one is written, and a missing file is no
// workspace with nothing moved.
TEST(WorkspaceFile, EveryFileSizeAndDamage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TWorkspaceFile::FileName(kAccount));
    const TWorkspaceFile full = FullWorkspace();
    const QByteArray fullJson = full.ToJson();
    // What the writer produces at every limit must fit within kMaxBytes; otherwise Load would
    // refuse a file that Save wrote.
    EXPECT_LE(fullJson.size(), TWorkspaceFile::kMaxBytes);
    // The "one bad chart" case sets EURUSD's period to -5. The reader drops chart 0, and the
    // active XAUUSD moves from index 1 to 0.
    const TWorkspaceFile badChart = [] {
        TWorkspaceFile w = Sample();
        w.Charts.removeFirst();
        w.ActiveChart = 0;
        return w;
    }();
    const struct {
        const char* what;
        std::optional<QByteArray> bytes;     // none: no file
        std::optional<TWorkspaceFile> read;  // none: nothing read
        bool movedAside;
    } cases[] = {
        {"missing", std::nullopt, std::nullopt, false},
        {"at the writer's limits", fullJson, full, false},
        {"one bad chart", Changed("\"period\": 30", "\"period\": -5"), badChart, false},
        {"not JSON", "{not json", std::nullopt, true},
        {"cut short", fullJson.left(fullJson.size() / 2), std::nullopt, true},
        {"other account", Changed("\"80001001\"", "\"80001002\""), std::nullopt, true},
        {"larger than any workspace", QByteArray(TWorkspaceFile::kMaxBytes + 1, ' '), std::nullopt,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The file and any damaged copies from the previous case are removed, so
        // ExpectMovedAsideOnce sees only this case's copy.
        QFile::remove(path);
        for (const QString& copy : test::DamagedCopies(path)) QFile::remove(dir.filePath(copy));
        if (c.bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.bytes);
        }
        test::MessageBoxRecorder boxes;
        TWorkspaceFile w;
        QString reason;
        // Load gives true exactly when a workspace is expected: a missing file and a moved-aside
        // file both give false.
        EXPECT_EQ(w.Load(path, kAccount, reason), c.read.has_value()) << reason.toStdString();
        if (c.read) {
            EXPECT_EQ(w, *c.read);
        }
        if (!c.movedAside) {
            test::ExpectLeftInPlace(path, c.bytes, boxes);
            continue;
        }
        test::ExpectMovedAsideOnce(path, *c.bytes, boxes);
        // A new file is written in its place; the copy stays, nobody is told again.
        ASSERT_TRUE(Sample().Save(path, reason));
        TWorkspaceFile again;
        EXPECT_TRUE(again.Load(path, kAccount, reason));
        EXPECT_EQ(test::DamagedCopies(path).size(), 1);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

}  // namespace
}  // namespace corvane
