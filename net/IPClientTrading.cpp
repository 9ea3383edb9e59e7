#include "net/IPClientTrading.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <cstring>

#include "core/Log.h"

namespace corvane {

TIPClientTrading::TIPClientTrading(QObject* parent) : TIPClientBase(parent) {}

TIPClientTrading::~TIPClientTrading() {
    for (TSlot& slot : slots_)
        if (slot.wait) slot.wait->quit();
}

int TIPClientTrading::SlotsInUse() const {
    int n = 0;
    for (const TSlot& slot : slots_) n += slot.inUse ? 1 : 0;
    return n;
}

int TIPClientTrading::TakeSlot() {
    int found = -1;
    for (int i = lastSlot_ + 1; i < kSlotCount && found < 0; ++i)
        if (!slots_[i].inUse) found = i;
    for (int i = 0; i < lastSlot_ && found < 0; ++i)
        if (!slots_[i].inUse) found = i;
    if (found < 0) {
        WriteLog(QStringLiteral("!!! Error TIPClientTrading Message pool to small"));
        return -1;
    }
    lastSlot_ = found;
    return found;
}

bool TIPClientTrading::EnsureConnected() {
    if (IsConnected()) return true;
    QPointer<TIPClientTrading> self(this);
    SetActive(true);
    return self && IsConnected();
}

void TIPClientTrading::ConnectionLost(quint64 connection) {
    for (TSlot& slot : slots_) {
        if (!slot.inUse || slot.answered || slot.connection > connection) continue;
        slot.lost = true;
        if (slot.wait) slot.wait->quit();
    }
}

bool TIPClientTrading::SendRequest(quint16 code, const char* payload, int length,
                                   int& responseLength, const char*& responseData,
                                   int& responseCode) {
    responseCode = 0;
    responseLength = 0;
    responseData = nullptr;
    lastRequestLeft_ = false;
    if (length < 0 || (length > 0 && !payload)) return false;
    QPointer<TIPClientTrading> self(this);
    if (!EnsureConnected()) return false;
    const int index = TakeSlot();
    if (index < 0) return false;

    TSlot& slot = slots_[index];
    // A new handle for every request: the slot number in the low byte (never 0) and a counter
    // above it, so a late answer to an earlier request on this slot is never taken as ours.
    generation_ = (generation_ + 1) & 0xFFFFFF;
    slot.handle = (generation_ << 8) | static_cast<quint32>(index + 1);
    slot.inUse = true;
    slot.answered = false;
    slot.lost = false;
    slot.connection = ConnectionSerial();
    slot.response.clear();

    if (!WriteRaw(BuildFrame(TradingMessage(slot.handle, code, payload, length)))) {
        WriteLog(QStringLiteral("Client.SetDataToSend Error"));
        slot.inUse = false;
        return false;
    }
    lastRequestLeft_ = true;

    QElapsedTimer clock;
    clock.start();
    QCoreApplication::processEvents();
    while (self && !slot.answered && !slot.lost) {
        const qint64 remaining = Timeout - clock.elapsed();
        if (remaining <= 0) {
            WriteLog(QStringLiteral("TIPClientTrading.SendData TimeOut Code=%1").arg(code));
            break;
        }
        // Sleep in the event loop until the response wakes us or the time is up.
        QEventLoop wait;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &wait, &QEventLoop::quit);
        deadline.start(static_cast<int>(remaining));
        slot.wait = &wait;
        wait.exec();
        if (!self) return false;  // the channel was destroyed by code run during the wait
        slot.wait = nullptr;
    }
    if (!self) return false;

    const bool answered = slot.answered;
    slot.inUse = false;
    slot.answered = false;
    slot.lost = false;
    if (!answered) {
        WriteLogFmt("TIPClientTrading.SendData no rev %d", int(code));
        return false;
    }
    responseCode = qFromLittleEndian<quint16>(slot.response.constData() + 4);
    responseLength = static_cast<int>(slot.response.size()) - kHeaderLength;
    responseData = slot.response.constData() + kHeaderLength;
    return true;
}

bool TIPClientTrading::SendRequest(quint16 code, const QByteArray& payload, QByteArray& response,
                                   int& responseCode) {
    int length = 0;
    const char* data = nullptr;
    response.clear();
    if (!SendRequest(code, payload.constData(), static_cast<int>(payload.size()), length, data,
                     responseCode))
        return false;
    response = QByteArray(data, length);
    return true;
}

bool TIPClientTrading::SendOneWay(quint16 code, const char* payload, int length) {
    if (length < 0 || (length > 0 && !payload)) return false;
    if (!EnsureConnected()) return false;  // also when destroyed during the connection wait
    return WriteRaw(BuildFrame(TradingMessage(0, code, payload, length)));
}

bool TIPClientTrading::ProbeServer(const QString& host, int port, int& milliseconds) {
    if (host.isEmpty() || port == 0) return false;
    // Connecting and the request both run the event loop: the channel may be destroyed by
    // what runs meanwhile, and then nothing of it is touched again.
    QPointer<TIPClientTrading> self(this);
    const QString oldHost = RemoteHost;
    const int oldPort = RemotePort;
    const int oldConnectTimeout = ConnectTimeoutMs;
    SetActive(false);
    if (!self) return false;
    ConnectTimeoutMs = 1000;
    RemoteHost = host;
    RemotePort = port;
    SetActive(true);
    if (!self) return false;
    bool ok = false;
    if (IsConnected()) {
        QElapsedTimer clock;
        clock.start();
        const QByteArray probe(kProbePayloadLength, '\0');
        QByteArray response;
        int code = 0;
        ok = SendRequest(TradingCode::Probe, probe, response, code) && code == TradingCode::Probe;
        if (!self) return false;
        if (ok) milliseconds = static_cast<int>(clock.elapsed());
    }
    SetActive(false);
    if (!self) return false;
    ConnectTimeoutMs = oldConnectTimeout;
    RemoteHost = oldHost;
    RemotePort = oldPort;
    return ok;
}

void TIPClientTrading::DoClientRevData(const char* data, int length) {
    if (length >= kHeaderLength) {
        const quint32 handle = qFromLittleEndian<quint32>(data);
        bool taken = false;
        if (handle != 0) {
            const int index = static_cast<int>(handle & 0xFF) - 1;
            if (index >= 0 && index < kSlotCount) {
                TSlot& slot = slots_[index];
                if (slot.inUse && !slot.answered && slot.handle == handle) {
                    slot.response = QByteArray(data, length);
                    slot.answered = true;
                    if (slot.wait) slot.wait->quit();
                    taken = true;
                }
            }
        }
        if (!taken && OnServerPush) {
            QPointer<TIPClientTrading> self(this);
            OnServerPush(this, qFromLittleEndian<quint16>(data + 4), length - kHeaderLength,
                         data + kHeaderLength);
            if (!self) return;
        }
    }
    TIPClientBase::DoClientRevData(data, length);
}

}  // namespace corvane
