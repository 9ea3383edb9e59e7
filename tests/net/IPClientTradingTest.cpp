#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include <functional>

#include "Await.h"
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "net/IPClientTrading.h"

namespace corvane {
namespace {

using test::AwaitRequest;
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
        // Copies the length bytes at data into its own QByteArray at once, so each entry of pushes
        // keeps one push's code and payload, in arrival order.
        client.OnServerPush = [this](TIPClientTrading*, quint16 code, int length,
                                     const char* data) {
            pushes.emplace_back(code, QByteArray(data, length));
        };
    }
    // Answers every request at once: same handle, code + 1, payload reversed.
    void EchoServer() {
        server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
            // A message shorter than the six-byte header has no full handle and code, and HandleOf
            // and CodeOf read those bytes without checking the size.
            if (m.size() < 6) return;
            QByteArray reversed = PayloadOf(m);
            std::reverse(reversed.begin(), reversed.end());
            // For example a request with code 301 and payload "abc" gets code 302 and "cba" back
            // under its own handle, as the first test expects.
            server.Send(TradingMessage(HandleOf(m), CodeOf(m) + 1, reversed), c);
        };
    }
    TFramedServer server{true};
    TIPClientTrading client;
    std::vector<std::pair<int, QByteArray>> pushes;
};

TEST_F(IPClientTradingTest, RequestGetsItsResponseAndConnectsWhenNeeded) {
    EchoServer();
    // Not connected: the request waits for the connection it starts, and returns at once.
    TTradingRequest* request = client.Send(301, QByteArray("abc"));
    EXPECT_TRUE(client.Connecting());
    EXPECT_FALSE(request->Ended());
    const test::TChannelAnswer first = AwaitRequest(request);
    ASSERT_TRUE(first.Finished);
    // Left is set because the request was written to the server before its answer came.
    EXPECT_TRUE(first.Left);
    EXPECT_EQ(first.Code, 302);
    EXPECT_EQ(first.Response, "cba");
    ASSERT_EQ(server.Received.size(), 1u);
    EXPECT_NE(HandleOf(server.Received[0]), 0u);
    EXPECT_EQ(CodeOf(server.Received[0]), 301);
    // An empty payload works both ways: 2012 is answered with 2013 and nothing after the header.
    const test::TChannelAnswer empty = test::SendAndWait(client, 2012, QByteArray());
    ASSERT_TRUE(empty.Finished);
    EXPECT_EQ(empty.Code, 2013);
    EXPECT_TRUE(empty.Response.isEmpty());
    // Both requests have ended, so neither still holds one of the client's slots.
    EXPECT_EQ(client.SlotsInUse(), 0);
    EXPECT_TRUE(pushes.empty());
}

// The answer never comes from inside Send, even for a request that fails at once.
TEST_F(IPClientTradingTest, NoSignalFromInsideSend) {
    EchoServer();
    ASSERT_TRUE(test::Connect(client));
    bool signalled = false;
    // A zero time-out makes the request end without an answer, so its outcome is due at once.
    client.Timeout = 0;
    TTradingRequest* request = client.Send(301, QByteArray("x"));
    // The receivers are connected only after Send returned, so an outcome emitted inside Send
    // would reach none of them and WaitUntil below would run out.
    QObject::connect(request, &TTradingRequest::finished, [&] { signalled = true; });
    QObject::connect(request, &TTradingRequest::failed, [&] { signalled = true; });
    QObject::connect(request, &TTradingRequest::timedOut, [&] { signalled = true; });
    EXPECT_FALSE(signalled);
    ASSERT_TRUE(WaitUntil([&] { return signalled; }));
}

TEST_F(IPClientTradingTest, EveryRequestGetsAFreshNonZeroHandle) {
    EchoServer();
    // 205 requests, each answered before the next, is more than twice the 100 slots seen in the
    // next test, so slots are reused; 205 distinct handles show each reuse still got a new one.
    for (int i = 0; i < 205; ++i) ASSERT_TRUE(test::SendAndWait(client, 1, QByteArray()).Finished);
    std::set<quint32> handles;
    for (const QByteArray& m : server.Received) handles.insert(HandleOf(m));
    EXPECT_EQ(handles.size(), 205u);
    EXPECT_EQ(handles.count(0), 0u);
}

TEST_F(IPClientTradingTest, HundredRequestsOutThenThePoolIsExhausted) {
    // The server answers only when 100 requests wait, newest first.
    server.OnMessage = [this](QTcpSocket* c, const QByteArray&) {
        // Replies only when the 100th request arrives, newest first, echoing handle, code and
        // payload so each answer can be checked against its k.
        if (server.Received.size() != 100) return;
        for (auto it = server.Received.rbegin(); it != server.Received.rend(); ++it)
            server.Send(TradingMessage(HandleOf(*it), CodeOf(*it), PayloadOf(*it)), c);
    };
    ASSERT_TRUE(test::Connect(client));
    // results[k] stays -1 until request k ends, becomes 0 on failure or time-out, and otherwise
    // holds the code 1000 + k, which can be neither.
    std::vector<QByteArray> answers(101);
    std::vector<int> results(101, -1);
    for (int k = 0; k <= 100; ++k) {
        TTradingRequest* r = client.Send(static_cast<quint16>(1000 + k), QByteArray::number(k));
        QObject::connect(r, &TTradingRequest::finished, [&, k](int code, const QByteArray& data) {
            results[k] = code;
            answers[k] = data;
        });
        QObject::connect(r, &TTradingRequest::failed, [&, k] { results[k] = 0; });
        QObject::connect(r, &TTradingRequest::timedOut, [&, k] { results[k] = 0; });
    }
    // The first 100 requests hold all 100 slots; the 101st got none and the client logged it.
    EXPECT_EQ(client.SlotsInUse(), 100);
    EXPECT_TRUE(test::ReadLog().contains("Message pool to small"));
    ASSERT_TRUE(WaitUntil(
        [&] { return std::none_of(results.begin(), results.end(), [](int r) { return r < 0; }); }));
    // Request 100, sent with the pool full, ends without an answer, while requests 0 to 99 each
    // get their own code and payload back though answered in reverse order.
    EXPECT_EQ(results[100], 0);
    for (int k = 0; k < 100; ++k) {
        EXPECT_EQ(results[k], 1000 + k) << k;
        EXPECT_EQ(answers[k], QByteArray::number(k)) << k;
    }
    EXPECT_EQ(client.SlotsInUse(), 0);
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, TwoRequestsOutEachGetTheirOwnResponseInEitherOrder) {
    ASSERT_TRUE(test::Connect(client));
    // The same exchange runs twice, the server answering in send order and then in reverse.
    for (const bool firstAnsweredFirst : {true, false}) {
        // Clearing Received restarts the count, so the new OnMessage answers once both new
        // requests are in.
        server.Received.clear();
        server.OnMessage = [&](QTcpSocket* c, const QByteArray&) {
            if (server.Received.size() != 2) return;
            const QByteArray& one = server.Received[0];
            const QByteArray& two = server.Received[1];
            for (const QByteArray* m :
                 firstAnsweredFirst ? std::vector{&one, &two} : std::vector{&two, &one})
                server.Send(TradingMessage(HandleOf(*m), CodeOf(*m), "re:" + PayloadOf(*m)), c);
        };
        const auto first = test::Watch(client.Send(11, QByteArray("first")));
        const auto second = test::Watch(client.Send(22, QByteArray("second")));
        const test::TChannelAnswer a = test::Await(first);
        const test::TChannelAnswer b = test::Await(second);
        EXPECT_EQ(a.Response, "re:first");
        EXPECT_EQ(b.Response, "re:second");
        EXPECT_EQ(a.Code, 11);
        EXPECT_EQ(b.Code, 22);
    }
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, TimeOutIsLoggedAndTheLateResponseBecomesAPush) {
    client.Timeout = 100;
    // SetUp gives the server no OnMessage, so the request is recorded but never answered and times
    // out after 100 ms.
    const test::TChannelAnswer answer = test::SendAndWait(client, 5203, QByteArray("late"));
    EXPECT_TRUE(answer.TimedOut);
    EXPECT_TRUE(answer.Left);
    const QByteArray log = test::ReadLog();
    EXPECT_TRUE(log.contains("TIPClientTrading.SendData TimeOut Code=5203"));
    EXPECT_TRUE(log.contains("TIPClientTrading.SendData no rev 5203"));
    ASSERT_EQ(server.Received.size(), 1u);
    // The late answer carries the old request's handle; no request holds it any more, so it
    // reaches OnServerPush with its code 101 and payload.
    server.Send(TradingMessage(HandleOf(server.Received[0]), 101, "result"));
    ASSERT_TRUE(WaitUntil([&] { return !pushes.empty(); }));
    EXPECT_EQ(pushes[0], std::make_pair(101, QByteArray("result")));
}

TEST_F(IPClientTradingTest, PushesReachOnServerPushAndOnRecvData) {
    int rawMessages = 0;
    client.OnRecvData = [&](TIPClientBase*, const QString&, int, const char*, int) {
        ++rawMessages;
    };
    test::Connect(client);
    // The pushes below are sent without naming a socket, so the server must first have accepted
    // the client.
    ASSERT_TRUE(WaitUntil([&] { return server.LastClient() != nullptr; }));
    server.Send(TradingMessage(0, 2012, QByteArray(50, 'p')));
    server.Send(TradingMessage(0, 108, QByteArray()));
    server.Send(TradingMessage(12345, 301, "unknown handle"));
    server.Send("short");  // below the header: no push, still a message
    ASSERT_TRUE(WaitUntil([&] { return rawMessages == 4; }));
    // Three of the four are pushes: two with handle 0 and one with a handle no request holds.
    ASSERT_EQ(pushes.size(), 3u);
    EXPECT_EQ(pushes[0].first, 2012);
    EXPECT_EQ(pushes[0].second.size(), 50);
    EXPECT_EQ(pushes[1], std::make_pair(108, QByteArray()));
    EXPECT_EQ(pushes[2], std::make_pair(301, QByteArray("unknown handle")));
}

// One-way messages and requests sent while the connection is being made go out in the order
// they were sent, once it is there.
TEST_F(IPClientTradingTest, OneWaySendsCarryHandleZeroAndKeepTheirOrderWhileConnecting) {
    EchoServer();
    ASSERT_TRUE(client.SendOneWay(5301, QByteArray("bill")));
    TTradingRequest* request = client.Send(301, QByteArray("abc"));
    ASSERT_TRUE(client.SendOneWay(5302, QByteArray("after")));
    // The two one-way messages and the request all wait for the connection the first call started.
    EXPECT_EQ(client.WaitingForConnection(), 3);
    ASSERT_TRUE(AwaitRequest(request).Finished);
    ASSERT_TRUE(WaitUntil([&] { return server.Received.size() >= 3; }));
    // One-way messages go out with handle 0 and unchanged code and payload, in the order they were
    // sent around the request.
    EXPECT_EQ(server.Received[0], TradingMessage(0, 5301, "bill"));
    EXPECT_EQ(CodeOf(server.Received[1]), 301);
    EXPECT_EQ(server.Received[2], TradingMessage(0, 5302, "after"));
}

TEST_F(IPClientTradingTest, UnreachableServerFailsWithoutLogLines) {
    // FreePort's port was released, so nothing listens there and the connection cannot be made.
    client.RemotePort = test::FreePort();
    test::ClearLog();
    const test::TChannelAnswer answer = test::SendAndWait(client, 301, QByteArray("x"));
    EXPECT_TRUE(answer.Failed);
    // Left is false: the request was never written, so it did not reach the server.
    EXPECT_FALSE(answer.Left);
    // Queued for the next attempt, which fails too: nothing is written.
    EXPECT_TRUE(client.SendOneWay(323, QByteArray("x")));
    ASSERT_TRUE(WaitUntil([&] { return !client.Connecting(); }));
    EXPECT_EQ(client.WaitingForConnection(), 0);
    const QByteArray log = test::ReadLog();
    EXPECT_FALSE(log.contains("TIPClientTrading"));
    EXPECT_FALSE(log.contains("SetDataToSend"));
}

TEST_F(IPClientTradingTest, ProbeMeasuresTheRoundTrip) {
    TFramedServer probed{true};
    probed.OnMessage = [&](QTcpSocket* c, const QByteArray& m) {
        // The probe sends code 65535 with 1024 zero bytes; it counts as answered only when the
        // same code comes back.
        EXPECT_EQ(CodeOf(m), 65535);
        EXPECT_EQ(PayloadOf(m), QByteArray(1024, '\0'));
        probed.Send(TradingMessage(HandleOf(m), 65535, QByteArray()), c);
    };
    auto probe = [](const QString& host, int port) {
        TServerProbe p(TProxySettings{}, 3000);
        bool done = false, answered = false;
        int ms = -1;
        QObject::connect(&p, &TServerProbe::finished, [&](bool a, int m) {
            done = true;
            answered = a;
            ms = m;
        });
        p.Start(host, port);
        EXPECT_FALSE(done);  // never from inside Start
        EXPECT_TRUE(WaitUntil([&] { return done; }, 30000));
        return std::make_pair(answered, ms);
    };
    const auto good = probe("127.0.0.1", probed.Port());
    EXPECT_TRUE(good.first);
    // The second value is the measured round trip, 0 or more when answered.
    EXPECT_GE(good.second, 0);

    // A server that answers with another code, an empty host, port 0, a closed port.
    probed.OnMessage = [&](QTcpSocket* c, const QByteArray& m) {
        probed.Send(TradingMessage(HandleOf(m), 1, QByteArray()), c);
    };
    EXPECT_FALSE(probe("127.0.0.1", probed.Port()).first);
    EXPECT_FALSE(probe("", probed.Port()).first);
    EXPECT_FALSE(probe("127.0.0.1", 0).first);
    EXPECT_FALSE(probe("127.0.0.1", test::FreePort()).first);
}

// A channel destroyed while a request or a probe is out: nothing of it signals afterwards,
// and the receivers are not called.
TEST_F(IPClientTradingTest, ChannelDestroyedWhileRequestsAreOutSignalsNothing) {
    for (const bool connected : {false, true}) {
        // Made with new because it is deleted mid-test from the event loop.
        auto* channel = new TIPClientTrading;
        channel->Compressed = true;
        channel->RemoteHost = "127.0.0.1";
        channel->RemotePort = server.Port();
        if (connected) {
            ASSERT_TRUE(test::Connect(*channel));
        }
        int signals = 0;
        TTradingRequest* r = channel->Send(301, QByteArray("x"));
        QObject::connect(r, &TTradingRequest::finished, [&] { ++signals; });
        QObject::connect(r, &TTradingRequest::failed, [&] { ++signals; });
        QObject::connect(r, &TTradingRequest::timedOut, [&] { ++signals; });
        EXPECT_TRUE(channel->SendOneWay(323, QByteArray("x")));
        bool gone = false;
        QObject::connect(channel, &QObject::destroyed, [&] { gone = true; });
        // Deleted from a zero-time timer, so the deletion happens inside WaitUntil's event loop
        // while the request and the one-way message are still out.
        QTimer::singleShot(0, [channel] { delete channel; });
        ASSERT_TRUE(WaitUntil([&] { return gone; }));
        // Let whatever was queued run: the server answers, the connection closes.
        ASSERT_TRUE(WaitUntil([&] { return server.Received.size() >= (connected ? 1u : 0u); }));
        // A further 20 ms lets late events arrive, none of which may reach the receivers.
        QTest::qWait(20);
        EXPECT_EQ(signals, 0) << connected;
        server.Received.clear();
    }
}

// When the connection goes while a request waits, the request ends at once instead of
// waiting out its time-out.
TEST_F(IPClientTradingTest, ConnectionLostWhileARequestWaitsEndsItAtOnce) {
    // A 60 s time-out against the 30 s bound below means only the lost connection can end the
    // request in time.
    client.Timeout = 60000;
    server.OnMessage = [this](QTcpSocket*, const QByteArray&) {
        // The server drops the connection 20 ms after the request arrived, so it ends after being
        // written and before any answer.
        QTimer::singleShot(20, &server, [this] { server.DropClients(); });
    };
    QElapsedTimer clock;
    clock.start();
    const test::TChannelAnswer lost = test::SendAndWait(client, 6021, QByteArray("q"));
    EXPECT_TRUE(lost.Failed);
    EXPECT_TRUE(lost.Left);  // it was written: its outcome is unknown
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(client.SlotsInUse(), 0);
    // The channel reconnects for the next request.
    EchoServer();
    const test::TChannelAnswer next = test::SendAndWait(client, 301, QByteArray("abc"));
    EXPECT_TRUE(next.Finished);
    EXPECT_EQ(next.Response, "cba");
}

// A response cut off in the middle (the server goes before the frame is complete) is not
// taken: the request ends with the lost connection.
TEST_F(IPClientTradingTest, HalfWrittenResponseIsNotTaken) {
    client.Timeout = 60000;
    server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
        // Frame gives the bytes as they go on the wire; only the first half is sent before the
        // drop.
        const QByteArray frame =
            server.Frame(TradingMessage(HandleOf(m), 301, QByteArray(500, 'r')));
        server.SendRaw(frame.left(frame.size() / 2), c);
        QTimer::singleShot(20, &server, [this] { server.DropClients(); });
    };
    EXPECT_TRUE(test::SendAndWait(client, 301, QByteArray("x")).Failed);
    // The half frame is neither matched to the request nor passed on as a push.
    EXPECT_TRUE(pushes.empty());
}

TEST_F(IPClientTradingTest, BadResponsesNeverCrashOrWakeTheWrongRequest) {
    // The request times out after 200 ms, since none of the answers below matches it.
    client.Timeout = 200;
    server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
        const quint32 h = HandleOf(m);
        server.SendRaw("\x01\x02SendOK", c);                               // garbage
        server.Send(TradingMessage(h + 0x100, 1, "other generation"), c);  // stale handle
        server.Send(TradingMessage(h & 0xFFFFFF00u, 1, "slot zero"), c);   // no such slot
        server.Send(TradingMessage(h | 0xFF, 1, "slot 255"), c);           // beyond the pool
        server.Send(QByteArray(5, 'x'), c);                                // shorter than header
    };
    EXPECT_TRUE(test::SendAndWait(client, 7, QByteArray("q")).TimedOut);
    ASSERT_TRUE(WaitUntil([&] { return pushes.size() >= 3; }));
    // Exactly three pushes come from the five bad answers, and the client is still running to
    // count them.
    EXPECT_EQ(pushes.size(), 3u);
}

}  // namespace
}  // namespace corvane
