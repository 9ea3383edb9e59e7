// The signal tester in the chart window: which panes offer it, a test over the chart's bars
// against the command line, trade marks on the price pane, the report moving the chart,
// sweeps (bad ranges, applying a row, cancelling) and message boxes raised on workers.
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>

#include <QAction>
#include <QCoreApplication>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <thread>

#include "TestSupport.h"
#include "chart/ChartSignalTester.h"
#include "chart/ChartTestSupport.h"
#include "chart/GP.h"
#include "chart/SignalReportWindow.h"
#include "chart/SignalTestRun.h"
#include "chart/SweepDialog.h"
#include "core/MessageBoxes.h"
#include "formula/EquityPicture.h"
#include "formula/GS.h"
#include "formula/Indicators.h"
#include "tools/formula/FormulaRunner.h"

namespace corvane {
namespace {

QString Shipped(const char* name) {
    return QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/") + QLatin1String(name);
}

// Returns an empty string when the file cannot be opened, so a missing file reads the same as an
// empty one and callers see no error.
QString ReadText(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The texts of a shipped language file by section and key, as the screen gives them.
std::function<QString(const QString&, const QString&, const QString&)> LanguageTexts(
    const char* language) {
    // The table is held by a shared pointer so the returned lambda shares it and keeps it alive
    // after this function returns.
    auto texts = std::make_shared<QHash<QString, QString>>();
    const QString file = QStringLiteral(CORVANE_SHIPPED_DATA_DIR "/lng/") +
                         QLatin1String(language) + QStringLiteral(".txt");
    // Each line is split on tabs into section, key and text; lines with fewer than three cells are
    // skipped. Trimming the text also drops a trailing carriage return. A key that appears twice
    // keeps the text of its last line, since QHash::insert replaces.
    for (const QString& line : ReadText(file).split(u'\n')) {
        const QStringList cells = line.split(u'\t');
        if (cells.size() >= 3) texts->insert(cells[0] + u'/' + cells[1], cells[2].trimmed());
    }
    // A key the file lacks yields the caller's default, so a missing language file gives only
    // defaults.
    return [texts](const QString& section, const QString& key, const QString& def) {
        return texts->value(section + u'/' + key, def);
    };
}

// The daily bars shipped with the formula runner, as a chart's bars.
void LoadShippedBars(TGP& gp) {
    TChartDataContainer c;
    c.SetPeriod(1440);
    std::vector<TChartData> bars;
    // SkipEmptyParts drops blank lines such as the one after a final newline. The loop below
    // starts at 1 to pass over the header row.
    const QStringList lines = ReadText(Shipped("EURUSD-D1.csv")).split(u'\n', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QStringList cells = lines[i].trimmed().split(u',');
        // A short row fails here and returns from this helper before SetBars, so the chart gets no
        // bars.
        ASSERT_GE(cells.size(), 6);
        TChartData b;
        // The first cell holds the date as eight digits, year, month and day. For example
        // "20200103" becomes "2020-01-03 00:00". The second cell is not read; open, high, low and
        // close come from cells 2 to 5.
        const QString date = cells[0];
        b.time = test::At(QStringLiteral("%1-%2-%3 00:00")
                              .arg(date.left(4), date.mid(4, 2), date.mid(6, 2))
                              .toLatin1()
                              .constData());
        b.open = cells[2].toDouble();
        b.high = cells[3].toDouble();
        b.low = cells[4].toDouble();
        b.close = cells[5].toDouble();
        bars.push_back(b);
    }
    c.SetBars(bars);
    // Symbol, period and digits are set before the bars are handed over. The four digits are the
    // precision the report test later expects for prices.
    gp.SetSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"));
    gp.SetPeriodIndex(wsDay);
    gp.SetDigits(4);
    gp.SetBars(c);
}

// The shipped library, the moving-average crossover as an overlay, a signal indicator of a
// pane of its own and one that only names a signal as a constant.
TIndicators MakeLibrary() {
    TIndicators l;
    // The shipped library is loaded first, then three indicators are added to it.
    l.LoadFromFile(Shipped("Chart.ind"));
    TIndicator* cross = l.Add(QStringLiteral("MACROSS"), ReadText(Shipped("MACross.txt")));
    // MainWin puts the crossover on the price pane, pane 0. UPDAY and NOTRADE each get a pane of
    // their own.
    cross->MainWin = true;
    TIndicator* pane =
        l.Add(QStringLiteral("UPDAY"), QStringLiteral("ENTERLONG:C>O;EXITLONG:C<O;"));
    pane->MainWin = false;
    // ENTERLONG is assigned with ":=", which the first test shows is not counted as a signal
    // output. X is a real output, so NOTRADE still draws but offers no test.
    TIndicator* constant = l.Add(QStringLiteral("NOTRADE"), QStringLiteral("ENTERLONG:=1;X:C-O;"));
    constant->MainWin = false;
    return l;
}

class SignalTesterTest : public ::testing::Test {
protected:
    // Members are built in declaration order: dir, then library, then gp. The library exists
    // before the chart attaches to it, and the temporary directory exists before the settings path
    // is taken from it.
    SignalTesterTest() : library(MakeLibrary()) {
        gp.resize(900, 500);
        gp.AttachIndicators(&library);
        LoadShippedBars(gp);
        tester = new TChartSignalTester(&gp);
        // Settings go to a file in a fresh temporary directory, so values remembered in one test
        // never reach another.
        tester->SettingsFile = dir.filePath("signaltest.ini");
    }
    // Paints the whole chart into an RGB32 image of the widget's size. Tests compare these images
    // pixel for pixel to see whether trade marks are drawn.
    QImage Render() {
        QImage image(gp.size(), QImage::Format_RGB32);
        QPainter painter(&image);
        gp.Render(painter);
        return image;
    }
    // Runs a test of the crossover to its end.
    void RunCross(const BacktestSettings& settings) {
        gp.AddIndicator(QStringLiteral("MACROSS"));
        ASSERT_TRUE(tester->StartTest(QStringLiteral("MACROSS"), settings));
        tester->WaitForTest();
        ASSERT_FALSE(tester->Testing());
        ASSERT_NE(tester->Report(), nullptr);
    }
    QTemporaryDir dir;
    TIndicators library;
    TGP gp;
    TChartSignalTester* tester = nullptr;
};

// The cases cover output names in any letter case and with spaces before the colon, as signals.
// They also cover a constant, a commented line and a longer name, which are not signals.
TEST(SignalTestRunTest, TellsSignalFormulasApart) {
    const struct {
        const char* text;
        bool signals;
    } cases[] = {
        {"ENTERLONG:CROSS(C,MA(C,5));", true},
        {"M:=MA(C,5);\nexitshort : C<M;", true},
        {"X:C;ENTERSHORT:C<O;", true},
        {"ENTERLONG:=1;X:C;", false},       // a constant, not an output
        {"* ENTERLONG:C>O;\nX:C;", false},  // a comment line
        {"MYENTERLONG:C>O;", false},        // another name
        {"M:MA(C,5);", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AssignsTradingSignals(QString::fromUtf8(c.text)), c.signals) << c.text;
}

TEST_F(SignalTesterTest, MenuOffersTheTestOnlyOverSignalIndicators) {
    // The indicators are added one by one and rebuilt once afterwards. MA and MACD carry no signal
    // outputs; MACROSS, UPDAY and NOTRADE are the ones that could.
    for (const char* name : {"MA", "MACROSS", "MACD", "UPDAY", "NOTRADE"}) {
        gp.AddIndicator(QLatin1String(name), false);
    }
    gp.RebuildIndicators();
    ASSERT_EQ(gp.TechWindows(), 4);  // price (MA, MACROSS), MACD, UPDAY, NOTRADE
    const struct {
        int pane;
        QStringList indicators;
    } cases[] = {
        {0, {"MACROSS"}}, {1, {}}, {2, {"UPDAY"}}, {3, {}}, {-1, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tester->SignalIndicators(c.pane), c.indicators) << c.pane;
        // The menu as it opens over that pane.
        gp.TriggerMenu(QString(), c.pane);
        Q_EMIT gp.PopupMenu()->aboutToShow();
        EXPECT_EQ(tester->TestAction()->isVisible(), !c.indicators.isEmpty()) << c.pane;
        EXPECT_EQ(tester->SweepAction()->isVisible(), !c.indicators.isEmpty()) << c.pane;
        EXPECT_FALSE(tester->RemoveMarksAction()->isVisible()) << c.pane;  // nothing marked
    }
    // Choosing the item over a pane without signals starts nothing.
    EXPECT_FALSE(tester->TestSignals(QStringLiteral("MACD")));
    EXPECT_FALSE(tester->Testing());
}

TEST_F(SignalTesterTest, TestGivesTheFiguresAndTradesOfTheCommandLine) {
    // The settings dialog: its values are used and remembered.
    gp.AddIndicator(QStringLiteral("MACROSS"));
    // DialogRunner stands in for showing the settings dialog modally. It sets three spin boxes by
    // object name and returns true, as an accepted dialog would.
    tester->DialogRunner = [](QDialog& d) {
        d.findChild<QDoubleSpinBox*>("edtLots")->setValue(2);
        d.findChild<QDoubleSpinBox*>("edtCost")->setValue(0.0002);
        d.findChild<QDoubleSpinBox*>("edtCapital")->setValue(1000);
        return true;
    };
    ASSERT_TRUE(tester->TestSignals(QStringLiteral("MACROSS")));
    tester->WaitForTest();
    ASSERT_NE(tester->Report(), nullptr);
    // The dialog's values must have been written to SettingsFile and read back from it.
    const BacktestSettings kept = tester->LoadSettings();
    EXPECT_EQ(kept.lots, 2);
    EXPECT_DOUBLE_EQ(kept.cost, 0.0002);
    EXPECT_EQ(kept.capital, 1000);

    QString out, err;
    const QString trades = dir.filePath("cli.csv"), report = dir.filePath("cli.html");
    // The command-line tool runs over the same bars, formula file, lots, cost and capital. Exit
    // code 0 is required, and stderr is printed on failure.
    ASSERT_EQ(RunFormulaTool({"--bars", Shipped("EURUSD-D1.csv"), "--formula-file",
                              Shipped("MACross.txt"), "--backtest", "--lots", "2", "--cost",
                              "0.0002", "--capital", "1000", "--trades", trades},
                             out, err),
              0)
        << err.toStdString();
    // Rebuilds the tool's stdout: a "figure,value" header, then one caption,value line per figure.
    // The text must match the tool's output exactly.
    QString figures = QStringLiteral("figure,value\n");
    const BacktestResult& result = tester->Report()->Result();
    // More than three trades, so the comparison covers a real trade list and not an empty or
    // near-empty one.
    ASSERT_GT(result.trades.size(), 3u);
    for (const auto& [caption, value] : FigureRows(result.figures))
        figures += caption + u',' + value + u'\n';
    EXPECT_EQ(figures.toStdString(), out.toStdString());

    // "Save" writes the same trade list and an HTML report.
    tester->Report()->SaveFileChooser = [&] { return dir.filePath("chart.html"); };
    // Any message box raised while saving is answered Ok. The earlier handler is put back right
    // after the click.
    MessageHandler previous =
        SetMessageHandler([](const MessageRequest&) { return MessageButton::Ok; });
    tester->Report()->findChild<QPushButton*>("btnSave")->click();
    SetMessageHandler(previous);
    EXPECT_EQ(ReadText(dir.filePath("chart.csv")).toStdString(), ReadText(trades).toStdString());
    // The HTML names the indicator with its parameter values as used in the test.
    EXPECT_TRUE(
        ReadText(dir.filePath("chart.html")).contains(QStringLiteral("MACROSS(FAST=10,SLOW=30)")));
    delete tester->Report();
}

TEST_F(SignalTesterTest, TradesAreMarkedOnThePricePaneAndRemovedFromTheMenu) {
    gp.AddIndicator(QStringLiteral("MACROSS"));
    // The chart is drawn before any test, to compare against once the marks are gone.
    const QImage plain = Render();
    RunCross({});
    ASSERT_FALSE(tester->Markers().Empty());
    // One mark per trade in the report.
    EXPECT_EQ(tester->Markers().Marks().size(), tester->Report()->Result().trades.size());
    const QImage marked = Render();
    EXPECT_NE(marked, plain);
    // Marks belong to their product: another symbol's chart shows none.
    gp.SetSymbol(QStringLiteral("USDJPY"), QStringLiteral("USDJPY"));
    const QImage other = Render();
    gp.SetSymbol(QStringLiteral("EURUSD"), QStringLiteral("EURUSD"));
    EXPECT_EQ(Render(), marked);

    // The remove item shows only while marks exist for the chart.
    gp.TriggerMenu(QString(), 0);
    Q_EMIT gp.PopupMenu()->aboutToShow();
    ASSERT_TRUE(tester->RemoveMarksAction()->isVisible());
    tester->RemoveMarksAction()->trigger();
    EXPECT_TRUE(tester->Markers().Empty());
    // Removing the marks restores the image drawn before the test. The other symbol's picture is
    // unchanged too.
    EXPECT_EQ(Render(), plain);
    Q_EMIT gp.PopupMenu()->aboutToShow();
    EXPECT_FALSE(tester->RemoveMarksAction()->isVisible());
    gp.SetSymbol(QStringLiteral("USDJPY"), QStringLiteral("USDJPY"));
    EXPECT_EQ(Render(), other);
    delete tester->Report();
}

TEST_F(SignalTesterTest, DoubleClickOnATradeBringsItIntoView) {
    RunCross({});
    // VisibleCount and LeftBar are only valid once the view has been laid out. LeftBar > 0 means
    // the newest bars are shown, so scrolling back to the first trade is observable.
    Render();  // lays out the view: the newest bars
    const int visible = gp.VisibleCount();
    ASSERT_GT(visible, 10);
    ASSERT_GT(gp.LeftBar(), 0);
    auto* grid = tester->Report()->findChild<QTableWidget*>("grdTrades");
    ASSERT_NE(grid, nullptr);
    const BacktestResult& result = tester->Report()->Result();
    ASSERT_EQ(grid->rowCount(), static_cast<int>(result.trades.size()));
    tester->Report()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tester->Report()));
    // Scrolling to row 0 puts the first trade's cell on screen, so the mouse events below hit it.
    grid->scrollToItem(grid->item(0, 0));
    const QRect cell = grid->visualItemRect(grid->item(0, 2));
    QSignalSpy activated(tester->Report(), &TSignalReportWindow::TradeActivated);
    // A single click precedes the double click, as with a real mouse. Exactly one TradeActivated
    // is expected, carrying row 0.
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(activated.count(), 1);
    EXPECT_EQ(activated.at(0).at(0).toInt(), 0);
    Render();
    const Trade& first = result.trades.front();
    // The first trade's entry and exit bars must both lie inside [LeftBar, LeftBar + visible]
    // after the view moves.
    EXPECT_LE(gp.LeftBar(), first.entryBar);
    EXPECT_GE(gp.LeftBar() + visible, first.exitBar);
    delete tester->Report();
}

TEST_F(SignalTesterTest, SweepRefusesBadRangesBeforeRunning) {
    gp.AddIndicator(QStringLiteral("MACROSS"));
    TSweepDialog* sweep = tester->OpenSweep(QStringLiteral("MACROSS"));
    ASSERT_NE(sweep, nullptr);
    // Every case sets both inputs again, so no value carries over from the case before.
    const struct {
        const char* why;
        int from1, to1, step1;
        bool second;
        const char* name2;
        int from2, to2, step2;
    } cases[] = {
        {"step of zero", 5, 20, 0, false, "SLOW", 0, 0, 1},
        {"from above to", 20, 5, 5, false, "SLOW", 0, 0, 1},
        {"below the lowest", 1, 20, 1, false, "SLOW", 0, 0, 1},
        {"above the highest", 5, 201, 1, false, "SLOW", 0, 0, 1},
        {"the same input twice", 5, 20, 5, true, "FAST", 5, 20, 5},
        {"second input out of range", 5, 20, 5, true, "SLOW", 20, 401, 10},
        {"too many combinations", 2, 200, 1, true, "SLOW", 2, 400, 1},
    };
    for (const auto& c : cases) {
        sweep->SetInput(0, QStringLiteral("FAST"), c.from1, c.to1, c.step1);
        sweep->SetSecondInput(c.second);
        sweep->SetInput(1, QLatin1String(c.name2), c.from2, c.to2, c.step2);
        // Each bad range is refused by Start itself. Nothing runs, an error text is set and no
        // rows exist.
        EXPECT_FALSE(sweep->Start()) << c.why;
        EXPECT_FALSE(sweep->Running()) << c.why;
        EXPECT_FALSE(sweep->ErrorText().isEmpty()) << c.why;
        EXPECT_TRUE(sweep->Rows().empty()) << c.why;
    }
    delete sweep;
}

TEST_F(SignalTesterTest, SweepOfTwoInputsShowsTheHeatMapAndAppliesARow) {
    RunCross({});
    ASSERT_FALSE(tester->Markers().Empty());
    TSweepDialog* sweep = tester->OpenSweep(QStringLiteral("MACROSS"));
    ASSERT_NE(sweep, nullptr);
    // Two workers run the combinations at once.
    sweep->Workers = 2;
    // FAST 5, 10, 15 with SLOW 20, 30, 40 gives 3 × 3 = 9 rows.
    sweep->SetInput(0, QStringLiteral("FAST"), 5, 15, 5);
    sweep->SetSecondInput(true);
    sweep->SetInput(1, QStringLiteral("SLOW"), 20, 40, 10);
    ASSERT_TRUE(sweep->Start()) << sweep->ErrorText().toStdString();
    sweep->WaitForSweep();
    ASSERT_EQ(sweep->Rows().size(), 9u);
    EXPECT_FALSE(sweep->Cancelled());
    EXPECT_FALSE(sweep->HeatMapGrid().plot.isEmpty());
    // Best first by net profit; then by trades.
    for (std::size_t i = 1; i < sweep->Rows().size(); ++i)
        EXPECT_GE(sweep->Rows()[i - 1].figures.netProfit, sweep->Rows()[i].figures.netProfit);
    // Re-sorting by trade count must reorder the rows in descending order.
    sweep->SortBy(SweepSortKey::Trades);
    for (std::size_t i = 1; i < sweep->Rows().size(); ++i)
        EXPECT_GE(sweep->Rows()[i - 1].figures.trades, sweep->Rows()[i].figures.trades);
    auto* table = sweep->findChild<QTableWidget*>("grdResults");
    EXPECT_EQ(table->rowCount(), 9);

    // The row is copied by value, so its inputs and figures stay fixed for the comparisons after
    // applying it.
    const SweepRow row = sweep->Rows()[4];
    const int runs = gp.RunCount();
    // ApplyRow writes the row's values into the library's MACROSS parameters as text.
    ASSERT_TRUE(sweep->ApplyRow(4));
    const TIndicator* cross = library.Find(QStringLiteral("MACROSS"));
    EXPECT_EQ(const_cast<TIndicator*>(cross)->FindParameter("FAST")->Value,
              QString::number(row.values[0]));
    EXPECT_EQ(const_cast<TIndicator*>(cross)->FindParameter("SLOW")->Value,
              QString::number(row.values[1]));
    // Rendering makes the chart run the indicator again with the new values. The old trade marks
    // no longer match them and are cleared.
    Render();
    EXPECT_GT(gp.RunCount(), runs);          // the chart ran the indicator again
    EXPECT_TRUE(tester->Markers().Empty());  // the marks of the values before are gone

    // The chart's own test at the applied values gives that row's figures.
    ASSERT_TRUE(tester->StartTest(QStringLiteral("MACROSS"), {}));
    tester->WaitForTest();
    EXPECT_EQ(tester->Report()->Result().figures.netProfit, row.figures.netProfit);
    EXPECT_EQ(tester->Report()->Result().figures.trades, row.figures.trades);
    delete tester->Report();
    delete sweep;
}

// The report and the sweep window in the screen's language: amounts to the cent, ratios to
// two decimals, prices at the product's digits, "—" for a profit factor without losses, the
// unit size in the settings; the equity curve and the heat map titled in that language.
TEST_F(SignalTesterTest, ReportAndSweepShowRoundedFiguresInTheScreensLanguage) {
    // English, with a title of the equity curve that no built-in text has.
    const auto english = LanguageTexts("English");
    // The English file must exist and hold EquityTitle. A missing file would read as empty and
    // silently fall back to defaults.
    ASSERT_FALSE(
        english(QStringLiteral("frmSignalReport"), QStringLiteral("EquityTitle"), {}).isEmpty());
    const QString title = QStringLiteral("Account (net profit %1, max drawdown %2)");
    // Every key goes to the English file except EquityTitle, which gets the custom title. The
    // lambda captures title and english by reference; both live to the end of the test.
    gp.TextLookup = [&](const QString& section, const QString& key, const QString& def) {
        return key == u"EquityTitle" ? title : english(section, key, def);
    };
    BacktestSettings settings;
    settings.unitSize = 100000;
    settings.cost = 0.0001;
    settings.capital = 100000;
    RunCross(settings);
    TSignalReportWindow* report = tester->Report();
    const QString header = report->findChild<QLabel*>("lblSummary")->text();
    // The unit size is shown as a whole number and the capital to the cent.
    EXPECT_TRUE(header.contains(QStringLiteral("unit size 100000"))) << header.toStdString();
    EXPECT_TRUE(header.contains(QStringLiteral("capital 100000.00"))) << header.toStdString();
    auto* figures = report->findChild<QTableWidget*>("grdFigures");
    // The English captions are long: the values still show whole, without scrolling.
    report->resize(760, 560);
    report->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(report));
    // A scroll-bar maximum of 0 means no horizontal scrolling is needed for the figure values.
    EXPECT_EQ(figures->horizontalScrollBar()->maximum(), 0);
    const BacktestFigures& f = report->Result().figures;
    // With losses, the profit factor is a number rather than the dash checked later.
    ASSERT_GT(f.losses, 0);
    const struct {
        int row;
        QString text;
    } shown[] = {
        {0, QString::number(f.netProfit, 'f', 2)},
        {6, QString::number(f.winRate, 'f', 2)},
        {9, QString::number(f.profitFactor, 'f', 2)},
        {13, QString::number(f.maxDrawdownPercent, 'f', 2)},
    };
    for (const auto& c : shown) {
        EXPECT_EQ(figures->item(c.row, 1)->text(), c.text) << c.row;
        // section() takes the text after the first point. For example "123.45" gives "45", of size
        // 2.
        EXPECT_EQ(figures->item(c.row, 1)->text().section(u'.', 1).size(), 2) << c.row;
    }
    auto* trades = report->findChild<QTableWidget*>("grdTrades");
    const Trade& first = report->Result().trades.front();
    // The entry price uses the chart's four digits; the profit uses two.
    EXPECT_EQ(trades->item(0, 3)->text(), QString::number(first.entryPrice, 'f', 4));
    EXPECT_EQ(trades->item(0, 6)->text(), QString::number(first.profit, 'f', 2));
    // The equity curve as the window draws it, titled in the screen's language.
    QWidget* equity = report->findChild<QWidget*>("imgEquity");
    // The widget's grab is compared with DrawEquityPicture at the same 500 × 300 size, the same
    // title and the same format. Both images are RGB32, so equal pixels compare equal.
    equity->resize(500, 300);
    EquityPictureTexts titled;
    titled.title = title;
    titled.format = FigureFormat::Shown(settings, gp.Digits());
    EXPECT_EQ(equity->grab().toImage().convertToFormat(QImage::Format_RGB32),
              DrawEquityPicture(ChartBarTable(gp.PriceEngine()), report->Result(), settings.capital,
                                500, 300, titled));
    delete report;

    // A profit factor without losses: a system that is always long and never leaves.
    library.Add(QStringLiteral("HOLD"), QStringLiteral("ENTERLONG:C>0;"))->MainWin = true;
    gp.AddIndicator(QStringLiteral("HOLD"));
    ASSERT_TRUE(tester->StartTest(QStringLiteral("HOLD"), settings));
    tester->WaitForTest();
    ASSERT_NE(tester->Report(), nullptr);
    ASSERT_EQ(tester->Report()->Result().figures.losses, 0);
    EXPECT_EQ(tester->Report()->findChild<QTableWidget*>("grdFigures")->item(9, 1)->text(),
              QStringLiteral("\u2014"));
    delete tester->Report();

    // The sweep: its settings line, its table and its heat map.
    tester->SaveSettings(settings);
    TSweepDialog* sweep = tester->OpenSweep(QStringLiteral("MACROSS"));
    ASSERT_NE(sweep, nullptr);
    sweep->resize(1000, 640);
    sweep->Workers = 2;
    sweep->SetInput(0, QStringLiteral("FAST"), 5, 15, 5);
    sweep->SetSecondInput(true);
    sweep->SetInput(1, QStringLiteral("SLOW"), 20, 40, 10);
    const QString line = sweep->findChild<QLabel*>("lblStatus")->text();
    EXPECT_TRUE(line.contains(QStringLiteral("unit size 100000"))) << line.toStdString();
    ASSERT_TRUE(sweep->Start()) << sweep->ErrorText().toStdString();
    sweep->WaitForSweep();
    auto* table = sweep->findChild<QTableWidget*>("grdResults");
    ASSERT_EQ(table->rowCount(), 9);
    // Each listed cell is either the dash or a number with exactly two decimals.
    for (int r = 0; r < 9; ++r)
        for (int c : {2, 3, 5, 6, 7}) {  // net profit, profit factor, win rate, drawdowns
            const QString cell = table->item(r, c)->text();
            EXPECT_TRUE(cell == QStringLiteral("\u2014") || cell.section(u'.', 1).size() == 2)
                << r << "," << c << ": " << cell.toStdString();
        }
    delete sweep;
}

// The heat map is a way to the rows: a click on a cell selects its combination's row in the
// table, a double click applies it as a double click on the row does.
TEST_F(SignalTesterTest, HeatMapCellsSelectAndApplyTheirRows) {
    gp.AddIndicator(QStringLiteral("MACROSS"));
    TSweepDialog* sweep = tester->OpenSweep(QStringLiteral("MACROSS"));
    ASSERT_NE(sweep, nullptr);
    sweep->resize(1000, 640);
    sweep->Workers = 2;
    sweep->SetInput(0, QStringLiteral("FAST"), 5, 15, 5);
    sweep->SetSecondInput(true);
    sweep->SetInput(1, QStringLiteral("SLOW"), 20, 40, 10);
    ASSERT_TRUE(sweep->Start()) << sweep->ErrorText().toStdString();
    sweep->WaitForSweep();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sweep));
    QWidget* map = sweep->findChild<QWidget*>("imgHeatMap");
    ASSERT_NE(map, nullptr);
    ASSERT_FALSE(sweep->HeatMapGrid().plot.isEmpty());
    auto* table = sweep->findChild<QTableWidget*>("grdResults");
    QSignalSpy applied(sweep, &TSweepDialog::Apply);
    // Two corners and the centre of the 3 × 3 map. Each click must select exactly the matching row
    // and emit no Apply.
    const struct { int fast, slow; } cells[] = {{15, 40}, {5, 30}, {10, 20}};
    for (const auto& c : cells) {
        // Cell(fast, slow) gives the cell's rectangle in the map widget's coordinates.
        const QPoint at = sweep->HeatMapGrid().Cell(c.fast, c.slow).center().toPoint();
        QTest::mouseClick(map, Qt::LeftButton, {}, at);
        const auto selected = table->selectionModel()->selectedRows();
        ASSERT_EQ(selected.size(), 1) << c.fast << "/" << c.slow;
        EXPECT_EQ(table->item(selected.first().row(), 0)->text().toInt(), c.fast);
        EXPECT_EQ(table->item(selected.first().row(), 1)->text().toInt(), c.slow);
        EXPECT_EQ(applied.count(), 0);
    }
    QTest::mouseDClick(map, Qt::LeftButton, {},
                       sweep->HeatMapGrid().Cell(10, 30).center().toPoint());
    ASSERT_EQ(applied.count(), 1);
    // Apply's second argument carries the combination, FAST 10 and SLOW 30. Applying it also sets
    // the library's SLOW to "30".
    EXPECT_EQ(applied.at(0).at(1).value<QList<int>>(), (QList<int>{10, 30}));
    EXPECT_EQ(library.Find(QStringLiteral("MACROSS"))->FindParameter("SLOW")->Value,
              QStringLiteral("30"));
    delete sweep;
}

TEST_F(SignalTesterTest, CancelStopsALongSweepAndTheWindowStaysUsable) {
    gp.AddIndicator(QStringLiteral("MACROSS"));
    TSweepDialog* sweep = tester->OpenSweep(QStringLiteral("MACROSS"));
    ASSERT_NE(sweep, nullptr);
    sweep->SetInput(0, QStringLiteral("FAST"), 2, 101, 1);
    sweep->SetSecondInput(true);
    sweep->SetInput(1, QStringLiteral("SLOW"), 100, 199, 1);  // 10,000 combinations
    // The workers wait after the first finished combination until Cancel was clicked, so
    // the sweep cannot end before the click however fast the machine is.
    std::mutex gateMutex;
    std::condition_variable gateOpened;
    bool open = false;
    // This runs on a worker thread. Only a report of done == 1 blocks. The wait's predicate is
    // checked under the mutex, so a notify that comes before the wait is not lost.
    sweep->OnWorkerProgress = [&](int done) {
        if (done != 1) return;
        std::unique_lock<std::mutex> lock(gateMutex);
        gateOpened.wait(lock, [&] { return open; });
    };
    ASSERT_TRUE(sweep->Start()) << sweep->ErrorText().toStdString();
    auto* progress = sweep->findChild<QProgressBar*>("pbSweep");
    // The window thread keeps running: the progress bar moves.
    EXPECT_TRUE(QTest::qWaitFor([&] { return progress->value() > 0; }, 60000));
    EXPECT_TRUE(sweep->Running());
    // Cancel is clicked before the gate opens. open is set under the lock, and notify_all wakes
    // any worker waiting on it.
    sweep->findChild<QPushButton*>("btnCancel")->click();
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        open = true;
    }
    gateOpened.notify_all();
    sweep->WaitForSweep();
    // Clearing the hook keeps the second sweep free of the gate.
    sweep->OnWorkerProgress = nullptr;
    EXPECT_FALSE(sweep->Running());
    EXPECT_TRUE(sweep->Cancelled());
    EXPECT_LT(sweep->Rows().size(), 10000u);
    EXPECT_TRUE(sweep->findChild<QPushButton*>("btnRun")->isEnabled());
    // Usable again: a small sweep runs to its end.
    sweep->SetSecondInput(false);
    sweep->SetInput(0, QStringLiteral("FAST"), 5, 10, 5);
    ASSERT_TRUE(sweep->Start());
    sweep->WaitForSweep();
    EXPECT_EQ(sweep->Rows().size(), 2u);
    EXPECT_FALSE(sweep->Cancelled());
    delete sweep;

    // A single test cancelled: no report, and the next test runs.
    ASSERT_TRUE(tester->StartTest(QStringLiteral("MACROSS"), {}));
    // Testing() is already false right after CancelTest. A cancelled test leaves no report and no
    // marks.
    tester->CancelTest();
    EXPECT_FALSE(tester->Testing());
    tester->WaitForTest();
    EXPECT_EQ(tester->Report(), nullptr);
    EXPECT_TRUE(tester->Markers().Empty());
    ASSERT_TRUE(tester->StartTest(QStringLiteral("MACROSS"), {}));
    tester->WaitForTest();
    EXPECT_NE(tester->Report(), nullptr);
    delete tester->Report();
}

TEST(SignalTestRunTest, WorkerMessageBoxesAreCollectedForTheWindowThread) {
    std::vector<QString> shown;
    std::vector<bool> onWindowThread;
    // Records each message shown and whether the handler ran on the application's main thread.
    const MessageHandler previous = SetMessageHandler([&](const MessageRequest& r) {
        shown.push_back(r.text);
        onWindowThread.push_back(QThread::currentThread() == qApp->thread());
        return MessageButton::Ok;
    });
    {
        // While any TWorkerMessages object exists, a worker's ShowMessage is collected instead of
        // shown, and repeated texts are kept once. The window thread's messages still reach the
        // handler.
        TWorkerMessages outer;
        {
            TWorkerMessages inner;  // two jobs at once
            std::thread worker([] {
                MessageRequest r;
                r.text = QStringLiteral("from a worker");
                ShowMessage(r);
                ShowMessage(r);  // the same text once
            });
            // The worker is joined before inner ends. Its message stays collected because outer is
            // still alive.
            worker.join();
        }
        MessageRequest r;
        r.text = QStringLiteral("from the window");
        ShowMessage(r);
        // Take returns the collected texts and empties the store, so a second call returns
        // nothing.
        EXPECT_EQ(TWorkerMessages::Take(), QStringList{QStringLiteral("from a worker")});
        EXPECT_TRUE(TWorkerMessages::Take().isEmpty());
    }
    EXPECT_EQ(shown, std::vector<QString>{QStringLiteral("from the window")});
    EXPECT_EQ(onWindowThread, std::vector<bool>{true});
    // The handler from before is back.
    MessageRequest r;
    r.text = QStringLiteral("after");
    // With both scopes gone, a worker's message reaches the handler directly, making two shown in
    // all.
    std::thread([&] { ShowMessage(r); }).join();
    EXPECT_EQ(shown.size(), 2u);
    SetMessageHandler(previous);
}

}  // namespace
}  // namespace corvane
