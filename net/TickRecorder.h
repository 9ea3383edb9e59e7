#pragma once
// Records the ticks the client receives, for practice on the simulator later: one CSV file a
// day (UTC) named "ticks-yyyy-MM-dd.csv", lines "time,symbol,bid,ask" with the arrival time
// as "yyyy-MM-dd hh:mm:ss.zzz" UTC, which is what corvane-sim --replay reads.
//
// The window thread only queues the tick; a thread of the recorder's own formats and writes
// the lines. A day's file stops growing at the size limit: the rest of that day is not
// recorded and OnLimitReached fires once, on the thread that owns the recorder's context.

#include <QFile>
#include <QObject>
#include <QString>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "core/TickRecord.h"

namespace corvane {

// The folder that recordings go to. Every writer of recordings asks this one function.
QString TickRecordingsFolder();

class TTickRecorder {
public:
    static constexpr qint64 kDefaultLimitBytes = 100LL * 1024 * 1024;
    // Ticks waiting for the writer at most; beyond it they are counted as lost.
    static constexpr std::size_t kMaxQueued = 200000;

    // context: the object on whose thread OnLimitReached runs (the recorder's owner).
    TTickRecorder(QString folder, qint64 limitBytes, QObject* context);
    ~TTickRecorder();
    TTickRecorder(const TTickRecorder&) = delete;
    TTickRecorder& operator=(const TTickRecorder&) = delete;

    // Queues a tick that arrived at the given moment (milliseconds since 1970, UTC).
    void Record(const TTickRecord& tick, std::int64_t utcMs);
    // Waits until every queued tick is written (tests, shutdown).
    void Flush();

    // The file of the day of that moment.
    QString FileFor(std::int64_t utcMs) const;
    std::uint64_t Written() const;
    std::uint64_t Lost() const;

    // The day's file reached the size limit: the file's name.
    std::function<void(const QString& file)> OnLimitReached;

private:
    struct TEntry {
        std::int64_t Ms;
        TTickRecord Tick;
    };
    void Run();
    void WriteBatch(std::deque<TEntry>& batch);

    const QString folder_;
    const qint64 limit_;
    QObject* context_;  // outlives the recorder
    // Expires with the recorder: a limit report still on its way finds nobody to tell.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);

    mutable std::mutex lock_;
    std::condition_variable wake_, idle_;
    std::deque<TEntry> queue_;
    bool stop_ = false;
    bool busy_ = false;
    std::uint64_t written_ = 0, lost_ = 0;

    // Writer thread only.
    QString currentFile_;
    qint64 currentSize_ = 0;
    bool full_ = false;
    QFile file_;

    std::thread thread_;
};

}  // namespace corvane
