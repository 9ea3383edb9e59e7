#include "core/Gbk.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace corvane {

namespace {

bool IsAscii(const char* data, qsizetype length) {
    for (qsizetype i = 0; i < length; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80) return false;
    return true;
}

}  // namespace

QByteArray ToGbk(const QString& text) {
    const QChar* p = text.constData();
    bool ascii = true;
    for (qsizetype i = 0, n = text.size(); i < n; ++i)
        if (p[i].unicode() >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return text.toLatin1();
    // Opening a converter is costly: each thread keeps one and resets it before use.
    thread_local QStringEncoder encoder("GBK");
    encoder.resetState();
    return encoder.encode(text);
}

QString FromGbk(const char* data, qsizetype length) {
    if (length <= 0) return {};
    if (IsAscii(data, length)) return QString::fromLatin1(data, length);
    thread_local QStringDecoder decoder("GBK");
    decoder.resetState();
    return decoder.decode(QByteArrayView(data, length));
}

}  // namespace corvane
