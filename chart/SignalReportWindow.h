#pragma once
// The report of a signal test run from a chart: the figures, the equity curve, the trade list
// (a double click on a trade asks the chart to bring it into view) and "save", which writes
// the HTML report and the trade list as CSV, the same files corvane-formula writes.

#include <QWidget>

#include <functional>

#include "formula/SignalTester.h"

class QLabel;
class QTableWidget;
class QPushButton;

namespace corvane {

class TSignalReportWindow : public QWidget {
    Q_OBJECT
public:
    using Texts = std::function<QString(const QString& key, const QString& def)>;

    TSignalReportWindow(QWidget* parent, Texts texts);

    // Shows a test: the bars it ran over, its result and what the report names.
    void SetReport(const ReportInfo& info, const BarTable& bars, const BacktestResult& result);

    // Writes "<base>.html" (the report) and "<base>.csv" (the trades) for a chosen path (with
    // or without its suffix); an error text, empty on success.
    QString Save(const QString& path) const;

    // Asks for the file to save to (tests answer it); empty: not saved.
    std::function<QString()> SaveFileChooser;

    const BacktestResult& Result() const { return result_; }

Q_SIGNALS:
    // A trade was double-clicked (its index in the result).
    void TradeActivated(int trade);

private:
    QString T(const char* key, const char* def) const;
    void OnSave();

    Texts texts_;
    ReportInfo info_;
    BarTable bars_;
    BacktestResult result_;
    QTableWidget* figures_ = nullptr;
    QTableWidget* trades_ = nullptr;
    QWidget* equity_ = nullptr;  // the equity curve
    QLabel* summary_ = nullptr;
    QPushButton* save_ = nullptr;
};

}  // namespace corvane
