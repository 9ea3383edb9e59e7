// The channel through real proxy servers started from the system's packages, each on a free
// port with its own temporary configuration. A test is skipped only when its server program
// is not installed (scripts/packages/net.txt lists them), and never in CI (the variable CI is
// set there): a CI machine without the proxy servers fails.
#include <gtest/gtest.h>

#include <QFile>
#include <QTest>

#include "NetTestSupport.h"
#include "TestSupport.h"
#include "net/IPClientTrading.h"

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

class ProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::ClearLog();
        server.OnMessage = [this](QTcpSocket* c, const QByteArray& m) {
            server.Send(test::TradingMessage(test::HandleOf(m), test::CodeOf(m), "pong"), c);
        };
        client.Compressed = true;
        client.RemoteHost = "127.0.0.1";
        client.RemotePort = server.Port();
        client.ConnectTimeoutMs = 3000;
        client.Timeout = 3000;
    }
    // Connects through the proxy and makes one request.
    bool RoundTrip(int type, quint16 proxyPort, const QString& user, const QString& password) {
        client.SetActive(false);
        client.FirewallType = type;
        client.FirewallHost = "127.0.0.1";
        client.FirewallPort = proxyPort;
        client.FirewallUser = user;
        client.FirewallPassword = password;
        client.SetActive(true);
        if (!client.IsConnected()) return false;
        QByteArray response;
        int code = 0;
        return client.SendRequest(301, QByteArray("ping"), response, code) && code == 301 &&
               response == "pong";
    }
    void WriteConfig(TProxyProcess& proxy, const QString& name, const QString& text) {
        QFile f(proxy.Folder.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.toUtf8());
    }
    test::TTestServer server{true};
    TIPClientTrading client;
};

TEST_F(ProxyTest, Socks5WithUserAndPasswordThroughMicrosocks) {
    const QString program = TProxyProcess::Find("microsocks");
    REQUIRE_PROXY_SERVER(program, "microsocks");
    TProxyProcess proxy;
    const quint16 port = test::FreePort();
    QString error;
    ASSERT_TRUE(proxy.Start(
        program,
        {"-i", "127.0.0.1", "-p", QString::number(port), "-u", "alice", "-P", "wonder land"}, port,
        error))
        << error.toStdString();
    EXPECT_TRUE(RoundTrip(kFirewallSocks5, port, "alice", "wonder land"));
    EXPECT_EQ(server.Connections, 1);
    EXPECT_FALSE(RoundTrip(kFirewallSocks5, port, "alice", "wrong"));
    EXPECT_FALSE(RoundTrip(kFirewallSocks5, port, "", ""));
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
    ASSERT_TRUE(
        proxy.Start(program, {"-d", "-c", proxy.Folder.filePath("tinyproxy.conf")}, port, error))
        << error.toStdString();
    EXPECT_TRUE(RoundTrip(kFirewallHttp, port, "bob", "secret"));
    EXPECT_EQ(server.Connections, 1);
    EXPECT_FALSE(RoundTrip(kFirewallHttp, port, "bob", "wrong"));
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(ProxyTest, Socks4ThroughDante) {
    const QString program = TProxyProcess::Find("danted");
    REQUIRE_PROXY_SERVER(program, "dante-server");
    TProxyProcess proxy;
    const quint16 port = test::FreePort();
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
    ASSERT_TRUE(proxy.Start(program,
                            {"-f", proxy.Folder.filePath("danted.conf"), "-p",
                             proxy.Folder.filePath("danted.pid"), "-N", "1"},
                            port, error))
        << error.toStdString();
    EXPECT_TRUE(RoundTrip(kFirewallSocks4, port, "someone", ""));
    EXPECT_EQ(server.Connections, 1);
}

TEST_F(ProxyTest, Socks4RefusalIsAnErrorAndTheRequestIsWellFormed) {
    // An in-test SOCKS 4 peer that checks the request and refuses it.
    QTcpServer peer;
    peer.listen(QHostAddress::LocalHost, 0);
    QByteArray request;
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
        QTcpSocket* s = peer.nextPendingConnection();
        QObject::connect(s, &QTcpSocket::readyRead, s, [&request, s] {
            request += s->readAll();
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

}  // namespace
}  // namespace corvane
