#pragma once
// The client's TCP connection to one server endpoint. Messages travel as frames ended by the
// text "SendOK", each optionally compressed (4-byte length + zlib stream). Connecting is a
// state: SetActive(true) starts it and returns, and ConnectFinished tells how it ended (at
// most ConnectTimeoutMs later). An idle connection is kept alive with a one-byte frame, and a
// dropped one is restored by the keep-alive timer when AutoReconnect is set. Proxies: HTTP
// tunnel (CONNECT), SOCKS 4 and SOCKS 5.
//
// Incoming messages are handed to DoClientRevData from a queued call, never from inside the
// socket's own notification.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <deque>
#include <functional>
#include <memory>

#include "core/Utils.h"
#include "net/ProxySettings.h"
#include "protocol/FrameSplitter.h"

class QTcpSocket;
class QTimer;

namespace corvane {

enum TFirewallType : int {
    kFirewallNone = 0,
    kFirewallHttp = 1,    // HTTP CONNECT tunnel
    kFirewallSocks4 = 2,  // SOCKS 4 (4a for host names)
    kFirewallSocks5 = 3,  // SOCKS 5, with user and password when a user is set
};

class TIPClientBase : public QObject {
    Q_OBJECT
public:
    using TConnectEvent = std::function<void(TIPClientBase* sender, const QString& host, int port)>;
    using TRecvDataEvent = std::function<void(TIPClientBase* sender, const QString& host,
                                              int length, const char* data, int port)>;

    // The socket error number of "not connected", which is never logged.
    static constexpr int kErrorNotConnected = 10057;
    static constexpr int kDefaultConnectTimeoutMs = 5000;
    static constexpr int kDefaultKeepAliveMs = 5000;
    static constexpr int kDefaultCloseFlushMs = 10000;
    static constexpr qint64 kDefaultMaxUnsent = 16 * 1024 * 1024;

    explicit TIPClientBase(QObject* parent = nullptr);
    ~TIPClientBase() override;

    // Starts connecting, or disconnects. Connecting returns at once: ConnectFinished follows
    // (never from inside this call), after OnConnected on success. Nothing happens when the
    // state is already in place or a connection attempt is under way. Disconnecting during an
    // attempt ends it with ConnectFinished(false).
    void SetActive(bool active);
    bool IsConnected() const;
    // A connection attempt is under way.
    bool Connecting() const { return connecting_; }
    // Marks the channel wanted although its connection attempt failed, so that the keep-alive
    // timer keeps trying to connect (only with AutoReconnect).
    void ReconnectLater();
    // Frames and sends one message; false (with "Send Data failed" logged) when the bytes
    // could not be handed to the socket.
    bool SendMessage(const char* data, int length);
    bool SendMessage(const QByteArray& data) { return SendMessage(data.constData(), data.size()); }

    // Frames one message as it goes on the wire (compressed when Compressed is set).
    QByteArray BuildFrame(const char* data, qsizetype length) const;
    QByteArray BuildFrame(const QByteArray& data) const {
        return BuildFrame(data.constData(), data.size());
    }

    bool Compressed = false;
    // Largest message after expansion; a compressed message that would expand beyond it is
    // dropped and logged.
    qint64 MaxExpandedLength = kMaxExpandedLength;
    bool AutoReconnect = false;
    bool Active() const { return active_; }
    bool ErrorSeen() const { return errorSeen_; }

    QString RemoteHost;
    int RemotePort = 0;
    int FirewallType = kFirewallNone;  // only the low byte counts
    QString FirewallHost;
    int FirewallPort = 0;
    QString FirewallUser;
    QString FirewallPassword;
    // The five proxy fields as one value.
    void SetProxy(const TProxySettings& proxy) {
        FirewallType = proxy.Type;
        FirewallHost = proxy.Host;
        FirewallPort = proxy.Port;
        FirewallUser = proxy.User;
        FirewallPassword = proxy.Password;
    }
    TProxySettings Proxy() const {
        return {FirewallType, FirewallHost, FirewallPort, FirewallUser, FirewallPassword};
    }

    // How long a connection attempt may take before it counts as failed.
    int ConnectTimeoutMs = kDefaultConnectTimeoutMs;
    // Period of the keep-alive and reconnection timer.
    void SetKeepAliveInterval(int milliseconds);
    int KeepAliveInterval() const;
    // Largest incoming message (before expansion); larger ones are dropped and logged.
    void SetMaxMessageLength(qsizetype bytes);
    // Most bytes that may wait to be sent (a peer that stops reading); a send that would go
    // beyond fails with a log line.
    void SetMaxUnsent(qint64 bytes) { maxUnsent_ = bytes; }
    // Bytes handed to the socket and not yet written to the network.
    qint64 Unsent() const;
    // How long a connection closed by SetActive(false) or by destruction may take to deliver
    // the bytes still queued (it does so without anyone waiting for it).
    int CloseFlushMs = kDefaultCloseFlushMs;

    TConnectEvent OnConnected;
    TConnectEvent OnDisconnected;
    TRecvDataEvent OnRecvData;

    // Handles a socket error by number: sets ErrorSeen and logs "!!Error: " + number +
    // description, except for kErrorNotConnected.
    void HandleSocketError(int number, const QString& description);
    // Handles one whole incoming message exactly as the socket path does: expands it when
    // Compressed (a message that cannot be expanded within MaxExpandedLength is dropped and
    // logged) and calls DoClientRevData.
    void ReceiveMessage(const QByteArray& message);

Q_SIGNALS:
    // A connection attempt ended: connected, or failed (refused, timed out, closed by
    // SetActive(false)).
    void ConnectFinished(bool connected);

protected:
    // One whole message arrived (expanded); the base fires OnRecvData.
    virtual void DoClientRevData(const char* data, int length);
    // Writes raw bytes to the socket; false when not connected, when the bytes would exceed
    // the unsent cap (logged) or the write failed.
    bool WriteRaw(const QByteArray& bytes);
    // The connection that was up has gone (closed by either side). Runs from a queued call
    // after the messages that arrived before the loss were handed out.
    virtual void ConnectionLost(quint64 connection) {}
    // Number of the current connection attempt; changes with every connect and close.
    quint64 ConnectionSerial() const { return connectionSerial_; }

private:
    void OnSocketConnected();
    void OnSocketDisconnected();
    void OnSocketError();
    void OnSocketReadyRead();
    void OnKeepAliveTimer();
    void DispatchPending();
    // Ends the connection attempt under way (its outcome is IsConnected()).
    void EndConnect();
    void ResetSocket();
    void CreateSocket();
    // Closes the connection, letting queued bytes go out first: when the kernel does not take
    // them at once, the socket is left to finish by itself and a new one takes its place
    // (then OnDisconnected fires here when notify is set). True in that case.
    bool FlushAndClose(bool notify);
    // Forgets messages of the connection that is being replaced or closed.
    void NewConnectionSerial();
    bool Socks4HandshakeStep();

    QTcpSocket* socket_ = nullptr;  // child of this object
    QTimer* keepAlive_ = nullptr;   // child of this object
    TFrameSplitter splitter_;
    std::deque<QByteArray> pending_;  // whole messages waiting for DispatchPending
    quint64 connectionSerial_ = 0;
    qint64 maxUnsent_ = kDefaultMaxUnsent;
    bool dispatchQueued_ = false;
    bool active_ = false;
    bool errorSeen_ = false;
    bool connecting_ = false;
    bool startingConnect_ = false;       // inside SetActive(true): an ending is reported later
    QTimer* connectDeadline_ = nullptr;  // child of this object
    // SOCKS 4: the proxy's 8-byte answer still awaited before the tunnel is open.
    bool socks4Pending_ = false;
    QByteArray socks4Reply_;
};

// The quote channel: every message starts with a 2-byte code and three reserved bytes
// (protocol/QuoteStream.h).
class TIPClientX : public TIPClientBase {
    Q_OBJECT
public:
    using TRecvDataXEvent = std::function<void(TIPClientBase* sender, const QString& host,
                                               int length, const char* data, int code, int port)>;
    using TIPClientBase::TIPClientBase;

    TRecvDataXEvent OnRecvDataX;

protected:
    void DoClientRevData(const char* data, int length) override;
};

}  // namespace corvane
