#pragma once
// The trading channel: requests answered through signals, one-way sends, and pushes.
//
// A request message carries the handle of the slot that waits (TradingProtocol.h); the server
// echoes it in its response, which is how the response finds its request. Sending returns at
// once with a TTradingRequest whose signal carries the answer, the failure or the time-out.
// Up to 100 requests are out at a time. Messages that no request takes (pushes with handle 0,
// and responses that came after their request ended) go to OnServerPush.
//
// Sending while not connected starts the connection (when none is under way) and keeps the
// message until the attempt ends: it is written once the channel is connected (after the
// connected handler, so a relogin it sends goes first) or fails with the attempt.

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>

#include "net/IPClientBase.h"
#include "protocol/TradingProtocol.h"

class QTimer;

namespace corvane {

class TIPClientTrading;

// One request of the trading channel. It is a child of its channel and deletes itself (later)
// after its one ending signal; deleting it earlier abandons it (a late answer then goes to
// the channel's push handler). Connect to it with a context object: an answer for a receiver
// that is gone is then dropped by Qt.
class TTradingRequest : public QObject {
    Q_OBJECT
public:
    ~TTradingRequest() override;

    quint16 Code() const { return code_; }
    // The request was written to the server: after a failure or a time-out its outcome is
    // unknown (the server may have carried it out), not failed.
    bool Left() const { return left_; }
    bool Ended() const { return ended_; }

Q_SIGNALS:
    // The server's answer: its code and the data after the header.
    void finished(int responseCode, const QByteArray& response);
    // Not sent (no connection, no free slot, a write that failed) or the connection was lost
    // before the answer came.
    void failed();
    // No answer within the channel's Timeout.
    void timedOut();

private:
    friend class TIPClientTrading;
    TTradingRequest(TIPClientTrading* channel, quint16 code, QByteArray payload, bool oneWay);

    TIPClientTrading* channel_;  // the parent
    quint16 code_;
    QByteArray payload_;
    bool oneWay_;
    int slot_ = -1;  // the slot it waits in, once written
    bool left_ = false;
    bool ended_ = false;
    QTimer* timer_ = nullptr;
};

class TIPClientTrading : public TIPClientBase {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 100;
    static constexpr int kHeaderLength = kTradingHeaderLength;
    static constexpr int kProbePayloadLength = 1024;

    using TServerPushEvent =
        std::function<void(TIPClientTrading* sender, quint16 code, int length, const char* data)>;

    explicit TIPClientTrading(QObject* parent = nullptr);
    ~TIPClientTrading() override;

    // Sends a request. Never null; its ending signal comes later, never from inside this call.
    TTradingRequest* Send(quint16 code, const QByteArray& payload);
    // Sends with slot handle 0 and waits for nothing: true when the bytes went to the socket,
    // or when they wait for the connection under way (they are dropped if it fails).
    bool SendOneWay(quint16 code, const char* payload, int length);
    bool SendOneWay(quint16 code, const QByteArray& payload) {
        return SendOneWay(code, payload.constData(), static_cast<int>(payload.size()));
    }

    // How long a request waits for its response after it was written, in milliseconds.
    int Timeout = 5000;
    TServerPushEvent OnServerPush;

    // Requests now written and waiting for their answer (for tests and diagnostics).
    int SlotsInUse() const;
    // Messages waiting for the connection under way.
    int WaitingForConnection() const { return static_cast<int>(unsent_.size()); }

protected:
    void DoClientRevData(const char* data, int length) override;
    // Ends every request waiting on the lost connection: they fail.
    void ConnectionLost(quint64 connection) override;

private:
    friend class TTradingRequest;
    struct TSlot {
        quint32 handle = 0;  // handle of the request now waiting; changes with every request
        TTradingRequest* request = nullptr;
        quint64 connection = 0;  // the connection the request was sent on
    };
    int TakeSlot();
    // Writes a request (a slot for one that waits); false when it could not be written.
    bool Write(TTradingRequest* request);
    void OnConnectFinished(bool connected);
    // Ends a request with one of its signals and lets it go.
    enum class TEnd { Finished, Failed, TimedOut };
    void End(TTradingRequest* request, TEnd how, int responseCode = 0,
             const QByteArray& response = {});
    // The same, from the event loop: for failures found inside Send.
    void EndLater(TTradingRequest* request, TEnd how);
    void ReleaseSlot(TTradingRequest* request);

    std::array<TSlot, kSlotCount> slots_;
    int lastSlot_ = 0;
    quint32 generation_ = 0;
    // Requests and one-way messages waiting for the connection under way, in sending order.
    std::deque<QPointer<TTradingRequest>> unsent_;
};

// Measures the round trip of one probe request to a host, on a channel of its own (1 s to
// connect). Start it once; finished follows, never from inside Start.
class TServerProbe : public QObject {
    Q_OBJECT
public:
    TServerProbe(const TProxySettings& proxy, int requestTimeoutMs, QObject* parent = nullptr);
    void Start(const QString& host, int port);

Q_SIGNALS:
    // answered: the host answered the probe, in milliseconds.
    void finished(bool answered, int milliseconds);

private:
    void Finish(bool answered, int milliseconds);

    TIPClientTrading* channel_;  // child
    bool started_ = false;
    bool done_ = false;
};

}  // namespace corvane
