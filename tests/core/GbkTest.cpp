#include "core/Gbk.h"

#include <QStringDecoder>

#include <gtest/gtest.h>

namespace corvane {
namespace {

QString ByConverter(const QByteArray& bytes) {
    QStringDecoder decoder("GBK");
    return decoder.decode(bytes);
}

// FromGbk, and FromGbkInto into a text with room and into one without, as the converter
// decodes the bytes.
void ExpectAsConverter(const QByteArray& bytes) {
    const QString expected = ByConverter(bytes);
    EXPECT_EQ(FromGbk(bytes), expected) << bytes.toHex().constData();

    QString roomy(64, u'x');
    ASSERT_TRUE(FromGbkInto(roomy, bytes.constData(), bytes.size())) << bytes.toHex().constData();
    EXPECT_EQ(roomy, expected) << bytes.toHex().constData();
    EXPECT_EQ(roomy.utf16()[roomy.size()], u'\0');

    QString small(1, u'x');
    if (FromGbkInto(small, bytes.constData(), bytes.size())) {
        EXPECT_EQ(small, expected);
    }
}

TEST(Gbk, EveryDoubleBytePairDecodesAsTheConverterDecodesIt) {
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail) {
            QByteArray pair;
            pair += static_cast<char>(lead);
            pair += static_cast<char>(trail);
            ASSERT_EQ(FromGbk(pair), ByConverter(pair)) << lead << " " << trail;
        }
}

TEST(Gbk, TextsTheTableCannotDecodeAloneGoToTheConverter) {
    const char* cases[] = {
        "c2d7b6d8bdf0",  // 伦敦金
        "41c2d74220",    // ASCII around a character
        "c2",            // a lone lead byte at the end
        "41c2",          // the same after ASCII
        "c241",          // a lead byte before ASCII that is no trail byte
        "c27f",          // 0x7f is no trail byte
        "80",            // single bytes above ASCII
        "ff",
        "a1a1ffc2d7",  // a full-width space, then a byte that is no lead byte
        "fe50",        // user-defined area
    };
    for (const char* hex : cases) ExpectAsConverter(QByteArray::fromHex(hex));
    EXPECT_TRUE(FromGbk(QByteArray()).isNull());
    // Shared texts are never written into.
    QString shared(16, u'x');
    const QString copy = shared;
    EXPECT_FALSE(FromGbkInto(shared, "\xc2\xd7", 2));
    EXPECT_EQ(copy, QString(16, u'x'));
}

// Runs of ASCII bytes are decoded several at a time: every length of run, before, between
// and after double-byte characters or bytes the table cannot take, decodes as the converter
// decodes it.
TEST(Gbk, AsciiRunsOfEveryLengthAroundOtherBytesDecodeAsTheConverterDecodesThem) {
    const QByteArray inserts[] = {
        QByteArray::fromHex("c2d7"),      // 伦
        QByteArray::fromHex("b6d8bdf0"),  // 敦金
        QByteArray::fromHex("80"),        // not a lead byte
        QByteArray::fromHex("c27f"),      // a lead byte before a byte that is no trail byte
    };
    const QByteArray ascii = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (int length = 0; length <= 26; ++length)
        for (int at = 0; at <= length; ++at)
            for (const QByteArray& insert : inserts) {
                QByteArray bytes = ascii.left(length);
                bytes.insert(at, insert);
                ExpectAsConverter(bytes);
                bytes += QByteArray::fromHex("c2");  // and a lone lead byte at the end
                ExpectAsConverter(bytes);
            }
}

}  // namespace
}  // namespace corvane
