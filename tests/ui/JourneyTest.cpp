// A user's journey through the real windows against the dealing simulator: log in, quotes
// tick, open a chart, buy at market with a stop-loss from the quote list, see the position and the
// account change, close it from the positions grid, search the history, print a statement to PDF,
// read a server message and exit through the close question.

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "chart/KvChartXMng.h"
#include "chart/StockChart.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "server/SimHost.h"
#include "ui/dialogs/AccountRpt.h"
#include "ui/dialogs/FloatSpinEdit.h"
#include "ui/dialogs/ReportWindows.h"
#include "ui/main/Explorer.h"
#include "ui/main/KvHistOrderGrid.h"
#include "ui/main/KvOrderGridS.h"
#include "ui/main/KvRateGrid.h"
#include "ui/main/LoginX.h"

namespace corvane {
namespace {

constexpr int kWait = 15000;

using test::Child;

QString Page(const QWidget* dialog) {
    return Child<QTabWidget>(dialog, "PageControl1")->currentWidget()->objectName();
}

class JourneyTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, 40, fixture.dist, error))
            << error.toStdString();
        test::InstallLanguageFiles();
        fixture.dist.SoftName = QStringLiteral("Corvane");
        fixture.dist.TradeHostName = QStringLiteral("Practice");
    }
    void TearDown() override {
        fixture.dm.reset();
        sim.Stop();
    }
    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
};

TEST_F(JourneyTest, LogInTradeSearchPrintReadAndExit) {
    TAppDM& dm = fixture.Make();
    // Log in through the login window.
    {
        TfrmLoginX login(dm);
        login.show();
        Child<QComboBox>(&login, "cmbUser")->setEditText(QStringLiteral("80001001"));
        Child<QLineEdit>(&login, "edtPwd")->setText(QStringLiteral("80001001"));
        test::MessageBoxRecorder boxes;
        login.BitBtn4Click();
        // The login and the account load run on; the window closes when they are done.
        auto* button = Child<QPushButton>(&login, "BitBtn4");
        ASSERT_TRUE(test::RunUntil([&] { return button->isEnabled(); }));
        for (const auto& box : boxes.Shown()) ADD_FAILURE() << box.text.toStdString();
        ASSERT_EQ(login.result(), QDialog::Accepted);
    }
    auto window = std::make_unique<TfrmExplorer>(dm);
    window->resize(1280, 720);
    window->show();

    // Quotes tick into the list.
    auto* list = Child<TKvRateGrid>(window.get(), "KvRateGrid");
    int row = -1;
    for (int i = 0; i < list->DataRowCount(); ++i)
        if (list->Rows()[static_cast<std::size_t>(i)].Symbol == QLatin1String("EURUSD")) row = i;
    ASSERT_GE(row, 0);
    ASSERT_TRUE(test::WaitFor([&] { return !list->GetDataCell(3, row).isEmpty(); }, kWait));

    // The first product's chart opened by itself; open the chart of another from the list and
    // wait for its history.
    auto* charts = Child<TKvChartXMng>(window.get(), "KvChartXMng");
    ASSERT_TRUE(test::WaitFor([&] { return charts->ActiveChart() != nullptr; }, kWait));
    int goldRow = -1;
    for (int i = 0; i < list->DataRowCount(); ++i)
        if (list->Rows()[static_cast<std::size_t>(i)].Symbol == QLatin1String("XAUUSD"))
            goldRow = i;
    ASSERT_GE(goldRow, 0);
    list->HandleCellDblClick(goldRow + 1, 4);
    ASSERT_TRUE(test::WaitFor(
        [&] {
            TfrmStockChart* chart = charts->ActiveChart();
            return chart && chart->Symbol() == QLatin1String("XAUUSD") &&
                   chart->Container().BarCount() > 0;
        },
        kWait));
    EXPECT_EQ(charts->ActiveChart()->Period(), 30);
    // The chart bar's buttons follow the active chart.
    EXPECT_EQ(window->ActiveSymbol(), QStringLiteral("XAUUSD"));
    // The bar under the mouse shows above the chart in the product's decimals, and goes with
    // its chart's tab.
    {
        auto* hint = Child<QLabel>(window.get(), "lblBarHint");
        TGP* gp = charts->ActiveChart()->Chart;
        QMouseEvent move(QEvent::MouseMove, QPointF(300, 60), QPointF(300, 60), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(gp, &move);
        (void)gp->grab();
        EXPECT_TRUE(hint->text().contains(QRegularExpression(QStringLiteral(">\\d+\\.\\d\\d<"))))
            << hint->text().toStdString();
        ASSERT_TRUE(charts->CloseTab(charts->currentIndex()));
        EXPECT_TRUE(hint->text().isEmpty()) << hint->text().toStdString();
    }

    // Buy one lot at market with a stop-loss 50 pips away: double-click the ask.
    auto* positions = Child<TKvOrderGridS>(window.get(), "KvOrderGridS");
    const int before = positions->DataRowCount();
    const double marginBefore = dm.Customer().usedMrg;
    ASSERT_TRUE(test::InModal([&] { list->HandleCellDblClick(row + 1, 3); },
                              [&](QDialog* d) {
                                  Child<QAbstractButton>(d, "chbStop")->setChecked(true);
                                  Child<TFloatSpinEdit>(d, "edtStop")->SetValue(0.0050);
                                  Child<QPushButton>(d, "AdvGlowButton2")->click();
                                  ASSERT_TRUE(
                                      test::WaitFor([&] { return Page(d) == "tbsOK"; }, kWait));
                                  Child<QPushButton>(d, "AdvGlowButton7")->click();
                              }));
    ASSERT_TRUE(test::WaitFor([&] { return positions->DataRowCount() == before + 1; }, kWait));
    const QString id = positions->BillIdAt(before);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_NE(positions->GetDataCell(6, before), QString());  // the stop-loss
    EXPECT_TRUE(test::WaitFor([&] { return dm.Customer().usedMrg > marginBefore + 1; }, kWait));
    EXPECT_TRUE(test::WaitFor(
        [&] {
            return Child<QLabel>(window.get(), "lblAccountInfo")
                ->text()
                .contains(FormatAmount(2, false, {}, dm.Customer().usedMrg));
        },
        kWait));

    // Close it: double-click its row in the positions grid.
    ASSERT_TRUE(test::InModal([&] { positions->HandleCellDblClick(before + 1, 1); },
                              [&](QDialog* d) {
                                  Child<QPushButton>(d, "btnSubmit")->click();
                                  ASSERT_TRUE(
                                      test::WaitFor([&] { return Page(d) == "tbsOK"; }, kWait));
                                  Child<QPushButton>(d, "AdvGlowButton1")->click();
                              }));
    ASSERT_TRUE(test::WaitFor([&] { return positions->DataRowCount() == before; }, kWait));

    // Search the history: the closed trade is there.
    auto* history = Child<TKvHistOrderGrid>(window.get(), "KvHistOrderGrid");
    ASSERT_TRUE(window->SearchHistory());
    auto* search = Child<QPushButton>(window.get(), "AdvGlowButton1");
    EXPECT_FALSE(search->isEnabled());  // until the answer is in
    EXPECT_TRUE(test::WaitFor([&] { return search->isEnabled(); }, kWait));
    bool found = false;
    for (int i = 0; i < history->DataRowCount(); ++i)
        found = found || history->GetDataCell(0, i) == id;
    EXPECT_TRUE(found) << id.toStdString();

    // Print the customer statement to PDF from the report menu.
    const QString pdf = folder.filePath(QStringLiteral("statement.pdf"));
    QTimer driver;
    bool exported = false;
    QObject::connect(&driver, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* period = qobject_cast<TfrmAccountRpt*>(modal)) {
            Child<QDateEdit>(period, "DateTimePicker1")->setDate(QDate::currentDate().addDays(-30));
            Child<QPushButton>(period, "AdvGlowButton4")->click();
        } else if (auto* preview = qobject_cast<TfrmReportPreview*>(modal)) {
            QString error;
            exported = preview->ExportTo(QStringLiteral("pdf"), pdf, error);
            EXPECT_TRUE(exported) << error.toStdString();
            preview->close();
        }
    });
    driver.start(50);
    Child<QAction>(window.get(), "actAccountRpt1")->trigger();
    // The statement's queries run on after the period window closed; the preview follows.
    EXPECT_TRUE(test::RunUntil([&] { return exported; }));
    driver.stop();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(5) == "%PDF-");

    // A server message opens the message window.
    sim.Command(QStringLiteral("mail Markets close early today."));
    ASSERT_TRUE(test::WaitFor(
        [&] {
            auto* memo = window->findChild<QPlainTextEdit*>(QStringLiteral("memContent"));
            return memo && memo->isVisible() && memo->toPlainText().contains("close early");
        },
        kWait));

    // Exit through the close question.
    test::MessageBoxRecorder boxes;
    boxes.Answer(MessageButton::Yes);
    window->close();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    EXPECT_EQ(boxes.Shown().front().caption, QStringLiteral("询问"));
    EXPECT_FALSE(window->isVisible());
    window.reset();
}

}  // namespace
}  // namespace corvane
