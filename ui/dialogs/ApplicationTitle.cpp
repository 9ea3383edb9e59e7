/*
 * Holds one process-wide title, created on first use; the setter changes what every later getter
 * returns.
 */
#include "ui/dialogs/ApplicationTitle.h"

namespace corvane {

namespace {
QString& Title() {
    static QString title = QStringLiteral("Corvane");
    return title;
}
}  // namespace

QString ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const QString& title) {
    Title() = title;
}

}  // namespace corvane
