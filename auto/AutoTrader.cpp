/*
 * Runs automated trading from chart indicators for one logged-in account. Each completed bar of a
 * started chart runs its indicator on the bars, and DecideBar turns the signals into queued steps:
 * exits of the chart's tracked positions first, then an entry. The steps are sent one at a time as
 * market orders through the trading session, after limit checks in Refusal. An order whose reply
 * does not come in time is looked for in the account's lists and history, and a lost connection
 * pauses everything until the account is re-read. Tracked positions, limits, the day's result and
 * chart settings are kept in a per-account JSON store, and every decision goes to a per-account
 * CSV journal. SetAccount must come first; Start then needs the master switch on.
 */
#include "auto/AutoTrader.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/Log.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "formula/GS.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/PriceMath.h"
#include "model/Products.h"
#include "session/AppDM.h"

namespace corvane {

namespace {

// Name of the automation's settings section.
const QString kSection = QStringLiteral("AutoTrading");
// How often an order without an answer is looked for in the account.
constexpr int kLookUpEveryMs = 5000;

// Quotes a field holding a comma, quote, CR or LF and doubles its inner quotes, so a"b,c becomes
// "a""b,c"; other text passes unchanged.
QByteArray CsvField(const QString& text) {
    QByteArray f = text.toUtf8();
    if (f.contains(',') || f.contains('"') || f.contains('\n') || f.contains('\r'))
        f = '"' + f.replace('"', "\"\"") + '"';
    return f;
}

// Lists the upper-cased name of each signal kind set at the bar, separated by spaces, or "-" when
// none is set; BarsCompleted compares against that "-" to tell "no signal" from "no change".
QString SignalText(const TradeSignals& signals, int bar) {
    QStringList on;
    for (int kind = 0; kind < kSignalKinds; ++kind)
        if (signals.At(kind, bar))
            on << QString::fromLatin1(kSignalNames[static_cast<std::size_t>(kind)]).toUpper();
    return on.isEmpty() ? QStringLiteral("-") : on.join(u' ');
}

}  // namespace

// One journal row in the column order of the header Log writes: the time as yyyy-MM-dd HH:mm:ss,
// then chart, bar, signal, action, order and outcome, ending in a newline.
QByteArray JournalCsvLine(const TAutoJournalLine& line) {
    QByteArray out = CsvField(line.time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    for (const QString* f :
         {&line.chart, &line.bar, &line.signal, &line.action, &line.order, &line.outcome})
        out += ',' + CsvField(*f);
    return out + '\n';
}

// Now is a replaceable clock; journal times, the day roll and the hourly order count all read it.
TAutoTrader::TAutoTrader(TAppDM& dm, QObject* parent) : QObject(parent), dm_(dm) {
    setObjectName(QStringLiteral("AutoTrader"));
    Now = [] { return QDateTime::currentDateTime(); };
    TClientTrading* trading = &dm_.Trading();
    connect(trading, &TClientTrading::OnConnectionLost, this, &TAutoTrader::ConnectionLost);
    connect(trading, &TClientTrading::OnConnectionRestored, this, &TAutoTrader::ConnectionRestored);
    connect(trading, &TClientTrading::OnPositionsChanged, this, &TAutoTrader::PositionsChanged);
}

TAutoTrader::~TAutoTrader() = default;

// Looks a text up by key through TextLookup; without a lookup set, the built-in default is
// returned.
QString TAutoTrader::T(const char* key, const char* def) const {
    const QString d = QString::fromUtf8(def);
    return TextLookup ? TextLookup(QLatin1String(key), d) : d;
}

// Each line goes to the in-memory journal and, once an account is set, is appended to that
// account's CSV file. The header is written only when the file did not exist before opening.
// JournalAdded is emitted even when the file could not be written.
void TAutoTrader::Log(const QString& chart, const QString& bar, const QString& signal,
                      const QString& action, const QString& order, const QString& outcome) {
    TAutoJournalLine line{Now(), chart, bar, signal, action, order, outcome};
    journal_.push_back(line);
    if (!account_.isEmpty()) {
        QFile file(JournalPath());
        const bool fresh = !file.exists();
        if (file.open(QIODevice::Append)) {
            MakeOwnerOnly(file);
            if (fresh) file.write("time,chart,bar,signal,action,order,outcome\n");
            file.write(JournalCsvLine(line));
        } else {
            WriteLog(QStringLiteral("AutoTrading: cannot write %1").arg(file.fileName()));
        }
    }
    Q_EMIT JournalAdded(line);
}

// ---- Account files ----

QString TAutoTrader::JournalPath() const {
    // A set Folder overrides the user data folder; the account key in the name gives each account
    // its own journal.
    const QString folder = Folder.isEmpty() ? UserFolder(TUserFileKind::Data) : Folder;
    return QDir(folder).filePath(QStringLiteral("autotrade-%1.csv").arg(AccountFileKey(account_)));
}

QString TAutoTrader::StorePath() const {
    const QString folder = Folder.isEmpty() ? UserFolder(TUserFileKind::Data) : Folder;
    return QDir(folder).filePath(QStringLiteral("autotrade-%1.json").arg(AccountFileKey(account_)));
}

// Setting the current account again does nothing.
void TAutoTrader::SetAccount(const QString& account) {
    if (account == account_) return;
    // Runs before account_ changes, so the stop lines of the running charts go to the old
    // account's journal.
    StopAll(QString());
    account_ = account;
    positions_.clear();
    lastSettings_.clear();
    closing_.clear();
    realised_ = 0;
    day_.clear();
    liveConfirmed_ = false;
    if (!account_.isEmpty()) {
        // Load marks each stored position as seen, so Reconcile drops those no longer in the live
        // list and adds their last profit to the day's result.
        Load();
        // Positions closed while the program was not running (the account's lists are
        // loaded by now).
        Reconcile(dm_.Positions(), false);
    }
    Q_EMIT StateChanged();
}

// A missing store leaves the cleared defaults, and an unopenable one is only logged. Missing keys
// read as false, empty or 0.
void TAutoTrader::Load() {
    QFile file(StorePath());
    if (!file.exists()) return;
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("AutoTrading: cannot read %1").arg(file.fileName()));
        return;
    }
    QJsonParseError error{};
    // Reads at most 1 << 20 bytes (1 MiB).
    const QJsonDocument doc = QJsonDocument::fromJson(file.read(1 << 20), &error);
    file.close();
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        // Never written over unread: the damaged file is kept aside first.
        MoveDamagedFileAside(StorePath(), error.errorString());
        return;
    }
    const QJsonObject root = doc.object();
    liveConfirmed_ = root.value(QStringLiteral("liveConfirmed")).toBool();
    day_ = root.value(QStringLiteral("day")).toString();
    realised_ = root.value(QStringLiteral("realised")).toDouble();
    for (const QJsonValue& v : root.value(QStringLiteral("positions")).toArray()) {
        const QJsonObject o = v.toObject();
        TAutoPosition p;
        p.bill = o.value(QStringLiteral("bill")).toString();
        p.chart = o.value(QStringLiteral("chart")).toString();
        // Any negative side becomes -1; anything else, including a missing value, becomes 1.
        p.side = o.value(QStringLiteral("side")).toInt() < 0 ? -1 : 1;
        p.lastProfit = o.value(QStringLiteral("profit")).toDouble();
        p.seen = true;  // it was in the account when it was written
        // Entries without a bill cannot be matched to the account, so they are dropped.
        if (!p.bill.isEmpty()) positions_.push_back(p);
    }
    const QJsonObject limits = root.value(QStringLiteral("limits")).toObject();
    if (!limits.isEmpty()) {
        // A limit the file does not hold (or holds damaged) keeps its value.
        auto read = [&limits](const char* key, double now, double max) {
            // A missing or non-numeric value reads as -1 and fails v >= 0, so the current limit
            // stays; a maxPositions of 2e6 likewise exceeds 1e6 and is ignored.
            const double v = limits.value(QLatin1String(key)).toDouble(-1);
            return std::isfinite(v) && v >= 0 && v <= max ? v : now;
        };
        Limits.maxLots = read("maxLots", Limits.maxLots, 1e6);
        Limits.maxPositions = static_cast<int>(read("maxPositions", Limits.maxPositions, 1e6));
        Limits.maxOrdersPerHour =
            static_cast<int>(read("maxOrdersPerHour", Limits.maxOrdersPerHour, 1e6));
        Limits.maxDailyLoss = read("maxDailyLoss", Limits.maxDailyLoss, 1e15);
    }
    const QJsonObject charts = root.value(QStringLiteral("charts")).toObject();
    for (auto it = charts.begin(); it != charts.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        TAutoSettings settings;
        settings.symbol = o.value(QStringLiteral("symbol")).toString();
        settings.indicator = o.value(QStringLiteral("indicator")).toString();
        settings.lots = o.value(QStringLiteral("lots")).toDouble();
        // A missing, infinite or non-positive lot size becomes 0.1.
        if (!std::isfinite(settings.lots) || settings.lots <= 0) settings.lots = 0.1;
        // At most 100 chart entries are taken, and entries with an empty chart name are skipped.
        if (!it.key().isEmpty() && lastSettings_.size() < 100) lastSettings_[it.key()] = settings;
    }
    // A stored day other than today resets the realised result to 0.
    RollDay();
}

// The limits are taken as given and written at once; only Load range-checks them.
void TAutoTrader::SetLimits(const TAutoLimits& limits) {
    Limits = limits;
    Save();
}

const TAutoSettings* TAutoTrader::LastSettings(const QString& chart) const {
    const auto it = lastSettings_.find(chart);
    return it == lastSettings_.end() ? nullptr : &it->second;
}

// Writes the whole state, or nothing without an account. QSaveFile keeps the old file until commit
// succeeds, and any failed step is only logged.
void TAutoTrader::Save() const {
    if (account_.isEmpty()) return;
    QJsonArray list;
    for (const TAutoPosition& p : positions_)
        list.append(QJsonObject{{QStringLiteral("bill"), p.bill},
                                {QStringLiteral("chart"), p.chart},
                                {QStringLiteral("side"), p.side},
                                {QStringLiteral("profit"), p.lastProfit}});
    QJsonObject charts;
    for (const auto& [name, settings] : lastSettings_)
        charts.insert(name, QJsonObject{{QStringLiteral("symbol"), settings.symbol},
                                        {QStringLiteral("indicator"), settings.indicator},
                                        {QStringLiteral("lots"), settings.lots}});
    const QJsonObject limits{{QStringLiteral("maxLots"), Limits.maxLots},
                             {QStringLiteral("maxPositions"), Limits.maxPositions},
                             {QStringLiteral("maxOrdersPerHour"), Limits.maxOrdersPerHour},
                             {QStringLiteral("maxDailyLoss"), Limits.maxDailyLoss}};
    const QJsonObject root{{QStringLiteral("liveConfirmed"), liveConfirmed_},
                           {QStringLiteral("day"), day_},
                           {QStringLiteral("realised"), realised_},
                           {QStringLiteral("positions"), list},
                           {QStringLiteral("limits"), limits},
                           {QStringLiteral("charts"), charts}};
    QSaveFile file(StorePath());
    // Short-circuits: the first failing step skips the rest, and an uncommitted QSaveFile is
    // discarded.
    if (!file.open(QIODevice::WriteOnly) || !MakeOwnerOnly(file) ||
        file.write(QJsonDocument(root).toJson()) < 0 || !file.commit())
        WriteLog(QStringLiteral("AutoTrading: cannot write %1").arg(StorePath()));
}

void TAutoTrader::SetLiveConfirmed() {
    liveConfirmed_ = true;
    Save();
}

// Compares today's ISO date from Now() with day_; on a new day only the realised part of the day's
// result restarts from 0, while open positions keep their floating profit.
void TAutoTrader::RollDay() {
    const QString today = Now().date().toString(Qt::ISODate);
    if (day_ == today) return;
    day_ = today;
    realised_ = 0;
}

// ---- Switches ----

void TAutoTrader::SetMaster(bool on) {
    // Switching off stops every chart first, so their stop lines come before the master-off line.
    if (on == master_) return;
    master_ = on;
    if (!on) StopAll(T("MasterOff", "总开关已关闭"));
    Log(QString(), QString(), QString(),
        on ? T("MasterOn", "总开关打开") : T("MasterOff", "总开关已关闭"), QString(), QString());
    Q_EMIT StateChanged();
}

// Checks run in order, and the first failure fills why and returns false. For a chart already
// trading, only its settings are replaced: its queue, outstanding order and last decided bar stay.
bool TAutoTrader::Start(const QString& chart, const TAutoSettings& settings, QString& why) {
    why.clear();
    if (!master_)
        why = T("NeedMaster", "请先打开自动交易总开关");
    else if (account_.isEmpty())
        why = T("NoAccount", "没有登录的账户");
    else if (settings.lots <= 0 || !std::isfinite(settings.lots))
        why = T("BadLots", "手数无效");
    else if (settings.lots > Limits.maxLots)
        why = T("LimitLots", "超过每笔订单的手数上限 %1").arg(Limits.maxLots);
    else if (!dm_.Products().ItemBySymbol(settings.symbol))
        why = T("NoProduct", "产品不可交易");
    if (!why.isEmpty()) return false;
    Chart& c = charts_[chart];
    c.settings = settings;
    // The program is not kept: a restart takes the indicator from the library again.
    lastSettings_[chart] =
        TAutoSettings{settings.symbol, settings.indicator, QString(), settings.lots};
    Save();
    Log(chart, QString(), QString(), T("Started", "开始自动交易"), QString(),
        QStringLiteral("%1, %2").arg(settings.indicator).arg(settings.lots));
    Q_EMIT StateChanged();
    return true;
}

// An unknown chart is ignored.
void TAutoTrader::Stop(const QString& chart, const QString& reason) {
    const auto it = charts_.find(chart);
    if (it == charts_.end()) return;
    // An order outstanding keeps its answer: the session gives it to no one, and the account
    // shows it (the positions of the automation stay known by their bills).
    EndSearch(it->second);
    charts_.erase(it);
    Log(chart, QString(), QString(), T("Stopped", "停止自动交易"), QString(), reason);
    Q_EMIT StateChanged();
}

void TAutoTrader::StopAll(const QString& reason) {
    // The names are copied first because Stop erases entries from charts_.
    QStringList names = Charts();
    for (const QString& chart : names) Stop(chart, reason);
}

bool TAutoTrader::Trading(const QString& chart) const {
    return charts_.count(chart) != 0;
}

QStringList TAutoTrader::Charts() const {
    QStringList names;
    for (const auto& [name, c] : charts_) names << name;
    return names;
}

const TAutoSettings* TAutoTrader::Settings(const QString& chart) const {
    const auto it = charts_.find(chart);
    return it == charts_.end() ? nullptr : &it->second.settings;
}

// Busy while an order awaits its outcome or steps of the last decision are still queued.
bool TAutoTrader::Busy(const QString& chart) const {
    const auto it = charts_.find(chart);
    return it != charts_.end() && (it->second.waiting || !it->second.steps.empty());
}

std::vector<TAutoPosition> TAutoTrader::Positions(const QString& chart) const {
    std::vector<TAutoPosition> out;
    std::copy_if(positions_.begin(), positions_.end(), std::back_inserter(out),
                 [&](const TAutoPosition& p) { return chart.isEmpty() || p.chart == chart; });
    return out;
}

// Sign of the summed sides of the chart's tracked positions: two longs and a short give 1, one of
// each gives 0.
int TAutoTrader::Holding(const QString& chart) const {
    int sum = 0;
    for (const TAutoPosition& p : positions_)
        if (p.chart == chart) sum += p.side;
    return sum > 0 ? 1 : (sum < 0 ? -1 : 0);
}

// Realised results of the day plus the last known profit of every tracked position, across all
// charts.
double TAutoTrader::DayResult() const {
    double floating = 0;
    for (const TAutoPosition& p : positions_) floating += p.lastProfit;
    return realised_ + floating;
}

// Counts sends strictly later than one hour before Now(); Send keeps at most the last 1000 send
// times.
int TAutoTrader::OrdersLastHour() const {
    const QDateTime since = Now().addSecs(-3600);
    return static_cast<int>(std::count_if(sentTimes_.begin(), sentTimes_.end(),
                                          [&](const QDateTime& t) { return t > since; }));
}

// ---- Decisions ----

void TAutoTrader::BarsCompleted(const QString& name, const BarTable& bars) {
    // Charts not started and empty tables are ignored.
    const auto it = charts_.find(name);
    const int n = bars.BarCount();
    if (it == charts_.end() || n == 0) return;
    Chart& c = it->second;
    // The last bar's time text identifies the completed bar.
    const QString bar = BarTimeText(bars, n - 1);
    // A bar is decided once: the same completed bar again (a reload) sends nothing.
    if (bar == c.lastBar) return;
    // Recorded before any refusal below, so a bar skipped while paused or busy is not decided
    // again later.
    c.lastBar = bar;
    RollDay();

    // The indicator is run afresh on all n bars for each bar; when its program cannot be set, the
    // chart stops.
    TGS engine;
    bars.LoadInto(engine, n);
    if (!engine.SetProgram(c.settings.program)) {
        Stop(name, T("CompileFailed", "指标无法运行: %1").arg(engine.ErrorText));
        return;
    }
    const TradeSignals signals = ReadSignals(engine, n);
    const int s = n - 1;
    const QString signal = SignalText(signals, s);
    // Each no-trade path writes one journal line with no order, giving the reason.
    auto none = [&](const QString& why) { Log(name, bar, signal, T("None", "不交易"), {}, why); };
    if (paused_) return none(T("Paused", "连接中断，暂停"));
    if (c.waiting || !c.steps.empty()) return none(T("Busy", "上一笔订单的结果未知，未发送"));
    // Bars inside the indicator's incomplete lead-in give no trade.
    if (s < signals.incompleteBars) return none(T("Incomplete", "信号不完整"));
    const int holding = Holding(name);
    const BarDecision d = DecideBar(holding, signals.At(kEnterLong, s), signals.At(kExitLong, s),
                                    signals.At(kEnterShort, s), signals.At(kExitShort, s));
    if (!d.exit && d.enter == 0)
        return none(signal == QLatin1String("-") ? T("NoSignal", "无信号")
                                                 : T("NoChange", "持仓不变"));
    c.bar = bar;
    c.signal = signal;
    // Exits are queued, one per tracked position of the chart, ahead of the entry, so a reversal
    // closes before it opens.
    if (d.exit)
        for (const TAutoPosition& p : positions_)
            if (p.chart == name) c.steps.push_back(Step{true, p.side, p.bill});
    if (d.enter != 0) c.steps.push_back(Step{false, d.enter, QString()});
    NextStep(name);
}

QString TAutoTrader::StepText(const Step& step) const {
    if (step.close) return T("ActExit", "平仓");
    return step.side > 0 ? T("ActEnterLong", "开多") : T("ActEnterShort", "开空");
}

// Takes the front step and sends it, unless a limit refuses it.
void TAutoTrader::NextStep(const QString& name) {
    const auto it = charts_.find(name);
    if (it == charts_.end() || it->second.steps.empty()) return;
    Chart& c = it->second;
    const Step step = c.steps.front();
    c.steps.pop_front();
    // The daily-loss check may stop every chart and erase this entry, leaving c dangling; hence
    // the Trading check before c is used again.
    CheckDailyLoss();
    if (!Trading(name)) return;  // stopped by the loss of the day
    const QString refusal = Refusal(c, step);
    if (!refusal.isEmpty()) {
        // An entry after a refused exit would add to the position: the rest is dropped.
        c.steps.clear();
        Log(name, c.bar, c.signal, StepText(step), QString(),
            T("Refused", "拒绝: %1").arg(refusal));
        return;
    }
    Send(name, c, step);
}

// Returns an empty text when the step may go, or the reason it may not. Master switch, connection,
// product state and the hourly count apply to every step.
QString TAutoTrader::Refusal(const Chart& c, const Step& step) {
    if (!master_) return T("MasterOff", "总开关已关闭");
    if (!dm_.Trading().IsConnected()) return T("Paused", "连接中断，暂停");
    const TProductItem* p = dm_.Products().ItemBySymbol(c.settings.symbol);
    if (!p || p->State != 1) return T("NoProduct", "产品不可交易");
    if (OrdersLastHour() >= Limits.maxOrdersPerHour)
        return T("LimitOrders", "超过每小时订单数上限 %1").arg(Limits.maxOrdersPerHour);
    if (step.close) {
        TCustBillItem* b = nullptr;
        // The positions list is locked while its bill is looked up.
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        // A close needs only its bill still in the account; the lot and position limits are not
        // applied to it.
        if (!dm_.Positions().FindBill(step.bill, b)) return T("Gone", "持仓已不在账户中");
        return {};
    }
    if (c.settings.lots > Limits.maxLots)
        return T("LimitLots", "超过每笔订单的手数上限 %1").arg(Limits.maxLots);
    // Counts tracked positions across all charts, not just this one.
    if (static_cast<int>(positions_.size()) >= Limits.maxPositions)
        return T("LimitPositions", "超过持仓数上限 %1").arg(Limits.maxPositions);
    const double factor = dm_.Customer().GetLotFactor();
    // The quantity is floor(lots / factor + 1e-9) and must be at least 1: lots 0.1 with factor
    // 0.01 gives 10, while 0.005 gives 0.5, floored to 0, and is refused. The 1e-9 makes 0.3 / 0.1
    // (2.9999999999999996) count as 3.
    if (factor <= 0 || std::floor(c.settings.lots / factor + 1e-9) < 1)
        return T("BadLots", "手数无效");
    return {};
}

void TAutoTrader::Send(const QString& name, Chart& c, const Step& step) {
    TCustBillItem order;
    const TCustomerItem& customer = dm_.Customer();
    {
        std::lock_guard<std::recursive_mutex> guard(dm_.Positions().Mutex());
        // The account's bill ids at send time; after a lost connection, ConnectionRestored treats
        // only bills outside this set as the new open.
        c.knownBills.clear();
        for (int i = 0; i < dm_.Positions().Count(); ++i)
            c.knownBills << dm_.Positions().At(i)->BillId;
        if (step.close) {
            // As the close window builds it: the position's record turned into a close of
            // its whole remainder.
            TCustBillItem* position = nullptr;
            dm_.Positions().FindBill(step.bill, position);
            position->AssignTo(order);
            order.FId = 0;
            order.BillId.clear();
            order.stype = QStringLiteral("CT");
            // The close takes the opposite type of the position it closes.
            order.itype = position->itype == 0 ? 1 : 0;
            // Only the part not yet closed is closed.
            order.Qty = position->Qty - position->CloseQty;
            order.CloseQty = 0;
            // Computed in 64 bits and clamped to 0..INT32_MAX before narrowing to the 32-bit
            // field.
            order.Amount = static_cast<std::int32_t>(std::clamp<std::int64_t>(
                static_cast<std::int64_t>(order.Qty) * order.UnitSize, 0, INT32_MAX));
            order.CloseAmount = 0;
            order.RefBillId = position->BillId;
        }
    }
    if (!step.close) {
        // As the market order window builds it.
        const TProductItem* p = dm_.Products().ItemBySymbol(c.settings.symbol);
        const bool sell = step.side < 0;
        order.Symbol = p->Symbol;
        order.CustId = customer.CustId;
        order.itype = sell ? 0 : 1;
        order.stype = QStringLiteral("MO");
        order.dUnit = p->dUnit;
        // Scaled in 64 bits: a customer UnitSize of 100000 with DAmount 100000 gives 100000 *
        // 100000 / 100000 = 100000.
        order.UnitSize = static_cast<std::int32_t>(static_cast<std::int64_t>(customer.UnitSize) *
                                                   p->DAmount / 100000);
        order.Leverage = customer.Leverage;
        order.Qty = static_cast<int>(std::floor(c.settings.lots / customer.GetLotFactor() + 1e-9));
        order.Amount = static_cast<std::int32_t>(std::clamp<std::int64_t>(
            static_cast<std::int64_t>(order.Qty) * order.UnitSize, 0, INT32_MAX));
        // A sell opens at the bid and a buy at the ask; ClosePrice takes the other side.
        order.OpenPrice = sell ? p->Bid : p->Ask;
        order.ClosePrice = sell ? p->Ask : p->Bid;
        order.PipValue = order.Amount * order.dUnit * p->Rate;
        order.usedMrg =
            order.Leverage != 0 ? static_cast<double>(order.Amount) / order.Leverage * p->MRate : 0;
        order.State = 1;
    } else {
        // Marked as closing by the automation, so Reconcile does not journal its disappearance as
        // a close from outside.
        closing_ << step.bill;
    }
    // Account snapshot used later to tell this order's result apart from what was already there.
    c.before = AccountBeforeOrder(dm_.Positions(), dm_.PendingOrders(), order, step.close);
    c.order = order;
    TClientTrading& trading = dm_.Trading();
    TSessionRequest* r =
        step.close ? trading.SubmitCloseOrder(order, this) : trading.SubmitOpenOrder(order, this);
    c.ticket = r->Ticket();
    c.sent = step;
    c.waiting = true;
    c.unknown = false;
    EndSearch(c);
    c.unreadableSaid = false;
    // Each send gets a new serial; delayed timers and lookups carry it and do nothing once a later
    // order holds the chart.
    c.serial = ++serial_;
    sentTimes_.push_back(Now());
    while (sentTimes_.size() > 1000) sentTimes_.pop_front();
    Log(name, c.bar, c.signal, StepText(step), step.close ? step.bill : QString(),
        T("Sent", "已发送"));
    const quint64 ticket = c.ticket;
    const quint64 serial = c.serial;
    connect(r, &TSessionRequest::finished, this, [this, r, name, ticket, serial](bool ok) {
        const auto it = charts_.find(name);
        // Ignored once the chart is stopped or is waiting on another ticket.
        if (it == charts_.end() || it->second.ticket != ticket) return;
        if (ok) {
            // Written: the answer is due within the request time-out.
            QTimer::singleShot(dm_.Trading().RequestTimeout, this,
                               [this, name, serial] { AnswerLate(name, serial); });
            return;
        }
        // A request that failed ends the step as not sent, using the session's message when it has
        // one.
        const QString why = r->Message().isEmpty() ? T("NotSent", "未发送") : r->Message();
        Finished(name, it->second, false, QString(), why);
    });
}

// Clears the waiting state. A failure drops the remaining steps and takes a close's bill off the
// closing list; a success sends the next queued step, such as the entry after an exit.
void TAutoTrader::Finished(const QString& name, Chart& c, bool ok, const QString& order,
                           const QString& outcome) {
    const Step step = c.sent;
    c.waiting = false;
    c.unknown = false;
    c.ticket = 0;
    EndSearch(c);
    if (!ok) {
        c.steps.clear();
        if (step.close) closing_.removeAll(step.bill);
    }
    Log(name, c.bar, c.signal, StepText(step), order, outcome);
    if (ok) NextStep(name);
}

// Hands a session reply to the chart waiting on that ticket and returns true if one took it.
// Charts marked unknown after a lost connection and ticket 0 never match.
bool TAutoTrader::TakeOrderReply(quint64 ticket, const TTradeResult& reply) {
    const auto it = std::find_if(charts_.begin(), charts_.end(), [&](const auto& entry) {
        return entry.second.waiting && !entry.second.unknown && entry.second.ticket == ticket;
    });
    if (ticket == 0 || it == charts_.end()) return false;
    TakeOutcome(it->first, it->second, reply, false);
    return true;
}

void TAutoTrader::TakeOutcome(const QString& name, Chart& c, const TTradeResult& reply,
                              bool fromAccount) {
    const bool done = reply.Status == TTradeResult::kStatusDone;
    // A filled open becomes a tracked position under the reply's order id, with zero profit, and
    // is saved at once.
    if (done && !c.sent.close) {
        positions_.push_back(TAutoPosition{reply.OrderId, name, c.sent.side, 0});
        Save();
    }
    const QString outcome =
        !done ? T("Rejected", "被拒绝: %1")
                    .arg(dm_.Trading().Text(reply.MessageId, SessionText::kTradeError))
        : fromAccount ? T("TakenOver", "未收到应答，在账户中找到，已接管 %1").arg(reply.Price)
                      : T("Done", "成交 %1").arg(reply.Price);
    // The journal's order column shows the closed bill for a close and the new order id for an
    // open.
    Finished(name, c, done, c.sent.close ? c.sent.bill : reply.OrderId, outcome);
}

// ---- An answer that does not come ----

void TAutoTrader::EndSearch(Chart& c) {
    // Deleting lookUp also removes its signal connections and its pending single-shot timer, since
    // both use it as context.
    c.checking = false;
    if (c.lookUp) c.lookUp->deleteLater();
    c.lookUp = nullptr;
}

// Returns the chart only while it still waits on that same order, searching and not marked
// unknown. Every asynchronous step re-checks it, because a reply, a stop or a lost connection can
// end the search in the meantime.
TAutoTrader::Chart* TAutoTrader::Searching(const QString& name, quint64 serial) {
    const auto it = charts_.find(name);
    if (it == charts_.end()) return nullptr;
    Chart& c = it->second;
    return c.serial == serial && c.waiting && c.checking && !c.unknown ? &c : nullptr;
}

void TAutoTrader::AnswerLate(const QString& name, quint64 serial) {
    const auto it = charts_.find(name);
    if (it == charts_.end()) return;
    Chart& c = it->second;
    // Answered meanwhile, another order since, or lost with the connection (the session's
    // return finds it then).
    if (c.serial != serial || !c.waiting || c.unknown || c.checking) return;
    // checking keeps a second late timer from restarting the search; lookUpSince times the search
    // against OrderLookUpTime.
    c.checking = true;
    c.lookUpSince.start();
    Log(name, c.bar, c.signal, StepText(c.sent), c.sent.close ? c.sent.bill : QString(),
        T("NoAnswer", "未按时收到应答，正在账户中查找"));
    CheckOutcome(name);
}

// The answer may still come meanwhile and then wins (the session still awaits it).
void TAutoTrader::CheckOutcome(const QString& name) {
    const auto it = charts_.find(name);
    if (it == charts_.end()) return;
    const quint64 serial = it->second.serial;
    if (!Searching(name, serial)) return;
    TClientTrading* trading = &dm_.Trading();
    const QString custId = dm_.Customer().CustId;
    auto positions = std::make_shared<TCustBills>(false);
    auto pending = std::make_shared<TCustBills>(true);
    for (TCustBills* list : {positions.get(), pending.get()}) {
        list->Products = &dm_.Products();
        list->SYSParams = &dm_.SYSParams();
    }
    TSessionRequest* first = trading->LoadBills(custId, 1);
    connect(first, &TSessionRequest::finished, this, [=, this](bool ok) {
        if (!Searching(name, serial)) return;
        if (!ok || !first->ReadInto(*positions))
            return ReportOutcome(name, serial, false, TOutcomeMatch::None, {});
        TSessionRequest* second = trading->LoadBills(custId, 2);
        connect(second, &TSessionRequest::finished, this, [=, this](bool ok2) {
            Chart* s = Searching(name, serial);
            if (!s) return;
            if (!ok2 || !second->ReadInto(*pending))
                return ReportOutcome(name, serial, false, TOutcomeMatch::None, {});
            TTradeResult found;
            if (!s->sent.close) {
                const TOutcomeMatch match =
                    FindOpenedOrder(s->order, s->before, *positions, *pending, found);
                return ReportOutcome(name, serial, true, match, found);
            }
            // A close is found by its closed trade, from the position's opening (or the last
            // days when that is unknown) on the server's clock.
            const double now = ToDayNumber(QDateTime::currentDateTime());
            const double opened = s->order.dtOpen;
            // The history starts at the earlier of kLookUpHistoryDays before now and one day
            // before the position opened; an old position's whole life is thus covered.
            const double from = opened > 0 ? std::min(now - kLookUpHistoryDays, opened - 1)
                                           : now - kLookUpHistoryDays;
            TSessionRequest* third = trading->QueryHistoryRange(custId, 0, from, now + 2);
            connect(third, &TSessionRequest::finished, this, [=, this](bool ok3) {
                Chart* h = Searching(name, serial);
                if (!h) return;
                TCustHistorys history;
                TTradeResult closed;
                // A history that cannot be read shows no close (yet): the lists were read.
                const TOutcomeMatch match = ok3 && third->ReadInto(history)
                                                ? FindClose(h->order, h->before, history, closed)
                                                : TOutcomeMatch::None;
                ReportOutcome(name, serial, true, match, closed);
            });
        });
    });
}

// Each pass asks for an account refresh while connected. An unreadable account keeps the search
// going, reporting this once. A match is taken as the reply.
void TAutoTrader::ReportOutcome(const QString& name, quint64 serial, bool readable,
                                TOutcomeMatch match, const TTradeResult& found) {
    Chart* c = Searching(name, serial);
    if (!c) return;
    TClientTrading& trading = dm_.Trading();
    // The account's grids follow the account as the server has it.
    if (trading.IsConnected()) trading.RequestAccountRefresh(dm_.Customer().CustId);
    if (!readable) {
        // Without the account the outcome is not known: the search goes on (past the time
        // too) until the account can be read.
        if (!c->unreadableSaid)
            Log(name, c->bar, c->signal, StepText(c->sent), QString(),
                T("LookUpUnreadable", "账户无法读取，继续查找"));
        c->unreadableSaid = true;
        ScheduleLookUp(name);
        return;
    }
    if (match == TOutcomeMatch::Found) {
        WriteLogFmt("AutoTrading: order without an answer found in the account: %s",
                    qPrintable(found.OrderId));
        TakeOutcome(name, *c, found, true);
        return;
    }
    // Not found yet: the lists are searched again until OrderLookUpTime has passed since the
    // search began.
    if (c->lookUpSince.elapsed() < trading.OrderLookUpTime) {
        ScheduleLookUp(name);
        return;
    }
    // The server has answered the account's queries for that long since: an answer this late
    // is not coming, and must not be taken for the answer of a later order.
    WriteLog(QStringLiteral("AutoTrading: order without an answer not found in the account"));
    // The session drops the ticket, and the order ends as failed, dropping any queued steps.
    trading.ForgetOrder(c->ticket);
    Finished(name, *c, false, QString(), T("NotFound", "未在账户中找到，不再发送"));
}

// The next search runs on a positions change, a pending-orders change or a timer, whichever comes
// first. The timer is min(5000, OrderLookUpTime / 4) ms, at least 1: 60000 gives 5000, 8000 gives
// 2000, and 2 gives 1.
void TAutoTrader::ScheduleLookUp(const QString& name) {
    const auto it = charts_.find(name);
    if (it == charts_.end()) return;
    Chart& c = it->second;
    const quint64 serial = c.serial;
    // Shared by all three triggers, so only the first of them starts a search.
    auto again = std::make_shared<bool>(false);
    auto run = [this, name, serial, again] {
        Chart* s = Searching(name, serial);
        if (*again || !s) return;
        *again = true;
        if (s->lookUp) s->lookUp->deleteLater();
        s->lookUp = nullptr;
        CheckOutcome(name);
    };
    TClientTrading* trading = &dm_.Trading();
    // Queued: the search runs after the push that announced the change is handled whole.
    delete c.lookUp;
    c.lookUp = new QObject(this);
    connect(trading, &TClientTrading::OnPositionsChanged, c.lookUp, run, Qt::QueuedConnection);
    connect(trading, &TClientTrading::OnPendingChanged, c.lookUp, run, Qt::QueuedConnection);
    QTimer::singleShot(std::max(1, std::min(kLookUpEveryMs, trading->OrderLookUpTime / 4)),
                       c.lookUp, run);
}

// ---- The account ----

void TAutoTrader::PositionsChanged() {
    // While paused, live changes are ignored; the restore path reconciles against a freshly read
    // list.
    if (paused_) return;
    Reconcile(dm_.Positions(), false);
}

// Refreshes each tracked position's profit from the list. One missing from the list counts as
// closed, unless it was never seen and the list may be incomplete. Its last profit moves into the
// realised result: a position last at -12.5 lowers the day by 12.5.
void TAutoTrader::Reconcile(const TCustBills& list, bool complete) {
    std::lock_guard<std::recursive_mutex> guard(list.Mutex());
    bool changed = false;
    for (auto p = positions_.begin(); p != positions_.end();) {
        TCustBillItem* b = nullptr;
        if (list.FindBill(p->bill, b)) {
            p->lastProfit = b->MTMpl;
            p->seen = true;
            ++p;
            continue;
        }
        // The reply of an open may come before the push that shows its bill: a bill the live
        // list never held is not gone yet (a list just read from the server is complete).
        if (!p->seen && !complete) {
            ++p;
            continue;
        }
        realised_ += p->lastProfit;
        // A bill the automation itself was closing is only taken off that list; any other
        // disappearance is journaled as closed outside.
        if (!closing_.removeAll(p->bill))
            Log(p->chart, QString(), QString(), T("ActExit", "平仓"), p->bill,
                T("ClosedOutside", "已在自动交易之外平仓（止损、止盈、保证金或用户）"));
        p = positions_.erase(p);
        changed = true;
    }
    if (changed) Save();
    CheckDailyLoss();
}

void TAutoTrader::CheckDailyLoss() {
    // A maxDailyLoss of 0 or less turns the check off.
    if (charts_.empty() || Limits.maxDailyLoss <= 0) return;
    RollDay();
    const double result = DayResult();
    // Stops when the result reaches the negative limit: with a limit of 100, realised -80 and
    // floating -25 give -105 and stop everything, while -99 does not.
    if (result > -Limits.maxDailyLoss) return;
    StopAll(T("LimitLoss", "当日亏损 %1 达到上限 %2，自动交易已停止")
                .arg(-result, 0, 'f', 2)
                .arg(Limits.maxDailyLoss, 0, 'f', 2));
}

// Marks waiting orders as unknown and ends their searches, so TakeOrderReply no longer matches
// them.
void TAutoTrader::ConnectionLost() {
    if (paused_) return;
    paused_ = true;
    // The answers of orders on their way are lost with the connection: the account tells
    // what became of them once the session is back.
    for (auto& [name, c] : charts_) {
        if (!c.waiting) continue;
        c.unknown = true;
        EndSearch(c);
    }
    if (!charts_.empty())
        Log(QString(), QString(), QString(), T("None", "不交易"), QString(),
            T("Paused", "连接中断，暂停"));
    Q_EMIT StateChanged();
}

void TAutoTrader::ConnectionRestored() {
    if (!paused_) return;
    // Reads the open positions from the server before unpausing.
    TSessionRequest* r = dm_.Trading().LoadBills(dm_.Customer().CustId, 1);
    connect(r, &TSessionRequest::finished, this, [this, r](bool) {
        TCustBills list;
        // On a read failure, paused_ stays set and nothing else changes.
        if (!r->ReadInto(list)) {
            Log(QString(), QString(), QString(), T("None", "不交易"), QString(),
                T("Unreadable", "账户无法读取，仍然暂停"));
            return;
        }
        // Orders whose answer was lost: an open is found as a new bill of its product,
        // side and size; a close by its bill being gone. Neither is sent again.
        for (auto& [name, c] : charts_) {
            if (!c.unknown) continue;
            QString found;
            int matches = 0;
            // Skipped for a close, which is judged only by its bill being gone.
            for (int i = 0; i < list.Count() && !c.sent.close; ++i) {
                const TCustBillItem* b = list.At(i);
                const int side = b->itype == 0 ? -1 : 1;
                if (c.knownBills.contains(b->BillId) || !SameKey(b->Symbol, c.settings.symbol) ||
                    side != c.sent.side)
                    continue;
                ++matches;
                found = b->BillId;
            }
            TCustBillItem* still = nullptr;
            // An open counts only with exactly one new bill of the product and side; none, or two
            // or more, leaves it not found.
            const bool done = c.sent.close ? !list.FindBill(c.sent.bill, still) : matches == 1;
            if (done && !c.sent.close)
                positions_.push_back(TAutoPosition{found, name, c.sent.side, 0, true});
            c.waiting = false;
            c.unknown = false;
            c.ticket = 0;
            c.steps.clear();
            Log(name, c.bar, c.signal, StepText(c.sent), c.sent.close ? c.sent.bill : found,
                done ? T("FoundAfter", "连接恢复后在账户中找到")
                     : T("NotFoundAfter", "连接恢复后未在账户中找到，未重发"));
        }
        Save();
        // complete is true: tracked positions missing from this full list are treated as closed,
        // even if never seen.
        Reconcile(list, true);
        // Unpaused only after the account has been checked.
        paused_ = false;
        Log(QString(), QString(), QString(), T("None", "不交易"), QString(),
            T("Restored", "连接恢复，已核对账户"));
        Q_EMIT StateChanged();
    });
}

}  // namespace corvane
