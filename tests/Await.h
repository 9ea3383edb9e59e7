#pragma once
// Waiting for the answers of the asynchronous requests, for tests only: the program itself
// never waits; a test runs the event loop until the answer is there (or the generous limit
// is up, which counts as a failure of the test, never as a measure of speed).

#include <QEventLoop>
#include <QTimer>

#include <functional>

#include "net/IPClientBase.h"
#include "net/IPClientTrading.h"
#include "session/SessionRequest.h"

namespace corvane::test {

constexpr int kAwaitLimitMs = 60000;

// Runs the event loop until done() or the limit; true when done() held.
inline bool RunUntil(const std::function<bool()>& done, int limitMs = kAwaitLimitMs) {
    if (done()) return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    poll.start(1);
    limit.start(limitMs);
    loop.exec();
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
    QObject::connect(request, &TSessionRequest::finished, request, [&outcome, request,
                                                                    onFinished](bool ok) {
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
    });
    RunUntil([&outcome] { return outcome.Ended; }, limitMs);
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
    const QMetaObject::Connection c = QObject::connect(
        &channel, &TIPClientBase::ConnectFinished, &channel, [&ended](bool) { ended = true; });
    channel.SetActive(true);
    if (channel.Connecting()) RunUntil([&ended] { return ended; }, limitMs);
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
    bool Ended() const { return Finished || Failed || TimedOut; }
};

inline TChannelAnswer AwaitRequest(TTradingRequest* request, int limitMs = kAwaitLimitMs) {
    TChannelAnswer answer;
    QObject::connect(request, &TTradingRequest::finished, request,
                     [&answer, request](int code, const QByteArray& response) {
                         answer.Finished = true;
                         answer.Left = request->Left();
                         answer.Code = code;
                         answer.Response = response;
                     });
    QObject::connect(request, &TTradingRequest::failed, request, [&answer, request] {
        answer.Failed = true;
        answer.Left = request->Left();
    });
    QObject::connect(request, &TTradingRequest::timedOut, request, [&answer, request] {
        answer.TimedOut = true;
        answer.Left = request->Left();
    });
    RunUntil([&answer] { return answer.Ended(); }, limitMs);
    return answer;
}

// Sends a request on a channel and waits for its answer.
inline TChannelAnswer SendAndWait(TIPClientTrading& channel, quint16 code,
                                  const QByteArray& payload, int limitMs = kAwaitLimitMs) {
    return AwaitRequest(channel.Send(code, payload), limitMs);
}

}  // namespace corvane::test
