#pragma once
// The dealing simulator for window tests: started on free ports of this machine with a
// database in a test folder, and a distribution record pointed at it.

#include <QList>
#include <QObject>
#include <QSemaphore>
#include <QString>
#include <QTemporaryDir>

#include "SimTestOptions.h"
#include "net/SoftDistribution.h"
#include "server/SimHost.h"
#include "server/SimServer.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"

namespace corvane::test {

// Trading, quotes and chart data on free ports (no news feed, no control port), that many
// ticks per second and days of history, answers of the program's default size.
inline TSimOptions WindowTestOptions(const QTemporaryDir& folder, double tickRate = 0,
                                     int historyDays = 2) {
    TSimOptions options = TestOptions(folder.path());
    options.NewsPort = options.ControlPort = -1;
    options.TickRate = tickRate;
    options.HistoryDays = historyDays;
    options.MaxBars = TSimOptions().MaxBars;
    return options;
}

inline bool StartSimulator(TSimHost& sim, const QTemporaryDir& folder, double tickRate,
                           TSoftDistribution& distribution, QString& error, int historyDays = 2) {
    if (!sim.Start(WindowTestOptions(folder, tickRate, historyDays), error)) return false;
    const QString local = QStringLiteral("127.0.0.1");
    distribution.TradeHost = distribution.TradeHostB = local;
    distribution.DataHost = distribution.DataHost2 = local;
    distribution.TradePort = sim.TradePort();
    distribution.TickPort = sim.QuotePort();
    distribution.DataPort = sim.ChartPort();
    return true;
}

// Holds the simulator's thread from construction until Open (or the end of the scope):
// requests sent meanwhile wait unread in its socket and are answered once it is open again.
// Keeps an answer out for as long as a test needs, whatever the machine's speed.
class TSimGate {
public:
    explicit TSimGate(TSimHost& sim) {
        sim.Run([this](TSimServer& server) {
            QMetaObject::invokeMethod(
                &server,
                [this] {
                    held_.release();
                    open_.acquire();
                },
                Qt::QueuedConnection);
        });
        held_.acquire();  // the simulator's thread now waits for Open
    }
    ~TSimGate() { Open(); }
    TSimGate(const TSimGate&) = delete;
    TSimGate& operator=(const TSimGate&) = delete;
    void Open() {
        if (opened_) return;
        opened_ = true;
        open_.release();
    }

private:
    QSemaphore held_, open_;
    bool opened_ = false;
};

// How the session requests under way at construction end, seen from an object of the
// test's own (it outlives the windows that started them).
class TRequestWatch {
public:
    explicit TRequestWatch(TClientTrading& trading) {
        for (TSessionRequest* request :
             trading.findChildren<TSessionRequest*>(Qt::FindDirectChildrenOnly)) {
            if (request->Ended()) continue;
            ++started_;
            QObject::connect(request, &TSessionRequest::finished, &context_,
                             [this, request](bool ok) {
                                 ++ended_;
                                 answered_ += request->Answered() ? 1 : 0;
                                 succeeded_ += ok ? 1 : 0;
                             });
        }
    }
    int Started() const { return started_; }
    bool AllEnded() const { return ended_ == started_; }
    int Answered() const { return answered_; }
    int Succeeded() const { return succeeded_; }

private:
    QObject context_;
    int started_ = 0, ended_ = 0, answered_ = 0, succeeded_ = 0;
};

}  // namespace corvane::test
