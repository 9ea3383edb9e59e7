#pragma once
// The --backtest part of corvane-formula: tests the signals of the program that has just run
// and writes the figures, the trades, the report and the equity picture.

#include <QString>

#include "formula/SignalTester.h"

namespace corvane {

class TGS;

struct BacktestOptions {
    BacktestSettings settings;
    QString reportPath, tradesPath, equityPath;  // empty: not written
    QString title, barsName;                     // for the report
};

// engine has run `program` over `bars` without stopping. Prints the figures as CSV
// ("figure,value") to out; returns a runner exit status.
int RunBacktestTool(TGS& engine, const QString& program, const BarTable& bars,
                    const BacktestOptions& options, QString& out, QString& err);

}  // namespace corvane
