#pragma once
// The server's system messages, one at a time with "<<" and ">>" to move between them. The
// main window creates it once (hidden) and shows it at the newest message when messages
// arrive or when the user asks for them.

#include "ui/dialogs/BaseDlgEx.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace corvane {

class TMails;

class TfrmBroadcastDlg : public TfrmBaseDlgEx {
    Q_OBJECT
public:
    // mails: the message list shown (not owned; may be null).
    explicit TfrmBroadcastDlg(QWidget* parent, TAppDM& dm, TMails* mails = nullptr);

    void SetMails(TMails* mails) { mails_ = mails; }
    // Displays the newest message and shows the window (not modal).
    void ShowMessages();
    // Displays message i when it exists; the navigation buttons follow.
    void DisplayMessage(int index);
    int Index() const { return index_; }

private:
    QLabel* Label1 = nullptr;
    QLineEdit* edtSubject = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* edtFrom = nullptr;
    QPlainTextEdit* memContent = nullptr;
    QPushButton* btnPrev = nullptr;
    QPushButton* btnNext = nullptr;
    QPushButton* btnExit = nullptr;

    int Count() const;

    TMails* mails_ = nullptr;
    int index_ = -1;
};

}  // namespace corvane
