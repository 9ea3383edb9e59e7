#pragma once
// A SOCKS 5 front for a SOCKS 4 proxy, for clients that speak only SOCKS 5 (the network
// manager that fetches the news). It listens on 127.0.0.1 on a free port and asks for a user
// name and password made at random, so only its owner can use it; every tunnel it is asked
// for is opened through the SOCKS 4 proxy (4a for host names) and then relayed both ways.
//
// Each connection is bounded: its handshake must end within the set time, a handshake
// message is at most a few hundred bytes, and no more than kMaxBuffered bytes wait to be
// written on either side before reading from the other stops.

#include <QByteArray>
#include <QObject>
#include <QString>

class QTcpServer;

namespace corvane {

class TSocks4Relay : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 kMaxBuffered = 256 * 1024;

    // The SOCKS 4 proxy and the user id to give it.
    TSocks4Relay(const QString& proxyHost, quint16 proxyPort, const QString& proxyUser,
                 int handshakeTimeoutMs, QObject* parent = nullptr);
    ~TSocks4Relay() override;

    // Starts listening; false when no port could be had.
    bool Listen();
    quint16 Port() const;
    // What a SOCKS 5 client must give to be served.
    const QString& User() const { return user_; }
    const QString& Password() const { return password_; }

    // The proxy this relay serves.
    bool Serves(const QString& host, quint16 port, const QString& user) const {
        return host == proxyHost_ && port == proxyPort_ && user == proxyUser_;
    }

private:
    void OnConnection();

    QTcpServer* server_ = nullptr;
    QString proxyHost_;
    quint16 proxyPort_;
    QString proxyUser_;
    int handshakeTimeoutMs_;
    QString user_, password_;
};

}  // namespace corvane
