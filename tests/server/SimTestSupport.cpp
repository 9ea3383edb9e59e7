/*
 * Support code for the simulator tests: a polling wait that keeps the Qt event loop running, a
 * trading client that queues server pushes, a fixture that starts a simulator host in a temporary
 * folder and logs clients in, and builders for order, close and reply records. The client's
 * OnServerPush callback appends each push to a vector, and TakePush and PushCount read that
 * vector. LoggedIn connects to the host's trade port, so Start must have succeeded before it is
 * called. SeedLot reads the seed's products once into a static map that every later call shares.
 */
#include "SimTestSupport.h"
#include "Await.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QThread>
#include <QtEndian>

#include <map>

#include "core/Utils.h"
#include "model/Products.h"
#include "server/SimStore.h"

namespace corvane::test {

// Each pass first checks the condition, then the deadline, so a condition that already holds
// returns true even with a zero time-out. Between checks, events are processed for up to 5 ms and
// the thread sleeps 1 ms, so callbacks on this thread can change what the condition reads.
bool WaitFor(const std::function<bool()>& condition, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// The channel is set for a compressed connection to the local host on the given port, with a 2 s
// connect time-out and a 3 s reply time-out. Each push is stored with its code, in arrival order,
// as a QByteArray built from length bytes at data.
TSimClient::TSimClient(int port) {
    Channel.Compressed = true;
    Channel.RemoteHost = QStringLiteral("127.0.0.1");
    Channel.RemotePort = port;
    Channel.ConnectTimeoutMs = 2000;
    Channel.Timeout = 3000;
    Channel.OnServerPush = [this](TIPClientTrading*, quint16 code, int length, const char* data) {
        pushes_.emplace_back(code, QByteArray(data, length));
    };
}

// response and codeOut are written from the answer even when it did not finish in time, so callers
// must check the return value before they use them.
bool TSimClient::Request(quint16 code, const QByteArray& payload, QByteArray& response,
                         int& codeOut) {
    const test::TChannelAnswer answer = test::SendAndWait(Channel, code, payload);
    response = answer.Response;
    codeOut = answer.Code;
    return answer.Finished;
}

// The account, the digested password and the kind go out as an encoded customer record. The result
// is 0 when no answer came and the LoggedIn code on success. Otherwise it is the answer's first
// four bytes read as a little-endian int, or -1 when the answer is shorter than four bytes.
int TSimClient::Login(const QString& account, const QString& password, int kind) {
    TCustomerItem c;
    c.CustId = account;
    c.password = PasswordDigest(password);
    c.itype = kind;
    QByteArray response;
    int code = 0;
    if (!Request(TradingCode::LoginCustomer, Encode(c), response, code)) return 0;
    if (code == TradingCode::LoggedIn) return code;
    return response.size() >= 4 ? qFromLittleEndian<qint32>(response.constData()) : -1;
}

void TSimClient::SendOneWay(quint16 code, const QByteArray& payload) {
    Channel.SendOneWay(code, payload);
}

// The search runs as the WaitFor condition, so each poll scans the queue from the oldest entry and
// takes only the first push with that code. Returning right after the erase means the erased
// iterator is never used again. Pushes of other codes stay queued.
bool TSimClient::TakePush(quint16 code, QByteArray& payload, int milliseconds) {
    auto find = [&] {
        for (auto it = pushes_.begin(); it != pushes_.end(); ++it)
            if (it->first == code) {
                payload = it->second;
                pushes_.erase(it);
                return true;
            }
        return false;
    };
    return WaitFor(find, milliseconds);
}

int TSimClient::PushCount(quint16 code) const {
    int n = 0;
    for (const auto& p : pushes_) n += p.first == code ? 1 : 0;
    return n;
}

SimFixture::SimFixture() = default;
// The host is stopped explicitly here, before either member is destroyed.
SimFixture::~SimFixture() {
    host_.Stop();
}

bool SimFixture::Start(const TSimOptions& options) {
    QString error;
    const bool ok = host_.Start(options, error);
    if (!ok) qWarning("simulator did not start: %s", qPrintable(error));
    return ok;
}

// Returns null when the login does not answer LoggedIn. Otherwise an empty one-way SubscribePushes
// message is sent before the client is returned.
std::unique_ptr<TSimClient> SimFixture::LoggedIn(const QString& account, const QString& password,
                                                 int kind) {
    auto client = std::make_unique<TSimClient>(host_.TradePort());
    if (client->Login(account, password, kind) != TradingCode::LoggedIn) return nullptr;
    client->SendOneWay(TradingCode::SubscribePushes, {});
    return client;
}

// The lambda runs only on the first call. It opens the seed into a throwaway store inside a
// temporary folder and maps each product's upper-cased symbol to its DAmount. A failure to open or
// load only prints a warning, and symbols missing from the map then give 0. Upper-casing both
// sides makes the lookup ignore case.
std::int32_t SeedLot(const QString& symbol) {
    static const std::map<QString, std::int32_t> lots = [] {
        std::map<QString, std::int32_t> out;
        QTemporaryDir dir;
        TSimStore store;
        QString error;
        TProducts products;
        std::map<QString, TSimProductSetup> setups;
        if (!store.Open(QDir(dir.path()).filePath(QStringLiteral("lots.db")),
                        QStringLiteral(CORVANE_SIM_SEED), error) ||
            !store.LoadProducts(products, setups))
            qWarning("the seed cannot be read: %s", qPrintable(error));
        for (int i = 0; i < products.Count(); ++i)
            out[products[i]->Symbol.toUpper()] = products[i]->DAmount;
        return out;
    }();
    const auto found = lots.find(symbol.toUpper());
    return found == lots.end() ? 0 : found->second;
}

// UnitSize comes from a customer record given the seed's unit size, applied to the product's seed
// lot. Amount is multiplied in 64 bits and then narrowed to 32 bits.
TCustBillItem OrderRequest(const QString& account, const QString& symbol, int side,
                           const QString& kind, int qty, double price, double stop, double limit) {
    TCustBillItem b;
    b.CustId = account;
    b.Symbol = symbol;
    b.itype = side;
    b.stype = kind;
    b.Qty = qty;
    TCustomerItem seedAccount;
    seedAccount.UnitSize = kSeedUnitSize;
    b.UnitSize = seedAccount.ProductUnitSize(SeedLot(symbol));
    b.Amount = static_cast<std::int32_t>(static_cast<std::int64_t>(qty) * b.UnitSize);
    b.OpenPrice = price;
    b.Stop = stop;
    b.Limit = limit;
    return b;
}

// The copy becomes an opposite-side close order: side 0 becomes 1 and any other side becomes 0.
// FId and BillId are cleared, and RefBillId names the position. UnitSize is kept from the
// position, so with qty 3 and UnitSize 10000 the Amount is 30000.
TCustBillItem CloseRequest(const TCustBillItem& position, int qty) {
    TCustBillItem r = position;
    r.FId = 0;
    r.BillId.clear();
    r.stype = QStringLiteral("CT");
    r.itype = position.itype == 0 ? 1 : 0;
    r.Qty = qty;
    r.CloseQty = 0;
    r.Amount = static_cast<std::int32_t>(static_cast<std::int64_t>(qty) * r.UnitSize);
    r.CloseAmount = 0;
    r.RefBillId = position.BillId;
    return r;
}

// Status is set to 0 before FromBytes fills the reply from the payload.
TOrderReply ReplyOf(const QByteArray& payload) {
    TOrderReply r;
    r.Status = 0;
    TOrderReply::FromBytes(payload, r);
    return r;
}

}  // namespace corvane::test
