/*
 * Draws a backtest's equity curve onto an off-screen RGB image, and can encode that image as PNG.
 * DrawEquityPicture first finds the value range, always including the capital. When a
 * QGuiApplication exists it also sizes the left margin from the widths of the money labels. It
 * then frames the plot and paints in layers: the drawdown shading, the dashed capital level, the
 * curve, and last the texts. EquityPicturePng draws with the default texts and writes the image
 * into an in-memory buffer. DrawFittedText is the title's painter, and it restores the caller's
 * painter state when it returns.
 */
#include "formula/EquityPicture.h"

#include <QBuffer>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace corvane {

void DrawFittedText(QPainter& painter, const QRectF& box, int flags, const QString& text) {
    painter.save();
    QFont font = painter.font();
    // A font set in points reports a pixel size of -1, so the shrinking starts from 12 pixels.
    int size = font.pixelSize() > 0 ? font.pixelSize() : 12;
    // The font shrinks one pixel at a time. It stops at 8 pixels even if the text is still too
    // wide, and the elision below then cuts what remains.
    while (size > 8 && QFontMetricsF(font).horizontalAdvance(text) > box.width()) {
        font.setPixelSize(--size);
    }
    painter.setFont(font);
    const QString shown =
        QFontMetricsF(font).elidedText(text, Qt::ElideRight, std::max(0.0, box.width()));
    painter.drawText(box, flags, shown);
    painter.restore();
}

QImage DrawEquityPicture(const BarTable& bars, const BacktestResult& result, double capital,
                         int width, int height, const EquityPictureTexts& texts) {
    // The size is clamped into a range, so a request of 0×0 still yields a 200×120 picture.
    width = std::clamp(width, 200, 4000);
    height = std::clamp(height, 120, 4000);
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);

    // Font metrics and text drawing need a GUI application. Without one, only the frame, shading,
    // level and curve are painted, and the margins shrink to 10 pixels.
    const bool text = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    const FigureFormat& format = texts.format;
    const std::vector<double>& e = result.equity;
    const int n = static_cast<int>(e.size());
    // The range starts at the capital, so the capital level always lies inside the plot.
    // Non-finite equity values are left out of the range.
    double low = capital, high = capital;
    for (double v : e) {
        if (!std::isfinite(v)) continue;
        low = std::min(low, v);
        high = std::max(high, v);
    }
    // A flat curve is padded by 1% of its size, and by at least 1, so that y() never divides by
    // zero. For example, an equity of 10000 throughout gives the range 9900 to 10100.
    if (high - low < 1e-12) {
        const double pad = std::max(1.0, std::fabs(high) * 0.01);
        low -= pad;
        high += pad;
    }
    // The scale's labels set the left margin.
    double margin = 10;
    if (text) {
        QFont font = p.font();
        font.setPixelSize(12);
        p.setFont(font);
        const QFontMetricsF metrics(font);
        for (double v : {low, high, capital})
            margin = std::max(margin, metrics.horizontalAdvance(format.Money(v)) + 12);
        // However long the labels are, the margin takes at most a third of the picture's width.
        margin = std::min(margin, width / 3.0);
    }
    // With text, 36 pixels at the top are kept for the title and 40 at the bottom for the bar
    // times. Without text, 10 pixels are kept on each side.
    const QRectF plot(margin, text ? 36 : 10, width - margin - (text ? 20 : 10),
                      height - (text ? 76 : 20));
    p.setPen(QPen(QColor(160, 160, 160), 1));
    p.drawRect(plot);

    // The first bar maps to the plot's left edge and the last bar to its right edge. A single bar
    // is centred, which avoids dividing by n - 1 = 0.
    auto x = [&](double bar) {
        return n <= 1 ? plot.center().x() : plot.left() + plot.width() * bar / (n - 1);
    };
    auto y = [&](double v) { return plot.bottom() - plot.height() * (v - low) / (high - low); };

    // The largest drawdown: from its peak to its trough.
    if (n > 1 && result.figures.maxDrawdown > 0) {
        // The peak starts at the capital, so a fall below the capital before any new high also
        // counts as drawdown. For example, with capital 100 and equity 100, 120, 90, 130, the
        // largest fall is 30, from bar 1 to bar 2, and that is the band shaded.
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
        p.setPen(Qt::black);
        DrawFittedText(p, QRectF(6, 4, width - 12, 22), Qt::AlignLeft | Qt::AlignVCenter,
                       texts.title.arg(format.Money(result.figures.netProfit),
                                       format.Money(result.figures.maxDrawdown)));
        auto label = [&](double v) {
            p.drawText(QRectF(0, y(v) - 9, plot.left() - 6, 18), Qt::AlignRight | Qt::AlignVCenter,
                       format.Money(v));
        };
        label(high);
        label(low);
        // The labels are 18 pixels tall. The capital label is drawn only where it clears both the
        // high and the low labels.
        if (y(capital) - y(high) > 18 && y(low) - y(capital) > 18) label(capital);
        // The first bar's time is written under the left half of the plot, and the last bar's time
        // under the right half.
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
    // A failed encoding returns an empty array, not a partial one.
    if (!image.save(&buffer, "PNG")) return {};
    return bytes;
}

}  // namespace corvane
