/*
 * Holds the command-line side of the simulator. SimUsage returns the help text, and
 * ParseSimOptions fills a TSimOptions from the arguments. Options not given keep the values the
 * struct already holds. Parsing stops at the first problem and returns false with one message
 * naming it, and an option that came earlier may already have been written by then.
 */
#include "server/SimOptions.h"

#include <QTime>

#include "server/TickReplay.h"

namespace corvane {

QString SimUsage() {
    return QStringLiteral(
        "Usage: corvane-sim [options]\n\n"
        "The practice dealing server of Corvane: trading, quotes, chart data and news for the\n"
        "client, with operator commands.\n"
        "  --help                this text\n"
        "  --version             the program's version\n"
        "  --host ADDRESS        listen address (default 127.0.0.1)\n"
        "  --trade-port N        trading channel (default 4791)\n"
        "  --quote-port N        quote stream (default 4792)\n"
        "  --chart-port N        chart data (default 4793)\n"
        "  --news-port N         RSS news over HTTP (default 4794, -1 off)\n"
        "  --control-port N      operator commands (default 4795, -1 off)\n"
        "  --db FILE             database (default corvane-sim.db beside the program, or in\n"
        "                        ~/.local/share/corvane when installed)\n"
        "  --seed FILE           seed for a new database (default sim-seed.ini beside the\n"
        "                        program, or of the installed data)\n"
        "  --tick-rate N         ticks per second for all products (default 5)\n"
        "  --random-seed N       seed of the price walk (default 20240601)\n"
        "  --history-days N      days of generated chart history (default 1098)\n"
        "  --max-bars N          bars per chart answer (default 2000)\n"
        "  --control-token FILE  where the control port's token is kept (default: the\n"
        "                        database's name with .control-token added)\n"
        "  --replay FILE...      serve the ticks of recorded CSV files (time,symbol,bid,ask)\n"
        "                        instead of the random walk; other products keep walking\n"
        "  --speed N             replay speed (default 1, at most 1000)\n"
        "  --from TIME           start the replay there (yyyy-MM-dd hh:mm[:ss], hh:mm[:ss] on\n"
        "                        the first day, or seconds since 1970); earlier ticks make\n"
        "                        the chart history\n"
        "  --rollover HH:MM|off  time of the overnight interest on the server's clock\n"
        "                        (default 17:00)\n"
        "Port 0 takes any free port. Operator commands come on standard input and on the\n"
        "control port; type \"help\" for the list. \"quit\", or the end of input (Ctrl-D) on a\n"
        "terminal, stops the simulator; without input (a service) it runs until it is\n"
        "stopped. A control connection sends the token first: it is made anew at every start\n"
        "and kept in a file that only the simulator's user may read (removed when the\n"
        "simulator stops). A connection that has not sent it within a few seconds, or sends\n"
        "a longer line than a command, is closed.\n");
}

// arguments[0] is the program name and is skipped. Options may repeat: the last value wins, except
// --replay, whose files accumulate. A bad value is reported with its text; "--tick-rate abc"
// gives: bad value "abc" for --tick-rate.
bool ParseSimOptions(const QStringList& arguments, TSimOptions& o, QString& message) {
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        // The list only separates known names from the rest; the chain below picks the action, and
        // its final else catches a listed name it does not handle.
        static const QStringList kOptions = {
            "--host",         "--trade-port",   "--quote-port",    "--chart-port", "--news-port",
            "--control-port", "--db",           "--control-token", "--seed",       "--tick-rate",
            "--random-seed",  "--history-days", "--speed",         "--from",       "--rollover",
            "--max-bars",     "--replay"};
        if (!kOptions.contains(a)) {
            message = a.startsWith(u'-') ? QStringLiteral("unknown option %1").arg(a)
                                         : QStringLiteral("unexpected argument %1").arg(a);
            return false;
        }
        // --replay needs at least one file, and an argument starting with -- counts as the next
        // option. Other options take the next argument whatever it looks like: "--host --db" uses
        // "--db" as the host.
        if (i + 1 >= arguments.size() || (a == u"--replay" && arguments[i + 1].startsWith(u"--"))) {
            message = QStringLiteral("option %1 needs a value").arg(a);
            return false;
        }
        if (a == u"--replay") {
            // Files are taken up to the next argument beginning with --. "--replay a.csv b.csv
            // --speed 2" gives two files.
            while (i + 1 < arguments.size() && !arguments[i + 1].startsWith(u"--"))
                o.ReplayFiles << arguments[++i];
            continue;
        }
        const QString v = arguments[++i];
        bool ok = true;
        // Ports accept -1 (off, per usage) through 65535, 0 taking any free port; the target is
        // written only when the value is valid.
        auto port = [&](int& target) {
            const int n = v.toInt(&ok);
            ok = ok && n >= -1 && n <= 65535;
            if (ok) target = n;
        };
        if (a == u"--host")
            o.Host = v;
        else if (a == u"--trade-port")
            port(o.TradePort);
        else if (a == u"--quote-port")
            port(o.QuotePort);
        else if (a == u"--chart-port")
            port(o.ChartPort);
        else if (a == u"--news-port")
            port(o.NewsPort);
        else if (a == u"--control-port")
            port(o.ControlPort);
        else if (a == u"--db")
            o.Database = v;
        else if (a == u"--control-token")
            o.ControlTokenFile = v;
        else if (a == u"--seed")
            o.Seed = v;
        else if (a == u"--tick-rate") {
            // 0 is allowed; the upper bound is TSimOptions::kMaxTickRate.
            o.TickRate = v.toDouble(&ok);
            ok = ok && o.TickRate >= 0 && o.TickRate <= TSimOptions::kMaxTickRate;
        } else if (a == u"--random-seed")
            o.RandomSeed = v.toULongLong(&ok);
        else if (a == u"--history-days") {
            o.HistoryDays = v.toInt(&ok);
            // At most 20 years of 366 days, that is 7320.
            ok = ok && o.HistoryDays >= 1 && o.HistoryDays <= 20 * 366;
        } else if (a == u"--speed") {
            o.ReplaySpeed = v.toDouble(&ok);
            // Speed must be above zero, so 0 or a negative is refused; the upper bound is
            // TTickReplay::kMaxSpeed.
            ok = ok && o.ReplaySpeed > 0 && o.ReplaySpeed <= TTickReplay::kMaxSpeed;
        } else if (a == u"--from") {
            // Stored as given; ParseSimOptions does not check its format.
            o.ReplayFrom = v;
        } else if (a == u"--rollover") {
            if (v == u"off") {
                // -1 is the value kept for no overnight interest.
                o.RolloverMinute = -1;
            } else {
                // H:mm takes one or two hour digits, so "7:05" and "17:00" pass and give minutes
                // 425 and 1020; "17:0" or a time with seconds is refused.
                const QTime t = QTime::fromString(v, QStringLiteral("H:mm"));
                ok = t.isValid();
                if (ok) o.RolloverMinute = t.hour() * 60 + t.minute();
            }
        } else if (a == u"--max-bars") {
            o.MaxBars = v.toInt(&ok);
            // Between 1 and 100000 bars per chart answer.
            ok = ok && o.MaxBars >= 1 && o.MaxBars <= 100000;
        } else {
            message = QStringLiteral("unknown option %1").arg(a);
            return false;
        }
        if (!ok) {
            message = QStringLiteral("bad value \"%1\" for %2").arg(v, a);
            return false;
        }
    }
    return true;
}

}  // namespace corvane
