// The channel through real proxy servers started from the system's packages, each on a free
// port with its own temporary configuration. A test is skipped only when its server program
// is not installed (scripts/packages/net.txt lists them), and never in CI (the variable CI is
// set there): a CI machine without the proxy servers fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "Await.h"
#include "NetTestSupport.h"
#include "TestSupport.h"
#include "net/IPClientTrading.h"
#include "net/MarketGetThread.h"
#include "net/Socks4Relay.h"

namespace corvane {
namespace {

using test::TProxyProcess;

// Skips the test when the proxy server is missing, except in CI, where that is a failure.
#define REQUIRE_PROXY_SERVER(program, package)                                              \
    do {                                                                                    \
        if (!(program).isEmpty()) break;                                                    \
        if (!qEnvironmentVariableIsEmpty("CI"))                                             \
            FAIL() << "proxy server missing in CI: apt-get install " << (package);          \
        GTEST_SKIP() << "proxy server not installed (apt-get install " << (package) << ")"; \
    } while (false)

// Fixture whose server answers each request with its own handle and code and the payload "pong",
// so RoundTrip can tell a full trip through a proxy from any other outcome.
class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearLog();
        server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
            server.Send(TradingMessage(test::HandleOf(m), test::CodeOf(m), "pong"), c);
        };
        client.Compressed = true;
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.Port();
        client.ConnectTimeoutMs = 3000;
        client.Timeout = 3000;
    }
    // Connects through the proxy and makes one request.
    bool RoundTrip(int type, quint16 proxyPort, const QString& user, const QString& password) {
        // Each call starts from an inactive client, so Connect below uses the proxy fields set
        // next, and server.Connections counts each trip that gets through.
        client.SetActive(false);
        client.FirewallType = type;
        client.FirewallHost = "127.0.0.1";
        client.FirewallPort = proxyPort;
        client.FirewallUser = user;
        client.FirewallPassword = password;
        // Connect's result is not used; IsConnected decides, so a proxy that refuses the login
        // ends the trip before any request.
        test::Connect(client);
        if (!client.IsConnected()) return false;
        const test::TChannelAnswer answer = test::SendAndWait(client, 301, QByteArray("ping"));
        return answer.Finished && answer.Code == 301 && answer.Response == "pong";
    }
    // An ASSERT here returns only from this helper, not from the test calling it.
    void WriteConfig(TProxyProcess& proxy, const QString& name, const QString& text) {
        QFile f(proxy.Folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    test::TFramedServer server{true};
    TIPClientTrading client;
};

TEST_F(ProxyTest, Socks5WithUserAndPasswordThroughMicrosocks) {
    const QString program = TProxyProcess::Find("microsocks");
    REQUIRE_PROXY_SERVER(program, "microsocks");
    TProxyProcess proxy;
    const quint16 port = test::FreePort();
    QString error;
    // microsocks gets the loopback address, the free port and one user whose password holds a
    // space.
    ASSERT_TRUE(proxy.Start(
        program,
        {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "alice", "-P", "wonder land"}, port,
        error))
        << error.toStdString();
    EXPECT_TRUE(RoundTrip(kFirewallSocks5, port, "alice", "wonder land"));
    EXPECT_EQ(server.Connections, 1);
    EXPECT_FALSE(RoundTrip(kFirewallSocks5, port, "alice", "wrong"));
    EXPECT_FALSE(RoundTrip(kFirewallSocks5, port, "", ""));
    // Neither the wrong password nor empty credentials got through the proxy, so the count is
    // still 1.
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(ProxyTest, HttpTunnelWithBasicAuthThroughTinyproxy) {
    const QString program = TProxyProcess::Find("tinyproxy");
    REQUIRE_PROXY_SERVER(program, "tinyproxy");
    TProxyProcess proxy;
    const quint16 port = test::FreePort();
    WriteConfig(proxy, "tinyproxy.conf",
                QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                               "Allow 127.0.0.1\nBasicAuth bob secret\nLogLevel Critical\n")
                    .arg(port));
    QString error;
    // -d keeps tinyproxy in the foreground, so TProxyProcess holds the running program and stops
    // it in its destructor.
    ASSERT_TRUE(
        proxy.Start(program, {"-d", "-c", proxy.Folder.filePath("tinyproxy.conf")}, port, error))
        << error.toStdString();
    EXPECT_TRUE(RoundTrip(kFirewallHttp, port, "bob", "secret"));
    EXPECT_EQ(server.Connections, 1);
    EXPECT_FALSE(RoundTrip(kFirewallHttp, port, "bob", "wrong"));
    // The wrong password is refused by the proxy, and the server sees no second connection.
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(ProxyTest, Socks4ThroughDante) {
    const QString program = TProxyProcess::Find("danted");
    REQUIRE_PROXY_SERVER(program, "dante-server");
    TProxyProcess proxy;
    const quint16 port = test::FreePort();
    // dante listens on the free port, needs no authentication and lets loopback clients connect
    // anywhere over TCP.
    WriteConfig(proxy, "danted.conf",
                QStringLiteral("logoutput: stderr\n"
                               "internal: 127.0.0.1 port = %1\n"
                               "external: 127.0.0.1\n"
                               "clientmethod: none\n"
                               "socksmethod: none\n"
                               "user.privileged: root\n"
                               "user.unprivileged: nobody\n"
                               "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                               "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                               "  command: connect\n  protocol: tcp\n}\n")
                    .arg(port));
    QString error;
    // The pid file goes into the temporary folder like the config.
    ASSERT_TRUE(proxy.Start(program,
                            {"-f", proxy.Folder.filePath("danted.conf"), "-p",
                             proxy.Folder.filePath("danted.pid"), "-N", "1"},
                            port, error))
        << error.toStdString();
    // SOCKS 4 carries a user id but no password, hence the empty password.
    EXPECT_TRUE(RoundTrip(kFirewallSocks4, port, "someone", ""));
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(ProxyTest, Socks4RefusalIsAnErrorAndTheRequestIsWellFormed) {
    // An in-test SOCKS 4 peer that checks the request and refuses it.
    QTcpServer peer;
    // Port 0: the system picks, and serverPort hands it to the client as its proxy port.
    peer.listen(QHostAddress::LocalHost, 0);
    QByteArray request;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = peer.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&request, s] {
            request += s->readAll();
            // The request is complete when it ends with a zero byte after more than nine: with
            // user "uid" that is 12 bytes, while in the SOCKS 4a request below the zero after the
            // empty user id comes at 9 bytes, so it waits for the host name and its zero.
            if (request.endsWith('\0') && request.size() > 9)
                s->write(QByteArray("\x00\x5B\x00\x00\x00\x00\x00\x00", 8));
        });
    });
    client.ConnectTimeoutMs = 2000;
    EXPECT_FALSE(RoundTrip(kFirewallSocks4, peer.serverPort(), "uid", ""));
    QByteArray expected("\x04\x01", 2);
    expected += char(server.Port() >> 8);
    expected += char(server.Port() & 0xFF);
    expected += QByteArray("\x7f\x00\x00\x01", 4) + "uid" + QByteArray(1, '\0');
    EXPECT_EQ(request, expected);
    EXPECT_TRUE(test::ReadLog().contains("SOCKS4 request rejected"));

    // A host name goes as SOCKS 4a.
    request.clear();
    client.RemoteHost = "localhost";
    EXPECT_FALSE(RoundTrip(kFirewallSocks4, peer.serverPort(), "", ""));
    EXPECT_TRUE(request.endsWith(QByteArray("\x00\x00\x00\x01", 4) + QByteArray(1, '\0') +
                                 "localhost" + QByteArray(1, '\0')));
}

// ---- The news feed through the same proxies ----

// An HTTP server on 127.0.0.1 with one small feed; it counts the requests that reach it.
class FeedHttpServer {
public:
    FeedHttpServer() {
        // Port 0 lets the system pick; Url builds the feed address from it.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Parented to the server, so the sockets go when the server does.
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    // Only a chunk holding the end of the headers counts as a request; every
                    // request gets the same small feed.
                    if (!socket->readAll().contains("\r\n\r\n")) return;
                    ++requests;
                    const QByteArray body =
                        "<rss version=\"2.0\"><channel><item><title>Through the proxy</title>"
                        "<pubDate>May 1, 2020 08:00:00</pubDate></item></channel></rss>";
                    socket->write(
                        "HTTP/1.0 200 OK\r\nContent-Type: application/rss+xml\r\n"
                        "Content-Length: " +
                        QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    // An HTTP/1.0 reply with Content-Length, and the connection is closed right
                    // after it.
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl Url() const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1/rss.xml").arg(server_.serverPort()));
    }
    // Requests that reached this server; the test resets it after each case.
    int requests = 0;

private:
    QTcpServer server_;
};

// One fetch of the feed through the proxy: the items' titles, or empty with the failure.
QStringList FetchNews(const QUrl& feed, const TProxySettings& proxy, QString& failure) {
    TMarketGetThread thread;
    // TimeoutMs stays well under the 15 s wait below.
    thread.TimeoutMs = 5000;
    thread.SetFeedAddress(feed);
    thread.SetProxy(proxy);
    QStringList titles;
    bool done = false;
    // The receivers are tied to context, declared after thread and so destroyed first, which cuts
    // them off before the locals they write go away.
    QObject context;
    QObject::connect(&thread, &TMarketGetThread::ItemsReady, &context,
                     [&](const QList<TRSSItem>& items) {
                         for (const TRSSItem& item : items) titles << item.Title;
                         done = true;
                     });
    QObject::connect(&thread, &TMarketGetThread::FetchFailed, &context, [&](const QString& reason) {
        failure = reason;
        done = true;
    });
    // Cleared first, so a reason from an earlier call does not linger.
    failure.clear();
    thread.Start();
    // The wait's result is not checked: on a time-out the titles come back empty and failure may
    // be empty too.
    test::WaitUntil([&] { return done; }, 15000);
    return titles;
}

// The news is read through each kind of proxy, with its user and password; a wrong password
// or a proxy that is not there means no news, and the feed's server is not reached directly.
TEST(NewsProxyTest, TheFeedIsReadThroughTheConfiguredProxy) {
    FeedHttpServer feed;
    const struct {
        const char* name;
        const char* program;
        const char* package;
        int type;
        const char* user;
        const char* password;
    } cases[] = {
        {"HTTP, tinyproxy", "tinyproxy", "tinyproxy", kFirewallHttp, "bob", "secret"},
        {"SOCKS 5, microsocks", "microsocks", "microsocks", kFirewallSocks5, "alice",
         "wonder land"},
        {"SOCKS 4, dante", "danted", "dante-server", kFirewallSocks4, "someone", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString program = TProxyProcess::Find(QString::fromLatin1(c.program));
        // A missing program fails this case in CI and otherwise only skips it, so the other
        // proxies are still tried.
        if (program.isEmpty()) {
            if (!qEnvironmentVariableIsEmpty("CI")) ADD_FAILURE() << "missing " << c.package;
            continue;
        }
        TProxyProcess proxy;
        const quint16 port = test::FreePort();
        QStringList arguments;
        // An ASSERT inside this lambda returns from the lambda only, and the case goes on.
        const auto write = [&](const QString& name, const QString& text) {
            QFile f(proxy.Folder.filePath(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(text.toUtf8());
        };
        if (c.type == kFirewallHttp) {
            write("tinyproxy.conf",
                  QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 30\nMaxClients 20\n"
                                 "Allow 127.0.0.1\nBasicAuth bob secret\nLogLevel Critical\n")
                      .arg(port));
            arguments = {"-d", "-c", proxy.Folder.filePath("tinyproxy.conf")};
        } else if (c.type == kFirewallSocks5) {
            arguments = {"-i", "127.0.0.1", "-p", QString::number(port),
                         "-u", "alice",     "-P", "wonder land"};
        } else {
            write("danted.conf",
                  QStringLiteral("logoutput: stderr\ninternal: 127.0.0.1 port = %1\n"
                                 "external: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n"
                                 "user.privileged: root\nuser.unprivileged: nobody\n"
                                 "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                                 "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n"
                                 "  command: connect\n  protocol: tcp\n}\n")
                      .arg(port));
            arguments = {"-f", proxy.Folder.filePath("danted.conf"),
                         "-p", proxy.Folder.filePath("danted.pid"),
                         "-N", "1"};
        }
        QString error;
        ASSERT_TRUE(proxy.Start(program, arguments, port, error)) << error.toStdString();

        // Settings in the order type, host, port, user, password.
        TProxySettings settings{c.type, QStringLiteral("127.0.0.1"), port,
                                QString::fromLatin1(c.user), QString::fromLatin1(c.password)};
        QString failure;
        EXPECT_EQ(FetchNews(feed.Url(), settings, failure),
                  QStringList{QStringLiteral("Through the proxy")})
            << failure.toStdString();
        // The one request the feed saw came through the proxy.
        EXPECT_EQ(feed.requests, 1);

        // dante runs without authentication, so the SOCKS 4 case has no password to get wrong.
        if (c.type != kFirewallSocks4) {
            TProxySettings wrong = settings;
            wrong.Password = QStringLiteral("wrong");
            EXPECT_TRUE(FetchNews(feed.Url(), wrong, failure).isEmpty());
            EXPECT_FALSE(failure.isEmpty());
        }
        TProxySettings absent = settings;
        // A released free port where no proxy listens.
        absent.Port = test::FreePort();
        EXPECT_TRUE(FetchNews(feed.Url(), absent, failure).isEmpty());
        EXPECT_FALSE(failure.isEmpty());
        // Still one: the failed fetches did not go to the feed directly.
        EXPECT_EQ(feed.requests, 1) << "the feed was read around the proxy";
        feed.requests = 0;
    }
}

// The relay in front of a SOCKS 4 proxy serves only who knows its password, and ends every
// connection whose handshake is wrong, too long or not finished in time.
TEST(Socks4RelayTest, RefusesStrangersAndEndsBadHandshakes) {
    // The relay's proxy port is a free port with nothing listening, which the "proxy not there"
    // case relies on.
    TSocks4Relay relay(QStringLiteral("127.0.0.1"), test::FreePort(), QStringLiteral("uid"), 500);
    ASSERT_TRUE(relay.Listen());
    // A SOCKS 5 greeting offering only password login, followed at once by the user and password.
    const auto login = [](const QByteArray& user, const QByteArray& password) {
        return QByteArray("\x05\x01\x02", 3) + char(1) + char(user.size()) + user +
               char(password.size()) + password;
    };
    const QByteArray good = login(relay.User().toUtf8(), relay.Password().toUtf8());
    const QByteArray accepted("\x05\x02\x01\x00", 4);
    // Connect requests for an IPv4 and an IPv6 address; the relay is expected to refuse IPv6 and
    // to fail reaching its proxy for IPv4.
    const QByteArray ipv4("\x05\x01\x00\x01\x7f\x00\x00\x01\x00\x50", 10);
    const QByteArray ipv6 = QByteArray("\x05\x01\x00\x04", 4) + QByteArray(16, '\0') + "\x00\x50";
    const struct {
        const char* name;
        QByteArray sent;
        QByteArray answer;
    } cases[] = {
        {"nothing sent", {}, {}},
        {"half a greeting", "\x05", {}},
        {"no password offered", QByteArray("\x05\x01\x00", 3), QByteArray("\x05\xFF", 2)},
        {"not SOCKS 5", QByteArray(2000, 'x'), QByteArray("\x05\xFF", 2)},
        {"wrong password", login(relay.User().toUtf8(), "wrong"),
         QByteArray("\x05\x02\x01\x01", 4)},
        {"IPv6 target", good + ipv6, accepted + QByteArray("\x05\x08", 2)},
        {"proxy not there", good + ipv4, accepted + QByteArray("\x05\x05", 2)},
        {"no request after the login", good, accepted},
    };
    for (const auto& c : cases) {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, relay.Port());
        ASSERT_TRUE(s.waitForConnected(2000)) << c.name;
        s.write(c.sent);
        QByteArray got;
        // Collects what the relay sends until it closes the connection, which each case expects it
        // to do.
        EXPECT_TRUE(test::WaitUntil(
            [&] {
                got += s.readAll();
                return s.state() == QAbstractSocket::UnconnectedState;
            },
            5000))
            << c.name;
        got += s.readAll();
        EXPECT_TRUE(got.startsWith(c.answer)) << c.name << ": " << got.toHex().constData();
        // No expected answer means the relay closes without sending anything.
        if (c.answer.isEmpty()) {
            EXPECT_TRUE(got.isEmpty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace corvane
