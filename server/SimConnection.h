#pragma once
// One client connection of the simulator: cuts the incoming stream into frames at "SendOK",
// expands each message, and frames, compresses and queues outgoing ones.
//
// Clients are not trusted. A message may be at most MaxMessage bytes on the wire and expand
// to at most MaxExpanded bytes; anything else is logged and dropped. A client that reads too
// slowly has its droppable messages (ticks) skipped, and is disconnected when even the
// messages it must get pile up beyond MaxQueued bytes.

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>

#include "protocol/FrameSplitter.h"

class QTcpSocket;

namespace corvane {

class TSimConnection : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype kDefaultMaxMessage = 256 * 1024;
    static constexpr qint64 kDefaultMaxExpanded = 1024 * 1024;
    static constexpr qint64 kDefaultMaxQueued = 16 * 1024 * 1024;
    static constexpr qint64 kDroppableQueued = 2 * 1024 * 1024;

    // Takes over the socket (it becomes a child of this object).
    TSimConnection(QTcpSocket* socket, const QString& endpoint, QObject* parent = nullptr);
    ~TSimConnection() override;

    // Frames one message: 4-byte length + zlib stream, then "SendOK". Empty stays empty.
    static QByteArray BuildFrame(const QByteArray& message);

    // Compresses, frames and queues one message. False when the connection is gone or has
    // been closed for piling up too much.
    bool Send(const QByteArray& message);
    // Queues a frame built by BuildFrame. With droppable set, the frame is skipped (and
    // counted) while the client is behind.
    bool SendFrame(const QByteArray& frame, bool droppable = false);
    // Closes after the queued bytes were written.
    void Close();
    // Closes at once.
    void Abort();
    bool IsOpen() const;
    qint64 Queued() const;

    const QString& Peer() const { return peer_; }
    const QString& Endpoint() const { return endpoint_; }
    quint64 DroppedFrames() const { return dropped_; }
    quint64 BadFrames() const { return bad_; }

    std::function<void(TSimConnection* connection, const QByteArray& message)> OnMessage;
    std::function<void(TSimConnection* connection)> OnClosed;

private:
    void OnReadyRead();
    void OnDisconnected();
    void HandleFrame(const QByteArray& frame);
    void LogBad(const char* what, qsizetype length);

    QTcpSocket* socket_;
    TFrameSplitter splitter_;
    QString endpoint_;
    QString peer_;
    quint64 dropped_ = 0;
    quint64 bad_ = 0;
    bool closedReported_ = false;
    bool open_ = false;          // the socket is connected
    qintptr descriptor_ = -1;    // the socket's, as taken over; used only while open_
    bool socketWrites_ = false;  // a write went through the socket since its queue was empty
};

}  // namespace corvane
