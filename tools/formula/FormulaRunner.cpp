#include "tools/formula/FormulaRunner.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

#include "core/MessageBoxes.h"
#include "formula/GS.h"
#include "formula/Indicators.h"
#include "formula/SignalTester.h"
#include "formula/Sweep.h"
#include "tools/formula/Backtest.h"

namespace corvane {

namespace {

constexpr qint64 kMaxInputBytes = 64 * 1024 * 1024;
constexpr int kMaxBars = kMaxTestBars;

const char* const kUsage =
    "usage: corvane-formula --bars FILE.csv (--formula TEXT | --formula-file FILE |\n"
    "                       --library Chart.ind --indicator NAME [--param NAME=VALUE]...)\n"
    "                       [--compiled] [--draw]\n"
    "       corvane-formula --bars FILE.csv (...as above...) --backtest [--lots L]\n"
    "                       [--unit-size U] [--cost PRICE] [--capital C] [--report OUT.html]\n"
    "                       [--trades OUT.csv] [--equity OUT.png]\n"
    "       corvane-formula --bars FILE.csv (...as above...) --sweep NAME=FROM:TO:STEP\n"
    "                       [--sweep NAME=FROM:TO:STEP] [--lots L] [--unit-size U]\n"
    "                       [--cost PRICE] [--capital C] [--sort KEY] [--table OUT.csv]\n"
    "                       [--heat-map OUT.png]\n"
    "       corvane-formula --help\n"
    "\n"
    "  --cost PRICE   charged per side: on each entry and again on each exit, in price units\n"
    "  --sweep        tests every combination of one or two INPUT values of the formula (each\n"
    "                 range within the input's declared range, at most 10000 combinations);\n"
    "                 the table goes to --table or to the output, sorted by KEY: net-profit\n"
    "                 (the default), profit-factor, trades or max-drawdown; --heat-map draws\n"
    "                 net profit by two inputs\n";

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
    cell = cell.trimmed();
    bool number = false;
    value = cell.toDouble(&number);
    if (number) return std::isfinite(value);
    static const QRegularExpression kDate(QStringLiteral("^(\\d{4})[-/](\\d{1,2})[-/](\\d{1,2})$"));
    static const QRegularExpression kTime(QStringLiteral("^(\\d{1,2}):(\\d{2})(:\\d{2})?$"));
    if (auto m = kDate.match(cell); m.hasMatch()) {
        value =
            m.captured(1).toInt() * 10000.0 + m.captured(2).toInt() * 100.0 + m.captured(3).toInt();
        return true;
    }
    if (auto m = kTime.match(cell); m.hasMatch()) {
        value = m.captured(1).toInt() * 100.0 + m.captured(2).toInt();
        return true;
    }
    return false;
}

bool LoadBars(const QString& path, BarTable& table, QString& err) {
    QString text;
    if (!ReadTextFile(path, text, err)) return false;
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    QList<QStringView> lines = QStringView(text).split(u'\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    if (lines.isEmpty()) {
        err += QStringLiteral("%1: no header\n").arg(path);
        return false;
    }
    QStringList names;
    for (QStringView n : lines.first().split(u',')) names << n.trimmed().toString().toLower();
    for (const QString& n : names) {
        if (n.isEmpty()) {
            err += QStringLiteral("%1: empty column name in the header\n").arg(path);
            return false;
        }
    }
    std::vector<std::vector<double>> columns(static_cast<std::size_t>(names.size()));
    if (lines.size() - 1 > kMaxBars) {
        err += QStringLiteral("%1: more than %2 bars\n").arg(path).arg(kMaxBars);
        return false;
    }
    for (auto& c : columns) c.reserve(static_cast<std::size_t>(lines.size() - 1));
    for (qsizetype row = 1; row < lines.size(); ++row) {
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
    const std::size_t bars = columns.front().size();
    if (bars == 0) {
        err += QStringLiteral("%1: no bars\n").arg(path);
        return false;
    }
    if (bars > static_cast<std::size_t>(kMaxBars)) {
        err += QStringLiteral("%1: more than %2 bars\n").arg(path).arg(kMaxBars);
        return false;
    }
    table.names = names;
    table.columns = std::move(columns);
    return true;
}

// A number option: finite, above zero when positive is set, else zero or above.
bool ParseAmount(const QString& text, bool positive, double& value) {
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < 0 || (positive && v == 0)) return false;
    value = v;
    return true;
}

QString FormatValue(double v) {
    if (!std::isfinite(v)) return {};
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return QString::fromLatin1(buffer);
}

}  // namespace

int RunFormulaTool(const QStringList& args, QString& out, QString& err) {
    QString barsPath, formula, formulaFile, library, indicator;
    QStringList params;
    bool showCompiled = false, showDraw = false, backtest = false;
    BacktestOptions test;
    SweepOptions sweep;
    int sources = 0, testOptions = 0, sweepOptions = 0;
    if (args.contains(QStringLiteral("--help")) || args.contains(QStringLiteral("-h"))) {
        out += QLatin1String(kUsage);
        return kRunnerOk;
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        auto value = [&](QString& target) {
            if (i + 1 >= args.size()) return false;
            target = args.at(++i);
            return true;
        };
        bool ok = true;
        if (a == u"--bars") {
            ok = value(barsPath);
        } else if (a == u"--formula") {
            ok = value(formula);
            ++sources;
        } else if (a == u"--formula-file") {
            ok = value(formulaFile);
            ++sources;
        } else if (a == u"--library") {
            ok = value(library);
        } else if (a == u"--indicator") {
            ok = value(indicator);
            ++sources;
        } else if (a == u"--param") {
            QString p;
            ok = value(p) && p.contains(u'=');
            params << p;
        } else if (a == u"--compiled") {
            showCompiled = true;
        } else if (a == u"--draw") {
            showDraw = true;
        } else if (a == u"--backtest") {
            backtest = true;
        } else if (a == u"--lots" || a == u"--unit-size" || a == u"--cost" || a == u"--capital") {
            QString v;
            double* target = a == u"--lots"        ? &test.settings.lots
                             : a == u"--unit-size" ? &test.settings.unitSize
                             : a == u"--cost"      ? &test.settings.cost
                                                   : &test.settings.capital;
            ok = value(v) && ParseAmount(v, a == u"--lots" || a == u"--unit-size", *target);
            ++testOptions;
        } else if (a == u"--sweep") {
            QString v;
            SweepInput input;
            ok = value(v);
            if (ok) {
                const QString problem = ParseSweepInput(v, input);
                if (!problem.isEmpty()) {
                    err += problem + u'\n';
                    return kRunnerBadUsage;
                }
                sweep.inputs.push_back(input);
            }
        } else if (a == u"--sort") {
            QString v;
            ok = value(v);
            if (v == u"net-profit")
                sweep.sort = SweepSortKey::NetProfit;
            else if (v == u"profit-factor")
                sweep.sort = SweepSortKey::ProfitFactor;
            else if (v == u"trades")
                sweep.sort = SweepSortKey::Trades;
            else if (v == u"max-drawdown")
                sweep.sort = SweepSortKey::MaxDrawdown;
            else
                ok = false;
            ++sweepOptions;
        } else if (a == u"--table") {
            ok = value(sweep.tablePath);
            ++sweepOptions;
        } else if (a == u"--heat-map") {
            ok = value(sweep.heatMapPath);
            ++sweepOptions;
        } else if (a == u"--report") {
            ok = value(test.reportPath);
            ++testOptions;
        } else if (a == u"--trades") {
            ok = value(test.tradesPath);
            ++testOptions;
        } else if (a == u"--equity") {
            ok = value(test.equityPath);
            ++testOptions;
        } else {
            ok = false;
        }
        if (!ok) {
            err += QStringLiteral("bad argument: %1\n").arg(a) + QLatin1String(kUsage);
            return kRunnerBadUsage;
        }
    }
    const bool libraryMode = !indicator.isEmpty() || !library.isEmpty();
    if (barsPath.isEmpty() || sources != 1 ||
        (libraryMode && (library.isEmpty() || indicator.isEmpty())) ||
        (!params.isEmpty() && indicator.isEmpty())) {
        err += QLatin1String(kUsage);
        return kRunnerBadUsage;
    }
    // A sweep is a signal test of many combinations; it writes its own files.
    const bool sweeping = !sweep.inputs.empty();
    if (sweeping) backtest = true;
    if (sweeping &&
        (!test.reportPath.isEmpty() || !test.tradesPath.isEmpty() || !test.equityPath.isEmpty())) {
        err += QStringLiteral(
                   "--report, --trades and --equity belong to a single test, not to "
                   "--sweep\n") +
               QLatin1String(kUsage);
        return kRunnerBadUsage;
    }
    if (sweep.inputs.size() > 2) {
        err += QStringLiteral("a sweep takes one or two inputs\n");
        return kRunnerBadUsage;
    }
    if ((testOptions > 0 && !backtest) || (sweepOptions > 0 && !sweeping) ||
        (backtest && (showCompiled || showDraw))) {
        err += QLatin1String(kUsage);
        return kRunnerBadUsage;
    }

    // The program text.
    QString text;
    if (!formulaFile.isEmpty()) {
        if (!ReadTextFile(formulaFile, text, err)) return kRunnerBadUsage;
    } else if (!indicator.isEmpty()) {
        if (!QFileInfo::exists(library)) {
            err += QStringLiteral("cannot read %1\n").arg(library);
            return kRunnerBadUsage;
        }
        TIndicators lib;
        if (!lib.LoadFromFile(library)) {
            err += QStringLiteral("%1 is not an indicator library\n").arg(library);
            return kRunnerBadUsage;
        }
        TIndicator* ind = lib.Find(indicator);
        if (!ind) {
            err += QStringLiteral("%1 has no indicator %2\n").arg(library, indicator);
            return kRunnerBadUsage;
        }
        for (const QString& p : params) {
            const qsizetype eq = p.indexOf(u'=');
            TIndPara* para = ind->FindParameter(p.left(eq).trimmed());
            if (!para) {
                err += QStringLiteral("%1 has no parameter %2\n").arg(indicator, p.left(eq));
                return kRunnerBadUsage;
            }
            para->Value = p.mid(eq + 1).trimmed();
        }
        text = ind->ProgramText();
    } else {
        text = formula;
    }

    // Message boxes are collected and reported with a failure.
    QStringList boxes;
    std::mutex boxesMutex;  // a sweep runs the formula on several threads
    const MessageHandler previous = SetMessageHandler([&](const MessageRequest& r) {
        std::lock_guard<std::mutex> lock(boxesMutex);
        boxes << r.text;
        return MessageButton::Ok;
    });
    struct Restore {
        MessageHandler handler;
        ~Restore() { SetMessageHandler(handler); }
    } restore{previous};

    BarTable bars;
    if (!LoadBars(barsPath, bars, err)) return kRunnerBadUsage;
    if (backtest) {
        const QString problem = CheckBacktestBars(bars);
        if (!problem.isEmpty()) {
            err += barsPath + QStringLiteral(": ") + problem + u'\n';
            return kRunnerBadUsage;
        }
    }
    TGS engine;
    bars.LoadInto(engine, bars.BarCount());

    // The compiler's own lines, before a run names unnamed statements.
    QStringList compiled;
    {
        QStringList source = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
        if (text.isEmpty() || !engine.Compile(source, compiled)) {
            if (text.isEmpty()) engine.SetProgram(text);
            err += engine.ErrorText + u'\n';
            return kRunnerCompileFailed;
        }
        boxes.clear();
    }
    if (!engine.SetProgram(text)) {
        err += engine.ErrorText + u'\n';
        return kRunnerCompileFailed;
    }
    const int stop = engine.LastRunResult;
    const int lines = static_cast<int>(engine.CompiledLines.size());

    if (showCompiled) out += compiled.join(u'\n') + (compiled.isEmpty() ? "" : "\n");
    if (showDraw) out += engine.DrawList.join(u'\n') + (engine.DrawList.isEmpty() ? "" : "\n");
    if (!showCompiled && !showDraw && !backtest) {
        QStringList names;
        std::vector<Tbian*> series;
        for (const QString& entry : engine.DrawList) {
            if (!entry.startsWith(QLatin1String("syline="))) continue;
            const QString name = entry.mid(7).section(QStringLiteral("::"), 0, 0);
            double number = 0;
            if (engine.GetNumber(name, number) && !engine.FindSeries(name)) continue;
            Tbian* s = engine.FindSeries(name);
            if (!s) continue;
            names << name;
            series.push_back(s);
        }
        out += QStringLiteral("bar");
        for (const QString& n : names) out += u',' + n;
        out += u'\n';
        const int barCount = engine.BarCount();
        for (int i = 0; i < barCount; ++i) {
            out += QString::number(i);
            for (Tbian* s : series) {
                out += u',';
                if (i < s->Count) out += FormatValue(s->Values[i]);
            }
            out += u'\n';
        }
    }

    if (lines == 0 && !backtest) return kRunnerOk;  // only comments: nothing to run
    if (lines > 0 && stop >= 0 && stop < lines) {
        err +=
            QStringLiteral("stopped at line %1: %2\n").arg(stop).arg(engine.CompiledLines.at(stop));
        if (!engine.ErrorText.isEmpty()) err += engine.ErrorText + u'\n';
        for (const QString& b : boxes) err += b + u'\n';
        return kRunnerStoppedAtLine;
    }
    if (backtest) {
        test.title = !formulaFile.isEmpty() ? QFileInfo(formulaFile).fileName()
                     : !indicator.isEmpty() ? indicator
                                            : formula;
        test.barsName = QFileInfo(barsPath).fileName();
        if (sweeping) {
            sweep.settings = test.settings;
            return RunSweepTool(engine, text, bars, sweep, out, err);
        }
        return RunBacktestTool(engine, text, bars, test, out, err);
    }
    return kRunnerOk;
}

}  // namespace corvane
