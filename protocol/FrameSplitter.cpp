#include "protocol/FrameSplitter.h"

#include <QByteArrayView>

#include "core/Log.h"

namespace corvane {

void TFrameSplitter::Reset() {
    buffer_.clear();
    scanned_ = 0;
    skipping_ = false;
}

qsizetype TFrameSplitter::PartialTerminatorAtEnd() const {
    for (qsizetype k = std::min<qsizetype>(kTerminatorLength - 1, buffer_.size()); k > 0; --k)
        if (QByteArrayView(buffer_).last(k) == QByteArrayView(kTerminator, k)) return k;
    return 0;
}

void TFrameSplitter::Feed(const char* data, qsizetype length,
                          const std::function<void(const QByteArray& message)>& onMessage) {
    const QByteArrayView terminator(kTerminator, kTerminatorLength);
    qsizetype offset = 0;
    while (offset < length) {
        // Take no more than the buffer may hold (plus a terminator), so that a flood of bytes
        // never lands in memory in one piece.
        const qsizetype room = max_ + kTerminatorLength - buffer_.size();
        const qsizetype take = std::min(length - offset, std::max<qsizetype>(room, 1));
        buffer_.append(data + offset, take);
        offset += take;

        qsizetype start = 0;
        for (;;) {
            const qsizetype from = std::max(start, scanned_);
            const qsizetype at = QByteArrayView(buffer_).indexOf(terminator, from);
            if (at < 0) break;
            if (skipping_) {
                skipping_ = false;  // the oversize message ends here; the next one is clean
            } else {
                onMessage(QByteArray(buffer_.constData() + start, at - start));
            }
            start = at + kTerminatorLength;
            scanned_ = start;
        }
        if (start > 0) {
            buffer_.remove(0, start);
            scanned_ -= start;
        }
        // Whatever cannot begin a terminator need not be searched again.
        scanned_ = std::max<qsizetype>(scanned_, buffer_.size() - (kTerminatorLength - 1));
        scanned_ = std::max<qsizetype>(scanned_, 0);

        // The message in the buffer is too long once the bytes that cannot belong to a
        // terminator exceed the limit: a message of exactly max_ bytes is kept however the
        // reads fall, one byte more is dropped however they fall.
        const qsizetype partial = PartialTerminatorAtEnd();
        if (skipping_ || buffer_.size() - partial > max_) {
            if (!skipping_) {
                WriteLogFmt("TIPClientBase: message longer than %lld bytes dropped",
                            static_cast<long long>(max_));
                skipping_ = true;
            }
            // Keep only the tail that may be the start of the terminator.
            buffer_.remove(0, buffer_.size() - partial);
            scanned_ = 0;
        }
    }
}

}  // namespace corvane
