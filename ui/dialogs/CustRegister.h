#pragma once
// Registration of a new practice account from the login window.

#include <QString>

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TCustomerItem;

class TfrmCustRegister : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    TfrmCustRegister(QWidget* parent, TAppDM& dm);

    // Shows the dialog modally with the given session. True, with the new account number,
    // when an account was registered.
    bool Register(TClientTrading* session, QString& accountNo);

    // Checks the input and starts the registration (the "提交" button): the connection to
    // the first server, then the request. The button stays off until the server answers; on
    // success the dialog shows the new account and closes with the OK result.
    void Submit();

    QString NewAccount;

private:
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;   // name
    QLabel* Label6 = nullptr;   // identity card number
    QLabel* Label7 = nullptr;   // area
    QLabel* Label8 = nullptr;   // telephone
    QLabel* Label9 = nullptr;   // mobile
    QLabel* Label10 = nullptr;  // e-mail
    QLabel* Label11 = nullptr;  // address
    QLabel* Label12 = nullptr;  // account number
    QLabel* Label13 = nullptr;  // password
    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QPushButton* AdvGlowButton1 = nullptr;
    QPushButton* AdvGlowButton2 = nullptr;

protected:
    void InitDialog() override;

private:
    bool Fail(QLabel* label, QLineEdit* edit);
    // The busy state of a registration on its way: submit button off, wait cursor.
    void SetSubmitting(bool submitting);
    // The second step, once connected.
    void SendRegistration(const TCustomerItem& customer);

    TClientTrading* session_ = nullptr;
    bool submitting_ = false;  // a registration is on its way
};

}  // namespace corvane
