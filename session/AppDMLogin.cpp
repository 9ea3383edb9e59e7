// TAppDM: login with line choice and server failover, and the account load.

#include <QElapsedTimer>

#include "core/Log.h"
#include "model/CompParams.h"
#include "model/CustBillSumms.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "net/IPClientTrading.h"
#include "net/SoftDistribution.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/TrailingStops.h"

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

void TAppDM::ProbeHost(const QString& host, int port, QObject* context,
                       std::function<void(bool answered, int milliseconds)> done) {
    if (Probe) {
        int milliseconds = 0;
        const bool answered = Probe(host, port, milliseconds);
        QMetaObject::invokeMethod(
            context, [done, answered, milliseconds] { done(answered, milliseconds); },
            Qt::QueuedConnection);
        return;
    }
    // A temporary channel of its own, gone after its answer.
    auto* probe = new TServerProbe(config_->Proxy, ProbeTimeout, this);
    connect(probe, &TServerProbe::finished, probe, &QObject::deleteLater);
    connect(probe, &TServerProbe::finished, context, std::move(done));
    probe->Start(host, port);
}

void TAppDM::ChooseLine(const QString& host1, const QString& host2, int port, QObject* context,
                        std::function<void(int line)> done) {
    if (host1 == host2) {
        QMetaObject::invokeMethod(
            context, [done] { done(1); }, Qt::QueuedConnection);
        return;
    }
    // Probed one after the other, so that the two round trips do not disturb each other.
    ProbeHost(host1, port, context, [this, host2, port, context, done](bool answered1, int time1) {
        ProbeHost(host2, port, context, [=](bool answered2, int time2) {
            if (answered1 && answered2)
                done(time1 < time2 ? 1 : 2);
            else if (answered1)
                done(1);
            else if (answered2)
                done(2);
            else
                done(0);
        });
    });
}

void TAppDM::ProbeLine(const QString& host, int port, QObject* context,
                       std::function<void(bool answers)> done) {
    ProbeHost(host, port, context, [done](bool answered, int) { done(answered); });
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

namespace {

// Finishes the request (successfully: the registration that follows reports a connection
// that failed) once the session's connection attempt has ended.
void FinishWhenConnected(TIPClientTrading& channel, TSessionRequest* request) {
    if (!channel.Connecting()) {
        request->FinishLater(true);
        return;
    }
    QObject::connect(&channel, &TIPClientBase::ConnectFinished, request,
                     [request] { request->Finish(true); });
}

}  // namespace

TSessionRequest* TAppDM::ConnectForRegistration() {
    auto* request = new TSessionRequest(this);
    if (DebugMode) {
        trading_->SetActive(true);
        FinishWhenConnected(trading_->Channel(), request);
        return request;
    }
    const TServer server1 = Server(1);
    ChooseLine(server1.host1, server1.host2, server1.tradePort, request,
               [this, request, server1](int line) {
                   if (line == 0) {
                       request->SetMessage(
                           trading_->Text(SessionText::NetworkError, SessionText::kNetworkError));
                       request->Finish(false);
                       return;
                   }
                   SwitchServer(LineHost(server1, line), server1.tradePort, server1.tickPort,
                                DataHostOf(line), distribution_->DataPort);
                   FinishWhenConnected(trading_->Channel(), request);
               });
    return request;
}

// ---- Login ----

QString TAppDM::LoginMessage(int errorId) const {
    return trading_->Text(errorId, SessionText::kLoginFailed);
}

QString TAppDM::NoAnswerMessage(const QStringList& endpoints) const {
    const QString text = resources_->GetRes(QString(), QStringLiteral("LoginNoAnswerFrom"),
                                            QStringLiteral("服务器 %1 拒绝连接或没有应答。"));
    return text.arg(endpoints.join(QStringLiteral(", ")));
}

TSessionRequest* TAppDM::LoginOn(int number, int line) {
    const TServer server = Server(number);
    SwitchServer(LineHost(server, line), server.tradePort, server.tickPort, DataHostOf(line),
                 distribution_->DataPort);
    return trading_->LoginCustomer(*customer_);
}

// The steps of one login: the line (the user's choice when its host answers, else the line
// found earlier in this process, else the faster line of the account's first server, else a
// search of every configured server), then the login on the account's server, failing over
// between live servers. Each step starts from the answer of the one before.
class TLoginChain : public QObject {
public:
    TLoginChain(TAppDM& dm, TSessionRequest* request, int line, int accountType)
        : QObject(request),
          dm_(dm),
          request_(request),
          chosen_(line),
          practice_(accountType == kAccountPractice),
          server1_(dm.Server(1)),
          server2_(dm.Server(2)) {}

    void Start() {
        if (dm_.DebugMode) {
            dm_.trading_->SetActive(true);
            LoginOn(0, 0, [this](bool ok) { Done(ok, 1, 0); });
            return;
        }
        if (chosen_ == 0) return ChooseFirst();
        // The user's line, when its host answers.
        QString host;
        int port = 0;
        if (practice_) {
            host = chosen_ == 1 ? server1_.host1 : server1_.host2;
            port = server1_.tradePort;
        } else if (server2_.configured) {
            host = dm_.LineHost(server2_, chosen_);
            port = server2_.tradePort;
        } else {
            return LoginWithLine();
        }
        dm_.ProbeLine(host, port, this, [this](bool answers) {
            if (!answers) chosen_ = 0;
            if (chosen_ == 0) return ChooseFirst();
            LoginWithLine();
        });
    }

private:
    void ChooseFirst() {
        if (dm_.AutoLineCache != 0) {
            chosen_ = dm_.AutoLineCache;
            return LoginWithLine();
        }
        const bool liveOnServer2 = !practice_ && server2_.configured;
        const TAppDM::TServer first = liveOnServer2 ? server2_ : server1_;
        dm_.ChooseLine(first.host1, first.host2, first.tradePort, this, [this, first](int found) {
            if (found != 0) {
                chosen_ = found;
                dm_.AutoLineCache = found;
                return LoginWithLine();
            }
            NoAnswer(first);
            Search(0, 1);
        });
    }

    // A server whose two lines answered no probe.
    void NoAnswer(const TAppDM::TServer& server) {
        for (const QString& host : {server.host1, server.host2}) NoAnswer(host, server.tradePort);
    }
    void NoAnswer(const QString& host, int port) {
        const QString endpoint = QStringLiteral("%1:%2").arg(host.trimmed()).arg(port);
        if (!host.trimmed().isEmpty() && !unanswered_.contains(endpoint))
            unanswered_.append(endpoint);
    }
    // The login's text; a server that could not be reached is named.
    QString FailureMessage(int errorId) const {
        QString message =
            errorId == SessionText::NetworkError
                ? dm_.trading_->Text(SessionText::NetworkError, SessionText::kNetworkError)
                : dm_.LoginMessage(errorId);
        if (errorId == SessionText::NetworkError && !unanswered_.isEmpty())
            message += QLatin1Char('\n') + dm_.NoAnswerMessage(unanswered_);
        return message;
    }

    // Every configured server in turn, in up to three passes.
    void Search(int pass, int number) {
        if (number > 5) {
            ++pass;
            number = 1;
        }
        if (pass >= TAppDM::kSearchPasses) return LoginWithLine();
        const TAppDM::TServer s = dm_.Server(number);
        if (number > 1 && !s.configured) return Search(pass, number + 1);
        dm_.ChooseLine(s.host1, s.host2, s.tradePort, this, [this, pass, number, s](int found) {
            if (found != 0) {
                chosen_ = found;
                return LoginWithLine();
            }
            NoAnswer(s);
            Search(pass, number + 1);
        });
    }

    void LoginWithLine() {
        if (chosen_ == 0) {
            request_->SetErrorId(SessionText::NetworkError);
            request_->SetMessage(FailureMessage(SessionText::NetworkError));
            request_->Finish(false);
            return;
        }
        // Practice accounts, and live accounts without live servers, use server 1.
        if (practice_ || dm_.distribution_->TradeHost2.trimmed().isEmpty()) {
            LoginOn(1, chosen_, [this](bool ok) { Done(ok, 1, chosen_); });
            return;
        }
        LiveServer(2);
    }

    // Live accounts: server 2, then the next servers while the account is unknown there or
    // the server does not answer.
    void LiveServer(int number) {
        if (number > 5) return Done(false, 0, 0);
        if (number > 2) {
            if (errorId_ != kErrorAccountUnknown && errorId_ != SessionText::NetworkError)
                return Done(false, 0, 0);
            const bool configured = number == 5 ? dm_.distribution_->TradeHost5.size() > 4
                                                : dm_.Server(number).configured;
            if (!configured) return LiveServer(number + 1);
        }
        LoginOn(number, chosen_, [this, number](bool ok) {
            if (ok) return Done(true, number, chosen_);
            LiveServer(number + 1);
        });
    }

    // number 0: on the session's own configuration (debug mode).
    void LoginOn(int number, int line, std::function<void(bool ok)> done) {
        TSessionRequest* login =
            number == 0 ? dm_.trading_->LoginCustomer(*dm_.customer_) : dm_.LoginOn(number, line);
        connect(login, &TSessionRequest::finished, this, [this, login, done](bool ok) {
            errorId_ = ok ? 0 : login->ErrorId();
            if (errorId_ == SessionText::NetworkError)
                NoAnswer(dm_.config_->CVN_Host, dm_.config_->Trade_Port);
            done(ok);
        });
    }

    void Done(bool ok, int server, int line) {
        if (ok) {
            dm_.customer_->bOnline = 1;
            request_->SetLogin(server, line);
        } else {
            request_->SetErrorId(errorId_);
            request_->SetMessage(FailureMessage(errorId_));
        }
        request_->Finish(ok);
    }

    TAppDM& dm_;
    TSessionRequest* request_;  // the parent
    int chosen_;
    const bool practice_;
    const TAppDM::TServer server1_;
    const TAppDM::TServer server2_;
    int errorId_ = SessionText::UnknownError;
    QStringList unanswered_;  // host:port of the servers that refused or did not answer
};

TSessionRequest* TAppDM::Login(const QString& userName, const QString& password, int line,
                               int accountType) {
    // Only the digest of the password leaves this function.
    customer_->CustId = userName;
    customer_->password = PasswordDigest(password);
    customer_->itype = accountType;
    auto* request = new TSessionRequest(this);
    (new TLoginChain(*this, request, line, accountType))->Start();
    return request;
}

// ---- Account load ----

void TAppDM::RunLoadStep(int step, TSessionRequest* load, std::function<void(bool ok)> done) {
    TClientTrading& t = *trading_;
    TCustomerItem& c = *customer_;
    TSessionRequest* r = nullptr;
    // What the step does with its answer, after the request succeeded.
    std::function<bool(TSessionRequest&)> after;
    switch (step) {
        case 1:
            r = t.LoadSysParams(*sysParams_);
            after = [this](TSessionRequest&) {
                PendBillUseMrg = sysParams_->GetParamInt(u"PendBillUseMrg", 0);
                BatchCloseAll = sysParams_->GetParamBool(u"BatchCloseAll", false);
                return true;
            };
            break;
        case 2:
            r = t.LoadCompany(QStringLiteral("root"), *rootCompany_);
            break;
        case 3:
            r = t.LoadCustomer(c.CustId, c);
            after = [this](TSessionRequest&) {
                customer_->PendUsesMargin = PendBillUseMrg == 1;
                return true;
            };
            break;
        case 4:
            r = t.LoadCompany(c.CompId, *company_);
            break;
        case 5:
            r = t.LoadProducts(*products_);
            break;
        case 6:
            r = t.LoadCompParams(c.CompId, *compParams_);
            break;
        case 7:
            r = t.LoadBills(c.CustId, 1);
            after = [this](TSessionRequest& answer) { return answer.ReadInto(*positions_); };
            break;
        case 8:
            r = t.LoadBills(c.CustId, 2);
            after = [this](TSessionRequest& answer) {
                if (!answer.ReadInto(*pendingOrders_)) return false;
                summs_->Rebuild();
                return true;
            };
            break;
        case 9:
            products_->RemoveUntradable(*compParams_, c.CompId);
            QMetaObject::invokeMethod(
                load, [done] { done(true); }, Qt::QueuedConnection);
            return;
        default:
            QMetaObject::invokeMethod(
                load, [done] { done(false); }, Qt::QueuedConnection);
            return;
    }
    connect(r, &TSessionRequest::finished, load, [load, r, after, done](bool ok) {
        if (ok && after) ok = after(*r);
        load->SetMessage(ok ? QString() : r->Message());
        done(ok);
    });
}

TSessionRequest* TAppDM::LoadAccountData() {
    auto* load = new TSessionRequest(this);
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    // One step at a time, each up to three attempts; step k is announced before it runs.
    auto next = std::make_shared<std::function<void(int, int)>>();
    *next = [this, load, clock, next](int step, int attempt) {
        if (step > kLoadSteps) {
            // The customer record of step 3 was computed before the bills arrived: the
            // figures follow the loaded positions and pending orders from the first moment.
            trading_->RecalcCustomer();
            // The positions are there: the account's trailing stops go on with them.
            trailing_->SetAccount(customer_->CustId);
            WriteLogFmt("0000000   %d", static_cast<int>(clock->elapsed()));
            load->Finish(true);
            return;
        }
        // The server ended the session: the program is ending, nothing more is asked for.
        if (trading_->SessionEnded() || attempt >= kLoadAttempts) {
            // Steps that fail without a text of their own still tell the user something.
            if (load->Message().isEmpty())
                load->SetMessage(
                    trading_->Text(SessionText::UnknownError, SessionText::kUnknownError));
            load->Finish(false);
            return;
        }
        if (attempt == 0) load->ReportStep(step, kLoadSteps);
        RunLoadStep(step, load, [next, step, attempt](bool ok) {
            if (*next) (*next)(ok ? step + 1 : step, ok ? 0 : attempt + 1);
        });
    };
    // The steps hold the chain; it lets go of itself with the request.
    connect(load, &QObject::destroyed, [next] { *next = nullptr; });
    QMetaObject::invokeMethod(
        load, [next] { (*next)(1, 0); }, Qt::QueuedConnection);
    return load;
}

}  // namespace corvane
