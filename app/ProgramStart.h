#pragma once
// The program's start: application object, icon, title and start switches.

namespace corvane {

// Runs the program. --help and --version print on standard output and end it. Without one
// of the switches "CVNUM" or "DEBUG" it ends at once, before any window system is touched,
// showing no window: one line on standard error says how it is started (status 0 without
// arguments, 2 with others). Returns the exit code.
int RunProgram(int& argc, char** argv);

}  // namespace corvane
