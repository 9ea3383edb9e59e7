/*
 * Takes the main window's state (open charts, quote view, lower tab, geometry, splitter sizes and
 * grid column widths) into a TWorkspaceFile, with counts and sizes clamped to the file's limits,
 * and writes it to the account's file. Load reads that file into saved_ and sets loaded_; every
 * apply step returns at once while loaded_ is false. The steps run apart: ApplyLayout at
 * construction, ApplySplitters once the window has its size, ShowWindow, then RestoreCharts.
 * keepFile_ links Load to Save: when a refused file is still at its path, Save writes nothing over
 * it.
 */
#include "ui/main/Workspace.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSet>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>

#include "chart/KvChartXMng.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "formula/Indicators.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "session/AppDM.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvColGrid.h"
#include "ui/main/KvRatePanel.h"

namespace corvane {

namespace {

// The grids of the window by their object names (the first of a name counts).
QMap<QString, TKvColGrid*> GridsOf(const QWidget& window) {
    // Grids with an empty name are left out, since the name is the only key that links a grid at
    // capture to the same grid at restore.
    QMap<QString, TKvColGrid*> grids;
    for (TKvColGrid* grid : window.findChildren<TKvColGrid*>())
        if (!grid->objectName().isEmpty() && !grids.contains(grid->objectName()))
            grids.insert(grid->objectName(), grid);
    return grids;
}

// Sizes for a splitter of that many parts; empty when the saved ones do not fit it.
QList<int> UsableSizes(const QList<int>& saved, int parts) {
    // A saved list that does not match the splitter gives an empty result, and the caller then
    // keeps the splitter's own sizes: {300, 0} for two parts is refused for its zero.
    if (saved.size() != parts) return {};
    for (int size : saved)
        if (size <= 0) return {};
    return saved;
}

}  // namespace

TWorkspace::TWorkspace(TfrmExplorer& window, TAppDM& dm) : window_(window), dm_(dm) {}

QString TWorkspace::FilePath() const {
    return UserFilePath(TUserFileKind::Data, TWorkspaceFile::FileName(dm_.Customer().CustId));
}

bool TWorkspace::Load() {
    // Both flags are reset first, so a missing or refused file leaves no earlier saved_ to be
    // applied.
    loaded_ = false;
    keepFile_ = false;
    const QString path = FilePath();
    // A missing file is normal for a first login and is not logged.
    if (!QFileInfo::exists(path)) return false;
    QString reason;
    TWorkspaceFile read;
    if (!read.Load(path, dm_.Customer().CustId, reason)) {
        WriteLog(QStringLiteral("Workspace %1 ignored: %2").arg(path, reason));
        // Set only when the refused file is still at its path after the read.
        keepFile_ = QFileInfo::exists(path);
        return false;
    }
    saved_ = read;
    loaded_ = true;
    return true;
}

TWorkspaceFile TWorkspace::Capture() const {
    TWorkspaceFile state;
    state.Account = dm_.Customer().CustId;
    const TfrmExplorer& w = window_;
    // With no chart manager no charts are captured, and ActiveChart keeps its default.
    if (TKvChartXMng* charts = w.chartMng_) {
        for (int i = 0; i < charts->count(); ++i) {
            const TKvChartTabSheet* sheet = charts->Sheet(i);
            // Skipped sheets come before the limit check, so they do not use up any of the
            // kMaxCharts places.
            if (!sheet || !TWorkspaceFile::UsableName(sheet->Symbol) || !sheet->Chart()) continue;
            if (state.Charts.size() >= TWorkspaceFile::kMaxCharts) break;
            const TGP& gp = *sheet->Chart()->Chart;
            TWorkspaceChart chart;
            chart.Symbol = sheet->Symbol;
            chart.Period = sheet->Period;
            // Any style other than ksAmericia is stored as false and comes back as ksBar.
            chart.Bars = gp.BarStyle() == ksAmericia;
            chart.Scale = std::clamp(gp.Scale(), 0, TWorkspaceFile::kMaxScale);
            for (const QString& name : gp.IndicatorList())
                if (TWorkspaceFile::UsableName(name) &&
                    chart.Indicators.size() < TWorkspaceFile::kMaxIndicators)
                    chart.Indicators << name;
            // ActiveChart is the position in the saved list, not the tab index. If tab 0 is
            // skipped, tab 1 is saved at 0 and the current tab 2 is saved at 1, giving 1. When the
            // current tab is skipped, it keeps its default.
            if (i == charts->currentIndex()) state.ActiveChart = int(state.Charts.size());
            state.Charts << chart;
        }
    }
    state.QuoteTiles = w.stQuote->currentWidget() == w.ratePanel_;
    if (const QWidget* page = w.pcBottom->currentWidget();
        page && TWorkspaceFile::UsableName(page->objectName()))
        state.LowerTab = page->objectName();
    state.Maximized = w.isMaximized() || w.isFullScreen();
    // The place a maximized window goes back to when it is restored.
    const QRect normal =
        state.Maximized && w.normalGeometry().isValid() ? w.normalGeometry() : w.geometry();
    if (normal.isValid()) state.Geometry = normal;
    auto clampSizes = [](const QList<int>& sizes) {
        QList<int> out;
        for (int s : sizes) out << std::clamp(s, 0, TWorkspaceFile::kMaxWidth);
        return out;
    };
    state.UpperSplitter = clampSizes(w.spUpper->sizes());
    state.LowerSplitter = clampSizes(w.spLower->sizes());
    const QMap<QString, TKvColGrid*> grids = GridsOf(w);
    for (auto it = grids.cbegin(); it != grids.cend(); ++it) {
        // The map runs in name order, so past kMaxGrids the grids whose names sort later are the
        // ones dropped.
        if (state.ColumnWidths.size() >= TWorkspaceFile::kMaxGrids) break;
        if (!TWorkspaceFile::UsableName(it.key())) continue;
        QList<int> widths;
        const int columns = std::min(it.value()->DataColCount(), TWorkspaceFile::kMaxColumns);
        for (int c = 0; c < columns; ++c)
            widths << std::clamp(it.value()->columnWidth(c), 0, TWorkspaceFile::kMaxWidth);
        state.ColumnWidths.insert(it.key(), widths);
    }
    return state;
}

bool TWorkspace::Save() {
    // Without an account id there is no file name to write to.
    if (dm_.Customer().CustId.isEmpty()) return false;
    const QString path = FilePath();
    // The refused file is still in place, and writing would destroy it.
    if (keepFile_ && QFileInfo::exists(path)) {
        WriteLog(QStringLiteral("Workspace %1 not written: the unreadable file is kept").arg(path));
        return false;
    }
    const TWorkspaceFile state = Capture();
    QString reason;
    if (!state.Save(path, reason)) {
        WriteLog(QStringLiteral("Workspace %1 could not be written: %2").arg(path, reason));
        return false;
    }
    return true;
}

void TWorkspace::ApplyLayout() {
    if (!loaded_) return;
    TfrmExplorer& w = window_;
    w.SetProductListType(saved_.QuoteTiles ? 1 : 0);
    if (!saved_.LowerTab.isEmpty()) {
        // There is no break, so the last tab with the name wins. A name no tab has leaves the
        // current tab as it is.
        for (int i = 0; i < w.pcBottom->count(); ++i)
            if (w.pcBottom->widget(i)->objectName() == saved_.LowerTab)
                w.pcBottom->setCurrentIndex(i);
    }
    const QMap<QString, TKvColGrid*> grids = GridsOf(w);
    for (auto it = saved_.ColumnWidths.cbegin(); it != saved_.ColumnWidths.cend(); ++it) {
        TKvColGrid* grid = grids.value(it.key());
        if (!grid) continue;
        // Saved widths beyond the grid's present column count are ignored, and so are missing
        // widths.
        const int columns = std::min(grid->DataColCount(), int(it.value().size()));
        // Only columns the user may size; a hidden column (width 0) stays as the grid makes it.
        for (int c = 0; c < columns; ++c)
            if (it.value()[c] > 0 && grid->columnWidth(c) > 0 &&
                grid->horizontalHeader()->sectionResizeMode(c) == QHeaderView::Interactive)
                grid->SetUserColumnWidth(c, it.value()[c]);
    }
    // Splitters are also set here, and again by the later call once the window has its real size.
    ApplySplitters();
}

void TWorkspace::ApplySplitters() {
    if (!loaded_) return;
    TfrmExplorer& w = window_;
    const QList<int> upper = UsableSizes(saved_.UpperSplitter, w.spUpper->count());
    if (!upper.isEmpty()) w.spUpper->setSizes(upper);
    const QList<int> lower = UsableSizes(saved_.LowerSplitter, w.spLower->count());
    if (!lower.isEmpty()) w.spLower->setSizes(lower);
}

bool TWorkspace::ShowWindow() {
    // A null geometry means none was saved, so the caller must show the window itself.
    if (!loaded_ || saved_.Geometry.isNull()) return false;
    TfrmExplorer& w = window_;
    // Only the primary screen is used. Without one the available area is an invalid rect.
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect();
    if (saved_.Maximized) {
        // Without a window manager a maximized window keeps its restored size: it fills the
        // screen then.
        w.setGeometry(available.isValid() ? available : saved_.Geometry);
        w.showMaximized();
        return true;
    }
    const QRect place = PlaceOnScreen(saved_.Geometry, available);
    w.setGeometry(place);
    w.show();
    return true;
}

QRect TWorkspace::PlaceOnScreen(const QRect& saved, const QRect& available) {
    // Without a valid screen area the saved place is used unchanged.
    if (!available.isValid()) return saved;
    // A window saved on a larger or another screen comes back whole on this one.
    const QSize size = saved.size().boundedTo(available.size());
    // Available (0,0,1920x1040) with saved (1800,100,800x600) keeps the size, clamps x into
    // [0,1120] to give 1120, keeps y at 100. A saved 2560x1440 is cut to 1920x1040 at (0,0).
    return QRect(QPoint(std::clamp(saved.x(), available.left(),
                                   available.left() + available.width() - size.width()),
                        std::clamp(saved.y(), available.top(),
                                   available.top() + available.height() - size.height())),
                 size);
}

bool TWorkspace::RestoreCharts() {
    if (!loaded_ || saved_.Charts.isEmpty()) return false;
    // Opening a chart only starts its history request: every chart opened here is there
    // until this returns.
    const QList<TWorkspaceChart> charts = saved_.Charts;
    const int active = saved_.ActiveChart;
    TKvChartXMng* manager = window_.chartMng_;
    TAppDM& dm = dm_;
    if (!manager) return false;

    TfrmStockChart* front = nullptr;
    int opened = 0;
    for (int i = 0; i < charts.size(); ++i) {
        const TWorkspaceChart& saved = charts[i];
        // Symbols the product list no longer holds are skipped and logged.
        const TProductItem* product = dm.Products().ItemBySymbol(saved.Symbol);
        if (!product) {
            WriteLog(QStringLiteral("Workspace chart %1 skipped: the product is no longer offered")
                         .arg(saved.Symbol));
            continue;
        }
        // An empty label marks a period the chart does not offer.
        if (TfrmStockChart::PeriodLabel(saved.Period).isEmpty()) {
            WriteLog(QStringLiteral("Workspace chart %1 skipped: no period of %2 minutes")
                         .arg(saved.Symbol)
                         .arg(saved.Period));
            continue;
        }
        TfrmStockChart* chart =
            manager->OpenChart(dm.Products().DisplayName(*product), product->Symbol, saved.Period,
                               product->Digit, product->DSymbol);
        // A chart that fails to open is not counted, and cannot be put in front.
        if (!chart) continue;
        ++opened;
        TGP& gp = *chart->Chart;
        // The saved indicators in place of the chart template's.
        const QStringList present = gp.IndicatorList();
        for (const QString& name : present)
            if (!saved.Indicators.contains(name, Qt::CaseInsensitive)) gp.RemoveIndicator(name);
        for (const QString& name : saved.Indicators) {
            // With no library, every saved name is added without a check.
            if (gp.Library() && !gp.Library()->Find(name)) {
                WriteLog(QStringLiteral("Workspace chart %1: indicator %2 is not in the library")
                             .arg(saved.Symbol, name));
                continue;
            }
            gp.AddIndicator(name, false);
        }
        // Rebuilt once after all the removals and additions.
        gp.RebuildIndicators();
        gp.SetBarStyle(saved.Bars ? ksAmericia : ksBar);
        // A scale of 0 (which the capture clamp allows) keeps the chart's own scale.
        if (saved.Scale > 0) gp.SetScale(saved.Scale);
        // active is a position in the saved list, as Capture stores it. If that chart was skipped,
        // no chart is brought to the front.
        if (i == active) front = chart;
    }
    if (front) {
        // The tab is found by the chart it holds, since skipped charts shift the tab indexes.
        for (int i = 0; i < manager->count(); ++i)
            if (manager->Sheet(i) && manager->Sheet(i)->Chart() == front)
                manager->setCurrentIndex(i);
        // The tool bars follow the chart in front as it is now (its style was set after it
        // opened).
        window_.ActiveChartChanged(front, front->DisplayName(), front->Period());
    }
    // True as soon as any chart opened, even when the saved front chart did not.
    return opened > 0;
}

}  // namespace corvane
