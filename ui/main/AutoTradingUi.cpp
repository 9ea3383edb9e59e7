/*
 * Connects the automatic trading engine to the main window through a master switch on the toolbar,
 * a journal tab among the lower tabs, an entry in each chart's popup menu and a mark in the tab
 * title of each trading chart. Charts are keyed by "symbol,period", and the first tick of each new
 * bar of a trading chart hands the engine the completed bars. The settings dialog starts or stops
 * one chart and sets the limits shared by all charts. When ConfirmLive and DialogRunner are set,
 * they replace the confirmation box and the modal run of the dialog.
 */
#include "ui/main/AutoTradingUi.h"

#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>

#include "auto/AutoTrader.h"
#include "chart/ChartSignalTester.h"
#include "chart/KvChartXMng.h"
#include "chart/SignalTestRun.h"
#include "formula/GS.h"
#include "model/Customer.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"

namespace corvane {

namespace {

// The language-file section of every text here, including the engine's texts through TextLookup.
const QString kSection = QStringLiteral("AutoTrading");

}  // namespace

TAutoTradingUi::TAutoTradingUi(TAppDM& dm, TKvChartXMng& charts, QTabWidget& lowerTabs,
                               QToolBar& toolBar, QWidget* window)
    : QObject(window), dm_(dm), charts_(charts), window_(window) {
    setObjectName(QStringLiteral("AutoTradingUi"));
    engine_ = new TAutoTrader(dm_, this);
    TSYSResources* texts = &dm_.SYSResources();
    // The engine looks up its texts in the same section, so they are translated like this
    // window's.
    engine_->TextLookup = [texts](const QString& key, const QString& def) {
        return texts->GetRes(kSection, key, def);
    };
    engine_->SetAccount(dm_.Customer().CustId);

    // The master switch: off at every start.
    master_ = new QAction(T("actMaster", "自动交易"), window);
    master_->setToolTip(T("MasterTip", "自动交易总开关 (Ctrl+Shift+A)"));
    master_->setObjectName(QStringLiteral("actAutoTradingMaster"));
    master_->setCheckable(true);
    master_->setChecked(false);
    // An application-wide shortcut, so the keys work from any window of the program.
    master_->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_A));
    master_->setShortcutContext(Qt::ApplicationShortcut);
    toolBar.addSeparator();
    toolBar.addAction(master_);
    window->addAction(master_);
    connect(master_, &QAction::toggled, this, &TAutoTradingUi::MasterToggled);

    // The journal tab.
    grid_ = new QTableWidget(0, 7);
    grid_->setObjectName(QStringLiteral("grdAutoTrading"));
    grid_->setHorizontalHeaderLabels(
        {T("colTime", "时间"), T("colChart", "图表"), T("colBar", "K线"), T("colSignal", "信号"),
         T("colAction", "操作"), T("colOrder", "订单号"), T("colOutcome", "结果")});
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->verticalHeader()->hide();
    grid_->horizontalHeader()->setStretchLastSection(true);
    lowerTabs.addTab(grid_, T("Caption", "自动交易"));
    connect(engine_, &TAutoTrader::JournalAdded, this, &TAutoTradingUi::AddJournalLine);
    connect(engine_, &TAutoTrader::StateChanged, this, &TAutoTradingUi::UpdateTitles);

    // Charts that are already open are hooked up here, and later ones through OnChartCreated.
    for (int i = 0; i < charts_.count(); ++i)
        if (TKvChartTabSheet* sheet = charts_.Sheet(i)) AddChart(sheet->Chart());
    connect(&charts_, &TKvChartXMng::OnChartCreated, this, &TAutoTradingUi::AddChart);
    connect(&charts_, &TKvChartXMng::OnActiveChartChanged, this, &TAutoTradingUi::UpdateTitles);
}

QString TAutoTradingUi::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(kSection, QLatin1String(key), QString::fromUtf8(def));
}

QString TAutoTradingUi::ChartKey(const TfrmStockChart& chart) {
    // For example, symbol "ABC" with period 15 gives "ABC,15"; two charts of the same product and
    // period share one key and so one trading state.
    return QStringLiteral("%1,%2").arg(chart.Symbol()).arg(chart.Period());
}

void TAutoTradingUi::AddChart(TfrmStockChart* chart) {
    if (!chart) return;
    QMenu* menu = chart->Chart->PopupMenu();
    auto* action = new QAction(T("mnuAutoTrading", "自动交易…"), menu);
    action->setObjectName(QStringLiteral("mnuAutoTrading"));
    // Hidden until the menu is about to show and the test below allows it.
    action->setVisible(false);
    // Placed before the chart's signal-test entry when there is one, otherwise at the end.
    if (chart->SignalTests && chart->SignalTests->TestAction())
        menu->insertAction(chart->SignalTests->TestAction(), action);
    else
        menu->addAction(action);
    // Offered over a pane whose indicator assigns trading signals, and while it trades.
    connect(menu, &QMenu::aboutToShow, action, [this, chart, action] {
        const bool signals =
            chart->SignalTests &&
            !chart->SignalTests->SignalIndicators(chart->Chart->MenuPane()).isEmpty();
        // Never shown on a time-sharing chart; a trading chart keeps the entry so it can still be
        // stopped when the pane under the menu has no signal indicator.
        action->setVisible(!chart->Chart->TimeSharing() &&
                           (signals || engine_->Trading(ChartKey(*chart))));
    });
    connect(action, &QAction::triggered, this, [this, chart] { OpenSettings(chart); });
    // With this as the context, the connection ends when this object is destroyed.
    connect(&chart->Container(), &TChartDataContainer::OnBarUpdate, this,
            [this, chart](TChartDataContainer*, const TTickRecord&, bool isNew, const TChartData&) {
                BarUpdate(chart, isNew);
            });
}

// The first tick of a new bar: the bars before it are complete. The chart has taken the tick
// already (it connected first), so its newest bar is the one just begun.
void TAutoTradingUi::BarUpdate(TfrmStockChart* chart, bool isNew) {
    // Goes on only on the first tick of a bar, on a loaded chart, and only while that chart
    // trades.
    if (!isNew || !chart->Loaded()) return;
    const QString key = ChartKey(*chart);
    if (!engine_->Trading(key)) return;
    BarTable bars = ChartBarTable(chart->Chart->PriceEngine());
    // With fewer than two bars, no bar would be left once the new one is dropped.
    if (bars.BarCount() < 2) return;
    // Drops the bar that has just begun from every column: from 50 bars the engine sees the 49
    // complete ones.
    for (auto& column : bars.columns) column.pop_back();
    engine_->BarsCompleted(key, bars);
}

void TAutoTradingUi::MasterToggled(bool on) {
    // A confirmation is needed only when switching on, only for a customer of itype 1, and only
    // until it has been given once.
    if (on && dm_.Customer().itype == 1 && !engine_->LiveConfirmed()) {
        const QString account = dm_.Customer().CustId;
        const bool yes = ConfirmLive
                             ? ConfirmLive(account)
                             : QMessageBox::question(
                                   window_, T("Caption", "自动交易"),
                                   T("ConfirmLive", "账户 %1 是真实账户。允许自动交易用它下单吗？")
                                       .arg(account)) == QMessageBox::Yes;
        if (!yes) {
            // The blocker stops the unchecking from calling this slot again, so SetMaster is not
            // called at all.
            const QSignalBlocker block(master_);
            master_->setChecked(false);
            return;
        }
        // Stored in the engine, so the question is asked only once.
        engine_->SetLiveConfirmed();
    }
    engine_->SetMaster(on);
}

void TAutoTradingUi::OpenSettings(TfrmStockChart* chart) {
    if (!chart || !chart->SignalTests) return;
    const QString key = ChartKey(*chart);
    QStringList indicators = chart->SignalTests->SignalIndicators(chart->Chart->MenuPane());
    // When the pane under the menu has no signal indicator, the indicators of all panes are
    // offered.
    if (indicators.isEmpty())
        for (int pane = 0; pane < chart->Chart->TechWindows(); ++pane)
            indicators << chart->SignalTests->SignalIndicators(pane);
    // Null when the chart does not trade; the stop button depends on it.
    const TAutoSettings* now = engine_->Settings(key);
    // A chart that does not trade shows what it last traded with (also from before a
    // restart: nothing starts by itself).
    const TAutoSettings* last = now ? now : engine_->LastSettings(key);

    QDialog dialog(window_);
    dialog.setObjectName(QStringLiteral("dlgAutoTrading"));
    dialog.setWindowTitle(T("DialogTitle", "自动交易") + QStringLiteral(" - ") + key);
    auto* form = new QFormLayout(&dialog);
    auto* indicator = new QComboBox(&dialog);
    indicator->setObjectName(QStringLiteral("cmbIndicator"));
    indicator->addItems(indicators);
    // The last indicator is preselected only if it is still among those offered.
    if (last && indicators.contains(last->indicator)) indicator->setCurrentText(last->indicator);
    auto spin = [&](const char* name, double value, double max, int decimals) {
        auto* s = new QDoubleSpinBox(&dialog);
        s->setObjectName(QLatin1String(name));
        s->setDecimals(decimals);
        // Every field has a range from 0 to max.
        s->setRange(0, max);
        s->setValue(value);
        return s;
    };
    const TAutoLimits& l = engine_->Limits;
    // Lots default to 0.1 when there are no earlier settings; the other fields show the engine's
    // present limits.
    auto* lots = spin("edtLots", last ? last->lots : 0.1, 1000, 2);
    auto* maxLots = spin("edtMaxLots", l.maxLots, 1000, 2);
    auto* maxPositions = spin("edtMaxPositions", l.maxPositions, 1000, 0);
    auto* perHour = spin("edtOrdersPerHour", l.maxOrdersPerHour, 100000, 0);
    auto* loss = spin("edtDailyLoss", l.maxDailyLoss, 1e12, 2);
    form->addRow(T("lblIndicator", "指标"), indicator);
    form->addRow(T("lblLots", "每笔手数"), lots);
    form->addRow(T("lblMaxLots", "每笔最多手数"), maxLots);
    form->addRow(T("lblMaxPositions", "最多持仓数"), maxPositions);
    form->addRow(T("lblOrdersPerHour", "每小时最多订单数"), perHour);
    form->addRow(T("lblDailyLoss", "当日最大亏损"), loss);
    auto* note =
        new QLabel(T("RunsWhileOpen",
                     "自动交易只在本程序运行时进行；程序重新启动后不会自行开始，需要再次开始。"),
                   &dialog);
    note->setObjectName(QStringLiteral("lblRunsWhileOpen"));
    note->setWordWrap(true);
    form->addRow(note);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setText(T("btnStart", "开始"));
    QPushButton* stop = nullptr;
    if (now) {
        // Only a trading chart gets Stop; done(2) gives a result that neither accept (1) nor
        // reject (0) can give.
        stop = buttons->addButton(T("btnStop", "停止"), QDialogButtonBox::DestructiveRole);
        stop->setObjectName(QStringLiteral("btnStop"));
        connect(stop, &QPushButton::clicked, &dialog, [&dialog] { dialog.done(2); });
    }
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    form->addRow(buttons);
    bool ok = false;
    // DialogRunner replaces exec, and either way the result is read back from the dialog.
    if (DialogRunner)
        ok = DialogRunner(dialog);
    else
        ok = dialog.exec() == QDialog::Accepted;
    // Checked before ok, because a stopped dialog is not accepted either.
    if (dialog.result() == 2) {
        engine_->Stop(key);
        return;
    }
    if (!ok) return;
    // The limits apply to every chart and are set even if the start below fails; the two counts
    // are whole numbers because those fields have no decimals.
    engine_->SetLimits(TAutoLimits{maxLots->value(), static_cast<int>(maxPositions->value()),
                                   static_cast<int>(perHour->value()), loss->value()});
    TIndicators* library = chart->Chart->Library();
    // The indicator is found by name in the chart's library; with no library or no match, ind
    // stays null.
    const TIndicator* ind = library ? library->Find(indicator->currentText()) : nullptr;
    QString why;
    if (!ind ||
        !engine_->Start(
            key, TAutoSettings{chart->Symbol(), ind->SName, ind->ProgramText(), lots->value()},
            why)) {
        // The engine's reason is shown when it gives one; a missing indicator, or a failure with
        // no reason, gets the built-in message.
        if (why.isEmpty()) why = T("NoIndicator", "没有带交易信号的指标");
        QMessageBox::warning(window_, T("Caption", "自动交易"), why);
    }
}

void TAutoTradingUi::AddJournalLine(const TAutoJournalLine& line) {
    const int row = grid_->rowCount();
    // Lines are appended in the order they arrive, and the view scrolls to the newest.
    grid_->insertRow(row);
    const QStringList cells = {line.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")),
                               line.chart,
                               line.bar,
                               line.signal,
                               line.action,
                               line.order,
                               line.outcome};
    for (int c = 0; c < cells.size(); ++c) grid_->setItem(row, c, new QTableWidgetItem(cells[c]));
    grid_->scrollToBottom();
}

// A chart that trades says so in its tab.
void TAutoTradingUi::UpdateTitles() {
    const QString mark = T("TitleMark", "[自动交易]");
    for (int i = 0; i < charts_.count(); ++i) {
        TKvChartTabSheet* sheet = charts_.Sheet(i);
        if (!sheet || !sheet->Chart()) continue;
        QString text = charts_.tabText(i);
        // The mark is removed before it may be added again, so repeated calls never stack it: with
        // the default mark, "ABC,15 [自动交易]" loses its last 7 characters, the 6 of the mark and the
        // space.
        if (text.endsWith(u' ' + mark)) text.chop(mark.size() + 1);
        if (engine_->Trading(ChartKey(*sheet->Chart()))) text += u' ' + mark;
        charts_.setTabText(i, text);
    }
    // The switch follows the engine without calling MasterToggled, so no confirmation is asked.
    const QSignalBlocker block(master_);
    master_->setChecked(engine_->Master());
}

}  // namespace corvane
