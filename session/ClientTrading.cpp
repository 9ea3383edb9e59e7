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

// ---- Record lists ----

bool DecodeRecords(const TCollectionEx& list, const char* data, qsizetype length,
                   std::vector<std::unique_ptr<TCollectionItemEx>>& records) {
    qsizetype offset = 0;
    while (offset < length) {
        std::unique_ptr<TCollectionItemEx> item = list.NewItem();
        qsizetype used = 0;
        if (!item->ReadObjectFromBuf(data + offset, length - offset, used)) return false;
        records.push_back(std::move(item));
        if (used <= 0) break;
        offset += used;
    }
    return true;
}

bool ReplaceRecords(TCollectionEx& list, const char* data, qsizetype length, bool replace) {
    std::vector<std::unique_ptr<TCollectionItemEx>> records;
    if (!DecodeRecords(list, data, length, records)) return false;
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    if (replace) list.Clear();
    for (auto& record : records) list.Append(std::move(record));
    return true;
}

namespace {

// Answers of a bill query.
constexpr std::initializer_list<int> kBillAnswers = {TradingCode::QueryBills, TradingCode::NoData,
                                                     TradingCode::AllPositions,
                                                     TradingCode::AllPendingOrders};

// Empties a list under its lock.
void ClearList(TCollectionEx& list) {
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    list.Clear();
}

// Decodes one record into a fresh record of the target's class and copies it over only when
// the whole record decoded, so a damaged record never leaves the target half overwritten.
bool DecodeRecordInto(TCollectionItemEx& target, const char* data, int length) {
    std::unique_ptr<TCollectionItemEx> decoded = target.CloneEmpty();
    qsizetype used = 0;
    if (!decoded->ReadObjectFromBuf(data, length, used)) return false;
    return decoded->AssignTo(target);
}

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

bool TClientTrading::Request(quint16 code, const QByteArray& payload, int& responseCode,
                             QByteArray& response) {
    responseCode = 0;
    return channel_->SendRequest(code, payload, response, responseCode);
}

int TClientTrading::ErrorIdOf(const QByteArray& payload) {
    // A refusal without its 4-byte id counts as an unknown error.
    if (payload.size() < 4) return SessionText::UnknownError;
    return qFromLittleEndian<qint32>(payload.constData());
}

bool TClientTrading::Query(quint16 code, const TCollectionItemEx& query,
                           std::initializer_list<int> accepted, QByteArray& response,
                           bool* answered) {
    if (answered) *answered = false;
    QByteArray payload;
    if (!EncodeRecord(query, payload)) return false;
    int responseCode = 0;
    if (!Request(code, payload, responseCode, response)) return false;
    if (answered) *answered = true;
    for (int c : accepted)
        if (c == responseCode) return true;
    return false;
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

bool TClientTrading::LoginCustomer(TCustomerItem& customer, int& errorId) {
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return false;
    sessionEnded_ = false;  // a new session begins
    // Until this login succeeds the session is not logged in: a connection made for it must
    // not log in by itself first (one login, one request).
    loginKind_ = 0;
    for (int attempt = 0; attempt < kLoginAttempts; ++attempt) {
        int code = 0;
        QByteArray response;
        if (!Request(TradingCode::LoginCustomer, payload, code, response)) {
            errorId = SessionText::NetworkError;
            continue;
        }
        if (code == TradingCode::LoggedIn) {
            customer.bOnline = 1;
            loginKind_ = 1;
            return true;
        }
        errorId = ErrorIdOf(response);
        return false;
    }
    return false;
}

bool TClientTrading::ReloginCustomer(TCustomerItem& customer, QString& message) {
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return false;
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::ReloginCustomer, payload, code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code == TradingCode::LoggedIn) return true;
    message = Text(ErrorIdOf(response), SessionText::kLoginFailed);
    return false;
}

void TClientTrading::OnChannelConnected() {
    // The channel reconnected by itself (or was pointed at another server): log in again so
    // the session stays logged in. The outcome is not shown to anyone.
    if (loginKind_ != 1 || !Customer || Customer->bOnline != 1) return;
    QPointer<TClientTrading> self(this);
    QString ignored;
    const bool loggedIn = ReloginCustomer(*Customer, ignored);
    if (!self) return;
    if (!loggedIn) {
        // A connection that is not logged in answers nothing: drop it and let the channel
        // connect and log in again later, instead of staying connected but logged out.
        QTimer::singleShot(0, this, [this] {
            channel_->SetActive(false);
            channel_->ReconnectLater();
        });
        return;
    }
    // The new connection starts without the state the old one had: ask for the pushes again
    // when they were asked for, and have the server push the whole account again (what
    // changed while the connection was down).
    if (subscribed_) channel_->SendOneWay(TradingCode::SubscribePushes, QByteArray());
    RequestAccountRefresh(Customer->CustId);
    Q_EMIT OnConnectionRestored();
}

// ---- Account and reference data ----

bool TClientTrading::LoadCustomer(const QString& custId, TCustomerItem& customer,
                                  QString& message) {
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::LoadCustomer, ToGbk(custId), code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code == TradingCode::LoadCustomer &&
        ApplyCustomer(customer, response.constData(), static_cast<int>(response.size())))
        return true;
    message = Text(SessionText::UnknownError, SessionText::kUnknownError);
    return false;
}

bool TClientTrading::LoadCompany(const QString& compId, TCompanyItem& company, QString& message) {
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::LoadCompany, ToGbk(compId), code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code != TradingCode::LoadCompany) return false;
    if (ApplyCompany(company, response.constData(), static_cast<int>(response.size()))) return true;
    message = Text(SessionText::UnknownError, SessionText::kUnknownError);
    return false;
}

bool TClientTrading::LoadProducts(TProducts& products, QString& message) {
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::LoadProducts, QByteArray(), code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code == TradingCode::LoadProducts &&
        ApplyProducts(products, response.constData(), static_cast<int>(response.size())))
        return true;
    message = Text(SessionText::UnknownError, SessionText::kUnknownError);
    return false;
}

bool TClientTrading::LoadSysParams(TSYSParams& params, QString& message) {
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::LoadSysParams, QByteArray(), code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code != TradingCode::LoadSysParams) return false;
    if (ApplySysParams(params, response.constData(), static_cast<int>(response.size())))
        return true;
    message = Text(SessionText::UnknownError, SessionText::kUnknownError);
    return false;
}

bool TClientTrading::LoadCompParams(const QString& compId, TCompParams& params, QString& message) {
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::LoadCompParams, ToGbk(compId), code, response)) {
        // Like every load: a request without an answer says so.
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code != TradingCode::LoadCompParams) return false;
    return ReplaceRecords(params, response.constData(), response.size(), true);
}

bool TClientTrading::LoadBills(const QString& custId, int billState, TCustBills& bills,
                               QString& message) {
    TCustBill_Query query;
    query.BillState = billState;
    query.CustId = custId;
    query.CustiType = -1;
    query.CompId.clear();
    query.subCust = 1;
    bool answered = false;
    if (QueryInto(TradingCode::QueryBills, query, kBillAnswers, bills, &answered)) return true;
    if (!answered) message = Text(SessionText::NetworkError, SessionText::kNetworkError);
    return false;
}

bool TClientTrading::RegisterCustomer(TCustomerItem& customer, QString& message,
                                      bool* outcomeUnknown) {
    if (outcomeUnknown) *outcomeUnknown = false;
    QByteArray payload;
    if (!EncodeRecord(customer, payload)) return false;
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::RegisterCustomer, payload, code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        if (outcomeUnknown) *outcomeUnknown = channel_->LastRequestLeft();
        return false;
    }
    if (code == TradingCode::Done) {
        if (DecodeRecordInto(customer, response.constData(), static_cast<int>(response.size())))
            return true;
        message = Text(SessionText::EncodingError, SessionText::kEncodingError);
        return false;
    }
    message = Text(ErrorIdOf(response), SessionText::kRegisterFailed);
    return false;
}

bool TClientTrading::ChangePassword(const QString& custId, quint8 kind, const QString& digest,
                                    QString& message) {
    // Account number in bytes 0-19, the kind in byte 20, the digest in bytes 21-40; each text
    // is ended by a zero byte, so it holds at most 19 bytes.
    const QByteArray id = ToGbk(custId);
    const QByteArray newDigest = ToGbk(digest);
    if (id.size() > 19 || newDigest.size() > 19) {
        message = Text(SessionText::EncodingError, SessionText::kEncodingError);
        return false;
    }
    QByteArray record(kPasswordRecordSize, '\0');
    std::memcpy(record.data(), id.constData(), static_cast<std::size_t>(id.size()));
    record[20] = static_cast<char>(kind);
    std::memcpy(record.data() + 21, newDigest.constData(),
                static_cast<std::size_t>(newDigest.size()));
    int code = 0;
    QByteArray response;
    if (!Request(TradingCode::ChangePassword, record, code, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (code == TradingCode::Done) return true;
    message = Text(ErrorIdOf(response), SessionText::kChangePasswordFailed);
    return false;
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

bool TClientTrading::QueryInto(quint16 code, const TCollectionItemEx& query,
                               std::initializer_list<int> accepted, TCollectionEx& list,
                               bool* answered) {
    // The list keeps its records while the request waits (pushes keep arriving meanwhile)
    // and gets the answer in one step: nothing that arrived during the wait is doubled.
    QByteArray response;
    if (Query(code, query, accepted, response, answered) &&
        ReplaceRecords(list, response.constData(), response.size(), true))
        return true;
    ClearList(list);
    return false;
}

bool TClientTrading::QueryBills(const TCustBill_Query& query, TCustBills& bills) {
    return QueryInto(TradingCode::QueryBills, query, kBillAnswers, bills);
}

bool TClientTrading::QueryHistory(const TCustBill_Query& query, TCustHistorys& historys) {
    return QueryInto(TradingCode::QueryHistory, query, {TradingCode::QueryHistory}, historys);
}

bool TClientTrading::QueryHistoryRange(const QString& custId, int billState, TDateTime start,
                                       TDateTime end, TCustHistorys& historys) {
    TCustBill_Query query;
    query.BillState = billState;
    query.CustId = custId;
    query.CustiType = -1;
    query.CompId.clear();
    query.subCust = 1;
    query.dtStart = start;
    query.dtEnd = end;
    QByteArray response;
    if (!Query(TradingCode::QueryHistory, query, {TradingCode::QueryHistory}, response))
        return false;
    return ReplaceRecords(historys, response.constData(), response.size(), true);
}

bool TClientTrading::QueryFunds(const TCustFund_Query& query, TCustFunds& funds) {
    return QueryInto(TradingCode::QueryFunds, query, {TradingCode::QueryFunds, TradingCode::NoData},
                     funds);
}

bool TClientTrading::QueryFundSumms(const TCustFund_Query& query, TCustFundSumms& summs) {
    return QueryInto(TradingCode::QueryFundSumms, query,
                     {TradingCode::QueryFundSumms, TradingCode::NoData}, summs);
}

// ---- Trades ----

bool TClientTrading::TradeRequest(quint16 code, const TCustBillItem& bill, QString& message,
                                  bool* outcomeUnknown) {
    if (outcomeUnknown) *outcomeUnknown = false;
    QByteArray payload;
    if (!EncodeRecord(bill, payload)) {
        message = Text(SessionText::EncodingError, SessionText::kEncodingError);
        return false;
    }
    int responseCode = 0;
    QByteArray response;
    if (!Request(code, payload, responseCode, response)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        if (outcomeUnknown) *outcomeUnknown = channel_->LastRequestLeft();
        return false;
    }
    TTradeResult result;
    if (!TTradeResult::Decode(response.constData(), static_cast<int>(response.size()), result)) {
        message = Text(SessionText::TradeError, SessionText::kTradeError);
        return false;
    }
    if (responseCode == TradingCode::Done && result.Status == TTradeResult::kStatusDone)
        return true;
    message = Text(result.MessageId, SessionText::kTradeError);
    return false;
}

bool TClientTrading::DeleteOrder(const TCustBillItem& bill, QString& message,
                                 bool* outcomeUnknown) {
    return TradeRequest(TradingCode::DeleteOrder, bill, message, outcomeUnknown);
}

bool TClientTrading::ModifyOrder(const TCustBillItem& bill, QString& message,
                                 bool* outcomeUnknown) {
    return TradeRequest(TradingCode::ModifyOrder, bill, message, outcomeUnknown);
}

bool TClientTrading::SubmitOrder(quint16 code, const TCustBillItem& bill, QString& message,
                                 QObject* receiver, quint64* ticket,
                                 const std::function<bool()>& stillWanted) {
    QByteArray payload;
    if (!EncodeRecord(bill, payload)) {
        message = Text(SessionText::EncodingError, SessionText::kEncodingError);
        return false;
    }
    if (!channel_->IsConnected()) {
        // Connecting (and the relogin that follows it) runs the event loop: the window that
        // asked may have been closed meanwhile, and so may this session.
        const QPointer<TClientTrading> self(this);
        channel_->SetActive(true);
        if (!self) return false;
    }
    if (!channel_->IsConnected()) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    if (stillWanted && !stillWanted()) {
        message.clear();
        return false;
    }
    if (!channel_->SendOneWay(code, payload)) {
        message = Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    TAwaitedReply awaited;
    awaited.close = code == TradingCode::SubmitCloseOrder;
    awaited.ticket = ++lastTicket_;
    awaited.receiver = receiver;
    awaited_.push_back(awaited);
    if (ticket) *ticket = awaited.ticket;
    return true;
}

bool TClientTrading::SubmitOpenOrder(const TCustBillItem& bill, QString& message, QObject* receiver,
                                     quint64* ticket, const std::function<bool()>& stillWanted) {
    return SubmitOrder(TradingCode::SubmitOpenOrder, bill, message, receiver, ticket, stillWanted);
}

bool TClientTrading::SubmitCloseOrder(const TCustBillItem& bill, QString& message,
                                      QObject* receiver, quint64* ticket,
                                      const std::function<bool()>& stillWanted) {
    return SubmitOrder(TradingCode::SubmitCloseOrder, bill, message, receiver, ticket, stillWanted);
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
    std::vector<std::unique_ptr<TCollectionItemEx>> records;
    DecodeRecords(*Positions, data, length, records);
    {
        std::lock_guard<std::recursive_mutex> guard(Positions->Mutex());
        Positions->Clear();
        for (auto& record : records) Positions->Append(std::move(record));
    }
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
