/*
 * Builds the read-only account information dialog from a table: each entry creates a label and a
 * line edit, stores the edit in its member and places the pair in the left or right column.
 * FillFields copies the customer's figures into the edits. The constructor fills them once and
 * then starts the tick feed; after that, DoTickUpdate refills them on each tick for which the
 * customer's Recalculated flag is set. The exit button rejects the dialog.
 */
#include "ui/dialogs/AccountDlgX.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Utils.h"
#include "model/Customer.h"

namespace corvane {

TfrmAccountDlgX::TfrmAccountDlgX(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmAccountDlgX"));
    setWindowTitle(QStringLiteral("账户信息"));

    // Two columns of label and field pairs: identity and costs left, money right.
    const struct {
        // Address of the member that receives the created edit.
        QLineEdit** edit;
        const char* name;
        const char* labelName;
        const char16_t* caption;
        // 0 puts the pair in the left column, 1 in the right.
        int column;
    } fields[] = {
        {&edtAccount, "edtAccount", "Label1", u"账户：", 0},
        {&edtName, "edtName", "Label2", u"客户名称：", 0},
        {&edtComm, "edtComm", "Label3", u"加工费：", 0},
        {&edtPrm, "edtPrm", "Label4", u"隔夜费：", 0},
        {&edtMt, "edtMt", "Label5", u"浮动盈/亏：", 0},
        {&edtNet, "edtNet", "Label6", u"净值盈/亏：", 0},
        {&edtTrades, "edtTrades", "Label7", u"订单数：", 0},
        {&edtBalance, "edtBalance", "Label8", u"余额：", 1},
        {&edtEquity, "edtEquity", "Label9", u"净值：", 1},
        {&edtusedMrg, "edtusedMrg", "Label10", u"已用保证金：", 1},
        {&edtusedMrgScale, "edtusedMrgScale", "Label11", u"已用保证金%：", 1},
        {&edtusblMrg, "edtusblMrg", "Label12", u"可用保证金：", 1},
        {&edtusblMrgScale, "edtusblMrgScale", "Label13", u"可用保证金%：", 1},
        {&edtMC, "edtMC", "Label14", u"冻结：", 1},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    // Next free row of each column; each column ends with seven rows.
    int rows[2] = {0, 0};
    for (const auto& f : fields) {
        auto* label = new QLabel(QString::fromUtf16(f.caption), this);
        label->setObjectName(QLatin1String(f.labelName));
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QLatin1String(f.name));
        edit->setReadOnly(true);
        edit->setMinimumWidth(130);
        // The test runs before the member is assigned: only on the first entry do both sides hold
        // the same pointer, so every later edit is right-aligned here; the account and name edits
        // are set back to left just after the loop.
        if (f.column == 1 || *f.edit != edtAccount) edit->setAlignment(Qt::AlignRight);
        label->setBuddy(edit);
        *f.edit = edit;
        const int row = rows[f.column]++;
        // Each side takes three grid columns: labels in 0 and 3, edits in 1 and 4, and column 2 as
        // the gap.
        grid->addWidget(label, row, f.column * 3);
        grid->addWidget(edit, row, f.column * 3 + 1);
    }
    edtAccount->setAlignment(Qt::AlignLeft);
    edtName->setAlignment(Qt::AlignLeft);
    grid->setColumnMinimumWidth(2, 12);  // between the two columns

    RzButton3 = new QPushButton(QStringLiteral("退出"), this);
    RzButton3->setObjectName(QStringLiteral("RzButton3"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(RzButton3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);

    connect(RzButton3, &QPushButton::clicked, this, &QDialog::reject);
    FinishCreate();
    FillFields();
    // Started last, so no tick handler runs before the edits exist; the feed begins one second
    // later.
    StartTickUpdates();
}

QString TfrmAccountDlgX::AmountText(double value, bool blankZero) {
    return FormatAmount(2, blankZero, QString(), value);
}

QString TfrmAccountDlgX::CountText(int value) {
    return QString::number(value);
}

void TfrmAccountDlgX::FillFields() {
    // Reads the customer on every call, so each refill shows its current figures.
    const TCustomerItem* c = &Customer();
    edtAccount->setText(c->CustId);
    edtName->setText(c->FirstName);
    // Costs and profits are blank at zero; from the balance on, zero is still shown as a number.
    edtComm->setText(AmountText(c->Comm, true));
    edtPrm->setText(AmountText(c->Prms, true));
    edtMt->setText(AmountText(c->MTMpl, true));
    edtNet->setText(AmountText(c->Netpl, true));
    edtTrades->setText(CountText(c->OpenTrades));
    edtBalance->setText(AmountText(c->Balance, false));
    edtEquity->setText(AmountText(c->Equity, false));
    edtusedMrg->setText(AmountText(c->usedMrg, false));
    edtusedMrgScale->setText(AmountText(c->usedMrgScale, false));
    edtusblMrg->setText(AmountText(c->usblMrg, false));
    edtusblMrgScale->setText(AmountText(c->usblMrgScale, false));
    edtMC->setText(AmountText(c->MC, false));
}

void TfrmAccountDlgX::DoTickUpdate(const TTickRecord&) {
    // The tick's content is not used; only the customer's Recalculated flag decides whether to
    // refill.
    if (Customer().Recalculated) FillFields();
}

}  // namespace corvane
