/*
 * Serves the trading port of the simulator: it accepts client connections, keeps one session per
 * connection, reads each request's header and dispatches the request by code to the dealing
 * engine, answering under the request's handle. Probe, login, relogin and registration are served
 * without login. Every other code needs a logged-in session whose account the engine still finds;
 * otherwise it is refused when it has a handle, or dropped when the handle is 0. Pushes,
 * broadcasts and order results go out with handle 0, and only to connections that still have a
 * session. An account is set offline only when its last logged-in session closes.
 */
#include "server/SimServer.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtEndian>

#include <cstring>

#include "core/Collection.h"
#include "core/Gbk.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/PriceMath.h"
#include "protocol/TradingProtocol.h"
#include "server/SimConnection.h"

namespace corvane {

namespace {

// Bytes of a password change payload: a 20-byte account field at offset 0, one unread byte at
// offset 20, then a 20-byte digest field at offset 21 (20 + 1 + 20 = 41).
constexpr int kPasswordRecordLength = 41;

// At most the first 256 bytes are decoded by FromGbk, then cut at the first zero and trimmed, so
// padding after the text is dropped.
QString TextPayload(const QByteArray& payload) {
    QString text = FromGbk(payload.left(256));
    TrimAtZero(text);
    return text.trimmed();
}

// Four-byte little-endian payload of a refusal; for example, id 10003 (0x2713) becomes the bytes
// 13 27 00 00.
QByteArray MessageId(int id) {
    QByteArray out(4, '\0');
    qToLittleEndian<qint32>(id, out.data());
    return out;
}

// An empty payload fails without calling the reader. The count of bytes used is discarded, so only
// the reader's own result decides.
template <class Record>
bool DecodeRecord(const QByteArray& payload, Record& record) {
    qsizetype used = 0;
    return !payload.isEmpty() && TSerializer::ReadObject(record, payload.constData(),
                                                         payload.size(), payload.size(), used);
}

QByteArray CollectionBytes(const TCollectionEx& collection) {
    return collection.ToBytes();
}

// The zero-terminated text of a fixed area.
QString FixedText(const char* data, int size) {
    // Without a zero byte the whole area is taken, so a full 20-byte field needs no terminator.
    const void* zero = std::memchr(data, 0, static_cast<std::size_t>(size));
    return QString::fromLatin1(data, zero ? static_cast<const char*>(zero) - data : size);
}

}  // namespace

// Each pending socket gets a connection object parented to the server and an empty session keyed
// by that object. The session is not logged in and not subscribed until its requests say so.
void TSimServer::OnTradeConnection() {
    while (QTcpSocket* socket = trade_->nextPendingConnection()) {
        auto* c = new TSimConnection(socket, QStringLiteral("trading"), this);
        sessions_[c] = TSession{};
        // The session is erased before the loop below runs, so the loop sees only the other
        // sessions. The account goes offline only when none of them is logged in with an id that
        // SameKey matches.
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

// Every message carries the handle it is given; the pushes, broadcasts and order results in this
// file all use handle 0.
void TSimServer::Reply(TSimConnection* connection, quint32 handle, quint16 code,
                       const QByteArray& payload) {
    connection->Send(TradingMessage(handle, code, payload));
}

void TSimServer::Refuse(TSimConnection* connection, quint32 handle, int messageId) {
    Reply(connection, handle, kRefusedCode, MessageId(messageId));
}

// Targets yields guarded pointers. LiveSession checks each one again before sending, so a
// connection that was deleted or lost its session in the meantime is skipped.
void TSimServer::PushTo(const QString& custId, quint16 code, const QByteArray& payload) {
    const auto targets = Targets(
        sessions_, [&](const TSession& s) { return s.LoggedIn && SameKey(s.CustId, custId); });
    for (const QPointer<TSimConnection>& c : targets)
        if (LiveSession(c)) Reply(c, 0, code, payload);
}

// Goes only to logged-in sessions that sent SubscribePushes.
void TSimServer::Broadcast(quint16 code, const QByteArray& payload) {
    const auto targets =
        Targets(sessions_, [](const TSession& s) { return s.LoggedIn && s.Subscribed; });
    for (const QPointer<TSimConnection>& c : targets)
        if (LiveSession(c)) Reply(c, 0, code, payload);
}

// Both checks are needed: the guarded pointer is null once the object is deleted, and the map
// lookup catches a live connection whose session was already erased.
bool TSimServer::LiveSession(const QPointer<TSimConnection>& c) const {
    return c && sessions_.count(c.data()) > 0;
}

// Builds the callback the engine answers an order through. It captures a guarded pointer rather
// than the raw one, because the answer can arrive after the connection is gone.
TDealingEngine::TReplyEvent TSimServer::ReplyTo(TSimConnection* connection) {
    QPointer<TSimConnection> to(connection);
    return [this, to](std::uint16_t code, const QByteArray& payload) {
        // holdSeconds_ is read each time an answer arrives, not when the callback is built.
        if (holdSeconds_ > 0) {
            // The operator holds the answers to orders (the trade itself is done): it goes
            // out later, if the session is still there.
            QTimer::singleShot(holdSeconds_ * 1000, this,
                               [this, to, code, payload] { SendReply(to, code, payload); });
            return;
        }
        SendReply(to, code, payload);
    };
}

void TSimServer::SendReply(const QPointer<TSimConnection>& to, quint16 code,
                           const QByteArray& payload) {
    if (LiveSession(to)) Reply(to, 0, code, payload);
}

void TSimServer::OnTradeMessage(TSimConnection* connection, const QByteArray& message) {
    // Messages from a connection without a session are dropped below as well, also without an
    // answer.
    if (paused_) return;  // the operator lets requests time out
    auto found = sessions_.find(connection);
    if (found == sessions_.end()) return;
    quint32 handle = 0;
    quint16 code = 0;
    // No reply is sent, since without a readable header there is no handle to answer.
    if (!ReadTradingHeader(message.constData(), message.size(), handle, code)) {
        WriteLogFmt("corvane-sim: trading client %s sent a message of %lld bytes; ignored",
                    qPrintable(connection->Peer()), static_cast<long long>(message.size()));
        return;
    }
    HandleRequest(connection, found->second, handle, code, message.mid(kTradingHeaderLength));
}

void TSimServer::HandleRequest(TSimConnection* c, TSession& session, quint32 handle, quint16 code,
                               const QByteArray& payload) {
    // Every code is counted before dispatch, including refused and unknown ones.
    ++requests_[code];
    if (HandleOpenRequest(c, session, handle, code, payload)) return;
    TSimAccount* account = session.LoggedIn ? engine_->FindAccount(session.CustId) : nullptr;
    if (!account) {
        // Handle 0 gets no answer at all.
        if (handle != 0) Refuse(c, handle, SimError::InvalidAccount);
        return;
    }
    HandleAccountRequest(c, session, *account, handle, code, payload);
}

// 0 for a code never seen.
quint64 TSimServer::Requests(quint16 code) const {
    const auto found = requests_.find(code);
    return found == requests_.end() ? 0 : found->second;
}

// True when the code was served here. False passes it on to HandleAccountRequest, which requires a
// login.
bool TSimServer::HandleOpenRequest(TSimConnection* c, TSession& session, quint32 handle,
                                   quint16 code, const QByteArray& payload) {
    namespace TC = TradingCode;
    switch (code) {
        case TC::Probe:
            Reply(c, handle, TC::Probe);
            return true;
        // Login and relogin take the same path. The session is bound to the CustId of the account
        // the engine found, not to the text of the request.
        case TC::LoginCustomer:
        case TC::ReloginCustomer: {
            TCustomerItem request;
            if (!DecodeRecord(payload, request)) {
                Refuse(c, handle, 10003);
                return true;
            }
            // A nonzero result is the refusal code, sent back as the message id.
            const int refusal = engine_->CheckLogin(request);
            if (refusal != 0) {
                WriteLogFmt("corvane-sim: login of \"%s\" from %s refused (%d)",
                            qPrintable(request.CustId.left(20)), qPrintable(c->Peer()), refusal);
                Refuse(c, handle, refusal);
                return true;
            }
            TSimAccount* account = engine_->FindAccount(request.CustId);
            session.CustId = account->Customer.CustId;
            session.LoggedIn = true;
            engine_->SetOnline(*account, true, c->Peer());
            Reply(c, handle, TC::LoggedIn);
            return true;
        }
        // Registration does not log the session in. The reply carries the registered record with
        // its password field cleared before it is serialized.
        case TC::RegisterCustomer: {
            TCustomerItem request;
            const int refusal = DecodeRecord(payload, request) ? engine_->Register(request) : 10003;
            if (refusal != 0) {
                Refuse(c, handle, refusal);
                return true;
            }
            request.password.clear();
            QByteArray record;
            TSerializer::WriteObject(request, record);
            WriteLogFmt("corvane-sim: practice account %s registered", qPrintable(request.CustId));
            Reply(c, handle, TC::Done, record);
            return true;
        }
        default:
            return false;
    }
}

// Serves a logged-in session. Every query that names a CustId (customer, bills, history, funds,
// password) must name this account, or it gets NoData or a refusal.
void TSimServer::HandleAccountRequest(TSimConnection* c, TSession& session, TSimAccount& account,
                                      quint32 handle, quint16 code, const QByteArray& payload) {
    namespace TC = TradingCode;
    switch (code) {
        case TC::LoadCustomer:
            if (!SameKey(TextPayload(payload), account.Customer.CustId))
                return Reply(c, handle, TC::NoData);
            return Reply(c, handle, TC::LoadCustomer, engine_->CustomerRecord(account));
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
            // All of the company's parameter records are written back to back into one payload. If
            // none match, the payload is empty but the code stays the same.
            for (int i = 0; i < params.Count(); ++i)
                if (SameKey(params[i]->CompId, compId)) TSerializer::WriteObject(*params[i], out);
            return Reply(c, handle, TC::LoadCompParams, out);
        }
        case TC::QueryBills:
        case TC::QueryHistory: {
            TCustBill_Query query;
            // An empty CustId in the query means this account. A bad query gets NoData for bills
            // but an empty QueryHistory reply for history.
            if (!DecodeRecord(payload, query) ||
                (!query.CustId.isEmpty() && !SameKey(query.CustId, account.Customer.CustId)))
                return Reply(c, handle, code == TC::QueryBills ? TC::NoData : TC::QueryHistory);
            if (code == TC::QueryHistory)
                return Reply(c, handle, TC::QueryHistory, engine_->HistoryRecords(account, query));
            return Reply(c, handle, TC::QueryBills, engine_->BillRecords(account, query.BillState));
        }
        case TC::QueryFunds:
        case TC::QueryFundSumms: {
            TCustFund_Query query;
            if (!DecodeRecord(payload, query) ||
                (!query.CustId.isEmpty() && !SameKey(query.CustId, account.Customer.CustId)))
                return Reply(c, handle, TC::NoData);
            return code == TC::QueryFunds
                       ? Reply(c, handle, TC::QueryFunds, engine_->FundRecords(account, query))
                       : Reply(c, handle, TC::QueryFundSumms,
                               engine_->FundSummRecords(account, query));
        }
        case TC::ChangePassword: {
            // Shorter payloads are refused before either fixed field is read, so both reads stay
            // inside the payload.
            if (payload.size() < kPasswordRecordLength)
                return Refuse(c, handle, SimError::PasswordChangeFailed);
            const QString who = FixedText(payload.constData(), 20);
            const QString digest = FixedText(payload.constData() + 21, 20);
            if (!SameKey(who, account.Customer.CustId))
                return Refuse(c, handle, SimError::PasswordChangeFailed);
            const int refusal = engine_->ChangePassword(account, digest);
            if (refusal != 0) return Refuse(c, handle, refusal);
            return Reply(c, handle, TC::Done);
        }
        case TC::DeleteOrder:
        case TC::ModifyOrder: {
            TCustBillItem request;
            // The answer always goes out under Done with the request's handle. A payload that does
            // not decode gets a refused order reply instead of a refusal message.
            TOrderReply reply = TOrderReply::Refused(10003);
            if (DecodeRecord(payload, request))
                reply = code == TC::DeleteOrder ? engine_->Delete(account, request)
                                                : engine_->Modify(account, request);
            return Reply(c, handle, TC::Done, reply.ToBytes());
        }
        case TC::SubmitOpenOrder:
        case TC::SubmitCloseOrder: {
            TCustBillItem request;
            // An undecodable order is answered at once in the same form as the engine's answers:
            // handle 0 and the result code of its kind.
            if (!DecodeRecord(payload, request)) {
                const quint16 result =
                    code == TC::SubmitOpenOrder ? TC::OpenResult2 : TC::CloseResult2;
                return Reply(c, 0, result, TOrderReply::Refused(10003).ToBytes());
            }
            // No reply is sent here; the engine answers through ReplyTo, possibly held back by
            // holdSeconds_.
            if (code == TC::SubmitOpenOrder)
                engine_->SubmitOpen(account, request, ReplyTo(c));
            else
                engine_->SubmitClose(account, request, ReplyTo(c));
            return;
        }
        case TC::RequestAccountRefresh:
            // Pushes the customer record, then the bills of state 1 (positions), then state 2
            // (pending orders), all with handle 0.
            Reply(c, 0, TC::LoadCustomer, engine_->CustomerRecord(account));
            Reply(c, 0, TC::AllPositions, engine_->BillRecords(account, 1));
            Reply(c, 0, TC::AllPendingOrders, engine_->BillRecords(account, 2));
            return;
        case TC::SubscribePushes:
            // Only sets the flag, with no reply.
            session.Subscribed = true;
            return;
        default:
            // Only the first 20 unknown codes are logged, counted over all sessions; each one is
            // still refused when it has a handle.
            if (++unknownCodes_ <= 20)
                WriteLogFmt("corvane-sim: unknown request code %u from %s", unsigned(code),
                            qPrintable(c->Peer()));
            if (handle != 0) Refuse(c, handle, 10001);
            return;
    }
}

}  // namespace corvane
