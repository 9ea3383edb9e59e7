#pragma once
// The signal tester of a chart: adds "测试信号", "参数优化" and "删除信号标记" to the chart's
// pop-up menu over a pane whose indicator assigns trading signals, asks for the lots and cost
// (remembered in the user's settings file), tests the indicator with its current parameters
// over the chart's bars off the window thread, marks the trades on the price pane and opens
// the report; the sweep window tests many parameter values and applies a chosen row.

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <functional>

#include "chart/SignalMarkers.h"
#include "formula/SignalTester.h"

class QAction;
class QDialog;
class QProgressDialog;

namespace corvane {

class TGP;
class TIndicator;
class TBackgroundJob;
class TSignalReportWindow;
class TSweepDialog;

class TChartSignalTester : public QObject {
    Q_OBJECT
public:
    explicit TChartSignalTester(TGP* chart);
    ~TChartSignalTester() override;

    // The user's settings file where lots, cost and capital are remembered; empty: not kept.
    QString SettingsFile;
    // Runs the settings dialog instead of exec() (tests answer it); true for OK.
    std::function<bool(QDialog&)> DialogRunner;

    // Names of the indicators of a pane (0: the overlays of the price pane) that assign
    // trading signals.
    QStringList SignalIndicators(int pane) const;
    // Shows or hides the menu items for the pane the menu opens over.
    void UpdateMenu(int pane);
    QAction* TestAction() const { return test_; }
    QAction* SweepAction() const { return sweep_; }
    QAction* RemoveMarksAction() const { return remove_; }

    // Asks for the settings and starts the test of the indicator; false when it does not
    // start (no such signal indicator, dialog cancelled, a test running).
    bool TestSignals(const QString& indicator);
    // Starts the test with these settings (no dialog).
    bool StartTest(const QString& indicator, const BacktestSettings& settings);
    bool Testing() const;
    // Waits for a running test (tests).
    void WaitForTest();
    void CancelTest();
    // Opens the sweep window of the indicator (null when it is no signal indicator here).
    TSweepDialog* OpenSweep(const QString& indicator);
    // Sets the indicator's parameters (by name) and rebuilds the chart's indicators.
    bool ApplyParameters(const QString& indicator, const QStringList& names,
                         const QList<int>& values);

    void RemoveMarkers();
    const TSignalMarkers& Markers() const { return markers_; }
    TSignalReportWindow* Report() const;
    TSweepDialog* Sweep() const;
    // Scrolls the chart so that a trade of the last test is in view (centred when it fits).
    bool ShowTrade(int trade);

    // The remembered settings.
    BacktestSettings LoadSettings() const;
    void SaveSettings(const BacktestSettings& settings) const;

private:
    QString T(const char* key, const char* def) const;
    TIndicator* FindSignalIndicator(const QString& name) const;
    bool AskSettings(BacktestSettings& settings);
    void TestFinished(const QString& indicator, const QStringList& boxes);
    QString ProductName() const;

    TGP* chart_;
    QAction* separator_ = nullptr;
    QAction* test_ = nullptr;
    QAction* sweep_ = nullptr;
    QAction* remove_ = nullptr;
    QStringList menuIndicators_;  // signal indicators of the pane the menu opened over
    TSignalMarkers markers_;
    TBackgroundJob* job_ = nullptr;
    struct Pending;
    std::shared_ptr<Pending> pending_;
    QPointer<QProgressDialog> progress_;
    QPointer<TSignalReportWindow> report_;
    QPointer<TSweepDialog> sweepWindow_;
};

}  // namespace corvane
