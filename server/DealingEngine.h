#pragma once
// The dealing desk of the simulator: accounts and their money, order execution, pending
// orders, stop-loss and take-profit, margin checks, queries and registrations. It follows the
// client's own money rules (the model library's price factors, bill revaluation and account
// recomputation), so that both sides show the same figures.
//
// The engine knows nothing of connections: what must reach the clients leaves through
// OnPush, addressed to one account or to everyone.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/TickRecord.h"
#include "model/CompParams.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Mails.h"
#include "model/Products.h"
#include "model/SYSParams.h"

namespace corvane {

class TSimStore;

// Message ids the simulator answers with (the client's localized texts).
namespace SimError {
constexpr int EmptyAccount = 20002;
constexpr int UnknownAccount = 20003;
constexpr int AccountDisabled = 20004;
constexpr int WrongPassword = 20005;
constexpr int PasswordChangeFailed = 20006;
constexpr int RegisterFailed = 20100;
constexpr int NameMissing = 20101;
constexpr int RegisterClosed = 20103;
constexpr int TradingStopped = 30001;
constexpr int UnknownTradeType = 30002;
constexpr int InvalidProduct = 30005;
constexpr int InvalidAccount = 30006;
constexpr int InvalidQuantity = 30007;
constexpr int NoMargin = 30008;
constexpr int InvalidOrder = 30009;
constexpr int AlreadyClosed = 30010;
constexpr int NotPending = 30011;
constexpr int CannotDelete = 30014;
}  // namespace SimError

// The 24-byte trade result record (order reply).
struct TOrderReply {
    static constexpr std::uint16_t kDone = 5001;
    static constexpr std::uint16_t kRefused = 5002;
    static constexpr int kSize = 24;

    QString OrderId;
    double Price = 0;
    std::uint16_t Status = kDone;
    std::uint16_t MessageId = 0;

    static TOrderReply Refused(int messageId) {
        TOrderReply r;
        r.Status = kRefused;
        r.MessageId = static_cast<std::uint16_t>(messageId);
        return r;
    }
    bool Done() const { return Status == kDone; }
    QByteArray ToBytes() const;
    static bool FromBytes(const QByteArray& bytes, TOrderReply& reply);
};

// One account with its live bills.
struct TSimAccount {
    TSimAccount() : Positions(false), Pending(true) {}
    TCustomerItem Customer;
    QString Salt;
    QString Hash;
    TCustBills Positions;
    TCustBills Pending;
};

class TDealingEngine {
public:
    using TPushEvent =
        std::function<void(const QString& custId, std::uint16_t code, const QByteArray& payload)>;
    // The answer to one request (the trade result), for the session that sent it alone.
    using TReplyEvent = std::function<void(std::uint16_t code, const QByteArray& payload)>;

    explicit TDealingEngine(TSimStore& store);
    ~TDealingEngine();

    // Reads everything from the store.
    bool Load(QString& error);

    TProducts& Products() { return products_; }
    TCompParams& CompParams() { return compParams_; }
    TSYSParams& SysParams() { return sysParams_; }
    const std::vector<std::unique_ptr<TCompanyItem>>& Companies() const { return companies_; }
    const TCompanyItem* FindCompany(const QString& compId) const;
    TSimAccount* FindAccount(const QString& custId);
    int AccountCount() const { return static_cast<int>(accounts_.size()); }

    // 0 when the customer record (account, password digest, kind) may log in, else the
    // refusal's message id.
    int CheckLogin(const TCustomerItem& request);
    void SetOnline(TSimAccount& account, bool online, const QString& address);
    // Sets a new password digest. 0 or the refusal's message id.
    int ChangePassword(TSimAccount& account, const QString& digest);
    // Opens a practice account from the registration record; on success the record becomes
    // the new account's. 0 or the refusal's message id.
    int Register(TCustomerItem& request);

    // The account's record with its figures recomputed at the current prices.
    QByteArray CustomerRecord(TSimAccount& account);
    QByteArray BillRecords(TSimAccount& account, int state);
    QByteArray HistoryRecords(TSimAccount& account, const TCustBill_Query& query);
    QByteArray FundRecords(TSimAccount& account, const TCustFund_Query& query);
    QByteArray FundSummRecords(TSimAccount& account, const TCustFund_Query& query);

    // Market and pending orders. The trade result goes to reply (nowhere when it is empty),
    // the account's new state goes out as pushes to all of its sessions. The request's
    // UnitSize and Amount are booked as they are when they are what the order window forms
    // for this account and product (a close: for this position), else the order is refused.
    void SubmitOpen(TSimAccount& account, const TCustBillItem& request,
                    const TReplyEvent& reply = {});
    void SubmitClose(TSimAccount& account, const TCustBillItem& request,
                     const TReplyEvent& reply = {});
    TOrderReply Modify(TSimAccount& account, const TCustBillItem& request);
    TOrderReply Delete(TSimAccount& account, const TCustBillItem& request);

    // New prices: products follow them, then pending orders, stop-losses and take-profits
    // that the market reached are executed.
    void ApplyTick(const TTickRecord& tick);

    // Stores a system message and pushes it (to one account, or to everyone when custId is
    // empty).
    void SendMail(const QString& custId, const QString& subject, const QString& content);
    // Books a dividend (fund movement "DV") on an account and pushes its record. False for an
    // unknown account.
    bool PayDividend(const QString& custId, double amount, const QString& text);

    // Settlement (see Settlement.h): the accounts, their figures at the current prices, the
    // interest of a position, and closes made by the dealer.
    std::vector<TSimAccount*> Accounts();
    void Recalc(TSimAccount& account);
    // Adds interest to a position's interest field (it counts in the floating result until
    // the position closes, when it is booked into the balance) and pushes the position.
    void AddInterest(TSimAccount& account, TCustBillItem& bill, double amount);
    // Closes what remains of a position at the market because the account fell to the
    // forced-sell level; the closed trade is marked as a forced close (history STATE 2).
    // Returns the closing order number, empty when the position is not open.
    QString ForceClose(TSimAccount& account, const QString& billId, double& price);
    void PushAccount(TSimAccount& account) { PushCustomer(account); }

    // While false every trade is refused with "trading stopped".
    bool TradingOn = true;
    TPushEvent OnPush;
    // Runs after a tick moved the prices (and stops and pending orders were handled).
    std::function<void()> OnPricesMoved;

    // STATE of a closed trade that the dealer closed at the forced-sell level.
    static constexpr std::int32_t kForcedCloseState = 2;

private:
    bool PendUsesMargin() const;
    QString NewOrderId(const TSimAccount& account);
    std::int32_t NextRow(const char* counter);
    int CheckTradable(const TSimAccount& account, const TProductItem* product) const;
    enum class TStopsOf { MarketOrder, Position, PendingOrder };
    int CheckStops(const TProductItem& product, bool sell, double reference, double stop,
                   double limit, TStopsOf of) const;
    double MarginOf(const TProductItem& product, std::int64_t amount, int leverage) const;
    // qty: the quantity of the trade the movement belongs to (a close may be partial); -1 for
    // the whole bill.
    void AddFund(TSimAccount& account, const QString& kind, double amount, const QString& text,
                 const TCustBillItem* bill, double closePrice, std::int32_t qty = -1);
    // Closes qty units of a position at the market; returns the closing order number.
    QString CloseAtMarket(TSimAccount& account, TCustBillItem& bill, std::int32_t qty,
                          double& price, bool forced = false);
    void ExecutePending(TSimAccount& account, const QString& billId);
    void CheckTriggers(TSimAccount& account, const TProductItem& product);
    void Push(const TSimAccount& account, std::uint16_t code, const QByteArray& payload);
    void PushBill(const TSimAccount& account, std::uint16_t code, const TCustBillItem& bill);
    void PushCustomer(TSimAccount& account);

    TSimStore& store_;
    TProducts products_;
    TCompParams compParams_;
    TSYSParams sysParams_;
    std::vector<std::unique_ptr<TCompanyItem>> companies_;
    std::map<QString, std::unique_ptr<TSimAccount>> accounts_;  // by upper-case number
    TCustHistorys history_;
    TCustFunds funds_;
    TMails mails_;
};

}  // namespace corvane
