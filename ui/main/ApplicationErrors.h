#pragma once
// Errors that escape an event handler. The application object catches them; until the main
// window installs its own handler (which writes them to the diagnostic log) they are shown
// in an error box.

#include <QApplication>
#include <QString>

#include <functional>

namespace corvane {

using TApplicationErrorHandler = std::function<void(const QString& message)>;

// Installs the handler; returns the previous one. An empty handler restores the error box.
TApplicationErrorHandler SetApplicationErrorHandler(TApplicationErrorHandler handler);
// Hands an error to the installed handler.
void HandleApplicationError(const QString& message);

// The program's application object.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace corvane
