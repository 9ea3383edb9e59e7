#include "app/ProgramStart.h"

#include <QApplication>
#include <QFile>
#include <QIcon>

#include "core/StartSwitches.h"
#include "core/Utils.h"
#include "ui/dialogs/DesktopSeam.h"

namespace corvane {

int RunProgram(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    DebugMode = FindSwitch(arguments, QStringLiteral("DEBUG"));
    if (!DebugMode && !FindSwitch(arguments, QStringLiteral("CVNUM"))) return 0;

    QApplication app(argc, argv);
    const QString icon = JoinPath({ProgramFolder(), QStringLiteral("cvn.ico")});
    if (QFile::exists(icon)) app.setWindowIcon(QIcon(icon));
    QApplication::setApplicationName(QStringLiteral("Corvane"));
    QApplication::setApplicationDisplayName(QStringLiteral("Corvane"));

    InstallDesktopSeam();

    // The data module, the login window and the main window are created here. Until they
    // exist there is no main window, so the message loop has nothing to run and the program
    // ends.
    return 0;
}

}  // namespace corvane
