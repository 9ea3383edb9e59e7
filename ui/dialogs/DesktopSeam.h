#pragma once
// Connects the program's message boxes and web links to the desktop: message boxes become
// QMessageBox dialogs and web addresses open in the desktop's browser.

namespace corvane {

void InstallDesktopSeam();

}  // namespace corvane
