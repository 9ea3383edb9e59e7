// The statement reports: template language, display rules and exports; the data sets built
// from the simulator's account.

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include "Await.h"
#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "model/CustBills.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/StatementDataSets.h"
#include "net/IPClientTrading.h"
#include "server/SimHost.h"
#include "session/ClientTrading.h"
#include "ui/dialogs/Report.h"
#include "ui/dialogs/ReportWindows.h"
#include "ui/dialogs/StatementReport.h"

namespace corvane {
namespace {

// Builds a bill data set under the given name with four fixed rows, whose figures the render,
// export and designer tests below trace; each row is appended, filled field by field, then posted.
std::unique_ptr<TReportDataSet> BillRows(const QString& name) {
    auto set = std::make_unique<TReportDataSet>();
    set->Name = name;
    // The columns come from BillDataSetColumns, so the built-in statement template rendered over
    // this set in ExportsEveryFormat finds its fields and leaves no bracket unfilled.
    DefineDataSetColumns(set->Table, BillDataSetColumns());
    set->Table.Open();
    const struct {
        const char* id;
        const char* symbol;
        int side;
        double pip;
        double open;
        double profit;
        int qty, closeQty;
    } rows[] = {{"B1", "欧元/美元", 1, 0.0001, 1.08305, -1234.5, 10, 2},
                {"B2", "美元/日元", 0, 0.01, 151.256, 2000, 5, 0},
                {"B3", "原油", 1, 0.1, 80.06, 0, 1, 0},
                {"B4", "铜", 0, 0.001, 3.7, -0.001, 1, 0}};
    for (const auto& r : rows) {
        set->Table.Append();
        set->Table.SetValue("BillId", QString::fromLatin1(r.id));
        set->Table.SetValue("Symbol", QString::fromUtf8(r.symbol));
        set->Table.SetValue("itype", r.side);
        set->Table.SetValue("dUnit", r.pip);
        set->Table.SetValue("OpenPrice", r.open);
        set->Table.SetValue("MTMpl", r.profit);
        set->Table.SetValue("Qty", r.qty);
        set->Table.SetValue("CloseQty", r.closeQty);
        // Traced: B1 gives (10 - 2) / 10 = 0.8 and B2 gives 5 / 10 = 0.5, the lots the CSV export
        // shows as 0.80 and 0.50.
        set->Table.SetValue("TradeNum", (r.qty - r.closeQty) / 10.0);  // lots of 10 units
        // Day 45000 plus half a day, which the #datetime rule renders as 2023-03-15 12:00:00.
        set->Table.SetValue("dtOpen", 45000.5);
        set->Table.Post();
    }
    return set;
}

// Makes a report named cvn_RptCustSingle, the name the designer test's saved file
// cvn_RptCustSingle_cs.dat is built from, over two sets: the full bill rows and a second copy
// whose name is cleared.
TReport MakeReport(const QString& templateText) {
    TReport report(QStringLiteral("cvn_RptCustSingle"));
    report.TemplateText = templateText;
    std::vector<std::unique_ptr<TReportDataSet>> sets;
    sets.push_back(BillRows(QStringLiteral("DBCustBills")));
    auto failed = BillRows(QStringLiteral("DBCustPendBills"));
    // A data set with an empty name stands for a failed query; its band and its fields must render
    // as nothing.
    failed->Name.clear();  // its query failed
    sets.push_back(std::move(failed));
    report.SetDataSets(std::move(sets));
    // Set as startdt while the template reads StartDt; the rendered date shows that variable
    // lookup ignores case.
    report.SetVariable(QStringLiteral("startdt"), FromDayNumber(45000));
    // The angle brackets check that variable text is HTML-escaped when rendered.
    report.SetVariable(QStringLiteral("ReportStatement"), QStringLiteral("Fixed <text>"));
    return report;
}

// Exercises a band repeated once per row, format rules after #, arithmetic and SUM inside
// brackets, a band over the failed set, and bracketed text that is not an expression.
const QString kTable = QStringLiteral(
    "<p>From [StartDt#date]</p><table>"
    "<!--band:DBCustBills--><tr><td>[DBCustBills.BillId]</td><td>[DBCustBills.Symbol]</td>"
    "<td>[DBCustBills.itype#side]</td><td>[DBCustBills.OpenPrice#price]</td>"
    "<td>[DBCustBills.MTMpl#money]</td><td>[DBCustBills.Qty - DBCustBills.CloseQty#int]</td>"
    "<td>[DBCustBills.dtOpen#datetime]</td></tr><!--/band-->"
    "<tr><td>[SUM(DBCustBills.MTMpl)#money]</td><td>[SUM(DBCustBills.Qty-DBCustBills.CloseQty)]</"
    "td></tr>"
    "</table><table><!--band:DBCustPendBills--><tr><td>x</td></tr><!--/band--></table>"
    "<p>[DBCustPendBills.BillId]|[ReportStatement]|[not an expression]|[1+]</p>");

TEST(Report, FillsBandsWithTheDisplayRules) {
    const QString html = MakeReport(kTable).RenderHtml();
    // FromDayNumber(45000) rendered with #date.
    EXPECT_TRUE(html.contains(QStringLiteral("<p>From 2023-03-15</p>")));
    // Row B1 traced: side 1 shows the buy word, 1.08305 at pip 0.0001 rounds to 4 decimals as
    // 1.0831, -1234.5 becomes (1,234.50) with separators and parentheses, and 10 - 2 gives 8.
    EXPECT_TRUE(html.contains(QStringLiteral(
        "<tr><td>B1</td><td>欧元/美元</td><td>买</td><td>1.0831</td><td>(1,234.50)</td><td>8</td>"
        "<td>2023-03-15 12:00:00</td></tr>")))
        << html.toStdString();
    // Row B2: side 0 shows the sell word; pip 0.01 gives two decimals, so 151.256 becomes 151.26.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>卖</td><td>151.26</td><td>2,000.00</td>")));
    // Row B3: pip 0.1 gives one decimal, so 80.06 becomes 80.1; a zero profit is 0.00.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>买</td><td>80.1</td><td>0.00</td>")));
    // A pip of 0.001 is none of the three: 4 decimals. A loss that rounds to zero has no
    // parentheses.
    EXPECT_TRUE(html.contains(QStringLiteral("<td>卖</td><td>3.7000</td><td>0.00</td>")));
    // Sums over all four rows: -1234.5 + 2000 + 0 - 0.001 = 765.499, shown as 765.50; 8 + 5 + 1 +
    // 1 = 15.
    EXPECT_TRUE(html.contains(QStringLiteral("<tr><td>765.50</td><td>15</td></tr>")));
    // A data set whose query failed shows nothing; text that is no expression stays.
    EXPECT_FALSE(html.contains(QStringLiteral("<td>x</td>")));
    // The pending BillId renders empty because its set has no name, leaving "<p>|";
    // [ReportStatement] is escaped; [not an expression] and the incomplete [1+] stay as written.
    EXPECT_TRUE(
        html.contains(QStringLiteral("<p>|Fixed &lt;text&gt;|[not an expression]|[1+]</p>")));
}

TEST(Report, MoneyAndPriceRules) {
    const struct {
        double value;
        const char* text;
    } money[] = {{0, "0.00"},
                 {1234567.891, "1,234,567.89"},
                 {-0.5, "(0.50)"},
                 {-1234567.5, "(1,234,567.50)"},
                 {-0.004, "0.00"}};
    // -0.004 rounds to 0.00 and so gets no parentheses, while -0.5 rounds to 0.50 and does.
    for (const auto& m : money)
        EXPECT_EQ(TReport::FormatMoney(m.value), QString::fromLatin1(m.text)) << m.value;
    // Pip 0.0001 gives four decimals.
    EXPECT_EQ(TReport::FormatReportPrice(1.23456, 0.0001), QStringLiteral("1.2346"));
    // Pip 0.01 gives two decimals.
    EXPECT_EQ(TReport::FormatReportPrice(1.23456, 0.01), QStringLiteral("1.23"));
    // Pip 0.1 gives one decimal.
    EXPECT_EQ(TReport::FormatReportPrice(1.23456, 0.1), QStringLiteral("1.2"));
    // A zero pip matches none of the three and falls back to four decimals.
    EXPECT_EQ(TReport::FormatReportPrice(1.23456, 0), QStringLiteral("1.2346"));
    // The same mapping the #side rule uses in templates: 0 is the sell word, 1 the buy word.
    EXPECT_EQ(TReport::SideText(0), QStringLiteral("卖"));
    EXPECT_EQ(TReport::SideText(1), QStringLiteral("买"));
}

// Renders the built-in statement template over MakeReport's sets and writes it in every export
// format, checking each file's content.
TEST(Report, ExportsEveryFormat) {
    const TReport report = MakeReport(BuiltInReportTemplate(kStatementReportName));
    QTemporaryDir dir;
    QString error;
    const QString html = dir.filePath("r.html"), csv = dir.filePath("r.csv");
    ASSERT_TRUE(report.ExportHtml(html, error)) << error.toStdString();
    ASSERT_TRUE(report.ExportCsv(csv, error)) << error.toStdString();
    QFile h(html), c(csv);
    ASSERT_TRUE(h.open(QIODevice::ReadOnly) && c.open(QIODevice::ReadOnly));
    const QString htmlText = QString::fromUtf8(h.readAll());
    EXPECT_TRUE(htmlText.contains(QStringLiteral("客户报表")));
    EXPECT_TRUE(htmlText.contains(QStringLiteral("(1,234.50)")));
    // No unfilled field reference may remain in the exported HTML.
    EXPECT_FALSE(htmlText.contains(QStringLiteral("[DBCustBills")));
    const QByteArray csvBytes = c.readAll();
    // The CSV starts with the three-byte UTF-8 byte order mark, which mid(3) strips before
    // decoding.
    ASSERT_TRUE(csvBytes.startsWith("\xEF\xBB\xBF"));
    const QString csvText = QString::fromUtf8(csvBytes.mid(3));
    // One row of the positions list (amount, price and interest are not set in these rows):
    // numbers with separators are quoted.
    EXPECT_TRUE(csvText.contains(
        QStringLiteral("B2,美元/日元,0.50,卖,2023-03-15 12:00:00,151.26,,,,\"2,000.00\"\r\n")))
        << csvText.toStdString();
    // B1's lots are (10 - 2) / 10 = 0.80.
    EXPECT_TRUE(csvText.contains(QStringLiteral("B1,欧元/美元,0.80,买")));
    // A negative money value with a thousands separator is quoted, so the closing quote follows
    // the parenthesis.
    EXPECT_TRUE(csvText.contains(QStringLiteral("(1,234.50)\"")));

    // The format is chosen by extension; each export must succeed and write more than 100 bytes.
    for (const char* name : {"r.pdf", "r.txt", "r.png"}) {
        const QString file = dir.filePath(QString::fromLatin1(name));
        bool ok = false;
        if (file.endsWith("pdf")) ok = report.ExportPdf(file, error);
        if (file.endsWith("txt")) ok = report.ExportText(file, error);
        if (file.endsWith("png")) ok = report.ExportPng(file, error);
        EXPECT_TRUE(ok) << name << error.toStdString();
        EXPECT_GT(QFile(file).size(), 100) << name;
    }
    QFile pdf(dir.filePath("r.pdf"));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
    // A PDF file begins with the %PDF- header.
    EXPECT_TRUE(pdf.read(5) == "%PDF-");
    const QImage png(dir.filePath("r.png"));
    // The rendered image is wider than 700 pixels.
    EXPECT_GT(png.width(), 700);
    QFile text(dir.filePath("r.txt"));
    ASSERT_TRUE(text.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(text.readAll()).contains(QStringLiteral("(1,234.50)")));
    // An export into a folder that does not exist returns false.
    EXPECT_FALSE(report.ExportHtml(dir.filePath("missing/r.html"), error));
}

TEST(Report, PreviewShowsTheReportAndPrintsThroughThePrintPreview) {
    TReport report = MakeReport(kTable);
    // The preview window fills its QTextBrowser with the rendered report when it is built.
    TfrmReportPreview preview(report);
    EXPECT_TRUE(
        preview.findChild<QTextBrowser*>()->toPlainText().contains(QStringLiteral("(1,234.50)")));
    bool printPreview = false;
    // OnNextModal passes the next modal dialog to this callback; closing it lets Print return so
    // the test can go on.
    test::OnNextModal([&](QWidget* dialog) {
        printPreview = qobject_cast<QPrintPreviewDialog*>(dialog) != nullptr;
        dialog->close();
    });
    preview.Print();
    EXPECT_TRUE(printPreview);
}

TEST(Report, DesignerPreviewsTheEditedTemplateAndSavesIt) {
    test::ResetUiState();
    TReport report = MakeReport(kTable);
    TfrmReportDesigner designer(report);
    // With no band, a field reference takes the first row, B1, and SUM adds Qty over every row: 10
    // + 5 + 1 + 1 = 17.
    designer.Editor()->setPlainText(
        QStringLiteral("<p>[DBCustBills.BillId] [SUM(DBCustBills.Qty)]</p>"));
    // The preview follows the edit rather than updating at once, so the test waits up to 3000 ms
    // for it.
    ASSERT_TRUE(test::WaitFor(
        [&] { return designer.Preview()->toPlainText() == QStringLiteral("B1 17"); }, 3000))
        << designer.Preview()->toPlainText().toStdString();
    QString error;
    // Saving writes the editor text beside the program under the report's name plus _cs.dat and
    // also sets the report's TemplateText, as the next two checks show.
    ASSERT_TRUE(designer.SaveTemplate(error)) << error.toStdString();
    EXPECT_EQ(test::ReadProgramFile(QStringLiteral("cvn_RptCustSingle_cs.dat")),
              QByteArray("<p>[DBCustBills.BillId] [SUM(DBCustBills.Qty)]</p>"));
    EXPECT_EQ(report.TemplateText, designer.Editor()->toPlainText());
    test::ResetUiState();
}

// The data sets of a report, once its queries have answered (empty if they never did).
using TBuildSets = void (*)(TAppDM&, TDateTime, TDateTime, QObject*, TDataSetsReady);
// Calls one of the build functions, which answers through the callback once its queries return,
// and pumps events until then; context is the QObject passed to build and lives only for this
// call.
TReportDataSets AwaitSets(TBuildSets build, TAppDM& dm, TDateTime start, TDateTime end) {
    QObject context;
    TReportDataSets sets;
    bool ready = false;
    build(dm, start, end, &context, [&](TReportDataSets built) {
        sets = std::move(built);
        ready = true;
    });
    // The result of RunUntil is ignored: if ready never turns true, sets is returned as it was
    // default-constructed.
    test::RunUntil([&] { return ready; });
    return sets;
}

TReportDataSets StatementSets(TAppDM& dm, TDateTime start, TDateTime end) {
    // The statement's data sets, awaited.
    return AwaitSets(&BuildStatementDataSets, dm, start, end);
}

TReportDataSets TradeReportSets(TAppDM& dm, TDateTime start, TDateTime end) {
    // The activity (trade) report's data sets, awaited.
    return AwaitSets(&BuildTradeReportDataSets, dm, start, end);
}

// Each test starts from a simulator server run in a temporary folder and a data module logged in
// as account 80001001 with its account data loaded.
class StatementAgainstSimulatorTest : public ::testing::Test {
protected:
    void SetUp() override {
        QString error;
        ASSERT_TRUE(test::StartSimulator(sim, folder, 0, fixture.dist, error))
            << error.toStdString();
        TAppDM& dm = fixture.Make();
        ASSERT_TRUE(
            test::Await(dm.Login(QStringLiteral("80001001"), QStringLiteral("80001001"), 0, 0)));
        const test::TOutcome loaded = test::Await(dm.LoadAccountData());
        ASSERT_TRUE(loaded.Ok) << loaded.Message.toStdString();
    }
    void TearDown() override {
        // The data module is released before the simulator stops.
        fixture.dm.reset();
        sim.Stop();
    }
    QTemporaryDir folder;
    TSimHost sim;
    test::TDataModuleFixture fixture;
};

TEST_F(StatementAgainstSimulatorTest, BuildsTheDataSetsAndUsesATemplateFile) {
    // end is tomorrow's day number, so today's records fall inside the range; start is 400 days
    // earlier.
    const TDateTime end = NowDayNumber() + 1, start = end - 400;
    auto sets = StatementSets(*fixture.dm, start, end);
    QStringList names;
    for (const auto& set : sets) names << set->Name;
    // Six sets in this fixed order; the tests below index them by position: 3 is the history, 4
    // the open bills, 5 the pending orders.
    EXPECT_EQ(names, (QStringList{"DBCompany", "DBCustomer", "DBFundSummary", "DBHistoryList",
                                  "DBCustBills", "DBCustPendBills"}));
    const TMemTable& history = sets[3]->Table;
    ASSERT_GT(history.RecordCount(), 1);
    const int closed = history.FieldIndex(QStringLiteral("CLOSEDT"));
    // History rows ascend by close time: no row closes earlier than the row before it.
    for (int row = 1; row < history.RecordCount(); ++row)
        EXPECT_LE(history.Value(row - 1, closed).toDouble(), history.Value(row, closed).toDouble());
    const TMemTable& bills = sets[4]->Table;
    // The simulator account holds exactly one open EURUSD bill of 100000, whose TradeNum must
    // equal the products' conversion of that amount to lots.
    ASSERT_EQ(bills.RecordCount(), 1);
    EXPECT_EQ(bills.Value(0, bills.FieldIndex("Symbol")).toString(),
              fixture.dm->Products().GetSymbolName(QStringLiteral("EURUSD")));
    EXPECT_DOUBLE_EQ(bills.Value(0, bills.FieldIndex("TradeNum")).toDouble(),
                     fixture.dm->Products().AmountToLots(QStringLiteral("EURUSD"), 100000));

    auto trade = TradeReportSets(*fixture.dm, start, end);
    // The activity report has four sets, the last being the fund list.
    ASSERT_EQ(trade.size(), 4u);
    EXPECT_EQ(trade[3]->Name, QStringLiteral("DBFundList"));
    EXPECT_GT(trade[3]->Table.RecordCount(), 0);

    // A template file beside the program replaces the built-in template.
    test::WriteProgramFile(QStringLiteral("cvn_RptCustSingle_cs.dat"),
                           QStringLiteral("<p>Own [DBCustomer.CustId]</p>").toUtf8());
    // The report starts from the built-in template; PrepareReport replaces it with the file
    // written above, as the rendered output shows.
    TReport report(kStatementReportName);
    report.TemplateText = BuiltInReportTemplate(kStatementReportName);
    QString error;
    ASSERT_TRUE(PrepareReport(*fixture.dm, report, std::move(sets), start, end, error));
    EXPECT_EQ(report.RenderHtml(), QStringLiteral("<p>Own 80001001</p>"));
}

// A statement whose queries fail (the server does not answer) is not shown as if complete:
// the user gets the network text and no preview opens.
TEST_F(StatementAgainstSimulatorTest, FailedQueriesShowTheNetworkErrorInsteadOfTheReport) {
    // A 300 ms channel timeout makes unanswered queries fail quickly; pausing the simulator keeps
    // it from answering.
    fixture.dm->Trading().Channel().Timeout = 300;
    sim.Command(QStringLiteral("pause"));
    const TDateTime end = NowDayNumber() + 1, start = end - 30;
    // Each pass checks one report kind: the statement first, then the activity report.
    for (const bool statement : {true, false}) {
        test::MessageBoxRecorder boxes;
        // A preview that opens anyway is noted and closed, so the test cannot hang.
        bool previewOpened = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                previewOpened = true;
                modal->close();
            }
        });
        // Polls every 20 ms for a modal window.
        closer.start(20);
        bool ended = false;
        if (statement)
            PrintStatement(*fixture.dm, nullptr, start, end, [&] { ended = true; });
        else
            PrintTradeReport(*fixture.dm, nullptr, start, end, [&] { ended = true; });
        // The print call returns before any query answers, so no message box may appear yet.
        EXPECT_TRUE(boxes.Shown().empty());  // nothing before the answers
        // The end callback runs even when the queries fail.
        ASSERT_TRUE(test::RunUntil([&] { return ended; })) << statement;
        // Exactly one box with the network text, not one per failed query.
        ASSERT_EQ(boxes.Shown().size(), 1u) << statement;
        EXPECT_EQ(boxes.Shown().front().text, SessionText::kNetworkError);
        // WaitFor must time out over 100 ms: no preview opened.
        EXPECT_FALSE(test::WaitFor([&] { return previewOpened; }, 100)) << statement;
    }
    // Resumes the simulator paused above.
    sim.Command(QStringLiteral("resume"));
}

// The window that asked for a report is closed while the report's first query is out: the
// answer arrives and nothing follows (no second query, no report, no message).
TEST_F(StatementAgainstSimulatorTest, NothingFollowsWhenTheWindowClosedWhileAQueryIsOut) {
    TAppDM& dm = *fixture.dm;
    TClientTrading& t = dm.Trading();
    t.Channel().Timeout = test::kAwaitLimitMs;  // the answer comes, however slow the machine
    const TDateTime end = NowDayNumber() + 1, start = end - 30;
    for (const bool statement : {true, false}) {
        test::MessageBoxRecorder boxes;
        // A preview that opens anyway is noted and closed, so the test cannot hang.
        bool previewOpened = false, ended = false;
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                previewOpened = true;
                modal->close();
            }
        });
        closer.start(20);
        std::unique_ptr<test::TRequestWatch> watch;
        {
            // The asking window is created and destroyed inside the gate's scope, so it is gone
            // while the first query is still out.
            test::TSimGate gate(sim);
            auto window = std::make_unique<QWidget>();
            if (statement)
                PrintStatement(dm, window.get(), start, end, [&] { ended = true; });
            else
                PrintTradeReport(dm, window.get(), start, end, [&] { ended = true; });
            // Waits until the chain's first query holds one channel slot.
            ASSERT_TRUE(test::RunUntil([&] { return t.Channel().SlotsInUse() == 1; }));
            // A watch made now counts the request already out as started.
            watch = std::make_unique<test::TRequestWatch>(t);
            ASSERT_EQ(watch->Started(), 1) << statement;
            // Destroys the window that asked for the report while its query is out.
            window.reset();
        }
        // Once the gate is gone the answer comes; the watched request must end and succeed.
        ASSERT_TRUE(test::RunUntil([&] { return watch->AllEnded(); })) << statement;
        EXPECT_EQ(watch->Succeeded(), 1) << statement;
        // The chain's next step would have started inside the answer's handlers, which ran
        // before the watch's: nothing is under way now.
        EXPECT_EQ(test::TRequestWatch(t).Started(), 0) << statement;
        // No channel slot is held.
        EXPECT_EQ(t.Channel().SlotsInUse(), 0) << statement;
        // The end callback never ran, no preview opened and no message was shown.
        EXPECT_FALSE(ended) << statement;
        EXPECT_FALSE(previewOpened) << statement;
        EXPECT_TRUE(boxes.Shown().empty()) << statement;
    }
}

// ---- Languages, footer and the activity report's fund movements ----

TEST(ReportLanguage, ShippedTemplatesFollowTheLanguageFile) {
    const struct {
        const char* file;
        const char* heading;
    } cases[] = {{"/p/Simplified.lng", "<h1>客户报表</h1>"},
                 {"/p/English.lng", "<h1>Customer Statement</h1>"},
                 {"/p/Traditional.lng", "<h1>客戶報表</h1>"},
                 {"", "<h1>客户报表</h1>"}};
    // The language file's name picks the heading; an empty path leaves the default heading.
    for (const auto& c : cases) {
        TReport report(kStatementReportName);
        report.TemplateText = BuiltInReportTemplate(kStatementReportName);
        ApplyReportLanguage(report, QString::fromLatin1(c.file));
        EXPECT_TRUE(report.TemplateText.contains(QString::fromUtf8(c.heading))) << c.file;
    }
    // BuiltInReportTemplate also takes the language file by name; an unknown report name yields an
    // empty template.
    EXPECT_TRUE(BuiltInReportTemplate(kTradeReportName, QStringLiteral("English.lng"))
                    .contains(QStringLiteral("Fund movements")));
    EXPECT_TRUE(
        BuiltInReportTemplate(QStringLiteral("other"), QStringLiteral("English.lng")).isEmpty());
}

TEST(ReportLanguage, EnglishSidesAndTheFooterWithoutATrailingComma) {
    const struct {
        const char *name, *address, *line;
    } lines[] = {{"Acme Dealing", "1 Main St", "Acme Dealing, 1 Main St"},
                 {"Acme Dealing", "", "Acme Dealing"},
                 {"Acme Dealing", "  ", "Acme Dealing"},
                 {"", "1 Main St", "1 Main St"}};
    // CompanyLine joins name and address with ", " only when both are non-blank; an address of
    // spaces counts as blank.
    for (const auto& l : lines)
        EXPECT_EQ(CompanyLine(QString::fromLatin1(l.name), QString::fromLatin1(l.address)),
                  QString::fromLatin1(l.line));
    // "#side:Sell/Buy" gives side 0 the first word and side 1 the second; rows with sides 1, 0, 1,
    // 0 give Buy Sell Buy Sell, each followed by the band's space.
    TReport report = MakeReport(QStringLiteral(
        "<!--band:DBCustBills-->[DBCustBills.itype#side:Sell/Buy] <!--/band-->[CompanyLine]"));
    report.SetVariable(QStringLiteral("CompanyLine"),
                       CompanyLine(QStringLiteral("Acme"), QString()));
    EXPECT_EQ(report.RenderHtml(), QStringLiteral("Buy Sell Buy Sell Acme"));
}

TEST_F(StatementAgainstSimulatorTest, FundMovementsCarryTheirTradeFiguresOrNone) {
    const TDateTime end = NowDayNumber() + 1, start = end - 400;
    auto trade = TradeReportSets(*fixture.dm, start, end);
    ASSERT_EQ(trade.size(), 4u);
    const TMemTable& funds = trade[3]->Table;
    // Four fund movements from the simulator's account: a deposit, then three closed trades.
    ASSERT_EQ(funds.RecordCount(), 4);
    auto value = [&](int row, const char* field) {
        return funds.Value(row, funds.FieldIndex(field));
    };
    // The deposit first: no order, so no trade figures.
    EXPECT_EQ(value(0, "stype").toString(), QStringLiteral("存款"));
    EXPECT_TRUE(value(0, "OpenPrice").isNull());
    EXPECT_TRUE(value(0, "itype").isNull());
    // Each closed trade carries prices and open and close times above zero.
    for (int row = 1; row < 4; ++row) {
        EXPECT_EQ(value(row, "stype").toString(), QStringLiteral("盈亏"));
        EXPECT_GT(value(row, "OpenPrice").toDouble(), 0) << row;
        EXPECT_GT(value(row, "ClosePrice").toDouble(), 0) << row;
        EXPECT_GT(value(row, "dtOpen").toDouble(), 0) << row;
        EXPECT_GT(value(row, "dtClose").toDouble(), 0) << row;
    }
    TReport report(kTradeReportName);
    report.TemplateText = BuiltInReportTemplate(kTradeReportName);
    QString error;
    ASSERT_TRUE(PrepareReport(*fixture.dm, report, std::move(trade), start, end, error));
    const QString html = report.RenderHtml();
    EXPECT_TRUE(html.contains(QStringLiteral("资金明细")));
    // A trade price appears formatted to four decimals.
    EXPECT_TRUE(html.contains(QStringLiteral("1.0800"))) << html.toStdString();
    // The footer line has no trailing comma.
    EXPECT_FALSE(html.contains(QStringLiteral(", </p>")));
}

// Half of one lot of products with lots of 100,000, 100 and 5,000 units closed: the activity
// report's fund list and the statement's closed trades both show 0.5 lots for each.
TEST_F(StatementAgainstSimulatorTest, FundListShowsTheLotsOfEveryProduct) {
    TAppDM& dm = *fixture.dm;
    // Positions update from server pushes, which the waits below depend on.
    ASSERT_TRUE(dm.Trading().SubscribePushes());
    std::map<QString, QString> bills;  // bill id -> symbol
    // One pass per product: open one lot, then close half of it.
    for (const char* symbol : {"EURUSD", "XAUUSD", "XAGUSD"}) {
        const TProductItem* product = dm.Products().ItemBySymbol(QString::fromLatin1(symbol));
        ASSERT_NE(product, nullptr) << symbol;
        // The bill ids held before opening, so that the new position can be found by difference.
        QStringList known;
        for (int i = 0; i < dm.Positions().Count(); ++i) known << dm.Positions().At(i)->BillId;
        TCustBillItem order;  // one lot, sized as the order window sizes it
        order.CustId = dm.Customer().CustId;
        order.Symbol = product->Symbol;
        order.itype = 1;
        order.stype = QStringLiteral("MO");
        // Qty 10 is one lot; the amount is the quantity times the unit size for this product.
        order.Qty = 10;
        order.UnitSize = dm.Customer().ProductUnitSize(product->DAmount);
        order.Amount = order.Qty * order.UnitSize;
        const test::TOutcome opened = test::Await(dm.Trading().SubmitOpenOrder(order));
        ASSERT_TRUE(opened.Ok) << opened.Message.toStdString();
        TCustBillItem close;
        // Waits for the new position to arrive and copies it as the base of the close order.
        ASSERT_TRUE(test::WaitFor([&] {
            for (int i = 0; i < dm.Positions().Count(); ++i)
                if (!known.contains(dm.Positions().At(i)->BillId)) {
                    close = *dm.Positions().At(i);
                    return true;
                }
            return false;
        })) << symbol;
        bills[close.BillId] = product->Symbol;
        // Closes 5 of the 10 units, half a lot.
        close.stype = QStringLiteral("CT");
        close.Qty = 5;
        close.Amount = 5 * close.UnitSize;
        const test::TOutcome closed = test::Await(dm.Trading().SubmitCloseOrder(close));
        ASSERT_TRUE(closed.Ok) << closed.Message.toStdString();
        // Waits until the bill shows the 5 closed units.
        ASSERT_TRUE(test::WaitFor([&] {
            TCustBillItem* b = nullptr;
            return dm.Positions().FindBill(close.BillId, b) && b->CloseQty == 5;
        })) << symbol;
    }

    const TDateTime end = NowDayNumber() + 1, start = end - 400;
    auto activity = TradeReportSets(dm, start, end);
    auto statement = StatementSets(dm, start, end);
    // Returns the TradeNum of the first row for the bill, or -1 when there is none, so a missing
    // row fails the 0.5 check.
    auto lotsOf = [](const TMemTable& table, const char* billField, const QString& billId) {
        for (int row = 0; row < table.RecordCount(); ++row)
            if (table.Value(row, table.FieldIndex(billField)).toString() == billId)
                return table.Value(row, table.FieldIndex("TradeNum")).toDouble();
        return -1.0;
    };
    // Every bill shows 0.5 lots in three places: the fund list, the statement history keyed by
    // OPENBILLID, and the open bills, where 5 of 10 units remain.
    for (const auto& [billId, symbol] : bills) {
        EXPECT_DOUBLE_EQ(lotsOf(activity[3]->Table, "BillId", billId), 0.5) << symbol.toStdString();
        EXPECT_DOUBLE_EQ(lotsOf(statement[3]->Table, "OPENBILLID", billId), 0.5)
            << symbol.toStdString();
        EXPECT_DOUBLE_EQ(lotsOf(statement[4]->Table, "BillId", billId), 0.5)
            << symbol.toStdString();
    }
}

// The statement and the activity report, built from one account after a half-lot partial
// close, show the same trade in the same unit (lots, titled so), the pending order's kind as
// text and nothing for its absent stop.
TEST_F(StatementAgainstSimulatorTest, BothReportsShowTheSameTradeInLots) {
    TAppDM& dm = *fixture.dm;
    ASSERT_TRUE(dm.Trading().SubscribePushes());
    // The account starts with exactly one position, of one lot.
    ASSERT_EQ(dm.Positions().Count(), 1);
    TCustBillItem close = *dm.Positions().At(0);
    ASSERT_EQ(close.Qty, 10);  // one lot
    const QString billId = close.BillId;
    close.stype = QStringLiteral("CT");
    close.Qty = 5;
    close.Amount = 5 * close.UnitSize;
    const test::TOutcome closed = test::Await(dm.Trading().SubmitCloseOrder(close));
    ASSERT_TRUE(closed.Ok) << closed.Message.toStdString();
    // A close amount of 50000 is half of the bill's 100000; this waits for the pushed update.
    ASSERT_TRUE(test::WaitFor(
        [&] { return dm.Positions().Count() == 1 && dm.Positions().At(0)->CloseAmount == 50000; }));

    const TDateTime end = NowDayNumber() + 1, start = end - 400;
    auto statement = StatementSets(dm, start, end);
    auto activity = TradeReportSets(dm, start, end);
    // The newest row of a set that belongs to the bill.
    auto lotsOf = [&](const TMemTable& table, const char* billField, const char* kindField,
                      const QString& kind) {
        double lots = -1;
        for (int row = 0; row < table.RecordCount(); ++row) {
            if (table.Value(row, table.FieldIndex(billField)).toString() != billId) continue;
            // A null kindField skips the kind filter; in the activity set only profit-and-loss
            // rows are kept.
            if (kindField && table.Value(row, table.FieldIndex(kindField)).toString() != kind)
                continue;
            lots = table.Value(row, table.FieldIndex("TradeNum")).toDouble();
        }
        return lots;
    };
    const double closedInStatement = lotsOf(statement[3]->Table, "OPENBILLID", nullptr, QString());
    const double closedInActivity =
        lotsOf(activity[3]->Table, "BillId", "stype", QStringLiteral("盈亏"));
    EXPECT_DOUBLE_EQ(closedInStatement, 0.5);
    EXPECT_DOUBLE_EQ(closedInActivity, closedInStatement);
    EXPECT_DOUBLE_EQ(lotsOf(statement[4]->Table, "BillId", nullptr, QString()), 0.5);

    // The account has exactly one pending order.
    const TMemTable& pending = statement[5]->Table;
    ASSERT_EQ(pending.RecordCount(), 1);
    // The expected kind text is the SellEL resource, which must exist for the check to mean
    // anything.
    const QString kind = dm.SYSResources().GetRes(QString(), QStringLiteral("SellEL"), {});
    ASSERT_FALSE(kind.isEmpty());
    EXPECT_EQ(pending.Value(0, pending.FieldIndex("stype")).toString(), kind);
    EXPECT_TRUE(pending.Value(0, pending.FieldIndex("Stop")).isNull());

    QString error;
    TReport statementReport(kStatementReportName);
    statementReport.TemplateText = BuiltInReportTemplate(kStatementReportName);
    ASSERT_TRUE(PrepareReport(dm, statementReport, std::move(statement), start, end, error));
    const QString statementHtml = statementReport.RenderHtml();
    TReport activityReport(kTradeReportName);
    activityReport.TemplateText = BuiltInReportTemplate(kTradeReportName);
    ASSERT_TRUE(PrepareReport(dm, activityReport, std::move(activity), start, end, error));
    const QString activityHtml = activityReport.RenderHtml();
    // Both reports title the column with the lot word, not the quantity word, and show 0.50.
    for (const QString& html : {statementHtml, activityHtml}) {
        EXPECT_FALSE(html.contains(QStringLiteral("<th>数量</th>")));
        EXPECT_TRUE(html.contains(QStringLiteral("<th>手数</th>")));
        EXPECT_TRUE(html.contains(QStringLiteral(">0.50<"))) << html.toStdString();
    }
    // Three of the statement's tables carry the lot column.
    EXPECT_EQ(statementHtml.count(QStringLiteral("<th>手数</th>")), 3);
    EXPECT_TRUE(statementHtml.contains(kind));
    // The pending kind shows as resource text, not the raw code EL, and its absent stop is not
    // shown as 0.0000.
    EXPECT_FALSE(statementHtml.contains(QStringLiteral(">EL<")));
    EXPECT_FALSE(statementHtml.contains(QStringLiteral(">0.0000<")));
}

}  // namespace
}  // namespace corvane
