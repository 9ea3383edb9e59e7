#pragma once
// Parameter sweeps: one trading formula tested with every combination of one or two of its
// INPUT values, each over the same bars, on a pool of worker threads. Qt Core only, so the
// chart window can run it as well as corvane-formula.

#include <QByteArray>
#include <QString>

#include <array>
#include <atomic>
#include <functional>
#include <vector>

#include "formula/SignalTester.h"

namespace corvane {

// One swept input: NAME=FROM:TO:STEP, every value FROM, FROM + STEP, ... up to TO.
struct SweepInput {
    QString name;  // as the formula writes it
    int from = 0, to = 0, step = 1;
    int lowest = 0, highest = 0;  // the input's declared range (filled by CheckSweep)

    std::vector<int> Values() const;
};

// The most combinations one sweep may test.
constexpr int kMaxSweepCombinations = 10000;

// Reads NAME=FROM:TO:STEP (whole numbers). Returns an error text, empty on success.
QString ParseSweepInput(const QString& text, SweepInput& input);

// Checks the swept inputs against the program (which must compile and run over the bars):
// one or two inputs of different names, each an INPUT of the program, FROM not above TO, a
// step above zero, both ends within the input's declared range, at most
// kMaxSweepCombinations combinations. Fills each input's declared range. Returns an error
// text, empty when the sweep can run.
QString CheckSweep(const QString& program, const BarTable& bars, std::vector<SweepInput>& inputs);

// The result of one combination.
struct SweepRow {
    std::array<int, 2> values{};  // in the order of the inputs (the second unused for one)
    BacktestFigures figures;
    QString problem;  // why this combination has no figures (its run stopped), else empty
};

enum class SweepSortKey { NetProfit, ProfitFactor, Trades, MaxDrawdown };

struct SweepHooks {
    // Called after each finished combination, on the worker thread that finished it, one
    // call at a time (done rises by one from call to call).
    std::function<void(int done, int total)> progress;
    // Set (from any thread, also from progress) to stop the sweep: no new combination
    // starts, the ones running finish.
    const std::atomic<bool>* cancel = nullptr;
    int workers = 0;  // threads; 0 uses every core
};

struct SweepResult {
    std::vector<SweepRow> rows;  // one per combination, in input order (first input slowest)
    bool cancelled = false;      // rows then holds the finished combinations only
};

// Tests every combination (inputs as CheckSweep left them). Blocks until done or cancelled.
SweepResult RunSweep(const QString& program, const BarTable& bars,
                     const std::vector<SweepInput>& inputs, const BacktestSettings& settings,
                     const SweepHooks& hooks = {});

// Sorts rows by a figure, best first unless ascending: most net profit, highest profit
// factor, most trades, smallest drawdown. Rows without a value (n/a, stopped runs) go last.
// Equal rows keep their order.
void SortSweepRows(std::vector<SweepRow>& rows, SweepSortKey key, bool ascending = false);

// The table as CSV: one column per input, then net_profit, profit_factor, trades, wins,
// win_rate, max_drawdown, max_drawdown_percent, problem.
QByteArray SweepCsv(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows);

}  // namespace corvane
