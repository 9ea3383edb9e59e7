/*
 * A modal form for opening a new account. It checks the personal fields, builds a TCustomerItem
 * and sends it in two asynchronous steps. First a connection request from AppDM, then
 * RegisterCustomer on the session given to Register or on the default trading session. The reply
 * handler in SendRegistration puts the new id into the read-only account and password fields and
 * accepts the dialog. Register reports success by whether that account field was filled.
 * submitting_, set through SetSubmitting, stops a second submission while a request is
 * outstanding.
 */
#include "ui/dialogs/CustRegister.h"

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "core/Utils.h"
#include "model/Customer.h"
#include "model/SYSResources.h"
#include "session/AppDM.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/LabelColor.h"
#include "ui/dialogs/TextFormat.h"

namespace corvane {

namespace {

// Shown when the request went out and no reply came, because the account may exist on the server
// although the client never learned its id.
const QString kRegisterUnknown = QStringLiteral(
    "服务器未在规定时间内回应：账户可能已经建立。再次提交可能会建立第二个账户，请先向交易商确认。");

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    return label;
}

QLineEdit* NewEdit(QWidget* parent, const char* name, int maxLength,
                   const QString& hint = QString()) {
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setMaxLength(maxLength);
    if (!hint.isEmpty()) edit->setToolTip(hint);
    return edit;
}

void SetRed(QLabel* label, bool red) {
    // Submit uses this both to clear every label and to mark the failing one.
    SetLabelRed(label, red);
}

}  // namespace

TfrmCustRegister::TfrmCustRegister(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmCustRegister"));
    setWindowTitle(QStringLiteral("Customer Register"));

    Label3 = NewLabel(this, "Label3", QStringLiteral("个人资料"));
    QFont heading = Label3->font();
    heading.setBold(true);
    heading.setPointSizeF(heading.pointSizeF() * 1.25);
    Label3->setFont(heading);
    Label4 = NewLabel(this, "Label4", QStringLiteral("请填写下列所有字段以开设账户"));

    Label5 = NewLabel(this, "Label5", QStringLiteral("名称:"));
    Edit1 = NewEdit(this, "Edit1", 15);
    Label6 = NewLabel(this, "Label6", QStringLiteral("身份证号:"));
    Edit2 = NewEdit(this, "Edit2", 18, QStringLiteral("18位身份证号码"));
    Label7 = NewLabel(this, "Label7", QStringLiteral("地区:"));
    Edit3 = NewEdit(this, "Edit3", 20);
    Label8 = NewLabel(this, "Label8", QStringLiteral("电话:"));
    Edit4 = NewEdit(this, "Edit4", 20, QStringLiteral("电话号码"));
    Label9 = NewLabel(this, "Label9", QStringLiteral("手机："));
    Edit5 = NewEdit(this, "Edit5", 20);
    Label10 = NewLabel(this, "Label10", QStringLiteral("E-mail:"));
    Edit6 = NewEdit(this, "Edit6", 30);
    Label11 = NewLabel(this, "Label11", QStringLiteral("地址:"));
    Edit7 = NewEdit(this, "Edit7", 100);
    Label12 = NewLabel(this, "Label12", QStringLiteral("帐号ID"));
    Edit8 = NewEdit(this, "Edit8", 32);
    // Edit8 and Edit9 are output only: the reply handler fills both with the new id.
    Edit8->setReadOnly(true);
    Label13 = NewLabel(this, "Label13", QStringLiteral("密码"));
    Edit9 = NewEdit(this, "Edit9", 32);
    Edit9->setReadOnly(true);
    // The two read-only fields get a light grey base through their own palettes, so the change
    // stays on these widgets.
    for (QLineEdit* result : {Edit8, Edit9}) {
        QPalette palette = result->palette();
        palette.setColor(QPalette::Base, QColor(0xF0, 0xF0, 0xF0));
        result->setPalette(palette);
    }

    auto* form = new QFormLayout;
    form->addRow(Label5, Edit1);
    form->addRow(Label6, Edit2);
    form->addRow(Label7, Edit3);
    form->addRow(Label8, Edit4);
    form->addRow(Label9, Edit5);
    form->addRow(Label10, Edit6);
    form->addRow(Label11, Edit7);
    form->addRow(Label12, Edit8);
    form->addRow(Label13, Edit9);

    AdvGlowButton1 = new QPushButton(QStringLiteral("提交"), this);
    AdvGlowButton1->setObjectName(QStringLiteral("AdvGlowButton1"));
    AdvGlowButton1->setDefault(true);
    AdvGlowButton2 = new QPushButton(QStringLiteral("关闭"), this);
    AdvGlowButton2->setObjectName(QStringLiteral("AdvGlowButton2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(AdvGlowButton1);
    buttons->addWidget(AdvGlowButton2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label3);
    layout->addWidget(Label4);
    layout->addSpacing(6);
    layout->addLayout(form);
    layout->addSpacing(6);
    layout->addLayout(buttons);
    setMinimumWidth(420);

    connect(AdvGlowButton1, &QPushButton::clicked, this, &TfrmCustRegister::Submit);
    // Close accepts rather than rejects, so Register decides success from the account field, not
    // from the dialog result.
    connect(AdvGlowButton2, &QPushButton::clicked, this, &QDialog::accept);
    FinishCreate();
}

// The input hints are translated like the captions.
void TfrmCustRegister::InitDialog() {
    TSYSResources* texts = &Resources();
    for (QLineEdit* edit : {Edit2, Edit4})
        edit->setToolTip(texts->GetRes(objectName(), edit->objectName() + QStringLiteral(".Hint"),
                                       edit->toolTip()));
}

bool TfrmCustRegister::Register(TClientTrading* session, QString& accountNo) {
    // session_ must be set before exec, because SendRegistration reads it during the dialog. A
    // null session falls back to Trading() there.
    session_ = session;
    exec();
    // accountNo is written only when the account field is filled. It takes NewAccount, which the
    // reply handler set from the same id.
    if (Edit8->text().trimmed().isEmpty()) return false;
    accountNo = NewAccount;
    return true;
}

bool TfrmCustRegister::Fail(QLabel* label, QLineEdit* edit) {
    // Marks the field's label red and moves focus to its edit. Returning false lets Submit stop in
    // one line.
    SetRed(label, true);
    edit->setFocus();
    return false;
}

void TfrmCustRegister::Submit() {
    for (QLabel* label : {Label5, Label6, Label7, Label8, Label9, Label10, Label11})
        SetRed(label, false);
    if (Edit1->text().trimmed().isEmpty()) return void(Fail(Label5, Edit1));
    if (Edit3->text().isEmpty()) return void(Fail(Label7, Edit3));
    if (!IsIdCardNumber(Edit2->text().trimmed())) return void(Fail(Label6, Edit2));
    if (Edit6->text().isEmpty()) return void(Fail(Label10, Edit6));
    if (Edit7->text().isEmpty()) return void(Fail(Label11, Edit7));
    if (!IsPhoneNumber(Edit4->text().trimmed())) return void(Fail(Label8, Edit4));
    if (!IsPhoneNumber(Edit5->text().trimmed())) return void(Fail(Label9, Edit5));

    // The busy check comes after validation. A click while a request is out still marks invalid
    // fields, but it sends nothing.
    if (submitting_) return;
    // Shared ownership keeps the record alive for the connection callback after Submit returns.
    // CustId stays empty, because the server's reply supplies the id.
    auto customer = std::make_shared<TCustomerItem>();
    customer->CustId.clear();
    customer->FirstName = Edit1->text().trimmed();
    customer->itype = 0;
    customer->IDCard = Edit2->text();
    customer->Area = Edit3->text();
    customer->Address = Edit7->text();
    customer->Tel = Edit4->text();
    customer->Mobile = Edit5->text();
    customer->Email = Edit6->text();
    customer->bCanFund = 1;
    customer->bCanTrade = 1;

    // One click, one account: the submit button stays off, and the window shows the wait
    // cursor, until the server has answered. First the connection, then the registration.
    SetSubmitting(true);
    TSessionRequest* connecting = AppDM().ConnectForRegistration();
    // On a failed connection the busy state is cleared and the request's own message is shown, so
    // the user can submit again.
    connect(connecting, &TSessionRequest::finished, this, [this, connecting, customer](bool ok) {
        if (!ok) {
            SetSubmitting(false);
            ShowInfo(this, connecting->Message());
            return;
        }
        SendRegistration(*customer);
    });
}

void TfrmCustRegister::SetSubmitting(bool submitting) {
    submitting_ = submitting;
    AdvGlowButton1->setEnabled(!submitting);
    if (submitting)
        setCursor(Qt::WaitCursor);
    else
        unsetCursor();
}

void TfrmCustRegister::SendRegistration(const TCustomerItem& customer) {
    // This is the session given to Register, or the default trading session when Register passed
    // null or was not used.
    TClientTrading* session = session_ ? session_ : &Trading();
    TSessionRequest* request = session->RegisterCustomer(customer);
    connect(request, &TSessionRequest::finished, this, [this, request](bool ok) {
        // The busy state ends on every outcome; on success the submit button is switched off again
        // below.
        SetSubmitting(false);
        TCustomerItem created;
        // Success needs both a good reply and a readable record. The new id becomes both login
        // name and password, and it is passed twice to fill the message's two '%s'.
        if (ok && request->ReadRecord(created)) {
            NewAccount = created.CustId;
            Edit8->setText(NewAccount);
            Edit9->setText(NewAccount);
            AdvGlowButton1->setEnabled(false);  // the account exists: nothing more to submit
            const QString format = GetResText(QStringLiteral("RegistCustSuccess"),
                                              QStringLiteral("注册账户成功, 登录名: %s  密码: %s"));
            ShowInfo(this, FormatText(format, {NewAccount, NewAccount}));
            // Accepting closes the dialog, and Register then finds Edit8 filled and returns the
            // id.
            accept();
        } else if (request->OutcomeUnknown()) {
            // The request left and no answer came: the server may have opened the account.
            ShowInfo(this, GetResText(QStringLiteral("RegistCustUnknown"), kRegisterUnknown));
        } else {
            // A definite failure leaves the fields as they were, so the user can correct them and
            // submit again.
            ShowInfo(this, GetResText(QStringLiteral("RegistCustFailed"),
                                      QStringLiteral("注册账户失败,请稍后再试.")));
        }
    });
}

}  // namespace corvane
