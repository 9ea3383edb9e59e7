#pragma once
// The news fetcher: a worker thread that reads the RSS feed over HTTP at once when started
// and then at a fixed interval (about fifteen minutes), and hands the items of every feed
// that could be read to the window thread through ItemsReady.
//
// Each fetch is bounded: it is given up after TimeoutMs, and a feed larger than
// TRSSLimits::kMaxFeedBytes is cut off. A feed that fails in any way (network error, HTTP
// error, time-out, too large, not well-formed, not RSS) is logged and reported through
// FetchFailed; ItemsReady is not emitted, so the news list keeps what it shows.

#include <QList>
#include <QObject>
#include <QString>
#include <QThread>
#include <QUrl>

#include "net/ProxySettings.h"
#include "net/RSSFeed.h"

namespace corvane {

class TNewsWorker;

class TMarketGetThread : public QObject {
    Q_OBJECT
public:
    static constexpr int kDefaultTimeoutMs = 15000;
    // The first fetch at once, the next ones 901 seconds apart.
    static constexpr int kDefaultIntervalMs = 901 * 1000;

    explicit TMarketGetThread(QObject* parent = nullptr);
    // Interrupts a fetch in progress and waits for the thread to end.
    ~TMarketGetThread() override;

    // Settings; they take effect with the next fetch. Only http and https addresses are read.
    void SetFeedAddress(const QUrl& address);
    QUrl FeedAddress() const { return address_; }
    // The proxy of the fetches: the one every connection of the program uses (none, HTTP,
    // SOCKS 4 or SOCKS 5, with user and password).
    void SetProxy(const TProxySettings& proxy);
    const TProxySettings& Proxy() const { return proxy_; }
    int TimeoutMs = kDefaultTimeoutMs;
    int IntervalMs = kDefaultIntervalMs;

    // Starts the thread (once): a fetch at once, then one every IntervalMs.
    void Start();
    bool Started() const { return thread_.isRunning(); }
    // Asks for a fetch now (after Start).
    void FetchNow();
    // Interrupts a fetch in progress, if any.
    void Interrupt();

Q_SIGNALS:
    // Emitted from the worker thread; connect with a context object on the window thread.
    void ItemsReady(const QList<corvane::TRSSItem>& items);
    void FetchFailed(const QString& reason);

private:
    QThread thread_;
    TNewsWorker* worker_ = nullptr;  // lives on thread_; deleted there
    QUrl address_;
    TProxySettings proxy_;
};

// A URL that the fetcher accepts: http or https with a host.
bool IsWebAddress(const QUrl& url);

}  // namespace corvane
