#pragma once
// The dealing simulator for window tests: started on free ports of this machine with a
// database in a test folder, and a distribution record pointed at it.

#include <QString>
#include <QTemporaryDir>

#include "SimTestOptions.h"
#include "net/SoftDistribution.h"
#include "server/SimHost.h"

namespace corvane::test {

// Trading, quotes and chart data on free ports (no news feed, no control port), that many
// ticks per second and days of history, answers of the program's default size.
inline TSimOptions WindowTestOptions(const QTemporaryDir& folder, double tickRate = 0,
                                     int historyDays = 2) {
    TSimOptions options = TestOptions(folder.path());
    options.NewsPort = options.ControlPort = -1;
    options.TickRate = tickRate;
    options.HistoryDays = historyDays;
    options.MaxBars = TSimOptions().MaxBars;
    return options;
}

inline bool StartSimulator(TSimHost& sim, const QTemporaryDir& folder, double tickRate,
                           TSoftDistribution& distribution, QString& error, int historyDays = 2) {
    if (!sim.Start(WindowTestOptions(folder, tickRate, historyDays), error)) return false;
    const QString local = QStringLiteral("127.0.0.1");
    distribution.TradeHost = distribution.TradeHostB = local;
    distribution.DataHost = distribution.DataHost2 = local;
    distribution.TradePort = sim.TradePort();
    distribution.TickPort = sim.QuotePort();
    distribution.DataPort = sim.ChartPort();
    return true;
}

}  // namespace corvane::test
