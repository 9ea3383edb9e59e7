#include "server/SimConnection.h"

#include <QTcpSocket>

#include <sys/socket.h>

#include "core/Log.h"
#include "core/Utils.h"
#include "protocol/Frame.h"

namespace corvane {

namespace {
// Bad frames are logged, but a client that sends nothing else must not fill the log.
constexpr quint64 kBadFramesLogged = 5;
}  // namespace

TSimConnection::TSimConnection(QTcpSocket* socket, const QString& endpoint, QObject* parent)
    : QObject(parent),
      socket_(socket),
      splitter_(kDefaultMaxMessage),
      endpoint_(endpoint),
      peer_(QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort())) {
    socket_->setParent(this);
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(socket_, &QTcpSocket::readyRead, this, &TSimConnection::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &TSimConnection::OnDisconnected);
    // The state and the descriptor are kept here: the quote stream asks for them for every
    // client many times a second.
    open_ = socket_->state() == QAbstractSocket::ConnectedState;
    descriptor_ = socket_->socketDescriptor();
    connect(socket_, &QAbstractSocket::stateChanged, this,
            [this](QAbstractSocket::SocketState state) {
                open_ = state == QAbstractSocket::ConnectedState;
            });
}

TSimConnection::~TSimConnection() = default;

QByteArray TSimConnection::BuildFrame(const QByteArray& message) {
    return corvane::BuildFrame(message, true);
}

bool TSimConnection::IsOpen() const {
    return socket_ && open_;
}

qint64 TSimConnection::Queued() const {
    return socket_ ? socket_->bytesToWrite() : 0;
}

bool TSimConnection::Send(const QByteArray& message) {
    return SendFrame(BuildFrame(message));
}

bool TSimConnection::SendFrame(const QByteArray& frame, bool droppable) {
    if (!IsOpen()) return false;
    // Only a write through the socket can have left bytes in its queue.
    const qint64 queued = socketWrites_ ? socket_->bytesToWrite() : 0;
    if (queued == 0) socketWrites_ = false;
    if (droppable && queued > kDroppableQueued) {
        ++dropped_;
        return false;
    }
    if (queued + frame.size() > kDefaultMaxQueued) {
        WriteLogFmt("corvane-sim: %s client %s does not read; disconnected", qPrintable(endpoint_),
                    qPrintable(peer_));
        Abort();
        return false;
    }
    qsizetype taken = 0;
    if (queued == 0) {
        // Nothing waits: straight to the system. Queued through the socket, a write costs a
        // watch on the socket switched on and off by the event loop, for every frame to every
        // client. What the system does not take now (all of it when the system is full or the
        // connection failed) is queued after the part it took; the socket reports failures.
        const ssize_t sent =
            descriptor_ >= 0
                ? ::send(static_cast<int>(descriptor_), frame.constData(),
                         static_cast<size_t>(frame.size()), MSG_NOSIGNAL | MSG_DONTWAIT)
                : -1;
        if (sent == frame.size()) return true;
        if (sent > 0) taken = sent;
    }
    socketWrites_ = true;
    const qint64 rest = frame.size() - taken;
    return socket_->write(frame.constData() + taken, rest) == rest;
}

void TSimConnection::Close() {
    if (socket_) socket_->disconnectFromHost();
}

void TSimConnection::Abort() {
    if (socket_) socket_->abort();
    OnDisconnected();
}

void TSimConnection::OnReadyRead() {
    while (socket_ && socket_->bytesAvailable() > 0) {
        const QByteArray bytes = socket_->read(64 * 1024);
        if (bytes.isEmpty()) break;
        splitter_.Feed(bytes.constData(), bytes.size(),
                       [this](const QByteArray& frame) { HandleFrame(frame); });
        if (!IsOpen()) break;
    }
}

void TSimConnection::HandleFrame(const QByteArray& frame) {
    // An empty message and the keep-alive (one carriage return, never compressed) carry
    // nothing.
    if (frame.isEmpty() || (frame.size() == 1 && frame[0] == '\r')) return;
    QByteArray message;
    if (!ExpandBytes(frame.constData(), frame.size(), message, kDefaultMaxExpanded)) {
        LogBad("cannot be expanded", frame.size());
        return;
    }
    if (OnMessage) OnMessage(this, message);
}

void TSimConnection::LogBad(const char* what, qsizetype length) {
    if (++bad_ <= kBadFramesLogged)
        WriteLogFmt("corvane-sim: %s client %s sent a frame of %lld bytes that %s; ignored",
                    qPrintable(endpoint_), qPrintable(peer_), static_cast<long long>(length), what);
}

void TSimConnection::OnDisconnected() {
    if (closedReported_) return;
    closedReported_ = true;
    if (OnClosed) OnClosed(this);
    deleteLater();
}

}  // namespace corvane
