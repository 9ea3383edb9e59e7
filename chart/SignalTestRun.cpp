/*
 * Runs a chart indicator's signal test away from the window thread and gathers what it would have
 * shown there. ChartBarTable copies the price engine's bar series into a table. TestProgramSignals
 * compiles and runs the program on a fresh engine over that table, then backtests and checks for
 * look-ahead, stopping at the first step that fails. TBackgroundJob runs work on a low-priority
 * QThread and hands the collected message-box texts to its done callback on its own thread. Every
 * job holds a TWorkerMessages while it runs, and all of these share one count, one saved handler
 * and one text list under one mutex.
 */
#include "chart/SignalTestRun.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>

#include <mutex>

#include "core/Log.h"
#include "core/MessageBoxes.h"
#include "formula/GS.h"

namespace corvane {

BarTable ChartBarTable(TGS& price) {
    BarTable table;
    // Names the engine lacks are skipped, so the table may hold fewer than six columns, in this
    // order.
    for (const char* name : {"date", "time", "open", "high", "low", "close"}) {
        const Tbian* s = price.BarData().Find(QLatin1String(name));
        if (!s) continue;
        table.names << QLatin1String(name);
        // The values are copied, and a negative Count is taken as zero.
        table.columns.emplace_back(s->Values, s->Values + std::max(0, int(s->Count)));
    }
    // Columns of unequal length (a series without its last value) are cut to the shortest.
    std::size_t n = table.columns.empty() ? 0 : table.columns.front().size();
    // Example: "close" with 100 values and the others with 101 leaves every column at 100; with no
    // columns at all, n stays 0.
    for (const auto& c : table.columns) n = std::min(n, c.size());
    for (auto& c : table.columns) c.resize(n);
    return table;
}

bool AssignsTradingSignals(const QString& program) {
    // Comment lines start with "*"; statements end with ";".
    QStringList lines = program.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Comment lines are removed before matching, so a signal name inside a comment never counts.
    lines.removeIf([](const QString& l) { return l.trimmed().startsWith(u'*'); });
    // A name counts only at the very start of the text or after a ";", with any whitespace or line
    // breaks between. The (?!=) refuses ":=", so "EnterLong: C>O;" matches and "ENTERLONG:=1;"
    // does not.
    static const QRegularExpression output(
        QStringLiteral("(^|;)\\s*(ENTERLONG|EXITLONG|ENTERSHORT|EXITSHORT)\\s*:(?!=)"),
        QRegularExpression::CaseInsensitiveOption);
    return output.match(lines.join(u'\n')).hasMatch();
}

SignalTestOutcome TestProgramSignals(const QString& program, const BarTable& bars,
                                     const BacktestSettings& settings) {
    SignalTestOutcome out;
    // The bars are checked first, so a bad table is reported before any compile is attempted.
    const QString problem = CheckBacktestBars(bars);
    if (!problem.isEmpty()) {
        out.status = SignalTestOutcome::BadBars;
        out.detail = problem;
        return out;
    }
    TGS engine;
    bars.LoadInto(engine, bars.BarCount());
    if (!engine.SetProgram(program)) {
        out.status = SignalTestOutcome::CompileFailed;
        out.detail = engine.ErrorText;
        return out;
    }
    const int lines = static_cast<int>(engine.CompiledLines.size());
    const int stop = engine.LastRunResult;
    // LastRunResult counts as a stop only when it indexes a compiled line. The detail then shows
    // that line, followed by the engine's error text when there is one.
    if (lines > 0 && stop >= 0 && stop < lines) {
        out.status = SignalTestOutcome::Stopped;
        out.detail = engine.CompiledLines.at(stop);
        if (!engine.ErrorText.isEmpty()) out.detail += u'\n' + engine.ErrorText;
        return out;
    }
    const TradeSignals signals = ReadSignals(engine, bars.BarCount());
    if (!signals.Any()) {
        out.status = SignalTestOutcome::NoSignals;
        return out;
    }
    out.result = RunBacktest(*bars.Column(QStringLiteral("open")),
                             *bars.Column(QStringLiteral("close")), signals, settings);
    // A look-ahead finding keeps the backtest result and only changes the status.
    out.aheadBar = FindLookAhead(program, bars, signals, out.result, out.aheadKind);
    if (out.aheadBar >= 0) out.status = SignalTestOutcome::LooksAhead;
    return out;
}

// ---- Message boxes of worker threads ----

namespace {

std::mutex g_messagesMutex;
int g_jobs = 0;
MessageHandler g_previous;
QStringList g_collected;
// The list keeps at most this many texts and drops duplicates.
constexpr int kMaxCollected = 50;  // a formula in a sweep may raise the same box thousands of times

bool OnWindowThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

TWorkerMessages::TWorkerMessages() {
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    // The count is shared by every job, so the handler is installed only by the first of several
    // overlapping jobs.
    if (g_jobs++ > 0) return;
    g_previous = SetMessageHandler([](const MessageRequest& r) {
        MessageHandler previous;
        {
            std::lock_guard<std::mutex> l(g_messagesMutex);
            // Boxes raised off the window thread are not shown. The first 50 distinct texts are
            // kept, and the call answers Yes to a yes/no question and Ok to anything else.
            if (!OnWindowThread()) {
                if (g_collected.size() < kMaxCollected && !g_collected.contains(r.text))
                    g_collected << r.text;
                return r.buttons == MessageButtons::YesNo ||
                               r.buttons == MessageButtons::YesNoCancel
                           ? MessageButton::Yes
                           : MessageButton::Ok;
            }
            // The earlier handler is copied and called only after the lock is released, so workers
            // are not blocked while a box is open on the window thread.
            previous = g_previous;
        }
        if (previous) return previous(r);
        // With no earlier handler, the box is written to the log and answered as above.
        WriteLog(r.caption + QStringLiteral(": ") + r.text);
        return r.buttons == MessageButtons::YesNo || r.buttons == MessageButtons::YesNoCancel
                   ? MessageButton::Yes
                   : MessageButton::Ok;
    });
}

TWorkerMessages::~TWorkerMessages() {
    MessageHandler restore;
    {
        std::lock_guard<std::mutex> lock(g_messagesMutex);
        // Only the last job to end puts the earlier handler back.
        if (--g_jobs > 0) return;
        restore = std::move(g_previous);
        g_previous = nullptr;
    }
    SetMessageHandler(std::move(restore));
}

QStringList TWorkerMessages::Take() {
    std::lock_guard<std::mutex> lock(g_messagesMutex);
    // Empties the list, so texts raised by any job since the last Take go to whichever caller
    // takes them first.
    return std::exchange(g_collected, {});
}

// ---- Jobs ----

TBackgroundJob::TBackgroundJob(QObject* owner) : QObject(owner) {}

TBackgroundJob::~TBackgroundJob() {
    // With abandoned_ set, Wait joins the thread but does not call done.
    abandoned_ = true;  // the owner is going: nothing of it may run
    Wait();
}

bool TBackgroundJob::Start(std::function<void()> work,
                           std::function<void(const QStringList&)> done) {
    if (Running()) return false;
    // An abandoned thread is not Running but may still exist. Wait joins it and, since abandoned_
    // is still set, drops its result before the new job starts.
    Wait();  // a thread abandoned before has its finish still queued
    abandoned_ = false;
    done_ = std::move(done);
    messages_ = std::make_unique<TWorkerMessages>();
    thread_ = QThread::create(std::move(work));
    connect(thread_, &QThread::finished, this, [this, t = thread_] {
        // A finish from a thread that Wait already handled, or that was replaced, finds a
        // different thread_ and is ignored.
        if (t != thread_) return;
        thread_ = nullptr;
        t->deleteLater();
        // This job's TWorkerMessages is dropped before Take, so the handler may be restored before
        // the texts are read.
        messages_.reset();
        const QStringList boxes = TWorkerMessages::Take();
        if (abandoned_ || !done_) return;
        // done_ is cleared before the call, so a done that calls Start again is not overwritten
        // while it runs.
        auto done = std::move(done_);
        done_ = nullptr;
        done(boxes);
    });
    thread_->start(QThread::LowPriority);
    return true;
}

bool TBackgroundJob::Running() const {
    // An abandoned thread still running does not count, which lets Start begin a new job.
    return thread_ && !abandoned_;
}

void TBackgroundJob::Abandon() {
    abandoned_ = true;
}

void TBackgroundJob::Wait() {
    if (!thread_) return;
    QThread* t = thread_;
    // This blocks the calling thread until the work returns. The handling that follows mirrors the
    // finished lambda, which then finds thread_ changed.
    t->wait();
    // The finished signal is queued to this object; handle it now.
    thread_ = nullptr;
    delete t;
    messages_.reset();
    const QStringList boxes = TWorkerMessages::Take();
    if (!abandoned_ && done_) {
        auto done = std::move(done_);
        done_ = nullptr;
        done(boxes);
    }
}

}  // namespace corvane
