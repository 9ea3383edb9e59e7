#pragma once
// The application data module: created first at program start, it creates, wires together
// and owns every long-lived object of the client (distribution record, configuration,
// localized texts, domain lists, tick store, trading session). It also logs in (choosing the
// network line and failing over between live servers) and loads the account.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "core/Utils.h"

namespace corvane {

class TSoftDistribution;
class TClientConfig;
class TSYSResources;
class TCustomerItem;
class TSYSParams;
class TCompanyItem;
class TCompParams;
class TProducts;
class TCustBills;
class TCustBillSumms;
class TCustHistorys;
class TMails;
class TTickContainer;
class TTickRecorder;
class TTickSubscription;
class TClientTrading;
class TSessionRequest;
class TTrailingStops;
struct TTickRecord;

class TAppDM : public QObject {
    Q_OBJECT
public:
    // Probes one host; true when it answered, with its round trip in milliseconds.
    using TProbeFunction = std::function<bool(const QString& host, int port, int& milliseconds)>;

    static constexpr int kRequestTimeout = 25000;
    static constexpr int kProbeTimeout = 1000;
    static constexpr int kLoadSteps = 9;
    static constexpr int kLoadAttempts = 3;
    static constexpr int kSearchPasses = 3;

    // Reads "Distribution.dst" from the program folder and creates the module. Null, with the
    // reason in error, when the distribution file cannot be read. debugMode: the start switch
    // "DEBUG".
    static std::unique_ptr<TAppDM> Create(QString* error = nullptr, bool debugMode = false);
    // Creates the module around a distribution record already read: installs a downloaded
    // updater, creates and wires the other objects and applies the server settings.
    explicit TAppDM(std::unique_ptr<TSoftDistribution> distribution, bool debugMode = false);
    ~TAppDM();
    TAppDM(const TAppDM&) = delete;
    TAppDM& operator=(const TAppDM&) = delete;

    // ---- Settings of this run (windows reach them through the module) ----

    // The start switch "DEBUG": the addresses of "CntConfig.ini" are used as they are, and
    // the login goes to them without choosing a line.
    const bool DebugMode;
    // Reports open in the report designer and the localized texts are saved at exit. Read
    // from "CntConfig.ini" by ApplyServerSettings.
    bool DesignMode = false;
    // The line found by the first successful automatic line choice of this run; 0 = none.
    int AutoLineCache = 0;

    // ---- Owned objects ----

    TSoftDistribution& Distribution() { return *distribution_; }
    TClientConfig& Config() { return *config_; }
    TSYSResources& SYSResources() { return *resources_; }
    TCustomerItem& Customer() { return *customer_; }
    TSYSParams& SYSParams() { return *sysParams_; }
    TCompanyItem& RootCompany() { return *rootCompany_; }
    TCompanyItem& Company() { return *company_; }  // the customer's company
    TCompParams& CompParams() { return *compParams_; }
    TProducts& Products() { return *products_; }
    TCustBills& Positions() { return *positions_; }
    TCustBills& PendingOrders() { return *pendingOrders_; }
    TCustBillSumms& Summs() { return *summs_; }
    TCustHistorys& Historys() { return *historys_; }
    TMails& Mails() { return *mails_; }
    TTickContainer& Ticks() { return *ticks_; }
    TClientTrading& Trading() { return *trading_; }
    // The trailing stops of the account's positions (read with the account).
    TTrailingStops& TrailingStops() { return *trailing_; }

    // System parameters "PendBillUseMrg" and "BatchCloseAll", read by the account load.
    int PendBillUseMrg = 0;
    bool BatchCloseAll = false;

    // ---- Start ----

    // Loads the configuration; outside debug mode points it at server 1; loads the language
    // file named by the configuration; reads DesignMode from "CntConfig.ini" when it exists.
    void ApplyServerSettings();
    // Replaces the updater "cvntum.exe" by a downloaded "cvntum.new" (see AppDM.cpp).
    void InstallUpdater();
    // Starts the quote stream at the configuration's host and quote port, or stops it.
    void StartTickStream(bool on);
    // The tick recorder while the configuration asks for one (started with the quote
    // stream), else null.
    TTickRecorder* Recorder() const { return recorder_.get(); }
    // The program's name in message boxes and the exit question: the distribution's program
    // name once the login window opened.
    QString ApplicationTitle = QStringLiteral("Corvane");
    // Products, the account's revaluation (open positions, pending orders, then the account
    // when a bill's figures moved), position summaries: the tick store's first observers, in
    // this order.
    void RegisterTickObservers();
    // Asks the server to push the customer's account again (one-way).
    void RequestAccountRefresh();
    // Daily bars of the charts run until this time of the next day: 6:00, as a day fraction.
    static TDateTime DailyBarExtension() { return 6.0 / 24.0; }

    // ---- Login and account load ----

    // Logs in. line: the user's choice (0 automatic). accountType: 0 practice, 1 live. The
    // request finishes with the server (1-5) that accepted the login and the line used, or
    // with the text to show.
    TSessionRequest* Login(const QString& userName, const QString& password, int line,
                           int accountType);
    // Loads the account in nine steps, each tried up to three times; progress reports each
    // step as it starts (1..9 of 9).
    TSessionRequest* LoadAccountData();
    // Picks the faster of a server's two hosts: done(1 or 2), or done(0) when neither
    // answers. done runs only while context exists, never from inside this call.
    void ChooseLine(const QString& host1, const QString& host2, int port, QObject* context,
                    std::function<void(int line)> done);
    // Whether the host answers a probe; the same rules for done.
    void ProbeLine(const QString& host, int port, QObject* context,
                   std::function<void(bool answers)> done);
    // Points the configuration at a server and reconnects the trading session (the
    // connection is made in the background; requests wait for it).
    void SwitchServer(const QString& host, int tradePort, int tickPort, const QString& dataHost,
                      int dataPort);
    // Points the trading session at server 1 for the registration of a practice account.
    TSessionRequest* ConnectForRegistration();

    // ---- Settings for tests and tools ----

    // Request time-out of the probe channels (ms).
    int ProbeTimeout = kProbeTimeout;
    // How one host is probed, answering at once; the default probes on a temporary trading
    // channel in the background.
    TProbeFunction Probe;
    // Waits of the updater installation at creation (ms): for the running updater to end,
    // and around the removal of the old file.
    static inline int UpdaterEndWait = 5000;
    static inline int UpdaterSettleWait = 500;

private:
    struct TServer {
        QString host1, host2;  // line 1 and line 2 hosts
        int tradePort = 0;
        int tickPort = 0;
        bool configured = false;
    };
    TServer Server(int number) const;
    QString LineHost(const TServer& server, int line) const;
    QString DataHostOf(int line) const;
    // Probes one host: done(answered, milliseconds), never from inside this call.
    void ProbeHost(const QString& host, int port, QObject* context,
                   std::function<void(bool answered, int milliseconds)> done);
    // Points the session at server number on the line and logs in there.
    TSessionRequest* LoginOn(int number, int line);
    QString LoginMessage(int errorId) const;
    // "The server host:port refused the connection or did not answer", in the user's language.
    QString NoAnswerMessage(const QStringList& endpoints) const;
    // Starts one step of the account load; done(ok) with the message set on failure.
    void RunLoadStep(int step, TSessionRequest* load, std::function<void(bool ok)> done);
    friend class TLoginChain;

    std::unique_ptr<TSoftDistribution> distribution_;
    std::unique_ptr<TClientConfig> config_;
    std::unique_ptr<TSYSResources> resources_;
    std::unique_ptr<TCustomerItem> customer_;
    std::unique_ptr<TSYSParams> sysParams_;
    std::unique_ptr<TCompanyItem> rootCompany_;
    std::unique_ptr<TCompanyItem> company_;
    std::unique_ptr<TCompParams> compParams_;
    std::unique_ptr<TProducts> products_;
    std::unique_ptr<TCustBills> positions_;
    std::unique_ptr<TCustBills> pendingOrders_;
    std::unique_ptr<TCustBillSumms> summs_;
    std::unique_ptr<TCustHistorys> historys_;
    std::unique_ptr<TMails> mails_;
    std::unique_ptr<TTickContainer> ticks_;
    std::unique_ptr<TClientTrading> trading_;
    // After the store and the session: gone before them.
    std::unique_ptr<TTickRecorder> recorder_;
    std::unique_ptr<TTickSubscription> recorderFeed_;
    std::unique_ptr<TTickSubscription> accountFeed_;
    // Follows the ticks and sends through the session: gone first.
    std::unique_ptr<TTrailingStops> trailing_;

    void RevalueAccount(const TTickRecord& tick);

Q_SIGNALS:
    // A tick changed the figures of at least one bill; the account is recomputed already.
    void OnAccountRevalued(const TTickRecord& tick);
    // A day's recording reached its size limit (the file's name); the main window tells the
    // user.
    void OnRecordingLimit(const QString& file);
};

}  // namespace corvane
