/*
 * Shows a shared list of server messages one at a time in a non-modal dialog that stays on top: a
 * header with the read-only subject and sender, the body in a monospace box, and a footer with
 * "<<", ">>" and exit. ShowMessages moves to the newest message and shows the window.
 * DisplayMessage is the single path that fills the fields, and it sets the two navigation buttons
 * from the shown index. The list is not owned and may be null, in which case nothing is displayed
 * and both buttons stay disabled.
 */
#include "ui/main/BroadcastDlg.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "model/Mails.h"

namespace corvane {

TfrmBroadcastDlg::TfrmBroadcastDlg(QWidget* parent, TAppDM& dm, TMails* mails)
    : TfrmBaseDlgEx(parent, dm), mails_(mails) {
    setObjectName(QStringLiteral("frmBroadcastDlg"));
    setWindowTitle(QStringLiteral("系统广播"));
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setSizeGripEnabled(true);
    setModal(false);
    resize(714, 436);
    // The selectors match the object names set on the dialog and the two labels, so renaming any
    // of them drops its styling.
    setStyleSheet(
        QStringLiteral("QDialog#frmBroadcastDlg { background: #4BA4DC; } "
                       "QLabel#Label1, QLabel#Label2 { color: white; font-weight: bold; }"));
    QFont font(QStringLiteral("宋体"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(12);
    setFont(font);

    // Two rows in a grid, labels in column 0 and read-only fields in column 1.
    auto* header = new QFrame(this);
    header->setObjectName(QStringLiteral("pnHeader"));
    header->setFixedHeight(64);
    auto* grid = new QGridLayout(header);
    grid->setContentsMargins(4, 4, 4, 4);
    Label1 = new QLabel(QStringLiteral("主题"), header);
    Label1->setObjectName(QStringLiteral("Label1"));
    edtSubject = new QLineEdit(header);
    edtSubject->setObjectName(QStringLiteral("edtSubject"));
    edtSubject->setReadOnly(true);
    Label2 = new QLabel(QStringLiteral("发送人"), header);
    Label2->setObjectName(QStringLiteral("Label2"));
    edtFrom = new QLineEdit(header);
    edtFrom->setObjectName(QStringLiteral("edtFrom"));
    edtFrom->setReadOnly(true);
    grid->addWidget(Label1, 0, 0);
    grid->addWidget(edtSubject, 0, 1);
    grid->addWidget(Label2, 1, 0);
    grid->addWidget(edtFrom, 1, 1);

    memContent = new QPlainTextEdit(this);
    memContent->setObjectName(QStringLiteral("memContent"));
    memContent->setReadOnly(true);
    QFont mono(QStringLiteral("Courier New"));
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(13);
    memContent->setFont(mono);

    auto* footer = new QFrame(this);
    footer->setObjectName(QStringLiteral("pnFooter"));
    footer->setFixedHeight(35);
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(4, 4, 4, 4);
    btnPrev = new QPushButton(QStringLiteral("<<"), footer);
    btnPrev->setObjectName(QStringLiteral("btnPrev"));
    btnNext = new QPushButton(QStringLiteral(">>"), footer);
    btnNext->setObjectName(QStringLiteral("btnNext"));
    btnExit = new QPushButton(QStringLiteral("退出"), footer);
    btnExit->setObjectName(QStringLiteral("btnExit"));
    buttons->addWidget(btnPrev);
    buttons->addWidget(btnNext);
    buttons->addStretch(1);
    buttons->addWidget(btnExit);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->setSpacing(4);
    layout->addWidget(header);
    // Only the content box has a stretch factor, so resizing the dialog gives all extra height to
    // the message body.
    layout->addWidget(memContent, 1);
    layout->addWidget(footer);

    // An out-of-range step needs no check here: DisplayMessage rejects it, disables both buttons
    // and keeps index_ unchanged.
    connect(btnPrev, &QPushButton::clicked, this, [this] { DisplayMessage(index_ - 1); });
    connect(btnNext, &QPushButton::clicked, this, [this] { DisplayMessage(index_ + 1); });
    // Closing only hides the window: it is shown again on the next call.
    connect(btnExit, &QPushButton::clicked, this, &QWidget::hide);
    // Both start disabled until a message has been displayed.
    btnPrev->setEnabled(false);
    btnNext->setEnabled(false);
    FinishCreate();
}

int TfrmBroadcastDlg::Count() const {
    return mails_ ? mails_->Count() : 0;
}

void TfrmBroadcastDlg::ShowMessages() {
    if (mails_) {
        // The newest message is the last one: with 5 mails index_ becomes 4, so ">>" is disabled
        // and "<<" enabled; with 0 mails index -1 is rejected and both buttons are disabled.
        index_ = Count() - 1;
        DisplayMessage(index_);
    } else {
        btnPrev->setEnabled(false);
        btnNext->setEnabled(false);
    }
    show();
    raise();
}

void TfrmBroadcastDlg::DisplayMessage(int index) {
    if (!mails_) return;
    // The lock is held for the rest of the method, so the count and the item read come from one
    // state of the list.
    std::lock_guard<std::recursive_mutex> guard(mails_->Mutex());
    const int count = mails_->Count();
    if (index < 0 || index >= count) {
        btnPrev->setEnabled(false);
        btnNext->setEnabled(false);
        return;
    }
    const TMailItem& mail = *mails_->At(index);
    index_ = index;
    edtSubject->setText(mail.subject);
    edtFrom->setText(mail.mailfrom);
    // The content's lines, whatever line ends the server used.
    QString content = mail.content;
    // "\r\n" must be replaced before lone '\r', otherwise it would become two line breaks:
    // "a\r\nb\rc" turns into "a\nb\nc".
    content.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    memContent->setPlainText(content);
    // With 3 mails and index 1, both buttons are enabled.
    btnPrev->setEnabled(index > 0);
    btnNext->setEnabled(index < count - 1);
}

}  // namespace corvane
