#pragma once
// What the dealing desk does to open accounts besides executing orders:
//
// - Overnight interest. Once a day at the rollover time (the server's clock) every open
//   position earns or pays interest: remaining amount x the product's dollar value per unit
//   (MRate) x the product's yearly rate / 100 / 360 per night, PrmBuy for buy positions and
//   PrmSell for sell positions (positive: credited, negative: charged). A Wednesday rollover
//   counts three nights (the weekend), none is made on Saturday and Sunday. Rollovers missed
//   while the process was suspended or the clock jumped are made up day by day. The interest
//   goes into the position's interest field, so it shows in the floating result and the
//   equity at once, and is booked into the balance (fund movement "PF") when the position
//   closes, as the processing fee is.
// - Margin. After every price move each account's risk rate (equity / used margin x 100) is
//   compared with two levels: the forced-sell level, the system parameter
//   "Account_ForceSell", and the margin-call level 20 points above it (where the client
//   turns the account line red). Falling below the margin-call level sends the account one
//   message; it is sent again only after the rate was back at or above the level. At or
//   below the forced-sell level the positions are closed at the market, largest floating
//   loss first, until the rate is above the level again or nothing is left; each close is a
//   forced close in the history and the account is told which positions were closed.
//   While trading is off nothing is checked, as no stop or limit executes then either.

#include <QString>

#include <cstdint>
#include <set>

namespace corvane {

class TDealingEngine;
struct TSimAccount;

class TSettlement {
public:
    static constexpr int kDefaultRolloverMinute = 17 * 60;
    static constexpr double kMarginCallDistance = 20;
    // Days of rollovers made up for at once at most; a longer gap is a clock set wrong.
    static constexpr int kMaxCatchUpDays = 31;

    explicit TSettlement(TDealingEngine& engine);

    // Minute of the day of the rollover on the server's clock; -1: no automatic rollover.
    int RolloverMinute = kDefaultRolloverMinute;

    // From now on, rollovers whose moment passes are made (none for moments already past).
    void Arm(std::int64_t wallSeconds);
    // Makes the rollovers whose moments have passed since the last one, oldest first (after a
    // suspend or a clock jump there are several), at most kMaxCatchUpDays of them; returns
    // the nights charged.
    int OnClock(std::int64_t wallSeconds);
    // Nights charged by a rollover on that day (days since 1970 of the server's clock).
    static int RolloverNights(std::int64_t wallDay);
    // Charges or credits the given nights of interest on every open position and pushes the
    // changes; returns the number of positions touched.
    int Rollover(int nights);

    // Checks every account with open positions.
    void CheckMargins();
    // Checks one account; returns the number of positions force-closed.
    int CheckAccount(TSimAccount& account);
    double ForceSellLevel() const;
    double MarginCallLevel() const { return ForceSellLevel() + kMarginCallDistance; }
    // Accounts warned and not yet back above the margin-call level.
    bool Warned(const QString& custId) const;

private:
    TDealingEngine& engine_;
    std::int64_t lastRolloverDay_ = 0;
    std::set<QString> warned_;  // upper-case account numbers
};

}  // namespace corvane
