/*
 * Runs the corvane-dist tool as a child process and checks its results against TSoftDistribution.
 * One test writes a source text holding every field, builds a distribution file with two pictures,
 * loads it back, dumps it, and rebuilds from the dump to get byte-identical output. Other tests
 * check that bad input gives exit code 1, a "corvane-dist: " message and no output file, and that
 * dumping a cut or absent file fails. All paths live in the fixture's temporary directory. When
 * CORVANE_DIST_TOOL is not defined at build time, only one skipped test is compiled.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include "net/SoftDistribution.h"

namespace corvane {
namespace {

#ifdef CORVANE_DIST_TOOL

// exitCode stays -1 on timeout or crash, so a test expecting 0, 1 or 2 fails rather than passing
// by accident.
struct ToolRun {
    int exitCode = -1;
    QByteArray out, err;
};

ToolRun Tool(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(CORVANE_DIST_TOOL), args);
    ToolRun r;
    // After 20 seconds without finishing, the run is returned with empty output and exit code -1.
    if (!p.waitForFinished(20000)) return r;
    // A crash is mapped to -1, so whatever exitCode() reports then is never taken as the tool's
    // own code.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    return r;
}

class DistToolTest : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return dir.filePath(name); }
    void Write(const QString& name, const QByteArray& bytes) {
        QFile f(Path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    void WritePicture(const QString& name, const char* format, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::red);
        ASSERT_TRUE(image.save(Path(name), format));
    }
    // Every field, in the file's order.
    static QByteArray SourceText() {
        // SoftStatement keeps the file's escapes, written here as \n and \\, which the build test
        // expects decoded to a newline and one backslash. SoftName holds non-ASCII text to
        // exercise UTF-8.
        QByteArray text;
        for (const FieldDesc& f : TSoftDistribution::StaticFields()) {
            const QByteArray name(f.name);
            QByteArray value;
            // Non-text fields get a number from the name length, e.g. "TradePort" has 9
            // characters, giving 9 * 7 - 100 = -37. This yields negative values and different
            // values for names of different length.
            if (GroupOf(f.type) != FieldGroup::Text)
                value = QByteArray::number(name.size() * 7 - 100);
            else if (name == "ImgSoftTitleClassName")
                value = "TBitmap";
            else if (name == "ImgCompTitleClassName")
                value = "TJPEGImage";
            else if (name == "SoftStatement")
                value = "line one\\nline two \\\\ <CompShortName>";
            else if (name == "SoftName")
                value = "科瓦恩 Trader";
            else
                value = "v-" + name.toLower();
            // One name=value line per field in StaticFields order. The dump test compares the
            // tool's output with this text byte for byte, so the order and format must match the
            // dump's.
            text += name + "=" + value + "\n";
        }
        return text;
    }
    QTemporaryDir dir;
};

TEST_F(DistToolTest, BuiltFileDumpsBackToTheSameText) {
    Write("source.ini", SourceText());
    WritePicture("soft.bmp", "BMP", 20, 6);
    WritePicture("comp.jpg", "JPEG", 9, 9);
    const ToolRun build = Tool({"build", Path("source.ini"), "--soft-picture", Path("soft.bmp"),
                                "--company-picture", Path("comp.jpg"), Path("Distribution.dst")});
    ASSERT_EQ(build.exitCode, 0) << build.err.toStdString();

    TSoftDistribution d;
    ASSERT_TRUE(d.LoadFromFile(Path("Distribution.dst")));
    EXPECT_EQ(d.SoftName, QStringLiteral("科瓦恩 Trader"));
    EXPECT_EQ(d.SoftStatement, "line one\nline two \\ <CompShortName>");
    EXPECT_EQ(QImage::fromData(d.SoftTitlePicture.bytes, "BMP").size(), QSize(20, 6));
    EXPECT_EQ(QImage::fromData(d.CompTitlePicture.bytes, "JPEG").size(), QSize(9, 9));

    const ToolRun dump = Tool({"dump", Path("Distribution.dst")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err.toStdString();
    const QList<QByteArray> lines = dump.out.split('\n');
    // 51 field lines and two picture lines. This assumes StaticFields yields exactly 51 entries.
    ASSERT_GE(lines.size(), 53);
    QByteArray fields;
    // split() drops the newlines, so they are added back to compare with SourceText().
    for (int i = 0; i < 51; ++i) fields += lines[i] + "\n";
    EXPECT_EQ(fields, SourceText());
    EXPECT_TRUE(lines[51].startsWith("; SoftTitlePicture: kind=BMP (TBitmap) bytes="));
    // The picture line reports the size of the image as written, 20 by 6.
    EXPECT_TRUE(lines[51].endsWith("image=20x6"));
    EXPECT_TRUE(lines[52].startsWith("; CompTitlePicture: kind=JPEG (TJPEGImage) bytes="));

    // The dump is itself a valid source: building from it gives the same file.
    Write("dumped.ini", dump.out);
    // The pictures are passed again because the dump lists them only in ';' lines.
    ASSERT_EQ(Tool({"build", Path("dumped.ini"), "--soft-picture", Path("soft.bmp"),
                    "--company-picture", Path("comp.jpg"), Path("again.dst")})
                  .exitCode,
              0);
    QFile a(Path("Distribution.dst")), b(Path("again.dst"));
    ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
    // Equal bytes show that building from the same fields and pictures gives the same file.
    EXPECT_EQ(a.readAll(), b.readAll());
    EXPECT_EQ(Tool({"dump", Path("again.dst")}).out, dump.out);
}

TEST_F(DistToolTest, BadInputGivesAMessageExitOneAndNoOutputFile) {
    WritePicture("soft.bmp", "BMP", 4, 4);
    Write("notapicture.jpg", "plain text");
    struct Case {
        const char* name;
        QByteArray source;
        QStringList options;
    } const cases[] = {
        {"unknown field", "NoSuchField=1\n", {}},
        {"bad integer", "TradePort=47x1\n", {}},
        {"integer out of range", "TradePort=99999999999\n", {}},
        {"field twice", "SoftName=a\nSoftName=b\n", {}},
        {"no equals sign", "SoftName\n", {}},
        {"bad escape", "SoftName=a\\qb\n", {}},
        {"picture without kind", "SoftName=a\n", {"--soft-picture", Path("soft.bmp")}},
        {"picture of another kind",
         "ImgCompTitleClassName=TJPEGImage\n",
         {"--company-picture", Path("notapicture.jpg")}},
        {"missing picture file",
         "ImgSoftTitleClassName=TBitmap\n",
         {"--soft-picture", Path("none.bmp")}},
        {"record too large", "SoftStatement=" + QByteArray(9000, 'x') + "\n", {}},
        {"not UTF-8", "SoftName=\xff\xfe\n", {}},
    };
    for (const Case& c : cases) {
        Write("bad.ini", c.source);
        // The previous case's output is removed, so the check below sees only what this case
        // wrote.
        QFile::remove(Path("out.dst"));
        const ToolRun r = Tool(QStringList{"build", Path("bad.ini")} + QStringList(c.options) +
                               QStringList{Path("out.dst")});
        EXPECT_EQ(r.exitCode, 1) << c.name;
        EXPECT_TRUE(r.err.startsWith("corvane-dist: ")) << c.name;
        EXPECT_FALSE(QFile::exists(Path("out.dst"))) << c.name;
    }
    // A source file that does not exist is also an input error, exit 1.
    EXPECT_EQ(Tool({"build", Path("missing.ini"), Path("out.dst")}).exitCode, 1);
    // A wrong command is a wrong option: one line, exit 2.
    EXPECT_EQ(Tool({"frobnicate"}).exitCode, 2);
    EXPECT_EQ(Tool({"frobnicate"}).err, "corvane-dist: unknown command frobnicate\n");
    // No arguments at all counts as a wrong command too.
    EXPECT_EQ(Tool({}).exitCode, 2);
}

TEST_F(DistToolTest, DumpOfATruncatedOrMissingFileFails) {
    Write("source.ini", SourceText());
    ASSERT_EQ(Tool({"build", Path("source.ini"), Path("whole.dst")}).exitCode, 0);
    QFile whole(Path("whole.dst"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray bytes = whole.readAll();
    // Only the first half of the built file is kept.
    Write("cut.dst", bytes.left(bytes.size() / 2));
    const ToolRun r = Tool({"dump", Path("cut.dst")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains("not a valid distribution file"));
    // Nothing is printed to stdout before the failure is found.
    EXPECT_TRUE(r.out.isEmpty());
    EXPECT_EQ(Tool({"dump", Path("nothing.dst")}).exitCode, 1);
}

#else
TEST(DistToolTest, ToolNotBuilt) {
    GTEST_SKIP() << "corvane-dist is not part of this build";
}
#endif

}  // namespace
}  // namespace corvane
