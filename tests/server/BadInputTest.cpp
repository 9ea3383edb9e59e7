// Garbage on every endpoint is logged and answered or ignored; the simulator keeps serving.

#include <gtest/gtest.h>

#include <QTcpSocket>
#include <QtEndian>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <map>

#include "SimTestSupport.h"
#include "TestSupport.h"
#include "core/Utils.h"
#include "net/TickContainer.h"
#include "server/SimConnection.h"

namespace corvane {
namespace {

using namespace test;
namespace TC = TradingCode;

// A trading client on a plain socket that sends and never reads. Its receive buffer is small,
// so what the server sends it piles up on the server's side.
class TDeafClient {
public:
    explicit TDeafClient(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int small = 4096;
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // A send that cannot go on for this long ends the test instead of hanging it.
        timeval wait{60, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<quint16>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~TDeafClient() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return connected_; }
    // False when the bytes could not all be sent; Error() tells why.
    bool Send(const QByteArray& bytes) {
        qsizetype at = 0;
        while (at < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.constData() + at,
                                     static_cast<std::size_t>(bytes.size() - at), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = n < 0 ? errno : 0;
                return false;
            }
            at += n;
        }
        return true;
    }
    int Error() const { return error_; }

private:
    int fd_ = -1;
    bool connected_ = false;
    int error_ = 0;
};

// The last tick of each product from the quote stream.
class TLastTicks : public TCollectionEx {
public:
    std::unique_ptr<TCollectionItemEx> NewItem() const override { return nullptr; }
    void UpdateTick(const TTickRecord& tick, bool&) override { last[tick.Symbol()] = tick.bid; }
    std::map<QString, double> last;
};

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

// A terminal that orders and never reads what comes back is disconnected once its backlog
// passes the limit, inside one of the loops that send to the account's sessions. The server
// goes on, and a terminal that reads keeps getting its quotes and the answers to its orders
// all along.
TEST_F(BadInputTest, ATerminalThatNeverReadsIsDroppedAndOthersGoOn) {
    TTickContainer quotes;
    quotes.RegisterSymbol("EURUSD", "EURUSD", 0.0001, 1);
    TLastTicks ticks;
    quotes.AddObserver(&ticks);
    quotes.Host = "127.0.0.1";
    quotes.Port = sim.Host().QuotePort();
    quotes.SetActive(true);
    auto reader = sim.LoggedIn(kLive, kLivePassword, 1);
    ASSERT_TRUE(reader);
    // One more quote reaches the reader's quote stream, and one more order of its own is
    // answered to it.
    int round = 0;
    auto readerGoesOn = [&] {
        ++round;
        const double bid = 1.0800 + (round % 50) * 0.0001;
        sim.Host().Command(QStringLiteral("quote EURUSD %1").arg(bid, 0, 'f', 4));
        if (!WaitFor([&] { return std::fabs(ticks.last[QStringLiteral("EURUSD")] - bid) < 1e-9; },
                     30000))
            return false;
        reader->ClearPushes();
        reader->SendOneWay(TC::SubmitOpenOrder,
                           Encode(OrderRequest(kLive, "EURUSD", 0, "EL", 1, 1.5000)));
        QByteArray payload;
        return reader->TakePush(TC::OpenResult, payload, 30000) && ReplyOf(payload).Done();
    };
    ASSERT_TRUE(readerGoesOn());

    TDeafClient deaf(sim.Host().TradePort());
    ASSERT_TRUE(deaf.Connected());
    TCustomerItem login;
    login.CustId = kPractice;
    login.password = PasswordDigest(kPractice);
    ASSERT_TRUE(deaf.Send(Request(1, TC::LoginCustomer, Encode(login))));
    ASSERT_TRUE(
        WaitFor([&] { return sim.Host().Command("status").contains(u"logged in 2"); }, 30000));
    // Sell limits far above the market: every one is booked and answered with the order,
    // its record and the account, about a kilobyte, and none of it is read. The limit is
    // 16 MiB on the server's side; the loop ends long before its bound.
    const QByteArray order = Request(0, TC::SubmitOpenOrder,
                                     Encode(OrderRequest(kPractice, "EURUSD", 0, "EL", 1, 1.5000)));
    constexpr int kMaxOrders = 400000;
    int sent = 0;
    while (sent < kMaxOrders && deaf.Send(order)) {
        if (++sent % 5000 == 0) {
            ASSERT_TRUE(readerGoesOn()) << "after " << sent << " orders";
        }
    }
    ASSERT_LT(sent, kMaxOrders) << "the server never gave up on the terminal";
    EXPECT_TRUE(deaf.Error() == ECONNRESET || deaf.Error() == EPIPE)
        << "send failed with " << deaf.Error() << " after " << sent << " orders";
    EXPECT_TRUE(
        WaitFor([&] { return sim.Host().Command("status").contains(u"logged in 1"); }, 30000))
        << sim.Host().Command("status").toStdString();
    EXPECT_TRUE(readerGoesOn());
    EXPECT_TRUE(StillServing());
    quotes.SetActive(false);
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
