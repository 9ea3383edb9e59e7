#pragma once
// Waiting for the answers of the asynchronous requests, for tests only: the program itself
// never waits; a test runs the event loop until the answer is there (or the generous limit
// is up, which counts as a failure of the test, never as a measure of speed).

#include <QEventLoop>
#include <QTimer>

#include <functional>
#include <memory>

#include "net/IPClientBase.h"
#include "net/IPClientTrading.h"
#include "session/SessionRequest.h"

namespace corvane::test {

constexpr int kAwaitLimitMs = 60000;

// Runs the event loop until done() or the limit; true when done() held. done() is looked at
// every few milliseconds, and at once whenever wake (when given) is called.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = kAwaitLimitMs,
                     std::function<void()>* wake = nullptr) {
    if (done()) return true;
    QEventLoop loop;
    auto check = [&] {
        if (done()) loop.quit();
    };
    if (wake) *wake = check;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, check);
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(5);
    limit.start(limitMs);
    loop.exec();
    if (wake) *wake = nullptr;
    return done();
}

// What a session request ended with, copied out (the request deletes itself afterwards).
struct TOutcome {
    bool Ended = false;
    bool Ok = false;
    bool Answered = false;
    bool OutcomeUnknown = false;
    QString Message;
    int ErrorId = 0;
    int ResponseCode = 0;
    QByteArray Response;
    quint64 Ticket = 0;
    int Server = 0;
    int Line = 0;
    explicit operator bool() const { return Ok; }
};

// Waits for a session request; onFinished runs inside its finished handler (to ReadInto a
// list, for instance).
inline TOutcome Await(TSessionRequest* request,
                      const std::function<void(TSessionRequest&)>& onFinished = {},
                      int limitMs = kAwaitLimitMs) {
    TOutcome outcome;
    if (!request) return outcome;
    std::function<void()> wake;
    QObject::connect(request, &TSessionRequest::finished, request,
                     [&outcome, &wake, request, onFinished](bool ok) {
                         outcome.Ended = true;
                         outcome.Ok = ok;
                         outcome.Answered = request->Answered();
                         outcome.OutcomeUnknown = request->OutcomeUnknown();
                         outcome.Message = request->Message();
                         outcome.ErrorId = request->ErrorId();
                         outcome.ResponseCode = request->ResponseCode();
                         outcome.Response = request->Response();
                         outcome.Ticket = request->Ticket();
                         outcome.Server = request->Server();
                         outcome.Line = request->Line();
                         if (onFinished) onFinished(*request);
                         if (wake) wake();
                     });
    RunUntil([&outcome] { return outcome.Ended; }, limitMs, &wake);
    return outcome;
}

// The same for a request that fills a list of the caller's.
inline TOutcome AwaitInto(TSessionRequest* request, TCollectionEx& list,
                          int limitMs = kAwaitLimitMs) {
    TOutcome outcome = Await(
        request, [&list](TSessionRequest& r) { r.ReadInto(list); }, limitMs);
    return outcome;
}

// Starts connecting and waits for the attempt to end; true when connected.
inline bool Connect(TIPClientBase& channel, int limitMs = kAwaitLimitMs) {
    if (channel.IsConnected() && !channel.Connecting()) return true;
    bool ended = false;
    std::function<void()> wake;
    const QMetaObject::Connection c =
        QObject::connect(&channel, &TIPClientBase::ConnectFinished, &channel, [&](bool) {
            ended = true;
            if (wake) wake();
        });
    channel.SetActive(true);
    if (channel.Connecting()) RunUntil([&ended] { return ended; }, limitMs, &wake);
    QObject::disconnect(c);
    return channel.IsConnected();
}

// What a channel request ended with.
struct TChannelAnswer {
    bool Finished = false;
    bool Failed = false;
    bool TimedOut = false;
    bool Left = false;
    int Code = 0;
    QByteArray Response;
    std::function<void()> Wake;  // set while someone waits
    bool Ended() const { return Finished || Failed || TimedOut; }
};

// Records the answer of a request from now on (the request deletes itself after it).
inline std::shared_ptr<TChannelAnswer> Watch(TTradingRequest* request) {
    auto answer = std::make_shared<TChannelAnswer>();
    QObject::connect(request, &TTradingRequest::finished, request,
                     [answer, request](int code, const QByteArray& response) {
                         answer->Finished = true;
                         answer->Left = request->Left();
                         answer->Code = code;
                         answer->Response = response;
                         if (answer->Wake) answer->Wake();
                     });
    QObject::connect(request, &TTradingRequest::failed, request, [answer, request] {
        answer->Failed = true;
        answer->Left = request->Left();
        if (answer->Wake) answer->Wake();
    });
    QObject::connect(request, &TTradingRequest::timedOut, request, [answer, request] {
        answer->TimedOut = true;
        answer->Left = request->Left();
        if (answer->Wake) answer->Wake();
    });
    return answer;
}

inline TChannelAnswer Await(const std::shared_ptr<TChannelAnswer>& answer,
                            int limitMs = kAwaitLimitMs) {
    RunUntil([&answer] { return answer->Ended(); }, limitMs, &answer->Wake);
    TChannelAnswer copy = *answer;
    copy.Wake = nullptr;
    return copy;
}

inline TChannelAnswer AwaitRequest(TTradingRequest* request, int limitMs = kAwaitLimitMs) {
    return Await(Watch(request), limitMs);
}

// Sends a request on a channel and waits for its answer.
inline TChannelAnswer SendAndWait(TIPClientTrading& channel, quint16 code,
                                  const QByteArray& payload, int limitMs = kAwaitLimitMs) {
    return AwaitRequest(channel.Send(code, payload), limitMs);
}

// Probes a host on a channel of its own and waits for the answer.
inline bool Probe(const QString& host, int port, int* milliseconds = nullptr) {
    TServerProbe probe(TProxySettings{}, 3000);
    bool done = false, answered = false;
    QObject::connect(&probe, &TServerProbe::finished, [&](bool a, int ms) {
        done = true;
        answered = a;
        if (milliseconds) *milliseconds = ms;
    });
    probe.Start(host, port);
    RunUntil([&done] { return done; });
    return answered;
}

}  // namespace corvane::test
