#pragma once
// The parameter sweep of a chart's indicator: one or two of its inputs, each with a range and
// a step within the input's declared range, tested in every combination over the chart's
// bars on a pool of worker threads. Shows progress with a cancel button, the results best
// first by the chosen figure, for two inputs the heat map of net profit (a click on a cell
// selects its row, a double click applies it), and applies a chosen row's values to the
// indicator on the chart.

#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "formula/Indicators.h"
#include "formula/Sweep.h"
#include "formula/SweepHeatMap.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimer;

namespace corvane {

class TBackgroundJob;

class TSweepDialog : public QWidget {
    Q_OBJECT
public:
    using Texts = std::function<QString(const QString& key, const QString& def)>;

    // indicator: a copy of the chart's indicator with its current parameters; priceDigits:
    // the decimals of the product's prices (-1 unknown).
    TSweepDialog(QWidget* parent, Texts texts, const TIndicator& indicator, const BarTable& bars,
                 const BacktestSettings& settings, int priceDigits = -1);
    ~TSweepDialog() override;

    // Chooses the swept inputs as the controls would (second name empty: one input).
    void SetInput(int which, const QString& name, int from, int to, int step);
    void SetSecondInput(bool on);
    // Checks the inputs and starts the sweep; false (with the error shown) when it cannot run.
    bool Start();
    void Cancel();
    bool Running() const;
    // Waits for a running sweep (tests).
    void WaitForSweep();
    // Sorts the table by a figure.
    void SortBy(SweepSortKey key);
    // Applies a row of the table: the indicator's inputs take its values.
    bool ApplyRow(int row);
    // The table row of a combination; -1 when it has none.
    int RowOf(int first, int second) const;
    // Where the heat map's cells are in its view ("imgHeatMap"), as last drawn.
    const SweepHeatMapGrid& HeatMapGrid() const;

    QString ErrorText() const;
    const std::vector<SweepRow>& Rows() const { return rows_; }
    const std::vector<SweepInput>& Inputs() const { return inputs_; }
    bool Cancelled() const { return cancelled_; }
    int Workers = 0;  // threads of the pool; 0 every core
    // Called on a worker thread after each finished combination, before the next one is
    // taken (tests hold the workers here to cancel a sweep at a known point).
    std::function<void(int done)> OnWorkerProgress;

Q_SIGNALS:
    // The values of an applied row, by input name.
    void Apply(const QStringList& names, const QList<int>& values);

private:
    QGridLayout* BuildInputRows();
    void BuildButtons();
    void BuildResults();
    void LayOut(QGridLayout* inputs);
    QString T(const char* key, const char* def) const;
    void ShowError(const QString& text);
    QString CheckInputs(std::vector<SweepInput>& inputs) const;
    void Finished(const QStringList& boxes);
    void FillTable();
    void SetRunning(bool on);
    void ParameterChosen(int which);
    void HeatMapClicked(const std::array<int, 2>& values, bool twice);

    Texts texts_;
    TIndicator indicator_;
    QString program_;
    BarTable bars_;
    BacktestSettings settings_;
    FigureFormat format_;

    struct InputRow {
        QComboBox* name = nullptr;
        QSpinBox *from = nullptr, *to = nullptr, *step = nullptr;
        QLabel* range = nullptr;
    };
    InputRow input_[2];
    QCheckBox* second_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* run_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* apply_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QComboBox* sort_ = nullptr;
    QTableWidget* table_ = nullptr;
    class HeatMapView;
    HeatMapView* heatMap_ = nullptr;
    QTimer* timer_ = nullptr;

    std::vector<SweepInput> inputs_;
    std::vector<SweepRow> rows_;
    bool cancelled_ = false;
    SweepSortKey sortKey_ = SweepSortKey::NetProfit;
    // Shared with the worker.
    struct Shared {
        std::atomic<bool> cancel{false};
        std::atomic<int> done{0}, total{0};
        SweepResult result;
        QString problem;
    };
    std::shared_ptr<Shared> shared_;
    TBackgroundJob* job_ = nullptr;
};

}  // namespace corvane
