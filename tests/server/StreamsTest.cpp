// Quote stream, chart data, news feed and control port, read with the client's classes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <cstring>

#include "Await.h"
#include "SimTestSupport.h"
#include "net/IPClientBase.h"
#include "net/TickContainer.h"
#include "protocol/ChartRecords.h"
#include "server/SimConnection.h"

namespace corvane {
namespace {

using namespace test;

// Each test builds its own fixture, so the simulator and its temporary folder last for that test
// only.
class StreamsTest : public ::testing::Test {
protected:
    SimFixture sim;
};

// Counts the ticks an observer of the tick store receives.
class TCountingObserver : public TCollectionEx {
public:
    // The observer only counts ticks and stores no items, so it creates none.
    std::unique_ptr<TCollectionItemEx> NewItem() const override { return nullptr; }
    // Every tick it is handed raises count and replaces last; changed is never set.
    void UpdateTick(const TTickRecord& tick, bool& changed) override {
        ++count;
        last = tick;
    }
    int count = 0;
    TTickRecord last{};
};

TEST_F(StreamsTest, TickStoreReceivesTheQuoteStream) {
    TSimOptions options = TestOptions(sim.Folder());
    // At 200 ticks per second the walk adds ticks quickly on top of the opening quotes, so the
    // count of 60 is reached within the 5 s wait.
    options.TickRate = 200;
    ASSERT_TRUE(sim.Start(options));
    TTickContainer store;
    for (const char* s : {"EURUSD", "USDJPY", "XAUUSD"}) store.RegisterSymbol(s, s, 0.0001, 1);
    TCountingObserver observer;
    store.AddObserver(&observer);
    store.Host = "127.0.0.1";
    store.Port = sim.Host().QuotePort();
    store.SetActive(true);
    // The opening quotes of every product arrive at once, then the walk's ticks.
    ASSERT_TRUE(WaitFor([&] { return observer.count >= 60; }, 5000)) << observer.count;
    TTickRecord eur;
    ASSERT_TRUE(store.GetLastTick("EURUSD", eur));
    // The tick record is packed, and the unary plus turns each field into a plain value before the
    // macro takes it.
    EXPECT_GT(+eur.bid, 0.5);
    EXPECT_LT(+eur.bid, 2.0);
    EXPECT_GT(+eur.ask, +eur.bid);
    store.SetActive(false);

    // Rate commands go through the host's operator interface: a rate of 0 is accepted and echoed,
    // and a negative rate is refused with a message starting with "rate needs".
    EXPECT_EQ(sim.Host().Command("rate 0"), "0 ticks per second\n");
    EXPECT_TRUE(sim.Host().Command("rate -3").startsWith("rate needs"));
}

TEST_F(StreamsTest, ChartDataAnswersEveryPeriod) {
    ASSERT_TRUE(sim.Start());
    TIPClientBase chart;
    chart.Compressed = true;
    chart.RemoteHost = "127.0.0.1";
    chart.RemotePort = sim.Host().ChartPort();
    std::vector<QByteArray> answers;
    chart.OnRecvData = [&](TIPClientBase*, const QString&, int length, const char* data, int) {
        answers.emplace_back(data, length);
    };
    test::Connect(chart);
    ASSERT_TRUE(chart.IsConnected());
    // answers is cleared for each period, so the wait below sees only the reply to this request.
    for (int period : {1, 5, 15, 30, 60, 240, 1440, 10080, 43200}) {
        answers.clear();
        TChartRequestRecord request;
        // The whole struct is zeroed because its raw bytes, padding included, are sent as they lie
        // in memory.
        std::memset(&request, 0, sizeof request);
        request.SetSymbol("EURUSD");
        request.Period = period;
        request.Digits = 4;
        request.TimeZone = 8;
        // The message is a 4-byte little-endian request code followed by the raw bytes of the
        // request struct.
        QByteArray message(4, '\0');
        qToLittleEndian<qint32>(kChartRequestCode, message.data());
        message.append(reinterpret_cast<const char*>(&request), sizeof request);
        ASSERT_TRUE(chart.SendMessage(message));
        ASSERT_TRUE(WaitFor([&] { return !answers.empty(); })) << period;
        const QByteArray& a = answers.front();
        // The reply starts with 148 bytes that begin with the echoed request, followed by 44-byte
        // bars. For example, 588 bytes gives (588 - 148) / 44 = 10 bars.
        ASSERT_GE(a.size(), 148) << period;
        EXPECT_EQ((a.size() - 148) % 44, 0) << period;
        TChartRequestRecord echo;
        std::memcpy(&echo, a.constData(), sizeof echo);
        EXPECT_EQ(echo.Symbol(), "EURUSD");
        EXPECT_EQ(echo.Period, period);
        const int count = int((a.size() - 148) / 44);
        EXPECT_GT(count, 0) << period;
        EXPECT_LE(count, 500) << period;
        std::vector<TChartBarRecord> bars(static_cast<std::size_t>(count));
        // memcpy reads the bars without the offset into the buffer having to match the struct's
        // alignment.
        std::memcpy(bars.data(), a.constData() + 148, bars.size() * sizeof(TChartBarRecord));
        for (std::size_t i = 1; i < bars.size(); ++i)
            EXPECT_GT(bars[i].Time, bars[i - 1].Time) << period;
        EXPECT_DOUBLE_EQ(+bars.back().Close, 1.0850) << period;  // no tick moved it yet
    }
    // An unknown product is answered with the echo alone.
    answers.clear();
    // Value-initialisation zeroes every member, so Digits and TimeZone go out as 0 here.
    TChartRequestRecord request{};
    request.SetSymbol("NOSUCH");
    request.Period = 60;
    QByteArray message(4, '\0');
    qToLittleEndian<qint32>(kChartRequestCode, message.data());
    message.append(reinterpret_cast<const char*>(&request), sizeof request);
    chart.SendMessage(message);
    ASSERT_TRUE(WaitFor([&] { return !answers.empty(); }));
    EXPECT_EQ(answers.front().size(), 148);
}

// Sends a bare HTTP/1.0 GET and keeps reading until waitForReadyRead returns false, which happens
// when the server closes the connection or no data comes for 2 s. The result is empty when no
// connection was made within 2 s.
QByteArray HttpGet(int port, const QByteArray& path) {
    QTcpSocket s;
    s.connectToHost("127.0.0.1", static_cast<quint16>(port));
    if (!s.waitForConnected(2000)) return {};
    s.write("GET " + path + " HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray all;
    while (s.waitForReadyRead(2000)) all += s.readAll();
    return all;
}

// Each language path is checked on its own. The English and Chinese feeds carry a price item at
// the seed's 1.0850, an unknown path gives 404, and the root gives an HTML page.
TEST_F(StreamsTest, NewsFeedsAreRssWithTheClientsDateForm) {
    ASSERT_TRUE(sim.Start());
    const QByteArray en = HttpGet(sim.Host().NewsPort(), "/EN/news/content/xml/rss.xml");
    EXPECT_TRUE(en.startsWith("HTTP/1.0 200 OK")) << en.left(100).toStdString();
    EXPECT_TRUE(en.contains("<rss version=\"2.0\">"));
    EXPECT_TRUE(en.contains("<title>Price: EURUSD trades at 1.0850</title>"));
    // The expected month name is built from the current date in English, because the feed's
    // pubDate uses the date the server writes it.
    const QByteArray month =
        QLocale(QLocale::English).monthName(QDate::currentDate().month()).toUtf8();
    EXPECT_TRUE(en.contains("<pubDate>" + month + " ")) << en.toStdString();
    const QByteArray zh = HttpGet(sim.Host().NewsPort(), "/CHS/news/content/xml/rss.xml");
    EXPECT_TRUE(zh.contains(QStringLiteral("欧元/美元 报 1.0850").toUtf8()));
    EXPECT_TRUE(HttpGet(sim.Host().NewsPort(), "/other").startsWith("HTTP/1.0 404"));
    const QByteArray home = HttpGet(sim.Host().NewsPort(), "/");
    EXPECT_TRUE(home.startsWith("HTTP/1.0 200")) << home.constData();
    EXPECT_TRUE(home.contains("text/html")) << home.constData();
}

TEST_F(StreamsTest, ControlPortRunsOperatorCommandsAfterTheToken) {
    ASSERT_TRUE(sim.Start());
    // The token is in a file that only the simulator's user may read.
    QByteArray token;
    QString tokenFile;
    // Run hands the lambda the server object, so the token and the path of its file come from the
    // server itself.
    sim.Host().Run([&](TSimServer& server) {
        token = server.ControlToken();
        tokenFile = server.ControlTokenFile();
    });
    ASSERT_EQ(token.size(), 32);
    QFile file(tokenFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll().trimmed(), token);
    // Masking out the user read and write bits must leave exactly the owner read and write bits,
    // so no group or other permission may be set on the token file.
    EXPECT_EQ(file.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    QTcpSocket s;
    s.connectToHost("127.0.0.1", static_cast<quint16>(sim.Host().ControlPort()));
    ASSERT_TRUE(s.waitForConnected(2000));
    QByteArray all;
    // After the token line, status runs and then bogus. The wait ends on bogus's "unknown command"
    // reply, which the server writes after the status reply.
    s.write(token + "\nstatus\nbogus\n");
    ASSERT_TRUE(WaitFor([&] {
        s.waitForReadyRead(10);
        all += s.readAll();
        return all.contains("unknown command");
    }));
    // No quote client connects in this test, so status reports 0 quote clients.
    EXPECT_TRUE(all.contains("quote clients 0"));
}

// Without the token (a wrong one, none, a command instead) nothing runs.
TEST_F(StreamsTest, ControlPortRefusesConnectionsWithoutTheToken) {
    ASSERT_TRUE(sim.Start());
    // The three first lines are a command where the token belongs, a 32-character token that is
    // not the server's, and an empty line. If the session were accepted, the "trading off" and
    // "status" lines that follow would change trading and print a report.
    for (const QByteArray& first :
         {QByteArray("quit"), QByteArray("0123456789abcdef0123456789abcdef"), QByteArray("")}) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", static_cast<quint16>(sim.Host().ControlPort()));
        ASSERT_TRUE(s.waitForConnected(2000));
        QByteArray all;
        s.write(first + "\ntrading off\nstatus\n");
        ASSERT_TRUE(WaitFor([&] {
            s.waitForReadyRead(10);
            all += s.readAll();
            // The wait ends when the server closes the socket. Reading on every poll collects the
            // "bad token" reply that was written before the close.
            return s.state() == QAbstractSocket::UnconnectedState;
        })) << first.constData();
        EXPECT_TRUE(all.contains("bad token")) << first.constData();
        EXPECT_FALSE(all.contains("trading off")) << first.constData();
        EXPECT_FALSE(all.contains("trading sessions")) << first.constData();
    }
    // The host's own status afterwards shows that trading was never switched off by the refused
    // sessions.
    EXPECT_FALSE(sim.Host().Command(QStringLiteral("status")).contains("trading off"));
}

// A connection that keeps the port busy is closed: one that does not send the token in time,
// one whose line is longer than a token or a command can be. A connection that behaves stays.
TEST_F(StreamsTest, ControlPortClosesIdleAndOverlongConnections) {
    TSimOptions options = TestOptions(sim.Folder());
    // A 300 ms token wait is well inside the 1500 ms window below, so idle connections are seen
    // closed within it.
    options.ControlTokenWaitMs = 300;
    ASSERT_TRUE(sim.Start(options));
    QByteArray token;
    sim.Host().Run([&](TSimServer& server) { token = server.ControlToken(); });
    // A 5000-byte mail command is longer than any command line the port accepts.
    const QByteArray longCommand = "mail " + QByteArray(5000, 'x') + "\n";
    const struct {
        const char* name;
        QByteArray sent;
        bool closed;
    } cases[] = {
        {"nothing sent", "", true},
        {"half a token", token.left(10), true},
        {"a long first line without its end", QByteArray(4000, 'a'), true},
        {"an overlong command after the token", token + "\n" + longCommand, true},
        {"the token and a command", token + "\nstatus\n", false},
    };
    for (const auto& c : cases) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", static_cast<quint16>(sim.Host().ControlPort()));
        ASSERT_TRUE(s.waitForConnected(2000)) << c.name;
        s.write(c.sent);
        QByteArray all;
        // closed is true only when the socket reaches the unconnected state within 1500 ms. For
        // the well-behaved case the wait times out and returns false, which is what that case
        // expects.
        const bool closed = WaitFor(
            [&] {
                s.waitForReadyRead(10);
                all += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            1500);
        EXPECT_EQ(closed, c.closed) << c.name;
        EXPECT_FALSE(all.contains("sent")) << c.name;  // the overlong mail never went out
        // No case may get an "unknown command" reply: each bad line is dropped without running,
        // and status is a known command.
        EXPECT_FALSE(all.contains("unknown command")) << c.name;
    }
}

#ifdef CORVANE_SIM_PROGRAM
// What the simulator prints may end up in a file: it names the token file, never the token;
// the file goes when the simulator stops.
// Frames go to the system directly while nothing waits; what it does not take is queued
// behind the part it took. A client that reads only after many megabytes were sent must
// still get every byte once and in order.
TEST(SimConnection, FramesToAClientThatReadsLateArriveWholeAndInOrder) {
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.serverPort());
    ASSERT_TRUE(client.waitForConnected(10000));
    ASSERT_TRUE(server.waitForNewConnection(10000));
    auto* connection = new TSimConnection(server.nextPendingConnection(), "test", &server);

    // 120 frames of 96 KB, each of its own bytes: more than the system buffers of a
    // connection take, less than a connection may queue.
    QByteArray expected;
    int queuedAtSomePoint = 0;
    for (int f = 0; f < 120; ++f) {
        // Each byte depends on the frame number and its position, so a lost, repeated or reordered
        // chunk changes the received bytes and fails the final comparison.
        QByteArray frame(96 * 1024, '\0');
        for (int i = 0; i < frame.size(); ++i)
            frame[i] = static_cast<char>((f * 131 + i * 7 + (i >> 9)) & 0xFF);
        ASSERT_TRUE(connection->SendFrame(frame)) << f;
        expected += frame;
        // A non-zero Queued after any send shows that the queue behind the system buffer was used
        // at least once.
        if (connection->Queued() > 0) ++queuedAtSomePoint;
    }
    EXPECT_GT(queuedAtSomePoint, 0) << "the system took everything; the queue was not tried";

    QByteArray received;
    QElapsedTimer timer;
    timer.start();
    // Each pass processes events, so the connection can go on writing its queue, then reads
    // whatever the client socket has. The loop gives up after 60 s.
    while (received.size() < expected.size() && timer.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        client.waitForReadyRead(20);
        received += client.readAll();
    }
    ASSERT_EQ(received.size(), expected.size());
    EXPECT_TRUE(received == expected);

    // Closed, the connection says so at once and sends nothing more.
    connection->Close();
    EXPECT_FALSE(connection->IsOpen());
    EXPECT_FALSE(connection->SendFrame(QByteArray(16, 'x')));
}

TEST(SimulatorProgram, PrintsWhereTheTokenIsAndRemovesItAtTheEnd) {
    QTemporaryDir folder;
    const QString tokenFile = folder.filePath(QStringLiteral("control-token"));
    QProcess process;
    // Merged channels put standard error into output too, so the token check covers both streams.
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Every port is 0, so the system picks free ports, and a tick rate of 0 starts no random walk.
    // The token is written to a file inside the temporary folder.
    process.start(QStringLiteral(CORVANE_SIM_PROGRAM), {"--trade-port",
                                                        "0",
                                                        "--quote-port",
                                                        "0",
                                                        "--chart-port",
                                                        "0",
                                                        "--news-port",
                                                        "0",
                                                        "--control-port",
                                                        "0",
                                                        "--tick-rate",
                                                        "0",
                                                        "--history-days",
                                                        "40",
                                                        "--db",
                                                        folder.filePath(QStringLiteral("sim.db")),
                                                        "--seed",
                                                        QStringLiteral(CORVANE_SIM_SEED),
                                                        "--control-token",
                                                        tokenFile});
    QByteArray output;
    ASSERT_TRUE(WaitFor(
        [&] {
            process.waitForReadyRead(10);
            output += process.readAll();
            // The token file is read only after "ticks per second" has appeared in the output.
            return output.contains("ticks per second");
        },
        30000))
        << output.constData();
    QFile file(tokenFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray token = file.readAll().trimmed();
    file.close();
    ASSERT_EQ(token.size(), 32);
    EXPECT_FALSE(output.contains(token)) << output.constData();
    EXPECT_TRUE(output.contains(tokenFile.toUtf8())) << output.constData();

    // terminate asks the program to stop. The output is then read once more and checked for the
    // token again, and the token file must be gone.
    process.terminate();
    ASSERT_TRUE(process.waitForFinished(10000));
    output += process.readAll();
    EXPECT_FALSE(output.contains(token));
    EXPECT_FALSE(QFile::exists(tokenFile));
}
#endif

}  // namespace
}  // namespace corvane
