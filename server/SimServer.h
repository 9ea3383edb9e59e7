#pragma once
// corvane-sim: the practice dealing server. Five listeners on 127.0.0.1 by default: the
// trading channel, the quote stream, the chart-data endpoint, an RSS news feed over HTTP and
// the operator's control port. All of it runs on one thread (the one the server object lives
// in); the state is kept by TSimStore, the dealing by TDealingEngine, the market by
// TPriceFeed.
//
// The server's work is in one source file per job: SimServer.cpp (start, stop and the quote
// stream), SimTradeChannel.cpp (trading requests and pushes), SimChartEndpoint.cpp (history
// answers), SimNewsEndpoint.cpp (the RSS feed over HTTP) and SimOperatorConsole.cpp (the
// control port and the operator's commands). The command line is read by SimOptions.h.

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "protocol/TradingProtocol.h"
#include "server/DealingEngine.h"
#include "server/PriceFeed.h"
#include "server/Settlement.h"
#include "server/SimOptions.h"
#include "server/SimStore.h"
#include "server/TickReplay.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace corvane {

class TSimConnection;

class TSimServer : public QObject {
    Q_OBJECT
public:
    // Refusals on the trading channel carry this response code and a 4-byte message id.
    static constexpr quint16 kRefusedCode = TradingCode::Refused;

    explicit TSimServer(QObject* parent = nullptr);
    ~TSimServer() override;

    bool Start(const TSimOptions& options, QString& error);
    void Stop();

    int TradePort() const;
    int QuotePort() const;
    int ChartPort() const;
    int NewsPort() const;
    int ControlPort() const;

    // Runs one operator command and returns its answer (see "help").
    QString Command(const QString& line);
    // The token that the control port asks for, and the file that holds it (empty when the
    // control port is off).
    const QByteArray& ControlToken() const { return controlToken_; }
    const QString& ControlTokenFile() const { return controlTokenFile_; }
    // What the simulator prints when it has started: its ports, where the control token is
    // kept (never the token itself: the output may well be kept in a file), the database.
    QString StartText() const;

    TDealingEngine& Engine() { return *engine_; }
    TPriceFeed& Feed() { return *feed_; }
    TSettlement& Settlement() { return *settlement_; }
    // The recording being replayed; null without --replay.
    TTickReplay* Replay() { return replay_.get(); }
    double TickRate() const { return tickRate_; }
    void SetTickRate(double ticksPerSecond);
    quint64 TicksMade() const { return ticksMade_; }
    bool Paused() const { return paused_; }

    // The server's clock in its own zone, as seconds since 1970.
    std::int64_t WallNow() const;
    // Requests of a code received on the trading channel since the start, answered or not.
    quint64 Requests(quint16 code) const;

Q_SIGNALS:
    // The operator asked the program to end.
    void QuitRequested();

private:
    struct TSession {
        QString CustId;
        bool LoggedIn = false;
        bool Subscribed = false;
    };

    bool Listen(std::unique_ptr<QTcpServer>& server, int port, const char* name, QString& error);
    void OnTradeConnection();
    void OnQuoteConnection();
    void OnChartConnection();
    void OnNewsConnection();
    void OnControlConnection();
    bool WriteControlToken(QString& error);
    void RemoveControlToken();
    void OnTradeMessage(TSimConnection* connection, const QByteArray& message);
    void OnChartMessage(TSimConnection* connection, const QByteArray& message);
    void HandleRequest(TSimConnection* connection, TSession& session, quint32 handle, quint16 code,
                       const QByteArray& payload);
    // Requests that need no login (probe, login, registration); false for any other code.
    bool HandleOpenRequest(TSimConnection* connection, TSession& session, quint32 handle,
                           quint16 code, const QByteArray& payload);
    // Requests of a logged-in account.
    void HandleAccountRequest(TSimConnection* connection, TSession& session, TSimAccount& account,
                              quint32 handle, quint16 code, const QByteArray& payload);
    void Reply(TSimConnection* connection, quint32 handle, quint16 code,
               const QByteArray& payload = {});
    void Refuse(TSimConnection* connection, quint32 handle, int messageId);
    // Account state for every session of the account; something for every subscribed
    // session.
    void PushTo(const QString& custId, quint16 code, const QByteArray& payload);
    void Broadcast(quint16 code, const QByteArray& payload);
    // The trade result of an order, for the session that sent it alone (held back while the
    // operator holds the answers to orders).
    TDealingEngine::TReplyEvent ReplyTo(TSimConnection* connection);
    void SendReply(const QPointer<TSimConnection>& to, quint16 code, const QByteArray& payload);

    // Sending may end a connection (one that does not read is aborted inside the write) and
    // its close handler erases it from its map. So no loop sends while it walks a map: it
    // takes the connections that match into a list first, and skips those that are gone by
    // the time their turn comes (LiveSession, LiveQuoteClient).
    template <class Map, class Wanted>
    static std::vector<QPointer<TSimConnection>> Targets(const Map& map, Wanted wanted) {
        std::vector<QPointer<TSimConnection>> out;
        for (const auto& [connection, value] : map)
            if (wanted(value)) out.emplace_back(connection);
        return out;
    }
    bool LiveSession(const QPointer<TSimConnection>& c) const;
    bool LiveQuoteClient(const QPointer<TSimConnection>& c) const;
    void OnTickTimer();
    bool StartReplay(QString& error);
    void OnReplayTimer();
    void SendTicks(const std::vector<TTickRecord>& ticks, TSimConnection* only = nullptr);
    QByteArray NewsFeed(bool chinese) const;
    // Operator commands with more to them than a line (the text after the command word).
    QString MailCommand(const QString& rest);
    QString DividendCommand(const QString& rest);
    QString QuoteCommand(const QString& rest);
    QString StatusText() const;
    void CloseAll();

    TSimOptions options_;
    std::unique_ptr<TSimStore> store_;
    std::unique_ptr<TDealingEngine> engine_;
    std::unique_ptr<TPriceFeed> feed_;
    std::unique_ptr<TSettlement> settlement_;
    std::unique_ptr<TTickReplay> replay_;
    QTimer* replayTimer_ = nullptr;
    QTimer* clockTimer_ = nullptr;  // rollover
    QElapsedTimer replayClock_;
    std::unique_ptr<QTcpServer> trade_, quote_, chart_, news_, control_;
    std::map<TSimConnection*, TSession> sessions_;
    std::map<TSimConnection*, bool> quoteClients_;
    QTimer* tickTimer_ = nullptr;
    QElapsedTimer tickClock_;
    double tickDebt_ = 0;  // ticks owed to the rate since the last batch
    double tickRate_ = 5;
    quint64 ticksMade_ = 0;
    std::map<quint16, quint64> requests_;  // by code
    int zoneHours_ = 0;
    bool paused_ = false;
    // Seconds by which the answers to orders are held back ("hold N").
    int holdSeconds_ = 0;
    static constexpr int kMaxHoldSeconds = 3600;
    quint64 unknownCodes_ = 0;
    QByteArray controlToken_;
    QString controlTokenFile_;
};

}  // namespace corvane
