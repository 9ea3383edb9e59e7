/*
 * Keeps the order lines of every open chart in step with the account and turns line drags into
 * order changes. Signals from trading, trailing stops, revaluation and the chart manager trigger a
 * refresh, and LinesOf rebuilds each chart's whole line set from positions, pending orders and
 * optional price alerts. A dropped line goes through MoveLine. Alerts move directly. Stop, limit
 * and pending lines are checked by PrepareMove, confirmed, checked again and sent as one
 * ModifyOrder. busy_ is shared across drops so that only one modify is outstanding, and the
 * request's finished handlers clear it and refresh the lines.
 */
#include "ui/main/ChartTrading.h"

#include <QWidget>

#include <mutex>

#include "chart/KvChartXMng.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/TradeChecks.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/TrailingStops.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/main/PriceAlertWatch.h"

namespace corvane {

namespace {

// The section for this class's texts; the generic buy/sell texts are read from the empty section
// instead.
const QString kSection = QStringLiteral("TChartTrading");

// Line colours (0x00BBGGRR): buys blue, sells red, stops orange-red, take-profits green,
// pending orders yellow.
constexpr std::uint32_t kBuyColour = 0xFF9020;
constexpr std::uint32_t kSellColour = 0x3030FF;
constexpr std::uint32_t kStopColour = 0x0060FF;
constexpr std::uint32_t kLimitColour = 0x20C020;
constexpr std::uint32_t kPendingColour = 0x00D0FF;
constexpr std::uint32_t kAlertColour = 0xFF40FF;

}  // namespace

// Parented to the window, so it is destroyed with it; charts_ is a QPointer, so the refresh
// methods stop once the manager is gone.
TChartTrading::TChartTrading(TAppDM& dm, TKvChartXMng& charts, QWidget* window)
    : QObject(window), dm_(dm), charts_(&charts), window_(window) {
    TClientTrading* trading = &dm.Trading();
    connect(trading, &TClientTrading::OnPositionsChanged, this, &TChartTrading::Refresh);
    connect(trading, &TClientTrading::OnPendingChanged, this, &TChartTrading::Refresh);
    connect(trading, &TClientTrading::OnCustomerChanged, this, &TChartTrading::Refresh);
    // A position that starts or ends trailing says so on its line.
    connect(&dm.TrailingStops(), &TTrailingStops::Changed, this, &TChartTrading::Refresh);
    // The floating profit of the position lines follows the revaluation, which moves only the
    // bills of the tick's product.
    connect(&dm, &TAppDM::OnAccountRevalued, this,
            [this](const TTickRecord& tick) { RefreshSymbol(tick.Symbol()); });
    connect(&charts, &TKvChartXMng::OnChartCreated, this, &TChartTrading::RefreshChart);
    connect(&charts, &TKvChartXMng::OnActiveChartChanged, this,
            [this](TfrmStockChart* chart, const QString&, int) { RefreshChart(chart); });
    // The chart is passed on so that the outcome messages of this drop are tied to that chart.
    connect(&charts, &TKvChartXMng::OnLineMoved, this,
            [this](TfrmStockChart* chart, const TChartLine& line, double price) {
                MoveLine(line, price, chart);
            });
    connect(&charts, &TKvChartXMng::OnLineDoubleClicked, this,
            [this](TfrmStockChart*, const TChartLine& line) {
                // Only position lines react, and only when ShowClose has been set; double-clicks
                // on other kinds are ignored.
                if (line.kind == TChartLine::Position && ShowClose) ShowClose(line.id);
            });
    // Gives lines to the charts that already exist at construction.
    Refresh();
}

QString TChartTrading::T(const char* key, const char* def) const {
    return dm_.SYSResources().GetRes(kSection, QLatin1String(key), QString::fromUtf8(def));
}

// Each call connects the new watch's Changed signal; passing null refreshes the charts without
// alert lines.
void TChartTrading::SetAlerts(TPriceAlertWatch* watch) {
    alerts_ = watch;
    if (watch) connect(&watch->Alerts(), &TPriceAlerts::Changed, this, &TChartTrading::Refresh);
    Refresh();
}

bool TChartTrading::CanTrade() const {
    // Only the exact value 1 allows trading; any other value makes the lines read-only.
    return dm_.Customer().bCanTrade == 1;
}

void TChartTrading::Refresh() {
    if (!charts_) return;
    for (int i = 0; i < charts_->count(); ++i)
        if (TKvChartTabSheet* sheet = charts_->Sheet(i)) RefreshChart(sheet->Chart());
}

void TChartTrading::RefreshSymbol(const QString& symbol) {
    if (!charts_) return;
    for (int i = 0; i < charts_->count(); ++i) {
        TKvChartTabSheet* sheet = charts_->Sheet(i);
        TfrmStockChart* chart = sheet ? sheet->Chart() : nullptr;
        // The match ignores case, the same rule LinesOf uses to pick bills.
        if (chart && chart->Symbol().compare(symbol, Qt::CaseInsensitive) == 0) RefreshChart(chart);
    }
}

void TChartTrading::RefreshChart(TfrmStockChart* chart) {
    if (!chart || !chart->TradeLines) return;
    // SetLines replaces the chart's whole set, so lines of bills that have gone disappear on the
    // next refresh.
    chart->TradeLines->SetLines(LinesOf(chart->Symbol()));
}

std::vector<TChartLine> TChartTrading::LinesOf(const QString& symbol) const {
    std::vector<TChartLine> lines;
    if (symbol.isEmpty()) return lines;
    // Read once per call. Position lines are never movable and alert lines always are, whatever
    // the account may do.
    const bool movable = CanTrade();
    TSYSResources& texts = dm_.SYSResources();
    TProducts& products = dm_.Products();
    // The texts of the lines, looked up once per call.
    auto general = [&texts](const char* key, const char* def) {
        return texts.GetRes(QString(), QLatin1String(key), QString::fromUtf8(def));
    };
    // Each %s is filled in order by FormatText; for example, a position uses side, lots, id and
    // floating profit.
    const QString stopText = T("StopLine", "止损 #%s"), limitText = T("LimitLine", "止盈 #%s"),
                  positionText = T("PositionLine", "%s %s手 #%s  盈亏 %s"),
                  trailingText = T("TrailingLine", "跟踪止损 %s 点"),
                  pendingText = T("PendingLine", "%s %s手 #%s"), sellText = general("Sell", "卖出"),
                  buyText = general("Buy", "买入");
    // [sell][limit]
    const QString pendingKinds[2][2] = {
        {general("BuyES", "买入止损"), general("BuyEL", "买入止盈")},
        {general("SellES", "卖出止损"), general("SellEL", "卖出止盈")}};
    // Converts the remaining amount to lots, shown with 2 decimals.
    auto lots = [&](const TCustBillItem& b) {
        return FormatAmount(
            2, false, QString(),
            products.AmountToLots(b.Symbol, static_cast<std::int32_t>(b.RemainingAmount())));
    };
    auto addStops = [&](const TCustBillItem& b) {
        // A price of 0 means there is no stop or limit. Both lines carry the bill's id, so only
        // the kind tells them apart when one is dropped.
        if (b.Stop != 0)
            lines.push_back({TChartLine::Stop, b.BillId, b.Stop, FormatText(stopText, {b.BillId}),
                             kStopColour, movable, false});
        if (b.Limit != 0)
            lines.push_back({TChartLine::Limit, b.BillId, b.Limit,
                             FormatText(limitText, {b.BillId}), kLimitColour, movable, false});
    };
    {
        TCustBills& positions = dm_.Positions();
        // The list stays locked while it is read, so a push cannot change it in the middle of the
        // loop.
        std::lock_guard<std::recursive_mutex> guard(positions.Mutex());
        for (int i = 0; i < positions.Count(); ++i) {
            const TCustBillItem* b = positions.At(i);
            if (!b || b->Symbol.compare(symbol, Qt::CaseInsensitive) != 0) continue;
            // An itype of 0 is a sell; any other value is drawn as a buy.
            const bool sell = b->itype == 0;
            QString label =
                FormatText(positionText, {sell ? sellText : buyText, lots(*b), b->BillId,
                                          FormatAmount(2, false, QString(), b->MTMpl)});
            if (const TTrailingStops::TTrail* trail = dm_.TrailingStops().Find(b->BillId))
                label += QStringLiteral("  ") +
                         FormatText(trailingText, {QString::number(trail->Distance)});
            lines.push_back({TChartLine::Position, b->BillId, b->OpenPrice, label,
                             sell ? kSellColour : kBuyColour, false, false});
            addStops(*b);
        }
    }
    {
        TCustBills& pending = dm_.PendingOrders();
        std::lock_guard<std::recursive_mutex> guard(pending.Mutex());
        for (int i = 0; i < pending.Count(); ++i) {
            const TCustBillItem* b = pending.At(i);
            if (!b || b->Symbol.compare(symbol, Qt::CaseInsensitive) != 0) continue;
            const bool sell = b->itype == 0;
            // Only "EL" counts as the limit kind, and every other stype is drawn as a stop; a sell
            // EL order picks pendingKinds[1][1], "卖出止盈".
            const bool limitKind = b->stype.compare(QLatin1String("EL"), Qt::CaseInsensitive) == 0;
            lines.push_back({TChartLine::Pending, b->BillId, b->OpenPrice,
                             FormatText(pendingText, {pendingKinds[sell ? 1 : 0][limitKind ? 1 : 0],
                                                      lots(*b), b->BillId}),
                             kPendingColour, movable, false});
            addStops(*b);
        }
    }
    if (alerts_) {
        const QString alertText = T("AlertLine", "提醒 %s"), doneText = T("AlertDone", "已触发");
        for (const TPriceAlert& a : alerts_->Alerts().Items()) {
            if (a.Symbol.compare(symbol, Qt::CaseInsensitive) != 0) continue;
            QString label = FormatText(alertText, {alerts_->Condition(a)});
            if (a.Triggered) label += QStringLiteral(" (") + doneText + u')';
            // Alerts are the only lines with the last flag set.
            lines.push_back({TChartLine::Alert, a.Id, a.Price, label, kAlertColour, true, true});
        }
    }
    return lines;
}

// Position, alert and any other kinds return false with an empty refusal, which the caller treats
// as nothing to do.
bool TChartTrading::PrepareMove(const TChartLine& line, double price, TCustBillItem& request,
                                QString& refusal) const {
    refusal.clear();
    TBillPrice what = TBillPrice::Stop;
    switch (line.kind) {
        case TChartLine::Stop:
            what = TBillPrice::Stop;
            break;
        case TChartLine::Limit:
            what = TBillPrice::Limit;
            break;
        case TChartLine::Pending:
            what = TBillPrice::OpenPrice;
            break;
        default:
            return false;
    }
    // The bill as the account has it now (a push may have changed or removed it).
    TCustBillItem* bill = nullptr;
    // Positions are searched first; a bill in neither list is refused as gone.
    if (!dm_.Positions().FindBill(line.id, bill) && !dm_.PendingOrders().FindBill(line.id, bill)) {
        refusal = T("OrderGone", "订单已不存在");
        return false;
    }
    TProductItem* product = dm_.Products().ItemBySymbol(bill->Symbol);
    if (!product) {
        refusal = T("OrderGone", "订单已不存在");
        return false;
    }
    TPriceBound bound;
    // On failure, bound holds the limit the price broke. For a stop outside with atLeast set, a
    // bound of 1.2345 and Digit 4, the message reads "止损价不在允许范围内（>= 1.2345）".
    const TPriceCheck check = BuildPriceMove(*product, *bill, what, price, request, &bound);
    if (check == TPriceCheck::Ok) return true;
    const QString range = QLatin1String(bound.atLeast ? ">= " : "<= ") +
                          FormatAmount(product->Digit, false, QString(), bound.price);
    switch (check) {
        case TPriceCheck::StopOutside:
            refusal = FormatText(T("StopOutside", "止损价不在允许范围内（%s）"), {range});
            break;
        case TPriceCheck::LimitOutside:
            refusal = FormatText(T("LimitOutside", "止盈价不在允许范围内（%s）"), {range});
            break;
        case TPriceCheck::PriceOutside:
            refusal = FormatText(T("PriceOutside", "挂单价不在允许范围内（%s）"), {range});
            break;
        // Every other failed check is reported as a non-positive price.
        default:
            refusal = T("PriceNotPositive", "价格必须大于0");
            break;
    }
    return false;
}

bool TChartTrading::MoveLine(const TChartLine& line, double price, TfrmStockChart* chart) {
    // An alert moves at once (and waits for the new level).
    if (line.kind == TChartLine::Alert) return alerts_ && alerts_->Alerts().MoveTo(line.id, price);
    // A second drop while a modify is out is refused silently.
    if (busy_ || !CanTrade() || line.kind == TChartLine::Position || line.kind == TChartLine::Alert)
        return false;
    TCustBillItem request;
    QString refusal;
    if (!PrepareMove(line, price, request, refusal)) {
        if (!refusal.isEmpty()) ShowInfo(window_, refusal);
        return false;
    }
    TProductItem* product = dm_.Products().ItemBySymbol(request.Symbol);
    // Falls back to 4 digits when the product is no longer known.
    const int digits = product ? product->Digit : 4;
    // The shown price is read from the request, so the question states what will be sent.
    const double moved = line.kind == TChartLine::Stop    ? request.Stop
                         : line.kind == TChartLine::Limit ? request.Limit
                                                          : request.OpenPrice;
    const char* key = line.kind == TChartLine::Stop    ? "ConfirmStop"
                      : line.kind == TChartLine::Limit ? "ConfirmLimit"
                                                       : "ConfirmPrice";
    const char* def = line.kind == TChartLine::Stop    ? "将订单 #%s 的止损改为 %s？"
                      : line.kind == TChartLine::Limit ? "将订单 #%s 的止盈改为 %s？"
                                                       : "将挂单 #%s 的价格改为 %s？";
    // These detect whether the object or the chart was deleted while the modal question ran its
    // event loop.
    const QPointer<TChartTrading> self(this);
    const QPointer<TfrmStockChart> dropChart(chart);
    // One drop, one request: the question runs the event loop, and further drops are refused
    // until the outcome is known.
    busy_ = true;
    const bool yes = AskYesNo(
        window_, FormatText(T(key, def), {request.BillId, QString::number(moved, 'f', digits)}));
    // This object is gone, so no member may be touched.
    if (!self) return false;
    // A chart closed while the question was open takes its drop with it.
    if (!yes || (chart && !dropChart)) {
        busy_ = false;
        // The user agreed but the chart closed, so the other charts are redrawn from the account.
        if (yes) Refresh();
        return false;
    }
    // The order may have changed while the question was open (a push moved its other price,
    // filled or removed it): the request is built again from the order as it stands now, so
    // only the dragged price changes.
    if (!PrepareMove(line, price, request, refusal)) {
        busy_ = false;
        if (!refusal.isEmpty()) ShowInfo(window_, refusal);
        if (self) Refresh();
        return false;
    }
    // Two handlers are attached to the one request, each with a different lifetime context.
    TSessionRequest* r = dm_.Trading().ModifyOrder(request);
    const QString what = QStringLiteral("chart modify #%1 %2: ")
                             .arg(request.BillId, QString::number(moved, 'f', digits));
    // The drops wait for the outcome whatever became of the chart; the lines follow the
    // account as the server has it.
    connect(r, &TSessionRequest::finished, this, [this, r, what](bool ok) {
        // Runs in this object's context, so busy_ is cleared and the lines refreshed even if the
        // chart closed meanwhile.
        busy_ = false;
        WriteLog(what + (ok                    ? QStringLiteral("ok")
                         : r->OutcomeUnknown() ? QStringLiteral("no answer")
                                               : r->Message()));
        if (r->OutcomeUnknown()) {
            // The change may have been made.
            TClientTrading& trading = dm_.Trading();
            // A refresh is asked for only while connected; otherwise the lines keep the last known
            // account.
            if (trading.IsConnected()) trading.RequestAccountRefresh(dm_.Customer().CustId);
        }
        Refresh();
    });
    // What went wrong is told while the chart the line was dropped on is there.
    const QString unknownText = T(
        "ChangeUnknown", "服务器未在规定时间内回应：修改结果未知。图表上的线按账户中的订单显示。");
    // With the chart as context, its messages are dropped if the chart closes before the answer;
    // without a chart they are tied to this object.
    QObject* context = chart ? static_cast<QObject*>(chart) : this;
    // Held as a QPointer, so it reads null rather than dangling if the window is gone.
    const QPointer<QWidget> owner = window_;
    connect(r, &TSessionRequest::finished, context, [r, owner, unknownText](bool ok) {
        if (r->OutcomeUnknown())
            ShowInfo(owner, unknownText);
        else if (!ok)
            ShowInfo(owner, r->Message());
    });
    // True only means the request was sent; success or failure arrives later through finished.
    return true;
}

}  // namespace corvane
