// The market views: the column grid base, the quote list and its highlight, the tiles, the
// positions, pending, history and account grids, and the trading screen that feeds them.

#include <QComboBox>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QPaintEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>

#include "TestSupport.h"
#include "UiTestSupport.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"

namespace corvane {
namespace {

// Appends a product to the list and fills the fields the grids read. DAmount is fixed at 100000,
// which the lot columns below divide by. A state of 1 makes the product tradable; the USDX
// products are given 0 and are treated as untradable throughout. The item is returned so a test
// can change it further.
TProductItem* AddProduct(TProducts& products, const char* symbol, const char* name, int digits,
                         int state = 1, double bid = 0, double ask = 0) {
    TProductItem* p = products.AddItem();
    p->Symbol = QLatin1String(symbol);
    p->sName = QString::fromUtf8(name);
    p->Digit = digits;
    p->State = state;
    p->DAmount = 100000;
    p->Bid = bid;
    p->Ask = ask;
    return p;
}

// Builds a tick whose high and low both equal the bid. The direction is narrowed to int8; the
// tests use 1 for rising, -1 for falling and 0 for no change.
TTickRecord Tick(const char* symbol, double bid, double ask, int direction) {
    TTickRecord tick{};
    tick.SetSymbol(QLatin1String(symbol));
    tick.bid = bid;
    tick.ask = ask;
    tick.high = bid;
    tick.low = bid;
    // Seconds since midnight: 32400 + 1800 + 15 = 34215.
    tick.time = 3600 * 9 + 60 * 30 + 15;  // 09:30:15
    tick.direction = static_cast<std::int8_t>(direction);
    return tick;
}

// CellLook takes the row first and then the column, while GetDataCell and SetDataCell take the
// column first; these helpers keep the row-first order.
QColor Background(const TKvColGrid& grid, int row, int col) {
    QColor background, foreground;
    QFont font;
    grid.CellLook(row, col, background, foreground, font);
    return background;
}

QColor Foreground(const TKvColGrid& grid, int row, int col) {
    QColor background, foreground;
    QFont font;
    grid.CellLook(row, col, background, foreground, font);
    return foreground;
}

// ---- Grid base ----

TEST(ColGrid, DataCoordinatesKeepOneEmptyRowAndPassOnlyDataCellsOnDoubleClick) {
    // Records the data coordinates the base class hands on, so the test can see which
    // double-clicks get through.
    struct Recorder : TKvColGrid {
        std::vector<std::pair<int, int>> clicks;
        void DoDataCellDblClick(int row, int col) override { clicks.emplace_back(row, col); }
    } grid;
    grid.SetDataColCount(3);
    // Even with no data rows the model keeps one row, so the view never shows an empty body.
    EXPECT_EQ(grid.model()->rowCount(), 1);
    grid.SetDataRowCount(4);
    EXPECT_EQ(grid.model()->rowCount(), 4);
    // SetDataCell writes column 2 of data row 3. The model index (3, 2) then holds the same text,
    // which shows that model rows are data rows with no title row in between.
    grid.SetDataCell(2, 3, QStringLiteral("x"));
    EXPECT_EQ(grid.GetDataCell(2, 3), QStringLiteral("x"));
    EXPECT_EQ(grid.model()->index(3, 2).data().toString(), QStringLiteral("x"));
    // Out of range writes are ignored.
    grid.SetDataCell(3, 0, QStringLiteral("y"));
    // With 3 columns and 4 rows, column 3 and row 4 are both one past the end, so neither write
    // lands anywhere.
    grid.SetDataCell(0, 4, QStringLiteral("y"));
    EXPECT_EQ(grid.GetDataCell(3, 0), QString());

    // Grid row 0 is the title row; grid column 0 (data column 0) is not passed on.
    grid.HandleCellDblClick(1, 0);
    grid.HandleCellDblClick(0, 1);
    grid.HandleCellDblClick(2, 1);
    grid.HandleCellDblClick(4, 2);
    EXPECT_EQ(grid.clicks, (std::vector<std::pair<int, int>>{{1, 1}, {3, 2}}));

    // ClearData sets the data row count to zero. The model falls back to its single empty row, and
    // reads from the removed rows return empty text.
    grid.ClearData();
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(grid.GetDataCell(2, 0), QString());
}

TEST(ColGrid, StandardStyleBandsRowsAndColoursFlickerColumnsByDirection) {
    struct Directions : TKvColGrid {
        // Gives each row a fixed flicker value: -1 for row 0, 1 for row 1, 100 for row 2 and 0 for
        // row 3. This feeds one of each case to the colour rules checked below.
        int GetRowFlicker(int row) const override {
            return row == 0 ? -1 : row == 1 ? 1 : row == 2 ? 100 : 0;
        }
    } grid;
    grid.ApplyStyleStandard();
    grid.SetDataColCount(2);
    grid.SetDataRowCount(4);
    grid.SetColumnFlicker(1, true);
    // Rows are banded: even data rows use BandPrimary and odd rows use the fixed tint.
    EXPECT_EQ(Background(grid, 0, 0), grid.BandPrimary());
    EXPECT_EQ(Background(grid, 1, 0), QColor(0xEE, 0xF2, 0xF5));
    EXPECT_EQ(Background(grid, 2, 0), grid.BandPrimary());
    // The text colour of a non-flicker column serves as the plain colour that the other cells are
    // compared with.
    const QColor plain = Foreground(grid, 0, 0);
    // Flicker colours only when active and only in flicker columns.
    EXPECT_EQ(Foreground(grid, 0, 1), plain);
    // FlickerActive is a public switch. Until it is set, even a flicker column keeps the plain
    // text colour.
    grid.FlickerActive = true;
    EXPECT_EQ(Foreground(grid, 0, 1), QColor(0x00, 0x70, 0x00));  // falling
    EXPECT_EQ(Foreground(grid, 1, 1), QColor(0xC0, 0x00, 0x00));  // rising
    EXPECT_EQ(Foreground(grid, 2, 1), grid.GreyText());           // greyed out
    // A flicker value of 0 leaves the plain colour. Column 0 keeps it whatever its row's value,
    // because only column 1 was marked as a flicker column.
    EXPECT_EQ(Foreground(grid, 3, 1), plain);
    EXPECT_EQ(Foreground(grid, 0, 0), plain);
    // These heights are the ones that ApplyStyleStandard leaves.
    EXPECT_EQ(grid.DefaultRowHeight(), 21);
    EXPECT_EQ(grid.TitleRowHeight(), 18);
}

// A changed cell in sight is painted again at once; one out of sight is not announced, and
// shows its new value when it is scrolled into sight.
TEST(ColGrid, AChangedCellIsPaintedInSightAndShownWhenScrolledIntoSight) {
    // Collects the region of every paint event that reaches the viewport. It returns false so the
    // paint still goes ahead.
    struct Painted : QObject {
        QRegion region;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint) region += static_cast<QPaintEvent*>(e)->region();
            return false;
        }
    } painted;
    TKvColGrid grid;
    // A height of 120 pixels with 60 rows keeps row 50 well below the viewport; the assertions
    // below confirm this before any value changes.
    grid.resize(300, 120);
    grid.SetDataColCount(2);
    grid.SetDataRowCount(60);
    // The arguments are column 1, row `row`, the row number as value, price format and 2 digits.
    // The 1.25 written later reads back as "1.25".
    for (int row = 0; row < 60; ++row) grid.SetDataNumber(1, row, row, TKvColGrid::nkPrice, 2);
    grid.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&grid));
    QCoreApplication::processEvents();
    // The filter is installed only after the window is exposed and pending events have run, so the
    // first full paint does not count as a repaint.
    grid.viewport()->installEventFilter(&painted);

    const QRect inSight = grid.visualRect(grid.model()->index(1, 1));
    ASSERT_TRUE(grid.viewport()->rect().contains(inSight));
    const QRect below = grid.visualRect(grid.model()->index(50, 1));
    ASSERT_FALSE(grid.viewport()->rect().intersects(below));
    grid.SetDataNumber(1, 1, 1.25, TKvColGrid::nkPrice, 2);
    grid.SetDataNumber(1, 50, 9.75, TKvColGrid::nkPrice, 2);
    // qWaitFor polls for up to 5000 ms until the collected region covers the changed cell.
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.region.contains(inSight); }, 5000));
    EXPECT_EQ(grid.model()->index(1, 1).data().toString(), QStringLiteral("1.25"));

    // Scrolling brings row 50 into sight. The region is then reset, so only paints after the
    // scroll can satisfy the wait.
    grid.scrollTo(grid.model()->index(50, 1));
    const QRect scrolledIn = grid.visualRect(grid.model()->index(50, 1));
    ASSERT_TRUE(grid.viewport()->rect().contains(scrolledIn));
    painted.region = QRegion();
    EXPECT_TRUE(QTest::qWaitFor([&] { return painted.region.contains(scrolledIn); }, 5000));
    EXPECT_EQ(grid.model()->index(50, 1).data().toString(), QStringLiteral("9.75"));
    grid.viewport()->removeEventFilter(&painted);
}

// ---- Quote list ----

class RateGridTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The products are added in this order: EURUSD, XAUUSD, USDX. Grid rows follow it, and
        // USDX, with state 0, is the untradable row 2.
        AddProduct(products, "EURUSD", "欧元/美元", 4);
        AddProduct(products, "XAUUSD", "现货黄金", 2);
        AddProduct(products, "USDX", "美元指数", 3, 0);
        grid.ApplyStyleStandard();
    }
    // The fixture owns both the products and the grid; the grid reads the products through the
    // pointer given to SetProducts.
    TProducts products;
    TKvRateGrid grid;
};

TEST_F(RateGridTest, FillsOneRowPerProductAndSelectsTheFirst) {
    // The spy is created before SetProducts so that it catches the selection made while the list
    // is filled.
    QSignalSpy selected(&grid, &TKvRateGrid::OnSymbolSelected);
    grid.SetProducts(&products);
    grid.LoadTitles();
    ASSERT_EQ(grid.DataRowCount(), 3);
    // Column 1 holds the product name. GetDataCell(1, 2) is therefore the name on USDX's row.
    EXPECT_EQ(grid.GetDataCell(1, 0), QStringLiteral("欧元/美元"));
    EXPECT_EQ(grid.GetDataCell(1, 2), QStringLiteral("美元指数"));
    // Column 4 holds a picture rather than text. Only the untradable row goes without one.
    EXPECT_FALSE(grid.GetDataPicture(4, 0).isNull());
    EXPECT_TRUE(grid.GetDataPicture(4, 2).isNull());  // no chart for the dollar index
    EXPECT_EQ(grid.ColumnTitle(2), QStringLiteral("卖价"));
    // Loading products switches flicker on and starts the timer that drives DecayFlicker.
    EXPECT_TRUE(grid.FlickerActive);
    EXPECT_TRUE(grid.FlickerTimer()->isActive());
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("EURUSD"));
    EXPECT_EQ(grid.SelectedSymbol(), QStringLiteral("EURUSD"));

    // An empty product list leaves one empty row and selects nothing.
    TProducts none;
    selected.clear();
    grid.SetProducts(&none);
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(grid.model()->rowCount(), 1);
    EXPECT_EQ(grid.SelectedSymbol(), QString());
    EXPECT_EQ(selected.count(), 0);
}

TEST_F(RateGridTest, ATickChangesItsRowAndHighlightsItsPricesForTwoTimerPeriods) {
    grid.SetProducts(&products);
    // The lower-case symbol still finds the EURUSD row, so matching ignores case. With 4 digits,
    // 1.08494 shows as "1.0849".
    grid.UpdateTick(Tick("eurusd", 1.08494, 1.0851, 1));
    EXPECT_EQ(grid.GetDataCell(2, 0), QStringLiteral("1.0849"));
    EXPECT_EQ(grid.GetDataCell(3, 0), QStringLiteral("1.0851"));
    // XAUUSD has had no tick, so its bid stays empty.
    EXPECT_EQ(grid.GetDataCell(2, 1), QString());
    const QColor up = grid.FlickerUpColor;
    // During the highlight the price cell takes the rising colour as background and the grid
    // colour as text.
    EXPECT_EQ(Background(grid, 0, 2), up);
    EXPECT_EQ(Foreground(grid, 0, 2), grid.GridColor());
    // The name column is not highlighted.
    EXPECT_NE(Background(grid, 0, 1), up);

    const struct {
        int count;
        bool highlighted;
    } steps[] = {{700, true}, {200, false}, {200, false}};
    for (const auto& step : steps) {
        grid.DecayFlicker();
        EXPECT_EQ(grid.Rows()[0].FlickerCount, step.count);
        EXPECT_EQ(Background(grid, 0, 2) == up, step.highlighted) << step.count;
    }
    // Once the highlight is over, the bid and ask columns rest on their own fixed tints.
    EXPECT_EQ(Background(grid, 0, 2), QColor(0xC8, 0xE6, 0xFB));
    EXPECT_EQ(Background(grid, 0, 3), QColor(0xFF, 0xE8, 0xE8));
    // Rising text colour once the highlight is over.
    EXPECT_EQ(Foreground(grid, 0, 2), up);
    // In the dark style the resting prices sit on dark tints, where the flicker colours
    // (the falling one is a light yellow there) stay readable.
    grid.ApplyStyleDark();
    for (int col : {2, 3}) {
        // In the dark style both resting tints must stay below a lightness of 96 and be more than
        // 100 apart from the falling colour's lightness.
        EXPECT_LT(Background(grid, 0, col).lightness(), 96) << col;
        EXPECT_GT(
            std::abs(Background(grid, 0, col).lightness() - grid.FlickerDownColor.lightness()), 100)
            << col;
    }
    // Going back to the standard style brings back the standard tint, so the resting colours
    // follow the current style.
    grid.ApplyStyleStandard();
    EXPECT_EQ(Background(grid, 0, 2), QColor(0xC8, 0xE6, 0xFB));

    // A falling tick; an ask of zero leaves its cell empty, a bid of zero shows as zero.
    grid.UpdateTick(Tick("XAUUSD", 0, 0, -1));
    EXPECT_EQ(grid.GetDataCell(2, 1), QStringLiteral("0.00"));
    EXPECT_EQ(grid.GetDataCell(3, 1), QString());
    EXPECT_EQ(Background(grid, 1, 2), grid.FlickerDownColor);

    // Direction 0: no highlight, the count drops to 0 at the next step.
    grid.UpdateTick(Tick("EURUSD", 1.0850, 1.0852, 0));
    grid.DecayFlicker();
    EXPECT_EQ(grid.Rows()[0].FlickerCount, 0);

    // A tick of an unknown symbol changes nothing.
    grid.UpdateTick(Tick("GBPUSD", 1.27, 1.28, 1));
    EXPECT_EQ(grid.GetDataCell(2, 0), QStringLiteral("1.0850"));
}

TEST_F(RateGridTest, DoubleClicksAskToTradeOrForAChart) {
    grid.SetProducts(&products);
    QSignalSpy trade(&grid, &TKvRateGrid::OnSymbolTrade);
    QSignalSpy chart(&grid, &TKvRateGrid::OnSymbolNewChart);
    // Each case is a data row and a column double-clicked, with the expected trade signals, trade
    // type and chart signals. The rows are data rows; the loop adds 1 to skip the title row.
    const struct {
        int row, col;
        int trades;
        TTradeType type;
        int charts;
    } cases[] = {
        {0, 0, 0, ttAll, 0},  // the arrow column
        {0, 1, 1, ttAll, 0}, {0, 2, 1, ttSell, 0},
        {0, 3, 1, ttBuy, 0}, {0, 4, 0, ttAll, 1},  // chart column
        {2, 2, 0, ttAll, 0},                       // not tradable
        {2, 4, 0, ttAll, 0},                       // no chart for USDX
        {5, 2, 0, ttAll, 0},                       // no such row
    };
    // The spies are cleared for each case, so a count refers to that one click only.
    for (const auto& c : cases) {
        trade.clear();
        chart.clear();
        grid.HandleCellDblClick(c.row + 1, c.col);
        EXPECT_EQ(trade.count(), c.trades) << c.row << "," << c.col;
        EXPECT_EQ(chart.count(), c.charts) << c.row << "," << c.col;
        if (c.trades == 1) {
            // The second argument of the trade signal is the trade type: the name column asks for
            // ttAll, the bid column for ttSell and the ask column for ttBuy.
            EXPECT_EQ(trade.at(0).at(1).value<TTradeType>(), c.type);
        }
    }
}

TEST_F(RateGridTest, AnUntradableProductIsGreyAndNeverColouredByDirection) {
    grid.SetProducts(&products);
    grid.UpdateTick(Tick("USDX", 104.1, 104.2, 1));
    // An untradable row reports 100 even after a rising tick. A tradable row without a tick, or a
    // row past the end such as 7, reports 0.
    EXPECT_EQ(grid.GetRowFlicker(2), 100);
    EXPECT_EQ(grid.GetRowFlicker(0), 0);
    EXPECT_EQ(grid.GetRowFlicker(7), 0);
    EXPECT_EQ(Foreground(grid, 2, 1), grid.GreyText());
    EXPECT_NE(Foreground(grid, 0, 1), grid.GreyText());
    // Two decay steps end the highlight. After that the untradable row's price columns also go
    // grey.
    grid.DecayFlicker();
    grid.DecayFlicker();
    EXPECT_EQ(Foreground(grid, 2, 2),
              grid.GreyText());  // price columns once the highlight is over
}

TEST_F(RateGridTest, AProductsPushRefillsTheList) {
    grid.SetProducts(&products);
    grid.UpdateTick(Tick("XAUUSD", 2350.5, 2351, 1));
    // Deleting EURUSD and appending GBPUSD leaves the list as XAUUSD, USDX, GBPUSD. LoadProducts
    // rebuilds the rows in that order.
    products.Delete(0);
    AddProduct(products, "GBPUSD", "英镑/美元", 4);
    grid.LoadProducts();
    ASSERT_EQ(grid.DataRowCount(), 3);
    EXPECT_EQ(grid.Rows()[0].Symbol, QStringLiteral("XAUUSD"));
    EXPECT_EQ(grid.Rows()[2].Symbol, QStringLiteral("GBPUSD"));
    grid.UpdateTick(Tick("GBPUSD", 1.2701, 1.2703, 1));
    // The new row takes ticks at once; GBPUSD is now data row 2.
    EXPECT_EQ(grid.GetDataCell(2, 2), QStringLiteral("1.2701"));
    grid.UpdateTick(Tick("EURUSD", 1.1, 1.2, 1));  // gone
    // XAUUSD's bid is empty in row 0, so the rebuild did not carry over the price set by its
    // earlier tick. The EURUSD tick finds no row at all.
    EXPECT_EQ(grid.GetDataCell(2, 0), QString());
}

// ---- Tiles ----

class RatePanelTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Unlike the quote list, these products carry starting prices; the tiles show them before
        // any tick arrives.
        AddProduct(products, "EURUSD", "欧元/美元", 4, 1, 1.08, 1.0802);
        AddProduct(products, "USDX", "美元指数", 3, 0, 104.1, 104.2);
        AddProduct(products, "XAUUSD", "现货黄金", 2, 1, 2350.5, 2351);
        panel.SetProducts(&products);
    }
    // Returns the tile positions in the order of Tiles(), which is the product order: EURUSD,
    // USDX, XAUUSD.
    std::vector<QPoint> Positions() const {
        std::vector<QPoint> at;
        for (const TKvTickControl* tile : panel.Tiles()) at.push_back(tile->pos());
        return at;
    }
    TProducts products;
    TKvRatePanel panel;
};

TEST_F(RatePanelTest, ArrangesTilesByWidthAndTradability) {
    ASSERT_EQ(panel.Tiles().size(), 3u);
    EXPECT_EQ(panel.SelectedSymbol(), QStringLiteral("EURUSD"));
    // Each tile's tick starts from its product's bid, with the low set to that bid.
    EXPECT_EQ(double(panel.Tiles()[0]->Tick().bid), 1.08);
    EXPECT_EQ(double(panel.Tiles()[0]->Tick().low), 1.08);
    // In these cases the tiles sit 199 pixels apart across and 113 pixels apart down, starting at
    // (3, 3). At 650 pixels three tiles fit in a row. At 250 and 100 pixels they form one column,
    // with untradable USDX in the third slot.
    const struct {
        int width;
        bool group;
        std::vector<QPoint> at;
    } cases[] = {
        {420, true, {{3, 3}, {202, 3}, {3, 116}}},   // two columns, grouped
        {420, false, {{3, 3}, {202, 3}, {3, 116}}},  // two columns in order
        {650, false, {{3, 3}, {202, 3}, {401, 3}}},  // three columns
        {250, true, {{3, 3}, {3, 229}, {3, 116}}},   // one column: tradable first
        {100, false, {{3, 3}, {3, 229}, {3, 116}}},  // narrower than a tile
    };
    // With the scroll bar off, the viewport width equals the requested width; the wait below
    // depends on this before it arranges the tiles.
    panel.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    panel.show();
    for (const auto& c : cases) {
        panel.GroupByTradable = c.group;
        panel.resize(c.width, 500);
        ASSERT_TRUE(test::WaitFor([&] { return panel.viewport()->width() == c.width; }));
        panel.ArrangeTiles();
        EXPECT_EQ(Positions(), c.at) << c.width << " " << c.group;
    }
}

TEST_F(RatePanelTest, ClicksTradeSelectOrAskForACharts) {
    TKvTickControl* eur = panel.Tiles()[0];
    TKvTickControl* usdx = panel.Tiles()[1];
    // The hit areas: bid on the left, ask further right, chart in the top-right corner, title
    // along the top, and nothing lower down.
    EXPECT_EQ(eur->AreaAt({10, 30}), TKvTickControl::TArea::Sell);
    EXPECT_EQ(eur->AreaAt({120, 30}), TKvTickControl::TArea::Buy);
    EXPECT_EQ(eur->AreaAt({185, 5}), TKvTickControl::TArea::Chart);
    EXPECT_EQ(eur->AreaAt({50, 5}), TKvTickControl::TArea::Title);
    EXPECT_EQ(eur->AreaAt({50, 90}), TKvTickControl::TArea::None);

    QSignalSpy trade(&panel, &TKvRatePanel::OnSymbolTrade);
    QSignalSpy chart(&panel, &TKvRatePanel::OnSymbolNewChart);
    QSignalSpy selected(&panel, &TKvRatePanel::OnSymbolSelected);
    // A click on the buy area sends a trade signal whose second argument is ttBuy.
    QTest::mouseClick(eur, Qt::LeftButton, {}, {120, 30});
    ASSERT_EQ(trade.count(), 1);
    EXPECT_EQ(trade.at(0).at(1).value<TTradeType>(), ttBuy);
    // The untradable USDX tile sends neither a trade nor a chart signal for these clicks.
    QTest::mouseClick(usdx, Qt::LeftButton, {}, {10, 30});  // not tradable
    QTest::mouseClick(usdx, Qt::LeftButton, {}, {185, 5});  // no chart
    EXPECT_EQ(trade.count(), 1);
    EXPECT_EQ(chart.count(), 0);
    // A chart click also makes that tile the selected one.
    QTest::mouseClick(panel.Tiles()[2], Qt::LeftButton, {}, {185, 5});
    ASSERT_EQ(chart.count(), 1);
    EXPECT_EQ(panel.SelectedSymbol(), QStringLiteral("XAUUSD"));
    // A title click selects even an untradable tile and sends the selection signal.
    QTest::mouseClick(usdx, Qt::LeftButton, {}, {50, 5});
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(panel.SelectedSymbol(), QStringLiteral("USDX"));
}

TEST_F(RatePanelTest, ATickReachesOnlyItsTileAndPaintsItsDirection) {
    // The lower-case symbol reaches the XAUUSD tile. The GBPUSD tick matches no tile and changes
    // nothing.
    panel.UpdateTick(Tick("xauusd", 2355.25, 2355.75, 1));
    panel.UpdateTick(Tick("GBPUSD", 1.27, 1.28, 1));
    EXPECT_EQ(double(panel.Tiles()[2]->Tick().bid), 2355.25);
    EXPECT_EQ(double(panel.Tiles()[0]->Tick().bid), 1.08);
    // The rising and falling backgrounds differ where the tile shows them.
    QImage rising(TKvTickControl::kWidth, TKvTickControl::kHeight, QImage::Format_RGB32);
    QImage falling = rising;
    {
        QPainter p(&rising);
        panel.Tiles()[2]->PaintTo(p);
    }
    {
        QPainter p(&falling);
        panel.Tiles()[0]->PaintTo(p);
    }
    EXPECT_EQ(rising.pixelColor(1, 1), QColor(0xFF, 0x00, 0xFF));  // frame
    // The tile that received a rising tick paints (5, 100) in a different colour from the EURUSD
    // tile, which received no tick.
    EXPECT_NE(rising.pixelColor(5, 100), falling.pixelColor(5, 100));
}

// ---- Order and account grids ----

class OrderGridsTest : public ::testing::Test {
protected:
    void SetUp() override {
        AddProduct(products, "EURUSD", "欧元/美元", 4);
        AddProduct(products, "XAUUSD", "现货黄金", 2);
    }
    // Adds a bill with a fixed amount, closed amount, open price and open time. Side 1 shows as a
    // buy and 0 as a sell in the grids. The stype selects the pending kind.
    TCustBillItem* AddBill(TCustBills& bills, const char* id, const char* symbol, int side,
                           const char* stype = "MO") {
        TCustBillItem* b = bills.AddItem();
        b->BillId = QLatin1String(id);
        b->Symbol = QLatin1String(symbol);
        b->itype = side;
        b->stype = QLatin1String(stype);
        // The expected lot text "1.0" matches (150000 − 50000) / 100000.
        b->Amount = 150000;
        b->CloseAmount = 50000;
        b->OpenPrice = 1.08;
        b->dtOpen = 46000.5;  // 2025-12-09 12:00
        return b;
    }
    TProducts products;
};

TEST_F(OrderGridsTest, PositionsShowTheirBillsAndFollowTicksOfTheirProduct) {
    TCustBills positions;
    TCustBillItem* eur = AddBill(positions, "D1001", "EURUSD", 1);
    eur->Stop = 1.05;
    // GBPUSD is not in the product list, so its row stays entirely empty, as the loop below
    // checks.
    AddBill(positions, "D1002", "GBPUSD", 0);  // product unknown: empty row
    TCustBillItem* gold = AddBill(positions, "D1003", "XAUUSD", 0);
    // A zero open price is still shown, formatted with XAUUSD's 2 digits.
    gold->OpenPrice = 0;
    TKvOrderGridS grid;
    grid.Products = &products;
    // The spy comes before SetBills so that it catches the first bill being selected on fill.
    QSignalSpy selected(&grid, &TKvOrderGridS::OnBillSelected);
    grid.SetBills(&positions);
    ASSERT_EQ(grid.DataRowCount(), 3);
    const QStringList row0 = {"D1001",           "欧元/美元", "买入", "1.0",  "1.0800", "",
                              "1.0500",          "",          "0.00", "0.00", "0.00",   "0.00",
                              "2025.12.09 12:00"};
    // Columns 5 and 7 are empty until prices and limits are set; column 6 shows the stop at 4
    // digits.
    for (int c = 0; c < 13; ++c) EXPECT_EQ(grid.GetDataCell(c, 0), row0[c]) << c;
    for (int c = 0; c < 13; ++c) EXPECT_EQ(grid.GetDataCell(c, 1), QString()) << c;
    EXPECT_EQ(grid.GetDataCell(2, 2), QStringLiteral("卖出"));
    EXPECT_EQ(grid.GetDataCell(4, 2), QStringLiteral("0.00"));
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toString(), QStringLiteral("D1001"));

    eur->ClosePrice = 1.0849;
    eur->MTMpl = 1234.5;
    eur->usedMrg = 1085;
    // Comm changes, but no column below is expected to show it after the tick.
    eur->Comm = 99;  // not a tick column
    gold->MTMpl = -7;
    // The tick refreshes only EURUSD rows from their bill fields. Margin and profit get thousands
    // separators, and gold's -7 profit stays "0.00" because no XAUUSD tick arrived.
    grid.UpdateTick(Tick("eurusd", 1.0849, 1.0851, 1));
    EXPECT_EQ(grid.GetDataCell(5, 0), QStringLiteral("1.0849"));
    EXPECT_EQ(grid.GetDataCell(8, 0), QStringLiteral("1,085.00"));
    EXPECT_EQ(grid.GetDataCell(9, 0), QStringLiteral("1,234.50"));
    EXPECT_EQ(grid.GetDataCell(10, 0), QStringLiteral("0.00"));
    EXPECT_EQ(grid.GetDataCell(9, 2), QStringLiteral("0.00"));  // other product
}

// A reload (after a window closed or the positions changed) keeps the selected position
// selected; when it has gone, the position that took its row (the last one when it was last),
// so the next command from the menu acts on a neighbour; an empty grid selects nothing.
TEST_F(OrderGridsTest, ReloadKeepsTheSelectedPosition) {
    TCustBills positions;
    for (const char* id : {"D1001", "D1002", "D1003"}) AddBill(positions, id, "EURUSD", 1);
    TKvOrderGridS grid;
    grid.Products = &products;
    grid.SetBills(&positions);
    QSignalSpy selected(&grid, &TKvOrderGridS::OnBillSelected);
    // Selects data row 2 (D1003). The spy was created after SetBills, so it counts only the
    // reloads.
    grid.setCurrentIndex(grid.model()->index(2, 0));
    ASSERT_EQ(grid.SelectedBill(), QStringLiteral("D1003"));
    // The new bill is appended after D1003, so the reload leaves D1003 in row 2.
    AddBill(positions, "D1000", "EURUSD", 0);
    grid.Reload();
    EXPECT_EQ(grid.SelectedBill(), QStringLiteral("D1003"));
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(selected.last().at(0).toString(), QStringLiteral("D1003"));
    // D1001 D1002 D1003 D1000: the closed D1003's row goes to D1000.
    positions.DeleteBill(QStringLiteral("D1003"));
    grid.Reload();
    EXPECT_EQ(grid.SelectedBill(), QStringLiteral("D1000"));
    EXPECT_EQ(grid.currentIndex().row(), 2);
    EXPECT_EQ(selected.last().at(0).toString(), QStringLiteral("D1000"));
    // The last row closed: the one above it.
    positions.DeleteBill(QStringLiteral("D1000"));
    grid.Reload();
    EXPECT_EQ(grid.SelectedBill(), QStringLiteral("D1002"));
    EXPECT_EQ(grid.currentIndex().row(), 1);
    // Every position closed (by the server, say): no row is selected and no bill.
    positions.DeleteBill(QStringLiteral("D1001"));
    positions.DeleteBill(QStringLiteral("D1002"));
    grid.Reload();
    EXPECT_TRUE(grid.SelectedBill().isEmpty());
    EXPECT_FALSE(grid.selectionModel()->hasSelection());
}

TEST_F(OrderGridsTest, PositionDoubleClicksRaiseCloseOrStopLimitEvents) {
    TCustBills positions;
    AddBill(positions, "D1001", "EURUSD", 1);
    TKvOrderGridS grid;
    grid.Products = &products;
    grid.SetBills(&positions);
    QSignalSpy close(&grid, &TKvOrderGridS::OnBillCloseTradeEvent);
    QSignalSpy stopLimit(&grid, &TKvOrderGridS::OnBillStopLimit);
    // Double-clicks on data row 0 by column. Column 0 does nothing. Columns 6 and 7 ask for a stop
    // and a limit. The other listed columns ask to close.
    const struct {
        int col;
        int closes;
        int stopLimits;
        TTradePendType type;
    } cases[] = {{0, 0, 0, tpStop},  {1, 1, 0, tpStop}, {5, 1, 0, tpStop}, {6, 0, 1, tpStop},
                 {7, 0, 1, tpLimit}, {8, 1, 0, tpStop}, {12, 1, 0, tpStop}};
    for (const auto& c : cases) {
        close.clear();
        stopLimit.clear();
        grid.HandleCellDblClick(1, c.col);
        EXPECT_EQ(close.count(), c.closes) << c.col;
        EXPECT_EQ(stopLimit.count(), c.stopLimits) << c.col;
        if (c.stopLimits) {
            EXPECT_EQ(stopLimit.at(0).at(1).value<TTradePendType>(), c.type) << c.col;
        }
    }
    // Grid row 2 is data row 1, past the single bill, so no signal is sent.
    grid.HandleCellDblClick(2, 3);  // below the last row
    EXPECT_EQ(close.count(), 1);
}

TEST_F(OrderGridsTest, PendingOrdersShowTheirKind) {
    // The true argument builds the list that the pending-order grid reads.
    TCustBills pending(true);
    const struct {
        const char* stype;
        int side;
        const char* kind;
    } cases[] = {{"ES", 0, "卖出止损"},
                 {"EL", 0, "卖出止盈"},
                 {"ES", 1, "买入止损"},
                 {"EL", 1, "买入止盈"},
                 {"MO", 1, ""}};
    // Every bill is named "P", so the view signal below shows the id but not which row was
    // clicked.
    for (const auto& c : cases) AddBill(pending, "P", "EURUSD", c.side, c.stype);
    TKvPendOrderGridS grid;
    grid.Products = &products;
    grid.SetBills(&pending);
    // Column 2 holds the kind, derived from stype and side. A market stype gets no kind text.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(grid.GetDataCell(2, i), QString::fromUtf8(cases[i].kind)) << i;
    // A pending order leaves columns 5 and 8 empty.
    EXPECT_EQ(grid.GetDataCell(5, 0), QString());
    EXPECT_EQ(grid.GetDataCell(8, 0), QString());
    QSignalSpy view(&grid, &TKvPendOrderGridS::OnBillPendViewEvent);
    grid.HandleCellDblClick(1, 4);
    ASSERT_EQ(view.count(), 1);
    EXPECT_EQ(view.at(0).at(0).toString(), QStringLiteral("P"));
}

TEST_F(OrderGridsTest, HistoryRowsShowTheResultArrowAndTimes) {
    TCustHistorys history;
    const double results[] = {-0.01, 0, 25};
    for (double result : results) {
        TCustHistoryItem* h = history.AddItem();
        h->OPENBILLID = QStringLiteral("H");
        h->SYMBOL = QStringLiteral("EURUSD");
        h->AMOUNT = 5000;
        h->MTMPL = result;
        h->OPENDT = 46000.25;
        h->CLOSEDT = 0.5;  // a time of day only
        h->OPENPRICE = 1234.5;
    }
    TKvHistOrderGrid grid;
    grid.Products = &products;
    grid.SetHistory(&history);
    const QPixmap down = TKvHistOrderGrid::ArrowPicture(false);
    const QPixmap up = TKvHistOrderGrid::ArrowPicture(true);
    // The pixmaps' cache keys are compared, so the grid must reuse the pictures ArrowPicture
    // returns. A loss of -0.01 gets the down arrow; zero and a gain get the up arrow.
    EXPECT_EQ(grid.GetDataPicture(0, 0).cacheKey(), down.cacheKey());
    EXPECT_EQ(grid.GetDataPicture(0, 1).cacheKey(), up.cacheKey());
    EXPECT_EQ(grid.GetDataPicture(0, 2).cacheKey(), up.cacheKey());
    // Lots are 5000 / 100000 = 0.05. The .25 fraction of the open day shows as 06:00. The close
    // time has no day part, so only 12:00 is shown.
    EXPECT_EQ(grid.GetDataCell(3, 0), QStringLiteral("0.05"));
    EXPECT_EQ(grid.GetDataCell(4, 0), QStringLiteral("2025.12.09 06:00"));
    EXPECT_EQ(grid.GetDataCell(8, 0), QStringLiteral("12:00"));
    // The open price uses EURUSD's 4 digits with a thousands separator.
    EXPECT_EQ(grid.GetDataCell(5, 0), QStringLiteral("1,234.5000"));
    EXPECT_EQ(grid.GetDataCell(9, 0), QString());
    EXPECT_EQ(grid.GetDataCell(10, 0), QStringLiteral("-0.01"));
}

TEST_F(OrderGridsTest, AccountGridShowsTheFigures) {
    TCustomerItem customer;
    customer.CustId = QStringLiteral("80001001");
    customer.FirstName = QStringLiteral("Demo");
    customer.Balance = 100230;
    customer.Equity = 100420;
    TKvAccountInfoGrid grid;
    // The grid lays out rows of paired cells: column 0 holds the id or a label, and column 1 holds
    // the name or the value.
    grid.SetCustomer(&customer);
    EXPECT_EQ(grid.ColumnTitle(0), QStringLiteral("基本信息资料"));
    EXPECT_EQ(grid.GetDataCell(0, 0), QStringLiteral("80001001"));
    EXPECT_EQ(grid.GetDataCell(1, 0), QStringLiteral("Demo"));
    EXPECT_EQ(grid.GetDataCell(0, 1), QStringLiteral("余额"));
    EXPECT_EQ(grid.GetDataCell(1, 1), QStringLiteral("100,230.00"));
    // With no margin used, the ratio shows "0.00%".
    EXPECT_EQ(grid.GetDataCell(1, 7), QStringLiteral("0.00%"));  // no margin used
    customer.MTMpl = -12.5;
    // UpdateValues reads the customer again; the grid does not notice field changes by itself.
    grid.UpdateValues();
    EXPECT_EQ(grid.GetDataCell(1, 4), QStringLiteral("-12.50"));
}

// A value that grows past its column on a tick or a refresh widens the column (on the next
// frame, or at once when asked), so that nothing is cut off; a shorter value later never
// makes it narrower.
TEST_F(OrderGridsTest, ColumnsWidenWhenAValueGrowsPastThemAndNeverShrinkByThemselves) {
    TCustBills positions;
    TCustBillItem* position = AddBill(positions, "D1001", "EURUSD", 1);
    TCustBills pending(true);
    TCustBillItem* order = AddBill(pending, "P1", "XAUUSD", 0, "ES");
    TCustHistorys history;
    TCustHistoryItem* closed = history.AddItem();
    closed->OPENBILLID = QStringLiteral("H1");
    closed->SYMBOL = QStringLiteral("EURUSD");
    TCustomerItem customer;
    customer.CustId = QStringLiteral("80001001");

    struct Case {
        const char* name;
        int col;
        // Builds the grid with a short value; grow(true) makes the value long, grow(false)
        // short again.
        std::function<TKvColGrid*()> make;
        std::function<void(bool)> grow;
    };
    // Each grid is built once and reused in its case; the lambdas capture them and the data by
    // reference.
    TKvOrderGridS positionsGrid;
    TKvPendOrderGridS pendingGrid;
    TKvHistOrderGrid historyGrid;
    TKvAccountInfoGrid accountGrid;
    TKvRateGrid quotes;
    const Case cases[] = {
        {"positions: profit on a tick", 9,
         [&] {
             positionsGrid.Products = &products;
             positionsGrid.SetBills(&positions);
             return &positionsGrid;
         },
         [&](bool long_) {
             position->MTMpl = long_ ? -11765432.75 : 1.5;
             positionsGrid.UpdateTick(Tick("EURUSD", 1.1, 1.1002, 1));
         }},
        {"pending: order price", 4,
         [&] {
             pendingGrid.Products = &products;
             pendingGrid.SetBills(&pending);
             return &pendingGrid;
         },
         [&](bool long_) {
             order->OpenPrice = long_ ? 123456789.25 : 1;
             pendingGrid.Reload();
         }},
        {"history: profit", 10,
         [&] {
             historyGrid.Products = &products;
             historyGrid.SetHistory(&history);
             return &historyGrid;
         },
         [&](bool long_) {
             closed->MTMPL = long_ ? 98765432109.1 : 2;
             historyGrid.Reload();
         }},
        {"account: equity", 1,
         [&] {
             accountGrid.SetCustomer(&customer);
             return &accountGrid;
         },
         [&](bool long_) {
             customer.Equity = long_ ? 12345678901234.5 : 3;
             accountGrid.UpdateValues();
         }},
        {"quotes: bid on a tick", 2,
         [&] {
             quotes.ApplyStyleStandard();
             quotes.SetProducts(&products);
             return &quotes;
         },
         [&](bool long_) { quotes.UpdateTick(Tick("EURUSD", long_ ? 12345678.5 : 1, 2, 1)); }},
    };
    for (const Case& c : cases) {
        TKvColGrid* grid = c.make();
        c.grow(false);
        // The width is measured with the short value, after any pending fit has been applied.
        grid->FitChangedColumns();
        const int before = grid->columnWidth(c.col);
        c.grow(true);
        grid->FitChangedColumns();
        // A stretched column (the quote list's prices) gets its room through the view's
        // minimum width.
        grid->resize(std::max(grid->width(), grid->minimumWidth()), 300);
        grid->show();
        QCoreApplication::processEvents();
        // The account grid's equity value is in row 2; every other case checks data row 0.
        int row = 0;
        if (grid == &accountGrid) row = 2;
        const QString text = grid->GetDataCell(c.col, row);
        ASSERT_FALSE(text.isEmpty()) << c.name;
        QColor background, foreground;
        QFont font;
        grid->CellLook(row, c.col, background, foreground, font);
        const int needed = QFontMetrics(font).horizontalAdvance(text);
        // The column must hold the text in the cell's own font, plus 6 pixels of room.
        EXPECT_GE(grid->columnWidth(c.col), needed + 6) << c.name << " " << text.toStdString();
        EXPECT_GT(grid->columnWidth(c.col), before) << c.name;
        const int widened = grid->columnWidth(c.col);
        c.grow(false);
        grid->FitChangedColumns();
        QCoreApplication::processEvents();
        // Shrinking the value back and fitting again leaves the column at its widened width.
        EXPECT_EQ(grid->columnWidth(c.col), widened) << c.name;
        grid->hide();
    }
}

// Without being asked, the widening follows on the next frame, once for a burst of changes.
TEST_F(OrderGridsTest, AGrownValueWidensItsColumnByItselfOnTheNextFrame) {
    TCustBills positions;
    TCustBillItem* position = AddBill(positions, "D1001", "EURUSD", 1);
    TKvOrderGridS grid;
    grid.Products = &products;
    grid.SetBills(&positions);
    // The width is taken after the short fill, before any profit is set.
    const int before = grid.columnWidth(9);
    // Three ticks in a row, each with a longer profit, and no call to FitChangedColumns.
    for (double profit : {1.0, 1234567.5, 11765432.75}) {
        position->MTMpl = profit;
        grid.UpdateTick(Tick("EURUSD", 1.1, 1.1002, 1));
    }
    EXPECT_EQ(grid.columnWidth(9), before);  // not yet: at the screen's pace
    // WaitFor polls up to 2000 ms for the deferred widening.
    EXPECT_TRUE(test::WaitFor([&] { return grid.columnWidth(9) > before; }, 2000));
}

// The widths measured for a column stand for shorter numbers only: a number of the other
// sign, of more digits, or not finite is measured, and its text fits after each tick.
TEST_F(OrderGridsTest, EveryProfitFitsItsColumnWhateverCameBefore) {
    // Each sequence tests a case where a width measured earlier would be too narrow for a later
    // value.
    const std::vector<std::vector<double>> sequences = {
        {99999.5, -99999.5},            // the same digits with a sign in front
        {-9.5, 12345.25, -1234567.75},  // each side grows on its own
        {1234.5, 999.5, 1234567.5},     // shorter, then longer
        {5, std::numeric_limits<double>::infinity(), 123456789.5},  // not finite in between
    };
    for (const auto& values : sequences) {
        // Each sequence gets a new grid, so no width measured in one sequence carries over.
        TCustBills positions;
        TCustBillItem* position = AddBill(positions, "D1001", "EURUSD", 1);
        TKvOrderGridS grid;
        grid.Products = &products;
        grid.SetBills(&positions);
        for (const double profit : values) {
            SCOPED_TRACE(profit);
            position->MTMpl = profit;
            grid.UpdateTick(Tick("EURUSD", 1.1, 1.1002, 1));
            // The fit is asked for after each tick, so the width is checked at once rather than on
            // the next frame.
            grid.FitChangedColumns();
            QColor background, foreground;
            QFont font;
            grid.CellLook(0, 9, background, foreground, font);
            const QString text = grid.GetDataCell(9, 0);
            EXPECT_GE(grid.columnWidth(9), QFontMetrics(font).horizontalAdvance(text) + 6)
                << text.toStdString();
        }
    }
}

// While the connection is lost the quote list shows no direction colours and no highlight,
// every grid's texts are grey; live looks return when the flag is cleared.
TEST_F(RateGridTest, AStaleListIsGreyWithoutDirectionColours) {
    grid.SetProducts(&products);
    grid.UpdateTick(Tick("EURUSD", 1.085, 1.0852, 1));
    // The live text and background of the bid cell are saved so that the return to live looks can
    // be checked.
    const QColor liveBid = Foreground(grid, 0, 2);
    const QColor liveBackground = Background(grid, 0, 2);
    // While stale, the name and both price columns show grey text, and the highlight background is
    // dropped.
    grid.SetStale(true);
    EXPECT_TRUE(grid.Stale());
    for (int col = 1; col <= 3; ++col) EXPECT_EQ(Foreground(grid, 0, col), grid.GreyText()) << col;
    EXPECT_NE(Background(grid, 0, 2), liveBackground);  // the highlight is off
    // Clearing the flag restores exactly the colours saved before, so the flicker state was kept
    // while the list was stale.
    grid.SetStale(false);
    EXPECT_EQ(Foreground(grid, 0, 2), liveBid);
    EXPECT_EQ(Background(grid, 0, 2), liveBackground);
}

}  // namespace
}  // namespace corvane
