/*
 * Sends trading requests and matches the server's answers back to them. Send writes a request at
 * once when connected, or parks it in unsent_ and starts connecting; OnConnectFinished later
 * writes or fails the parked ones in order. Write claims a slot, stamps it with a fresh handle and
 * the connection serial, and arms the request's time-out, while DoClientRevData finds the slot
 * again from the echoed handle. End is the one exit of a request: it frees the slot, stops the
 * timer, schedules deletion and emits one signal, and ended_ makes any later ending a no-op.
 * TServerProbe uses a channel of its own to time one probe round trip.
 */
#include "net/IPClientTrading.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <memory>
#include <vector>

#include "core/Log.h"

namespace corvane {

// ---- Requests ----

TTradingRequest::TTradingRequest(TIPClientTrading* channel, quint16 code, QByteArray payload,
                                 bool oneWay)
    : QObject(channel),
      channel_(channel),
      code_(code),
      payload_(std::move(payload)),
      oneWay_(oneWay) {}

// ReleaseSlot clears a slot only while it still points at this request, so destroying a request
// that already ended (slot_ is -1) or was never written leaves every slot alone.
TTradingRequest::~TTradingRequest() {
    // Abandoned before its answer: the slot is free again, and a late answer is a push.
    channel_->ReleaseSlot(this);
}

// ---- Channel ----

TIPClientTrading::TIPClientTrading(QObject* parent) : TIPClientBase(parent) {
    // Every ending of a connection attempt, success or failure, drains unsent_ through
    // OnConnectFinished.
    connect(this, &TIPClientBase::ConnectFinished, this, &TIPClientTrading::OnConnectFinished);
}

TIPClientTrading::~TIPClientTrading() {
    // The requests go with the channel, without a signal, while their slots still exist.
    unsent_.clear();
    qDeleteAll(findChildren<TTradingRequest*>(Qt::FindDirectChildrenOnly));
}

int TIPClientTrading::SlotsInUse() const {
    int n = 0;
    for (const TSlot& slot : slots_) n += slot.request ? 1 : 0;
    return n;
}

// Searches round-robin from the slot after the last one taken, then from the start; with lastSlot_
// 7 it checks slots 8 to 99, then 0 to 6.
int TIPClientTrading::TakeSlot() {
    int found = -1;
    for (int i = lastSlot_ + 1; i < kSlotCount && found < 0; ++i)
        if (!slots_[i].request) found = i;
    for (int i = 0; i < lastSlot_ && found < 0; ++i)
        if (!slots_[i].request) found = i;
    if (found < 0) {
        WriteLog(QStringLiteral("!!! Error TIPClientTrading Message pool to small"));
        return -1;
    }
    lastSlot_ = found;
    return found;
}

void TIPClientTrading::ReleaseSlot(TTradingRequest* request) {
    if (request->slot_ >= 0 && request->slot_ < kSlotCount &&
        slots_[request->slot_].request == request)
        slots_[request->slot_].request = nullptr;
    request->slot_ = -1;
}

TTradingRequest* TIPClientTrading::Send(quint16 code, const QByteArray& payload) {
    auto* request = new TTradingRequest(this, code, payload, false);
    if (IsConnected() && !Connecting()) {
        // Ended through EndLater, so the caller can connect to the returned request's signals
        // before failed arrives.
        if (!Write(request)) EndLater(request, TEnd::Failed);
        return request;
    }
    // Waits here until OnConnectFinished; the QPointer turns null if the request is deleted in the
    // meantime.
    unsent_.emplace_back(request);
    SetActive(true);  // nothing when an attempt is under way
    return request;
}

bool TIPClientTrading::SendOneWay(quint16 code, const char* payload, int length) {
    // Rejects a negative length, or a non-empty one without data; length 0 with a null payload
    // sends an empty body.
    if (length < 0 || (length > 0 && !payload)) return false;
    // The bytes are copied, because a parked one-way message outlives the caller's buffer.
    const QByteArray bytes(payload, length);
    if (IsConnected() && !Connecting())
        return WriteRaw(BuildFrame(TradingMessage(0, code, bytes.constData(), length)));
    unsent_.emplace_back(new TTradingRequest(this, code, bytes, true));
    SetActive(true);
    return true;
}

bool TIPClientTrading::Write(TTradingRequest* request) {
    // A parked one-way message is written, then marked ended and deleted whatever the outcome,
    // since it has no signal to report with.
    if (request->oneWay_) {
        const bool written =
            WriteRaw(BuildFrame(TradingMessage(0, request->code_, request->payload_.constData(),
                                               static_cast<int>(request->payload_.size()))));
        request->ended_ = true;
        request->deleteLater();
        return written;
    }
    const int index = TakeSlot();
    // No free slot: the caller ends the request as failed.
    if (index < 0) return false;
    TSlot& slot = slots_[index];
    // A new handle for every request: the slot number in the low byte (never 0) and a counter
    // above it, so a late answer to an earlier request on this slot is never taken as ours.
    generation_ = (generation_ + 1) & 0xFFFFFF;
    // For example, generation 5 on slot index 3 gives handle (5 << 8) | 4 = 1284; the counter is
    // masked to 24 bits, so the shift keeps all of it.
    slot.handle = (generation_ << 8) | static_cast<quint32>(index + 1);
    slot.request = request;
    // Recorded so that ConnectionLost fails only requests sent on the lost connection or an
    // earlier one.
    slot.connection = ConnectionSerial();
    request->slot_ = index;
    if (!WriteRaw(
            BuildFrame(TradingMessage(slot.handle, request->code_, request->payload_.constData(),
                                      static_cast<int>(request->payload_.size()))))) {
        WriteLog(QStringLiteral("Client.SetDataToSend Error"));
        // The slot is freed at once; the caller decides how the request ends.
        ReleaseSlot(request);
        return false;
    }
    request->left_ = true;
    // The payload is not needed once written; the request keeps only its code and slot.
    request->payload_.clear();
    // A child of the request, so it goes with it; End stops it, so a time-out cannot follow an
    // answer.
    request->timer_ = new QTimer(request);
    request->timer_->setSingleShot(true);
    connect(request->timer_, &QTimer::timeout, this, [this, request] {
        WriteLog(QStringLiteral("TIPClientTrading.SendData TimeOut Code=%1").arg(request->code_));
        WriteLogFmt("TIPClientTrading.SendData no rev %d", int(request->code_));
        End(request, TEnd::TimedOut);
    });
    request->timer_->start(Timeout);
    return true;
}

void TIPClientTrading::OnConnectFinished(bool connected) {
    // Written in the order they were sent; a request sent by a handler of an earlier one's
    // failure waits for the next attempt.
    std::deque<QPointer<TTradingRequest>> waiting;
    waiting.swap(unsent_);
    QPointer<TIPClientTrading> self(this);
    // The loop stops when a handler deleted the channel, which turns self null.
    while (self && !waiting.empty()) {
        QPointer<TTradingRequest> request = waiting.front();
        waiting.pop_front();
        // Skips requests that were deleted or already ended while they waited.
        if (!request || request->ended_) continue;
        // IsConnected is checked again because a handler of an earlier request may have closed the
        // connection.
        if (connected && IsConnected() && Write(request)) continue;
        if (request->oneWay_) {
            request->ended_ = true;
            request->deleteLater();
            continue;
        }
        End(request, TEnd::Failed);
    }
}

void TIPClientTrading::End(TTradingRequest* request, TEnd how, int responseCode,
                           const QByteArray& response) {
    // Second endings, such as an answer after a time-out, stop here.
    if (request->ended_) return;
    request->ended_ = true;
    ReleaseSlot(request);
    if (request->timer_) request->timer_->stop();
    // Deletion is deferred, so the request stays valid while the handlers of the signal below run.
    request->deleteLater();
    switch (how) {
        case TEnd::Finished:
            Q_EMIT request->finished(responseCode, response);
            break;
        case TEnd::Failed:
            Q_EMIT request->failed();
            break;
        case TEnd::TimedOut:
            Q_EMIT request->timedOut();
            break;
    }
}

void TIPClientTrading::EndLater(TTradingRequest* request, TEnd how) {
    // The request is the context object: when it is deleted before the queued call runs, Qt drops
    // the call.
    QMetaObject::invokeMethod(
        request, [this, request, how] { End(request, how); }, Qt::QueuedConnection);
}

void TIPClientTrading::ConnectionLost(quint64 connection) {
    // Collected first because End emits signals whose handlers may send new requests and change
    // slots_ during the walk.
    std::vector<QPointer<TTradingRequest>> lost;
    for (TSlot& slot : slots_)
        if (slot.request && slot.connection <= connection) lost.emplace_back(slot.request);
    QPointer<TIPClientTrading> self(this);
    for (const QPointer<TTradingRequest>& request : lost)
        if (self && request) End(request, TEnd::Failed);
}

void TIPClientTrading::DoClientRevData(const char* data, int length) {
    if (length >= kHeaderLength) {
        // The header starts with a 4-byte little-endian handle, followed by the 2-byte response
        // code at offset 4.
        const quint32 handle = qFromLittleEndian<quint32>(data);
        TTradingRequest* request = nullptr;
        if (handle != 0) {
            // The low byte holds index + 1, so handle 1284 maps to slot 3; a stale handle fails
            // the equality check and the message goes to OnServerPush.
            const int index = static_cast<int>(handle & 0xFF) - 1;
            if (index >= 0 && index < kSlotCount && slots_[index].request &&
                slots_[index].handle == handle)
                request = slots_[index].request;
        }
        QPointer<TIPClientTrading> self(this);
        if (request) {
            End(request, TEnd::Finished, qFromLittleEndian<quint16>(data + 4),
                QByteArray(data + kHeaderLength, length - kHeaderLength));
        } else if (OnServerPush) {
            OnServerPush(this, qFromLittleEndian<quint16>(data + 4), length - kHeaderLength,
                         data + kHeaderLength);
        }
        // A handler may have deleted the channel; the base call below must not run then.
        if (!self) return;
    }
    // Every message, shorter than the header or not, also reaches OnRecvData through the base
    // class.
    TIPClientBase::DoClientRevData(data, length);
}

// ---- Probe ----

TServerProbe::TServerProbe(const TProxySettings& proxy, int requestTimeoutMs, QObject* parent)
    : QObject(parent), channel_(new TIPClientTrading(this)) {
    channel_->Timeout = requestTimeoutMs;
    channel_->Compressed = true;
    // A short connect limit, so an unreachable host is reported within about a second.
    channel_->ConnectTimeoutMs = 1000;
    channel_->SetProxy(proxy);
}

void TServerProbe::Start(const QString& host, int port) {
    if (started_) return;
    started_ = true;
    // Bad input still finishes from the event loop, so finished never comes from inside Start.
    if (host.isEmpty() || port <= 0 || port > 0xFFFF) {
        QMetaObject::invokeMethod(
            this, [this] { Finish(false, 0); }, Qt::QueuedConnection);
        return;
    }
    channel_->RemoteHost = host;
    channel_->RemotePort = port;
    // Shared by the lambdas below, so the clock outlives Start.
    auto clock = std::make_shared<QElapsedTimer>();
    connect(channel_, &TIPClientBase::ConnectFinished, this, [this, clock](bool connected) {
        if (!connected) {
            Finish(false, 0);
            return;
        }
        // Timing starts once connected, so connection setup is not counted.
        clock->start();
        TTradingRequest* probe = channel_->Send(
            TradingCode::Probe, QByteArray(TIPClientTrading::kProbePayloadLength, '\0'));
        connect(probe, &TTradingRequest::finished, this,
                [this, clock](int code, const QByteArray&) {
                    // Only an answer that echoes the probe code counts as answered.
                    Finish(code == TradingCode::Probe, static_cast<int>(clock->elapsed()));
                });
        connect(probe, &TTradingRequest::failed, this, [this] { Finish(false, 0); });
        connect(probe, &TTradingRequest::timedOut, this, [this] { Finish(false, 0); });
    });
    channel_->SetActive(true);
}

void TServerProbe::Finish(bool answered, int milliseconds) {
    // Connect failure, request failure and time-out all call Finish; only the first reports.
    if (done_) return;
    done_ = true;
    // done_ is already set, so a ConnectFinished(false) caused by this close stops at the guard.
    channel_->SetActive(false);
    Q_EMIT finished(answered, milliseconds);
}

}  // namespace corvane
