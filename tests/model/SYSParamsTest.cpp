/*
 * Checks how TSYSParams reads parameters back by their ids. The fixture's Add helper fills items
 * through AddItem. The typed getters return an item's value only when its State is 1, and fall
 * back to the caller's default otherwise. Ids are matched ignoring case. The server time zone is
 * read once and kept unless it is 0. It is then combined with LocalTimeZone to shift day numbers
 * from local time to server time.
 */
#include "model/SYSParams.h"

#include <gtest/gtest.h>

namespace corvane {
namespace {

class SYSParamsTest : public ::testing::Test {
protected:
    // Appends one parameter. A state of 1 makes the getters use it; the state-0 item below is seen
    // as absent by every typed read.
    void Add(const char* id, const char* value, int state) {
        TSYSParamItem* item = params.AddItem();
        item->ParamId = QString::fromLatin1(id);
        item->ParamValue = QString::fromLatin1(value);
        item->State = state;
    }
    TSYSParams params;
};

TEST_F(SYSParamsTest, TypedReadsHonourStateAndDefaults) {
    Add("DisablePendBill", "1", 0);
    Add("PendBillUseMrg", "1", 1);
    Add("Account_ForceSell", "abc", 1);
    Add("BoolTrue", "true", 1);
    Add("SYSBalancePF", "0.35%", 1);
    Add("Negative", "-12", 1);

    EXPECT_FALSE(params.GetParamBool(u"DisablePendBill", false));  // not in force
    EXPECT_TRUE(params.GetParamBool(u"DisablePendBill", true));
    // The id is matched ignoring case: the lower-case "pendbillusemrg" finds "PendBillUseMrg".
    EXPECT_TRUE(params.GetParamBool(u"pendbillusemrg", false));
    EXPECT_FALSE(params.GetParamBool(u"BoolTrue", true));  // only "1" is true
    EXPECT_TRUE(params.GetParamBool(u"Missing", true));

    EXPECT_EQ(params.GetParamInt(u"PendBillUseMrg", 0), 1);
    EXPECT_EQ(params.GetParamInt(u"Account_ForceSell", 70), 70);  // not a number
    EXPECT_EQ(params.GetParamInt(u"Negative", 0), -12);
    // The value "1" parses as a number, but the item's state is 0, so the default 5 comes back.
    EXPECT_EQ(params.GetParamInt(u"DisablePendBill", 5), 5);
    EXPECT_EQ(params.GetParamInt(u"Missing", 7), 7);

    EXPECT_EQ(params.GetParamStr(u"SYSBalancePF", QString()), QStringLiteral("0.35%"));
    EXPECT_EQ(params.GetParamStr(u"DisablePendBill", QStringLiteral("d")), QStringLiteral("d"));

    TSYSParamItem* item = nullptr;
    // FindParam also ignores case, and it sets item to the stored entry so its raw value can be
    // read.
    EXPECT_TRUE(params.FindParam(u"NEGATIVE", item));
    EXPECT_EQ(item->ParamValue, QStringLiteral("-12"));
    EXPECT_FALSE(params.FindParam(u"Negative2", item));
}

TEST_F(SYSParamsTest, ServerTimeZone) {
    params.LocalTimeZone = 8;
    EXPECT_EQ(params.GetServerTimeZone(), -5);  // absent: the default
    // With no ServerTimeZone item the zone is -5, so local zone 8 is 13 hours ahead: 45000.75 -
    // 13/24 ≈ 45000.2083 in day numbers.
    EXPECT_DOUBLE_EQ(params.ToServerTime(45000.75), 45000.75 - 13 / 24.0);

    TSYSParams withZone;
    withZone.LocalTimeZone = 8;
    TSYSParamItem* zone = withZone.AddItem();
    zone->ParamId = QStringLiteral("ServerTimeZone");
    zone->ParamValue = QStringLiteral("2");
    zone->State = 1;
    EXPECT_EQ(withZone.GetServerTimeZone(), 2);
    zone->ParamValue = QStringLiteral("3");
    // After the first nonzero read the zone is cached in the ServerTimeZone field, so the changed
    // item value "3" is not seen.
    EXPECT_EQ(withZone.GetServerTimeZone(), 2);  // cached
    // Local 8 minus server 2 is 6 hours, or 0.25 day, so 1.0 becomes 0.75.
    EXPECT_DOUBLE_EQ(withZone.ToServerTime(1.0), 1.0 - 6 / 24.0);

    // A zone of 0 is read again on every call.
    zone->ParamValue = QStringLiteral("0");
    // Setting the cached field back to 0 makes the next call read the item again.
    withZone.ServerTimeZone = 0;
    EXPECT_EQ(withZone.GetServerTimeZone(), 0);
    zone->ParamValue = QStringLiteral("1");
    EXPECT_EQ(withZone.GetServerTimeZone(), 1);
}

TEST_F(SYSParamsTest, ServerNowIsShiftedLocalNow) {
    params.LocalTimeZone = 8;
    params.ServerTimeZone = 2;
    // NowDayNumber is sampled before and after the call, so the shifted server time must fall
    // between the two samples less 6/24.
    const double before = NowDayNumber();
    const double now = params.GetServerNow();
    EXPECT_GE(now, before - 6 / 24.0);
    EXPECT_LE(now, NowDayNumber() - 6 / 24.0);
}

}  // namespace
}  // namespace corvane
