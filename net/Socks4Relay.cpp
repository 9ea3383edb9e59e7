/*
 * Runs a SOCKS 5 server on the loopback interface that accepts only user-and-password login with
 * the credentials of this relay, and carries out each CONNECT through a SOCKS 4 or 4a proxy.
 * Listen opens a QTcpServer on a port the system chooses. OnConnection turns each accepted socket
 * into a TRelayConnection owned by the relay. A connection moves through Greeting, Login, Request,
 * Proxy, Relaying and Ended: it answers the client's handshake, sends one SOCKS 4 request to the
 * proxy and, once that is granted, copies bytes both ways. Pump keeps each socket's write queue
 * bounded, driven by readyRead and bytesWritten. Each connection deletes itself and its sockets
 * when it ends.
 */
#include "net/Socks4Relay.h"

#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

namespace corvane {

namespace {

// This caps both the handshake buffer and the socket read buffer until the tunnel opens. A buffer
// that reaches it before the Proxy state ends the connection.
constexpr qsizetype kMaxHandshake = 600;  // the longest SOCKS 5 message is 262 bytes

QString RandomText() {
    quint32 words[4];
    // Four random words make 16 bytes, which become 32 hex characters; the constructor uses them
    // for the user name and the password.
    QRandomGenerator::system()->fillRange(words);
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex());
}

// One client connection: the SOCKS 5 handshake with the client, the SOCKS 4 request to the
// proxy, then the relay. It deletes itself (with both sockets) when either side ends.
class TRelayConnection : public QObject {
public:
    TRelayConnection(QTcpSocket* client, const TSocks4Relay& relay, const QString& proxyHost,
                     quint16 proxyPort, const QString& proxyUser, int timeoutMs, QObject* parent)
        : QObject(parent),
          client_(client),
          timeoutMs_(timeoutMs),
          user_(relay.User().toUtf8()),
          password_(relay.Password().toUtf8()),
          proxyHost_(proxyHost),
          proxyPort_(proxyPort),
          proxyUser_(proxyUser.toUtf8()) {
        // The client socket becomes a child of the connection, so deleteLater removes it too. The
        // credentials are kept as UTF-8 bytes for byte-wise comparison with the login message.
        client_->setParent(this);
        client_->setReadBufferSize(kMaxHandshake);
        connect(client_, &QTcpSocket::readyRead, this, &TRelayConnection::OnClientData);
        connect(client_, &QTcpSocket::disconnected, this, &TRelayConnection::End);
        connect(client_, &QTcpSocket::errorOccurred, this, &TRelayConnection::End);
        // bytesWritten drives Pump, so data waiting in one socket moves on as soon as the other's
        // queue drains.
        connect(client_, &QTcpSocket::bytesWritten, this, &TRelayConnection::Pump);
        auto* deadline = new QTimer(this);
        deadline->setSingleShot(true);
        // The deadline applies to the handshake only; once relaying, its firing does nothing, so
        // an open tunnel has no time limit.
        connect(deadline, &QTimer::timeout, this, [this] {
            if (state_ != State::Relaying) End();
        });
        deadline->start(timeoutMs);
    }

private:
    // The order of the states matters: OnClientData compares with State::Proxy using "<".
    enum class State { Greeting, Login, Request, Proxy, Relaying, Ended };

    void OnClientData() {
        if (state_ == State::Relaying) {
            Pump();
            return;
        }
        // While the proxy has not answered, client bytes stay in the socket, limited by its read
        // buffer, until Pump picks them up.
        if (state_ == State::Proxy || state_ == State::Ended) return;
        // At most enough is read to fill buffer_ up to kMaxHandshake.
        buffer_ += client_->read(kMaxHandshake - buffer_.size());
        // Several handshake messages can arrive in one packet. Step handles them one after another
        // until one is incomplete or the request has gone to the proxy.
        while (state_ < State::Proxy && Step()) {
        }
        // No handshake message is that long.
        if (state_ < State::Proxy && buffer_.size() >= kMaxHandshake) End();
    }

    // One handshake message when it is whole; false while more bytes are needed.
    bool Step() {
        // Bytes are read as unsigned so that the length fields range from 0 to 255.
        const auto byte = [this](qsizetype i) { return static_cast<unsigned char>(buffer_[i]); };
        switch (state_) {
            case State::Greeting: {
                if (buffer_.size() < 2) return false;
                // The greeting holds the version, the method count and the methods: 05 01 02 is 3
                // bytes long.
                const qsizetype length = 2 + byte(1);
                if (buffer_.size() < length) return false;
                if (byte(0) != 5 || !buffer_.mid(2, byte(1)).contains(char(2))) {
                    client_->write(QByteArray("\x05\xFF", 2));  // only user and password
                    EndAfterWrite();
                    return false;
                }
                buffer_.remove(0, length);
                client_->write(QByteArray("\x05\x02", 2));
                state_ = State::Login;
                return true;
            }
            case State::Login: {
                if (buffer_.size() < 2) return false;
                const qsizetype userLength = byte(1);
                // The password length byte sits right after the user name, so 3 + userLength bytes
                // must be present before it can be read. With two 32-character credentials the
                // message is 3 + 32 + 32 = 67 bytes.
                if (buffer_.size() < 3 + userLength) return false;
                const qsizetype passwordLength = byte(2 + userLength);
                const qsizetype length = 3 + userLength + passwordLength;
                if (buffer_.size() < length) return false;
                // The login must match the random user and password of this relay exactly.
                const bool ok = byte(0) == 1 && buffer_.mid(2, userLength) == user_ &&
                                buffer_.mid(3 + userLength, passwordLength) == password_;
                buffer_.remove(0, length);
                if (!ok) {
                    client_->write(QByteArray("\x01\x01", 2));
                    EndAfterWrite();
                    return false;
                }
                client_->write(QByteArray("\x01\x00", 2));
                state_ = State::Request;
                return true;
            }
            case State::Request: {
                // The header is 4 bytes, plus at least the first byte of the address.
                if (buffer_.size() < 5) return false;
                if (byte(0) != 5 || byte(1) != 1) {  // CONNECT only
                    Answer(7);
                    return false;
                }
                QByteArray host;
                quint32 address = 1;  // SOCKS 4a: the name follows
                qsizetype at = 4;
                if (byte(3) == 1) {
                    // An IPv4 request is 4 header bytes, 4 address bytes and 2 port bytes, which
                    // makes 10.
                    if (buffer_.size() < 10) return false;
                    address = qFromBigEndian<quint32>(buffer_.constData() + 4);
                    at = 8;
                } else if (byte(3) == 3) {
                    const qsizetype length = byte(4);
                    // A name request is 5 bytes, the name and 2 port bytes: "host" needs 11 bytes,
                    // with the port at offset 9.
                    if (buffer_.size() < 5 + length + 2) return false;
                    host = buffer_.mid(5, length);
                    at = 5 + length;
                    // SOCKS 4a ends the name with a zero byte, so a name containing one could not
                    // be sent whole.
                    if (host.isEmpty() || host.contains('\0')) {
                        Answer(4);
                        return false;
                    }
                } else {
                    Answer(8);  // SOCKS 4 cannot reach IPv6 addresses
                    return false;
                }
                const quint16 port = qFromBigEndian<quint16>(buffer_.constData() + at);
                // Only the request is removed. Bytes the client sent after it stay in buffer_ and
                // go to the proxy once the tunnel is open.
                buffer_.remove(0, at + 2);
                // VN 4, CD 1 (connect), port, address, user id, 0 [, host name, 0].
                request_.append(char(4)).append(char(1));
                const quint16 portBig = qToBigEndian(port);
                request_.append(reinterpret_cast<const char*>(&portBig), 2);
                const quint32 addressBig = qToBigEndian(address);
                request_.append(reinterpret_cast<const char*>(&addressBig), 4);
                // The configured proxy user is sent as the SOCKS 4 user id, in place of the
                // client's login.
                request_.append(proxyUser_).append(char(0));
                if (!host.isEmpty()) request_.append(host).append(char(0));
                // Step returns false so the loop in OnClientData stops; the state is now Proxy.
                OpenProxy();
                return false;
            }
            default:
                return false;
        }
    }

    void OpenProxy() {
        state_ = State::Proxy;
        proxy_ = new QTcpSocket(this);
        // NoProxy makes this socket connect straight to the proxy host instead of following the
        // application-wide proxy setting.
        proxy_->setProxy(QNetworkProxy::NoProxy);
        proxy_->setReadBufferSize(kMaxHandshake);
        // The request is written only once the connection to the proxy is made.
        connect(proxy_, &QTcpSocket::connected, this, [this] { proxy_->write(request_); });
        connect(proxy_, &QTcpSocket::readyRead, this, &TRelayConnection::OnProxyData);
        connect(proxy_, &QTcpSocket::disconnected, this, &TRelayConnection::End);
        // A failure before the proxy answers becomes a failure reply to the client; after that the
        // connection just ends.
        connect(proxy_, &QTcpSocket::errorOccurred, this, [this] {
            if (state_ == State::Proxy) Answer(5);
            End();
        });
        connect(proxy_, &QTcpSocket::bytesWritten, this, &TRelayConnection::Pump);
        proxy_->connectToHost(proxyHost_, proxyPort_);
    }

    void OnProxyData() {
        if (state_ == State::Relaying) {
            Pump();
            return;
        }
        if (state_ != State::Proxy) return;
        // A SOCKS 4 reply is exactly 8 bytes. Reading no more than the missing part leaves any
        // data after it in the socket for Pump.
        reply_ += proxy_->read(8 - reply_.size());
        if (reply_.size() < 8) return;
        // Byte 1 of the reply must be 0x5A; any other value is answered to the client as a
        // failure.
        if (static_cast<unsigned char>(reply_[1]) != 0x5A) {
            Answer(5);
            return;
        }
        // Granted: the tunnel is open. Bytes the client sent early go first.
        client_->write(QByteArray("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10));
        state_ = State::Relaying;
        // Now that relaying has begun, the read buffers are raised from the handshake size to
        // kMaxBuffered.
        client_->setReadBufferSize(TSocks4Relay::kMaxBuffered);
        proxy_->setReadBufferSize(TSocks4Relay::kMaxBuffered);
        if (!buffer_.isEmpty()) proxy_->write(std::exchange(buffer_, QByteArray()));
        Pump();
    }

    // Moves what each side has to the other, while the other's queue is short.
    void Pump() {
        if (state_ != State::Relaying) return;
        const auto move = [](QTcpSocket* from, QTcpSocket* to) {
            // A direction moves data only while the target's write queue is below kMaxBuffered.
            // The rest waits in the source socket, whose read buffer is also capped, so a slow
            // side throttles the fast one. With kMaxBuffered − 100 bytes already queued, at most
            // 100 bytes are read.
            while (from->bytesAvailable() > 0 && to->bytesToWrite() < TSocks4Relay::kMaxBuffered) {
                const QByteArray chunk =
                    from->read(TSocks4Relay::kMaxBuffered - to->bytesToWrite());
                if (chunk.isEmpty()) break;
                to->write(chunk);
            }
        };
        move(client_, proxy_);
        move(proxy_, client_);
    }

    // A SOCKS 5 failure reply, then the end.
    void Answer(char code) {
        // After the end, no further reply is written.
        if (state_ == State::Ended) return;
        // The failure code goes into byte 1 of an otherwise fixed reply.
        QByteArray reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
        reply[1] = code;
        client_->write(reply);
        EndAfterWrite();
    }

    void EndAfterWrite() {
        // The Ended state makes later client data be ignored. End runs at once only if the socket
        // is already closed; otherwise the disconnected signal calls it once the reply has been
        // sent.
        state_ = State::Ended;
        client_->disconnectFromHost();
        if (client_->state() == QAbstractSocket::UnconnectedState) End();
    }

    void End() {
        // ended_ is kept apart from state_ because Answer and EndAfterWrite set Ended before End
        // has run.
        if (ended_) return;
        ended_ = true;
        const bool relaying = state_ == State::Relaying;
        if (relaying) Pump();
        state_ = State::Ended;
        // Removing every connection from the client to this object leaves only the deletion
        // connections made below.
        client_->disconnect(this);
        if (proxy_) {
            // Whatever the far side sent is still given to the client.
            const QByteArray rest = relaying ? proxy_->readAll() : QByteArray();
            proxy_->disconnect(this);
            // abort drops the proxy at once, without waiting for its queued writes.
            proxy_->abort();
            if (!rest.isEmpty() && client_->state() == QAbstractSocket::ConnectedState)
                client_->write(rest);
        }
        // disconnectFromHost closes only after the bytes still queued for the client have been
        // written.
        if (client_->state() == QAbstractSocket::ConnectedState) client_->disconnectFromHost();
        if (client_->state() == QAbstractSocket::UnconnectedState) {
            deleteLater();
            return;
        }
        // The client still has bytes to get: the connection goes when they are out, or when
        // the client does not take them in time.
        connect(client_, &QTcpSocket::disconnected, this, &QObject::deleteLater);
        connect(client_, &QTcpSocket::errorOccurred, this, &QObject::deleteLater);
        // timeoutMs_ caps how long a client that does not read can keep the connection alive.
        QTimer::singleShot(timeoutMs_, this, &QObject::deleteLater);
    }

    QTcpSocket* client_;
    int timeoutMs_;
    QTcpSocket* proxy_ = nullptr;
    QByteArray user_, password_;
    QString proxyHost_;
    quint16 proxyPort_;
    QByteArray proxyUser_;
    QByteArray buffer_, request_, reply_;
    State state_ = State::Greeting;
    bool ended_ = false;
};

}  // namespace

TSocks4Relay::TSocks4Relay(const QString& proxyHost, quint16 proxyPort, const QString& proxyUser,
                           int handshakeTimeoutMs, QObject* parent)
    : QObject(parent),
      proxyHost_(proxyHost),
      proxyPort_(proxyPort),
      proxyUser_(proxyUser),
      handshakeTimeoutMs_(handshakeTimeoutMs),
      user_(RandomText()),
      password_(RandomText()) {}

TSocks4Relay::~TSocks4Relay() = default;

bool TSocks4Relay::Listen() {
    // Calling Listen again never makes a second server; it reports whether the existing one is
    // listening.
    if (server_) return server_->isListening();
    server_ = new QTcpServer(this);
    connect(server_, &QTcpServer::newConnection, this, &TSocks4Relay::OnConnection);
    // Port 0 lets the system choose a free port, which Port() then reports.
    return server_->listen(QHostAddress::LocalHost, 0);
}

quint16 TSocks4Relay::Port() const {
    // Port() gives 0 before Listen has been called.
    return server_ ? server_->serverPort() : 0;
}

void TSocks4Relay::OnConnection() {
    // Every pending connection is taken. Each TRelayConnection is a child of the relay, so
    // deleting the relay also deletes any that are still open.
    while (QTcpSocket* client = server_->nextPendingConnection())
        new TRelayConnection(client, *this, proxyHost_, proxyPort_, proxyUser_, handshakeTimeoutMs_,
                             this);
}

}  // namespace corvane
