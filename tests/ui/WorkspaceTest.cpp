// The main window's workspace against the dealing simulator: what one window leaves on exit
// comes back in the next window of the same account, a saved workspace is put back on the
// window (charts of products no longer offered skipped), and a damaged or foreign file is
// logged, moved aside and the user told.

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "Await.h"
#include "FramedServer.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "chart/ChartTestSupport.h"
#include "chart/KvChartXMng.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "model/Products.h"
#include "net/ClientConfig.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "session/WorkspaceFile.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/KvRatePanel.h"
#include "ui/main/Workspace.h"

namespace corvane {
namespace {

const QString kPractice = QStringLiteral("80001001");

class WorkspaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The indicator library beside the program, as in a build or an unpacked folder.
        QFile::remove(LibraryPath());
        ASSERT_TRUE(QFile::copy(QFileInfo(QStringLiteral(CORVANE_SIM_SEED))
                                    .dir()
                                    .filePath(QStringLiteral("../Chart.ind")),
                                LibraryPath()));
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
        TAppDM& dm = fixture.Make();
        const test::TOutcome login = test::Await(dm.Login(kPractice, kPractice, 0, 0));
        ASSERT_TRUE(login) << login.Message.toStdString();
        const test::TOutcome load = test::Await(dm.LoadAccountData());
        ASSERT_TRUE(load) << load.Message.toStdString();
        ASSERT_GE(dm.Products().Count(), 3);
    }
    void TearDown() override {
        fixture.dm.reset();
        sim.Stop();
        QFile::remove(LibraryPath());
    }
    static QString LibraryPath() {
        return JoinPath({ProgramFolder(), QStringLiteral("Chart.ind")});
    }
    TAppDM& dm() { return *fixture.dm; }
    QString FilePath() const {
        return UserFilePath(TUserFileKind::Data, TWorkspaceFile::FileName(kPractice));
    }
    // A window placed as the workspace says (else at a fixed place), past its idle step.
    std::unique_ptr<TfrmExplorer> OpenWindow() {
        auto window = std::make_unique<TfrmExplorer>(dm());
        if (!window->ShowAsSaved()) {
            window->setGeometry(20, 30, 760, 540);
            window->show();
        }
        // The idle step (two seconds after opening) opens the charts.
        QTest::qWait(2300);
        return window;
    }
    template <class T>
    static T* Child(QWidget& window, const char* name) {
        return window.findChild<T*>(QLatin1String(name));
    }
    static QList<TKvChartTabSheet*> Sheets(QWidget& window) {
        QList<TKvChartTabSheet*> sheets;
        auto* charts = Child<TKvChartXMng>(window, "KvChartXMng");
        for (int i = 0; charts && i < charts->count(); ++i) sheets << charts->Sheet(i);
        return sheets;
    }

    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
};

TEST_F(WorkspaceTest, WhatOneWindowLeavesOnExitComesBackInTheNext) {
    const QString second = dm().Products().At(1)->Symbol;
    QList<int> upper, lower;
    {
        std::unique_ptr<TfrmExplorer> window = OpenWindow();
        TKvChartXMng* charts = window->ChartManager();
        ASSERT_EQ(Sheets(*window).size(), 1);
        window->OpenProductChart(second);
        ASSERT_EQ(charts->count(), 2);
        charts->SetActivePeriod(240);
        TfrmStockChart* chart = charts->ActiveChart();
        chart->SetBarStyle(ksAmericia);
        chart->ZoomIn();
        chart->AddIndicator(QStringLiteral("MACD"), true);
        charts->setCurrentIndex(0);
        window->SetProductListType(1);
        Child<QTabWidget>(*window, "pcBottom")->setCurrentIndex(2);
        // A column the user widened.
        Child<TKvOrderGridS>(*window, "KvOrderGridS")->setColumnWidth(1, 123);
        // Maximized: the next window is too.
        window->showMaximized();
        QTest::qWait(100);
        auto* spUpper = Child<QSplitter>(*window, "spUpper");
        spUpper->setSizes({300, 460});
        upper = spUpper->sizes();
        lower = Child<QSplitter>(*window, "spLower")->sizes();
        // The close question, answered yes, and the file is written.
        test::MessageBoxRecorder boxes;
        window->close();
        EXPECT_FALSE(window->isVisible());
    }
    ASSERT_TRUE(QFile::exists(FilePath()));

    std::unique_ptr<TfrmExplorer> window = OpenWindow();
    EXPECT_TRUE(window->isMaximized());
    const QList<TKvChartTabSheet*> sheets = Sheets(*window);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0]->Symbol, dm().Products().At(0)->Symbol);
    EXPECT_EQ(sheets[0]->Period, 30);
    EXPECT_EQ(sheets[1]->Symbol, second);
    EXPECT_EQ(sheets[1]->Period, 240);
    const TGP& gp = *sheets[1]->Chart()->Chart;
    EXPECT_EQ(gp.BarStyle(), ksAmericia);
    EXPECT_EQ(gp.Scale(), 14);
    EXPECT_TRUE(gp.IndicatorList().contains(QStringLiteral("MACD")));
    EXPECT_EQ(sheets[0]->Chart()->Chart->BarStyle(), ksBar);
    EXPECT_EQ(window->ChartManager()->currentIndex(), 0);
    EXPECT_EQ(Child<QStackedWidget>(*window, "stQuote")->currentWidget(),
              Child<TKvRatePanel>(*window, "KvRatePanel"));
    EXPECT_EQ(Child<QComboBox>(*window, "cmbProListType")->currentIndex(), 1);
    EXPECT_EQ(Child<QTabWidget>(*window, "pcBottom")->currentWidget()->objectName(),
              QStringLiteral("tsHistory"));
    EXPECT_EQ(Child<TKvOrderGridS>(*window, "KvOrderGridS")->columnWidth(1), 123);
    EXPECT_EQ(Child<QSplitter>(*window, "spUpper")->sizes(), upper);
    EXPECT_EQ(Child<QSplitter>(*window, "spLower")->sizes(), lower);
}

// The idle step opens the first product's chart and sets the trade buttons without waiting
// for the chart's history. A chart closed while its history request is out, or the window
// closed then, hears nothing of the answer; a chart that stays loads its own.
TEST_F(WorkspaceTest, ChartsClosedWhileTheirHistoryIsOutHearNothingMore) {
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow);
        QFile::remove(FilePath());    // no saved charts: the idle step opens the first product's
        test::TFramedServer history;  // takes the history requests, answers when told
        std::vector<std::pair<QPointer<QTcpSocket>, QByteArray>> requests;
        history.OnMessage = [&](QTcpSocket* client, const QByteArray& message) {
            requests.emplace_back(client, message);
        };
        dm().Config().TickCenter_Host = QStringLiteral("127.0.0.1");
        dm().Config().TickCenter_Port = history.Port();
        auto window = std::make_unique<TfrmExplorer>(dm());
        window->setGeometry(20, 30, 760, 540);
        window->show();
        auto* idle = window->findChild<QTimer*>(QStringLiteral("Timer_IdleTimer"));
        ASSERT_NE(idle, nullptr);
        idle->start(0);
        ASSERT_TRUE(test::RunUntil([&] { return !idle->isActive(); }));

        const QString first = dm().Products().At(0)->Symbol;
        TKvChartXMng* charts = window->ChartManager();
        ASSERT_EQ(charts->count(), 1);
        QPointer<TfrmStockChart> opened = charts->ActiveChart();
        EXPECT_EQ(opened->Symbol(), first);
        EXPECT_FALSE(opened->Loaded());
        EXPECT_EQ(window->ActiveSymbol(), first);
        ASSERT_TRUE(test::RunUntil([&] { return requests.size() == 1; }));

        test::MessageBoxRecorder boxes;
        QPointer<TfrmStockChart> kept;
        const QString second = dm().Products().At(1)->Symbol;
        if (closeWindow) {
            window.reset();
        } else {
            window->OpenProductChart(second);
            ASSERT_EQ(charts->count(), 2);
            kept = charts->ActiveChart();
            ASSERT_TRUE(test::RunUntil([&] { return requests.size() == 2; }));
            ASSERT_TRUE(charts->CloseTab(0));
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_TRUE(opened.isNull());
        // The server answers every request it took.
        for (const auto& [client, message] : requests) {
            TChartRequestRecord request{};
            ASSERT_GE(message.size(), qsizetype(4 + sizeof request));
            std::memcpy(&request, message.constData() + 4, sizeof request);
            if (client)
                history.Send(test::Answer(request, {test::Record("2026-03-05 08:30", 1, 1, 1, 1)}),
                             client);
        }
        if (closeWindow) {
            // Until the server saw the closed window's connection go.
            ASSERT_TRUE(test::RunUntil([&] { return history.LastClient() == nullptr; }));
        } else {
            ASSERT_TRUE(test::RunUntil([&] { return kept->Loaded(); }));
            EXPECT_GE(kept->Container().BarCount(), 1);
            EXPECT_EQ(charts->count(), 1);
            EXPECT_EQ(window->ActiveSymbol(), second);
        }
        for (const auto& box : boxes.Shown()) ADD_FAILURE() << box.text.toStdString();
    }
}

TEST_F(WorkspaceTest, ALostSessionKeepsTheWorkspaceToo) {
    const std::function<void(TfrmExplorer&)> losses[] = {
        [this](TfrmExplorer&) { Q_EMIT dm().Trading().OnConnectionLost(); },
        [](TfrmExplorer& window) {
            window.Terminate = [] {};
            QCoreApplication::postEvent(
                &window, new TWindowMessageEvent(TWindowMessageEvent::kTerminateMessage));
            QCoreApplication::sendPostedEvents(&window);
        },
    };
    for (const auto& lose : losses) {
        QFile::remove(FilePath());
        TfrmExplorer window(dm());
        window.SetProductListType(1);
        test::MessageBoxRecorder boxes;
        lose(window);
        TWorkspaceFile saved;
        QString reason;
        ASSERT_TRUE(saved.Load(FilePath(), kPractice, reason)) << reason.toStdString();
        EXPECT_TRUE(saved.QuoteTiles);
    }
}

TEST_F(WorkspaceTest, ASavedWorkspaceIsPutBackAndProductsNoLongerOfferedAreSkipped) {
    const TProductItem& first = *dm().Products().At(0);
    const TProductItem& third = *dm().Products().At(2);
    TWorkspaceFile saved;
    saved.Account = kPractice;
    saved.Charts = {{QStringLiteral("GONE"), 30, false, 0, {}},
                    {third.Symbol, 60, true, 3, {QStringLiteral("KDJ"), QStringLiteral("NOSUCH")}},
                    {first.Symbol, 7, false, 0, {}},  // no such period
                    {first.Symbol, 1440, false, 0, {QStringLiteral("MA")}}};
    saved.ActiveChart = 1;
    saved.LowerTab = QStringLiteral("tsAccount");
    saved.Geometry = QRect(40, 50, 700, 500);
    saved.Maximized = false;
    QString reason;
    ASSERT_TRUE(saved.Save(FilePath(), reason)) << reason.toStdString();
    test::ClearLog();

    std::unique_ptr<TfrmExplorer> window = OpenWindow();
    // The place as saved (the size grows to the window's smallest where the saved one is below).
    EXPECT_EQ(window->geometry().topLeft(), QPoint(40, 50));
    EXPECT_FALSE(window->isMaximized());
    const QList<TKvChartTabSheet*> sheets = Sheets(*window);
    ASSERT_EQ(sheets.size(), 2);
    EXPECT_EQ(sheets[0]->Symbol, third.Symbol);
    EXPECT_EQ(sheets[0]->Period, 60);
    EXPECT_EQ(sheets[0]->Chart()->Chart->IndicatorList(), QStringList{QStringLiteral("KDJ")});
    EXPECT_EQ(sheets[0]->Chart()->Chart->Scale(), 3);
    EXPECT_EQ(sheets[1]->Symbol, first.Symbol);
    EXPECT_EQ(sheets[1]->Period, 1440);
    EXPECT_EQ(window->ChartManager()->currentIndex(), 0);
    EXPECT_EQ(window->ActiveSymbol(), third.Symbol);
    // The style buttons show the style of the chart in front.
    EXPECT_EQ(sheets[0]->Chart()->Chart->BarStyle(), ksAmericia);
    EXPECT_TRUE(Child<QAction>(*window, "actChart_StockBar2")->isChecked());
    EXPECT_EQ(Child<QTabWidget>(*window, "pcBottom")->currentWidget()->objectName(),
              QStringLiteral("tsAccount"));
    const QByteArray log = test::ReadLog();
    EXPECT_TRUE(log.contains("Workspace chart GONE skipped: the product is no longer offered"))
        << log.constData();
    EXPECT_TRUE(log.contains("no period of 7 minutes")) << log.constData();
    EXPECT_TRUE(log.contains("indicator NOSUCH is not in the library")) << log.constData();
    EXPECT_FALSE(log.contains("indicator KDJ")) << log.constData();
}

TEST_F(WorkspaceTest, DamagedOrForeignFilesAreLoggedAndIgnored) {
    TWorkspaceFile foreign;
    foreign.Account = QStringLiteral("80001002");
    foreign.Charts = {{dm().Products().At(1)->Symbol, 60, false, 0, {}}};
    foreign.ActiveChart = 0;
    foreign.QuoteTiles = true;
    foreign.Geometry = QRect(0, 0, 300, 200);
    QByteArray otherVersion = foreign.ToJson();
    otherVersion.replace("80001002", "80001001").replace("\"version\": 1", "\"version\": 9");
    const struct {
        const char* what;
        QByteArray content;
        const char* reason;
    } cases[] = {
        {"nonsense",
         QByteArray("\x7f"
                    "ELF\x02\x01\x01\x00 not json",
                    17),
         "not a workspace file"},
        {"other account", foreign.ToJson(), "of another account"},
        {"other version", otherVersion, "of another version"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile file(FilePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(c.content);
        file.close();
        test::ClearLog();
        const QDir folder = QFileInfo(FilePath()).dir();
        for (const QString& copy : test::DamagedCopies(FilePath()))
            QFile::remove(folder.filePath(copy));
        test::MessageBoxRecorder boxes;
        TfrmExplorer window(dm());
        EXPECT_FALSE(window.ShowAsSaved());
        test::ExpectMovedAsideOnce(FilePath(), c.content, boxes);
        EXPECT_TRUE(test::ReadLog().contains(
            QStringLiteral("Workspace %1 ignored: %2").arg(FilePath(), c.reason).toLocal8Bit()))
            << test::ReadLog().constData();
        EXPECT_EQ(Child<QComboBox>(window, "cmbProListType")->currentIndex(), 0);
    }
    // The window then opens as without a workspace: the first product's chart.
    std::unique_ptr<TfrmExplorer> window = OpenWindow();
    const QList<TKvChartTabSheet*> sheets = Sheets(*window);
    ASSERT_EQ(sheets.size(), 1);
    EXPECT_EQ(sheets[0]->Symbol, dm().Products().At(0)->Symbol);
    // The file that could not be read is kept aside; the window writes a new one in its place.
    ASSERT_EQ(test::DamagedCopies(FilePath()).size(), 1);
    window->close();
    EXPECT_TRUE(QFile::exists(FilePath()));
    EXPECT_EQ(test::DamagedCopies(FilePath()).size(), 1);
}

TEST(WorkspacePlace, ASavedWindowComesBackWholeOnTheScreen) {
    const QRect screen(0, 0, 1600, 900);
    const struct {
        QRect saved;
        QRect placed;
    } cases[] = {
        {{100, 50, 1200, 700}, {100, 50, 1200, 700}},     // fits: as saved
        {{900, 600, 1200, 700}, {400, 200, 1200, 700}},   // past the right and bottom edges
        {{-300, -40, 800, 600}, {0, 0, 800, 600}},        // past the left and top edges
        {{2000, 100, 2560, 1400}, {0, 0, 1600, 900}},     // saved on a larger screen
        {{3000, 1000, 400, 300}, {1200, 600, 400, 300}},  // saved on a second screen
    };
    for (const auto& c : cases)
        EXPECT_EQ(TWorkspace::PlaceOnScreen(c.saved, screen), c.placed)
            << c.saved.x() << "," << c.saved.y() << " " << c.saved.width() << "x"
            << c.saved.height();
    // A screen on the right of another.
    EXPECT_EQ(TWorkspace::PlaceOnScreen({100, 100, 800, 600}, {1600, 0, 1280, 1024}),
              QRect(1600, 100, 800, 600));
    EXPECT_EQ(TWorkspace::PlaceOnScreen({100, 100, 800, 600}, QRect()), QRect(100, 100, 800, 600));
}

}  // namespace
}  // namespace corvane
