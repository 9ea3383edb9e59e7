#include "session/ClientTrading.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtEndian>

#include <algorithm>

#include <cstring>
#include <mutex>

#include "core/Collection.h"
#include "core/Gbk.h"
#include "core/Log.h"
#include "model/CompParams.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/IPClientTrading.h"
#include "net/TickContainer.h"
#include "session/SessionRequest.h"

namespace corvane {

// ---- Trade result record ----

bool TTradeResult::Decode(const char* data, int length, TTradeResult& result) {
    if (!data || length != kSize) return false;
    const void* zero = std::memchr(data, 0, 12);
    const int textLength = zero ? static_cast<int>(static_cast<const char*>(zero) - data) : 12;
    result.OrderId = FromGbk(data, textLength);
    result.Price = qFromLittleEndian<double>(data + 12);
    result.Status = qFromLittleEndian<quint16>(data + 20);
    result.MessageId = qFromLittleEndian<quint16>(data + 22);
    return true;
}

QByteArray TTradeResult::Encode() const {
    QByteArray bytes(kSize, '\0');
    const QByteArray id = ToGbk(OrderId).left(12);
    std::memcpy(bytes.data(), id.constData(), static_cast<std::size_t>(id.size()));
    qToLittleEndian(Price, bytes.data() + 12);
    qToLittleEndian(Status, bytes.data() + 20);
    qToLittleEndian(MessageId, bytes.data() + 22);
    return bytes;
}

namespace {

// Answers of a bill query.
constexpr std::initializer_list<int> kBillAnswers = {TradingCode::QueryBills, TradingCode::NoData,
                                                     TradingCode::AllPositions,
                                                     TradingCode::AllPendingOrders};

}  // namespace

// ---- Session ----

TClientTrading::TClientTrading(QObject* parent)
    : QObject(parent), channel_(std::make_unique<TIPClientTrading>()) {
    channel_->Compressed = true;
    channel_->AutoReconnect = true;
    channel_->OnServerPush = [this](TIPClientTrading*, quint16 code, int length, const char* data) {
        HandlePush(code, data, length);
    };
    channel_->OnConnected = [this](TIPClientBase*, const QString&, int) { OnChannelConnected(); };
    channel_->OnDisconnected = [this](TIPClientBase*, const QString&, int) {
        // Replies to requests sent on the lost connection never come: their windows find the
        // outcome by their own time-out, and nothing later may be taken for their answer.
        awaited_.clear();
        if (loginKind_ == 1) Q_EMIT OnConnectionLost();
    };
}

TClientTrading::~TClientTrading() {
    channel_->OnServerPush = nullptr;
    channel_->OnConnected = nullptr;
    channel_->OnDisconnected = nullptr;
}

void TClientTrading::SetActive(bool active) {
    if (active == channel_->IsConnected()) return;
    if (active && channel_->Connecting()) return;  // the attempt under way goes on
    if (!active) {
        channel_->SetActive(false);
        return;
    }
    channel_->SetActive(false);
    channel_->Timeout = RequestTimeout;
    if (Config) {
        channel_->RemoteHost = Config->CVN_Host;
        channel_->RemotePort = Config->Trade_Port;
        channel_->SetProxy(Config->Proxy);
    }
    channel_->SetActive(true);
}

bool TClientTrading::IsConnected() const {
    return channel_->IsConnected();
}

QString TClientTrading::Text(int id, const QString& def) const {
    return SYSResources ? SYSResources->GetResByNo(QString(), id, def) : def;
}

bool TClientTrading::EncodeRecord(const TCollectionItemEx& record, QByteArray& payload) const {
    // A zero-filled request area; only the bytes of the record travel.
    QByteArray area(kRequestBufferSize, '\0');
    qsizetype used = 0;
    if (!record.WriteToBuf(area.data(), area.size(), used)) return false;
    area.truncate(used);
    payload = std::move(area);
    return true;
}

QString TClientTrading::NetworkErrorText() const {
    return Text(SessionText::NetworkError, SessionText::kNetworkError);
}

TSessionRequest* TClientTrading::Start(quint16 code, const QByteArray& payload,
                                       TInterpret interpret, bool sayNetworkError) {
    auto* request = new TSessionRequest(this);
    TTradingRequest* sent = channel_->Send(code, payload);
    auto end = [this, request, interpret, sayNetworkError](bool left) {
        request->SetOutcomeUnknown(left);
        if (!sayNetworkError) {
            request->Finish(interpret(*request));
            return;
        }
        // Like every operation with a text: a request without an answer says so.
        request->SetMessage(NetworkErrorText());
        request->Finish(false);
    };
    connect(sent, &TTradingRequest::finished, request,
            [request, interpret](int responseCode, const QByteArray& response) {
                request->SetAnswer(responseCode, response);
                request->Finish(interpret(*request));
            });
    connect(sent, &TTradingRequest::failed, request, [sent, end] { end(sent->Left()); });
    connect(sent, &TTradingRequest::timedOut, request, [end] { end(true); });
    return request;
}

TSessionRequest* TClientTrading::Failed(const QString& message) {
    auto* request = new TSessionRequest(this);
    request->SetMessage(message);
    request->FinishLater(false);
    return request;
}

int TClientTrading::ErrorIdOf(const QByteArray& payload) {
    // A refusal without its 4-byte id counts as an unknown error.
    if (payload.size() < 4) return SessionText::UnknownError;
    return qFromLittleEndian<qint32>(payload.constData());
}

TSessionRequest* TClientTrading::Query(quint16 code, const TCollectionItemEx& query,
                                       std::initializer_list<int> accepted) {
    QByteArray payload;
    if (!EncodeRecord(query, payload)) return Failed(QString());
    const std::vector<int> codes(accepted);
    return Start(
        code, payload,
        [codes](TSessionRequest& r) {
            return r.Answered() &&
                   std::find(codes.begin(), codes.end(), r.ResponseCode()) != codes.end();
        },
        false);
}

// ---- Applying records ----

bool TClientTrading::ApplyCompany(TCompanyItem& company, const char* data, int length) {
    const std::int32_t online = company.Online;
    if (!DecodeRecordInto(company, data, length)) return false;
    company.Online = online;
    Q_EMIT OnCompanyChanged();
    return true;
}

bool TClientTrading::ApplyCustomer(TCustomerItem& customer, const char* data, int length) {
    // The online flag and the login digest are the client's own: a server sends its records
    // without the digest, and a relogin after a reconnection needs it.
    const std::int32_t online = customer.bOnline;
    const QString digest = customer.password;
    if (!DecodeRecordInto(customer, data, length)) return false;
    customer.bOnline = online;
    customer.password = digest;
    customer.RecalcAccount(false);
    Q_EMIT OnCustomerChanged();
    return true;
}

bool TClientTrading::ApplyProducts(TProducts& products, const char* data, int length,
                                   bool filterUntradable) {
    if (!ReplaceRecords(products, data, length, true)) return false;
    if (filterUntradable && CompParams && Customer)
        products.RemoveUntradable(*CompParams, Customer->CompId);
    if (Ticks) {
        // Read under the list's lock, registered after it: the tick store takes its own lock
        // before those of its observers, never after.
        std::vector<TProductItem> symbols;
        {
            std::lock_guard<std::recursive_mutex> guard(products.Mutex());
            symbols.reserve(static_cast<std::size_t>(products.Count()));
            for (int i = 0; i < products.Count(); ++i) symbols.push_back(*products.At(i));
        }
        for (const TProductItem& p : symbols)
            Ticks->RegisterSymbol(p.Symbol, p.DSymbol, p.dUnit, p.Pips);
    }
    Q_EMIT OnProductsChanged();
    return true;
}

bool TClientTrading::ApplySysParams(TSYSParams& params, const char* data, int length) {
    return ReplaceRecords(params, data, length, true);
}

// ---- Login ----

TSessionRequest* TClientTrading::LoginCustomer(TCustomerItem& customer) {
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return Failed(QString());
    sessionEnded_ = false;  // a new session begins
    // Until this login succeeds the session is not logged in: a connection made for it must
    // not log in by itself first (one login, one request).
    loginKind_ = 0;
    auto* request = new TSessionRequest(this);
    LoginAttempt(request, customer, payload, 0);
    return request;
}

void TClientTrading::LoginAttempt(TSessionRequest* request, TCustomerItem& customer,
                                  QByteArray payload, int attempt) {
    TTradingRequest* sent = channel_->Send(TradingCode::LoginCustomer, payload);
    auto retry = [this, request, &customer, payload, attempt] {
        request->SetErrorId(SessionText::NetworkError);
        if (attempt + 1 < kLoginAttempts)
            LoginAttempt(request, customer, payload, attempt + 1);
        else
            request->Finish(false);
    };
    connect(sent, &TTradingRequest::finished, request,
            [this, request, &customer](int code, const QByteArray& response) {
                request->SetAnswer(code, response);
                if (code == TradingCode::LoggedIn) {
                    customer.bOnline = 1;
                    loginKind_ = 1;
                    request->Finish(true);
                    return;
                }
                request->SetErrorId(ErrorIdOf(response));
                request->Finish(false);
            });
    connect(sent, &TTradingRequest::failed, request, retry);
    connect(sent, &TTradingRequest::timedOut, request, retry);
}

TSessionRequest* TClientTrading::ReloginCustomer(const TCustomerItem& customer) {
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return Failed(QString());
    return Start(TradingCode::ReloginCustomer, payload, [this](TSessionRequest& r) {
        if (r.ResponseCode() == TradingCode::LoggedIn) return true;
        r.SetMessage(Text(ErrorIdOf(r.Response()), SessionText::kLoginFailed));
        return false;
    });
}

void TClientTrading::OnChannelConnected() {
    // The channel reconnected by itself (or was pointed at another server): log in again so
    // the session stays logged in. The outcome is not shown to anyone. The relogin is the
    // first request of the new connection: whatever waited for the connection goes after it.
    if (loginKind_ != 1 || !Customer || Customer->bOnline != 1) return;
    TSessionRequest* relogin = ReloginCustomer(*Customer);
    connect(relogin, &TSessionRequest::finished, this, [this](bool loggedIn) {
        if (!loggedIn) {
            // A connection that is not logged in answers nothing: drop it and let the channel
            // connect and log in again later, instead of staying connected but logged out.
            channel_->SetActive(false);
            channel_->ReconnectLater();
            return;
        }
        // The new connection starts without the state the old one had: ask for the pushes
        // again when they were asked for, and have the server push the whole account again
        // (what changed while the connection was down).
        if (subscribed_) channel_->SendOneWay(TradingCode::SubscribePushes, QByteArray());
        if (Customer) RequestAccountRefresh(Customer->CustId);
        Q_EMIT OnConnectionRestored();
    });
}

// ---- Account and reference data ----

TSessionRequest* TClientTrading::LoadCustomer(const QString& custId, TCustomerItem& customer) {
    return Start(TradingCode::LoadCustomer, ToGbk(custId), [this, &customer](TSessionRequest& r) {
        if (r.ResponseCode() == TradingCode::LoadCustomer &&
            ApplyCustomer(customer, r.Response().constData(),
                          static_cast<int>(r.Response().size())))
            return true;
        r.SetMessage(Text(SessionText::UnknownError, SessionText::kUnknownError));
        return false;
    });
}

TSessionRequest* TClientTrading::LoadCompany(const QString& compId, TCompanyItem& company) {
    return Start(TradingCode::LoadCompany, ToGbk(compId), [this, &company](TSessionRequest& r) {
        if (r.ResponseCode() != TradingCode::LoadCompany) return false;
        if (ApplyCompany(company, r.Response().constData(), static_cast<int>(r.Response().size())))
            return true;
        r.SetMessage(Text(SessionText::UnknownError, SessionText::kUnknownError));
        return false;
    });
}

TSessionRequest* TClientTrading::LoadProducts(TProducts& products) {
    return Start(TradingCode::LoadProducts, QByteArray(), [this, &products](TSessionRequest& r) {
        if (r.ResponseCode() == TradingCode::LoadProducts &&
            ApplyProducts(products, r.Response().constData(),
                          static_cast<int>(r.Response().size())))
            return true;
        r.SetMessage(Text(SessionText::UnknownError, SessionText::kUnknownError));
        return false;
    });
}

TSessionRequest* TClientTrading::LoadSysParams(TSYSParams& params) {
    return Start(TradingCode::LoadSysParams, QByteArray(), [this, &params](TSessionRequest& r) {
        if (r.ResponseCode() != TradingCode::LoadSysParams) return false;
        if (ApplySysParams(params, r.Response().constData(), static_cast<int>(r.Response().size())))
            return true;
        r.SetMessage(Text(SessionText::UnknownError, SessionText::kUnknownError));
        return false;
    });
}

TSessionRequest* TClientTrading::LoadCompParams(const QString& compId, TCompParams& params) {
    return Start(TradingCode::LoadCompParams, ToGbk(compId), [this, &params](TSessionRequest& r) {
        if (r.ResponseCode() != TradingCode::LoadCompParams) return false;
        return ReplaceRecords(params, r.Response().constData(), r.Response().size(), true);
    });
}

TSessionRequest* TClientTrading::LoadBills(const QString& custId, int billState) {
    TCustBill_Query query;
    query.BillState = billState;
    query.CustId = custId;
    query.CustiType = -1;
    query.CompId.clear();
    query.subCust = 1;
    QByteArray payload;
    if (!EncodeRecord(query, payload)) return Failed(QString());
    const std::vector<int> codes(kBillAnswers);
    return Start(TradingCode::QueryBills, payload, [this, codes](TSessionRequest& r) {
        return std::find(codes.begin(), codes.end(), r.ResponseCode()) != codes.end();
    });
}

TSessionRequest* TClientTrading::RegisterCustomer(const TCustomerItem& customer) {
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return Failed(QString());
    return Start(TradingCode::RegisterCustomer, payload, [this](TSessionRequest& r) {
        if (r.ResponseCode() == TradingCode::Done) {
            TCustomerItem check;
            if (r.ReadRecord(check)) return true;
            r.SetMessage(Text(SessionText::EncodingError, SessionText::kEncodingError));
            return false;
        }
        r.SetMessage(Text(ErrorIdOf(r.Response()), SessionText::kRegisterFailed));
        return false;
    });
}

TSessionRequest* TClientTrading::ChangePassword(const QString& custId, quint8 kind,
                                                const QString& digest) {
    // Account number in bytes 0-19, the kind in byte 20, the digest in bytes 21-40; each text
    // is ended by a zero byte, so it holds at most 19 bytes.
    const QByteArray id = ToGbk(custId);
    const QByteArray newDigest = ToGbk(digest);
    if (id.size() > 19 || newDigest.size() > 19)
        return Failed(Text(SessionText::EncodingError, SessionText::kEncodingError));
    QByteArray record(kPasswordRecordSize, '\0');
    std::memcpy(record.data(), id.constData(), static_cast<std::size_t>(id.size()));
    record[20] = static_cast<char>(kind);
    std::memcpy(record.data() + 21, newDigest.constData(),
                static_cast<std::size_t>(newDigest.size()));
    return Start(TradingCode::ChangePassword, record, [this](TSessionRequest& r) {
        if (r.ResponseCode() == TradingCode::Done) return true;
        r.SetMessage(Text(ErrorIdOf(r.Response()), SessionText::kChangePasswordFailed));
        return false;
    });
}

bool TClientTrading::RequestAccountRefresh(const QString& custId) {
    return channel_->SendOneWay(TradingCode::RequestAccountRefresh, ToGbk(custId));
}

bool TClientTrading::SubscribePushes() {
    const bool sent = channel_->SendOneWay(TradingCode::SubscribePushes, QByteArray());
    subscribed_ = subscribed_ || sent;
    return sent;
}

// ---- Queries ----

TSessionRequest* TClientTrading::QueryBills(const TCustBill_Query& query) {
    return Query(TradingCode::QueryBills, query, kBillAnswers);
}

TSessionRequest* TClientTrading::QueryHistory(const TCustBill_Query& query) {
    return Query(TradingCode::QueryHistory, query, {TradingCode::QueryHistory});
}

TSessionRequest* TClientTrading::QueryHistoryRange(const QString& custId, int billState,
                                                   TDateTime start, TDateTime end) {
    TCustBill_Query query;
    query.BillState = billState;
    query.CustId = custId;
    query.CustiType = -1;
    query.CompId.clear();
    query.subCust = 1;
    query.dtStart = start;
    query.dtEnd = end;
    return Query(TradingCode::QueryHistory, query, {TradingCode::QueryHistory});
}

TSessionRequest* TClientTrading::QueryFunds(const TCustFund_Query& query) {
    return Query(TradingCode::QueryFunds, query, {TradingCode::QueryFunds, TradingCode::NoData});
}

TSessionRequest* TClientTrading::QueryFundSumms(const TCustFund_Query& query) {
    return Query(TradingCode::QueryFundSumms, query,
                 {TradingCode::QueryFundSumms, TradingCode::NoData});
}

// ---- Trades ----

TSessionRequest* TClientTrading::TradeRequest(quint16 code, const TCustBillItem& bill) {
    QByteArray payload;
    if (!EncodeRecord(bill, payload))
        return Failed(Text(SessionText::EncodingError, SessionText::kEncodingError));
    return Start(code, payload, [this](TSessionRequest& r) {
        TTradeResult result;
        if (!TTradeResult::Decode(r.Response().constData(), static_cast<int>(r.Response().size()),
                                  result)) {
            r.SetMessage(Text(SessionText::TradeError, SessionText::kTradeError));
            return false;
        }
        if (r.ResponseCode() == TradingCode::Done && result.Status == TTradeResult::kStatusDone)
            return true;
        r.SetMessage(Text(result.MessageId, SessionText::kTradeError));
        return false;
    });
}

TSessionRequest* TClientTrading::DeleteOrder(const TCustBillItem& bill) {
    return TradeRequest(TradingCode::DeleteOrder, bill);
}

TSessionRequest* TClientTrading::ModifyOrder(const TCustBillItem& bill) {
    return TradeRequest(TradingCode::ModifyOrder, bill);
}

TSessionRequest* TClientTrading::SubmitOrder(quint16 code, const TCustBillItem& bill,
                                             QObject* receiver,
                                             const std::function<bool()>& stillWanted) {
    QByteArray payload;
    if (!EncodeRecord(bill, payload))
        return Failed(Text(SessionText::EncodingError, SessionText::kEncodingError));
    auto* request = new TSessionRequest(this);
    request->SetTicket(++lastTicket_);
    const QPointer<QObject> wanted(receiver);
    const bool hadReceiver = receiver != nullptr;
    if (channel_->IsConnected() && !channel_->Connecting()) {
        WriteOrder(request, code, payload, wanted, hadReceiver, stillWanted, false);
        return request;
    }
    // The order goes once the connection is there: after the relogin that the new connection
    // brings, which is written first.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection =
        connect(channel_.get(), &TIPClientBase::ConnectFinished, request,
                [this, request, code, payload, wanted, hadReceiver, stillWanted,
                 connection](bool connected) {
                    QObject::disconnect(*connection);
                    if (!connected) {
                        request->SetMessage(NetworkErrorText());
                        request->Finish(false);
                        return;
                    }
                    WriteOrder(request, code, payload, wanted, hadReceiver, stillWanted, true);
                });
    channel_->SetActive(true);  // nothing when an attempt is under way
    return request;
}

void TClientTrading::WriteOrder(TSessionRequest* request, quint16 code, const QByteArray& payload,
                                const QPointer<QObject>& receiver, bool hadReceiver,
                                const std::function<bool()>& stillWanted, bool fromEventLoop) {
    auto finish = [request, fromEventLoop](bool ok) {
        if (fromEventLoop)
            request->Finish(ok);
        else
            request->FinishLater(ok);
    };
    // The window that asked was closed meanwhile, or no longer wants it: nothing is sent.
    if ((hadReceiver && !receiver) || (stillWanted && !stillWanted())) {
        finish(false);
        return;
    }
    if (!channel_->IsConnected() || !channel_->SendOneWay(code, payload)) {
        request->SetMessage(NetworkErrorText());
        finish(false);
        return;
    }
    ++ordersSent_;
    request->SetWritten();
    TAwaitedReply awaited;
    awaited.close = code == TradingCode::SubmitCloseOrder;
    awaited.ticket = request->Ticket();
    awaited.receiver = receiver;
    awaited_.push_back(awaited);
    finish(true);
}

TSessionRequest* TClientTrading::SubmitOpenOrder(const TCustBillItem& bill, QObject* receiver,
                                                 const std::function<bool()>& stillWanted) {
    return SubmitOrder(TradingCode::SubmitOpenOrder, bill, receiver, stillWanted);
}

TSessionRequest* TClientTrading::SubmitCloseOrder(const TCustBillItem& bill, QObject* receiver,
                                                  const std::function<bool()>& stillWanted) {
    return SubmitOrder(TradingCode::SubmitCloseOrder, bill, receiver, stillWanted);
}

void TClientTrading::ForgetOrder(quint64 ticket) {
    const auto found =
        std::find_if(awaited_.begin(), awaited_.end(),
                     [ticket](const TAwaitedReply& a) { return a.ticket == ticket; });
    if (found != awaited_.end()) awaited_.erase(found);
}

void TClientTrading::RouteOrderReply(quint16 code, const TTradeResult& reply) {
    const bool close = code == TradingCode::CloseResult || code == TradingCode::CloseResult2;
    // The server answers the orders of one kind in the order they were sent on this
    // connection, so the reply is the oldest unanswered request's of its kind, whatever it
    // says and whether that request's window still waits or not. Nothing else may take it:
    // a refusal that went to another window would show a failure for an order that went
    // through there.
    const auto oldest = std::find_if(awaited_.begin(), awaited_.end(),
                                     [close](const TAwaitedReply& a) { return a.close == close; });
    if (oldest == awaited_.end()) {
        StrayOrderReply(code, reply);
        return;
    }
    const TAwaitedReply answered = *oldest;
    awaited_.erase(oldest);
    auto* window = dynamic_cast<TOrderReplyReceiver*>(answered.receiver.data());
    if (window && window->TakeOrderReply(answered.ticket, reply)) return;
    StrayOrderReply(code, reply);
}

void TClientTrading::StrayOrderReply(quint16 code, const TTradeResult& reply) {
    ++strayReplies_;
    WriteLogFmt("Order reply %u for no waiting window: order %s, status %u, message %u",
                unsigned(code), qPrintable(reply.OrderId.left(12)), unsigned(reply.Status),
                unsigned(reply.MessageId));
    // The account is brought up to date from the server (customer, positions and pending
    // orders come back as pushes). Sent after the push handling, once for a burst of replies.
    if (refreshQueued_ || !Customer) return;
    refreshQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        refreshQueued_ = false;
        if (Customer && IsConnected()) RequestAccountRefresh(Customer->CustId);
    });
}

// ---- Pushes ----

void TClientTrading::ApplyBills(TCustBills& bills, const char* data, int length) {
    // Positions and pending orders arrive as changes that are merged into the live list.
    TCustBills incoming(bills.PendingKind);
    incoming.Products = bills.Products;
    incoming.SYSParams = bills.SYSParams;
    if (!incoming.ReadFromBuf(data, length, false, false)) return;
    bills.MergeBills(incoming);
    if (bills.PendingKind) {
        Q_EMIT OnPendingChanged();
    } else {
        if (Summs) Summs->Rebuild();
        Q_EMIT OnPositionsChanged();
    }
    // A position that opened or closed changes the account now, not at the next tick of its
    // product.
    RecalcCustomer();
}

void TClientTrading::ReplacePositions(const char* data, int length) {
    // Only whole bills enter the list: a damaged tail is dropped, never half read.
    Positions->ReplaceFromBuf(data, length, false);
    if (Summs) Summs->Rebuild();
    Q_EMIT OnPositionsChanged();
    RecalcCustomer();
}

void TClientTrading::RecalcCustomer() {
    if (!Customer) return;
    Customer->RecalcAccount(false);
    Q_EMIT OnCustomerChanged();
}

void TClientTrading::HandlePush(quint16 code, const char* data, int length) {
    if (length < 0 || (length > 0 && !data)) return;
    switch (code) {
        case TradingCode::Terminate:
            sessionEnded_ = true;
            if (MainWindow)
                QCoreApplication::postEvent(
                    MainWindow, new TWindowMessageEvent(TWindowMessageEvent::kTerminateMessage));
            break;
        case TradingCode::LoadCustomer:
            if (Customer) ApplyCustomer(*Customer, data, length);
            break;
        case TradingCode::LoadCompany:
            if (Company) ApplyCompany(*Company, data, length);
            break;
        case TradingCode::LoadProducts:
            if (Products) ApplyProducts(*Products, data, length, true);
            break;
        case TradingCode::LoadSysParams:
            if (SYSParams) ApplySysParams(*SYSParams, data, length);
            break;
        case TradingCode::PushPositions:
            if (Positions) ApplyBills(*Positions, data, length);
            break;
        case TradingCode::AllPositions:
            // The whole set replaces the list as far as it decodes; the summaries follow.
            if (Positions) ReplacePositions(data, length);
            break;
        case TradingCode::PushPendingOrders:
            if (PendingOrders) ApplyBills(*PendingOrders, data, length);
            break;
        case TradingCode::AllPendingOrders:
            if (PendingOrders) {
                ClearList(*PendingOrders);
                ApplyBills(*PendingOrders, data, length);
            }
            break;
        case TradingCode::PushHistory:
            if (Historys && ReplaceRecords(*Historys, data, length, false))
                Q_EMIT OnHistoryChanged();
            break;
        case TradingCode::QueryHistory:
            if (Historys && ReplaceRecords(*Historys, data, length, true))
                Q_EMIT OnHistoryChanged();
            break;
        case TradingCode::OpenResult:
        case TradingCode::OpenResult2:
        case TradingCode::CloseResult:
        case TradingCode::CloseResult2: {
            TTradeResult reply;
            if (!TTradeResult::Decode(data, length, reply)) break;
            RouteOrderReply(code, reply);
            break;
        }
        case TradingCode::PushMails:
            if (Mails && ReplaceRecords(*Mails, data, length, false)) Q_EMIT OnMailsChanged();
            break;
        case TradingCode::PushRaw:
            Q_EMIT OnRawData(QByteArray(data, length));
            break;
        default:
            break;
    }
}

}  // namespace corvane
