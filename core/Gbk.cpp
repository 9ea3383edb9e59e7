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

QStringDecoder& Decoder() {
    // Opening a converter is costly: each thread keeps one and resets it before use.
    thread_local QStringDecoder decoder("GBK");
    decoder.resetState();
    return decoder;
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
    return Decoder().decode(QByteArrayView(data, length));
}

bool FromGbkInto(QString& text, const char* data, qsizetype length) {
    if (length <= 0 || !text.isDetached()) return false;
    QStringDecoder& decoder = Decoder();
    const qsizetype room = decoder.requiredSpace(length);
    if (text.capacity() < room) return false;
    text.resize(room);
    const QChar* end = decoder.appendToBuffer(text.data(), QByteArrayView(data, length));
    text.resize(end - text.constData());
    return true;
}

}  // namespace corvane
