/*
 * Keeps the message handler and the URL opener in globals that share one mutex. Each call copies
 * the function under the lock and runs it only after the lock is released. So a handler may show
 * another box or install a new handler without deadlocking.
 */
#include "core/MessageBoxes.h"

#include <mutex>
#include <utility>

#include "core/Log.h"

namespace corvane {

namespace {
std::mutex g_mutex;
MessageHandler g_handler;
UrlOpener g_opener;
}  // namespace

MessageHandler SetMessageHandler(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(g_handler, std::move(handler));
}

MessageButton ShowMessage(const MessageRequest& request) {
    MessageHandler handler;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        handler = g_handler;
    }
    if (handler) return handler(request);
    // Only the caption and the text are logged; textKey and textArgs are not.
    WriteLog(request.caption + QStringLiteral(": ") + request.text);
    switch (request.buttons) {
        case MessageButtons::YesNo:
        case MessageButtons::YesNoCancel:
            return MessageButton::Yes;
        default:
            return MessageButton::Ok;
    }
}

UrlOpener SetUrlOpener(UrlOpener opener) {
    std::lock_guard<std::mutex> lock(g_mutex);
    return std::exchange(g_opener, std::move(opener));
}

bool OpenUrlWithDesktop(const QString& url) {
    UrlOpener opener;
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        opener = g_opener;
    }
    return opener ? opener(url) : false;
}

}  // namespace corvane
