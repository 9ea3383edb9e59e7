#include "app/ProgramStart.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <memory>

#include "core/MessageBoxes.h"
#include "core/StartSwitches.h"
#include "core/UserFiles.h"
#include "core/Utils.h"
#include "session/AppDM.h"
#include "ui/dialogs/DesktopSeam.h"
#include "ui/main/ApplicationErrors.h"
#include "ui/main/Explorer.h"
#include "ui/main/LoginX.h"

namespace corvane {

int RunProgram(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const bool debugMode = FindSwitch(arguments, QStringLiteral("DEBUG"));
    if (!debugMode && !FindSwitch(arguments, QStringLiteral("CVNUM"))) return 0;

    TApplication app(argc, argv);
    const QString icon = ReadableFilePath(TUserFileKind::Settings, QStringLiteral("cvn.ico"));
    if (QFile::exists(icon)) app.setWindowIcon(QIcon(icon));
    QApplication::setApplicationName(QStringLiteral("Corvane"));

    // The data module reads the distribution file and the configuration; without the
    // distribution file the program cannot run.
    QString error;
    const TDesktopSeam plainSeam;
    std::unique_ptr<TAppDM> dm = TAppDM::Create(&error, debugMode);
    if (!dm) {
        ShowMessage({nullptr, app.Errors().Caption, error, MessageIcon::Error, MessageButtons::Ok});
        return 1;
    }
    // Boxes in the user's language while the data module and its texts live.
    const TDesktopSeam seam(&dm->SYSResources());

    bool loggedIn = false;
    {
        TfrmLoginX login(*dm);
        loggedIn = login.Execute();
    }
    if (!loggedIn) return 0;
    app.Errors().Caption = dm->ApplicationTitle;

    TfrmExplorer explorer(*dm);
    // Errors that escape an event handler go to the diagnostic log while the window is open.
    app.Errors().Handler = &TfrmExplorer::ApplicationError;
    // Where the account's workspace left the window; else maximized, and without a window
    // manager (where a maximized window keeps its restored size) filling the screen.
    if (!explorer.ShowAsSaved()) {
        if (const QScreen* screen = QGuiApplication::primaryScreen())
            explorer.setGeometry(screen->availableGeometry());
        explorer.showMaximized();
    }
    const int result = app.exec();
    app.Errors().Handler = {};
    // The main window goes before the data module whose objects it uses.
    return result;
}

}  // namespace corvane
