#pragma once
// The report engine of the statements: named in-memory tables and variables fed into an HTML
// template, rendered by QTextDocument, exported to PDF, HTML, CSV, plain text and PNG.
//
// Template language (inside ordinary HTML):
//   [DataSet.Field]                 a column of the current row of the data set (inside a band
//                                   of that data set) or of its first row; DataSet."Field" too
//   [Variable]                      a report variable (startdt, enddt, ReportStatement, ...)
//   [A.x - A.y + 2]                 sums and differences of fields, variables and numbers
//   [SUM(A.x - A.y)]                the sum of an expression over every row of A
//   [expression#format]             money, price, side, lots, int, percent, date, datetime;
//                                   side:SELL/BUY names the two sides in the template's words
//   <!--band:DataSet--> ... <!--/band-->
//                                   repeated once per row of the data set
// A bracket text that is not an expression stays as it is.

#include <QString>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <vector>

#include "core/MemTable.h"

class QTextDocument;
class QImage;

namespace corvane {

// One named table of a report. A data set without a name (its query failed) is not visible
// to the template.
struct TReportDataSet {
    QString Name;
    TMemTable Table;
};

class TReport {
public:
    explicit TReport(const QString& name = QString());

    // The report's name; its template file is this name followed by "_cs.dat".
    QString Name;
    // The HTML template.
    QString TemplateText;

    // Reads a template file (UTF-8 HTML). False with the reason when it cannot be read.
    bool LoadTemplateFile(const QString& fileName, QString& error);

    // Replaces the data sets.
    void SetDataSets(std::vector<std::unique_ptr<TReportDataSet>> dataSets);
    const std::vector<std::unique_ptr<TReportDataSet>>& DataSets() const { return dataSets_; }
    TReportDataSet* FindDataSet(const QString& name) const;
    // Variables are looked up ignoring case.
    void SetVariable(const QString& name, const QVariant& value);
    QVariant Variable(const QString& name) const;

    // The template filled with the data.
    QString RenderHtml() const;
    // The same HTML laid out on A4 pages with margins of 10 mm (at 96 dots per inch).
    std::unique_ptr<QTextDocument> CreateDocument() const;

    // Exports. False with the reason when the file cannot be written.
    bool ExportPdf(const QString& fileName, QString& error) const;
    bool ExportHtml(const QString& fileName, QString& error) const;
    // One line per table row (cells separated by commas, quoted when needed) and per
    // paragraph outside tables, in UTF-8 with a byte order mark for spreadsheet programs.
    bool ExportCsv(const QString& fileName, QString& error) const;
    // The same layout as text, table columns padded to line up, UTF-8.
    bool ExportText(const QString& fileName, QString& error) const;
    // All pages one below the other in one picture.
    bool ExportPng(const QString& fileName, QString& error) const;

    QString CsvText() const;
    QString PlainText() const;
    QImage RenderImage() const;

    // Display rules.
    // "##,###,###,##0.00"; a negative amount as its absolute value in parentheses.
    static QString FormatMoney(double value);
    // 4 decimals for a pip of 0.0001, 2 for 0.01, 1 for 0.1, 4 otherwise.
    static QString FormatReportPrice(double price, double pip);
    // "卖" for side 0, "买" otherwise.
    static QString SideText(int side);

private:
    std::vector<std::unique_ptr<TReportDataSet>> dataSets_;
    QVariantMap variables_;  // keys in lower case
};

}  // namespace corvane
