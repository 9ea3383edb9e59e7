#pragma once
// The application's title: shown in message boxes and the exit question, set from the
// distribution's program name when the login window opens.

#include <QString>

namespace corvane {

QString ApplicationTitle();
void SetApplicationTitle(const QString& title);

}  // namespace corvane
