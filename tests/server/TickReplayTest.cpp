// Recorded ticks played back by the simulator: reading the recording, the playback clock and
// its operator commands, and the replay served to quote clients and charts.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <vector>

#include "SimTestSupport.h"
#include "core/CivilDate.h"
#include "core/Log.h"
#include "net/IPClientBase.h"
#include "net/TickContainer.h"
#include "net/TickRecorder.h"
#include "server/TickReplay.h"

namespace corvane {
namespace {

using namespace test;

// 2026-12-14 00:00:00 UTC in milliseconds.
constexpr std::int64_t kMonday = 20801LL * 86400 * 1000;

// Symbol lookup handed to the loader: EURUSD and USDJPY match in any case and come back
// upper-cased, and anything else gives an empty string. The test below shows such lines counted as
// unknown.
QString Known(const QString& symbol) {
    for (const char* s : {"EURUSD", "USDJPY"})
        if (symbol.compare(QLatin1String(s), Qt::CaseInsensitive) == 0) return QLatin1String(s);
    return {};
}

// Writes the text to the named file inside the folder and returns its path. A failed open is
// recorded as a test failure, but the path is still returned.
QString WriteFile(const QTemporaryDir& dir, const QString& name, const QByteArray& text) {
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
    return path;
}

// Accepted forms are a date with a time and an optional fraction, the T/Z form, a date with hours
// and minutes only, a bare date, and plain numbers of milliseconds or seconds. For example, 10:30
// gives 10 x 3600000 + 30 x 60000 = 37800000 ms. Month 13, hour 24, a trailing dot or letter,
// words, empty text, negative numbers and too many digits are refused.
TEST(TickReplayTest, TimesOfEveryFormReadAsUtcMilliseconds) {
    struct Case {
        const char* text;
        bool ok;
        std::int64_t ms;
    } cases[] = {
        {"2026-12-14 00:00:01.250", true, kMonday + 1250},
        {"2026-12-14T00:00:01.25Z", true, kMonday + 1250},
        {"2026-12-14 10:30", true, kMonday + 37800000},
        {"2026-12-14", true, kMonday},
        {"1797206401250", true, kMonday + 1250},  // milliseconds since 1970
        {"1797206401.25", true, kMonday + 1250},  // seconds since 1970
        {" 1797206401 ", true, kMonday + 1000},
        {"2026-13-14 00:00:00", false, 0},
        {"2026-12-14 24:00:00", false, 0},
        {"2026-12-14 00:00:00.", false, 0},
        {"2026-12-14x", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
        {"-5", false, 0},
        {"12345678901234567890", false, 0},
    };
    for (const Case& c : cases) {
        std::int64_t ms = 0;
        // end points just past the last character, so the whole text is handed to the parser.
        const char* end = c.text + std::strlen(c.text);
        EXPECT_EQ(TTickReplay::ParseTime(c.text, end, ms), c.ok) << c.text;
        // The parsed value is compared only for texts that are expected to parse.
        if (c.ok) {
            EXPECT_EQ(ms, c.ms) << c.text;
        }
    }
}

TEST(TickReplayTest, BadLinesAreCountedLoggedWithTheirNumberAndSkipped) {
    QTemporaryDir dir;
    const QString log = QDir(dir.path()).filePath(QStringLiteral("replay.log"));
    // The log is sent to a file in the temporary folder while the text loads, then reset, so the
    // messages can be read back below.
    SetLogFileNameForTesting(log);
    TTickReplay replay;
    replay.LoadText(QByteArrayLiteral("time,symbol,bid,ask\n"                           // 1 titles
                                      "2026-12-14 00:00:01.000,EURUSD,1.1000,1.1002\n"  // 2
                                      "2026-12-14 00:00:02.000,eurusd,1.1001,1.1003\r\n"  // 3
                                      "2026-12-14 00:00:02.500,XXXYYY,1.0,1.1\n"     // 4 unknown
                                      "2026-12-14 00:00:01.500,EURUSD,1.1,1.1002\n"  // 5 back
                                      "not a time,EURUSD,1.1,1.1002\n"               // 6
                                      "2026-12-14 00:00:03,EURUSD,1.1\n"             // 7
                                      "2026-12-14 00:00:03,EURUSD,abc,1.1\n"         // 8
                                      "2026-12-14 00:00:03,EURUSD,1.2,1.1\n"         // 9 ask<bid
                                      "2026-12-14 00:00:03,EURUSD,0,0\n"             // 10
                                      "\n"                                           // 11
                                      "2026-12-14 00:00:03,USDJPY,151.50,151.52\n"   // 12
                                      "2026-12-14 00:00:03,EURUSD,1.1,1.1,9\n"       // 13
                                      "2026-12-14 00:00:03,EURUSD,1e300,1e300\n"),   // 14
                    QStringLiteral("day.csv"), Known);
    SetLogFileNameForTesting(QString());
    const TReplayCounts& c = replay.Counts();
    EXPECT_EQ(c.Ticks, 4u);
    EXPECT_EQ(c.Unknown, 1u);
    EXPECT_EQ(c.Backwards, 1u);  // half a second back: kept at the moment of the tick before
    EXPECT_EQ(c.Malformed, 7u);
    ASSERT_EQ(replay.Ticks().size(), 4u);
    EXPECT_EQ(replay.Ticks()[1].Symbol, replay.Ticks()[0].Symbol);  // case of the file ignored
    // The backward tick at 1.5 s is stored at the 2 s of the tick before it.
    EXPECT_EQ(replay.Ticks()[2].Ms, kMonday + 2000);
    EXPECT_EQ(replay.Symbols()[static_cast<std::size_t>(replay.Ticks()[3].Symbol)],
              QStringLiteral("USDJPY"));
    EXPECT_EQ(replay.Ticks()[3].Ms, kMonday + 3000);

    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromLatin1(file.readAll());
    for (const char* expected :
         {"day.csv line 4: unknown symbol", "day.csv line 6: unreadable time",
          "day.csv line 7: not four fields", "day.csv line 8: unreadable prices",
          "day.csv line 9: unreadable prices", "day.csv line 10: unreadable prices",
          "day.csv line 13: not four fields", "day.csv line 14: unreadable prices"})
        EXPECT_TRUE(text.contains(QLatin1String(expected))) << expected;
    // Lines that were accepted or passed silently (the titles, the backward tick, the blank line)
    // leave nothing in the log.
    for (const char* line : {"line 1:", "line 5:", "line 11:"})
        EXPECT_FALSE(text.contains(QLatin1String(line))) << line;
}

// Recordings whose clock misbehaves: a lone time far off its neighbours is skipped, a clock
// set back goes on from its new time (moved to follow on), a little disorder is kept in file
// order. Every kept tick is served, at a rising moment.
TEST(TickReplayTest, OutliersAreSkippedAndStepsBackFollowOn) {
    constexpr std::int64_t kHour = 3600 * 1000;
    constexpr std::int64_t k2094 = DaysFromCivil(2094, 3, 1) * 86400 * 1000;  // a damaged year
    // Lines one second apart from 09:00 on the recording's clock; with() replaces line n.
    auto seconds = [](int count) {
        std::vector<std::int64_t> times;
        for (int i = 0; i < count; ++i) times.push_back(9 * kHour + i * 1000LL);
        return times;
    };
    auto stepped = [&](int count, int from, std::int64_t by) {
        std::vector<std::int64_t> times = seconds(count);
        for (std::size_t i = static_cast<std::size_t>(from); i < times.size(); ++i) times[i] -= by;
        return times;
    };
    // line is 1-based, so with(times, 5, x) replaces times[4].
    auto with = [](std::vector<std::int64_t> times, std::size_t line, std::int64_t ms) {
        times[line - 1] = ms;
        return times;
    };
    struct Case {
        const char* name;
        std::vector<std::int64_t> times;  // of the lines, from kMonday (k2094: absolute)
        std::size_t ticks;
        std::uint64_t outliers, stepsBack, outOfOrder;
        std::vector<std::int64_t> played;  // moments of the ticks from kMonday; empty: as read
        const char* logged;
    } cases[] = {
        {"a normal file", seconds(10), 10, 0, 0, 0, {}, nullptr},
        {"a gap of three hours",
         with(with(seconds(4), 3, 12 * kHour), 4, 12 * kHour + 5),
         4,
         0,
         0,
         0,
         {},
         nullptr},
        {"a lone line in 2094",
         with(seconds(10), 5, k2094),
         9,
         1,
         0,
         0,
         {},
         "day.csv line 5: time far ahead of the lines around it; skipped"},
        {"a lone line an hour behind",
         with(seconds(10), 5, 8 * kHour + 4000),
         9,
         1,
         0,
         0,
         {},
         "day.csv line 5: time far behind the lines around it; skipped"},
        {"a line in 2094 at the very end",
         with(seconds(10), 10, k2094),
         9,
         1,
         0,
         0,
         {},
         "day.csv line 10: time far ahead"},
        {"the clock set back an hour",
         stepped(6, 3, kHour),
         6,
         0,
         1,
         0,
         {9 * kHour, 9 * kHour + 1000, 9 * kHour + 2000, 9 * kHour + 2000, 9 * kHour + 3000,
          9 * kHour + 4000},
         "day.csv line 4: the time steps back by 3599.000 s; the rest follows on from here"},
        {"a few milliseconds out of order",
         with(seconds(4), 3, 9 * kHour + 995),
         4,
         0,
         0,
         1,
         {9 * kHour, 9 * kHour + 1000, 9 * kHour + 1000, 9 * kHour + 3000},
         nullptr},
        {"a day set back an hour with a line in 2094",
         with(stepped(70, 40, kHour), 3, k2094),
         69,
         1,
         1,
         0,
         {},
         "day.csv line 41: the time steps back by 3599.000 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray text;  // no title line: line n holds times[n - 1]
        for (std::int64_t ms : c.times)
            text += QByteArray::number(ms == k2094 ? ms : kMonday + ms) + ",EURUSD,1.1,1.1002\n";
        QTemporaryDir dir;
        const QString log = QDir(dir.path()).filePath(QStringLiteral("replay.log"));
        SetLogFileNameForTesting(log);
        TTickReplay replay;
        replay.LoadText(text, QStringLiteral("day.csv"), Known);
        SetLogFileNameForTesting(QString());
        const TReplayCounts& n = replay.Counts();
        EXPECT_EQ(replay.Ticks().size(), c.ticks);
        EXPECT_EQ(n.Outliers, c.outliers);
        EXPECT_EQ(n.StepsBack, c.stepsBack);
        EXPECT_EQ(n.Backwards, c.outOfOrder);
        // None of these files holds a malformed line, an unknown symbol or a dropped tick.
        EXPECT_EQ(n.Malformed + n.Unknown + n.Dropped, 0u);
        // Moments are compared one by one only when the counts agree; a count mismatch is already
        // reported above.
        if (!c.played.empty() && replay.Ticks().size() == c.played.size()) {
            for (std::size_t i = 0; i < c.played.size(); ++i)
                EXPECT_EQ(replay.Ticks()[i].Ms, kMonday + c.played[i]) << i;
        }
        // Everything kept is served: the moments rise and none lies decades ahead.
        std::vector<TReplayTick> due;
        // At the highest speed, a single TakeDue at a very late moment with a limit of 1000 per
        // call serves every kept tick, because no case keeps more than 69.
        replay.Start(0, TTickReplay::kMaxSpeed, 0);
        replay.TakeDue(1'000'000'000, 1000, due);
        EXPECT_EQ(due.size(), c.ticks);
        EXPECT_TRUE(replay.Finished());
        const QString status = replay.Command(QStringLiteral("status"), 1'000'000'000);
        for (const QString& part : {QStringLiteral("served %1").arg(c.ticks),
                                    QStringLiteral("outliers skipped %1").arg(c.outliers),
                                    QStringLiteral("time steps back %1").arg(c.stepsBack)})
            EXPECT_TRUE(status.contains(part)) << status.toStdString();

        QFile file(log);
        const QString logText =
            file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()) : QString();
        // A case with a log line expects it exactly once. A case without one expects the log to be
        // empty, or its file never written.
        if (c.logged) {
            EXPECT_EQ(logText.count(QLatin1String(c.logged)), 1) << logText.toStdString();
        } else {
            EXPECT_TRUE(logText.isEmpty()) << logText.toStdString();
        }
    }
}

// TakeDue appends to due rather than replacing it, so the sizes below are running totals.
TEST(TickReplayTest, PlaybackClockPausesChangesSpeedAndSeeks) {
    TTickReplay replay;
    QByteArray text;
    for (int i = 0; i < 100; ++i)  // one tick a second
        text += QByteArray::number(kMonday / 1000 + i) + ",EURUSD,1." +
                QByteArray::number(1000 + i) + ",1." + QByteArray::number(1002 + i) + "\n";
    replay.LoadText(text, QStringLiteral("t.csv"), Known);
    ASSERT_EQ(replay.Ticks().size(), 100u);
    std::vector<TReplayTick> due;
    replay.Start(0, 1, 0);
    // The second argument of the later calls is the moment in milliseconds since Start.
    replay.TakeDue(0, 1000, due);
    EXPECT_EQ(due.size(), 1u);  // the first tick is due at once
    // At speed 1, 2500 ms of play reaches the ticks at 1 s and 2 s, so the total grows from 1 to
    // 3.
    replay.TakeDue(2500, 1000, due);
    EXPECT_EQ(due.size(), 3u);
    replay.TakeDue(2500, 1000, due);
    EXPECT_EQ(due.size(), 3u);  // nothing twice

    EXPECT_TRUE(replay.Command(QStringLiteral("pause"), 3000).startsWith("replay paused"));
    // While paused, no tick falls due however far the moment moves on.
    replay.TakeDue(9000, 1000, due);
    EXPECT_EQ(due.size(), 3u);
    replay.Command(QStringLiteral("resume"), 9000);
    EXPECT_EQ(replay.Command(QStringLiteral("speed 10"), 9000), "replay speed 10x\n");
    // Resumed at 9000 at ten times speed, 1000 ms later the play has run 10 s past its paused 3 s.
    // Ticks 3 to 13 are added, so 3 + 11 = 14.
    replay.TakeDue(10000, 1000, due);  // moment 3 s + 10 s
    EXPECT_EQ(due.size(), 14u);
    // Speeds of 0 and 5000 lie outside the accepted range, and both are refused.
    EXPECT_TRUE(replay.Command(QStringLiteral("speed 0"), 10000).startsWith("replay speed needs"));
    EXPECT_TRUE(
        replay.Command(QStringLiteral("speed 5000"), 10000).startsWith("replay speed needs"));

    // Seeking back serves from there again; the limit per call holds.
    EXPECT_TRUE(replay.Command(QStringLiteral("seek 00:00:50"), 10000).startsWith("replay at"));
    due.clear();
    replay.TakeDue(10000, 1000, due);
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].Ms, kMonday + 50000);
    // Ten seconds at ten times speed would reach far past 50 s, but the limit of 5 per call adds
    // only 5 ticks, for a total of 6.
    replay.TakeDue(20000, 5, due);
    EXPECT_EQ(due.size(), 6u);
    const QString status = replay.Command(QStringLiteral("status"), 20000);
    EXPECT_TRUE(status.contains(QLatin1String("running"))) << status.toStdString();
    // After the ticks at 50 s to 55 s are served, the position is tick 56. Served counts 14 before
    // the seek plus 6 after it, which is 20.
    EXPECT_TRUE(status.contains(QLatin1String("tick 56 of 100"))) << status.toStdString();
    EXPECT_TRUE(status.contains(QLatin1String("served 20"))) << status.toStdString();
    EXPECT_TRUE(replay.Command(QStringLiteral("seek whenever"), 0).startsWith("replay seek needs"));
    replay.TakeDue(1000000, 1000, due);
    EXPECT_TRUE(replay.Finished());
    EXPECT_TRUE(replay.Command(QStringLiteral("status"), 1000000).startsWith("replay finished"));
}

// Host start must fail with a message. A missing file fails even when a good file comes first, a
// folder cannot be read as a file, and a file whose only tick is of a product the simulator does
// not trade fails too.
TEST(TickReplayTest, AFileThatCannotBeReadOrHoldsNoUsableTickStopsTheStart) {
    QTemporaryDir dir;
    const QString good =
        WriteFile(dir, QStringLiteral("good.csv"), "2026-12-14 00:00:01,EURUSD,1.1,1.1002\n");
    const QString useless =
        WriteFile(dir, QStringLiteral("useless.csv"), "2026-12-14 00:00:01,NOPE,1.1,1.1002\n");
    struct Case {
        const char* name;
        QStringList files;
        const char* error;
    } cases[] = {
        {"missing file",
         {good, QDir(dir.path()).filePath(QStringLiteral("missing.csv"))},
         "cannot read the replay file"},
        {"a folder", {dir.path()}, "cannot read the replay file"},
        {"no tick of a traded product", {useless}, "no tick of a product"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir simDir;
        TSimOptions options = TestOptions(simDir.path());
        options.ReplayFiles = c.files;
        TSimHost host;
        QString error;
        EXPECT_FALSE(host.Start(options, error));
        EXPECT_TRUE(error.contains(QLatin1String(c.error))) << error.toStdString();
    }
}

TEST(TickReplayTest, CommandLineTakesFilesSpeedStartAndRollover) {
    TSimOptions o;
    QString message;
    // --replay takes every argument up to the next option as a file. --rollover HH:MM becomes
    // minutes of the day, so 22:05 gives 22 x 60 + 5 = 1325.
    ASSERT_TRUE(ParseSimOptions({"corvane-sim", "--replay", "a.csv", "b.csv", "--speed", "50",
                                 "--from", "10:30", "--rollover", "22:05"},
                                o, message))
        << message.toStdString();
    EXPECT_EQ(o.ReplayFiles, QStringList({"a.csv", "b.csv"}));
    EXPECT_EQ(o.ReplaySpeed, 50);
    EXPECT_EQ(o.ReplayFrom, QStringLiteral("10:30"));
    EXPECT_EQ(o.RolloverMinute, 22 * 60 + 5);
    ASSERT_TRUE(ParseSimOptions({"corvane-sim", "--rollover", "off"}, o, message));
    // "off" turns rollover off, which is stored as -1.
    EXPECT_EQ(o.RolloverMinute, -1);
    // Refused: --replay with no file at all, --replay followed directly by another option, speeds
    // 0 and 1001, and a rollover hour of 25.
    for (const QStringList& bad :
         {QStringList{"corvane-sim", "--replay"},
          QStringList{"corvane-sim", "--replay", "--speed", "2"},
          QStringList{"corvane-sim", "--speed", "0"}, QStringList{"corvane-sim", "--speed", "1001"},
          QStringList{"corvane-sim", "--rollover", "25:00"}})
        EXPECT_FALSE(ParseSimOptions(bad, o, message)) << bad.join(' ').toStdString();
}

// Records every tick of the quote stream, in arrival order.
class TRecordingObserver : public TCollectionEx {
public:
    std::unique_ptr<TCollectionItemEx> NewItem() const override { return nullptr; }
    // Ticks are copied into the vector in arrival order.
    void UpdateTick(const TTickRecord& tick, bool&) override { ticks.push_back(tick); }
    std::vector<TTickRecord> ticks;
};

TEST(TickReplayTest, FiftyTimesFasterEveryClientGetsEveryTickInOrder) {
    QTemporaryDir dir;
    // 60 seconds of ticks, 20 ms apart, rising by a pip each: 1.2 s at 50x.
    QByteArray text = "time,symbol,bid,ask\n";
    // Even lines are EURUSD with bid 1 + i x 0.0001 and odd lines are USDJPY with bid 140 + i x
    // 0.01, so each symbol gets n / 2 = 1500 recorded ticks.
    const int n = 3000;
    for (int i = 0; i < n; ++i) {
        const char* symbol = i % 2 ? "USDJPY" : "EURUSD";
        const double bid = i % 2 ? 140 + i * 0.01 : 1 + i * 0.0001;
        text += QByteArray::number(kMonday + i * 20) + "," + symbol + "," +
                QByteArray::number(bid, 'f', 4) + "," + QByteArray::number(bid + 0.02, 'f', 4) +
                "\n";
    }
    SimFixture sim;
    TSimOptions options = TestOptions(sim.Folder());
    options.ReplayFiles = {WriteFile(dir, QStringLiteral("fast.csv"), text)};
    options.ReplaySpeed = 50;
    ASSERT_TRUE(sim.Start(options));

    // The replay waits at its start until both clients have their opening quotes.
    sim.Host().Command(QStringLiteral("replay pause"));
    TTickContainer stores[2];
    TRecordingObserver observers[2];
    for (int k = 0; k < 2; ++k) {
        for (const char* s : {"EURUSD", "USDJPY"}) stores[k].RegisterSymbol(s, s, 0.0001, 1);
        stores[k].AddObserver(&observers[k]);
        stores[k].Host = "127.0.0.1";
        stores[k].Port = sim.Host().QuotePort();
        stores[k].SetActive(true);
    }
    // Two ticks per client are the opening quotes of the two products.
    ASSERT_TRUE(
        WaitFor([&] { return observers[0].ticks.size() >= 2 && observers[1].ticks.size() >= 2; }));
    // Seeking to the file's first moment once both clients are ready makes the replay serve from
    // its first tick, whatever it served before the pause.
    EXPECT_TRUE(sim.Host()
                    .Command(QStringLiteral("replay seek 2026-12-14 00:00:00"))
                    .startsWith("replay at"));
    sim.Host().Command(QStringLiteral("replay resume"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return sim.Host()
                .Command(QStringLiteral("replay status"))
                .startsWith("replay finished");
        },
        20000));
    for (int k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        auto& got = observers[k].ticks;
        auto count = [&](const char* symbol) {
            std::vector<double> bids;
            for (const auto& t : got)
                // The tick record is packed: copy the price out rather than bind to it.
                if (t.Symbol() == QLatin1String(symbol)) bids.push_back(double(t.bid));
            return bids;
        };
        // USDJPY holds the file's last line, so more than 1500 of its entries, the opening quote
        // plus every recorded tick, means this client has seen the whole replay.
        ASSERT_TRUE(WaitFor([&] { return count("USDJPY").size() > n / 2; }, 5000));
        for (const char* symbol : {"EURUSD", "USDJPY"}) {
            std::vector<double> bids = count(symbol);
            // The opening quote first, then every recorded tick in the recorded order.
            ASSERT_EQ(bids.size(), static_cast<std::size_t>(n / 2 + 1)) << symbol;
            const bool eur = symbol[0] == 'E';
            for (int i = 0; i < n / 2; ++i)
                ASSERT_NEAR(bids[static_cast<std::size_t>(i + 1)],
                            eur ? 1 + 2 * i * 0.0001 : 140 + (2 * i + 1) * 0.01, 1e-7)
                    << symbol << " tick " << i;
        }
        stores[k].SetActive(false);
    }
    const QString status = sim.Host().Command(QStringLiteral("replay status"));
    // After the run, the status shows the position at tick n of n.
    EXPECT_TRUE(status.contains(QStringLiteral("tick %1 of %1").arg(n))) << status.toStdString();
}

TEST(TickReplayTest, AtTheHighestSpeedEveryTickOfTheFileReachesAQuoteClient) {
    // Ticks a millisecond apart: many of them fall due in every pass of the replay timer and
    // go out in messages of many ticks each.
    QTemporaryDir dir;
    // 20000 ticks 1 ms apart, alternating EURUSD and USDJPY.
    const int n = 20000;
    QByteArray text;
    for (int i = 0; i < n; ++i)
        text += QByteArray::number(kMonday + i) +
                (i % 2 ? ",USDJPY,151.50,151.52\n" : ",EURUSD,1.0850,1.0852\n");
    SimFixture sim;
    TSimOptions options = TestOptions(sim.Folder());
    options.ReplayFiles = {WriteFile(dir, QStringLiteral("dense.csv"), text)};
    options.ReplaySpeed = TTickReplay::kMaxSpeed;
    ASSERT_TRUE(sim.Start(options));
    sim.Host().Command(QStringLiteral("replay pause"));

    // The quote client hands over each message's payload, the header taken off.
    TIPClientX quotes;
    std::size_t received = 0, messages = 0;
    quotes.OnRecvDataX = [&](TIPClientBase*, const QString&, int length, const char*, int code,
                             int) {
        // Only messages with code 401 are counted. The tick count of each is its payload length
        // divided by the size of the tick record.
        if (code != 401) return;
        ++messages;
        received += static_cast<std::size_t>(length) / sizeof(TTickRecord);
    };
    quotes.Compressed = true;
    quotes.RemoteHost = QStringLiteral("127.0.0.1");
    quotes.RemotePort = sim.Host().QuotePort();
    quotes.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return messages > 0; }));  // the opening quotes
    // The counters are reset after the opening quotes, so only replayed ticks are counted.
    received = messages = 0;
    sim.Host().Command(QStringLiteral("replay seek 2026-12-14 00:00:00"));
    sim.Host().Command(QStringLiteral("replay resume"));
    ASSERT_TRUE(WaitFor(
        [&] {
            return sim.Host()
                .Command(QStringLiteral("replay status"))
                .startsWith("replay finished");
        },
        20000));
    // The replay can report finished before its last messages reach the client, so the tick count
    // is awaited on its own.
    EXPECT_TRUE(WaitFor([&] { return received >= static_cast<std::size_t>(n); }, 10000));
    EXPECT_EQ(received, static_cast<std::size_t>(n));
    EXPECT_GT(messages, 1u);
    const QString status = sim.Host().Command(QStringLiteral("replay status"));
    EXPECT_TRUE(status.contains(QStringLiteral("tick %1 of %1, served %1").arg(n)))
        << status.toStdString();
    quotes.SetActive(false);
}

TEST(TickReplayTest, ChartHistoryIsMadeOfTheTicksBeforeTheStartAndEndsNow) {
    QTemporaryDir dir;
    // Ten minutes of EURUSD, one tick every ten seconds; the replay starts five seconds
    // before minute 5.
    QByteArray text;
    // Ticks fall at 0, 10, ..., 590 s. The start at 4:55 leaves i = 0 to 29, at 0 to 290 s, before
    // it. That gives 30 ticks over five minutes, and the last bid is 1.1 + 29 x 0.0001 = 1.1029.
    for (int i = 0; i < 60; ++i)
        text += QByteArray::number(kMonday / 1000 + i * 10) + ",EURUSD," +
                QByteArray::number(1.1 + i * 0.0001, 'f', 4) + "," +
                QByteArray::number(1.1002 + i * 0.0001, 'f', 4) + "\n";
    SimFixture sim;
    TSimOptions options = TestOptions(sim.Folder());
    options.ReplayFiles = {WriteFile(dir, QStringLiteral("ten.csv"), text)};
    options.ReplayFrom = QStringLiteral("00:04:55");
    ASSERT_TRUE(sim.Start(options));
    sim.Host().Command(QStringLiteral("replay pause"));
    std::vector<TChartBarRecord> eur, jpy;
    std::int64_t now = 0;
    TTickRecord last{};
    // Run hands the lambda the server, so its clock, bars and last tick are all read from the
    // server itself.
    sim.Host().Run([&](TSimServer& s) {
        now = s.WallNow();
        eur = s.Feed().Bars(QStringLiteral("EURUSD"), 1, 500, now);
        jpy = s.Feed().Bars(QStringLiteral("USDJPY"), 1, 500, now);
        s.Feed().LastTick(QStringLiteral("EURUSD"), last);
    });
    // Five minutes of recorded bars (30 ticks), no generated ones; the last closes at the
    // opening quote, and it lies in the current minute or the one before.
    ASSERT_GE(eur.size(), 5u);
    ASSERT_LE(eur.size(), 6u);
    int ticks = 0;
    // Extra is summed over the bars and must add up to the 30 ticks before the start.
    for (const auto& b : eur) ticks += static_cast<int>(b.Extra);
    EXPECT_EQ(ticks, 30);
    EXPECT_NEAR(eur.back().Close, 1.1029, 1e-9);
    EXPECT_NEAR(+last.bid, 1.1029, 1e-9);
    // now - now % 60 is the start of the current minute in the same units as the bar times. For
    // now = 1000 that is 960, so the last bar may start no earlier than 900.
    EXPECT_GE(static_cast<std::int64_t>(eur.back().Time), now - now % 60 - 60);
    EXPECT_LE(static_cast<std::int64_t>(eur.back().Time), now);
    // A product the file does not hold keeps its generated history.
    EXPECT_GT(jpy.size(), 100u);
}

TEST(TickReplayTest, WhatTheClientRecordsIsReadBackTickForTick) {
    QTemporaryDir dir;
    QObject context;
    QString file;
    {
        TTickRecorder recorder(dir.path(), 0, &context);
        for (int i = 0; i < 200; ++i) {
            TTickRecord t{};
            t.SetSymbol(QLatin1String(i % 2 ? "USDJPY" : "EURUSD"));
            t.bid = i % 2 ? 151.5 + i * 0.01 : 1.0851 + i * 0.0001;
            t.ask = t.bid + 0.0002;
            recorder.Record(t, kMonday + i * 37);
        }
        recorder.Flush();
        // The 200 ticks span 200 x 37 ms = 7.4 s from kMonday, so they all lie in the file for
        // that day.
        file = recorder.FileFor(kMonday);
    }
    TTickReplay replay;
    QString error;
    ASSERT_TRUE(replay.Load({file}, Known, error)) << error.toStdString();
    // Nothing recorded may come back as malformed, backwards or unknown.
    EXPECT_EQ(replay.Counts().Malformed + replay.Counts().Backwards + replay.Counts().Unknown, 0u);
    ASSERT_EQ(replay.Ticks().size(), 200u);
    for (int i = 0; i < 200; ++i) {
        const TReplayTick& t = replay.Ticks()[static_cast<std::size_t>(i)];
        // Times must come back to the exact millisecond, and bids within 1e-9.
        EXPECT_EQ(t.Ms, kMonday + i * 37);
        EXPECT_NEAR(t.Bid, i % 2 ? 151.5 + i * 0.01 : 1.0851 + i * 0.0001, 1e-9);
    }
}

}  // namespace
}  // namespace corvane
