/*
 * Wraps a TClientTrading or a TAppDM held by reference, which must outlive the wrapper, and turns
 * each call that returns a TSessionRequest into a blocking one through Await. Lists and records
 * are read inside the finished handler, since the request deletes itself afterwards; everything
 * else is taken from the copied TOutcome. Sync() makes a wrapper, and Connect starts the session
 * and waits until its channel stops connecting.
 */
#pragma once
// The session's operations with the answer awaited, for tests: each call starts the
// asynchronous operation and runs the event loop until it has finished (tests/Await.h), then
// gives the outcome in the shape a test reads best (bool result, message, out values).

#include <functional>

#include "Await.h"
#include "model/Customer.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"

namespace corvane::test {

class TSyncTrading {
public:
    explicit TSyncTrading(TClientTrading& trading) : t_(trading) {}

    // errorId is written only when the login failed with a nonzero id; otherwise the caller's
    // value stays.
    bool LoginCustomer(TCustomerItem& customer, int& errorId) {
        const TOutcome o = Await(t_.LoginCustomer(customer));
        if (!o.Ok && o.ErrorId != 0) errorId = o.ErrorId;
        return o.Ok;
    }
    // These loaders return the request's Ok and pass on its message through Take.
    bool ReloginCustomer(TCustomerItem& customer, QString& message) {
        return Take(Await(t_.ReloginCustomer(customer)), message);
    }
    bool LoadCustomer(const QString& custId, TCustomerItem& customer, QString& message) {
        return Take(Await(t_.LoadCustomer(custId, customer)), message);
    }
    bool LoadCompany(const QString& compId, TCompanyItem& company, QString& message) {
        return Take(Await(t_.LoadCompany(compId, company)), message);
    }
    bool LoadProducts(TProducts& products, QString& message) {
        return Take(Await(t_.LoadProducts(products)), message);
    }
    bool LoadSysParams(TSYSParams& params, QString& message) {
        return Take(Await(t_.LoadSysParams(params)), message);
    }
    bool LoadCompParams(const QString& compId, TCompParams& params, QString& message) {
        return Take(Await(t_.LoadCompParams(compId, params)), message);
    }
    // True only when the request succeeded and the bills were also read into the list.
    bool LoadBills(const QString& custId, int billState, TCollectionEx& bills, QString& message) {
        bool read = false;
        const TOutcome o = Await(t_.LoadBills(custId, billState),
                                 [&](TSessionRequest& r) { read = r.ReadInto(bills); });
        return Take(o, message) && read;
    }
    bool RegisterCustomer(TCustomerItem& customer, QString& message,
                          bool* outcomeUnknown = nullptr) {
        // The answer is read into customer only on success; outcomeUnknown passes on the request's
        // OutcomeUnknown flag.
        const TOutcome o = Await(t_.RegisterCustomer(customer), [&](TSessionRequest& r) {
            if (r.Ok()) r.ReadRecord(customer);
        });
        if (outcomeUnknown) *outcomeUnknown = o.OutcomeUnknown;
        return Take(o, message);
    }
    bool ChangePassword(const QString& custId, quint8 kind, const QString& digest,
                        QString& message) {
        return Take(Await(t_.ChangePassword(custId, kind, digest)), message);
    }
    // The query helpers report only whether the list was read; the request's message is not passed
    // on.
    bool QueryBills(const TCustBill_Query& query, TCollectionEx& bills) {
        return Into(t_.QueryBills(query), bills);
    }
    bool QueryHistory(const TCustBill_Query& query, TCollectionEx& historys) {
        return Into(t_.QueryHistory(query), historys);
    }
    bool QueryHistoryRange(const QString& custId, int billState, TDateTime start, TDateTime end,
                           TCollectionEx& historys) {
        // The only query here that asks ReadInto to use keepOnFailure.
        return Into(t_.QueryHistoryRange(custId, billState, start, end), historys, true);
    }
    bool QueryFunds(const TCustFund_Query& query, TCollectionEx& funds) {
        return Into(t_.QueryFunds(query), funds);
    }
    bool QueryFundSumms(const TCustFund_Query& query, TCollectionEx& summs) {
        return Into(t_.QueryFundSumms(query), summs);
    }
    // Both report the request's OutcomeUnknown flag when asked.
    bool DeleteOrder(const TCustBillItem& bill, QString& message, bool* outcomeUnknown = nullptr) {
        const TOutcome o = Await(t_.DeleteOrder(bill));
        if (outcomeUnknown) *outcomeUnknown = o.OutcomeUnknown;
        return Take(o, message);
    }
    bool ModifyOrder(const TCustBillItem& bill, QString& message, bool* outcomeUnknown = nullptr) {
        const TOutcome o = Await(t_.ModifyOrder(bill));
        if (outcomeUnknown) *outcomeUnknown = o.OutcomeUnknown;
        return Take(o, message);
    }
    // receiver and stillWanted go to the session unchanged; ticket is written only on success.
    bool SubmitOpenOrder(const TCustBillItem& bill, QString& message, QObject* receiver = nullptr,
                         quint64* ticket = nullptr, const std::function<bool()>& stillWanted = {}) {
        return Order(t_.SubmitOpenOrder(bill, receiver, stillWanted), message, ticket);
    }
    bool SubmitCloseOrder(const TCustBillItem& bill, QString& message, QObject* receiver = nullptr,
                          quint64* ticket = nullptr,
                          const std::function<bool()>& stillWanted = {}) {
        return Order(t_.SubmitCloseOrder(bill, receiver, stillWanted), message, ticket);
    }

private:
    // The message is set when the operation has one to show (as the operations did when
    // they answered in place).
    static bool Take(const TOutcome& o, QString& message) {
        // An empty message leaves the caller's text as it was, so a test that checks it should
        // clear it first.
        if (!o.Message.isEmpty()) message = o.Message;
        return o.Ok;
    }
    static bool Into(TSessionRequest* request, TCollectionEx& list, bool keepOnFailure = false) {
        bool read = false;
        // read stays false when Await gets a null request or the limit passes first.
        Await(request, [&](TSessionRequest& r) { read = r.ReadInto(list, keepOnFailure); });
        return read;
    }
    static bool Order(TSessionRequest* request, QString& message, quint64* ticket) {
        const TOutcome o = Await(request);
        if (o.Ok && ticket) *ticket = o.Ticket;
        return Take(o, message);
    }
    TClientTrading& t_;
};

class TSyncAppDM {
public:
    explicit TSyncAppDM(TAppDM& dm) : dm_(dm) {}

    // line: in, the user's choice; out, the line used.
    bool Login(const QString& userName, const QString& password, QString& message, int& server,
               int& line, int accountType) {
        // line goes in as the user's choice and, like server, is written back only on success;
        // message is always overwritten.
        const TOutcome o = Await(dm_.Login(userName, password, line, accountType));
        message = o.Message;
        if (o.Ok) {
            server = o.Server;
            line = o.Line;
        }
        return o.Ok;
    }
    using TStep = std::function<void(TAppDM*, int)>;
    using TDone = std::function<void(TAppDM*)>;
    bool LoadAccountData(QString& message, const TStep& onProgress = {}, const TDone& onDone = {},
                         const TStep& onStart = {}) {
        TSessionRequest* load = dm_.LoadAccountData();
        bool started = false;
        // Connected before Await runs the loop, so every progress signal is seen; onStart runs
        // once, at the first step, with the total count.
        QObject::connect(load, &TSessionRequest::progress, load, [&](int step, int steps) {
            if (!started && onStart) onStart(&dm_, steps);
            started = true;
            if (onProgress) onProgress(&dm_, step);
        });
        const TOutcome o = Await(load);
        message = o.Message;
        // onDone runs only after a successful load.
        if (o.Ok && onDone) onDone(&dm_);
        return o.Ok;
    }
    bool ChooseLine(const QString& host1, const QString& host2, int& line, int port) {
        QObject context;
        bool done = false;
        // line starts at 0, so a callback that never comes within the limit gives false.
        line = 0;
        dm_.ChooseLine(host1, host2, port, &context, [&](int found) {
            line = found;
            done = true;
        });
        RunUntil([&] { return done; });
        return line != 0;
    }
    bool ProbeLine(const QString& host, int port) {
        QObject context;
        bool done = false, answers = false;
        // False both when the host does not answer and when no answer comes within the limit.
        dm_.ProbeLine(host, port, &context, [&](bool a) {
            answers = a;
            done = true;
        });
        RunUntil([&] { return done; });
        return answers;
    }
    bool ConnectForRegistration(QString& message) {
        const TOutcome o = Await(dm_.ConnectForRegistration());
        message = o.Message;
        return o.Ok;
    }

private:
    TAppDM& dm_;
};

// Connects the session to its configured endpoint and waits for the attempt to end.
inline bool Connect(TClientTrading& trading, int limitMs = kAwaitLimitMs) {
    trading.SetActive(true);
    // If SetActive does not start connecting, the wait ends at once.
    RunUntil([&trading] { return !trading.Channel().Connecting(); }, limitMs);
    return trading.IsConnected();
}

// The wrapper is returned by value and holds only the reference, so it may be used as a temporary,
// as in Sync(trading).LoadProducts(products, message).
inline TSyncTrading Sync(TClientTrading& trading) {
    return TSyncTrading(trading);
}
inline TSyncAppDM Sync(TAppDM& dm) {
    return TSyncAppDM(dm);
}

}  // namespace corvane::test
