/*
 * A dialog that shows a text the user is asked to read: a heading, a rich-text view and a close
 * button, centred on the primary screen. Its content comes from confirm.rtf among the settings
 * files when that file exists and converts; otherwise the built-in placeholder stays.
 */
#include "ui/main/WarningDlg.h"

#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "core/Log.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "ui/dialogs/RtfReader.h"

namespace corvane {

TfrmWarningDlg::TfrmWarningDlg(QWidget* parent, TAppDM& dm) : TfrmBaseDlgEx(parent, dm) {
    setObjectName(QStringLiteral("frmWarningDlg"));
    setWindowTitle(QStringLiteral("文本内容"));

    Label1 = new QLabel(QStringLiteral("请认真阅读以下文字"), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFixedHeight(19);
    Label1->setIndent(4);
    RichEdit1 = new QTextBrowser(this);
    RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
    // Links in the text are not followed when clicked.
    RichEdit1->setOpenLinks(false);
    // Stays when confirm.rtf is missing or cannot be converted.
    RichEdit1->setPlainText(QStringLiteral("入市协议"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(Label1);
    layout->addWidget(RichEdit1, 1);
    btnClose = new QPushButton(QStringLiteral("关闭"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setDefault(true);
    // Closing through this button ends the dialog as accepted.
    connect(btnClose, &QPushButton::clicked, this, &QDialog::accept);
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(6, 4, 6, 6);
    buttons->addStretch(1);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    // Without a primary screen the dialog keeps this size and is not moved; with one, it is
    // centred on the screen's available area.
    resize(627, 472);
    // Centred on the screen rather than on the calling window.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size(),
                                        screen->availableGeometry()));

    FinishCreate();

    const QString file = ReadableFilePath(TUserFileKind::Settings, QStringLiteral("confirm.rtf"));
    if (QFile::exists(file)) {
        QString html;
        // A file that fails to convert is logged and the placeholder text stays.
        if (LoadRtfFile(file, html))
            RichEdit1->setHtml(html);
        else
            WriteLog(QStringLiteral("confirm.rtf is not a readable rich text file"));
    }
}

}  // namespace corvane
