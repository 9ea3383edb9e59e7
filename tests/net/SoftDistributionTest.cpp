/*
 * Tests the distribution record: its field list and byte size, a round trip through a file, how
 * picture formats follow the stored class names, and that short or inconsistent input is refused.
 * SampleDistribution fills the fields the tests check. Encode and Sample give it real BMP and JPEG
 * bytes, so the pictures can be decoded again after loading. Records are built with ToBytes and
 * read back with LoadFromFile or LoadFromBytes, so every test depends on the two agreeing.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include "TestSupport.h"
#include "core/Utils.h"
#include "net/SoftDistribution.h"

namespace corvane {
namespace {

// Serialises the image into memory in the given format, giving the picture bytes the record
// stores.
QByteArray Encode(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// A solid RGB32 image whose only distinguishing feature is its size, which the round-trip test
// checks after decoding.
QImage Sample(int w, int h) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    return image;
}

// The two class names differ in case from the names PictureFormat is tested with, and
// SoftStatement holds the placeholder in two spellings, so loading and StatementText must both
// match case-insensitively: StatementText turns this statement into "(c) CV and CV". The non-Latin
// SoftName checks that text survives serialisation.
TSoftDistribution SampleDistribution() {
    TSoftDistribution d;
    d.SoftName = QStringLiteral("Corvane 交易");
    d.CompShortName = "CV";
    d.SoftStatement = "(c) <compshortname> and <CompShortName>";
    d.TradeHost = "trade1.example";
    d.TradeHostB = "trade1b.example";
    d.TradePort = 4791;
    d.TickPort = 4792;
    d.TradeHost5B = "t5b";
    d.UserRegType = 2;
    d.ImgSoftTitleClassName = "TBitmap";
    d.ImgCompTitleClassName = "tjpegimage";
    // The pictures are 12x5 and 8x8, so the decoded sizes show which picture ended up where.
    d.SoftTitlePicture.bytes = Encode(Sample(12, 5), "BMP");
    d.CompTitlePicture.bytes = Encode(Sample(8, 8), "JPEG");
    return d;
}

TEST(SoftDistribution, FieldsAreStoredInTheFileOrder) {
    // The expected names are in case-insensitive alphabetical order, which is why CompanyName
    // comes before CompHomepage although 'H' sorts before 'a' in plain byte order.
    const char* expected[] = {"AdminUpdateFile",
                              "ClientUpdateFile",
                              "CompanyName",
                              "CompHomepage",
                              "CompShortName",
                              "CustPayType",
                              "CustPayUrl",
                              "DataHost",
                              "DataHost2",
                              "DataPort",
                              "DataPort2",
                              "ImgCompTitleClassName",
                              "ImgSoftTitleClassName",
                              "ManageUpdateFile",
                              "SoftHelpUrl",
                              "SoftName",
                              "SoftStatement",
                              "TickHPort",
                              "TickHPort2",
                              "TickHPort3",
                              "TickHPort4",
                              "TickHPort5",
                              "TickPort",
                              "TickPort2",
                              "TickPort3",
                              "TickPort4",
                              "TickPort5",
                              "TradeHost",
                              "TradeHost2",
                              "TradeHost2B",
                              "TradeHost3",
                              "TradeHost3B",
                              "TradeHost4",
                              "TradeHost4B",
                              "TradeHost5",
                              "TradeHost5B",
                              "TradeHostB",
                              "TradeHostName",
                              "TradeHostName2",
                              "TradeHostName3",
                              "TradeHostName4",
                              "TradeHostName5",
                              "TradePort",
                              "TradePort2",
                              "TradePort3",
                              "TradePort4",
                              "TradePort5",
                              "UpdateHost",
                              "UpdatePort",
                              "UserRegType",
                              "UserRegUrl"};
    const FieldList fields = TSoftDistribution::StaticFields();
    ASSERT_EQ(fields.size(), std::size(expected));
    // The size check that follows counts 4 bytes for each of the 51 fields, plus the 8 bytes that
    // hold the two empty pictures' 4-byte lengths, 212 bytes in all.
    for (std::size_t i = 0; i < fields.size(); ++i) EXPECT_STREQ(fields[i].name, expected[i]);
    // An empty record: 37 empty strings and 14 zero integers, 4 bytes each.
    EXPECT_EQ(TSoftDistribution().ToBytes().size(), 51 * 4 + 8);
}

// Goes through a real file beside the program, so LoadFromFile is covered as well as
// LoadFromBytes.
TEST(SoftDistribution, FileRoundTripDecodesThePicturesByKind) {
    const TSoftDistribution source = SampleDistribution();
    const QString file = JoinPath({ProgramFolder(), "Distribution.dst"});
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(source.ToBytes());
    out.close();

    TSoftDistribution d;
    ASSERT_TRUE(d.LoadFromFile(file));
    EXPECT_EQ(d.SoftName, source.SoftName);
    EXPECT_EQ(d.TradeHostB, "trade1b.example");
    EXPECT_EQ(d.TradePort, 4791);
    EXPECT_EQ(d.UserRegType, 2);
    // Each picture's format is set on load from its class name, and its bytes decode in that
    // format to the original size.
    EXPECT_EQ(d.SoftTitlePicture.format, "BMP");
    EXPECT_EQ(QImage::fromData(d.SoftTitlePicture.bytes, "BMP").size(), QSize(12, 5));
    EXPECT_EQ(d.CompTitlePicture.format, "JPEG");
    EXPECT_EQ(QImage::fromData(d.CompTitlePicture.bytes, "JPEG").size(), QSize(8, 8));
    EXPECT_EQ(d.StatementText(), "(c) CV and CV");
    // Re-serialising the loaded record gives the source bytes exactly, so loading neither
    // re-encodes the pictures nor drops any field.
    EXPECT_EQ(d.ToBytes(), source.ToBytes());
}

TEST(SoftDistribution, PictureKindsAndEmptyPictures) {
    // The class name is matched ignoring case, and a name other than the GIF, JPEG and bitmap
    // classes yields an empty format.
    EXPECT_EQ(TSoftDistribution::PictureFormat("TGIFImage"), "GIF");
    EXPECT_EQ(TSoftDistribution::PictureFormat("tgifimage"), "GIF");
    EXPECT_EQ(TSoftDistribution::PictureFormat("TJPEGImage"), "JPEG");
    EXPECT_EQ(TSoftDistribution::PictureFormat("TBitmap"), "BMP");
    EXPECT_EQ(TSoftDistribution::PictureFormat("TPngImage"), "");

    // Cleared pictures are written with zero length and come back empty.
    TSoftDistribution empty = SampleDistribution();
    empty.SoftTitlePicture = {};
    empty.CompTitlePicture = {};
    TSoftDistribution d;
    ASSERT_TRUE(d.LoadFromBytes(empty.ToBytes()));
    EXPECT_TRUE(d.SoftTitlePicture.bytes.isEmpty());
    EXPECT_TRUE(d.CompTitlePicture.bytes.isEmpty());

    // A picture of no known kind, or bytes not of their kind, are kept as stored.
    TSoftDistribution odd = SampleDistribution();
    // The format is taken from the class name without looking at the bytes: an unknown name gives
    // an empty format, and a JPEG name over non-JPEG bytes still gives JPEG.
    odd.ImgSoftTitleClassName = "TPngImage";
    odd.CompTitlePicture.bytes = "not a jpeg";
    ASSERT_TRUE(d.LoadFromBytes(odd.ToBytes()));
    EXPECT_TRUE(d.SoftTitlePicture.format.isEmpty());
    EXPECT_EQ(d.SoftTitlePicture.bytes, odd.SoftTitlePicture.bytes);
    EXPECT_EQ(d.CompTitlePicture.format, "JPEG");
    EXPECT_EQ(d.CompTitlePicture.bytes, "not a jpeg");
}

TEST(SoftDistribution, TruncatedAnywhereFailsWithoutCrashing) {
    // Every prefix shorter than the whole record, from zero bytes up, must be refused. The picture
    // at the end of the record must stay empty, so nothing from a partial read is kept in it.
    const QByteArray whole = SampleDistribution().ToBytes();
    for (qsizetype cut = 0; cut < whole.size(); ++cut) {
        TSoftDistribution d;
        EXPECT_FALSE(d.LoadFromBytes(whole.left(cut))) << cut;
        EXPECT_TRUE(d.CompTitlePicture.bytes.isEmpty());
    }
    // A cut at 30 bytes stops early in the record, and the failure is written to the log.
    test::ClearLog();
    TSoftDistribution d;
    EXPECT_FALSE(d.LoadFromBytes(whole.left(30)));
    EXPECT_TRUE(test::ReadLog().contains("TCollectionItemEx.ReadObjectFromBuf Failed"));
    // A file that does not exist fails just as a short record does.
    EXPECT_FALSE(d.LoadFromFile(JoinPath({ProgramFolder(), "missing.dst"})));
}

TEST(SoftDistribution, LyingPictureLengthsAreRejected) {
    TSoftDistribution source = SampleDistribution();
    source.SoftTitlePicture = {};
    source.CompTitlePicture = {};
    // With both pictures empty the record ends in two 4-byte lengths. Dropping them and appending
    // a chosen first length and a zero second length tests the length check on its own.
    const QByteArray record = source.ToBytes().chopped(8);
    // 0x7fffffff and 100 claim more than the 4 bytes that follow and are refused. -5, like 0, is
    // accepted as an empty picture, so the result is true exactly when the length is not positive.
    for (qint32 length : {0x7fffffff, -5, 100}) {
        QByteArray bytes = record;
        char l[4];
        qToLittleEndian(length, l);
        bytes.append(l, 4).append(QByteArray(4, '\0'));
        TSoftDistribution d;
        EXPECT_EQ(d.LoadFromBytes(bytes), length <= 0) << length;
    }
}

}  // namespace
}  // namespace corvane
