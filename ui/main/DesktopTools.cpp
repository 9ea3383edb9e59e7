/*
 * Picks and launches the desktop calculator or text editor. DesktopToolCommands reads the user
 * config's "Tools" section and falls back to a built-in ";"-separated list. FindDesktopCommand
 * walks that list and takes the first command whose program resolves. StartDesktopTool chains the
 * two, starts the program detached, and on failure logs and returns the text to show.
 */
#include "ui/main/DesktopTools.h"

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include "core/IniFile.h"
#include "core/Log.h"
#include "net/ClientConfig.h"

namespace corvane {

namespace {
const QString kToolsSection = QStringLiteral("Tools");
}  // namespace

// Only Calculator maps to "Calculator"; every other value maps to "Notepad".
QString DesktopToolKey(TDesktopTool tool) {
    return tool == TDesktopTool::Calculator ? QStringLiteral("Calculator")
                                            : QStringLiteral("Notepad");
}

QString DefaultDesktopToolCommands(TDesktopTool tool) {
    // The calculators and plain text editors of Debian's desktops, the desktop's own first.
    return tool == TDesktopTool::Calculator
               ? QStringLiteral("gnome-calculator;kcalc;mate-calc;galculator;qalculate-gtk;xcalc")
               : QStringLiteral("gnome-text-editor;gedit;kwrite;kate;mousepad;pluma;xed;leafpad");
}

QString DesktopToolCommands(TDesktopTool tool) {
    const TIniFile ini(TClientConfig::UserConfigFile());
    const QString setting =
        ini.ReadString(kToolsSection, DesktopToolKey(tool), QString()).trimmed();
    // A blank or whitespace-only setting counts as unset.
    return setting.isEmpty() ? DefaultDesktopToolCommands(tool) : setting;
}

bool FindDesktopCommand(const QString& commands, QString& program, QStringList& arguments) {
    for (const QString& command : commands.split(u';', Qt::SkipEmptyParts)) {
        // splitCommand honours quotes, so a path with spaces needs quoting; a segment of only
        // spaces yields no words and is skipped.
        QStringList words = QProcess::splitCommand(command.trimmed());
        if (words.isEmpty()) continue;
        const QString name = words.takeFirst();
        QString path;
        // Example: with "/opt/calc -a;kcalc", if /opt/calc is no executable file, path stays empty
        // and kcalc is looked up in PATH.
        if (name.contains(u'/')) {
            const QFileInfo info(name);
            if (info.isFile() && info.isExecutable()) path = info.absoluteFilePath();
        } else {
            path = QStandardPaths::findExecutable(name);
        }
        if (path.isEmpty()) continue;
        // The outputs are written only on success.
        program = path;
        arguments = words;
        return true;
    }
    return false;
}

bool StartDesktopTool(TDesktopTool tool, QString& message) {
    const QString commands = DesktopToolCommands(tool);
    QString program;
    QStringList arguments;
    if (!FindDesktopCommand(commands, program, arguments)) {
        WriteLog(QStringLiteral("No program found for %1: %2").arg(DesktopToolKey(tool), commands));
        // The message is the whole list when nothing was found, and the program path when its
        // start failed.
        message = commands;
        return false;
    }
    if (!QProcess::startDetached(program, arguments)) {
        WriteLog(QStringLiteral("Could not start %1").arg(program));
        message = program;
        return false;
    }
    return true;
}

}  // namespace corvane
