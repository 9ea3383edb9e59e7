// Drawing tools of the chart control: a mouse gesture in the price pane stores an object in
// time and price coordinates with the product's drawings, the object follows its bars through
// zoom, scrolling and other periods, a click selects one object and Delete or the menu removes
// it, and "删除画线" removes every object.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

#include "TestSupport.h"
#include "chart/ChartTestSupport.h"
#include "chart/DrawingStore.h"
#include "chart/GP.h"
#include "formula/AddStr.h"
#include "formula/DrawingGeometry.h"
#include "formula/GS.h"

namespace corvane {
namespace {

// Fixture that loads 300 hourly bars for one product into an 800 by 500 chart, shows it with the
// keyboard focus and paints it once, so each test starts with a laid-out price pane and an empty
// tool. The pixel positions that the tests use are read against this size.
class DrawingTest : public ::testing::Test {
protected:
    DrawingTest() {
        gp.resize(800, 500);
        TChartDataContainer c;
        c.SetPeriod(60);
        std::vector<TChartData> bars;
        for (int i = 0; i < 300; ++i) {
            TChartData b;
            // Each bar starts 3600 seconds after the previous one, so bar i opens i hours after
            // the first moment. This matches the period of 60 set above.
            b.time = test::At("2024-03-01 00:00") + std::uint32_t(i) * 3600u;
            // Open climbs by 0.0005 a bar and wraps every 40 bars, so opens stay between 1.10 and
            // 1.1195. With the close step and the 0.001 wicks, lows reach 1.097 and highs reach
            // 1.1225.
            b.open = 1.10 + 0.0005 * (i % 40);
            // Odd bars close 0.002 above their open and even bars close 0.002 below it, which
            // gives a zigzag of rising and falling bars.
            b.close = b.open + (i % 2 ? 0.002 : -0.002);
            b.high = std::max(b.open, b.close) + 0.001;
            b.low = std::min(b.open, b.close) - 0.001;
            bars.push_back(b);
        }
        c.SetBars(bars);
        gp.SetBars(c);
        // Drawings are kept per product, so a symbol has to be set before any gesture can store an
        // object.
        gp.SetSymbol(QStringLiteral("Euro"), QStringLiteral("EURUSD"));
        gp.show();
        // Key presses such as Delete and Escape need the focus. The wait gives up after 5 s, and
        // its result is ignored.
        QApplication::setActiveWindow(&gp);
        gp.setFocus();
        (void)QTest::qWaitFor([&] { return gp.hasFocus(); }, 5000);
        // One paint lays the panes out, so the view's fields, such as FirstBarOut and PlotRect,
        // hold values before a test reads them.
        Render();
    }
    QImage Render() {
        // Images are compared pixel by pixel, so every render uses the same format and the
        // widget's size.
        QImage image(gp.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        gp.Render(painter);
        return image;
    }
    void Move(QPoint at, Qt::MouseButtons buttons) {
        // Builds the move event by hand so that it carries the held buttons. The button that
        // changed is NoButton, as for any move.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(at), Qt::NoButton, buttons,
                         Qt::NoModifier);
        // sendEvent delivers the event at once, so the chart's state can be checked on the next
        // line.
        QApplication::sendEvent(&gp, &move);
    }
    // Press, a few moves with the button held, release.
    void Gesture(QPoint from, QPoint to) {
        // For example, from (200,300) to (500,120) the moves land on (275,255), (350,210),
        // (425,165) and (500,120). The last move is always the release point.
        QTest::mousePress(&gp, Qt::LeftButton, {}, from);
        for (int i = 1; i <= 4; ++i) Move(from + (to - from) * i / 4, Qt::LeftButton);
        Release(to);
    }
    // Releases the button; a text window that opens is answered by answerText (OK when it
    // returns true), or cancelled without it.
    void Release(QPoint at) {
        // The release runs inside InModal, because for the text kind it opens a window that would
        // otherwise block the test.
        test::InModal([&] { QTest::mouseRelease(&gp, Qt::LeftButton, {}, at); },
                      [this](QDialog* opened) {
                          auto* text = qobject_cast<TAddStr*>(opened);
                          // The window that opens must be the text window. On failure, the message
                          // names the class that actually opened.
                          ASSERT_NE(text, nullptr) << opened->metaObject()->className();
                          // answerText fills in the fields first, so the chart reads the entered
                          // values when the window closes with OK.
                          if (answerText && answerText(*text)) text->accept();
                      });
    }
    // Empty by default. It stays set between gestures in one test, so a test that needs another
    // answer assigns a new one before the next gesture.
    std::function<bool(TAddStr&)> answerText;
    // Returns the newest object in the price view's list, or nullptr when there is none. Tests
    // copy the object when they need it to survive later changes to the list.
    const XXLine* Last() {
        const auto& list = gp.PriceView().Drawings;
        return list.empty() ? nullptr : &list.back();
    }
    // The bar an anchor of an object falls on.
    int BarOf(const XXLine& o, int k) {
        // Maps the anchor's stored time to a bar position with the price engine's bar clock. int()
        // drops any fraction of that position.
        return int(TBarClock::Of(gp.PriceEngine()).Position(o.anchor[std::size_t(k)].time));
    }
    // Column of the centre of a bar and row of a price, as the pane painter draws them.
    int ColumnOf(int bar) {
        const TPaneView& e = gp.PriceView();
        const double bw = e.BarWidthOut;
        // The body is 2 pixels narrower than the pitch when the pitch is above 8, 1 pixel narrower
        // when the pitch is above 2, and otherwise the full pitch.
        const double body = bw > 8 ? bw - 2 : bw > 2 ? bw - 1 : bw;
        // For example, a pitch of 7 gives a body of 6. Bar 10 past the first visible bar then
        // gives trunc(70 + 3) = 73, plus the plot's left edge.
        return int(std::trunc(bw * (bar - e.FirstBarOut) + body / 2)) + e.PlotRect.left;
    }
    TGP gp;
};

// The kind is the number that StartDrawing takes. The name only labels each test instance.
struct KindCase {
    int kind;
    const char* name;
};

class DrawingKindTest : public DrawingTest, public ::testing::WithParamInterface<KindCase> {};

TEST_P(DrawingKindTest, GestureStoresBarsAndPrices) {
    const int kind = GetParam().kind;
    answerText = [](TAddStr& dialog) {
        dialog.SetText(QStringLiteral("note"));
        dialog.SetFontSize(12);
        dialog.SetColour(0x0000FF);
        return true;
    };
    // The second argument is the colour that objects other than text keep.
    gp.StartDrawing(kind, 0xC0C0C0);
    const QPoint p1(200, 300), p2(500, 120);
    // The expected bars and prices come from the chart's own mapping of the press and release
    // pixels, taken before the gesture changes anything.
    const int bar1 = gp.BarAtX(p1.x()), bar2 = gp.BarAtX(p2.x());
    const double price1 = gp.PriceAtY(p1.y()), price2 = gp.PriceAtY(p2.y());
    const QImage before = Render();
    Gesture(p1, p2);
    // A kind of 0 means that no tool is armed.
    EXPECT_EQ(gp.DrawingKind(), 0);  // the gesture ended the tool
    ASSERT_EQ(gp.PriceView().Drawings.size(), 1u);
    const XXLine& o = *Last();
    EXPECT_EQ(static_cast<int>(o.kind), kind);
    EXPECT_EQ(BarOf(o, 0), bar1);
    EXPECT_EQ(BarOf(o, 1), bar2);
    EXPECT_NEAR(o.anchor[0].price, price1, 1e-9);
    EXPECT_NEAR(o.anchor[1].price, price2, 1e-9);
    // The lookup uses a lower-case name while the symbol was set as "EURUSD". One hit means the
    // store finds the product whatever its letter case.
    EXPECT_EQ(gp.DrawingStore().Drawings(QStringLiteral("eurusd")).size(), 1u);
    EXPECT_EQ(o.penWidth, 1);
    EXPECT_EQ(o.penStyle, 0);
    // Only the text kind opens the window. Its text, font size and colour replace the colour given
    // to StartDrawing.
    if (kind == 24) {
        EXPECT_EQ(o.text, QStringLiteral("note"));
        EXPECT_EQ(o.fontSize, 12);
        EXPECT_EQ(o.colour, 0x0000FFu);
    } else {
        EXPECT_EQ(o.colour, 0xC0C0C0u);
    }
    // The picture must differ from the one before the gesture.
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
    // The press alone records the first point.
    EXPECT_EQ(gp.DrawingPointCount(), 1);
    const QImage start = Render();
    const int runs = gp.RunCount();
    Move({400, 150}, Qt::LeftButton);
    // The second point holds the raw pixel of the latest move while the button is down.
    EXPECT_EQ(gp.DrawingPoint(1), QPoint(400, 150));
    EXPECT_NE(Render(), start);  // the preview line
    // The run count equals its value before the move, so drawing the preview ran no formulas
    // again.
    EXPECT_EQ(gp.RunCount(), runs);
    EXPECT_TRUE(gp.PriceView().Drawings.empty());  // stored only on release
    // The trend line kind opens no window, so a plain release is enough here.
    QTest::mouseRelease(&gp, Qt::LeftButton, {}, {400, 150});
    EXPECT_EQ(gp.PriceView().Drawings.size(), 1u);
}

TEST_F(DrawingTest, PressOutsideThePricePaneLeavesTheToolPending) {
    gp.SetTechWindows(2);
    Render();
    gp.StartDrawing(2, 0xC0C0C0);
    // A press 20 pixels into the second pane lands outside the price pane. PaneTop is valid only
    // after the paint above.
    const int lower = gp.PaneTop(1) + 20;
    Gesture({200, lower}, {400, lower + 30});
    // The tool stays armed and nothing is stored, so the next gesture in the price pane still
    // draws.
    EXPECT_EQ(gp.DrawingKind(), 2);
    EXPECT_TRUE(gp.PriceView().Drawings.empty());
    Gesture({200, 100}, {400, 50});
    EXPECT_EQ(gp.PriceView().Drawings.size(), 1u);
}

TEST_F(DrawingTest, StartingAnotherToolReplacesThePendingOne) {
    gp.StartDrawing(2, 0xC0C0C0);
    // The second call replaces the armed kind 2 with kind 20.
    gp.StartDrawing(20, 0xC0C0C0);
    Gesture({200, 300}, {400, 200});
    ASSERT_NE(Last(), nullptr);
    // The stored object has the kind of the second call, and the count below shows that no trend
    // line was stored as well.
    EXPECT_EQ(Last()->kind, TDrawingKind::GannAngles);
    EXPECT_EQ(gp.PriceView().Drawings.size(), 1u);
}

// A retracement's first level is labelled in the screen's language, as the menu is.
TEST_F(DrawingTest, RetracementBaseLabelInTheScreensLanguage) {
    gp.StartDrawing(10, 0xC0C0C0);
    Gesture({300, 350}, {500, 150});
    ASSERT_NE(Last(), nullptr);
    const QImage builtIn = Render();
    EXPECT_EQ(gp.PriceView().LevelBaseText, QStringLiteral("Base"));
    // The lookup changes only the LevelBase text in the TGP section. Every other key gets its
    // default.
    gp.TextLookup = [](const QString& section, const QString& key, const QString& def) {
        return section == u"TGP" && key == u"LevelBase" ? QStringLiteral("\u57fa\u51c6") : def;
    };
    // The label follows the new text only after the menu texts are read again.
    gp.RetranslateMenu();
    EXPECT_EQ(gp.PriceView().LevelBaseText, QStringLiteral("\u57fa\u51c6"));
    EXPECT_NE(Render(), builtIn);
    gp.TextLookup = nullptr;
    // Without a lookup, retranslating restores the built-in label. The identical picture shows
    // that the replacement text left nothing behind.
    gp.RetranslateMenu();
    EXPECT_EQ(Render(), builtIn);
}

TEST_F(DrawingTest, ObjectsStayOnTheirBarsThroughZoomAndScroll) {
    gp.StartDrawing(2, 0xC0C0C0);
    Gesture({600, 300}, {700, 150});  // newest bars: in view after zooming in
    ASSERT_NE(Last(), nullptr);
    // A copy, so the anchors can be compared after zooming and scrolling.
    const XXLine stored = *Last();
    const int bar = BarOf(stored, 0);
    // The column of the object's first point is the centre of its bar, whatever the view.
    auto check = [&](const char* step) {
        // ColumnOf reads the view's fields as of the last paint, so each check paints first.
        Render();
        const int x = ColumnOf(bar);
        EXPECT_EQ(gp.BarAtX(x), bar) << step;
        // A change of view never rewrites the stored times and prices.
        EXPECT_EQ(Last()->anchor, stored.anchor) << step;
    };
    check("drawn");
    ASSERT_TRUE(gp.ZoomIn());
    check("zoomed in");
    const int first = gp.LeftBar();
    // With no tool armed, a 10-pixel drag to the right scrolls 10 bars back in time.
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
    const TPaneView& e = gp.PriceView();
    const int x = ColumnOf(BarOf(o, 0));
    // Price per pixel row. For example, a range of 0.03 over 300 rows gives 0.0001 a row.
    const double unit =
        (e.VisibleMax - e.VisibleMin) / double(e.PlotRect.bottom - 1 - e.PlotRect.top);
    // Rows grow downward, so the distance below the visible maximum decides the row.
    const int y = e.PlotRect.top + int((e.VisibleMax - o.anchor[0].price) / unit);
    bool found = false;
    // Searches 5 rows by 3 columns around the point for a white pixel, which allows for rounding
    // in the painter. The search stops at the first hit.
    for (int dy = -2; dy <= 2 && !found; ++dy)
        for (int dx = -1; dx <= 1 && !found; ++dx)
            found = image.pixelColor(x + dx, y + dy) == QColor(255, 255, 255);
    EXPECT_TRUE(found) << x << "," << y;
}

TEST_F(DrawingTest, DeleteAllDrawingsRemovesEveryObject) {
    // Three objects of different kinds, all placed with the same gesture.
    for (int kind : {2, 7, 11}) {
        gp.StartDrawing(kind, 0xC0C0C0);
        Gesture({200, 300}, {400, 200});
    }
    const QImage drawn = Render();
    ASSERT_EQ(gp.PriceView().Drawings.size(), 3u);
    // The "delete all" command, triggered over the price pane.
    gp.TriggerMenu(QStringLiteral("mnuDeleteDrawings"), 0);
    EXPECT_TRUE(gp.PriceView().Drawings.empty());
    EXPECT_NE(Render(), drawn);
}

TEST_F(DrawingTest, CancelledTextKeepsTheStartColourAndTheLastText) {
    // A false answer closes the window without OK.
    answerText = [](TAddStr&) { return false; };
    gp.StartDrawing(24, 0xC0C0C0);
    // A press and release at one point are enough to place a text object.
    Gesture({200, 300}, {200, 300});
    ASSERT_NE(Last(), nullptr);
    EXPECT_TRUE(Last()->text.isEmpty());  // nothing entered yet in this chart
    answerText = [](TAddStr& d) {
        // The window starts at font size 8, because the cancelled window before it left nothing to
        // remember.
        EXPECT_EQ(d.FontSize(), 8);  // the window's initial size
        d.SetText(QStringLiteral("first"));
        d.SetFontSize(20);
        d.SetColour(0x00FF00);
        return true;
    };
    gp.StartDrawing(24, 0xC0C0C0);
    Gesture({220, 300}, {220, 300});
    // After a cancel, the object takes the text and font size of the last window closed with OK,
    // but the colour given to StartDrawing rather than that window's colour.
    answerText = [](TAddStr&) { return false; };
    gp.StartDrawing(24, 0xC0C0C0);
    Gesture({240, 300}, {240, 300});
    EXPECT_EQ(Last()->text, QStringLiteral("first"));
    EXPECT_EQ(Last()->fontSize, 20);
    EXPECT_EQ(Last()->colour, 0xC0C0C0u);
}

TEST_F(DrawingTest, RightToLeftGannLinesShowNothing) {
    const QImage empty = Render();
    gp.StartDrawing(20, 0xC0C0C0);
    // The release point lies left of the press point.
    Gesture({500, 300}, {300, 200});
    ASSERT_EQ(gp.PriceView().Drawings.size(), 1u);
    // The object is stored, yet the picture equals the empty chart.
    EXPECT_EQ(Render(), empty);
}

// Every kind placed at chosen points: pixels that must and must not be lit (differ from the
// chart without the object), in the live preview while the mouse is still held and in the
// stored object that the pane painter draws. Points are bar centres, so the stored object
// lies where the preview was.
enum Phase { kBoth, kPreview, kFinal };
// phase chooses which picture a probe checks. lit says whether a pixel near the point must differ
// from the background. at derives the point from the two placed points, and what names the probe
// in failure messages.
struct Probe {
    Phase phase;
    bool lit;
    std::function<QPoint(QPoint p1, QPoint p2)> at;
    const char* what;
};
struct ShapeCase {
    int kind;
    const char* name;
    // Bars are offsets from the first visible bar, and rows are pixel rows.
    int bar1, y1, bar2, y2;
    std::vector<Probe> probes;
};

QPoint Mid(QPoint a, QPoint b) {
    // Qt rounds the halves. For example, (201,300) and (410,150) give (306,225).
    return (a + b) / 2;
}

class DrawingShapeTest : public DrawingTest, public ::testing::WithParamInterface<ShapeCase> {
protected:
    // True when a pixel within radius of the point differs from the background.
    static bool LitNear(const QImage& image, const QImage& background, QPoint at, int radius) {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx) {
                const QPoint p = at + QPoint(dx, dy);
                if (image.rect().contains(p) && image.pixel(p) != background.pixel(p)) return true;
            }
        return false;
    }
    void Check(const QImage& image, const QImage& background, Phase phase, QPoint p1, QPoint p2) {
        for (const Probe& probe : GetParam().probes) {
            // A probe checks its own phase or, with kBoth, both phases.
            if (probe.phase != kBoth && probe.phase != phase) continue;
            const QPoint at = probe.at(p1, p2);
            const bool lit = LitNear(image, background, at, probe.lit ? 2 : 1);
            EXPECT_EQ(lit, probe.lit) << (phase == kPreview ? "preview: " : "final: ") << probe.what
                                      << " at " << at.x() << "," << at.y();
        }
    }
};

TEST_P(DrawingShapeTest, PreviewAndStoredObjectLightTheSamePixels) {
    const ShapeCase& c = GetParam();
    answerText = [](TAddStr& dialog) {
        dialog.SetText(QStringLiteral("Wide text"));
        dialog.SetFontSize(14);
        dialog.SetColour(0xFFFFFF);
        return true;
    };
    const QImage background = Render();
    const int first = gp.PriceView().FirstBarOut;
    // Both points sit on bar centres, so the stored bar and price map back to the same pixels the
    // preview used.
    const QPoint p1(ColumnOf(first + c.bar1), c.y1), p2(ColumnOf(first + c.bar2), c.y2);
    gp.StartDrawing(c.kind, 0xFFFFFF);
    QTest::mousePress(&gp, Qt::LeftButton, {}, p1);
    // A single move to the second point, then a paint while the button is still held, gives the
    // preview picture.
    Move(p2, Qt::LeftButton);
    const QImage preview = Render();
    Check(preview, background, kPreview, p1, p2);
    // Release goes through the window handler, because the text kind opens its window here.
    Release(p2);
    ASSERT_NE(Last(), nullptr);
    gp.SelectDrawingAt({-100, -100});  // no selection marks in the picture
    const QImage stored = Render();
    Check(stored, background, kFinal, p1, p2);
}

// Returns the point at a ratio of the way from the first row to the second, at column 500. For
// example, rows 300 and 200 with ratio 1.618 give 300 + lround(-161.8) = 138.
const auto kLevelRow = [](double ratio) {
    return [ratio](QPoint p1, QPoint p2) {
        return QPoint(500, p1.y() + int(std::lround(ratio * (p2.y() - p1.y()))));
    };
};

// One case per kind. The Arc's chord is lit only in the preview. FibonacciTime lines fall four
// bars of the 7-pixel pitch after the second point, with none three bars on. The Golden label
// shows only once the object is stored, and the Text kind paints its text only then.
INSTANTIATE_TEST_SUITE_P(
    Kinds, DrawingShapeTest,
    ::testing::Values(
        ShapeCase{2,
                  "TrendLine",
                  20,
                  300,
                  50,
                  150,
                  {{kBoth, true, Mid, "between the points"},
                   {kBoth, true, [](QPoint a, QPoint b) { return b + (b - a) / 2; },
                    "beyond the second point"},
                   {kBoth, true, [](QPoint a, QPoint b) { return a - (b - a) / 2; },
                    "before the first point"},
                   {kBoth, false, [](QPoint a, QPoint b) { return Mid(a, b) + QPoint(0, 30); },
                    "below the line"}}},
        ShapeCase{7,
                  "Arc",
                  20,
                  150,
                  50,
                  300,
                  {{kBoth, true, [](QPoint, QPoint b) { return b; }, "the apex"},
                   {kBoth, true,
                    [](QPoint a, QPoint b) { return QPoint(a.x() + 2 * (b.x() - a.x()), a.y()); },
                    "the mirror of the first point"},
                   {kPreview, true, Mid, "the chord"},
                   {kFinal, false, Mid, "the chord"},
                   {kBoth, false, [](QPoint a, QPoint) { return a + QPoint(0, 60); },
                    "inside the half ellipse"}}},
        ShapeCase{10,
                  "GoldenSection",
                  20,
                  300,
                  50,
                  200,
                  {{kBoth, true, kLevelRow(0), "the base"},
                   {kBoth, true, kLevelRow(1), "the top"},
                   {kBoth, true, kLevelRow(0.5), "the 50 % level"},
                   {kBoth, true, kLevelRow(1.618), "the 161.8 % level"},
                   {kBoth, false, kLevelRow(0.72), "between 61.8 % and 80.9 %"},
                   {kFinal, true, [](QPoint a, QPoint) { return QPoint(12, a.y() - 8); },
                    "the base label"},
                   {kPreview, false, [](QPoint a, QPoint) { return QPoint(30, a.y() - 8); },
                    "the base label"}}},
        ShapeCase{11,
                  "Percentage",
                  20,
                  300,
                  50,
                  200,
                  {{kBoth, true, kLevelRow(0.25), "the 25 % level"},
                   {kBoth, true, kLevelRow(0.5), "the 50 % level"},
                   {kBoth, false, kLevelRow(0.72), "above the 50 % level"},
                   {kBoth, false, kLevelRow(1.4), "above the top"}}},
        ShapeCase{
            17,
            "FibonacciTime",
            20,
            300,
            40,
            200,
            {{kBoth, true, [](QPoint, QPoint b) { return QPoint(b.x(), 250); }, "the first line"},
             {kBoth, true, [](QPoint, QPoint b) { return QPoint(b.x() + 7 * 4, 250); },
              "the fifth line"},
             {kBoth, false, [](QPoint, QPoint b) { return QPoint(b.x() + 7 * 3, 250); },
              "no line four bars on"},
             {kBoth, false, [](QPoint a, QPoint) { return QPoint(a.x(), 250); },
              "nothing at the first point"}}},
        ShapeCase{
            19,
            "SpeedResistance",
            20,
            300,
            50,
            150,
            {{kBoth, true, Mid, "the solid ray"},
             {kBoth, true,
              [](QPoint a, QPoint b) { return Mid(a, QPoint(b.x(), a.y() + (b.y() - a.y()) / 3)); },
              "the one-third ray"},
             {kBoth, false, [](QPoint a, QPoint b) { return Mid(a, b) + QPoint(0, 60); },
              "below the rays"},
             {kBoth, false, [](QPoint a, QPoint) { return a - QPoint(30, 0); },
              "left of the first point"}}},
        ShapeCase{20,
                  "GannAngles",
                  20,
                  250,
                  50,
                  150,
                  {{kBoth, true, [](QPoint a, QPoint) { return QPoint(a.x(), 100); },
                    "the vertical line up"},
                   {kBoth, false, [](QPoint a, QPoint) { return QPoint(a.x(), 350); },
                    "no vertical line down"},
                   {kBoth, true, [](QPoint a, QPoint b) { return QPoint(b.x() + 50, a.y()); },
                    "the level line"},
                   {kBoth, false, [](QPoint a, QPoint) { return a - QPoint(30, 0); },
                    "left of the first point"},
                   {kBoth, true, Mid, "the 1:1 ray"}}},
        ShapeCase{
            24,
            "Text",
            20,
            250,
            20,
            250,
            {{kFinal, true, [](QPoint a, QPoint) { return a + QPoint(20, 8); }, "the text"},
             {kPreview, false, [](QPoint a, QPoint) { return a + QPoint(20, 8); }, "the text"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DrawingTest, ClickSelectsAnObjectAndDeleteRemovesOnlyIt) {
    gp.StartDrawing(2, 0xFFFFFF);
    Gesture({300, 300}, {400, 150});
    gp.StartDrawing(11, 0xFFFFFF);
    Gesture({300, 350}, {400, 330});
    ASSERT_EQ(gp.PriceView().Drawings.size(), 2u);
    // A copy of the percentage object, compared after the trend line is removed.
    const XXLine level = gp.PriceView().Drawings[1];
    // A click beside everything selects nothing; a click on the trend line selects it.
    QTest::mouseClick(&gp, Qt::LeftButton, {}, {150, 60});
    EXPECT_EQ(gp.SelectedDrawing(), -1);
    // (350,225) is the midpoint of the trend line, which is the first stored object.
    QTest::mouseClick(&gp, Qt::LeftButton, {}, {350, 225});
    EXPECT_EQ(gp.SelectedDrawing(), 0);
    const QImage selected = Render();
    // Delete removes only the selected object and clears the selection. The store drops that
    // object as well.
    QTest::keyClick(&gp, Qt::Key_Delete);
    EXPECT_EQ(gp.SelectedDrawing(), -1);
    ASSERT_EQ(gp.PriceView().Drawings.size(), 1u);
    EXPECT_EQ(gp.PriceView().Drawings[0], level);
    EXPECT_EQ(gp.DrawingStore().Drawings(QStringLiteral("EURUSD")).size(), 1u);
    EXPECT_NE(Render(), selected);
    // Delete without a selection leaves the rest.
    QTest::keyClick(&gp, Qt::Key_Delete);
    EXPECT_EQ(gp.PriceView().Drawings.size(), 1u);
}

TEST_F(DrawingTest, MenuRemovesTheSelectedObject) {
    gp.StartDrawing(2, 0xFFFFFF);
    Gesture({300, 300}, {400, 150});
    gp.StartDrawing(2, 0xFFFFFF);
    Gesture({300, 100}, {400, 200});
    // With nothing selected, the menu command removes nothing.
    gp.TriggerMenu(QStringLiteral("mnuDeleteDrawing"), 0);  // nothing selected
    EXPECT_EQ(gp.PriceView().Drawings.size(), 2u);
    // (350,150) is the midpoint of the second line, which sits at index 1.
    ASSERT_TRUE(gp.SelectDrawingAt({350, 150}));
    EXPECT_EQ(gp.SelectedDrawing(), 1);
    gp.TriggerMenu(QStringLiteral("mnuDeleteDrawing"), 0);
    ASSERT_EQ(gp.PriceView().Drawings.size(), 1u);
    EXPECT_EQ(gp.SelectedDrawing(), -1);
    // The menu offers the item only over an object.
    QContextMenuEvent over(QContextMenuEvent::Mouse, {350, 225}, gp.mapToGlobal(QPoint(350, 225)));
    QApplication::sendEvent(&gp, &over);
    QAction* item = gp.PopupMenu()->findChild<QAction*>(QStringLiteral("mnuDeleteDrawing"));
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isEnabled());
    gp.PopupMenu()->hide();
    // Away from every object, the same item is disabled.
    QContextMenuEvent beside(QContextMenuEvent::Mouse, {150, 60}, gp.mapToGlobal(QPoint(150, 60)));
    QApplication::sendEvent(&gp, &beside);
    EXPECT_FALSE(item->isEnabled());
    gp.PopupMenu()->hide();
}

// The same product loaded at another period: the objects stay on the same moments and
// prices, and a reload does not drop them.
TEST_F(DrawingTest, ObjectsKeepTheirTimesAcrossPeriods) {
    gp.StartDrawing(2, 0xFFFFFF);
    const int first = gp.PriceView().FirstBarOut;
    // The anchors are placed on the centres of bars 40 and 60 past the first visible bar.
    Gesture({ColumnOf(first + 40), 300}, {ColumnOf(first + 60), 150});
    ASSERT_NE(Last(), nullptr);
    const XXLine stored = *Last();
    const std::int64_t t1 = stored.anchor[0].time;
    // The same hours as 15-minute bars.
    TChartDataContainer c;
    // 1200 bars of 900 seconds cover the same 300 hours, four to an hour.
    c.SetPeriod(15);
    std::vector<TChartData> bars;
    for (int i = 0; i < 1200; ++i) {
        TChartData b;
        b.time = test::At("2024-03-01 00:00") + std::uint32_t(i) * 900u;
        b.open = b.close = 1.10 + 0.0001 * (i % 97);
        b.high = b.open + 0.001;
        b.low = b.open - 0.001;
        bars.push_back(b);
    }
    c.SetBars(bars);
    // Clearing and reloading the same product keeps its objects.
    gp.ClearChart();
    gp.SetBars(c);
    gp.SetSymbol(QStringLiteral("Euro"), QStringLiteral("EURUSD"));
    Render();
    ASSERT_NE(Last(), nullptr);
    EXPECT_EQ(Last()->anchor, stored.anchor);
    // The anchor falls on the quarter-hour bar that starts at its hour.
    const TBarClock clock = TBarClock::Of(gp.PriceEngine());
    const double position = clock.Position(t1);
    // The anchor's hour starts a quarter-hour bar, so its position is whole. For example, hour bar
    // 100 maps to quarter bar 400.
    EXPECT_EQ(position, std::trunc(position));
    EXPECT_EQ(clock.TimeOf(int(position)), t1);
    // Another product has none.
    gp.SetSymbol(QStringLiteral("Gold"), QStringLiteral("XAUUSD"));
    EXPECT_TRUE(gp.PriceView().Drawings.empty());
    gp.SetSymbol(QStringLiteral("Euro"), QStringLiteral("EURUSD"));
    EXPECT_EQ(gp.PriceView().Drawings.size(), 1u);
}

TEST_F(DrawingTest, ChartsOfOneProductShareTheirObjects) {
    // A store local to the body, shared by three charts.
    TDrawingStore store;
    gp.SetDrawingStore(&store);
    TGP other;
    other.resize(800, 500);
    other.SetDrawingStore(&store);
    // The lower-case name still reaches the "EURUSD" objects.
    other.SetSymbol(QStringLiteral("Euro"), QStringLiteral("eurusd"));
    TGP gold;
    gold.SetDrawingStore(&store);
    gold.SetSymbol(QStringLiteral("Gold"), QStringLiteral("XAUUSD"));
    gp.StartDrawing(2, 0xFFFFFF);
    Gesture({300, 300}, {400, 150});
    // The other chart sees the new object with no call of its own. The gold chart, another
    // product, stays empty.
    EXPECT_EQ(other.PriceView().Drawings.size(), 1u);
    EXPECT_TRUE(gold.PriceView().Drawings.empty());
    gp.TriggerMenu(QStringLiteral("mnuDeleteDrawings"), 0);
    EXPECT_TRUE(other.PriceView().Drawings.empty());
    // gp is a fixture member and outlives this local store, so each chart's pointer to the store
    // is cleared before the body ends.
    gp.SetDrawingStore(nullptr);
    other.SetDrawingStore(nullptr);
    gold.SetDrawingStore(nullptr);
}

}  // namespace
}  // namespace corvane
