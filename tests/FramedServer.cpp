/*
 * Accepts test clients on the given address, gives each its own frame splitter and turns every
 * read into whole messages. Each message is kept as it came in RawReceived; once expanded (when
 * compressed is set) it also goes into Received and to OnMessage. Outgoing messages are framed by
 * BuildFrame with the same compressed flag and go to the named client or to the newest one still
 * connected.
 */
#include "FramedServer.h"

#include "core/Utils.h"
#include "protocol/Frame.h"

namespace corvane::test {

TFramedServer::TFramedServer(bool compressed_, const QHostAddress& address, quint16 port)
    : compressed(compressed_) {
    // With port 0 the system picks a free port, which Port() then reads.
    server_.listen(address, port);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            client->setParent(this);
            ++Connections;
            clients_.emplace_back(client);
            // Each splitter sits behind a unique_ptr, so the pointer the read handler holds stays
            // valid when the vector grows.
            splitters_.push_back(std::make_unique<TFrameSplitter>());
            TFrameSplitter* splitter = splitters_.back().get();
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, splitter] {
                const QByteArray bytes = client->readAll();
                std::vector<QByteArray> messages;
                splitter->Feed(bytes.constData(), bytes.size(),
                               [&](const QByteArray& m) { messages.push_back(m); });
                for (QByteArray m : messages) {
                    RawReceived.push_back(m);
                    // A message that fails to expand stays only in RawReceived; an empty one is
                    // kept without expanding.
                    if (compressed && !m.isEmpty() && !DecompressStream(m)) continue;
                    Received.push_back(m);
                    if (OnMessage) OnMessage(client, m);
                }
            });
        }
    });
}

QByteArray TFramedServer::Frame(const QByteArray& message) const {
    return BuildFrame(message, compressed);
}

void TFramedServer::Send(const QByteArray& message, QTcpSocket* client) {
    SendRaw(Frame(message), client);
}

void TFramedServer::SendRaw(const QByteArray& bytes, QTcpSocket* client) {
    if (!client) client = LastClient();
    if (client && client->state() == QAbstractSocket::ConnectedState) {
        client->write(bytes);
        client->flush();
    }
}

QTcpSocket* TFramedServer::LastClient() const {
    for (auto it = clients_.rbegin(); it != clients_.rend(); ++it)
        if (*it && (*it)->state() == QAbstractSocket::ConnectedState) return *it;
    return nullptr;
}

void TFramedServer::DropClients() {
    for (auto& client : clients_)
        if (client) client->abort();
}

void TFramedServer::Close() {
    server_.close();
    DropClients();
}

}  // namespace corvane::test
