#pragma once
// Text crosses the program's boundary (wire, record files, INI files, the log) in the GBK code
// page; inside, the program holds QString.

#include <QByteArray>
#include <QString>

namespace corvane {

QByteArray ToGbk(const QString& text);
QString FromGbk(const char* data, qsizetype length);
inline QString FromGbk(const QByteArray& bytes) {
    return FromGbk(bytes.constData(), bytes.size());
}

}  // namespace corvane
