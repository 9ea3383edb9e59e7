#pragma once
// What every program of Corvane does with its command line before anything else: --help
// prints the usage on standard output, --version the program's name and version, both
// ending the program with status 0; a wrong option is one line on standard error naming
// the option and the reason, and status 2. Nothing is created or opened before that.

#include <QString>
#include <QStringList>

namespace corvane {

// The exit status of a wrong option or a missing or bad value.
inline constexpr int kWrongOptionStatus = 2;

// The version of the project, as "0.1.0".
QString ProgramVersion();

// "NAME VERSION", the --version line.
QString VersionLine(const QString& program);

// When args (without the program's name) hold --help or -h, or --version: the text to print
// on standard output (usage, or the version line) in text, and true. A help or version
// after "--" is an argument, not an option.
bool HelpOrVersion(const QStringList& args, const QString& program, const QString& usage,
                   QString& text);

// Prints text on standard output and returns 0.
int PrintAndSucceed(const QString& text);

// Prints "PROGRAM: MESSAGE" as one line on standard error and returns kWrongOptionStatus.
int WrongOption(const QString& program, const QString& message);

// Checks that a product of two numbers stays within limit (and is finite); false with the
// names of both in problem.
bool ProductWithin(double a, const QString& aName, double b, const QString& bName, double limit,
                   QString& problem);

}  // namespace corvane
