/*
 * Tests TIniFile, which reads text given through SetBytes or a file path, writes in place, and
 * saves with UpdateFile or ToBytes. Parse builds an in-memory file from literal text. Each write
 * test reads its result back, either by parsing ToBytes again or by reopening the file, so reading
 * and writing are checked against each other.
 */
#include "core/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace corvane {
namespace {

TIniFile Parse(const QByteArray& text) {
    TIniFile ini;
    ini.SetBytes(text);
    return ini;
}

TEST(IniFile, ReadsWithWindowsRules) {
    // The text mixes CRLF lines with one bare LF line. It also has a key before any section
    // header, a commented-out key, a repeated Port key and a second copy of the section in lower
    // case.
    const TIniFile ini = Parse(
        "top=ignored\r\n"
        "[Server]\r\n"
        "  Host =  1.2.3.4  \r\n"
        "Port=4791\r\n"
        "Hex=0x10\r\n"
        "Dollar=$ff\r\n"
        "Quoted=\" spaced \"\r\n"
        "Single='x'\r\n"
        "Bad=12abc\r\n"
        "Rate=1.5\r\n"
        ";Port=1\r\n"
        "Port=9999\r\n"
        "Name=\xd0\xc5\xcf\xa2\n"
        "[server]\r\n"
        "Port=1\r\n"
        "[Other]\r\n"
        "flag=1\r\n");
    // Section and key names match without regard to case, and the value is trimmed of the blanks
    // around it.
    EXPECT_EQ(ini.ReadString("SERVER", "host", "d"), "1.2.3.4");
    EXPECT_EQ(ini.ReadInteger("Server", "Port", 0), 4791);  // first key and section win
    // A 0x prefix and a $ prefix both read as hexadecimal, so 0x10 gives 16 and $ff gives 255.
    EXPECT_EQ(ini.ReadInteger("Server", "Hex", 0), 16);
    EXPECT_EQ(ini.ReadInteger("Server", "Dollar", 0), 255);
    // A value that is not wholly a number gives the default, 7, rather than its leading 12.
    EXPECT_EQ(ini.ReadInteger("Server", "Bad", 7), 7);
    // Enclosing quotes are stripped, but the blanks inside them are kept.
    EXPECT_EQ(ini.ReadString("Server", "Quoted", ""), " spaced ");
    EXPECT_EQ(ini.ReadString("Server", "Single", ""), "x");
    EXPECT_DOUBLE_EQ(ini.ReadFloat("Server", "Rate", 0), 1.5);
    EXPECT_EQ(ini.ReadString("Server", "Name", ""), QString::fromUtf8("信息"));
    // Keys above the first header belong to no section, so the empty section name finds nothing.
    EXPECT_EQ(ini.ReadString("", "top", "none"), "none");
    EXPECT_TRUE(ini.ReadBool("Other", "flag", false));
    EXPECT_TRUE(ini.ReadBool("Other", "missing", true));
    // Each key is listed once, in file order. The commented key, the second Port and the keys of
    // the later [server] copy are left out.
    EXPECT_EQ(ini.ReadSection("Server"), QStringList({"Host", "Port", "Hex", "Dollar", "Quoted",
                                                      "Single", "Bad", "Rate", "Name"}));
    EXPECT_EQ(ini.ReadSections(), QStringList({"Server", "Other"}));
}

TEST(IniFile, WritesKeepTheRestOfTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath("user.cfg");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("; comment\r\n[A]\r\nx=1\r\n\r\n[B]\r\ny=2\r\n");
    }
    TIniFile ini(path);
    // The existing x in [A] is matched without case and keeps its own spelling, giving x=10.
    ini.WriteString("a", "X", "10");
    // A new key goes after the section's last key, before the blank line.
    ini.WriteString("A", "z", "3");
    // A section that does not exist yet is appended at the end of the file.
    ini.WriteInteger("C", "n", -4);
    ini.WriteBool("B", "on", true);
    ini.DeleteKey("B", "y");
    ASSERT_TRUE(ini.UpdateFile());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The comment and the blank line are written back unchanged.
    EXPECT_EQ(f.readAll(),
              QByteArray("; comment\r\n[A]\r\nx=10\r\nz=3\r\n\r\n[B]\r\non=1\r\n[C]\r\nn=-4\r\n"));
    TIniFile again(path);
    // EraseSection is only checked in memory; nothing is saved afterwards.
    again.EraseSection("A");
    EXPECT_FALSE(again.SectionExists("a"));
    EXPECT_EQ(again.ReadInteger("C", "n", 0), -4);
}

// Whatever a user types (user names and proxy fields reach user.cfg) either reads back exactly
// as written, or is refused and leaves the file's sections and keys as they were.
TEST(IniFile, WrittenValuesReadBackAsWrittenOrAreRefused) {
    struct Case {
        const char* name;
        QString key;
        QString value;
        bool accepted;
    } const cases[] = {
        {"plain", "user", "alice", true},
        {"equals sign in the value", "user", "a=b", true},
        {"leading semicolon in the value", "user", ";x", true},
        {"bracket in the value", "user", "[Evil]", true},
        {"blanks around the value", "user", "  spaced  ", true},
        {"value in quotes", "user", "\"quoted\"", true},
        {"value in single quotes", "user", "'q'", true},
        {"two quotes", "user", "\"\"", true},
        {"one quote", "user", "\"", true},
        {"Chinese", "user", QString::fromUtf8("张三"), true},
        {"empty", "user", "", true},
        {"line feed in the value", "user", "a\n[NetSetting]\nFirewallHost=evil", false},
        {"carriage return in the value", "user", "a\rb", false},
        {"text GBK cannot hold", "user", QString::fromUtf8("smile \xF0\x9F\x98\x80"), false},
        {"equals sign in the key", "a=b", "a=b", false},
        {"semicolon first in the key", ";alice", ";alice", false},
        {"bracket first in the key", "[alice", "[alice", false},
        {"line break in the key", "a\nb", "x", false},
        {"blank at the end of the key", "alice ", "x", false},
        {"empty key", "", "x", false},
    };
    for (const Case& c : cases) {
        TIniFile ini;
        // The other two sections must come through every case unchanged.
        ini.SetBytes("[userConfig]\r\nlastuser=bob\r\n[NetSetting]\r\nFirewallHost=proxy\r\n");
        // WriteString returns whether the key and value were accepted.
        EXPECT_EQ(ini.WriteString("userlisg", c.key, c.value), c.accepted) << c.name;
        TIniFile again;
        again.SetBytes(ini.ToBytes());
        if (c.accepted) {
            EXPECT_EQ(again.ReadString("userlisg", c.key, "missing"), c.value) << c.name;
            EXPECT_EQ(again.ReadSection("userlisg"), QStringList{c.key}) << c.name;
        } else {
            // A refused write leaves no trace, not even an empty userlisg section.
            EXPECT_FALSE(again.SectionExists("userlisg")) << c.name;
        }
        EXPECT_EQ(again.ReadSections(), ini.ReadSections()) << c.name;
        // This holds even for the value carrying a line feed and a [NetSetting] header line.
        EXPECT_EQ(again.ReadString("NetSetting", "FirewallHost", ""), "proxy") << c.name;
        EXPECT_EQ(again.ReadSection("userConfig"), QStringList{"lastuser"}) << c.name;
    }
    // An existing key is replaced the same way.
    TIniFile ini;
    ini.SetBytes("[A]\r\nk=1\r\n");
    EXPECT_TRUE(ini.WriteString("A", "K", " x "));
    // The refused write leaves the value " x " from the accepted write before it.
    EXPECT_FALSE(ini.WriteString("A", "k", "1\r\n[B]"));
    TIniFile again;
    again.SetBytes(ini.ToBytes());
    EXPECT_EQ(again.ReadString("A", "k", ""), " x ");
    EXPECT_FALSE(again.SectionExists("B"));
}

TEST(IniFile, UnwritableFileFails) {
    // The folder does not exist, so saving cannot create the file.
    TIniFile ini("/nonexistent-folder/x.ini");
    ini.WriteString("A", "b", "c");
    EXPECT_FALSE(ini.UpdateFile());
}

}  // namespace
}  // namespace corvane
