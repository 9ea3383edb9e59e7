/*
 * Turns a signal test's trades into marks keyed by bar time and draws them over the price pane.
 * Set converts each trade's bar indices into date*10000+time keys, using the test's bar table.
 * Paint maps each key back to a bar of the price engine with BarOfTime's binary search and skips
 * trades lying wholly outside the visible bars. It then draws the entry arrow, the exit cross and
 * the connecting line in pane coordinates.
 */
#include "chart/SignalMarkers.h"

#include <QPolygon>

#include <algorithm>
#include <cmath>

#include "formula/GS.h"
#include "formula/PanePainter.h"

namespace corvane {

namespace {

// Same key as TimeOfBar, but read from the engine's columns; a missing time column counts as 0, so
// date d and time 930 give d*10000+930.
double TimeKey(const Tbian* date, const Tbian* time, int bar) {
    const double d = date && bar < date->Count ? date->Values[bar] : 0;
    const double t = time && bar < time->Count ? time->Values[bar] : 0;
    return d * 10000.0 + t;
}

const QColor kWin(0x20, 0xC0, 0x40);
const QColor kLoss(0xE0, 0x30, 0x30);
const QColor kLongArrow(0xFF, 0xD0, 0x00);
const QColor kShortArrow(0x40, 0xA0, 0xFF);

}  // namespace

// An out-of-range bar or a missing column contributes 0, so bars without a time column are keyed
// by date*10000 alone.
double TSignalMarkers::TimeOfBar(const BarTable& bars, int bar) {
    const auto* d = bars.Column(QStringLiteral("date"));
    const auto* t = bars.Column(QStringLiteral("time"));
    const auto at = [bar](const std::vector<double>* c) {
        return c && bar >= 0 && bar < static_cast<int>(c->size()) ? (*c)[std::size_t(bar)] : 0.0;
    };
    return at(d) * 10000.0 + at(t);
}

void TSignalMarkers::Set(const BarTable& bars, const BacktestResult& result, const QString& symbol,
                         int period) {
    marks_.clear();
    marks_.reserve(result.trades.size());
    for (const Trade& t : result.trades) {
        Mark m;
        m.entryTime = TimeOfBar(bars, t.entryBar);
        m.exitTime = TimeOfBar(bars, t.exitBar);
        m.entryPrice = t.entryPrice;
        m.exitPrice = t.exitPrice;
        m.isLong = t.side == TradeSide::Long;
        m.open = t.open;
        m.profit = t.profit;
        marks_.push_back(m);
    }
    // Set leaves the indicator name as it was; SetIndicator records that name separately.
    symbol_ = symbol;
    period_ = period;
}

// Only the marks are cleared; symbol, period and indicator stay.
void TSignalMarkers::Clear() {
    marks_.clear();
}

int TSignalMarkers::BarOfTime(TGS& price, double barTime) {
    const Tbian* date = price.BarData().Find(QStringLiteral("date"));
    const Tbian* time = price.BarData().Find(QStringLiteral("time"));
    if (!date) return -1;
    // Bar times rise; a binary search finds the bar.
    int lo = 0, hi = static_cast<int>(date->Count) - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const double k = TimeKey(date, time, mid);
        if (k == barTime) return mid;
        if (k < barTime)
            lo = mid + 1;
        else
            hi = mid - 1;
    }
    return -1;
}

void TSignalMarkers::Paint(QPainter& painter, TGS& price, const TPaneLayout& l) const {
    if (marks_.empty() || !l.ranged || l.bw <= 0 || l.H <= 0) return;
    const int top = l.top, bottom = l.H - l.bottom;
    // Bar centre in pixels, e.g. with bw 6, first 100 and left 10, bar 103 gives 18 + 10 + 3 = 31.
    const auto x = [&](int bar) {
        return static_cast<int>(std::trunc(l.bw * (bar - l.first))) + l.left +
               static_cast<int>(std::trunc(l.bw / 2));
    };
    // Screen y grows downward, so a higher price gives a smaller y, measured up from the pane's
    // bottom margin.
    const auto y = [&](double v) {
        return l.H - static_cast<int>(std::trunc((v - l.min) * l.scale)) - l.bottom;
    };
    painter.save();
    painter.setClipRect(QRect(l.left, top, std::max(0, l.R - l.left), std::max(0, bottom - top)),
                        Qt::IntersectClip);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // The clamp keeps arrows between 4 and 7 px per side at any zoom.
    const int a = std::clamp(static_cast<int>(l.bw), 4, 7);  // arrow half width
    for (const Mark& m : marks_) {
        const int eb = BarOfTime(price, m.entryTime);
        const int xb = BarOfTime(price, m.exitTime);
        // A trade with only one end found uses that bar for both ends. It is skipped only when
        // both ends lie after the last visible bar or both lie before the first, so a trade
        // spanning the whole view is still drawn.
        if (eb < 0 && xb < 0) continue;
        if ((eb >= 0 ? eb : xb) > l.last && (xb >= 0 ? xb : eb) > l.last) continue;
        if ((xb >= 0 ? xb : eb) < l.first && (eb >= 0 ? eb : xb) < l.first) continue;
        const QColor result = m.profit >= 0 ? kWin : kLoss;
        if (eb >= 0 && xb >= 0) {
            // An open trade's line is dashed.
            QPen pen(result, 1, m.open ? Qt::DashLine : Qt::SolidLine);
            painter.setPen(pen);
            painter.drawLine(x(eb), y(m.entryPrice), x(xb), y(m.exitPrice));
        }
        if (eb >= 0) {
            // The arrow's tip touches the fill price from below (long) or above (short).
            const int px = x(eb), py = y(m.entryPrice);
            const int d = m.isLong ? 1 : -1;
            QPolygon arrow;
            // With d = 1 (long), the base is 2a below the tip in screen y, so the arrow points up
            // from under the price; d = -1 puts it above the price, pointing down.
            arrow << QPoint(px, py) << QPoint(px - a, py + d * 2 * a)
                  << QPoint(px + a, py + d * 2 * a);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(m.isLong ? kLongArrow : kShortArrow);
            painter.drawPolygon(arrow);
        }
        // An open trade gets no exit cross.
        if (xb >= 0 && !m.open) {
            const int px = x(xb), py = y(m.exitPrice);
            painter.setPen(QPen(result, 2));
            // The cross reaches a/2 + 1 each way, e.g. a = 5 gives ±3 px.
            painter.drawLine(px - a / 2 - 1, py - a / 2 - 1, px + a / 2 + 1, py + a / 2 + 1);
            painter.drawLine(px - a / 2 - 1, py + a / 2 + 1, px + a / 2 + 1, py - a / 2 - 1);
        }
    }
    painter.restore();
}

}  // namespace corvane
