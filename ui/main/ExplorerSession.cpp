// The main window's binding to the session: its events, the tick fan-out to the views and
// the sell and buy buttons, and the account views at the screen's pace.
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTime>
#include <QTimer>

#include "chart/KvChartXMng.h"
#include "core/MessageBoxes.h"
#include "core/Utils.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "net/TickContainer.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/Workspace.h"

namespace corvane {

namespace {

constexpr int kScreenFrameMs = 16;

}  // namespace

void TfrmExplorer::BindSessionEvents() {
    accountViewsTimer_ = new QTimer(this);
    accountViewsTimer_->setSingleShot(true);
    accountViewsTimer_->setInterval(kScreenFrameMs);
    connect(accountViewsTimer_, &QTimer::timeout, this, &TfrmExplorer::RefreshAccountViews);
    // The data module recomputed the account after a tick moved a bill's figures.
    connect(&dm_, &TAppDM::OnAccountRevalued, this, &TfrmExplorer::AccountRevalued);
    // A day's tick recording that is full is said once, in the user's language.
    connect(&dm_, &TAppDM::OnRecordingLimit, this, [this](const QString& file) {
        ShowInfo(
            this,
            dm_.SYSResources()
                .GetRes(objectName(), QStringLiteral("RecordingFull"),
                        QStringLiteral("行情记录文件 %1 已达到大小上限，今天余下的行情不再记录。"))
                .arg(QDir::toNativeSeparators(file)));
    });

    TClientTrading& trading = dm_.Trading();
    trading.MainWindow = this;
    // The session recomputes the account after it merged pushed bills and then reports the
    // customer changed: a position that opens or closes moves the figures at once.
    connect(&trading, &TClientTrading::OnCustomerChanged, this, [this] {
        UpdateTitle();
        accountGrid_->Reload();
        RefreshAccountViews();
    });
    connect(&trading, &TClientTrading::OnProductsChanged, this,
            [this] { rateGrid_->LoadProducts(); });
    connect(&trading, &TClientTrading::OnPositionsChanged, this, [this] { orderGrid_->Reload(); });
    connect(&trading, &TClientTrading::OnPendingChanged, this, [this] { pendGrid_->Reload(); });
    connect(&trading, &TClientTrading::OnHistoryChanged, this, [this] { histGrid_->Reload(); });
    // Prices and figures freeze while the connection is down: they are shown greyed, and a
    // red bar over the status line says so.
    connect(&trading, &TClientTrading::OnConnectionLost, this, [this] {
        SetStale(true);
        if (connectionDown_) return;
        connectionDown_ = true;
        // The program may not see a clean exit after this: keep the workspace now.
        SaveWorkspace();
        const QString format =
            dm_.SYSResources().GetRes(objectName(), QStringLiteral("ConnectionLost"),
                                      QStringLiteral("连接已断开，自 %s 起正在重新连接…"));
        lblConnection->setText(
            FormatText(format, {QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))}));
        lblConnection->show();
    });
    // The session is back; the views stay greyed until the first tick brings live prices.
    connect(&trading, &TClientTrading::OnConnectionRestored, this, [this] {
        connectionDown_ = false;
        lblConnection->hide();
        lblConnection->clear();
    });
}

// The account grid and the status line show the figures at the screen's pace: a burst of
// ticks rewrites them once.
void TfrmExplorer::ScheduleAccountViews() {
    if (!accountViewsTimer_->isActive()) accountViewsTimer_->start();
}

void TfrmExplorer::RefreshAccountViews() {
    accountViewsTimer_->stop();
    accountGrid_->UpdateValues();
    RefreshStatusLine();
}

void TfrmExplorer::LoadTradeTexts() {
    if (!sellText_.isEmpty()) return;
    sellText_ =
        dm_.SYSResources().GetRes(QString(), QStringLiteral("Sell"), QStringLiteral("卖出"));
    buyText_ = dm_.SYSResources().GetRes(QString(), QStringLiteral("Buy"), QStringLiteral("买入"));
}

void TfrmExplorer::UpdateTradeButtons(double bid, double ask, int digits) {
    LoadTradeTexts();
    btnSell->setText(sellText_ + QLatin1Char(' ') + FormatPrice(digits, false, {}, bid));
    btnBuy->setText(buyText_ + QLatin1Char(' ') + FormatPrice(digits, false, {}, ask));
}

void TfrmExplorer::SetActiveSymbol(const QString& symbol) {
    activeSymbol_ = symbol;
    if (const TProductItem* product = dm_.Products().ItemBySymbol(symbol))
        UpdateTradeButtons(product->Bid, product->Ask, product->Digit);
}

// Two seconds after the window opened: the price observers, the quote stream, the push
// subscription and the sell and buy buttons of the first product.
void TfrmExplorer::IdleStep() {
    LoadTradeTexts();
    Timer_IdleTimer->stop();
    dm_.RegisterTickObservers();
    tickFeed_ = dm_.Ticks().Subscribe([this](const TTickRecord& tick) { TickUpdate(tick); });
    dm_.StartTickStream(true);
    dm_.Trading().SubscribePushes();
    StartNews();
    // The charts of the account's workspace, else the first product's. Opening a chart only
    // starts its history request: the chart is there, and its bars come later.
    if (workspace_->RestoreCharts()) return;
    TProducts& products = dm_.Products();
    if (products.Count() > 0) {
        const TProductItem* first = products.At(0);
        chartMng_->OpenChart(dm_.Products().DisplayName(*first), first->Symbol, 30, first->Digit,
                             first->DSymbol);
        SetActiveSymbol(first->Symbol);
    }
}

void TfrmExplorer::SetStale(bool stale) {
    stale_ = stale;
    rateGrid_->SetStale(stale);
    ratePanel_->SetStale(stale);
    orderGrid_->SetStale(stale);
    accountGrid_->SetStale(stale);
    RefreshStatusLine();
}

void TfrmExplorer::TickUpdate(const TTickRecord& tick) {
    LoadTradeTexts();
    if (stale_ && !connectionDown_) SetStale(false);
    rateGrid_->UpdateTick(tick);
    ratePanel_->UpdateTick(tick);
    chartMng_->UpdateTick(tick);
    if (!activeSymbol_.isEmpty() &&
        activeSymbol_.compare(tick.Symbol(), Qt::CaseInsensitive) == 0) {
        const TProductItem* product = dm_.Products().ItemBySymbol(activeSymbol_);
        UpdateTradeButtons(tick.bid, tick.ask, product ? product->Digit : 4);
    }
}

void TfrmExplorer::AccountRevalued(const TTickRecord& tick) {
    orderGrid_->UpdateTick(tick);
    pendGrid_->UpdateTick(tick);
    ScheduleAccountViews();
}

void TfrmExplorer::ProductNamesChanged() {
    if (!selectedSymbol_.isEmpty()) OnSymbolSelected(selectedSymbol_);
    rateGrid_->RenameProducts();
    ratePanel_->RenameTiles();
    orderGrid_->Reload();
    pendGrid_->Reload();
    histGrid_->Reload();
    chartMng_->RenameProducts(
        [this](const QString& symbol) { return dm_.Products().GetSymbolName(symbol); });
}

}  // namespace corvane
