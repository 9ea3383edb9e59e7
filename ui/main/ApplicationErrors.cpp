#include "ui/main/ApplicationErrors.h"

#include <exception>

#include "core/MessageBoxes.h"
#include "ui/dialogs/ApplicationTitle.h"

namespace corvane {

namespace {

TApplicationErrorHandler& Handler() {
    static TApplicationErrorHandler handler;
    return handler;
}

}  // namespace

TApplicationErrorHandler SetApplicationErrorHandler(TApplicationErrorHandler handler) {
    TApplicationErrorHandler previous = std::move(Handler());
    Handler() = std::move(handler);
    return previous;
}

void HandleApplicationError(const QString& message) {
    if (Handler()) {
        Handler()(message);
        return;
    }
    ShowMessage({nullptr, ApplicationTitle(), message, MessageIcon::Error, MessageButtons::Ok});
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        HandleApplicationError(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        HandleApplicationError(QStringLiteral("unknown exception"));
    }
    return false;
}

}  // namespace corvane
