/*
 * Turns the command-line conventions into text and exit statuses: HelpOrVersion picks the help or
 * version text, PrintAndSucceed prints it, WrongOption reports a bad option, and ProductWithin
 * checks a product against a limit.
 */
#include "core/CommandLine.h"

#include <cmath>
#include <cstdio>

namespace corvane {

QString ProgramVersion() {
    return QStringLiteral("%1.%2.%3")
        .arg(CORVANE_VERSION_MAJOR)
        .arg(CORVANE_VERSION_MINOR)
        .arg(CORVANE_VERSION_PATCH);
}

QString VersionLine(const QString& program) {
    return program + u' ' + ProgramVersion() + u'\n';
}

bool HelpOrVersion(const QStringList& args, const QString& program, const QString& usage,
                   QString& text) {
    for (const QString& a : args) {
        if (a == u"--") break;
        if (a == u"--help" || a == u"-h") {
            // A usage without a final newline gets one, so the printed text always ends a line.
            text = usage.endsWith(u'\n') ? usage : usage + u'\n';
            return true;
        }
        if (a == u"--version") {
            text = VersionLine(program);
            return true;
        }
    }
    return false;
}

int PrintAndSucceed(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stdout);
    // The status becomes 1 when flushing standard output fails, so output that was not written out
    // is not reported as success.
    return std::fflush(stdout) == 0 ? 0 : 1;
}

int WrongOption(const QString& program, const QString& message) {
    QString line = message.trimmed();
    // Trimming first drops a trailing newline; inner newlines then become spaces so the message
    // stays one line.
    line.replace(u'\n', u' ');
    std::fprintf(stderr, "%s: %s\n", program.toUtf8().constData(), line.toUtf8().constData());
    return kWrongOptionStatus;
}

bool ProductWithin(double a, const QString& aName, double b, const QString& bName, double limit,
                   QString& problem) {
    const double product = a * b;
    // An overflowing or NaN product is not finite, so it fails even when limit is infinite.
    if (std::isfinite(product) && std::fabs(product) <= limit) return true;
    problem = QStringLiteral("%1 times %2 is more than %3").arg(aName, bName).arg(limit, 0, 'g');
    return false;
}

}  // namespace corvane
