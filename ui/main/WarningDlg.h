#pragma once
// The agreement window: the market-entry agreement "confirm.rtf" from the program folder.

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QPushButton;
class QTextBrowser;

namespace corvane {

class TfrmWarningDlg : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    TfrmWarningDlg(QWidget* parent, TAppDM& dm);

private:
    QLabel* Label1 = nullptr;           // the heading
    QTextBrowser* RichEdit1 = nullptr;  // the agreement text
    QPushButton* btnClose = nullptr;    // closes the window (as Esc and the title bar do)
};

}  // namespace corvane
