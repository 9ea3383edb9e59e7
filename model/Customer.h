#pragma once
// The logged-in account: identity, permissions, contract settings and the money figures that
// the client keeps current from the bills between the server's pushes.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

class TCustBills;

class TCustomerItem : public TCollectionDBItem {
public:
    std::int32_t iCustId = 0;
    QString CustId;          // account number, also the login name
    QString password;        // digest sent at login
    std::int32_t itype = 0;  // 0 practice, 1 live
    QString CompId;
    QString Sale;
    QString FirstName;
    QString LastName;
    QString IDCard;
    QString BankName;
    QString BankCode;
    QString Tel;
    QString Fax;
    QString Email;
    QString Mobile;
    QString Area;
    QString Address;
    std::int32_t State = 0;
    std::int32_t bCanFund = 0;
    std::int32_t bCanTrade = 0;
    std::int32_t bOnline = 0;
    double CommScale = 0;
    double MnmtScale = 0;
    double dtOpen = 0;
    double dtLogin = 0;
    double dtLogout = 0;
    QString IPLogin;
    QString Currency;
    std::int32_t UnitSize = 0;
    std::int32_t Leverage = 0;
    std::int32_t DefaultQty = 0;
    double Balance = 0;
    double Equity = 0;
    std::int32_t Qty = 0;
    std::int32_t Amount = 0;
    double usedMrg = 0;
    double usedMrgScale = 0;
    double usblMrg = 0;
    double usblMrgScale = 0;
    double MC = 0;  // frozen money, subtracted from equity
    double MinMC = 0;
    double Comm = 0;
    double Mnmt = 0;
    double Prms = 0;
    double MTMpl = 0;
    double Netpl = 0;
    std::int32_t OpenTrades = 0;
    std::int32_t reserved_1 = 0;
    std::int32_t reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString Checksum;

    // Not carried: the live bill lists (not owned), whether pending orders count in the used
    // margin, and whether the figures are the result of a completed recomputation.
    TCustBills* Positions = nullptr;
    TCustBills* PendingOrders = nullptr;
    bool PendUsesMargin = false;
    bool Recalculated = false;

    // Recomputes the money figures from the bills of this account.
    void RecalcAccount(bool includePending);
    // Recomputes only when a bill list reports a change.
    void RecalcIfChanged(bool includePending);
    // Equity / used margin in percent, 2 decimals; 0 without used margin.
    virtual double GetRiskRate() const;
    double GetLotFactor() const { return UnitSize / 100000.0; }
    // Contract amount of one quantity unit of a product whose lot is dAmount: the lot factor x
    // dAmount, formed in integers and truncated (what the order window sends as the order's
    // UnitSize). 0 when either is not positive or the result does not fit.
    std::int32_t ProductUnitSize(std::int32_t dAmount) const;

    // clang-format off
    CORVANE_RECORD(TCustomerItem, TCollectionDBItem,
                   CORVANE_FIELD(iCustId, Int32),
                   CORVANE_FIELD(CustId, String),
                   CORVANE_FIELD(password, String),
                   CORVANE_FIELD(itype, Int32),
                   CORVANE_FIELD(CompId, String),
                   CORVANE_FIELD(Sale, String),
                   CORVANE_FIELD(FirstName, String),
                   CORVANE_FIELD(LastName, String),
                   CORVANE_FIELD(IDCard, String),
                   CORVANE_FIELD(BankName, String),
                   CORVANE_FIELD(BankCode, String),
                   CORVANE_FIELD(Tel, String),
                   CORVANE_FIELD(Fax, String),
                   CORVANE_FIELD(Email, String),
                   CORVANE_FIELD(Mobile, String),
                   CORVANE_FIELD(Area, String),
                   CORVANE_FIELD(Address, String),
                   CORVANE_FIELD(State, Int32),
                   CORVANE_FIELD(bCanFund, Int32),
                   CORVANE_FIELD(bCanTrade, Int32),
                   CORVANE_FIELD(bOnline, Int32),
                   CORVANE_FIELD(CommScale, Double),
                   CORVANE_FIELD(MnmtScale, Double),
                   CORVANE_FIELD(dtOpen, DateTime),
                   CORVANE_FIELD(dtLogin, DateTime),
                   CORVANE_FIELD(dtLogout, DateTime),
                   CORVANE_FIELD(IPLogin, String),
                   CORVANE_FIELD(Currency, String),
                   CORVANE_FIELD(UnitSize, Int32),
                   CORVANE_FIELD(Leverage, Int32),
                   CORVANE_FIELD(DefaultQty, Int32),
                   CORVANE_FIELD(Balance, Double),
                   CORVANE_FIELD(Equity, Double),
                   CORVANE_FIELD(Qty, Int32),
                   CORVANE_FIELD(Amount, Int32),
                   CORVANE_FIELD(usedMrg, Double),
                   CORVANE_FIELD(usedMrgScale, Double),
                   CORVANE_FIELD(usblMrg, Double),
                   CORVANE_FIELD(usblMrgScale, Double),
                   CORVANE_FIELD(MC, Double),
                   CORVANE_FIELD(MinMC, Double),
                   CORVANE_FIELD(Comm, Double),
                   CORVANE_FIELD(Mnmt, Double),
                   CORVANE_FIELD(Prms, Double),
                   CORVANE_FIELD(MTMpl, Double),
                   CORVANE_FIELD(Netpl, Double),
                   CORVANE_FIELD(OpenTrades, Int32),
                   CORVANE_FIELD(reserved_1, Int32),
                   CORVANE_FIELD(reserved_2, Int32),
                   CORVANE_FIELD(reserved_3, String),
                   CORVANE_FIELD(reserved_4, String),
                   CORVANE_FIELD(reserved_5, Double),
                   CORVANE_FIELD(reserved_6, Double),
                   CORVANE_FIELD(Checksum, String))
    // clang-format on
};

// A company of the dealing house ("root" for the house itself).
class TCompanyItem : public TCollectionDBItem {
public:
    QString CompId;
    QString PCompID;
    QString Password;
    std::int32_t Grade = 0;
    QString CName;
    QString ShortName;
    QString HomePage;
    QString Email;
    QString Address;
    QString PostCode;
    QString Fax;
    QString Tel;
    QString Linker;
    QString Mobile;
    double Comm = 0;
    double Mnmt = 0;
    QString PCustIdPrefix;
    QString POrderIdPrefix;
    QString CustIdPrefix;
    QString OrderIdPrefix;
    QString QtyList;  // order quantities in quantity units separated by ";"; empty: built-in
    std::int32_t state = 0;
    std::int32_t Online = 0;
    double dtOpen = 0;
    double dtLogin = 0;
    double dtLogout = 0;
    QString IPLogin;
    std::int32_t CType = 0;
    QString AccountId;
    double MrgLimit = 0;
    double MrgLimitRate = 0;
    double MRGRATE = 0;
    double COMMRATE = 0;
    double MTMPLRATE = 0;
    double TAXRATE = 0;
    std::int32_t reserved_1 = 0;
    std::int32_t reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    QString CheckSum;

    // clang-format off
    CORVANE_RECORD(TCompanyItem, TCollectionDBItem,
                   CORVANE_FIELD(CompId, String),
                   CORVANE_FIELD(PCompID, String),
                   CORVANE_FIELD(Password, String),
                   CORVANE_FIELD(Grade, Int32),
                   CORVANE_FIELD(CName, String),
                   CORVANE_FIELD(ShortName, String),
                   CORVANE_FIELD(HomePage, String),
                   CORVANE_FIELD(Email, String),
                   CORVANE_FIELD(Address, String),
                   CORVANE_FIELD(PostCode, String),
                   CORVANE_FIELD(Fax, String),
                   CORVANE_FIELD(Tel, String),
                   CORVANE_FIELD(Linker, String),
                   CORVANE_FIELD(Mobile, String),
                   CORVANE_FIELD(Comm, Double),
                   CORVANE_FIELD(Mnmt, Double),
                   CORVANE_FIELD(PCustIdPrefix, String),
                   CORVANE_FIELD(POrderIdPrefix, String),
                   CORVANE_FIELD(CustIdPrefix, String),
                   CORVANE_FIELD(OrderIdPrefix, String),
                   CORVANE_FIELD(QtyList, String),
                   CORVANE_FIELD(state, Int32),
                   CORVANE_FIELD(Online, Int32),
                   CORVANE_FIELD(dtOpen, DateTime),
                   CORVANE_FIELD(dtLogin, DateTime),
                   CORVANE_FIELD(dtLogout, DateTime),
                   CORVANE_FIELD(IPLogin, String),
                   CORVANE_FIELD(CType, Int32),
                   CORVANE_FIELD(AccountId, String),
                   CORVANE_FIELD(MrgLimit, Double),
                   CORVANE_FIELD(MrgLimitRate, Double),
                   CORVANE_FIELD(MRGRATE, Double),
                   CORVANE_FIELD(COMMRATE, Double),
                   CORVANE_FIELD(MTMPLRATE, Double),
                   CORVANE_FIELD(TAXRATE, Double),
                   CORVANE_FIELD(reserved_1, Int32),
                   CORVANE_FIELD(reserved_2, Int32),
                   CORVANE_FIELD(reserved_3, String),
                   CORVANE_FIELD(reserved_4, String),
                   CORVANE_FIELD(reserved_5, Double),
                   CORVANE_FIELD(reserved_6, Double),
                   CORVANE_FIELD(CheckSum, String))
    // clang-format on
};

}  // namespace corvane
