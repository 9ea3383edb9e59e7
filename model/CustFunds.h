/*
 * Declares the fund movement records: the kind table with its name lookup, the request record
 * shared by the movement and summary queries, the movement item with its list, and the per-account
 * summary with one amount per kind and its list. Every record here lists its members through
 * CORVANE_RECORD in declaration order, so a new field needs both a member and a matching
 * CORVANE_FIELD entry. These types only carry data; FundKindName is the only function.
 */
#pragma once
// Fund movements of a period and their sums per kind, with the request record of both queries.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

// Movement kinds: the two-letter codes of a request's stype and of the summary's field names.
struct TFundKind {
    // Two ASCII letters, converted with QString::fromLatin1 on every lookup.
    const char* code;
    // A null-terminated UTF-16 literal, read with QString::fromUtf16.
    const char16_t* name;
};
// Eight kinds, searched in this order, and the first matching code wins, so each code should
// appear only once. Each code also names one Amount_ field of TCustFundSummItem.
inline constexpr TFundKind kFundKinds[] = {
    {"DP", u"存款"},      // deposit
    {"WH", u"取款"},      // withdrawal
    {"PL", u"盈亏"},      // realized profit or loss
    {"PF", u"仓息"},      // position interest
    {"CF", u"加工费"},    // processing fee
    {"FC", u"财务费用"},  // financial charge
    {"AD", u"调整"},      // adjustment
    {"DV", u"红利"},      // dividend
};
// The name of a movement kind code (compared ignoring case); empty for an unknown code.
QString FundKindName(QStringView code);

// The request record of both queries; an empty stype asks for every kind.
class TCustFund_Query : public TCollectionDBItem {
public:
    QString CustId;
    QString CompId;  // the account's company for statements, "ROOT" for dividends
    std::int32_t CustiType = 0;
    QString stype;             // movement kind; empty for all kinds
    std::int32_t SubCust = 0;  // the client always sends 1
    double dtStart = 0;
    double dtEnd = 0;
    std::int32_t ProState = 0;

    // clang-format off
    CORVANE_RECORD(TCustFund_Query, TCollectionDBItem,
                   CORVANE_FIELD(CustId, String),
                   CORVANE_FIELD(CompId, String),
                   CORVANE_FIELD(CustiType, Int32),
                   CORVANE_FIELD(stype, String),
                   CORVANE_FIELD(SubCust, Int32),
                   CORVANE_FIELD(dtStart, DateTime),
                   CORVANE_FIELD(dtEnd, DateTime),
                   CORVANE_FIELD(ProState, Int32))
    // clang-format on
};

// One fund movement. Its STYPE goes through FundKindName for display, and an unknown code yields
// an empty name.
class TCustFundItem : public TCollectionDBItem {
public:
    std::int32_t FID = 0;
    QString CUSTID;
    QString BILLID;
    QString SYMBOL;
    std::int32_t ITYPE = 0;
    std::int32_t QTY = 0;
    double OPENPRICE = 0;
    double CLOSEPRICE = 0;
    // DTOPEN and DTCLOSE are held as doubles while the record carries them as DateTime fields.
    double DTOPEN = 0;
    double DTCLOSE = 0;
    QString STYPE;  // movement kind code
    QString FUNDTYPE;
    QString BILLTYPE;
    QString DES;
    double BEFAMOUNT = 0;
    double AMOUNT = 0;
    double LASTAMOUNT = 0;
    // DTLOG is likewise a double carried as a DateTime.
    double DTLOG = 0;
    std::int32_t AUTODO = 0;
    std::int32_t ACTIVE = 0;
    QString CustName;
    QString CompId;

    // clang-format off
    CORVANE_RECORD(TCustFundItem, TCollectionDBItem,
                   CORVANE_FIELD(FID, Int32),
                   CORVANE_FIELD(CUSTID, String),
                   CORVANE_FIELD(BILLID, String),
                   CORVANE_FIELD(SYMBOL, String),
                   CORVANE_FIELD(ITYPE, Int32),
                   CORVANE_FIELD(QTY, Int32),
                   CORVANE_FIELD(OPENPRICE, Double),
                   CORVANE_FIELD(CLOSEPRICE, Double),
                   CORVANE_FIELD(DTOPEN, DateTime),
                   CORVANE_FIELD(DTCLOSE, DateTime),
                   CORVANE_FIELD(STYPE, String),
                   CORVANE_FIELD(FUNDTYPE, String),
                   CORVANE_FIELD(BILLTYPE, String),
                   CORVANE_FIELD(DES, String),
                   CORVANE_FIELD(BEFAMOUNT, Double),
                   CORVANE_FIELD(AMOUNT, Double),
                   CORVANE_FIELD(LASTAMOUNT, Double),
                   CORVANE_FIELD(DTLOG, DateTime),
                   CORVANE_FIELD(AUTODO, Int32),
                   CORVANE_FIELD(ACTIVE, Int32),
                   CORVANE_FIELD(CustName, String),
                   CORVANE_FIELD(CompId, String))
    // clang-format on
};

// The list of movements; it adds nothing beyond its class name.
class TCustFunds : public TCollectionOf<TCustFundItem> {
public:
    const char* ClassName() const override { return "TCustFunds"; }
};

// One account's sums for the period between dtStart and dtEnd.
class TCustFundSummItem : public TCollectionDBItem {
public:
    std::int32_t iCustId = 0;
    QString CustId;
    QString compid;
    QString CompName;
    QString custname;
    QString Sale;
    // Both period bounds are doubles carried as DateTime fields.
    double dtStart = 0;
    double dtEnd = 0;
    double Balance_Start = 0;
    // Amount_DP through Amount_DV hold one sum for each kind code in kFundKinds; all eight codes
    // have a field. Adding a kind means adding a field here and its CORVANE_FIELD entry.
    double Amount_DP = 0;
    double Amount_WH = 0;
    double Amount_PL = 0;
    double Amount_CF = 0;
    double Amount_PF = 0;
    double Amount_FC = 0;
    double Amount_AD = 0;
    double Amount_DV = 0;
    double Balance_End = 0;
    double Balance = 0;
    double Equity = 0;
    double usedMrg = 0;
    double MTMpl = 0;
    // HBillQty and HBillAmount are 32-bit integers, but HBillNum is a double.
    std::int32_t HBillQty = 0;
    std::int32_t HBillAmount = 0;
    double HBillNum = 0;

    // clang-format off
    CORVANE_RECORD(TCustFundSummItem, TCollectionDBItem,
                   CORVANE_FIELD(iCustId, Int32),
                   CORVANE_FIELD(CustId, String),
                   CORVANE_FIELD(compid, String),
                   CORVANE_FIELD(CompName, String),
                   CORVANE_FIELD(custname, String),
                   CORVANE_FIELD(Sale, String),
                   CORVANE_FIELD(dtStart, DateTime),
                   CORVANE_FIELD(dtEnd, DateTime),
                   CORVANE_FIELD(Balance_Start, Double),
                   CORVANE_FIELD(Amount_DP, Double),
                   CORVANE_FIELD(Amount_WH, Double),
                   CORVANE_FIELD(Amount_PL, Double),
                   CORVANE_FIELD(Amount_CF, Double),
                   CORVANE_FIELD(Amount_PF, Double),
                   CORVANE_FIELD(Amount_FC, Double),
                   CORVANE_FIELD(Amount_AD, Double),
                   CORVANE_FIELD(Amount_DV, Double),
                   CORVANE_FIELD(Balance_End, Double),
                   CORVANE_FIELD(Balance, Double),
                   CORVANE_FIELD(Equity, Double),
                   CORVANE_FIELD(usedMrg, Double),
                   CORVANE_FIELD(MTMpl, Double),
                   CORVANE_FIELD(HBillQty, Int32),
                   CORVANE_FIELD(HBillAmount, Int32),
                   CORVANE_FIELD(HBillNum, Double))
    // clang-format on
};

// The list of account summaries; it adds nothing beyond its class name.
class TCustFundSumms : public TCollectionOf<TCustFundSummItem> {
public:
    const char* ClassName() const override { return "TCustFundSumms"; }
};

}  // namespace corvane
