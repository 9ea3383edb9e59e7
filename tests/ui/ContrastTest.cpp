// Every text of the program's views reads at 4.5:1 or more against what lies under it, in the
// light and in the dark style, whether the style was stored at the start or chosen from the
// menu while the program runs (also back to light). Each view is rendered offscreen and each
// of its texts is measured with the colour the code paints it in (see TextContrast.h).

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QToolBar>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "TextContrast.h"
#include "UiTestSupport.h"
#include "chart/KvChartXMng.h"
#include "core/IniFile.h"
#include "core/TickRecord.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "net/ClientConfig.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/OrderNewDlg.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvAccountInfoGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/LoginX.h"
#include "ui/main/StyleChoice.h"

namespace corvane {
namespace {

// How the style came to be: stored before the window opened, or chosen from its menu.
enum class TStyleWay { LightStored, DarkStored, DarkChosen, LightChosenAgain };

const char* WayName(TStyleWay way) {
    switch (way) {
        case TStyleWay::LightStored:
            return "LightStored";
        case TStyleWay::DarkStored:
            return "DarkStored";
        case TStyleWay::DarkChosen:
            return "DarkChosen";
        case TStyleWay::LightChosenAgain:
            return "LightChosenAgain";
    }
    return "";
}

TUiStyle StoredStyle(TStyleWay way) {
    return way == TStyleWay::DarkStored || way == TStyleWay::LightChosenAgain ? TUiStyle::Dark
                                                                              : TUiStyle::Light;
}

TProductItem* AddProduct(TProducts& products, const char* symbol, const char* name, int state) {
    TProductItem* p = products.AddItem();
    p->Symbol = QLatin1String(symbol);
    p->sName = QString::fromUtf8(name);
    p->Digit = 4;
    p->dUnit = 0.0001;
    p->DAmount = 100000;
    p->State = state;
    p->Bid = 1.1000;
    p->Ask = 1.1003;
    p->StopPips = 30;
    p->LimitPips = 20;
    p->HangPips = 20;
    p->Rate = 1;
    p->MRate = 1.1;
    p->itype = 1;
    return p;
}

TTickRecord Tick(const char* symbol, double bid, int direction) {
    TTickRecord tick{};
    tick.SetSymbol(QLatin1String(symbol));
    tick.bid = bid;
    tick.ask = bid + 0.0003;
    tick.high = bid;
    tick.low = bid;
    tick.time = 3600 * 9 + 60 * 30 + 15;
    tick.direction = static_cast<std::int8_t>(direction);
    return tick;
}

TCustBillItem& AddBill(TCustBills& list, const char* id, const char* stype, int side) {
    TCustBillItem* b = list.AddItem();
    b->BillId = QLatin1String(id);
    b->CustId = QStringLiteral("80001001");
    b->Symbol = QStringLiteral("EURUSD");
    b->itype = side;
    b->stype = QLatin1String(stype);
    b->Qty = 10;
    b->UnitSize = 10000;
    b->Amount = 100000;
    b->dUnit = 0.0001;
    b->OpenPrice = 1.0950;
    b->Leverage = 100;
    b->State = 1;
    return *b;
}

// The trading screen of a practice account with quotes that rise, fall, have stopped rising
// or falling and cannot be traded, a position, a pending order, two charts and a risk rate
// near the forced-sell level (the status line's warning colour).
class TScreen {
public:
    explicit TScreen(TStyleWay way) {
        test::ResetUiState();
        EXPECT_TRUE(SaveUiStyle(TClientConfig::UserConfigFile(), StoredStyle(way)));
        fixture.dist.SoftName = QStringLiteral("Corvane");
        TAppDM& dm = fixture.Make();
        TCustomerItem& c = dm.Customer();
        c.CustId = QStringLiteral("80001001");
        c.FirstName = QStringLiteral("Demo Trader");
        c.Balance = 100230;
        c.MTMpl = -1234.5;
        c.usedMrg = 1000;
        c.Equity = 850;
        c.usblMrg = 5000.25;
        c.UnitSize = 10000;
        c.DefaultQty = 10;
        c.Leverage = 100;
        c.bCanTrade = 1;
        AddProduct(dm.Products(), "EURUSD", "欧元/美元", 1);
        AddProduct(dm.Products(), "GBPUSD", "英镑/美元", 1);
        AddProduct(dm.Products(), "USDJPY", "美元/日元", 1);
        AddProduct(dm.Products(), "USDCHF", "美元/瑞郎", 1);
        AddProduct(dm.Products(), "COPPER", "铜", 0);
        AddBill(dm.Positions(), "D1", "MO", 1);
        AddBill(dm.PendingOrders(), "P1", "EL", 0);

        window = std::make_unique<TfrmExplorer>(dm);
        window->resize(1280, 800);
        window->show();
        if (way == TStyleWay::DarkChosen) Choose("actStyleDark");
        if (way == TStyleWay::LightChosenAgain) Choose("actStyleLight");
        window->OpenProductChart(QStringLiteral("GBPUSD"));

        rates = window->findChild<TKvRateGrid*>();
        // Ticks that have stopped flickering: the prices keep their direction's colour.
        window->TickUpdate(Tick("USDJPY", 1.2000, 1));
        window->TickUpdate(Tick("USDCHF", 1.3000, -1));
        for (int i = 0; i < 4; ++i) rates->DecayFlicker();
        // Ticks that have just come: the prices flicker.
        window->TickUpdate(Tick("EURUSD", 1.0850, 1));
        window->TickUpdate(Tick("GBPUSD", 1.2700, -1));
        rates->selectRow(0);
        QApplication::processEvents();
    }

    void Choose(const char* action) {
        auto* a = window->findChild<QAction*>(QLatin1String(action));
        ASSERT_NE(a, nullptr) << action;
        a->trigger();
    }

    test::TDataModuleFixture fixture;
    std::unique_ptr<TfrmExplorer> window;
    TKvRateGrid* rates = nullptr;
};

// A view to measure: what it is and how a screen (or none) gives it. The widget may be owned
// by the screen, or by the holder given.
using TViewMaker = std::function<QWidget*(TScreen& screen, std::unique_ptr<QWidget>& holder)>;

struct TView {
    const char* name;
    TViewMaker make;
    // Texts that must be among those measured (the view really shows its content).
    std::vector<QString> shown;
};

QMenu* MenuOf(TfrmExplorer& window, int index) {
    const QList<QAction*> actions = window.menuBar()->actions();
    if (index >= actions.size()) return nullptr;
    QMenu* menu = actions[index]->menu();
    if (menu) {
        menu->ensurePolished();
        menu->adjustSize();
    }
    return menu;
}

// The quote area shows the tiles instead of the list.
QWidget* ShowTiles(TScreen& s) {
    auto* tiles = s.window->findChild<TKvRatePanel*>();
    if (auto* stack = qobject_cast<QStackedWidget*>(tiles->parentWidget()))
        stack->setCurrentWidget(tiles);
    QApplication::processEvents();
    return tiles;
}

const std::vector<TView>& Views() {
    static const std::vector<TView> views = {
        {"TradingScreen", [](TScreen& s, auto&) -> QWidget* { return s.window.get(); }, {}},
        {"QuoteList",
         [](TScreen& s, auto&) -> QWidget* { return s.rates; },
         {QStringLiteral("欧元/美元"), QStringLiteral("1.0850"), QStringLiteral("1.2700"),
          QStringLiteral("1.2000"), QStringLiteral("1.3000"), QStringLiteral("铜")}},
        {"QuoteListReconnecting",
         [](TScreen& s, auto&) -> QWidget* {
             Q_EMIT s.fixture.dm->Trading().OnConnectionLost();
             return s.rates;
         },
         {QStringLiteral("欧元/美元")}},
        {"QuoteTiles",
         [](TScreen& s, auto&) -> QWidget* { return ShowTiles(s); },
         {QStringLiteral("1.0850"), QStringLiteral("铜")}},
        {"QuoteTilesReconnecting",
         [](TScreen& s, auto&) -> QWidget* {
             Q_EMIT s.fixture.dm->Trading().OnConnectionLost();
             return ShowTiles(s);
         },
         {QStringLiteral("欧元/美元")}},
        {"Positions",
         [](TScreen& s, auto&) -> QWidget* { return s.window->findChild<TKvOrderGridS*>(); },
         {QStringLiteral("D1")}},
        {"PendingOrders",
         [](TScreen& s, auto&) -> QWidget* {
             auto* grid = s.window->findChild<TKvPendOrderGridS*>();
             if (auto* tabs = qobject_cast<QTabWidget*>(grid->parentWidget()->parentWidget()))
                 tabs->setCurrentIndex(tabs->indexOf(grid->parentWidget()));
             return grid;
         },
         {QStringLiteral("P1")}},
        {"Account",
         [](TScreen& s, auto&) -> QWidget* {
             auto* grid = s.window->findChild<TKvAccountInfoGrid*>();
             if (auto* tabs = qobject_cast<QTabWidget*>(grid->parentWidget()->parentWidget()))
                 tabs->setCurrentIndex(tabs->indexOf(grid->parentWidget()));
             return grid;
         },
         {}},
        {"ChartTabs",
         [](TScreen& s, auto&) -> QWidget* { return s.window->ChartManager()->tabBar(); },
         {}},
        {"StatusLine",
         [](TScreen& s, auto&) -> QWidget* {
             return s.window->findChild<QWidget*>(QStringLiteral("pnStatus"));
         },
         {QStringLiteral("80001001")}},
        {"MenuBar", [](TScreen& s, auto&) -> QWidget* { return s.window->menuBar(); }, {}},
        {"FileMenu", [](TScreen& s, auto&) -> QWidget* { return MenuOf(*s.window, 0); }, {}},
        {"TradingMenu", [](TScreen& s, auto&) -> QWidget* { return MenuOf(*s.window, 1); }, {}},
        {"OrderWindow",
         [](TScreen& s, std::unique_ptr<QWidget>& holder) -> QWidget* {
             auto* dialog = new TfrmOrderNewDlg(s.window.get(), *s.fixture.dm);
             holder.reset(dialog);
             dialog->PrepareMarket(QStringLiteral("EURUSD"));
             dialog->show();
             return dialog;
         },
         {}},
    };
    return views;
}

struct TCase {
    std::size_t view;
    TStyleWay way;
};

void PrintTo(const TCase& c, std::ostream* os);

void PrintTo(const TCase& c, std::ostream* os) {
    *os << Views()[c.view].name << " / " << WayName(c.way);
}

class ReadableTexts : public ::testing::TestWithParam<TCase> {};

// Measures a view and fails with every text that does not read, naming its colours.
void ExpectReadable(QWidget& view, const std::vector<QString>& shown,
                    const std::vector<QWidget*>& skip = {}) {
    const std::vector<test::TTextSample> samples = test::MeasureTexts(view, skip);
    EXPECT_FALSE(samples.empty()) << "the view painted no text";
    QStringList faults;
    for (const auto& s : samples)
        if (s.ratio < test::kMinimumContrast) faults << s.Describe();
    EXPECT_TRUE(faults.isEmpty()) << faults.size() << " texts under 4.5:1:\n"
                                  << faults.join(u'\n').toStdString();
    // A text may be drawn in runs (one per script): the runs are joined in drawing order.
    QString all;
    for (const auto& s : samples) all += s.text;
    for (const QString& text : shown)
        EXPECT_TRUE(all.contains(text)) << "not shown: " << text.toStdString();
}

std::vector<QWidget*> DisabledInputs(QWidget& view) {
    std::vector<QWidget*> disabled;
    for (QWidget* w : view.findChildren<QWidget*>())
        if (!w->isEnabled()) disabled.push_back(w);
    return disabled;
}

TEST_P(ReadableTexts, InEveryViewAndStyle) {
    const TCase c = GetParam();
    const TView& view = Views()[c.view];
    TScreen screen(c.way);
    std::unique_ptr<QWidget> holder;
    QWidget* widget = view.make(screen, holder);
    ASSERT_NE(widget, nullptr);
    ExpectReadable(*widget, view.shown, DisabledInputs(*widget));
}

std::vector<TCase> AllCases() {
    std::vector<TCase> cases;
    for (std::size_t v = 0; v < Views().size(); ++v)
        for (TStyleWay way : {TStyleWay::LightStored, TStyleWay::DarkStored, TStyleWay::DarkChosen,
                              TStyleWay::LightChosenAgain})
            cases.push_back({v, way});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Views, ReadableTexts, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<TCase>& info) {
                             return std::string(Views()[info.param.view].name) + "_" +
                                    WayName(info.param.way);
                         });

// The login window comes before the trading screen: it takes the style the user last chose,
// and its texts (the banner, the inputs, the network settings, the warnings) read in it.
class LoginContrastTest : public ::testing::TestWithParam<TUiStyle> {
protected:
    void SetUp() override {
        test::ResetUiState();
        ASSERT_TRUE(SaveUiStyle(TClientConfig::UserConfigFile(), GetParam()));
        test::WriteProgramFile(QStringLiteral("confirm.rtf"), "{\\rtf1 Agreement\\par}");
        fixture.dist.SoftName = QStringLiteral("Corvane");
        fixture.dist.CompShortName = QStringLiteral("Demo Dealing");
        fixture.dist.CompHomepage = QStringLiteral("http://www.example.com");
    }
    void TearDown() override { test::ResetUiState(); }
    test::TDataModuleFixture fixture;
};

TEST_P(LoginContrastTest, FollowsTheStoredStyleAndReads) {
    const QColor lightWindow = QApplication::palette().color(QPalette::Window);
    {
        TfrmLoginX login(fixture.Make());
        login.show();
        const bool dark = GetParam() == TUiStyle::Dark;
        auto* panel = test::Child<QWidget>(&login, "pnMain");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->palette().color(QPalette::Window).lightness() < 100, dark);
        // A name that cannot be remembered, a missing password and a bad proxy port: the
        // warnings show.
        test::MessageBoxRecorder boxes;
        test::Child<QComboBox>(&login, "cmbUser")->setEditText(QStringLiteral("A=B"));
        login.BitBtn4Click();
        ExpectReadable(login,
                       {QStringLiteral("Corvane"), QStringLiteral("Demo Dealing"),
                        QStringLiteral("此用户名含有无法保存的字符，登录后不会被记住。")},
                       DisabledInputs(login));
        login.ToggleOptions();
        test::Child<QLineEdit>(&login, "Edit2")->setText(QStringLiteral("80x"));
        test::Child<QPushButton>(&login, "AdvGlowButton1")->click();
        ExpectReadable(login, {QStringLiteral("80x")}, DisabledInputs(login));
    }
    // The trading screen takes the style over; without it the desktop's palette is back.
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), lightWindow);
}

INSTANTIATE_TEST_SUITE_P(Styles, LoginContrastTest,
                         ::testing::Values(TUiStyle::Light, TUiStyle::Dark),
                         [](const ::testing::TestParamInfo<TUiStyle>& info) {
                             return std::string(info.param == TUiStyle::Dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace corvane
