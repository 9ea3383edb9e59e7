#include "chart/GP.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "chart/DrawingStore.h"
#include "core/Log.h"
#include "core/UserFiles.h"
#include "formula/AddStr.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace corvane {

namespace {

// Menu commands, kept in each item's data (captions are translated, so they cannot tell the
// commands apart).
enum MenuCommand {
    cmdNone,
    cmdDeleteIndicator,
    cmdDeleteDrawings,
    cmdDeleteDrawing,
    cmdIndent,
    cmdZoomIn,
    cmdZoomOut,
    cmdCandles,
    cmdBars,
    cmdDraw,
    cmdIndicator,
    cmdSaveTemplate,
};

constexpr std::uint32_t kDrawingColour = 0xC0C0C0;

const char* const kCommonIndicators[] = {"BOLL", "DMI", "KDJ", "W&R", "BIAS", "MACD",
                                         "CCI",  "CR",  "MA",  "RSI", "ROC",  "PSY"};

struct CategoryItem {
    const char* name;
    const char* caption;
};
const CategoryItem kCategories[] = {{"mnuTrend", "趋向类指标"},
                                    {"mnuAntiTrend", "反趋向类指标"},
                                    {"mnuEnergy", "能量类指标"},
                                    {"mnuPressure", "压力支撑指标"},
                                    {"mnuOther", "其他指标"}};

void SplitTime(std::uint32_t t, double& date, double& time) {
    const QDateTime dt = QDateTime::fromSecsSinceEpoch(t, Qt::UTC);
    const QDate d = dt.date();
    date = d.year() * 10000.0 + d.month() * 100.0 + d.day();
    time = dt.time().hour() * 100.0 + dt.time().minute();
}

}  // namespace

TGP::TGP(QWidget* parent) : QWidget(parent) {
    engines_[0] = std::make_unique<TGS>();
    for (int i = 1; i < kMaxPanes; ++i)
        engines_[static_cast<std::size_t>(i)] = std::make_unique<TGS>(engines_[0].get());
    timeEngines_[0] = std::make_unique<TGS>();
    timeEngines_[1] = std::make_unique<TGS>(timeEngines_[0].get());
    engines_[0]->MainWindow = true;
    timeEngines_[0]->MainWindow = true;
    // The settings of a chart window.
    scale_ = 7;
    techWindows_ = 1;
    ConfigureEngines();
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    ownStore_ = std::make_unique<TDrawingStore>();
    SetDrawingStore(nullptr);
    BuildMenu();
}

TGP::~TGP() = default;

void TGP::ConfigureEngines() {
    for (int i = 0; i < kMaxPanes; ++i) {
        TGS& e = *engines_[static_cast<std::size_t>(i)];
        e.TimeShare = false;
        e.PeriodType = period_;
        e.SetFrameOptions(true, i == techWindows_ - 1, true, false);
        e.Bars3D = ShowBar3d;
        e.BarStyle = barStyle_;
        e.ShowCrosshair = showCursor_;
        e.IsCurrent = i == currentPane_;
    }
    for (auto& e : timeEngines_) {
        e->TimeShare = true;
        e->SetFrameOptions(true, true, true, false);
        e->Bars3D = ShowBar3d;
        e->ShowCrosshair = showCursor_;
    }
    timeEngines_[0]->SetFrameOptions(true, false, true, false);
}

TGS& TGP::PaneEngine(int pane) {
    if (timeSharing_) return *timeEngines_[static_cast<std::size_t>(std::clamp(pane, 0, 1))];
    return *engines_[static_cast<std::size_t>(pane)];
}

int TGP::PaneCount() const {
    return timeSharing_ ? 2 : techWindows_;
}

// ---- Data ----

void TGP::SetSeries(const QString& name, const double* values, int count, bool recompute) {
    engines_[0]->AddSeries(name, values, count);
    if (!recompute) return;
    if (leftBar_ == 0) leftBar_ = engines_[0]->BarCount() + 1;
    RunVisiblePanes();
    Repaint();
}

void TGP::UpdateSeries(const QString& name, bool append, bool recompute, double value) {
    engines_[0]->AppendValue(name, append, value);
    if (!recompute) return;
    if (followNewest_) leftBar_ = engines_[0]->BarCount() + 1;
    if (timeSharing_) {
        RunVisiblePanes();
        Repaint();
        return;
    }
    // The formulas run and the panes paint when the chart is painted next, so ticks faster
    // than the screen (or to a chart in a hidden tab) cost no paint each; a tick that keeps
    // the view paints only what the newest bar changed.
    runPending_ = true;
    for (auto& c : cache_) c.changed = true;
    const QRegion dirty = TickRegion();
    pending_ += dirty;
    update(dirty);
}

QRegion TGP::TickRegion() const {
    const int count = engines_[0]->BarCount();
    if (count != barsAtPaint_ || heights_.empty()) return QRegion(rect());
    // A view that moves (back to the newest bars) is painted whole.
    const int first = count < leftBar_ + visible_ ? std::max(0, count - visible_) : leftBar_;
    if (first != prevLeftBar_) return QRegion(rect());
    QRegion region;
    int top = 0;
    for (int i = 0; i < PaneCount() && i < static_cast<int>(heights_.size()); ++i) {
        const PaneCache& c = cache_[static_cast<std::size_t>(i)];
        const TPaneLayout& l = c.layout;
        if (!c.valid || !l.ranged || l.last <= l.first) return QRegion(rect());
        // The last close's row after the tick, as the pane is laid out now (a tick that moves
        // the range paints the pane whole, and shows it with the paint after).
        int closeRow = -1;
        if (l.closeRow >= 0)
            if (Tbian* close = engines_[0]->FindSeries(QStringLiteral("close")))
                if (l.last - 1 < close->Count) {
                    const double v = close->Values[l.last - 1];
                    if (v >= l.min && v <= l.max) closeRow = TPanePainter::RowOf(l, v);
                }
        region += TPanePainter::NewestBarRegion(l, {l.closeRow, closeRow}).translated(0, top);
        top += heights_[static_cast<std::size_t>(i)];
    }
    return region & rect();
}

void TGP::RunPendingFormulas() {
    if (!runPending_) return;
    runPending_ = false;
    for (int i = 0; i < techWindows_; ++i) {
        engines_[static_cast<std::size_t>(i)]->Run();
        ++runCount_;
    }
}

void TGP::ClearChart() {
    symbolName_.clear();
    symbolCode_.clear();
    periodName_.clear();
    leftBar_ = 0;
    for (auto& e : engines_) {
        e->ClearAll();
        e->PrevClose = kNoValue;
    }
    for (auto& e : timeEngines_) {
        e->ClearAll();
        e->PrevClose = kNoValue;
    }
    currentPane_ = std::min(1, PaneCount() - 1);
    ConfigureEngines();
    selected_ = -1;
    SyncDrawings();
    prevScale_ = scale_;
    Repaint();
}

void TGP::SetBars(const TChartDataContainer& bars) {
    const int total = bars.BarCount();
    const int n = std::min(total, kMaxSeriesBars);
    std::vector<double> date(n), time(n), open(n), high(n), low(n), close(n);
    for (int i = 0; i < n; ++i) {
        const TChartData& b = *bars.Bar(total - n + i);
        SplitTime(b.time, date[i], time[i]);
        open[i] = b.open;
        high[i] = b.high;
        low[i] = b.low;
        close[i] = b.close;
    }
    engines_[0]->ClearAll();  // the bar list is shared by every pane engine
    const QString name = symbolName_, code = symbolCode_;
    SetSymbol(name, code);
    SetPeriodIndex(period_, periodName_);
    SetSeries(QStringLiteral("date"), date.data(), n, false);
    SetSeries(QStringLiteral("time"), time.data(), n, false);
    SetSeries(QStringLiteral("open"), open.data(), n, false);
    SetSeries(QStringLiteral("high"), high.data(), n, false);
    SetSeries(QStringLiteral("low"), low.data(), n, false);
    leftBar_ = 0;
    SetSeries(QStringLiteral("close"), close.data(), n, true);
}

void TGP::UpdateTick(const TTickRecord& tick, bool isNew, const TChartData& bar) {
    lastTick_ = tick;
    const int count = engines_[0]->BarCount();
    if (count == 0) return;  // no history: ticks alone draw nothing
    // A view that shows the newest bar follows the market; one scrolled back to study the
    // history stays where it is. Before the first paint the view is at the end.
    followNewest_ = visible_ <= 0 || leftBar_ + visible_ >= count;
    // The engines hold as many bars as a load gives them; the oldest rolls off for a new one.
    if (isNew && count >= kMaxSeriesBars) RollOff(count - kMaxSeriesBars + 1);
    double date = 0, time = 0;
    SplitTime(bar.time, date, time);
    UpdateSeries(QStringLiteral("date"), isNew, false, date);
    UpdateSeries(QStringLiteral("time"), isNew, false, time);
    UpdateSeries(QStringLiteral("open"), isNew, false, bar.open);
    UpdateSeries(QStringLiteral("high"), isNew, false, bar.high);
    UpdateSeries(QStringLiteral("low"), isNew, false, bar.low);
    UpdateSeries(QStringLiteral("close"), isNew, true, bar.close);
    followNewest_ = true;
}

void TGP::RollOff(int count) {
    if (count <= 0) return;
    engines_[0]->DropOldestBars(count);  // the pane engines read the same bar list
    leftBar_ = std::max(0, leftBar_ - count);
    prevLeftBar_ = std::max(0, prevLeftBar_ - count);
    keyBar_ = std::max(0, keyBar_ - count);
    Invalidate();
}

void TGP::SetDigits(int digits) {
    digits_ = digits;
    engines_[0]->Digits = digits;
    timeEngines_[0]->Digits = digits;
    Repaint();
}

void TGP::SetStatusText(const QString& text) {
    if (text == statusText_) return;
    statusText_ = text;
    update();
}

TWeekStyle TGP::PeriodOfMinutes(int minutes) {
    switch (minutes) {
        case 1:
            return wsMin1;
        case 5:
            return wsMin5;
        case 10:
            return wsMin10;
        case 15:
            return wsMin15;
        case 30:
            return wsMin30;
        case 60:
            return wsH1;
        case 240:
            return wsH4;
        case 1440:
            return wsDay;
        case 10080:
            return wsWeek;
        case 43200:
            return wsMonth;
        default:
            return wsWeekNone;
    }
}

QString TGP::PeriodCaption(TWeekStyle period) const {
    static const char* const kNames[] = {"1分钟", "5分钟", "10分钟", "15分钟", "30分钟", "60分钟",
                                         "4小时", "日线",  "周线",   "月线",   "分笔",   ""};
    static const char* const kKeys[] = {"wsMin1",  "wsMin5",  "wsMin10", "wsMin15",
                                        "wsMin30", "wsH1",    "wsH4",    "wsDay",
                                        "wsWeek",  "wsMonth", "wsFenBi", "wsNone"};
    const int i = std::clamp(static_cast<int>(period), 0, static_cast<int>(wsWeekNone));
    if (i == wsWeekNone) return QString();
    return Texts(QStringLiteral("TGP"), QLatin1String(kKeys[i]), QString::fromUtf8(kNames[i]));
}

void TGP::SetPeriodIndex(TWeekStyle period, const QString& name) {
    period_ = period;
    periodName_ = name.isEmpty() ? PeriodCaption(period) : name;
    for (auto& e : engines_) {
        e->PeriodType = period;
        e->PeriodName = periodName_;
    }
    Repaint();
}

void TGP::SetBarStyle(TKStyple style) {
    barStyle_ = style;
    for (auto& e : engines_) e->BarStyle = style;
    Repaint();
}

void TGP::SetShowCursor(bool on) {
    showCursor_ = on;
    for (auto& e : engines_) e->ShowCrosshair = on;
    for (auto& e : timeEngines_) e->ShowCrosshair = on;
    if (!on) {
        cursor_ = {-1, -1};
        keyboardCursor_ = false;
    }
    update();
}

void TGP::SetSymbol(const QString& name, const QString& code) {
    symbolName_ = name;
    symbolCode_ = code;
    for (auto& e : engines_) {
        e->SymbolName = name;
        e->SymbolCode = code;
    }
    for (auto& e : timeEngines_) {
        e->SymbolName = name;
        e->SymbolCode = code;
    }
    SyncDrawings();
    Invalidate();
    update();
}

// ---- Layout ----

int TGP::AvailableHeight() const {
    return std::max(0, height() - (ShowTab ? kTabHeight : 0));
}

void TGP::ComputeHeights() {
    const int a = AvailableHeight();
    const int n = PaneCount();
    const int b = a / (n + 1);
    heights_.assign(static_cast<std::size_t>(n), b);
    heights_[0] = 2 * b;
    heights_.back() += a - (n + 1) * b;
    heightsFor_ = a;
}

void TGP::ResizeHeights(int oldAvailable) {
    const int a = AvailableHeight();
    const int n = PaneCount();
    if (oldAvailable <= 0 || static_cast<int>(heights_.size()) != n) {
        ComputeHeights();
        return;
    }
    int sum = 0;
    for (int& h : heights_) {
        h = static_cast<int>(static_cast<long long>(h) * a / oldAvailable);
        sum += h;
    }
    const int share = a / (n + 1);
    if (a - sum >= 0 && a - sum < share)
        heights_.back() += a - sum;
    else
        ComputeHeights();
    heightsFor_ = a;
}

void TGP::EnsurePanes() {
    if (static_cast<int>(heights_.size()) != PaneCount() || heightsFor_ <= 0)
        ComputeHeights();
    else if (heightsFor_ != AvailableHeight())
        ResizeHeights(heightsFor_);
}

int TGP::PaneTop(int pane) const {
    int top = 0;
    for (int i = 0; i < pane && i < static_cast<int>(heights_.size()); ++i)
        top += heights_[static_cast<std::size_t>(i)];
    return top;
}

void TGP::SetTechWindows(int count) {
    if (count < 1 || count > kMaxPanes || count == techWindows_) return;
    const int old = techWindows_;
    techWindows_ = count;
    ConfigureEngines();  // the last pane shows the date axis
    for (int i = old; i < count; ++i) {
        engines_[static_cast<std::size_t>(i)]->Run();
        ++runCount_;
    }
    currentPane_ = std::min(currentPane_, count - 1);
    ComputeHeights();
    Repaint();
}

bool TGP::SetScale(int pitch) {
    if (pitch < 2) return false;
    scale_ = pitch;
    Repaint();
    return true;
}

void TGP::SetLeftBar(int bar) {
    leftBar_ = std::max(0, bar);
    Repaint();
}

void TGP::ComputeVisibleBars() {
    const int w = width();
    int v = (w - kAxisWidth - 50) / scale_;
    if (v < 4) {
        scale_ = std::max(1, scale_ / 2);
        v = (w - kAxisWidth) / scale_;
    }
    if (prevWidth_ > 0 && w != prevWidth_ && prevScale_ > 0) {
        leftBar_ = prevLeftBar_ + (prevWidth_ - kAxisWidth) / prevScale_ - v;
        prevWidth_ = w;
        prevScale_ = scale_;
    }
    if (prevScale_ > 0 && scale_ != prevScale_) {
        leftBar_ = prevLeftBar_ + (w - kAxisWidth) / prevScale_ - v;
        prevWidth_ = w;
        prevScale_ = scale_;
    }
    const int count = timeSharing_ ? timeEngines_[0]->BarCount() : engines_[0]->BarCount();
    if (count < leftBar_ + v) leftBar_ = std::max(0, count - v);
    leftBar_ = std::max(0, leftBar_);
    visible_ = std::max(0, v);
    prevLeftBar_ = leftBar_;
    prevWidth_ = w;
    prevScale_ = scale_;
}

// ---- Painting ----

void TGP::RunVisiblePanes() {
    runPending_ = false;
    for (int i = 0; i < techWindows_; ++i) {
        engines_[static_cast<std::size_t>(i)]->Run();
        ++runCount_;
    }
    Invalidate();
}

void TGP::Invalidate() {
    for (auto& c : cache_) c.valid = false, c.changed = false;
}

void TGP::Repaint() {
    Invalidate();
    update();
}

QRegion TGP::CursorRegion(const QPoint& at, bool keyboard) const {
    QRegion region;
    if (!keyboard && at.x() < 0) return region;
    const int w = width();
    int top = 0;
    for (std::size_t i = 0; i < heights_.size(); ++i) {
        const int h = heights_[i];
        const TPaneLayout& l = cache_[i].layout;
        region += QRect(0, top, w, l.top + 1);                        // title and legend
        region += QRect(0, top + h - l.bottom - 1, w, l.bottom + 1);  // date label
        if (keyboard || (at.y() >= top && at.y() < top + h)) {
            // The horizontal line and its value label; with the keyboard the row follows
            // the close, so the whole pane.
            if (keyboard)
                region += QRect(0, top, w, h);
            else
                region += QRect(0, at.y() - l.th - 8, w, 2 * l.th + 16);
        }
        top += h;
    }
    if (keyboard) return QRegion(rect());
    region += QRect(at.x() - 2, 0, 5, height());
    return region & rect();
}

QRegion TGP::TakePendingRegion() {
    QRegion r = pending_;
    pending_ = QRegion();
    return r;
}

void TGP::Render(QPainter& painter, const QRegion& region) {
    EnsurePanes();
    RunPendingFormulas();
    const int before = prevLeftBar_;  // the first bar of the last paint
    ComputeVisibleBars();
    if (before != leftBar_) Invalidate();
    barsAtPaint_ = engines_[0]->BarCount();
    QRegion painted;  // what this paint changed in the panes' images
    const int w = width();
    const int n = PaneCount();
    bool allValid = true;
    for (int i = 0; i < n; ++i) allValid = allValid && cache_[static_cast<std::size_t>(i)].valid;
    // A partial paint only when every pane comes from its cache.
    const bool partial = allValid && !region.isEmpty() && region != QRegion(rect());
    if (partial) painter.setClipRegion(region);
    int y = 0;
    for (int i = 0; i < n; ++i) {
        const int h = heights_[static_cast<std::size_t>(i)];
        TGS& engine = PaneEngine(i);
        PaneCache& c = cache_[static_cast<std::size_t>(i)];
        if (!c.valid || c.image.width() != w || c.image.height() != h) {
            if (w > 0 && h > 0) {
                c.image = QImage(w, h, QImage::Format_RGB32);
                if (FillStyle >= 0)
                    TPanePainter::GradientFill(c.image, FillColor, Color, FillStyle);
                else
                    c.image.fill(BgrColor(Color));
                engine.OriginX = 0;
                engine.OriginY = y;
                TPanePainter::DrawPane(engine, c.image, Color, font(), timeSharing_ ? 0 : leftBar_,
                                       -1, -1, scale_, &c.layout);
                ++panePaintCount_;
                painted += QRect(0, y, w, h);
            }
            c.valid = true;
            c.changed = false;
        } else if (c.changed) {
            // The bars changed: the pane is painted again where they changed it (over a
            // gradient background, whole).
            QRegion updated(0, 0, w, h);
            engine.OriginX = 0;
            engine.OriginY = y;
            if (FillStyle < 0 && !timeSharing_) {
                updated = TPanePainter::UpdatePane(engine, c.image, Color, font(), leftBar_, scale_,
                                                   c.layout);
                ++paneUpdateCount_;
            } else {
                if (FillStyle >= 0)
                    TPanePainter::GradientFill(c.image, FillColor, Color, FillStyle);
                else
                    c.image.fill(BgrColor(Color));
                TPanePainter::DrawPane(engine, c.image, Color, font(), timeSharing_ ? 0 : leftBar_,
                                       -1, -1, scale_, &c.layout);
                ++panePaintCount_;
            }
            c.changed = false;
            painted += updated.translated(0, y);
        }
        if (!c.image.isNull()) {
            if (partial) {
                for (const QRect& r : region& QRect(0, y, w, h))
                    painter.drawImage(r.topLeft(), c.image, r.translated(0, -y));
            } else {
                painter.drawImage(0, y, c.image);
            }
        }
        const bool mouseCursor = showCursor_ && cursor_.x() >= 0;
        if ((mouseCursor || keyboardCursor_) && !c.image.isNull()) {
            int cy = -1, cx = cursor_.x();
            if (keyboardCursor_) {
                cy = -2;
                cx = keyBar_;
            } else if (cursor_.y() >= y && cursor_.y() < y + h) {
                cy = cursor_.y() - y;
            }
            painter.save();
            painter.translate(0, y);
            if (partial)
                painter.setClipRegion(region.translated(0, -y) & QRect(0, 0, w, h));
            else
                painter.setClipRect(0, 0, w, h);
            TPanePainter::DrawCursor(engine, painter, c.layout, font(), cy, cx);
            painter.restore();
        }
        y += h;
    }
    if (y < height()) painter.fillRect(0, y, w, height() - y, BgrColor(Color));
    // What changed outside the part this paint may show (a paint event shows only its
    // region) is shown with the next paint.
    const QRegion missed = region.isEmpty() ? QRegion() : painted - region;
    if (!missed.isEmpty()) {
        pending_ += missed;
        update(missed);
    }

    if (!statusText_.isEmpty() && !heights_.empty()) {
        painter.save();
        painter.setClipRect(0, 0, w, heights_[0]);
        painter.setPen(BgrColor(Color ^ 0xFFFFFF));
        painter.drawText(QRect(0, 0, std::max(0, w - kAxisWidth), heights_[0]), Qt::AlignCenter,
                         statusText_);
        painter.restore();
    }

    if (drawingKind_ != 0 && drawCount_ >= 1 && !timeSharing_ && !heights_.empty())
        DrawPreview(painter);
    if (selected_ >= 0 && !timeSharing_ && !heights_.empty()) DrawSelection(painter);

    // The bar under the mouse.
    if (timeSharing_ || heights_.empty()) return;
    TGS& price = *engines_[0];
    if (!(cursor_.x() >= 0 || keyboardCursor_)) return;
    const int bar = TPanePainter::CursorBarAt(price, cache_[0].layout, keyboardCursor_ ? -2 : 0,
                                              keyboardCursor_ ? keyBar_ : cursor_.x());
    price.CursorBar = bar;
    Tbian* open = price.BarData().Find(QStringLiteral("open"));
    Tbian* high = price.BarData().Find(QStringLiteral("high"));
    Tbian* low = price.BarData().Find(QStringLiteral("low"));
    Tbian* close = price.BarData().Find(QStringLiteral("close"));
    Tbian* date = price.BarData().Find(QStringLiteral("date"));
    Tbian* time = price.BarData().Find(QStringLiteral("time"));
    if (!open || !high || !low || !close || !date || bar < 0 || bar >= close->Count) return;
    const auto d = static_cast<long long>(date->Values[bar]);
    const auto t = time ? static_cast<long long>(time->Values[bar]) : 0;
    const QDateTime dt(QDate(int(d / 10000), int(d % 10000 / 100), int(d % 100)),
                       QTime(int(t / 100), int(t % 100)));
    Q_EMIT OnShowKLineEvent(this, symbolCode_.isEmpty() ? symbolName_ : symbolCode_,
                            open->Values[bar], high->Values[bar], low->Values[bar],
                            close->Values[bar], dt);
}

void TGP::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    pending_ = QRegion();
    Render(painter, event->region());
}

void TGP::resizeEvent(QResizeEvent*) {
    Invalidate();
}

// ---- Zoom ----

bool TGP::ZoomIn() {
    if (scale_ * 6 >= width()) return false;
    scale_ *= 2;
    Repaint();
    return true;
}

bool TGP::ZoomOut() {
    if (scale_ < 2) return false;
    scale_ = std::max(scale_ / 2, 1);
    Repaint();
    return true;
}

// ---- Hit test and mouse ----

TWeiStyle TGP::HitTest(const QPoint& at, int& pane) const {
    pane = -1;
    const int w = width();
    if (at.y() >= height() - kTabHeight && at.x() >= kAxisWidth) return wsTab;
    const int n = static_cast<int>(heights_.size());
    if (n <= 1) {
        if (at.y() >= 0 && at.y() < AvailableHeight() && at.x() >= 0 && at.x() < w) {
            pane = 0;
            return wsGS1;
        }
        return wsNone;
    }
    int top = 0;
    for (int i = 0; i < n; ++i) {
        const int h = heights_[static_cast<std::size_t>(i)];
        if (at.y() >= top + 1 && at.y() < top + h - 1 && at.x() >= 0 && at.x() < w - kAxisWidth) {
            pane = i;
            return static_cast<TWeiStyle>(wsGS1 + i);
        }
        top += h;
    }
    top = 0;
    for (int i = 0; i + 1 < n; ++i) {
        top += heights_[static_cast<std::size_t>(i)];
        if (std::abs(at.y() - top) <= 1 && at.x() >= 0 && at.x() < w - kAxisWidth) {
            pane = i;  // the pane above the border
            return wsKSize;
        }
    }
    return wsNone;
}

void TGP::mousePressEvent(QMouseEvent* event) {
    setFocus(Qt::MouseFocusReason);
    press_ = event->position().toPoint();
    int pane = -1;
    weiStyle_ = HitTest(press_, pane);
    hitPane_ = pane;
    if (event->button() != Qt::LeftButton) return;
    // A drawing tool takes its first point from a press in the price pane only; elsewhere
    // the tool stays pending.
    if (drawingKind_ != 0 && pane == 0 && weiStyle_ == wsGS1 && !timeSharing_ &&
        cache_[0].layout.ranged) {
        if (drawCount_ == 0) {
            const QPoint p = ClampToPricePlot(press_);
            drawX_ = {p.x(), p.x(), 0};
            drawY_ = {float(p.y()), float(p.y()), 0.0f};
            drawCount_ = 1;
        }
        return;
    }
    if (weiStyle_ == wsKSize) {
        dragBorder_ = pane;
        return;
    }
    dragBorder_ = -1;
    // A click on a drawing object selects it (a click elsewhere drops the selection); the
    // drag that may follow still scrolls.
    if (pane == 0 && drawingKind_ == 0) SelectDrawingAt(press_);
    if (pane >= 0) {
        currentPane_ = pane;
        for (int i = 0; i < kMaxPanes; ++i)
            engines_[static_cast<std::size_t>(i)]->IsCurrent = i == pane;
        update();
    }
}

void TGP::mouseReleaseEvent(QMouseEvent* event) {
    press_ = {-1, -1};
    dragBorder_ = -1;
    if (drawingKind_ != 0 && drawCount_ >= 1 && event->button() == Qt::LeftButton) {
        const QPoint p = ClampToPricePlot(event->position().toPoint());
        drawX_[1] = p.x();
        drawY_[1] = float(p.y());
        FinishDrawing();
    }
}

void TGP::mouseMoveEvent(QMouseEvent* event) {
    // The cross-hair follows the mouse as soon as it is over the chart, focus or not.
    const QPoint at = event->position().toPoint();
    if (drawingKind_ != 0 && drawCount_ >= 1) {
        // The second point follows the mouse; the preview is drawn over the cached panes.
        const QPoint p = ClampToPricePlot(at);
        drawX_[1] = p.x();
        drawY_[1] = float(p.y());
        update();
        return;
    }
    if (event->buttons() & Qt::LeftButton && press_.x() >= 0) {
        if (dragBorder_ >= 0 && dragBorder_ + 1 < static_cast<int>(heights_.size())) {
            const int delta = at.y() - press_.y();
            int& above = heights_[static_cast<std::size_t>(dragBorder_)];
            int& below = heights_[static_cast<std::size_t>(dragBorder_ + 1)];
            if (above + delta > 20 && below - delta > 20) {
                above += delta;
                below -= delta;
                press_ = at;
                Repaint();
            }
            return;
        }
        if (hitPane_ >= 0 && drawingKind_ == 0 && !timeSharing_) {
            leftBar_ = std::max(0, leftBar_ + (press_.x() - at.x()));
            press_ = at;
            cursor_ = at;
            Repaint();
        }
        return;
    }
    const QPoint before = cursor_;
    const bool keyboardBefore = keyboardCursor_;
    cursor_ = at;
    keyboardCursor_ = false;
    int pane = -1;
    weiStyle_ = HitTest(at, pane);
    hitPane_ = pane;
    setCursor(weiStyle_ == wsKSize ? Qt::SplitVCursor
              : drawingKind_ != 0  ? Qt::CrossCursor
                                   : Qt::ArrowCursor);
    if (showCursor_) {
        // Only the strips under the old and the new cross-hair are painted again.
        const QRegion dirty = CursorRegion(before, keyboardBefore) + CursorRegion(at, false);
        pending_ += dirty;
        update(dirty);
    }
}

void TGP::leaveEvent(QEvent*) {
    if (showCursor_ && !keyboardCursor_) {
        cursor_ = {-1, -1};
        update();
    }
}

void TGP::mouseDoubleClickEvent(QMouseEvent* event) {
    int pane = -1;
    const TWeiStyle style = HitTest(event->position().toPoint(), pane);
    if (pane == 0 && ShowHint) {
        cursor_ = event->position().toPoint();
        SetShowCursor(!showCursor_);
    }
    Q_EMIT ONGPDBClick(this, style);
}

// The wheel scrolls through the bars (away from the user: back in time), a tenth of the view
// a notch; with Ctrl it zooms.
void TGP::wheelEvent(QWheelEvent* event) {
    const int dy = event->angleDelta().y();
    event->accept();
    if (dy == 0) return;
    if (event->modifiers() & Qt::ControlModifier) {
        wheelRest_ = 0;
        if (dy > 0)
            ZoomIn();
        else
            ZoomOut();
    } else if (!timeSharing_) {
        wheelRest_ += dy;
        const int notches = wheelRest_ / 120;
        wheelRest_ %= 120;
        if (notches != 0) {
            leftBar_ = std::max(0, leftBar_ - notches * std::max(1, visible_ / 10));
            Repaint();
        }
    }
    if (dy > 0)
        Q_EMIT ONMouseWheelUp();
    else
        Q_EMIT ONMouseWheelDown();
}

void TGP::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if (event->modifiers() & Qt::AltModifier && key >= Qt::Key_0 && key <= Qt::Key_9) {
        SetTechWindows(key == Qt::Key_0 ? 10 : key - Qt::Key_0);
        return;
    }
    switch (key) {
        case Qt::Key_Escape:
            if (drawingKind_ != 0) {
                CancelDrawing();
                return;
            }
            break;
        case Qt::Key_F5:
            SetTimeSharing(!timeSharing_);
            return;
        case Qt::Key_Delete:
            if (DeleteSelectedDrawing()) return;
            break;
        case Qt::Key_Up:
            ZoomIn();
            return;
        case Qt::Key_Down:
            ZoomOut();
            return;
        case Qt::Key_Left:
        case Qt::Key_Right: {
            if (!ShowHint || timeSharing_) break;
            const int count = engines_[0]->BarCount();
            if (count == 0) return;
            if (!keyboardCursor_) {
                // Start from the bar under the mouse, or the newest visible bar.
                keyBar_ = cursor_.x() >= 0 ? TPanePainter::CursorBarAt(
                                                 *engines_[0], cache_[0].layout, 0, cursor_.x())
                                           : std::min(count, leftBar_ + visible_) - 1;
            }
            keyboardCursor_ = true;
            if (!showCursor_) SetShowCursor(true);
            keyboardCursor_ = true;
            const int last = std::min(count, leftBar_ + visible_) - 1;
            if (key == Qt::Key_Left) {
                if (keyBar_ > 0) --keyBar_;
                if (keyBar_ < leftBar_) {
                    leftBar_ = std::max(0, leftBar_ - 1);
                    Invalidate();
                }
            } else {
                if (keyBar_ < count - 1) ++keyBar_;
                if (keyBar_ > last) {
                    ++leftBar_;
                    Invalidate();
                }
            }
            update();
            return;
        }
        default:
            break;
    }
    QWidget::keyPressEvent(event);
}

// ---- Time-sharing view ----

void TGP::SetTimeSharing(bool on) {
    if (on == timeSharing_) return;
    timeSharing_ = on;
    if (on) {
        // The newest day's bars, the day before's last close as the reference.
        TGS& price = *engines_[0];
        TGS& ts = *timeEngines_[0];
        ts.ClearAll();
        Tbian* date = price.BarData().Find(QStringLiteral("date"));
        const int count = price.BarCount();
        int from = count;
        if (date && count > 0) {
            const double day = date->Values[count - 1];
            from = count - 1;
            while (from > 0 && date->Values[from - 1] == day && count - from < 240) --from;
        }
        for (const char* name : {"date", "time", "open", "high", "low", "close"}) {
            Tbian* s = price.BarData().Find(QLatin1String(name));
            if (s && from < count)
                ts.AddSeries(QLatin1String(name), s->Values + from, count - from);
        }
        Tbian* close = price.BarData().Find(QStringLiteral("close"));
        ts.PrevClose = close && from > 0 ? close->Values[from - 1] : kNoValue;
        ts.SymbolName = symbolName_;
        ts.SymbolCode = symbolCode_;
        timeEngines_[1]->SymbolName = symbolName_;
        timeEngines_[1]->SymbolCode = symbolCode_;
        ts.SetProgram(QStringLiteral("PRICE:C,COLORWHITE;"));
        timeEngines_[1]->SetProgram(QStringLiteral("CHANGE:C-REF(C,1),STICK,COLORRED;"));
        // The time-sharing title carries no period, so a space keeps the legend apart.
        for (auto& e : timeEngines_) {
            e->SymbolName = symbolName_.isEmpty() ? QString() : symbolName_ + u' ';
            e->SymbolCode = symbolCode_.isEmpty() ? QString() : symbolCode_ + u' ';
        }
    }
    keyboardCursor_ = false;
    heights_.clear();
    Repaint();
}

// ---- Indicators ----

bool TGP::AddIndicator(const QString& name, bool rebuild) {
    const QString key = name.toUpper();
    if (indicators_.contains(key) || techWindows_ >= 4) return false;
    indicators_.append(key);
    if (rebuild) RebuildIndicators();
    return true;
}

bool TGP::RemoveIndicator(const QString& name) {
    if (!indicators_.removeOne(name.toUpper())) return false;
    RebuildIndicators();
    return true;
}

// A damaged library entry (a parameter value its input does not take, a formula that does not
// compile) is left out with a log line, so that it cannot blank the other indicators that share
// its pane.
bool TGP::Usable(const TIndicator& indicator) {
    QString fault;
    if (const TIndPara* bad = indicator.BadParameter()) {
        fault = QStringLiteral("parameter %1 = \"%2\" is no whole number from %3 to %4")
                    .arg(bad->SName, bad->Value, bad->VRangeS, bad->VRangeE);
    } else {
        TGS probe;
        if (!probe.SetProgram(indicator.ProgramText()))
            fault = QStringLiteral("its formula does not compile (%1)").arg(probe.ErrorText);
    }
    if (fault.isEmpty()) return true;
    WriteLog(QStringLiteral("Indicator %1 left out: %2").arg(indicator.SName, fault));
    return false;
}

void TGP::RebuildIndicators() {
    QStringList overlays;
    std::vector<const TIndicator*> panes;
    for (const QString& name : indicators_) {
        const TIndicator* ind = library_ ? library_->Find(name) : nullptr;
        if (!ind || !Usable(*ind)) continue;
        if (ind->MainWin)
            overlays << ind->ProgramText();
        else if (static_cast<int>(panes.size()) < kMaxPanes - 1)
            panes.push_back(ind);
    }
    const int count = 1 + static_cast<int>(panes.size());
    for (std::size_t i = 0; i < panes.size(); ++i) {
        TGS& e = *engines_[i + 1];
        e.ResetProgram();
        e.SetProgram(panes[i]->ProgramText());
    }
    TGS& price = *engines_[0];
    price.ResetProgram();
    if (!overlays.isEmpty()) price.SetProgram(overlays.join(QStringLiteral("\r\n")));
    SetSymbol(symbolName_, symbolCode_);  // dropping a program drops the names too
    SetPeriodIndex(period_, periodName_);
    if (count != techWindows_) {
        techWindows_ = count;
        currentPane_ = std::min(currentPane_, count - 1);
        heights_.clear();
    }
    ConfigureEngines();
    RunVisiblePanes();
    Repaint();
}

void TGP::AttachIndicators(TIndicators* library) {
    if (library_ || !library) return;
    library_ = library;
    for (const char* name : kCommonIndicators) {
        const TIndicator* ind = library->Find(QLatin1String(name));
        if (!ind) continue;
        // "&" would mark a shortcut letter ("W&R").
        QAction* a = commonMenu_->addAction(
            QString(ind->SName + u' ' + ind->STitle).replace(u'&', QStringLiteral("&&")));
        a->setData(QVariant::fromValue(QStringList{QString::number(cmdIndicator), ind->SName}));
    }
    for (int i = 0; i < library->Count(); ++i) {
        const TIndicator* ind = library->Items(i);
        QMenu* target = categoryMenus_.back().second;  // an unknown category goes to "others"
        for (const auto& [caption, menu] : categoryMenus_)
            if (caption == ind->GroupName) target = menu;
        QAction* a = target->addAction(
            QString(ind->SName + u' ' + ind->STitle).replace(u'&', QStringLiteral("&&")));
        a->setData(QVariant::fromValue(QStringList{QString::number(cmdIndicator), ind->SName}));
    }
}

void TGP::ShowObjectList() {
    QDialog dialog(this);
    dialog.setObjectName(QStringLiteral("frmObjectList"));
    dialog.setWindowTitle(Texts(QStringLiteral("frmObjectList"), QStringLiteral("Caption"),
                                QStringLiteral("对象列表")));
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName(QStringLiteral("lstObjects"));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(
        {Texts(QStringLiteral("frmObjectList"), QStringLiteral("colName"), QStringLiteral("名称")),
         Texts(QStringLiteral("frmObjectList"), QStringLiteral("colTitle"), QStringLiteral("标题")),
         Texts(QStringLiteral("frmObjectList"), QStringLiteral("colKind"),
               QStringLiteral("类别"))});
    const QString kind =
        Texts(QStringLiteral("frmObjectList"), QStringLiteral("Indicator"), QStringLiteral("指标"));
    for (const QString& name : indicators_) {
        const TIndicator* ind = library_ ? library_->Find(name) : nullptr;
        auto* item = new QTreeWidgetItem(list, {name, ind ? ind->STitle : QString(), kind});
        item->setCheckState(0, Qt::Checked);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(list);
    layout->addWidget(buttons);
    if (ObjectListRunner ? !ObjectListRunner(dialog) : dialog.exec() != QDialog::Accepted) return;
    bool removed = false;
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i)
        if (list->topLevelItem(i)->checkState(0) != Qt::Checked)
            removed = indicators_.removeOne(list->topLevelItem(i)->text(0)) || removed;
    if (removed) RebuildIndicators();
}

void TGP::StartDrawing(int kind, std::uint32_t colour) {
    drawingKind_ = kind;
    drawingColour_ = colour == 0 ? LineColor : colour;
    drawCount_ = 0;
    drawX_ = {};
    drawY_ = {};
    setCursor(kind != 0 ? Qt::CrossCursor : Qt::ArrowCursor);
    // A tool chosen from a tool bar leaves the focus there; Esc must reach the chart.
    if (kind != 0) setFocus(Qt::OtherFocusReason);
    update();
    Q_EMIT DrawingStarted(kind, colour);
}

void TGP::CancelDrawing() {
    drawingKind_ = 0;
    drawCount_ = 0;
    setCursor(Qt::ArrowCursor);
    update();
}

QPoint TGP::DrawingPoint(int index) const {
    if (index < 0 || index > 2) return {};
    return {drawX_[static_cast<std::size_t>(index)], int(drawY_[static_cast<std::size_t>(index)])};
}

int TGP::BarAtX(int x) const {
    const TPaneLayout& l = cache_[0].layout;
    const double p = l.bw > 0 ? l.bw : 1;
    return int(std::trunc((x - l.left) / p)) + l.first;
}

double TGP::PriceAtY(double y) const {
    const TPaneLayout& l = cache_[0].layout;
    const int t = l.top, b = l.H - l.bottom;
    if (b <= t) return l.max;
    return l.max - (y - t) * (l.max - l.min) / (b - t);
}

// Points of a gesture stay inside the price pane's plot (the mouse is not held there).
QPoint TGP::ClampToPricePlot(const QPoint& at) const {
    const TPaneLayout& l = cache_[0].layout;
    return {std::clamp(at.x(), l.left, std::max(l.left, l.R)),
            std::clamp(at.y(), l.top, std::max(l.top, l.H - l.bottom))};
}

XXLine TGP::GestureObject() const {
    XXLine object;
    object.kind = DrawingKindOf(drawingKind_);
    object.colour = drawingColour_;
    object.pointCount = 0;
    object.penStyle = 0;
    object.penWidth = 1;
    // The bar under each point and the price of its row, as the last paint laid them out.
    const TBarClock clock = TBarClock::Of(*engines_[0]);
    for (std::size_t k = 0; k < 3; ++k)
        object.anchor[k] = {clock.TimeOf(BarAtX(drawX_[k])), PriceAtY(drawY_[k])};
    return object;
}

void TGP::FinishDrawing() {
    XXLine object = GestureObject();
    drawingKind_ = 0;
    drawCount_ = 0;
    setCursor(Qt::ArrowCursor);
    Repaint();
    if (object.kind == TDrawingKind::Text) {
        object.text = lastText_;
        object.fontSize = lastTextSize_ > 0 ? lastTextSize_ : object.fontSize;
        QPointer<TGP> self(this);
        TAddStr dialog(this, TextLookup);
        dialog.SetColour(object.colour);
        dialog.SetText(lastText_);
        dialog.SetFontSize(lastTextSize_ > 0 ? lastTextSize_ : 8);
        const bool ok =
            TextDialogRunner ? TextDialogRunner(dialog) : dialog.exec() == QDialog::Accepted;
        if (!self) return;  // the chart went away while the window was open
        if (ok) {
            object.colour = dialog.Colour();
            object.text = lastText_ = dialog.Text().left(TDrawingStore::kMaxText);
            object.fontSize = lastTextSize_ = std::clamp(dialog.FontSize(), 1, 200);
        }
    }
    if (object.kind == TDrawingKind::None || engines_[0]->BarCount() == 0) return;
    if (!DrawingStore().Add(DrawingSymbol(), object))
        WriteLog(QStringLiteral("A drawing of \"%1\" was not kept (no product, or already %2 "
                                "drawings of it)")
                     .arg(DrawingSymbol())
                     .arg(TDrawingStore::kMaxPerProduct));
    Repaint();
}

// The live preview of the object being placed: the same object and geometry the pane painter
// draws once it is stored, without labels and with an arc's chord.
void TGP::DrawPreview(QPainter& q) {
    const TPaneLayout& l = cache_[0].layout;
    const TDrawingFrame f = TPanePainter::DrawingFrame(*engines_[0], l);
    if (!f.Valid()) return;
    const XXLine object = GestureObject();
    const TBarClock clock = TBarClock::Of(*engines_[0]);
    q.save();
    q.setClipping(false);
    q.setClipRect(0, 0, width(), heights_[0]);
    PaintDrawing(q, object, LayOutDrawing(object, DrawingPoints(object, clock, f), f, true),
                 font());
    q.restore();
}

TDrawingStore& TGP::DrawingStore() const {
    return store_ ? *store_ : *ownStore_;
}

void TGP::SetDrawingStore(TDrawingStore* store) {
    disconnect(storeChanged_);
    store_ = store;
    storeChanged_ =
        connect(&DrawingStore(), &TDrawingStore::Changed, this, [this](const QString& symbol) {
            if (symbol.compare(DrawingSymbol().trimmed(), Qt::CaseInsensitive) == 0) SyncDrawings();
        });
    SyncDrawings();
}

QString TGP::DrawingSymbol() const {
    return symbolCode_.isEmpty() ? symbolName_ : symbolCode_;
}

void TGP::SyncDrawings() {
    const std::vector<XXLine>& list = DrawingStore().Drawings(DrawingSymbol());
    TGS& price = *engines_[0];
    if (price.Drawings == list) return;
    price.Drawings = list;
    selected_ = -1;  // the list changed (here or in another chart of the product)
    cache_[0].valid = false;
    update();
}

bool TGP::SelectDrawingAt(const QPoint& at) {
    const int before = selected_;
    selected_ = -1;
    const TGS& price = *engines_[0];
    const TDrawingFrame f = TPanePainter::DrawingFrame(price, cache_[0].layout);
    if (f.Valid() && !timeSharing_ && !heights_.empty() && at.y() < heights_[0]) {
        const TBarClock clock = TBarClock::Of(price);
        double best = 5;  // pixels: what counts as a click on an object
        // The newest object first, as it lies on top.
        for (int i = static_cast<int>(price.Drawings.size()) - 1; i >= 0; --i) {
            const XXLine& o = price.Drawings[static_cast<std::size_t>(i)];
            const double d =
                DrawingDistance(LayOutDrawing(o, DrawingPoints(o, clock, f), f, false), at, font());
            if (d < best) best = d, selected_ = i;
        }
    }
    if (selected_ != before) update();
    return selected_ >= 0;
}

bool TGP::DeleteSelectedDrawing() {
    if (selected_ < 0) return false;
    const int index = selected_;
    selected_ = -1;
    const bool removed = DrawingStore().Remove(DrawingSymbol(), index);
    SyncDrawings();
    update();
    return removed;
}

void TGP::DrawSelection(QPainter& q) {
    const TGS& price = *engines_[0];
    if (selected_ < 0 || selected_ >= static_cast<int>(price.Drawings.size())) return;
    const TDrawingFrame f = TPanePainter::DrawingFrame(price, cache_[0].layout);
    if (!f.Valid()) return;
    const XXLine& o = price.Drawings[static_cast<std::size_t>(selected_)];
    q.save();
    q.setClipping(false);
    q.setClipRect(0, 0, width(), heights_[0]);
    PaintHandles(q, o, DrawingPoints(o, TBarClock::Of(price), f), Color);
    q.restore();
}

void TGP::DeleteAllDrawings() {
    selected_ = -1;
    DrawingStore().Clear(DrawingSymbol());
    for (auto& e : engines_) e->ClearDrawings();
    SyncDrawings();
    Repaint();
}

bool TGP::SaveTemplate(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    for (const QString& name : indicators_) file.write((name + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

// ---- Menu ----

void TGP::BuildMenu() {
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pmChart"));
    auto add = [this](QMenu* menu, const char* name, const char* caption, int command,
                      const QString& argument = QString()) {
        QAction* a = menu->addAction(QString::fromUtf8(caption));
        a->setObjectName(QLatin1String(name));
        a->setData(QVariant::fromValue(QStringList{QString::number(command), argument}));
        return a;
    };
    add(menu_, "mnuDeleteIndicator", "删除指标", cmdDeleteIndicator);
    add(menu_, "mnuDeleteDrawing", "删除所选画线", cmdDeleteDrawing);
    add(menu_, "mnuDeleteDrawings", "删除画线", cmdDeleteDrawings);
    menu_->addSeparator();
    add(menu_, "mnuIndent", "缩进", cmdIndent);
    menu_->addSeparator();
    add(menu_, "mnuZoomIn", "放大", cmdZoomIn);
    add(menu_, "mnuZoomOut", "缩小", cmdZoomOut);
    menu_->addSeparator();
    add(menu_, "mnuCandles", "蜡烛图", cmdCandles)->setCheckable(true);
    add(menu_, "mnuBars", "美国线", cmdBars)->setCheckable(true);
    menu_->addSeparator();
    QMenu* draw = menu_->addMenu(QStringLiteral("画线"));
    draw->setObjectName(QStringLiteral("mnuDraw"));
    draw->menuAction()->setObjectName(QStringLiteral("mnuDrawItem"));
    add(draw, "mnuTrendLine", "趋势线", cmdDraw, QStringLiteral("2"));
    add(draw, "mnuSpeedLines", "阻速线", cmdDraw, QStringLiteral("19"));
    add(draw, "mnuGannLines", "江恩角度线", cmdDraw, QStringLiteral("20"));
    add(draw, "mnuGoldenLines", "黄金分割线", cmdDraw, QStringLiteral("10"));
    add(draw, "mnuText", "文字", cmdDraw, QStringLiteral("24"));
    menu_->addSeparator();
    commonMenu_ = menu_->addMenu(QStringLiteral("常用指标"));
    commonMenu_->menuAction()->setObjectName(QStringLiteral("mnuCommon"));
    for (const CategoryItem& c : kCategories) {
        QMenu* m = menu_->addMenu(QString::fromUtf8(c.caption));
        m->menuAction()->setObjectName(QLatin1String(c.name));
        categoryMenus_.emplace_back(QString::fromUtf8(c.caption), m);
    }
    menu_->addSeparator();
    add(menu_, "mnuSaveTemplate", "保存模板", cmdSaveTemplate);
    menu_->setStyleSheet(QStringLiteral(
        "QMenu { background: #FFFFFF; border: 1px solid #808080; }"
        "QMenu::item { padding: 3px 20px 3px 24px; border: 1px solid transparent; }"
        "QMenu::item:selected { background: #C6D3EF; border: 1px solid #3169C6; color: black; }"
        "QMenu::separator { height: 1px; background: #C0C0C0; margin: 2px 2px 2px 22px; }"));
    connect(menu_, &QMenu::triggered, this, &TGP::OnMenuAction);
}

void TGP::RetranslateMenu() {
    for (QAction* a : menu_->findChildren<QAction*>()) {
        if (a->objectName().isEmpty()) continue;
        a->setText(Texts(QStringLiteral("TGP"), a->objectName(), a->text()));
    }
    for (QMenu* m : menu_->findChildren<QMenu*>()) {
        QAction* a = m->menuAction();
        if (!a->objectName().isEmpty())
            a->setText(Texts(QStringLiteral("TGP"), a->objectName(), a->text()));
    }
}

void TGP::contextMenuEvent(QContextMenuEvent* event) {
    if (!ShowMenu) return;
    int pane = -1;
    HitTest(event->pos(), pane);
    menuPane_ = pane;
    // The menu acts on the drawing object it was opened over.
    if (pane == 0 && drawingKind_ == 0) SelectDrawingAt(event->pos());
    for (QAction* a : menu_->actions()) {
        if (a->objectName() == u"mnuDeleteDrawing") a->setEnabled(selected_ >= 0);
        if (a->objectName() == u"mnuCandles") a->setChecked(barStyle_ == ksBar);
        if (a->objectName() == u"mnuBars") a->setChecked(barStyle_ == ksAmericia);
    }
    menu_->popup(event->globalPos());
}

void TGP::OnMenuAction(QAction* action) {
    const QStringList data = action->data().toStringList();
    if (data.isEmpty()) return;
    const int command = data.value(0).toInt();
    const QString argument = data.value(1);
    const bool overPane = menuPane_ >= 0;
    switch (command) {
        case cmdDeleteIndicator:
            if (overPane) ShowObjectList();
            break;
        case cmdDeleteDrawings:
            if (overPane) DeleteAllDrawings();
            break;
        case cmdDeleteDrawing:
            DeleteSelectedDrawing();
            break;
        case cmdZoomIn:
            ZoomIn();
            break;
        case cmdZoomOut:
            ZoomOut();
            break;
        case cmdCandles:
            SetBarStyle(ksBar);
            break;
        case cmdBars:
            SetBarStyle(ksAmericia);
            break;
        case cmdDraw:
            if (overPane) StartDrawing(argument.toInt(), kDrawingColour);
            break;
        case cmdIndicator:
            if (overPane) AddIndicator(argument, true);
            break;
        case cmdSaveTemplate:
            if (overPane)
                SaveTemplate(UserFilePath(TUserFileKind::Settings, QStringLiteral("chartind.dat")));
            break;
        default:
            break;
    }
}

void TGP::TriggerMenu(const QString& objectName, int pane) {
    menuPane_ = pane;
    for (QAction* a : menu_->findChildren<QAction*>())
        if (a->objectName() == objectName) {
            OnMenuAction(a);
            return;
        }
    for (QMenu* m : menu_->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (QString(a->text()).replace(QStringLiteral("&&"), QStringLiteral("&")) ==
                objectName) {
                OnMenuAction(a);
                return;
            }
}

}  // namespace corvane
