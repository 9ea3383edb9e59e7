#pragma once
// The client side of the dealing protocol: one operation per request of the trading channel,
// and the handling of the server's pushes, which are folded into the shared domain lists.
//
// Every operation runs on the GUI thread and returns at once: an operation that needs the
// server's answer returns a TSessionRequest whose finished signal carries the outcome and,
// where there is one, the localized text to show. Nothing here shows anything, and nothing
// throws to the caller. What the session fills in (the product list, the account's records)
// it fills in when the answer arrives; lists of the caller's take the answer with ReadInto in
// the caller's handler.

#include <QByteArray>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "core/Utils.h"
#include "session/SessionRequest.h"

namespace corvane {

class TIPClientTrading;
class TIPClientBase;
class TClientConfig;
class TCompParams;
class TProducts;
class TCompanyItem;
class TCustomerItem;
class TSYSParams;
class TSYSResources;
class TTickContainer;
class TCustBills;
class TCustBillItem;
class TCustBillSumms;
class TCustBill_Query;
class TCustHistorys;
class TCustFund_Query;
class TCustFunds;
class TCustFundSumms;
class TMails;
class TCollectionEx;
class TCollectionItemEx;

// The trade result record (order reply): the answer to a modify or delete request and the
// payload of the pushes that report the outcome of a submitted order.
struct TTradeResult {
    static constexpr int kSize = 24;
    static constexpr int kStatusDone = 5001;

    QString OrderId;  // order number, at most 12 characters
    double Price = 0;
    quint16 Status = 0;     // 5001 done, anything else refused
    quint16 MessageId = 0;  // localized text id of the outcome

    // False (result untouched) unless length is exactly kSize.
    static bool Decode(const char* data, int length, TTradeResult& result);
    QByteArray Encode() const;
};

// A window that waits for the pushed outcome of an order it submitted.
class TOrderReplyReceiver {
public:
    virtual ~TOrderReplyReceiver() = default;
    // The outcome of the request the session gave that ticket when it was sent. False when the
    // receiver no longer waits for that request: the session then treats it as a reply that
    // belongs to no window.
    virtual bool TakeOrderReply(quint64 ticket, const TTradeResult& reply) = 0;
};

// A window message posted to the main window object. The session posts message 1125 when the
// server ends the session; the main window's handler ends the program.
class TWindowMessageEvent : public QEvent {
public:
    static constexpr int kTerminateMessage = 1125;  // 0x465
    static constexpr QEvent::Type kType = static_cast<QEvent::Type>(QEvent::User + 1125);

    explicit TWindowMessageEvent(int message) : QEvent(kType), Message(message) {}
    const int Message;
};

// Localized text ids and built-in defaults of the session's messages.
namespace SessionText {
constexpr int UnknownError = 10001;
constexpr int NetworkError = 10002;
constexpr int EncodingError = 10003;
constexpr int TradeError = 30000;
inline const QString kUnknownError = QStringLiteral("未知的错误.");
inline const QString kNetworkError = QStringLiteral("网络连接无效或操作超时网络连接无效或操作超时");
inline const QString kEncodingError = QStringLiteral("对象序列化错误");
inline const QString kTradeError = QStringLiteral("交易发生未知错误.");
inline const QString kLoginFailed = QStringLiteral("帐号或密码错误，登录失败.");
inline const QString kRegisterFailed = QStringLiteral("新建账户未知错误.");
inline const QString kChangePasswordFailed = QStringLiteral("修改密码失败");
}  // namespace SessionText

class TClientTrading : public QObject {
    Q_OBJECT
public:
    // Records are encoded into request areas of this size; a larger record fails the operation.
    static constexpr int kRequestBufferSize = 8187;
    static constexpr int kDefaultRequestTimeout = 5000;
    static constexpr int kLoginAttempts = 3;
    // Length of the password-change record and of its two text fields.
    static constexpr int kPasswordRecordSize = 41;

    explicit TClientTrading(QObject* parent = nullptr);
    ~TClientTrading() override;

    // ---- Connection ----

    // Connects to the configuration's trading host and port through its proxy settings, or
    // disconnects. Nothing happens when the channel is already in the wanted state.
    void SetActive(bool active);
    bool IsConnected() const;
    TIPClientTrading& Channel() { return *channel_; }

    // How long a request waits for its response (ms); copied into the channel on connect.
    int RequestTimeout = kDefaultRequestTimeout;
    // How long an order window looks for an order without an answer in the account (ms)
    // before it says that the order was not found.
    int OrderLookUpTime = 60000;
    // 0 until LoginCustomer succeeds, then 1: reconnections log in again.
    int LoginKind() const { return loginKind_; }

    // ---- Shared model objects (not owned; any may be null) ----

    TClientConfig* Config = nullptr;
    TCompParams* CompParams = nullptr;
    TProducts* Products = nullptr;
    TCompanyItem* Company = nullptr;  // the customer's company
    TCustomerItem* Customer = nullptr;
    TSYSParams* SYSParams = nullptr;
    TSYSResources* SYSResources = nullptr;
    TTickContainer* Ticks = nullptr;
    TCustBills* Positions = nullptr;
    TCustBills* PendingOrders = nullptr;
    TCustBillSumms* Summs = nullptr;
    TCustHistorys* Historys = nullptr;
    TMails* Mails = nullptr;

    // Receives the posted TWindowMessageEvent of the termination push: the window whose
    // handler ends the program (the login window until the main window takes over).
    QPointer<QObject> MainWindow;
    // True after the server ended the session (push 108) until the next login; the account
    // load stops when it sees it.
    bool SessionEnded() const { return sessionEnded_; }

    // ---- Account and reference data ----
    //
    // Every operation below returns a request (never null) that finishes later. Load
    // operations fill in their target when the answer arrives: targets are the long-lived
    // records of the data module (or of a test), which outlive the session.

    // Up to three attempts. On a refusal ErrorId is the server's message id; when no attempt
    // got an answer it is 10002. On success the customer's bOnline is 1.
    TSessionRequest* LoginCustomer(TCustomerItem& customer);
    TSessionRequest* ReloginCustomer(const TCustomerItem& customer);
    // Loads the customer record of an account into the target record.
    TSessionRequest* LoadCustomer(const QString& custId, TCustomerItem& customer);
    TSessionRequest* LoadCompany(const QString& compId, TCompanyItem& company);
    TSessionRequest* LoadProducts(TProducts& products);
    TSessionRequest* LoadSysParams(TSYSParams& params);
    TSessionRequest* LoadCompParams(const QString& compId, TCompParams& params);
    // The bills of an account in one state (1 positions, 2 pending orders): ReadInto a list.
    TSessionRequest* LoadBills(const QString& custId, int billState);
    // On success ReadRecord gives the new account as the server filled it in. OutcomeUnknown:
    // the request left but no answer came, so the account may exist.
    TSessionRequest* RegisterCustomer(const TCustomerItem& customer);
    // digest: PasswordDigest of the new password.
    TSessionRequest* ChangePassword(const QString& custId, quint8 kind, const QString& digest);
    // One-way requests: true when the message went out (or waits for the connection under
    // way). After a successful SubscribePushes, every relogin after a reconnection subscribes
    // again.
    bool RequestAccountRefresh(const QString& custId);
    bool SubscribePushes();

    // ---- Queries (no message text; ReadInto the caller's list) ----

    TSessionRequest* QueryBills(const TCustBill_Query& query);
    TSessionRequest* QueryHistory(const TCustBill_Query& query);
    // Builds the query itself.
    TSessionRequest* QueryHistoryRange(const QString& custId, int billState, TDateTime start,
                                       TDateTime end);
    TSessionRequest* QueryFunds(const TCustFund_Query& query);
    TSessionRequest* QueryFundSumms(const TCustFund_Query& query);

    // ---- Trades ----

    // OutcomeUnknown: the request left but no answer came, so the change may have been made;
    // read the bill back to know.
    TSessionRequest* DeleteOrder(const TCustBillItem& bill);
    TSessionRequest* ModifyOrder(const TCustBillItem& bill);
    // Fire-and-forget: the request finishes when the order was written (or could not be);
    // the outcome arrives later as a pushed order reply. The server answers the requests of
    // one kind (open or close) in the order they were sent on the connection, and the reply
    // does not name its request: a reply is the answer to the oldest unanswered request of
    // its kind, and goes to that request's receiver with the request's Ticket. A request
    // stays queued until its reply comes (or ForgetOrder, or the connection is lost, whose
    // replies never come), whether its window still waits or not; a reply whose window is
    // gone is logged and the account reloaded from the server.
    //
    // Without a connection the order waits for one (after the relogin it brings). stillWanted
    // is asked just before the order is written: false sends nothing and finishes the
    // request unsuccessfully with an empty message; so does a receiver that is gone by then.
    // receiver: a QObject that is a TOrderReplyReceiver, or null.
    TSessionRequest* SubmitOpenOrder(const TCustBillItem& bill, QObject* receiver = nullptr,
                                     const std::function<bool()>& stillWanted = {});
    TSessionRequest* SubmitCloseOrder(const TCustBillItem& bill, QObject* receiver = nullptr,
                                      const std::function<bool()>& stillWanted = {});
    // Forgets a sent order whose answer will not come on this connection. Later answers then
    // go to the requests after it.
    void ForgetOrder(quint64 ticket);
    // Order requests written to the channel since the start (for tests and diagnostics).
    int OrdersSent() const { return ordersSent_; }
    // Order requests sent and not answered yet (for tests and diagnostics).
    int AwaitedReplies() const { return static_cast<int>(awaited_.size()); }
    // Order replies that belonged to no waiting window.
    int StrayReplies() const { return strayReplies_; }

    // ---- Pushes ----

    // Handles one push of the server (also what the channel's push event calls).
    void HandlePush(quint16 code, const char* data, int length);

    // The localized text of an id, or the default when there are no texts.
    QString Text(int id, const QString& def) const;

    // Recomputes the customer's figures from the live positions and pending orders and fires
    // OnCustomerChanged. The session runs it after every pushed change of the bill lists, so
    // the account follows a position that opens or closes at once.
    void RecalcCustomer();

Q_SIGNALS:
    // Subscribers connect with a context object, so a connection ends with its subscriber.
    // The session is the sender (QObject::sender()).

    // The customer's company record was replaced.
    void OnCompanyChanged();
    // The customer record was replaced and its figures recomputed.
    void OnCustomerChanged();
    // The product list was replaced.
    void OnProductsChanged();
    // Open positions and their summaries changed.
    void OnPositionsChanged();
    // Pending orders changed.
    void OnPendingChanged();
    // History records arrived.
    void OnHistoryChanged();
    // System messages arrived.
    void OnMailsChanged();
    // The logged-in session lost its connection (the channel reconnects by itself).
    void OnConnectionLost();
    // The session is logged in again after a lost connection.
    void OnConnectionRestored();
    // Push 6600: the payload as it arrived.
    void OnRawData(const QByteArray& data);

private:
    bool EncodeRecord(const TCollectionItemEx& record, QByteArray& payload) const;
    // How a request's answer becomes its outcome: called once with the request's answer
    // set; returns ok and sets the message.
    using TInterpret = std::function<bool(TSessionRequest& request)>;
    // Sends one request and finishes the returned request through interpret. Without an
    // answer it fails with the network text (sayNetworkError), or interpret decides (queries,
    // which have no text).
    TSessionRequest* Start(quint16 code, const QByteArray& payload, TInterpret interpret,
                           bool sayNetworkError = true);
    // A request that cannot be sent: finishes unsuccessfully with that message.
    TSessionRequest* Failed(const QString& message);
    // Sends a record query; ok when the response code is one of the accepted ones.
    TSessionRequest* Query(quint16 code, const TCollectionItemEx& query,
                           std::initializer_list<int> accepted);
    TSessionRequest* TradeRequest(quint16 code, const TCustBillItem& bill);
    TSessionRequest* SubmitOrder(quint16 code, const TCustBillItem& bill, QObject* receiver,
                                 const std::function<bool()>& stillWanted);
    // Writes a submitted order and queues its awaited reply; ends the request.
    // fromEventLoop: called from a signal, so the request may finish at once.
    void WriteOrder(TSessionRequest* request, quint16 code, const QByteArray& payload,
                    const QPointer<QObject>& receiver, bool hadReceiver,
                    const std::function<bool()>& stillWanted, bool fromEventLoop);
    void LoginAttempt(TSessionRequest* request, TCustomerItem& customer, QByteArray payload,
                      int attempt);
    // An order reply pushed with that code: to the receiver of its request, or stray.
    void RouteOrderReply(quint16 code, const TTradeResult& reply);
    // Logs a reply that no window takes and asks the server for the account's records again.
    void StrayOrderReply(quint16 code, const TTradeResult& reply);
    static int ErrorIdOf(const QByteArray& payload);
    QString NetworkErrorText() const;

    bool ApplyCompany(TCompanyItem& company, const char* data, int length);
    bool ApplyCustomer(TCustomerItem& customer, const char* data, int length);
    // filterUntradable: remove the products that the customer's company may not trade (a
    // pushed list; the account load filters once its company parameters are there).
    bool ApplyProducts(TProducts& products, const char* data, int length,
                       bool filterUntradable = false);
    bool ApplySysParams(TSYSParams& params, const char* data, int length);
    // Merges pushed changes of positions or pending orders into the live list.
    void ApplyBills(TCustBills& bills, const char* data, int length);
    // Push 6030: the bills that decode whole replace the open positions.
    void ReplacePositions(const char* data, int length);
    void OnChannelConnected();

    std::unique_ptr<TIPClientTrading> channel_;
    int loginKind_ = 0;
    bool sessionEnded_ = false;
    // SubscribePushes was sent: every relogin sends it again.
    bool subscribed_ = false;

    // An order request sent one-way whose pushed reply has not come yet.
    struct TAwaitedReply {
        bool close = false;
        quint64 ticket = 0;
        QPointer<QObject> receiver;
    };
    std::deque<TAwaitedReply> awaited_;
    quint64 lastTicket_ = 0;
    int ordersSent_ = 0;
    int strayReplies_ = 0;
    bool refreshQueued_ = false;
};

}  // namespace corvane
