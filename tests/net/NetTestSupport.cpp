/*
 * Helpers for the network tests: reading the handle, code and payload of a trading message,
 * picking a free loopback port, running the event loop until a condition holds, and running a
 * proxy program from the system until it listens on its port, then stopping it.
 */
#include "NetTestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QTest>
#include <QtEndian>

#include "core/Utils.h"

namespace corvane::test {

// Little-endian fields: handle in bytes 0 to 3, code in 4 and 5, payload from 6; the message must
// hold at least those bytes.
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
    // Port 0 lets the system pick; the port is free again once probe is destroyed on return.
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
    // Merged channels put the program's error output into readAll below, so a failing start
    // reports its messages in error.
    process_.setProcessChannelMode(QProcess::MergedChannels);
    process_.start(program, arguments);
    if (!process_.waitForStarted(3000)) {
        error = process_.errorString();
        return false;
    }
    QDeadlineTimer deadline(5000);
    // Polls every 50 ms for up to 5 s, and gives up early once the program has exited.
    while (!deadline.hasExpired()) {
        if (process_.state() == QProcess::NotRunning) break;
        if (PortAccepts(port)) return true;
        QTest::qWait(50);
    }
    error = QString::fromLocal8Bit(process_.readAll());
    return false;
}

}  // namespace corvane::test
