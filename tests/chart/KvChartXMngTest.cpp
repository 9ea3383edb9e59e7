// The chart windows manager against the simulator's chart-data server: tabs per product and
// period, period switching, ticks to every tab, the trade request, the shared indicator
// library ("Chart.ind") and the chart template ("chartind.dat").
#include <gtest/gtest.h>

#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QMenu>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <optional>
#include <tuple>

#include "Await.h"
#include "FramedServer.h"
#include "SimTestSupport.h"
#include "TestSupport.h"
#include "chart/ChartTestSupport.h"
#include "chart/KvChartXMng.h"
#include "formula/DrawingGeometry.h"
#include "formula/GS.h"
#include "formula/IndicatorsCfg.h"
#include "net/IPClientBase.h"

namespace corvane {
namespace {

using test::SimFixture;
using test::WaitFor;

class ChartMngTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new SimFixture;
        ASSERT_TRUE(sim->Start());
    }
    static void TearDownTestSuite() {
        delete sim;
        sim = nullptr;
    }
    ChartMngTest() {
        QFile::copy(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind"),
                    dir.filePath("Chart.ind"));
    }
    std::unique_ptr<TKvChartXMng> Make() {
        auto m = std::make_unique<TKvChartXMng>(nullptr, dir.path());
        m->Host = QStringLiteral("127.0.0.1");
        m->Port = sim->Host().ChartPort();
        m->resize(900, 500);
        m->CreateFirstTab();
        return m;
    }
    void WriteFile(const char* name, const QByteArray& bytes) {
        QFile f(dir.filePath(QLatin1String(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static bool Loaded(TfrmStockChart* c) {
        return WaitFor([c] { return c->Loaded(); }, 15000);
    }
    static SimFixture* sim;
    QTemporaryDir dir;
};
SimFixture* ChartMngTest::sim = nullptr;

TEST_F(ChartMngTest, SameProductAndPeriodReusesItsTab) {
    auto m = Make();
    EXPECT_EQ(m->count(), 1);
    TfrmStockChart* first = m->OpenChart("欧元/美元", "EURUSD", 30, 4, "EURUSD");
    EXPECT_EQ(m->count(), 1);  // the empty tab is filled
    EXPECT_FALSE(m->tabsClosable());
    EXPECT_EQ(m->OpenChart("欧元/美元", "eurusd", 30, 4, "EURUSD"), first);
    EXPECT_EQ(m->count(), 1);
    EXPECT_FALSE(m->tabsClosable());
    m->OpenChart("欧元/美元", "EURUSD", 60, 4, "EURUSD");
    EXPECT_EQ(m->count(), 2);
    EXPECT_TRUE(m->tabsClosable());
    EXPECT_EQ(m->tabText(1), QStringLiteral("欧元/美元,H1"));
    EXPECT_EQ(m->OpenChart("欧元/美元", "EURUSD", 30, 4, "EURUSD"), first);
    EXPECT_EQ(m->currentIndex(), 0);
    for (const char* s : {"GBPUSD", "USDJPY", "AUDUSD"}) m->OpenChart(s, s, 30, 4, s);
    EXPECT_EQ(m->count(), 5);
    EXPECT_EQ(m->OpenChart("XAUUSD", "XAUUSD", 30, 2, "XAUUSD"), nullptr);  // no sixth tab
    EXPECT_EQ(m->count(), 5);
    EXPECT_FALSE(m->CloseTab(7));
    EXPECT_TRUE(m->CloseTab(4));
    EXPECT_EQ(m->count(), 4);
}

TEST_F(ChartMngTest, LastTabCannotBeClosed) {
    auto m = Make();
    EXPECT_FALSE(m->Sheet(0)->CloseQuery());
    EXPECT_FALSE(m->CloseTab(0));
    EXPECT_EQ(m->count(), 1);
}

TEST_F(ChartMngTest, PeriodSwitchReloadsTheActiveTab) {
    auto m = Make();
    TfrmStockChart* c = m->OpenChart("欧元/美元", "EURUSD", 30, 4, "EURUSD");
    ASSERT_TRUE(Loaded(c));
    EXPECT_EQ(c->Chart->PeriodIndex(), wsMin30);
    std::vector<std::pair<QString, int>> changes;
    QObject::connect(m.get(), &TKvChartXMng::OnActiveChartChanged, m.get(),
                     [&](TfrmStockChart*, const QString& name, int period) {
                         changes.emplace_back(name, period);
                     });
    m->SetActivePeriod(240);
    EXPECT_FALSE(c->Loaded());
    ASSERT_TRUE(Loaded(c));
    EXPECT_EQ(c->Period(), 240);
    EXPECT_EQ(c->Chart->PeriodIndex(), wsH4);
    EXPECT_EQ(m->tabText(0), QStringLiteral("欧元/美元,H4"));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back().second, 240);
    EXPECT_EQ(c->Container().Request().Period, 240);
}

// A switch drops the old period's bars at once and says the chart is loading; a tick in
// between starts nothing under the old bars, and an answer for the earlier period is ignored.
TEST_F(ChartMngTest, PeriodSwitchDropsTheOldBarsAtOnce) {
    auto m = Make();
    TfrmStockChart* c = m->OpenChart("欧元/美元", "EURUSD", 30, 4, "EURUSD");
    ASSERT_TRUE(Loaded(c));
    const TChartRequestRecord m30 = c->Container().Request();
    const std::uint32_t last = c->Container().LastBar()->time;
    m->SetActivePeriod(60);
    EXPECT_EQ(c->Container().BarCount(), 0);
    EXPECT_EQ(c->Chart->PriceEngine().BarCount(), 0);
    EXPECT_FALSE(c->Chart->StatusText().isEmpty());
    EXPECT_EQ(c->Chart->PeriodIndex(), wsH1);
    m->UpdateTick(test::Tick("EURUSD", 1.5, last + 3600));
    EXPECT_EQ(c->Container().BarCount(), 0);
    const QByteArray stale = test::Answer(m30, {test::Record("2024-03-05 08:30", 1, 1, 1, 1)});
    c->Container().ReceiveAnswer(stale.constData(), int(stale.size()));
    EXPECT_EQ(c->Container().BarCount(), 0);
    EXPECT_FALSE(c->Loaded());
    ASSERT_TRUE(Loaded(c));
    EXPECT_TRUE(c->Chart->StatusText().isEmpty());
    ASSERT_GT(c->Container().BarCount(), 1);
    for (int i = 0; i < c->Container().BarCount(); ++i)
        ASSERT_EQ(c->Container().Bar(i)->time % 3600, 0u) << i;
}

// A history answer that never comes: the chart says so (not "loading" for ever) and asks
// again by itself; a click on its period asks again at once; the answer, when it comes, fills
// the chart. The tab and the period signal follow every period switch.
TEST_F(ChartMngTest, ALostHistoryAnswerIsAskedForAgain) {
    test::TFramedServer silent;  // takes the requests, answers only when told
    ASSERT_TRUE(silent.Listening());
    auto m = Make();
    m->Sheet(0)->Chart()->Container().Port = silent.Port();  // the empty first tab
    TfrmStockChart* c = m->OpenChart("USDJPY", "USDJPY", 30, 2, "USDJPY");
    ASSERT_TRUE(test::RunUntil([&] { return silent.Received.size() == 1; }));
    std::vector<int> periods;
    QObject::connect(c, &TfrmStockChart::PeriodChanged, m.get(),
                     [&](int minutes) { periods.push_back(minutes); });
    c->Container().AnswerTimeoutMs = 1;
    c->Container().RetryDelayMs = c->Container().MaxRetryDelayMs = 600000;
    for (const int minutes : {60, 1440, 1}) m->SetActivePeriod(minutes);
    EXPECT_EQ(periods, (std::vector<int>{60, 1440, 1}));
    EXPECT_EQ(m->tabText(0), QStringLiteral("USDJPY,M1"));
    ASSERT_TRUE(test::RunUntil([&] { return c->Container().TimedOut(); }));
    EXPECT_EQ(c->Chart->StatusText(), QStringLiteral("图表数据没有应答，600 秒后重新请求..."));
    c->Container().AnswerTimeoutMs = 600000;
    const std::size_t before = silent.Received.size();
    m->SetActivePeriod(1);  // the same period again
    ASSERT_TRUE(test::RunUntil([&] { return silent.Received.size() > before; }));
    EXPECT_EQ(periods.size(), 3u);
    EXPECT_EQ(c->Chart->StatusText(), QStringLiteral("正在加载数据..."));
    TChartRequestRecord m1 = c->Container().Request();
    EXPECT_EQ(silent.Received.back(), TChartDataContainer::BuildRequestMessage(m1));
    silent.Send(test::Answer(m1, {test::Record("2024-03-05 08:30", 150, 151, 149, 150.5)}));
    ASSERT_TRUE(Loaded(c));
    EXPECT_TRUE(c->Chart->StatusText().isEmpty());
    EXPECT_FALSE(c->Container().TimedOut());
}

// A port whose accept queue is full: a connection to it is neither refused nor accepted, so
// the connection wait runs until its time-out.
class FullAcceptQueue {
public:
    FullAcceptQueue() {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 0) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length) != 0)
            return;
        port_ = ntohs(a.sin_port);
        for (int i = 0; i < 3; ++i) {
            const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            (void)::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
            fillers_.push_back(s);
        }
        QTest::qWait(100);
    }
    ~FullAcceptQueue() {
        for (int s : fillers_) ::close(s);
        ::close(listener_);
    }
    int Port() const { return port_; }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> fillers_;
};

// Opening a chart or switching its period returns at once, with the history request waiting
// for its connection. Closing the chart then drops the request: when the attempt would have
// ended, nothing reaches the manager or its other chart. Both ways in: a new chart and a
// period switch.
TEST_F(ChartMngTest, ClosingAChartWhileItsConnectionIsOutIsSafe) {
    FullAcceptQueue hung;
    ASSERT_GT(hung.Port(), 0);
    for (const bool periodSwitch : {false, true}) {
        SCOPED_TRACE(periodSwitch);
        auto m = Make();
        m->Port = test::UnusedPort();  // refused at once
        m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
        TfrmStockChart* second = m->OpenChart("GBPUSD", "GBPUSD", 30, 4, "GBPUSD");
        ASSERT_NE(second, nullptr);
        ASSERT_EQ(m->count(), 2);
        m->Port = hung.Port();
        second->Container().Port = hung.Port();
        second->Container().Client().ConnectTimeoutMs = 300;
        QPointer<TfrmStockChart> target;
        QElapsedTimer clock;
        clock.start();
        if (periodSwitch) {
            m->SetActivePeriod(60);
            target = second;
        } else {
            target = m->OpenChart("USDJPY", "USDJPY", 30, 2, "USDJPY");
        }
        ASSERT_NE(target, nullptr);
        EXPECT_LT(clock.elapsed(), TIPClientBase::kDefaultConnectTimeoutMs);
        EXPECT_TRUE(target->Container().Connecting());
        EXPECT_FALSE(target->Chart->StatusText().isEmpty());  // loading
        const int timeout = target->Container().Client().ConnectTimeoutMs;
        // A channel to the same port that starts after the chart's attempt and gives up
        // after the same time: when it has, the chart's attempt would have ended too.
        TIPClientBase witness;
        witness.RemoteHost = QStringLiteral("127.0.0.1");
        witness.RemotePort = hung.Port();
        witness.ConnectTimeoutMs = timeout;
        bool witnessEnded = false;
        QObject::connect(&witness, &TIPClientBase::ConnectFinished, &witness,
                         [&](bool) { witnessEnded = true; });
        int changes = 0;
        QObject::connect(m.get(), &TKvChartXMng::OnActiveChartChanged, m.get(), [&] { ++changes; });
        const QString firstCaption = m->tabText(0);
        int index = -1;
        for (int i = 0; i < m->count(); ++i)
            if (m->Sheet(i)->Chart() == target) index = i;
        ASSERT_TRUE(m->CloseTab(index));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(target.isNull());
        const int changesAfterClose = changes;
        witness.SetActive(true);
        ASSERT_TRUE(test::RunUntil([&] { return witnessEnded; }));
        EXPECT_EQ(changes, changesAfterClose);
        EXPECT_EQ(m->count(), periodSwitch ? 1 : 2);
        EXPECT_EQ(m->tabText(0), firstCaption);
    }
}

// With five tabs open no sixth opens, but a chart that is open already is still shown.
TEST_F(ChartMngTest, OpenChartShowsAnOpenChartAlsoWithFiveTabs) {
    auto m = Make();
    m->Port = test::UnusedPort();
    TfrmStockChart* gbp = nullptr;
    for (const char* s : {"EURUSD", "GBPUSD", "USDJPY", "AUDUSD", "USDCHF"}) {
        TfrmStockChart* c = m->OpenChart(s, s, 30, 4, s);
        if (QLatin1String(s) == QLatin1String("GBPUSD")) gbp = c;
    }
    ASSERT_EQ(m->count(), 5);
    EXPECT_EQ(m->currentIndex(), 4);
    EXPECT_EQ(m->OpenChart("GBPUSD", "gbpusd", 30, 4, "GBPUSD"), gbp);
    EXPECT_EQ(m->currentIndex(), 1);
    EXPECT_EQ(m->OpenChart("GBPUSD", "GBPUSD", 60, 4, "GBPUSD"), nullptr);
    EXPECT_EQ(m->count(), 5);
}

TEST_F(ChartMngTest, PeriodTable) {
    const std::tuple<int, const char*, TWeekStyle> rows[] = {
        {1, "M1", wsMin1},    {5, "M5", wsMin5},     {10, "M10", wsMin10},   {15, "M15", wsMin15},
        {30, "M30", wsMin30}, {60, "H1", wsH1},      {120, "H2", wsMin30},   {240, "H4", wsH4},
        {1440, "D1", wsDay},  {10080, "W1", wsWeek}, {43200, "MN", wsMonth}, {7, "", wsMin30},
        {0, "", wsFenBi}};
    for (const auto& [minutes, label, style] : rows) {
        EXPECT_EQ(TfrmStockChart::PeriodLabel(minutes), QLatin1String(label)) << minutes;
        EXPECT_EQ(TfrmStockChart::PeriodStyle(minutes), style) << minutes;
    }
}

TEST_F(ChartMngTest, TicksReachEveryTab) {
    auto m = Make();
    TfrmStockChart* a = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    TfrmStockChart* b = m->OpenChart("EURUSD", "EURUSD", 60, 4, "EURUSD");
    TfrmStockChart* c = m->OpenChart("GBPUSD", "GBPUSD", 30, 4, "GBPUSD");
    for (auto* chart : {a, b, c}) ASSERT_TRUE(Loaded(chart));
    const double price = a->Container().LastBar()->close + 0.0123;
    const std::uint32_t time = a->Container().LastBar()->time + 60;
    m->UpdateTick(test::Tick("EURUSD", price, time));
    EXPECT_EQ(a->Container().LastBar()->close, price);
    EXPECT_EQ(b->Container().LastBar()->close, price);
    EXPECT_NE(c->Container().LastBar()->close, price);
    Tbian* close = a->Chart->PriceEngine().FindSeries(QStringLiteral("close"));
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->Values[close->Count - 1], price);
}

// Every chart's trade request reaches the manager's one event, with the chart that raised it,
// once its history is loaded; a listener that is gone hears nothing more.
TEST_F(ChartMngTest, TradeRequestsOfEveryChartOnceTheHistoryIsLoaded) {
    auto m = Make();
    TfrmStockChart* c = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    std::vector<std::tuple<TfrmStockChart*, QString, bool>> requests;
    auto listener = std::make_unique<QObject>();
    QObject::connect(m.get(), &TKvChartXMng::OnTrade, listener.get(),
                     [&](TfrmStockChart* chart, const QString& s, bool sell) {
                         requests.emplace_back(chart, s, sell);
                     });
    TfrmStockChart* d = m->OpenChart("GBPUSD", "GBPUSD", 30, 4, "GBPUSD");
    d->TradeRequest("GBPUSD", false);
    EXPECT_TRUE(requests.empty());  // history not loaded yet
    ASSERT_TRUE(Loaded(d));
    d->TradeRequest("GBPUSD", false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], std::make_tuple(d, QStringLiteral("GBPUSD"), false));
    ASSERT_TRUE(Loaded(c));
    c->TradeRequest("EURUSD", true);  // opened before the listener connected
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1], std::make_tuple(c, QStringLiteral("EURUSD"), true));
    listener.reset();
    c->TradeRequest("EURUSD", true);
    EXPECT_EQ(requests.size(), 2u);
}

TEST_F(ChartMngTest, TemplateGivesTheIndicatorsOfANewChart) {
    WriteFile("chartind.dat", "MACD\r\nKDJ\r\n");
    auto m = Make();
    TfrmStockChart* c = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    ASSERT_TRUE(Loaded(c));
    EXPECT_EQ(c->Chart->IndicatorList(), QStringList({"MACD", "KDJ"}));
    EXPECT_EQ(c->Chart->TechWindows(), 3);  // price pane and two indicator panes
}

TEST_F(ChartMngTest, TemplateSavedFromTheMenuComesBack) {
    auto m = Make();
    TfrmStockChart* c = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    EXPECT_EQ(c->Chart->IndicatorList(), QStringList{"MA"});  // no template yet
    ASSERT_TRUE(Loaded(c));
    c->AddIndicator("RSI", true);
    ASSERT_TRUE(c->Chart->SaveTemplate(dir.filePath("chartind.dat")));
    auto again = Make();
    TfrmStockChart* d = again->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    EXPECT_EQ(d->Chart->IndicatorList(), QStringList({"MA", "RSI"}));
}

TEST_F(ChartMngTest, BadTemplateLinesAreSkippedAndLogged) {
    const struct {
        QByteArray content;
        QStringList names;
        const char* logged;
    } cases[] = {
        {"", {"MA"}, nullptr},
        {"\r\n\r\n", {"MA"}, nullptr},
        {"KDJ\r\nNOSUCH\r\nRSI", {"KDJ", "RSI"}, "line 2 skipped"},
        {"KDJ\r\n\xff\xfe\x01\r\n", {"KDJ"}, "line 2 skipped"},
        {QByteArray(200, 'A') + "\nMACD", {"MACD"}, "line 1 skipped"},
        {"NOSUCH", {"MA"}, "line 1 skipped"},
        {QByteArray(100 * 1024, 'M'), {"MA"}, "too large"},
    };
    auto m = Make();
    for (const auto& c : cases) {
        test::ClearLog();
        WriteFile("chartind.dat", c.content);
        EXPECT_EQ(m->TemplateIndicators(), c.names) << c.content.left(40).toStdString();
        if (c.logged) {
            EXPECT_TRUE(test::ReadLog().contains(c.logged)) << c.logged;
        }
    }
}

// The user's library as the chart windows meet it: a library at the writer's bound is used
// whole, an indicator that cannot be used is left out alone, and a file that cannot be read
// (damaged, too large) leaves the shipped library in use and is moved aside once, the user
// told where, before the library is saved in its place. A missing file moves nothing.
TEST_F(ChartMngTest, MissingDamagedOrOversizedLibraryLeavesTheShippedOneInUse) {
    TIndicators shipped;
    ASSERT_TRUE(shipped.LoadFromFile(QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/Chart.ind")));
    // The largest library that is written: the shipped one and an indicator whose formula
    // fills the bound.
    TIndicators largest;
    largest.Assign(shipped);
    largest.Add(QStringLiteral("BIG"), QString())->SProgram = QStringLiteral("x");
    const qsizetype room = TIndicators::kMaxFileBytes - largest.ToXml().size() + 1;
    largest.Items(largest.Count() - 1)->SProgram = QString(room, u'x');
    ASSERT_EQ(largest.ToXml().size(), TIndicators::kMaxFileBytes);
    QByteArray nameless = shipped.ToXml();
    nameless.insert(nameless.indexOf("<ChartIndicators>") + 17,
                    "<TIndicator><STitle>no name</STitle></TIndicator>");
    const struct {
        const char* name;
        std::optional<QByteArray> content;  // none: no file at all
        const char* logged;
        int indicators;  // -1: the shipped library
        bool movedAside;
    } cases[] = {
        {"at the writer's bound", largest.ToXml(), "", shipped.Count() + 1, false},
        {"one indicator without a name", nameless, "1 indicators without a name left out",
         shipped.Count(), false},
        {"damaged", QByteArray("<StyleSheets><ChartIndicators><Item><SName>X"), "cannot be read",
         -1, true},
        {"oversized", QByteArray(TIndicators::kMaxFileBytes + 1, ' '), "cannot be read", -1, true},
        {"missing", std::nullopt, "not found", -1, false},
    };
    const QString path = dir.filePath("Chart.ind");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        for (const QString& copy : test::DamagedCopies(path)) QFile::remove(dir.filePath(copy));
        if (c.content) WriteFile("Chart.ind", *c.content);
        test::ClearLog();
        test::MessageBoxRecorder boxes;
        auto m = Make();
        const QString log = test::ReadLog();
        EXPECT_TRUE(log.contains(c.logged)) << log.toStdString();
        if (c.indicators >= 0) {
            EXPECT_EQ(m->Indicators().Count(), c.indicators);
        } else {
            EXPECT_EQ(m->Indicators().Count(), shipped.Count());
            EXPECT_NE(m->Indicators().Find("MACD"), nullptr);
            EXPECT_TRUE(log.contains("shipped indicator library"));
        }
        if (!c.movedAside) {
            EXPECT_TRUE(boxes.Shown().empty());
            EXPECT_TRUE(test::DamagedCopies(path).isEmpty());
            QFile file(path);
            EXPECT_EQ(file.exists(), c.content.has_value());
            if (c.content) {
                EXPECT_EQ(file.size(), c.content->size());
            }
            continue;
        }
        test::ExpectMovedAsideOnce(path, *c.content, boxes);
        // Saving the library now writes the user's file; the copy stays, nobody is told again.
        ASSERT_TRUE(m->Indicators().SaveToFile());
        TIndicators saved;
        ASSERT_TRUE(saved.LoadFromFile(path));
        EXPECT_EQ(saved.Count(), shipped.Count());
        EXPECT_EQ(test::DamagedCopies(path).size(), 1);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

TEST_F(ChartMngTest, ConfirmedParametersReachEveryChartAndTheFile) {
    auto m = Make();
    TfrmStockChart* a = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    TfrmStockChart* b = m->OpenChart("GBPUSD", "GBPUSD", 60, 4, "GBPUSD");
    ASSERT_TRUE(Loaded(a));
    ASSERT_TRUE(Loaded(b));
    // Sets the first parameter of MA in the configuration window; OK or Cancel.
    auto setMa = [](const char* value, bool confirm) {
        return [value, confirm](QDialog* opened) {
            auto* dialog = qobject_cast<TfrmIndicatorsCfg*>(opened);
            ASSERT_NE(dialog, nullptr);
            TIndicator* ma = const_cast<TIndicators&>(dialog->Library()).Find("MA");
            ASSERT_NE(ma, nullptr);
            ma->Parameters[0].Value = QString::fromLatin1(value);
            if (confirm) dialog->accept();
        };
    };
    bool confirmed = false;
    ASSERT_TRUE(test::InModal([&] { confirmed = m->ConfigureIndicators(); }, setMa("3", true)));
    ASSERT_TRUE(confirmed);
    for (TfrmStockChart* c : {a, b}) {
        const QString program = c->Chart->PriceEngine().SourceText;
        EXPECT_TRUE(program.contains(QStringLiteral(",3);"))) << program.left(200).toStdString();
    }
    TIndicators saved;
    ASSERT_TRUE(saved.LoadFromFile(dir.filePath("Chart.ind")));
    EXPECT_EQ(saved.Find("MA")->Parameters[0].Value, QStringLiteral("3"));
    // A cancelled window changes nothing.
    ASSERT_TRUE(test::InModal([&] { confirmed = m->ConfigureIndicators(); }, setMa("9", false)));
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(m->Indicators().Find("MA")->Parameters[0].Value, QStringLiteral("3"));
}

// An indicator added (or removed) in the configuration window shows in (or leaves) the
// indicator menus of the charts that are open already, as in those opened afterwards.
TEST_F(ChartMngTest, ChangedLibraryReachesTheMenusOfOpenCharts) {
    auto m = Make();
    TfrmStockChart* a = m->OpenChart("EURUSD", "EURUSD", 30, 4, "EURUSD");
    ASSERT_TRUE(Loaded(a));
    // The indicators the "others" menu offers, by name.
    auto offered = [](TfrmStockChart* c) {
        QStringList names;
        for (QMenu* menu : c->Chart->PopupMenu()->findChildren<QMenu*>())
            if (menu->menuAction()->objectName() == u"mnuOther")
                for (QAction* item : menu->actions()) names << item->data().toStringList().value(1);
        return names;
    };
    ASSERT_FALSE(offered(a).contains(QStringLiteral("MYCROSS")));
    const struct {
        const char* step;
        bool add;
    } steps[] = {{"added", true}, {"removed", false}};
    for (const auto& step : steps) {
        bool confirmed = false;
        ASSERT_TRUE(test::InModal([&] { confirmed = m->ConfigureIndicators(); },
                                  [&](QDialog* opened) {
                                      auto* dialog = qobject_cast<TfrmIndicatorsCfg*>(opened);
                                      ASSERT_NE(dialog, nullptr);
                                      auto& library = const_cast<TIndicators&>(dialog->Library());
                                      if (step.add) {
                                          library.Add(QStringLiteral("MYCROSS"),
                                                      QStringLiteral("X:MA(C,3);"));
                                      } else {
                                          library.Delete(library.IndexOf("MYCROSS"));
                                      }
                                      dialog->accept();
                                  }))
            << step.step;
        ASSERT_TRUE(confirmed) << step.step;
        TfrmStockChart* b = m->OpenChart("GBPUSD", "GBPUSD", 60, 4, "GBPUSD");
        ASSERT_TRUE(Loaded(b));
        EXPECT_EQ(offered(a).contains(QStringLiteral("MYCROSS")), step.add) << step.step;
        EXPECT_EQ(offered(b).contains(QStringLiteral("MYCROSS")), step.add) << step.step;
        // The item adds the indicator to the chart it belongs to.
        if (step.add) {
            a->Chart->TriggerMenu(QStringLiteral("MYCROSS "), 0);
            EXPECT_TRUE(a->Chart->IndicatorList().contains(QStringLiteral("MYCROSS")));
        }
        m->CloseTab(m->indexOf(m->Sheet(1)));
    }
}

// The product's drawing objects stay through a period switch, are written to the user's
// folder and come back with the next start.
TEST_F(ChartMngTest, DrawingsStayThroughPeriodsAndComeBackAfterARestart) {
    XXLine line;
    line.kind = TDrawingKind::TrendLine;
    {
        auto m = Make();
        TfrmStockChart* c = m->OpenChart("欧元/美元", "EURUSD", 30, 4, "EURUSD");
        ASSERT_TRUE(Loaded(c));
        EXPECT_EQ(&c->Chart->DrawingStore(), &m->Drawings());
        const TBarClock clock = TBarClock::Of(c->Chart->PriceEngine());
        ASSERT_GT(clock.Count(), 10);
        line.anchor[0] = {clock.TimeOf(clock.Count() - 10), 1.08};
        line.anchor[1] = {clock.TimeOf(clock.Count() - 2), 1.09};
        ASSERT_TRUE(m->Drawings().Add(QStringLiteral("EURUSD"), line));
        ASSERT_EQ(c->Chart->PriceView().Drawings.size(), 1u);
        m->SetActivePeriod(60);
        ASSERT_TRUE(Loaded(c));
        ASSERT_EQ(c->Chart->PriceView().Drawings.size(), 1u);
        EXPECT_EQ(c->Chart->PriceView().Drawings[0], line);
    }
    EXPECT_TRUE(QFile::exists(dir.filePath("drawings.json")));
    auto m = Make();
    ASSERT_EQ(m->Drawings().Drawings(QStringLiteral("EURUSD")).size(), 1u);
    TfrmStockChart* c = m->OpenChart("欧元/美元", "EURUSD", 5, 4, "EURUSD");
    ASSERT_TRUE(Loaded(c));
    ASSERT_EQ(c->Chart->PriceView().Drawings.size(), 1u);
    EXPECT_EQ(c->Chart->PriceView().Drawings[0], line);
}

}  // namespace
}  // namespace corvane
