#pragma once
// Texts with "%s" place holders (the form of the localized texts), filled in order.

#include <QString>
#include <QStringList>

namespace corvane {

// Replaces each "%s" by the next argument ("%%" is a single "%"); place holders without an
// argument become empty, surplus arguments are ignored.
QString FormatText(const QString& format, const QStringList& args);

}  // namespace corvane
