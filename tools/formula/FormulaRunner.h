#pragma once
// The command-line formula runner, callable in-process (tests drive it with argument lists
// and read what it wrote).

#include <QString>
#include <QStringList>

namespace corvane {

// Exit statuses of corvane-formula.
enum FormulaRunnerStatus {
    kRunnerOk = 0,
    kRunnerCompileFailed = 1,
    kRunnerStoppedAtLine = 2,
    kRunnerBadUsage = 3,
};

// Runs the tool with its arguments (without the program name); what it prints goes to out
// and err.
int RunFormulaTool(const QStringList& args, QString& out, QString& err);

}  // namespace corvane
