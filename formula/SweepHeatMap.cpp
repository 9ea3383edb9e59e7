/*
 * Draws a two-input sweep as a grid of cells coloured by net profit and maps points back to
 * combinations. DrawSweepHeatMap finds the range of net profit over rows with figures. It lays out
 * the plot and the colour scale, with wider margins for labels when a QGuiApplication exists. It
 * fills each cell through SweepHeatMapGrid::Cell, frames the row BestSweepRow picks and labels the
 * axes. The grid it returns lets ValuesAt turn a point into the two values; SweepHeatMapPng
 * encodes the picture with default texts.
 */
#include "formula/SweepHeatMap.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <optional>

#include "formula/EquityPicture.h"

namespace corvane {

namespace {

bool HasFigures(const SweepRow& r) {
    // A row counts only if its run finished and its net profit is finite; other cells keep the
    // grey background.
    return r.problem.isEmpty() && std::isfinite(r.figures.netProfit);
}

// From near white at zero to full green (profit) or red (loss) at the largest distance from
// zero.
QColor ProfitColour(double value, double largest) {
    // share runs from 0 at zero to 1 at largest or beyond; with largest 0 every cell is near
    // white.
    const double share = largest > 0 ? std::min(1.0, std::fabs(value) / largest) : 0;
    auto mix = [share](int strong) {
        // Blends 245 toward the strong channel: value 50 with largest 100 gives share 0.5 and
        // QColor(123, 198, 123), since lround rounds 122.5 and 197.5 away from zero.
        return static_cast<int>(std::lround(245 + (strong - 245) * share));
    };
    return value >= 0 ? QColor(mix(0), mix(150), mix(0)) : QColor(mix(210), mix(0), mix(0));
}

}  // namespace

QRectF SweepHeatMapGrid::Cell(int acrossValue, int downValue) const {
    // Values are found by index; with duplicate values the first match is used.
    const auto column = std::find(across.begin(), across.end(), acrossValue);
    const auto line = std::find(down.begin(), down.end(), downValue);
    if (plot.isEmpty() || column == across.end() || line == down.end()) return {};
    // Cells split the plot evenly: a plot 600 wide with 5 values gives w 120, so the third value's
    // cell starts at left + 240.
    const double w = plot.width() / static_cast<double>(across.size());
    const double h = plot.height() / static_cast<double>(down.size());
    return QRectF(plot.left() + static_cast<double>(column - across.begin()) * w,
                  plot.top() + static_cast<double>(line - down.begin()) * h, w, h);
}

bool SweepHeatMapGrid::ValuesAt(QPointF point, std::array<int, 2>& values) const {
    if (plot.isEmpty() || across.empty() || down.empty() || !plot.contains(point)) return false;
    // The inverse of Cell: 250 pixels into cells 120 wide truncates to column 2.
    const auto column = static_cast<std::size_t>(
        (point.x() - plot.left()) / (plot.width() / static_cast<double>(across.size())));
    const auto line = static_cast<std::size_t>((point.y() - plot.top()) /
                                               (plot.height() / static_cast<double>(down.size())));
    // QRectF::contains includes the right and bottom edges, where the index equals the count, so
    // this check keeps it on the grid.
    if (column >= across.size() || line >= down.size()) return false;
    values = {across[column], down[line]};
    return true;
}

int BestSweepRow(const std::vector<SweepRow>& rows) {
    int best = -1;
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        const SweepRow& r = rows[std::size_t(i)];
        // The strict comparison keeps the first of equal profits.
        if (HasFigures(r) &&
            (best < 0 || r.figures.netProfit > rows[std::size_t(best)].figures.netProfit))
            best = i;
    }
    return best;
}

QImage DrawSweepHeatMap(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                        int width, int height, const SweepHeatMapTexts& texts,
                        SweepHeatMapGrid* grid) {
    // E.g. 100 by 100 becomes 200 by 150.
    width = std::clamp(width, 200, 4000);
    height = std::clamp(height, 150, 4000);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    // Cleared first so the caller sees an empty plot on each early return; the real grid is stored
    // only at the end.
    if (grid) *grid = {};
    if (inputs.size() != 2) return image;
    const std::vector<int> across = inputs[0].Values(), down = inputs[1].Values();
    if (across.empty() || down.empty()) return image;

    QPainter p(&image);
    // Labels need fonts, which need a QGuiApplication; under a plain QCoreApplication the map is
    // drawn without text.
    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const FigureFormat& format = texts.format;

    double lowest = 0, highest = 0;
    bool any = false;
    for (const SweepRow& r : rows) {
        if (!HasFigures(r)) continue;
        // lowest and highest start from the first row with figures, not from zero.
        lowest = any ? std::min(lowest, r.figures.netProfit) : r.figures.netProfit;
        highest = any ? std::max(highest, r.figures.netProfit) : r.figures.netProfit;
        any = true;
    }
    // Both colour ends scale by the same distance, so equal profit and loss get equally strong
    // colours.
    const double largest = std::max(std::fabs(lowest), std::fabs(highest));
    const int best = BestSweepRow(rows);

    // The margins hold the titles (top), the second input's name and values (left), the
    // first input's values and name (bottom) and the colour scale with its ends (right).
    QRectF plot(4, 4, width - 8, height - 8);
    QRectF scale;
    std::optional<QFontMetricsF> fonts;  // fonts need a QGuiApplication
    if (text) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        fonts.emplace(font);
        const QFontMetricsF& metrics = *fonts;
        double valuesWidth = 0;
        for (int v : down)
            valuesWidth = std::max(valuesWidth, metrics.horizontalAdvance(QString::number(v)));
        const QString low = format.Money(lowest), high = format.Money(highest);
        const double scaleText =
            any ? std::max(metrics.horizontalAdvance(low), metrics.horizontalAdvance(high)) : 0;
        // Fits the widest second-input value and the rotated name, at most a quarter of the width:
        // values 20 wide at width 900 give min(225, 52) = 52.
        const double left = std::min(width / 4.0, 24 + valuesWidth + 8);
        // Room for the 12-pixel gap, the 14-pixel bar and its end labels, at most 40% of the
        // width; 12 when there is no scale.
        const double right = any ? std::min(width * 0.4, 14 + 6 + scaleText + 12) : 12;
        // The second title line is kept only when a best row is named.
        const double top = best >= 0 ? 48 : 30;
        // The bottom 44 pixels hold the first input's values and name; the plot keeps at least 10
        // pixels each way.
        plot = QRectF(left, top, std::max(10.0, width - left - right),
                      std::max(10.0, height - top - 44));
        if (any) scale = QRectF(plot.right() + 12, plot.top(), 14, plot.height());
    } else if (any) {
        // Without labels the scale still takes 30 pixels on the right.
        plot.setWidth(width - 30);
        scale = QRectF(plot.right() + 6, plot.top(), 14, plot.height());
    }
    SweepHeatMapGrid cells{plot, across, down};

    p.fillRect(plot, QColor(200, 200, 200));  // combinations without figures stay grey
    for (const SweepRow& r : rows) {
        if (!HasFigures(r)) continue;
        const QRectF cell = cells.Cell(r.values[0], r.values[1]);
        if (!cell.isEmpty())
            p.fillRect(cell.adjusted(0, 0, 0.5, 0.5), ProfitColour(r.figures.netProfit, largest));
    }
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(plot);

    // The best combination: a black frame with a white line inside, seen on any colour.
    if (best >= 0) {
        const SweepRow& r = rows[std::size_t(best)];
        const QRectF cell = cells.Cell(r.values[0], r.values[1]);
        if (!cell.isEmpty()) {
            p.setBrush(Qt::NoBrush);
            p.setPen(QPen(Qt::black, 3));
            // Insets of 1.5 and 3.5 keep the 3-pixel black and 1-pixel white strokes inside the
            // cell.
            p.drawRect(cell.adjusted(1.5, 1.5, -1.5, -1.5));
            p.setPen(QPen(Qt::white, 1));
            p.drawRect(cell.adjusted(3.5, 3.5, -3.5, -3.5));
        }
    }

    // The colour scale: the largest net profit at the top, the smallest at the bottom.
    if (!scale.isEmpty()) {
        // One strip per pixel of scale height.
        const int steps = std::max(1, static_cast<int>(scale.height()));
        for (int k = 0; k < steps; ++k) {
            // Each strip takes the value at its middle: highest 100 and lowest -50 over 150 strips
            // give 99.5 at the top and -49.5 at the bottom.
            const double v = highest - (highest - lowest) * (k + 0.5) / steps;
            p.fillRect(QRectF(scale.left(), scale.top() + k, scale.width(), 1.0),
                       ProfitColour(v, largest));
        }
        p.setPen(QPen(QColor(120, 120, 120), 1));
        p.drawRect(scale);
    }

    if (text) {
        const QFontMetricsF& metrics = *fonts;
        p.setPen(Qt::black);
        DrawFittedText(p, QRectF(6, 4, width - 12, 20), Qt::AlignLeft | Qt::AlignVCenter,
                       texts.title.arg(inputs[0].name, inputs[1].name));
        if (best >= 0) {
            const SweepRow& r = rows[std::size_t(best)];
            const QString values = QStringLiteral("%1=%2, %3=%4")
                                       .arg(inputs[0].name)
                                       .arg(r.values[0])
                                       .arg(inputs[1].name)
                                       .arg(r.values[1]);
            DrawFittedText(p, QRectF(6, 24, width - 12, 20), Qt::AlignLeft | Qt::AlignVCenter,
                           texts.best.arg(values, format.Money(r.figures.netProfit)));
        }
        // Value labels, thinned so that they do not run into each other.
        const double cellW = plot.width() / static_cast<double>(across.size());
        const double cellH = plot.height() / static_cast<double>(down.size());
        double widest = 0;
        for (int v : across)
            widest = std::max(widest, metrics.horizontalAdvance(QString::number(v)));
        // Widest label 20 plus 8 of spacing over cells 12 wide gives ceil(28 / 12) = 3, so every
        // third value is written.
        const int everyX = std::max(1, static_cast<int>(std::ceil((widest + 8) / cellW)));
        for (std::size_t k = 0; k < across.size(); k += static_cast<std::size_t>(everyX))
            p.drawText(QRectF(plot.left() + (k + 0.5) * cellW - 40, plot.bottom() + 3, 80, 18),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(across[k]));
        // Each row label needs 16 pixels; cells 30 high label every row.
        const int everyY = std::max(1, static_cast<int>(std::ceil(16 / cellH)));
        for (std::size_t k = 0; k < down.size(); k += static_cast<std::size_t>(everyY))
            p.drawText(QRectF(20, plot.top() + (k + 0.5) * cellH - 9, plot.left() - 26, 18),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(down[k]));
        // The inputs' names: the first under its values, the second up the left side.
        DrawFittedText(p, QRectF(plot.left(), plot.bottom() + 22, plot.width(), 18),
                       Qt::AlignHCenter | Qt::AlignTop, inputs[0].name);
        p.save();
        // Rotated about a point at the plot's vertical centre, so a rectangle from -height/2
        // centres the name along the plot; save and restore keep the rotation off later drawing.
        p.translate(2, plot.center().y());
        p.rotate(-90);
        DrawFittedText(p, QRectF(-plot.height() / 2, 0, plot.height(), 18),
                       Qt::AlignHCenter | Qt::AlignTop, inputs[1].name);
        p.restore();
        if (!scale.isEmpty()) {
            const double x = scale.right() + 4;
            // The end labels take the width left right of the bar, never below zero.
            const double w = std::max(0.0, width - x - 2);
            DrawFittedText(p, QRectF(x, scale.top() - 2, w, 18), Qt::AlignLeft | Qt::AlignTop,
                           format.Money(highest));
            DrawFittedText(p, QRectF(x, scale.bottom() - 16, w, 18),
                           Qt::AlignLeft | Qt::AlignBottom, format.Money(lowest));
        }
    }
    p.end();
    // The grid is handed over only after painting has ended.
    if (grid) *grid = std::move(cells);
    return image;
}

QByteArray SweepHeatMapPng(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                           int width, int height) {
    const QImage image = DrawSweepHeatMap(inputs, rows, width, height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The PNG is written into bytes through the buffer; a failed encode returns empty bytes.
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace corvane
