#pragma once
// Small servers on 127.0.0.1 for the network tests. They live on the test's thread: the
// client's waits run the event loop, so the server answers from inside them.

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

#include "net/FrameSplitter.h"

namespace corvane::test {

// A framed peer: splits what clients send at "SendOK", expands messages when compressed.
class TTestServer : public QObject {
public:
    explicit TTestServer(bool compressed = true);
    quint16 Port() const { return server_.serverPort(); }

    // Every message received (expanded when compressed), and each one as it came.
    std::vector<QByteArray> Received;
    std::vector<QByteArray> RawReceived;
    int Connections = 0;
    // Called for each message; the socket is the client that sent it.
    std::function<void(QTcpSocket* client, const QByteArray& message)> OnMessage;

    // Frames (compressing when set) and sends to a client (the latest when null).
    void Send(const QByteArray& message, QTcpSocket* client = nullptr);
    void SendRaw(const QByteArray& bytes, QTcpSocket* client = nullptr);
    QByteArray Frame(const QByteArray& message) const;
    // Closes every client connection.
    void DropClients();
    QTcpSocket* LastClient() const { return clients_.empty() ? nullptr : clients_.back(); }

    bool compressed;

private:
    QTcpServer server_;
    std::vector<QTcpSocket*> clients_;
    std::vector<std::unique_ptr<TFrameSplitter>> splitters_;
};

// Trading messages: handle, code, payload.
QByteArray TradingMessage(quint32 handle, quint16 code, const QByteArray& payload);
quint32 HandleOf(const QByteArray& message);
quint16 CodeOf(const QByteArray& message);
QByteArray PayloadOf(const QByteArray& message);

// A free port on 127.0.0.1 (bound and released).
quint16 FreePort();
// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 3000);
// True when a TCP connection to 127.0.0.1:port succeeds.
bool PortAccepts(quint16 port);

// A proxy server from the system, started on a free port with its own temporary config.
class TProxyProcess {
public:
    ~TProxyProcess();
    // Empty when the program is not installed.
    static QString Find(const QString& program, const QStringList& extraDirs = {});
    // Starts the program and waits until it listens on port; false (with the output in
    // error) when it did not come up.
    bool Start(const QString& program, const QStringList& arguments, quint16 port, QString& error);
    QTemporaryDir Folder;

private:
    QProcess process_;
};

}  // namespace corvane::test
