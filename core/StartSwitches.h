#pragma once
// Start switches of the program and the process-wide debug flag.

#include <QStringList>

namespace corvane {

// True when the command line held the switch "DEBUG"; set once at start.
extern bool DebugMode;

// A switch is an argument whose first character is "-", "/" or "\" and whose remainder
// equals the name, ignoring letter case. arguments[0] (the program) is not looked at.
bool FindSwitch(const QStringList& arguments, const QString& name);

}  // namespace corvane
