#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <functional>

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "net/IPClientTrading.h"

namespace corvane {
namespace {

using test::CodeOf;
using test::HandleOf;
using test::PayloadOf;
using test::TFramedServer;
using test::WaitUntil;

class IPClientTradingTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearLog();
        client.Compressed = true;
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.Port();
        client.ConnectTimeoutMs = 2000;
        client.Timeout = 3000;
        client.OnServerPush = [this](TIPClientTrading*, quint16 code, int length,
                                     const char* data) {
            pushes.emplace_back(code, QByteArray(data, length));
        };
    }
    // Answers every request at once: same handle, code + 1, payload reversed.
    void EchoServer() {
        server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
            if (m.size() < 6) return;
            QByteArray reversed = PayloadOf(m);
            std::reverse(reversed.begin(), reversed.end());
            server.Send(TradingMessage(HandleOf(m), CodeOf(m) + 1, reversed), c);
        };
    }
    TFramedServer server{true};
    TIPClientTrading client;
    std::vector<std::pair<int, QByteArray>> pushes;
};

TEST_F(IPClientTradingTest, RequestGetsItsResponseAndConnectsWhenNeeded) {
    EchoServer();
    QByteArray response;
    int code = 0;
    ASSERT_TRUE(client.SendRequest(301, QByteArray("abc"), response, code));
    EXPECT_EQ(code, 302);
    EXPECT_EQ(response, "cba");
    ASSERT_EQ(server.Received.size(), 1u);
    EXPECT_NE(HandleOf(server.Received[0]), 0u);
    EXPECT_EQ(CodeOf(server.Received[0]), 301);
    // The raw form gives a view into the slot's buffer.
    int length = 0;
    const char* data = nullptr;
    ASSERT_TRUE(client.SendRequest(2012, nullptr, 0, length, data, code));
    EXPECT_EQ(code, 2013);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(client.SlotsInUse(), 0);
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, EveryRequestGetsAFreshNonZeroHandle) {
    EchoServer();
    QByteArray response;
    int code = 0;
    for (int i = 0; i < 205; ++i) ASSERT_TRUE(client.SendRequest(1, QByteArray(), response, code));
    std::set<quint32> handles;
    for (const QByteArray& m : server.Received) handles.insert(HandleOf(m));
    EXPECT_EQ(handles.size(), 205u);
    EXPECT_EQ(handles.count(0), 0u);
}

TEST_F(IPClientTradingTest, HundredNestedRequestsThenThePoolIsExhausted) {
    // The server answers only when 100 requests wait, newest first.
    server.OnMessage = [this](QTcpSocket* c, const QByteArray&) {
        if (server.Received.size() != 100) return;
        for (auto it = server.Received.rbegin(); it != server.Received.rend(); ++it)
            server.Send(TradingMessage(HandleOf(*it), CodeOf(*it), PayloadOf(*it)), c);
    };
    std::vector<QByteArray> answers(101);
    std::vector<int> results(101, -1);
    bool poolFullLogged = false;
    client.SetActive(true);  // requests made during a connection wait would fail
    ASSERT_TRUE(client.IsConnected());
    std::function<void(int)> issue = [&](int k) {
        if (k < 100) QTimer::singleShot(0, [&, k] { issue(k + 1); });
        int code = 0;
        results[k] = client.SendRequest(static_cast<quint16>(1000 + k), QByteArray::number(k),
                                        answers[k], code)
                         ? code
                         : 0;
        if (k == 100) poolFullLogged = test::ReadLog().contains("Message pool to small");
    };
    issue(0);
    EXPECT_EQ(results[100], 0);
    EXPECT_TRUE(poolFullLogged);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(results[k], 1000 + k) << k;
        EXPECT_EQ(answers[k], QByteArray::number(k)) << k;
    }
    EXPECT_EQ(client.SlotsInUse(), 0);
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, TwoWaitingRequestsEachGetTheirOwnResponseInEitherOrder) {
    client.SetActive(true);
    for (const bool outerFirst : {true, false}) {
        server.Received.clear();
        server.OnMessage = [&](QTcpSocket* c, const QByteArray&) {
            if (server.Received.size() != 2) return;
            const QByteArray& outer = server.Received[0];
            const QByteArray& inner = server.Received[1];
            for (const QByteArray* m :
                 outerFirst ? std::vector{&outer, &inner} : std::vector{&inner, &outer})
                server.Send(TradingMessage(HandleOf(*m), CodeOf(*m), "re:" + PayloadOf(*m)), c);
        };
        QByteArray outerAnswer, innerAnswer;
        int outerCode = 0, innerCode = 0;
        bool innerOk = false;
        QTimer::singleShot(0, [&] {
            innerOk = client.SendRequest(22, QByteArray("inner"), innerAnswer, innerCode);
        });
        const bool outerOk = client.SendRequest(11, QByteArray("outer"), outerAnswer, outerCode);
        EXPECT_TRUE(outerOk);
        EXPECT_TRUE(innerOk);
        EXPECT_EQ(outerAnswer, "re:outer");
        EXPECT_EQ(innerAnswer, "re:inner");
        EXPECT_EQ(outerCode, 11);
        EXPECT_EQ(innerCode, 22);
    }
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, TimeOutIsLoggedAndTheLateResponseBecomesAPush) {
    client.Timeout = 100;
    QByteArray response;
    int code = 0;
    EXPECT_FALSE(client.SendRequest(5203, QByteArray("late"), response, code));
    EXPECT_EQ(code, 0);
    const QByteArray log = test::ReadLog();
    EXPECT_TRUE(log.contains("TIPClientTrading.SendData TimeOut Code=5203"));
    EXPECT_TRUE(log.contains("TIPClientTrading.SendData no rev 5203"));
    ASSERT_EQ(server.Received.size(), 1u);
    server.Send(TradingMessage(HandleOf(server.Received[0]), 101, "result"));
    ASSERT_TRUE(WaitUntil([&] { return !pushes.empty(); }));
    EXPECT_EQ(pushes[0], std::make_pair(101, QByteArray("result")));
}

TEST_F(IPClientTradingTest, PushesReachOnServerPushAndOnRecvData) {
    int rawMessages = 0;
    client.OnRecvData = [&](TIPClientBase*, const QString&, int, const char*, int) {
        ++rawMessages;
    };
    client.SetActive(true);
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    server.Send(TradingMessage(0, 2012, QByteArray(50, 'p')));
    server.Send(TradingMessage(0, 108, QByteArray()));
    server.Send(TradingMessage(12345, 301, "unknown handle"));
    server.Send("short");  // below the header: no push, still a message
    ASSERT_TRUE(WaitUntil([&] { return rawMessages == 4; }));
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[0].first, 2012);
    EXPECT_EQ(pushes[0].second.size(), 50);
    EXPECT_EQ(pushes[1], std::make_pair(108, QByteArray()));
    EXPECT_EQ(pushes[2], std::make_pair(301, QByteArray("unknown handle")));
}

TEST_F(IPClientTradingTest, OneWaySendsCarryHandleZero) {
    ASSERT_TRUE(client.SendOneWay(5301, QByteArray("bill")));
    ASSERT_TRUE(WaitUntil([&] { return !server.Received.empty(); }));
    EXPECT_EQ(server.Received[0], TradingMessage(0, 5301, "bill"));
}

TEST_F(IPClientTradingTest, UnreachableServerFailsWithoutLogLines) {
    client.RemotePort = test::FreePort();
    QByteArray response;
    int code = 0;
    test::ClearLog();
    EXPECT_FALSE(client.SendRequest(301, QByteArray("x"), response, code));
    EXPECT_FALSE(client.SendOneWay(323, QByteArray("x")));
    const QByteArray log = test::ReadLog();
    EXPECT_FALSE(log.contains("TIPClientTrading"));
    EXPECT_FALSE(log.contains("SetDataToSend"));
}

TEST_F(IPClientTradingTest, ProbeMeasuresTheRoundTripAndRestoresTheEndpoint) {
    TFramedServer probed{true};
    probed.OnMessage = [&](QTcpSocket* c, const QByteArray& m) {
        EXPECT_EQ(CodeOf(m), 65535);
        EXPECT_EQ(PayloadOf(m), QByteArray(1024, '\0'));
        probed.Send(TradingMessage(HandleOf(m), 65535, QByteArray()), c);
    };
    int ms = -1;
    EXPECT_TRUE(client.ProbeServer("127.0.0.1", probed.Port(), ms));
    EXPECT_GE(ms, 0);
    EXPECT_FALSE(client.IsConnected());
    EXPECT_EQ(client.RemotePort, server.Port());
    EXPECT_EQ(client.ConnectTimeoutMs, 2000);

    // A server that answers with another code, an empty host, port 0, a closed port.
    probed.OnMessage = [&](QTcpSocket* c, const QByteArray& m) {
        probed.Send(TradingMessage(HandleOf(m), 1, QByteArray()), c);
    };
    EXPECT_FALSE(client.ProbeServer("127.0.0.1", probed.Port(), ms));
    EXPECT_FALSE(client.ProbeServer("", probed.Port(), ms));
    EXPECT_FALSE(client.ProbeServer("127.0.0.1", 0, ms));
    EXPECT_FALSE(client.ProbeServer("127.0.0.1", test::FreePort(), ms));
}

// A channel destroyed by code that runs during its connection wait is not touched again.
TEST_F(IPClientTradingTest, ChannelDestroyedDuringItsConnectWaitIsNotTouchedAgain) {
    enum Call { Request, OneWay, Probe };
    for (const Call call : {Request, OneWay, Probe}) {
        auto* channel = new TIPClientTrading;
        channel->Compressed = true;
        channel->RemoteHost = "127.0.0.1";
        channel->RemotePort = server.Port();
        QTimer::singleShot(0, [channel] { delete channel; });
        QByteArray response;
        int code = 0, ms = 0;
        switch (call) {
            case Request:
                EXPECT_FALSE(channel->SendRequest(301, QByteArray("x"), response, code));
                break;
            case OneWay:
                EXPECT_FALSE(channel->SendOneWay(323, QByteArray("x")));
                break;
            case Probe:
                EXPECT_FALSE(channel->ProbeServer("127.0.0.1", server.Port(), ms));
                break;
        }
    }
}

// When the connection goes while a request waits, the request ends at once instead of
// waiting out its time-out.
TEST_F(IPClientTradingTest, ConnectionLostWhileARequestWaitsEndsItAtOnce) {
    client.Timeout = 60000;
    server.OnMessage = [this](QTcpSocket*, const QByteArray&) {
        QTimer::singleShot(20, &server, [this] { server.DropClients(); });
    };
    QElapsedTimer clock;
    clock.start();
    QByteArray response;
    int code = 0;
    EXPECT_FALSE(client.SendRequest(6021, QByteArray("q"), response, code));
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(client.SlotsInUse(), 0);
    EXPECT_TRUE(test::ReadLog().contains("TIPClientTrading.SendData no rev 6021"));
    // The channel reconnects for the next request.
    EchoServer();
    EXPECT_TRUE(client.SendRequest(301, QByteArray("abc"), response, code));
    EXPECT_EQ(response, "cba");
}

// A response cut off in the middle (the server goes before the frame is complete) is not
// taken: the request ends with the lost connection.
TEST_F(IPClientTradingTest, HalfWrittenResponseIsNotTaken) {
    client.Timeout = 60000;
    server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
        const QByteArray frame =
            server.Frame(TradingMessage(HandleOf(m), 301, QByteArray(500, 'r')));
        server.SendRaw(frame.left(frame.size() / 2), c);
        QTimer::singleShot(20, &server, [this] { server.DropClients(); });
    };
    QByteArray response;
    int code = 0;
    EXPECT_FALSE(client.SendRequest(301, QByteArray("x"), response, code));
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, BadResponsesNeverCrashOrWakeTheWrongRequest) {
    client.Timeout = 200;
    server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
        const quint32 h = HandleOf(m);
        server.SendRaw("\x01\x02SendOK", c);                               // garbage
        server.Send(TradingMessage(h + 0x100, 1, "other generation"), c);  // stale handle
        server.Send(TradingMessage(h & 0xFFFFFF00u, 1, "slot zero"), c);   // no such slot
        server.Send(TradingMessage(h | 0xFF, 1, "slot 255"), c);           // beyond the pool
        server.Send(QByteArray(5, 'x'), c);                                // shorter than header
    };
    QByteArray response;
    int code = 0;
    EXPECT_FALSE(client.SendRequest(7, QByteArray("q"), response, code));
    ASSERT_TRUE(WaitUntil([&] { return pushes.size() >= 3; }));
    EXPECT_EQ(pushes.size(), 3u);
}

}  // namespace
}  // namespace corvane
