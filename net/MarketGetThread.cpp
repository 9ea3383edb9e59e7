/*
 * Fetches an RSS news feed periodically on a thread of its own. TMarketGetThread stays on the
 * caller's thread and hands settings and commands to a TNewsWorker that was moved to the fetch
 * thread, passing copies of the values through queued calls once that thread runs. The worker owns
 * the network manager, an interval timer and at most one reply at a time. Each fetch buffers the
 * body up to a size cap under an overall deadline, then ends in the owner's ItemsReady with parsed
 * items or in FetchFailed with a reason. A SOCKS 4 proxy is reached through a local relay that
 * presents itself as SOCKS 5.
 */
#include "net/MarketGetThread.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "core/Log.h"
#include "net/IPClientBase.h"
#include "net/Socks4Relay.h"

namespace corvane {

// Accepts only a valid http or https URL with a host; the scheme is compared in lower case.
bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Lives on the fetch thread: the network manager, the interval timer and the reply in
// progress are created and destroyed there.
class TNewsWorker : public QObject {
    Q_OBJECT
public:
    // No parent, because the worker is moved to another thread; the owner deletes it explicitly.
    explicit TNewsWorker(TMarketGetThread* owner) : owner_(owner) {}
    ~TNewsWorker() override {
        // The program is ending: a fetch in progress is dropped without a report.
        if (reply_) {
            // Disconnected first so that the abort does not run Finished.
            reply_->disconnect(this);
            reply_->abort();
            delete reply_;
        }
    }

    // Runs on the fetch thread, so the manager and the timer belong to it; the first fetch starts
    // at once, then one follows every intervalMs.
    void Begin(int intervalMs) {
        manager_ = new QNetworkAccessManager(this);
        manager_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
        interval_ = new QTimer(this);
        interval_->setInterval(intervalMs);
        connect(interval_, &QTimer::timeout, this, &TNewsWorker::Fetch);
        interval_->start();
        Fetch();
    }

    void Configure(const QUrl& address, int timeoutMs, const TProxySettings& proxy) {
        address_ = address;
        timeoutMs_ = timeoutMs;
        proxy_ = proxy;
    }

    void Fetch() {
        if (reply_ || !manager_) return;  // one fetch at a time
        // An empty address means no feed is set: nothing is fetched or reported.
        if (address_.isEmpty()) return;
        if (!IsWebAddress(address_)) {
            // The address is cut to 200 characters for the report.
            Fail(QStringLiteral("not a web address: %1").arg(address_.toString().left(200)));
            return;
        }
        if (!UseProxy()) return;
        QNetworkRequest request(address_);
        request.setTransferTimeout(timeoutMs_);
        request.setMaximumRedirectsAllowed(3);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane"));
        buffer_.clear();
        reply_ = manager_->get(request);
        // Bounds what the reply holds internally until Read drains it.
        reply_->setReadBufferSize(64 * 1024);
        // The whole fetch, not only the pauses between packets, is bounded.
        auto* deadline = new QTimer(reply_);
        deadline->setSingleShot(true);
        connect(deadline, &QTimer::timeout, this, [this] { Stop(QStringLiteral("time-out")); });
        deadline->start(timeoutMs_);
        connect(reply_, &QNetworkReply::readyRead, this, &TNewsWorker::Read);
        connect(reply_, &QNetworkReply::finished, this, &TNewsWorker::Finished);
    }

    void Abort() { Stop(QStringLiteral("interrupted")); }

private:
    // Points the network manager at the configured proxy; false (after reporting) when the
    // proxy cannot be used.
    bool UseProxy() {
        const auto port = static_cast<quint16>(proxy_.Port);
        // Only the low byte of the type counts, as with TIPClientBase.
        switch (proxy_.Type & 0xFF) {
            case kFirewallHttp:
                manager_->setProxy(QNetworkProxy(QNetworkProxy::HttpProxy, proxy_.Host, port,
                                                 proxy_.User, proxy_.Password));
                return true;
            case kFirewallSocks5:
                manager_->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy, proxy_.Host, port,
                                                 proxy_.User, proxy_.Password));
                return true;
            case kFirewallSocks4:
                // The network manager speaks SOCKS 5 only: a relay of ours turns its
                // requests into SOCKS 4 ones.
                if (!relay_ || !relay_->Serves(proxy_.Host, port, proxy_.User)) {
                    delete relay_;
                    relay_ = new TSocks4Relay(proxy_.Host, port, proxy_.User, timeoutMs_, this);
                    if (!relay_->Listen()) {
                        delete relay_;
                        relay_ = nullptr;
                        Fail(QStringLiteral("no local port for the SOCKS 4 proxy"));
                        return false;
                    }
                }
                // The manager then connects to the relay on the loopback address with the relay's
                // own credentials.
                manager_->setProxy(QNetworkProxy(QNetworkProxy::Socks5Proxy,
                                                 QStringLiteral("127.0.0.1"), relay_->Port(),
                                                 relay_->User(), relay_->Password()));
                return true;
            default:
                // Set explicitly, so a proxy from an earlier setting is cleared.
                manager_->setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
                return true;
        }
    }

    void Read() {
        if (!reply_) return;
        // A Content-Length above the cap stops the fetch before any body is kept; a missing header
        // reads as 0 and passes.
        const qint64 declared = reply_->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (declared > TRSSLimits::kMaxFeedBytes) {
            Stop(QStringLiteral("feed too large (%1 bytes announced)").arg(declared));
            return;
        }
        buffer_ += reply_->readAll();
        // Checked after appending as well, since the declared length may be absent or wrong.
        if (buffer_.size() > TRSSLimits::kMaxFeedBytes)
            Stop(QStringLiteral("feed too large (more than %1 bytes)")
                     .arg(TRSSLimits::kMaxFeedBytes));
    }

    void Finished() {
        if (!reply_) return;
        // Takes bytes that arrived with the finish; Read may stop the fetch, which clears reply_.
        Read();
        if (!reply_) return;  // stopped while reading
        QNetworkReply* reply = reply_;
        // Cleared so the next Fetch is not blocked; deleteLater keeps the reply readable below.
        reply_ = nullptr;
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError) {
            Fail(reply->errorString());
            return;
        }
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Any other status fails, including 0 when the reply carries none.
        if (status != 200) {
            Fail(QStringLiteral("HTTP status %1").arg(status));
            return;
        }
        QList<TRSSItem> items;
        QString error;
        // The exchange empties buffer_, so the document's memory is not held until the next fetch.
        const QByteArray document = std::exchange(buffer_, QByteArray());
        if (!ParseRSSFeed(document, items, error)) {
            Fail(error);
            return;
        }
        // The owner's signals are emitted from the fetch thread; receivers on other threads get
        // them queued.
        Q_EMIT owner_->ItemsReady(items);
    }

    // Ends the fetch in progress as failed.
    void Stop(const QString& reason) {
        // Nothing in progress: no failure is reported, so Abort without a fetch says nothing.
        if (!reply_) return;
        QNetworkReply* reply = reply_;
        reply_ = nullptr;
        // Disconnected before the abort so the reply's finished does not reach Finished.
        reply->disconnect(this);
        reply->abort();
        reply->deleteLater();
        buffer_.clear();
        Fail(reason);
    }

    void Fail(const QString& reason) {
        WriteLog(QStringLiteral("News feed %1 not read: %2")
                     .arg(address_.toString(QUrl::RemoveUserInfo).left(200), reason));
        Q_EMIT owner_->FetchFailed(reason);
    }

    TMarketGetThread* owner_;
    QNetworkAccessManager* manager_ = nullptr;
    QTimer* interval_ = nullptr;
    QNetworkReply* reply_ = nullptr;
    QByteArray buffer_;
    QUrl address_;
    int timeoutMs_ = TMarketGetThread::kDefaultTimeoutMs;
    TProxySettings proxy_;
    TSocks4Relay* relay_ = nullptr;  // for a SOCKS 4 proxy; a child of this worker
};

TMarketGetThread::TMarketGetThread(QObject* parent) : QObject(parent) {
    // Registered so that QList<TRSSItem> can travel through queued connections between threads.
    qRegisterMetaType<TRSSItem>();
    qRegisterMetaType<QList<TRSSItem>>();
    thread_.setObjectName(QStringLiteral("TMarketGetThread"));
    worker_ = new TNewsWorker(this);
    // From here on the worker belongs to thread_; once that thread runs, its methods are called
    // there through invokeMethod.
    worker_->moveToThread(&thread_);
}

TMarketGetThread::~TMarketGetThread() {
    if (thread_.isRunning()) {
        // The worker and its network objects end on their own thread.
        TNewsWorker* worker = worker_;
        // Blocks until the worker, with its manager, reply and relay, is deleted on its own
        // thread, and only then stops the thread.
        QMetaObject::invokeMethod(
            worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
        thread_.quit();
        thread_.wait();
    } else {
        // With no fetch thread running, the worker is deleted on this thread.
        delete worker_;
    }
    worker_ = nullptr;
}

void TMarketGetThread::SetFeedAddress(const QUrl& address) {
    address_ = address;
    if (thread_.isRunning()) {
        // The setting applies from the next fetch; a fetch in progress keeps the address it
        // started with.
        const int timeout = TimeoutMs;
        // Values are captured by copy, so the worker never reads the owner's fields.
        QMetaObject::invokeMethod(worker_, [w = worker_, address, timeout, proxy = proxy_] {
            w->Configure(address, timeout, proxy);
        });
    }
}

void TMarketGetThread::SetProxy(const TProxySettings& proxy) {
    proxy_ = proxy;
    if (thread_.isRunning()) {
        const int timeout = TimeoutMs;
        QMetaObject::invokeMethod(worker_, [w = worker_, address = address_, timeout, proxy] {
            w->Configure(address, timeout, proxy);
        });
    }
}

void TMarketGetThread::Start() {
    if (thread_.isRunning()) return;
    // A direct call works here only because the thread is not yet running.
    worker_->Configure(address_, TimeoutMs, proxy_);
    thread_.start();
    const int interval = IntervalMs;
    // Begin is queued, so it runs on the fetch thread once its event loop starts.
    QMetaObject::invokeMethod(worker_, [w = worker_, interval] { w->Begin(interval); });
}

void TMarketGetThread::FetchNow() {
    if (!thread_.isRunning()) return;
    const QUrl address = address_;
    const int timeout = TimeoutMs;
    QMetaObject::invokeMethod(worker_, [w = worker_, address, timeout, proxy = proxy_] {
        w->Configure(address, timeout, proxy);
        // Fetch does nothing while another fetch is still in progress.
        w->Fetch();
    });
}

void TMarketGetThread::Interrupt() {
    // FetchFailed with "interrupted" follows only when a fetch is under way.
    if (thread_.isRunning()) QMetaObject::invokeMethod(worker_, [w = worker_] { w->Abort(); });
}

}  // namespace corvane

#include "MarketGetThread.moc"
