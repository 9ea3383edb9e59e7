// The main window's chart area: the chart windows manager, its events and the chart, period,
// drawing and bar style actions.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QToolBar>
#include <QVBoxLayout>

#include "chart/KvChartXMng.h"
#include "core/Utils.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "net/ClientConfig.h"
#include "session/AppDM.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/main/AutoTradingUi.h"
#include "ui/main/ChartTrading.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"

namespace corvane {

// The chart windows manager takes the chart area's place holder.
void TfrmExplorer::BuildChartArea() {
    TClientConfig& config = dm_.Config();
    chartMng_ = new TKvChartXMng(pnChart);
    chartMng_->Host = config.TickCenter_Host;
    chartMng_->Port = config.TickCenter_Port;
    chartMng_->Proxy = config.Proxy;
    chartMng_->TimeZone = dm_.SYSParams().GetParamInt(QStringLiteral("ServerTimeZone"), 8);
    // Titles, groups and formulas of the indicators: the start switch or the configuration's
    // debug key.
    chartMng_->DebugMode = dm_.DebugMode || dm_.DesignMode;
    chartMng_->Ticks = &dm_.Ticks();
    TSYSResources* texts = &dm_.SYSResources();
    chartMng_->TextLookup = [texts](const QString& section, const QString& key,
                                    const QString& def) {
        return texts->GetRes(section, key, def);
    };
    if (CanTrade())
        connect(chartMng_, &TKvChartXMng::OnTrade, this,
                [this](TfrmStockChart*, const QString& symbol, bool sell) {
                    ShowMarketOrder(symbol, sell ? ttSell : ttBuy);
                });
    connect(chartMng_, &TKvChartXMng::OnBarHint, this, &TfrmExplorer::ShowBarHint);
    connect(chartMng_, &TKvChartXMng::OnActiveChartChanged, this,
            &TfrmExplorer::ActiveChartChanged);
    delete lblChartArea;
    lblChartArea = nullptr;
    pnChart->layout()->addWidget(chartMng_);
    static_cast<QVBoxLayout*>(pnChart->layout())->setStretchFactor(chartMng_, 1);
    chartMng_->CreateFirstTab();
    chartMng_->addAction(actChart_Zoomin);
    chartMng_->addAction(actChart_Zoomout);
    // The account's order lines on the charts, and the drags and double-clicks on them.
    auto* chartTrading = new TChartTrading(dm_, *chartMng_, this);
    chartTrading->setObjectName(QStringLiteral("ChartTrading"));
    chartTrading->ShowClose = [this](const QString& billId) { ShowCloseOrder(billId); };
    BuildPriceAlerts(chartTrading);
    // The automated trading: its switch on the system tool bar, its journal in the lower tabs.
    QToolBar* chartBar = findChild<QToolBar*>(QStringLiteral("tbSystem"));
    if (chartBar) autoTrading_ = new TAutoTradingUi(dm_, *chartMng_, *pcBottom, *chartBar, this);
    BindChartActions();
}

// Only the chart on show writes the bar hint.
void TfrmExplorer::ShowBarHint(TfrmStockChart* sender, const QString&, double open, double high,
                               double low, double close, const QDateTime& time) {
    const TfrmStockChart* chart = chartMng_->ActiveChart();
    if (!chart || sender != chart) return;
    const QString format = dm_.SYSResources().GetRes(objectName(), QStringLiteral("BarHint"), {});
    lblBarHint->setText(BarHintText(format, chart->Digits(), open, high, low, close, time));
}

void TfrmExplorer::ActiveChartChanged(TfrmStockChart* chart, const QString&, int period) {
    // The bar hint belonged to the chart shown before (its tab may have closed).
    lblBarHint->clear();
    if (!chart->Symbol().isEmpty()) SetActiveSymbol(chart->Symbol());
    ShowPeriod(period);
    // So do the bar style buttons (a restored workspace may hold charts of both styles).
    for (QAction* action : styleActions_)
        if (action->data().toInt() == chart->Chart->BarStyle()) action->setChecked(true);
}

// The period bar checks the period of the chart in front (none for a period it does not offer).
void TfrmExplorer::ShowPeriod(int minutes) {
    for (QAction* action : periodActions_) {
        if (action->data().toInt() != minutes) continue;
        action->setChecked(true);
        return;
    }
    if (QAction* checked = periodActions_.empty() ? nullptr : periodActions_.front()) {
        QActionGroup* group = checked->actionGroup();
        if (group && group->checkedAction()) group->checkedAction()->setChecked(false);
    }
}

void TfrmExplorer::BindChartActions() {
    auto bind = [this](QAction* a, auto handler) {
        a->setEnabled(true);
        connect(a, &QAction::triggered, this, handler);
    };
    auto active = [this] { return chartMng_->ActiveChart(); };
    bind(actChart, [this] { OpenProductChart(rateGrid_->SelectedSymbol()); });
    connect(rateGrid_, &TKvRateGrid::OnSymbolNewChart, this, &TfrmExplorer::OpenProductChart);
    for (QAction* a : periodActions_) {
        const int minutes = a->data().toInt();
        bind(a, [this, minutes] {
            chartMng_->SetActivePeriod(minutes);
            // The bar shows the front chart's period, not the click: an empty tab keeps its
            // own.
            if (TfrmStockChart* chart = chartMng_->ActiveChart()) ShowPeriod(chart->Period());
        });
    }
    bind(actChart_CrossHairs, [active] {
        if (auto* c = active()) c->SetShowCursor(true);
    });
    bind(actChart_Remove, [active] {
        if (auto* c = active()) c->ShowObjectList();
    });
    bind(actChart_Zoomin, [active] {
        if (auto* c = active()) c->ZoomIn();
    });
    bind(actChart_Zoomout, [active] {
        if (auto* c = active()) c->ZoomOut();
    });
    bind(actChart_Option, [this] { chartMng_->ConfigureIndicators(); });
    for (QAction* a : drawingActions_) {
        const int kind = a->data().toInt();
        bind(a, [active, kind] {
            if (auto* c = active()) c->StartDrawing(kind, 0xC0C0C0);
        });
    }
    for (QAction* a : styleActions_) {
        const auto style = TKStyple(a->data().toInt());
        bind(a, [active, style] {
            if (auto* c = active()) c->SetBarStyle(style);
        });
    }
}

void TfrmExplorer::OpenProductChart(const QString& symbol) {
    if (symbol.compare(u"USDX", Qt::CaseInsensitive) == 0 ||
        symbol.compare(u"USDCNY", Qt::CaseInsensitive) == 0)
        return;
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    if (product)
        chartMng_->OpenChart(dm_.Products().DisplayName(*product), product->Symbol, 30,
                             product->Digit, product->DSymbol);
}

QString TfrmExplorer::BarHintText(const QString& format, int digits, double open, double high,
                                  double low, double close, const QDateTime& time) {
    static const QString kFormat = QStringLiteral(
        "开:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;高:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;"
        "&nbsp;&nbsp;低:<b>%s</B>&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;收:<b>%s</B>&nbsp;&nbsp;"
        "&nbsp;&nbsp;&nbsp;&nbsp;时间:<b>%s</B>");
    auto price = [digits](double v) { return FormatPrice(digits, false, {}, v); };
    QString when;
    if (time.isValid())
        when = time.date() < QDate(1900, 1, 1) ? time.toString(QStringLiteral("HH:mm"))
                                               : time.toString(QStringLiteral("yyyy.MM.dd HH:mm"));
    return FormatText(format.isEmpty() ? kFormat : format,
                      {price(open), price(high), price(low), price(close), when});
}

}  // namespace corvane
