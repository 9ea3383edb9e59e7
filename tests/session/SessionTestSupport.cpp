/*
 * Implements the fake dealing server and the helpers that the session tests drive it with. Each
 * framed request the server receives is parsed, appended to Received and then passed to the probe
 * answer or to the handler registered for its code. Answer and Script install those handlers, and
 * every reply goes out through Reply, which can be delayed. TSessionModel links its model objects
 * to one another by pointer.
 */
#include "SessionModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QtEndian>

#include <QDir>
#include <QFileInfo>

#include "core/StartSwitches.h"
#include "core/Utils.h"
#include "session/AppDM.h"

namespace corvane::test {

TFakeDealer::TFakeDealer(const QHostAddress& address, quint16 port) : server_(true, address, port) {
    // A message whose trading header does not parse is dropped without being recorded. Otherwise
    // it is appended to Received before its handler runs, so a handler already sees itself in
    // Count and Last.
    server_.OnMessage = [this](QTcpSocket* client, const QByteArray& m) {
        quint32 handle = 0;
        quint16 code = 0;
        if (!ReadTradingHeader(m.constData(), m.size(), handle, code)) return;
        TDealerMessage request{handle, code, m.mid(kTradingHeaderLength)};
        Received.push_back(request);
        Handle(client, request);
    };
}

void TFakeDealer::Handle(QTcpSocket* client, const TDealerMessage& request) {
    // Probes are answered here before Handlers is consulted. A Probe handler therefore only runs
    // while AnswerProbes is off.
    if (request.code == TradingCode::Probe && AnswerProbes) {
        Reply(client, request.handle, TradingCode::Probe, QByteArray());
        return;
    }
    auto it = Handlers.find(request.code);
    // A code mapped to an empty function behaves like a code with no handler: the request gets no
    // answer.
    if (it != Handlers.end() && it->second) it->second(client, request);
}

void TFakeDealer::Answer(quint16 code, quint16 responseCode, const QByteArray& payload) {
    // The reply takes the request's handle, so the session can match it to its pending request.
    Handlers[code] = [this, responseCode, payload](QTcpSocket* client, const TDealerMessage& r) {
        Reply(client, r.handle, responseCode, payload);
    };
}

void TFakeDealer::Script(quint16 code, std::vector<TDealerMessage> responses) {
    // The script and its cursor sit in shared_ptrs, so every copy of the handler in the
    // std::function shares one position. Once past the end, std::min pins the index to the last
    // entry. For example, with two entries the third and later requests all get entry 1.
    auto script = std::make_shared<std::vector<TDealerMessage>>(std::move(responses));
    auto next = std::make_shared<std::size_t>(0);
    Handlers[code] = [this, script, next](QTcpSocket* client, const TDealerMessage& r) {
        if (script->empty()) return;
        const TDealerMessage& answer = (*script)[std::min(*next, script->size() - 1)];
        ++*next;
        // An entry with code 0 still uses up its turn, so that request is left unanswered.
        if (answer.code != 0) Reply(client, r.handle, answer.code, answer.payload);
    };
}

void TFakeDealer::Reply(QTcpSocket* client, quint32 handle, quint16 code,
                        const QByteArray& payload) {
    const QByteArray frame = server_.Frame(TradingMessage(handle, code, payload));
    // QPointer becomes null if the socket is deleted before a delayed send runs. The state check
    // also skips sockets that have since disconnected.
    QPointer<QTcpSocket> target(client);
    auto send = [target, frame] {
        if (target && target->state() == QAbstractSocket::ConnectedState) {
            target->write(frame);
            target->flush();
        }
    };
    if (ReplyDelayMs > 0)
        QTimer::singleShot(ReplyDelayMs, this, send);
    else
        send();
}

void TFakeDealer::Push(quint16 code, const QByteArray& payload, QTcpSocket* client) {
    if (!client) client = LastClient();
    // When there is no client at all, the push is silently dropped.
    if (client) Reply(client, 0, code, payload);
}

int TFakeDealer::Count(quint16 code) const {
    int n = 0;
    for (const auto& m : Received) n += m.code == code ? 1 : 0;
    return n;
}

const TDealerMessage* TFakeDealer::Last(quint16 code) const {
    // Searches from the newest message. The returned pointer is into Received and becomes invalid
    // once that vector grows.
    for (auto it = Received.rbegin(); it != Received.rend(); ++it)
        if (it->code == code) return &*it;
    return nullptr;
}

QByteArray RecordBytes(const TCollectionItemEx& record) {
    QByteArray out;
    TSerializer::WriteObject(record, out);
    return out;
}

QByteArray ErrorPayload(qint32 id) {
    QByteArray bytes(4, '\0');
    // The id is written as 4 little-endian bytes. For example, 258 becomes 02 01 00 00.
    qToLittleEndian(id, bytes.data());
    return bytes;
}

bool DecodeRecord(const QByteArray& payload, TCollectionItemEx& record) {
    qsizetype used = 0;
    // Trailing bytes after the record count as a failure, not just a record that fails to read.
    return record.ReadObjectFromBuf(payload.constData(), payload.size(), used) &&
           used == payload.size();
}

bool WaitUntil(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    // The condition is checked before the deadline, so a condition that already holds returns true
    // even with zero time. Each pass processes events for at most 5 ms.
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

void Spin(int milliseconds) {
    QEventLoop loop;
    // Unlike WaitUntil, this always runs the full time, because the nested loop only quits on the
    // timer.
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

quint16 ClosedPort() {
    QTcpServer probe;
    // The port comes from a listener that closes when probe is destroyed on return.
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void ResetProgramState() {
    QDir folder(ProgramFolder());
    for (const QString& name :
         folder.entryList({"*.lng", "*.cfg", "*.ini", "*.dst", "*.bin", "cvntum*", "other"},
                          QDir::Files | QDir::Dirs | QDir::System | QDir::NoDotAndDotDot)) {
        // Real directories are removed with their contents. A symlink to a directory falls through
        // to remove, which deletes only the link itself.
        if (QFileInfo(folder.filePath(name)).isDir() &&
            !QFileInfo(folder.filePath(name)).isSymLink())
            QDir(folder.filePath(name)).removeRecursively();
        else
            folder.remove(name);
    }
}

// Members point at their siblings in this object, so a copy of it would still point into the
// original.
TSessionModel::TSessionModel() {
    resources.AddDefaults();
    config.CVN_Host = QStringLiteral("127.0.0.1");
    positions.Products = &products;
    positions.SYSParams = &sysParams;
    pending.Products = &products;
    pending.SYSParams = &sysParams;
    summs.Products = &products;
    summs.Positions = &positions;
    customer.Positions = &positions;
    customer.PendingOrders = &pending;
    session.Config = &config;
    session.CompParams = &compParams;
    session.Products = &products;
    session.Company = &company;
    session.Customer = &customer;
    session.SYSParams = &sysParams;
    session.SYSResources = &resources;
    session.Ticks = &ticks;
    session.Positions = &positions;
    session.PendingOrders = &pending;
    session.Summs = &summs;
    session.Historys = &historys;
    session.Mails = &mails;
    // This is far lower than the 3000 that the simulator tests set on the same field.
    session.RequestTimeout = 400;
}

TProductItem MakeProduct(const QString& symbol, int seq) {
    TProductItem p;
    p.Symbol = symbol;
    p.sName = symbol + QStringLiteral(" name");
    p.DSymbol = symbol;
    p.Seq = seq;
    p.Digit = 4;
    p.dUnit = 0.0001;
    p.Pips = 1;
    p.itype = 1;
    p.DAmount = 100000;
    p.State = 1;
    p.CanTrade = 1;
    return p;
}

TCustBillItem MakeBill(const QString& billId, const QString& custId, const QString& symbol,
                       int state, int side, int amount, double openPrice) {
    TCustBillItem b;
    b.BillId = billId;
    b.CustId = custId;
    b.Symbol = symbol;
    b.State = state;
    b.itype = side;
    // State 1 gets stype "MO" and every other state gets "EL".
    b.stype = state == 1 ? QStringLiteral("MO") : QStringLiteral("EL");
    // Whole units of 100000, with a minimum of 1. For example, 250000 gives 2, and 20000 gives 0,
    // which becomes 1.
    b.Qty = amount / 100000 > 0 ? amount / 100000 : 1;
    b.Amount = amount;
    b.OpenPrice = openPrice;
    b.dUnit = 0.0001;
    b.UnitSize = 100000;
    return b;
}

}  // namespace corvane::test
