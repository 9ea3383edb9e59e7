/*
 * Turns a chart drawing (XXLine) into screen geometry and paints it. TBarClock maps anchor times
 * to fractional bar positions using the bar series' date and time columns, and TDrawingFrame maps
 * bar positions and prices to pixels and back. DrawingPoints converts the three anchors into
 * pixels. LayOutDrawing turns those points into a shape made of lines, half ellipses and labels,
 * chosen by the drawing's kind. PaintDrawing draws that shape, PaintHandles draws the anchor
 * squares, and DrawingDistance measures how far a point lies from the shape. In preview,
 * LayOutDrawing leaves out the labels and the arc also shows its chord.
 */
#include "formula/DrawingGeometry.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "core/CivilDate.h"
#include "formula/GS.h"
#include "formula/PanePainter.h"

namespace corvane {

namespace {

// Rounds toward zero into a range that pixel arithmetic survives.
int Trunc(double v) {
    // Only NaN compares unequal to itself, and it maps to 0. Values beyond ±1e7 are clamped to
    // ±10,000,000, so the int conversion never overflows.
    if (!(v == v)) return 0;
    if (v > 1e7) return 10000000;
    if (v < -1e7) return -10000000;
    return static_cast<int>(v);
}

// These are fractions of the distance from the first anchor's price to the second's, used for the
// golden section kind. kPercent holds the percentage kind's fractions.
constexpr double kGolden[] = {0.236, 0.382, 0.5, 0.618, 0.809, 1.382, 1.618, 2.0, 2.382, 2.618};
constexpr double kPercent[] = {0.25, 0.333, 0.5};

// A ray from p through q to the frame's edge; nothing when it is level or vertical.
void Ray(TDrawingShape& s, const TDrawingFrame& f, QPoint p, QPoint q, bool dotted) {
    if (q.x() == p.x() || q.y() == p.y()) return;
    const float slope = float(q.y() - p.y()) / float(q.x() - p.x());
    const float c = float(p.y()) - float(p.x()) * slope;
    // The ray aims at the top edge when q is above p and at the bottom edge otherwise. If the
    // column there falls outside the frame, it clips to that side. For p=(100,200), q=(110,190)
    // the slope is -1 and c=300; at top 50 the column is 250, and with right at 200 the end
    // becomes (200,100).
    int row = q.y() < p.y() ? f.top : f.bottom;
    int col = Trunc((row - c) / slope);
    if (col < f.left) {
        col = f.left;
        row = Trunc(f.left * slope + c);
    } else if (col > f.right) {
        col = f.right;
        row = Trunc(f.right * slope + c);
    }
    s.lines.push_back({p, QPoint(col, row), dotted});
}

void Levels(TDrawingShape& s, const XXLine& o, const std::array<QPoint, 3>& pt,
            const TDrawingFrame& f, bool preview) {
    const int h = f.textHeight;
    const double base = o.anchor[0].price, top = o.anchor[1].price;
    // Both anchor prices get solid lines across the full width. When not in preview, each line
    // also gets a label placed one text height plus a pixel above it.
    s.lines.push_back({QPoint(f.left, pt[0].y()), QPoint(f.right, pt[0].y())});
    s.lines.push_back({QPoint(f.left, pt[1].y()), QPoint(f.right, pt[1].y())});
    if (!preview) {
        s.labels.push_back({QPoint(f.left + 2, pt[0].y() - h - 1),
                            QStringLiteral("  %1 ").arg(f.baseText) + f.Price(base)});
        s.labels.push_back({QPoint(f.left + 2, pt[1].y() - h - 1), "100.0% " + f.Price(top)});
    }
    const bool golden = o.kind == TDrawingKind::GoldenSection;
    const double* ratios = golden ? kGolden : kPercent;
    const int count = golden ? int(std::size(kGolden)) : int(std::size(kPercent));
    for (int k = 0; k < count; ++k) {
        // With base 10 and top 20, the 0.618 level lies at 16.18.
        const double v = base + ratios[k] * (top - base);
        const int row = f.Row(v);
        // A level whose row is on or beyond the top or bottom edge gets neither a line nor a
        // label.
        if (row <= f.top || row >= f.bottom) continue;  // only levels inside the plot
        s.lines.push_back({QPoint(f.left, row), QPoint(f.right, row), true});
        if (!preview)
            s.labels.push_back({QPoint(f.left + 2, row - h - 1),
                                QString::asprintf("%5.1f%% ", ratios[k] * 100) + f.Price(v)});
    }
}

QPen PenOf(const XXLine& o, bool dotted) {
    static const Qt::PenStyle kStyles[] = {Qt::SolidLine, Qt::DashLine, Qt::DotLine,
                                           Qt::DashDotLine, Qt::DashDotDotLine};
    QPen pen(BgrColor(o.colour));
    const int width = std::clamp(o.penWidth, 1, 20);
    // Widths are clamped to 1–20, and width 1 becomes Qt's zero-width (one-pixel) pen. Style
    // indexes of 5 or more fall back to a solid line.
    pen.setWidth(width <= 1 ? 0 : width);
    pen.setStyle(dotted ? Qt::DotLine : kStyles[o.penStyle < 5 ? o.penStyle : 0]);
    pen.setCapStyle(Qt::FlatCap);
    return pen;
}

QFont LabelFont(const QFont& paneFont, int points) {
    // A size of zero or less keeps the pane's font. Other sizes are clamped to 1–200 points and
    // set in pixels.
    if (points <= 0) return paneFont;
    QFont f(paneFont);
    f.setPixelSize(PointsToPixels(std::clamp(points, 1, 200)));
    return f;
}

double SegmentDistance(QPointF p, QPointF a, QPointF b) {
    const QPointF d = b - a;
    const double len2 = d.x() * d.x() + d.y() * d.y();
    // t is the projection of p onto ab. It is clamped so the nearest point stays on the segment,
    // and a segment of zero length measures from a.
    double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const QPointF n = a + t * d - p;
    return std::hypot(n.x(), n.y());
}

}  // namespace

// ---- Bar times ----

TBarClock::TBarClock(const double* dates, const double* times, int count)
    : dates_(dates), times_(times), count_(dates ? std::max(0, count) : 0) {
    // The smallest gap between the newest bars: nights and weekends make others larger.
    std::int64_t best = 0;
    // Only the last 32 gaps are examined. If none is positive, barSeconds_ keeps its initial
    // value.
    for (int i = std::max(1, count_ - 32); i < count_; ++i) {
        const std::int64_t gap = At(i) - At(i - 1);
        if (gap > 0 && (best == 0 || gap < best)) best = gap;
    }
    if (best > 0) barSeconds_ = best;
}

TBarClock TBarClock::Of(const TGS& gs) {
    const Tbian* dates = gs.BarData().Find(QStringLiteral("date"));
    const Tbian* times = gs.BarData().Find(QStringLiteral("time"));
    // Without a date series the clock is empty. A missing time series passes null times, and the
    // count is limited by kSeriesCapacity and by the time series' length.
    if (!dates) return {};
    int count = std::min(dates->Count, kSeriesCapacity);
    if (times) count = std::min(count, times->Count);
    return TBarClock(dates->Values, times ? times->Values : nullptr, count);
}

std::int64_t TBarClock::Seconds(double date, double time) {
    // The date is read as YYYYMMDD and the time as HHMM. A non-finite, negative or too-large date
    // gives 0, month and day are clamped to 1–12 and 1–31, and time 930 adds 9*3600+30*60 = 34,200
    // seconds.
    if (!std::isfinite(date) || !std::isfinite(time) || date < 0 || date > 99991231) return 0;
    const auto ymd = static_cast<std::int64_t>(date);
    const auto hm = static_cast<std::int64_t>(std::clamp(time, 0.0, 2359.0));
    const unsigned m = static_cast<unsigned>(std::clamp<std::int64_t>(ymd / 100 % 100, 1, 12));
    const unsigned d = static_cast<unsigned>(std::clamp<std::int64_t>(ymd % 100, 1, 31));
    return DaysFromCivil(ymd / 10000, m, d) * 86400 + (hm / 100) * 3600 + (hm % 100) * 60;
}

double TBarClock::Position(std::int64_t time) const {
    if (count_ == 0) return 0;
    const std::int64_t first = At(0);
    // Times before the first bar become negative positions, counting in barSeconds_ steps.
    if (time < first) return double(time - first) / double(barSeconds_);
    int lo = 0, hi = count_ - 1;  // the last bar that starts at or before the time
    while (lo < hi) {
        // Rounding mid upward makes lo grow on every "at or before" step, so the search always
        // ends.
        const int mid = lo + (hi - lo + 1) / 2;
        if (At(mid) <= time)
            lo = mid;
        else
            hi = mid - 1;
    }
    const std::int64_t start = At(lo);
    if (lo == count_ - 1) return lo + double(time - start) / double(barSeconds_);
    // The span is capped at barSeconds_, so a time inside a night gap stops at the next bar. With
    // 60-second bars, 30 s after bar 4 gives 4.5, and any later time before bar 5 gives 5.0.
    const std::int64_t span = std::min(At(lo + 1) - start, barSeconds_);
    // A span of zero or less comes from two bars with the same start, and then the position is the
    // bar itself.
    if (span <= 0) return lo;
    return lo + std::min(1.0, double(time - start) / double(span));
}

std::int64_t TBarClock::TimeOf(int bar) const {
    if (count_ == 0) return 0;
    // This is the inverse of Position outside the data. Bar count_+1 gives the last bar's time
    // plus 2*barSeconds_.
    if (bar < 0) return At(0) + std::int64_t(bar) * barSeconds_;
    if (bar >= count_) return At(count_ - 1) + std::int64_t(bar - count_ + 1) * barSeconds_;
    return At(bar);
}

// ---- The frame ----

int TDrawingFrame::Row(double price) const {
    // With an empty or NaN price range every price sits on the bottom row. Otherwise higher prices
    // get smaller y: with top 0, bottom 100, min 10, max 20, price 15 maps to row 50.
    if (!(max > min)) return bottom;
    const double scale = double(bottom - top) / (max - min);
    return bottom - Trunc((price - min) * scale);
}

double TDrawingFrame::PriceAt(double y) const {
    // This is Row's inverse without truncation. A frame of zero or negative height returns max.
    if (bottom <= top) return max;
    return max - (y - top) * (max - min) / (bottom - top);
}

int TDrawingFrame::Column(double barPosition) const {
    // Each bar takes barWidth pixels counted from bar first, and half of body is added to reach
    // the bar's centre.
    return Trunc(barWidth * (barPosition - first) + body / 2) + left;
}

int TDrawingFrame::BarAt(int x) const {
    // A non-positive bar width counts as 1. Truncation toward zero maps a point up to one bar left
    // of left to first and not to first-1.
    const double w = barWidth > 0 ? barWidth : 1;
    return Trunc((x - left) / w) + first;
}

QString TDrawingFrame::Price(double value) const {
    // A negative digit count uses 3 decimals, and more than 10 is capped at 10. The field is at
    // least six characters wide.
    return QString::asprintf("%6.*f", digits >= 0 ? std::min(digits, 10) : 3, value);
}

int PointsToPixels(int points) {
    // This converts at 96 pixels per 72 points, rounded to nearest and never below 1: 9 points
    // gives (864+36)/72 = 12 pixels.
    return std::max(1, (points * 96 + 36) / 72);
}

// ---- Shapes ----

std::array<QPoint, 3> DrawingPoints(const XXLine& o, const TBarClock& clock,
                                    const TDrawingFrame& f) {
    std::array<QPoint, 3> points;
    for (std::size_t k = 0; k < 3; ++k)
        points[k] = QPoint(f.Column(clock.Position(o.anchor[k].time)), f.Row(o.anchor[k].price));
    return points;
}

TDrawingShape LayOutDrawing(const XXLine& o, const std::array<QPoint, 3>& pt,
                            const TDrawingFrame& f, bool preview) {
    TDrawingShape s;
    const int x1 = pt[0].x(), y1 = pt[0].y(), x2 = pt[1].x(), y2 = pt[1].y();
    switch (o.kind) {
        case TDrawingKind::TrendLine: {
            // The whole line through both points, from the top edge to the bottom edge.
            if (x1 == x2) break;
            const float slope = float(y2 - y1) / float(x2 - x1);
            if (slope == 0) break;
            const float c = float(y1) - slope * float(x1);
            // Finds where the line meets the given row and clips to the left and then the right
            // edge, in the same way as Ray.
            auto end = [&](int row) {
                int x = Trunc((row - c) / slope), y = row;
                if (x < f.left) x = f.left, y = Trunc(f.left * slope + c);
                if (x > f.right) x = f.right, y = Trunc(f.right * slope + c);
                return QPoint(x, y);
            };
            s.lines.push_back({end(f.top), end(f.bottom)});
            break;
        }
        case TDrawingKind::Arc: {
            // Half of the axis-parallel ellipse from P1 through P2 to P1's mirror image.
            if (preview) s.lines.push_back({pt[0], pt[1]});
            const double dx = std::abs(x2 - x1), dy = std::abs(y2 - y1);
            TDrawingShape::HalfEllipse e;
            if (y2 > y1 && x2 < x1) {
                e.box = QRectF(x1 - dx, y1, 2 * dx, 2 * dy);  // left half
                e.start16 = 90 * 16;
            } else if (y2 > y1) {
                e.box = QRectF(x1, y1 - dy, 2 * dx, 2 * dy);  // lower half
                e.start16 = 180 * 16;
            } else if (x2 < x1) {
                e.box = QRectF(x1 - 2 * dx, y1 - dy, 2 * dx, 2 * dy);  // upper half
                e.start16 = 0;
            } else {
                e.box = QRectF(x1 - dx, y1 - 2 * dy, 2 * dx, 2 * dy);  // right half
                e.start16 = 270 * 16;
            }
            e.span16 = 180 * 16;
            s.arcs.push_back(e);
            break;
        }
        case TDrawingKind::GoldenSection:
        case TDrawingKind::Percentage:
            Levels(s, o, pt, f, preview);
            break;
        case TDrawingKind::FibonacciTime: {
            // Vertical lines 1, 1, 2, 3, 5, 8, ... bars after the bar of the second point.
            const double w = f.barWidth > 0 ? f.barWidth : 1;
            // The anchor is one pixel left of the centre of the bar holding P2. Lines go at anchor
            // + step*(a-1) for a = 1, 1, 2, 3, 5, ..., so the first two share a column; with a
            // 5-pixel step the offsets are 0, 0, 5, 10, 20, 35.
            const int anchor = Trunc(Trunc((x2 - f.left) / w) * w + w / 2) + f.left - 1;
            const int step = std::max(1, Trunc(w));
            long long a = 1, b = 1;
            // Stops at the right edge or after 64 lines, whichever comes first.
            for (int guard = 0; guard < 64; ++guard) {
                const long long col = anchor + step * (a - 1);
                if (col >= f.right) break;
                s.lines.push_back({QPoint(int(col), f.top), QPoint(int(col), f.bottom)});
                if (!preview) s.labels.push_back({QPoint(int(col) + 2, f.top), QString::number(a)});
                const long long next = a + b;
                a = b;
                b = next;
            }
            break;
        }
        case TDrawingKind::SpeedResistance: {
            // Nothing is drawn unless P2 lies right of P1.
            if (x1 >= x2) break;
            // The dotted rays pass P2's column at one third and two thirds of the rise from P1,
            // using integer division.
            const QPoint t1(x2, y1 + (y2 - y1) / 3), t2(x2, y1 + ((y2 - y1) / 3) * 2);
            if (!preview) {
                s.labels.push_back({t1, QStringLiteral("3:1")});
                s.labels.push_back({t2, QStringLiteral("3:2")});
            }
            Ray(s, f, pt[0], t1, true);
            Ray(s, f, pt[0], t2, true);
            Ray(s, f, pt[0], pt[1], false);
            break;
        }
        case TDrawingKind::GannAngles: {
            if (x1 >= x2) break;
            // The vertical line goes from P1 toward the edge on P2's side, and the horizontal line
            // runs from P1 to the right edge.
            s.lines.push_back({pt[0], QPoint(x1, y2 < y1 ? f.top : f.bottom)});
            s.lines.push_back({pt[0], QPoint(f.right, y1)});
            Ray(s, f, pt[0], pt[1], false);
            // The first set divides the rise at P2's column by 2, 3, 4 and 8. The second set
            // divides the run at P2's row.
            for (int k : {2, 3, 4, 8}) {
                const QPoint through(x2, y1 + (y2 - y1) / k);
                if (!preview) s.labels.push_back({through, QStringLiteral("%1:1").arg(k)});
                Ray(s, f, pt[0], through, true);
            }
            for (int k : {2, 3, 4, 8}) {
                const QPoint through(x1 + (x2 - x1) / k, y2);
                if (!preview) s.labels.push_back({through, QStringLiteral("%1:1").arg(k)});
                Ray(s, f, pt[0], through, true);
            }
            break;
        }
        case TDrawingKind::Text:
            // Text appears only outside preview, with its size clamped to 1–200 points.
            if (!preview) s.labels.push_back({pt[0], o.text, std::clamp(o.fontSize, 1, 200)});
            break;
        case TDrawingKind::None:
            break;
    }
    return s;
}

void PaintDrawing(QPainter& painter, const XXLine& o, const TDrawingShape& shape,
                  const QFont& paneFont) {
    // save and restore keep the pen, brush, font and render hint changes from leaking to later
    // painting.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const QPen solid = PenOf(o, false), dotted = PenOf(o, true);
    for (const auto& line : shape.lines) {
        painter.setPen(line.dotted ? dotted : solid);
        painter.drawLine(line.from, line.to);
    }
    painter.setPen(solid);
    for (const auto& arc : shape.arcs) painter.drawArc(arc.box, arc.start16, arc.span16);
    painter.setPen(BgrColor(o.colour));
    for (const auto& label : shape.labels) {
        const QFont font = LabelFont(paneFont, label.fontSize);
        painter.setFont(font);
        // label.at is the text's top-left corner, so the ascent is added to reach the baseline.
        painter.drawText(label.at + QPoint(0, QFontMetrics(font).ascent()), label.text);
    }
    painter.restore();
}

void PaintHandles(QPainter& painter, const XXLine& o, const std::array<QPoint, 3>& points,
                  std::uint32_t background) {
    // The anchors a kind uses: text one, the others two.
    const int count = o.kind == TDrawingKind::Text ? 1 : 2;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The outline is the background with all 24 colour bits inverted: a black background (0) gives
    // white (0xFFFFFF).
    painter.setPen(BgrColor(background ^ 0xFFFFFF));
    painter.setBrush(BgrColor(o.colour));
    for (int k = 0; k < count; ++k)
        painter.drawRect(QRect(points[std::size_t(k)] - QPoint(3, 3), QSize(6, 6)));
    painter.restore();
}

double DrawingDistance(const TDrawingShape& shape, QPoint at, const QFont& paneFont) {
    // An empty shape gives 1e9.
    double best = 1e9;
    const QPointF p(at);
    for (const auto& line : shape.lines)
        best = std::min(best, SegmentDistance(p, QPointF(line.from), QPointF(line.to)));
    for (const auto& arc : shape.arcs) {
        // The half ellipse as a polyline of short chords.
        const QPointF c = arc.box.center();
        const double rx = arc.box.width() / 2, ry = arc.box.height() / 2;
        QPointF prev;
        // Samples 49 points, giving 48 chords. y is subtracted because angles run
        // counter-clockwise on a y-down screen, matching drawArc.
        for (int i = 0; i <= 48; ++i) {
            const double deg = (arc.start16 + double(arc.span16) * i / 48) / 16.0;
            const double rad = deg * M_PI / 180;
            const QPointF q(c.x() + rx * std::cos(rad), c.y() - ry * std::sin(rad));
            if (i > 0) best = std::min(best, SegmentDistance(p, prev, q));
            prev = q;
        }
    }
    for (const auto& label : shape.labels) {
        const QFontMetrics m(LabelFont(paneFont, label.fontSize));
        const QRect box(label.at, QSize(m.horizontalAdvance(label.text), m.height()));
        // A point inside any label's text box counts as distance 0 and ends the search.
        if (box.contains(at)) return 0;
    }
    return best;
}

}  // namespace corvane
