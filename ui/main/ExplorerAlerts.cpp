// The main window's price alerts: the watch of the account's alerts, the lower tab, the quote
// list's pop-up item, the charts' pop-up item and their alert lines.
#include <QAction>
#include <QMenu>
#include <QTabWidget>

#include "chart/KvChartXMng.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "ui/main/AlertsTab.h"
#include "ui/main/ChartTrading.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/PriceAlertWatch.h"

namespace corvane {

// Creates the alert watch over the session data and the lower tab that lists it, then adds a price
// alert item to the quote list's pop-up and turns a chart's alert request into a new alert.
// pmQuote, pcBottom, rateGrid_ and chartMng_ are used directly, so they must already exist when
// this runs.
void TfrmExplorer::BuildPriceAlerts(TChartTrading* chartTrading) {
    alertWatch_ = new TPriceAlertWatch(dm_, this);
    alertWatch_->setObjectName(QStringLiteral("PriceAlertWatch"));
    alertsTab_ = new TAlertsTab(dm_, *alertWatch_);
    pcBottom->addTab(alertsTab_, dm_.SYSResources().GetRes(QStringLiteral("TAlertsTab"),
                                                           QStringLiteral("Caption"),
                                                           QStringLiteral("价格提醒")));
    actPriceAlert = new QAction(this);
    actPriceAlert->setObjectName(QStringLiteral("actPriceAlert"));
    actPriceAlert->setText(dm_.SYSResources().GetRes(QStringLiteral("TAlertsTab"),
                                                     QStringLiteral("actPriceAlert"),
                                                     QStringLiteral("价格提醒…")));
    pmQuote->addSeparator();
    pmQuote->addAction(actPriceAlert);
    // From the quote list the new alert gets the selected symbol and price 0, as no price was
    // picked there.
    connect(actPriceAlert, &QAction::triggered, this,
            [this] { alertsTab_->NewAlert(rateGrid_->SelectedSymbol(), 0); });
    connect(chartMng_, &TKvChartXMng::OnAlertRequested, this,
            [this](TfrmStockChart* chart, double price) {
                // A chart with no symbol yet, such as an empty tab, opens no alert; otherwise the
                // price it reports is passed on.
                if (chart && !chart->Symbol().isEmpty())
                    alertsTab_->NewAlert(chart->Symbol(), price);
            });
    // The chart trading object is given the same watch the tab uses.
    chartTrading->SetAlerts(alertWatch_);
}

}  // namespace corvane
