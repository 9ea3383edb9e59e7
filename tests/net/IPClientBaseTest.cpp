#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTcpServer>
#include <QTest>

#include <cstring>
#include <memory>
#include <new>

#include "Await.h"
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "core/Utils.h"
#include "net/IPClientBase.h"

namespace corvane {
namespace {

using test::TFramedServer;
using test::WaitUntil;

struct Received {
    std::vector<QByteArray> messages;
    void Bind(TIPClientBase& client) {
        client.OnRecvData = [this](TIPClientBase*, const QString&, int length, const char* data,
                                   int) { messages.emplace_back(data, length); };
    }
};

class IPClientBaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearLog();
        client.Compressed = true;
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.Port();
        client.ConnectTimeoutMs = 2000;
        received.Bind(client);
    }
    TFramedServer server{true};
    TIPClientBase client;
    Received received;
};

TEST_F(IPClientBaseTest, ConnectsFiresOnConnectedOnceAndDisconnects) {
    int connected = 0, disconnected = 0;
    client.OnConnected = [&](TIPClientBase*, const QString& host, int port) {
        ++connected;
        EXPECT_EQ(host, "127.0.0.1");
        EXPECT_EQ(port, server.Port());
    };
    client.OnDisconnected = [&](TIPClientBase*, const QString&, int) { ++disconnected; };
    test::Connect(client);
    ASSERT_TRUE(client.IsConnected());
    EXPECT_TRUE(client.Active());
    EXPECT_EQ(connected, 1);
    test::Connect(client);  // already connected: nothing happens
    EXPECT_EQ(connected, 1);
    client.SetActive(false);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Active());
    EXPECT_EQ(disconnected, 1);
}

TEST_F(IPClientBaseTest, MessagesArriveWholeWhateverTheNetworkReads) {
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    const QByteArray one = QByteArray("first message ") + QByteArray(3000, 'a');
    const QByteArray two = "second";
    // The first frame dribbles in small pieces, each in its own read.
    const QByteArray frame = server.Frame(one);
    for (qsizetype at = 0; at < frame.size(); at += 7) {
        server.SendRaw(frame.mid(at, 7));
        QTest::qWait(at % 70 == 0 ? 2 : 0);
    }
    // Then two frames and an empty message in one write.
    server.SendRaw(server.Frame(two) + server.Frame("third") + server.Frame(QByteArray()));
    ASSERT_TRUE(WaitUntil([&] { return received.messages.size() >= 4; }));
    EXPECT_EQ(received.messages[0], one);
    EXPECT_EQ(received.messages[1], two);
    EXPECT_EQ(received.messages[2], "third");
    EXPECT_EQ(received.messages[3], QByteArray());
}

TEST_F(IPClientBaseTest, SendsFramesCompressedAndTheEmptyMessageAsTheTerminatorOnly) {
    test::Connect(client);
    ASSERT_TRUE(client.SendMessage(QByteArray("hello")));
    ASSERT_TRUE(client.SendMessage(QByteArray()));
    ASSERT_TRUE(WaitUntil([&] { return server.RawReceived.size() >= 2; }));
    QByteArray expected("hello");
    CompressStream(expected);
    EXPECT_EQ(server.RawReceived[0], expected);
    EXPECT_EQ(server.RawReceived[1], QByteArray());
    EXPECT_EQ(client.BuildFrame(QByteArray()), QByteArray("SendOK"));
}

TEST_F(IPClientBaseTest, SendingWhileDisconnectedFailsAndLogs) {
    EXPECT_FALSE(client.SendMessage(QByteArray("x")));
    EXPECT_TRUE(test::ReadLog().contains("Send Data failed"));
}

TEST_F(IPClientBaseTest, KeepAliveFrameIsOneCarriageReturnNeverCompressed) {
    client.AutoReconnect = true;
    client.SetKeepAliveInterval(30);
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return !server.RawReceived.empty(); }));
    EXPECT_EQ(server.RawReceived[0], QByteArray("\r"));
    // The raw frame is not a compressed message: the compressed server could not expand it.
    EXPECT_TRUE(server.Received.empty());
}

TEST_F(IPClientBaseTest, ReconnectsAfterTheServerDropsTheConnection) {
    int connected = 0;
    client.OnConnected = [&](TIPClientBase*, const QString&, int) { ++connected; };
    client.AutoReconnect = true;
    client.SetKeepAliveInterval(50);
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections == 1; }));
    server.DropClients();
    ASSERT_TRUE(WaitUntil([&] { return server.Connections == 2 && client.IsConnected(); }));
    EXPECT_EQ(connected, 2);
    EXPECT_TRUE(client.Active());
    // Messages flow on the new connection.
    server.Send("again");
    ASSERT_TRUE(WaitUntil([&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages.back(), "again");
}

TEST_F(IPClientBaseTest, AClosedChannelIsNotReconnected) {
    client.AutoReconnect = true;
    client.SetKeepAliveInterval(30);
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.Connections == 1; }));
    server.DropClients();
    ASSERT_TRUE(WaitUntil([&] { return !client.IsConnected(); }));
    client.SetActive(false);
    QTest::qWait(150);
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(IPClientBaseTest, RefusedEndpointFailsAtOnceAndLogsTheError) {
    client.RemotePort = test::FreePort();
    test::Connect(client);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Active());
    EXPECT_TRUE(client.ErrorSeen());
    // The code, the system's text and the endpoint that refused.
    const QByteArray expected =
        "!!Error: 10061 Connection refused (127.0.0.1:" + QByteArray::number(client.RemotePort) +
        ")";
    EXPECT_TRUE(test::ReadLog().contains(expected)) << test::ReadLog().toStdString();
}

// Connecting is a state: SetActive(true) returns at once and the outcome arrives as one
// ConnectFinished, also when the attempt is ended by SetActive(false) or refused at once.
TEST_F(IPClientBaseTest, ConnectFinishedComesOnceAndNeverFromInsideSetActive) {
    enum Ending { Connected, Closed, Refused };
    for (const Ending ending : {Connected, Closed, Refused}) {
        TIPClientBase channel;
        channel.RemoteHost = "127.0.0.1";
        channel.RemotePort = ending == Refused ? test::FreePort() : server.Port();
        std::vector<bool> outcomes;
        QObject::connect(&channel, &TIPClientBase::ConnectFinished,
                         [&](bool connected) { outcomes.push_back(connected); });
        channel.SetActive(true);
        EXPECT_TRUE(outcomes.empty()) << ending;
        EXPECT_TRUE(channel.Connecting()) << ending;
        channel.SetActive(true);  // an attempt is under way: nothing new starts
        if (ending == Closed) channel.SetActive(false);
        ASSERT_TRUE(WaitUntil([&] { return !outcomes.empty(); })) << ending;
        QTest::qWait(20);
        ASSERT_EQ(outcomes.size(), 1u) << ending;
        EXPECT_EQ(outcomes[0], ending == Connected) << ending;
        EXPECT_EQ(channel.IsConnected(), ending == Connected) << ending;
        EXPECT_FALSE(channel.Connecting()) << ending;
    }
}

TEST_F(IPClientBaseTest, ConnectionThatNeverCompletesEndsAtTheTimeout) {
    // A SOCKS 4 proxy that accepts and never answers: the tunnel never opens.
    QTcpServer silent;
    silent.listen(QHostAddress::LocalHost, 0);
    client.FirewallType = kFirewallSocks4;
    client.FirewallHost = "127.0.0.1";
    client.FirewallPort = silent.serverPort();
    client.ConnectTimeoutMs = 200;
    test::Connect(client);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_FALSE(client.Active());
}

// A client destroyed by code that runs while its connection is being made is not touched
// again: the client lives in memory of the test's own, which is filled with a pattern once the
// client is destroyed; any write after that (or a read of a pointer from it) shows.
TEST_F(IPClientBaseTest, ClientDestroyedWhileConnectingIsNotTouchedAgain) {
    QTcpServer silent;  // a SOCKS 4 proxy that never answers: the wait lasts
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost, 0));
    alignas(TIPClientBase) static unsigned char memory[sizeof(TIPClientBase)];
    constexpr unsigned char kPattern = 0xA5;
    auto* doomed = new (memory) TIPClientBase;
    doomed->RemoteHost = "127.0.0.1";
    doomed->RemotePort = server.Port();
    doomed->FirewallType = kFirewallSocks4;
    doomed->FirewallHost = "127.0.0.1";
    doomed->FirewallPort = silent.serverPort();
    doomed->ConnectTimeoutMs = 60000;
    bool destroyed = false;
    // Once the proxy has the connection, the client is in its wait.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&] {
        doomed->~TIPClientBase();
        std::memset(memory, kPattern, sizeof(memory));
        destroyed = true;
    });
    doomed->SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return destroyed; }));
    QTest::qWait(20);  // whatever the attempt left queued runs now
    for (std::size_t i = 0; i < sizeof(memory); ++i)
        ASSERT_EQ(memory[i], kPattern) << "byte " << i << " written after destruction";
}

TEST_F(IPClientBaseTest, ErrorsAreLoggedWithNumberAndTextExceptNotConnected) {
    struct Case {
        int number;
        const char* text;
        bool logged;
    } const cases[] = {{10057, "Socket is not connected", false},
                       {10061, "Connection refused", true},
                       {10060, "Timed out", true}};
    for (const Case& c : cases) {
        test::ClearLog();
        client.HandleSocketError(c.number, c.text);
        EXPECT_TRUE(client.ErrorSeen());
        const QByteArray expected = "!!Error: " + QByteArray::number(c.number) + " " + c.text;
        EXPECT_EQ(test::ReadLog().contains(expected), c.logged) << c.number;
    }
}

TEST_F(IPClientBaseTest, BadCompressedMessagesAreDroppedAndTheNextOneArrives) {
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    QByteArray good("after the garbage");
    QByteArray compressed = good;
    CompressStream(compressed);
    const QByteArray hugeLength = QByteArray::fromHex("ffffff7f") + compressed.mid(4);
    const QByteArray negativeLength = QByteArray::fromHex("feffffff") + compressed.mid(4);
    const QByteArray truncated = compressed.left(compressed.size() / 2);
    const QByteArray garbage = "\x10\x00\x00\x00not zlib at all";
    const QByteArray shortOne = "ab";
    for (const QByteArray& bad : {hugeLength, negativeLength, truncated, garbage, shortOne})
        server.SendRaw(bad + "SendOK");
    server.SendRaw(compressed + "SendOK");
    ASSERT_TRUE(WaitUntil([&] { return !received.messages.empty(); }));
    QTest::qWait(20);
    ASSERT_EQ(received.messages.size(), 1u);
    EXPECT_EQ(received.messages[0], good);
}

TEST_F(IPClientBaseTest, OversizeFrameIsDroppedAndTheConnectionGoesOn) {
    client.SetMaxMessageLength(1000);
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    server.SendRaw(QByteArray(5000, 'q') + "SendOK");
    server.Send("fine");
    ASSERT_TRUE(WaitUntil([&] { return !received.messages.empty(); }));
    EXPECT_EQ(received.messages[0], "fine");
    EXPECT_TRUE(test::ReadLog().contains("message longer than 1000 bytes dropped"));
    EXPECT_TRUE(client.IsConnected());
}

// What was sent just before the channel is closed or destroyed still goes out.
TEST_F(IPClientBaseTest, QueuedFramesGoOutBeforeCloseAndDestruction) {
    for (const bool destroy : {false, true}) {
        TFramedServer peer{true};
        auto channel = std::make_unique<TIPClientBase>();
        channel->Compressed = true;
        channel->RemoteHost = "127.0.0.1";
        channel->RemotePort = peer.Port();
        test::Connect(*channel);
        ASSERT_TRUE(channel->IsConnected());
        // Large enough not to fit in one socket write.
        QByteArray big(4 * 1024 * 1024, Qt::Uninitialized);
        QRandomGenerator random(7);
        random.fillRange(reinterpret_cast<quint32*>(big.data()), big.size() / 4);
        ASSERT_TRUE(channel->SendMessage(QByteArray("order")));
        ASSERT_TRUE(channel->SendMessage(big));
        if (destroy)
            channel.reset();
        else
            channel->SetActive(false);
        ASSERT_TRUE(WaitUntil([&] { return peer.Received.size() >= 2; }, 10000))
            << (destroy ? "destroyed" : "closed");
        EXPECT_EQ(peer.Received[0], "order");
        EXPECT_EQ(peer.Received[1], big);
    }
}

// Messages that arrived on a connection are not handed out once the channel has been closed
// or pointed elsewhere.
TEST_F(IPClientBaseTest, MessagesOfAnOldConnectionAreDroppedWhenTheConnectionChanges) {
    TFramedServer other{true};
    bool switched = false;
    client.OnRecvData = [&](TIPClientBase*, const QString&, int length, const char* data, int) {
        received.messages.emplace_back(data, length);
        if (received.messages.size() == 1) {
            // Switch to another server while the rest of the old stream is still queued.
            client.SetActive(false);
            client.RemotePort = other.Port();
            client.SetActive(true);
            switched = true;
        }
    };
    test::Connect(client);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    server.SendRaw(server.Frame("first") + server.Frame("stale 1") + server.Frame("stale 2"));
    ASSERT_TRUE(WaitUntil([&] { return switched; }));
    ASSERT_TRUE(WaitUntil([&] { return other.LastClient() != nullptr; }));
    other.Send("from the new server");
    ASSERT_TRUE(WaitUntil([&] { return received.messages.size() >= 2; }));
    QTest::qWait(50);
    ASSERT_EQ(received.messages.size(), 2u);
    EXPECT_EQ(received.messages[0], "first");
    EXPECT_EQ(received.messages[1], "from the new server");
}

// A peer that stops reading: our unsent bytes stay below the cap, further sends fail with a
// log line, and the connection itself goes on.
TEST_F(IPClientBaseTest, UnsentDataIsCappedWhenThePeerStopsReading) {
    QTcpServer deaf;
    ASSERT_TRUE(deaf.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* accepted = nullptr;
    QObject::connect(&deaf, &QTcpServer::newConnection, [&] {
        accepted = deaf.nextPendingConnection();
        accepted->setReadBufferSize(1);  // Qt stops reading from the kernel
    });
    client.RemotePort = deaf.serverPort();
    client.SetMaxUnsent(1024 * 1024);
    test::Connect(client);
    ASSERT_TRUE(client.IsConnected());
    // Random bytes: compression does not make them smaller.
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    QRandomGenerator random(17);
    random.fillRange(reinterpret_cast<quint32*>(chunk.data()), chunk.size() / 4);
    bool refused = false;
    for (int i = 0; i < 2000 && !refused; ++i) {
        refused = !client.SendMessage(chunk);
        QCoreApplication::processEvents();
    }
    EXPECT_TRUE(refused);
    EXPECT_LE(client.Unsent(), 1024 * 1024);
    EXPECT_TRUE(test::ReadLog().contains("not sent: the peer does not read"))
        << test::ReadLog().toStdString();
    EXPECT_TRUE(client.IsConnected());
}

TEST_F(IPClientBaseTest, QuoteChannelSplitsCodeAndPayloadAndSurvivesAThrowingHandler) {
    TIPClientX quotes;
    quotes.Compressed = true;
    quotes.RemoteHost = "127.0.0.1";
    quotes.RemotePort = server.Port();
    std::vector<std::pair<int, QByteArray>> got;
    quotes.OnRecvDataX = [&](TIPClientBase*, const QString&, int length, const char* data, int code,
                             int) {
        if (code == 999) throw std::runtime_error("handler broke");
        got.emplace_back(code, QByteArray(data, length));
    };
    test::Connect(quotes);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    server.Send(QByteArray::fromHex("9101") + "xyz" + "payload");  // code 401
    server.Send("abcd");                                           // too short: ignored
    server.Send(QByteArray::fromHex("e703") + "xyz" + "boom");     // code 999 throws
    server.Send(QByteArray::fromHex("9101") + "xyz");              // empty payload
    ASSERT_TRUE(WaitUntil([&] { return got.size() >= 2; }));
    EXPECT_EQ(got[0], std::make_pair(401, QByteArray("payload")));
    EXPECT_EQ(got[1], std::make_pair(401, QByteArray()));
    EXPECT_TRUE(test::ReadLog().contains("TIPClientX.DoClientRevData Failed handler broke"));
}

}  // namespace
}  // namespace corvane
