/*
 * Builds one outgoing frame: copies the message, compresses it in place when asked and non-empty,
 * then appends the splitter's terminator.
 */
#include "protocol/Frame.h"

#include "core/Utils.h"
#include "protocol/FrameSplitter.h"

namespace corvane {

QByteArray BuildFrame(const char* message, qsizetype length, bool compressed) {
    QByteArray frame(message, length);
    if (compressed && length > 0) CompressStream(frame);
    frame.append(TFrameSplitter::kTerminator, TFrameSplitter::kTerminatorLength);
    return frame;
}

}  // namespace corvane
