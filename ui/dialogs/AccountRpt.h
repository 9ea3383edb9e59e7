#pragma once
// The statement period dialog: account, customer name and a start and end date.

#include "core/Utils.h"
#include "ui/dialogs/BaseDlgEx.h"

class QDateEdit;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane {

class TfrmAccountRpt : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    TfrmAccountRpt(QWidget* parent, TAppDM& dm);

    // Shows the dialog; true with the chosen dates (start at 0:00, end at 23:59:59) when it
    // was confirmed.
    bool AskPeriod(TDateTime& start, TDateTime& end);
    // The title of the report whose period is asked (the window caption).
    void SetReportTitle(const QString& title);
    // The submit button: closes with the OK result, or says why the period is refused.
    void Submit();

private:
    QLabel* Label1 = nullptr;
    QLineEdit* edtAccount = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtName = nullptr;
    QLabel* Label3 = nullptr;
    QDateEdit* DateTimePicker1 = nullptr;
    QLabel* Label4 = nullptr;
    QDateEdit* DateTimePicker2 = nullptr;
    QPushButton* AdvGlowButton4 = nullptr;
    QPushButton* RzButton3 = nullptr;
};

}  // namespace corvane
