#pragma once
// The password dialog: the old password, the new one twice, and the change through the
// trading session.

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TfrmAccountPwd : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    explicit TfrmAccountPwd(QWidget* parent, TAppDM& dm);

    // The submit button: checks the input (marking the labels of wrong fields red) and asks
    // the session to change the password. The button stays off until the server answers;
    // then the dialog says how it went and closes with the OK result on success.
    void Submit();

private:
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QPushButton* btnOk2 = nullptr;
    QPushButton* RzButton3 = nullptr;
};

}  // namespace corvane
