#pragma once
// The command line of corvane-sim: listen address and ports, database and seed, the market's
// pace and history, a recording to replay, the overnight rollover.

#include <QString>
#include <QStringList>

#include <cstdint>

#include "server/PriceFeed.h"
#include "server/Settlement.h"

namespace corvane {

struct TSimOptions {
    // The fastest tick rate that can be asked for, in ticks per second.
    static constexpr double kMaxTickRate = 1e6;

    QString Host = QStringLiteral("127.0.0.1");
    // 0: any free port (tests); -1: the listener is off.
    int TradePort = 4791;
    int QuotePort = 4792;
    int ChartPort = 4793;
    int NewsPort = 4794;
    int ControlPort = 4795;
    QString Database;  // SQLite file; created from Seed when missing
    // The control port asks for this token first; it is made anew at every start and written
    // to this file, readable by the simulator's user only. Empty: the database's name with
    // ".control-token" added.
    QString ControlTokenFile;
    // A control connection that has not sent the token within this time is closed.
    int ControlTokenWaitMs = 5000;
    QString Seed;
    double TickRate = 5;  // ticks per second, all products together
    std::uint64_t RandomSeed = 20240601;
    int HistoryDays = TPriceFeed::kDefaultHistoryDays;
    int MaxBars = 2000;  // bars per chart answer
    // Recorded ticks served instead of the random walk (see TickReplay.h), from a moment of
    // the recording (empty: its first tick) at a speed.
    QStringList ReplayFiles;
    double ReplaySpeed = 1;
    QString ReplayFrom;
    // Minute of the day of the overnight rollover on the server's clock; -1 none.
    int RolloverMinute = TSettlement::kDefaultRolloverMinute;
};

// Reads the command line of corvane-sim. False with a message for a bad option.
bool ParseSimOptions(const QStringList& arguments, TSimOptions& options, QString& message);
QString SimUsage();

}  // namespace corvane
