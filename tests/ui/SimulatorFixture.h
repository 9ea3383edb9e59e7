#pragma once
// The dealing simulator for window tests: started on free ports of this machine with a
// database in a test folder, and a distribution record pointed at it.

#include <QString>
#include <QTemporaryDir>

#include "net/SoftDistribution.h"
#include "server/SimHost.h"

namespace corvane::test {

inline bool StartSimulator(TSimHost& sim, const QTemporaryDir& folder, double tickRate,
                           TSoftDistribution& distribution, QString& error, int historyDays = 2) {
    TSimOptions options;
    options.TradePort = options.QuotePort = options.ChartPort = 0;
    options.NewsPort = options.ControlPort = -1;
    options.Database = folder.filePath(QStringLiteral("sim.db"));
    options.Seed = QStringLiteral(CORVANE_SIM_SEED);
    options.TickRate = tickRate;
    options.HistoryDays = historyDays;
    if (!sim.Start(options, error)) return false;
    const QString local = QStringLiteral("127.0.0.1");
    distribution.TradeHost = distribution.TradeHostB = local;
    distribution.DataHost = distribution.DataHost2 = local;
    distribution.TradePort = sim.TradePort();
    distribution.TickPort = sim.QuotePort();
    distribution.DataPort = sim.ChartPort();
    return true;
}

}  // namespace corvane::test
