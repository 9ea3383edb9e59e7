/*
 * Starts and stops the simulator: Start opens the store, loads the dealing engine, builds the
 * price feed (optionally driven by a recorded replay), wires settlement and the engine's push
 * callbacks, then opens the listeners and timers, undoing everything through Stop on any failure.
 * Ticks flow from the tick timer or the replay timer through feed_ into engine_->ApplyTick and
 * then out to every quote client, in frames of at most kTicksPerMessage ticks. Quote clients live
 * in quoteClients_ and leave it through their close handler. Stop resets every member it touches,
 * so it can run again, and Start calls it first.
 */
#include "server/SimServer.h"

#include <QDateTime>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

#include "core/Log.h"
#include "protocol/QuoteStream.h"
#include "protocol/TradingProtocol.h"
#include "server/SimConnection.h"

namespace corvane {

namespace {

// Ticks per quote frame: a batch of 2500 ticks goes out as frames of 1000, 1000 and 500.
constexpr int kTicksPerMessage = 1000;
// Cap on the ticks made in one tick-timer call and on the replay ticks taken per call, so a long
// stall between timer calls never turns into an unbounded burst.
constexpr int kMaxTicksPerBatch = 200000;

}  // namespace

TSimServer::TSimServer(QObject* parent) : QObject(parent) {}

TSimServer::~TSimServer() {
    Stop();
}

bool TSimServer::Listen(std::unique_ptr<QTcpServer>& server, int port, const char* name,
                        QString& error) {
    // A negative port leaves the listener off: server stays null, PortOf reports -1 and Start
    // connects nothing for it.
    if (port < 0) return true;
    server = std::make_unique<QTcpServer>();
    // Port 0 lets the system choose; the chosen port is read back later through serverPort.
    if (!server->listen(QHostAddress(options_.Host), static_cast<quint16>(port))) {
        error = QStringLiteral("cannot listen for %1 on %2:%3: %4")
                    .arg(QLatin1String(name), options_.Host)
                    .arg(port)
                    .arg(server->errorString());
        // The failed server is dropped so that PortOf reports -1 for it.
        server.reset();
        return false;
    }
    return true;
}

bool TSimServer::Start(const TSimOptions& options, QString& error) {
    // Stop first, so a second Start begins from nothing instead of from the previous run's state.
    Stop();
    options_ = options;
    // Host must be a literal address; QHostAddress does not resolve names, so a host name is
    // refused here.
    if (QHostAddress(options_.Host).isNull()) {
        error = QStringLiteral("not an address: %1").arg(options_.Host);
        return false;
    }
    store_ = std::make_unique<TSimStore>();
    // The store opens before the engine because the engine is built on a reference to it.
    if (!store_->Open(options_.Database, options_.Seed, error)) return false;
    engine_ = std::make_unique<TDealingEngine>(*store_);
    if (!engine_->Load(error)) return false;
    // Read before feed_->Start, since WallNow adds zoneHours_ to the system clock.
    zoneHours_ = engine_->SysParams().GetParamInt(u"ServerTimeZone", 0);

    feed_ = std::make_unique<TPriceFeed>(options_.RandomSeed, options_.HistoryDays);
    // The products loaded here only yield their setups; the feed is built from the engine's own
    // product list, and a product missing from setups gets a default setup through operator[].
    std::map<QString, TSimProductSetup> setups;
    {
        TProducts products;
        store_->LoadProducts(products, setups);
    }
    TProducts& products = engine_->Products();
    for (int i = 0; i < products.Count(); ++i)
        feed_->AddProduct(*products[i], setups[products[i]->Symbol.toUpper()]);
    // The feed starts before the replay because the replay's symbol lookup asks feed_->LastTick
    // for a price.
    feed_->Start(WallNow());
    if (!options_.ReplayFiles.isEmpty() && !StartReplay(error)) {
        Stop();
        return false;
    }
    // Products of kind 3 take their reference products' prices: two passes settle them.
    for (int pass = 0; pass < 2; ++pass)
        for (const TTickRecord& t : feed_->LastTicks()) engine_->ApplyTick(t);

    // Settlement needs the engine with prices already applied; OnPricesMoved is set only after
    // settlement_ exists, since the lambda dereferences it.
    settlement_ = std::make_unique<TSettlement>(*engine_);
    settlement_->RolloverMinute = options_.RolloverMinute;
    settlement_->Arm(WallNow());
    engine_->OnPricesMoved = [this] { settlement_->CheckMargins(); };
    // Account state and messages; the answers to orders go to their senders (ReplyTo).
    engine_->OnPush = [this](const QString& custId, std::uint16_t code, const QByteArray& payload) {
        // An empty customer id means a message for every session.
        if (custId.isEmpty())
            Broadcast(code, payload);
        else
            PushTo(custId, code, payload);
    };

    // The chain stops at the first listener that fails, leaving its message in error; Stop then
    // closes any listener already opened.
    if (!Listen(trade_, options_.TradePort, "trading", error) ||
        !Listen(quote_, options_.QuotePort, "quotes", error) ||
        !Listen(chart_, options_.ChartPort, "chart data", error) ||
        !Listen(news_, options_.NewsPort, "news", error) ||
        !Listen(control_, options_.ControlPort, "control", error)) {
        Stop();
        return false;
    }
    if (trade_)
        connect(trade_.get(), &QTcpServer::newConnection, this, &TSimServer::OnTradeConnection);
    if (quote_)
        connect(quote_.get(), &QTcpServer::newConnection, this, &TSimServer::OnQuoteConnection);
    if (chart_)
        connect(chart_.get(), &QTcpServer::newConnection, this, &TSimServer::OnChartConnection);
    if (news_)
        connect(news_.get(), &QTcpServer::newConnection, this, &TSimServer::OnNewsConnection);
    if (control_) {
        // The token file is written only when the control listener is on; without the file no
        // operator could log in, so the start fails.
        if (!WriteControlToken(error)) {
            Stop();
            return false;
        }
        connect(control_.get(), &QTcpServer::newConnection, this, &TSimServer::OnControlConnection);
    }

    // The timer must exist before SetTickRate, which otherwise only stores the rate and returns.
    tickTimer_ = new QTimer(this);
    tickTimer_->setTimerType(Qt::PreciseTimer);
    connect(tickTimer_, &QTimer::timeout, this, &TSimServer::OnTickTimer);
    SetTickRate(options_.TickRate);
    // Started here so the first timer call measures the time since the start.
    tickClock_.start();
    clockTimer_ = new QTimer(this);
    connect(clockTimer_, &QTimer::timeout, this, [this] { settlement_->OnClock(WallNow()); });
    // Once a second settlement sees the server clock, which is how the overnight rollover is met.
    clockTimer_->start(1000);
    if (replay_) {
        replayTimer_ = new QTimer(this);
        replayTimer_->setTimerType(Qt::PreciseTimer);
        connect(replayTimer_, &QTimer::timeout, this, &TSimServer::OnReplayTimer);
        // The replay is polled every 10 ms; the replay clock, not the timer, decides which ticks
        // are due.
        replayTimer_->start(10);
    }
    WriteLogFmt("corvane-sim: started (trading %d, quotes %d, chart %d, news %d, control %d)",
                TradePort(), QuotePort(), ChartPort(), NewsPort(), ControlPort());
    return true;
}

// Timers go first so no slot runs on half-torn state; connections close before the engine goes;
// the engine's callbacks are cleared before settlement_ is reset because OnPricesMoved
// dereferences it; the store goes last because the engine holds a reference to it.
void TSimServer::Stop() {
    if (tickTimer_) {
        tickTimer_->stop();
        delete tickTimer_;
        tickTimer_ = nullptr;
    }
    delete replayTimer_;
    replayTimer_ = nullptr;
    delete clockTimer_;
    clockTimer_ = nullptr;
    CloseAll();
    trade_.reset();
    quote_.reset();
    chart_.reset();
    news_.reset();
    control_.reset();
    RemoveControlToken();
    if (engine_) {
        engine_->OnPush = nullptr;
        engine_->OnPricesMoved = nullptr;
    }
    settlement_.reset();
    replay_.reset();
    engine_.reset();
    feed_.reset();
    store_.reset();
}

void TSimServer::CloseAll() {
    // Gathers the quote clients, the trading sessions and any other connection child (chart, news,
    // control) once each, without walking a map while connections close.
    std::vector<TSimConnection*> all;
    for (auto& [c, s] : sessions_) all.push_back(c);
    for (auto& [c, q] : quoteClients_) all.push_back(c);
    for (QObject* child : children())
        if (auto* c = qobject_cast<TSimConnection*>(child);
            c && std::find(all.begin(), all.end(), c) == all.end())
            all.push_back(c);
    for (TSimConnection* c : all) {
        // Handlers are cleared before Abort so no close handler erases from the maps or runs on a
        // server being stopped; the maps are emptied afterwards in one step.
        c->OnClosed = nullptr;
        c->OnMessage = nullptr;
        c->Abort();
    }
    sessions_.clear();
    quoteClients_.clear();
}

static int PortOf(const std::unique_ptr<QTcpServer>& s) {
    return s ? s->serverPort() : -1;
}
int TSimServer::TradePort() const {
    return PortOf(trade_);
}
int TSimServer::QuotePort() const {
    return PortOf(quote_);
}
int TSimServer::ChartPort() const {
    return PortOf(chart_);
}
int TSimServer::NewsPort() const {
    return PortOf(news_);
}
int TSimServer::ControlPort() const {
    return PortOf(control_);
}

// Not UTC: the server's wall clock in its own zone, written as seconds since 1970; with zoneHours_
// 8 it is 28800 seconds ahead of the system's epoch seconds.
std::int64_t TSimServer::WallNow() const {
    return QDateTime::currentSecsSinceEpoch() + static_cast<std::int64_t>(zoneHours_) * 3600;
}

void TSimServer::SetTickRate(double ticksPerSecond) {
    // Negative rates become 0 (ticking stops); rates above kMaxTickRate are capped.
    tickRate_ = std::clamp(ticksPerSecond, 0.0, TSimOptions::kMaxTickRate);
    if (!tickTimer_) return;
    // Debt and clock restart so time spent at the old rate is not charged at the new one.
    tickDebt_ = 0;
    tickClock_.restart();
    if (tickRate_ <= 0) {
        tickTimer_->stop();
        return;
    }
    // Slow rates tick one by one; fast ones in batches every 10 ms.
    const int interval = std::clamp(static_cast<int>(1000.0 / tickRate_), 10, 200);
    tickTimer_->start(interval);
}

// Ticks are owed in proportion to the time really elapsed, and the fraction carries over: at 5
// ticks/s a call after 0.203 s owes 1.015, makes 1 tick and keeps 0.015, so timer jitter does not
// change the average rate.
void TSimServer::OnTickTimer() {
    const double seconds = tickClock_.nsecsElapsed() / 1e9;
    tickClock_.restart();
    tickDebt_ = std::min(tickDebt_ + seconds * tickRate_, static_cast<double>(kMaxTicksPerBatch));
    const int count = static_cast<int>(tickDebt_);
    if (count <= 0) return;
    tickDebt_ -= count;
    std::vector<TTickRecord> ticks;
    ticks.reserve(static_cast<std::size_t>(count));
    feed_->MakeTicks(count, WallNow(), tickRate_, ticks);
    // Counts the ticks the feed actually made, which need not equal count.
    ticksMade_ += ticks.size();
    for (const TTickRecord& t : ticks) engine_->ApplyTick(t);
    SendTicks(ticks);
}

bool TSimServer::StartReplay(QString& error) {
    replay_ = std::make_unique<TTickReplay>();
    // A symbol of the file is served when it names a product with a price.
    auto lookup = [this](const QString& symbol) -> QString {
        const TProductItem* product = engine_->Products().ItemBySymbol(symbol);
        TTickRecord tick;
        if (!product || !feed_->LastTick(product->Symbol, tick)) return {};
        return product->Symbol;
    };
    if (!replay_->Load(options_.ReplayFiles, lookup, error)) return false;
    const TReplayCounts& c = replay_->Counts();
    WriteLogFmt("corvane-sim: replay of %d file(s): %llu ticks; %s",
                static_cast<int>(options_.ReplayFiles.size()),
                static_cast<unsigned long long>(c.Ticks), qPrintable(replay_->CountsText()));
    if (replay_->Ticks().empty()) {
        error =
            QStringLiteral(
                "the replay files hold no tick of a product this simulator trades (%1 lines: %2 "
                "malformed, %3 of unknown symbols; see the log)")
                .arg(c.Lines)
                .arg(c.Malformed)
                .arg(c.Unknown);
        return false;
    }
    // Recorded times are in milliseconds; without --from the replay starts at its first tick.
    std::int64_t from = replay_->Ticks().front().Ms;
    if (!options_.ReplayFrom.isEmpty() && !replay_->ParseMoment(options_.ReplayFrom, from)) {
        error = QStringLiteral("bad --from time \"%1\"").arg(options_.ReplayFrom);
        return false;
    }
    replayClock_.start();
    // The replay's zero point is the replay clock's elapsed time at this moment.
    replay_->Start(from, options_.ReplaySpeed, replayClock_.elapsed());
    // The ticks before the start make the chart history, moved so that it ends now: the
    // charts go on from it without a gap.
    const std::int64_t now = WallNow();
    // Shift in seconds from recording time to server time: with from at 5,000,000 ms and now 9000
    // s the shift is 4000, so a tick recorded at 4000 s is charted at 8000 s.
    const std::int64_t shift = now - from / 1000;
    std::vector<std::vector<TChartBarRecord>> bars = replay_->MinuteBars(shift);
    const std::vector<std::int64_t> opening = replay_->OpeningTicks();
    for (std::size_t i = 0; i < replay_->Symbols().size(); ++i) {
        const QString& symbol = replay_->Symbols()[i];
        feed_->SetRecordedHistory(symbol, std::move(bars[i]));
        // A negative opening index means the symbol has no tick before the start, so it keeps the
        // feed's own price.
        if (opening[i] < 0) continue;
        const TReplayTick& t = replay_->Ticks()[static_cast<std::size_t>(opening[i])];
        TTickRecord tick;
        feed_->SetQuote(symbol, t.Bid, t.Ask, now, false, tick);
    }
    return true;
}

void TSimServer::OnReplayTimer() {
    std::vector<TReplayTick> due;
    // Takes the ticks whose time has come on the replay clock, at most kMaxTicksPerBatch per call.
    replay_->TakeDue(replayClock_.elapsed(), kMaxTicksPerBatch, due);
    if (due.empty()) return;
    const std::int64_t now = WallNow();
    std::vector<TTickRecord> ticks;
    ticks.reserve(due.size());
    for (const TReplayTick& d : due) {
        TTickRecord tick;
        // Only the quotes that SetQuote reports back as ticks are applied and sent.
        if (feed_->SetQuote(replay_->Symbols()[static_cast<std::size_t>(d.Symbol)], d.Bid, d.Ask,
                            now, true, tick))
            ticks.push_back(tick);
    }
    ticksMade_ += ticks.size();
    for (const TTickRecord& t : ticks) engine_->ApplyTick(t);
    SendTicks(ticks);
}

void TSimServer::SendTicks(const std::vector<TTickRecord>& ticks, TSimConnection* only) {
    // With only set, the frames go to that one connection, even when no other quote client exists.
    if (ticks.empty() || (quoteClients_.empty() && !only)) return;
    for (std::size_t first = 0; first < ticks.size(); first += kTicksPerMessage) {
        const std::size_t n = std::min<std::size_t>(kTicksPerMessage, ticks.size() - first);
        const QByteArray frame = TSimConnection::BuildFrame(QuoteMessage(&ticks[first], n));
        if (only) {
            only->SendFrame(frame);
            continue;
        }
        // Snapshot of the clients taken per frame, since a send may close a client and erase it
        // from quoteClients_.
        const auto targets = Targets(quoteClients_, [](bool) { return true; });
        for (const QPointer<TSimConnection>& client : targets)
            if (LiveQuoteClient(client)) client->SendFrame(frame, true);
    }
}

bool TSimServer::LiveQuoteClient(const QPointer<TSimConnection>& c) const {
    // The QPointer catches a deleted connection; the map lookup catches one closed but not yet
    // deleted.
    return c && quoteClients_.count(c.data()) > 0;
}

void TSimServer::OnQuoteConnection() {
    // Drains every pending connection, since one newConnection signal may stand for several.
    while (QTcpSocket* socket = quote_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("quotes"), this);
        quoteClients_[c] = true;
        c->OnClosed = [this](TSimConnection* closed) { quoteClients_.erase(closed); };
        // Quote clients only send keep-alives; anything else is ignored.
        c->OnMessage = [](TSimConnection*, const QByteArray&) {};
        // A new client gets the feed's last ticks at once, instead of waiting for the next price
        // move.
        SendTicks(feed_->LastTicks(), c);
    }
}

}  // namespace corvane
