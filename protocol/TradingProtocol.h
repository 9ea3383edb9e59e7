#pragma once
// The trading channel's messages, as both ends write and read them. A message is a 4-byte
// little-endian slot handle, a 2-byte little-endian code and the payload. A request carries
// the handle of the slot that waits for its response and the server echoes it; pushes and
// one-way sends carry handle 0. On the wire every message travels as a frame (Frame.h).

#include <QByteArray>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace corvane {

// Request, response, one-way and push codes of the trading channel.
namespace TradingCode {
constexpr quint16 ChangePassword = 20;
constexpr quint16 Done = 101;
constexpr quint16 Refused = 102;  // a refusal: the payload is a 4-byte message id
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

// Slot handle + code.
constexpr int kTradingHeaderLength = 6;

// The message of a handle, a code and a payload (a negative length counts as none).
inline QByteArray TradingMessage(quint32 handle, quint16 code, const char* payload, int length) {
    const int size = payload ? std::max(length, 0) : 0;
    QByteArray message(kTradingHeaderLength + size, Qt::Uninitialized);
    qToLittleEndian(handle, message.data());
    qToLittleEndian(code, message.data() + 4);
    if (size > 0) std::memcpy(message.data() + kTradingHeaderLength, payload, size);
    return message;
}
inline QByteArray TradingMessage(quint32 handle, quint16 code, const QByteArray& payload = {}) {
    return TradingMessage(handle, code, payload.constData(), static_cast<int>(payload.size()));
}

// The handle and code at the head of a message; false (nothing set) when it is shorter than
// the header.
inline bool ReadTradingHeader(const char* data, qsizetype length, quint32& handle, quint16& code) {
    if (!data || length < kTradingHeaderLength) return false;
    handle = qFromLittleEndian<quint32>(data);
    code = qFromLittleEndian<quint16>(data + 4);
    return true;
}

}  // namespace corvane
