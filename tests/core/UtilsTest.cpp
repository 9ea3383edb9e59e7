/*
 * Checks the shared helpers from core/Utils: password digests, path joining, number and price
 * formatting, day-number dates, message boxes and URL opening through replaceable hooks, list
 * filling, token parsing, stream compression and process lookup. Most tests loop over a table of
 * cases and put the failing input into the failure message. The URL test swaps in a recording
 * opener with SetUrlOpener and puts the previous one back at the end. The box test routes dialogs
 * into a TestSupport recorder. The process test starts a copy of /bin/sleep under a name nothing
 * else uses, so a lookup by name can only find that child.
 */
#include "core/Utils.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace corvane {
namespace {

// PasswordDigest is the first 16 hex characters of Md5Hex of the text after it is upper-cased and
// trimmed. "  SECRET1\t\r\n" and "secret1" both give Md5Hex("SECRET1").left(16). The blank inside
// "Sec ret1" is kept, so that digest differs.
TEST(PasswordDigest, CaseAndBlanksDoNotMatterOtherCharactersDo) {
    const QString base = PasswordDigest("Secret1");
    EXPECT_EQ(base.size(), 16);
    EXPECT_EQ(base, Md5Hex("SECRET1").left(16));
    EXPECT_EQ(PasswordDigest("secret1"), base);
    EXPECT_EQ(PasswordDigest("  SECRET1\t\r\n"), base);
    EXPECT_NE(PasswordDigest("Secret2"), base);
    EXPECT_NE(PasswordDigest("Sec ret1"), base);
    // RFC 1321 test vectors: lower-case hexadecimal, most significant nibble first.
    EXPECT_EQ(Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(PasswordDigest("abc"), Md5Hex("ABC").left(16));
    // Empty input still yields 16 characters of the empty string's digest, not an empty result.
    EXPECT_EQ(PasswordDigest(""), Md5Hex("").left(16));
}

// JoinPath turns backslashes into slashes and folds any run of separators into one. For
// {"C:\\Prog\\", "user.cfg"} the trailing backslash and the joining slash become a single "/". An
// empty list gives "".
TEST(Paths, JoinPathFoldsSeparators) {
    struct Case {
        QStringList parts;
        QString expected;
    } cases[] = {
        {{"C:\\Prog\\", "user.cfg"}, "C:/Prog/user.cfg"},
        {{"C:/a//b", "x"}, "C:/a/b/x"},
        {{"/opt/corvane", "English.lng"}, "/opt/corvane/English.lng"},
        {{"a\\\\\\\\b"}, "a/b"},
        {{}, ""},
    };
    // The parts, joined with '|', are printed on failure so the failing case can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(JoinPath(c.parts), c.expected) << c.parts.join('|').toStdString();
}

// TrimAtZero cuts the string at its first NUL: the 7-character "abc\0def" becomes "abc".
TEST(Paths, TrimAtZeroAndVersion) {
    QString text = QString::fromLatin1("abc\0def", 7);
    TrimAtZero(text);
    EXPECT_EQ(text, "abc");
    // The running test binary carries the four CORVANE_VERSION_* numbers, printed as dot-separated
    // text.
    EXPECT_EQ(FileVersionText(QCoreApplication::applicationFilePath()),
              QString::asprintf("%d.%d.%d.%d", CORVANE_VERSION_MAJOR, CORVANE_VERSION_MINOR,
                                CORVANE_VERSION_PATCH, CORVANE_VERSION_BUILD));
    QTemporaryDir dir;
    QFile plain(dir.filePath("plain.txt"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // A file without version data gives "" and a missing file gives "-1", so callers can tell the
    // two apart.
    EXPECT_EQ(FileVersionText(plain.fileName()), "");
    EXPECT_EQ(FileVersionText(dir.filePath("missing")), "-1");
}

// amount picks FormatAmount, which groups thousands with commas; otherwise FormatPrice, which does
// not (1234.5 gives "1234.50"). blankZero prints a zero as "". prefix is put before the number.
TEST(NumberFormatting, AmountsAndPrices) {
    struct Case {
        bool amount;
        int decimals;
        bool blankZero;
        const char* prefix;
        double value;
        const char* expected;
    } cases[] = {
        {true, 2, false, "", 1234567.891, "1,234,567.89"},
        {true, 2, true, "", 0, ""},
        {true, 2, false, "$", 0, "$0.00"},
        {true, 0, false, "", 1234.5, "1,235"},
        {true, 2, false, "", -1234.567, "-1,234.57"},
        {true, 2, false, "", 0.125, "0.13"},   // half away from zero
        {true, 2, false, "", 1.005, "1.00"},   // 1.005 is just below in binary
        {true, 2, false, "", -0.001, "0.00"},  // no sign on a rounded zero
        {true, 7, false, "", 1.5, "1.5000000"},
        {true, 9, false, "", 1.5, "1.5000000"},  // the mask has seven decimals at most
        {true, 2, false, "", 123456789012.0, "123,456,789,012.00"},
        {false, 4, false, "", 1.23456, "1.2346"},
        {false, 2, false, "", 1234.5, "1234.50"},
        {false, 0, false, "", 99.5, "100"},
        {false, 5, true, "", 0, ""},
        {false, 3, false, "", 0.0005, "0.001"},
    };
    for (const Case& c : cases) {
        // Both formatters take the same arguments, so one table covers both.
        const QString got = c.amount ? FormatAmount(c.decimals, c.blankZero, c.prefix, c.value)
                                     : FormatPrice(c.decimals, c.blankZero, c.prefix, c.value);
        EXPECT_EQ(got, QString::fromUtf8(c.expected)) << c.value << " dec " << c.decimals;
    }
}

// DecimalsOfPip counts the pip's fraction digits but never returns more than 4: 0.00001 gives 4,
// and 10 gives 0.
TEST(NumberFormatting, PipDecimalsAndPriceComparison) {
    struct Pip {
        double pip;
        int decimals;
    } pips[] = {{0.0001, 4}, {0.01, 2}, {1, 0}, {0.001, 3}, {0.1, 1}, {0.00001, 4}, {10, 0}};
    for (const Pip& p : pips) EXPECT_EQ(DecimalsOfPip(p.pip), p.decimals) << p.pip;
    // SamePrice6 compares at six decimals. 1.2345671 and 1.2345674 agree there, while 1.234567 and
    // 1.234568 do not.
    EXPECT_TRUE(SamePrice6(1.2345671, 1.2345674));
    EXPECT_FALSE(SamePrice6(1.234567, 1.234568));
    // ComparePrice4 is a three-way compare at four decimals. 1.23454 agrees with 1.2345 there, so
    // it gives 0.
    EXPECT_EQ(ComparePrice4(1.23454, 1.2345), 0);
    EXPECT_EQ(ComparePrice4(1.2346, 1.2345), 1);
    EXPECT_EQ(ComparePrice4(1.2344, 1.2345), -1);
}

TEST(TimeFormatting, DayNumbersAndFormats) {
    // TDateTime is a day count whose fraction is the time of day: .5 is noon, and 5/86400 adds
    // five seconds.
    const TDateTime moment = 46003.5 + 1.0 / 86400 * 5;  // 2025-12-12 12:00:05
    // In these masks nn is minutes and ss is seconds.
    EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss", moment), "2025-12-12 12:00:05");
    // The third argument replaces each "/" in the mask, so "yyyy/mm/dd" prints with dots.
    EXPECT_EQ(FormatDateTime("yyyy/mm/dd", moment, "."), "2025.12.12");
    EXPECT_EQ(FormatDateTime("d/m/yy h:n", moment, "/"), "12/12/25 12:0");
    // mm right after an hour token means minutes, not month.
    EXPECT_EQ(FormatDateTime("hh:mm", moment), "12:00");  // minutes after an hour
    // Quoted text in the mask is copied as it stands.
    EXPECT_EQ(FormatDateTime("'at' hh", moment), "at 12");
    // am/pm switches to a 12-hour clock: .75 of a day is 18:00, printed "6 pm".
    EXPECT_EQ(FormatDateTime("h am/pm", 46003.75), "6 pm");
    // FormatDateTimeText gives "" for 0. A value with no day part (0.25, six hours) prints only
    // the time; the Short form drops the seconds.
    EXPECT_EQ(FormatDateTimeText("yyyy-mm-dd", "-", 0), "");
    EXPECT_EQ(FormatDateTimeText("yyyy-mm-dd", "-", 0.25), "06:00:00");
    EXPECT_EQ(FormatDateTimeShort("yyyy-mm-dd", "-", 0.25), "06:00");
    EXPECT_EQ(FormatDateTimeText("yyyy/mm/dd", "-", moment), "2025-12-12");
    // UnixDateTimeText reads seconds since the epoch: 86400 + 3661 is one day plus 1 h 1 min 1 s.
    EXPECT_EQ(UnixDateTimeText(0, "yyyy-mm-dd hh:nn:ss", "-"), "1970-01-01 00:00:00");
    EXPECT_EQ(UnixDateTimeText(86400 + 3661, "yyyy-mm-dd hh:nn:ss", "-"), "1970-01-02 01:01:01");
    // UnixToTimeText keeps only the time of day: 25 h 61 s wraps to 01:01:01.
    EXPECT_EQ(UnixToTimeText(3600 * 25 + 61), "01:01:01");
    // Moving from zone -5 to zone +8 shifts by 13 hours, which adds 13/24 of a day.
    EXPECT_DOUBLE_EQ(ShiftHours(-5, 8, 1.0), 1.0 + 13 / 24.0);
    const QDateTime local(QDate(2026, 12, 12), QTime(13, 14, 15));
    // ToDayNumber and FromDayNumber round-trip a local time to the second.
    EXPECT_EQ(FromDayNumber(ToDayNumber(local)), local);
}

TEST(TimeFormatting, NowUnixReadsTheLocalClockAsUtc) {
    const QDateTime local = QDateTime::currentDateTime();
    // The expected value takes the local date and time as if they were UTC, which is how NowUnix
    // counts.
    const qint64 expected = QDateTime(local.date(), local.time(), Qt::UTC).toSecsSinceEpoch();
    // Two seconds of slack cover the clock moving on between the two reads.
    EXPECT_LE(std::llabs(NowUnix() - expected), 2);
}

// The recorder captures the boxes instead of showing them. Answer sets the button the next
// question returns.
TEST(Interaction, BoxesGoThroughTheSeam) {
    test::MessageBoxRecorder boxes;
    ShowInfo(nullptr, "hello");
    boxes.Answer(MessageButton::No);
    EXPECT_FALSE(AskYesNo(nullptr, "sure?"));
    boxes.Answer(MessageButton::Yes);
    EXPECT_TRUE(AskYesNo(nullptr, "sure?"));
    // Three boxes: one from ShowInfo and one from each AskYesNo. Each kind has a fixed caption,
    // icon and button set.
    ASSERT_EQ(boxes.Shown().size(), 3u);
    EXPECT_EQ(boxes.Shown()[0].caption, QString::fromUtf8("信息"));
    EXPECT_EQ(boxes.Shown()[0].icon, MessageIcon::Information);
    EXPECT_EQ(boxes.Shown()[0].buttons, MessageButtons::Ok);
    EXPECT_EQ(boxes.Shown()[1].caption, QString::fromUtf8("询问"));
    EXPECT_EQ(boxes.Shown()[1].icon, MessageIcon::Question);
    EXPECT_EQ(boxes.Shown()[1].buttons, MessageButtons::YesNo);
}

TEST(Interaction, OpenWebPageOpensOnlyWebAddresses) {
    QStringList opened;
    // SetUrlOpener returns the hook it replaces. The lambda records each address instead of
    // opening it.
    const UrlOpener previous = SetUrlOpener([&](const QString& url) {
        opened << url;
        return true;
    });
    struct Case {
        const char* address;
        const char* opened;  // null: refused
    } cases[] = {
        {"", nullptr},
        {"www.example.com", "http://www.example.com"},
        {"https://example.com/a?b=1", "https://example.com/a?b=1"},
        {"HTTP://example.com", "http://example.com"},  // scheme compared without case
        {"file:///etc/passwd#http", nullptr},
        {"javascript:alert('http')", nullptr},
        {"/usr/bin/xterm", nullptr},
    };
    for (const Case& c : cases) {
        // Cleared each round so the count refers to this case alone.
        opened.clear();
        const bool ok = OpenWebPage(QString::fromUtf8(c.address));
        EXPECT_EQ(ok, c.opened != nullptr) << c.address;
        if (c.opened) {
            // An accepted address reaches the opener exactly once.
            ASSERT_EQ(opened.size(), 1) << c.address;
            EXPECT_EQ(opened[0], c.opened);
        } else {
            EXPECT_TRUE(opened.isEmpty()) << c.address;
        }
    }
    // Puts the earlier opener back so later tests use it.
    SetUrlOpener(previous);
}

TEST(QuantityLists, SplitAndFill) {
    QStringList list{"stale"};
    // SplitText replaces the list's contents, so "stale" is gone. The flag keeps empty fields
    // between separators but not the one after the trailing ";". An empty text gives an empty list
    // even when empties are kept.
    SplitText("a;;b;", ";", false, list);
    EXPECT_EQ(list, QStringList({"a", "b"}));
    SplitText("a;;b;", ";", true, list);
    EXPECT_EQ(list, QStringList({"a", "", "b"}));
    SplitText("", ";", true, list);
    EXPECT_TRUE(list.isEmpty());

    // FillNumberList keeps entries not above the limit. With 4, that is "1","2", and 4 (not in the
    // list) is put first. With 5, the 5 is kept in place. A limit of 0 keeps every entry.
    FillNumberList("1;2;5;10", ";", 4, false, list);
    EXPECT_EQ(list, QStringList({"4", "1", "2"}));
    FillNumberList("1;2;5;10", ";", 5, false, list);
    EXPECT_EQ(list, QStringList({"1", "2", "5"}));
    FillNumberList("1;2;5;10", ";", 0, false, list);
    EXPECT_EQ(list, QStringList({"1", "2", "5", "10"}));

    // FillNumberArrayList with 6 keeps 1, 2, 5 and, unlike FillNumberList, does not add 6 itself.
    FillNumberArrayList({1, 2, 5, 10}, 6, list);
    EXPECT_EQ(list, QStringList({"1", "2", "5"}));
    FillNumberArrayList({1, 2, 5, 10}, 0, list);
    EXPECT_EQ(list.size(), 4);

    // Each entry is multiplied by the lot step (100 × 0.01 = 1.0), and results are grouped with
    // commas (1000 prints as "1,000").
    FillLotList("1;5;10;100", ";", 0.01, 0, list);
    EXPECT_EQ(list, QStringList({"0.01", "0.05", "0.1", "1.0"}));
    FillLotList(std::vector<int>{1, 10, 1000}, 1.0, 0, list);
    EXPECT_EQ(list, QStringList({"1.0", "10", "1,000"}));

    // IndexOfValue parses entries with grouping commas. It returns 0 when no entry matches and -1
    // for an empty list.
    EXPECT_EQ(IndexOfValue({"0.1", "1,000", "2"}, 1000), 1);
    EXPECT_EQ(IndexOfValue({"0.1", "0.5"}, 0.5), 1);
    EXPECT_EQ(IndexOfValue({"0.1", "0.5"}, 3), 0);
    EXPECT_EQ(IndexOfValue({}, 3), -1);
}

TEST(TextTools, TokensMarkersAndChecks) {
    // TakeToken returns the trimmed text before the separator and leaves the trimmed rest. Taking
    // the last token empties the string.
    QString s = "  MA5 , 10 ,20 ";
    EXPECT_EQ(TakeToken(s, ','), "MA5");
    EXPECT_EQ(s, "10 ,20");
    EXPECT_EQ(TakeToken(s, ','), "10");
    EXPECT_EQ(TakeToken(s, ','), "20");
    EXPECT_TRUE(s.isEmpty());

    // TakeBetween returns what lies between the markers and leaves the trimmed text after the
    // closing one; "head" is dropped.
    s = "head (inner) tail";
    EXPECT_EQ(TakeBetween(s, "(", ")"), "inner");
    EXPECT_EQ(s, "tail");

    // SplitAtMarker returns the left side and leaves the right. If the left side is empty, it
    // returns the right side and empties the string.
    s = " left :: right ";
    EXPECT_EQ(SplitAtMarker(s, "::"), "left");
    EXPECT_EQ(s, "right");
    s = ":: only";
    EXPECT_EQ(SplitAtMarker(s, "::"), "only");
    EXPECT_TRUE(s.isEmpty());

    // Eighteen characters with a final check character, which may be X in either case. A wrong
    // check character or sixteen characters are rejected.
    EXPECT_TRUE(IsIdCardNumber("11010519491231002X"));
    EXPECT_TRUE(IsIdCardNumber("11010519491231002x"));
    EXPECT_FALSE(IsIdCardNumber("11010519491231002Y"));
    EXPECT_FALSE(IsIdCardNumber("1101051949123100"));
    // Digits with a hyphen pass; six digits alone, or a letter, fail.
    EXPECT_TRUE(IsPhoneNumber("010-1234"));
    EXPECT_FALSE(IsPhoneNumber("123456"));
    EXPECT_FALSE(IsPhoneNumber("1234567a"));
}

TEST(Streams, CompressionRoundTripAndFailures) {
    // Compressing empty input leaves it empty, with no length prefix added.
    QByteArray empty;
    CompressStream(empty);
    EXPECT_TRUE(empty.isEmpty());

    // The layout is a 4-byte little-endian original length followed by a zlib stream, whose first
    // byte is 0x78. Random bytes limited to 0–3 still compress.
    for (qsizetype size : {1, 100, 70000}) {
        QByteArray data(size, Qt::Uninitialized);
        for (char& c : data) c = static_cast<char>(QRandomGenerator::global()->bounded(4));
        QByteArray packed = data;
        CompressStream(packed);
        // Four length bytes plus a two-byte zlib header at least.
        ASSERT_GE(packed.size(), 6);
        EXPECT_EQ(qFromLittleEndian<qint32>(packed.constData()), size);
        EXPECT_EQ(static_cast<unsigned char>(packed[4]), 0x78);  // zlib header
        ASSERT_TRUE(DecompressStream(packed));
        EXPECT_EQ(packed, data);
    }

    // The most compressible input (zeros, best level) still expands: the check against what
    // the packed bytes can hold must not refuse it.
    const QByteArray zeros(8 * 1024 * 1024, '\0');
    QByteArray packedZeros = zeros;
    // The second argument is the compression level.
    CompressStream(packedZeros, 3);
    ASSERT_TRUE(DecompressStream(packedZeros));
    EXPECT_EQ(packedZeros, zeros);

    QByteArray good("hello world");
    CompressStream(good);
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"too short", QByteArray("\x01\x00", 2)},
        {"negative length", QByteArray::fromHex("ffffffff789c")},
        {"huge length", QByteArray::fromHex("ffffff7f789c")},
        {"garbage", QByteArray::fromHex("0a000000deadbeefdeadbeef")},
        {"truncated", good.left(good.size() - 8)},
        {"longer than the stream", QByteArray::fromHex("64000000") + good.mid(4)},
        {"more than its bytes can hold", QByteArray::fromHex("00001000") + good.mid(4)},
    };
    // Every rejected input must leave the buffer as it was. Read little-endian, ffffffff is -1,
    // ffffff7f is 2147483647, 64000000 is 100 (more than the 11 bytes of "hello world"), and
    // 00001000 is 1048576.
    for (const Case& c : cases) {
        QByteArray bytes = c.bytes;
        EXPECT_FALSE(DecompressStream(bytes)) << c.name;
        EXPECT_EQ(bytes, c.bytes) << c.name;
    }
    // Output beyond the declared length is cut off.
    QByteArray shorter = QByteArray::fromHex("05000000") + good.mid(4);
    ASSERT_TRUE(DecompressStream(shorter));
    EXPECT_EQ(shorter, "hello");
}

TEST(Processes, FindsOnlyByNameAndEnds) {
    QTemporaryDir dir;
    // The unique file name means a lookup by name can only find the child started here.
    const QString copy = dir.filePath("cvntum-probe");
    ASSERT_TRUE(QFile::copy("/bin/sleep", copy));
    QProcess child;
    child.start(copy, {"30"});
    ASSERT_TRUE(child.waitForStarted());
    // Lookup ignores case, and a name with no process gives 0.
    EXPECT_EQ(FindProcessByName("CVNTUM-PROBE"), child.processId());
    EXPECT_EQ(FindProcessByName("no-such-program-here"), 0);
    EndProcessByName("cvntum-probe", 200);
    // The wait confirms EndProcessByName ended the child.
    EXPECT_TRUE(child.waitForFinished(8000));
}

}  // namespace
}  // namespace corvane
