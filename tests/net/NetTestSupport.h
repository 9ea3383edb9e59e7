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

#include "FramedServer.h"
#include "protocol/TradingProtocol.h"

namespace corvane::test {

// The parts of a trading message (TradingMessage builds one).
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
