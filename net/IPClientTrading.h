#pragma once
// The trading channel: requests that wait for their response, one-way sends, and pushes.
//
// A request message carries the handle of the slot that waits (TradingProtocol.h); the server
// echoes it in its response, which is how the response finds the waiting request.
// Up to 100 requests wait at a time (nested: a wait runs the event loop, so code that runs
// during it may send further requests). Messages that no waiting request takes (pushes with
// handle 0, and responses that came after their request gave up) go to OnServerPush.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

#include "net/IPClientBase.h"
#include "protocol/TradingProtocol.h"

class QEventLoop;

namespace corvane {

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

    // Sends a request and waits (event loop running) for its response, at most Timeout ms.
    // On success the response data point into the slot's buffer: valid until the slot takes
    // its next response, so decode them at once.
    bool SendRequest(quint16 code, const char* payload, int length, int& responseLength,
                     const char*& responseData, int& responseCode);
    // The same with the response copied out.
    bool SendRequest(quint16 code, const QByteArray& payload, QByteArray& response,
                     int& responseCode);
    // Sends with slot handle 0 and waits for nothing; true when the bytes went to the socket.
    bool SendOneWay(quint16 code, const char* payload, int length);
    bool SendOneWay(quint16 code, const QByteArray& payload) {
        return SendOneWay(code, payload.constData(), static_cast<int>(payload.size()));
    }
    // Connects to host:port (1 s connect time-out), sends one probe request and measures the
    // round trip. The channel's own endpoint is restored and the channel left disconnected.
    bool ProbeServer(const QString& host, int port, int& milliseconds);

    // How long a request waits for its response, in milliseconds.
    int Timeout = 5000;
    TServerPushEvent OnServerPush;

    // Requests now waiting (for tests and diagnostics).
    int SlotsInUse() const;
    // Whether the last request that SendRequest failed on had been written to the server:
    // its outcome is then unknown (the server may have carried it out), not failed.
    bool LastRequestLeft() const { return lastRequestLeft_; }

protected:
    void DoClientRevData(const char* data, int length) override;
    // Ends every request waiting on the lost connection: they fail at once.
    void ConnectionLost(quint64 connection) override;

private:
    struct TSlot {
        quint32 handle = 0;  // handle of the request now waiting; changes with every request
        bool inUse = false;
        bool answered = false;
        bool lost = false;           // the connection went while the request waited
        quint64 connection = 0;      // the connection the request was sent on
        QByteArray response;         // the whole response message, header included
        QEventLoop* wait = nullptr;  // the running wait, woken when the response arrives
    };
    int TakeSlot();
    // Connects when needed. False when not connected afterwards, and also when the channel
    // was destroyed by code that ran during the connection wait: then nothing of this object
    // may be touched any more.
    bool EnsureConnected();

    std::array<TSlot, kSlotCount> slots_;
    int lastSlot_ = 0;
    quint32 generation_ = 0;
    bool lastRequestLeft_ = false;
};

}  // namespace corvane
