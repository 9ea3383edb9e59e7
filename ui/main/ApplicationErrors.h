#pragma once
// Errors that escape an event handler. The application object catches them and hands them to
// its error handler; without one (until the main window is open) they are shown in an error
// box.

#include <QApplication>
#include <QString>

#include <functional>

namespace corvane {

using TApplicationErrorHandler = std::function<void(const QString& message)>;

// Where an escaped error goes: the handler when there is one, else an error box with the
// caption.
class TApplicationErrors {
public:
    void Handle(const QString& message) const;
    TApplicationErrorHandler Handler;
    QString Caption = QStringLiteral("Corvane");
};

// The program's application object.
class TApplication : public QApplication {
public:
    TApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
    TApplicationErrors& Errors() { return errors_; }

private:
    TApplicationErrors errors_;
};

}  // namespace corvane
