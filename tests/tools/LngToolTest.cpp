// corvane-lng: language files to tab-separated text and back.
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "model/SYSResources.h"
#include "tools/lng/LngText.h"

namespace corvane {
namespace {

// The code stays -1 when the tool does not finish in time, and RunTool sets -2 when it crashes.
// Neither can be taken for the tool's own exit codes 0, 1 or 2.
struct Result {
    int code = -1;
    QByteArray out, err;
};

Result RunTool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(CORVANE_LNG_TOOL), args);
    Result r;
    // The wait is up to 20 seconds; on a timeout the result has code -1 and empty output.
    if (!p.waitForFinished(20000)) return r;
    r.code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray SampleLng() {
    TSYSResources list;
    // The rows hold an empty class id, a tab and a CR/LF with a backslash inside fields, an
    // all-empty row and a numeric resource id, all of which the text format must carry.
    const char* rows[][3] = {
        {"", "Sell", "卖出"},
        {"TfrmLoginX", "Caption", "登录"},
        {"Grid", "Tab\there", "line1\nline2\r\nback\\slash"},
        {"", "", ""},
        {"X", "10001", "未知错误"},
    };
    for (const auto& row : rows) {
        TResItem* item = list.AddItem();
        item->ClassId = QString::fromUtf8(row[0]);
        item->ResID = QString::fromUtf8(row[1]);
        item->Resource = QString::fromUtf8(row[2]);
    }
    return list.ToBytes();
}

TEST(LngTool, FileRoundTripsUnchanged) {
    QTemporaryDir dir;
    const QString lng = dir.filePath("Simplified.lng");
    WriteFile(lng, SampleLng());
    const Result exported = RunTool({"export", lng});
    ASSERT_EQ(exported.code, 0) << exported.err.constData();
    // Export writes one line per record with tab-separated fields. A tab, newline, CR or backslash
    // inside a field becomes \t, \n, \r or \\.
    EXPECT_TRUE(exported.out.contains("Grid\tTab\\there\tline1\\nline2\\r\\nback\\\\slash\n"));
    EXPECT_TRUE(exported.out.startsWith(QString::fromUtf8("\tSell\t卖出\n").toUtf8()));

    const QString tsv = dir.filePath("text.tsv");
    WriteFile(tsv, exported.out);
    const QString copy = dir.filePath("copy.lng");
    const Result imported = RunTool({"import", tsv, copy});
    ASSERT_EQ(imported.code, 0) << imported.err.constData();
    // Importing the exported text must rebuild the .lng byte for byte.
    EXPECT_EQ(ReadFile(copy), ReadFile(lng));
}

TEST(LngTool, BadTextNamesTheLineAndKeepsTheOldFile) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* message;
    } cases[] = {
        {"too few fields", "a\tb\tc\nonly\ttwo\n", "line 2: expected 3 tab-separated fields"},
        {"too many fields", "a\tb\tc\td\n", "line 1: expected 3"},
        {"bad escape", "\n\na\tb\\x\tc\n", "line 3: bad escape in field 2"},
        {"dangling backslash", "a\tb\tc\\\n", "line 1: bad escape in field 3"},
        {"not in GBK", "a\tb\t\xf0\x9f\x98\x80\n",
         "line 1: field 3 has a character that GBK cannot hold"},
        {"not UTF-8", "a\tb\t\xff\xfe\n", "not valid UTF-8"},
    };
    QTemporaryDir dir;
    const QString lng = dir.filePath("English.lng");
    const QByteArray original = SampleLng();
    for (const Case& c : cases) {
        // The original is rewritten before each case, so the final compare shows that a failed
        // import left the target file as it was.
        WriteFile(lng, original);
        const QString tsv = dir.filePath("bad.tsv");
        WriteFile(tsv, c.text);
        const Result r = RunTool({"import", tsv, lng});
        EXPECT_EQ(r.code, 1) << c.name;
        EXPECT_TRUE(r.err.contains(c.message)) << c.name << ": " << r.err.constData();
        EXPECT_EQ(ReadFile(lng), original) << c.name;
    }
}

TEST(LngTool, DamagedFilesAndUsage) {
    QTemporaryDir dir;
    const QString lng = dir.filePath("cut.lng");
    const QByteArray bytes = SampleLng();
    // Cutting 3 bytes off the end damages the fifth record, which export must name while exiting
    // with 1. An unknown command exits with 2.
    WriteFile(lng, bytes.left(bytes.size() - 3));
    Result r = RunTool({"export", lng});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(r.err.contains("record 5 cannot be decoded")) << r.err.constData();

    r = RunTool({"export", dir.filePath("missing.lng")});
    EXPECT_EQ(r.code, 1);
    r = RunTool({"frobnicate"});
    EXPECT_EQ(r.code, 2);
    EXPECT_EQ(r.err, "corvane-lng: unknown command frobnicate\n");
}

TEST(LngText, EscapesRoundTrip) {
    // The samples include a literal backslash-t and a run of backslashes, which Escape must keep
    // apart from an escaped tab.
    const QString samples[] = {"", "plain", "\\t is not a tab", "a\tb\nc\rd\\", "\\\\\\"};
    for (const QString& s : samples) {
        QString back;
        ASSERT_TRUE(lng::Unescape(lng::Escape(s), back));
        EXPECT_EQ(back, s);
    }
}

}  // namespace
}  // namespace corvane
