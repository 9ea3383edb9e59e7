/*
 * Holds the bar-boundary arithmetic of the bars namespace and the request, answer and tick
 * handling of one chart. RequestHistory either writes the request on an open connection or starts
 * up to kConnectAttempts connection attempts, which ConnectAttemptEnded counts down until
 * SendRequest can write it and start the answer timer. The client's OnRecvData hands each answer
 * to ReceiveAnswer, which decodes it with DecodeHistory and replaces the bars. When the answer
 * timer fires first, AnswerTimedOut schedules the retry timer, which calls RequestHistory again.
 * UpdateTick uses ContinuesBar and BarStart to extend the last bar or open a new one. loading_,
 * connectAttemptsLeft_ and timeOuts_ carry the state between these steps.
 */
#include "chart/ChartDataContainer.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "net/IPClientBase.h"

namespace corvane {

namespace bars {

namespace {

std::int64_t DayOf(std::uint32_t t) {
    return static_cast<std::int64_t>(t) / kSecondsPerDay;
}
int MinuteOfDay(std::uint32_t t) {
    return static_cast<int>(static_cast<std::int64_t>(t) % kSecondsPerDay / 60);
}
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    // Rounds toward minus infinity, unlike plain division: FloorDiv(-1, 7) gives 0 - 1 = -1 where
    // -1 / 7 gives 0.
    return a / b - (a % b != 0 && (a < 0) != (b < 0));
}
// Index of the 7-day step (counted from the week origin) that holds the day.
std::int64_t WeekOf(std::int64_t unixDay) {
    // Shifts the Unix day to the day numbering of kUnixEpochDay and then counts from the origin.
    // Unix day 0 gives 25569 - 40972 = -15403, which floors to week -2201. That is why FloorDiv is
    // needed for days before the origin.
    return FloorDiv(unixDay + kUnixEpochDay - kWeekOriginDay, 7);
}
QDate DateOf(std::int64_t unixDay) {
    return QDate(1970, 1, 1).addDays(unixDay);
}
std::uint32_t Seconds(std::int64_t unixDay, std::int64_t secondOfDay = 0) {
    const std::int64_t s = unixDay * kSecondsPerDay + secondOfDay;
    // Clamps to the uint32 range, so days before 1970 give 0.
    return s < 0 ? 0u : s > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

}  // namespace

// Example for period 15 at 10:37: minute 637 gives hour 10 and 37 / 15 * 15 = 30, so the bar
// starts at 10:30. Periods outside the list return the tick time itself, and each such tick opens
// its own bar, since ContinuesBar never continues them.
std::uint32_t BarStart(std::uint32_t tickTime, int period) {
    const std::int64_t day = DayOf(tickTime);
    const int minute = MinuteOfDay(tickTime);
    switch (period) {
        case 1:
        case 5:
        case 15:
        case 30:
            return Seconds(day, (minute / 60) * 3600 + (minute % 60) / period * period * 60);
        case 60:
        case 240: {
            const int hour = minute / 60;
            // Example for 240 at hour 10: 600 / 240 * 240 = 480 minutes, which gives 08:00.
            return Seconds(day, ((hour * 60) / period * period) / 60 * 3600);
        }
        case 1440:
            return Seconds(day);
        case 10080:
            // Turns the week index back into its first day, converted to Unix days.
            return Seconds(WeekOf(day) * 7 + kWeekOriginDay - kUnixEpochDay);
        case 43200: {
            const QDate d = DateOf(day);
            // Start of the first day of the tick's month.
            return Seconds(QDate(1970, 1, 1).daysTo(QDate(d.year(), d.month(), 1)));
        }
        default:
            return tickTime;
    }
}

// Each case compares the same division into slots that BarStart uses, so a tick continues a bar
// only when both fall in one slot.
bool ContinuesBar(std::uint32_t barTime, std::uint32_t tickTime, int period,
                  std::uint32_t dailyExtension) {
    const std::int64_t barDay = DayOf(barTime), tickDay = DayOf(tickTime);
    const int barMinute = MinuteOfDay(barTime), tickMinute = MinuteOfDay(tickTime);
    switch (period) {
        case 1:
        case 5:
        case 15:
        case 30:
            return barDay == tickDay && barMinute / 60 == tickMinute / 60 &&
                   (barMinute % 60) / period == (tickMinute % 60) / period;
        case 60:
        case 240:
            return barDay == tickDay &&
                   (barMinute / 60 * 60) / period == (tickMinute / 60 * 60) / period;
        case 1440: {
            // A daily bar takes ticks up to the next midnight plus dailyExtension. With the
            // default of 6 hours, a tick at 03:00 of the next day still extends it. The sum is
            // formed in 64 bits, so it cannot wrap above the uint32 range.
            const std::int64_t end =
                (barDay + 1) * kSecondsPerDay + static_cast<std::int64_t>(dailyExtension);
            return barTime <= tickTime && static_cast<std::int64_t>(tickTime) < end;
        }
        case 10080:
            return WeekOf(barDay) == WeekOf(tickDay);
        case 43200: {
            const QDate a = DateOf(barDay), b = DateOf(tickDay);
            return a.year() == b.year() && a.month() == b.month();
        }
        default:
            return false;
    }
}

}  // namespace bars

// ---- Container ----

TChartDataContainer::TChartDataContainer(QObject* parent)
    : QObject(parent), client_(std::make_unique<TIPClientBase>()) {
    std::memset(&request_, 0, sizeof request_);
    // Answers may be up to kMaxAnswerBytes both as received and after expansion.
    client_->Compressed = true;
    client_->SetMaxMessageLength(kMaxAnswerBytes);
    client_->MaxExpandedLength = kMaxAnswerBytes;
    // Every received message goes to ReceiveAnswer. The lambda captures this, so the destructor
    // clears it before the client goes.
    client_->OnRecvData = [this](TIPClientBase*, const QString&, int length, const char* data,
                                 int) { ReceiveAnswer(data, length); };
    connect(client_.get(), &TIPClientBase::ConnectFinished, this,
            &TChartDataContainer::ConnectAttemptEnded);
    answerTimer_ = new QTimer(this);
    answerTimer_->setSingleShot(true);
    connect(answerTimer_, &QTimer::timeout, this, &TChartDataContainer::AnswerTimedOut);
    retryTimer_ = new QTimer(this);
    retryTimer_->setSingleShot(true);
    // Does nothing once the request ended or failed. Otherwise it re-sends through RequestHistory,
    // which stops both timers first.
    connect(retryTimer_, &QTimer::timeout, this, [this] {
        if (!loading_) return;
        Q_EMIT OnRequestRepeated(this);
        RequestHistory();
    });
}

TChartDataContainer::~TChartDataContainer() {
    // The client goes first (it may still hold a queued answer, and an attempt under way
    // ends with it unheard), then the bars.
    connectAttemptsLeft_ = -1;
    // Disconnecting before the reset means a ConnectFinished fired while the client goes away no
    // longer reaches ConnectAttemptEnded.
    disconnect(client_.get(), nullptr, this, nullptr);
    client_->OnRecvData = nullptr;
    client_.reset();
    bars_.clear();
}

// Neither loading_ nor a waiting connection is touched, so a request that still waits for its
// connection goes out with these new fields.
void TChartDataContainer::SetRequest(const TChartRequestRecord& request) {
    request_ = request;
    timeOuts_ = 0;  // the delay of the retries grows per request
}

const TChartData* TChartDataContainer::Bar(int index) const {
    if (index < 0 || index >= BarCount()) return nullptr;
    return &bars_[static_cast<std::size_t>(index)];
}

void TChartDataContainer::SetBars(std::vector<TChartData> bars) {
    // stable_sort keeps bars of equal time in their given order. Unlike DecodeHistory, duplicates
    // stay.
    std::stable_sort(bars.begin(), bars.end(),
                     [](const TChartData& a, const TChartData& b) { return a.time < b.time; });
    bars_ = std::move(bars);
}

QByteArray TChartDataContainer::BuildRequestMessage(const TChartRequestRecord& request) {
    // Works on a copy, so the caller's Zero96 keeps its value. The record follows the 4-byte
    // little-endian code as raw bytes, in memory order.
    TChartRequestRecord copy = request;
    copy.Zero96 = 0;
    QByteArray message(4, '\0');
    qToLittleEndian<qint32>(kChartRequestCode, message.data());
    message.append(reinterpret_cast<const char*>(&copy), sizeof copy);
    return message;
}

bool TChartDataContainer::RequestHistory() {
    loading_ = true;
    // Dropping a scheduled retry here is why a request asked during the back-off goes at once.
    StopWaiting();
    // A request that still waits for its connection is replaced: the one that goes out
    // once connected is the latest. An attempt under way counts as the first one.
    if (Connecting() || client_->Connecting()) {
        // Renews the full budget and keeps the attempt under way. This also covers an attempt
        // started on the client directly, since setting the counter makes its ConnectFinished
        // count for this request.
        connectAttemptsLeft_ = kConnectAttempts - 1;
        return true;
    }
    if (client_->IsConnected() && !client_->Connecting()) return SendRequest();
    connectAttemptsLeft_ = kConnectAttempts - 1;
    StartConnectAttempt();
    return true;
}

bool TChartDataContainer::SendRequest() {
    // loading_ follows the write, so a failed write leaves nothing awaited and no timer running.
    loading_ = client_->SendMessage(BuildRequestMessage(request_));
    // The floor of 1 ms keeps a zero or negative setting from disabling the time-out.
    if (loading_) answerTimer_->start(std::max(AnswerTimeoutMs, 1));
    return loading_;
}

void TChartDataContainer::StopWaiting() {
    answerTimer_->stop();
    retryTimer_->stop();
}

// The answer is lost (or the server too slow): the chart says so and the request is asked
// again later, each time later than before.
void TChartDataContainer::AnswerTimedOut() {
    // A time-out that fires after the answer came, or after the request failed, is ignored.
    if (!loading_) return;
    const int first = std::max(RetryDelayMs, 1);
    const int most = std::max(MaxRetryDelayMs, first);
    qint64 delay = first;
    // Doubles once per earlier time-out and stops at the cap, so a long run of time-outs cannot
    // overflow. With 2000 and 60000 the delays go 2000, 4000, 8000, 16000, 32000 and then 60000
    // from the sixth time-out on.
    for (int i = 0; i < timeOuts_ && delay < most; ++i) delay *= 2;
    const int retryIn = static_cast<int>(std::min<qint64>(delay, most));
    // Counts this time-out for the next delay. SetRequest and an accepted answer reset the count.
    ++timeOuts_;
    WriteLogFmt("Chart data %s/%d: no answer in %d ms, asked again in %d ms",
                qPrintable(request_.Symbol()), int(request_.Period), AnswerTimeoutMs, retryIn);
    retryTimer_->start(retryIn);
    Q_EMIT OnRequestTimedOut(this, retryIn);
}

void TChartDataContainer::StartConnectAttempt() {
    client_->RemoteHost = Host;
    client_->RemotePort = Port;
    client_->FirewallType = UseProxy ? ProxyType : kFirewallNone;
    client_->FirewallHost = ProxyHost;
    client_->FirewallPort = ProxyPort;
    client_->FirewallUser = ProxyUser;
    client_->FirewallPassword = ProxyPassword;
    // Deactivating first makes each attempt start over with the settings just copied.
    client_->SetActive(false);
    client_->SetActive(true);
}

void TChartDataContainer::ConnectAttemptEnded(bool connected) {
    // Also true after the destructor set the counter to -1.
    if (!Connecting()) return;  // no request waits for this connection
    if (connected) {
        // Cleared before writing, so Connecting() is false however SendRequest ends.
        connectAttemptsLeft_ = -1;
        if (!SendRequest()) Q_EMIT OnRequestFailed(this);
        return;
    }
    // With kConnectAttempts 4 the counter starts at 3 and drops to 2, 1 and 0 on failures. The
    // fourth failure finds 0 and gives up, so four attempts are made in all.
    if (connectAttemptsLeft_ == 0) {
        connectAttemptsLeft_ = -1;
        loading_ = false;
        StopWaiting();
        Q_EMIT OnRequestFailed(this);
        return;
    }
    --connectAttemptsLeft_;
    // The next attempt starts from the event loop, not from inside the socket's report of
    // the failed one.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Checks again because the request may have stopped waiting by the time the queued
            // call runs.
            if (Connecting()) StartConnectAttempt();
        },
        Qt::QueuedConnection);
}

std::uint32_t TChartDataContainer::FiveYearCutoff() {
    const QDateTime now = QDateTime::currentDateTime().addYears(-5);
    // Reads the local wall-clock time as if it were UTC, so the cut-off compares directly with bar
    // times, which carry no zone shift.
    const QDateTime asUtc(now.date(), now.time(), Qt::UTC);
    const qint64 s = asUtc.toSecsSinceEpoch();
    return s < 0 ? 0u : s > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<std::uint32_t>(s);
}

THistoryAnswer TChartDataContainer::DecodeHistory(const char* data, qsizetype length,
                                                  const TChartRequestRecord& request,
                                                  std::uint32_t cutoff, std::size_t keep) {
    THistoryAnswer answer;
    constexpr qsizetype kHeader = sizeof(TChartRequestRecord);
    constexpr qsizetype kRecord = sizeof(TChartBarRecord);
    // A status of Ignored with a fault text.
    if (!data || length < kHeader) {
        answer.Fault = QStringLiteral("short answer of %1 bytes").arg(length < 0 ? 0 : length);
        return answer;
    }
    TChartRequestRecord echo;
    // Copying out of the buffer avoids reading a misaligned record in place.
    std::memcpy(&echo, data, sizeof echo);
    if (echo.Symbol().compare(request.Symbol(), Qt::CaseInsensitive) != 0 ||
        echo.Period != request.Period)
        return answer;  // an answer to an earlier request

    const qsizetype count = (length - kHeader) / kRecord;
    const qsizetype leftover = (length - kHeader) % kRecord;
    int zero = 0, old = 0, reversed = 0, duplicate = 0;
    std::size_t beyond = 0;
    // A keep of at least 1 makes the erase in prune always leave one bar.
    keep = std::max<std::size_t>(keep, 1);
    std::vector<TChartData>& kept = answer.Bars;
    // Sorts by time (a later record of the same time replaces the earlier one) and keeps the
    // newest `keep` bars. The records come in any order, so this runs whenever 2 * keep bars
    // are held: memory stays bounded whatever the answer's size.
    auto prune = [&] {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const TChartData& a, const TChartData& b) { return a.time < b.time; });
        std::size_t n = 0;
        for (std::size_t i = 0; i < kept.size(); ++i) {
            // The stable sort keeps arrival order among equal times, so the later record wins.
            // Times 5, 3, 5 sort to 3, 5, 5 and end as 3 and the second 5, with duplicate 1.
            if (n > 0 && kept[n - 1].time == kept[i].time) {
                kept[n - 1] = kept[i];
                ++duplicate;
            } else {
                kept[n++] = kept[i];
            }
        }
        kept.resize(n);
        if (kept.size() > keep) {
            beyond += kept.size() - keep;
            kept.erase(kept.begin(), kept.end() - static_cast<std::ptrdiff_t>(keep));
        }
    };
    kept.reserve(std::min(static_cast<std::size_t>(count), 2 * keep));
    for (qsizetype i = 0; i < count; ++i) {
        TChartBarRecord r;
        std::memcpy(&r, data + kHeader + i * kRecord, sizeof r);
        const double o = r.Open, l = r.Low, h = r.High, c = r.Close;
        // The age is tested first, so an old record with a bad price counts as old and not as a
        // fault.
        if (r.Time < cutoff) {
            ++old;
            continue;
        }
        // Written as !(x > 0), so NaN is rejected too.
        if (!(o > 0) || !(l > 0) || !(h > 0) || !(c > 0) || !std::isfinite(o) ||
            !std::isfinite(l) || !std::isfinite(h) || !std::isfinite(c)) {
            ++zero;
            continue;
        }
        if (l > o || l > c || h < o || h < c) {
            ++reversed;
            continue;
        }
        TChartData bar;
        bar.time = r.Time;
        bar.open = o;
        bar.low = l;
        bar.high = h;
        bar.close = c;
        bar.extra = std::isfinite(r.Extra) ? double(r.Extra) : 0.0;
        kept.push_back(bar);
        if (kept.size() >= 2 * keep) prune();
    }
    // Sorts and removes duplicates even when 2 * keep was never reached.
    prune();

    QStringList faults;
    if (leftover) faults << QStringLiteral("%1 bytes after the last whole record").arg(leftover);
    if (zero) faults << QStringLiteral("%1 records with a zero or invalid price").arg(zero);
    if (reversed) faults << QStringLiteral("%1 records with low above high").arg(reversed);
    if (duplicate) faults << QStringLiteral("%1 records repeating a time").arg(duplicate);
    if (beyond)
        faults
            << QStringLiteral("%1 older bars left out, the newest %2 kept").arg(beyond).arg(keep);
    answer.Fault = faults.join(QStringLiteral(", "));
    // Records that are merely older than five years are no fault: the server sends what it
    // has. Only when every record was bad does the chart keep its bars.
    answer.status = (count > 0 && answer.Bars.empty() && zero + reversed > 0)
                        ? THistoryAnswer::Refused
                        : THistoryAnswer::Loaded;
    (void)old;
    return answer;
}

void TChartDataContainer::ReceiveAnswer(const char* data, int length) {
    const std::uint32_t cutoff = CutoffClock ? CutoffClock() : FiveYearCutoff();
    THistoryAnswer answer = DecodeHistory(data, length, request_, cutoff);
    if (!answer.Fault.isEmpty())
        WriteLogFmt("Chart data %s/%d: %s", qPrintable(request_.Symbol()), int(request_.Period),
                    qPrintable(answer.Fault));
    // The awaited answer may still come, so the timers and loading_ are left running.
    if (answer.status == THistoryAnswer::Ignored) return;
    loading_ = false;
    timeOuts_ = 0;
    StopWaiting();
    if (answer.status == THistoryAnswer::Refused) {
        Q_EMIT OnDataRefused(this);
        return;
    }
    bars_ = std::move(answer.Bars);
    Q_EMIT OnDataLoaded(this);
}

void TChartDataContainer::UpdateTick(const TTickRecord& tick) {
    // Until a history answer gives a first bar, ticks are ignored.
    if (bars_.empty() || tick.Symbol().compare(Symbol, Qt::CaseInsensitive) != 0) return;
    const double bid = tick.bid;
    if (!(bid > 0) || !std::isfinite(bid)) return;  // a tick without a price moves nothing
    TChartData& last = bars_.back();
    const int period = request_.Period;
    if (bars::ContinuesBar(last.time, tick.time, period, DailyExtension)) {
        last.bid = bid;
        last.ask = tick.ask;
        last.high = std::max(last.high, bid);
        // A low of 0 can only come through SetBars. The first price then sets it instead of
        // staying the minimum.
        last.low = last.low == 0 ? bid : std::min(last.low, bid);
        last.close = bid;
        Q_EMIT OnBarUpdate(this, tick, false, last);
        return;
    }
    const std::uint32_t start = bars::BarStart(tick.time, period);
    // Not reset anywhere shown, so only the first 20 such ticks in the container's life are
    // logged.
    if (start < last.time) {
        // A tick from before the last bar would put the bars out of time order.
        if (++ignoredTicks_ <= 20)
            WriteLogFmt("Chart data %s/%d: tick at %u is older than the last bar at %u",
                        qPrintable(Symbol), period, unsigned(tick.time), unsigned(last.time));
        return;
    }
    TChartData bar;
    bar.open = bar.low = bar.high = bar.close = bid;
    bar.bid = bid;
    bar.ask = tick.ask;
    bar.time = start;
    bars_.push_back(bar);
    // Drops the oldest bars so that no more than kMaxBars are held, matching the bound on decoded
    // answers.
    if (bars_.size() > kMaxBars) bars_.erase(bars_.begin(), bars_.end() - kMaxBars);
    Q_EMIT OnBarUpdate(this, tick, true, bars_.back());
}

}  // namespace corvane
