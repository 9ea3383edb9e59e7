/*
 * Chart widget. It holds one engine per pane, with engines_[1..] built over engines_[0] and
 * reading its bars, plus a separate pair of engines for the time-sharing view, and it paints each
 * pane from a cached image. Data comes in through SetBars (a whole history, cut to the newest
 * kMaxSeriesBars bars) or UpdateTick (the newest bar changed or a new one added). A tick only
 * marks the formulas pending and the caches changed, then asks for a paint of the region the
 * newest bar affects. Render runs the pending formulas, fixes the visible range, refreshes the
 * pane images (whole or in place), copies them to the screen and draws the cursor and overlays on
 * top. Indicators are a list of upper-cased names looked up in a library: overlays share the price
 * pane's program, and each other indicator gets a pane of its own.
 */
#include "chart/GP.h"

#include <QDialog>
#include <QMutex>
#include <QMutexLocker>
#include <QPaintEvent>
#include <QPainter>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <cmath>

#include "chart/DrawingStore.h"
#include "chart/ObjectList.h"
#include "core/Log.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace corvane {

namespace {
// Room a tick's legend may grow by (a digit or a sign per item) and still be shown by the
// paint the tick asked for.
constexpr int kLegendRoom = 40;

// Splits UTC seconds into numbers of the form YYYYMMDD and HHMM; for example, 3660 seconds past
// midnight gives a time of 101.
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
    views_[0].MainWindow = true;
    timeViews_[0].MainWindow = true;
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
        TPaneView& e = views_[static_cast<std::size_t>(i)];
        e.TimeShare = false;
        e.PeriodType = period_;
        // Only the last pane draws the date axis: the second flag is true for i == techWindows_ -
        // 1 alone.
        e.SetFrameOptions(true, i == techWindows_ - 1, true, false);
        e.Bars3D = ShowBar3d;
        e.BarStyle = barStyle_;
        e.ShowCrosshair = showCursor_;
        e.IsCurrent = i == currentPane_;
    }
    for (TPaneView& e : timeViews_) {
        e.TimeShare = true;
        e.SetFrameOptions(true, true, true, false);
        e.Bars3D = ShowBar3d;
        e.ShowCrosshair = showCursor_;
    }
    // In the time-sharing view only the lower pane keeps the date axis.
    timeViews_[0].SetFrameOptions(true, false, true, false);
}

TPaneView& TGP::PaneView(int pane) {
    // In time-sharing any pane index is clamped to 0 or 1, the only two panes there.
    if (timeSharing_) return timeViews_[static_cast<std::size_t>(std::clamp(pane, 0, 1))];
    return views_[static_cast<std::size_t>(pane)];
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
    // leftBar_ 0 means the view has not been placed yet. It is set past the end, and
    // ComputeVisibleBars pulls it back to the newest bars: with 500 bars and 80 visible, 501
    // becomes 420.
    if (leftBar_ == 0) leftBar_ = engines_[0]->BarCount() + 1;
    RunVisiblePanes();
    Repaint();
}

void TGP::UpdateSeries(const QString& name, bool append, bool recompute, double value) {
    engines_[0]->AppendValue(name, append, value);
    if (!recompute) return;
    // A view that was following the market moves to the newest bar.
    if (followNewest_) leftBar_ = engines_[0]->BarCount() + 1;
    // The time-sharing view is run and repainted at once, without the deferred path below.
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
    // pending_ collects the regions of ticks not yet painted, so none is lost when several ticks
    // arrive before one paint.
    pending_ += dirty;
    update(dirty);
}

QRegion TGP::TickRegion() const {
    const int count = engines_[0]->BarCount();
    // A bar count different from the last paint (a new bar), or panes not laid out yet, repaint
    // everything.
    if (count != barsAtPaint_ || heights_.empty()) return QRegion(rect());
    // A view that moves (back to the newest bars) is painted whole.
    const int first = count < leftBar_ + visible_ ? std::max(0, count - visible_) : leftBar_;
    if (first != prevLeftBar_) return QRegion(rect());
    QRegion region;
    int top = 0;
    for (int i = 0; i < PaneCount() && i < static_cast<int>(heights_.size()); ++i) {
        const PaneCache& c = cache_[static_cast<std::size_t>(i)];
        const TPaneLayout& l = c.layout;
        // Without a valid, ranged cache there is no layout to limit the region, so the whole
        // widget is repainted.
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
        // The title line from the legend on (the pane's name before it stays), as far as
        // the legend reached with room for a few more characters; a legend that grows
        // farther is painted where it reaches and shown with the next paint.
        region +=
            TPanePainter::NewestBarRegion(l, {l.closeRow, closeRow}, false).translated(0, top);
        // With the cross-hair on, the pane's legend is the cursor's bar's: the whole line.
        const int legendFrom = showCursor_ ? 0 : std::max(0, l.left + l.legendStart);
        const int legendTo = showCursor_ ? l.W : std::min(l.W, l.legendEnd + kLegendRoom);
        if (legendTo > legendFrom)
            region += QRect(legendFrom, top, legendTo - legendFrom, l.top + 1);
        top += heights_[static_cast<std::size_t>(i)];
    }
    return region & rect();
}

void TGP::RunPendingFormulas() {
    if (!runPending_) return;
    runPending_ = false;
    // Only the engines of the panes in use are run; runCount_ counts each run.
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
    // The second pane becomes current when there is one, otherwise the price pane.
    currentPane_ = std::min(1, PaneCount() - 1);
    ConfigureEngines();
    selected_ = -1;
    SyncDrawings();
    prevScale_ = scale_;
    Repaint();
}

void TGP::SetBars(const TChartDataContainer& bars) {
    const int total = bars.BarCount();
    // Only the newest bars are kept: a history two bars longer than the cap skips its two oldest
    // bars.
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
    // Clearing the shared bar list drops the engines' names as well, so the symbol and period are
    // set again right after.
    engines_[0]->ClearAll();  // the bar list is shared by every pane engine
    const QString name = symbolName_, code = symbolCode_;
    SetSymbol(name, code);
    SetPeriodIndex(period_, periodName_);
    SetSeries(QStringLiteral("date"), date.data(), n, false);
    SetSeries(QStringLiteral("time"), time.data(), n, false);
    SetSeries(QStringLiteral("open"), open.data(), n, false);
    SetSeries(QStringLiteral("high"), high.data(), n, false);
    SetSeries(QStringLiteral("low"), low.data(), n, false);
    // leftBar_ 0 lets the final SetSeries place the view at the newest bars.
    leftBar_ = 0;
    // Only the last series recomputes, once all six are in place.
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
    // Left true after the tick, so a later recomputing UpdateSeries made outside UpdateTick also
    // moves the view to the newest bar.
    followNewest_ = true;
}

void TGP::RollOff(int count) {
    if (count <= 0) return;
    engines_[0]->DropOldestBars(count);  // the pane engines read the same bar list
    // Bar indices shift down by the bars dropped and are clamped at 0, so the view keeps showing
    // the same bars.
    leftBar_ = std::max(0, leftBar_ - count);
    prevLeftBar_ = std::max(0, prevLeftBar_ - count);
    keyBar_ = std::max(0, keyBar_ - count);
    Invalidate();
}

void TGP::SetDigits(int digits) {
    digits_ = digits;
    views_[0].Digits = digits;
    timeViews_[0].Digits = digits;
    Repaint();
}

void TGP::SetStatusText(const QString& text) {
    if (text == statusText_) return;
    statusText_ = text;
    update();
}

TWeekStyle TGP::PeriodOfMinutes(int minutes) {
    // Minutes per bar map to a period; any count not listed gives wsWeekNone.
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
    // Both tables are indexed by the enum value. Values out of range are clamped, and wsWeekNone
    // gives an empty caption.
    const int i = std::clamp(static_cast<int>(period), 0, static_cast<int>(wsWeekNone));
    if (i == wsWeekNone) return QString();
    return Texts(QStringLiteral("TGP"), QLatin1String(kKeys[i]), QString::fromUtf8(kNames[i]));
}

void TGP::SetPeriodIndex(TWeekStyle period, const QString& name) {
    period_ = period;
    // An empty name takes the localised caption of the period.
    periodName_ = name.isEmpty() ? PeriodCaption(period) : name;
    for (auto& e : engines_) e->PeriodName = periodName_;
    for (TPaneView& v : views_) v.PeriodType = period;
    Repaint();
}

void TGP::SetBarStyle(TKStyple style) {
    barStyle_ = style;
    for (TPaneView& v : views_) v.BarStyle = style;
    Repaint();
}

void TGP::SetShowCursor(bool on) {
    showCursor_ = on;
    for (TPaneView& v : views_) v.ShowCrosshair = on;
    for (TPaneView& v : timeViews_) v.ShowCrosshair = on;
    // Turning the cross-hair off forgets both the mouse position and the keyboard mode.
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
    // The price pane gets two shares and each other pane one, and the last pane takes the rounding
    // remainder. For example, 600 px over 3 panes gives b = 150 and heights 300, 150, 150; 601 px
    // gives 300, 150, 151.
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
        // Each pane is scaled in proportion to the new height, so sizes the user set are kept:
        // 300, 150, 150 resized from 600 to 400 become 200, 100, 100.
        h = static_cast<int>(static_cast<long long>(h) * a / oldAvailable);
        sum += h;
    }
    const int share = a / (n + 1);
    // A rounding loss smaller than one share goes to the last pane; anything else lays the panes
    // out afresh.
    if (a - sum >= 0 && a - sum < share)
        heights_.back() += a - sum;
    else
        ComputeHeights();
    heightsFor_ = a;
}

void TGP::EnsurePanes() {
    // A pane count that changed, or heights never computed, give a fresh layout; only a change of
    // height rescales.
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
    // Only the newly added panes run here; the existing ones already have results.
    for (int i = old; i < count; ++i) {
        engines_[static_cast<std::size_t>(i)]->Run();
        ++runCount_;
    }
    currentPane_ = std::min(currentPane_, count - 1);
    ComputeHeights();
    Repaint();
}

bool TGP::SetScale(int pitch) {
    // A pitch below 2 is refused.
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
    // 50 px is kept free beside the axis. For example, 700 px left for bars at a pitch of 7 shows
    // 100 bars.
    int v = (w - kAxisWidth - 50) / scale_;
    // With fewer than 4 bars the pitch is halved and the 50 px margin dropped.
    if (v < 4) {
        scale_ = std::max(1, scale_ / 2);
        v = (w - kAxisWidth) / scale_;
    }
    if (prevWidth_ > 0 && w != prevWidth_ && prevScale_ > 0) {
        // A change of width keeps the right edge in place: an old left of 400 with 100 bars shown,
        // now 80, gives 420.
        leftBar_ = prevLeftBar_ + (prevWidth_ - kAxisWidth) / prevScale_ - v;
        prevWidth_ = w;
        prevScale_ = scale_;
    }
    if (prevScale_ > 0 && scale_ != prevScale_) {
        // A change of pitch keeps the right edge as well, measured with the old pitch over the
        // current width.
        leftBar_ = prevLeftBar_ + (w - kAxisWidth) / prevScale_ - v;
        prevWidth_ = w;
        prevScale_ = scale_;
    }
    const int count = timeSharing_ ? timeEngines_[0]->BarCount() : engines_[0]->BarCount();
    // The view never runs past the newest bar nor before bar 0.
    if (count < leftBar_ + v) leftBar_ = std::max(0, count - v);
    leftBar_ = std::max(0, leftBar_);
    visible_ = std::max(0, v);
    // Saved for the next paint, and read by TickRegion to tell whether the view moved.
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
    // changed is cleared too, since an invalid pane is repainted whole anyway.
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
        // The title and date label rows of every pane are always included, because their texts
        // follow the cursor's bar.
        region += QRect(0, top, w, l.top + 1);                        // title and legend
        region += QRect(0, top + h - l.bottom - 1, w, l.bottom + 1);  // date label
        if (keyboard || (at.y() >= top && at.y() < top + h)) {
            // The horizontal line and its value label; with the keyboard the row follows
            // the close, so the whole pane.
            if (keyboard)
                region += QRect(0, top, w, h);
            else
                region += QRect(0, at.y() - l.th - 8, w, 3 * l.th + 16);
        }
        top += h;
    }
    // Keyboard mode repaints the whole widget.
    if (keyboard) return QRegion(rect());
    // A 5 px column around the vertical line.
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
    // Formulas run before the layout, so the panes draw the newest results.
    RunPendingFormulas();
    const int before = prevLeftBar_;  // the first bar of the last paint
    ComputeVisibleBars();
    // A scroll makes every cached image stale.
    if (before != leftBar_) Invalidate();
    // The bar count at this paint; TickRegion compares against it to spot a new bar.
    barsAtPaint_ = engines_[0]->BarCount();
    QRegion painted;  // what this paint changed in the panes' images
    const int w = width();
    const int n = PaneCount();
    bool allValid = true;
    for (int i = 0; i < n; ++i) allValid = allValid && cache_[static_cast<std::size_t>(i)].valid;
    // A partial paint only when every pane comes from its cache.
    const bool partial = allValid && !region.isEmpty() && region != QRegion(rect());
    int y = 0;
    for (int i = 0; i < n; ++i) {
        const int h = heights_[static_cast<std::size_t>(i)];
        PaneCache& c = cache_[static_cast<std::size_t>(i)];
        painted += RefreshPaneImage(i, y, w, h);
        if (!c.image.isNull()) {
            if (partial) {
                for (const QRect& r : region& QRect(0, y, w, h)) {
                    painter.setClipRect(r);
                    painter.drawImage(r.topLeft(), c.image, r.translated(0, -y));
                }
                painter.setClipping(false);
            } else {
                painter.drawImage(0, y, c.image);
            }
        }
        // The cursor is drawn over the image on each paint and never stored in the cache.
        DrawPaneCursor(painter, i, y, w, h, partial ? region : QRegion());
        y += h;
    }
    // The images were copied rectangle by rectangle, each under a clip of its own rectangle: a
    // copy under a clip of many rectangles (the region, or a paint event's own) is blended span
    // by span and handed to other threads, which costs more than the copy. What follows is
    // clipped to the region.
    if (partial) painter.setClipRegion(region);
    // Any space below the last pane is filled with the background colour.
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
    // The overlays draw on the price pane using pane 0's layout, after the cursor.
    if (PaintOverlay && !timeSharing_ && !heights_.empty()) PaintOverlay(painter, cache_[0].layout);
    if (LinesOverlay && !timeSharing_ && !heights_.empty()) LinesOverlay(painter, cache_[0].layout);

    ReportCursorBar();
}

QRegion TGP::RefreshPaneImage(int i, int y, int w, int h) {
    TGS& engine = PaneEngine(i);
    TPaneView& view = PaneView(i);
    PaneCache& c = cache_[static_cast<std::size_t>(i)];
    QRegion painted;
    // A new image is drawn whole when the cache is invalid or the size differs.
    if (!c.valid || c.image.width() != w || c.image.height() != h) {
        if (w > 0 && h > 0) {
            c.image = QImage(w, h, QImage::Format_RGB32);
            if (FillStyle >= 0)
                TPanePainter::GradientFill(c.image, FillColor, Color, FillStyle);
            else
                c.image.fill(BgrColor(Color));
            view.OriginX = 0;
            view.OriginY = y;
            TPanePainter::DrawPane(engine, view, c.image, Color, font(),
                                   timeSharing_ ? 0 : leftBar_, -1, -1, scale_, &c.layout);
            ++panePaintCount_;
            painted += QRect(0, y, w, h);
        }
        c.valid = true;
        c.changed = false;
    } else if (c.changed) {
        // The bars changed: the pane is painted again where they changed it (over a
        // gradient background, whole).
        QRegion updated(0, 0, w, h);
        view.OriginX = 0;
        view.OriginY = y;
        // An in-place update only works on a plain background outside time-sharing; a gradient or
        // the time-sharing view repaints the pane whole.
        if (FillStyle < 0 && !timeSharing_) {
            updated = TPanePainter::UpdatePane(engine, view, c.image, Color, font(), leftBar_,
                                               scale_, c.layout);
            ++paneUpdateCount_;
        } else {
            if (FillStyle >= 0)
                TPanePainter::GradientFill(c.image, FillColor, Color, FillStyle);
            else
                c.image.fill(BgrColor(Color));
            TPanePainter::DrawPane(engine, view, c.image, Color, font(),
                                   timeSharing_ ? 0 : leftBar_, -1, -1, scale_, &c.layout);
            ++panePaintCount_;
        }
        c.changed = false;
        // The updated part is returned in widget coordinates, so Render can tell what the paint
        // event missed.
        painted += updated.translated(0, y);
    }
    return painted;
}

void TGP::DrawPaneCursor(QPainter& painter, int i, int y, int w, int h, const QRegion& region) {
    const PaneCache& c = cache_[static_cast<std::size_t>(i)];
    const bool partial = !region.isEmpty();
    const bool mouseCursor = showCursor_ && cursor_.x() >= 0;
    if ((mouseCursor || keyboardCursor_) && !c.image.isNull()) {
        int cy = -1, cx = cursor_.x();
        // cy -2 selects keyboard mode with cx as a bar index. Otherwise cx is the mouse x, and cy
        // stays -1 unless the mouse is inside this pane.
        if (keyboardCursor_) {
            cy = -2;
            cx = keyBar_;
        } else if (cursor_.y() >= y && cursor_.y() < y + h) {
            cy = cursor_.y() - y;
        }
        painter.save();
        painter.translate(0, y);
        // On a partial paint the cursor is limited to the region being painted, in pane
        // coordinates.
        if (partial)
            painter.setClipRegion(region.translated(0, -y) & QRect(0, 0, w, h));
        else
            painter.setClipRect(0, 0, w, h);
        TPanePainter::DrawCursor(PaneEngine(i), PaneView(i), painter, c.layout, font(), cy, cx);
        painter.restore();
    }
}

void TGP::ReportCursorBar() {
    if (timeSharing_ || heights_.empty()) return;
    TGS& price = *engines_[0];
    if (!(cursor_.x() >= 0 || keyboardCursor_)) return;
    const int bar =
        TPanePainter::CursorBarAt(price, views_[0], cache_[0].layout, keyboardCursor_ ? -2 : 0,
                                  keyboardCursor_ ? keyBar_ : cursor_.x());
    views_[0].CursorBar = bar;
    Tbian* open = price.BarData().Find(QStringLiteral("open"));
    Tbian* high = price.BarData().Find(QStringLiteral("high"));
    Tbian* low = price.BarData().Find(QStringLiteral("low"));
    Tbian* close = price.BarData().Find(QStringLiteral("close"));
    Tbian* date = price.BarData().Find(QStringLiteral("date"));
    Tbian* time = price.BarData().Find(QStringLiteral("time"));
    // Nothing is reported without the price series or when the cursor's bar lies outside the bars.
    if (!open || !high || !low || !close || !date || bar < 0 || bar >= close->Count) return;
    const auto d = static_cast<long long>(date->Values[bar]);
    const auto t = time ? static_cast<long long>(time->Values[bar]) : 0;
    // The YYYYMMDD and HHMM numbers from SplitTime are split back into a date and a time; a
    // missing time series gives midnight.
    const QDateTime dt(QDate(int(d / 10000), int(d % 10000 / 100), int(d % 100)),
                       QTime(int(t / 100), int(t % 100)));
    // The code is reported when there is one, otherwise the name.
    Q_EMIT OnShowKLineEvent(this, symbolCode_.isEmpty() ? symbolName_ : symbolCode_,
                            open->Values[bar], high->Values[bar], low->Values[bar],
                            close->Values[bar], dt);
}

void TGP::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The event's region covers what was queued; Render queues again whatever this paint could not
    // show.
    pending_ = QRegion();
    Render(painter, event->region());
}

void TGP::resizeEvent(QResizeEvent*) {
    // The heights follow at the next paint through EnsurePanes.
    Invalidate();
}

// ---- Zoom ----

bool TGP::ZoomIn() {
    // Zooming in is refused once six times the pitch reaches the width.
    if (scale_ * 6 >= width()) return false;
    scale_ *= 2;
    Repaint();
    return true;
}

bool TGP::ZoomOut() {
    // Only a pitch of 2 or more can shrink; a pitch of 2 halves to 1.
    if (scale_ < 2) return false;
    scale_ = std::max(scale_ / 2, 1);
    Repaint();
    return true;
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
        // The close before the day is the reference; with no earlier bar there is none.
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
    // The heights are cleared so the next paint lays out the view's own pane count.
    heights_.clear();
    Repaint();
}

// ---- Indicators ----

bool TGP::AddIndicator(const QString& name, bool rebuild) {
    const QString key = name.toUpper();
    // Names are kept upper-cased, so a name already present in another case is refused.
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
        // The formula is compiled in a throwaway engine, so the check never disturbs a pane's
        // engine.
        TGS probe;
        if (!probe.SetProgram(indicator.ProgramText()))
            fault = QStringLiteral("its formula does not compile (%1)").arg(probe.ErrorText);
    }
    if (fault.isEmpty()) return true;
    // Every chart rebuilds its indicators several times while it opens: each fault of an
    // entry is written once while the program runs.
    const QString line = QStringLiteral("Indicator %1 left out: %2").arg(indicator.SName, fault);
    // The set is shared by every chart and guarded by the mutex; it stops growing at 1000 lines,
    // and after that no new fault is logged.
    static QMutex mutex;
    static QSet<QString> written;
    bool first = false;
    {
        const QMutexLocker lock(&mutex);
        first = written.size() < 1000 && !written.contains(line);
        if (first) written.insert(line);
    }
    if (first) WriteLog(line);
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
    // Overlay programs are joined into the price engine's single program, one per line.
    if (!overlays.isEmpty()) price.SetProgram(overlays.join(QStringLiteral("\r\n")));
    SetSymbol(symbolName_, symbolCode_);  // dropping a program drops the names too
    SetPeriodIndex(period_, periodName_);
    if (count != techWindows_) {
        techWindows_ = count;
        currentPane_ = std::min(currentPane_, count - 1);
        // A changed pane count clears the heights so the next paint lays them out again.
        heights_.clear();
    }
    ConfigureEngines();
    RunVisiblePanes();
    Repaint();
}

void TGP::ShowObjectList() {
    TfrmObjectList dialog(this, indicators_, library_, TextLookup);
    if (dialog.exec() != QDialog::Accepted) return;
    bool removed = false;
    // Every unchecked name is removed before one rebuild.
    for (const QString& name : dialog.Unchecked()) removed = indicators_.removeOne(name) || removed;
    if (removed) RebuildIndicators();
}

bool TGP::SaveTemplate(const QString& path) const {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    // One upper-cased name per line, ending in CR LF; QSaveFile replaces the file only when commit
    // succeeds.
    for (const QString& name : indicators_) file.write((name + QStringLiteral("\r\n")).toUtf8());
    return file.commit();
}

}  // namespace corvane
