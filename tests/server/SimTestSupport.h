#pragma once
// A simulator on its own thread with a fresh database, and a client of its trading channel
// built on the program's own network classes.

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "SimTestOptions.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "net/IPClientTrading.h"
#include "server/DealingEngine.h"
#include "server/SimHost.h"

namespace corvane::test {

// Practice and live demo accounts of the seed.
inline const QString kPractice = QStringLiteral("80001001");
inline const QString kLive = QStringLiteral("60001001");
inline const QString kLivePassword = QStringLiteral("live1234");

// Waits with the event loop running until the condition holds; false after the time-out.
bool WaitFor(const std::function<bool()>& condition, int milliseconds = 3000);

template <class Record>
bool DecodeOne(const QByteArray& bytes, Record& record) {
    qsizetype used = 0;
    return TSerializer::ReadObject(record, bytes.constData(), bytes.size(), bytes.size(), used);
}
inline QByteArray Encode(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

class TSimClient {
public:
    explicit TSimClient(int port);

    // Sends a request; false when nothing came back in time.
    bool Request(quint16 code, const QByteArray& payload, QByteArray& response, int& code_out);
    // Logs in; returns 103 or the refusal's message id (0 when nothing came back).
    int Login(const QString& account, const QString& password, int kind);
    void SendOneWay(quint16 code, const QByteArray& payload);
    // Waits for the next push of that code that was not taken yet and removes it.
    bool TakePush(quint16 code, QByteArray& payload, int milliseconds = 3000);
    // Drops every push received so far.
    void ClearPushes() { pushes_.clear(); }
    int PushCount(quint16 code) const;

    TIPClientTrading Channel;

private:
    std::vector<std::pair<quint16, QByteArray>> pushes_;
};

class SimFixture {
public:
    SimFixture();
    ~SimFixture();
    bool Start(const TSimOptions& options);
    bool Start() { return Start(TestOptions(dir_.path())); }
    void Stop() { host_.Stop(); }
    TSimHost& Host() { return host_; }
    QString Folder() const { return dir_.path(); }

    // A client logged in to the account, with its pushes subscribed.
    std::unique_ptr<TSimClient> LoggedIn(const QString& account, const QString& password, int kind);

private:
    QTemporaryDir dir_;
    TSimHost host_;
};

// The unit size of every account of the seed and of the practice accounts it registers.
constexpr std::int32_t kSeedUnitSize = 10000;
// The lot (DAmount) of a product of the seed; 0 for a symbol it does not have.
std::int32_t SeedLot(const QString& symbol);

// A bill record for an order request, sized as the order window sizes it for an account of
// the seed's unit size: UnitSize := lot factor x the product's lot, Amount := qty x UnitSize.
TCustBillItem OrderRequest(const QString& account, const QString& symbol, int side,
                           const QString& kind, int qty, double price = 0, double stop = 0,
                           double limit = 0);
// A request to close qty units of a position, as the close window forms it.
TCustBillItem CloseRequest(const TCustBillItem& position, int qty);
TOrderReply ReplyOf(const QByteArray& payload);

}  // namespace corvane::test
