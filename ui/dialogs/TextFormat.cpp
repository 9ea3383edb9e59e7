/*
 * Fills "%s" place holders left to right in one pass; a "%" before any other character, or at the
 * end, is copied as it is.
 */
#include "ui/dialogs/TextFormat.h"

namespace corvane {

QString FormatText(const QString& format, const QStringList& args) {
    QString out;
    out.reserve(format.size() + 32);
    qsizetype next = 0;
    for (qsizetype i = 0; i < format.size(); ++i) {
        const QChar c = format[i];
        if (c == u'%' && i + 1 < format.size()) {
            const QChar d = format[i + 1];
            if (d == u's') {
                // Missing arguments give empty text: "%s-%s" with only "a" yields "a-".
                if (next < args.size()) out += args[next];
                ++next;
                ++i;
                continue;
            }
            if (d == u'%') {
                out += u'%';
                ++i;
                continue;
            }
        }
        out += c;
    }
    return out;
}

}  // namespace corvane
