#pragma once
// The signal tester: runs the trading signals of a formula (the outputs ENTERLONG, EXITLONG,
// ENTERSHORT and EXITSHORT) over bar history and reports the trades and the usual figures.
// Qt Core only, so the chart window can use it as well as corvane-formula; the equity picture
// is drawn by EquityPicture.h.
//
// Rules of a test run:
// - A signal on bar i fills at the open of bar i + 1; a signal on the last bar is not filled.
// - One position at a time. Each bar's signals are taken exits first, then entries.
// - An exit closes only its own side. An entry of the side just left on the same bar is not
//   taken. An entry opposite to the open position closes it and reverses (so entry and exit
//   of opposite sides on one bar reverse the position). Entries of both sides on one bar,
//   after the exits, cancel each other: no entry is taken and an open position stays.
// - The cost is charged per side (each entry and each exit) in price units.
// - A position still open after the last bar is valued at the last close, charged its entry
//   side only, and marked open; the figures count it at that value.
// - No look-ahead: the tester decides bar i + 1 from signals of bars up to i only, and
//   FindLookAhead rejects formulas whose signals change when later bars are added.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <vector>

namespace corvane {

class TGS;

// Bar columns by lower-case name, oldest bar first; every column has the same length.
struct BarTable {
    QStringList names;
    std::vector<std::vector<double>> columns;

    int BarCount() const { return columns.empty() ? 0 : static_cast<int>(columns.front().size()); }
    const std::vector<double>* Column(const QString& name) const;
    // The bars 0 .. count-1 as series of an engine that has none yet (made roomy enough
    // when count is longer than a chart holds).
    void LoadInto(TGS& engine, int count) const;
};

// The four signal outputs, in this order.
enum SignalKind { kEnterLong = 0, kExitLong, kEnterShort, kExitShort, kSignalKinds };
extern const std::array<const char*, kSignalKinds> kSignalNames;  // "enterlong", ...

// One flag per bar and kind (non-zero and not NaN in the formula's output).
struct TradeSignals {
    std::array<std::vector<char>, kSignalKinds> on;
    std::array<bool, kSignalKinds> defined{};  // the formula assigns this output
    // Leading bars on which an assigned output is not a number yet (a formula marks bars
    // whose signal is not complete, for example before its averages have their bars).
    int incompleteBars = 0;
    bool Any() const;
    bool At(int kind, int bar) const {
        const auto& v = on[static_cast<std::size_t>(kind)];
        return bar >= 0 && bar < static_cast<int>(v.size()) && v[static_cast<std::size_t>(bar)];
    }
};

// Reads the four outputs after a run over `bars` bars: a series of the program, or a constant
// (the same value on every bar). Values past a series' count are no signal.
TradeSignals ReadSignals(TGS& engine, int bars);

enum class TradeSide { Long, Short };

struct BacktestSettings {
    double lots = 1;
    double unitSize = 1;
    double cost = 0;     // price units per side
    double capital = 0;  // equity before the first trade
};

struct Trade {
    TradeSide side = TradeSide::Long;
    int entryBar = 0;  // bar of the entry fill
    int exitBar = 0;   // bar of the exit fill; the last bar for an open trade
    double entryPrice = 0;
    double exitPrice = 0;  // the last close for an open trade
    double profit = 0;     // after costs, times lots and unit size
    bool open = false;
};

// Undefined figures (win rate without trades, averages without wins or losses, ...) are NaN;
// the profit factor is infinite with wins and no losses.
struct BacktestFigures {
    double netProfit = 0;
    double grossProfit = 0;  // sum of winning trades
    double grossLoss = 0;    // sum of losing trades (zero or negative)
    int trades = 0;
    int wins = 0;        // profit above zero
    int losses = 0;      // profit below zero
    double winRate = 0;  // percent of trades
    double averageWin = 0;
    double averageLoss = 0;
    double profitFactor = 0;  // gross profit / -gross loss
    double largestWin = 0;
    double largestLoss = 0;
    double maxDrawdown = 0;  // largest fall of the equity from its peak so far
    // The largest fall in percent of the peak it fell from (the first such fall when two are
    // equal); NaN when that peak is at or below zero.
    double maxDrawdownPercent = 0;
    int incompleteBars = 0;  // leading bars without a complete signal (TradeSignals)
};

struct BacktestResult {
    std::vector<Trade> trades;
    std::vector<double> equity;  // capital + closed profits + the open trade, at each close
    BacktestFigures figures;
};

// Problems that keep bars from being tested: no bars, no open or close, non-finite prices,
// date/time not rising. Empty text when the bars can be tested.
QString CheckBacktestBars(const BarTable& bars);

// The most bars the tester takes (an engine's series then hold this many values).
constexpr int kMaxTestBars = 500000;

// What the rules do at the open of a bar with the signals of the bar before: close the
// position held (exit) and then open one of a side (enter: 1 long, -1 short, 0 none). holding
// is the position before (1 long, -1 short, 0 none). The tester and the automated trading of
// the charts both decide through this, so that they make the same trades from the same
// signals.
struct BarDecision {
    bool exit = false;
    int enter = 0;
    // The position after the bar's open.
    int HoldingAfter(int holding) const { return enter != 0 ? enter : (exit ? 0 : holding); }
};

inline BarDecision DecideBar(int holding, bool enterLong, bool exitLong, bool enterShort,
                             bool exitShort) {
    BarDecision d;
    // Exits first, each of its own side; an entry of the side just left is not taken.
    bool leftLong = false, leftShort = false;
    if (holding > 0 && exitLong) {
        d.exit = true;
        leftLong = true;
        holding = 0;
    } else if (holding < 0 && exitShort) {
        d.exit = true;
        leftShort = true;
        holding = 0;
    }
    const bool wantLong = enterLong && !leftLong;
    const bool wantShort = enterShort && !leftShort;
    // Entries of both sides cancel each other; an entry opposite the position reverses it.
    if (wantLong != wantShort) {
        const int side = wantLong ? 1 : -1;
        if (holding != 0 && holding != side) {
            d.exit = true;
            holding = 0;
        }
        if (holding == 0) d.enter = side;
    }
    return d;
}

// Runs the rules above. open and close have the same length as the signals.
BacktestResult RunBacktest(const std::vector<double>& open, const std::vector<double>& close,
                           const TradeSignals& signals, const BacktestSettings& settings);

BacktestFigures ComputeFigures(const std::vector<Trade>& trades, const std::vector<double>& equity,
                               double capital);

// Runs the program again over the bars 0..cut for a set of cut bars (the bars whose signals
// made trades, and bars spread over the history) and compares the signals up to the cut
// with the full run's. Returns the first bar whose signal differs, or -1; kind names it.
// Cuts whose run stops at a line are skipped.
int FindLookAhead(const QString& program, const BarTable& bars, const TradeSignals& full,
                  const BacktestResult& result, int& kind);

// "YYYY-MM-DD HH:MM" from the bar's date and time columns (either may be missing; values
// that are not a date or time are written as numbers); the bar number without both.
QString BarTimeText(const BarTable& bars, int bar);

// A figure as text: "%.10g", "n/a" for NaN, "inf" for infinity.
QString FigureText(double value);

// How figures are written. The default writes every number as FigureText does (the files and
// the printed figures, read by programs); Shown() is how the windows show them.
struct FigureFormat {
    int moneyDecimals = -1;  // amounts (profits, drawdown, capital); -1: as FigureText
    int priceDigits = -1;    // prices; -1: as FigureText
    int ratioDecimals = -1;  // win rate, profit factor, percents; -1: as FigureText
    QString noValue;         // for a figure without a value (NaN, infinity); empty: FigureText's

    // Amounts to the cent of the account currency (with a unit size of 1 the profits are
    // price differences: then at the product's digits, at least two), prices at the product's
    // digits (-1: unknown), ratios to two decimals, "—" for a figure without a value (the
    // profit factor without losses, the win rate without trades).
    static FigureFormat Shown(const BacktestSettings& settings, int priceDigits);

    QString Money(double value) const;
    QString Price(double value) const;
    QString Ratio(double value) const;

private:
    QString Fixed(double value, int decimals) const;
};

// The figures as (caption, value) pairs, in report order.
std::vector<std::pair<QString, QString>> FigureRows(const BacktestFigures& figures,
                                                    const FigureFormat& format = {});

// One row per trade: trade,side,entry_bar,entry_time,entry_price,exit_bar,exit_time,
// exit_price,profit,status (status "closed" or "open").
QByteArray TradesCsv(const BarTable& bars, const BacktestResult& result);

struct ReportInfo {
    QString title;     // what was tested (formula file, indicator, ...)
    QString barsName;  // the bar file
    BacktestSettings settings;
    int barCount = 0;
    int priceDigits = -1;  // decimals of the product's prices; -1 unknown
};

// A self-contained HTML page: settings, figures, the equity picture (PNG embedded, left out
// when empty) and the trade list. Every text from outside is escaped.
QByteArray ReportHtml(const ReportInfo& info, const BarTable& bars, const BacktestResult& result,
                      const QByteArray& equityPng);

// Writes through a temporary file in the same folder renamed over the target, so readers
// see the old file or the new one, never a part. Returns an error text, empty on success.
QString WriteFileAtomically(const QString& path, const QByteArray& content);

}  // namespace corvane
