/*
 * Sends exceptions thrown from any event handler to a replaceable handler, or to an error box,
 * instead of letting them leave the event loop.
 */
#include "ui/main/ApplicationErrors.h"

#include <exception>

#include "core/MessageBoxes.h"

namespace corvane {

void TApplicationErrors::Handle(const QString& message) const {
    if (Handler) {
        Handler(message);
        return;
    }
    ShowMessage({nullptr, Caption, message, MessageIcon::Error, MessageButtons::Ok});
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception& error) {
        errors_.Handle(QString::fromLocal8Bit(error.what()));
    } catch (...) {
        errors_.Handle(QStringLiteral("unknown exception"));
    }
    // After an exception the event counts as not handled.
    return false;
}

}  // namespace corvane
