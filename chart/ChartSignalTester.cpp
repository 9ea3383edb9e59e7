/*
 * Adds signal testing to a chart. The constructor inserts a separator and three actions into the
 * chart's pop-up menu, and each opening of the menu refreshes them for the pane it opens over. It
 * also installs an overlay painter that draws the trade markers only while the chart shows the
 * symbol and period they were made for. A test first copies the chart's bars, the settings, the
 * symbol, the period and an indicator title into a shared Pending record, then runs the
 * indicator's program over that copy on a background job. When the job ends, TestFinished turns
 * the outcome into either a warning box or markers plus a report window. One sweep window is kept
 * at a time, and its Apply signal writes chosen parameter values back into the indicator library
 * and rebuilds the chart.
 */
#include "chart/ChartSignalTester.h"

#include <QAction>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QMenu>
#include <QProgressDialog>
#include <QPushButton>

#include <cmath>

#include "chart/GP.h"
#include "chart/SignalReportWindow.h"
#include "chart/SignalTestRun.h"
#include "chart/SweepDialog.h"
#include "core/IniFile.h"
#include "core/MessageBoxes.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace corvane {

namespace {

// Section name used both for the keys in the settings file and for the text lookups done by T.
const QString kSection = QStringLiteral("SignalTest");

}  // namespace

// Everything a test reads and produces, captured on the window thread before the job starts, so
// the worker never touches the chart. The worker's closure and pending_ each hold a shared
// reference: cancelling drops only pending_, and the worker still writes into a record that stays
// alive.
struct TChartSignalTester::Pending {
    BarTable bars;
    BacktestSettings settings;
    SignalTestOutcome outcome;
    QString symbol;
    // The chart's period index when the test started; the overlay and ShowTrade act on the markers
    // only while the chart is still at this period.
    int period = 0;
    QString title;  // the indicator and its parameters
};

TChartSignalTester::TChartSignalTester(TGP* chart) : QObject(chart), chart_(chart) {
    setObjectName(QStringLiteral("SignalTester"));
    job_ = new TBackgroundJob(this);
    QMenu* menu = chart->PopupMenu();
    // Before the last separator (the one above "保存模板").
    QAction* before = nullptr;
    // The menu is scanned from the end for its last separator. With none, before stays null and
    // insertActions appends the new items at the end of the menu.
    const auto actions = menu->actions();
    for (auto it = actions.rbegin(); it != actions.rend(); ++it)
        if ((*it)->isSeparator()) {
            before = *it;
            break;
        }
    separator_ = new QAction(menu);
    separator_->setSeparator(true);
    test_ = new QAction(QStringLiteral("测试信号"), menu);
    test_->setObjectName(QStringLiteral("mnuTestSignals"));
    sweep_ = new QAction(QStringLiteral("参数优化"), menu);
    sweep_->setObjectName(QStringLiteral("mnuSweepSignals"));
    remove_ = new QAction(QStringLiteral("删除信号标记"), menu);
    remove_->setObjectName(QStringLiteral("mnuRemoveSignalMarks"));
    menu->insertActions(before, {separator_, test_, sweep_, remove_});
    // Pane -1 gives SignalIndicators an empty list, so every item starts hidden until the menu
    // opens over a pane with a signal indicator.
    UpdateMenu(-1);
    connect(menu, &QMenu::aboutToShow, this, [this] { UpdateMenu(chart_->MenuPane()); });
    connect(test_, &QAction::triggered, this, [this] {
        // A pane can hold several signal indicators; the menu item acts on the first one only.
        if (!menuIndicators_.isEmpty()) TestSignals(menuIndicators_.first());
    });
    connect(sweep_, &QAction::triggered, this, [this] {
        if (!menuIndicators_.isEmpty()) OpenSweep(menuIndicators_.first());
    });
    connect(remove_, &QAction::triggered, this, &TChartSignalTester::RemoveMarkers);

    // self turns null once the tester is destroyed, so a paint after that returns before it
    // touches markers_. Markers made for another symbol or period are skipped, because their trade
    // times would land on other bars.
    chart_->PaintOverlay = [this, self = QPointer<TChartSignalTester>(this)](
                               QPainter& painter, const TPaneLayout& layout) {
        if (!self || markers_.Empty() || markers_.Symbol() != chart_->DrawingSymbol() ||
            markers_.Period() != int(chart_->PeriodIndex()))
            return;
        markers_.Paint(painter, chart_->PriceEngine(), layout);
    };
}

// The chart owns this object and goes first: nothing of the chart is touched here. The
// progress, report and sweep windows are the chart's children and go with it.
TChartSignalTester::~TChartSignalTester() = default;

TSignalReportWindow* TChartSignalTester::Report() const {
    return report_;
}

TSweepDialog* TChartSignalTester::Sweep() const {
    return sweepWindow_;
}

// Looks the text up in the chart's text tables under kSection; the UTF-8 default is used when no
// entry is found.
QString TChartSignalTester::T(const char* key, const char* def) const {
    return chart_->Texts(kSection, QLatin1String(key), QString::fromUtf8(def));
}

// A name qualifies only when it is on the chart (case-insensitively), exists in the library, has
// no bad parameter and has a program that assigns trading signals; in every other case the result
// is null.
TIndicator* TChartSignalTester::FindSignalIndicator(const QString& name) const {
    TIndicators* library = chart_->Library();
    if (!library || !chart_->IndicatorList().contains(name, Qt::CaseInsensitive)) return nullptr;
    TIndicator* ind = library->Find(name);
    if (!ind || ind->BadParameter() || !AssignsTradingSignals(ind->ProgramText())) return nullptr;
    return ind;
}

QStringList TChartSignalTester::SignalIndicators(int pane) const {
    QStringList found;
    TIndicators* library = chart_->Library();
    // A negative pane, and a pane at or beyond the chart's pane count, give an empty list.
    if (!library || pane < 0 || pane >= chart_->TechWindows()) return found;
    // The panes as the chart builds them: the overlays in pane 0, every other indicator in a
    // pane of its own, in list order.
    int next = 1;
    for (const QString& name : chart_->IndicatorList()) {
        const TIndicator* ind = library->Find(name);
        if (!ind || ind->BadParameter()) continue;
        // Example: with the list A (overlay), B, C, pane numbers come out as A→0, B→1, C→2. A
        // missing indicator, or one with a bad parameter, takes no number, so the indicators after
        // it move down a pane.
        const int at = ind->MainWin ? 0 : next++;
        if (at == pane && AssignsTradingSignals(ind->ProgramText())) found << name;
    }
    return found;
}

void TChartSignalTester::UpdateMenu(int pane) {
    // In the time-sharing view the indicator panes are not shown, so no test or sweep item is
    // offered.
    menuIndicators_ = chart_->TimeSharing() ? QStringList() : SignalIndicators(pane);
    const bool any = !menuIndicators_.isEmpty();
    test_->setVisible(any);
    sweep_->setVisible(any);
    // While a test runs, the test item stays visible but disabled; the sweep item stays enabled.
    test_->setEnabled(!Testing());
    const bool marks = !markers_.Empty();
    remove_->setVisible(marks);
    // The separator shows whenever at least one item below it is visible.
    separator_->setVisible(any || marks);
}

// ---- Settings ----

BacktestSettings TChartSignalTester::LoadSettings() const {
    BacktestSettings s;
    // With no settings file, the defaults of BacktestSettings are returned unchanged.
    if (SettingsFile.isEmpty()) return s;
    const TIniFile ini(SettingsFile);
    const auto read = [&](const char* key, double def, bool positive) {
        const double v = ini.ReadFloat(kSection, QLatin1String(key), def);
        // A value that is not finite, or negative, or zero where positive is true falls back to
        // its default. For example, Lots=0 reads as 1, while Cost=0 is kept.
        if (!std::isfinite(v) || v < 0 || (positive && v <= 0)) return def;
        return v;
    };
    s.lots = read("Lots", 1, true);
    s.unitSize = read("UnitSize", 1, true);
    s.cost = read("Cost", 0, false);
    s.capital = read("Capital", 0, false);
    return s;
}

void TChartSignalTester::SaveSettings(const BacktestSettings& s) const {
    if (SettingsFile.isEmpty()) return;
    TIniFile ini(SettingsFile);
    ini.WriteFloat(kSection, QStringLiteral("Lots"), s.lots);
    ini.WriteFloat(kSection, QStringLiteral("UnitSize"), s.unitSize);
    ini.WriteFloat(kSection, QStringLiteral("Cost"), s.cost);
    ini.WriteFloat(kSection, QStringLiteral("Capital"), s.capital);
    // Nothing reaches the disk until this call.
    ini.UpdateFile();
}

bool TChartSignalTester::AskSettings(BacktestSettings& settings) {
    // The boxes are prefilled from the saved values.
    settings = LoadSettings();
    QDialog dialog(chart_);
    dialog.setObjectName(QStringLiteral("frmSignalTestSettings"));
    dialog.setWindowTitle(T("SettingsCaption", "测试信号"));
    auto* form = new QFormLayout(&dialog);
    const auto box = [&](const char* name, double value, double min, int decimals) {
        auto* b = new QDoubleSpinBox(&dialog);
        b->setObjectName(QLatin1String(name));
        b->setDecimals(decimals);
        // Every box tops out at 1e12. The minimums passed in keep lots and unit size above zero,
        // which matches what LoadSettings accepts.
        b->setRange(min, 1e12);
        b->setValue(value);
        return b;
    };
    QDoubleSpinBox* lots = box("edtLots", settings.lots, 0.01, 2);
    QDoubleSpinBox* unit = box("edtUnitSize", settings.unitSize, 0.0001, 4);
    // Cost gets two decimals more than the chart's price digits, and at least 6: a chart with 5
    // digits gives 7.
    QDoubleSpinBox* cost = box("edtCost", settings.cost, 0, std::max(6, chart_->Digits() + 2));
    QDoubleSpinBox* capital = box("edtCapital", settings.capital, 0, 2);
    form->addRow(T("lblLots", "手数"), lots);
    form->addRow(T("lblUnitSize", "每手数量"), unit);
    form->addRow(T("lblCost", "每边成本 (价格单位)"), cost);
    form->addRow(T("lblCapital", "初始资金"), capital);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(T("btnOk", "确定"));
    buttons->button(QDialogButtonBox::Cancel)->setText(T("btnCancel", "取消"));
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    // The dialog runs a nested event loop, during which the tester may be destroyed; self reports
    // whether it still exists afterwards.
    QPointer<TChartSignalTester> self(this);
    // DialogRunner, when set, replaces exec() and decides acceptance itself.
    const bool ok = DialogRunner ? DialogRunner(dialog) : dialog.exec() == QDialog::Accepted;
    if (!self || !ok) return false;
    settings.lots = lots->value();
    settings.unitSize = unit->value();
    settings.cost = cost->value();
    settings.capital = capital->value();
    // Only values from an accepted dialog are saved.
    SaveSettings(settings);
    return true;
}

// ---- The test ----

QString TChartSignalTester::ProductName() const {
    return chart_->DrawingSymbol() + u' ' + chart_->PeriodCaption(chart_->PeriodIndex());
}

bool TChartSignalTester::TestSignals(const QString& indicator) {
    // These checks come before the dialog, so the user is never asked for settings for a test that
    // could not start.
    if (Testing() || !FindSignalIndicator(indicator)) return false;
    BacktestSettings settings;
    QPointer<TChartSignalTester> self(this);
    // self is checked again because AskSettings returns false on its own when the tester dies, but
    // a caller-supplied DialogRunner could still destroy it.
    if (!AskSettings(settings) || !self) return false;
    return StartTest(indicator, settings);
}

bool TChartSignalTester::StartTest(const QString& indicator, const BacktestSettings& settings) {
    // Checked again here because StartTest is also called directly, without the dialog.
    const TIndicator* ind = FindSignalIndicator(indicator);
    if (Testing() || !ind) return false;
    auto pending = std::make_shared<Pending>();
    // The bars are taken now, so ticks that reach the chart during the test do not change what the
    // worker reads.
    pending->bars = ChartBarTable(chart_->PriceEngine());
    pending->settings = settings;
    pending->symbol = chart_->DrawingSymbol();
    pending->period = int(chart_->PeriodIndex());
    const QString program = ind->ProgramText();
    QStringList values;
    // Builds the title; for example, SName X with parameters A=5 and B=10 gives "X(A=5,B=10)", and
    // with no parameters just "X".
    for (const TIndPara& p : ind->Parameters) values << p.SName + u'=' + p.Value;
    pending->title = ind->SName + (values.isEmpty() ? QString() : u'(' + values.join(u',') + u')');
    // pending_ is set before the job starts, so that TestFinished finds the record even if the job
    // completes at once.
    pending_ = pending;
    const bool started = job_->Start(
        [pending, program] {
            pending->outcome = TestProgramSignals(program, pending->bars, pending->settings);
        },
        [this, indicator](const QStringList& boxes) { TestFinished(indicator, boxes); });
    if (!started) return false;
    auto* progress =
        new QProgressDialog(T("Testing", "正在测试信号..."), T("btnCancel", "取消"), 0, 0, chart_);
    progress->setObjectName(QStringLiteral("pgSignalTest"));
    progress->setWindowTitle(T("SettingsCaption", "测试信号"));
    progress->setWindowModality(Qt::NonModal);
    progress->setMinimumDuration(300);
    progress->setAutoClose(false);
    progress->setAutoReset(false);
    connect(progress, &QProgressDialog::canceled, this, &TChartSignalTester::CancelTest);
    progress_ = progress;
    return true;
}

bool TChartSignalTester::Testing() const {
    return job_->Running();
}

void TChartSignalTester::WaitForTest() {
    job_->Wait();
}

void TChartSignalTester::CancelTest() {
    // Abandon detaches the worker rather than stopping it. The worker keeps its own reference to
    // the record, and if a completion still reaches TestFinished, the empty pending_ makes it
    // return without showing anything.
    job_->Abandon();
    pending_.reset();
    if (progress_) progress_->deleteLater();
}

void TChartSignalTester::TestFinished(const QString& indicator, const QStringList& boxes) {
    if (progress_) progress_->deleteLater();
    // Takes the record and clears pending_ in one step, so a second completion for the same test
    // finds nothing.
    const std::shared_ptr<Pending> pending = std::exchange(pending_, nullptr);
    if (!pending) return;
    const SignalTestOutcome& o = pending->outcome;
    MessageRequest box;
    box.owner = chart_;
    box.caption = T("SettingsCaption", "测试信号") + QStringLiteral(" - ") + indicator;
    box.icon = MessageIcon::Warning;
    switch (o.status) {
        case SignalTestOutcome::Ok:
            break;
        case SignalTestOutcome::BadBars:
            box.text = T("ErrBars", "图表的K线不能测试: %1").arg(o.detail);
            break;
        case SignalTestOutcome::CompileFailed:
            box.text = T("ErrCompile", "公式编译失败: %1").arg(o.detail);
            break;
        case SignalTestOutcome::Stopped:
            box.text = T("ErrStopped", "公式运行停在: %1").arg(o.detail);
            break;
        case SignalTestOutcome::NoSignals:
            box.text = T("ErrNoSignals",
                         "该指标没有交易信号 (ENTERLONG, EXITLONG, ENTERSHORT, EXITSHORT)");
            break;
        case SignalTestOutcome::LooksAhead:
            // aheadKind is clamped to 0..3 before it indexes kSignalNames; the signal name is
            // shown upper-cased, together with the time of the bar that changed it.
            box.text =
                T("ErrAhead", "该指标使用了未来数据: %1 信号在 %2 随后来的K线而改变, 不能测试")
                    .arg(QString::fromLatin1(
                             kSignalNames[std::size_t(std::clamp(o.aheadKind, 0, 3))])
                             .toUpper(),
                         BarTimeText(pending->bars, o.aheadBar));
            break;
    }
    // Any lines the job handed back are appended after the error text, on a new line when there is
    // already error text.
    if (!boxes.isEmpty())
        box.text += (box.text.isEmpty() ? QString() : QStringLiteral("\n")) + boxes.join(u'\n');
    if (o.status != SignalTestOutcome::Ok) {
        ShowMessage(box);
        return;
    }
    // The symbol and period captured at start go with the markers, so the overlay hides them if
    // the chart has switched since the test began.
    markers_.Set(pending->bars, o.result, pending->symbol, pending->period);
    markers_.SetIndicator(indicator);
    chart_->update();

    ReportInfo info;
    info.title = pending->title;
    info.barsName = ProductName();
    info.settings = pending->settings;
    info.barCount = pending->bars.BarCount();
    info.priceDigits = chart_->Digits();
    // The report window is created once and reused for later tests; QPointer clears report_ if the
    // chart destroys it.
    if (!report_) {
        report_ = new TSignalReportWindow(chart_, [this](const QString& key, const QString& def) {
            return chart_->Texts(QStringLiteral("frmSignalReport"), key, def);
        });
        connect(report_, &TSignalReportWindow::TradeActivated, this,
                &TChartSignalTester::ShowTrade);
    }
    report_->setWindowTitle(T("ReportCaption", "信号测试报告") + QStringLiteral(" - ") + indicator +
                            u' ' + info.barsName);
    report_->SetReport(info, pending->bars, o.result);
    report_->show();
    report_->raise();
    // On success, the lines from the job are shown in a box after the report is up.
    if (!boxes.isEmpty()) ShowMessage(box);
}

void TChartSignalTester::RemoveMarkers() {
    markers_.Clear();
    // Pane -1 hides the test and sweep items as well; the next opening of the menu shows them
    // again for its own pane.
    UpdateMenu(-1);
    chart_->update();
}

bool TChartSignalTester::ShowTrade(int trade) {
    const auto& marks = markers_.Marks();
    if (trade < 0 || trade >= static_cast<int>(marks.size())) return false;
    // With another symbol or period on the chart, the trade's times would map to unrelated bars.
    if (markers_.Symbol() != chart_->DrawingSymbol() ||
        markers_.Period() != int(chart_->PeriodIndex()))
        return false;
    TGS& price = chart_->PriceEngine();
    const auto& m = marks[std::size_t(trade)];
    int entry = TSignalMarkers::BarOfTime(price, m.entryTime);
    int exit = TSignalMarkers::BarOfTime(price, m.exitTime);
    if (entry < 0 && exit < 0) return false;  // rolled off the chart
    // When one end of the trade has rolled off, the end still on the chart is used for both ends.
    if (entry < 0) entry = exit;
    if (exit < 0) exit = entry;
    const int visible = std::max(1, chart_->VisibleCount());
    const int span = exit - entry + 1;
    // Centred when the trade fits, otherwise from a few bars before its entry.
    const int left = span < visible ? entry - (visible - span) / 2 : entry - 3;
    chart_->SetLeftBar(std::max(0, left));
    return true;
}

// ---- Sweeps ----

TSweepDialog* TChartSignalTester::OpenSweep(const QString& indicator) {
    const TIndicator* ind = FindSignalIndicator(indicator);
    if (!ind) return nullptr;
    // Only one sweep window exists. An idle one is replaced, so the new window gets fresh bars and
    // settings; a running one is raised and returned unchanged.
    if (sweepWindow_) {
        if (!sweepWindow_->Running()) {
            // The window is deleted through the QPointer's raw pointer, which then clears
            // sweepWindow_.
            delete sweepWindow_.data();
        } else {
            sweepWindow_->raise();
            return sweepWindow_;
        }
    }
    auto* w = new TSweepDialog(
        chart_,
        [this](const QString& key, const QString& def) {
            return chart_->Texts(QStringLiteral("frmSweep"), key, def);
        },
        *ind, ChartBarTable(chart_->PriceEngine()), LoadSettings(), chart_->Digits());
    connect(w, &TSweepDialog::Apply, this,
            [this, indicator](const QStringList& names, const QList<int>& values) {
                ApplyParameters(indicator, names, values);
            });
    sweepWindow_ = w;
    w->show();
    return w;
}

bool TChartSignalTester::ApplyParameters(const QString& indicator, const QStringList& names,
                                         const QList<int>& values) {
    TIndicators* library = chart_->Library();
    TIndicator* ind = library ? library->Find(indicator) : nullptr;
    // Returns false when the library or indicator is missing, or when the two lists differ in
    // length.
    if (!ind || names.size() != values.size()) return false;
    // Every value is checked before any is written, so one rejected value leaves all parameters as
    // they were.
    for (qsizetype i = 0; i < names.size(); ++i) {
        TIndPara* p = ind->FindParameter(names[i]);
        if (!p || !p->Accepts(QString::number(values[i]))) return false;
    }
    for (qsizetype i = 0; i < names.size(); ++i)
        ind->FindParameter(names[i])->Value = QString::number(values[i]);
    // Marks of the values before would now tell of trades the indicator no longer makes.
    if (markers_.Indicator().compare(indicator, Qt::CaseInsensitive) == 0) RemoveMarkers();
    // The rebuild reruns the chart's formulas with the new values.
    chart_->RebuildIndicators();
    return true;
}

}  // namespace corvane
