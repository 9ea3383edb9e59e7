#include "NetTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include "core/Utils.h"

namespace corvane::test {

TTestServer::TTestServer(bool compressed_) : compressed(compressed_) {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* client = server_.nextPendingConnection()) {
            client->setParent(this);
            ++Connections;
            clients_.push_back(client);
            splitters_.push_back(std::make_unique<TFrameSplitter>());
            TFrameSplitter* splitter = splitters_.back().get();
            QObject::connect(client, &QTcpSocket::readyRead, this, [this, client, splitter] {
                const QByteArray bytes = client->readAll();
                std::vector<QByteArray> messages;
                splitter->Feed(bytes.constData(), bytes.size(),
                               [&](const QByteArray& m) { messages.push_back(m); });
                for (QByteArray m : messages) {
                    RawReceived.push_back(m);
                    if (compressed && !m.isEmpty() && !DecompressStream(m)) continue;
                    Received.push_back(m);
                    if (OnMessage) OnMessage(client, m);
                }
            });
        }
    });
}

QByteArray TTestServer::Frame(const QByteArray& message) const {
    QByteArray frame = message;
    if (compressed && !frame.isEmpty()) CompressStream(frame);
    return frame + "SendOK";
}

void TTestServer::Send(const QByteArray& message, QTcpSocket* client) {
    SendRaw(Frame(message), client);
}

void TTestServer::SendRaw(const QByteArray& bytes, QTcpSocket* client) {
    if (!client) client = LastClient();
    if (client) {
        client->write(bytes);
        client->flush();
    }
}

void TTestServer::DropClients() {
    for (QTcpSocket* client : clients_) client->abort();
}

QByteArray TradingMessage(quint32 handle, quint16 code, const QByteArray& payload) {
    QByteArray m(6, '\0');
    qToLittleEndian(handle, m.data());
    qToLittleEndian(code, m.data() + 4);
    return m + payload;
}

quint32 HandleOf(const QByteArray& message) {
    return qFromLittleEndian<quint32>(message.constData());
}
quint16 CodeOf(const QByteArray& message) {
    return qFromLittleEndian<quint16>(message.constData() + 4);
}
QByteArray PayloadOf(const QByteArray& message) {
    return message.mid(6);
}

quint16 FreePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    return QTest::qWaitFor(condition, milliseconds);
}

bool PortAccepts(quint16 port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(200);
}

TProxyProcess::~TProxyProcess() {
    if (process_.state() == QProcess::NotRunning) return;
    // A polite stop first: some servers stop their helper processes on SIGTERM.
    process_.terminate();
    if (!process_.waitForFinished(2000)) {
        process_.kill();
        process_.waitForFinished(2000);
    }
}

QString TProxyProcess::Find(const QString& program, const QStringList& extraDirs) {
    QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty())
        path =
            QStandardPaths::findExecutable(program, extraDirs + QStringList{"/usr/sbin", "/sbin"});
    return path;
}

bool TProxyProcess::Start(const QString& program, const QStringList& arguments, quint16 port,
                          QString& error) {
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    if (!process_.waitForStarted(3000)) {
        error = process_.errorString();
        return false;
    }
    QDeadlineTimer deadline(5000);
    while (!deadline.hasExpired()) {
        if (process_.state() == QProcess::NotRunning) break;
        if (PortAccepts(port)) return true;
        QTest::qWait(50);
    }
    error = QString::fromLocal8Bit(process_.readAll());
    return false;
}

}  // namespace corvane::test
