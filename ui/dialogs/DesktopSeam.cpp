#include "ui/dialogs/DesktopSeam.h"

#include <QApplication>
#include <QDesktopServices>
#include <QMessageBox>
#include <QUrl>
#include <QWidget>

#include "core/MessageBoxes.h"

namespace corvane {

namespace {

QMessageBox::Icon ToIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::Question:
            return QMessageBox::Question;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Error:
            return QMessageBox::Critical;
        default:
            return QMessageBox::NoIcon;
    }
}

MessageButton ShowBox(const MessageRequest& r) {
    QMessageBox::StandardButtons buttons;
    switch (r.buttons) {
        case MessageButtons::Ok:
            buttons = QMessageBox::Ok;
            break;
        case MessageButtons::OkCancel:
            buttons = QMessageBox::Ok | QMessageBox::Cancel;
            break;
        case MessageButtons::YesNo:
            buttons = QMessageBox::Yes | QMessageBox::No;
            break;
        case MessageButtons::YesNoCancel:
            buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
            break;
    }
    QWidget* parent = qobject_cast<QWidget*>(r.owner);
    if (!parent) parent = QApplication::activeWindow();
    QMessageBox box(ToIcon(r.icon), r.caption, r.text, buttons, parent);
    switch (box.exec()) {
        case QMessageBox::Yes:
            return MessageButton::Yes;
        case QMessageBox::No:
            return MessageButton::No;
        case QMessageBox::Cancel:
            return MessageButton::Cancel;
        default:
            return MessageButton::Ok;
    }
}

}  // namespace

void InstallDesktopSeam() {
    SetMessageHandler(&ShowBox);
    SetUrlOpener([](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); });
}

}  // namespace corvane
