#pragma once
// Text crosses the program's boundary (wire, record files, INI files, the log) in the GBK code
// page; inside, the program holds QString.

#include <QByteArray>
#include <QString>

namespace corvane {

QByteArray ToGbk(const QString& text);
QString FromGbk(const char* data, qsizetype length);
// Decodes with a table of the double-byte characters into out (room for length units): the
// count of units, or -1 for a text the table cannot decode alone (FromGbk then asks the
// converter).
qsizetype GbkTableDecode(const char* data, qsizetype length, char16_t* out);
// Decodes into the text's own buffer when it is not shared and large enough for any decoding
// of the bytes (no allocation); false, with the text unchanged, otherwise.
bool FromGbkInto(QString& text, const char* data, qsizetype length);
inline QString FromGbk(const QByteArray& bytes) {
    return FromGbk(bytes.constData(), bytes.size());
}

}  // namespace corvane
