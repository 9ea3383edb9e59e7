/*
 * Tests a formula's trade signals, either as one backtest or as a sweep over input values, and
 * writes the results. Both entry points first call CheckSignals, which reads the signals, runs one
 * backtest on the open and close columns and rejects a formula that sets no signal output or looks
 * ahead. RunSweepTool then runs the sweep, can draw a heat map, sorts the rows and writes them as
 * CSV. RunBacktestTool builds the trades table, equity picture and report in memory before writing
 * any file, then prints the figures. Messages are appended to err with kRunnerBadUsage returned;
 * normal text goes to out.
 */
#include "tools/formula/Backtest.h"

#include "formula/EquityPicture.h"
#include "formula/GS.h"
#include "formula/SweepHeatMap.h"
#include "tools/formula/FormulaRunner.h"

namespace corvane {

namespace {

// The formula's signals, or an error when it has none or looks ahead.
bool CheckSignals(TGS& engine, const QString& program, const BarTable& bars,
                  const BacktestSettings& settings, TradeSignals& signals, BacktestResult& result,
                  QString& err) {
    // Signals are read for every bar of the table.
    signals = ReadSignals(engine, bars.BarCount());
    if (!signals.Any()) {
        err += QStringLiteral(
            "the formula assigns none of the outputs ENTERLONG, EXITLONG, ENTERSHORT, "
            "EXITSHORT: nothing to test\n");
        return false;
    }
    // The open and close columns are dereferenced without a check, so the table must have both.
    result = RunBacktest(*bars.Column(QStringLiteral("open")),
                         *bars.Column(QStringLiteral("close")), signals, settings);
    int kind = -1;
    // A result of -1 means no look-ahead; otherwise ahead is the bar and kind indexes kSignalNames
    // for the signal's name.
    const int ahead = FindLookAhead(program, bars, signals, result, kind);
    if (ahead >= 0) {
        err += QStringLiteral(
                   "the formula looks ahead: its %1 signal on bar %2 (%3) changes when later "
                   "bars are added, so it cannot be tested\n")
                   .arg(QString::fromLatin1(kSignalNames[static_cast<std::size_t>(kind)]).toUpper(),
                        QString::number(ahead), BarTimeText(bars, ahead));
        return false;
    }
    return true;
}

}  // namespace

int RunSweepTool(TGS& engine, const QString& program, const BarTable& bars, SweepOptions options,
                 QString& out, QString& err) {
    const QString problem = CheckSweep(program, bars, options.inputs);
    if (!problem.isEmpty()) {
        err += problem + u'\n';
        return kRunnerBadUsage;
    }
    if (!options.heatMapPath.isEmpty() && options.inputs.size() != 2) {
        err += QStringLiteral("--heat-map needs two swept inputs\n");
        return kRunnerBadUsage;
    }
    TradeSignals signals;
    BacktestResult single;
    // The single backtest and the look-ahead check come first, so a formula that fails them is
    // never swept.
    if (!CheckSignals(engine, program, bars, options.settings, signals, single, err))
        return kRunnerBadUsage;

    SweepResult result = RunSweep(program, bars, options.inputs, options.settings);
    QByteArray png;
    if (!options.heatMapPath.isEmpty()) {
        // The heat map is drawn before the rows are sorted, so it sees them in the order RunSweep
        // made them.
        png = SweepHeatMapPng(options.inputs, result.rows);
        if (png.isEmpty()) {
            err += QStringLiteral("cannot draw the heat map\n");
            return kRunnerBadUsage;
        }
    }
    SortSweepRows(result.rows, options.sort);
    const QByteArray table = SweepCsv(options.inputs, result.rows);
    // The table goes to the file when a path is given, otherwise to out.
    if (!options.tablePath.isEmpty()) {
        const QString trouble = WriteFileAtomically(options.tablePath, table);
        if (!trouble.isEmpty()) {
            err += trouble + u'\n';
            return kRunnerBadUsage;
        }
    } else {
        out += QString::fromUtf8(table);
    }
    // The heat map is written after the table, so a failed table write leaves it unwritten.
    if (!options.heatMapPath.isEmpty()) {
        const QString trouble = WriteFileAtomically(options.heatMapPath, png);
        if (!trouble.isEmpty()) {
            err += trouble + u'\n';
            return kRunnerBadUsage;
        }
    }
    return kRunnerOk;
}

int RunBacktestTool(TGS& engine, const QString& program, const BarTable& bars,
                    const BacktestOptions& options, QString& out, QString& err) {
    const int n = bars.BarCount();
    TradeSignals signals;
    BacktestResult result;
    if (!CheckSignals(engine, program, bars, options.settings, signals, result, err))
        return kRunnerBadUsage;

    // Everything is made in memory first, then each file is replaced in one step.
    QByteArray png;
    // The picture is needed both for its own file and for the report, which gets the same bytes.
    if (!options.equityPath.isEmpty() || !options.reportPath.isEmpty()) {
        png = EquityPicturePng(bars, result, options.settings.capital);
        if (png.isEmpty()) {
            err += QStringLiteral("cannot draw the equity picture\n");
            return kRunnerBadUsage;
        }
    }
    // path refers to the option's string, which outlives the loop below.
    struct Output {
        const QString& path;
        QByteArray content;
    };
    ReportInfo info;
    info.title = options.title;
    info.barsName = options.barsName;
    info.settings = options.settings;
    info.barCount = n;
    // Each content is built only when its path is set; an empty path gives an empty array and is
    // skipped when writing.
    const Output outputs[] = {
        {options.tradesPath, options.tradesPath.isEmpty() ? QByteArray() : TradesCsv(bars, result)},
        {options.equityPath, png},
        {options.reportPath,
         options.reportPath.isEmpty() ? QByteArray() : ReportHtml(info, bars, result, png)},
    };
    // The first failing write stops the loop; files written before it stay replaced.
    for (const Output& o : outputs) {
        if (o.path.isEmpty()) continue;
        const QString problem = WriteFileAtomically(o.path, o.content);
        if (!problem.isEmpty()) {
            err += problem + u'\n';
            return kRunnerBadUsage;
        }
    }

    // The figures are printed as CSV rows only after every file has been written.
    out += QStringLiteral("figure,value\n");
    for (const auto& [caption, value] : FigureRows(result.figures))
        out += caption + u',' + value + u'\n';
    return kRunnerOk;
}

}  // namespace corvane
