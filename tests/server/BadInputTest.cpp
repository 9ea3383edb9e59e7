// Garbage on every endpoint is logged and answered or ignored; the simulator keeps serving.

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QtEndian>

#include "SimTestSupport.h"
#include "TestSupport.h"
#include "core/Utils.h"
#include "server/SimConnection.h"

namespace corvane {
namespace {

using namespace test;
namespace TC = TradingCode;

class BadInputTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(sim.Start()); }

    // Raw frames on a plain socket; returns the expanded messages that came back.
    std::vector<QByteArray> Exchange(int port, const QByteArray& bytes, int waitMs = 300) {
        QTcpSocket s;
        s.connectToHost("127.0.0.1", static_cast<quint16>(port));
        EXPECT_TRUE(s.waitForConnected(2000));
        s.write(bytes);
        s.flush();
        QByteArray in;
        WaitFor(
            [&] {
                s.waitForReadyRead(10);
                in += s.readAll();
                return false;
            },
            waitMs);
        std::vector<QByteArray> out;
        qsizetype at = 0, end;
        while ((end = in.indexOf("SendOK", at)) >= 0) {
            QByteArray message = in.mid(at, end - at);
            if (!message.isEmpty()) DecompressStream(message);
            out.push_back(message);
            at = end + 6;
        }
        return out;
    }
    static QByteArray Request(quint32 handle, quint16 code, const QByteArray& payload) {
        QByteArray m(6, '\0');
        qToLittleEndian<quint32>(handle, m.data());
        qToLittleEndian<quint16>(code, m.data() + 4);
        return TSimConnection::BuildFrame(m + payload);
    }
    bool StillServing() {
        TSimClient client(sim.Host().TradePort());
        return client.Login(kPractice, kPractice, 0) == TC::LoggedIn;
    }
    SimFixture sim;
};

TEST_F(BadInputTest, TradingChannelSurvivesGarbage) {
    struct Case {
        const char* name;
        QByteArray bytes;
        int answers;  // messages expected back
        int code;     // response code of the first, when one is expected
    } cases[] = {
        {"keep-alive", QByteArray("\rSendOK"), 0, 0},
        {"empty frame", QByteArray("SendOK"), 0, 0},
        {"not compressed", QByteArray("hello, world!SendOK"), 0, 0},
        {"corrupt zlib", QByteArray("\x10\x00\x00\x00\x78\x9c\xff\xff\xffSendOK", 15), 0, 0},
        {"huge declared length", QByteArray("\xff\xff\xff\x7f\x78\x9cSendOK", 12), 0, 0},
        {"shorter than a header", TSimConnection::BuildFrame("abc"), 0, 0},
        {"unknown code with a handle", Request(7, 4242, "x"), 1, TSimServer::kRefusedCode},
        {"unknown code one-way", Request(0, 4242, "x"), 0, 0},
        {"truncated login record",
         Request(9, TC::LoginCustomer,
                 QByteArray("\x40\x00\x00\x00"
                            "ab",
                            6)),
         1, TSimServer::kRefusedCode},
        {"order before login", Request(0, TC::SubmitOpenOrder, "zzz"), 0, 0},
    };
    for (const Case& c : cases) {
        const auto answers = Exchange(sim.Host().TradePort(), c.bytes);
        EXPECT_EQ(static_cast<int>(answers.size()), c.answers) << c.name;
        if (c.answers > 0 && !answers.empty() && answers[0].size() >= 6) {
            EXPECT_EQ(qFromLittleEndian<quint16>(answers[0].constData() + 4), c.code) << c.name;
        }
    }
    EXPECT_TRUE(StillServing());
}

TEST_F(BadInputTest, GarbageAfterLoginIsRefusedNotFatal) {
    auto client = sim.LoggedIn(kPractice, kPractice, 0);
    ASSERT_TRUE(client);
    QByteArray response;
    int code = 0;
    const QByteArray junk("\xff\xff\xff\xff\x01\x02\x03", 7);
    for (quint16 c : {TC::ModifyOrder, TC::DeleteOrder}) {
        ASSERT_TRUE(client->Request(c, junk, response, code)) << c;
        EXPECT_EQ(code, TC::Done);
        EXPECT_EQ(ReplyOf(response).Status, TOrderReply::kRefused);
    }
    for (quint16 c : {TC::QueryBills, TC::QueryFunds, TC::ChangePassword}) {
        ASSERT_TRUE(client->Request(c, junk, response, code)) << c;
        EXPECT_NE(code, c);
    }
    client->SendOneWay(TC::SubmitOpenOrder, junk);
    QByteArray payload;
    ASSERT_TRUE(client->TakePush(TC::OpenResult2, payload));
    EXPECT_EQ(ReplyOf(payload).MessageId, 10003);
    ASSERT_TRUE(client->Request(TC::LoadProducts, {}, response, code));
    EXPECT_EQ(code, TC::LoadProducts);
}

TEST_F(BadInputTest, FloodWithoutTerminatorIsDroppedAndOtherClientsGoOn) {
    QTcpSocket flood;
    flood.connectToHost("127.0.0.1", static_cast<quint16>(sim.Host().TradePort()));
    ASSERT_TRUE(flood.waitForConnected(2000));
    const QByteArray chunk(64 * 1024, 'x');
    for (int i = 0; i < 32; ++i) flood.write(chunk);  // 2 MB, beyond the message limit
    // The first terminator ends the oversize message (this probe is part of it and lost);
    // the probe after it is a message of its own.
    flood.write(Request(5, TC::Probe, {}));
    flood.write(Request(6, TC::Probe, {}));
    flood.flush();
    QByteArray in;
    WaitFor([&] {
        flood.waitForReadyRead(10);
        in += flood.readAll();
        return in.contains("SendOK");
    });
    EXPECT_EQ(in.count("SendOK"), 1);
    EXPECT_TRUE(StillServing());
}

TEST_F(BadInputTest, ChartAndQuoteEndpointsIgnoreGarbage) {
    EXPECT_TRUE(Exchange(sim.Host().ChartPort(), TSimConnection::BuildFrame("short")).empty());
    QByteArray wrongCode(152, '\0');
    wrongCode[0] = 99;
    EXPECT_TRUE(Exchange(sim.Host().ChartPort(), TSimConnection::BuildFrame(wrongCode)).empty());
    // The quote endpoint sends its opening quotes and ignores what it is sent.
    const auto quotes = Exchange(sim.Host().QuotePort(), "garbageSendOK\rSendOK");
    ASSERT_EQ(quotes.size(), 1u);
    EXPECT_EQ(qFromLittleEndian<quint16>(quotes[0].constData()), 401);
    EXPECT_EQ((quotes[0].size() - 5) % 45, 0);
    EXPECT_TRUE(StillServing());
}

}  // namespace
}  // namespace corvane
