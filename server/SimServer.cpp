#include "server/SimServer.h"

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QPointer>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTime>
#include <QTimer>
#include <QXmlStreamWriter>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "chart/ChartRecords.h"
#include "core/Gbk.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/PriceMath.h"
#include "net/IPClientTrading.h"
#include "server/SimConnection.h"

namespace corvane {

namespace {

constexpr int kHeaderLength = 6;  // slot handle + code
constexpr quint16 kQuoteCode = 401;
constexpr int kTicksPerMessage = 1000;
constexpr int kMaxTicksPerBatch = 200000;
constexpr int kPasswordRecordLength = 41;
constexpr int kHttpRequestLimit = 8192;
// The longest line a control command can be (with its line end); a longer one ends the
// connection. Before the token only the token's length is needed.
constexpr int kControlLineLimit = 4096;
constexpr int kControlTokenLineLimit = 256;
constexpr double kMaxTickRate = 1e6;

QString TextPayload(const QByteArray& payload) {
    QString text = FromGbk(payload.left(256));
    TrimAtZero(text);
    return text.trimmed();
}

QByteArray MessageId(int id) {
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(id, out.data());
    return out;
}

template <class Record>
bool DecodeRecord(const QByteArray& payload, Record& record) {
    qsizetype used = 0;
    return !payload.isEmpty() && TSerializer::ReadObject(record, payload.constData(),
                                                         payload.size(), payload.size(), used);
}

QByteArray CollectionBytes(const TCollectionEx& collection) {
    return collection.ToBytes();
}

// Compares two texts of the same length in a time that does not depend on where they differ.
bool SameSecret(const QByteArray& a, const QByteArray& b) {
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The zero-terminated text of a fixed area.
QString FixedText(const char* data, int size) {
    const void* zero = std::memchr(data, 0, static_cast<std::size_t>(size));
    return QString::fromLatin1(data, zero ? static_cast<const char*>(zero) - data : size);
}

}  // namespace

// ---- Options ----

QString SimUsage() {
    return QStringLiteral(
        "usage: corvane-sim [options]\n"
        "  --host ADDRESS        listen address (default 127.0.0.1)\n"
        "  --trade-port N        trading channel (default 4791)\n"
        "  --quote-port N        quote stream (default 4792)\n"
        "  --chart-port N        chart data (default 4793)\n"
        "  --news-port N         RSS news over HTTP (default 4794, -1 off)\n"
        "  --control-port N      operator commands (default 4795, -1 off)\n"
        "  --db FILE             database (default corvane-sim.db beside the program)\n"
        "  --seed FILE           seed for a new database (default sim-seed.ini beside it)\n"
        "  --tick-rate N         ticks per second for all products (default 5)\n"
        "  --random-seed N       seed of the price walk (default 20240601)\n"
        "  --history-days N      days of generated chart history (default 1098)\n"
        "  --max-bars N          bars per chart answer (default 2000)\n"
        "  --control-token FILE  where the control port's token is kept (default: the\n"
        "                        database's name with .control-token added)\n"
        "  --replay FILE...      serve the ticks of recorded CSV files (time,symbol,bid,ask)\n"
        "                        instead of the random walk; other products keep walking\n"
        "  --speed N             replay speed (default 1, at most 1000)\n"
        "  --from TIME           start the replay there (yyyy-MM-dd hh:mm[:ss], hh:mm[:ss] on\n"
        "                        the first day, or seconds since 1970); earlier ticks make\n"
        "                        the chart history\n"
        "  --rollover HH:MM|off  time of the overnight interest on the server's clock\n"
        "                        (default 17:00)\n"
        "Port 0 takes any free port. Operator commands come on standard input and on the\n"
        "control port; type \"help\" for the list. A control connection sends the token\n"
        "first: it is made anew at every start and kept in a file that only the simulator's\n"
        "user may read (removed when the simulator stops). A connection that has not sent\n"
        "it within a few seconds, or sends a longer line than a command, is closed.\n");
}

bool ParseSimOptions(const QStringList& arguments, TSimOptions& o, QString& message) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == u"-h" || a == u"--help") {
            message = SimUsage();
            return false;
        }
        if (i + 1 >= arguments.size() || (a == u"--replay" && arguments[i + 1].startsWith(u"--"))) {
            message = QStringLiteral("option %1 needs a value\n").arg(a) + SimUsage();
            return false;
        }
        if (a == u"--replay") {
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u"--"))
                o.ReplayFiles << arguments[++i];
            continue;
        }
        const QString v = arguments[++i];
        bool ok = true;
        auto port = [&](int& target) {
            const int n = v.toInt(&ok);
            ok = ok && n >= -1 && n <= 65535;
            if (ok) target = n;
        };
        if (a == u"--host")
            o.Host = v;
        else if (a == u"--trade-port")
            port(o.TradePort);
        else if (a == u"--quote-port")
            port(o.QuotePort);
        else if (a == u"--chart-port")
            port(o.ChartPort);
        else if (a == u"--news-port")
            port(o.NewsPort);
        else if (a == u"--control-port")
            port(o.ControlPort);
        else if (a == u"--db")
            o.Database = v;
        else if (a == u"--control-token")
            o.ControlTokenFile = v;
        else if (a == u"--seed")
            o.Seed = v;
        else if (a == u"--tick-rate") {
            o.TickRate = v.toDouble(&ok);
            ok = ok && o.TickRate >= 0 && o.TickRate <= kMaxTickRate;
        } else if (a == u"--random-seed")
            o.RandomSeed = v.toULongLong(&ok);
        else if (a == u"--history-days") {
            o.HistoryDays = v.toInt(&ok);
            ok = ok && o.HistoryDays >= 1 && o.HistoryDays <= 20 * 366;
        } else if (a == u"--speed") {
            o.ReplaySpeed = v.toDouble(&ok);
            ok = ok && o.ReplaySpeed > 0 && o.ReplaySpeed <= TTickReplay::kMaxSpeed;
        } else if (a == u"--from") {
            o.ReplayFrom = v;
        } else if (a == u"--rollover") {
            if (v == u"off") {
                o.RolloverMinute = -1;
            } else {
                const QTime t = QTime::fromString(v, QStringLiteral("H:mm"));
                ok = t.isValid();
                if (ok) o.RolloverMinute = t.hour() * 60 + t.minute();
            }
        } else if (a == u"--max-bars") {
            o.MaxBars = v.toInt(&ok);
            ok = ok && o.MaxBars >= 1 && o.MaxBars <= 100000;
        } else {
            message = QStringLiteral("unknown option %1\n").arg(a) + SimUsage();
            return false;
        }
        if (!ok) {
            message = QStringLiteral("bad value \"%1\" for %2\n").arg(v, a);
            return false;
        }
    }
    return true;
}

// ---- Server ----

TSimServer::TSimServer(QObject* parent) : QObject(parent) {}

TSimServer::~TSimServer() {
    Stop();
}

bool TSimServer::Listen(std::unique_ptr<QTcpServer>& server, int port, const char* name,
                        QString& error) {
    if (port < 0) return true;
    server = std::make_unique<QTcpServer>();
    if (!server->listen(QHostAddress(options_.Host), static_cast<quint16>(port))) {
        error = QStringLiteral("cannot listen for %1 on %2:%3: %4")
                    .arg(QLatin1String(name), options_.Host)
                    .arg(port)
                    .arg(server->errorString());
        server.reset();
        return false;
    }
    return true;
}

bool TSimServer::Start(const TSimOptions& options, QString& error) {
    Stop();
    options_ = options;
    if (QHostAddress(options_.Host).isNull()) {
        error = QStringLiteral("not an address: %1").arg(options_.Host);
        return false;
    }
    store_ = std::make_unique<TSimStore>();
    if (!store_->Open(options_.Database, options_.Seed, error)) return false;
    engine_ = std::make_unique<TDealingEngine>(*store_);
    if (!engine_->Load(error)) return false;
    zoneHours_ = engine_->SysParams().GetParamInt(u"ServerTimeZone", 0);

    feed_ = std::make_unique<TPriceFeed>(options_.RandomSeed, options_.HistoryDays);
    std::map<QString, TSimProductSetup> setups;
    {
        TProducts products;
        store_->LoadProducts(products, setups);
    }
    TProducts& products = engine_->Products();
    for (int i = 0; i < products.Count(); ++i)
        feed_->AddProduct(*products[i], setups[products[i]->Symbol.toUpper()]);
    feed_->Start(WallNow());
    if (!options_.ReplayFiles.isEmpty() && !StartReplay(error)) {
        Stop();
        return false;
    }
    // Products of kind 3 take their reference products' prices: two passes settle them.
    for (int pass = 0; pass < 2; ++pass)
        for (const TTickRecord& t : feed_->LastTicks()) engine_->ApplyTick(t);

    settlement_ = std::make_unique<TSettlement>(*engine_);
    settlement_->RolloverMinute = options_.RolloverMinute;
    settlement_->Arm(WallNow());
    engine_->OnPricesMoved = [this] { settlement_->CheckMargins(); };
    engine_->OnPush = [this](const QString& custId, std::uint16_t code, const QByteArray& payload) {
        const bool orderReply =
            code == TradingCode::OpenResult || code == TradingCode::OpenResult2 ||
            code == TradingCode::CloseResult || code == TradingCode::CloseResult2;
        if (orderReply && holdSeconds_ > 0 && !custId.isEmpty()) {
            // The operator holds the answers to orders (the trade itself is done): they go
            // out later, to the sessions the account has then.
            QTimer::singleShot(holdSeconds_ * 1000, this,
                               [this, custId, code, payload] { PushTo(custId, code, payload); });
            return;
        }
        if (custId.isEmpty())
            Broadcast(code, payload);
        else
            PushTo(custId, code, payload);
    };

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
        if (!WriteControlToken(error)) {
            Stop();
            return false;
        }
        connect(control_.get(), &QTcpServer::newConnection, this, &TSimServer::OnControlConnection);
    }

    tickTimer_ = new QTimer(this);
    tickTimer_->setTimerType(Qt::PreciseTimer);
    connect(tickTimer_, &QTimer::timeout, this, &TSimServer::OnTickTimer);
    SetTickRate(options_.TickRate);
    tickClock_.start();
    clockTimer_ = new QTimer(this);
    connect(clockTimer_, &QTimer::timeout, this, [this] { settlement_->OnClock(WallNow()); });
    clockTimer_->start(1000);
    if (replay_) {
        replayTimer_ = new QTimer(this);
        replayTimer_->setTimerType(Qt::PreciseTimer);
        connect(replayTimer_, &QTimer::timeout, this, &TSimServer::OnReplayTimer);
        replayTimer_->start(10);
    }
    WriteLogFmt("corvane-sim: started (trading %d, quotes %d, chart %d, news %d, control %d)",
                TradePort(), QuotePort(), ChartPort(), NewsPort(), ControlPort());
    return true;
}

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
    std::vector<TSimConnection*> all;
    for (auto& [c, s] : sessions_) all.push_back(c);
    for (auto& [c, q] : quoteClients_) all.push_back(c);
    for (QObject* child : children())
        if (auto* c = qobject_cast<TSimConnection*>(child);
            c && std::find(all.begin(), all.end(), c) == all.end())
            all.push_back(c);
    for (TSimConnection* c : all) {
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

std::int64_t TSimServer::WallNow() const {
    return QDateTime::currentSecsSinceEpoch() + static_cast<std::int64_t>(zoneHours_) * 3600;
}

void TSimServer::SetTickRate(double ticksPerSecond) {
    tickRate_ = std::clamp(ticksPerSecond, 0.0, kMaxTickRate);
    if (!tickTimer_) return;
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

// ---- Quotes ----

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
    WriteLogFmt(
        "corvane-sim: replay of %d file(s): %llu lines, %llu ticks; skipped: %llu "
        "malformed, %llu with the time going backwards, %llu of unknown symbols",
        static_cast<int>(options_.ReplayFiles.size()), static_cast<unsigned long long>(c.Lines),
        static_cast<unsigned long long>(c.Ticks), static_cast<unsigned long long>(c.Malformed),
        static_cast<unsigned long long>(c.Backwards), static_cast<unsigned long long>(c.Unknown));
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
    std::int64_t from = replay_->Ticks().front().Ms;
    if (!options_.ReplayFrom.isEmpty() && !replay_->ParseMoment(options_.ReplayFrom, from)) {
        error = QStringLiteral("bad --from time \"%1\"").arg(options_.ReplayFrom);
        return false;
    }
    replayClock_.start();
    replay_->Start(from, options_.ReplaySpeed, replayClock_.elapsed());
    // The ticks before the start make the chart history, moved so that it ends now: the
    // charts go on from it without a gap.
    const std::int64_t now = WallNow();
    const std::int64_t shift = now - from / 1000;
    std::vector<std::vector<TChartBarRecord>> bars = replay_->MinuteBars(shift);
    const std::vector<std::int64_t> opening = replay_->OpeningTicks();
    for (std::size_t i = 0; i < replay_->Symbols().size(); ++i) {
        const QString& symbol = replay_->Symbols()[i];
        feed_->SetRecordedHistory(symbol, std::move(bars[i]));
        if (opening[i] < 0) continue;
        const TReplayTick& t = replay_->Ticks()[static_cast<std::size_t>(opening[i])];
        TTickRecord tick;
        feed_->SetQuote(symbol, t.Bid, t.Ask, now, false, tick);
    }
    return true;
}

void TSimServer::OnReplayTimer() {
    std::vector<TReplayTick> due;
    replay_->TakeDue(replayClock_.elapsed(), kMaxTicksPerBatch, due);
    if (due.empty()) return;
    const std::int64_t now = WallNow();
    std::vector<TTickRecord> ticks;
    ticks.reserve(due.size());
    for (const TReplayTick& d : due) {
        TTickRecord tick;
        if (feed_->SetQuote(replay_->Symbols()[static_cast<std::size_t>(d.Symbol)], d.Bid, d.Ask,
                            now, true, tick))
            ticks.push_back(tick);
    }
    ticksMade_ += ticks.size();
    for (const TTickRecord& t : ticks) engine_->ApplyTick(t);
    SendTicks(ticks);
}

void TSimServer::SendTicks(const std::vector<TTickRecord>& ticks, TSimConnection* only) {
    if (ticks.empty() || (quoteClients_.empty() && !only)) return;
    for (std::size_t first = 0; first < ticks.size(); first += kTicksPerMessage) {
        const std::size_t n = std::min<std::size_t>(kTicksPerMessage, ticks.size() - first);
        QByteArray message(5 + static_cast<qsizetype>(n * sizeof(TTickRecord)), '\0');
        qToLittleEndian<quint16>(kQuoteCode, message.data());
        std::memcpy(message.data() + 5, &ticks[first], n * sizeof(TTickRecord));
        const QByteArray frame = TSimConnection::BuildFrame(message);
        if (only) {
            only->SendFrame(frame);
            continue;
        }
        for (auto& [client, unused] : quoteClients_) client->SendFrame(frame, true);
    }
}

void TSimServer::OnQuoteConnection() {
    while (QTcpSocket* socket = quote_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("quotes"), this);
        quoteClients_[c] = true;
        c->OnClosed = [this](TSimConnection* closed) { quoteClients_.erase(closed); };
        // Quote clients only send keep-alives; anything else is ignored.
        c->OnMessage = [](TSimConnection*, const QByteArray&) {};
        SendTicks(feed_->LastTicks(), c);
    }
}

// ---- Trading channel ----

void TSimServer::OnTradeConnection() {
    while (QTcpSocket* socket = trade_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("trading"), this);
        sessions_[c] = TSession{};
        c->OnClosed = [this](TSimConnection* closed) {
            auto found = sessions_.find(closed);
            if (found == sessions_.end()) return;
            const QString custId = found->second.LoggedIn ? found->second.CustId : QString();
            sessions_.erase(found);
            if (custId.isEmpty() || !engine_) return;
            for (auto& [other, s] : sessions_)
                if (s.LoggedIn && SameKey(s.CustId, custId)) return;
            if (TSimAccount* account = engine_->FindAccount(custId))
                engine_->SetOnline(*account, false, QString());
        };
        c->OnMessage = [this](TSimConnection* from, const QByteArray& m) {
            OnTradeMessage(from, m);
        };
    }
}

void TSimServer::Reply(TSimConnection* connection, quint32 handle, quint16 code,
                       const QByteArray& payload) {
    QByteArray message(kHeaderLength, '\0');
    qToLittleEndian<quint32>(handle, message.data());
    qToLittleEndian<quint16>(code, message.data() + 4);
    message += payload;
    connection->Send(message);
}

void TSimServer::Refuse(TSimConnection* connection, quint32 handle, int messageId) {
    Reply(connection, handle, kRefusedCode, MessageId(messageId));
}

void TSimServer::PushTo(const QString& custId, quint16 code, const QByteArray& payload) {
    for (auto& [c, s] : sessions_)
        if (s.LoggedIn && SameKey(s.CustId, custId)) Reply(c, 0, code, payload);
}

void TSimServer::Broadcast(quint16 code, const QByteArray& payload) {
    for (auto& [c, s] : sessions_)
        if (s.LoggedIn && s.Subscribed) Reply(c, 0, code, payload);
}

void TSimServer::OnTradeMessage(TSimConnection* connection, const QByteArray& message) {
    if (paused_) return;  // the operator lets requests time out
    auto found = sessions_.find(connection);
    if (found == sessions_.end()) return;
    if (message.size() < kHeaderLength) {
        WriteLogFmt("corvane-sim: trading client %s sent a message of %lld bytes; ignored",
                    qPrintable(connection->Peer()), static_cast<long long>(message.size()));
        return;
    }
    const quint32 handle = qFromLittleEndian<quint32>(message.constData());
    const quint16 code = qFromLittleEndian<quint16>(message.constData() + 4);
    HandleRequest(connection, found->second, handle, code, message.mid(kHeaderLength));
}

void TSimServer::HandleRequest(TSimConnection* c, TSession& session, quint32 handle, quint16 code,
                               const QByteArray& payload) {
    namespace TC = TradingCode;
    // Requests that need no login.
    switch (code) {
        case TC::Probe:
            return Reply(c, handle, TC::Probe);
        case TC::LoginCustomer:
        case TC::ReloginCustomer: {
            TCustomerItem request;
            if (!DecodeRecord(payload, request)) return Refuse(c, handle, 10003);
            const int refusal = engine_->CheckLogin(request);
            if (refusal != 0) {
                WriteLogFmt("corvane-sim: login of \"%s\" from %s refused (%d)",
                            qPrintable(request.CustId.left(20)), qPrintable(c->Peer()), refusal);
                return Refuse(c, handle, refusal);
            }
            TSimAccount* account = engine_->FindAccount(request.CustId);
            session.CustId = account->Customer.CustId;
            session.LoggedIn = true;
            engine_->SetOnline(*account, true, c->Peer());
            return Reply(c, handle, TC::LoggedIn);
        }
        case TC::RegisterCustomer: {
            TCustomerItem request;
            if (!DecodeRecord(payload, request)) return Refuse(c, handle, 10003);
            const int refusal = engine_->Register(request);
            if (refusal != 0) return Refuse(c, handle, refusal);
            request.password.clear();
            QByteArray record;
            TSerializer::WriteObject(request, record);
            WriteLogFmt("corvane-sim: practice account %s registered", qPrintable(request.CustId));
            return Reply(c, handle, TC::Done, record);
        }
        default:
            break;
    }

    TSimAccount* account = session.LoggedIn ? engine_->FindAccount(session.CustId) : nullptr;
    if (!account) {
        if (handle != 0) Refuse(c, handle, SimError::InvalidAccount);
        return;
    }
    switch (code) {
        case TC::LoadCustomer:
            if (!SameKey(TextPayload(payload), account->Customer.CustId))
                return Reply(c, handle, TC::NoData);
            return Reply(c, handle, TC::LoadCustomer, engine_->CustomerRecord(*account));
        case TC::LoadCompany: {
            const TCompanyItem* company = engine_->FindCompany(TextPayload(payload));
            if (!company) return Reply(c, handle, TC::NoData);
            QByteArray record;
            TSerializer::WriteObject(*company, record);
            return Reply(c, handle, TC::LoadCompany, record);
        }
        case TC::LoadProducts:
            return Reply(c, handle, TC::LoadProducts, CollectionBytes(engine_->Products()));
        case TC::LoadSysParams:
            return Reply(c, handle, TC::LoadSysParams, CollectionBytes(engine_->SysParams()));
        case TC::LoadCompParams: {
            const QString compId = TextPayload(payload);
            QByteArray out;
            const TCompParams& params = engine_->CompParams();
            for (int i = 0; i < params.Count(); ++i)
                if (SameKey(params[i]->CompId, compId)) TSerializer::WriteObject(*params[i], out);
            return Reply(c, handle, TC::LoadCompParams, out);
        }
        case TC::QueryBills:
        case TC::QueryHistory: {
            TCustBill_Query query;
            if (!DecodeRecord(payload, query) ||
                (!query.CustId.isEmpty() && !SameKey(query.CustId, account->Customer.CustId)))
                return Reply(c, handle, code == TC::QueryBills ? TC::NoData : TC::QueryHistory);
            if (code == TC::QueryHistory)
                return Reply(c, handle, TC::QueryHistory, engine_->HistoryRecords(*account, query));
            return Reply(c, handle, TC::QueryBills,
                         engine_->BillRecords(*account, query.BillState));
        }
        case TC::QueryFunds:
        case TC::QueryFundSumms: {
            TCustFund_Query query;
            if (!DecodeRecord(payload, query) ||
                (!query.CustId.isEmpty() && !SameKey(query.CustId, account->Customer.CustId)))
                return Reply(c, handle, TC::NoData);
            return code == TC::QueryFunds
                       ? Reply(c, handle, TC::QueryFunds, engine_->FundRecords(*account, query))
                       : Reply(c, handle, TC::QueryFundSumms,
                               engine_->FundSummRecords(*account, query));
        }
        case TC::ChangePassword: {
            if (payload.size() < kPasswordRecordLength)
                return Refuse(c, handle, SimError::PasswordChangeFailed);
            const QString who = FixedText(payload.constData(), 20);
            const QString digest = FixedText(payload.constData() + 21, 20);
            if (!SameKey(who, account->Customer.CustId))
                return Refuse(c, handle, SimError::PasswordChangeFailed);
            const int refusal = engine_->ChangePassword(*account, digest);
            if (refusal != 0) return Refuse(c, handle, refusal);
            return Reply(c, handle, TC::Done);
        }
        case TC::DeleteOrder:
        case TC::ModifyOrder: {
            TCustBillItem request;
            TOrderReply reply = TOrderReply::Refused(10003);
            if (DecodeRecord(payload, request))
                reply = code == TC::DeleteOrder ? engine_->Delete(*account, request)
                                                : engine_->Modify(*account, request);
            return Reply(c, handle, TC::Done, reply.ToBytes());
        }
        case TC::SubmitOpenOrder:
        case TC::SubmitCloseOrder: {
            TCustBillItem request;
            if (!DecodeRecord(payload, request)) {
                const quint16 result =
                    code == TC::SubmitOpenOrder ? TC::OpenResult2 : TC::CloseResult2;
                return Reply(c, 0, result, TOrderReply::Refused(10003).ToBytes());
            }
            if (code == TC::SubmitOpenOrder)
                engine_->SubmitOpen(*account, request);
            else
                engine_->SubmitClose(*account, request);
            return;
        }
        case TC::RequestAccountRefresh:
            Reply(c, 0, TC::LoadCustomer, engine_->CustomerRecord(*account));
            Reply(c, 0, TC::AllPositions, engine_->BillRecords(*account, 1));
            Reply(c, 0, TC::AllPendingOrders, engine_->BillRecords(*account, 2));
            return;
        case TC::SubscribePushes:
            session.Subscribed = true;
            return;
        default:
            if (++unknownCodes_ <= 20)
                WriteLogFmt("corvane-sim: unknown request code %u from %s", unsigned(code),
                            qPrintable(c->Peer()));
            if (handle != 0) Refuse(c, handle, 10001);
            return;
    }
}

// ---- Chart data ----

void TSimServer::OnChartConnection() {
    while (QTcpSocket* socket = chart_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("chart"), this);
        c->OnMessage = [this](TSimConnection* from, const QByteArray& m) {
            OnChartMessage(from, m);
        };
    }
}

void TSimServer::OnChartMessage(TSimConnection* connection, const QByteArray& message) {
    if (paused_) return;
    const int expected = 4 + static_cast<int>(sizeof(TChartRequestRecord));
    if (message.size() < expected ||
        qFromLittleEndian<qint32>(message.constData()) != kChartRequestCode) {
        WriteLogFmt("corvane-sim: chart client %s sent %lld bytes that are no history request",
                    qPrintable(connection->Peer()), static_cast<long long>(message.size()));
        return;
    }
    TChartRequestRecord request;
    std::memcpy(&request, message.constData() + 4, sizeof request);
    const std::vector<TChartBarRecord> bars =
        feed_->Bars(request.Symbol(), request.Period, options_.MaxBars, WallNow());
    QByteArray answer(reinterpret_cast<const char*>(&request), sizeof request);
    answer.append(reinterpret_cast<const char*>(bars.data()),
                  static_cast<qsizetype>(bars.size() * sizeof(TChartBarRecord)));
    connection->Send(answer);
}

// ---- News ----

QByteArray TSimServer::NewsFeed(bool chinese) const {
    QByteArray out;
    QXmlStreamWriter xml(&out);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("rss"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("2.0"));
    xml.writeStartElement(QStringLiteral("channel"));
    xml.writeTextElement(QStringLiteral("title"), chinese
                                                      ? QStringLiteral("模拟市场新闻")
                                                      : QStringLiteral("Simulated market news"));
    xml.writeTextElement(QStringLiteral("link"), QStringLiteral("http://127.0.0.1/"));
    xml.writeTextElement(QStringLiteral("description"),
                         QStringLiteral("Generated by corvane-sim from its own prices"));
    const QLocale english(QLocale::English);
    const QDateTime now = QDateTime::currentDateTime();
    const std::vector<TTickRecord> ticks = feed_->LastTicks();
    int minutesAgo = 0;
    for (const TTickRecord& t : ticks) {
        TProductItem* product = engine_->Products().ItemBySymbol(t.Symbol());
        const int digits = product ? product->Digit : 4;
        const QString name = product && chinese ? product->sName : t.Symbol();
        const QString price = QString::number(t.bid, 'f', digits);
        xml.writeStartElement(QStringLiteral("item"));
        xml.writeTextElement(QStringLiteral("title"),
                             chinese ? QStringLiteral("%1 报 %2").arg(name, price)
                                     // A title must not start with a symbol: clients drop a
                                     // "DJ" news-wire marker found in its first characters,
                                     // which would cut "USDJPY".
                                     : QStringLiteral("Price: %1 trades at %2").arg(name, price));
        xml.writeTextElement(
            QStringLiteral("description"),
            QStringLiteral("<p>%1: bid %2, ask %3, day high %4, day low %5.</p>")
                .arg(t.Symbol(), price, QString::number(t.ask, 'f', digits),
                     QString::number(t.high, 'f', digits), QString::number(t.low, 'f', digits)));
        // The client reads dates written as "January 5, 2024 10:30:00".
        xml.writeTextElement(QStringLiteral("pubDate"),
                             english.toString(now.addSecs(-60 * minutesAgo),
                                              QStringLiteral("MMMM d, yyyy HH:mm:ss")));
        xml.writeEndElement();
        minutesAgo += 7;
    }
    xml.writeEndElement();
    xml.writeEndElement();
    xml.writeEndDocument();
    return out;
}

void TSimServer::OnNewsConnection() {
    while (QTcpSocket* socket = news_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray request = socket->property("request").toByteArray();
            request += socket->readAll();
            if (request.size() > kHttpRequestLimit) {
                socket->abort();
                return;
            }
            socket->setProperty("request", request);
            if (!request.contains("\r\n\r\n") && !request.contains("\n\n")) return;
            const QList<QByteArray> words =
                request.left(request.indexOf('\n')).trimmed().split(' ');
            QByteArray status = "200 OK", type = "application/rss+xml; charset=utf-8", body;
            const QByteArray path = words.size() >= 2 ? words[1] : QByteArray();
            if (words.value(0) != "GET" && words.value(0) != "HEAD") {
                status = "405 Method Not Allowed";
                type = "text/plain";
                body = "GET only\n";
            } else if (path == "/" || path == "/index.html") {
                // The company home page that the login window links to.
                type = "text/html; charset=utf-8";
                body =
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Corvane practice "
                    "dealing server</title></head><body><h1>Corvane practice dealing server</h1>"
                    "<p>This is corvane-sim, the dealing simulator that ships with Corvane. Demo "
                    "accounts: practice 80001001 (password 80001001), live 60001001 (password "
                    "live1234).</p><p>News feeds: <a href=\"/CHS/news/content/xml/rss.xml\">"
                    "中文</a>, <a href=\"/EN/news/content/xml/rss.xml\">English</a>.</p>"
                    "</body></html>\n";
            } else if (path == "/CHS/news/content/xml/rss.xml") {
                body = NewsFeed(true);
            } else if (path == "/EN/news/content/xml/rss.xml") {
                body = NewsFeed(false);
            } else {
                status = "404 Not Found";
                type = "text/plain";
                body =
                    "The feeds are /CHS/news/content/xml/rss.xml and "
                    "/EN/news/content/xml/rss.xml\n";
            }
            QByteArray response = "HTTP/1.0 " + status + "\r\nContent-Type: " + type +
                                  "\r\nContent-Length: " + QByteArray::number(body.size()) +
                                  "\r\nConnection: close\r\n\r\n";
            if (words.value(0) != "HEAD") response += body;
            socket->write(response);
            socket->disconnectFromHost();
        });
    }
}

// ---- Operator ----

bool TSimServer::WriteControlToken(QString& error) {
    // Any local user can reach the port; only who can read this file (the simulator's user)
    // knows the token.
    controlTokenFile_ = options_.ControlTokenFile.isEmpty()
                            ? options_.Database + QStringLiteral(".control-token")
                            : options_.ControlTokenFile;
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    controlToken_ = QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex();
    QFile::remove(controlTokenFile_);  // a file of someone else's making is not reused
    QFile file(controlTokenFile_);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                   QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(controlToken_ + '\n') != controlToken_.size() + 1 || !file.flush()) {
        error = QStringLiteral("cannot write the control token file %1: %2")
                    .arg(controlTokenFile_, file.errorString());
        controlToken_.clear();
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return true;
}

void TSimServer::RemoveControlToken() {
    // Only a file that this run wrote (it holds this run's token) is removed.
    if (!controlToken_.isEmpty() && !controlTokenFile_.isEmpty()) {
        QFile file(controlTokenFile_);
        if (file.open(QIODevice::ReadOnly) &&
            file.read(kControlTokenLineLimit).trimmed() == controlToken_) {
            file.close();
            QFile::remove(controlTokenFile_);
        }
    }
    controlToken_.clear();
}

QString TSimServer::StartText() const {
    QString text =
        QStringLiteral(
            "corvane-sim listening on %1: trading %2, quotes %3, chart data %4, news %5, "
            "control %6\n")
            .arg(options_.Host)
            .arg(TradePort())
            .arg(QuotePort())
            .arg(ChartPort())
            .arg(NewsPort())
            .arg(ControlPort());
    if (ControlPort() > 0)
        text += QStringLiteral(
                    "control token in %1 (readable by this user only); send its content as the "
                    "first line on the control port\n")
                    .arg(controlTokenFile_);
    if (engine_ && feed_)
        text += QStringLiteral("database %1, %2 accounts, %3 products, %4 ticks per second\n")
                    .arg(options_.Database)
                    .arg(engine_->AccountCount())
                    .arg(feed_->ProductCount())
                    .arg(tickRate_);
    return text;
}

void TSimServer::OnControlConnection() {
    while (QTcpSocket* socket = control_->nextPendingConnection()) {
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        socket->write("corvane-sim control; send the token first (see the control token file)\n");
        auto authorized = std::make_shared<bool>(false);
        // Who has not sent the token in time is not waited for.
        auto* tokenWait = new QTimer(socket);
        tokenWait->setSingleShot(true);
        connect(tokenWait, &QTimer::timeout, socket, [socket, authorized] {
            if (*authorized) return;
            WriteLogFmt("corvane-sim: control connection from %s closed: no token in time",
                        qPrintable(socket->peerAddress().toString()));
            socket->abort();
        });
        tokenWait->start(std::max(0, options_.ControlTokenWaitMs));
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, authorized, tokenWait] {
            auto tooLong = [socket] {
                WriteLogFmt("corvane-sim: control connection from %s closed: line too long",
                            qPrintable(socket->peerAddress().toString()));
                socket->abort();
            };
            while (socket->state() == QAbstractSocket::ConnectedState) {
                const qint64 limit = *authorized ? kControlLineLimit : kControlTokenLineLimit;
                if (!socket->canReadLine()) {
                    if (socket->bytesAvailable() >= limit) tooLong();
                    return;
                }
                // A line is whole only when its end is within the limit.
                const QByteArray raw = socket->readLine(limit + 1);
                if (!raw.endsWith('\n')) {
                    tooLong();
                    return;
                }
                if (!*authorized) {
                    // The first line is the token; anything else ends the connection.
                    const QByteArray given = raw.trimmed();
                    const bool match = !controlToken_.isEmpty() &&
                                       given.size() == controlToken_.size() &&
                                       SameSecret(given, controlToken_);
                    if (!match) {
                        WriteLogFmt("corvane-sim: control connection from %s refused: bad token",
                                    qPrintable(socket->peerAddress().toString()));
                        socket->write("bad token\n");
                        socket->disconnectFromHost();
                        return;
                    }
                    *authorized = true;
                    tokenWait->stop();
                    socket->write("ok; type \"help\"\n");
                    continue;
                }
                const QString line = QString::fromUtf8(raw);
                QPointer<QTcpSocket> guard(socket);
                const QString answer = Command(line);
                if (!guard) return;
                socket->write(answer.toUtf8());
                if (line.trimmed() == u"exit") socket->disconnectFromHost();
            }
        });
    }
}

QString TSimServer::Command(const QString& line) {
    const QString text = line.trimmed();
    const qsizetype space = text.indexOf(u' ');
    const QString word = (space < 0 ? text : text.left(space)).toLower();
    const QString rest = space < 0 ? QString() : text.mid(space + 1).trimmed();
    if (word.isEmpty()) return {};
    if (word == u"help") {
        return QStringLiteral(
            "mail TEXT            push a system message to every subscribed client\n"
            "mail @ACCOUNT TEXT   push a system message to one account\n"
            "dividend ACCOUNT N   book a dividend of N dollars on an account\n"
            "products             push the product list to every subscribed client\n"
            "kick ACCOUNT         end that account's sessions (push 108)\n"
            "drop                 drop every connection\n"
            "pause | resume       stop / start answering trading and chart requests\n"
            "hold N               send the answers to orders N seconds late (0: at once)\n"
            "rate N               ticks per second (0 stops the quotes)\n"
            "quote SYMBOL BID     move a product to that bid at once (one tick)\n"
            "trading on|off       allow or refuse every trade (30001)\n"
            "replay pause|resume  stop / go on serving the recording\n"
            "replay speed N       replay at N times the recorded pace\n"
            "replay seek TIME     jump to a moment of the recording\n"
            "replay status        position in the recording, ticks served, lines skipped\n"
            "rollover [N]         charge N nights of interest now (default 1)\n"
            "status               connections, accounts, tick figures\n"
            "quit                 end the simulator\n");
    }
    if (word == u"mail") {
        if (rest.isEmpty()) return QStringLiteral("mail needs a text\n");
        QString to, content = rest;
        if (rest.startsWith(u'@')) {
            const qsizetype gap = rest.indexOf(u' ');
            to = rest.mid(1, gap < 0 ? -1 : gap - 1);
            content = gap < 0 ? QString() : rest.mid(gap + 1);
            if (!engine_->FindAccount(to)) return QStringLiteral("no account %1\n").arg(to);
        }
        engine_->SendMail(to, QStringLiteral("System message"), content);
        return QStringLiteral("sent\n");
    }
    if (word == u"dividend") {
        const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
        bool ok = parts.size() == 2;
        const double amount = ok ? parts[1].toDouble(&ok) : 0;
        if (!ok || !std::isfinite(amount) || std::abs(amount) > 1e9)
            return QStringLiteral("dividend needs an account and an amount\n");
        if (!engine_->PayDividend(parts[0], amount, QStringLiteral("dividend")))
            return QStringLiteral("no account %1\n").arg(parts[0]);
        return QStringLiteral("booked\n");
    }
    if (word == u"products") {
        Broadcast(TradingCode::LoadProducts, CollectionBytes(engine_->Products()));
        return QStringLiteral("sent\n");
    }
    if (word == u"kick") {
        int n = 0;
        for (auto& [c, s] : sessions_)
            if (s.LoggedIn && SameKey(s.CustId, rest)) {
                Reply(c, 0, TradingCode::Terminate);
                c->Close();
                ++n;
            }
        return QStringLiteral("%1 session(s) ended\n").arg(n);
    }
    if (word == u"drop") {
        const int n = static_cast<int>(sessions_.size() + quoteClients_.size());
        CloseAll();
        return QStringLiteral("%1 connection(s) dropped\n").arg(n);
    }
    if (word == u"pause" || word == u"resume") {
        paused_ = word == u"pause";
        return paused_ ? QStringLiteral("not answering\n") : QStringLiteral("answering\n");
    }
    if (word == u"hold") {
        bool ok = false;
        const int seconds = rest.toInt(&ok);
        if (!ok || seconds < 0 || seconds > kMaxHoldSeconds)
            return QStringLiteral("hold needs 0 to %1 seconds\n").arg(kMaxHoldSeconds);
        holdSeconds_ = seconds;
        return seconds == 0 ? QStringLiteral("answering orders at once\n")
                            : QStringLiteral("answers to orders held for %1 s\n").arg(seconds);
    }
    if (word == u"rate") {
        bool ok = false;
        const double rate = rest.toDouble(&ok);
        if (!ok || rate < 0 || rate > kMaxTickRate)
            return QStringLiteral("rate needs 0 to 1000000\n");
        SetTickRate(rate);
        return QStringLiteral("%1 ticks per second\n").arg(tickRate_);
    }
    if (word == u"quote") {
        const QStringList parts = rest.split(u' ', Qt::SkipEmptyParts);
        bool ok = parts.size() == 2;
        const double bid = ok ? parts[1].toDouble(&ok) : 0;
        TTickRecord tick;
        if (!ok || !feed_->SetBid(parts[0], bid, WallNow(), tick))
            return QStringLiteral("quote needs a product and a positive bid\n");
        ++ticksMade_;
        engine_->ApplyTick(tick);
        SendTicks({tick});
        return QStringLiteral("%1 bid %2 ask %3\n")
            .arg(tick.Symbol())
            .arg(tick.bid, 0, 'g', 10)
            .arg(tick.ask, 0, 'g', 10);
    }
    if (word == u"trading") {
        if (rest != u"on" && rest != u"off") return QStringLiteral("trading on|off\n");
        engine_->TradingOn = rest == u"on";
        return QStringLiteral("trading %1\n").arg(rest);
    }
    if (word == u"replay") {
        if (!replay_) return QStringLiteral("no replay (start with --replay FILE)\n");
        return replay_->Command(rest, replayClock_.elapsed());
    }
    if (word == u"rollover") {
        bool ok = true;
        const int nights = rest.isEmpty() ? 1 : rest.toInt(&ok);
        if (!ok || nights < 1 || nights > 366) return QStringLiteral("rollover needs 1 to 366\n");
        return QStringLiteral("interest on %1 position(s)\n").arg(settlement_->Rollover(nights));
    }
    if (word == u"status") {
        int loggedIn = 0, subscribed = 0;
        for (auto& [c, s] : sessions_) {
            loggedIn += s.LoggedIn ? 1 : 0;
            subscribed += s.LoggedIn && s.Subscribed ? 1 : 0;
        }
        quint64 dropped = 0;
        for (auto& [c, q] : quoteClients_) dropped += c->DroppedFrames();
        return QStringLiteral(
                   "trading sessions %1 (logged in %2, subscribed %10), quote clients %3, accounts "
                   "%4\n"
                   "tick rate %5/s, ticks made %6, quote frames skipped for slow clients %7\n"
                   "%8%9%11")
                   .arg(sessions_.size())
                   .arg(loggedIn)
                   .arg(quoteClients_.size())
                   .arg(engine_->AccountCount())
                   .arg(tickRate_)
                   .arg(ticksMade_)
                   .arg(dropped)
                   .arg(paused_ ? QStringLiteral("paused\n") : QString())
                   .arg(engine_->TradingOn ? QString() : QStringLiteral("trading off\n"))
                   .arg(subscribed)
                   .arg(holdSeconds_ > 0
                            ? QStringLiteral("answers to orders held for %1 s\n").arg(holdSeconds_)
                            : QString()) +
               (replay_ ? replay_->Command(QStringLiteral("status"), replayClock_.elapsed())
                        : QString());
    }
    if (word == u"quit" || word == u"exit") {
        if (word == u"quit") QTimer::singleShot(0, this, [this] { Q_EMIT QuitRequested(); });
        return QStringLiteral("bye\n");
    }
    return QStringLiteral("unknown command \"%1\"; type help\n").arg(word);
}

}  // namespace corvane
