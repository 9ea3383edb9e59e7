#pragma once
// Options of a dealing simulator for tests (the test target defines CORVANE_SIM_SEED, the seed
// that ships with the program).

#include <QDir>
#include <QString>

#include "server/SimOptions.h"

namespace corvane::test {

// A fast simulator: every listener on a free port of 127.0.0.1, a fresh database in the
// folder made from the seed, no ticks (tests move prices themselves with the "quote"
// command), a short history. Tests change what they need.
inline TSimOptions TestOptions(const QString& folder) {
    TSimOptions o;
    o.TradePort = o.QuotePort = o.ChartPort = o.NewsPort = o.ControlPort = 0;
    o.Database = QDir(folder).filePath(QStringLiteral("sim.db"));
    o.Seed = QStringLiteral(CORVANE_SIM_SEED);
    o.TickRate = 0;
    o.HistoryDays = 40;
    o.MaxBars = 500;
    return o;
}

}  // namespace corvane::test
