// Drawing tools of the chart control: a mouse gesture in the price pane stores an object in
// bar and price coordinates, the object follows its bars through zoom and scrolling, and
// "删除画线" removes every object.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include "chart/ChartTestSupport.h"
#include "chart/GP.h"
#include "formula/AddStr.h"
#include "formula/GS.h"

namespace corvane {
namespace {

class DrawingTest : public ::testing::Test {
protected:
    DrawingTest() {
        gp.resize(800, 500);
        TChartDataContainer c;
        c.SetPeriod(60);
        std::vector<TChartData> bars;
        for (int i = 0; i < 300; ++i) {
            TChartData b;
            b.time = test::At("2024-03-01 00:00") + std::uint32_t(i) * 3600u;
            b.open = 1.10 + 0.0005 * (i % 40);
            b.close = b.open + (i % 2 ? 0.002 : -0.002);
            b.high = std::max(b.open, b.close) + 0.001;
            b.low = std::min(b.open, b.close) - 0.001;
            bars.push_back(b);
        }
        c.SetBars(bars);
        gp.SetBars(c);
        gp.show();
        QApplication::setActiveWindow(&gp);
        gp.setFocus();
        (void)QTest::qWaitFor([&] { return gp.hasFocus(); }, 5000);
        Render();
    }
    QImage Render() {
        QImage image(gp.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        gp.Render(painter);
        return image;
    }
    void Move(QPoint at, Qt::MouseButtons buttons) {
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), Qt::NoButton, buttons,
                         Qt::NoModifier);
        QApplication::sendEvent(&gp, &move);
    }
    // Press, a few moves with the button held, release.
    void Gesture(QPoint from, QPoint to) {
        QTest::mousePress(&gp, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) Move(from + (to - from) * i / 4, Qt::LeftButton);
        QTest::mouseRelease(&gp, Qt::LeftButton, {}, to);
    }
    const XXLine* Last() {
        auto& list = gp.PriceEngine().Drawings;
        return list.empty() ? nullptr : list.back().get();
    }
    // Column of the centre of a bar and row of a price, as the pane painter draws them.
    int ColumnOf(int bar) {
        const TGS& e = gp.PriceEngine();
        const double bw = e.BarWidthOut;
        const double body = bw > 8 ? bw - 2 : bw > 2 ? bw - 1 : bw;
        return int(std::trunc(bw * (bar - e.FirstBarOut) + body / 2)) + e.PlotRect.left;
    }
    TGP gp;
};

struct KindCase {
    int kind;
    const char* name;
};

class DrawingKindTest : public DrawingTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DrawingKindTest, GestureStoresBarsAndPrices) {
    const int kind = GetParam().kind;
    gp.TextDialogRunner = [](TAddStr& dialog) {
        dialog.SetText(QStringLiteral("note"));
        dialog.SetFontSize(12);
        dialog.SetColour(0x0000FF);
        return true;
    };
    gp.StartDrawing(kind, 0xC0C0C0);
    const QPoint p1(200, 300), p2(500, 120);
    const int bar1 = gp.BarAtX(p1.x()), bar2 = gp.BarAtX(p2.x());
    const double price1 = gp.PriceAtY(p1.y()), price2 = gp.PriceAtY(p2.y());
    const QImage before = Render();
    Gesture(p1, p2);
    EXPECT_EQ(gp.DrawingKind(), 0);  // the gesture ended the tool
    ASSERT_EQ(gp.PriceEngine().Drawings.size(), 1u);
    const XXLine& o = *Last();
    EXPECT_EQ(o.kind, kind);
    EXPECT_EQ(o.bar[0], bar1);
    EXPECT_EQ(o.bar[1], bar2);
    EXPECT_NEAR(o.price[0], price1, 1e-6);
    EXPECT_NEAR(o.price[1], price2, 1e-6);
    EXPECT_EQ(o.penWidth, 1);
    EXPECT_EQ(o.penStyle, 0);
    if (kind == 24) {
        EXPECT_EQ(o.text, QStringLiteral("note"));
        EXPECT_EQ(o.fontSize, 12);
        EXPECT_EQ(o.colour, 0x0000FFu);
    } else {
        EXPECT_EQ(o.colour, 0xC0C0C0u);
    }
    EXPECT_NE(Render(), before);  // the pane painter draws it
}

INSTANTIATE_TEST_SUITE_P(Kinds, DrawingKindTest,
                         ::testing::Values(KindCase{2, "TrendLine"}, KindCase{7, "Arc"},
                                           KindCase{10, "Golden"}, KindCase{11, "Percentages"},
                                           KindCase{17, "FibonacciTime"},
                                           KindCase{19, "SpeedResistance"},
                                           KindCase{20, "GannAngles"}, KindCase{24, "Text"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, PreviewFollowsTheDragWithoutRunningFormulas) {
    gp.StartDrawing(2, 0xC0C0C0);
    QTest::mousePress(&gp, Qt::LeftButton, {}, {200, 300});
    EXPECT_EQ(gp.DrawingPointCount(), 1);
    const QImage start = Render();
    const int runs = gp.RunCount();
    Move({400, 150}, Qt::LeftButton);
    EXPECT_EQ(gp.DrawingPoint(1), QPoint(400, 150));
    EXPECT_NE(Render(), start);  // the preview line
    EXPECT_EQ(gp.RunCount(), runs);
    EXPECT_TRUE(gp.PriceEngine().Drawings.empty());  // stored only on release
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {400, 150});
    EXPECT_EQ(gp.PriceEngine().Drawings.size(), 1u);
}

TEST_F(DrawingTest, PressOutsideThePricePaneLeavesTheToolPending) {
    gp.SetTechWindows(2);
    Render();
    gp.StartDrawing(2, 0xC0C0C0);
    const int lower = gp.PaneTop(1) + 20;
    Gesture({200, lower}, {400, lower + 30});
    EXPECT_EQ(gp.DrawingKind(), 2);
    EXPECT_TRUE(gp.PriceEngine().Drawings.empty());
    Gesture({200, 100}, {400, 50});
    EXPECT_EQ(gp.PriceEngine().Drawings.size(), 1u);
}

TEST_F(DrawingTest, StartingAnotherToolReplacesThePendingOne) {
    gp.StartDrawing(2, 0xC0C0C0);
    gp.StartDrawing(20, 0xC0C0C0);
    Gesture({200, 300}, {400, 200});
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->kind, 20);
    EXPECT_EQ(gp.PriceEngine().Drawings.size(), 1u);
}

TEST_F(DrawingTest, ObjectsStayOnTheirBarsThroughZoomAndScroll) {
    gp.StartDrawing(2, 0xC0C0C0);
    Gesture({600, 300}, {700, 150});  // newest bars: in view after zooming in
    ASSERT_NE(Last(), nullptr);
    const XXLine stored = *Last();
    const int bar = stored.bar[0];
    // The column of the object's first point is the centre of its bar, whatever the view.
    auto check = [&](const char* step) {
        Render();
        const TGS& e = gp.PriceEngine();
        const int x = ColumnOf(bar);
        EXPECT_EQ(gp.BarAtX(x), bar) << step;
        EXPECT_EQ(Last()->bar[0], stored.bar[0]) << step;
        EXPECT_EQ(Last()->price[0], stored.price[0]) << step;
        (void)e;
    };
    check("drawn");
    ASSERT_TRUE(gp.ZoomIn());
    check("zoomed in");
    const int first = gp.LeftBar();
    QTest::mousePress(&gp, Qt::LeftButton, {}, {400, 100});
    Move({410, 100}, Qt::LeftButton);
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {410, 100});
    Render();
    EXPECT_EQ(gp.LeftBar(), first - 10);
    check("scrolled");
    ASSERT_TRUE(gp.ZoomOut());
    check("zoomed out");
}

TEST_F(DrawingTest, ZoomedTrendLineStillCrossesTheSameBarsAndPrices) {
    gp.StartDrawing(2, 0xFFFFFF);
    Gesture({600, 300}, {700, 150});
    const XXLine o = *Last();
    ASSERT_TRUE(gp.ZoomIn());
    QImage image = Render();
    // The line passes through the centre of its first bar at its first price (within a pixel).
    const TGS& e = gp.PriceEngine();
    const int x = ColumnOf(o.bar[0]);
    const double unit =
        (e.VisibleMax - e.VisibleMin) / double(e.PlotRect.bottom - 1 - e.PlotRect.top);
    const int y = e.PlotRect.top + int((e.VisibleMax - o.price[0]) / unit);
    bool found = false;
    for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
            found = image.pixelColor(x + dx, y + dy) == QColor(255, 255, 255);
    EXPECT_TRUE(found) << x << "," << y;
}

TEST_F(DrawingTest, DeleteAllDrawingsRemovesEveryObject) {
    for (int kind : {2, 7, 11}) {
        gp.StartDrawing(kind, 0xC0C0C0);
        Gesture({200, 300}, {400, 200});
    }
    const QImage drawn = Render();
    ASSERT_EQ(gp.PriceEngine().Drawings.size(), 3u);
    gp.TriggerMenu(QStringLiteral("mnuDeleteDrawings"), 0);
    EXPECT_TRUE(gp.PriceEngine().Drawings.empty());
    EXPECT_NE(Render(), drawn);
}

TEST_F(DrawingTest, CancelledTextKeepsTheStartColourAndTheLastText) {
    gp.TextDialogRunner = [](TAddStr&) { return false; };
    gp.StartDrawing(24, 0xC0C0C0);
    Gesture({200, 300}, {200, 300});
    ASSERT_NE(Last(), nullptr);
    EXPECT_TRUE(Last()->text.isEmpty());  // nothing entered yet in this chart
    gp.TextDialogRunner = [](TAddStr& d) {
        EXPECT_EQ(d.FontSize(), 8);  // the window's initial size
        d.SetText(QStringLiteral("first"));
        d.SetFontSize(20);
        d.SetColour(0x00FF00);
        return true;
    };
    gp.StartDrawing(24, 0xC0C0C0);
    Gesture({220, 300}, {220, 300});
    gp.TextDialogRunner = [](TAddStr&) { return false; };
    gp.StartDrawing(24, 0xC0C0C0);
    Gesture({240, 300}, {240, 300});
    EXPECT_EQ(Last()->text, QStringLiteral("first"));
    EXPECT_EQ(Last()->fontSize, 20);
    EXPECT_EQ(Last()->colour, 0xC0C0C0u);
}

TEST_F(DrawingTest, RightToLeftGannLinesShowNothing) {
    const QImage empty = Render();
    gp.StartDrawing(20, 0xC0C0C0);
    Gesture({500, 300}, {300, 200});
    ASSERT_EQ(gp.PriceEngine().Drawings.size(), 1u);
    EXPECT_EQ(Render(), empty);
}

}  // namespace
}  // namespace corvane
