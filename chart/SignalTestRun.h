#pragma once
// Signal tests of a chart's indicator, run off the window thread: the chart's bars are copied
// into a table, a fresh engine compiles and runs the indicator there, and the tester and its
// look-ahead check follow (as corvane-formula --backtest does). A job runs on its own thread
// and reports back on the window thread; message boxes the engine raises on that thread are
// collected and shown on the window thread afterwards.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "formula/SignalTester.h"

class QThread;

namespace corvane {

class TGS;

// The bar series of a chart's price engine ("date", "time", "open", "high", "low", "close",
// those it has) as a table, oldest bar first.
BarTable ChartBarTable(TGS& price);

// Whether a formula assigns any of ENTERLONG, EXITLONG, ENTERSHORT, EXITSHORT (as an output,
// "NAME:...", not as a constant "NAME:=...").
bool AssignsTradingSignals(const QString& program);

struct SignalTestOutcome {
    enum Status { Ok, BadBars, CompileFailed, Stopped, NoSignals, LooksAhead };
    Status status = Ok;
    QString detail;         // the engine's error text, the stopped line, or the bars' problem
    int aheadBar = -1;      // LooksAhead: the first bar whose signal changes
    int aheadKind = -1;     // LooksAhead: the signal (SignalKind)
    BacktestResult result;  // Ok: the trades, the equity and the figures
};

// Tests a program over the bars with the settings, the way the command line does: bars that
// cannot be tested, a program that does not compile, stops, has no signal or looks ahead are
// refused.
SignalTestOutcome TestProgramSignals(const QString& program, const BarTable& bars,
                                     const BacktestSettings& settings);

// While any job runs, message boxes raised on other threads than the window thread are
// collected instead of shown (a box cannot be shown from a worker); boxes of the window
// thread go to the handler installed before. The last job to end restores that handler.
class TWorkerMessages {
public:
    TWorkerMessages();
    ~TWorkerMessages();
    TWorkerMessages(const TWorkerMessages&) = delete;
    TWorkerMessages& operator=(const TWorkerMessages&) = delete;
    // The texts collected so far (and forgets them).
    static QStringList Take();
};

// One piece of work on its own thread. `done` runs on the window thread after the work,
// unless the job was abandoned or its owner is gone, with the message boxes the work raised.
// The destructor waits for the thread.
class TBackgroundJob : public QObject {
    Q_OBJECT
public:
    explicit TBackgroundJob(QObject* owner);
    ~TBackgroundJob() override;
    // False when a job is still running.
    bool Start(std::function<void()> work, std::function<void(const QStringList&)> done);
    bool Running() const;
    // Forgets the running work: its result is dropped when it ends (work that polls a flag
    // of its own can stop earlier).
    void Abandon();
    // Waits for the thread (tests).
    void Wait();

private:
    QThread* thread_ = nullptr;
    std::unique_ptr<TWorkerMessages> messages_;
    std::function<void(const QStringList&)> done_;
    bool abandoned_ = false;
};

}  // namespace corvane
