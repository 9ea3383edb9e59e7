#include "formula/SweepHeatMap.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace corvane {

QImage DrawSweepHeatMap(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                        int width, int height) {
    width = std::clamp(width, 200, 4000);
    height = std::clamp(height, 150, 4000);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    if (inputs.size() != 2) return image;
    const std::vector<int> across = inputs[0].Values(), down = inputs[1].Values();
    if (across.empty() || down.empty()) return image;

    QPainter p(&image);
    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const QRectF plot(text ? 70 : 4, text ? 34 : 4, width - (text ? 90 : 8),
                      height - (text ? 80 : 8));

    double largest = 0;
    for (const SweepRow& r : rows)
        if (r.problem.isEmpty() && std::isfinite(r.figures.netProfit))
            largest = std::max(largest, std::fabs(r.figures.netProfit));
    const double cellW = plot.width() / static_cast<double>(across.size());
    const double cellH = plot.height() / static_cast<double>(down.size());
    auto column = [&](int v) {
        return static_cast<int>(std::lower_bound(across.begin(), across.end(), v) - across.begin());
    };
    auto line = [&](int v) {
        return static_cast<int>(std::lower_bound(down.begin(), down.end(), v) - down.begin());
    };
    p.fillRect(plot, QColor(200, 200, 200));  // combinations without figures stay grey
    for (const SweepRow& r : rows) {
        if (!r.problem.isEmpty() || !std::isfinite(r.figures.netProfit)) continue;
        const double share = largest > 0 ? std::fabs(r.figures.netProfit) / largest : 0;
        // From near white at zero to full green (profit) or red (loss) at the largest.
        auto mix = [share](int strong) {
            return static_cast<int>(std::lround(245 + (strong - 245) * share));
        };
        const QColor colour = r.figures.netProfit >= 0 ? QColor(mix(0), mix(150), mix(0))
                                                       : QColor(mix(210), mix(0), mix(0));
        const QRectF cell(plot.left() + column(r.values[0]) * cellW,
                          plot.top() + line(r.values[1]) * cellH, cellW, cellH);
        p.fillRect(cell.adjusted(0, 0, 0.5, 0.5), colour);
    }
    p.setPen(QPen(QColor(120, 120, 120), 1));
    p.drawRect(plot);

    if (text) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(plot.left(), 6, plot.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("Net profit by %1 (across) and %2 (down); largest %3")
                       .arg(inputs[0].name, inputs[1].name, FigureText(largest)));
        // Value labels, thinned so that they do not run into each other.
        const int everyX = std::max(1, static_cast<int>(std::ceil(40 / cellW)));
        for (std::size_t k = 0; k < across.size(); k += static_cast<std::size_t>(everyX))
            p.drawText(QRectF(plot.left() + (k + 0.5) * cellW - 30, plot.bottom() + 4, 60, 18),
                       Qt::AlignHCenter | Qt::AlignTop, QString::number(across[k]));
        const int everyY = std::max(1, static_cast<int>(std::ceil(18 / cellH)));
        for (std::size_t k = 0; k < down.size(); k += static_cast<std::size_t>(everyY))
            p.drawText(QRectF(0, plot.top() + (k + 0.5) * cellH - 9, plot.left() - 6, 18),
                       Qt::AlignRight | Qt::AlignVCenter, QString::number(down[k]));
        p.drawText(QRectF(plot.left(), plot.bottom() + 24, plot.width(), 18), Qt::AlignHCenter,
                   inputs[0].name);
    }
    p.end();
    return image;
}

QByteArray SweepHeatMapPng(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
                           int width, int height) {
    const QImage image = DrawSweepHeatMap(inputs, rows, width, height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace corvane
