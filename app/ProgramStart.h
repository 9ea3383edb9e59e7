#pragma once
// The program's start: application object, icon, title and start switches.

namespace corvane {

// Runs the program. Without one of the switches "CVNUM" or "DEBUG" it ends at once,
// before any window system is touched, showing nothing. Returns the exit code.
int RunProgram(int& argc, char** argv);

}  // namespace corvane
