/*
 * Converts between language records (TSYSResources) and UTF-8 tab-separated text. Export writes
 * one line per record of three escaped fields. Import decodes UTF-8, splits lines and tabs,
 * unescapes each field, checks that it survives a GBK round trip, and appends a record. Escape and
 * Unescape are exact inverses, so tabs and line breaks inside a field never split a line or field.
 */
#include "tools/lng/LngText.h"

#include <QStringDecoder>
#include <QStringEncoder>

#include "model/SYSResources.h"

namespace corvane::lng {

QString Escape(const QString& field) {
    QString out;
    out.reserve(field.size());
    for (QChar c : field) {
        switch (c.unicode()) {
            case '\\':
                out += QStringLiteral("\\\\");
                break;
            case '\t':
                out += QStringLiteral("\\t");
                break;
            case '\n':
                out += QStringLiteral("\\n");
                break;
            case '\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

// A lone backslash at the end, or one followed by any letter but \, t, n or r, returns false, and
// out may then hold a partial result. Example: a\tb gives a, tab, b.
bool Unescape(const QString& field, QString& out) {
    out.clear();
    for (qsizetype i = 0; i < field.size(); ++i) {
        const QChar c = field[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= field.size()) return false;
        switch (field[i].unicode()) {
            case '\\':
                out += QLatin1Char('\\');
                break;
            case 't':
                out += QLatin1Char('\t');
                break;
            case 'n':
                out += QLatin1Char('\n');
                break;
            case 'r':
                out += QLatin1Char('\r');
                break;
            default:
                return false;
        }
    }
    return true;
}

bool ExportText(const QByteArray& lngBytes, QByteArray& text, QString& error) {
    TSYSResources records;
    if (!records.LoadFromBytes(lngBytes)) {
        error = QStringLiteral(
                    "record %1 cannot be decoded (the file is damaged or not a language file)")
                    .arg(records.Count() + 1);
        return false;
    }
    text.clear();
    // Every line, including the last, ends with a line feed, and fields come in the order ClassId,
    // ResID, Resource.
    for (int i = 0; i < records.Count(); ++i) {
        const TResItem* r = records[i];
        text += (Escape(r->ClassId) + QLatin1Char('\t') + Escape(r->ResID) + QLatin1Char('\t') +
                 Escape(r->Resource) + QLatin1Char('\n'))
                    .toUtf8();
    }
    return true;
}

bool ImportText(const QByteArray& text, TSYSResources& records, QString& error) {
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString all = utf8.decode(text);
    if (utf8.hasError()) {
        error = QStringLiteral("the text is not valid UTF-8");
        return false;
    }
    // A leading byte-order mark is removed so it does not become part of the first ClassId.
    if (all.startsWith(QChar(0xFEFF))) all.remove(0, 1);
    const QStringList lines = all.split(QLatin1Char('\n'));
    for (qsizetype n = 0; n < lines.size(); ++n) {
        QString line = lines[n];
        // Stripping a CR before each LF lets files with CRLF line endings import; empty lines,
        // such as the one after a final line feed, are skipped.
        if (line.endsWith(QLatin1Char('\r'))) line.chop(1);
        if (line.isEmpty()) continue;
        const QString where = QStringLiteral("line %1: ").arg(n + 1);
        const QStringList fields = line.split(QLatin1Char('\t'));
        // Tabs inside a field are always escaped, so a line with more than two literal tabs is
        // refused, not merged.
        if (fields.size() != 3) {
            error =
                where + QStringLiteral(
                            "expected 3 tab-separated fields (ClassId, ResID, Resource), found %1")
                            .arg(fields.size());
            return false;
        }
        QString values[3];
        for (int f = 0; f < 3; ++f) {
            if (!Unescape(fields[f], values[f])) {
                error =
                    where + QStringLiteral(
                                "bad escape in field %1 (only \\t, \\n, \\r and \\\\ are allowed)")
                                .arg(f + 1);
                return false;
            }
            // A character GBK cannot hold would be replaced silently: compare the round trip.
            QStringEncoder toGbk("GBK");
            QStringDecoder fromGbk("GBK");
            const QByteArray bytes = toGbk.encode(values[f]);
            if (toGbk.hasError() || QString(fromGbk.decode(bytes)) != values[f]) {
                error = where +
                        QStringLiteral("field %1 has a character that GBK cannot hold").arg(f + 1);
                return false;
            }
        }
        // Records are appended to whatever records already holds; when a later line fails, the
        // records of earlier lines stay added.
        TResItem* item = records.AddItem();
        item->ClassId = values[0];
        item->ResID = values[1];
        item->Resource = values[2];
    }
    return true;
}

}  // namespace corvane::lng
