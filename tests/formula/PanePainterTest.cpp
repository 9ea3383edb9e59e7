// Pane painting on small images: candle and bar colours, the value range, label formats,
// gradients, the cross-hair readout and drawing objects.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <tuple>

#include "FormulaTestSupport.h"
#include "TestSupport.h"
#include "formula/DrawingGeometry.h"
#include "formula/GS.h"
#include "formula/PanePainter.h"

namespace corvane {
namespace {

constexpr std::uint32_t kBack = 0x000000;

QRgb Rgb(std::uint32_t bgr) {
    return BgrColor(bgr).rgb();
}

// A price pane without axes or title: the plot is the whole image but for the thin margins.
struct PricePane {
    explicit PricePane(int width = 60, int height = 120)
        : image(width, height, QImage::Format_RGB32) {
        view.TimeShare = false;
        view.MainWindow = true;
        view.Bars3D = false;
        view.PeriodType = 7;
        view.SetFrameOptions(false, false, false, false);
    }
    void Bars(const std::vector<std::array<double, 4>>& ohlc) {  // open, high, low, close
        std::vector<double> o, h, l, c, d, t;
        for (std::size_t i = 0; i < ohlc.size(); ++i) {
            o.push_back(ohlc[i][0]);
            h.push_back(ohlc[i][1]);
            l.push_back(ohlc[i][2]);
            c.push_back(ohlc[i][3]);
            d.push_back(20240301 + double(i));
            t.push_back(0);
        }
        const int n = int(ohlc.size());
        gs.AddSeries("date", d.data(), n);
        gs.AddSeries("time", t.data(), n);
        gs.AddSeries("open", o.data(), n);
        gs.AddSeries("high", h.data(), n);
        gs.AddSeries("low", l.data(), n);
        gs.AddSeries("close", c.data(), n);
    }
    void Paint(double barWidth, int first = 0, int cursorY = -1, int cursorX = -1) {
        image.fill(BgrColor(kBack));
        TPanePainter::DrawPane(gs, view, image, kBack, QFont(), first, cursorY, cursorX, barWidth);
    }
    // The row of a value, as the paint maps it.
    int Y(double v) const {
        const int bottom = image.height() + 1 - view.PlotRect.bottom;
        const double scale =
            (view.PlotRect.bottom - 1 - view.PlotRect.top) / (view.VisibleMax - view.VisibleMin);
        return image.height() - int((v - view.VisibleMin) * scale) - bottom;
    }
    QRgb At(int x, int y) const { return image.pixel(x, y); }
    TGS gs;
    TPaneView view;
    QImage image;
};

TEST(PanePainter, CandleBodiesAndWicks) {
    PricePane pane;
    // A rising and a falling candle; the last close (12) gets the blue line.
    pane.Bars({{10, 25, 5, 20}, {22, 25, 5, 12}});
    pane.Paint(10);                             // body width 8 (10 - 2), wick at x + 4
    ASSERT_DOUBLE_EQ(pane.view.VisibleMin, 4);  // 5 to 25, and a twentieth of that more
    ASSERT_DOUBLE_EQ(pane.view.VisibleMax, 26);
    const int mid0 = pane.Y(15), mid1 = pane.Y(17);
    // Rising: red outline, hollow inside; the wick shows above and below the body.
    EXPECT_EQ(pane.At(0, mid0), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(7, mid0), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(8, mid0), Rgb(kBack));
    EXPECT_EQ(pane.At(3, mid0), Rgb(kBack));
    EXPECT_EQ(pane.At(4, pane.Y(23)), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(4, pane.Y(7)), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(2, pane.Y(23)), Rgb(kBack));
    // Falling: filled green.
    EXPECT_EQ(pane.At(10 + 2, mid1), Rgb(0x00C900));
    EXPECT_EQ(pane.At(10 + 6, mid1), Rgb(0x00C900));
    EXPECT_EQ(pane.At(10 + 4, pane.Y(6)), Rgb(0x00C900));
    // Nothing right of the last body but the last-close line.
    EXPECT_EQ(pane.At(40, mid1), Rgb(kBack));
    EXPECT_EQ(pane.At(40, pane.Y(12)), Rgb(0xFF0000));
    EXPECT_EQ(pane.gs.DrawList.first(), "drawkline=high,low,open,close");
}

TEST(PanePainter, AmericanBarsTickCloseLeftOpenRight) {
    PricePane pane;
    pane.view.BarStyle = 1;
    pane.Bars({{10, 25, 5, 20}, {22, 25, 5, 12}});
    pane.Paint(10);
    EXPECT_EQ(pane.At(1, pane.Y(20)), Rgb(0xFF0000));  // close tick, left
    EXPECT_EQ(pane.At(6, pane.Y(10)), Rgb(0xFF0000));  // open tick, right
    EXPECT_EQ(pane.At(1, pane.Y(10)), Rgb(kBack));
    EXPECT_EQ(pane.At(4, pane.Y(15)), Rgb(0xFF0000));       // the high-low line
    EXPECT_EQ(pane.At(10 + 4, pane.Y(15)), Rgb(0x804000));  // falling bar
    EXPECT_EQ(pane.At(10 + 2, pane.Y(15)), Rgb(kBack));     // bars have no body
}

TEST(PanePainter, DrawKFalseShowsNoKLine) {
    PricePane pane;
    pane.Bars({{10, 25, 5, 20}, {22, 25, 5, 12}});
    ASSERT_TRUE(pane.gs.SetProgram("DRAWK:=FALSE;M:C;"));
    pane.Paint(10);
    EXPECT_FALSE(pane.gs.DrawList.contains("drawkline=high,low,open,close"));
    EXPECT_DOUBLE_EQ(pane.view.VisibleMin, 11.6);  // only the line (12 to 20) sets the range
}

TEST(PanePainter, RangeIgnoresNoValue) {
    PricePane pane;
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("N:=C*0-10000000;X:IF(C=3,N,1+C/5);"));
    ASSERT_EQ(pane.gs.LastRunResult, pane.gs.CompiledLines.size())
        << pane.gs.ErrorText.toStdString();
    pane.Paint(5);
    EXPECT_DOUBLE_EQ(pane.view.VisibleMin, 1.2 - 0.04);
    EXPECT_DOUBLE_EQ(pane.view.VisibleMax, 2.0 + 0.04);
}

// The room above and below the values is a share of the range, so that a narrow range fills
// its pane; a flat series sits in the middle; sticks keep their zero line.
struct RangeCase {
    const char* name;
    const char* program;
    double low, high;  // the values
    double min, max;   // the range painted
};

class RangePaddingTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(RangePaddingTest, PadsByAShareOfTheRange) {
    const RangeCase& c = GetParam();
    PricePane pane(60, 200);
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram(QString::fromLatin1(c.program)));
    pane.Paint(10);
    EXPECT_NEAR(pane.view.VisibleMin, c.min, 1e-9);
    EXPECT_NEAR(pane.view.VisibleMax, c.max, 1e-9);
    // The values fill most of the plot, and lie inside it.
    const int span = pane.Y(c.low) - pane.Y(c.high);
    const int plot = pane.view.PlotRect.bottom - 1 - pane.view.PlotRect.top;
    if (c.high > c.low) {
        EXPECT_GE(span, plot * 85 / 100) << span << " of " << plot;
    }
    EXPECT_GT(pane.Y(c.high), pane.view.PlotRect.top);
    EXPECT_LE(pane.Y(c.low), pane.view.PlotRect.bottom - 1);
    if (c.high == c.low) {
        EXPECT_NEAR(pane.Y(c.low), (pane.view.PlotRect.top + pane.view.PlotRect.bottom) / 2, 2);
    }
}

// LoadFiveBars closes at 1 to 5.
const RangeCase kRanges[] = {
    // 20 pips of a currency pair.
    {"fx_narrow", "X:1.0850+C*0.0005;", 1.0855, 1.0875, 1.0855 - 0.0001, 1.0875 + 0.0001},
    {"flat", "X:C*0+1.0850;", 1.0850, 1.0850, 1.0850 - 0.001085, 1.0850 + 0.001085},
    {"negative", "X:C-10;", -9, -5, -9.2, -4.8},
    // Sticks stand on zero (a zero bottom is lowered to -0.001 as ever).
    {"sticks_from_zero", "X:C,STICK;", 0, 5, -0.001, 5.25},
};

INSTANTIATE_TEST_SUITE_P(Ranges, RangePaddingTest, ::testing::ValuesIn(kRanges),
                         [](const auto& info) { return std::string(info.param.name); });

// A price pane writes prices with the product's decimals; other panes keep the axis format.
TEST(PanePainter, PricePaneUsesTheProductsDecimals) {
    for (const auto& [mainWindow, digits, format] :
         {std::tuple{true, 4, "%.4f"}, std::tuple{true, 2, "%.2f"}, std::tuple{false, 4, ""}}) {
        PricePane pane(300, 200);
        pane.view.SetFrameOptions(true, false, true, false);
        pane.view.MainWindow = mainWindow;
        pane.view.Digits = digits;
        pane.Bars({{1.0850, 1.0870, 1.0840, 1.0860}, {1.0860, 1.0880, 1.0850, 1.0870}});
        ASSERT_TRUE(pane.gs.SetProgram("M:C;"));
        TPaneLayout layout;
        pane.image.fill(BgrColor(kBack));
        TPanePainter::DrawPane(pane.gs, pane.view, pane.image, kBack, QFont(), 0, -1, -1, 10,
                               &layout);
        if (*format)
            EXPECT_EQ(layout.format, QLatin1String(format)) << digits;
        else
            EXPECT_NE(layout.format, QStringLiteral("%.4f"));
        EXPECT_EQ(layout.divisor, 1);
    }
}

// The price axis labels values that are whole multiples of the product's smallest price
// step: no two labels read the same, and each label sits at the row of the value it shows.
struct AxisCase {
    const char* name;
    int digits;
    double low, high;  // the bars' range
    int height;
};

class PriceAxisTest : public ::testing::TestWithParam<AxisCase> {};

TEST_P(PriceAxisTest, LabelsAreDistinctMultiplesOfThePriceStep) {
    const AxisCase& c = GetParam();
    PricePane pane(300, c.height);
    pane.view.SetFrameOptions(true, false, true, false);
    pane.view.Digits = c.digits;
    const double mid = (c.low + c.high) / 2;
    pane.Bars({{mid, c.high, mid, mid}, {mid, mid, c.low, mid}, {mid, c.high, c.low, mid}});
    TPaneLayout layout;
    pane.image.fill(BgrColor(kBack));
    TPanePainter::DrawPane(pane.gs, pane.view, pane.image, kBack, QFont(), 0, -1, -1, 10, &layout);
    ASSERT_TRUE(layout.ranged);
    ASSERT_EQ(layout.axisTexts.size(), qsizetype(layout.axisRows.size()));
    ASSERT_GE(layout.axisTexts.size(), 2) << layout.axisTexts.join(u' ').toStdString();
    const double unit = std::pow(10.0, -c.digits);
    for (qsizetype k = 0; k < layout.axisTexts.size(); ++k) {
        const QString& text = layout.axisTexts[k];
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(layout.axisTexts.count(text), 1) << layout.axisTexts.join(u' ').toStdString();
        bool ok = false;
        const double v = text.toDouble(&ok);
        ASSERT_TRUE(ok);
        EXPECT_NEAR(v / unit, std::round(v / unit), 1e-6);
        EXPECT_GE(v, layout.min);
        EXPECT_LE(v, layout.max);
        EXPECT_NEAR(TPanePainter::RowOf(layout, v), layout.axisRows[std::size_t(k)], 1);
        if (k > 0) {
            EXPECT_GE(layout.axisRows[std::size_t(k)] - layout.axisRows[std::size_t(k) - 1],
                      layout.th);
        }
    }
}

const AxisCase kAxes[] = {
    // A quiet minute of a four-decimal pair: four pips over a tall pane.
    {"eurusd_quiet", 4, 1.0855, 1.0859, 400},
    {"eurusd_one_pip_five_digits", 5, 1.08550, 1.08560, 400},
    {"usdjpy", 3, 151.200, 151.230, 300},
    {"gold", 2, 2300.00, 2350.00, 500},
    {"index_whole_points", 0, 18000, 18003, 400},
    {"wide_range", 5, 1.05, 1.12, 200},
};

INSTANTIATE_TEST_SUITE_P(Axes, PriceAxisTest, ::testing::ValuesIn(kAxes),
                         [](const auto& info) { return std::string(info.param.name); });

// Prices far too large for their decimals still end the axis' loops.
TEST(PanePainter, PriceAxisOfHugePricesEnds) {
    PricePane pane(300, 400);
    pane.view.SetFrameOptions(true, false, true, false);
    pane.view.Digits = 10;
    pane.Bars({{9e8, 9e8 + 1e-6, 9e8, 9e8}, {9e8, 9e8, 9e8 - 1e-6, 9e8}});
    TPaneLayout layout;
    pane.image.fill(BgrColor(kBack));
    TPanePainter::DrawPane(pane.gs, pane.view, pane.image, kBack, QFont(), 0, -1, -1, 10, &layout);
    EXPECT_LE(layout.axisTexts.size(), 400 / 35 + 2);
    for (const auto& [min, max, labels, digits] :
         {std::tuple{0.0, 1e300, 10, 5}, std::tuple{1.0, 1.0, 10, 4},
          std::tuple{0.0, std::nan(""), 10, 4}, std::tuple{1.0, 2.0, 0, -3}})
        EXPECT_GT(TPanePainter::PriceStep(min, max, labels, digits), 0) << max;
}

// What the cross-hair, the last close's tag and the date axis leave readable: a pane with
// both axes in colours of their own (green date labels, a dark blue background).
struct AxisGeometryPane : PricePane {
    AxisGeometryPane() : PricePane(400, 200) {
        view.SetFrameOptions(true, true, true, false);
        view.FrameColor = 0x00FF00;
        view.PeriodType = 1;
        view.Digits = 4;
        view.ShowCrosshair = true;
        std::vector<std::array<double, 4>> bars;
        for (int i = 0; i < 40; ++i) {
            const double v = 1.0850 + 0.0001 * (i % 7);
            bars.push_back({v, v + 0.0002, v - 0.0002, v + 0.0001});
        }
        Bars(bars);
    }
    void Paint(int cursorY = -1, int cursorX = -1) {
        image.fill(BgrColor(kBackground));
        TPanePainter::DrawPane(gs, view, image, kBackground, QFont(), 0, cursorY, cursorX, 10,
                               &layout);
    }
    // Pixels of the date axis' label colour in the rectangle.
    int Green(int left, int top, int right, int bottom) const {
        int n = 0;
        for (int x = std::max(0, left); x < std::min(right, image.width()); ++x)
            for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y) {
                const QColor c = image.pixelColor(x, y);
                n += c.green() > 120 && c.red() < c.green() / 2 && c.blue() < c.green() / 2;
            }
        return n;
    }
    static constexpr std::uint32_t kBackground = 0x400000;
    TPaneLayout layout;
};

// The cross-hair's date box covers the date axis' whole height around it and stays inside
// the plot, wherever the cursor is.
TEST(PaneGeometry, CrossHairDateCoversTheDateAxis) {
    for (const int cx : {5, 100, 200, 330, 338}) {  // 338: the last bar
        AxisGeometryPane pane;
        pane.Paint(60, cx);
        const int floor = pane.image.height() - pane.layout.bottom, R = pane.layout.R;
        const int at = std::clamp(cx, 30, R - 30);
        EXPECT_EQ(pane.Green(at - 20, floor + 1, at + 20, pane.image.height()), 0) << cx;
        for (int x = R + 1; x < pane.image.width(); ++x)
            for (int y = floor + 1; y < pane.image.height(); ++y)
                ASSERT_NE(pane.At(x, y), qRgb(255, 255, 255)) << cx << " at " << x << "," << y;
    }
}

TEST(PaneGeometry, CrossHairDateIsWrittenAsTheBarHint) {
    for (const auto& [period, date, time, full, axis] :
         {std::tuple{1, 20240305, 930, "2024.03.05 09:30", "03.05 09:30"},
          std::tuple{5, 20241231, 2359, "2024.12.31 23:59", "12.31 23:59"},
          std::tuple{7, 20240305, 0, "2024.03.05", "2024.03.05"},
          std::tuple{9, 20240305, 0, "2024.03", "2024.03"}}) {
        EXPECT_EQ(TPanePainter::DateText(date, time, period), QLatin1String(full));
        EXPECT_EQ(TPanePainter::DateText(date, time, period, false), QLatin1String(axis));
    }
    EXPECT_FALSE(TPanePainter::DateText(std::nan(""), 1e300, 1).isEmpty());
}

// The date axis' last label ends before the price axis.
TEST(PaneGeometry, DateLabelsStayOffThePriceAxis) {
    for (const int period : {1, 7}) {
        AxisGeometryPane pane;
        pane.view.PeriodType = period;
        pane.Paint();
        const int floor = pane.image.height() - pane.layout.bottom;
        EXPECT_GT(pane.Green(0, floor + 1, pane.layout.R - 1, pane.image.height()), 0);
        // Inside the axis panel's border.
        EXPECT_EQ(pane.Green(pane.layout.R + 1, floor + 1, pane.image.width() - 1,
                             pane.image.height() - 1),
                  0)
            << period;
    }
}

// The last close's tag fills its rows of the axis, and an axis label it would cut is left
// out, wherever the close lies between two labels.
TEST(PaneGeometry, LastPriceTagCoversTheAxisUnderIt) {
    for (int step = 0; step <= 10; ++step) {
        AxisGeometryPane pane;
        const double close = 1.0850 + 0.00005 * step;
        pane.Bars({{1.0846, 1.0860, 1.0846, 1.0850}, {1.0850, 1.0860, 1.0846, close}});
        pane.Paint();
        const TPaneLayout& l = pane.layout;
        ASSERT_LT(l.tagTop, l.tagBottom) << step;
        for (int x = l.R + 1; x < pane.image.width() - 1; ++x)
            for (int y = l.tagTop; y < l.tagBottom; ++y)
                ASSERT_NE(pane.At(x, y), Rgb(AxisGeometryPane::kBackground))
                    << step << " at " << x << "," << y;
        for (std::size_t k = 0; k < l.axisRows.size(); ++k) {
            const int top = l.axisRows[k] - 6, bottom = top + l.axisLabelHeight;
            EXPECT_TRUE(bottom <= l.tagTop || top >= l.tagBottom)
                << step << ": " << l.axisTexts[qsizetype(k)].toStdString() << " rows " << top << "-"
                << bottom << " under the tag " << l.tagTop << "-" << l.tagBottom;
        }
    }
}

// The cross-hair's value box on the price axis clears every axis label it would cover in
// part, wherever the cursor is, painted with the pane or over it.
TEST(PaneGeometry, CrossHairValueBoxLeavesNoLabelHalfCovered) {
    AxisGeometryPane plain;
    plain.Paint();
    const TPaneLayout& l = plain.layout;
    ASSERT_GT(l.axisLabelHeight, 0);
    int halfCovered = 0;  // cursor rows whose box meets a label in part
    for (int cy = l.top + 2; cy < plain.image.height() - l.bottom - 1; ++cy) {
        AxisGeometryPane pane;
        pane.Paint(cy, 100);
        AxisGeometryPane over;
        over.Paint();
        {
            QPainter painter(&over.image);
            TPanePainter::DrawCursor(over.gs, over.view, painter, over.layout, QFont(), cy, 100);
        }
        const int labelRow = std::max(7, std::min(cy, l.H - l.th + 3));
        const int boxTop = labelRow - 4, boxBottom = labelRow + l.th - 6;
        for (const AxisGeometryPane* painted : {&pane, &over}) {
            for (std::size_t k = 0; k < l.axisRows.size(); ++k) {
                const int top =
                    std::max(0, std::min(l.axisRows[k] - 6, l.H - l.axisLabelHeight - 1));
                const int bottom = top + l.axisLabelHeight;
                const bool meets = top < boxBottom && boxTop < bottom;
                if (!meets || (top >= boxTop && bottom <= boxBottom)) continue;
                halfCovered += painted == &pane;
                // The label's rows outside the box show no text (the text is light grey).
                for (int y = top; y < bottom; ++y) {
                    if (y >= boxTop && y < boxBottom) continue;
                    for (int x = l.R + 9; x < l.W - 1; ++x)
                        ASSERT_LT(qRed(painted->At(x, y)), 150)
                            << (painted == &pane ? "painted with the pane" : "over the pane")
                            << ", cursor row " << cy << ", label "
                            << l.axisTexts[qsizetype(k)].toStdString() << " at " << x << "," << y;
                }
            }
        }
    }
    EXPECT_GT(halfCovered, 0);  // the sweep met the case at all
}

// A trend line whose anchor lies above the visible prices stops at the plot's top edge and
// leaves the title line alone.
TEST(PaneGeometry, DrawingsStayInsideThePlot) {
    PricePane pane(200, 150);
    pane.view.MainWindow = false;
    pane.view.SetFrameOptions(true, true, true, false);
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("X:C,COLORBLACK;"));
    XXLine line;
    line.kind = TDrawingKind::TrendLine;
    line.colour = 0x00FFFF;
    line.anchor[0] = {TBarClock::Seconds(20120102, 930), 1.0};
    line.anchor[1] = {TBarClock::Seconds(20120104, 930), 5.4};  // in the title line
    pane.view.Drawings.push_back(line);
    pane.Paint(10);
    int inPlot = 0, outside = 0;
    const TPlotRect r = pane.view.PlotRect;
    for (int x = 0; x < pane.image.width(); ++x)
        for (int y = 0; y < pane.image.height(); ++y) {
            if (pane.At(x, y) != Rgb(0x00FFFF)) continue;
            const bool in = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
            (in ? inPlot : outside) += 1;
        }
    EXPECT_GT(inPlot, 0);
    EXPECT_EQ(outside, 0);
}

TEST(PanePainter, CursorReportsBarAndValue) {
    PricePane pane(200, 120);
    pane.view.SetFrameOptions(true, true, true, false);
    pane.view.ShowCrosshair = true;
    pane.Bars({{10, 25, 5, 20}, {22, 25, 5, 12}, {12, 14, 8, 13}});
    pane.Paint(10, 0, 60, 25);
    EXPECT_EQ(pane.view.CursorBar, 2);
    EXPECT_EQ(pane.view.FirstBarOut, 0);
    EXPECT_NEAR(pane.view.CursorValue,
                pane.view.VisibleMax - (60 - (pane.view.PlotRect.top)) *
                                           (pane.view.VisibleMax - pane.view.VisibleMin) /
                                           (pane.view.PlotRect.bottom - 1 - pane.view.PlotRect.top),
                1e-9);
    // The cross-hair's vertical line is in the inverse of the background.
    EXPECT_EQ(pane.At(25, 40), Rgb(0xFFFFFF));
    // The right axis panel (background + 60 per channel) and the frame line.
    EXPECT_EQ(pane.At(200 - 20, 2), qRgb(60, 60, 60));
    EXPECT_EQ(pane.At(200 - 55, 10), Rgb(0x000080));
    // The keyboard cursor on bar 1 sits in the bar's middle, on its close.
    pane.Paint(10, 0, -2, 1);
    EXPECT_EQ(pane.view.CursorBar, 1);
    EXPECT_EQ(pane.At(14, pane.Y(12) - 30 > 0 ? pane.Y(12) - 30 : 20), Rgb(0xFFFFFF));
}

// The cross-hair drawn over a finished pane gives the same picture as a paint with it.
TEST(PanePainter, CursorOverlayMatchesAFullPaint) {
    for (const auto& [cy, cx] : {std::pair{40, 25}, std::pair{-2, 1}, std::pair{-1, 15}}) {
        PricePane full(220, 140), overlay(220, 140);
        for (PricePane* pane : {&full, &overlay}) {
            pane->view.SetFrameOptions(true, true, true, false);
            pane->view.ShowCrosshair = true;
            pane->Bars({{10, 25, 5, 20}, {22, 25, 5, 12}, {12, 14, 8, 13}});
            ASSERT_TRUE(pane->gs.SetProgram("M:MA(C,2);N:C*1.01,COLORRED;"));
        }
        full.Paint(10, 0, cy, cx);
        TPaneLayout layout;
        overlay.image.fill(BgrColor(kBack));
        TPanePainter::DrawPane(overlay.gs, overlay.view, overlay.image, kBack, QFont(), 0, -1, -1,
                               10, &layout);
        {
            QPainter painter(&overlay.image);
            TPanePainter::DrawCursor(overlay.gs, overlay.view, painter, layout, QFont(), cy, cx);
        }
        EXPECT_EQ(full.view.CursorBar, overlay.view.CursorBar) << cy;
        EXPECT_EQ(full.view.CursorValue, overlay.view.CursorValue) << cy;
        EXPECT_TRUE(full.image == overlay.image) << cy << "," << cx;
        if (!(full.image == overlay.image)) {
            full.image.save(QStringLiteral("/tmp/cursor-full-%1.png").arg(cy));
            overlay.image.save(QStringLiteral("/tmp/cursor-overlay-%1.png").arg(cy));
        }
    }
}

TEST(PanePainter, ShortPaneGetsTitleAndPanelsOnly) {
    PricePane pane(100, 8);
    pane.Bars({{10, 25, 5, 20}});
    pane.view.VisibleMax = -1;
    pane.Paint(10);
    EXPECT_EQ(pane.view.VisibleMax, -1);
}

struct FormatCase {
    double value;
    const char* format;
    int divisor;
};

class LabelFormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(LabelFormatTest, WidthSeven) {
    int divisor = 0;
    EXPECT_EQ(TPanePainter::LabelFormat(7, GetParam().value, divisor), GetParam().format);
    EXPECT_EQ(divisor, GetParam().divisor);
}

INSTANTIATE_TEST_SUITE_P(
    Values, LabelFormatTest,
    ::testing::Values(FormatCase{1.2345, "%1.2f", 1}, FormatCase{12345, "%5.2f", 1},
                      FormatCase{123456, "%7.0f", 1}, FormatCase{12345678, "%7.0f", 10},
                      FormatCase{1234567890, "%7.0f", 1000},
                      FormatCase{12345678901.0, "%7.0f", 10000},
                      FormatCase{1234567890123.0, "%8.2f", 1}),
    [](const auto& info) { return test::ParamName(std::to_string(info.param.value), info.index); });

struct GradientCase {
    int style;
    QPoint dark;   // where colour 2 (black) shows
    QPoint light;  // where colour 1 (white) shows
};

class GradientTest : public ::testing::TestWithParam<GradientCase> {};

TEST_P(GradientTest, Corners) {
    QImage image(11, 11, QImage::Format_RGB32);
    TPanePainter::GradientFill(image, 0xFFFFFF, 0x000000, GetParam().style);
    EXPECT_EQ(image.pixel(GetParam().dark), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(GetParam().light), qRgb(255, 255, 255));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, GradientTest,
    ::testing::Values(GradientCase{1, {10, 5}, {0, 5}}, GradientCase{2, {0, 5}, {10, 5}},
                      GradientCase{3, {5, 10}, {5, 0}}, GradientCase{4, {5, 0}, {5, 10}},
                      GradientCase{5, {10, 10}, {0, 0}}, GradientCase{6, {10, 0}, {0, 10}},
                      GradientCase{7, {0, 10}, {10, 0}}, GradientCase{8, {0, 0}, {10, 10}},
                      GradientCase{9, {5, 5}, {0, 5}}),
    [](const auto& info) { return "Style" + std::to_string(info.param.style); });

TEST(PanePainter, GradientPlainIsColourOne) {
    QImage image(3, 3, QImage::Format_RGB32);
    TPanePainter::GradientFill(image, 0x0000FF, 0x000000, 0);
    EXPECT_EQ(image.pixel(2, 2), qRgb(255, 0, 0));
}

TEST(PanePainter, DrawTextNeedsConditionOne) {
    PricePane pane;
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("X:C;DRAWTEXT(C>100,C,'HIGH');DRAWTEXT(C/C/2,C,'HALF');"));
    QImage before;
    pane.gs.DrawList.removeFirst();  // keep only the texts
    pane.gs.DrawList.prepend("syline=x::colorblack");
    pane.Paint(10);
    before = pane.image;
    pane.gs.DrawList.removeLast();
    pane.gs.DrawList.removeLast();
    pane.Paint(10);
    EXPECT_EQ(before, pane.image);
}

TEST(PanePainter, TrendLineRunsAcrossThePlot) {
    PricePane pane(100, 100);
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("X:C,COLORBLACK;"));
    XXLine line;
    line.kind = TDrawingKind::TrendLine;
    line.colour = 0x00FFFF;
    line.anchor[0] = {TBarClock::Seconds(20120102, 930), 1.0};   // bar 0
    line.anchor[1] = {TBarClock::Seconds(20120106, 1100), 5.0};  // bar 4
    pane.view.Drawings.push_back(line);
    pane.Paint(10);
    // It reaches the plot's top edge, far right of its second point.
    int yellowInTopRows = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = pane.view.PlotRect.top; y < pane.view.PlotRect.top + 3; ++y)
            yellowInTopRows += pane.At(x, y) == Rgb(0x00FFFF);
    EXPECT_GT(yellowInTopRows, 0);
    pane.view.ClearDrawings();
    pane.Paint(10);
    int yellow = 0;
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y) yellow += pane.At(x, y) == Rgb(0x00FFFF);
    EXPECT_EQ(yellow, 0);
}

TEST(PanePainter, StickOutputsDrawSticksFromZero) {
    PricePane pane(60, 100);
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("X:C-3,STICK,COLORRED;"));
    pane.Paint(10);  // body width 8: sticks at x(i) + 4
    EXPECT_DOUBLE_EQ(pane.view.VisibleMin, -2.2);
    // Bar 4 (value 2) reaches from zero up; bar 0 (value -2) from zero down.
    EXPECT_EQ(pane.At(44, pane.Y(1)), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(4, pane.Y(-1)), Rgb(0x0000FF));
    EXPECT_EQ(pane.At(4, pane.Y(1)), Rgb(kBack));
    EXPECT_EQ(pane.At(44, pane.Y(-1)), Rgb(kBack));
}

TEST(PanePainter, MissingDrawTextSeriesIsReported) {
    test::MessageBoxRecorder boxes;
    PricePane pane;
    pane.view.MainWindow = false;
    test::LoadFiveBars(pane.gs);
    ASSERT_TRUE(pane.gs.SetProgram("X:C;"));
    pane.gs.DrawList << "drawtext=c,nosuch,'a'"
                     << "drawicon=c,nosuch2,1";
    pane.Paint(10);
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().text, QStringLiteral("变量名: nosuch 没有定义!"));
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// An output line with a gap is drawn in its own colour on both sides of the gap (the piece
// before the gap once took whatever pen the painter held).
TEST(PanePainter, LineWithAGapKeepsItsColour) {
    PricePane pane(200, 120);
    pane.view.MainWindow = false;
    pane.Bars({{1, 1, 1, 1},
               {2, 2, 2, 2},
               {3, 3, 3, 3},
               {4, 4, 4, 4},
               {5, 5, 5, 5},
               {6, 6, 6, 6},
               {7, 7, 7, 7},
               {8, 8, 8, 8}});
    ASSERT_TRUE(pane.gs.SetProgram("X:C,COLORRED;"));
    pane.Paint(20);
    Tbian* x = pane.gs.FindSeries("x");
    ASSERT_NE(x, nullptr);
    x->Values[4] = kNoValue;  // a gap between bars 3 and 5
    pane.Paint(20);
    int red = 0, other = 0;
    for (int px = 0; px < 200; ++px)
        for (int py = 0; py < 120; ++py) {
            const QRgb c = pane.At(px, py);
            if (c == Rgb(0x0000FF))
                ++red;
            else if (c != Rgb(kBack) && c != Rgb(pane.view.FrameColor) && px < 70)
                ++other;  // left of the gap only the red line (and the frame) is drawn
        }
    EXPECT_GT(red, 40);
    EXPECT_EQ(other, 0);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The canvas sets the pixels of filled boxes and of thin lines along a row or a column itself
// in a 32-bit RGB image, and leaves them to the painter in any other format. A pane of every
// kind of candle, with panels, axes, ticks, a line and sticks, painted whole and then again
// in part after a tick, is the same picture both ways.
TEST(PanePainter, PixelsSetDirectlyAreThePaintersPixels) {
    struct Case {
        double barWidth;
        bool bars3D, leftAxis, americanBars;
        qreal pixelRatio = 1;  // 2: a high-density image, which the painter scales
    } cases[] = {{9, false, false, false},   {6, false, true, false}, {2, false, false, false},
                 {1.5, false, true, false},  {7, true, false, false}, {8, false, false, true},
                 {9, false, false, false, 2}};
    for (const Case& c : cases) {
        TGS gs;
        std::vector<std::array<double, 4>> ohlc;  // open, high, low, close
        double price = 1.2;
        for (int i = 0; i < 60; ++i) {
            // Rising, falling, level (open = close) and bodies of one pixel, wicks on both
            // sides or none.
            const double move = (i % 5 == 2) ? 0 : ((i * 7) % 11 - 5) * 0.0004;
            const double open = price, close = price + (i % 9 == 4 ? 0.00002 : move);
            const double high = std::max(open, close) + (i % 4) * 0.0003;
            const double low = std::min(open, close) - (i % 3) * 0.0003;
            ohlc.push_back({open, high, low, close});
            price = close;
        }
        PricePane pane(420, 260);
        pane.Bars(ohlc);
        pane.view.SetFrameOptions(true, true, !c.leftAxis, c.leftAxis);
        pane.view.Bars3D = c.bars3D;
        pane.view.BarStyle = c.americanBars ? 1 : 0;
        pane.view.Digits = 4;
        ASSERT_TRUE(pane.gs.SetProgram("M:MA(C,5),COLORRED;"));
        const std::string what =
            "bar width " + std::to_string(c.barWidth) + ", ratio " + std::to_string(c.pixelRatio);
        const int first = std::max(0, 60 - int(330 / c.barWidth));  // the newest bar shows

        const QImage::Format formats[] = {QImage::Format_RGB32,
                                          QImage::Format_ARGB32_Premultiplied};
        QImage images[2];
        TPaneLayout layouts[2];
        for (int k = 0; k < 2; ++k) {
            images[k] = QImage(420, 260, formats[k]);
            images[k].setDevicePixelRatio(c.pixelRatio);
            images[k].fill(BgrColor(kBack));
            TPanePainter::DrawPane(pane.gs, pane.view, images[k], kBack, QFont(), first, -1, -1,
                                   c.barWidth, &layouts[k]);
        }
        ASSERT_TRUE(images[0] == images[1].convertToFormat(QImage::Format_RGB32)) << what;

        // A tick moves the last close down into the range: the newest bars, the last close's
        // rows and the legend are painted again under a clip of several rectangles.
        Tbian* close = pane.gs.FindSeries("close");
        Tbian* high = pane.gs.FindSeries("high");
        Tbian* low = pane.gs.FindSeries("low");
        ASSERT_TRUE(close && high && low);
        close->Values[59] =
            pane.view.VisibleMin + (pane.view.VisibleMax - pane.view.VisibleMin) / 3;
        high->Values[59] = std::max(high->Values[59], close->Values[59]);
        low->Values[59] = std::min(low->Values[59], close->Values[59]);
        QRegion regions[2];
        for (int k = 0; k < 2; ++k)
            regions[k] = TPanePainter::UpdatePane(pane.gs, pane.view, images[k], kBack, QFont(),
                                                  first, c.barWidth, layouts[k]);
        EXPECT_EQ(regions[0], regions[1]) << what;
        EXPECT_GT(regions[0].rectCount(), 1) << what;
        EXPECT_TRUE(images[0] == images[1].convertToFormat(QImage::Format_RGB32)) << what;
    }
}

}  // namespace
}  // namespace corvane
