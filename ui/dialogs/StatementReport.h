#pragma once
// The two account reports: the customer statement ("cvn_RptCustSingle") and the trading
// activity report ("cvn_RptCustTrade"). Their data sets are built from the data module's
// records and queries; the template is the built-in one until a file "<name>_cs.dat" beside
// the program is found, which then replaces it.

#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "core/Utils.h"
#include "ui/dialogs/Report.h"

class QObject;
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

using TReportDataSets = std::vector<std::unique_ptr<TReportDataSet>>;
// Receives a report's data sets once its queries have answered.
using TDataSetsReady = std::function<void(TReportDataSets sets)>;

// The six data sets of the statement: DBCompany, DBCustomer, DBFundSummary, DBHistoryList,
// DBCustBills, DBCustPendBills. Starts the queries (the fund summary, then the history) and
// returns; ready gets the sets when the last answer is in, unless the context is gone by then.
// A query that fails leaves its set empty and without a name.
void BuildStatementDataSets(TAppDM& dm, TDateTime start, TDateTime end, QObject* context,
                            TDataSetsReady ready);
// The four data sets of the activity report: DBCompany, DBCustomer, DBFundSummary, DBFundList
// (the fund summary, then the fund movements), in the same way.
void BuildTradeReportDataSets(TAppDM& dm, TDateTime start, TDateTime end, QObject* context,
                              TDataSetsReady ready);

// Prepares a report: template file when present, data sets, variables. False, with the
// reason, when the template file exists but cannot be read.
bool PrepareReport(TAppDM& dm, TReport& report, TReportDataSets dataSets, TDateTime start,
                   TDateTime end, QString& error);

// Builds a report and shows it when its queries have answered: the preview, or the template
// editor in design mode; ended runs after that. When a query of the report failed nothing is
// shown but the network error text. Returns at once. The chain belongs to parent (to the data
// module without one): when parent is closed before the answers are in, nothing is shown.
void PrintStatement(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end,
                    std::function<void()> ended = {});
void PrintTradeReport(TAppDM& dm, QWidget* parent, TDateTime start, TDateTime end,
                      std::function<void()> ended = {});

}  // namespace corvane
