#include "app/ProgramStart.h"

#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QScreen>

#include <cstdio>
#include <memory>

#include "core/CommandLine.h"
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

namespace {

const char* const kHowToStart = "start it as corvane -CVNUM, or from the desktop's menu (Corvane)";

QString ClientUsage() {
    return QStringLiteral(
        "Usage: corvane -CVNUM\n\n"
        "The Corvane trading terminal: quotes, orders, positions, statements, news and\n"
        "charts from the servers of a dealing company. It opens its login window.\n"
        "  -CVNUM      start the program (the desktop's menu starts it so)\n"
        "  -DEBUG      start it with the servers of CntConfig.ini instead of the\n"
        "              distribution file's (for a dealing company's staff)\n"
        "  --help      this text\n"
        "  --version   the program's version\n"
        "The switches may also be written /CVNUM or /DEBUG, in any letter case. Without\n"
        "one the program opens no window. Each user's settings are in ~/.config/corvane,\n"
        "the log in ~/.local/state/corvane and the workspaces in ~/.local/share/corvane;\n"
        "a dealing company's files go in /etc/xdg/corvane.\n");
}

}  // namespace

int RunProgram(int& argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QString program = QStringLiteral("corvane");
    QString text;
    if (HelpOrVersion(arguments.mid(1), program, ClientUsage(), text)) return PrintAndSucceed(text);
    const bool debugMode = FindSwitch(arguments, QStringLiteral("DEBUG"));
    if (!debugMode && !FindSwitch(arguments, QStringLiteral("CVNUM"))) {
        // No window without a switch; one line says how the program is started.
        if (arguments.size() > 1)
            return WrongOption(program, QStringLiteral("unknown argument %1: %2")
                                            .arg(arguments[1], QLatin1String(kHowToStart)));
        std::fprintf(stderr, "corvane: %s\n", kHowToStart);
        return 0;
    }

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
