#pragma once
// Cuts an incoming byte stream into messages at the six-byte terminator "SendOK".
//
// The peer is not trusted: a message may grow only up to a fixed limit. A message of up to
// that many bytes is handed out, a longer one is dropped (logged once), whatever the sizes of
// the reads; the splitter then skips everything up to the next terminator before it hands
// out messages again.

#include <QByteArray>

#include <functional>

namespace corvane {

class TFrameSplitter {
public:
    static constexpr char kTerminator[] = "SendOK";
    static constexpr qsizetype kTerminatorLength = 6;
    // Largest message accepted (before expansion). Generous: whole history and bill lists
    // travel as one compressed message.
    static constexpr qsizetype kDefaultMaxMessage = 32 * 1024 * 1024;

    explicit TFrameSplitter(qsizetype maxMessage = kDefaultMaxMessage) : max_(maxMessage) {}

    // Appends bytes and calls onMessage for every message completed by them, in order. The
    // message text handed over is valid during the call only.
    void Feed(const char* data, qsizetype length,
              const std::function<void(const QByteArray& message)>& onMessage);
    // Forgets the partial message and any skipping (a new connection starts clean).
    void Reset();

    qsizetype Buffered() const { return buffer_.size(); }
    bool Skipping() const { return skipping_; }
    qsizetype MaxMessage() const { return max_; }

private:
    // How many bytes at the end of the buffer may be the start of a terminator (0 to 5).
    qsizetype PartialTerminatorAtEnd() const;

    QByteArray buffer_;
    qsizetype scanned_ = 0;  // bytes of buffer_ known to hold no terminator start
    qsizetype max_;
    bool skipping_ = false;  // dropping an oversize message up to its terminator
};

}  // namespace corvane
