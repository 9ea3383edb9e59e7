#pragma once
// Message boxes and desktop calls go through one small seam, so that the program shows real
// dialogs while tests (and command-line tools) answer them without a screen.

#include <QString>
#include <QStringList>

#include <functional>
#include <utility>

class QObject;

namespace corvane {

enum class MessageIcon { None, Information, Question, Warning, Error };

// Buttons offered by a box; the handler answers with the one that was pressed.
enum class MessageButton { Ok = 1, Cancel = 2, Yes = 6, No = 7 };
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel };

struct MessageRequest {
    MessageRequest() = default;
    MessageRequest(QObject* owner_, QString caption_, QString text_,
                   MessageIcon icon_ = MessageIcon::Information,
                   MessageButtons buttons_ = MessageButtons::Ok)
        : owner(owner_),
          caption(std::move(caption_)),
          text(std::move(text_)),
          icon(icon_),
          buttons(buttons_) {}

    QObject* owner = nullptr;  // owning window, may be null
    QString caption;
    QString text;
    MessageIcon icon = MessageIcon::Information;
    MessageButtons buttons = MessageButtons::Ok;
    // Code below the window layer that cannot reach the language files names its text here:
    // the shown box looks textKey up among the message-box texts and fills in textArgs
    // (%1, %2, ...); text is the built-in wording when there is no translation.
    QString textKey;
    QStringList textArgs;
};

using MessageHandler = std::function<MessageButton(const MessageRequest&)>;

// Installs the handler that shows boxes; returns the previous one. Without a handler a box
// is written to the diagnostic log and answered with its first button (Ok or Yes).
MessageHandler SetMessageHandler(MessageHandler handler);

// Shows a box through the installed handler.
MessageButton ShowMessage(const MessageRequest& request);

// Opens an address in the desktop's browser. The GUI layer installs the opener; without one
// the call does nothing and returns false.
using UrlOpener = std::function<bool(const QString& url)>;
UrlOpener SetUrlOpener(UrlOpener opener);
bool OpenUrlWithDesktop(const QString& url);

}  // namespace corvane
