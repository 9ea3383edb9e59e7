/*
 * Tests the trading message header and frame building. A message is a 4-byte handle and a 2-byte
 * code, both little-endian, followed by the payload. ReadTradingHeader reads those two values
 * back, and BuildFrame appends the terminator, compressing the message first when asked.
 */
#include <gtest/gtest.h>

#include "core/Utils.h"
#include "protocol/Frame.h"
#include "protocol/TradingProtocol.h"

namespace corvane {
namespace {

TEST(TradingProtocol, MessageHeaderIsHandleThenCodeLittleEndian) {
    // 5301 = 0x14B5.
    const QByteArray message = TradingMessage(0x01020304, TradingCode::SubmitOpenOrder, "ab");
    EXPECT_EQ(message, QByteArray("\x04\x03\x02\x01\xB5\x14"
                                  "ab",
                                  8));
    EXPECT_EQ(TradingMessage(0, TradingCode::Probe), QByteArray("\0\0\0\0\xFF\xFF", 6));
    // A null payload or a negative length leaves only the 6-byte header.
    EXPECT_EQ(TradingMessage(7, 1, nullptr, 5).size(), kTradingHeaderLength);
    EXPECT_EQ(TradingMessage(7, 1, "x", -1).size(), kTradingHeaderLength);

    quint32 handle = 9;
    quint16 code = 9;
    ASSERT_TRUE(ReadTradingHeader(message.constData(), message.size(), handle, code));
    EXPECT_EQ(handle, 0x01020304u);
    EXPECT_EQ(code, TradingCode::SubmitOpenOrder);
    handle = 9;
    // Five bytes are too few for the header, and a null buffer is refused; failed reads leave
    // handle as it was.
    EXPECT_FALSE(ReadTradingHeader(message.constData(), 5, handle, code));
    EXPECT_FALSE(ReadTradingHeader(nullptr, 6, handle, code));
    EXPECT_EQ(handle, 9u);
}

TEST(TradingProtocol, FramesEndWithTheTerminatorAndDeflateWhenCompressed) {
    EXPECT_EQ(BuildFrame(QByteArray("abc"), false), QByteArray("abcSendOK"));
    // An empty message gives just the terminator, even when compression is asked for.
    EXPECT_EQ(BuildFrame(QByteArray(), true), QByteArray("SendOK"));

    const QByteArray message = TradingMessage(3, TradingCode::QueryBills, QByteArray(500, 'x'));
    // 500 repeated bytes compress to less than the message, and once the terminator is removed
    // DecompressStream restores the message in place.
    QByteArray frame = BuildFrame(message, true);
    ASSERT_TRUE(frame.endsWith("SendOK"));
    frame.chop(6);
    EXPECT_LT(frame.size(), message.size());
    ASSERT_TRUE(DecompressStream(frame));
    EXPECT_EQ(frame, message);
}

}  // namespace
}  // namespace corvane
