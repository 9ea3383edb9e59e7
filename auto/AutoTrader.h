#pragma once
// Automated trading from the trading signals of a chart's indicator (ENTERLONG, EXITLONG,
// ENTERSHORT, EXITSHORT). The rules are the signal tester's (DecideBar of
// formula/SignalTester.h): the signals of a completed bar decide at the first tick of the next
// bar, an entry reverses a position of the other side, a bar whose signal is not complete
// trades nothing. The orders go through the session as the order windows send them, one
// request outstanding per chart, and every order is checked against the limits first. Every
// decision is a line of the journal (kept per account as a CSV file); the positions the
// automation opened are kept by bill number in a per-account file, so that a restart or a lost
// connection finds them again.
//
// An answer that does not come in time (the connection staying up) is looked for in the
// account as the order windows look for it: the positions and pending orders (and for a
// close the closed trades) are read again at each change of the account and every few
// seconds, for TClientTrading::OrderLookUpTime. An order found there is taken over as if it
// had been answered; one not found by then is written off (the session forgets it) and not
// sent again. Either way the chart is free for the next bar.
//
// Nothing here waits: the chart hands over its completed bars (BarsCompleted), the answers of
// the session arrive as signals and pushed order replies, each step of a chart starts the
// next.

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "formula/SignalTester.h"
#include "session/ClientTrading.h"
#include "session/OrderLookUp.h"

namespace corvane {

class TAppDM;
class TCustBills;
class TCustBillItem;

// The limits of the automation, checked before every order.
struct TAutoLimits {
    double maxLots = 1;          // lots of one order
    int maxPositions = 1;        // positions the automation holds at once (all charts)
    int maxOrdersPerHour = 10;   // orders sent in the last hour (all charts)
    double maxDailyLoss = 1000;  // realised + floating loss of the day, account currency
};

// What one chart trades.
struct TAutoSettings {
    QString symbol;     // the product's code
    QString indicator;  // the indicator's name (journal, title)
    QString program;    // its formula with the chart's parameters
    double lots = 1;
};

struct TAutoJournalLine {
    QDateTime time;
    QString chart;
    QString bar;
    QString signal;
    QString action;
    QString order;
    QString outcome;
};

// One line of the journal file: time,chart,bar,signal,action,order,outcome; fields with a
// comma, quote or line break are quoted.
QByteArray JournalCsvLine(const TAutoJournalLine& line);

// A position the automation opened.
struct TAutoPosition {
    QString bill;
    QString chart;
    int side = 0;           // 1 long, -1 short
    double lastProfit = 0;  // floating result when last seen, account currency
    bool seen = false;      // the account's list has shown it
};

class TAutoTrader : public QObject, public TOrderReplyReceiver {
    Q_OBJECT
public:
    explicit TAutoTrader(TAppDM& dm, QObject* parent = nullptr);
    ~TAutoTrader() override;

    // Localized texts (section "AutoTrading"); the built-in Chinese texts without it.
    std::function<QString(const QString& key, const QString& def)> TextLookup;
    // The clock (tests set their own).
    std::function<QDateTime()> Now;
    // Where the account files are written; empty: the user's data folder.
    QString Folder;

    // The account whose files are read and written: the positions the automation opened and
    // the day's realised result. An empty account stops everything.
    void SetAccount(const QString& account);
    QString Account() const { return account_; }
    QString JournalPath() const;
    QString StorePath() const;
    // A live account was confirmed for automated trading (remembered per account).
    bool LiveConfirmed() const { return liveConfirmed_; }
    void SetLiveConfirmed();

    // The limits; SetLimits keeps them in the account's file (read again with the account).
    TAutoLimits Limits;
    void SetLimits(const TAutoLimits& limits);
    // The settings a chart was last started with (kept in the account's file, so that its
    // dialog shows them after a restart; nothing starts by itself); null when never started.
    const TAutoSettings* LastSettings(const QString& chart) const;

    // The master switch: off at every start; nothing is sent while it is off. Turning it off
    // stops every chart.
    bool Master() const { return master_; }
    void SetMaster(bool on);

    // Starts (or changes) the automation of a chart; false with the reason when it cannot.
    bool Start(const QString& chart, const TAutoSettings& settings, QString& why);
    void Stop(const QString& chart, const QString& reason = QString());
    void StopAll(const QString& reason);
    bool Trading(const QString& chart) const;
    QStringList Charts() const;
    const TAutoSettings* Settings(const QString& chart) const;

    // The chart's bars up to the last completed one, at the first tick of the bar after it.
    void BarsCompleted(const QString& chart, const BarTable& bars);

    // A lost connection pauses every chart until the session is back and the account read.
    bool Paused() const { return paused_; }
    // A chart has an order outstanding (or its outcome is being found out).
    bool Busy(const QString& chart) const;
    // The positions the automation holds (by bill number), of a chart or all.
    std::vector<TAutoPosition> Positions(const QString& chart = QString()) const;
    // The day's realised result of the automation and the floating one of its positions.
    double DayResult() const;
    int OrdersLastHour() const;
    const std::vector<TAutoJournalLine>& Journal() const { return journal_; }

    bool TakeOrderReply(quint64 ticket, const TTradeResult& reply) override;

Q_SIGNALS:
    void JournalAdded(const TAutoJournalLine& line);
    // Charts started or stopped, the master switch, a pause.
    void StateChanged();

private:
    struct Step {
        bool close = false;
        int side = 0;  // entry: 1 long, -1 short
        QString bill;  // close: the position
    };
    struct Chart {
        TAutoSettings settings;
        QString lastBar;  // the completed bar decided last
        QString bar, signal;
        std::deque<Step> steps;
        quint64 ticket = 0;
        Step sent;
        bool waiting = false;  // an order is outstanding
        bool unknown = false;  // its answer was lost with the connection
        QStringList knownBills;
        // The order as it was sent, what the account held then, and the search for it once
        // its answer is late.
        TCustBillItem order;
        TAccountBeforeOrder before;
        quint64 serial = 0;     // one per order sent: a search for an earlier one stops
        bool checking = false;  // the answer is late: the account is being searched
        bool unreadableSaid = false;
        QElapsedTimer lookUpSince;
        QPointer<QObject> lookUp;  // the connections that start the next search
    };

    QString T(const char* key, const char* def) const;
    void Log(const QString& chart, const QString& bar, const QString& signal, const QString& action,
             const QString& order, const QString& outcome);
    int Holding(const QString& chart) const;
    void NextStep(const QString& chart);
    // The reason an order may not go now; empty when it may.
    QString Refusal(const Chart& c, const Step& step);
    void Send(const QString& chart, Chart& c, const Step& step);
    void Finished(const QString& chart, Chart& c, bool ok, const QString& order,
                  const QString& outcome);
    // The outcome of the order outstanding: its answer, or what the account showed.
    void TakeOutcome(const QString& chart, Chart& c, const TTradeResult& reply, bool fromAccount);
    // The chart whose order (sent as that serial) is still being searched for; null when the
    // search is over.
    Chart* Searching(const QString& chart, quint64 serial);
    void AnswerLate(const QString& chart, quint64 serial);
    // One search of the account: positions, then pending orders, then (a close) the closed
    // trades, each started by the answer of the one before.
    void CheckOutcome(const QString& chart);
    void ReportOutcome(const QString& chart, quint64 serial, bool readable, TOutcomeMatch match,
                       const TTradeResult& found);
    // The next search: at the next change of the account's lists or after a few seconds.
    void ScheduleLookUp(const QString& chart);
    static void EndSearch(Chart& c);
    void PositionsChanged();
    // Compares the positions of the automation with the account's (a list just read, or the
    // live list) and takes the outcome of orders whose answer was lost.
    // complete: the list was just read from the server (not the live list, which may not show
    // a new bill yet).
    void Reconcile(const TCustBills& positions, bool complete);
    void ConnectionLost();
    void ConnectionRestored();
    void CheckDailyLoss();
    void RollDay();
    void Load();
    void Save() const;
    QString StepText(const Step& step) const;

    TAppDM& dm_;
    QString account_;
    bool master_ = false;
    bool paused_ = false;
    bool liveConfirmed_ = false;
    std::map<QString, Chart> charts_;
    std::vector<TAutoPosition> positions_;
    std::map<QString, TAutoSettings> lastSettings_;
    QStringList closing_;  // bills a close of the automation was sent for
    QString day_;
    double realised_ = 0;
    std::deque<QDateTime> sentTimes_;
    quint64 serial_ = 0;
    std::vector<TAutoJournalLine> journal_;
};

}  // namespace corvane
