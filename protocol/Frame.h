#pragma once
// A frame on the wire: the message, deflated with its length in front when the connection
// is compressed (an empty message stays empty), then the terminator "SendOK". Incoming
// bytes are cut back into messages by TFrameSplitter.

#include <QByteArray>

namespace corvane {

QByteArray BuildFrame(const char* message, qsizetype length, bool compressed);
inline QByteArray BuildFrame(const QByteArray& message, bool compressed) {
    return BuildFrame(message.constData(), message.size(), compressed);
}

}  // namespace corvane
