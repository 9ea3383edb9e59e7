/*
 * Builds the dividends dialog: a date-and-time range, a search button and two summary labels above
 * a read-only four-column grid. Query turns the pickers into a fund query, disables the button and
 * sends the query through the trading session. When the request finishes, its answer is read into
 * funds_ and ShowFunds refills the grid under the funds' mutex and sets the sum and rate labels.
 * The enabled state of the search button serves as the flag for a pending query, and a single-shot
 * timer started last in the constructor runs the first query.
 */
#include "ui/dialogs/AccountDV.h"

#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "model/CustFunds.h"
#include "model/Customer.h"
#include "model/SYSParams.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/TextFormat.h"
#include "ui/dialogs/TranslateForm.h"

namespace corvane {

namespace {

// Pixel height shared by data rows and the header.
constexpr int kRowHeight = 22;
// Even an empty answer leaves two blank rows in the grid.
constexpr int kMinimumDataRows = 2;

}  // namespace

TfrmAccountDV::TfrmAccountDV(QWidget* parent, TAppDM& dm)
    : TfrmBaseDlgEx(parent, dm), funds_(std::make_unique<TCustFunds>()) {
    setObjectName(QStringLiteral("frmAccountDV"));
    setWindowTitle(QStringLiteral("账户红利"));

    auto* top = new QFrame(this);
    top->setObjectName(QStringLiteral("pnTop"));
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setContentsMargins(6, 6, 6, 2);
    auto* range = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("开始时间 从:"), top);
    Label1->setObjectName(QStringLiteral("Label1"));
    dtHistStartDate = new QDateEdit(top);
    dtHistStartDate->setObjectName(QStringLiteral("dtHistStartDate"));
    dtHistStartTime = new QTimeEdit(QTime(0, 0, 0), top);
    dtHistStartTime->setObjectName(QStringLiteral("dtHistStartTime"));
    Label23 = new QLabel(QStringLiteral("到"), top);
    Label23->setObjectName(QStringLiteral("Label23"));
    dtHistEndDate = new QDateEdit(top);
    dtHistEndDate->setObjectName(QStringLiteral("dtHistEndDate"));
    dtHistEndTime = new QTimeEdit(QTime(23, 59, 59), top);
    dtHistEndTime->setObjectName(QStringLiteral("dtHistEndTime"));
    for (QDateEdit* date : {dtHistStartDate, dtHistEndDate}) {
        date->setCalendarPopup(true);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    for (QTimeEdit* time : {dtHistStartTime, dtHistEndTime})
        time->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    AdvGlowButton1 = new QPushButton(QStringLiteral("检索"), top);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setProperty("tag", kKeepCaptionTag);
    for (QWidget* w :
         std::initializer_list<QWidget*>{Label1, dtHistStartDate, dtHistStartTime, Label23,
                                         dtHistEndDate, dtHistEndTime, AdvGlowButton1})
        range->addWidget(w);
    range->addStretch(1);
    topLayout->addLayout(range);
    auto* sums = new QHBoxLayout;
    Label2 = new QLabel(top);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(top);
    Label3->setObjectName(QStringLiteral("Label3"));
    for (QLabel* label : {Label2, Label3}) {
        label->setStyleSheet(QStringLiteral("color: #000080;"));
        sums->addWidget(label);
    }
    sums->addStretch(1);
    topLayout->addLayout(sums);

    Grd = new QTableWidget(this);
    Grd->setObjectName(QStringLiteral("Grd"));
    // Column 0 holds the 1-based row number under an empty header; InitDialog translates only
    // columns 1 to 3.
    Grd->setColumnCount(4);
    Grd->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("日期"), QStringLiteral("金额"), QStringLiteral("说明")});
    Grd->verticalHeader()->setVisible(false);
    Grd->verticalHeader()->setDefaultSectionSize(kRowHeight);
    Grd->horizontalHeader()->setFixedHeight(kRowHeight);
    Grd->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grd->setSelectionMode(QAbstractItemView::SingleSelection);
    Grd->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grd->setAlternatingRowColors(true);
    Grd->setColumnWidth(0, 22);
    Grd->setColumnWidth(1, 150);
    Grd->setColumnWidth(2, 110);
    Grd->horizontalHeader()->setStretchLastSection(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(top);
    layout->addWidget(Grd, 1);
    resize(620, 360);

    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setSingleShot(true);
    Timer2->setInterval(500);
    // The timer and the button both go through Query, so a shot that comes while a query is
    // pending is dropped there.
    connect(Timer2, &QTimer::timeout, this, [this] {
        Timer2->stop();
        Query();
    });
    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfrmAccountDV::Query);

    // Default period: yesterday 00:00:00 to today 23:59:59, with the times set when the time edits
    // were created; opened on the 10th, it covers the 9th and the 10th.
    const QDate today = QDate::currentDate();
    dtHistStartDate->setDate(today.addDays(-1));
    dtHistEndDate->setDate(today);
    // The blank rows exist before FinishCreate runs the translation and InitDialog.
    ResetGrid(kMinimumDataRows);
    FinishCreate();
    // Started last, so the first query reads the dates set just above.
    Timer2->start();
}

TfrmAccountDV::~TfrmAccountDV() = default;

void TfrmAccountDV::InitDialog() {
    // Keys are "Grd.1" to "Grd.3"; the current header text, created by setHorizontalHeaderLabels,
    // is the fallback.
    for (int column = 1; column < Grd->columnCount(); ++column) {
        QTableWidgetItem* title = Grd->horizontalHeaderItem(column);
        title->setText(GetResTextOf(QStringLiteral("Grd.%1").arg(column), title->text()));
    }
}

QString TfrmAccountDV::GetResTextOf(const QString& key, const QString& def) const {
    // The section is the object name, "frmAccountDV".
    return Resources().GetRes(objectName(), key, def);
}

TCustFund_Query TfrmAccountDV::BuildQuery() const {
    TCustFund_Query query;
    query.CustId = Customer().CustId;
    query.CustiType = Customer().itype;
    query.CompId = QStringLiteral("ROOT");
    query.SubCust = 1;
    query.stype = QStringLiteral("DV");
    // Each end joins its date picker and time picker into one QDateTime before conversion.
    query.dtStart = ToDayNumber(QDateTime(dtHistStartDate->date(), dtHistStartTime->time()));
    query.dtEnd = ToDayNumber(QDateTime(dtHistEndDate->date(), dtHistEndTime->time()));
    return query;
}

void TfrmAccountDV::ResetGrid(int dataRows) {
    // clearContents deletes the items but keeps the rows; setRowCount then trims or extends: 5
    // funds give 5 rows, 0 funds give 2.
    Grd->clearContents();
    Grd->setRowCount(std::max(kMinimumDataRows, dataRows));
}

void TfrmAccountDV::SetCell(int row, int column, const QString& text, Qt::Alignment alignment) {
    auto* item = new QTableWidgetItem(text);
    // Vertical centering is always added to the given horizontal alignment.
    item->setTextAlignment(alignment | Qt::AlignVCenter);
    Grd->setItem(row, column, item);
}

void TfrmAccountDV::Query() {
    if (!AdvGlowButton1->isEnabled()) return;  // a query is on its way
    ResetGrid(kMinimumDataRows);
    AdvGlowButton1->setEnabled(false);
    TSessionRequest* request = Trading().QueryFunds(BuildQuery());
    // The connection's context is this, so the handler does not run once the dialog is destroyed.
    connect(request, &TSessionRequest::finished, this, [this, request] {
        request->ReadInto(*funds_);
        ShowFunds();
        // The button comes back only after the grid and labels were refilled, whatever the answer
        // was.
        AdvGlowButton1->setEnabled(true);
    });
}

void TfrmAccountDV::ShowFunds() {
    double sum = 0;
    {
        // The lock spans the row count and every item read, so the list cannot change between
        // sizing and filling; the labels are set after it is released.
        std::lock_guard<std::recursive_mutex> guard(funds_->Mutex());
        ResetGrid(funds_->Count());
        for (int i = 0; i < funds_->Count(); ++i) {
            const TCustFundItem& f = *funds_->At(i);
            SetCell(i, 0, QString::number(i + 1), Qt::AlignCenter);
            SetCell(i, 1, FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), f.DTLOG),
                    Qt::AlignLeft);
            SetCell(i, 2, FormatAmount(2, true, QString(), f.AMOUNT), Qt::AlignRight);
            SetCell(i, 3, f.DES, Qt::AlignLeft);
            // The sum adds the raw amounts, not the two-decimal texts.
            sum += f.AMOUNT;
        }
    }
    Label2->setText(
        FormatText(GetResTextOf(QStringLiteral("DividendSum"), QStringLiteral("红利收益： %s")),
                   {FormatAmount(2, true, QString(), sum)}));
    // The rate is the SYSBalancePF parameter as text with an empty default, shown unformatted.
    const QString rate = AppDM().SYSParams().GetParamStr(u"SYSBalancePF", QString());
    Label3->setText(FormatText(
        GetResTextOf(QStringLiteral("DividendRate"), QStringLiteral("收益率(日)：万分之%s")),
        {rate}));
}

}  // namespace corvane
