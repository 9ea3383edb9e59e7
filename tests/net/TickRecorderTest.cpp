// The tick recorder: a CSV file a day in the replay's format, written by its own thread, and
// a day's file that stops at its size limit with one report.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QTemporaryDir>
#include <QTest>

#include "TestSupport.h"
#include "core/Utils.h"
#include "net/TickRecorder.h"

namespace corvane {
namespace {

// 2026-12-14 00:00:00 UTC in milliseconds.
constexpr std::int64_t kMonday = 20801LL * 86400 * 1000;

// Only the symbol and the two prices are set, since the recorder's lines hold nothing else.
TTickRecord Tick(const char* symbol, double bid, double ask) {
    TTickRecord t{};
    t.SetSymbol(QLatin1String(symbol));
    t.bid = bid;
    t.ask = ask;
    return t;
}

// Gives an empty array when the file cannot be opened, so a missing file compares as empty.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(TickRecorderTest, LinesGoToTheFileOfTheirDay) {
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("recordings"));
    QObject context;
    {
        // With a limit of 0, writing is not stopped here: all three writable ticks reach their
        // files.
        TTickRecorder recorder(folder, 0, &context);
        recorder.Record(Tick("EURUSD", 1.0852, 1.0854), kMonday + 3723004);  // 01:02:03.004
        // 86399999 ms is the last millisecond of the first day and 86400000 the first of the next,
        // so this tick and the next land in different files.
        recorder.Record(Tick("USDJPY", 151.5, 151.52), kMonday + 86399999);
        recorder.Record(Tick("EURUSD", 1.09, 1.0902), kMonday + 86400000);  // next day
        // A comma in the symbol would break the CSV line, so this tick is skipped and not counted.
        recorder.Record(Tick("BAD,SYM", 1, 2), kMonday + 86400001);         // not writable
        // Flush is called before Written is read, since writing happens on the recorder's own
        // thread.
        recorder.Flush();
        EXPECT_EQ(recorder.Written(), 3u);
        // The file name comes from the timestamp given to Record, taken as a UTC day.
        EXPECT_EQ(recorder.FileFor(kMonday), QDir(folder).filePath("ticks-2026-12-14.csv"));
    }
    // The recorder's scope has ended, so its files are closed before being read. Times are printed
    // to the millisecond and prices as given.
    EXPECT_EQ(ReadAll(QDir(folder).filePath("ticks-2026-12-14.csv")),
              "2026-12-14 01:02:03.004,EURUSD,1.0852,1.0854\n"
              "2026-12-14 23:59:59.999,USDJPY,151.5,151.52\n");
    EXPECT_EQ(ReadAll(QDir(folder).filePath("ticks-2026-12-15.csv")),
              "2026-12-15 00:00:00.000,EURUSD,1.09,1.0902\n");

    // A second run of the same day appends.
    TTickRecorder again(folder, 0, &context);
    // A new recorder on the same folder appends to that day's file rather than replacing it.
    again.Record(Tick("EURUSD", 1.1, 1.1002), kMonday + 86400000 + 1000);
    again.Flush();
    EXPECT_EQ(ReadAll(QDir(folder).filePath("ticks-2026-12-15.csv")),
              "2026-12-15 00:00:00.000,EURUSD,1.09,1.0902\n"
              "2026-12-15 00:00:01.000,EURUSD,1.1,1.1002\n");
}

TEST(TickRecorderTest, ADayStopsAtItsLimitAndSaysSoOnce) {
    QTemporaryDir dir;
    QObject context;
    // Every record below produces a line of exactly this length, so a limit of three lines admits
    // exactly three records.
    const qint64 line = QByteArray("2026-12-14 00:00:00.000,EURUSD,1.0852,1.0854\n").size();
    TTickRecorder recorder(dir.path(), 3 * line, &context);
    QStringList reports;
    recorder.OnLimitReached = [&](const QString& file) { reports << file; };
    // Ten ticks one millisecond apart, all on the same day.
    for (int i = 0; i < 10; ++i) recorder.Record(Tick("EURUSD", 1.0852, 1.0854), kMonday + i);
    recorder.Flush();
    EXPECT_EQ(recorder.Written(), 3u);
    // The file stops at the limit itself, with no partial fourth line.
    EXPECT_EQ(QFileInfo(recorder.FileFor(kMonday)).size(), 3 * line);
    // The report comes through the context's event loop.
    EXPECT_TRUE(reports.isEmpty());
    // Polls for up to about 3 seconds for the report, then waits a little longer so that a second
    // report would also arrive.
    for (int i = 0; i < 300 && reports.isEmpty(); ++i) QTest::qWait(10);
    QTest::qWait(100);
    EXPECT_EQ(reports, QStringList{recorder.FileFor(kMonday)});
    // The next day starts a file of its own.
    recorder.Record(Tick("EURUSD", 1.0852, 1.0854), kMonday + 86400000);
    recorder.Flush();
    // The count runs across days, and the new day's file is not held back by the old day's limit.
    EXPECT_EQ(recorder.Written(), 4u);
}

TEST(TickRecorderTest, AFolderThatCannotBeWrittenLosesTheTicksNotTheProgram) {
    QTemporaryDir dir;
    // A regular file stands where the recordings folder's parent should be, so that folder cannot
    // be created.
    const QString blocker = QDir(dir.path()).filePath(QStringLiteral("file"));
    QFile f(blocker);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    QObject context;
    TTickRecorder recorder(QDir(blocker).filePath(QStringLiteral("recordings")), 0, &context);
    recorder.Record(Tick("EURUSD", 1.0852, 1.0854), kMonday);
    recorder.Flush();
    // Record and Flush return normally and nothing is counted.
    EXPECT_EQ(recorder.Written(), 0u);
}

TEST(TickRecorderTest, RecordingsLieBesideTheProgram) {
    // The default folder is "recordings" inside the program's folder.
    EXPECT_EQ(TickRecordingsFolder(), JoinPath({ProgramFolder(), QStringLiteral("recordings")}));
}

}  // namespace
}  // namespace corvane
