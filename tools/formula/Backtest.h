#pragma once
// The --backtest part of corvane-formula: tests the signals of the program that has just run
// and writes the figures, the trades, the report and the equity picture.

#include <QString>

#include <vector>

#include "formula/SignalTester.h"
#include "formula/Sweep.h"

namespace corvane {

class TGS;

struct BacktestOptions {
    BacktestSettings settings;
    QString reportPath, tradesPath, equityPath;  // empty: not written
    QString title, barsName;                     // for the report
};

struct SweepOptions {
    BacktestSettings settings;
    std::vector<SweepInput> inputs;
    SweepSortKey sort = SweepSortKey::NetProfit;
    QString tablePath, heatMapPath;  // empty: the table to out, no heat map
};

// engine has run `program` over `bars` without stopping. Checks the sweep (clear errors
// before any combination runs) and the formula's look-ahead at its own values, tests every
// combination and writes the table (CSV) and, for two inputs, the heat map.
int RunSweepTool(TGS& engine, const QString& program, const BarTable& bars, SweepOptions options,
                 QString& out, QString& err);

// engine has run `program` over `bars` without stopping. Prints the figures as CSV
// ("figure,value") to out; returns a runner exit status.
int RunBacktestTool(TGS& engine, const QString& program, const BarTable& bars,
                    const BacktestOptions& options, QString& out, QString& err);

}  // namespace corvane
