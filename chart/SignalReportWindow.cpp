/*
 * Shows one signal test in a window: a summary line, a figures table, the equity curve and a table
 * of trades. It also saves the same report as an HTML file and a CSV file. SetReport copies the
 * bar table and the result into the window and fills every part from those copies. The equity view
 * keeps pointers to the copies and redraws its picture only when its size changes. Save and OnSave
 * also work from the stored copies, and double-clicking a trade row raises TradeActivated with
 * that row's index.
 */
#include "chart/SignalReportWindow.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/MessageBoxes.h"
#include "formula/EquityPicture.h"

namespace corvane {

namespace {

// Figure captions in report order (FigureRows), with their built-in texts.
const char* const kFigureKeys[] = {"FigNetProfit",   "FigGrossProfit",
                                   "FigGrossLoss",   "FigTrades",
                                   "FigWins",        "FigLosses",
                                   "FigWinRate",     "FigAverageWin",
                                   "FigAverageLoss", "FigProfitFactor",
                                   "FigLargestWin",  "FigLargestLoss",
                                   "FigMaxDrawdown", "FigMaxDrawdownPercent",
                                   "FigIncomplete"};
// Defaults match kFigureKeys by index, so both arrays must keep the same order and length, 15
// entries each.
const char* const kFigureDefaults[] = {"净利润",
                                       "毛利润",
                                       "毛亏损",
                                       "交易次数",
                                       "盈利次数",
                                       "亏损次数",
                                       "胜率 %",
                                       "平均盈利",
                                       "平均亏损",
                                       "盈亏比",
                                       "最大盈利",
                                       "最大亏损",
                                       "最大回撤",
                                       "最大回撤 % (相对峰值)",
                                       "无完整信号的起始K线数"};

// The equity curve drawn at the size of the view.
class EquityView : public QWidget {
public:
    explicit EquityView(QWidget* parent) : QWidget(parent) {}
    // Drops the cached picture, so the next paint draws the new report.
    void Set(const BarTable* bars, const BacktestResult* result, double capital,
             const EquityPictureTexts& texts) {
        bars_ = bars;
        result_ = result;
        capital_ = capital;
        texts_ = texts;
        picture_ = QImage();
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        // Below 50 px in either direction, only the white background is drawn.
        if (!bars_ || !result_ || width() < 50 || height() < 50) return;
        // The picture is rebuilt only when the view's size has changed since the last draw;
        // repaints at the same size reuse it.
        if (picture_.size() != size())
            picture_ = DrawEquityPicture(*bars_, *result_, capital_, width(), height(), texts_);
        painter.drawImage(0, 0, picture_);
    }

private:
    // These point into the window's own copies of the report and stay null until Set is called.
    const BarTable* bars_ = nullptr;
    const BacktestResult* result_ = nullptr;
    double capital_ = 0;
    EquityPictureTexts texts_;
    QImage picture_;
};

// Cells can be selected but not edited; number cells are right-aligned.
QTableWidgetItem* Cell(const QString& text, bool number = false) {
    auto* item = new QTableWidgetItem(text);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    if (number) item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return item;
}

}  // namespace

TSignalReportWindow::TSignalReportWindow(QWidget* parent, Texts texts)
    : QWidget(parent, Qt::Window), texts_(std::move(texts)) {
    setObjectName(QStringLiteral("frmSignalReport"));
    // The window is deleted when closed, so each report lives only as long as its window.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(T("Caption", "信号测试报告"));
    resize(960, 680);

    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("lblSummary"));
    summary_->setWordWrap(true);
    save_ = new QPushButton(T("btnSave", "保存"), this);
    save_->setObjectName(QStringLiteral("btnSave"));
    connect(save_, &QPushButton::clicked, this, &TSignalReportWindow::OnSave);

    figures_ = new QTableWidget(0, 2, this);
    figures_->setObjectName(QStringLiteral("grdFigures"));
    figures_->setHorizontalHeaderLabels({T("colFigure", "指标"), T("colValue", "数值")});
    figures_->verticalHeader()->hide();
    figures_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    figures_->horizontalHeader()->setStretchLastSection(true);
    figures_->setEditTriggers(QAbstractItemView::NoEditTriggers);

    equity_ = new EquityView(this);
    equity_->setObjectName(QStringLiteral("imgEquity"));
    equity_->setMinimumSize(200, 120);

    trades_ = new QTableWidget(0, 9, this);
    trades_->setObjectName(QStringLiteral("grdTrades"));
    trades_->setHorizontalHeaderLabels(
        {T("colTrade", "序号"), T("colSide", "方向"), T("colEntryTime", "开仓时间"),
         T("colEntryPrice", "开仓价"), T("colExitTime", "平仓时间"), T("colExitPrice", "平仓价"),
         T("colProfit", "盈亏"), T("colStatus", "状态"), T("colBars", "K线数")});
    trades_->verticalHeader()->hide();
    trades_->setSelectionBehavior(QAbstractItemView::SelectRows);
    trades_->setSelectionMode(QAbstractItemView::SingleSelection);
    trades_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The row index equals the trade's index in result.trades, because rows are filled in that
    // order.
    connect(trades_, &QTableWidget::cellDoubleClicked, this,
            [this](int row, int) { Q_EMIT TradeActivated(row); });

    auto* top = new QSplitter(Qt::Horizontal, this);
    top->addWidget(figures_);
    top->addWidget(equity_);
    top->setStretchFactor(0, 0);
    top->setStretchFactor(1, 1);
    top->setSizes({300, 640});
    auto* split = new QSplitter(Qt::Vertical, this);
    split->addWidget(top);
    split->addWidget(trades_);
    split->setSizes({380, 260});

    auto* head = new QHBoxLayout;
    head->addWidget(summary_, 1);
    head->addWidget(save_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(split, 1);
}

// With no texts function set, the UTF-8 default is shown as it is.
QString TSignalReportWindow::T(const char* key, const char* def) const {
    const QString d = QString::fromUtf8(def);
    return texts_ ? texts_(QLatin1String(key), d) : d;
}

void TSignalReportWindow::SetReport(const ReportInfo& info, const BarTable& bars,
                                    const BacktestResult& result) {
    // Copies are kept because the equity view and Save read them later through the window's
    // members.
    info_ = info;
    bars_ = bars;
    result_ = result;
    const FigureFormat format = FigureFormat::Shown(info.settings, info.priceDigits);
    summary_->setText(
        T("Header", "%1  %2: %3 根K线  手数 %4  每手数量 %5  每边成本 %6  初始资金 %7")
            .arg(info.title, info.barsName)
            .arg(info.barCount)
            .arg(FigureText(info.settings.lots), FigureText(info.settings.unitSize),
                 FigureText(info.settings.cost), format.Money(info.settings.capital)));

    const auto rows = FigureRows(result.figures, format);
    figures_->setRowCount(static_cast<int>(rows.size()));
    for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
        // The first 15 rows take their captions from the text lookup by key; any row past the key
        // list keeps the caption FigureRows gave.
        const QString caption = i < static_cast<int>(std::size(kFigureKeys))
                                    ? T(kFigureKeys[i], kFigureDefaults[i])
                                    : rows[std::size_t(i)].first;
        figures_->setItem(i, 0, Cell(caption));
        figures_->setItem(i, 1, Cell(rows[std::size_t(i)].second, true));
    }
    // The figures keep the width of their texts; the equity curve takes the rest.
    // (A stretched value column would measure the view, not its texts.)
    QHeaderView* header = figures_->horizontalHeader();
    header->setStretchLastSection(false);
    figures_->resizeColumnsToContents();
    // Minimum width is the measured column widths, plus the scroll bar's width, both frames and 4
    // px, so the figures fit without a horizontal scroll bar when the splitter is narrowed.
    figures_->setMinimumWidth(header->length() + figures_->verticalScrollBar()->sizeHint().width() +
                              2 * figures_->frameWidth() + 4);
    // Stretch is restored so the value column takes any extra width.
    header->setStretchLastSection(true);

    trades_->setRowCount(static_cast<int>(result.trades.size()));
    for (int i = 0; i < static_cast<int>(result.trades.size()); ++i) {
        const Trade& t = result.trades[std::size_t(i)];
        const QString side = t.side == TradeSide::Long ? T("Long", "多") : T("Short", "空");
        const QString status = t.open ? T("Open", "持仓中") : T("Closed", "已平仓");
        // The nine cells follow the header order. The last is the trade's length in bars, e.g.
        // entry bar 10 and exit bar 14 give 4.
        const QString cells[] = {QString::number(i + 1),
                                 side,
                                 BarTimeText(bars, t.entryBar),
                                 format.Price(t.entryPrice),
                                 BarTimeText(bars, t.exitBar),
                                 format.Price(t.exitPrice),
                                 format.Money(t.profit),
                                 status,
                                 QString::number(t.exitBar - t.entryBar)};
        for (int c = 0; c < 9; ++c) {
            // Columns 0 and 3, and every column from 5 on, are right-aligned.
            QTableWidgetItem* item = Cell(cells[c], c == 0 || c == 3 || c >= 5);
            // Profit is green for zero or more and red for a loss.
            if (c == 6)
                item->setForeground(t.profit >= 0 ? QColor(0, 140, 40) : QColor(200, 30, 30));
            trades_->setItem(i, c, item);
        }
    }
    trades_->resizeColumnsToContents();
    EquityPictureTexts picture;
    picture.title = T("EquityTitle", "资金曲线 (净利润 %1, 最大回撤 %2)");
    picture.format = format;
    // equity_ is created as an EquityView, which is what makes this cast hold.
    static_cast<EquityView*>(equity_)->Set(&bars_, &result_, info.settings.capital, picture);
}

QString TSignalReportWindow::Save(const QString& path) const {
    QFileInfo fi(path);
    const QString suffix = fi.suffix().toLower();
    // A path ending in .html, .htm or .csv loses that suffix, so "r.csv" writes "r.html" and
    // "r.csv". Any other path is kept whole and both suffixes are appended to it.
    const QString base = suffix == u"html" || suffix == u"htm" || suffix == u"csv"
                             ? fi.path() + u'/' + fi.completeBaseName()
                             : path;
    // Everything is made first, then each file replaced in one step.
    const QByteArray png = EquityPicturePng(bars_, result_, info_.settings.capital);
    const QByteArray html = ReportHtml(info_, bars_, result_, png);
    const QByteArray csv = TradesCsv(bars_, result_);
    // The CSV is written only after the HTML succeeded. The first problem text is returned, and an
    // empty string means both files were written.
    QString problem = WriteFileAtomically(base + QStringLiteral(".html"), html);
    if (problem.isEmpty()) problem = WriteFileAtomically(base + QStringLiteral(".csv"), csv);
    return problem;
}

void TSignalReportWindow::OnSave() {
    QString path;
    // When SaveFileChooser is set, it replaces the file dialog.
    if (SaveFileChooser) {
        path = SaveFileChooser();
    } else {
        path = QFileDialog::getSaveFileName(this, T("SaveCaption", "保存报告 (HTML 和 CSV)"),
                                            info_.title + QStringLiteral(".html"),
                                            QStringLiteral("HTML (*.html)"));
    }
    // An empty path from either source means the save was cancelled: nothing is saved or shown.
    if (path.isEmpty()) return;
    const QString problem = Save(path);
    MessageRequest box;
    box.owner = const_cast<TSignalReportWindow*>(this);
    box.caption = windowTitle();
    // Success reports the base name with both suffixes; a failure shows the problem text with the
    // error icon.
    if (problem.isEmpty()) {
        QFileInfo fi(path);
        box.text =
            T("Saved", "已保存: %1")
                .arg(fi.path() + u'/' + fi.completeBaseName() + QStringLiteral(".html / .csv"));
    } else {
        box.text = problem;
        box.icon = MessageIcon::Error;
    }
    ShowMessage(box);
}

}  // namespace corvane
