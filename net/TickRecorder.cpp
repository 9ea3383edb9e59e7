/*
 * Writes ticks to daily CSV files on a background thread. Record queues a tick from any thread,
 * dropping and counting it when kMaxQueued are waiting; Run swaps the whole queue into a batch and
 * WriteBatch appends one line per tick to the file of the tick's UTC day. Each day's file is
 * capped at limit_ bytes; reaching it stops that day and queues OnLimitReached to context_'s
 * thread, guarded by alive_. Flush waits until the queue is empty and no batch is being written,
 * and the destructor drains the queue before joining.
 */
#include "net/TickRecorder.h"

#include <QDir>
#include <QMetaObject>

#include <cstdio>

#include "core/CivilDate.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "core/Utils.h"

namespace corvane {

namespace {

constexpr std::int64_t kDayMs = 86400000;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Rounds toward minus infinity: -1 ms gives day -1, not 0, so times before the epoch fall on
    // the previous day.
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

QString TickRecordingsFolder() {
    return UserFilePath(TUserFileKind::Data, QStringLiteral("recordings"));
}

TTickRecorder::TTickRecorder(QString folder, qint64 limitBytes, QObject* context)
    : folder_(std::move(folder)),
      limit_(limitBytes > 0 ? limitBytes : kDefaultLimitBytes),
      context_(context) {
    // Started in the body, after every member is built, since Run uses them at once.
    thread_ = std::thread([this] { Run(); });
}

TTickRecorder::~TTickRecorder() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Set under the lock so the writer's wait predicate cannot miss it.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    // The writer has finished, so lost_ is read without the lock.
    if (lost_ > 0)
        WriteLogFmt("TTickRecorder: %llu tick(s) not recorded, the writer was behind",
                    static_cast<unsigned long long>(lost_));
}

void TTickRecorder::Record(const TTickRecord& tick, std::int64_t utcMs) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (queue_.size() >= kMaxQueued) {
            // When the queue is full the newest tick is dropped, not the oldest.
            ++lost_;
            return;
        }
        queue_.push_back(TEntry{utcMs, tick});
    }
    wake_.notify_one();
}

void TTickRecorder::Flush() {
    std::unique_lock<std::mutex> guard(lock_);
    // busy_ covers a batch being written outside the lock; without it Flush could return while the
    // last ticks are still being written.
    idle_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

std::uint64_t TTickRecorder::Written() const {
    std::lock_guard<std::mutex> guard(lock_);
    return written_;
}

std::uint64_t TTickRecorder::Lost() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lost_;
}

QString TTickRecorder::FileFor(std::int64_t utcMs) const {
    const TCivilDate c = CivilFromDays(FloorDiv(utcMs, kDayMs));
    return QDir(folder_).filePath(
        QString::asprintf("ticks-%04d-%02u-%02u.csv", c.year, c.month, c.day));
}

void TTickRecorder::Run() {
    std::deque<TEntry> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> guard(lock_);
            // Reached after each batch, so Flush waiters are woken whenever the writer goes idle.
            busy_ = false;
            idle_.notify_all();
            wake_.wait(guard, [this] { return stop_ || !queue_.empty(); });
            // Stops only once the queue is empty, so ticks queued before destruction are still
            // written.
            if (queue_.empty() && stop_) break;
            batch.swap(queue_);
            busy_ = true;
        }
        WriteBatch(batch);
        batch.clear();
    }
    file_.close();
}

void TTickRecorder::WriteBatch(std::deque<TEntry>& batch) {
    QByteArray out;
    std::uint64_t lines = 0;
    auto flush = [&] {
        if (out.isEmpty() || !file_.isOpen()) return;
        // A failed write closes the file and marks the day full; the next day's file is opened
        // afresh.
        if (file_.write(out) != out.size()) {
            WriteLogFmt("TTickRecorder: cannot write %s: %s", qPrintable(currentFile_),
                        qPrintable(file_.errorString()));
            file_.close();
            full_ = true;  // nothing more today
        } else {
            file_.flush();
        }
        out.clear();
    };
    for (const TEntry& e : batch) {
        const QString name = FileFor(e.Ms);
        if (name != currentFile_) {
            // Pending lines belong to the previous file, so they are written before switching.
            flush();
            file_.close();
            currentFile_ = name;
            full_ = false;
            QDir().mkpath(folder_);
            file_.setFileName(name);
            if (!file_.open(QIODevice::WriteOnly | QIODevice::Append)) {
                WriteLogFmt("TTickRecorder: cannot open %s: %s", qPrintable(name),
                            qPrintable(file_.errorString()));
                full_ = true;
            }
            // The file is opened for appending, so the size already on disk counts against the
            // limit.
            currentSize_ = file_.isOpen() ? file_.size() : 0;
        }
        if (full_) continue;
        // A symbol that would break the line is not written.
        const QByteArray symbol = e.Tick.Symbol().toLatin1();
        // Only non-empty symbols of letters, digits and . _ - / # pass, so no comma or line break
        // can enter the CSV.
        bool plain = !symbol.isEmpty();
        for (const char ch : symbol)
            plain = plain && ((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') ||
                              (ch >= 'a' && ch <= 'z') || ch == '.' || ch == '_' || ch == '-' ||
                              ch == '/' || ch == '#');
        if (!plain) continue;
        const std::int64_t day = FloorDiv(e.Ms, kDayMs);
        const TCivilDate c = CivilFromDays(day);
        const std::int64_t inDay = e.Ms - day * kDayMs;
        char line[160];
        const int n = std::snprintf(
            line, sizeof line, "%04d-%02u-%02u %02d:%02d:%02d.%03d,%s,%.10g,%.10g\n", c.year,
            c.month, c.day, static_cast<int>(inDay / 3600000), static_cast<int>(inDay / 60000 % 60),
            static_cast<int>(inDay / 1000 % 60), static_cast<int>(inDay % 1000), symbol.constData(),
            e.Tick.bid, e.Tick.ask);
        // Lines the buffer would cut short are skipped, never written in part.
        if (n <= 0 || n >= static_cast<int>(sizeof line)) continue;
        // With limit 1000, a file at 980 bytes and a 40-byte line, 1020 exceeds the limit, so the
        // day is closed.
        if (currentSize_ + n > limit_) {
            full_ = true;
            // Runs after full_ is set but writes the lines gathered before this one; later ticks
            // of the day hit the check above, so the notice is posted once per file.
            flush();
            WriteLogFmt("TTickRecorder: %s reached %lld bytes; the rest of the day is not recorded",
                        qPrintable(currentFile_), static_cast<long long>(limit_));
            if (context_) {
                std::weak_ptr<bool> alive = alive_;
                const QString file = currentFile_;
                QMetaObject::invokeMethod(
                    context_,
                    [this, alive, file] {
                        // alive expires with the recorder, so a notice delivered after it is
                        // destroyed does nothing.
                        if (alive.lock() && OnLimitReached) OnLimitReached(file);
                    },
                    Qt::QueuedConnection);
            }
            continue;
        }
        out.append(line, n);
        currentSize_ += n;
        ++lines;
    }
    flush();
    std::lock_guard<std::mutex> guard(lock_);
    // Counts only lines put into the output buffer in this batch.
    written_ += lines;
}

}  // namespace corvane
