/*
 * A TCP message channel: it connects directly, through an HTTP or SOCKS 5 proxy handled by Qt, or
 * through SOCKS 4, which it speaks itself before the channel counts as connected. Received bytes
 * go through the frame splitter into a queue of whole messages. A queued call hands them out,
 * expanding them when Compressed is set, to the OnRecvData callback; TIPClientX instead strips a
 * quote header and passes its code to OnRecvDataX. A connection serial, bumped at each new attempt
 * and at each close, lets queued calls recognise that they belong to an earlier connection. A
 * keep-alive timer either sends a heartbeat frame or, while AutoReconnect and active_ hold, starts
 * a new attempt.
 */
#include "net/IPClientBase.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkProxy>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <exception>

#include "core/Log.h"
#include "core/Utils.h"
#include "protocol/Frame.h"
#include "protocol/QuoteStream.h"

namespace corvane {

namespace {

// Socket errors by the numbers support staff know from the original platform's sockets.
int SocketErrorNumber(QAbstractSocket::SocketError error) {
    // Errors not listed here become 10000 plus Qt's own value; OperationError maps to
    // kErrorNotConnected, which HandleSocketError does not log.
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
        case QAbstractSocket::ProxyConnectionRefusedError:
            return 10061;
        case QAbstractSocket::RemoteHostClosedError:
        case QAbstractSocket::ProxyConnectionClosedError:
            return 10054;
        case QAbstractSocket::HostNotFoundError:
        case QAbstractSocket::ProxyNotFoundError:
            return 11001;
        case QAbstractSocket::SocketTimeoutError:
        case QAbstractSocket::ProxyConnectionTimeoutError:
            return 10060;
        case QAbstractSocket::NetworkError:
            return 10050;
        case QAbstractSocket::SocketAccessError:
        case QAbstractSocket::ProxyAuthenticationRequiredError:
            return 10013;
        case QAbstractSocket::SocketResourceError:
            return 10055;
        case QAbstractSocket::AddressInUseError:
            return 10048;
        case QAbstractSocket::UnfinishedSocketOperationError:
            return 10036;
        case QAbstractSocket::OperationError:
            return TIPClientBase::kErrorNotConnected;
        default:
            return 10000 + static_cast<int>(error);
    }
}

// The same bound serves as Qt's read buffer size and as the most bytes taken per read call.
constexpr qint64 kReadChunk = 256 * 1024;

}  // namespace

// The connect deadline is single-shot. When it fires, EndConnect finds the socket not connected
// and reports a failed attempt.
TIPClientBase::TIPClientBase(QObject* parent) : QObject(parent) {
    keepAlive_ = new QTimer(this);
    keepAlive_->setInterval(kDefaultKeepAliveMs);
    connect(keepAlive_, &QTimer::timeout, this, &TIPClientBase::OnKeepAliveTimer);
    connectDeadline_ = new QTimer(this);
    connectDeadline_->setSingleShot(true);
    connect(connectDeadline_, &QTimer::timeout, this, &TIPClientBase::EndConnect);
    CreateSocket();
}

// Called from the constructor and again whenever FlushAndClose hands the old socket away, so
// socket_ is never left null for the other methods.
void TIPClientBase::CreateSocket() {
    socket_ = new QTcpSocket(this);
    // Qt must not buffer without bound either: bytes are taken out as they arrive.
    socket_->setReadBufferSize(kReadChunk);
    connect(socket_, &QTcpSocket::connected, this, &TIPClientBase::OnSocketConnected);
    connect(socket_, &QTcpSocket::disconnected, this, &TIPClientBase::OnSocketDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &TIPClientBase::OnSocketError);
    connect(socket_, &QTcpSocket::readyRead, this, &TIPClientBase::OnSocketReadyRead);
}

TIPClientBase::~TIPClientBase() {
    keepAlive_->stop();
    // The socket's last notifications must not reach a half-destroyed object.
    QObject::disconnect(socket_, nullptr, this, nullptr);
    // What was sent just before (an order, a refresh) still goes out.
    if (!connecting_) FlushAndClose(false);
    if (socket_) socket_->abort();
}

// Returns true when the old socket, still holding unsent bytes, was detached and replaced. Its
// signals no longer reach this object, so with notify set the disconnection is reported here
// instead.
bool TIPClientBase::FlushAndClose(bool notify) {
    // During a SOCKS 4 handshake the queued bytes are the handshake itself, not messages, and they
    // are not flushed.
    if (socket_->state() == QAbstractSocket::ConnectedState && !socks4Pending_ &&
        socket_->bytesToWrite() > 0) {
        // Hand the kernel what it takes at once; normally that is everything.
        socket_->flush();
        if (socket_->bytesToWrite() > 0) {
            // The rest goes out after the channel has let go of the socket: the socket closes
            // itself once its bytes are written, or gives up after CloseFlushMs. Nothing
            // waits for it here.
            QTcpSocket* closing = socket_;
            QObject::disconnect(closing, nullptr, this, nullptr);
            // Reparenting to the application keeps the detached socket alive after this object is
            // destroyed; it deletes itself on disconnection or when the timer fires.
            closing->setParent(QCoreApplication::instance());
            connect(closing, &QTcpSocket::disconnected, closing, &QObject::deleteLater);
            // The timer has the socket as its context, so it does not fire once the socket has
            // already been deleted.
            QTimer::singleShot(CloseFlushMs, closing, [closing] {
                if (closing->bytesToWrite() > 0)
                    WriteLogFmt("TIPClientBase: %lld bytes not sent before the connection closed",
                                static_cast<long long>(closing->bytesToWrite()));
                closing->abort();
                closing->deleteLater();
            });
            closing->disconnectFromHost();
            socket_ = nullptr;
            CreateSocket();
            if (notify) OnSocketDisconnected();
            return true;
        }
    }
    if (socket_->state() != QAbstractSocket::UnconnectedState) {
        socket_->disconnectFromHost();
        // disconnectFromHost can leave the socket closing with bytes pending; abort forces it into
        // the unconnected state.
        if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    }
    return false;
}

void TIPClientBase::NewConnectionSerial() {
    // Queued EndConnect and ConnectionLost calls carry the serial they were made under, so bumping
    // it marks them as stale. Clearing pending_ drops messages from the old connection that were
    // not yet handed out.
    ++connectionSerial_;
    pending_.clear();
}

qint64 TIPClientBase::Unsent() const {
    return socket_->bytesToWrite();
}

void TIPClientBase::SetKeepAliveInterval(int milliseconds) {
    keepAlive_->setInterval(milliseconds);
}
int TIPClientBase::KeepAliveInterval() const {
    return keepAlive_->interval();
}

void TIPClientBase::SetMaxMessageLength(qsizetype bytes) {
    splitter_ = TFrameSplitter(bytes);
}

bool TIPClientBase::IsConnected() const {
    // With SOCKS 4, a TCP connection to the proxy is not yet a connection to RemoteHost; that only
    // holds once the proxy grants the tunnel.
    return socket_->state() == QAbstractSocket::ConnectedState && !socks4Pending_;
}

void TIPClientBase::ResetSocket() {
    socks4Pending_ = false;
    socks4Reply_.clear();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
}

void TIPClientBase::SetActive(bool active) {
    if (!active) {
        // Stop reconnecting also when the connection is already gone: a channel that its user
        // closed must stay closed.
        keepAlive_->stop();
        active_ = false;
        if (connecting_) {
            ResetSocket();
            EndConnect();
        } else if (socket_->state() != QAbstractSocket::UnconnectedState) {
            // Passing true has the closing reported through OnSocketDisconnected, also when the
            // socket is handed off with unsent bytes.
            FlushAndClose(true);
        }
        socks4Pending_ = false;
        NewConnectionSerial();
        return;
    }
    // A second activation while connected or connecting does nothing, so the keep-alive timer can
    // call this freely.
    if (IsConnected() || connecting_) return;

    connecting_ = true;
    errorSeen_ = false;
    splitter_.Reset();
    ResetSocket();
    NewConnectionSerial();

    // Only the low byte of FirewallType selects the proxy kind.
    const int type = FirewallType & 0xFF;
    QString host = RemoteHost;
    quint16 port = static_cast<quint16>(RemotePort);
    switch (type) {
        case kFirewallHttp:
            socket_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, FirewallHost,
                                            static_cast<quint16>(FirewallPort), FirewallUser,
                                            FirewallPassword));
            break;
        case kFirewallSocks5:
            socket_->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, FirewallHost,
                                            static_cast<quint16>(FirewallPort), FirewallUser,
                                            FirewallPassword));
            break;
        case kFirewallSocks4:
            // SOCKS 4 is spoken here: connect to the proxy, then ask it for the tunnel.
            socket_->setProxy(QNetworkProxy::NoProxy);
            // The socket goes to the proxy's address; RemoteHost and RemotePort travel later
            // inside the SOCKS 4 request.
            socks4Pending_ = true;
            host = FirewallHost;
            port = static_cast<quint16>(FirewallPort);
            break;
        default:
            socket_->setProxy(QNetworkProxy::NoProxy);
            break;
    }
    // While this is set, EndConnect defers its report to a queued call instead of emitting
    // ConnectFinished inside SetActive.
    startingConnect_ = true;
    connectDeadline_->start(ConnectTimeoutMs);
    socket_->connectToHost(host, port);
    // A socket that gave up at once reports no error of its own.
    if (connecting_ && socket_->state() == QAbstractSocket::UnconnectedState) EndConnect();
    startingConnect_ = false;
}

void TIPClientBase::EndConnect() {
    if (!connecting_) return;
    if (startingConnect_) {
        // Reported after SetActive returned, so that its caller can listen for the outcome.
        const quint64 attempt = connectionSerial_;
        // The deferred call runs only if no close or new attempt has bumped the serial in the
        // meantime.
        QMetaObject::invokeMethod(
            this,
            [this, attempt] {
                if (connectionSerial_ == attempt) EndConnect();
            },
            Qt::QueuedConnection);
        return;
    }
    connectDeadline_->stop();
    connecting_ = false;
    // A failed attempt resets the socket and the SOCKS 4 state before reporting false; active_ is
    // left as it was.
    if (!IsConnected()) {
        ResetSocket();
        Q_EMIT ConnectFinished(false);
        return;
    }
    // Marking the channel active lets the keep-alive timer reconnect it after a later loss.
    active_ = true;
    if (AutoReconnect) keepAlive_->start();
    // OnConnected may destroy or close the client, so the signal is emitted only if the object
    // survives, and it reports the connection state as it is after the callback.
    QPointer<TIPClientBase> self(this);
    if (OnConnected) OnConnected(this, RemoteHost, RemotePort);
    if (self) Q_EMIT ConnectFinished(IsConnected());
}

// Does nothing without AutoReconnect; otherwise the next keep-alive tick finds the channel not
// connected and starts a new attempt.
void TIPClientBase::ReconnectLater() {
    if (!AutoReconnect) return;
    active_ = true;
    if (!keepAlive_->isActive()) keepAlive_->start();
}

void TIPClientBase::OnSocketConnected() {
    if (socks4Pending_) {
        // VN 4, CD 1 (connect), port, address, user id, 0. A host name goes SOCKS 4a style:
        // address 0.0.0.1 and the name after the user id.
        QByteArray request;
        request.append(char(4)).append(char(1));
        quint16 port = qToBigEndian(static_cast<quint16>(RemotePort));
        request.append(reinterpret_cast<const char*>(&port), 2);
        QHostAddress address;
        const bool literal =
            address.setAddress(RemoteHost) && address.protocol() == QAbstractSocket::IPv4Protocol;
        const quint32 ip = qToBigEndian(literal ? address.toIPv4Address() : quint32(1));
        request.append(reinterpret_cast<const char*>(&ip), 4);
        request.append(FirewallUser.toUtf8()).append(char(0));
        if (!literal) request.append(RemoteHost.toUtf8()).append(char(0));
        socket_->write(request);
        return;
    }
    EndConnect();
}

void TIPClientBase::OnSocketDisconnected() {
    // After the messages that arrived before the loss (queued earlier) were handed out.
    const quint64 lost = connectionSerial_;
    QMetaObject::invokeMethod(
        this, [this, lost] { ConnectionLost(lost); }, Qt::QueuedConnection);
    if (OnDisconnected) OnDisconnected(this, RemoteHost, RemotePort);
}

void TIPClientBase::OnSocketError() {
    const QAbstractSocket::SocketError error = socket_->error();
    // A peer that closes is a disconnection, not an error of the connection.
    if (error != QAbstractSocket::RemoteHostClosedError)
        HandleSocketError(
            SocketErrorNumber(error),
            QStringLiteral("%1 (%2:%3)").arg(socket_->errorString(), RemoteHost).arg(RemotePort));
    // Called after every error; EndConnect returns at once unless an attempt is under way, and a
    // failed attempt then reports false.
    EndConnect();
}

void TIPClientBase::HandleSocketError(int number, const QString& description) {
    // Every error is recorded in errorSeen_, including the not-connected number, which is the only
    // one left out of the log.
    errorSeen_ = true;
    if (number != kErrorNotConnected)
        WriteLog(QStringLiteral("!!Error: %1 %2").arg(number).arg(description));
}

bool TIPClientBase::Socks4HandshakeStep() {
    // The 8-byte reply may arrive in pieces; socks4Reply_ collects it across calls. Reading only
    // the missing count leaves any message bytes after the reply in the socket for the normal read
    // loop.
    socks4Reply_.append(socket_->read(8 - socks4Reply_.size()));
    if (socks4Reply_.size() < 8) return false;
    // Byte 1 of the reply equal to 0x5A counts as granted; any other value rejects the tunnel.
    const bool granted = static_cast<unsigned char>(socks4Reply_[1]) == 0x5A;
    socks4Reply_.clear();
    if (!granted) {
        HandleSocketError(10061, QStringLiteral("SOCKS4 request rejected"));
        socks4Pending_ = false;
        socket_->abort();
        EndConnect();
        return false;
    }
    socks4Pending_ = false;
    EndConnect();
    // True lets OnSocketReadyRead go on reading what followed the reply in the same delivery.
    return true;
}

void TIPClientBase::OnSocketReadyRead() {
    if (socks4Pending_ && !Socks4HandshakeStep()) return;
    bool any = false;
    while (socket_->bytesAvailable() > 0) {
        const QByteArray chunk = socket_->read(kReadChunk);
        if (chunk.isEmpty()) break;
        // The splitter keeps a partial frame between calls; only whole messages reach pending_.
        splitter_.Feed(chunk.constData(), chunk.size(), [this, &any](const QByteArray& message) {
            pending_.push_back(message);
            any = true;
        });
    }
    // At most one dispatch is queued at a time; messages that arrive before it runs join the same
    // queue.
    if (any && !dispatchQueued_) {
        dispatchQueued_ = true;
        QMetaObject::invokeMethod(this, &TIPClientBase::DispatchPending, Qt::QueuedConnection);
    }
}

void TIPClientBase::DispatchPending() {
    dispatchQueued_ = false;
    QPointer<TIPClientBase> self(this);
    // A message handler may delete this client, so self is checked before each message. A handler
    // that closes the channel clears pending_, which ends the loop.
    while (self && !pending_.empty()) {
        const QByteArray message = std::move(pending_.front());
        pending_.pop_front();
        ReceiveMessage(message);
    }
}

void TIPClientBase::ReceiveMessage(const QByteArray& message) {
    // An empty message is passed on as it is even when Compressed is set.
    if (Compressed && !message.isEmpty()) {
        QByteArray expanded;
        // Expansion is capped at MaxExpandedLength; a message that is corrupt or too large when
        // expanded is logged and dropped, and the channel stays open.
        if (!ExpandBytes(message.constData(), message.size(), expanded, MaxExpandedLength)) {
            WriteLogFmt(
                "TIPClientBase: a message of %lld bytes from %s:%d was dropped (corrupt, "
                "or larger than %lld bytes when expanded)",
                static_cast<long long>(message.size()), qPrintable(RemoteHost), RemotePort,
                static_cast<long long>(MaxExpandedLength));
            return;
        }
        DoClientRevData(expanded.constData(), static_cast<int>(expanded.size()));
        return;
    }
    DoClientRevData(message.constData(), static_cast<int>(message.size()));
}

void TIPClientBase::DoClientRevData(const char* data, int length) {
    if (OnRecvData) OnRecvData(this, RemoteHost, length, data, RemotePort);
}

QByteArray TIPClientBase::BuildFrame(const char* data, qsizetype length) const {
    return corvane::BuildFrame(data, length, Compressed);
}

bool TIPClientBase::WriteRaw(const QByteArray& bytes) {
    if (!IsConnected()) return false;
    // Refuses a frame that would take the unsent bytes past maxUnsent_, so a peer that stops
    // reading cannot grow the send buffer without bound.
    if (socket_->bytesToWrite() + bytes.size() > maxUnsent_) {
        WriteLogFmt(
            "TIPClientBase: %lld bytes waiting to be sent, %lld more not sent: the peer "
            "does not read",
            static_cast<long long>(socket_->bytesToWrite()), static_cast<long long>(bytes.size()));
        return false;
    }
    // True only when Qt accepted every byte of the frame; false is also returned when not
    // connected, including during the SOCKS 4 handshake.
    return socket_->write(bytes) == bytes.size();
}

bool TIPClientBase::SendMessage(const char* data, int length) {
    // A negative length, or a positive length with no data, is rejected and logged; a length of 0
    // sends an empty frame.
    if (length < 0 || (length > 0 && !data) || !WriteRaw(BuildFrame(data, length))) {
        WriteLog(QStringLiteral("Send Data failed"));
        return false;
    }
    return true;
}

void TIPClientBase::OnKeepAliveTimer() {
    // The timer is stopped while the tick is handled and restarted after it, so the interval
    // counts from the end of the tick. It is not restarted once the channel is inactive or the
    // object is gone.
    keepAlive_->stop();
    QPointer<TIPClientBase> self(this);
    if (AutoReconnect && active_) {
        if (!IsConnected()) {
            SetActive(true);  // nothing when an attempt is still under way
        } else {
            // A frame whose message is one carriage return, never compressed.
            WriteRaw(QByteArray("\rSendOK", 7));
        }
    }
    if (self && AutoReconnect && active_) keepAlive_->start();
}

void TIPClientX::DoClientRevData(const char* data, int length) {
    // Messages shorter than the quote header are dropped without a log entry.
    if (length < kQuoteHeaderLength) return;
    if (!OnRecvDataX) return;
    // The code is the first two bytes read as a little-endian 16-bit number; the handler receives
    // only the bytes after the header.
    const quint16 code = qFromLittleEndian<quint16>(data);
    // Exceptions thrown by the handler are caught and logged here, so they do not unwind into Qt's
    // event loop.
    try {
        OnRecvDataX(this, RemoteHost, length - kQuoteHeaderLength, data + kQuoteHeaderLength, code,
                    RemotePort);
    } catch (const std::exception& e) {
        WriteLog(QStringLiteral("TIPClientX.DoClientRevData Failed ") +
                 QString::fromLocal8Bit(e.what()));
    } catch (...) {
        WriteLog(QStringLiteral("TIPClientX.DoClientRevData Failed unknown error"));
    }
}

}  // namespace corvane
