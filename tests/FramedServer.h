#pragma once
// A framed peer for network tests: listens on 127.0.0.1, cuts what each client sends into
// messages at "SendOK" and expands them when the connection is compressed; sends frames the
// same way the program does.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

#include "protocol/FrameSplitter.h"

namespace corvane::test {

class TFramedServer : public QObject {
public:
    explicit TFramedServer(bool compressed = true,
                           const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 Port() const { return server_.serverPort(); }
    bool Listening() const { return server_.isListening(); }

    // Every message received (expanded when compressed; one that does not expand is left
    // out), and each one as it came.
    std::vector<QByteArray> Received;
    std::vector<QByteArray> RawReceived;
    int Connections = 0;
    // Called for each message of Received; the socket is the client that sent it.
    std::function<void(QTcpSocket* client, const QByteArray& message)> OnMessage;

    // Frames (compressing when set) and sends to a client (the latest when null).
    void Send(const QByteArray& message, QTcpSocket* client = nullptr);
    void SendRaw(const QByteArray& bytes, QTcpSocket* client = nullptr);
    QByteArray Frame(const QByteArray& message) const;
    // Closes every client connection.
    void DropClients();
    // Stops listening and closes every connection.
    void Close();
    // The latest client that is still connected.
    QTcpSocket* LastClient() const;

    bool compressed;

private:
    QTcpServer server_;
    std::vector<QPointer<QTcpSocket>> clients_;
    std::vector<std::unique_ptr<TFrameSplitter>> splitters_;
};

}  // namespace corvane::test
