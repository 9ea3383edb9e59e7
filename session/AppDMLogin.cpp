// TAppDM: login with line choice and server failover, and the account load.

#include <QElapsedTimer>

#include "core/Log.h"
#include "model/CompParams.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "net/ClientConfig.h"
#include "net/IPClientTrading.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"

namespace corvane {

namespace {

constexpr int kAccountPractice = 0;
constexpr int kErrorAccountUnknown = 20003;  // the account does not exist on that server

}  // namespace

// ---- Servers and lines ----

TAppDM::TServer TAppDM::Server(int number) const {
    const TSoftDistribution& d = *distribution_;
    TServer s;
    switch (number) {
        case 1:
            s = {d.TradeHost, d.TradeHostB, d.TradePort, d.TickPort};
            break;
        case 2:
            s = {d.TradeHost2, d.TradeHost2B, d.TradePort2, d.TickPort2};
            break;
        case 3:
            s = {d.TradeHost3, d.TradeHost3B, d.TradePort3, d.TickPort3};
            break;
        case 4:
            s = {d.TradeHost4, d.TradeHost4B, d.TradePort4, d.TickPort4};
            break;
        case 5:
            s = {d.TradeHost5, d.TradeHost5B, d.TradePort5, d.TickPort5};
            break;
        default:
            break;
    }
    s.configured = !s.host1.trimmed().isEmpty();
    return s;
}

QString TAppDM::LineHost(const TServer& server, int line) const {
    return line == 1 ? server.host1 : server.host2;
}

QString TAppDM::DataHostOf(int line) const {
    return line == 1 ? distribution_->DataHost : distribution_->DataHost2;
}

// ---- Probes ----

namespace {

std::unique_ptr<TIPClientTrading> NewProbeChannel(const TClientConfig& config, int timeout) {
    auto channel = std::make_unique<TIPClientTrading>();
    channel->Timeout = timeout;
    channel->Compressed = true;
    channel->SetProxy(config.Proxy);
    return channel;
}

}  // namespace

bool TAppDM::ChooseLine(const QString& host1, const QString& host2, int& line, int port) {
    line = 0;
    if (host1 == host2) {
        line = 1;
        return true;
    }
    // One temporary channel probes both hosts; it goes away with this call.
    std::unique_ptr<TIPClientTrading> channel;
    auto probe = [&](const QString& host, int& milliseconds) {
        if (Probe) return Probe(host, port, milliseconds);
        if (!channel) channel = NewProbeChannel(*config_, ProbeTimeout);
        return channel->ProbeServer(host, port, milliseconds);
    };
    int time1 = 0, time2 = 0;
    const bool answered1 = probe(host1, time1);
    const bool answered2 = probe(host2, time2);
    if (answered1 && answered2)
        line = time1 < time2 ? 1 : 2;
    else if (answered1)
        line = 1;
    else if (answered2)
        line = 2;
    else
        return false;
    return true;
}

bool TAppDM::ProbeLine(const QString& host, int port) {
    int milliseconds = 0;
    if (Probe) return Probe(host, port, milliseconds);
    return NewProbeChannel(*config_, ProbeTimeout)->ProbeServer(host, port, milliseconds);
}

// ---- Connection ----

void TAppDM::SwitchServer(const QString& host, int tradePort, int tickPort, const QString& dataHost,
                          int dataPort) {
    trading_->SetActive(false);
    config_->CVN_Host = host;
    config_->Trade_Port = tradePort;
    config_->Tick_Port = tickPort;
    config_->TickCenter_Host = dataHost;
    config_->TickCenter_Port = dataPort;
    trading_->SetActive(true);
}

bool TAppDM::ConnectForRegistration(QString& message) {
    if (DebugMode) {
        trading_->SetActive(true);
        return true;
    }
    const TServer server1 = Server(1);
    int line = 0;
    if (!ChooseLine(server1.host1, server1.host2, line, server1.tradePort)) {
        message = trading_->Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }
    trading_->SetActive(false);
    config_->CVN_Host = LineHost(server1, line);
    config_->Trade_Port = server1.tradePort;
    config_->Tick_Port = server1.tickPort;
    config_->TickCenter_Host = DataHostOf(line);
    config_->TickCenter_Port = distribution_->DataPort;
    trading_->SetActive(true);
    return true;
}

// ---- Login ----

QString TAppDM::LoginMessage(int errorId) const {
    return trading_->Text(errorId, SessionText::kLoginFailed);
}

bool TAppDM::LoginOn(int number, int line, int& errorId) {
    const TServer server = Server(number);
    SwitchServer(LineHost(server, line), server.tradePort, server.tickPort, DataHostOf(line),
                 distribution_->DataPort);
    return trading_->LoginCustomer(*customer_, errorId);
}

bool TAppDM::Login(const QString& userName, const QString& password, QString& message, int& server,
                   int& line, int accountType) {
    // Only the digest of the password leaves this function.
    customer_->CustId = userName;
    customer_->password = PasswordDigest(password);
    customer_->itype = accountType;
    int errorId = SessionText::UnknownError;

    if (DebugMode) {
        trading_->SetActive(true);
        if (trading_->LoginCustomer(*customer_, errorId)) {
            line = 0;
            server = 1;
            return true;
        }
        message = LoginMessage(errorId);
        return false;
    }

    const bool practice = accountType == kAccountPractice;
    const TServer server1 = Server(1);
    const TServer server2 = Server(2);
    const bool liveOnServer2 = !practice && server2.configured;

    // The line: the user's choice when its host answers, else the line found earlier in this
    // process, else the faster line of the account's first server.
    int chosen = line;
    if (chosen != 0) {
        bool answers = true;
        if (practice)
            answers = ProbeLine(chosen == 1 ? server1.host1 : server1.host2, server1.tradePort);
        else if (server2.configured)
            answers = ProbeLine(LineHost(server2, chosen), server2.tradePort);
        if (!answers) chosen = 0;
    }
    if (chosen == 0) {
        if (AutoLineCache != 0) {
            chosen = AutoLineCache;
        } else {
            const TServer& first = liveOnServer2 ? server2 : server1;
            int found = 0;
            if (ChooseLine(first.host1, first.host2, found, first.tradePort)) {
                chosen = found;
                AutoLineCache = found;
            }
        }
    }
    // Still none: search every configured server, in up to three passes.
    for (int pass = 0; pass < kSearchPasses && chosen == 0; ++pass) {
        for (int number = 1; number <= 5 && chosen == 0; ++number) {
            const TServer s = Server(number);
            if (number > 1 && !s.configured) continue;
            int found = 0;
            if (ChooseLine(s.host1, s.host2, found, s.tradePort)) chosen = found;
        }
    }
    if (chosen == 0) {
        message = trading_->Text(SessionText::NetworkError, SessionText::kNetworkError);
        return false;
    }

    // Practice accounts, and live accounts without live servers, use server 1.
    if (practice || distribution_->TradeHost2.trimmed().isEmpty()) {
        if (LoginOn(1, chosen, errorId)) {
            customer_->bOnline = 1;
            line = chosen;
            server = 1;
            return true;
        }
        message = LoginMessage(errorId);
        return false;
    }

    // Live accounts: server 2, then the next servers while the account is unknown there or
    // the server does not answer.
    for (int number = 2; number <= 5; ++number) {
        if (number > 2) {
            if (errorId != kErrorAccountUnknown && errorId != SessionText::NetworkError) break;
            const bool configured =
                number == 5 ? distribution_->TradeHost5.size() > 4 : Server(number).configured;
            if (!configured) continue;
        }
        if (LoginOn(number, chosen, errorId)) {
            customer_->bOnline = 1;
            line = chosen;
            server = number;
            return true;
        }
    }
    message = LoginMessage(errorId);
    return false;
}

// ---- Account load ----

bool TAppDM::RunLoadStep(int step, QString& message) {
    TClientTrading& t = *trading_;
    TCustomerItem& c = *customer_;
    switch (step) {
        case 1:
            if (!t.LoadSysParams(*sysParams_, message)) return false;
            PendBillUseMrg = sysParams_->GetParamInt(u"PendBillUseMrg", 0);
            BatchCloseAll = sysParams_->GetParamBool(u"BatchCloseAll", false);
            return true;
        case 2:
            return t.LoadCompany(QStringLiteral("root"), *rootCompany_, message);
        case 3:
            if (!t.LoadCustomer(c.CustId, c, message)) return false;
            c.PendUsesMargin = PendBillUseMrg == 1;
            return true;
        case 4:
            return t.LoadCompany(c.CompId, *company_, message);
        case 5:
            return t.LoadProducts(*products_, message);
        case 6:
            return t.LoadCompParams(c.CompId, *compParams_, message);
        case 7:
            return t.LoadBills(c.CustId, 1, *positions_, message);
        case 8:
            if (!t.LoadBills(c.CustId, 2, *pendingOrders_, message)) return false;
            summs_->Rebuild();
            return true;
        case 9:
            products_->RemoveUntradable(*compParams_, c.CompId);
            return true;
        default:
            return false;
    }
}

bool TAppDM::LoadAccountData(QString& message, const TLoadProgressEvent& onLoadProgress,
                             const TLoadDoneEvent& onLoadDone, const TLoadStartEvent& onLoadStart) {
    QElapsedTimer clock;
    clock.start();
    if (onLoadStart) onLoadStart(this, kLoadSteps);
    for (int step = 1; step <= kLoadSteps; ++step) {
        // Step k is announced before it runs; step 9 right after step 8.
        if (onLoadProgress) onLoadProgress(this, step);
        bool done = false;
        for (int attempt = 0; attempt < kLoadAttempts && !done; ++attempt) {
            // Each attempt reports only its own failure, never a text left by an earlier one.
            message.clear();
            // The server ended the session (while a request waited): the program is ending,
            // nothing more is asked for.
            if (trading_->SessionEnded()) break;
            done = RunLoadStep(step, message);
        }
        if (!done) {
            // Steps that fail without a text of their own still tell the user something.
            if (message.isEmpty())
                message = trading_->Text(SessionText::UnknownError, SessionText::kUnknownError);
            return false;
        }
    }
    // The customer record of step 3 was computed before the bills arrived: the figures
    // follow the loaded positions and pending orders from the first moment.
    trading_->RecalcCustomer();
    if (onLoadDone) onLoadDone(this);
    WriteLogFmt("0000000   %d", static_cast<int>(clock.elapsed()));
    return true;
}

}  // namespace corvane
