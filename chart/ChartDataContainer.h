#pragma once
// The price bars of one chart (one product at one period): the history is asked from the
// chart-data server over a connection of the container's own, kept in time order (oldest
// first) and extended by live ticks so that the last bar follows the market. Bars are built
// from the bid only.

#include <QObject>
#include <QString>

class QTimer;

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/TickRecord.h"
#include "protocol/ChartRecords.h"

namespace corvane {

class TIPClientBase;

// One bar.
struct TChartData {
    double bid = 0;          // last bid applied (bars made from ticks)
    double ask = 0;          // last ask applied
    std::uint32_t time = 0;  // bar start, seconds since 1970 (no zone shift)
    double open = 0;
    double low = 0;
    double high = 0;
    double close = 0;
    double extra = 0;  // the history record's fifth value; 0 for bars made from ticks
};

// Bar boundaries of the periods a chart offers (minutes: 1, 5, 15, 30, 60, 240, 1440, 10080,
// 43200). Every other period never continues a bar.
namespace bars {

constexpr std::int64_t kSecondsPerDay = 86400;
// Day number (days since 1899-12-30) of 1970-01-01.
constexpr std::int64_t kUnixEpochDay = 25569;
// Weeks are counted in whole 7-day steps from this day number (2012-03-04, a Sunday).
constexpr std::int64_t kWeekOriginDay = 40972;
// A daily bar runs until this time of the next day.
constexpr std::uint32_t kDefaultDailyExtension = 6 * 3600;

// Start of the bar that a tick at tickTime opens.
std::uint32_t BarStart(std::uint32_t tickTime, int period);
// Whether a tick at tickTime belongs to the bar that starts at barTime.
bool ContinuesBar(std::uint32_t barTime, std::uint32_t tickTime, int period,
                  std::uint32_t dailyExtension = kDefaultDailyExtension);

}  // namespace bars

// The result of decoding one history answer.
struct THistoryAnswer {
    enum Status {
        Ignored,  // too short, or an answer to another request: nothing changes
        Loaded,   // Bars replace the chart's bars
        Refused,  // records came but none could be used: the chart keeps its bars
    };
    Status status = Ignored;
    std::vector<TChartData> Bars;  // sorted by time, ascending, one bar per time
    // What was wrong with the answer, for the log; empty for a clean answer.
    QString Fault;
};

class TChartDataContainer : public QObject {
    Q_OBJECT
public:
    static constexpr int kConnectAttempts = 4;
    // Largest history answer taken from the connection, before and after expansion.
    static constexpr qsizetype kMaxAnswerBytes = 148 + 44 * 400000;
    // Bars kept at most, one bound for both ways in: an answer keeps its newest kMaxBars, and
    // a tick that opens a bar beyond them drops the oldest one.
    static constexpr std::size_t kMaxBars = 20000;

    explicit TChartDataContainer(QObject* parent = nullptr);
    ~TChartDataContainer() override;

    // ---- Request and connection settings ----
    void SetRequest(const TChartRequestRecord& request);
    const TChartRequestRecord& Request() const { return request_; }
    void SetSymbol(const QString& symbol) { Symbol = symbol; }
    void SetPeriod(int minutes) { request_.Period = minutes; }
    int Period() const { return request_.Period; }

    QString Symbol;  // the trading symbol that the ticks of this chart carry
    QString Host;
    int Port = 0;
    bool UseProxy = false;
    int ProxyType = 0;  // TFirewallType of the proxy
    QString ProxyHost;
    int ProxyPort = 0;
    QString ProxyUser;
    QString ProxyPassword;
    // A daily bar runs until this many seconds after the midnight that ends its date.
    std::uint32_t DailyExtension = bars::kDefaultDailyExtension;
    // How long the answer to a written request is awaited. Without it in time the request is
    // asked again after RetryDelayMs, and after each further time-out twice as late, up to
    // MaxRetryDelayMs, until an answer comes or another request replaces it.
    int AnswerTimeoutMs = 20000;
    int RetryDelayMs = 2000;
    int MaxRetryDelayMs = 60000;

    // Sends the history request, connecting first when needed, and returns at once. A
    // connection is tried up to kConnectAttempts times, each attempt started when the one
    // before failed; the request is written once connected. True when the request went out
    // or waits for its connection; false when writing it on the open connection failed.
    // When no connection comes about, or the request cannot be written after connecting,
    // OnRequestFailed follows. A newer request replaces one that still waits for its
    // connection. A request asked again while a retry after a time-out is scheduled goes at
    // once (the retry is dropped).
    bool RequestHistory();
    // The answer to the last request did not come in time; it is asked again by itself.
    bool TimedOut() const { return timeOuts_ > 0 && loading_; }
    // Whether the answer to the last request is still awaited (also while it waits for its
    // connection).
    bool Loading() const { return loading_; }
    // The last request still waits for its connection.
    bool Connecting() const { return connectAttemptsLeft_ >= 0; }
    TIPClientBase& Client() { return *client_; }

    // ---- Bars ----
    int BarCount() const { return static_cast<int>(bars_.size()); }
    // Null outside 0 ... BarCount() - 1. Pointers are good until the bars change (a tick
    // may add a bar).
    const TChartData* Bar(int index) const;
    const TChartData* LastBar() const { return bars_.empty() ? nullptr : &bars_.back(); }
    void ClearBars() { bars_.clear(); }
    // Replaces the bars (kept in time order); fires nothing.
    void SetBars(std::vector<TChartData> bars);

    // Applies one tick: extends the last bar or appends a new one.
    void UpdateTick(const TTickRecord& tick);

    // Handles one history answer as the connection hands it over.
    void ReceiveAnswer(const char* data, int length);

    // Decodes a history answer for the request. Records older than cutoff (seconds since
    // 1970), with a price that is zero, negative or not finite, or whose low lies above its
    // open, close or high are skipped; records with the same time keep the later one. Of the
    // rest the newest `keep` bars are kept (never more than 2 * keep held while decoding).
    static THistoryAnswer DecodeHistory(const char* data, qsizetype length,
                                        const TChartRequestRecord& request, std::uint32_t cutoff,
                                        std::size_t keep = kMaxBars);
    // Five years before the current local date and time, as seconds since 1970 (local time
    // read without zone shift, like the bar times).
    static std::uint32_t FiveYearCutoff();
    // The history request message: code 100, then the record with bytes 96 to 103 zero.
    static QByteArray BuildRequestMessage(const TChartRequestRecord& request);

    // Replaces the clock of the five-year cut-off (seconds since 1970 of "now"); tests only.
    std::function<std::uint32_t()> CutoffClock;

Q_SIGNALS:
    // A history answer has replaced the bars.
    void OnDataLoaded(TChartDataContainer* sender);
    // The answer to the last request came but none of its records could be used.
    void OnDataRefused(TChartDataContainer* sender);
    // The last request was not sent: no connection came about in kConnectAttempts attempts,
    // or it could not be written once connected.
    void OnRequestFailed(TChartDataContainer* sender);
    // The answer to the last request did not come within AnswerTimeoutMs: the request is
    // asked again in retryInMs milliseconds (RequestHistory asks at once).
    void OnRequestTimedOut(TChartDataContainer* sender, int retryInMs);
    // The request is asked again after a time-out (its answer is awaited once more).
    void OnRequestRepeated(TChartDataContainer* sender);
    // A tick changed the last bar (isNew false) or added one (isNew true).
    void OnBarUpdate(TChartDataContainer* sender, const TTickRecord& tick, bool isNew,
                     const TChartData& bar);

private:
    // Points the client at the host and proxy and starts one connection attempt.
    void StartConnectAttempt();
    void ConnectAttemptEnded(bool connected);
    // Writes the request on the open connection.
    bool SendRequest();
    void AnswerTimedOut();
    void StopWaiting();

    TChartRequestRecord request_{};
    std::unique_ptr<TIPClientBase> client_;
    std::vector<TChartData> bars_;
    bool loading_ = false;
    // Attempts still allowed after the one under way while a request waits for its
    // connection; -1 when none waits.
    int connectAttemptsLeft_ = -1;
    int ignoredTicks_ = 0;
    QTimer* answerTimer_ = nullptr;  // the answer to the written request is awaited
    QTimer* retryTimer_ = nullptr;   // the request is asked again after a time-out
    int timeOuts_ = 0;               // time-outs in a row of the present request
};

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::TChartData)
Q_DECLARE_METATYPE(corvane::TTickRecord)
