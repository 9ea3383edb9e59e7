/*
 * Scans the program's arguments for a named start switch.
 */
#include "core/StartSwitches.h"

namespace corvane {

bool FindSwitch(const QStringList& arguments, const QString& name) {
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments[i];
        if (arg.isEmpty()) continue;
        const QChar first = arg.front();
        if (first != QLatin1Char('-') && first != QLatin1Char('/') && first != QLatin1Char('\\'))
            continue;
        // Only the first character is dropped, so "/Debug" and "-debug" match the name "debug" but
        // "--debug" does not.
        if (QStringView(arg).mid(1).compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

}  // namespace corvane
