/*
 * Runs corvane-formula from an argument list. ParseArguments fills ToolOptions, and
 * CheckCombination then refuses options that do not go together; it reads the counts
 * ParseArguments kept and may switch on the signal test. Next the program text is built from a
 * formula, a formula file or a library indicator, with --param applied, and the bar CSV is loaded
 * into named columns. The text is compiled and run on a TGS engine. Its output is printed as
 * series, compiled lines or the draw list, or handed to RunBacktestTool or RunSweepTool. Message
 * boxes raised by the run are collected under a mutex and printed only when the run stops early.
 */
#include "tools/formula/FormulaRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/CommandLine.h"
#include "core/MessageBoxes.h"
#include "formula/GS.h"
#include "formula/Indicators.h"
#include "formula/SignalTester.h"
#include "formula/Sweep.h"
#include "tools/formula/Backtest.h"

namespace corvane {

namespace {

// Applies to both the bar file and the formula file, and is checked after opening but before
// anything is read.
constexpr qint64 kMaxInputBytes = 64 * 1024 * 1024;
// Tied to the signal tester's limit, so any bar file that loads can also be tested.
constexpr int kMaxBars = kMaxTestBars;

// The most units a test trades at once (lots times unit size), and the largest amount of
// money or price an option takes: beyond them the figures would no longer be exact.
constexpr double kMaxUnits = 1e12;
// kMaxAmount caps each of --lots, --unit-size, --cost and --capital in ParseAmount; kMaxUnits caps
// only the product of lots and unit size, checked once all arguments are read.
constexpr double kMaxAmount = 1e15;

// Printed by HelpOrVersion for --help.
const char* const kUsage =
    "Usage: corvane-formula --bars FILE.csv (--formula TEXT | --formula-file FILE |\n"
    "                       --library Chart.ind --indicator NAME) [--param NAME=VALUE]...\n"
    "                       [--compiled] [--draw]\n"
    "       corvane-formula --bars FILE.csv (...as above...) --backtest [--lots L]\n"
    "                       [--unit-size U] [--cost PRICE] [--capital C] [--report OUT.html]\n"
    "                       [--trades OUT.csv] [--equity OUT.png]\n"
    "       corvane-formula --bars FILE.csv (...as above...) --sweep NAME=FROM:TO:STEP\n"
    "                       [--sweep NAME=FROM:TO:STEP] [--lots L] [--unit-size U]\n"
    "                       [--cost PRICE] [--capital C] [--sort KEY] [--table OUT.csv]\n"
    "                       [--heat-map OUT.png]\n"
    "       corvane-formula --help | --version\n"
    "\n"
    "Runs an indicator formula of Corvane over bars from a CSV file (a header line naming\n"
    "the columns, such as date,open,high,low,close) and prints its output lines as CSV;\n"
    "--backtest tests its trading signals, --sweep its inputs.\n"
    "\n"
    "  --param NAME=VALUE  sets a parameter of the library's indicator, or an input of the\n"
    "                 formula (NAME:=INPUT(LOWEST,HIGHEST,DEFAULT,VALUE), a whole number\n"
    "                 within its range), so that a row of a sweep can be run alone\n"
    "  --lots L, --unit-size U  the size of each trade: L lots of U units (above zero, L\n"
    "                 times U at most 1e12)\n"
    "  --cost PRICE   charged per side: on each entry and again on each exit, in price units\n"
    "  --sweep        tests every combination of one or two INPUT values of the formula (each\n"
    "                 range within the input's declared range, at most 10000 combinations);\n"
    "                 the table goes to --table or to the output, sorted by KEY: net-profit\n"
    "                 (the default), profit-factor, trades or max-drawdown; --heat-map draws\n"
    "                 net profit by two inputs\n";

// Appends to err rather than replacing it, so messages from several steps pile up; the bytes are
// read as UTF-8.
bool ReadTextFile(const QString& path, QString& text, QString& err) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        err += QStringLiteral("cannot read %1\n").arg(path);
        return false;
    }
    if (f.size() > kMaxInputBytes) {
        err += QStringLiteral("%1 is too large\n").arg(path);
        return false;
    }
    text = QString::fromUtf8(f.readAll());
    return true;
}

// A cell of the bar file: a plain number, a date YYYY-MM-DD (or with "/") read as YYYYMMDD,
// or a time HH:MM[:SS] read as HHMM.
bool ParseCell(QStringView cell, double& value) {
    // A plain number is tried first; a number that parses but is not finite fails here and is not
    // tried as a date or time.
    cell = cell.trimmed();
    bool number = false;
    value = cell.toDouble(&number);
    if (number) return std::isfinite(value);
    // The year needs four digits; month and day take one or two digits, and their values are not
    // range-checked.
    static const QRegularExpression kDate(QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})$"));
    static const QRegularExpression kTime(QStringLiteral("^(\\d{1,2}):(\\d{2})(:\\d{2})?$"));
    if (auto m = kDate.match(cell); m.hasMatch()) {
        value =
            m.captured(1).toInt() * 10000.0 + m.captured(2).toInt() * 100.0 + m.captured(3).toInt();
        return true;
    }
    // The seconds group is matched but dropped: 9:05 and 9:05:30 both give 905.
    if (auto m = kTime.match(cell); m.hasMatch()) {
        value = m.captured(1).toInt() * 100.0 + m.captured(2).toInt();
        return true;
    }
    return false;
}

bool LoadBars(const QString& path, BarTable& table, QString& err) {
    QString text;
    if (!ReadTextFile(path, text, err)) return false;
    // Removes a leading byte-order mark so the first header name is not read with it attached.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // CRLF is replaced before a lone CR; the other order would turn each CRLF into two breaks and
    // shift the row numbers given in error messages.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QList<QStringView> lines = QStringView(text).split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) {
        err += QStringLiteral("%1: no header\n").arg(path);
        return false;
    }
    QStringList names;
    // Names are trimmed and lowercased, so "Close" and " close " both become "close".
    for (QStringView n : lines.first().split(u',')) names << n.trimmed().toString().toLower();
    for (const QString& n : names) {
        if (n.isEmpty()) {
            err += QStringLiteral("%1: empty column name in the header\n").arg(path);
            return false;
        }
    }
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(names.size()));
    // Counts every data line, blank or not, before memory is reserved for that many rows.
    if (lines.size() - 1 > kMaxBars) {
        err += QStringLiteral("%1: more than %2 bars\n").arg(path).arg(kMaxBars);
        return false;
    }
    for (auto& c : columns) c.reserve(static_cast<std::size_t>(lines.size() - 1));
    for (qsizetype row = 1; row < lines.size(); ++row) {
        // Skipping a blank row keeps every column the same length, because every other row must
        // have exactly one cell per name.
        if (lines.at(row).trimmed().isEmpty()) continue;
        const QList<QStringView> cells = lines.at(row).split(u',');
        if (cells.size() != names.size()) {
            err += QStringLiteral("%1:%2: %3 fields, the header names %4\n")
                       .arg(path)
                       .arg(row + 1)
                       .arg(cells.size())
                       .arg(names.size());
            return false;
        }
        for (qsizetype c = 0; c < cells.size(); ++c) {
            double v = 0;
            if (!ParseCell(cells.at(c), v)) {
                err += QStringLiteral("%1:%2: not a finite number: %3\n")
                           .arg(path)
                           .arg(row + 1)
                           .arg(cells.at(c).toString());
                return false;
            }
            columns[static_cast<std::size_t>(c)].push_back(v);
        }
    }
    // At least one column exists, because the header gave at least one nonempty name; all columns
    // have equal length, so the first one gives the bar count.
    const std::size_t bars = columns.front().size();
    if (bars == 0) {
        err += QStringLiteral("%1: no bars\n").arg(path);
        return false;
    }
    if (bars > static_cast<std::size_t>(kMaxBars)) {
        err += QStringLiteral("%1: more than %2 bars\n").arg(path).arg(kMaxBars);
        return false;
    }
    // The table is filled only on success; on any failure it is left untouched.
    table.names = names;
    table.columns = std::move(columns);
    return true;
}

// A number option: finite, above zero when positive is set, else zero or above.
bool ParseAmount(const QString& text, bool positive, double& value) {
    // value changes only on success. Example: "0" passes for --cost (positive false) but fails for
    // --lots (positive true); "2e15" fails both because it exceeds kMaxAmount.
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || (positive && v == 0) || v > kMaxAmount) return false;
    value = v;
    return true;
}

// Ten significant digits: 1.0/3 prints as 0.3333333333 and 1e12 as 1e+12; NaN or infinity becomes
// an empty CSV cell.
QString FormatValue(double v) {
    if (!std::isfinite(v)) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return QString::fromLatin1(buffer);
}

// What the command line asks for.
struct ToolOptions {
    QString barsPath, formula, formulaFile, library, indicator;
    QStringList params;
    // backtest may also be set later by CheckCombination when a sweep is given.
    bool showCompiled = false, showDraw = false, backtest = false;
    BacktestOptions test;
    SweepOptions sweep;
    // How many program sources, single-test options and sweep options were given.
    int sources = 0, testOptions = 0, sweepOptions = 0;
};

// Exact, case-sensitive match; key keeps its default (net profit) when no --sort is given.
bool ParseSortKey(const QString& text, SweepSortKey& key) {
    if (text == u"net-profit")
        key = SweepSortKey::NetProfit;
    else if (text == u"profit-factor")
        key = SweepSortKey::ProfitFactor;
    else if (text == u"trades")
        key = SweepSortKey::Trades;
    else if (text == u"max-drawdown")
        key = SweepSortKey::MaxDrawdown;
    else
        return false;
    return true;
}

// Reads the arguments into o: kRunnerOk, or kRunnerBadUsage with the reason in err.
int ParseArguments(const QStringList& args, ToolOptions& o, QString& err) {
    // Options are taken in order and the first bad one stops parsing; an option given twice keeps
    // its last value, except where a count is kept.
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        QString reason;  // why the option cannot be taken
        // Consumes the next argument by advancing i, so the loop does not see that value as an
        // option.
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) {
                reason = QStringLiteral("a value is needed");
                return false;
            }
            target = args.at(++i);
            return true;
        };
        bool ok = true;
        QString v;
        if (a == u"--bars") {
            ok = value(o.barsPath);
        } else if (a == u"--formula" || a == u"--formula-file" || a == u"--indicator") {
            // Each source option adds to sources even when repeated, so two --formula options are
            // refused later as more than one source.
            ok = value(a == u"--formula"        ? o.formula
                       : a == u"--formula-file" ? o.formulaFile
                                                : o.indicator);
            ++o.sources;
        } else if (a == u"--library") {
            ok = value(o.library);
        } else if (a == u"--param") {
            // The '=' must come after at least one character: "=5" is refused, while "n=" is taken
            // with an empty value that later checks judge.
            ok = value(v) && v.indexOf(u'=') > 0;
            if (ok) o.params << v;
            // reason is already set when value() found no argument; only then does the NAME=VALUE
            // message yield to it.
            if (!ok && reason.isEmpty()) reason = QStringLiteral("\"%1\" is not NAME=VALUE").arg(v);
        } else if (a == u"--compiled") {
            o.showCompiled = true;
        } else if (a == u"--draw") {
            o.showDraw = true;
        } else if (a == u"--backtest") {
            o.backtest = true;
        } else if (a == u"--lots" || a == u"--unit-size" || a == u"--cost" || a == u"--capital") {
            BacktestSettings& settings = o.test.settings;
            double* target = a == u"--lots"        ? &settings.lots
                             : a == u"--unit-size" ? &settings.unitSize
                             : a == u"--cost"      ? &settings.cost
                                                   : &settings.capital;
            const bool positive = a == u"--lots" || a == u"--unit-size";
            // target is written only when ParseAmount succeeds, so a refused value never reaches
            // the settings.
            ok = value(v) && ParseAmount(v, positive, *target);
            if (!ok && reason.isEmpty())
                reason = QStringLiteral("%1 is not a number %2, at most %3")
                             .arg(v, positive ? QStringLiteral("above zero")
                                              : QStringLiteral("of zero or more"))
                             .arg(kMaxAmount, 0, 'g');
            ++o.testOptions;
        } else if (a == u"--report" || a == u"--trades" || a == u"--equity") {
            ok = value(a == u"--report"   ? o.test.reportPath
                       : a == u"--trades" ? o.test.tradesPath
                                          : o.test.equityPath);
            ++o.testOptions;
        } else if (a == u"--sweep") {
            // A malformed range is reported with ParseSweepInput's own message, not the "bad
            // argument" prefix, and ends parsing at once.
            SweepInput input;
            ok = value(v);
            if (ok) {
                const QString problem = ParseSweepInput(v, input);
                if (!problem.isEmpty()) {
                    err += problem + u'\n';
                    return kRunnerBadUsage;
                }
                o.sweep.inputs.push_back(input);
            }
        } else if (a == u"--sort") {
            ok = value(v) && ParseSortKey(v, o.sweep.sort);
            if (!ok && reason.isEmpty())
                reason =
                    QStringLiteral("%1 is none of net-profit, profit-factor, trades, max-drawdown")
                        .arg(v);
            ++o.sweepOptions;
        } else if (a == u"--table" || a == u"--heat-map") {
            ok = value(a == u"--table" ? o.sweep.tablePath : o.sweep.heatMapPath);
            ++o.sweepOptions;
        } else {
            // Any argument not consumed as a value is refused, including bare words.
            ok = false;
            reason = a.startsWith(u'-') ? QStringLiteral("unknown option")
                                        : QStringLiteral("not an option");
        }
        if (!ok) {
            err += QStringLiteral("bad argument: %1: %2\n").arg(a, reason);
            return kRunnerBadUsage;
        }
    }
    QString problem;
    const BacktestSettings& settings = o.test.settings;
    // Checked after the loop because --lots and --unit-size may come in either order; an option
    // not given keeps BacktestSettings' own value.
    if (!ProductWithin(settings.lots, QStringLiteral("--lots"), settings.unitSize,
                       QStringLiteral("--unit-size"), kMaxUnits, problem)) {
        err += QStringLiteral("bad argument: %1\n").arg(problem);
        return kRunnerBadUsage;
    }
    return kRunnerOk;
}

// Refuses options that do not go together; a sweep implies a signal test.
int CheckCombination(ToolOptions& o, QString& err) {
    // --indicator also counts as a source, but --library does not, so --library alone is refused
    // first as "a formula is needed".
    const bool libraryMode = !o.indicator.isEmpty() || !o.library.isEmpty();
    auto refuse = [&err](const QString& reason) {
        err += reason + u'\n';
        return kRunnerBadUsage;
    };
    // Checks run in this order and only the first failure is reported.
    if (o.barsPath.isEmpty()) return refuse(QStringLiteral("--bars FILE.csv is needed"));
    if (o.sources == 0)
        return refuse(QStringLiteral(
            "a formula is needed: --formula, --formula-file or --library with --indicator"));
    if (o.sources > 1)
        return refuse(QStringLiteral("only one of --formula, --formula-file and --indicator"));
    if (libraryMode && (o.library.isEmpty() || o.indicator.isEmpty()))
        return refuse(QStringLiteral("--library and --indicator go together"));
    // A sweep is a signal test of many combinations; it writes its own files.
    const bool sweeping = !o.sweep.inputs.empty();
    // Switched on before the testOptions check, so --lots or --cost with only --sweep is accepted.
    if (sweeping) o.backtest = true;
    if (sweeping && (!o.test.reportPath.isEmpty() || !o.test.tradesPath.isEmpty() ||
                     !o.test.equityPath.isEmpty()))
        return refuse(
            QStringLiteral("--report, --trades and --equity belong to a single test, not to "
                           "--sweep"));
    if (o.sweep.inputs.size() > 2) return refuse(QStringLiteral("a sweep takes one or two inputs"));
    if (o.testOptions > 0 && !o.backtest)
        return refuse(QStringLiteral(
            "--lots, --unit-size, --cost, --capital, --report, --trades and --equity belong to "
            "--backtest or --sweep"));
    if (o.sweepOptions > 0 && !sweeping)
        return refuse(QStringLiteral("--sort, --table and --heat-map belong to --sweep"));
    // Neither --compiled nor --draw can be combined with a signal test, since the series output is
    // not printed then.
    if (o.backtest && (o.showCompiled || o.showDraw))
        return refuse(QStringLiteral("--compiled and --draw do not go with --backtest or --sweep"));
    return kRunnerOk;
}

// The formula with its inputs set by --param: each NAME:=INPUT(LOWEST,HIGHEST,DEFAULT,VALUE)
// takes the given value (a whole number within LOWEST to HIGHEST) in place of VALUE, so that
// every run of the text (also the look-ahead check's) sees it.
bool SetFormulaInputs(const QStringList& params, QString& text, QString& err) {
    // ParseArguments has already made sure each param holds an '=' after at least one character.
    for (const QString& p : params) {
        const qsizetype eq = p.indexOf(u'=');
        const QString name = p.left(eq).trimmed();
        const QString valueText = p.mid(eq + 1).trimmed();
        // The name is escaped and must follow the start or a non-identifier character, so N does
        // not match inside LEN:=INPUT(...). Group 3 is LOWEST, group 4 HIGHEST (whole numbers
        // only), and group 5 is VALUE; DEFAULT is skipped.
        const QRegularExpression declaration(
            QStringLiteral("(^|[^A-Za-z0-9_])(%1\\s*:=\\s*INPUT\\s*\\(\\s*(-?\\d+)\\s*,\\s*(-?\\d+)"
                           "\\s*,[^,()]*,)([^,()]*)\\)")
                .arg(QRegularExpression::escape(name)),
            QRegularExpression::CaseInsensitiveOption);
        const QRegularExpressionMatch m = declaration.match(text);
        if (!m.hasMatch()) {
            err += QStringLiteral(
                       "bad argument: --param %1: the formula has no input %2 (an "
                       "INPUT(LOWEST,HIGHEST,DEFAULT,VALUE))\n")
                       .arg(p, name);
            return false;
        }
        bool ok = false;
        // Example: for N:=INPUT(1,50,14,14), --param N=20 turns the text into INPUT(1,50,14,20);
        // N=60 or N=2.5 is refused.
        const int value = valueText.toInt(&ok);
        const long long lowest = m.captured(3).toLongLong(), highest = m.captured(4).toLongLong();
        if (!ok || value < lowest || value > highest) {
            err +=
                QStringLiteral("bad argument: --param %1: %2 takes a whole number from %3 to %4\n")
                    .arg(p, name)
                    .arg(lowest)
                    .arg(highest);
            return false;
        }
        // Only the first matching declaration changes; later params search the already changed
        // text afresh.
        text.replace(m.capturedStart(5), m.capturedLength(5), QString::number(value));
    }
    return true;
}

// The library's indicator with the parameters set on the command line.
bool IndicatorText(const ToolOptions& o, QString& text, QString& err) {
    // Tested first so that a missing file and a file that is not a library get different messages.
    if (!QFileInfo::exists(o.library)) {
        err += QStringLiteral("cannot read %1\n").arg(o.library);
        return false;
    }
    TIndicators lib;
    if (!lib.LoadFromFile(o.library)) {
        err += QStringLiteral("%1 is not an indicator library\n").arg(o.library);
        return false;
    }
    TIndicator* ind = lib.Find(o.indicator);
    if (!ind) {
        err += QStringLiteral("%1 has no indicator %2\n").arg(o.library, o.indicator);
        return false;
    }
    // Values are stored as given text, with no range check here; an unknown parameter name stops
    // with an error.
    for (const QString& p : o.params) {
        const qsizetype eq = p.indexOf(u'=');
        TIndPara* para = ind->FindParameter(p.left(eq).trimmed());
        if (!para) {
            err += QStringLiteral("%1 has no parameter %2\n").arg(o.indicator, p.left(eq));
            return false;
        }
        para->Value = p.mid(eq + 1).trimmed();
    }
    text = ind->ProgramText();
    return true;
}

// The program text: from its file, from the library, or as given.
bool ProgramText(const ToolOptions& o, QString& text, QString& err) {
    // In library mode the params set the indicator's parameters, and SetFormulaInputs is not
    // applied.
    if (!o.indicator.isEmpty()) return IndicatorText(o, text, err);
    if (!o.formulaFile.isEmpty()) {
        if (!ReadTextFile(o.formulaFile, text, err)) return false;
    } else {
        text = o.formula;
    }
    return SetFormulaInputs(o.params, text, err);
}

// The output lines that hold a series, as CSV: a column per line, a row per bar.
QString SeriesTable(TGS& engine) {
    // Each DrawList entry of the form syline=NAME::... names a line; mid(7) skips the seven
    // characters of "syline=" and the name ends at the first "::".
    QStringList names;
    std::vector<Tbian*> series;
    for (const QString& entry : engine.DrawList) {
        if (!entry.startsWith(QLatin1String("syline="))) continue;
        const QString name = entry.mid(7).section(QStringLiteral("::"), 0, 0);
        double number = 0;
        // Names that resolve only to a number, or to no series at all, get no column.
        if (engine.GetNumber(name, number) && !engine.FindSeries(name)) continue;
        Tbian* s = engine.FindSeries(name);
        if (!s) continue;
        names << name;
        series.push_back(s);
    }
    QString out = QStringLiteral("bar");
    for (const QString& n : names) out += u',' + n;
    out += u'\n';
    const int barCount = engine.BarCount();
    // Rows cover every bar of the engine, numbered from 0; a series shorter than that leaves empty
    // cells at its end.
    for (int i = 0; i < barCount; ++i) {
        out += QString::number(i);
        for (Tbian* s : series) {
            out += u',';
            if (i < s->Count) out += FormatValue(s->Values[i]);
        }
        out += u'\n';
    }
    return out;
}

// Compiles text; the compiler's own lines (before a run names unnamed statements) go to
// compiled. False with the compiler's message in err.
bool CompileProgram(TGS& engine, const QString& text, QStringList& compiled, QString& err) {
    // Splits on CRLF, CR or LF, so the compiler gets the same lines whatever the file's line
    // endings.
    const QStringList source = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
    // Empty text is never compiled; it is handed to SetProgram instead, and the engine's ErrorText
    // is reported in either case.
    if (text.isEmpty() || !engine.Compile(source, compiled)) {
        if (text.isEmpty()) engine.SetProgram(text);
        err += engine.ErrorText + u'\n';
        return false;
    }
    return true;
}

}  // namespace

int RunFormulaTool(const QStringList& args, QString& out, QString& err) {
    QString text;
    // Help and version are answered before any other argument is checked.
    if (HelpOrVersion(args, QStringLiteral("corvane-formula"), QLatin1String(kUsage), text)) {
        out += text;
        return kRunnerOk;
    }
    ToolOptions o;
    // The || short-circuits, so CheckCombination runs only on fully parsed options.
    if (ParseArguments(args, o, err) != kRunnerOk || CheckCombination(o, err) != kRunnerOk)
        return kRunnerBadUsage;
    if (!ProgramText(o, text, err)) return kRunnerBadUsage;

    // Message boxes are collected and reported with a failure.
    QStringList boxes;
    // The handler below can be called from several sweep threads at once, so every append to boxes
    // takes this lock.
    std::mutex boxesMutex;  // a sweep runs the formula on several threads
    // Answers every box with Ok, so a run never waits for a user.
    const MessageHandler previous = SetMessageHandler([&](const MessageRequest& r) {
        std::lock_guard<std::mutex> lock(boxesMutex);
        boxes << r.text;
        return MessageButton::Ok;
    });
    // Puts the previous handler back on every return from here on, including the early error
    // returns.
    struct Restore {
        MessageHandler handler;
        ~Restore() { SetMessageHandler(handler); }
    } restore{previous};

    BarTable bars;
    if (!LoadBars(o.barsPath, bars, err)) return kRunnerBadUsage;
    if (o.backtest) {
        // Bars are checked for a signal test only; a plain run accepts any columns.
        const QString problem = CheckBacktestBars(bars);
        if (!problem.isEmpty()) {
            err += o.barsPath + QStringLiteral(": ") + problem + u'\n';
            return kRunnerBadUsage;
        }
    }
    TGS engine;
    // The bars must be in the engine before compiling and running, since SetProgram runs the
    // program over them.
    bars.LoadInto(engine, bars.BarCount());
    QStringList compiled;
    if (!CompileProgram(engine, text, compiled, err)) return kRunnerCompileFailed;
    // Boxes raised while compiling are not the run's; setting the program runs it.
    boxes.clear();
    if (!engine.SetProgram(text)) {
        err += engine.ErrorText + u'\n';
        return kRunnerCompileFailed;
    }
    // The index of the compiled line where the run stopped; a value outside 0 to lines - 1 means
    // it ran to the end.
    const int stop = engine.LastRunResult;
    const int lines = static_cast<int>(engine.CompiledLines.size());

    // A newline is added only after nonempty output, so empty lists print nothing.
    if (o.showCompiled) out += compiled.join(u'\n') + (compiled.isEmpty() ? "" : "\n");
    if (o.showDraw) out += engine.DrawList.join(u'\n') + (engine.DrawList.isEmpty() ? "" : "\n");
    if (!o.showCompiled && !o.showDraw && !o.backtest) out += SeriesTable(engine);

    // A program of only comments succeeds without output checks; under --backtest it still goes on
    // to the test.
    if (lines == 0 && !o.backtest) return kRunnerOk;  // only comments: nothing to run
    // Also applies to --backtest and --sweep, which need a run that did not stop. The report gives
    // the compiled line, the engine's error and any boxes collected since compiling.
    if (lines > 0 && stop >= 0 && stop < lines) {
        err +=
            QStringLiteral("stopped at line %1: %2\n").arg(stop).arg(engine.CompiledLines.at(stop));
        if (!engine.ErrorText.isEmpty()) err += engine.ErrorText + u'\n';
        for (const QString& b : boxes) err += b + u'\n';
        return kRunnerStoppedAtLine;
    }
    if (!o.backtest) return kRunnerOk;
    // The report title is the formula file's name if given, else the indicator's name, else the
    // formula text itself.
    o.test.title = !o.formulaFile.isEmpty() ? QFileInfo(o.formulaFile).fileName()
                   : !o.indicator.isEmpty() ? o.indicator
                                            : o.formula;
    o.test.barsName = QFileInfo(o.barsPath).fileName();
    if (!o.sweep.inputs.empty()) {
        // Lots, unit size, cost and capital were parsed into test.settings, so a sweep takes them
        // from there.
        o.sweep.settings = o.test.settings;
        return RunSweepTool(engine, text, bars, o.sweep, out, err);
    }
    return RunBacktestTool(engine, text, bars, o.test, out, err);
}

}  // namespace corvane
