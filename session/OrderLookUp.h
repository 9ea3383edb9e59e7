#pragma once
// Finding an order whose answer did not come in the account the server shows: the order
// windows and the automated trading read the account's lists (and, for a close, its closed
// trades) and ask these functions what became of the order.

#include <QStringList>

#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "session/ClientTrading.h"

namespace corvane {

// What the account held when an order left, to tell the order from what was there before.
struct TAccountBeforeOrder {
    QStringList knownBills;      // ids of the positions and pending orders
    double newestKnownOpen = 0;  // the newest opening time among them
    int closedBefore = 0;        // closed quantity of the position a close acts on
};

// The account as the live lists show it when an order leaves: every bill of both lists (a
// pending order that fills meanwhile becomes a position with its own number), the newest
// opening time among them (an order opened after the request left is not older than any of
// them, on the server's own clock), and for a close what was closed of its position before.
TAccountBeforeOrder AccountBeforeOrder(const TCustBills& positions, const TCustBills& pending,
                                       const TCustBillItem& order, bool close);

// The outcome of a sent order as the reloaded account shows it: Found with a done result
// (order number and price) when exactly one new bill is the order; None when none is (yet);
// Several when more than one could be.
enum class TOutcomeMatch { Found, None, Several };

// An opened order among the lists just read from the server (a market order among the
// positions, a pending order among the pending orders).
TOutcomeMatch FindOpenedOrder(const TCustBillItem& order, const TAccountBeforeOrder& before,
                              const TCustBills& positions, const TCustBills& pending,
                              TTradeResult& result);
// A close among the closed trades of its position.
TOutcomeMatch FindClose(const TCustBillItem& order, const TAccountBeforeOrder& before,
                        const TCustHistorys& history, TTradeResult& result);

// How far back the closed trades are read for a close whose position's opening is unknown.
constexpr double kLookUpHistoryDays = 7;

}  // namespace corvane
