#pragma once
// A scriptable dealing server for the session tests, and helpers around it. The server lives on the
// test's thread: the session's waits run the event loop, so it answers from inside them.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "FramedServer.h"
#include "core/Collection.h"
#include "model/CompParams.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/IPClientTrading.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"

namespace corvane::test {

struct TDealerMessage {
    quint32 handle = 0;
    quint16 code = 0;
    QByteArray payload;
};

class TFakeDealer : public QObject {
public:
    // Called for a request; reply with Reply (or not at all: the request times out).
    using THandler = std::function<void(QTcpSocket* client, const TDealerMessage& request)>;

    explicit TFakeDealer(const QHostAddress& address = QHostAddress::LocalHost, quint16 port = 0);
    quint16 Port() const { return server_.Port(); }
    bool Listening() const { return server_.Listening(); }

    // Handlers by request code; codes without a handler get no answer. Probes (65535) are
    // answered unless AnswerProbes is off.
    std::map<quint16, THandler> Handlers;
    bool AnswerProbes = true;
    // Every answer (probes included) leaves this much later.
    int ReplyDelayMs = 0;

    // Answers every request of a code with a fixed response.
    void Answer(quint16 code, quint16 responseCode, const QByteArray& payload);
    // Answers the requests of a code in turn from a script; an entry with code 0 is no answer.
    // After the script the last entry repeats.
    void Script(quint16 code, std::vector<TDealerMessage> responses);

    void Reply(QTcpSocket* client, quint32 handle, quint16 code, const QByteArray& payload);
    // A push (handle 0) to a client (the latest when null).
    void Push(quint16 code, const QByteArray& payload, QTcpSocket* client = nullptr);
    void DropClients() { server_.DropClients(); }
    // Stops listening and closes every connection.
    void Close() { server_.Close(); }

    std::vector<TDealerMessage> Received;
    int Count(quint16 code) const;
    const TDealerMessage* Last(quint16 code) const;
    QTcpSocket* LastClient() const { return server_.LastClient(); }
    int Connections() const { return server_.Connections; }

private:
    void Handle(QTcpSocket* client, const TDealerMessage& message);
    TFramedServer server_;
};

// Encoded record and record list (the payloads of the protocol).
QByteArray RecordBytes(const TCollectionItemEx& record);
// A refusal: the 4-byte message id.
QByteArray ErrorPayload(qint32 id);
// Decodes a request payload into a record; false when it does not decode.
bool DecodeRecord(const QByteArray& payload, TCollectionItemEx& record);

// Runs the event loop until the condition holds or the time is up.
bool WaitUntil(const std::function<bool()>& condition, int milliseconds = 3000);
// Runs the event loop for a while.
void Spin(int milliseconds);
// A port on 127.0.0.1 where nothing listens.
quint16 ClosedPort();

// Removes the files that the data module reads or writes from the program folder.
void ResetProgramState();

// Sample records.
TProductItem MakeProduct(const QString& symbol, int seq = 1);
TCustBillItem MakeBill(const QString& billId, const QString& custId, const QString& symbol,
                       int state, int side = 1, int amount = 100000, double openPrice = 1.1);

}  // namespace corvane::test
