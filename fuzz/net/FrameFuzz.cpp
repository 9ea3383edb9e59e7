// Feeds arbitrary bytes to the receiving side of a connection: the frame splitter (in pieces
// of sizes taken from the input), then the expansion of each compressed message, then the
// trading channel's message handling.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "core/Utils.h"
#include "net/IPClientTrading.h"
#include "protocol/FrameSplitter.h"

namespace {

corvane::TIPClientTrading* Channel() {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    static corvane::TIPClientTrading channel;
    return &channel;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    Channel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte chooses the read size; the small limit makes the oversize path reachable.
    const qsizetype piece = 1 + data[0] % 64;
    corvane::TFrameSplitter splitter(4096);
    corvane::TIPClientTrading* channel = Channel();
    channel->Compressed = (data[0] & 0x80) != 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    const qsizetype length = static_cast<qsizetype>(size - 1);
    for (qsizetype at = 0; at < length; at += piece) {
        splitter.Feed(bytes + at, std::min(piece, length - at), [&](const QByteArray& message) {
            QByteArray expanded;
            corvane::ExpandBytes(message.constData(), message.size(), expanded, 1 << 20);
            channel->ReceiveMessage(message);
        });
    }
    return 0;
}
