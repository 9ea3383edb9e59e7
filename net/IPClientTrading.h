#pragma once
// The trading channel: requests that wait for their response, one-way sends, and pushes.
//
// A request message is a 4-byte slot handle, a 2-byte code and the payload. The server
// echoes the handle in its response, which is how the response finds the waiting request.
// Up to 100 requests wait at a time (nested: a wait runs the event loop, so code that runs
// during it may send further requests). Messages that no waiting request takes (pushes with
// handle 0, and responses that came after their request gave up) go to OnServerPush.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>

#include "net/IPClientBase.h"

class QEventLoop;

namespace corvane {

// Request, one-way and push codes of the trading channel.
namespace TradingCode {
constexpr quint16 ChangePassword = 20;
constexpr quint16 Done = 101;
constexpr quint16 LoggedIn = 103;
constexpr quint16 NoData = 106;
constexpr quint16 Terminate = 108;
constexpr quint16 LoadCustomer = 301;
constexpr quint16 RegisterCustomer = 303;
constexpr quint16 LoginCustomer = 306;
constexpr quint16 ReloginCustomer = 307;
constexpr quint16 RequestAccountRefresh = 323;
constexpr quint16 LoadCompany = 2001;
constexpr quint16 LoadProducts = 2012;
constexpr quint16 LoadSysParams = 2041;
constexpr quint16 LoadCompParams = 2501;
constexpr quint16 PushPositions = 5105;
constexpr quint16 PushPendingOrders = 5106;
constexpr quint16 PushHistory = 5108;
constexpr quint16 DeleteOrder = 5203;
constexpr quint16 ModifyOrder = 5205;
constexpr quint16 SubmitOpenOrder = 5301;
constexpr quint16 OpenResult = 5302;
constexpr quint16 OpenResult2 = 5303;
constexpr quint16 SubmitCloseOrder = 5304;
constexpr quint16 CloseResult = 5305;
constexpr quint16 CloseResult2 = 5306;
constexpr quint16 QueryFundSumms = 6001;
constexpr quint16 QueryFunds = 6003;
constexpr quint16 QueryBills = 6021;
constexpr quint16 QueryHistory = 6022;
constexpr quint16 AllPositions = 6030;
constexpr quint16 AllPendingOrders = 6031;
constexpr quint16 SubscribePushes = 6501;
constexpr quint16 PushMails = 6514;
constexpr quint16 PushRaw = 6600;
constexpr quint16 Probe = 65535;
}  // namespace TradingCode

class TIPClientTrading : public TIPClientBase {
    Q_OBJECT
public:
    static constexpr int kSlotCount = 100;
    static constexpr int kHeaderLength = 6;  // slot handle + code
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
};

}  // namespace corvane
