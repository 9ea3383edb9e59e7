// The chart control: pane layout, visible bars, zoom, scrolling, indicators, the cross-hair
// painted over cached panes, the menu and the bar-under-mouse event.
#include <gtest/gtest.h>

#include <QDialog>
#include <QFile>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>
#include <QWheelEvent>

#include "TestSupport.h"
#include "chart/ChartTestSupport.h"
#include "chart/DrawingStore.h"
#include "chart/GP.h"
#include "formula/GS.h"
#include "formula/Indicators.h"

namespace corvane {
namespace {

// A chart with n hourly bars of a gentle zigzag.
void LoadBars(TGP& gp, int n, std::uint32_t start = test::At("2024-03-01 00:00")) {
    TChartDataContainer c;
    c.SetPeriod(60);
    std::vector<TChartData> bars;
    for (int i = 0; i < n; ++i) {
        TChartData b;
        b.time = start + std::uint32_t(i) * 3600u;
        b.open = 1.10 + 0.001 * (i % 7);
        b.close = b.open + (i % 2 ? 0.002 : -0.002);
        b.high = std::max(b.open, b.close) + 0.001;
        b.low = std::min(b.open, b.close) - 0.001;
        bars.push_back(b);
    }
    c.SetBars(bars);
    gp.SetBars(c);
}

TIndicators& Library() {
    static TIndicators library = [] {
        TIndicators l;
        l.LoadFromFile(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind"));
        return l;
    }();
    return library;
}

class GPTest : public ::testing::Test {
protected:
    GPTest() {
        gp.resize(800, 600);
        gp.AttachIndicators(&Library());
    }
    // Shows the chart and gives it the keyboard focus (mouse moves need it).
    void Focus() {
        gp.show();
        QApplication::setActiveWindow(&gp);
        gp.setFocus();
        (void)QTest::qWaitFor([&] { return gp.hasFocus(); }, 5000);
    }
    // Renders the chart into an image of its size.
    QImage Render() {
        QImage image(gp.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        gp.Render(painter);
        return image;
    }
    TGP gp;
};

// ---- Layout ----

struct HeightCase {
    int panes;
    int height;
    std::vector<int> heights;
};

class PaneHeightTest : public ::testing::TestWithParam<HeightCase> {};

TEST_P(PaneHeightTest, PriceTakesTwoShares) {
    TGP gp;
    gp.resize(400, GetParam().height);
    gp.SetTechWindows(GetParam().panes);
    QImage image(gp.size(), QImage::Format_RGB32);
    QPainter painter(&image);
    gp.Render(painter);
    EXPECT_EQ(gp.PaneHeights(), GetParam().heights);
}

INSTANTIATE_TEST_SUITE_P(
    Panes, PaneHeightTest,
    ::testing::Values(HeightCase{1, 600, {600}}, HeightCase{2, 600, {400, 200}},
                      HeightCase{3, 601, {300, 150, 151}}, HeightCase{4, 600, {240, 120, 120, 120}},
                      HeightCase{10, 550, {100, 50, 50, 50, 50, 50, 50, 50, 50, 50}},
                      HeightCase{10, 560, {100, 50, 50, 50, 50, 50, 50, 50, 50, 60}}),
    [](const auto& info) {
        return std::to_string(info.param.panes) + "PanesIn" + std::to_string(info.param.height);
    });

TEST_F(GPTest, ResizeScalesPaneHeights) {
    gp.SetTechWindows(3);
    Render();
    gp.resize(800, 300);
    Render();
    EXPECT_EQ(gp.PaneHeights(), (std::vector<int>{150, 75, 75}));
}

TEST_F(GPTest, DraggingABorderIsRefusedAtTwentyPixels) {
    gp.SetTechWindows(2);
    Focus();
    Render();
    ASSERT_EQ(gp.PaneHeights(), (std::vector<int>{400, 200}));
    int pane = -1;
    EXPECT_EQ(gp.HitTest({100, 400}, pane), wsKSize);
    QTest::mousePress(&gp, Qt::LeftButton, {}, {100, 400});
    QTest::mouseMove(&gp, {100, 450});
    QMouseEvent move(QEvent::MouseMove, QPointF(100, 450), QPointF(100, 450), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    {
        ASSERT_TRUE(gp.hasFocus());
        QApplication::sendEvent(&gp, &move);
        EXPECT_EQ(gp.PaneHeights(), (std::vector<int>{450, 150}));
        QMouseEvent tooFar(QEvent::MouseMove, QPointF(100, 590), QPointF(100, 590), Qt::NoButton,
                           Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&gp, &tooFar);
        EXPECT_EQ(gp.PaneHeights(), (std::vector<int>{450, 150}));
    }
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {100, 450});
}

TEST_F(GPTest, HitTestAreas) {
    gp.SetTechWindows(3);
    Render();  // 300, 150, 150
    int pane = -1;
    EXPECT_EQ(gp.HitTest({10, 10}, pane), wsGS1);
    EXPECT_EQ(pane, 0);
    EXPECT_EQ(gp.HitTest({10, 310}, pane), wsGS2);
    EXPECT_EQ(pane, 1);
    EXPECT_EQ(gp.HitTest({10, 300}, pane), wsKSize);
    EXPECT_EQ(pane, 0);
    EXPECT_EQ(gp.HitTest({10, 449}, pane), wsKSize);
    EXPECT_EQ(gp.HitTest({10, 451}, pane), wsGS3);
    EXPECT_EQ(gp.HitTest({790, 100}, pane), wsNone);  // the price axis
    EXPECT_EQ(gp.HitTest({100, 590}, pane), wsTab);   // the bottom 18 pixels
    EXPECT_EQ(pane, -1);
}

TEST_F(GPTest, ClickInTheBottomStripSelectsNoPane) {
    gp.SetTechWindows(2);
    Render();
    QTest::mouseClick(&gp, Qt::LeftButton, {}, {100, 250});
    EXPECT_EQ(gp.CurrentPane(), 0);
    QTest::mouseClick(&gp, Qt::LeftButton, {}, {100, 500});
    EXPECT_EQ(gp.CurrentPane(), 1);
    QTest::mouseClick(&gp, Qt::LeftButton, {}, {100, 595});
    EXPECT_EQ(gp.CurrentPane(), 1);
}

// ---- Visible bars and zoom ----

TEST_F(GPTest, NewestBarSitsAtTheRightEdge) {
    LoadBars(gp, 100);
    Render();
    EXPECT_EQ(gp.Scale(), 7);
    EXPECT_EQ(gp.VisibleCount(), 99);  // (800 - 55 - 50) / 7
    EXPECT_EQ(gp.LeftBar(), 1);
    gp.SetLeftBar(0);
    Render();
    EXPECT_EQ(gp.LeftBar(), 0);
    LoadBars(gp, 300);
    Render();
    EXPECT_EQ(gp.LeftBar(), 201);
}

TEST_F(GPTest, ZoomSteps) {
    gp.resize(100, 300);
    EXPECT_EQ(gp.Scale(), 7);
    EXPECT_TRUE(gp.ZoomIn());  // 7 * 6 < 100
    EXPECT_TRUE(gp.ZoomIn());  // 14 * 6 < 100
    EXPECT_EQ(gp.Scale(), 28);
    EXPECT_FALSE(gp.ZoomIn());  // 28 * 6 >= 100
    EXPECT_EQ(gp.Scale(), 28);
    for (int expected : {14, 7, 3, 1}) {
        EXPECT_TRUE(gp.ZoomOut());
        EXPECT_EQ(gp.Scale(), expected);
    }
    EXPECT_FALSE(gp.ZoomOut());
    EXPECT_EQ(gp.Scale(), 1);
    EXPECT_FALSE(gp.SetScale(1));
}

TEST_F(GPTest, NarrowChartHalvesThePitch) {
    LoadBars(gp, 300);
    gp.resize(120, 300);  // (120 - 105) / 7 = 2 bars: too few
    Render();
    EXPECT_EQ(gp.Scale(), 3);
    EXPECT_EQ(gp.VisibleCount(), (120 - 55) / 3);
}

TEST_F(GPTest, ZoomKeepsTheNewestBarAtTheRight) {
    LoadBars(gp, 300);
    Render();
    ASSERT_EQ(gp.LeftBar(), 201);
    QTest::keyClick(&gp, Qt::Key_Down);  // pitch 3: 213 bars
    Render();
    EXPECT_EQ(gp.LeftBar(), 300 - (800 - 55 - 50) / 3);
    QTest::keyClick(&gp, Qt::Key_Up);
    Render();
    EXPECT_EQ(gp.Scale(), 6);
    EXPECT_EQ(gp.LeftBar(), 300 - (800 - 55 - 50) / 6);
}

TEST_F(GPTest, DraggingScrollsOneBarPerPixel) {
    LoadBars(gp, 300);
    Focus();
    Render();
    ASSERT_TRUE(gp.hasFocus());
    QTest::mousePress(&gp, Qt::LeftButton, {}, {400, 100});
    QMouseEvent move(QEvent::MouseMove, QPointF(410, 100), QPointF(410, 100), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&gp, &move);
    Render();
    EXPECT_EQ(gp.LeftBar(), 191);  // dragging right shows older bars
    QMouseEvent back(QEvent::MouseMove, QPointF(300, 100), QPointF(300, 100), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&gp, &back);
    Render();
    EXPECT_EQ(gp.LeftBar(), 201);  // the newest bar does not leave the right edge
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {300, 100});
}

// ---- Indicators ----

TEST_F(GPTest, IndicatorsFillPanesAndOverlays) {
    LoadBars(gp, 200);
    EXPECT_TRUE(gp.AddIndicator("ma"));
    EXPECT_TRUE(gp.AddIndicator("MACD"));
    EXPECT_TRUE(gp.AddIndicator("KDJ"));
    EXPECT_EQ(gp.IndicatorList(), (QStringList{"MA", "MACD", "KDJ"}));
    EXPECT_EQ(gp.TechWindows(), 3);
    EXPECT_FALSE(gp.PriceEngine().CompiledLines.isEmpty());
    EXPECT_EQ(gp.Engine(1).TechName.toUpper(), "MACD");
    EXPECT_EQ(gp.Engine(2).TechName.toUpper(), "KDJ");
    EXPECT_FALSE(gp.AddIndicator("MACD"));  // already listed
    EXPECT_TRUE(gp.AddIndicator("RSI"));    // a third indicator pane: four panes
    EXPECT_EQ(gp.TechWindows(), 4);
    EXPECT_FALSE(gp.AddIndicator("CCI"));  // refused at four panes
    EXPECT_EQ(gp.IndicatorList().size(), 4);
    EXPECT_TRUE(gp.RemoveIndicator("macd"));
    EXPECT_EQ(gp.TechWindows(), 3);
    EXPECT_EQ(gp.Engine(1).TechName.toUpper(), "KDJ");
    EXPECT_FALSE(gp.RemoveIndicator("MACD"));
}

TEST_F(GPTest, UnknownIndicatorNamesAreSkipped) {
    EXPECT_TRUE(gp.AddIndicator("NOSUCH"));
    EXPECT_EQ(gp.TechWindows(), 1);
}

TEST_F(GPTest, AltDigitSetsPaneCount) {
    QTest::keyClick(&gp, Qt::Key_0, Qt::AltModifier);
    EXPECT_EQ(gp.TechWindows(), 10);
    Render();
    EXPECT_EQ(gp.PaneHeights()[0], 2 * (600 / 11));
    EXPECT_EQ(gp.PaneHeights()[1], 600 / 11);
    QTest::keyClick(&gp, Qt::Key_2, Qt::AltModifier);
    EXPECT_EQ(gp.TechWindows(), 2);
}

TEST_F(GPTest, MenuCommands) {
    LoadBars(gp, 50);
    gp.TriggerMenu("mnuBars", -1);
    EXPECT_EQ(gp.BarStyle(), ksAmericia);
    EXPECT_EQ(gp.PriceView().BarStyle, 1);
    gp.TriggerMenu("mnuCandles", -1);
    EXPECT_EQ(gp.BarStyle(), ksBar);
    gp.TriggerMenu("MACD 平滑异同平均", -1);  // indicator items act only over a pane
    gp.TriggerMenu("mnuTrendLine", -1);
    EXPECT_EQ(gp.DrawingKind(), 0);
    EXPECT_TRUE(gp.IndicatorList().isEmpty());
    const TIndicator* macd = Library().Find("MACD");
    ASSERT_NE(macd, nullptr);
    gp.TriggerMenu(macd->SName + " " + macd->STitle, 0);
    EXPECT_EQ(gp.IndicatorList(), QStringList{"MACD"});
    gp.TriggerMenu("mnuTrendLine", 0);
    EXPECT_EQ(gp.DrawingKind(), 2);
    const int scale = gp.Scale();
    gp.TriggerMenu("mnuZoomIn", -1);
    EXPECT_EQ(gp.Scale(), scale * 2);
}

TEST_F(GPTest, ObjectListRemovesUncheckedIndicators) {
    LoadBars(gp, 50);
    gp.AddIndicator("MACD");
    gp.AddIndicator("KDJ");
    EXPECT_TRUE(test::InModal([&] { gp.TriggerMenu("mnuDeleteIndicator", 1); },
                              [](QDialog* dialog) {
                                  auto* list = dialog->findChild<QTreeWidget*>("lstObjects");
                                  ASSERT_NE(list, nullptr);
                                  ASSERT_EQ(list->topLevelItemCount(), 2);
                                  list->topLevelItem(0)->setCheckState(0, Qt::Unchecked);
                                  dialog->accept();
                              }));
    EXPECT_EQ(gp.IndicatorList(), QStringList{"KDJ"});
    EXPECT_EQ(gp.TechWindows(), 2);
}

TEST_F(GPTest, TemplateHoldsTheIndicatorList) {
    gp.AddIndicator("MA");
    gp.AddIndicator("KDJ");
    QTemporaryDir dir;
    const QString path = dir.filePath("chartind.dat");
    ASSERT_TRUE(gp.SaveTemplate(path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("MA\r\nKDJ\r\n"));
}

// ---- Painting, cross-hair and the bar under the mouse ----

TEST_F(GPTest, CrossHairMovesRepaintFromCachedPanes) {
    LoadBars(gp, 200);
    gp.AddIndicator("MACD");
    gp.SetShowCursor(true);
    Focus();
    Render();
    const int runs = gp.RunCount(), paints = gp.PanePaintCount();
    QSignalSpy bars(&gp, &TGP::OnShowKLineEvent);
    for (int x = 100; x < 400; x += 37) {
        QMouseEvent move(QEvent::MouseMove, QPointF(x, 100), QPointF(x, 100), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&gp, &move);
        ASSERT_TRUE(gp.hasFocus());
        const QImage image = Render();
        // The vertical line crosses both panes in the inverse of the background.
        EXPECT_EQ(image.pixel(x, 200), qRgb(255, 255, 255)) << x;
        EXPECT_EQ(image.pixel(x, 450), qRgb(255, 255, 255)) << x;
    }
    EXPECT_EQ(gp.RunCount(), runs);
    EXPECT_EQ(gp.PanePaintCount(), paints);
    ASSERT_GT(bars.count(), 0);
    // The last move was at x = 396: bar trunc(396 / 7) + first.
    const int bar = 396 / 7 + gp.LeftBar();
    const QList<QVariant> last = bars.takeLast();
    EXPECT_EQ(last.at(1).toString(), QString());
    Tbian* close = gp.PriceEngine().FindSeries("close");
    EXPECT_DOUBLE_EQ(last.at(5).toDouble(), close->Values[bar]);
    EXPECT_EQ(last.at(6).toDateTime(),
              QDateTime(QDate(2024, 3, 1), QTime(0, 0)).addSecs(3600LL * bar));
}

// Painting only what a cross-hair move changed gives the picture of a full paint.
TEST_F(GPTest, CrossHairRepaintOfChangedStripsMatchesAFullPaint) {
    LoadBars(gp, 200);
    gp.AddIndicator("MA");
    gp.AddIndicator("MACD");
    gp.AddIndicator("KDJ");
    gp.SetShowCursor(true);
    Focus();
    ASSERT_TRUE(gp.hasFocus());
    auto move = [&](int x, int y) {
        QMouseEvent e(QEvent::MouseMove, QPointF(x, y), QPointF(x, y), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
        QApplication::sendEvent(&gp, &e);
    };
    move(120, 100);
    QImage frame = Render();
    (void)gp.TakePendingRegion();
    for (const QPoint& to : {QPoint(300, 150), QPoint(310, 420), QPoint(640, 590), QPoint(5, 5)}) {
        move(to.x(), to.y());
        {
            QPainter painter(&frame);
            gp.Render(painter, gp.TakePendingRegion());
        }
        EXPECT_TRUE(frame == Render()) << to.x() << "," << to.y();
    }
}

TEST_F(GPTest, CandlesShowInTheirColours) {
    // Two bars at a large pitch: a rising (red outline) and a falling one (green body).
    gp.resize(300, 200);
    TChartDataContainer c;
    c.SetBars({test::Bar("2024-03-01 00:00", 1.0, 2.2, 0.8, 2.0),
               test::Bar("2024-03-01 01:00", 2.0, 2.2, 0.8, 1.0)});
    gp.SetScale(40);
    gp.SetBars(c);
    QImage image = Render();
    // Bar pitch 40: body width 38 from x 0 (bar 0) and x 40 (bar 1), wick at x + 19.
    const int y = gp.PriceView().PlotRect.top +
                  (gp.PriceView().PlotRect.bottom - gp.PriceView().PlotRect.top) / 2;
    EXPECT_EQ(image.pixel(0, y), qRgb(255, 0, 0));
    EXPECT_EQ(image.pixel(10, y), qRgb(0, 0, 0));
    EXPECT_EQ(image.pixel(50, y), qRgb(0, 0xC9, 0));
    gp.SetBarStyle(ksAmericia);
    image = Render();
    EXPECT_EQ(image.pixel(19, y), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(50, y), qRgb(0, 0, 0));
}

TEST_F(GPTest, TicksExtendTheChartAndRerunOnlyVisiblePanes) {
    LoadBars(gp, 120);
    gp.AddIndicator("MACD");
    Render();
    const int runs = gp.RunCount();
    TChartData bar;
    bar.time = test::At("2024-03-01 00:00") + 120u * 3600u;
    bar.open = bar.high = bar.low = bar.close = 1.2;
    gp.UpdateTick(test::Tick("EURUSD", 1.2, bar.time), true, bar);
    EXPECT_EQ(gp.PriceEngine().BarCount(), 121);
    Render();  // the formulas run when the chart is painted
    EXPECT_EQ(gp.RunCount(), runs + 2);
    EXPECT_EQ(gp.LeftBar(), 121 - gp.VisibleCount());
    bar.high = bar.close = 1.25;
    gp.UpdateTick(test::Tick("EURUSD", 1.25, bar.time + 5), false, bar);
    EXPECT_EQ(gp.PriceEngine().BarCount(), 121);
    EXPECT_DOUBLE_EQ(gp.PriceEngine().FindSeries("close")->Values[120], 1.25);
}

// A tick moves the view to the newest bar only when the view shows it: a trader studying the
// history keeps his place while the market runs.
TEST_F(GPTest, TicksFollowTheMarketOnlyFromTheNewestBar) {
    LoadBars(gp, 300);
    Render();
    const int atEnd = gp.LeftBar();
    TChartData bar;
    bar.time = test::At("2024-03-01 00:00") + 300u * 3600u;
    bar.open = bar.high = bar.low = bar.close = 1.2;
    gp.UpdateTick(test::Tick("EURUSD", 1.2, bar.time), true, bar);
    Render();
    EXPECT_EQ(gp.LeftBar(), atEnd + 1);  // showing the newest bar: it follows

    gp.SetLeftBar(100);
    Render();
    for (int i = 1; i <= 3; ++i) {
        bar.time += 3600u;
        gp.UpdateTick(test::Tick("EURUSD", 1.2, bar.time), true, bar);
        bar.close = 1.21;
        gp.UpdateTick(test::Tick("EURUSD", 1.21, bar.time + 5), false, bar);
        Render();
        EXPECT_EQ(gp.LeftBar(), 100) << i;
    }
    EXPECT_EQ(gp.PriceEngine().BarCount(), 304);
}

// A chart left open for weeks of M1 bars keeps following the market: the engines' series
// never reach their limit, the oldest bars roll off and the view stays on its bars.
TEST_F(GPTest, ChartKeepsUpdatingPastTheSeriesLimit) {
    LoadBars(gp, TGP::kMaxSeriesBars);
    Render();
    gp.SetLeftBar(500);
    Render();
    TChartData bar;
    bar.time = test::At("2024-03-01 00:00") + std::uint32_t(TGP::kMaxSeriesBars) * 3600u;
    const int ticks = kSeriesCapacity + 100;  // beyond what one series holds
    for (int i = 0; i < ticks; ++i) {
        bar.open = bar.high = bar.low = bar.close = 1.0 + i * 1e-6;
        gp.UpdateTick(test::Tick("EURUSD", bar.close, bar.time), true, bar);
        bar.time += 60;
    }
    TGS& price = gp.PriceEngine();
    EXPECT_EQ(price.BarCount(), TGP::kMaxSeriesBars);
    const Tbian* close = price.FindSeries("close");
    ASSERT_NE(close, nullptr);
    EXPECT_DOUBLE_EQ(close->Values[close->Count - 1], 1.0 + (ticks - 1) * 1e-6);
    EXPECT_DOUBLE_EQ(close->Values[0], 1.0 + (ticks - TGP::kMaxSeriesBars) * 1e-6);
    for (const char* name : {"date", "time", "open", "high", "low"})
        EXPECT_EQ(price.FindSeries(name)->Count, TGP::kMaxSeriesBars) << name;
    // The last tick still changes the last bar.
    bar.time -= 60;
    bar.close = 2.0;
    gp.UpdateTick(test::Tick("EURUSD", 2.0, bar.time + 1), false, bar);
    EXPECT_DOUBLE_EQ(price.FindSeries("close")->Values[TGP::kMaxSeriesBars - 1], 2.0);
    Render();
    EXPECT_EQ(gp.LeftBar(), 0);  // the bars studied rolled off; the view stops at the oldest
}

// A damaged library entry (a parameter its input does not take) is left out with a log line;
// the other indicators, also those sharing its pane, still draw.
TEST_F(GPTest, DamagedIndicatorIsLeftOutAndTheRestDraw) {
    for (const char* value : {"abc", "-5", "9999"}) {
        TIndicators library;
        library.Assign(Library());
        TIndPara* n = library.Find("MA")->Parameters.empty()
                          ? nullptr
                          : &library.Find("MA")->Parameters.front();
        ASSERT_NE(n, nullptr);
        n->Value = QString::fromLatin1(value);
        TGP chart;
        chart.resize(800, 600);
        chart.AttachIndicators(&library);
        LoadBars(chart, 200);
        test::ClearLog();
        chart.AddIndicator("MA", false);
        chart.AddIndicator("BOLL", false);
        chart.AddIndicator("MACD", false);
        chart.RebuildIndicators();
        EXPECT_TRUE(test::ReadLog().contains("Indicator MA left out")) << value;
        EXPECT_EQ(chart.TechWindows(), 2) << value;
        // BOLL's lines are in the price pane's drawing list, MACD's in its pane.
        const QString price = chart.PriceEngine().DrawList.join(u'|');
        EXPECT_GE(chart.PriceEngine().DrawList.count(), 3) << value << " " << price.toStdString();
        EXPECT_FALSE(chart.Engine(1).DrawList.isEmpty()) << value;
    }
}

// Charts rebuild their indicators several times while they open; the damaged entry's fault
// is written once, and a fault of its own (another value) once more.
TEST_F(GPTest, DamagedIndicatorIsLoggedOnce) {
    TIndicators library;
    library.Assign(Library());
    TIndPara& n = library.Find("MA")->Parameters.front();
    test::ClearLog();
    for (const char* value : {"once-a", "once-a", "once-b"}) {
        n.Value = QString::fromLatin1(value);
        for (int chart = 0; chart < 2; ++chart) {
            TGP gp;
            gp.resize(400, 300);
            gp.AttachIndicators(&library);
            LoadBars(gp, 50);
            gp.AddIndicator("MA", false);
            for (int k = 0; k < 4; ++k) gp.RebuildIndicators();
        }
    }
    const QByteArray log = test::ReadLog();
    EXPECT_EQ(log.count("Indicator MA left out: parameter M1 = \"once-a\""), 1) << log.data();
    EXPECT_EQ(log.count("Indicator MA left out: parameter M1 = \"once-b\""), 1) << log.data();
}

// What a trader expects of the mouse and keyboard.
TEST_F(GPTest, WheelScrollsCtrlWheelZoomsEscCancelsATool) {
    LoadBars(gp, 300);
    Render();
    const int atEnd = gp.LeftBar();
    const int step = std::max(1, gp.VisibleCount() / 10);
    auto wheel = [&](int delta, Qt::KeyboardModifiers modifiers) {
        QWheelEvent e(QPointF(300, 200), gp.mapToGlobal(QPointF(300, 200)), QPoint(),
                      QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&gp, &e);
        Render();
    };
    wheel(120, Qt::NoModifier);  // away from the user: back in time
    EXPECT_EQ(gp.LeftBar(), atEnd - step);
    wheel(60, Qt::NoModifier);  // half a notch waits for the other half
    EXPECT_EQ(gp.LeftBar(), atEnd - step);
    wheel(60, Qt::NoModifier);
    EXPECT_EQ(gp.LeftBar(), atEnd - 2 * step);
    wheel(-240, Qt::NoModifier);
    EXPECT_EQ(gp.LeftBar(), atEnd);
    const int pitch = gp.Scale();
    wheel(120, Qt::ControlModifier);
    EXPECT_EQ(gp.Scale(), pitch * 2);
    wheel(-120, Qt::ControlModifier);
    EXPECT_EQ(gp.Scale(), pitch);

    Focus();
    gp.clearFocus();
    gp.StartDrawing(2, 0);
    ASSERT_EQ(gp.DrawingKind(), 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return gp.hasFocus(); }, 5000));  // Esc reaches it
    QTest::keyClick(&gp, Qt::Key_Escape);
    EXPECT_EQ(gp.DrawingKind(), 0);
    QTest::mousePress(&gp, Qt::LeftButton, {}, {300, 200});
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {350, 150});
    EXPECT_TRUE(gp.PriceView().Drawings.empty());
}

// The cross-hair follows the mouse over the chart without a click first.
TEST_F(GPTest, CrossHairFollowsTheMouseWithoutFocus) {
    LoadBars(gp, 300);
    gp.SetShowCursor(true);
    Render();
    ASSERT_FALSE(gp.hasFocus());
    QSignalSpy bars(&gp, &TGP::OnShowKLineEvent);
    QMouseEvent move(QEvent::MouseMove, QPointF(300, 200), QPointF(300, 200), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(&gp, &move);
    Render();
    ASSERT_GE(bars.count(), 1);
    EXPECT_EQ(gp.PriceView().CursorBar, gp.BarAtX(300));
}

TEST_F(GPTest, KeyboardCursorWalksBars) {
    LoadBars(gp, 200);
    Render();
    QTest::keyClick(&gp, Qt::Key_Left);
    EXPECT_TRUE(gp.ShowCursor());
    QSignalSpy bars(&gp, &TGP::OnShowKLineEvent);
    Render();
    ASSERT_EQ(bars.count(), 1);
    Tbian* close = gp.PriceEngine().FindSeries("close");
    EXPECT_DOUBLE_EQ(bars.at(0).at(5).toDouble(), close->Values[198]);
    QTest::keyClick(&gp, Qt::Key_Right);
    Render();
    EXPECT_DOUBLE_EQ(bars.at(1).at(5).toDouble(), close->Values[199]);
}

TEST_F(GPTest, F5TogglesTheTimeSharingView) {
    LoadBars(gp, 100);
    QTest::keyClick(&gp, Qt::Key_F5);
    EXPECT_TRUE(gp.TimeSharing());
    Render();
    EXPECT_EQ(gp.PaneHeights().size(), 2u);
    QTest::keyClick(&gp, Qt::Key_F5);
    EXPECT_FALSE(gp.TimeSharing());
    Render();
    EXPECT_EQ(gp.PaneHeights().size(), 1u);
}

TEST_F(GPTest, ClearChartKeepsIndicators) {
    LoadBars(gp, 100);
    gp.AddIndicator("KDJ");
    gp.ClearChart();
    EXPECT_EQ(gp.PriceEngine().BarCount(), 0);
    EXPECT_EQ(gp.IndicatorList(), QStringList{"KDJ"});
    Render();  // an empty chart paints its frames only
    LoadBars(gp, 100);
    EXPECT_EQ(gp.Engine(1).TechName.toUpper(), "KDJ");
    EXPECT_EQ(gp.Engine(1).LastRunResult, gp.Engine(1).CompiledLines.size());
}

// A tick that keeps the view paints only what the newest bar changed, into the panes' images
// and on the screen, and the result is the picture a full paint gives; a tick that moves the
// value range paints the pane whole.
TEST_F(GPTest, TicksPaintOnlyWhatTheNewestBarChanged) {
    LoadBars(gp, 300);
    gp.SetSymbol(QStringLiteral("Euro"), QStringLiteral("EURUSD"));
    gp.AddIndicator("MA");
    gp.AddIndicator("MACD");
    XXLine line;
    line.kind = TDrawingKind::TrendLine;
    line.anchor[0] = {test::At("2024-03-12 00:00"), 1.101};
    line.anchor[1] = {test::At("2024-03-13 08:00"), 1.106};
    ASSERT_TRUE(gp.DrawingStore().Add(QStringLiteral("EURUSD"), line));
    QImage screen = Render();
    const struct {
        double close;
        bool whole;  // the price pane is painted whole
        const char* what;
    } ticks[] = {
        {1.1035, false, "inside the range"},
        {1.1010, false, "lower, still inside"},
        {1.1500, true, "far above the range"},
        {1.1020, true, "back inside: the range shrinks again"},
        {1.1025, false, "inside the range again"},
        // The close's line stays on its row: its label on the axis and the legend change.
        {1.10252, false, "a new label on the same row"},
        {1.10254, false, "another label on the same row"},
    };
    TChartData bar;
    bar.time = test::At("2024-03-01 00:00") + 299u * 3600u;
    bar.open = 1.102;
    for (const auto& t : ticks) {
        bar.close = t.close;
        bar.high = std::max(bar.open, t.close) + 0.001;
        bar.low = std::min(bar.open, t.close) - 0.001;
        const int paints = gp.PanePaintCount(), updates = gp.PaneUpdateCount();
        gp.UpdateTick(test::Tick("EURUSD", t.close, bar.time + 1), false, bar);
        QRegion dirty = gp.TakePendingRegion();
        if (!t.whole) {
            // The newest bars' strip, the title lines and the last close's bands.
            long long area = 0;
            for (const QRect& r : dirty) area += 1LL * r.width() * r.height();
            EXPECT_LT(area, 1LL * gp.width() * gp.height() * 3 / 10) << t.what;
        }
        // What the screen shows after the paints the tick asks for.
        for (int round = 0; round < 3 && !dirty.isEmpty(); ++round) {
            QPainter painter(&screen);
            painter.setClipRegion(dirty);  // as a paint event shows only its region
            gp.Render(painter, dirty);
            painter.end();
            dirty = gp.TakePendingRegion();
        }
        EXPECT_EQ(gp.PanePaintCount(), paints) << t.what;
        EXPECT_EQ(gp.PaneUpdateCount(), updates + 2) << t.what;
        gp.SetLeftBar(gp.LeftBar());  // every pane painted whole
        const QImage full = Render();
        EXPECT_EQ(gp.PanePaintCount(), paints + 2) << t.what;
        EXPECT_TRUE(screen == full) << t.what;
        screen = full;
    }
    // The same close with a higher high: only the newest bars change (legend and last close
    // stay as they were).
    auto settle = [&] {
        QRegion dirty = gp.TakePendingRegion();
        for (int round = 0; round < 3 && !dirty.isEmpty(); ++round) {
            QPainter painter(&screen);
            painter.setClipRegion(dirty);
            gp.Render(painter, dirty);
            painter.end();
            dirty = gp.TakePendingRegion();
        }
    };
    bar.high += 0.0004;
    gp.UpdateTick(test::Tick("EURUSD", bar.close, bar.time + 2), false, bar);
    settle();
    gp.SetLeftBar(gp.LeftBar());
    EXPECT_TRUE(screen == Render());
    screen = Render();
    // A tick while older bars are shown: the screen again ends up as a full paint shows it.
    gp.SetLeftBar(gp.LeftBar() - 40);
    screen = Render();
    bar.close = 1.1030;
    gp.UpdateTick(test::Tick("EURUSD", bar.close, bar.time + 2), false, bar);
    QRegion dirty = gp.TakePendingRegion();
    for (int round = 0; round < 3 && !dirty.isEmpty(); ++round) {
        QPainter painter(&screen);
        painter.setClipRegion(dirty);  // as a paint event shows only its region
        gp.Render(painter, dirty);
        painter.end();
        dirty = gp.TakePendingRegion();
    }
    const int first = gp.LeftBar();
    gp.SetLeftBar(first);
    EXPECT_TRUE(screen == Render());
}

// With the cross-hair on, a tick's legend line is painted whole, and the region the tick asks
// for covers it: one paint shows the tick, none is left for later.
TEST_F(GPTest, ATickWithTheCrossHairOnIsShownByTheOnePaintItAsksFor) {
    LoadBars(gp, 300);
    gp.SetSymbol(QStringLiteral("Euro"), QStringLiteral("EURUSD"));
    gp.AddIndicator("MA");
    gp.SetShowCursor(true);
    QImage screen = Render();
    TChartData bar;
    bar.time = test::At("2024-03-01 00:00") + 299u * 3600u;
    bar.open = 1.102;
    for (const double close : {1.1035, 1.1010, 1.1025}) {
        bar.close = close;
        bar.high = std::max(bar.open, close) + 0.001;
        bar.low = std::min(bar.open, close) - 0.001;
        gp.UpdateTick(test::Tick("EURUSD", close, bar.time + 1), false, bar);
        const QRegion dirty = gp.TakePendingRegion();
        QPainter painter(&screen);
        painter.setClipRegion(dirty);
        gp.Render(painter, dirty);
        painter.end();
        EXPECT_TRUE(gp.TakePendingRegion().isEmpty()) << close;
        gp.SetLeftBar(gp.LeftBar());
        EXPECT_TRUE(screen == Render()) << close;
        screen = Render();
    }
}

}  // namespace
}  // namespace corvane
