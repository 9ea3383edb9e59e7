// The chart control at 1920 x 1080 with 1,501 bars, MA on the price pane and MACD and KDJ
// panes (offscreen platform):
// - a tick applied: the visible panes' formulas run again and the chart paints what the tick
//   asked to paint (the widget's paint event with its region, which clips the painter as on
//   the screen), against a full paint of the
//   chart (every pane painted again, no formula run) and against a plain QPainter loop that
//   paints the same visible candles (the chart shows about 260 of the 1,501) and the same
//   polylines over them into an image of the same size;
// - a cross-hair move over a still chart (no formula runs, panes from their cached images),
//   against the same plain paint and against one copy of a full-size image.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>

#include "bench/RatioReporter.h"
#include "chart/GP.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace {

using namespace corvane;

constexpr int kWidth = 1920, kHeight = 1080, kBars = 1501;

struct Chart {
    Chart() {
        library.LoadFromFile(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind"));
        std::mt19937 rng(7);
        std::normal_distribution<double> step(0, 0.0015);
        double price = 1.10;
        for (int i = 0; i < kBars; ++i) {
            TChartData b;
            b.time = 1700000000u + std::uint32_t(i) * 3600u;
            b.open = price;
            b.close = price + step(rng);
            b.high = std::max(b.open, b.close) + std::abs(step(rng)) / 2;
            b.low = std::min(b.open, b.close) - std::abs(step(rng)) / 2;
            price = b.close;
            bars.push_back(b);
        }
        TChartDataContainer c;
        c.SetBars(bars);
        gp.resize(kWidth, kHeight);
        gp.AttachIndicators(&library);
        gp.SetBars(c);
        for (const char* name : {"MA", "MACD", "KDJ"}) gp.AddIndicator(name, false);
        gp.RebuildIndicators();
        gp.show();
        QApplication::setActiveWindow(&gp);
        gp.setFocus();
        (void)QTest::qWaitFor([&] { return gp.hasFocus(); }, 5000);
        Render();
    }
    // The chart's paint event for the region (the whole chart when empty), painted into the
    // frame as on the screen: the region is the painter's system clip.
    void Paint(const QRegion& region) {
        gp.render(&frame, QPoint(), region, QWidget::DrawChildren);
    }
    void Render() { Paint(QRegion()); }
    TIndicators library;
    std::vector<TChartData> bars;
    TGP gp;
    QImage frame{kWidth, kHeight, QImage::Format_RGB32};
};

// Made on first use and freed before the application object goes.
std::unique_ptr<Chart> theChart;
Chart& TheChart() {
    if (!theChart) theChart = std::make_unique<Chart>();
    return *theChart;
}

void BM_TickApply(benchmark::State& state) {
    Chart& c = TheChart();
    TChartData last = c.bars.back();
    TTickRecord tick{};
    tick.SetSymbol("EURUSD");
    int k = 0;
    double pixels = 0;
    for (auto _ : state) {
        last.close = c.bars.back().close + 0.0001 * (k++ % 5);
        last.high = std::max(last.high, last.close);
        tick.bid = last.close;
        c.gp.UpdateTick(tick, false, last);
        const QRegion dirty = c.gp.TakePendingRegion();
        for (const QRect& r : dirty) pixels += double(r.width()) * r.height();
        c.Paint(dirty);
        benchmark::DoNotOptimize(c.frame.constBits());
    }
    // The share of the chart a tick paints on the screen.
    state.counters["screen_share"] = pixels / double(state.iterations()) / (kWidth * kHeight);
}
BENCHMARK(BM_TickApply)->Unit(benchmark::kMicrosecond);

// The formulas of the visible panes run once (the part of a tick that is not painting).
void BM_FormulaRuns(benchmark::State& state) {
    Chart& c = TheChart();
    for (auto _ : state)
        for (int pane = 0; pane < c.gp.TechWindows(); ++pane) c.gp.Engine(pane).Run();
}
BENCHMARK(BM_FormulaRuns)->Unit(benchmark::kMicrosecond);

// The whole chart painted again: every pane from its formula's last results.
void BM_FullPaint(benchmark::State& state) {
    Chart& c = TheChart();
    for (auto _ : state) {
        c.gp.SetLeftBar(c.gp.LeftBar());  // every pane's image is painted again
        c.Render();
        benchmark::DoNotOptimize(c.frame.constBits());
    }
}
BENCHMARK(BM_FullPaint)->Unit(benchmark::kMicrosecond);

// The same candles and lines painted by a plain loop: the wick and body of every bar the
// chart shows, the MA lines, the MACD and KDJ lines over those bars (values computed once
// beforehand).
void BM_PlainPaint(benchmark::State& state) {
    Chart& c = TheChart();
    std::vector<const Tbian*> lines;
    for (int pane = 0; pane < 3; ++pane)
        for (const QString& entry : c.gp.Engine(pane).DrawList)
            if (entry.startsWith(QLatin1String("syline=")))
                if (Tbian* s = c.gp.Engine(pane).FindSeries(
                        entry.mid(7).section(QLatin1String("::"), 0, 0)))
                    lines.push_back(s);
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    const int first = c.gp.LeftBar();
    const int shown = std::min(c.gp.VisibleCount(), kBars - first);
    if (shown <= 0) {
        state.SkipWithError("the chart shows no bars");
        return;
    }
    state.counters["bars"] = shown;
    const double pitch = double(kWidth - 55) / shown;
    double lo = 1e9, hi = -1e9;
    for (int i = first; i < first + shown; ++i)
        lo = std::min(lo, c.bars[std::size_t(i)].low),
        hi = std::max(hi, c.bars[std::size_t(i)].high);
    const double scale = 540 / (hi - lo);
    for (auto _ : state) {
        image.fill(Qt::black);
        QPainter p(&image);
        for (int i = 0; i < shown; ++i) {
            const TChartData& b = c.bars[std::size_t(first + i)];
            const int x = int(i * pitch);
            const bool up = b.close > b.open;
            p.setPen(up ? QColor(255, 0, 0) : QColor(0, 201, 0));
            p.drawLine(x, int(540 - (b.high - lo) * scale), x, int(540 - (b.low - lo) * scale));
            const int yo = int(540 - (b.open - lo) * scale), yc = int(540 - (b.close - lo) * scale);
            if (up)
                p.drawRect(x - 1, std::min(yo, yc), 2, std::abs(yo - yc) + 1);
            else
                p.fillRect(x - 1, std::min(yo, yc), 3, std::abs(yo - yc) + 1, QColor(0, 201, 0));
        }
        for (const Tbian* s : lines) {
            double mn = 1e18, mx = -1e18;
            for (int i = first; i < first + shown; ++i)
                mn = std::min(mn, s->Values[i]), mx = std::max(mx, s->Values[i]);
            const double k = mx > mn ? 200 / (mx - mn) : 1;
            QPolygon poly;
            poly.reserve(shown);
            for (int i = 0; i < shown; ++i)
                poly << QPoint(int(i * pitch), 800 - int((s->Values[first + i] - mn) * k));
            p.setPen(Qt::white);
            p.drawPolyline(poly);
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_PlainPaint)->Unit(benchmark::kMicrosecond);

void BM_CrosshairMove(benchmark::State& state) {
    Chart& c = TheChart();
    c.gp.SetShowCursor(true);
    c.Render();
    const int runs = c.gp.RunCount(), paints = c.gp.PanePaintCount();
    int x = 100;
    for (auto _ : state) {
        x = x >= 1800 ? 100 : x + 13;
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 300), QPointF(x, 300), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&c.gp, &move);
        c.Paint(c.gp.TakePendingRegion());
        benchmark::DoNotOptimize(c.frame.constBits());
    }
    if (c.gp.RunCount() != runs || c.gp.PanePaintCount() != paints)
        state.SkipWithError("a cross-hair move ran a formula or painted a pane");
    c.gp.SetShowCursor(false);
}
BENCHMARK(BM_CrosshairMove)->Unit(benchmark::kMicrosecond);

// One copy of a full-size image: the least any repaint of the whole chart costs.
void BM_FrameCopy(benchmark::State& state) {
    QImage source(kWidth, kHeight, QImage::Format_RGB32),
        target(kWidth, kHeight, QImage::Format_RGB32);
    source.fill(Qt::darkGray);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_FrameCopy)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int result = corvane::bench::RunWithRatios(argc, argv,
                                                     {{"BM_TickApply", "BM_FullPaint"},
                                                      {"BM_TickApply", "BM_PlainPaint"},
                                                      {"BM_FormulaRuns", "BM_FullPaint"},
                                                      {"BM_FullPaint", "BM_PlainPaint"},
                                                      {"BM_CrosshairMove", "BM_PlainPaint"},
                                                      {"BM_CrosshairMove", "BM_FrameCopy"}});
    std::fflush(stdout);
    theChart.reset();
    return result;
}
