/*
 * Runs the tab widget that holds one chart window per tab, and the state that all those charts
 * share. The constructor loads the indicator library, the drawing store and the trade-line switch
 * from the folder. NewSheet then builds each chart, hands it that shared state and the connection
 * settings, and relays its events as the manager's own signals with the chart attached. OpenChart
 * reuses a matching tab or the one empty tab before it adds a new one. Every change of the tab in
 * front, or of that tab's period, ends in ActiveChanged, which reports the front chart's name and
 * period.
 */
#include "chart/KvChartXMng.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTabBar>
#include <QVBoxLayout>

#include "chart/ChartSignalTester.h"
#include "core/IniFile.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "formula/IndicatorsCfg.h"

// Q_INIT_RESOURCE may not be used inside a namespace, so the chart resources are registered from
// this free function. The constructor calls it before LoadIndicators falls back to
// ":/chart/Chart.ind".
static void InitChartResources() {
    Q_INIT_RESOURCE(chart);
}

namespace corvane {

namespace {

// Upper bound for chartind.dat: a larger file is logged and ignored as a whole rather than read.
constexpr qint64 kMaxTemplateBytes = 64 * 1024;
// Longest template name accepted, counted in QString units; a longer line is skipped.
constexpr int kMaxIndicatorName = 64;
const QString kLibraryFile = QStringLiteral("Chart.ind");
const QString kTemplateFile = QStringLiteral("chartind.dat");
const QString kDrawingsFile = QStringLiteral("drawings.json");

}  // namespace

// ---- Tab ----

TKvChartTabSheet::TKvChartTabSheet(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("KvChartTabSheet"));
    chart_ = new TfrmStockChart(this);
    auto* layout = new QVBoxLayout(this);
    // No margins, so the chart fills the whole tab page.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);
}

// A page added to a QTabWidget sits in the tab widget's internal stack, so the tab widget is the
// grandparent. Outside a tab widget the page may always close; inside one it may close only while
// another tab remains.
bool TKvChartTabSheet::CloseQuery() const {
    const auto* tabs =
        parentWidget() ? qobject_cast<QTabWidget*>(parentWidget()->parentWidget()) : nullptr;
    return !tabs || tabs->count() > 1;
}

// ---- Manager ----

TKvChartXMng::TKvChartXMng(QWidget* parent, const QString& folder)
    : QTabWidget(parent),
      folder_(folder.isEmpty() ? UserFolder(TUserFileKind::Settings) : folder),
      ownFolder_(!folder.isEmpty()) {
    InitChartResources();
    setObjectName(QStringLiteral("KvChartXMng"));
    setTabPosition(QTabWidget::South);
    setDocumentMode(false);
    setStyleSheet(QStringLiteral(
        "QTabWidget#KvChartXMng::pane { border: 1px solid #800000; background: #C0C0C0; }"
        "QTabWidget#KvChartXMng > QTabBar { background: #C0C0C0; }"
        "QTabWidget#KvChartXMng > QTabBar::tab { background: #C0C0C0; color: #000000;"
        " border: 1px solid #800000;"
        " padding: 2px 8px; margin-right: 1px; }"
        "QTabWidget#KvChartXMng > QTabBar::tab:selected { background: #C0C0C0; font-weight: bold;"
        " border-top: none; }"));
    // Close buttons go through CloseTab, which refuses the last tab; switching tabs reports the
    // new front chart.
    connect(this, &QTabWidget::tabCloseRequested, this, [this](int index) { CloseTab(index); });
    connect(this, &QTabWidget::currentChanged, this, [this] { ActiveChanged(); });
    LoadIndicators();
    // With a folder of its own, drawings.json lives there; otherwise it is the user's data file,
    // not the settings folder.
    drawings_.SetFile(ownFolder_ ? folder_ + u'/' + kDrawingsFile
                                 : UserFilePath(TUserFileKind::Data, kDrawingsFile));
    drawings_.Load();
    // tradelines.ini is always read from folder_; without the file or the key, the lines are
    // shown.
    showTradeLines_ = TIniFile(folder_ + QStringLiteral("/tradelines.ini"))
                          .ReadBool(QStringLiteral("TradeLines"), QStringLiteral("Show"), true);
}

void TKvChartXMng::SetShowTradeLines(bool on) {
    // The ini is written only when the value changes. A failed write is logged, and the new value
    // still holds in memory.
    if (on != showTradeLines_) {
        showTradeLines_ = on;
        TIniFile ini(folder_ + QStringLiteral("/tradelines.ini"));
        ini.WriteBool(QStringLiteral("TradeLines"), QStringLiteral("Show"), on);
        if (!ini.UpdateFile()) WriteLog(QStringLiteral("tradelines.ini: not written"));
    }
    // Every sheet is set even when nothing changed. This slot receives each chart's ShownChanged,
    // so one chart's toggle is spread to all the others.
    for (int i = 0; i < count(); ++i)
        if (TKvChartTabSheet* sheet = Sheet(i)) sheet->Chart()->TradeLines->SetShown(on);
}

TKvChartXMng::~TKvChartXMng() = default;

// The user's "Chart.ind"; a file that is missing or cannot be read (damaged, too large) leaves
// the copy shipped inside the program in use. The user's own file that cannot be read is moved
// aside (and the user told) so that saving the library never writes over it; a copy of the
// dealing company's or the program's is only read.
void TKvChartXMng::LoadIndicators() {
    // Reset first, so that only a failed move during this load marks the file as kept.
    keepLibraryFile_ = false;
    // Without a folder of its own the user's copy is read, else the shipped one; saving
    // always goes to the user's file.
    const QString path = folder_ + u'/' + kLibraryFile;
    const QString source =
        ownFolder_ ? path : ReadableFilePath(TUserFileKind::Settings, kLibraryFile);
    // Loading a file that is not there succeeds with nothing loaded; a chart without a single
    // indicator is not what a missing file should give.
    const bool found = QFileInfo::exists(source);
    // On success the library keeps what was read from source, but FileName points at the user's
    // path. A later save therefore goes to the user's file, never into the shared or shipped copy.
    if (found && library_.LoadFromFile(source)) {
        library_.FileName = path;
        return;
    }
    // Cleared first so that a half-read file leaves nothing behind; if the resource cannot be
    // opened, the library stays empty.
    library_.Clear();
    QFile shipped(QStringLiteral(":/chart/Chart.ind"));
    if (shipped.open(QIODevice::ReadOnly)) library_.FromXml(shipped.readAll());
    library_.FileName = path;
    const QString problem = found ? QStringLiteral("cannot be read (damaged or too large)")
                                  : QStringLiteral("not found");
    WriteLog(QStringLiteral("%1 %2; the shipped indicator library is used").arg(source, problem));
    // Only the user's own file is moved aside; QFileInfo compares the two paths, so a damaged
    // shared copy is only logged. keepLibraryFile_ is set when MoveDamagedFileAside returns an
    // empty string, and ConfigureIndicators then refuses to save over that file.
    if (found && QFileInfo(source) == QFileInfo(path))
        keepLibraryFile_ =
            MoveDamagedFileAside(path, QStringLiteral("not an indicator library")).isEmpty();
}

QStringList TKvChartXMng::TemplateIndicators() const {
    // Same folder rule as the library: the caller's folder when one was given, otherwise whichever
    // copy ReadableFilePath picks.
    const QString path = ownFolder_ ? folder_ + u'/' + kTemplateFile
                                    : ReadableFilePath(TUserFileKind::Settings, kTemplateFile);
    QFile file(path);
    QStringList names;
    if (file.exists()) {
        // The size is checked before reading, so an oversized file is never loaded into memory.
        if (QFileInfo(file).size() > kMaxTemplateBytes) {
            WriteLog(QStringLiteral("%1 is too large and is ignored").arg(path));
        } else if (file.open(QIODevice::ReadOnly)) {
            // Split on '\n' only; a '\r' left by CRLF line ends is removed by trimmed() below.
            const QList<QByteArray> lines = file.readAll().split('\n');
            for (int i = 0; i < lines.size(); ++i) {
                // A fresh decoder for each line, so bad UTF-8 in one line does not make hasError
                // report on the lines after it.
                QStringDecoder decode(QStringDecoder::Utf8);
                const QString name = QString(decode(lines[i])).trimmed();
                // Blank and whitespace-only lines are skipped without a log entry.
                if (name.isEmpty()) continue;
                // The checks run in this order and the first one that fails names the reason. The
                // library lookup comes last, so an over-long unknown name is logged as too long.
                QString reason;
                if (decode.hasError())
                    reason = QStringLiteral("not text");
                else if (name.size() > kMaxIndicatorName)
                    reason = QStringLiteral("too long");
                else if (std::any_of(name.begin(), name.end(),
                                     [](QChar c) { return c.category() == QChar::Other_Control; }))
                    reason = QStringLiteral("control characters");
                else if (!library_.Find(name))
                    reason = QStringLiteral("not in the indicator library");
                if (!reason.isEmpty()) {
                    WriteLog(
                        QStringLiteral("%1 line %2 skipped: %3").arg(path).arg(i + 1).arg(reason));
                    continue;
                }
                // Duplicate names are not removed.
                names << name;
            }
        }
    }
    // The fallback name is added without checking the library.
    if (names.isEmpty()) names << QStringLiteral("MA");
    return names;
}

// The sheet has no parent yet; the caller's addTab places it. Host, Port, Proxy, TimeZone and
// Ticks are read once here, so changing them later reaches only charts created afterwards.
TKvChartTabSheet* TKvChartXMng::NewSheet() {
    auto* sheet = new TKvChartTabSheet;
    TfrmStockChart* chart = sheet->Chart();
    chart->SetConnection(Host, Port, Proxy);
    chart->TimeZone = TimeZone;
    chart->Ticks = Ticks;
    // Each chart's signals are re-emitted with that chart attached, so listeners on the manager
    // can tell which tab raised them.
    connect(chart, &TfrmStockChart::OnTrade, this, [this, chart](const QString& symbol, bool sell) {
        Q_EMIT OnTrade(chart, symbol, sell);
    });
    connect(chart, &TfrmStockChart::OnBarHint, this,
            [this, chart](const QString& symbol, double o, double h, double l, double c,
                          const QDateTime& time) {
                Q_EMIT OnBarHint(chart, symbol, o, h, l, c, time);
            });
    // The sheet and the tab follow the chart's period, whoever changed it; the period bar
    // follows the chart in front.
    connect(chart, &TfrmStockChart::PeriodChanged, this, [this, sheet, chart](int minutes) {
        sheet->Period = minutes;
        const int index = indexOf(sheet);
        if (index < 0) return;  // not placed yet: OpenChart names the tab
        setTabText(index, chart->Caption());
        // Only the tab in front reports its period, so a change in a background chart never moves
        // the period bar.
        if (index == currentIndex()) ActiveChanged();
    });
    chart->Chart->TextLookup = TextLookup;
    chart->Chart->RetranslateMenu();
    // Every chart points at the one library_, so edits made through ConfigureIndicators reach all
    // charts.
    chart->Chart->AttachIndicators(&library_);
    TGP* gp = chart->Chart;
    // gp is the context object, so this connection ends when that chart is destroyed.
    connect(this, &TKvChartXMng::OnLibraryChanged, gp, [gp] {
        gp->RefreshIndicatorMenus();
        gp->RebuildIndicators();
    });
    // One drawing store is shared by all charts, so drawings follow the product across tabs.
    chart->Chart->SetDrawingStore(&drawings_);
    chart->SignalTests->SettingsFile = folder_ + QStringLiteral("/signaltest.ini");
    TTradeLines* lines = chart->TradeLines;
    lines->Retranslate();
    // A new chart starts with the manager's current setting. Its own toggle comes back through
    // ShownChanged to SetShowTradeLines.
    lines->SetShown(showTradeLines_);
    connect(lines, &TTradeLines::ShownChanged, this, &TKvChartXMng::SetShowTradeLines);
    connect(lines, &TTradeLines::LineMoved, this,
            [this, chart](const TChartLine& line, double price) {
                Q_EMIT OnLineMoved(chart, line, price);
            });
    connect(lines, &TTradeLines::LineDoubleClicked, this,
            [this, chart](const TChartLine& line) { Q_EMIT OnLineDoubleClicked(chart, line); });
    connect(lines, &TTradeLines::AlertRequested, this,
            [this, chart](double price) { Q_EMIT OnAlertRequested(chart, price); });
    // Raised before the sheet is added to any tab.
    Q_EMIT OnChartCreated(chart);
    return sheet;
}

void TKvChartXMng::CreateFirstTab() {
    // Adds nothing once more than four tabs are open.
    if (count() > 4) return;
    TKvChartTabSheet* sheet = NewSheet();
    sheet->Period = 30;
    // Empty caption, because an empty tab has no product yet; OpenChart fills this tab while it is
    // the only one.
    const int index = addTab(sheet, QString());
    setCurrentIndex(index);
    UpdateCloseButtons();
}

void TKvChartXMng::RenameProducts(const std::function<QString(const QString&)>& nameOf) {
    for (int i = 0; i < count(); ++i) {
        TKvChartTabSheet* sheet = Sheet(i);
        // Empty tabs have no product to rename.
        if (!sheet || sheet->Symbol.isEmpty()) continue;
        sheet->Chart()->SetDisplayName(nameOf(sheet->Symbol));
        setTabText(i, sheet->Chart()->Caption());
    }
}

TKvChartTabSheet* TKvChartXMng::Sheet(int index) const {
    // Null when the index is out of range (widget returns null) or when the page is not a sheet.
    return qobject_cast<TKvChartTabSheet*>(widget(index));
}

TfrmStockChart* TKvChartXMng::ActiveChart() const {
    TKvChartTabSheet* sheet = Sheet(currentIndex());
    return sheet ? sheet->Chart() : nullptr;
}

TfrmStockChart* TKvChartXMng::OpenChart(const QString& name, const QString& symbol, int period,
                                        int digits, const QString& dataSymbol) {
    // A chart that is open already is shown, also when no further tab may be opened.
    for (int i = 0; i < count(); ++i) {
        TKvChartTabSheet* sheet = Sheet(i);
        // The same product means the same symbol ignoring case, e.g. "eurusd" and "EURUSD",
        // together with an equal period.
        if (sheet && sheet->Period == period &&
            sheet->Symbol.compare(symbol, Qt::CaseInsensitive) == 0) {
            setCurrentIndex(i);
            UpdateCloseButtons();
            return sheet->Chart();
        }
    }
    // The limit is checked only after the search, so an already open chart can always be shown.
    if (count() >= kMaxTabs) return nullptr;
    TKvChartTabSheet* sheet = nullptr;
    // A single empty tab, as CreateFirstTab leaves it, is filled instead of adding a second tab.
    if (count() == 1 && Sheet(0) && Sheet(0)->Symbol.isEmpty()) {
        sheet = Sheet(0);
    } else {
        sheet = NewSheet();
        addTab(sheet, QString());
    }
    sheet->Symbol = symbol;
    sheet->Period = period;
    TfrmStockChart* chart = sheet->Chart();
    // A provisional caption built from the name and the period label, so the tab is not blank
    // while LoadChart runs; the chart's own caption replaces it below.
    setTabText(indexOf(sheet), name + u',' + TfrmStockChart::PeriodLabel(period));
    chart->LoadChart(name, symbol, period, digits, dataSymbol);
    // The template indicators go only to a newly filled tab; a chart found already open above gets
    // none.
    for (const QString& indicator : TemplateIndicators()) chart->AddIndicator(indicator, false);
    const int index = indexOf(sheet);
    setTabText(index, chart->Caption());
    // setCurrentIndex raises currentChanged, which calls ActiveChanged. When the tab is already
    // current no signal comes, so ActiveChanged is called directly to report the new product and
    // period.
    if (currentIndex() == index)
        ActiveChanged();
    else
        setCurrentIndex(index);
    UpdateCloseButtons();
    return chart;
}

void TKvChartXMng::SetActivePeriod(int minutes) {
    TKvChartTabSheet* sheet = Sheet(currentIndex());
    if (!sheet || sheet->Symbol.isEmpty()) return;  // an empty tab has nothing to load
    // The chart's PeriodChanged names the tab and tells the period bar.
    sheet->Chart()->SetPeriod(minutes);
}

void TKvChartXMng::UpdateTick(const TTickRecord& tick) {
    // Each tab's chart receives every tick, whatever product that tab shows.
    for (int i = 0; i < count(); ++i)
        if (TKvChartTabSheet* sheet = Sheet(i)) sheet->Chart()->Container().UpdateTick(tick);
}

bool TKvChartXMng::ConfigureIndicators() {
    TfrmIndicatorsCfg dialog(this, TextLookup);
    // A cancelled dialog saves nothing and raises no signal.
    if (!dialog.Execute(library_, DebugMode)) return false;
    // While the kept unreadable file still exists at FileName, nothing is saved over it. Once that
    // file is gone, the library is saved as usual.
    if (keepLibraryFile_ && QFileInfo::exists(library_.FileName))
        WriteLog(
            QStringLiteral("%1 not written: the unreadable file is kept").arg(library_.FileName));
    else if (!library_.SaveToFile())
        WriteLog(QStringLiteral("%1 could not be written").arg(library_.FileName));
    // Raised even when saving failed, so the charts follow the edited library held in memory.
    Q_EMIT OnLibraryChanged();
    return true;
}

bool TKvChartXMng::CloseTab(int index) {
    TKvChartTabSheet* sheet = Sheet(index);
    // Refuses an index without a sheet, and refuses the last remaining tab.
    if (!sheet || count() <= 1) return false;
    removeTab(index);
    // deleteLater defers destruction to the event loop, because CloseTab can run inside the tab
    // bar's own tabCloseRequested handling.
    sheet->deleteLater();
    UpdateCloseButtons();
    return true;
}

void TKvChartXMng::UpdateCloseButtons() {
    // Close buttons appear only with two or more tabs, which matches CloseTab's refusal of the
    // last one.
    setTabsClosable(count() > 1);
}

void TKvChartXMng::ActiveChanged() {
    UpdateCloseButtons();
    TfrmStockChart* chart = ActiveChart();
    // With no chart in front, for example with no tabs, nothing is raised.
    if (chart) Q_EMIT OnActiveChartChanged(chart, chart->DisplayName(), chart->Period());
}

}  // namespace corvane
