/*
 * Implements the chart window: a TChartDataContainer holds and updates the bars, and a TGP control
 * shows them, joined by connections made in the constructor. LoadChart records the product and
 * period, empties the chart when either changes and sends a history request. The container's
 * signals then set or clear the status text, and OnDataLoaded runs DataLoaded, which fills the
 * chart, applies the latest known tick and rebuilds the indicators. Period minutes are turned into
 * tab labels and chart styles through one table.
 */
#include "chart/StockChart.h"
#include "chart/TradeLines.h"

#include <QVBoxLayout>

#include "chart/ChartSignalTester.h"
#include "net/TickContainer.h"

namespace corvane {

namespace {

struct PeriodRow {
    int minutes;
    const char* label;
    TWeekStyle style;
};
// Looked up by exact minutes by both PeriodLabel and PeriodStyle.
constexpr PeriodRow kPeriods[] = {
    {1, "M1", wsMin1},    {5, "M5", wsMin5},     {10, "M10", wsMin10},   {15, "M15", wsMin15},
    {30, "M30", wsMin30}, {60, "H1", wsH1},      {120, "H2", wsMin30},   {240, "H4", wsH4},
    {1440, "D1", wsDay},  {10080, "W1", wsWeek}, {43200, "MN", wsMonth},
};

}  // namespace

TfrmStockChart::TfrmStockChart(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("frmStockChart"));
    Chart = new TGP(this);
    SignalTests = new TChartSignalTester(Chart);
    TradeLines = new TTradeLines(Chart);
    Chart->setObjectName(QStringLiteral("Chart"));
    auto* layout = new QVBoxLayout(this);
    // No margins, so the chart fills the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Chart);
    container_.DailyExtension = bars::kDefaultDailyExtension;  // "6:00"
    connect(&container_, &TChartDataContainer::OnDataLoaded, this, [this] { DataLoaded(); });
    // A refused or failed request only clears the status text; the bars already shown stay.
    connect(&container_, &TChartDataContainer::OnDataRefused, this,
            [this] { Chart->SetStatusText(QString()); });
    // No connection came about: the chart stops showing that it is loading.
    connect(&container_, &TChartDataContainer::OnRequestFailed, this,
            [this] { Chart->SetStatusText(QString()); });
    // Asked again: loading once more.
    connect(&container_, &TChartDataContainer::OnRequestRepeated, this, [this] { ShowLoading(); });
    // No answer in time: the chart says so while it waits to ask again.
    connect(&container_, &TChartDataContainer::OnRequestTimedOut, this,
            [this](TChartDataContainer*, int retryInMs) {
                const QString text =
                    Chart->Texts(QStringLiteral("TGP"), QStringLiteral("LoadTimedOut"),
                                 QStringLiteral("图表数据没有应答，%d 秒后重新请求..."));
                // The wait is rounded up to whole seconds: 2500 ms gives (2500+999)/1000 = 3 and
                // 2000 ms gives 2. "%d" is replaced as plain text, not through printf.
                Chart->SetStatusText(QString(text).replace(
                    QStringLiteral("%d"), QString::number((retryInMs + 999) / 1000)));
            });
    connect(&container_, &TChartDataContainer::OnBarUpdate, this,
            [this](TChartDataContainer*, const TTickRecord& tick, bool isNew,
                   const TChartData& bar) { Chart->UpdateTick(tick, isNew, bar); });
    // The hint goes out with the window's own symbol_ in place of the name the chart sends.
    connect(Chart, &TGP::OnShowKLineEvent, this,
            [this](TGP*, const QString&, double o, double h, double l, double c,
                   const QDateTime& t) { Q_EMIT OnBarHint(symbol_, o, h, l, c, t); });
}

TfrmStockChart::~TfrmStockChart() = default;

QString TfrmStockChart::PeriodLabel(int minutes) {
    for (const PeriodRow& p : kPeriods)
        if (p.minutes == minutes) return QLatin1String(p.label);
    // Unknown minutes give an empty label, so Caption then ends in ",".
    return QString();
}

TWeekStyle TfrmStockChart::PeriodStyle(int minutes) {
    // Zero minutes is the only value outside the table with its own style; every other unknown
    // value gets wsMin30.
    if (minutes == 0) return wsFenBi;
    for (const PeriodRow& p : kPeriods)
        if (p.minutes == minutes) return p.style;
    return wsMin30;
}

void TfrmStockChart::SetConnection(const QString& host, int port, const TProxySettings& proxy) {
    container_.Host = host;
    container_.Port = port;
    // A proxy type of 0 means no proxy; the other fields are copied either way.
    container_.UseProxy = proxy.Type != 0;
    container_.ProxyType = proxy.Type;
    container_.ProxyHost = proxy.Host;
    container_.ProxyPort = proxy.Port;
    container_.ProxyUser = proxy.User;
    container_.ProxyPassword = proxy.Password;
}

void TfrmStockChart::LoadChart(const QString& name, const QString& symbol, int period, int digits,
                               const QString& dataSymbol) {
    loaded_ = false;
    // The bars of the old product or period go at once: ticks must not be folded into them
    // by the new period's rules, and the chart must not show them under the new label. Ticks
    // wait for the new history (the newest one is applied when it comes).
    const bool same = symbol_.compare(symbol, Qt::CaseInsensitive) == 0 && period_ == period &&
                      container_.BarCount() > 0;
    // The product counts as the same only when the symbol (ignoring case) and period match and
    // bars are already held. A repeated request with no bars therefore still clears the chart and
    // shows loading.
    if (!same) {
        container_.ClearBars();
        Chart->ClearChart();
        Chart->SetPeriodIndex(PeriodStyle(period));
        Chart->SetDigits(digits);
        Chart->SetSymbol(name, symbol);
    }
    // Worked out before period_ is overwritten, so PeriodChanged fires only on a real change.
    const bool newPeriod = period_ != period;
    name_ = name;
    symbol_ = symbol;
    dataSymbol_ = dataSymbol;
    period_ = period;
    digits_ = digits;
    TChartRequestRecord request{};
    // The request asks for dataSymbol, while the container and chart keep the display symbol.
    request.SetSymbol(dataSymbol);
    request.Period = period;
    request.Digits = digits;
    request.TimeZone = TimeZone;
    container_.SetRequest(request);
    container_.SetSymbol(symbol);
    if (!same) ShowLoading();
    // If the request cannot be sent, the loading text is cleared at once.
    if (!container_.RequestHistory()) Chart->SetStatusText(QString());
    if (newPeriod) Q_EMIT PeriodChanged(period_);
}

void TfrmStockChart::ShowLoading() {
    Chart->SetStatusText(Chart->Texts(QStringLiteral("TGP"), QStringLiteral("Loading"),
                                      QStringLiteral("正在加载数据...")));
}

void TfrmStockChart::SetPeriod(int minutes) {
    if (minutes != period_) {
        LoadChart(name_, symbol_, minutes, digits_, dataSymbol_);
        return;
    }
    // The answer is still awaited (lost, or a retry is due later): ask again now.
    if (symbol_.isEmpty() || !container_.Loading() || container_.Connecting()) return;
    // Retries only while an answer is still awaited and no connection is being made; otherwise
    // asking again for the same period does nothing.
    ShowLoading();
    if (!container_.RequestHistory()) Chart->SetStatusText(QString());
}

void TfrmStockChart::SetDisplayName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    Chart->SetSymbol(name_, symbol_);
}

QString TfrmStockChart::Caption() const {
    // Example: name "EURUSD" at 60 minutes gives "EURUSD,H1".
    return name_ + u',' + PeriodLabel(period_);
}

void TfrmStockChart::DataLoaded() {
    Chart->SetStatusText(QString());
    // The product's drawing objects stay: they are kept in time and price.
    Chart->ClearChart();
    // The format string follows the digits, so 4 digits gives "%7.4f".
    Chart->FormatStr = QString::asprintf("%%7.%df", digits_);
    Chart->SetPeriodIndex(PeriodStyle(period_));
    Chart->SetDigits(digits_);
    Chart->SetBars(container_);  // the newest 1501 bars at most
    Chart->SetSymbol(name_, symbol_);
    // loaded_ is set before the last tick is applied and before the indicators are rebuilt. Ticks
    // may be null, in which case no tick is applied.
    loaded_ = true;
    TTickRecord tick{};
    if (Ticks && Ticks->GetLastTick(symbol_, tick)) container_.UpdateTick(tick);
    Chart->RebuildIndicators();
}

bool TfrmStockChart::AddIndicator(const QString& name, bool rebuild) {
    return Chart->AddIndicator(name, rebuild);
}

void TfrmStockChart::RebuildIndicators() {
    Chart->RebuildIndicators();
}

void TfrmStockChart::ZoomIn() {
    Chart->ZoomIn();
}

void TfrmStockChart::ZoomOut() {
    Chart->ZoomOut();
}

void TfrmStockChart::SetShowCursor(bool on) {
    Chart->SetShowCursor(on);
}

void TfrmStockChart::ShowObjectList() {
    Chart->ShowObjectList();
}

void TfrmStockChart::StartDrawing(int kind, std::uint32_t colour) {
    Chart->StartDrawing(kind, colour);
}

void TfrmStockChart::SetBarStyle(TKStyple style) {
    Chart->SetBarStyle(style);
}

void TfrmStockChart::TradeRequest(const QString& symbol, bool sell) {
    // Requests that arrive before the history has loaded are dropped.
    if (loaded_) Q_EMIT OnTrade(symbol, sell);
}

}  // namespace corvane
