#pragma once
// Start switches of the program.

#include <QStringList>

namespace corvane {

// A switch is an argument whose first character is "-", "/" or "\" and whose remainder
// equals the name, ignoring letter case. arguments[0] (the program) is not looked at.
bool FindSwitch(const QStringList& arguments, const QString& name);

}  // namespace corvane
