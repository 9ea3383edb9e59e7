/*
 * Lets the user sweep one or two inputs of a chart indicator over ranges and pick a combination
 * from the results. The constructor builds the input rows, the buttons, the results table, the
 * heat map and a progress timer. Start checks the inputs and hands copies of the program, bars and
 * settings to a background job. The job and the dialog share one Shared block: it holds the cancel
 * flag, the progress counters, the result and a problem marker. When the job ends, Finished moves
 * the rows into the dialog, draws the heat map, sorts the rows and refills the table. ApplyRow
 * then emits a row's values through the Apply signal.
 */
#include "chart/SweepDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <limits>

#include "chart/SignalTestRun.h"
#include "core/MessageBoxes.h"

namespace corvane {

namespace {

// Parses the trimmed text as an int. It returns false for text such as "2.5", an empty string or
// an out-of-range number, and QString::toInt then leaves value at 0.
bool WholeNumber(const QString& text, int& value) {
    bool ok = false;
    value = text.trimmed().toInt(&ok);
    return ok;
}

// Builds a read-only, right-aligned cell. ItemIsEditable is left out of the flags, so the cell
// never opens an editor.
QTableWidgetItem* NumberCell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

// The figure columns after the inputs, with the sort key a click on each header chooses.
struct FigureColumn {
    // Text key passed to T.
    const char* key;
    // Default text, used when the Texts function is absent.
    const char* def;
    int sort;  // SweepSortKey, -1 none
};
// The order must match the cells array in FillTable. A header click subtracts the input count from
// its column, so with two inputs column 2 is net profit and column 5 is win rate, whose -1 makes
// the click do nothing.
const FigureColumn kColumns[] = {
    {"colNetProfit", "净利润", int(SweepSortKey::NetProfit)},
    {"colProfitFactor", "盈亏比", int(SweepSortKey::ProfitFactor)},
    {"colTrades", "交易次数", int(SweepSortKey::Trades)},
    {"colWinRate", "胜率 %", -1},
    {"colMaxDrawdown", "最大回撤", int(SweepSortKey::MaxDrawdown)},
    {"colMaxDrawdownPercent", "最大回撤 %", -1},
    {"colProblem", "问题", -1},
};

}  // namespace

// The heat map drawn at the size of the view; a click on a cell tells its combination.
class TSweepDialog::HeatMapView : public QWidget {
public:
    explicit HeatMapView(QWidget* parent) : QWidget(parent) {}
    // Copies what it draws so later changes to the dialog's rows do not alter the picture until
    // the next Set.
    void Set(const std::vector<SweepInput>& inputs, const std::vector<SweepRow>& rows,
             const SweepHeatMapTexts& texts) {
        inputs_ = inputs;
        rows_ = rows;
        texts_ = texts;
        Redraw();
    }
    // Keeps the texts and empties the data, so Redraw yields a null image and the view paints
    // plain white.
    void Clear() { Set({}, {}, texts_); }
    const SweepHeatMapGrid& Grid() const { return grid_; }
    // Receives the cell's two input values and whether it was a double click. Qt sends a press
    // before a double click, so a double click first selects the row and then applies it.
    std::function<void(const std::array<int, 2>&, bool twice)> OnCell;

protected:
    // The image is drawn at the widget's exact size, so each resize draws it again rather than
    // scaling it.
    void resizeEvent(QResizeEvent*) override { Redraw(); }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (!picture_.isNull()) painter.drawImage(0, 0, picture_);
    }
    void mousePressEvent(QMouseEvent* event) override { Clicked(event, false); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { Clicked(event, true); }

private:
    // grid_ is reset first so that a view without a picture has no cells a click could hit.
    // DrawSweepHeatMap then fills it with the cells it drew.
    void Redraw() {
        grid_ = {};
        picture_ = inputs_.size() == 2 && !rows_.empty()
                       ? DrawSweepHeatMap(inputs_, rows_, width(), height(), texts_, &grid_)
                       : QImage();
        update();
    }
    void Clicked(QMouseEvent* event, bool twice) {
        std::array<int, 2> values{};
        // A click outside every cell fails ValuesAt and reports nothing.
        if (event->button() == Qt::LeftButton && grid_.ValuesAt(event->position(), values) &&
            OnCell)
            OnCell(values, twice);
    }
    std::vector<SweepInput> inputs_;
    std::vector<SweepRow> rows_;
    SweepHeatMapTexts texts_;
    SweepHeatMapGrid grid_;
    QImage picture_;
};

TSweepDialog::TSweepDialog(QWidget* parent, Texts texts, const TIndicator& indicator,
                           const BarTable& bars, const BacktestSettings& settings, int priceDigits)
    : QWidget(parent, Qt::Window),
      texts_(std::move(texts)),
      indicator_(indicator),
      program_(indicator.ProgramText()),
      bars_(bars),
      settings_(settings),
      format_(FigureFormat::Shown(settings, priceDigits)) {
    // With WA_DeleteOnClose, closing the window destroys the dialog, and the destructor then waits
    // for the worker.
    setObjectName(QStringLiteral("frmSweep"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(T("Caption", "参数优化") + QStringLiteral(" - ") + indicator.SName);
    resize(1000, 640);
    // The input rows call SetSecondInput, which calls Running() before job_ exists. Running's null
    // check keeps that call valid.
    QGridLayout* inputs = BuildInputRows();
    BuildButtons();
    BuildResults();

    timer_ = new QTimer(this);
    timer_->setInterval(100);
    // The worker only writes atomics, so the UI thread polls them here every 100 ms.
    connect(timer_, &QTimer::timeout, this, [this] {
        if (!shared_) return;
        const int total = shared_->total.load();
        // The range is at least 1 because a 0..0 range would turn the bar into a busy indicator.
        progress_->setRange(0, std::max(1, total));
        progress_->setValue(shared_->done.load());
    });
    job_ = new TBackgroundJob(this);

    LayOut(inputs);
    SetRunning(false);
    // With no inputs yet, the table shows only the figure headings.
    FillTable();
}

// One row per swept input: its name, from, to, step and the range it allows; the second row
// has a check box that switches it on.
QGridLayout* TSweepDialog::BuildInputRows() {
    // Column 0 holds the row marker (a "1" label or the check box), columns 1 to 5 hold name,
    // from, to, step and allowed range, and row 0 holds the headings.
    auto* grid = new QGridLayout;
    const char* names[2][5] = {{"cmbInput1", "edtFrom1", "edtTo1", "edtStep1", "lblRange1"},
                               {"cmbInput2", "edtFrom2", "edtTo2", "edtStep2", "lblRange2"}};
    grid->addWidget(new QLabel(T("lblInput", "参数"), this), 0, 1);
    grid->addWidget(new QLabel(T("lblFrom", "从"), this), 0, 2);
    grid->addWidget(new QLabel(T("lblTo", "到"), this), 0, 3);
    grid->addWidget(new QLabel(T("lblStep", "步长"), this), 0, 4);
    grid->addWidget(new QLabel(T("lblRange", "允许范围"), this), 0, 5);
    second_ = new QCheckBox(this);
    second_->setObjectName(QStringLiteral("chkInput2"));
    for (int r = 0; r < 2; ++r) {
        InputRow& in = input_[r];
        in.name = new QComboBox(this);
        in.name->setObjectName(QLatin1String(names[r][0]));
        // Both combo boxes list every parameter. The items are added before the signal is
        // connected, so filling them does not call ParameterChosen.
        for (const TIndPara& p : indicator_.Parameters) in.name->addItem(p.SName);
        QSpinBox** boxes[] = {&in.from, &in.to, &in.step};
        for (int b = 0; b < 3; ++b) {
            *boxes[b] = new QSpinBox(this);
            (*boxes[b])->setObjectName(QLatin1String(names[r][b + 1]));
            (*boxes[b])->setRange(-1000000000, 1000000000);
        }
        in.range = new QLabel(this);
        in.range->setObjectName(QLatin1String(names[r][4]));
        if (r == 0)
            grid->addWidget(new QLabel(QStringLiteral("1"), this), 1, 0);
        else
            grid->addWidget(second_, 2, 0);
        grid->addWidget(in.name, r + 1, 1);
        grid->addWidget(in.from, r + 1, 2);
        grid->addWidget(in.to, r + 1, 3);
        grid->addWidget(in.step, r + 1, 4);
        grid->addWidget(in.range, r + 1, 5);
        // Choosing another name resets from, to and step for that row.
        connect(in.name, &QComboBox::currentIndexChanged, this, [this, r] { ParameterChosen(r); });
    }
    second_->setToolTip(T("chkInput2", "第二个参数"));
    connect(second_, &QCheckBox::toggled, this, [this](bool on) { SetSecondInput(on); });
    // The second row starts on the second parameter, so the two rows do not begin equal. This
    // triggers ParameterChosen(1) through the signal.
    if (indicator_.Parameters.size() > 1) input_[1].name->setCurrentIndex(1);
    // Needed because row 0 received its index while items were added, before the connection
    // existed.
    ParameterChosen(0);
    ParameterChosen(1);
    SetSecondInput(false);
    return grid;
}

// The settings line, the error line, the run and cancel buttons with the progress, and the
// sort choice with the button that applies the chosen row.
void TSweepDialog::BuildButtons() {
    error_ = new QLabel(this);
    error_->setObjectName(QStringLiteral("lblError"));
    error_->setStyleSheet(QStringLiteral("color: #C00000;"));
    error_->setWordWrap(true);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("lblStatus"));
    // Stays until a run finishes or a row is applied, both of which overwrite it.
    status_->setText(T("SettingsLine", "手数 %1  每手数量 %2  每边成本 %3  初始资金 %4")
                         .arg(FigureText(settings_.lots), FigureText(settings_.unitSize),
                              FigureText(settings_.cost), format_.Money(settings_.capital)));

    run_ = new QPushButton(T("btnRun", "开始"), this);
    run_->setObjectName(QStringLiteral("btnRun"));
    cancel_ = new QPushButton(T("btnCancel", "取消"), this);
    cancel_->setObjectName(QStringLiteral("btnCancel"));
    apply_ = new QPushButton(T("btnApply", "应用所选参数"), this);
    apply_->setObjectName(QStringLiteral("btnApply"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbSweep"));
    progress_->setRange(0, 1);
    progress_->setValue(0);
    sort_ = new QComboBox(this);
    sort_->setObjectName(QStringLiteral("cmbSort"));
    sort_->addItem(T("SortNetProfit", "按净利润"), int(SweepSortKey::NetProfit));
    sort_->addItem(T("SortProfitFactor", "按盈亏比"), int(SweepSortKey::ProfitFactor));
    sort_->addItem(T("SortTrades", "按交易次数"), int(SweepSortKey::Trades));
    sort_->addItem(T("SortMaxDrawdown", "按最大回撤"), int(SweepSortKey::MaxDrawdown));
    connect(run_, &QPushButton::clicked, this, [this] { Start(); });
    connect(cancel_, &QPushButton::clicked, this, &TSweepDialog::Cancel);
    // Selection is single, so the first selected row is the only one.
    connect(apply_, &QPushButton::clicked, this, [this] {
        const auto selected = table_->selectionModel()->selectedRows();
        if (!selected.isEmpty()) ApplyRow(selected.first().row());
    });
    // activated fires only on a user choice, not on SortBy's own setCurrentIndex, so the two do
    // not call each other in a loop.
    connect(sort_, &QComboBox::activated, this,
            [this](int i) { SortBy(SweepSortKey(sort_->itemData(i).toInt())); });
}

// The table of results (sorted by a click on a figure's heading, applied by a double click)
// and the heat map beside it.
void TSweepDialog::BuildResults() {
    table_ = new QTableWidget(this);
    table_->setObjectName(QStringLiteral("grdResults"));
    table_->verticalHeader()->hide();
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->horizontalHeader()->setSectionsClickable(true);
    // Columns before the figures are inputs and are not sortable.
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
        const int figure = column - static_cast<int>(inputs_.size());
        if (figure < 0 || figure >= int(std::size(kColumns)) || kColumns[figure].sort < 0) return;
        SortBy(SweepSortKey(kColumns[figure].sort));
    });
    connect(table_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { ApplyRow(row); });

    heatMap_ = new HeatMapView(this);
    heatMap_->setObjectName(QStringLiteral("imgHeatMap"));
    heatMap_->setMinimumSize(240, 200);
    heatMap_->OnCell = [this](const std::array<int, 2>& values, bool twice) {
        HeatMapClicked(values, twice);
    };
}

// Places inputs, settings line, error, buttons, sort row and table in a left column, then splits
// that column against the heat map at 560 to 440 pixels.
void TSweepDialog::LayOut(QGridLayout* inputs) {
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(run_);
    buttons->addWidget(cancel_);
    buttons->addWidget(progress_, 1);
    auto* left = new QVBoxLayout;
    left->addLayout(inputs);
    left->addWidget(status_);
    left->addWidget(error_);
    left->addLayout(buttons);
    auto* sortRow = new QHBoxLayout;
    sortRow->addWidget(new QLabel(T("lblSort", "排序"), this));
    sortRow->addWidget(sort_, 1);
    sortRow->addWidget(apply_);
    left->addLayout(sortRow);
    left->addWidget(table_, 1);
    auto* leftWidget = new QWidget(this);
    leftWidget->setLayout(left);
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->addWidget(leftWidget);
    split->addWidget(heatMap_);
    split->setSizes({560, 440});
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(split);
}

TSweepDialog::~TSweepDialog() {
    // The worker must end before what it reads goes.
    if (shared_) shared_->cancel = true;
    job_->Abandon();
    job_->Wait();
}

QString TSweepDialog::T(const char* key, const char* def) const {
    const QString d = QString::fromUtf8(def);
    // Without a Texts function every label shows its default text.
    return texts_ ? texts_(QLatin1String(key), d) : d;
}

// Derives defaults from the parameter's current value. For value 14 with range 1..100, from is 7,
// to is 28 and step is max(1, 21/10) = 2. An unparsable value in range 5..50 becomes 5, giving 2
// clamped to 5, then 10, and step 1.
void TSweepDialog::ParameterChosen(int which) {
    InputRow& in = input_[which];
    const int index = in.name->currentIndex();
    // An empty combo box (no parameters) gives index -1.
    if (index < 0 || index >= static_cast<int>(indicator_.Parameters.size())) return;
    const TIndPara& p = indicator_.Parameters[std::size_t(index)];
    int lo = 0, hi = 0, value = 0;
    // A range counts only when both ends parse and lo <= hi.
    const bool ranged = WholeNumber(p.VRangeS, lo) && WholeNumber(p.VRangeE, hi) && lo <= hi;
    if (!WholeNumber(p.Value, value)) value = ranged ? lo : 0;
    in.range->setText(ranged ? QStringLiteral("%1 .. %2").arg(lo).arg(hi) : QString());
    int from = value / 2, to = value * 2;
    if (ranged) {
        from = std::clamp(from, lo, hi);
        to = std::clamp(to, lo, hi);
    }
    // Negative values invert the order: value -10 gives -5 and -20, which are swapped to -20..-5.
    if (from > to) std::swap(from, to);
    in.from->setValue(from);
    in.to->setValue(to);
    in.step->setValue(std::max(1, (to - from) / 10));
}

void TSweepDialog::SetInput(int which, const QString& name, int from, int to, int step) {
    InputRow& in = input_[std::clamp(which, 0, 1)];
    // MatchFixedString compares case-insensitively. An unknown name keeps the current choice.
    const int index = in.name->findText(name, Qt::MatchFixedString);
    // Changing the index runs ParameterChosen, which overwrites from, to and step. That is why the
    // values are set after it.
    if (index >= 0) in.name->setCurrentIndex(index);
    in.from->setValue(from);
    in.to->setValue(to);
    in.step->setValue(step);
}

void TSweepDialog::SetSecondInput(bool on) {
    // setChecked emits toggled, which calls here again with the same value. The second call finds
    // the box already matching and goes no further.
    if (second_->isChecked() != on) second_->setChecked(on);  // comes back here
    for (QWidget* w : {static_cast<QWidget*>(input_[1].name), static_cast<QWidget*>(input_[1].from),
                       static_cast<QWidget*>(input_[1].to), static_cast<QWidget*>(input_[1].step)})
        w->setEnabled(on && !Running());
    // With a single parameter the second input cannot be switched on.
    second_->setEnabled(indicator_.Parameters.size() > 1 && !Running());
}

QString TSweepDialog::ErrorText() const {
    return error_->text();
}

void TSweepDialog::ShowError(const QString& text) {
    error_->setText(text);
}

// Returns an empty string when the inputs pass, and leaves inputs in row order. A failure returns
// the first problem found.
QString TSweepDialog::CheckInputs(std::vector<SweepInput>& inputs) const {
    inputs.clear();
    const int count = second_->isChecked() ? 2 : 1;
    long long combinations = 1;
    for (int r = 0; r < count; ++r) {
        const InputRow& in = input_[r];
        SweepInput s;
        s.name = in.name->currentText();
        s.from = in.from->value();
        s.to = in.to->value();
        s.step = in.step->value();
        if (s.name.isEmpty()) return T("ErrNoInput", "该指标没有可优化的参数");
        // inputs[0] was pushed by the first pass of the loop.
        if (r == 1 && s.name.compare(inputs[0].name, Qt::CaseInsensitive) == 0)
            return T("ErrTwice", "%1: 同一个参数不能选两次").arg(s.name);
        if (s.step <= 0) return T("ErrStep", "%1: 步长必须大于零").arg(s.name);
        if (s.from > s.to)
            return T("ErrOrder", "%1: 起始值 %2 大于结束值 %3").arg(s.name).arg(s.from).arg(s.to);
        const TIndPara* p = nullptr;
        for (const TIndPara& q : indicator_.Parameters)
            if (q.SName.compare(s.name, Qt::CaseInsensitive) == 0) p = &q;
        int lo = 0, hi = 0;
        // Unlike ParameterChosen, this check does not require lo <= hi, and it is skipped when
        // either end fails to parse.
        if (p && WholeNumber(p->VRangeS, lo) && WholeNumber(p->VRangeE, hi) &&
            (s.from < lo || s.to > hi))
            return T("ErrRange", "%1: %2 到 %3 超出参数的范围 %4 到 %5")
                .arg(s.name)
                .arg(s.from)
                .arg(s.to)
                .arg(lo)
                .arg(hi);
        // The product is checked after each input. With 100 values each, two inputs give 10000
        // combinations. long long keeps the product from overflowing int.
        combinations *= static_cast<long long>(s.Values().size());
        if (combinations > kMaxSweepCombinations)
            return T("ErrTooMany", "组合太多: 最多 %1 个").arg(kMaxSweepCombinations);
        inputs.push_back(s);
    }
    // The engine's own check (the inputs of the formula, the declared ranges).
    return CheckSweep(program_, bars_, inputs);
}

// Returns false while running, on invalid inputs, or when the job refuses to start.
bool TSweepDialog::Start() {
    if (Running()) return false;
    std::vector<SweepInput> inputs;
    const QString problem = CheckInputs(inputs);
    if (!problem.isEmpty()) {
        ShowError(problem);
        return false;
    }
    ShowError(QString());
    inputs_ = inputs;
    rows_.clear();
    cancelled_ = false;
    // Old results are cleared before the run, so the table and heat map stay empty until Finished.
    heatMap_->Clear();
    FillTable();
    auto shared = std::make_shared<Shared>();
    shared_ = shared;
    // For 10 and 20 values, the total is 200.
    shared->total = static_cast<int>(inputs[0].Values().size() *
                                     (inputs.size() > 1 ? inputs[1].Values().size() : 1));
    // The worker gets copies, so it never reads the dialog's members.
    const QString program = program_;
    const BarTable bars = bars_;
    const BacktestSettings settings = settings_;
    const int workers = Workers;
    // Copied at start: a later change to OnWorkerProgress does not reach this run.
    const std::function<void(int)> onProgress = OnWorkerProgress;
    const bool started = job_->Start(
        [shared, program, bars, inputs, settings, workers, onProgress] {
            // The formula at its own values first: signals, and no look-ahead.
            const SignalTestOutcome own = TestProgramSignals(program, bars, settings);
            // Problems travel as markers that Finished turns into translated text on the UI
            // thread.
            if (own.status == SignalTestOutcome::NoSignals) {
                shared->problem = QStringLiteral("NoSignals");
                return;
            }
            if (own.status == SignalTestOutcome::LooksAhead) {
                shared->problem = QStringLiteral("LooksAhead");
                return;
            }
            SweepHooks hooks;
            // The lambda holds Shared by shared_ptr, so this pointer stays valid for the whole
            // run.
            hooks.cancel = &shared->cancel;
            hooks.workers = workers;
            hooks.progress = [shared, onProgress](int done, int) {
                shared->done = done;
                if (onProgress) onProgress(done);
            };
            shared->result = RunSweep(program, bars, inputs, settings, hooks);
        },
        [this](const QStringList& boxes) { Finished(boxes); });
    // If the job refuses, the cleared state remains and the controls stay idle.
    if (!started) return false;
    SetRunning(true);
    return true;
}

void TSweepDialog::Cancel() {
    // Only raises the flag. The partial rows still arrive through Finished, marked cancelled.
    if (shared_) shared_->cancel = true;
}

bool TSweepDialog::Running() const {
    return job_ && job_->Running();
}

void TSweepDialog::WaitForSweep() {
    job_->Wait();
}

void TSweepDialog::SetRunning(bool on) {
    run_->setEnabled(!on);
    cancel_->setEnabled(on);
    apply_->setEnabled(!on);
    sort_->setEnabled(!on);
    for (int r = 0; r < 2; ++r)
        for (QWidget* w :
             {static_cast<QWidget*>(input_[r].name), static_cast<QWidget*>(input_[r].from),
              static_cast<QWidget*>(input_[r].to), static_cast<QWidget*>(input_[r].step)})
            w->setEnabled(!on && (r == 0 || second_->isChecked()));
    second_->setEnabled(!on && indicator_.Parameters.size() > 1);
    if (on)
        timer_->start();
    else
        timer_->stop();
}

void TSweepDialog::Finished(const QStringList& boxes) {
    // Stopping the timer first keeps it from overwriting the final progress set below.
    SetRunning(false);
    const std::shared_ptr<Shared> shared = shared_;
    if (!shared) return;
    if (shared->problem == u"NoSignals") {
        ShowError(
            T("ErrNoSignals", "该指标没有交易信号 (ENTERLONG, EXITLONG, ENTERSHORT, EXITSHORT)"));
    } else if (shared->problem == u"LooksAhead") {
        ShowError(T("ErrLooksAhead", "该指标使用了未来数据, 不能测试"));
    }
    rows_ = std::move(shared->result.rows);
    // Counts as cancelled when either the engine reports it or the user raised the flag.
    cancelled_ = shared->result.cancelled || shared->cancel.load();
    progress_->setRange(0, std::max(1, shared->total.load()));
    progress_->setValue(static_cast<int>(rows_.size()));
    status_->setText(cancelled_ ? T("Cancelled", "已取消: 完成 %1 / %2 个组合")
                                      .arg(rows_.size())
                                      .arg(shared->total.load())
                                : T("Done", "完成 %1 个组合").arg(rows_.size()));
    SweepHeatMapTexts heatTexts;
    heatTexts.title = T("HeatMapTitle", "净利润: %1 与 %2");
    heatTexts.best = T("HeatMapBest", "最佳 (加框): %1, 净利润 %2");
    heatTexts.format = format_;
    heatMap_->Set(inputs_, rows_, heatTexts);
    // Keeps the key last chosen by header or combo box.
    SortSweepRows(rows_, sortKey_);
    FillTable();
    // All messages from the job are shown together in one warning.
    if (!boxes.isEmpty()) {
        MessageRequest box;
        box.owner = this;
        box.caption = windowTitle();
        box.text = boxes.join(u'\n');
        box.icon = MessageIcon::Warning;
        ShowMessage(box);
    }
}

void TSweepDialog::SortBy(SweepSortKey key) {
    sortKey_ = key;
    // Keeps the combo box in step when sorting comes from a header click.
    const int index = sort_->findData(int(key));
    if (index >= 0) sort_->setCurrentIndex(index);
    SortSweepRows(rows_, key);
    FillTable();
}

void TSweepDialog::FillTable() {
    QStringList headers;
    for (const SweepInput& in : inputs_) headers << in.name;
    for (const FigureColumn& c : kColumns) headers << T(c.key, c.def);
    // clear() drops the old headers as well, since the input columns change from run to run.
    table_->clear();
    table_->setColumnCount(static_cast<int>(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    table_->setRowCount(static_cast<int>(rows_.size()));
    const int n = static_cast<int>(inputs_.size());
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const SweepRow& row = rows_[std::size_t(r)];
        for (int i = 0; i < n; ++i)
            table_->setItem(r, i, NumberCell(QString::number(row.values[std::size_t(i)])));
        // A row with a problem shows blank figures and its problem text in the last column.
        const bool ok = row.problem.isEmpty();
        const BacktestFigures& f = row.figures;
        const QString cells[] = {ok ? format_.Money(f.netProfit) : QString(),
                                 ok ? format_.Ratio(f.profitFactor) : QString(),
                                 ok ? QString::number(f.trades) : QString(),
                                 ok ? format_.Ratio(f.winRate) : QString(),
                                 ok ? format_.Money(f.maxDrawdown) : QString(),
                                 ok ? format_.Ratio(f.maxDrawdownPercent) : QString(),
                                 row.problem};
        for (int c = 0; c < int(std::size(cells)); ++c) {
            QTableWidgetItem* item = NumberCell(cells[c]);
            if (c == 0 && ok)
                item->setForeground(f.netProfit >= 0 ? QColor(0, 140, 40) : QColor(200, 30, 30));
            table_->setItem(r, n + c, item);
        }
    }
    table_->resizeColumnsToContents();
    // Selecting the first row gives the apply button a target at once.
    if (!rows_.empty()) table_->selectRow(0);
}

bool TSweepDialog::ApplyRow(int row) {
    // Table rows and rows_ are filled in the same order after every sort, so the row index
    // addresses rows_ directly.
    if (Running() || row < 0 || row >= static_cast<int>(rows_.size())) return false;
    QStringList names;
    QList<int> values;
    for (std::size_t i = 0; i < inputs_.size(); ++i) {
        names << inputs_[i].name;
        values << rows_[std::size_t(row)].values[i];
    }
    Q_EMIT Apply(names, values);
    // With two inputs the status reads like "A=10, B=20".
    status_->setText(T("Applied", "已应用: %1").arg([&] {
        QStringList parts;
        for (qsizetype i = 0; i < names.size(); ++i)
            parts << names[i] + u'=' + QString::number(values[i]);
        return parts.join(QStringLiteral(", "));
    }()));
    return true;
}

}  // namespace corvane

namespace corvane {

// Returns the first row whose values match, by linear search. With one input the second value is
// ignored.
int TSweepDialog::RowOf(int first, int second) const {
    for (int r = 0; r < static_cast<int>(rows_.size()); ++r) {
        const SweepRow& row = rows_[std::size_t(r)];
        if (row.values[0] == first && (inputs_.size() < 2 || row.values[1] == second)) return r;
    }
    return -1;
}

const SweepHeatMapGrid& TSweepDialog::HeatMapGrid() const {
    return heatMap_->Grid();
}

// A cell of the heat map is its combination's row: a click selects it, a double click
// applies it, as in the table.
void TSweepDialog::HeatMapClicked(const std::array<int, 2>& values, bool twice) {
    // A cell without a row, which can happen after a cancelled run, does nothing.
    const int row = RowOf(values[0], values[1]);
    if (row < 0) return;
    table_->selectRow(row);
    // Scrolls so a selection made from the heat map is visible in a long table.
    table_->scrollToItem(table_->item(row, 0));
    if (twice) ApplyRow(row);
}

}  // namespace corvane
