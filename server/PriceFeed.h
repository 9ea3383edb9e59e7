#pragma once
// The simulated market: a seeded random walk per product that makes the live ticks, and the
// price history before the simulator started, generated so that it ends exactly where the
// live walk begins. Bars of any period are built from one-minute bars: generated ones for
// the time before the start, and the ones the live ticks made since.
//
// Times are "wall seconds": seconds since 1970 of the server's clock in its own zone (the
// system parameter "ServerTimeZone"), with no further zone shift, as the bar records carry
// them.

#include <QString>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <vector>

#include "core/TickRecord.h"
#include "protocol/ChartRecords.h"
#include "server/SimStore.h"

namespace corvane {

class TProductItem;

// A small, fast generator of reproducible normal deviates (splitmix64 + Box-Muller).
class TWalkRandom {
public:
    explicit TWalkRandom(std::uint64_t seed = 0) : state_(seed) {}
    std::uint64_t Next();
    double Uniform();  // (0, 1)
    double Normal();

private:
    std::uint64_t state_;
    double spare_ = 0;
    bool hasSpare_ = false;
};

class TPriceFeed {
public:
    static constexpr int kDefaultHistoryDays = 3 * 366;
    static constexpr std::size_t kMaxLiveMinutes = 200000;

    explicit TPriceFeed(std::uint64_t seed, int historyDays = kDefaultHistoryDays);
    ~TPriceFeed();

    // Adds a product to the market (before Start). Products with no price are skipped.
    void AddProduct(const TProductItem& product, const TSimProductSetup& setup);
    // Fixes the moment where history ends and the live walk begins.
    void Start(std::int64_t wallSeconds);

    int ProductCount() const { return static_cast<int>(walks_.size()); }
    // Makes count ticks at the given moment, one product after the other; ticksPerSecond
    // scales each step so that the market moves at the same pace whatever the tick rate.
    void MakeTicks(int count, std::int64_t wallSeconds, double ticksPerSecond,
                   std::vector<TTickRecord>& out);
    // Moves a product's price to the given bid at once and makes its tick (the operator's
    // "quote" command). False for an unknown product or a price that is not positive.
    bool SetBid(const QString& symbol, double bid, std::int64_t wallSeconds, TTickRecord& tick);
    // A product's price from elsewhere (a recording): bid and ask as given. With live false
    // only the current quote changes (the opening quote), no tick is counted in the bars.
    bool SetQuote(const QString& symbol, double bid, double ask, std::int64_t wallSeconds,
                  bool live, TTickRecord& tick);
    // Gives a product recorded one-minute bars (oldest first) in place of its generated
    // history, and takes it out of the random walk.
    bool SetRecordedHistory(const QString& symbol, std::vector<TChartBarRecord> minutes);
    // The last tick of every product (its opening quote before any tick was made).
    std::vector<TTickRecord> LastTicks() const;
    bool LastTick(const QString& symbol, TTickRecord& tick) const;

    // The last maxBars bars of a period (minutes) for a product found by its symbol or its
    // data symbol, oldest first, up to the given moment. Empty for an unknown product or a
    // period below 1.
    std::vector<TChartBarRecord> Bars(const QString& symbol, int period, int maxBars,
                                      std::int64_t wallSeconds);

    // Start of the bar of a period that holds the moment (the client's bar boundaries).
    static std::int64_t BarStart(std::int64_t wallSeconds, int period);

    std::int64_t StartSeconds() const { return startWall_; }
    int HistoryDays() const { return historyDays_; }

private:
    struct TDayBar {
        double open, high, low, close, extra;
    };
    struct TWalk {
        QString Symbol;
        QString DSymbol;
        int Digit = 4;
        double Spread = 0;         // ask - bid
        double DayVolatility = 0;  // of the log price
        double Anchor = 0;         // log price at the start
        double LogMid = 0;         // current log price
        double LastBid = 0;
        std::int64_t Day = -1;  // wall day of DayHigh and DayLow
        double DayHigh = 0, DayLow = 0;
        TTickRecord Last{};
        std::uint64_t SymbolHash = 0;
        std::vector<double> DayOpen, DayClose;         // log prices, index 0 = first history day
        std::vector<TDayBar> DayCache;                 // whole generated days, built on first use
        std::deque<TChartBarRecord> Live;              // one-minute bars made by the live ticks
        bool Recorded = false;                         // prices come from a recording, not the walk
        std::vector<TChartBarRecord> RecordedMinutes;  // its history before the start
    };

    TWalk* Find(const QString& symbol);
    // Makes the tick of the walk's current price.
    TTickRecord Emit(TWalk& walk, std::int64_t wallSeconds, double ask = -1, bool live = true);
    void BuildDailyPath(TWalk& walk);
    // One-minute bars of a generated day (index into the history), from minute first on.
    void DayMinutes(const TWalk& walk, int dayIndex, int firstMinute,
                    std::vector<TChartBarRecord>& out) const;
    const std::vector<TDayBar>& DayBars(TWalk& walk);
    double Round(const TWalk& walk, double price) const;

    std::uint64_t seed_;
    int historyDays_;
    std::int64_t startWall_ = 0;  // start, floored to the minute
    std::int64_t startDay_ = 0;   // its wall day
    int startMinute_ = 0;         // minutes of the start day that lie before the start
    std::vector<std::unique_ptr<TWalk>> walks_;
    std::size_t next_ = 0;  // next product to move
    TWalkRandom random_;    // the live walk's deviates
};

}  // namespace corvane
