#pragma once
// A session wired to model objects of its own, as the data module wires them.
//
// Kept apart from SessionTestSupport.h because the dealing simulator's headers declare the mail
// record as well (the same declaration), and a test that includes those must not see both.

#include "SessionTestSupport.h"
#include "model/Mails.h"

namespace corvane::test {

// The model objects of a session, wired as the data module wires them.
struct TSessionModel {
    TSessionModel();
    TClientConfig config;
    TSYSResources resources;
    TCustomerItem customer;
    TSYSParams sysParams;
    TCompanyItem company;
    TCompParams compParams;
    TProducts products;
    TCustBills positions{false};
    TCustBills pending{true};
    TCustBillSumms summs;
    TCustHistorys historys;
    TMails mails;
    TTickContainer ticks;
    TClientTrading session;
};

}  // namespace corvane::test
