#pragma once
// The two account reports: the customer statement ("cvn_RptCustSingle") and the trading
// activity report ("cvn_RptCustTrade"). Their data sets are built from the data module's
// records and queries; the template is the built-in one until a file "<name>_cs.dat" beside
// the program is found, which then replaces it.

#include <QString>

#include <memory>
#include <vector>

#include "core/Utils.h"
#include "ui/dialogs/Report.h"

class QWidget;

namespace corvane {

class TAppDM;

inline const QString kStatementReportName = QStringLiteral("cvn_RptCustSingle");
inline const QString kTradeReportName = QStringLiteral("cvn_RptCustTrade");

// The template shipped with the program for a report name (empty for an unknown name), in
// the language of a language file name: English for "English", Traditional Chinese for
// "Traditional", Simplified Chinese otherwise.
QString BuiltInReportTemplate(const QString& reportName, const QString& languageFile = QString());
// Gives the report the built-in template of a language when it last had another language's
// (a template file beside the program still replaces it when the report is prepared).
void ApplyReportLanguage(TReport& report, const QString& languageFile);
// "Name, address" of the company for the report footer; without an address only the name.
QString CompanyLine(const QString& name, const QString& address);

// The report object of a name: it lives as long as the program and keeps the template it
// was last given.
TReport& ReportByName(const QString& reportName);

// The six data sets of the statement: DBCompany, DBCustomer, DBFundSummary, DBHistoryList,
// DBCustBills, DBCustPendBills. A query that fails leaves its set empty and without a name.
std::vector<std::unique_ptr<TReportDataSet>> BuildStatementDataSets(TAppDM& dm, TDateTime start,
                                                                    TDateTime end);
// The four data sets of the activity report: DBCompany, DBCustomer, DBFundSummary, DBFundList.
std::vector<std::unique_ptr<TReportDataSet>> BuildTradeReportDataSets(TAppDM& dm, TDateTime start,
                                                                      TDateTime end);

// Prepares a report: template file when present, data sets, variables. False, with the
// reason, when the template file exists but cannot be read.
bool PrepareReport(TAppDM& dm, TReport& report,
                   std::vector<std::unique_ptr<TReportDataSet>> dataSets, TDateTime start,
                   TDateTime end, QString& error);

// Builds and shows a report: the preview, or the template editor in design mode. When a query
// of the report failed nothing is shown but the network error text.
void PrintStatement(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end);
void PrintTradeReport(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end);

}  // namespace corvane
