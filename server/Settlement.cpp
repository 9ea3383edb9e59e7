/*
 * Runs the daily interest rollover and the margin checks on the accounts the dealing engine holds.
 * Arm fixes the last rollover day, and OnClock compares each clock reading with it. For each day
 * that falls due, OnClock calls Rollover with the nights that RolloverNights gives that day.
 * Rollover books interest through the engine and ends with CheckMargins, which runs CheckAccount
 * on each account that has positions or an open warning. CheckAccount keeps the warned_ set up to
 * date, sends the mails and force-closes positions through the engine.
 */
#include "server/Settlement.h"

#include <algorithm>
#include <vector>

#include "core/CivilDate.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/PriceMath.h"
#include "server/DealingEngine.h"

namespace corvane {

namespace {

constexpr std::int64_t kDay = 86400;
constexpr int kMaxNights = 366;

// Floors instead of truncating toward zero, so a moment before 1970 lands in the earlier day: -1 /
// 86400 gives 0, and the nonzero remainder with differing signs lowers it to day -1.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

// "yyyy-MM-dd" of a day since 1970.
QString DayText(std::int64_t day) {
    const TCivilDate date = CivilFromDays(day);
    return QString::asprintf("%04d-%02u-%02u", date.year, date.month, date.day);
}

// The floating result of a position: profit, fee and interest.
double Floating(const TCustBillItem& bill) {
    return bill.MTMpl + bill.Comm + bill.Prms;
}

}  // namespace

TSettlement::TSettlement(TDealingEngine& engine) : engine_(engine) {}

void TSettlement::Arm(std::int64_t wallSeconds) {
    // With the default rollover at minute 1020 (17:00), arming at 18:00 sets today as the last
    // rollover, so today's is not charged. Arming at 10:00 sets yesterday, so today's 17:00
    // rollover still happens.
    const std::int64_t day = FloorDiv(wallSeconds, kDay);
    const std::int64_t minute = (wallSeconds - day * kDay) / 60;
    // A rollover whose moment passed before the start is not made up for.
    lastRolloverDay_ = RolloverMinute >= 0 && minute >= RolloverMinute ? day : day - 1;
}

int TSettlement::OnClock(std::int64_t wallSeconds) {
    if (RolloverMinute < 0) return 0;
    const std::int64_t day = FloorDiv(wallSeconds, kDay);
    const std::int64_t minute = (wallSeconds - day * kDay) / 60;
    // The latest day whose rollover moment has passed.
    const std::int64_t due = minute >= RolloverMinute ? day : day - 1;
    // Example with lastRolloverDay_ 100: a due day of 60 lies below 69, so counting restarts at
    // 60. A due day of 80 returns 0 below, and nothing is charged until day 101 is due.
    if (due < lastRolloverDay_ - kMaxCatchUpDays) {
        // The clock went back further than any catching up reaches (it had been set ahead):
        // rollovers go on from the clock's day instead of waiting for the old one.
        WriteLogFmt("corvane-sim: the clock went back to %s; rollovers go on from there",
                    qPrintable(DayText(day)));
        lastRolloverDay_ = due;
        return 0;
    }
    if (due <= lastRolloverDay_) return 0;
    // Rollovers missed while the process was suspended or the clock jumped are made one by
    // one, oldest first, each with the nights of its own weekday. More than kMaxCatchUpDays
    // at once is a clock set wrong rather than a pause: the older days are logged and left.
    std::int64_t first = lastRolloverDay_ + 1;
    // Example: lastRolloverDay_ 100 and due 140 give 40 days. Last becomes 109, days 101 to 109
    // are only logged, and days 110 to 140, 31 of them, are charged.
    if (due - first + 1 > kMaxCatchUpDays) {
        const std::int64_t last = due - kMaxCatchUpDays;
        WriteLogFmt(
            "corvane-sim: rollovers of %lld day(s) from %s to %s not charged: more than %d days "
            "passed at once",
            static_cast<long long>(last - first + 1), qPrintable(DayText(first)),
            qPrintable(DayText(last)), kMaxCatchUpDays);
        first = last + 1;
    }
    // Set before the loop, so the days count as done whether or not any position is touched.
    lastRolloverDay_ = due;
    int charged = 0;
    for (std::int64_t d = first; d <= due; ++d) {
        const int nights = RolloverNights(d);
        if (nights == 0) continue;
        const int touched = Rollover(nights);
        charged += nights;
        // Only the rollover of the clock's own day is logged as a regular one; earlier days are
        // logged as missed.
        if (d == day)
            WriteLogFmt("corvane-sim: rollover of %d night(s) on %d position(s)", nights, touched);
        else
            WriteLogFmt("corvane-sim: missed rollover of %s: %d night(s) on %d position(s)",
                        qPrintable(DayText(d)), nights, touched);
    }
    return charged;
}

int TSettlement::RolloverNights(std::int64_t wallDay) {
    // 1970-01-01 was a Thursday: weekday 0 = Monday.
    const int weekday = static_cast<int>(((wallDay % 7) + 7 + 3) % 7);
    if (weekday >= 5) return 0;
    return weekday == 2 ? 3 : 1;
}

int TSettlement::Rollover(int nights) {
    if (nights <= 0) return 0;
    // The cap bounds the nights one call can charge.
    nights = std::min(nights, kMaxNights);
    int touched = 0;
    for (TSimAccount* account : engine_.Accounts()) {
        if (account->Positions.Count() == 0) continue;
        engine_.Recalc(*account);
        bool changed = false;
        for (int i = 0; i < account->Positions.Count(); ++i) {
            TCustBillItem& bill = *account->Positions[i];
            // Only bills in state 1 are charged; a bill whose product is not found is skipped.
            if (bill.State != 1) continue;
            const TProductItem* product = engine_.Products().ItemBySymbol(bill.Symbol);
            if (!product) continue;
            // An itype of 1 takes the buy rate, and any other value the sell rate. Example: 10000
            // remaining, MRate 1, yearly -2.5 and 3 nights give 10000 x 1 x -2.5 / 100 / 360 x 3 =
            // -2.083, rounded to -2.08.
            const double yearly = bill.itype == 1 ? product->PrmBuy : product->PrmSell;
            const double remaining = static_cast<double>(bill.Amount) - bill.CloseAmount;
            const double interest =
                RoundTo(remaining * product->MRate * yearly / 100.0 / 360.0 * nights, 2);
            // An amount that rounds to 0 is not booked and does not count as touched.
            if (interest == 0) continue;
            engine_.AddInterest(*account, bill, interest);
            changed = true;
            ++touched;
        }
        // Each account is pushed once, after all its positions, and only if one of them changed.
        if (changed) engine_.PushAccount(*account);
    }
    // Interest may carry an account across a level.
    CheckMargins();
    return touched;
}

double TSettlement::ForceSellLevel() const {
    return engine_.SysParams().GetParamInt(u"Account_ForceSell", 70);
}

bool TSettlement::Warned(const QString& custId) const {
    // Keys are upper-cased on both insert and lookup, so an account number matches in any letter
    // case.
    return warned_.count(custId.toUpper()) > 0;
}

void TSettlement::CheckMargins() {
    if (!engine_.TradingOn) return;
    for (TSimAccount* account : engine_.Accounts())
        if (account->Positions.Count() > 0 || Warned(account->Customer.CustId))
            CheckAccount(*account);
}

int TSettlement::CheckAccount(TSimAccount& account) {
    TCustomerItem& c = account.Customer;
    const QString key = c.CustId.toUpper();
    engine_.Recalc(account);
    double rate = c.GetRiskRate();
    const double forceSell = ForceSellLevel();
    const double marginCall = forceSell + kMarginCallDistance;
    // No margin in use: nothing at risk.
    if (c.usedMrg <= 0 || rate >= marginCall) {
        warned_.erase(key);
        return 0;
    }
    // The insert reports a new key only the first time, so the mail goes out once per fall below
    // the level.
    if (warned_.insert(key).second) {
        WriteLogFmt("corvane-sim: margin call for %s, risk rate %.2f%%", qPrintable(c.CustId),
                    rate);
        engine_.SendMail(
            c.CustId, QStringLiteral("追加保证金通知 Margin call"),
            QStringLiteral("账户 %1 的风险率为 %2%，低于 %3%。请追加资金或减少持仓；风险率降至 "
                           "%4% 或以下时系统将强制平仓。\n"
                           "The risk rate of account %1 is %2%, below %3%. Add funds or reduce "
                           "your positions: at %4% or below the positions are closed by force.")
                .arg(c.CustId)
                .arg(rate, 0, 'f', 2)
                .arg(marginCall, 0, 'f', 0)
                .arg(forceSell, 0, 'f', 0));
    }
    // Between the two levels, for example at 85 with levels 70 and 90, only the warning applies.
    if (rate > forceSell) return 0;

    // The mail reports the rate from before any close.
    const double before = rate;
    QStringList closed;
    int count = 0;
    // The rate is recomputed after each close, so closing stops as soon as the account is above
    // the level or uses no margin.
    while (c.usedMrg > 0 && rate <= forceSell) {
        // The position with the largest floating loss goes first.
        TCustBillItem* worst = nullptr;
        for (int i = 0; i < account.Positions.Count(); ++i) {
            TCustBillItem* b = account.Positions[i];
            if (b->State != 1 || !SameKey(b->CustId, c.CustId)) continue;
            if (!worst || Floating(*b) < Floating(*worst)) worst = b;
        }
        if (!worst) break;
        // The id, symbol and floating result are read before ForceClose, so the log and mail show
        // the position as it was chosen.
        const QString billId = worst->BillId, symbol = worst->Symbol;
        const double result = Floating(*worst);
        double price = 0;
        // An empty result from ForceClose stops the closing; the positions closed so far are still
        // reported.
        if (engine_.ForceClose(account, billId, price).isEmpty()) break;
        ++count;
        closed << QStringLiteral("%1 %2 @ %3 (%4)")
                      .arg(billId, symbol)
                      .arg(price, 0, 'g', 10)
                      .arg(result, 0, 'f', 2);
        WriteLogFmt("corvane-sim: forced close of %s (%s) for %s at %.6g, result %.2f",
                    qPrintable(billId), qPrintable(symbol), qPrintable(c.CustId), price, result);
        engine_.Recalc(account);
        rate = c.GetRiskRate();
    }
    if (count > 0) {
        engine_.SendMail(
            c.CustId, QStringLiteral("强制平仓通知 Forced close"),
            QStringLiteral("账户 %1 的风险率 %2% 已降至强制平仓线 %3%，以下持仓已被强制平仓：\n"
                           "The risk rate of account %1 fell to %2%, at or below "
                           "the forced-sell level of %3%; these positions were "
                           "closed:\n%4")
                .arg(c.CustId)
                .arg(before, 0, 'f', 2)
                .arg(forceSell, 0, 'f', 0)
                .arg(closed.join(u'\n')));
    }
    // The warning survives the closes unless they brought the rate back to the margin-call level
    // or freed all margin.
    if (c.usedMrg <= 0 || rate >= marginCall) warned_.erase(key);
    return count;
}

}  // namespace corvane
