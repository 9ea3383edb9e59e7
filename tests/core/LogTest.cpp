/*
 * Tests the diagnostic log. Each WriteLog or WriteLogFmt call appends one record to the file named
 * by LogFileName. A record is a date-time stamp, a semicolon, the text and CRLF.
 */
#include "core/Log.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace corvane {
namespace {

TEST(DiagnosticLog, RecordsAreAppendedInUtf8WithCrLf) {
    test::ClearLog();
    WriteLog("first");
    WriteLogFmt("0000000   %d", 1234);
    WriteLog(QString::fromUtf8("信息"));
    const QByteArray log = test::ReadLog();
    const QList<QByteArray> records = log.split('\n');
    ASSERT_EQ(records.size(), 4);  // three records and what follows the last line break
    const QRegularExpression stamp("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d;");
    EXPECT_TRUE(stamp.match(QString::fromLatin1(records[0])).hasMatch()) << records[0].data();
    EXPECT_TRUE(records[0].endsWith(";first\r"));
    EXPECT_TRUE(records[1].endsWith(";0000000   1234\r"));
    EXPECT_TRUE(records[2].endsWith(QByteArray(";\xe4\xbf\xa1\xe6\x81\xaf\r")));  // UTF-8
    EXPECT_TRUE(records[3].isEmpty());
}

TEST(DiagnosticLog, RecreatedAfterDeletionAndLineBreaksKept) {
    test::ClearLog();
    WriteLog("one");
    // With the file removed, the next write must create it anew.
    ASSERT_TRUE(QFile::remove(LogFileName()));
    // A line feed inside the text is written as is and does not start a record.
    WriteLog("two\nlines");
    const QByteArray log = test::ReadLog();
    EXPECT_FALSE(log.contains("one"));
    EXPECT_TRUE(log.endsWith(";two\nlines\r\n"));
}

TEST(DiagnosticLog, DefaultNameIsBesideTheProgram) {
    const QString previous = LogFileName();
    // An empty name falls back to the program's path plus ".log". The name is restored so later
    // tests keep using the test log.
    SetLogFileNameForTesting(QString());
    const QString expected = QCoreApplication::applicationFilePath() + ".log";
    EXPECT_EQ(LogFileName(), expected);
    SetLogFileNameForTesting(previous);
}

}  // namespace
}  // namespace corvane
