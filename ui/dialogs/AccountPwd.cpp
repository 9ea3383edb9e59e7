/*
 * Builds the password-change dialog: three masked edits with their labels in a grid, and submit
 * and cancel buttons. Submit checks in order the old password against the stored digest, then that
 * the new password and its confirmation match, and it marks the failing labels red. It then sends
 * the change through the trading session, and two handlers watch the request's finished signal.
 * One handler, tied to the session, stores the new digest in the account. The other, tied to the
 * dialog, re-enables the button, reports the result and accepts on success.
 */
#include "ui/dialogs/AccountPwd.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/Utils.h"
#include "model/Customer.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "ui/dialogs/LabelColor.h"

namespace corvane {

TfrmAccountPwd::TfrmAccountPwd(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmAccountPwd"));
    setWindowTitle(QStringLiteral("设置密码"));

    auto* grid = new QGridLayout;
    const struct {
        QLabel** label;
        const char* labelName;
        const char16_t* caption;
        QLineEdit** edit;
        const char* editName;
    } rows[] = {{&Label1, "Label1", u"旧密码：", &Edit1, "Edit1"},
                {&Label2, "Label2", u"新密码：", &Edit2, "Edit2"},
                {&Label3, "Label3", u"确认密码：", &Edit3, "Edit3"}};
    int row = 0;
    for (const auto& r : rows) {
        *r.label = new QLabel(QString::fromUtf16(r.caption), this);
        (*r.label)->setObjectName(QLatin1String(r.labelName));
        *r.edit = new QLineEdit(this);
        (*r.edit)->setObjectName(QLatin1String(r.editName));
        (*r.edit)->setEchoMode(QLineEdit::Password);
        (*r.edit)->setMaxLength(32);
        (*r.label)->setBuddy(*r.edit);
        grid->addWidget(*r.label, row, 0);
        grid->addWidget(*r.edit, row, 1);
        ++row;
    }

    btnOk2 = new QPushButton(QStringLiteral("提交"), this);
    btnOk2->setObjectName(QStringLiteral("btnOk2"));
    // Default button, so Enter submits.
    btnOk2->setDefault(true);
    RzButton3 = new QPushButton(QStringLiteral("取消"), this);
    RzButton3->setObjectName(QStringLiteral("RzButton3"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnOk2);
    buttons->addWidget(RzButton3);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    setFixedWidth(320);

    connect(btnOk2, &QPushButton::clicked, this, &TfrmAccountPwd::Submit);
    connect(RzButton3, &QPushButton::clicked, this, &QDialog::reject);
    FinishCreate();
}

void TfrmAccountPwd::Submit() {
    if (!btnOk2->isEnabled()) return;  // a change is on its way
    // Clears the marks of an earlier attempt before checking again.
    for (QLabel* label : {Label1, Label2, Label3}) SetLabelRed(label, false);
    TCustomerItem* customer = &Customer();
    TClientTrading* session = &Trading();
    // The old password is checked locally: its digest is compared with the stored one, ignoring
    // case, and nothing is sent when they differ.
    if (PasswordDigest(Edit1->text()).compare(customer->password, Qt::CaseInsensitive) != 0) {
        SetLabelRed(Label1, true);
        Edit1->setFocus();
        return;
    }
    // Both entries are trimmed: " abc " and "abc" match, and a password of only spaces counts as
    // empty and is refused.
    const QString password = Edit2->text().trimmed();
    if (password.isEmpty() || password != Edit3->text().trimmed()) {
        SetLabelRed(Label2, true);
        SetLabelRed(Label3, true);
        Edit2->setFocus();
        return;
    }
    const QString custId = customer->CustId;
    // The digest of the trimmed password is both what is sent and what gets stored.
    const QString digest = PasswordDigest(password);
    // One change at a time: the submit button stays off until the server has answered.
    btnOk2->setEnabled(false);
    TSessionRequest* request = session->ChangePassword(custId, 0, digest);
    // The session logs in again with the new digest after a dropped connection (with the old
    // one the server would refuse it): the account keeps it even when this window was closed
    // before the answer came.
    connect(request, &TSessionRequest::finished, session, [customer, custId, digest](bool ok) {
        // custId is a copy taken before the request, so the digest is stored only if the same
        // account is still loaded.
        if (ok && customer->CustId == custId) customer->password = digest;
    });
    // Tied to this dialog, so this handler is dropped if the window is gone.
    connect(request, &TSessionRequest::finished, this, [this, request](bool ok) {
        btnOk2->setEnabled(true);
        if (!ok) {
            // On failure the server's message is shown and the dialog stays open for another try.
            ShowInfo(this, request->Message());
            return;
        }
        ShowInfo(this,
                 GetResText(QStringLiteral("ChangePasswordSucc"), QStringLiteral("操作成功.")));
        accept();
    });
}

}  // namespace corvane
