#include "formula/EquityPicture.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

QImage DrawEquityPicture(const BarTable& bars, const BacktestResult& result, double capital,
                         int width, int height) {
    width = std::clamp(width, 200, 4000);
    height = std::clamp(height, 120, 4000);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const QRectF plot(text ? 90 : 10, text ? 30 : 10, width - (text ? 110 : 20),
                      height - (text ? 70 : 20));
    p.setPen(QPen(QColor(160, 160, 160), 1));
    p.drawRect(plot);

    const std::vector<double>& e = result.equity;
    const int n = static_cast<int>(e.size());
    double low = capital, high = capital;
    for (double v : e) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (high - low < 1e-12) {
        const double pad = std::max(1.0, std::fabs(high) * 0.01);
        low -= pad;
        high += pad;
    }
    auto x = [&](double bar) {
        return n <= 1 ? plot.center().x() : plot.left() + plot.width() * bar / (n - 1);
    };
    auto y = [&](double v) { return plot.bottom() - plot.height() * (v - low) / (high - low); };

    // The largest drawdown: from its peak to its trough.
    if (n > 1 && result.figures.maxDrawdown > 0) {
        double peak = capital, best = 0;
        int peakBar = 0, fromBar = 0, toBar = 0;
        for (int i = 0; i < n; ++i) {
            if (e[static_cast<std::size_t>(i)] > peak) {
                peak = e[static_cast<std::size_t>(i)];
                peakBar = i;
            }
            if (peak - e[static_cast<std::size_t>(i)] > best) {
                best = peak - e[static_cast<std::size_t>(i)];
                fromBar = peakBar;
                toBar = i;
            }
        }
        p.fillRect(QRectF(QPointF(x(fromBar), plot.top()), QPointF(x(toBar), plot.bottom())),
                   QColor(255, 225, 225));
    }

    QPen level(QColor(120, 120, 120), 1, Qt::DashLine);
    p.setPen(level);
    p.drawLine(QPointF(plot.left(), y(capital)), QPointF(plot.right(), y(capital)));

    if (n > 0) {
        QPainterPath path;
        path.moveTo(x(0), y(e.front()));
        for (int i = 1; i < n; ++i) path.lineTo(x(i), y(e[static_cast<std::size_t>(i)]));
        p.setPen(QPen(QColor(20, 80, 200), 1.5));
        p.drawPath(path);
    }

    if (text) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(
            QRectF(plot.left(), 4, plot.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("Equity (net profit %1, max drawdown %2)")
                .arg(FigureText(result.figures.netProfit), FigureText(result.figures.maxDrawdown)));
        auto label = [&](double v) {
            p.drawText(QRectF(0, y(v) - 9, plot.left() - 6, 18), Qt::AlignRight | Qt::AlignVCenter,
                       FigureText(v));
        };
        label(high);
        label(low);
        if (y(capital) - y(high) > 18 && y(low) - y(capital) > 18) label(capital);
        if (n > 0) {
            p.drawText(QRectF(plot.left(), plot.bottom() + 4, plot.width() / 2, 20),
                       Qt::AlignLeft | Qt::AlignTop, BarTimeText(bars, 0));
            p.drawText(QRectF(plot.center().x(), plot.bottom() + 4, plot.width() / 2, 20),
                       Qt::AlignRight | Qt::AlignTop, BarTimeText(bars, n - 1));
        }
    }
    p.end();
    return image;
}

QByteArray EquityPicturePng(const BarTable& bars, const BacktestResult& result, double capital,
                            int width, int height) {
    const QImage image = DrawEquityPicture(bars, result, capital, width, height);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace corvane
