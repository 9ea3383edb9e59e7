/*
 * Declares the record of one closed trade and the list that holds a period's trades. Many fields
 * share the names of TCustBillItem's fields, written in upper case here: QTY, DUNIT, UNITSIZE,
 * AMOUNT, OPENPRICE, CLOSEPRICE, PIPS and MTMPL. Stop, Limit, Comm, Prms, the reserved fields,
 * Checksum, CustName and CompId keep the bill's spelling. Neither type has methods of its own, so
 * every value is only carried.
 */
#pragma once
// Closed trades of a period, fetched on demand.

#include <cstdint>

#include "core/Collection.h"

namespace corvane {

// A closed trade; STATE tells a normal close from one forced by the server, as kForcedCloseState
// marks.
class TCustHistoryItem : public TCollectionDBItem {
public:
    // STATE of a trade that the server closed itself for want of margin.
    static constexpr std::int32_t kForcedCloseState = 2;

    std::int32_t FID = 0;
    QString OPENBILLID;
    QString CLOSEBILLID;
    QString CUSTID;
    QString SYMBOL;
    std::int32_t ITYPE = 0;  // side of the opening: 0 sell, 1 buy
    std::int32_t QTY = 0;
    double DUNIT = 0;
    std::int32_t UNITSIZE = 0;
    std::int32_t AMOUNT = 0;
    double OPENPRICE = 0;
    // OPENDT and CLOSEDT are doubles carried as DateTime fields.
    double OPENDT = 0;
    double CLOSEPRICE = 0;
    double CLOSEDT = 0;
    double Stop = 0;
    double Limit = 0;
    std::int32_t PIPS = 0;
    double MTMPL = 0;
    double Comm = 0;
    double Prms = 0;
    // Netpl is carried as received; no code here derives it from MTMPL, Comm and Prms.
    double Netpl = 0;
    std::int32_t LEVERAGE = 0;
    std::int32_t STATE = 0;  // 1 closed, kForcedCloseState forced
    std::int32_t reserved_1 = 0;
    std::int32_t reserved_2 = 0;
    QString reserved_3;
    QString reserved_4;
    double reserved_5 = 0;
    double reserved_6 = 0;
    std::int32_t CommSett = 0;
    QString Checksum;
    QString CustName;
    QString CompId;

    // clang-format off
    CORVANE_RECORD(TCustHistoryItem, TCollectionDBItem,
                   CORVANE_FIELD(FID, Int32),
                   CORVANE_FIELD(OPENBILLID, String),
                   CORVANE_FIELD(CLOSEBILLID, String),
                   CORVANE_FIELD(CUSTID, String),
                   CORVANE_FIELD(SYMBOL, String),
                   CORVANE_FIELD(ITYPE, Int32),
                   CORVANE_FIELD(QTY, Int32),
                   CORVANE_FIELD(DUNIT, Double),
                   CORVANE_FIELD(UNITSIZE, Int32),
                   CORVANE_FIELD(AMOUNT, Int32),
                   CORVANE_FIELD(OPENPRICE, Double),
                   CORVANE_FIELD(OPENDT, DateTime),
                   CORVANE_FIELD(CLOSEPRICE, Double),
                   CORVANE_FIELD(CLOSEDT, DateTime),
                   CORVANE_FIELD(Stop, Double),
                   CORVANE_FIELD(Limit, Double),
                   CORVANE_FIELD(PIPS, Int32),
                   CORVANE_FIELD(MTMPL, Double),
                   CORVANE_FIELD(Comm, Double),
                   CORVANE_FIELD(Prms, Double),
                   CORVANE_FIELD(Netpl, Double),
                   CORVANE_FIELD(LEVERAGE, Int32),
                   CORVANE_FIELD(STATE, Int32),
                   CORVANE_FIELD(reserved_1, Int32),
                   CORVANE_FIELD(reserved_2, Int32),
                   CORVANE_FIELD(reserved_3, String),
                   CORVANE_FIELD(reserved_4, String),
                   CORVANE_FIELD(reserved_5, Double),
                   CORVANE_FIELD(reserved_6, Double),
                   CORVANE_FIELD(CommSett, Int32),
                   CORVANE_FIELD(Checksum, String),
                   CORVANE_FIELD(CustName, String),
                   CORVANE_FIELD(CompId, String))
    // clang-format on
};

// A list of closed trades that adds nothing beyond its class name.
class TCustHistorys : public TCollectionOf<TCustHistoryItem> {
public:
    const char* ClassName() const override { return "TCustHistorys"; }
};

}  // namespace corvane
