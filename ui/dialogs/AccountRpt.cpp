/*
 * Builds the statement-period dialog: read-only account and name fields, two date pickers, and
 * submit and cancel buttons. The constructor proposes the server's current month. Submit accepts
 * only when the end date is not before the start date. AskPeriod runs the dialog modally and turns
 * the chosen dates into day numbers.
 */
#include "ui/dialogs/AccountRpt.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "model/Customer.h"
#include "model/SYSParams.h"
#include "session/AppDM.h"
#include "ui/dialogs/LabelColor.h"

namespace corvane {

namespace {

// Both pickers share a calendar popup and the yyyy-MM-dd format.
QDateEdit* NewDatePicker(QWidget* parent, const char* name) {
    auto* picker = new QDateEdit(parent);
    picker->setObjectName(QLatin1String(name));
    picker->setCalendarPopup(true);
    picker->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return picker;
}

}  // namespace

TfrmAccountRpt::TfrmAccountRpt(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmAccountRpt"));
    setWindowTitle(QStringLiteral("客户报表"));

    auto* grid = new QGridLayout;
    Label1 = new QLabel(QStringLiteral("账户："), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtAccount = new QLineEdit(this);
    edtAccount->setObjectName(QStringLiteral("edtAccount"));
    edtAccount->setReadOnly(true);
    Label2 = new QLabel(QStringLiteral("客户名称："), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setReadOnly(true);
    Label3 = new QLabel(QStringLiteral("起始日期："), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    DateTimePicker1 = NewDatePicker(this, "DateTimePicker1");
    Label4 = new QLabel(QStringLiteral("截止日期："), this);
    Label4->setObjectName(QStringLiteral("Label4"));
    DateTimePicker2 = NewDatePicker(this, "DateTimePicker2");
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtAccount, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtName, 1, 1);
    grid->addWidget(Label3, 2, 0);
    grid->addWidget(DateTimePicker1, 2, 1);
    grid->addWidget(Label4, 3, 0);
    grid->addWidget(DateTimePicker2, 3, 1);

    auto* buttons = new QHBoxLayout;
    AdvGlowButton4 = new QPushButton(QStringLiteral("提交"), this);
    AdvGlowButton4->setObjectName(QStringLiteral("AdvGlowButton4"));
    AdvGlowButton4->setDefault(true);
    RzButton3 = new QPushButton(QStringLiteral("取消"), this);
    RzButton3->setObjectName(QStringLiteral("RzButton3"));
    buttons->addStretch(1);
    buttons->addWidget(AdvGlowButton4);
    buttons->addWidget(RzButton3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedWidth(340);

    connect(AdvGlowButton4, &QPushButton::clicked, this, &TfrmAccountRpt::Submit);
    connect(RzButton3, &QPushButton::clicked, this, &QDialog::reject);

    edtAccount->setText(Customer().CustId);
    edtName->setText(Customer().FirstName);
    // The period proposed is the server's current month up to today.
    const QDate today = FromDayNumber(AppDM().SYSParams().GetServerNow()).date();
    DateTimePicker1->setDate(QDate(today.year(), today.month(), 1));
    DateTimePicker2->setDate(today);
    FinishCreate();
}

void TfrmAccountRpt::SetReportTitle(const QString& title) {
    // An empty title keeps the current caption.
    if (!title.isEmpty()) setWindowTitle(title);
}

void TfrmAccountRpt::Submit() {
    // An equal start and end is valid and gives a one-day period.
    const bool valid = DateTimePicker2->date() >= DateTimePicker1->date();
    // A valid period clears the red left by an earlier refusal.
    SetLabelRed(Label3, !valid);
    SetLabelRed(Label4, !valid);
    if (!valid) {
        ShowInfo(this, GetResText(QStringLiteral("ReportPeriodInvalid"),
                                  QStringLiteral("截止日期不能早于起始日期。")));
        return;
    }
    accept();
}

bool TfrmAccountRpt::AskPeriod(TDateTime& start, TDateTime& end) {
    // Returns false on cancel, reject or close, and leaves start and end unchanged.
    if (exec() != QDialog::Accepted) return false;
    start = ToDayNumber(DateTimePicker1->date().startOfDay());
    // Both ends cover whole days: the start at midnight of the first day, the end at 23:59:59 of
    // the last.
    end = ToDayNumber(QDateTime(DateTimePicker2->date(), QTime(23, 59, 59)));
    return true;
}

}  // namespace corvane
