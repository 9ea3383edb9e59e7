/*
 * Tests a trading formula with every combination of one or two swept INPUT values. ParseSweepInput
 * reads each NAME=FROM:TO:STEP. CheckSweep then compiles and runs the program once, rejects inputs
 * it lacks or ranges outside them, and copies each input's declared range. RunSweep spreads the
 * combinations over worker threads; each thread has its own TGS engine loaded with the same bars
 * and backtests every run that completes. SortSweepRows orders the resulting rows, and SweepCsv
 * writes them out.
 */
#include "formula/Sweep.h"

#include <QRegularExpression>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <thread>

#include "formula/GS.h"

namespace corvane {

namespace {

// Writes a figure with up to ten significant digits, so 0.1 + 0.2 prints as 0.3; NaN becomes an
// empty field and infinities go through FigureText.
QString Number(double v) {
    if (!std::isfinite(v)) return std::isnan(v) ? QString() : FigureText(v);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.10g", v);
    return QString::fromLatin1(buffer);
}

long long CountValues(const SweepInput& in) {
    // Counted in 64 bits: FROM 10, TO 55, STEP 10 gives 45 / 10 + 1 = 5 values (10 to 50). Assumes
    // a step above zero, as CheckSweep requires.
    return (static_cast<long long>(in.to) - in.from) / in.step + 1;
}

// The program with every input of a combination set, run over the bars.
bool RunCombination(TGS& engine, const QString& program, bool& prepared,
                    const std::vector<SweepInput>& inputs, const SweepRow& row) {
    // Values are keyed by the lower-cased name, the same key CheckSweep looks up in InputSlots,
    // and are refilled in full for every combination.
    engine.InputValues.clear();
    for (std::size_t k = 0; k < inputs.size(); ++k)
        engine.InputValues.insert(inputs[k].name.toLower(), row.values[k]);
    if (!prepared) {
        // The first combination compiles the program; later ones only run it again.
        if (!engine.SetProgram(program)) return false;
        prepared = true;
    } else {
        engine.Run();
    }
    // A run counts as complete only when LastRunResult equals the number of compiled lines;
    // anything less is a stop.
    return engine.LastRunResult == static_cast<int>(engine.CompiledLines.size());
}

}  // namespace

std::vector<int> SweepInput::Values() const {
    std::vector<int> values;
    // Empty for a step of zero or less or FROM above TO, which also keeps the loop below finite.
    if (step <= 0 || from > to) return values;
    // v is 64-bit so that stepping past TO near the int limit cannot overflow before the loop test
    // ends it.
    for (long long v = from; v <= to; v += step) values.push_back(static_cast<int>(v));
    return values;
}

QString ParseSweepInput(const QString& text, SweepInput& input) {
    // Blanks are allowed around each part and the name is anything without '=' or blanks, e.g. "
    // len = 5 : 30 : 5 ".
    static const QRegularExpression kForm(
        QStringLiteral("^\\s*([^=\\s]+)\\s*=\\s*(-?\\d+)\\s*:\\s*(-?\\d+)\\s*:\\s*(-?\\d+)\\s*$"));
    const auto m = kForm.match(text);
    if (!m.hasMatch())
        return QStringLiteral("%1: a sweep is NAME=FROM:TO:STEP with whole numbers").arg(text);
    bool ok[3] = {};
    input.name = m.captured(1);
    input.from = m.captured(2).toInt(&ok[0]);
    input.to = m.captured(3).toInt(&ok[1]);
    input.step = m.captured(4).toInt(&ok[2]);
    // The pattern accepts any digit run, so toInt is what refuses values beyond int.
    if (!ok[0] || !ok[1] || !ok[2]) return QStringLiteral("%1: number out of range").arg(text);
    return {};
}

QString CheckSweep(const QString& program, const BarTable& bars, std::vector<SweepInput>& inputs) {
    if (inputs.empty() || inputs.size() > 2)
        return QStringLiteral("a sweep takes one or two inputs");
    if (inputs.size() == 2 && inputs[0].name.compare(inputs[1].name, Qt::CaseInsensitive) == 0)
        return QStringLiteral("%1 is swept twice").arg(inputs[0].name);
    long long combinations = 1;
    for (const SweepInput& in : inputs) {
        if (in.step <= 0) return QStringLiteral("%1: the step must be above zero").arg(in.name);
        if (in.from > in.to)
            return QStringLiteral("%1: FROM %2 is above TO %3")
                .arg(in.name)
                .arg(in.from)
                .arg(in.to);
        // E.g. 5 values by 30 values gives 150 combinations.
        combinations *= CountValues(in);
    }
    if (combinations > kMaxSweepCombinations)
        return QStringLiteral("%1 combinations: a sweep tests at most %2")
            .arg(combinations)
            .arg(kMaxSweepCombinations);

    // A trial engine compiles and runs the program over all bars, both to refuse a formula that
    // does not finish and to read its INPUT slots.
    TGS engine;
    bars.LoadInto(engine, bars.BarCount());
    if (!engine.SetProgram(program) ||
        engine.LastRunResult != static_cast<int>(engine.CompiledLines.size()))
        return QStringLiteral("the formula does not run over the bars");
    for (SweepInput& in : inputs) {
        const QString key = in.name.toLower();
        const auto slot = std::find_if(engine.InputSlots.begin(), engine.InputSlots.end(),
                                       [&](const TInputSlot& s) { return s.Name == key; });
        if (slot == engine.InputSlots.end())
            return QStringLiteral("the formula has no input %1 (an INPUT(LOWEST,HIGHEST,...))")
                .arg(in.name);
        // The slot's S and E are copied into lowest and highest, and FROM and TO must lie between
        // them.
        in.lowest = slot->S;
        in.highest = slot->E;
        if (in.from < slot->S || in.to > slot->E)
            return QStringLiteral("%1: %2 to %3 is outside the input's range %4 to %5")
                .arg(in.name)
                .arg(in.from)
                .arg(in.to)
                .arg(slot->S)
                .arg(slot->E);
    }
    return {};
}

SweepResult RunSweep(const QString& program, const BarTable& bars,
                     const std::vector<SweepInput>& inputs, const BacktestSettings& settings,
                     const SweepHooks& hooks) {
    SweepResult result;
    // Every combination, first input slowest.
    std::vector<SweepRow> rows;
    const std::vector<int> first = inputs.empty() ? std::vector<int>{} : inputs[0].Values();
    // With one input the second list is {0}, so each row is {a, 0} and its second value goes
    // unused.
    const std::vector<int> second = inputs.size() > 1 ? inputs[1].Values() : std::vector<int>{0};
    for (int a : first)
        for (int b : second) {
            SweepRow row;
            row.values = {a, b};
            rows.push_back(row);
        }
    // First input slowest: 1 to 2 and 10 to 30 by 10 give (1,10), (1,20), (1,30), (2,10), and so
    // on.
    const int total = static_cast<int>(rows.size());
    const auto* open = bars.Column(QStringLiteral("open"));
    const auto* close = bars.Column(QStringLiteral("close"));
    // Without combinations or without open and close columns the result is empty and not
    // cancelled.
    if (total == 0 || !open || !close) return result;

    int workers =
        hooks.workers > 0 ? hooks.workers : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may report 0, so the clamp keeps at least one worker and never more
    // workers than combinations.
    workers = std::clamp(workers, 1, total);

    std::atomic<int> next{0};
    std::mutex mutex;
    int finished = 0;
    std::vector<char> done(static_cast<std::size_t>(total), 0);
    auto cancelled = [&] { return hooks.cancel && hooks.cancel->load(); };

    // Each worker builds its own engine and bar data, so engines are never shared; only next, the
    // mutex-guarded counters and distinct rows elements are.
    auto work = [&]() {
        TGS engine;
        bars.LoadInto(engine, bars.BarCount());
        bool prepared = false;
        while (!cancelled()) {
            // fetch_add gives each index to exactly one worker, which alone writes rows[k], so the
            // row needs no lock.
            const int k = next.fetch_add(1);
            if (k >= total) break;
            SweepRow& row = rows[static_cast<std::size_t>(k)];
            if (RunCombination(engine, program, prepared, inputs, row)) {
                const TradeSignals signals = ReadSignals(engine, bars.BarCount());
                row.figures = RunBacktest(*open, *close, signals, settings).figures;
            } else {
                row.problem =
                    engine.ErrorText.isEmpty()
                        ? QStringLiteral("the run stopped at line %1").arg(engine.LastRunResult)
                        : engine.ErrorText;
                // The failed program is compiled again for the next combination.
                prepared = false;
            }
            // The lock serialises the done flag, the count and the progress call, so finished
            // rises by one per call even when workers finish together.
            std::lock_guard<std::mutex> lock(mutex);
            done[static_cast<std::size_t>(k)] = 1;
            ++finished;
            if (hooks.progress) hooks.progress(finished, total);
        }
    };
    std::vector<std::thread> threads;
    // The calling thread works too, so only workers - 1 extra threads start.
    threads.reserve(static_cast<std::size_t>(workers - 1));
    for (int w = 1; w < workers; ++w) threads.emplace_back(work);
    work();  // the calling thread is one of the workers
    for (std::thread& t : threads) t.join();

    // Cancelling stops new claims only, so the sweep counts as cancelled when fewer combinations
    // finished than exist.
    result.cancelled = finished < total;
    // Finished rows are kept in combination order, whichever thread finished them first.
    for (int k = 0; k < total; ++k)
        if (done[static_cast<std::size_t>(k)])
            result.rows.push_back(std::move(rows[static_cast<std::size_t>(k)]));
    return result;
}

void SortSweepRows(std::vector<SweepRow>& rows, SweepSortKey key, bool ascending) {
    // The figure as a number where larger is better; NaN when the row has none.
    auto score = [key](const SweepRow& r) {
        if (!r.problem.isEmpty()) return std::nan("");
        switch (key) {
            case SweepSortKey::NetProfit:
                return r.figures.netProfit;
            case SweepSortKey::ProfitFactor:
                return r.figures.profitFactor;
            case SweepSortKey::Trades:
                return static_cast<double>(r.figures.trades);
            case SweepSortKey::MaxDrawdown:
                // Negated so a smaller drawdown scores higher and sorts first by default.
                return -r.figures.maxDrawdown;
        }
        return std::nan("");
    };
    std::stable_sort(rows.begin(), rows.end(), [&](const SweepRow& a, const SweepRow& b) {
        const double x = score(a), y = score(b);
        // Scoreless rows go last in either direction: a comes first only when it has a score and b
        // has none; two NaNs compare equal and keep their order.
        if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
        return ascending ? x < y : x > y;
    });
}

QByteArray SweepCsv(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows) {
    QString text;
    for (const SweepInput& in : inputs) text += in.name + u',';
    text += QStringLiteral(
        "net_profit,profit_factor,trades,wins,win_rate,max_drawdown,max_drawdown_percent,"
        "problem\n");
    for (const SweepRow& r : rows) {
        // Values are written for as many inputs as given, so a one-input sweep leaves out the
        // unused second value.
        for (std::size_t k = 0; k < inputs.size(); ++k) text += QString::number(r.values[k]) + u',';
        if (r.problem.isEmpty()) {
            const BacktestFigures& f = r.figures;
            text += QStringList{Number(f.netProfit),         Number(f.profitFactor),
                                QString::number(f.trades),   QString::number(f.wins),
                                Number(f.winRate),           Number(f.maxDrawdown),
                                Number(f.maxDrawdownPercent)}
                        .join(u',');
            text += QStringLiteral(",\n");
        } else {
            QString problem = r.problem;
            // Quotes inside the problem are doubled and the field is quoted, so commas in it stay
            // in one field; the seven figure fields stay empty.
            problem.replace(u'"', QStringLiteral("\"\""));
            text += QStringLiteral(",,,,,,,\"%1\"\n").arg(problem);
        }
    }
    return text.toUtf8();
}

}  // namespace corvane
