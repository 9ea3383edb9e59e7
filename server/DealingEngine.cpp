/*
 * Runs the simulator's dealing side over a TSimStore. Load reads products, companies, parameters,
 * accounts, open bills, history, funds and mails into memory, and keeps accounts in a map by
 * upper-cased customer id. Requests such as login, registration, opening, closing, modifying and
 * deleting are checked against product prices and system parameters. Accepted requests are written
 * to the store, several rows at a time between Begin and Commit, and mirrored in the in-memory
 * lists. Callers hear the outcome through a reply callback and through OnPush. ApplyTick drives
 * the market side: it moves a product's prices, then fires pending orders and stop or limit closes
 * for every account holding bills.
 */
#include "server/DealingEngine.h"

#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "core/Utils.h"
#include "model/PriceMath.h"
#include "protocol/TradingProtocol.h"
#include "server/SimStore.h"

namespace corvane {

namespace {

// Prices are compared on a grid finer than any product's digits.
constexpr double kPriceEpsilon = 1e-9;

// Serializes one record into a fresh byte array; every push and every single-record answer is
// built this way.
QByteArray RecordBytes(const TCollectionItemEx& item) {
    QByteArray out;
    TSerializer::WriteObject(item, out);
    return out;
}

// An order's sizes are those of unitSize: its UnitSize is unitSize (a positive one) and its
// Amount is Qty units of it.
bool SizedAs(const TCustBillItem& request, std::int32_t unitSize) {
    // Example: unitSize 10000 and Qty 3 require Amount 30000. The product is taken in 64 bits so
    // that a large Qty times unitSize cannot overflow 32 bits before the comparison.
    return unitSize > 0 && request.UnitSize == unitSize && request.Qty > 0 &&
           static_cast<std::int64_t>(request.Qty) * unitSize == request.Amount;
}

// A zero bound is open, so both zero match everything; given bounds are inclusive. Example: start
// 45000, end 0 rejects 44999 and accepts 45000 and anything later.
bool InPeriod(double moment, double start, double end) {
    if (start == 0 && end == 0) return true;
    if (start != 0 && moment < start) return false;
    if (end != 0 && moment > end) return false;
    return true;
}

}  // namespace

// ---- Order reply ----

QByteArray TOrderReply::ToBytes() const {
    // Layout: the id in bytes 0 to 11, cut to 11 characters so the zero-filled buffer always
    // leaves a terminating zero. The price is a raw double at 12, Status at 20 and MessageId at
    // 22, both 16-bit little-endian.
    QByteArray out(kSize, '\0');
    const QByteArray id = OrderId.toLatin1().left(11);
    std::memcpy(out.data(), id.constData(), static_cast<std::size_t>(id.size()));
    std::memcpy(out.data() + 12, &Price, 8);
    qToLittleEndian<quint16>(Status, out.data() + 20);
    qToLittleEndian<quint16>(MessageId, out.data() + 22);
    return out;
}

// Only a buffer of exactly kSize bytes is read. The id runs to the first zero byte within its 12
// bytes, or all 12 when none is there; the price is copied back raw, mirroring ToBytes.
bool TOrderReply::FromBytes(const QByteArray& bytes, TOrderReply& reply) {
    if (bytes.size() != kSize) return false;
    const char* d = bytes.constData();
    const void* zero = std::memchr(d, 0, 12);
    reply.OrderId = QString::fromLatin1(d, zero ? static_cast<const char*>(zero) - d : 12);
    std::memcpy(&reply.Price, d + 12, 8);
    reply.Status = qFromLittleEndian<quint16>(d + 20);
    reply.MessageId = qFromLittleEndian<quint16>(d + 22);
    return true;
}

// ---- Engine ----

TDealingEngine::TDealingEngine(TSimStore& store) : store_(store) {}

TDealingEngine::~TDealingEngine() = default;

// Every loader must succeed; the first failure stops the chain and the store's LastError is
// reported in error.
bool TDealingEngine::Load(QString& error) {
    std::map<QString, TSimProductSetup> setups;
    std::vector<TSimAccountRow> rows;
    TCustBills bills;
    if (!store_.LoadProducts(products_, setups) || !store_.LoadCompanies(companies_) ||
        !store_.LoadCompParams(compParams_) || !store_.LoadSysParams(sysParams_) ||
        !store_.LoadAccounts(rows) || !store_.LoadOpenBills(bills) ||
        !store_.LoadHistory(history_) || !store_.LoadFunds(funds_) || !store_.LoadMails(mails_)) {
        error = QStringLiteral("the database cannot be read: %1").arg(store_.LastError());
        return false;
    }
    // Each account is held by unique_ptr, so the TSimAccount never moves when the map rebalances.
    // That keeps valid the pointers set below: the bill lists point at the engine's products_ and
    // sysParams_, and the customer points at its own two lists.
    accounts_.clear();
    for (auto& row : rows) {
        auto account = std::make_unique<TSimAccount>();
        account->Customer = *row.Customer;
        // Everyone starts offline after a load, whatever the stored flag says; SetOnline marks
        // logins again.
        account->Customer.bOnline = 0;
        account->Salt = row.Salt;
        account->Hash = row.Hash;
        account->Positions.Products = &products_;
        account->Pending.Products = &products_;
        account->Positions.SYSParams = &sysParams_;
        account->Pending.SYSParams = &sysParams_;
        account->Customer.Positions = &account->Positions;
        account->Customer.PendingOrders = &account->Pending;
        // The key is upper-cased because FindAccount upper-cases what it looks up.
        accounts_[account->Customer.CustId.toUpper()] = std::move(account);
    }
    // Open bills are shared out: State 1 goes to the positions and any other state to the pending
    // orders. Bills whose customer is not among the loaded accounts are skipped.
    for (int i = 0; i < bills.Count(); ++i) {
        TSimAccount* account = FindAccount(bills[i]->CustId);
        if (!account) continue;
        TCustBills& list = bills[i]->State == 1 ? account->Positions : account->Pending;
        *list.AddItem() = *bills[i];
    }
    return true;
}

// Linear search comparing with SameKey; returns the first match, or nullptr when none matches.
const TCompanyItem* TDealingEngine::FindCompany(const QString& compId) const {
    for (const auto& c : companies_)
        if (SameKey(c->CompId, compId)) return c.get();
    return nullptr;
}

TSimAccount* TDealingEngine::FindAccount(const QString& custId) {
    // The id is trimmed and upper-cased first, so " abc " finds the account stored as "ABC".
    auto found = accounts_.find(custId.trimmed().toUpper());
    return found == accounts_.end() ? nullptr : found->second.get();
}

bool TDealingEngine::PendUsesMargin() const {
    // Only a PendBillUseMrg value of exactly 1 makes pending orders hold margin; a missing
    // parameter counts as 0.
    return sysParams_.GetParamInt(u"PendBillUseMrg", 0) == 1;
}

// Positions are recalculated before the account totals, which are built from them. Callers run
// this before any margin check or exported record so that usblMrg, Equity and the rest follow the
// latest prices.
void TDealingEngine::Recalc(TSimAccount& account) {
    for (int i = 0; i < account.Positions.Count(); ++i)
        account.Positions.RecalcBill(*account.Positions[i]);
    account.Customer.PendUsesMargin = PendUsesMargin();
    account.Customer.RecalcAccount(false);
}

std::int32_t TDealingEngine::NextRow(const char* counter) {
    // Row ids come from the store's named counters and are narrowed to 32 bits.
    return static_cast<std::int32_t>(store_.NextNumber(QString::fromLatin1(counter), 1));
}

// The id is the company's prefix, cut to 3 characters and empty for an unknown company, followed
// by the order counter. Example: prefix "ABCD" and counter value 10000001 give "ABC10000001": 3
// plus 8 digits is 11 characters, the most TOrderReply::ToBytes keeps.
QString TDealingEngine::NewOrderId(const TSimAccount& account) {
    const TCompanyItem* company = FindCompany(account.Customer.CompId);
    const QString prefix = company ? company->OrderIdPrefix.left(3) : QString();
    return prefix + QString::number(store_.NextNumber(QStringLiteral("Order"), 10000001));
}

// ---- Logging in, passwords, registration ----

int TDealingEngine::CheckLogin(const TCustomerItem& request) {
    // Returns 0 on success or the first SimError that applies: empty id, unknown account or one of
    // the other kind, disabled account, wrong password.
    const QString id = request.CustId.trimmed();
    if (id.isEmpty()) return SimError::EmptyAccount;
    TSimAccount* account = FindAccount(id);
    // Practice and live accounts live on different servers: an account of the other kind
    // is unknown here, which lets the client try its next server.
    if (!account || account->Customer.itype != request.itype) return SimError::UnknownAccount;
    if (account->Customer.State != 1) return SimError::AccountDisabled;
    // The password field carries a digest; the account keeps only a salt and the hash of salt and
    // digest, so the two are compared through HashPasswordDigest.
    if (HashPasswordDigest(account->Salt, request.password) != account->Hash)
        return SimError::WrongPassword;
    return 0;
}

// Going online stamps the login day and address; going offline stamps only the logout day. The
// customer is saved with its unchanged salt and hash either way.
void TDealingEngine::SetOnline(TSimAccount& account, bool online, const QString& address) {
    TCustomerItem& c = account.Customer;
    c.bOnline = online ? 1 : 0;
    if (online) {
        c.dtLogin = NowDayNumber();
        c.IPLogin = address;
    } else {
        c.dtLogout = NowDayNumber();
    }
    store_.SaveCustomer(c, account.Salt, account.Hash);
}

int TDealingEngine::ChangePassword(TSimAccount& account, const QString& digest) {
    // The digest must be exactly 16 lower-case hexadecimal characters; upper case or another
    // length is refused before anything changes.
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]{16}$"));
    if (!hex.match(digest).hasMatch()) return SimError::PasswordChangeFailed;
    // Every change draws a fresh salt, so the same digest never yields the same stored hash twice.
    account.Salt = NewSalt();
    account.Hash = HashPasswordDigest(account.Salt, digest);
    if (!store_.SaveCustomer(account.Customer, account.Salt, account.Hash))
        return SimError::PasswordChangeFailed;
    return 0;
}

int TDealingEngine::Register(TCustomerItem& request) {
    // Checks, in order: registration open (AllowPracticeRegister, open unless set otherwise), a
    // first name, and an existing practice company (PracticeCompany, "DEMO" when unset).
    if (!sysParams_.GetParamBool(u"AllowPracticeRegister", true)) return SimError::RegisterClosed;
    if (request.FirstName.trimmed().isEmpty()) return SimError::NameMissing;
    const QString compId = sysParams_.GetParamStr(u"PracticeCompany", QStringLiteral("DEMO"));
    if (!FindCompany(compId)) return SimError::RegisterFailed;

    auto account = std::make_unique<TSimAccount>();
    TCustomerItem& c = account->Customer;
    // Only the contact data come from the request; everything else is the server's.
    for (const char* field : {"FirstName", "LastName", "IDCard", "BankName", "BankCode", "Tel",
                              "Fax", "Email", "Mobile", "Area", "Address"}) {
        // Each contact field is copied as text and cut to 100 characters.
        const FieldDesc* f = c.FindField(field);
        FieldValue::SetText(c, *f, FieldValue::Text(request, *f).left(100));
    }
    // The account counter, the deposit's fund row and the customer save share one transaction.
    store_.Begin();
    const qint64 number = store_.NextNumber(QStringLiteral("PracticeAccount"), 80001001);
    c.CustId = QString::number(number);
    // iCustId keeps the last eight digits: 80001001 stays 80001001, while 180001001 would also
    // become 80001001.
    c.iCustId = static_cast<std::int32_t>(number % 100000000);
    // itype 0 is the kind this registration creates; CheckLogin accepts a login only when its
    // itype matches the account's.
    c.itype = 0;
    c.CompId = compId;
    c.State = 1;
    c.bCanTrade = 1;
    c.bCanFund = 0;
    c.dtOpen = NowDayNumber();
    c.Currency = QStringLiteral("USD");
    // Sizes and leverage come from system parameters, with 10000, 100 and 10 when they are unset.
    c.UnitSize = sysParams_.GetParamInt(u"PracticeUnitSize", 10000);
    c.Leverage = sysParams_.GetParamInt(u"PracticeLeverage", 100);
    c.DefaultQty = sysParams_.GetParamInt(u"PracticeDefaultQty", 10);
    account->Salt = NewSalt();
    // A practice account's first password is its number.
    account->Hash = HashPasswordDigest(account->Salt, PasswordDigest(c.CustId));
    account->Positions.Products = account->Pending.Products = &products_;
    c.Positions = &account->Positions;
    c.PendingOrders = &account->Pending;
    // The reference is taken before the unique_ptr moves into the map; the account object itself
    // stays where it is.
    TSimAccount& stored = *account;
    accounts_[c.CustId.toUpper()] = std::move(account);
    // The opening balance (PracticeBalance, 100000 when unset) is booked as a DP movement; AddFund
    // raises Balance by it and saves the customer.
    const double balance = sysParams_.GetParamInt(u"PracticeBalance", 100000);
    AddFund(stored, QStringLiteral("DP"), balance, QStringLiteral("practice deposit"), nullptr, 0);
    store_.Commit();
    Recalc(stored);
    // The caller gets the finished customer, new CustId included, to report back to the client.
    request = stored.Customer;
    return 0;
}

// ---- Records for loads and queries ----

QByteArray TDealingEngine::CustomerRecord(TSimAccount& account) {
    // Recalculated first so the record carries current margin and equity; the copy has its
    // password cleared before it is serialized.
    Recalc(account);
    TCustomerItem copy = account.Customer;
    copy.password.clear();
    return RecordBytes(copy);
}

QByteArray TDealingEngine::BillRecords(TSimAccount& account, int state) {
    // State 1 selects the positions and 2 the pending orders; any other value yields an empty
    // answer, though the recalculation still runs.
    Recalc(account);
    QByteArray out;
    TCustBills& list = state == 2 ? account.Pending : account.Positions;
    if (state != 1 && state != 2) return out;
    for (int i = 0; i < list.Count(); ++i) TSerializer::WriteObject(*list[i], out);
    return out;
}

// History rows of this customer, optionally of one symbol, whose closing day lies in the query
// period; an empty symbol takes all.
QByteArray TDealingEngine::HistoryRecords(TSimAccount& account, const TCustBill_Query& query) {
    QByteArray out;
    for (int i = 0; i < history_.Count(); ++i) {
        const TCustHistoryItem& h = *history_[i];
        if (!SameKey(h.CUSTID, account.Customer.CustId)) continue;
        if (!query.Symbol.isEmpty() && !SameKey(h.SYMBOL, query.Symbol)) continue;
        if (!InPeriod(h.CLOSEDT, query.dtStart, query.dtEnd)) continue;
        TSerializer::WriteObject(h, out);
    }
    return out;
}

// Fund movements of this customer, optionally of one kind (STYPE), whose booking day lies in the
// query period.
QByteArray TDealingEngine::FundRecords(TSimAccount& account, const TCustFund_Query& query) {
    QByteArray out;
    for (int i = 0; i < funds_.Count(); ++i) {
        const TCustFundItem& f = *funds_[i];
        if (!SameKey(f.CUSTID, account.Customer.CustId)) continue;
        if (!query.stype.isEmpty() && !SameKey(f.STYPE, query.stype)) continue;
        if (!InPeriod(f.DTLOG, query.dtStart, query.dtEnd)) continue;
        TSerializer::WriteObject(f, out);
    }
    return out;
}

// Builds one summary record of the account over the query period: opening and closing balance,
// sums per movement kind, closed-trade totals and the current account figures.
QByteArray TDealingEngine::FundSummRecords(TSimAccount& account, const TCustFund_Query& query) {
    Recalc(account);
    const TCustomerItem& c = account.Customer;
    TCustFundSummItem s;
    s.iCustId = c.iCustId;
    s.CustId = c.CustId;
    s.compid = c.CompId;
    if (const TCompanyItem* company = FindCompany(c.CompId)) s.CompName = company->CName;
    s.custname = c.FirstName;
    s.Sale = c.Sale;
    s.dtStart = query.dtStart;
    s.dtEnd = query.dtEnd;
    double change = 0;
    for (int i = 0; i < funds_.Count(); ++i) {
        const TCustFundItem& f = *funds_[i];
        if (!SameKey(f.CUSTID, c.CustId)) continue;
        // Movements before the start only set the opening balance. Since they come in booking
        // order, the last one before the start wins. With no start, Balance_Start stays 0 and
        // every movement counts as change.
        if (query.dtStart != 0 && f.DTLOG < query.dtStart) {
            s.Balance_Start = f.LASTAMOUNT;  // movements are in booking order
            continue;
        }
        if (!InPeriod(f.DTLOG, query.dtStart, query.dtEnd)) continue;
        // The kind filter applies only inside the period, so the opening balance is built from
        // movements of any kind.
        if (!query.stype.isEmpty() && !SameKey(f.STYPE, query.stype)) continue;
        change += f.AMOUNT;
        const QString kind = f.STYPE.toUpper();
        // A kind outside this list still adds to change and Balance_End but to no per-kind sum.
        double* sum = kind == u"DP"   ? &s.Amount_DP
                      : kind == u"WH" ? &s.Amount_WH
                      : kind == u"PL" ? &s.Amount_PL
                      : kind == u"CF" ? &s.Amount_CF
                      : kind == u"PF" ? &s.Amount_PF
                      : kind == u"FC" ? &s.Amount_FC
                      : kind == u"AD" ? &s.Amount_AD
                      : kind == u"DV" ? &s.Amount_DV
                                      : nullptr;
        if (sum) *sum += f.AMOUNT;
    }
    // Example: an opening balance of 1000, a DP of 500 and a PL of -120 in the period give
    // Balance_End 1380, Amount_DP 500 and Amount_PL -120.
    s.Balance_End = RoundTo(s.Balance_Start + change, 2);
    // Closed trades are counted over the period regardless of the movement-kind filter.
    for (int i = 0; i < history_.Count(); ++i) {
        const TCustHistoryItem& h = *history_[i];
        if (!SameKey(h.CUSTID, c.CustId) || !InPeriod(h.CLOSEDT, query.dtStart, query.dtEnd))
            continue;
        s.HBillQty += h.QTY;
        s.HBillAmount += h.AMOUNT;
        s.HBillNum += 1;
    }
    // These are the account's figures now, after the Recalc above, not as of the period's end.
    s.Balance = c.Balance;
    s.Equity = c.Equity;
    s.usedMrg = c.usedMrg;
    s.MTMpl = c.MTMpl;
    return RecordBytes(s);
}

// ---- Money ----

double TDealingEngine::MarginOf(const TProductItem& product, std::int64_t amount,
                                int leverage) const {
    // Margin is amount divided by leverage, times the product's margin rate, to cents. Leverage
    // below 1 counts as 1. Example: amount 30000, leverage 100 and MRate 1 give 300.00.
    return RoundTo(static_cast<double>(amount) / std::max(1, leverage) * product.MRate, 2);
}

// Books one balance movement. The row records the balance before and after, the customer's Balance
// moves by the rounded amount, the row goes to the store and to funds_, and the customer is saved.
// Example: balance 1000 and amount 250 give BEFAMOUNT 1000 and LASTAMOUNT 1250. Callers that
// change more than one row wrap this in Begin and Commit.
void TDealingEngine::AddFund(TSimAccount& account, const QString& kind, double amount,
                             const QString& text, const TCustBillItem* bill, double closePrice,
                             std::int32_t qty) {
    TCustomerItem& c = account.Customer;
    TCustFundItem f;
    f.FID = NextRow("Fund");
    f.CUSTID = c.CustId;
    f.STYPE = kind;
    f.FUNDTYPE = kind;
    f.DES = text;
    f.BEFAMOUNT = c.Balance;
    f.AMOUNT = RoundTo(amount, 2);
    c.Balance = RoundTo(c.Balance + f.AMOUNT, 2);
    f.LASTAMOUNT = c.Balance;
    f.DTLOG = NowDayNumber();
    f.ACTIVE = 1;
    f.CustName = c.FirstName;
    f.CompId = c.CompId;
    if (bill) {
        f.BILLID = bill->BillId;
        f.SYMBOL = bill->Symbol;
        f.ITYPE = bill->itype;
        // A negative qty takes the bill's whole Qty; a partial close passes the closed part.
        f.QTY = qty >= 0 ? qty : bill->Qty;
        f.OPENPRICE = bill->OpenPrice;
        f.CLOSEPRICE = closePrice;
        f.DTOPEN = bill->dtOpen;
        f.DTCLOSE = f.DTLOG;
        f.BILLTYPE = bill->stype;
    }
    store_.AddFund(f);
    *funds_.AddItem() = f;
    store_.SaveCustomer(c, account.Salt, account.Hash);
}

// ---- Checks ----

int TDealingEngine::CheckTradable(const TSimAccount& account, const TProductItem* product) const {
    // A null product is refused here, so callers may use the product after a zero result. Trading
    // needs the engine's TradingOn switch, an account allowed to trade, an active product, the
    // company's permission for the symbol and positive bid and ask.
    if (!product) return SimError::InvalidProduct;
    if (!TradingOn || account.Customer.bCanTrade != 1 || product->State != 1 ||
        !compParams_.IsSymbolTradable(account.Customer.CompId, product->Symbol) ||
        product->Bid <= 0 || product->Ask <= 0)
        return SimError::TradingStopped;
    return 0;
}

// Stop-loss and take-profit of a market order (the limits of the new order dialog), of an
// open position (those of the close dialog), or of a pending order (its own price).
int TDealingEngine::CheckStops(const TProductItem& p, bool sell, double reference, double stop,
                               double limit, TStopsOf of) const {
    // A zero stop or limit means none; negative values are refused. For market orders and
    // positions the product supplies each bound and whether the price must lie at or above it. For
    // pending orders the bound is the order price plus or minus StopPips or LimitPips times dUnit.
    // Example: a buy pending at 1.2000 with StopPips 20 and dUnit 0.0001 needs a stop at most
    // 1.1980. With LimitPips 20 it needs a limit at least 1.2020. A sell mirrors both.
    // kPriceEpsilon absorbs rounding at the bound.
    const bool atMarket = of != TStopsOf::PendingOrder;
    const double stopGap = p.StopPips * p.dUnit, limitGap = p.LimitPips * p.dUnit;
    if (stop < 0 || limit < 0) return SimError::InvalidOrder;
    if (stop != 0) {
        bool atLeast = false;
        double bound = 0;
        if (atMarket) {
            bound = of == TStopsOf::MarketOrder ? p.GetOpenStopLimit(sell, true, atLeast)
                                                : p.GetCloseStopLimit(sell, true, atLeast);
        } else {
            atLeast = sell;
            bound = sell ? reference + stopGap : reference - stopGap;
        }
        if (atLeast ? stop < bound - kPriceEpsilon : stop > bound + kPriceEpsilon)
            return SimError::InvalidOrder;
    }
    if (limit != 0) {
        bool atLeast = false;
        double bound = 0;
        if (atMarket) {
            bound = of == TStopsOf::MarketOrder ? p.GetOpenStopLimit(sell, false, atLeast)
                                                : p.GetCloseStopLimit(sell, false, atLeast);
        } else {
            atLeast = !sell;
            bound = sell ? reference - limitGap : reference + limitGap;
        }
        if (atLeast ? limit < bound - kPriceEpsilon : limit > bound + kPriceEpsilon)
            return SimError::InvalidOrder;
    }
    return 0;
}

// ---- Pushes ----

void TDealingEngine::Push(const TSimAccount& account, std::uint16_t code,
                          const QByteArray& payload) {
    // Does nothing without an OnPush handler; pushes are addressed by customer id.
    if (OnPush) OnPush(account.Customer.CustId, code, payload);
}

void TDealingEngine::PushBill(const TSimAccount& account, std::uint16_t code,
                              const TCustBillItem& bill) {
    Push(account, code, RecordBytes(bill));
}

void TDealingEngine::PushCustomer(TSimAccount& account) {
    // CustomerRecord recalculates the account, so every customer push carries current figures.
    Push(account, TradingCode::LoadCustomer, CustomerRecord(account));
}

// ---- Trades ----

void TDealingEngine::SubmitOpen(TSimAccount& account, const TCustBillItem& request,
                                const TReplyEvent& reply) {
    // Every refusal answers OpenResult2 with the error id and leaves the account, the lists and
    // the store untouched.
    auto refuse = [&](int id) {
        if (reply) reply(TradingCode::OpenResult2, TOrderReply::Refused(id).ToBytes());
    };
    TProductItem* product = products_.ItemBySymbol(request.Symbol);
    // An empty CustId in the request means the logged-in account; a different one is refused.
    if (!request.CustId.isEmpty() && !SameKey(request.CustId, account.Customer.CustId))
        return refuse(SimError::InvalidAccount);
    if (const int e = CheckTradable(account, product)) return refuse(e);
    // MO is a market order, ES a stop entry, EL a limit entry; itype 0 sells and 1 buys.
    const bool market = request.stype.compare(u"MO", Qt::CaseInsensitive) == 0;
    const bool stopOrder = request.stype.compare(u"ES", Qt::CaseInsensitive) == 0;
    const bool limitOrder = request.stype.compare(u"EL", Qt::CaseInsensitive) == 0;
    if ((!market && !stopOrder && !limitOrder) || (request.itype != 0 && request.itype != 1))
        return refuse(SimError::UnknownTradeType);
    const TCustomerItem& c = account.Customer;
    // A quantity unit of this product is the account's lot factor of the product's lot.
    const std::int32_t unitSize = c.ProductUnitSize(product->DAmount);
    const int maxQty = sysParams_.GetParamInt(u"MaxOrderQty", 10000);
    // Quantity must lie in 1 to MaxOrderQty (10000 when unset), and Amount must be Qty whole units
    // of unitSize.
    if (request.Qty <= 0 || request.Qty > maxQty || !SizedAs(request, unitSize))
        return refuse(SimError::InvalidQuantity);
    const std::int64_t amount = request.Amount;
    const bool sell = request.itype == 0;
    // A sell fills at the bid and a buy at the ask.
    const double market_price = sell ? product->Bid : product->Ask;
    double price = market_price;
    if (market) {
        if (const int e = CheckStops(*product, sell, price, request.Stop, request.Limit,
                                     TStopsOf::MarketOrder))
            return refuse(e);
    } else {
        bool atLeast = false;
        // A pending price is rounded to the product's digits and must lie on the permitted side of
        // the product's pending bound; its stops are then checked against that price.
        const double bound = product->GetPendingPriceLimit(sell, stopOrder, atLeast);
        price = RoundTo(request.OpenPrice, product->Digit);
        if (price <= 0 || (atLeast ? price < bound - kPriceEpsilon : price > bound + kPriceEpsilon))
            return refuse(SimError::InvalidOrder);
        if (const int e = CheckStops(*product, sell, price, request.Stop, request.Limit,
                                     TStopsOf::PendingOrder))
            return refuse(e);
    }
    // Leverage falls back to 100 when the account's is not positive.
    const int leverage = c.Leverage > 0 ? c.Leverage : 100;
    const double margin = MarginOf(*product, amount, leverage);
    // Market orders always need free margin; pending orders need it now only when PendBillUseMrg
    // is 1, otherwise ExecutePending checks it when they fire. Recalc comes first so usblMrg
    // follows current prices.
    if (market || PendUsesMargin()) {
        Recalc(account);
        if (margin > account.Customer.usblMrg + kPriceEpsilon) return refuse(SimError::NoMargin);
    }

    // The counters and the bill's save share one transaction.
    store_.Begin();
    TCustBills& list = market ? account.Positions : account.Pending;
    TCustBillItem& bill = *list.AddItem();
    bill.FId = NextRow("Bill");
    bill.BillId = NewOrderId(account);
    bill.CustId = c.CustId;
    bill.Symbol = product->Symbol;
    bill.itype = request.itype;
    bill.stype = request.stype.toUpper();
    bill.Qty = request.Qty;
    bill.dUnit = product->dUnit;
    bill.UnitSize = unitSize;
    bill.Amount = request.Amount;
    bill.OpenPrice = price;
    bill.Stop = RoundTo(request.Stop, product->Digit);
    bill.Limit = RoundTo(request.Limit, product->Digit);
    bill.Leverage = leverage;
    bill.usedMrg = margin;
    // Price keeps the market price at submission, while OpenPrice is the fill or the pending
    // trigger price.
    bill.Price = market_price;
    bill.dtOpen = NowDayNumber();
    // State 1 is an open position, 2 a pending order.
    bill.State = market ? 1 : 2;
    bill.CustName = c.FirstName;
    bill.CompId = c.CompId;
    bill.AlertAlias = request.AlertAlias.left(50);
    bill.AlertEmail = request.AlertEmail.left(100);
    // The processing fee is booked when the position closes; until then it counts in the
    // floating result.
    if (market && product->DAmount > 0)
        bill.Comm = -RoundTo(product->Comm * static_cast<double>(amount) / product->DAmount, 2);
    list.RecalcBill(bill);
    store_.SaveBill(bill);
    store_.Commit();

    // The requester gets the order id and price before the pushes of the new bill and the customer
    // go out.
    if (reply) {
        TOrderReply done;
        done.OrderId = bill.BillId;
        done.Price = price;
        reply(TradingCode::OpenResult, done.ToBytes());
    }
    PushBill(account, market ? TradingCode::PushPositions : TradingCode::PushPendingOrders, bill);
    PushCustomer(account);
}

// Closes qty units of a position at the market. A buy (itype 1) closes at the bid and a sell at
// the ask. Without a known product it closes at the bill's ClosePrice at rate 1. Returns the new
// close order id; price receives the close price.
QString TDealingEngine::CloseAtMarket(TSimAccount& account, TCustBillItem& bill, std::int32_t qty,
                                      double& price, bool forced) {
    TProductItem* product = products_.ItemBySymbol(bill.Symbol);
    const double rate = product ? product->Rate : 1.0;
    price = product ? (bill.itype == 1 ? product->Bid : product->Ask) : bill.ClosePrice;
    const std::int32_t remainingQty = bill.Qty - bill.CloseQty;
    const std::int64_t amount = static_cast<std::int64_t>(qty) * bill.UnitSize;
    const double difference = bill.itype != 0 ? price - bill.OpenPrice : bill.OpenPrice - price;
    // Example: a buy of 30000 opened at 1.2000 and closed at 1.2050 at rate 1 makes 0.0050 times
    // 30000, a profit of 150.00. With dUnit 0.0001 that is 50 pips.
    const double profit = RoundTo(static_cast<double>(amount) * rate * difference, 2);
    // The fee and interest so far are shared out by the closed part of what remains. Example: Comm
    // -3.00 with 3 units remaining and 1 closed gives a fee of -1.00, and the bill keeps -2.00.
    const double share = remainingQty > 0 ? static_cast<double>(qty) / remainingQty : 1.0;
    const double fee = RoundTo(bill.Comm * share, 2);
    const double interest = RoundTo(bill.Prms * share, 2);
    const QString closeId = NewOrderId(account);

    // The history row, the fund movements and the bill's update share one transaction.
    store_.Begin();
    TCustHistoryItem h;
    h.FID = NextRow("History");
    h.OPENBILLID = bill.BillId;
    h.CLOSEBILLID = closeId;
    h.CUSTID = bill.CustId;
    h.SYMBOL = bill.Symbol;
    h.ITYPE = bill.itype;
    h.QTY = qty;
    h.DUNIT = bill.dUnit;
    h.UNITSIZE = bill.UnitSize;
    h.AMOUNT = static_cast<std::int32_t>(amount);
    h.OPENPRICE = bill.OpenPrice;
    h.OPENDT = bill.dtOpen;
    h.CLOSEPRICE = price;
    h.CLOSEDT = NowDayNumber();
    h.Stop = bill.Stop;
    h.Limit = bill.Limit;
    h.PIPS = bill.dUnit != 0 ? RoundToInt32(difference / bill.dUnit) : 0;
    h.MTMPL = profit;
    h.Comm = fee;
    h.Prms = interest;
    // The net result adds fee and interest, which carry their own signs.
    h.Netpl = RoundTo(profit + fee + interest, 2);
    h.LEVERAGE = bill.Leverage;
    h.STATE = forced ? kForcedCloseState : 1;
    h.CustName = bill.CustName;
    h.CompId = bill.CompId;
    store_.AddHistory(h);
    *history_.AddItem() = h;

    // The profit is always booked, even at zero; fee and interest movements are booked only when
    // nonzero.
    AddFund(account, QStringLiteral("PL"), profit,
            (forced ? QStringLiteral("forced close ") : QStringLiteral("closed ")) + bill.BillId,
            &bill, price, qty);
    if (fee != 0)
        AddFund(account, QStringLiteral("CF"), fee, QStringLiteral("fee ") + bill.BillId, &bill,
                price, qty);
    if (interest != 0)
        AddFund(account, QStringLiteral("PF"), interest, QStringLiteral("interest ") + bill.BillId,
                &bill, price, qty);

    // Margin held shrinks by the same share, so a full close leaves none.
    bill.usedMrg = RoundTo(bill.usedMrg * (1 - share), 2);
    bill.Comm = RoundTo(bill.Comm - fee, 2);
    bill.Prms = RoundTo(bill.Prms - interest, 2);
    bill.CloseQty += qty;
    bill.CloseAmount += static_cast<std::int32_t>(amount);
    // Fully closed bills take State 3; a partial close leaves State 1 with a larger CloseQty.
    if (bill.CloseQty >= bill.Qty) bill.State = 3;  // closed
    account.Positions.RecalcBill(bill);
    store_.SaveBill(bill);
    store_.Commit();

    // The pushed record is a copy, so it stays intact while a closed bill is removed from the
    // positions.
    const TCustBillItem pushed = bill;
    if (pushed.State != 1) account.Positions.DeleteBill(pushed.BillId);
    PushBill(account, TradingCode::PushPositions, pushed);
    Push(account, TradingCode::PushHistory, RecordBytes(h));
    PushCustomer(account);
    return closeId;
}

void TDealingEngine::SubmitClose(TSimAccount& account, const TCustBillItem& request,
                                 const TReplyEvent& reply) {
    auto refuse = [&](int id) {
        if (reply) reply(TradingCode::CloseResult2, TOrderReply::Refused(id).ToBytes());
    };
    // RefBillId is preferred here, while Modify and Delete prefer BillId. A position that cannot
    // be found is reported as already closed.
    const QString id = request.RefBillId.isEmpty() ? request.BillId : request.RefBillId;
    TCustBillItem* bill = nullptr;
    if (id.isEmpty() || !account.Positions.FindBill(id, bill))
        return refuse(SimError::AlreadyClosed);
    if (const int e = CheckTradable(account, products_.ItemBySymbol(bill->Symbol)))
        return refuse(e);
    const std::int32_t remaining = bill->Qty - bill->CloseQty;
    // A close names a part of the position in the position's own quantity unit.
    if (request.Qty <= 0 || request.Qty > remaining || !SizedAs(request, bill->UnitSize))
        return refuse(SimError::InvalidQuantity);
    TOrderReply done;
    done.OrderId = CloseAtMarket(account, *bill, request.Qty, done.Price);
    if (reply) reply(TradingCode::CloseResult, done.ToBytes());
}

// Changes an open position's stop and limit, or a pending order's price, stop and limit. Answers
// with the bill's id and open price, or with a refusal that leaves the bill unchanged.
TOrderReply TDealingEngine::Modify(TSimAccount& account, const TCustBillItem& request) {
    const QString id = request.BillId.isEmpty() ? request.RefBillId : request.BillId;
    TCustBillItem* bill = nullptr;
    if (account.Positions.FindBill(id, bill)) {
        TProductItem* product = products_.ItemBySymbol(bill->Symbol);
        if (const int e = CheckTradable(account, product)) return TOrderReply::Refused(e);
        // CheckTradable has refused a null product, so product is valid here.
        const double stop = RoundTo(request.Stop, product->Digit);
        const double limit = RoundTo(request.Limit, product->Digit);
        // For a position the reference price is unused; the product supplies the bounds of the
        // close dialog.
        if (const int e =
                CheckStops(*product, bill->itype == 0, 0, stop, limit, TStopsOf::Position))
            return TOrderReply::Refused(e);
        bill->Stop = stop;
        bill->Limit = limit;
        store_.SaveBill(*bill);
        PushBill(account, TradingCode::PushPositions, *bill);
    } else if (account.Pending.FindBill(id, bill)) {
        TProductItem* product = products_.ItemBySymbol(bill->Symbol);
        if (const int e = CheckTradable(account, product)) return TOrderReply::Refused(e);
        const bool sell = bill->itype == 0;
        const bool stopOrder = bill->stype.compare(u"ES", Qt::CaseInsensitive) == 0;
        // A request price of zero or less keeps the current one; either way it must lie on the
        // permitted side of the pending bound, and the stops are checked against it.
        const double price =
            request.OpenPrice > 0 ? RoundTo(request.OpenPrice, product->Digit) : bill->OpenPrice;
        bool atLeast = false;
        const double bound = product->GetPendingPriceLimit(sell, stopOrder, atLeast);
        if (atLeast ? price < bound - kPriceEpsilon : price > bound + kPriceEpsilon)
            return TOrderReply::Refused(SimError::InvalidOrder);
        const double stop = RoundTo(request.Stop, product->Digit);
        const double limit = RoundTo(request.Limit, product->Digit);
        if (const int e = CheckStops(*product, sell, price, stop, limit, TStopsOf::PendingOrder))
            return TOrderReply::Refused(e);
        bill->OpenPrice = price;
        bill->Stop = stop;
        bill->Limit = limit;
        store_.SaveBill(*bill);
        PushBill(account, TradingCode::PushPendingOrders, *bill);
    } else {
        return TOrderReply::Refused(SimError::NotPending);
    }
    TOrderReply reply;
    reply.OrderId = bill->BillId;
    reply.Price = bill->OpenPrice;
    return reply;
}

// Cancels a pending order; an open position is refused with CannotDelete and an unknown id with
// NotPending.
TOrderReply TDealingEngine::Delete(TSimAccount& account, const TCustBillItem& request) {
    const QString id = request.BillId.isEmpty() ? request.RefBillId : request.BillId;
    TCustBillItem* bill = nullptr;
    if (account.Positions.FindBill(id, bill)) return TOrderReply::Refused(SimError::CannotDelete);
    if (!account.Pending.FindBill(id, bill)) return TOrderReply::Refused(SimError::NotPending);
    if (!TradingOn) return TOrderReply::Refused(SimError::TradingStopped);
    // The copy, marked cancelled (State 4), is what gets saved and pushed; the list entry is then
    // removed.
    TCustBillItem removed = *bill;
    removed.State = 4;  // cancelled
    store_.SaveBill(removed);
    account.Pending.DeleteBill(removed.BillId);
    PushBill(account, TradingCode::PushPendingOrders, removed);
    PushCustomer(account);
    TOrderReply reply;
    reply.OrderId = removed.BillId;
    reply.Price = removed.OpenPrice;
    return reply;
}

// ---- The market moves ----

void TDealingEngine::ExecutePending(TSimAccount& account, const QString& billId) {
    // Turns a pending order into a position at the current market price. Does nothing when the
    // order or its product is gone.
    TCustBillItem* bill = nullptr;
    if (!account.Pending.FindBill(billId, bill)) return;
    TProductItem* product = products_.ItemBySymbol(bill->Symbol);
    if (!product) return;
    TCustBillItem executed = *bill;
    const bool sell = executed.itype == 0;
    executed.Price = executed.OpenPrice;  // the trigger price
    // The order fills at the market, not at its own price: a sell at the bid, a buy at the ask.
    executed.OpenPrice = sell ? product->Bid : product->Ask;
    executed.usedMrg = MarginOf(*product, executed.Amount, executed.Leverage);
    // When pending orders hold no margin it is checked only now. An order that no longer fits is
    // cancelled, saved, pushed and explained to the customer by mail.
    if (!PendUsesMargin()) {
        Recalc(account);
        if (executed.usedMrg > account.Customer.usblMrg + kPriceEpsilon) {
            executed.State = 4;
            store_.SaveBill(executed);
            account.Pending.DeleteBill(billId);
            PushBill(account, TradingCode::PushPendingOrders, executed);
            SendMail(account.Customer.CustId, QStringLiteral("Order cancelled"),
                     QStringLiteral("Pending order %1 reached its price but the margin was "
                                    "insufficient; it was cancelled.")
                         .arg(billId));
            return;
        }
    }
    executed.State = 1;
    executed.dtOpen = NowDayNumber();
    // The fee is set as for a market order in SubmitOpen.
    if (product->DAmount > 0)
        executed.Comm =
            -RoundTo(product->Comm * static_cast<double>(executed.Amount) / product->DAmount, 2);
    store_.SaveBill(executed);
    account.Pending.DeleteBill(billId);
    TCustBillItem& position = *account.Positions.AddItem();
    position = executed;
    account.Positions.RecalcBill(position);
    // The pending list drops the order (its state is 1), the positions list takes it.
    PushBill(account, TradingCode::PushPendingOrders, position);
    PushBill(account, TradingCode::PushPositions, position);
    PushCustomer(account);
}

// Fires this product's pending orders, then closes positions whose stop or limit is reached. Ids
// are gathered first and acted on afterwards because executing or closing changes the list being
// scanned.
void TDealingEngine::CheckTriggers(TSimAccount& account, const TProductItem& product) {
    const double bid = product.Bid, ask = product.Ask;
    std::vector<QString> due;
    for (int i = 0; i < account.Pending.Count(); ++i) {
        const TCustBillItem& b = *account.Pending[i];
        if (!SameKey(b.Symbol, product.Symbol)) continue;
        const bool stopOrder = b.stype.compare(u"ES", Qt::CaseInsensitive) == 0;
        const double p = b.OpenPrice;
        // A buy stop entry fires when the ask rises to its price and a buy limit when it falls to
        // it. A sell stop fires when the bid falls to its price and a sell limit when it rises to
        // it.
        const bool reached =
            b.itype == 1 ? (stopOrder ? ask >= p - kPriceEpsilon : ask <= p + kPriceEpsilon)
                         : (stopOrder ? bid <= p + kPriceEpsilon : bid >= p - kPriceEpsilon);
        if (reached) due.push_back(b.BillId);
    }
    for (const QString& id : due) ExecutePending(account, id);

    // Positions opened by the pass above are checked against the same tick too.
    due.clear();
    for (int i = 0; i < account.Positions.Count(); ++i) {
        const TCustBillItem& b = *account.Positions[i];
        if (!SameKey(b.Symbol, product.Symbol)) continue;
        const bool buy = b.itype == 1;
        const double close = buy ? bid : ask;
        // Positions close where a close would be priced: a buy at the bid, hitting its stop at or
        // below it and its limit at or above it. A sell is mirrored against the ask.
        const bool stopHit =
            b.Stop > 0 && (buy ? close <= b.Stop + kPriceEpsilon : close >= b.Stop - kPriceEpsilon);
        const bool limitHit = b.Limit > 0 && (buy ? close >= b.Limit - kPriceEpsilon
                                                  : close <= b.Limit + kPriceEpsilon);
        if (stopHit || limitHit) due.push_back(b.BillId);
    }
    for (const QString& id : due) {
        TCustBillItem* bill = nullptr;
        // Looked up again since an earlier close in this loop may have removed it.
        if (!account.Positions.FindBill(id, bill)) continue;
        double price = 0;
        CloseAtMarket(account, *bill, bill->Qty - bill->CloseQty, price);
    }
}

// The price update happens regardless of TradingOn. An unknown symbol or trading switched off
// skips the triggers and OnPricesMoved. Only accounts holding bills are checked.
void TDealingEngine::ApplyTick(const TTickRecord& tick) {
    bool changed = false;
    products_.UpdateTick(tick, changed);
    TProductItem* product = products_.ItemBySymbol(tick.Symbol());
    if (!product || !TradingOn) return;
    for (auto& [id, account] : accounts_)
        if (account->Pending.Count() > 0 || account->Positions.Count() > 0)
            CheckTriggers(*account, *product);
    if (OnPricesMoved) OnPricesMoved();
}

// The pointers stay owned by the engine and remain valid while their accounts stay in the map.
std::vector<TSimAccount*> TDealingEngine::Accounts() {
    std::vector<TSimAccount*> out;
    out.reserve(accounts_.size());
    for (auto& [id, account] : accounts_) out.push_back(account.get());
    return out;
}

void TDealingEngine::AddInterest(TSimAccount& account, TCustBillItem& bill, double amount) {
    // Interest builds up in Prms; CloseAtMarket books it as PF in shares as the position closes.
    bill.Prms = RoundTo(bill.Prms + amount, 2);
    store_.SaveBill(bill);
    PushBill(account, TradingCode::PushPositions, bill);
}

// Returns an empty id, with price untouched, when the bill is not an open position. Otherwise it
// closes everything left and marks the history row kForcedCloseState.
QString TDealingEngine::ForceClose(TSimAccount& account, const QString& billId, double& price) {
    TCustBillItem* bill = nullptr;
    if (!account.Positions.FindBill(billId, bill) || bill->State != 1) return {};
    return CloseAtMarket(account, *bill, bill->Qty - bill->CloseQty, price, true);
}

void TDealingEngine::SendMail(const QString& custId, const QString& subject,
                              const QString& content) {
    // A system mail valid from today for seven more day numbers, stored, kept in mails_ and pushed
    // to the customer when OnPush is set.
    TMailItem m;
    m.FId = NextRow("Mail");
    m.subject = subject;
    m.content = content;
    m.dt = m.dtStart = NowDayNumber();
    m.dtEnd = m.dt + 7;
    m.mailfrom = QStringLiteral("system");
    m.mailto = custId;
    m.state = 1;
    m.sendok = 1;
    store_.AddMail(m);
    *mails_.AddItem() = m;
    if (OnPush) OnPush(custId, TradingCode::PushMails, RecordBytes(m));
}

// Books the amount as a DV movement and pushes the customer; false when no such account exists.
bool TDealingEngine::PayDividend(const QString& custId, double amount, const QString& text) {
    TSimAccount* account = FindAccount(custId);
    if (!account) return false;
    AddFund(*account, QStringLiteral("DV"), amount, text, nullptr, 0);
    PushCustomer(*account);
    return true;
}

}  // namespace corvane
