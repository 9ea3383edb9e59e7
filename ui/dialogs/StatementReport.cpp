#include "ui/dialogs/StatementReport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstdint>

#include "core/MessageBoxes.h"
#include "core/PropertySerializer.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustFunds.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "model/SYSResources.h"
#include "model/StatementDataSets.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/ReportWindows.h"

static void InitReportResources() {
    Q_INIT_RESOURCE(reports);
}

namespace corvane {

namespace {

const QString kDefaultStatementText = QStringLiteral(
    "本报表根据交易服务器记录生成。如对报表内容有疑问，请在收到报表之日起三个工作日内与公司联系；"
    "逾期未提出异议的，视为确认报表内容。");

std::unique_ptr<TReportDataSet> NewDataSet(const QString& name,
                                           const std::vector<TDataSetColumn>& columns) {
    auto set = std::make_unique<TReportDataSet>();
    set->Name = name;
    DefineDataSetColumns(set->Table, columns);
    return set;
}

// Appends one row per record, in the given order, and lets fix adjust the row before it is
// stored.
template <class Item, class Fix>
void FillRows(TMemTable& table, const std::vector<const Item*>& items, Fix fix) {
    table.Open();
    for (const Item* item : items) {
        if (!table.Append()) return;
        CopyItemToRow(*item, table);
        fix(*item, table);
        table.Post();
    }
}

template <class List, class Item = std::remove_pointer_t<decltype(std::declval<List>().At(0))>>
std::vector<const Item*> SortedItems(const List& list, double Item::*key) {
    std::vector<const Item*> items;
    for (int i = 0; i < list.Count(); ++i) items.push_back(list.At(i));
    std::stable_sort(items.begin(), items.end(),
                     [key](const Item* a, const Item* b) { return a->*key < b->*key; });
    return items;
}

std::unique_ptr<TReportDataSet> OneRecordSet(const QString& name,
                                             const std::vector<TDataSetColumn>& columns,
                                             const TCollectionItemEx& record) {
    auto set = NewDataSet(name, columns);
    set->Table.Open();
    set->Table.Append();
    CopyItemToRow(record, set->Table);
    set->Table.Post();
    return set;
}

TCustFund_Query FundQuery(TAppDM& dm, TDateTime start, TDateTime end) {
    TCustFund_Query query;
    query.CustId = dm.Customer().CustId;
    query.CompId = dm.Customer().CompId;
    query.SubCust = 1;
    query.CustiType = dm.Customer().itype;
    query.stype.clear();
    query.dtStart = start;
    query.dtEnd = end;
    return query;
}

// The localized name of a movement kind ("FundKind_DP" ...), the code when it is unknown.
QString FundKindText(TAppDM& dm, const QString& code) {
    const QString name = FundKindName(code);
    if (name.isEmpty()) return code;
    return dm.SYSResources().GetRes(QString(), QStringLiteral("FundKind_") + code.toUpper(), name);
}

// The fund summary of an answered query; without a name when the query failed.
std::unique_ptr<TReportDataSet> FundSummarySet(const TSessionRequest& answer) {
    auto set = NewDataSet(QStringLiteral("DBFundSummary"), FundSummDataSetColumns());
    TCustFundSumms summs;
    if (!answer.ReadInto(summs)) {
        set->Name.clear();
        set->Table.Open();
        return set;
    }
    std::vector<const TCustFundSummItem*> items;
    for (int i = 0; i < summs.Count(); ++i) items.push_back(summs.At(i));
    FillRows(set->Table, items, [](const TCustFundSummItem&, TMemTable&) {});
    return set;
}

// The localized kind of a pending order ("卖出止损" ...); the code for any other kind.
QString PendingKindText(TAppDM& dm, const TCustBillItem& bill) {
    const bool sell = bill.itype == 0;
    const auto text = [&dm](const char* key, const char16_t* def) {
        return dm.SYSResources().GetRes(QString(), QLatin1String(key), QString::fromUtf16(def));
    };
    if (bill.stype.compare(QLatin1String("ES"), Qt::CaseInsensitive) == 0)
        return sell ? text("SellES", u"卖出止损") : text("BuyES", u"买入止损");
    if (bill.stype.compare(QLatin1String("EL"), Qt::CaseInsensitive) == 0)
        return sell ? text("SellEL", u"卖出止盈") : text("BuyEL", u"买入止盈");
    return bill.stype;
}

// Positions or pending orders: lots of the remaining amount (positions) or of the amount.
// Prices that are not set (no stop, no current price) stay empty instead of showing zeros;
// a pending order's kind is the localized text.
std::unique_ptr<TReportDataSet> BillSet(TAppDM& dm, const QString& name, const TCustBills& bills,
                                        bool remaining) {
    auto set = NewDataSet(name, BillDataSetColumns());
    std::lock_guard<std::recursive_mutex> guard(bills.Mutex());
    const TProducts& products = dm.Products();
    FillRows(set->Table, SortedItems(bills, &TCustBillItem::dtOpen),
             [&](const TCustBillItem& bill, TMemTable& table) {
                 const std::int64_t amount = remaining ? bill.RemainingAmount() : bill.Amount;
                 table.SetValue(
                     QStringLiteral("TradeNum"),
                     products.AmountToLots(bill.Symbol, static_cast<std::int32_t>(amount)));
                 table.SetValue(QStringLiteral("Symbol"), products.GetSymbolName(bill.Symbol));
                 if (bill.Stop == 0) table.SetValue(QStringLiteral("Stop"), QVariant());
                 if (bill.ClosePrice == 0) table.SetValue(QStringLiteral("ClosePrice"), QVariant());
                 if (!remaining) table.SetValue(QStringLiteral("stype"), PendingKindText(dm, bill));
             });
    return set;
}

TCustBill_Query HistoryQuery(TAppDM& dm, TDateTime start, TDateTime end) {
    TCustBill_Query query;
    query.CustId = dm.Customer().CustId;
    query.CompId = dm.Customer().CompId;
    query.CustiType = -1;
    query.BillState = -1;
    query.subCust = 1;
    query.dtStart = start;
    query.dtEnd = end;
    return query;
}

// The closed trades of an answered history query, oldest close first.
std::unique_ptr<TReportDataSet> HistorySet(TAppDM& dm, const TSessionRequest& answer) {
    auto history = NewDataSet(QStringLiteral("DBHistoryList"), HistoryDataSetColumns());
    TCustHistorys historys;
    if (!answer.ReadInto(historys)) {
        history->Name.clear();
        history->Table.Open();
        return history;
    }
    const TProducts& products = dm.Products();
    FillRows(history->Table, SortedItems(historys, &TCustHistoryItem::CLOSEDT),
             [&](const TCustHistoryItem& item, TMemTable& table) {
                 table.SetValue(QStringLiteral("TradeNum"),
                                products.AmountToLots(item.SYMBOL, item.AMOUNT));
                 table.SetValue(QStringLiteral("Symbol"), products.GetSymbolName(item.SYMBOL));
             });
    return history;
}

// The fund movements of an answered query, oldest first, with the trade figures of the
// movements that belong to an order.
std::unique_ptr<TReportDataSet> FundListSet(TAppDM& dm, const TSessionRequest& answer) {
    auto funds = NewDataSet(QStringLiteral("DBFundList"), FundDataSetColumns());
    // The pip size of each movement's product, so that its prices follow the price rule.
    funds->Table.AddField(QStringLiteral("dUnit"), TableFieldType::Float);
    // The lots of the trade a movement belongs to, in the statement's unit: its quantity is in
    // quantity units of the product (the account's lot factor of the product's lot), so its
    // amount is quantity x that unit, shown in lots as the history band shows its amounts.
    funds->Table.AddField(QStringLiteral("TradeNum"), TableFieldType::Float);
    TCustFunds list;
    if (!answer.ReadInto(list)) {
        funds->Name.clear();
        funds->Table.Open();
        return funds;
    }
    const TCustomerItem& customer = dm.Customer();
    const TProducts& products = dm.Products();
    FillRows(
        funds->Table, SortedItems(list, &TCustFundItem::DTLOG),
        [&](const TCustFundItem& item, TMemTable& table) {
            std::int64_t unitSize = 0;
            if (const TProductItem* product = products.ItemBySymbol(item.SYMBOL)) {
                table.SetValue(QStringLiteral("dUnit"), product->dUnit);
                unitSize = customer.ProductUnitSize(product->DAmount);
            }
            const std::int64_t amount = static_cast<std::int64_t>(item.QTY) * unitSize;
            if (amount > 0 && amount <= INT32_MAX)
                table.SetValue(
                    QStringLiteral("TradeNum"),
                    products.AmountToLots(item.SYMBOL, static_cast<std::int32_t>(amount)));
            table.SetValue(QStringLiteral("Symbol"), products.GetSymbolName(item.SYMBOL));
            table.SetValue(QStringLiteral("stype"), FundKindText(dm, item.STYPE));
            // A movement without an order (deposit, withdrawal, dividend) has no
            // trade figures: they stay empty instead of showing zeros.
            if (item.BILLID.isEmpty())
                for (const char* name : {"Qty", "TradeNum", "itype", "OpenPrice", "ClosePrice"})
                    table.SetValue(QLatin1String(name), QVariant());
        });
    return funds;
}

// One report's data sets while its queries are out: each step starts with the answer of
// the one before. The steps' handlers hold it and run only while the context lives.
struct TReportBuild {
    TReportBuild(TAppDM& dm, TDateTime start, TDateTime end, TDataSetsReady ready)
        : dm(dm), start(start), end(end), ready(std::move(ready)) {}
    TAppDM& dm;
    TDateTime start, end;
    TReportDataSets sets;
    TDataSetsReady ready;
};

// The company and customer records, as the report starts.
void AddRecordSets(TReportBuild& build) {
    build.sets.push_back(
        OneRecordSet(QStringLiteral("DBCompany"), CompanyDataSetColumns(), build.dm.RootCompany()));
    build.sets.push_back(
        OneRecordSet(QStringLiteral("DBCustomer"), CustomerDataSetColumns(), build.dm.Customer()));
}

// Runs then with the request's answer, while the context lives.
void OnAnswer(TSessionRequest* request, QObject* context,
              std::function<void(const TSessionRequest&)> then) {
    QObject::connect(request, &TSessionRequest::finished, context,
                     [request, then = std::move(then)] { then(*request); });
}

}  // namespace

namespace {

// The language suffix of the shipped templates: "" Simplified, "_tc" Traditional, "_en" English.
QString TemplateLanguage(const QString& languageFile) {
    const QString name = QFileInfo(languageFile).fileName();
    if (name.contains(QLatin1String("English"), Qt::CaseInsensitive)) return QStringLiteral("_en");
    if (name.contains(QLatin1String("Traditional"), Qt::CaseInsensitive))
        return QStringLiteral("_tc");
    return QString();
}

QHash<const TReport*, QString>& ReportLanguages() {
    static QHash<const TReport*, QString> languages;
    return languages;
}

}  // namespace

QString BuiltInReportTemplate(const QString& reportName, const QString& languageFile) {
    InitReportResources();
    if (reportName != kTradeReportName && reportName != kStatementReportName) return QString();
    QFile file(QStringLiteral(":/reports/") + reportName + TemplateLanguage(languageFile) +
               QStringLiteral(".html"));
    if (!file.open(QIODevice::ReadOnly)) return QString();
    return QString::fromUtf8(file.readAll());
}

void ApplyReportLanguage(TReport& report, const QString& languageFile) {
    const QString language = TemplateLanguage(languageFile);
    QString& applied = ReportLanguages()[&report];  // reports start with the Simplified one
    if (applied == language) return;
    const QString text = BuiltInReportTemplate(report.Name, languageFile);
    if (text.isEmpty()) return;
    report.TemplateText = text;
    applied = language;
}

QString CompanyLine(const QString& name, const QString& address) {
    const QString n = name.trimmed(), a = address.trimmed();
    if (n.isEmpty()) return a;
    return a.isEmpty() ? n : n + QStringLiteral(", ") + a;
}

TReport& ReportByName(const QString& reportName) {
    static QHash<QString, std::shared_ptr<TReport>> reports;
    std::shared_ptr<TReport>& report = reports[reportName];
    if (!report) {
        report = std::make_shared<TReport>(reportName);
        report->TemplateText = BuiltInReportTemplate(reportName);
    }
    return *report;
}

namespace {

// The fund summary first, then one more query whose answer (with what follows it) ends the
// data sets; each step starts from the answer of the one before, for a context still there.
void BuildAfterFundSummary(TAppDM& dm, TDateTime start, TDateTime end, QObject* context,
                           TDataSetsReady ready,
                           std::function<TSessionRequest*(TReportBuild&)> second,
                           std::function<void(TReportBuild&, const TSessionRequest&)> addSets) {
    auto build = std::make_shared<TReportBuild>(dm, start, end, std::move(ready));
    AddRecordSets(*build);
    OnAnswer(dm.Trading().QueryFundSumms(FundQuery(dm, start, end)), context,
             [build, context, second, addSets](const TSessionRequest& summs) {
                 build->sets.push_back(FundSummarySet(summs));
                 OnAnswer(second(*build), context, [build, addSets](const TSessionRequest& answer) {
                     addSets(*build, answer);
                     build->ready(std::move(build->sets));
                 });
             });
}

}  // namespace

void BuildStatementDataSets(TAppDM& dm, TDateTime start, TDateTime end, QObject* context,
                            TDataSetsReady ready) {
    BuildAfterFundSummary(
        dm, start, end, context, std::move(ready),
        [](TReportBuild& b) {
            return b.dm.Trading().QueryHistory(HistoryQuery(b.dm, b.start, b.end));
        },
        [](TReportBuild& b, const TSessionRequest& history) {
            TAppDM& dm = b.dm;
            b.sets.push_back(HistorySet(dm, history));
            b.sets.push_back(BillSet(dm, QStringLiteral("DBCustBills"), dm.Positions(), true));
            b.sets.push_back(
                BillSet(dm, QStringLiteral("DBCustPendBills"), dm.PendingOrders(), false));
        });
}

void BuildTradeReportDataSets(TAppDM& dm, TDateTime start, TDateTime end, QObject* context,
                              TDataSetsReady ready) {
    BuildAfterFundSummary(
        dm, start, end, context, std::move(ready),
        [](TReportBuild& b) { return b.dm.Trading().QueryFunds(FundQuery(b.dm, b.start, b.end)); },
        [](TReportBuild& b, const TSessionRequest& funds) {
            b.sets.push_back(FundListSet(b.dm, funds));
        });
}

bool PrepareReport(TAppDM& dm, TReport& report,
                   std::vector<std::unique_ptr<TReportDataSet>> dataSets, TDateTime start,
                   TDateTime end, QString& error) {
    const QString file =
        ReadableFilePath(TUserFileKind::Data, report.Name + QStringLiteral("_cs.dat"));
    if (QFile::exists(file) && !report.LoadTemplateFile(file, error)) return false;
    report.SetDataSets(std::move(dataSets));
    report.SetVariable(QStringLiteral("startdt"), FromDayNumber(start));
    report.SetVariable(QStringLiteral("enddt"), FromDayNumber(end));
    report.SetVariable(QStringLiteral("PrintTime"), QDateTime::currentDateTime());
    report.SetVariable(QStringLiteral("CompanyLine"),
                       CompanyLine(dm.RootCompany().CName, dm.RootCompany().Address));
    report.SetVariable(QStringLiteral("ReportStatement"),
                       dm.SYSResources().GetRes(QString(), QStringLiteral("ReportStatement"),
                                                kDefaultStatementText));
    return true;
}

namespace {

void ShowReport(TAppDM& dm, QWidget* parent, const QString& name,
                std::vector<std::unique_ptr<TReportDataSet>> sets, TDateTime start, TDateTime end) {
    // A set without a name is one whose query failed: the report would show empty sections
    // and could be printed as if complete. It is not shown; the user gets the network text.
    for (const auto& set : sets) {
        if (set->Name.isEmpty()) {
            ShowInfo(parent,
                     dm.Trading().Text(SessionText::NetworkError, SessionText::kNetworkError));
            return;
        }
    }
    TReport& report = ReportByName(name);
    ApplyReportLanguage(report, dm.SYSResources().FileName);
    QString error;
    if (!PrepareReport(dm, report, std::move(sets), start, end, error)) {
        ShowMessage(
            {parent, QStringLiteral("Error"), error, MessageIcon::Error, MessageButtons::Ok});
        return;
    }
    if (dm.DesignMode)
        ShowReportDesigner(report, parent, &dm.SYSResources());
    else
        ShowReportPreview(report, parent, &dm.SYSResources());
    // The data sets live only as long as the report is shown.
    report.SetDataSets({});
}

}  // namespace

namespace {

// The context of a report's chain: the window that asked for it, else the data module.
QObject* ReportContext(TAppDM& dm, QWidget* parent) {
    return parent ? static_cast<QObject*>(parent) : static_cast<QObject*>(&dm);
}

}  // namespace

void PrintStatement(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end,
                    std::function<void()> ended) {
    BuildStatementDataSets(dm, start, end, ReportContext(dm, parent),
                           [&dm, parent, start, end, ended](TReportDataSets sets) {
                               ShowReport(dm, parent, kStatementReportName, std::move(sets), start,
                                          end);
                               if (ended) ended();
                           });
}

void PrintTradeReport(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end,
                      std::function<void()> ended) {
    BuildTradeReportDataSets(dm, start, end, ReportContext(dm, parent),
                             [&dm, parent, start, end, ended](TReportDataSets sets) {
                                 ShowReport(dm, parent, kTradeReportName, std::move(sets), start,
                                            end);
                                 if (ended) ended();
                             });
}

}  // namespace corvane
