/*
 * Installs the program's two desktop hooks: a message handler that turns each MessageRequest into
 * a modal QMessageBox, and a URL opener built on QDesktopServices. TDesktopSeam swaps both in
 * through SetMessageHandler and SetUrlOpener and keeps the handlers those calls return. On
 * destruction it puts them back, so nested seams must be destroyed in reverse order of creation.
 * The box handler captures the texts pointer and uses it for captions, body text and button
 * labels. ApplyQtTranslations separately sets the default locale and Qt's own translator from a
 * language file's name.
 */
#include "ui/dialogs/DesktopSeam.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QUrl>
#include <QWidget>

#include <memory>

#include "core/MessageBoxes.h"
#include "model/SYSResources.h"

namespace corvane {

namespace {

// The program's box captions are the Chinese words of its texts; other languages find them
// under these keys of the section "MessageBox".
QString BoxText(TSYSResources* texts, const char* key, const QString& text) {
    // A null texts pointer gives back the Chinese text unchanged; otherwise that text is passed to
    // GetRes as the default.
    return texts ? texts->GetRes(QStringLiteral("MessageBox"), QLatin1String(key), text) : text;
}

QString Caption(TSYSResources* texts, const QString& caption) {
    // Only the four standard captions are looked up; any other caption is shown as given.
    if (caption == QStringLiteral("信息")) return BoxText(texts, "Information", caption);
    if (caption == QStringLiteral("询问")) return BoxText(texts, "Question", caption);
    if (caption == QStringLiteral("警告")) return BoxText(texts, "Warning", caption);
    if (caption == QStringLiteral("错误")) return BoxText(texts, "Error", caption);
    return caption;
}

QMessageBox::Icon ToIcon(MessageIcon icon) {
    // Error maps to QMessageBox::Critical; any unlisted value shows no icon.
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

MessageButton ShowBox(TSYSResources* texts, const MessageRequest& r) {
    // Builds the box in this order: buttons from r.buttons, then the parent from r.owner or else
    // the active window, then the text.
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
    QString text = r.text;
    // The translated text is used only when r.textKey names a nonempty entry in the 'MessageBox'
    // section. Each textArgs item then fills the lowest remaining %n in turn. Otherwise r.text is
    // shown as is and the args are not applied.
    if (texts && !r.textKey.isEmpty()) {
        const QString translated =
            texts->GetRes(QStringLiteral("MessageBox"), r.textKey, QString());
        if (!translated.isEmpty()) {
            text = translated;
            for (const QString& arg : r.textArgs) text = text.arg(arg);
        }
    }
    QMessageBox box(ToIcon(r.icon), Caption(texts, r.caption), text, buttons, parent);
    const struct {
        QMessageBox::StandardButton button;
        const char* key;
        const char16_t* text;
    } names[] = {{QMessageBox::Ok, "OK", u"确定"},
                 {QMessageBox::Cancel, "Cancel", u"取消"},
                 {QMessageBox::Yes, "Yes", u"是"},
                 {QMessageBox::No, "No", u"否"}};
    // box.button returns null for a button the box does not have, so only the buttons present are
    // relabelled. Each is looked up under its English key with the Chinese word as default.
    if (texts)
        for (const auto& name : names)
            if (QAbstractButton* button = box.button(name.button))
                button->setText(BoxText(texts, name.key, QString::fromUtf16(name.text)));
    // Any result other than Yes, No or Cancel, including Ok, comes back as MessageButton::Ok.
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

TDesktopSeam::TDesktopSeam(TSYSResources* texts) {
    previousBoxes_ =
        SetMessageHandler([texts](const MessageRequest& r) { return ShowBox(texts, r); });
    previousOpener_ =
        SetUrlOpener([](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); });
}

TDesktopSeam::~TDesktopSeam() {
    // Handlers installed after this seam was created are overwritten here by the ones it saved.
    SetMessageHandler(std::move(previousBoxes_));
    SetUrlOpener(std::move(previousOpener_));
}

void ApplyQtTranslations(const QString& languageFile) {
    // The installed translator lives in a function-level static, and each call first removes the
    // previous one, so changing language replaces the translator instead of stacking another.
    static std::unique_ptr<QTranslator> installed;
    if (installed) {
        QCoreApplication::removeTranslator(installed.get());
        installed.reset();
    }
    const QString base = QFileInfo(languageFile).completeBaseName();
    // The base name picks the locale regardless of case. '…/Simplified.lng' gives zh_CN and
    // 'Traditional' gives zh_TW; anything else gives en_US and no translator.
    const QString locale = base.compare(QLatin1String("Simplified"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("zh_CN")
                           : base.compare(QLatin1String("Traditional"), Qt::CaseInsensitive) == 0
                               ? QStringLiteral("zh_TW")
                               : QString();
    // Dates, month and day names and Qt's own number formats follow the chosen language
    // (the calendar pop-up of a date field among them).
    QLocale::setDefault(locale.isEmpty() ? QLocale(QLocale::English, QLocale::UnitedStates)
                                         : QLocale(locale));
    // Without a QCoreApplication no translator is installed, though the default locale was already
    // set above.
    if (locale.isEmpty() || !QCoreApplication::instance()) return;
    auto translator = std::make_unique<QTranslator>();
    // The translator is kept only when it both loads 'qtbase_<locale>' from Qt's translations path
    // and installs; otherwise it is destroyed and Qt stays untranslated.
    if (translator->load(QStringLiteral("qtbase_") + locale,
                         QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(translator.get()))
        installed = std::move(translator);
}

}  // namespace corvane
