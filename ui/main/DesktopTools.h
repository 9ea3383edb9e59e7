#pragma once
// The desktop programs of the "交易工具" menu: a calculator and a text editor. Which program
// runs is a setting of "user.cfg", section "[Tools]", keys "Calculator" and "Notepad": one
// command line, or several separated by ";" of which the first installed one is used. The
// program starts detached, without a shell.

#include <QString>
#include <QStringList>

namespace corvane {

enum class TDesktopTool { Calculator, Notepad };

// The user.cfg key of a tool and its default command list.
QString DesktopToolKey(TDesktopTool tool);
QString DefaultDesktopToolCommands(TDesktopTool tool);
// The command list of a tool: the setting of user.cfg, or the default.
QString DesktopToolCommands(TDesktopTool tool);

// The program and arguments of the first command of the list whose program is installed
// (looked up in PATH; a command with a "/" must name an executable file). False when none is.
bool FindDesktopCommand(const QString& commands, QString& program, QStringList& arguments);

// Starts a tool. False with the text to show when no program of the list is installed or
// it could not be started.
bool StartDesktopTool(TDesktopTool tool, QString& message);

}  // namespace corvane
