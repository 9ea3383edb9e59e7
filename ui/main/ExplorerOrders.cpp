// The main window's routes to the order windows: each one created, run and freed here.
#include <QAction>
#include <QApplication>
#include <QPushButton>

#include <mutex>

#include "chart/KvChartXMng.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "session/TrailingStops.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/dialogs/OrderSellDlg.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TradePendDlg.h"
#include "ui/dialogs/TrailingStopDlg.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/OneClickTrading.h"

namespace corvane {

// Binds the order actions and their keys to their handlers. It then loads one-click trading's
// state and sets every order action's enabled state from the customer's right to trade.
void TfrmExplorer::BindOrderRoutes() {
    // The keys of the order windows (README, "Keys"): F9 a market order, Shift+F9 a pending
    // order, F8 closes the selected position. Window-wide: they work from every view.
    actTrade_New->setShortcut(QKeySequence(Qt::Key_F9));
    actTradePend_New->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F9));
    actTrade_Close->setShortcut(QKeySequence(Qt::Key_F8));
    // The symbol is read when the key fires, not when it is bound, so F9 follows whichever chart
    // or quote row is current at that moment.
    connect(actTrade_New, &QAction::triggered, this,
            [this] { ShowMarketOrder(OrderSymbol(), ttAll); });
    connect(actTradePend_New, &QAction::triggered, this,
            [this] { ShowPendingOrder(OrderSymbol()); });
    connect(actTrade_Close, &QAction::triggered, this, &TfrmExplorer::TradeClose);
    connect(actTrade_StopLimitDel, &QAction::triggered, this, &TfrmExplorer::TradeStopLimitDel);
    connect(actTrade_TrailingStop, &QAction::triggered, this, &TfrmExplorer::TradeTrailingStop);
    // The chart bar's buttons trade the product whose prices they show.
    connect(actTrade_Sell, &QAction::triggered, this, [this] { QuickTrade(activeSymbol_, true); });
    connect(actTrade_Buy, &QAction::triggered, this, [this] { QuickTrade(activeSymbol_, false); });
    // The quote list's keys trade its selected product: Ctrl+S sells, Ctrl+B buys.
    for (const bool sell : {true, false}) {
        // One action is made per side, owned by the window. Added to the quote grid with
        // WidgetWithChildrenShortcut, Ctrl+S and Ctrl+B fire only while focus is inside that grid.
        auto* key = new QAction(this);
        key->setObjectName(sell ? QStringLiteral("actQuoteSell") : QStringLiteral("actQuoteBuy"));
        key->setShortcut(QKeySequence(Qt::CTRL | (sell ? Qt::Key_S : Qt::Key_B)));
        key->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        if (rateGrid_) rateGrid_->addAction(key);
        // sell is captured by value, so each action keeps its own side after the loop ends.
        connect(key, &QAction::triggered, this,
                [this, sell] { QuickTrade(selectedSymbol_, sell); });
    }
    oneClick_->Load();
    UpdateTradeActions();
}

void TfrmExplorer::QuickTrade(const QString& symbol, bool sell) {
    // Nothing happens without the right to trade or with no symbol. With one-click on, the order
    // goes out through oneClick_ with no window; otherwise the market order window opens preset to
    // the side.
    if (!CanTrade() || symbol.isEmpty()) return;
    if (oneClick_->On())
        oneClick_->Send(symbol, sell);
    else
        ShowMarketOrder(symbol, sell ? ttSell : ttBuy);
}

// The chart in front's product while a chart has the focus or the quote list selects nothing;
// otherwise the quote list's.
QString TfrmExplorer::OrderSymbol() const {
    // Example: a chart shows EURUSD and the quote list selects GBPUSD. Focus inside the chart area
    // gives EURUSD, focus elsewhere gives GBPUSD, and no quote selection gives EURUSD.
    const TfrmStockChart* chart = chartMng_ ? chartMng_->ActiveChart() : nullptr;
    if (!chart || chart->Symbol().isEmpty()) return selectedSymbol_;
    const QWidget* focus = QApplication::focusWidget();
    const bool chartFocused = focus && (focus == chartMng_ || chartMng_->isAncestorOf(focus));
    return chartFocused || selectedSymbol_.isEmpty() ? chart->Symbol() : selectedSymbol_;
}

bool TfrmExplorer::CanTrade() const {
    // Only the exact value 1 allows trading; any other value blocks it.
    return dm_.Customer().bCanTrade == 1;
}

bool TfrmExplorer::PendingDisabled() const {
    return dm_.SYSParams().GetParamBool(u"DisablePendBill", false);
}

void TfrmExplorer::UpdateTradeActions() {
    const bool trade = CanTrade();
    for (QAction* action : {actTrade_New, actTrade_Close, actTrade_StopLimitDel,
                            actTrade_TrailingStop, actTrade_Sell, actTrade_Buy})
        action->setEnabled(trade);
    // Pending orders need both the right to trade and DisablePendBill unset. The buttons below
    // mirror their actions and are checked because either may be absent.
    actTradePend_New->setEnabled(trade && !PendingDisabled());
    oneClick_->Action()->setEnabled(trade);
    if (btnSell) btnSell->setEnabled(actTrade_Sell->isEnabled());
    if (btnBuy) btnBuy->setEnabled(actTrade_Buy->isEnabled());
}

void TfrmExplorer::ShowMarketOrder(const QString& symbol, TTradeType type) {
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    // A symbol matching no product, or a product whose State is not 1, opens nothing. The dialog
    // is passed the product's own Symbol and is destroyed when this method returns.
    if (!CanTrade() || !product || product->State != 1) return;
    TfrmOrderNewDlg dialog(this, dm_);
    dialog.ShowMarket(product->Symbol, type == ttSell);
}

void TfrmExplorer::ShowPendingOrder(const QString& symbol) {
    const TProductItem* product = dm_.Products().ItemBySymbol(symbol);
    if (!CanTrade() || PendingDisabled() || !product || product->State != 1) return;
    TfrmOrderNewDlg dialog(this, dm_);
    dialog.ShowPending(product->Symbol, true);
}

void TfrmExplorer::ShowCloseOrder(const QString& billId) {
    TCustBillItem* bill = nullptr;
    // The window gets the id stored on the found bill, not the caller's string.
    if (!CanTrade() || !dm_.Positions().FindBill(billId, bill)) return;
    TfrmOrderSellDlg dialog(this, dm_);
    dialog.ShowClose(bill->BillId);
}

void TfrmExplorer::ShowStopLimit(const QString& billId) {
    TCustBillItem* bill = nullptr;
    if (!CanTrade() || !dm_.Positions().FindBill(billId, bill)) return;
    TfrmOrderSellDlg dialog(this, dm_);
    dialog.ShowModify(bill->BillId);
}

void TfrmExplorer::ShowPendView(const QString& billId) {
    // The id is not looked up here. TradeStopLimitDel calls this only after finding the id among
    // pending orders.
    if (!CanTrade()) return;
    TfrmTradePendDlg dialog(this, dm_);
    dialog.ShowPendingBill(billId);
}

// The selected position, or the first one when no bill is selected.
void TfrmExplorer::TradeClose() {
    TCustBillItem* bill = nullptr;
    // A selected id that no longer matches a position does nothing, rather than falling back to
    // the first position.
    if (!selectedBillId_.isEmpty()) {
        if (dm_.Positions().FindBill(selectedBillId_, bill)) ShowCloseOrder(selectedBillId_);
        return;
    }
    QString first;
    {
        // The lock is held only while copying the first id. The dialog opens after the guard's
        // scope ends, so it never runs under the list's lock.
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        if (dm_.Positions().Count() > 0) first = dm_.Positions().At(0)->BillId;
    }
    if (!first.isEmpty()) ShowCloseOrder(first);
}

void TfrmExplorer::TradeStopLimitDel() {
    TCustBillItem* bill = nullptr;
    if (!selectedBillId_.isEmpty()) {
        // Positions are searched first. An id found only among pending orders opens the pending
        // order's window instead, and an id found in neither opens nothing.
        if (dm_.Positions().FindBill(selectedBillId_, bill))
            ShowStopLimit(selectedBillId_);
        else if (dm_.PendingOrders().FindBill(selectedBillId_, bill))
            ShowPendView(selectedBillId_);
        return;
    }
    QString first;
    {
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        if (dm_.Positions().Count() > 0) first = dm_.Positions().At(0)->BillId;
    }
    if (!first.isEmpty()) ShowStopLimit(first);
}

// The selected position (a pending order has no trailing stop).
void TfrmExplorer::TradeTrailingStop() {
    TCustBillItem* bill = nullptr;
    // Only a selected position works here, with no fallback to the first one.
    if (!CanTrade() || selectedBillId_.isEmpty() ||
        !dm_.Positions().FindBill(selectedBillId_, bill))
        return;
    TfrmTrailingStopDlg dialog(this, dm_);
    dialog.ShowPosition(bill->BillId);
}

QString TfrmExplorer::TrailingMark(const QString& billId) const {
    // Returns empty when the bill has no trailing stop. Refused adds the refusal message, Unknown
    // uses the TrailMarkNoAnswer text, and any other state uses the plain TrailMark text. Each
    // text is read from resources, with the literal as default.
    const TTrailingStops::TTrail* trail = dm_.TrailingStops().Find(billId);
    if (!trail) return {};
    TSYSResources& texts = dm_.SYSResources();
    // Uses QString::number's default format of up to six significant digits, so 15 gives "15" and
    // 12.5 gives "12.5".
    const QString distance = QString::number(trail->Distance);
    switch (trail->State) {
        case TTrailingStops::TState::Refused:
            return FormatText(texts.GetRes(QString(), QStringLiteral("TrailMarkRefused"),
                                           QStringLiteral("跟踪 %s 点，被拒绝：%s")),
                              {distance, trail->Message});
        case TTrailingStops::TState::Unknown:
            return FormatText(texts.GetRes(QString(), QStringLiteral("TrailMarkNoAnswer"),
                                           QStringLiteral("跟踪 %s 点，无回应")),
                              {distance});
        default:
            return FormatText(
                texts.GetRes(QString(), QStringLiteral("TrailMark"), QStringLiteral("跟踪 %s 点")),
                {distance});
    }
}

}  // namespace corvane
