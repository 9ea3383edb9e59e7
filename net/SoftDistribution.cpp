/*
 * Reads and writes the distribution file: a serialized record followed by two length-prefixed
 * pictures. LoadFromFile and LoadFromBytes both hand a device to LoadFromDevice, which clears the
 * object, decodes the record from the first kRecordArea bytes, seeks to where the record ended and
 * reads the program title picture, then the company title picture. ToBytes writes the same layout
 * back, so its output reads back the same way. The picture kind named in the record becomes a
 * format name that the display code can pass to an image decoder.
 */
#include "net/SoftDistribution.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include "core/Log.h"

namespace corvane {

namespace {

enum class PictureRead { Ok, Truncated };

// Gives Truncated when the 4 length bytes are missing or the stored length runs past the device's
// end; a length of 100 with 60 bytes left is Truncated before anything is read. A zero or negative
// length is an empty picture and still Ok.
PictureRead ReadPicture(QIODevice& device, const QString& className, TDistPicture& picture) {
    // The format is set even when no bytes follow, so an empty picture keeps its kind.
    picture = TDistPicture{};
    picture.format = TSoftDistribution::PictureFormat(className);
    char lengthBytes[4];
    if (device.read(lengthBytes, 4) != 4) return PictureRead::Truncated;
    const qint32 length = qFromLittleEndian<qint32>(lengthBytes);
    if (length <= 0) return PictureRead::Ok;
    // Never trust the length beyond what the file holds.
    if (length > device.size() - device.pos()) return PictureRead::Truncated;
    picture.bytes = device.read(length);
    if (picture.bytes.size() != length) {
        // A short read leaves no partial picture behind.
        picture.bytes.clear();
        return PictureRead::Truncated;
    }
    return PictureRead::Ok;
}

}  // namespace

QByteArray TSoftDistribution::PictureFormat(const QString& className) {
    if (className.compare(QLatin1String("TGIFImage"), Qt::CaseInsensitive) == 0) return "GIF";
    if (className.compare(QLatin1String("TJPEGImage"), Qt::CaseInsensitive) == 0) return "JPEG";
    if (className.compare(QLatin1String("TBitmap"), Qt::CaseInsensitive) == 0) return "BMP";
    return {};
}

void TSoftDistribution::Clear() {
    // A newly built record is assigned over this one for the record's fields; the pictures are not
    // record fields, so they are reset on their own.
    TSoftDistribution empty;
    empty.AssignTo(*this);
    SoftTitlePicture = TDistPicture{};
    CompTitlePicture = TDistPicture{};
}

bool TSoftDistribution::LoadFromFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        WriteLog(QStringLiteral("TSoftDistribution: cannot open ") + fileName);
        return false;
    }
    return LoadFromDevice(file);
}

bool TSoftDistribution::LoadFromBytes(const QByteArray& bytes) {
    // QBuffer needs a non-const QByteArray, so the caller's bytes are copied.
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    return LoadFromDevice(buffer);
}

bool TSoftDistribution::LoadFromDevice(QIODevice& device) {
    Clear();
    const QByteArray head = device.read(kRecordArea);
    qsizetype used = 0;
    if (!ReadObjectFromBuf(head.constData(), head.size(), used)) return false;
    // The seek is absolute, so the device must start at the record; it skips whatever of the
    // kRecordArea bytes the record did not use.
    if (!device.seek(used)) return false;
    const bool ok =
        ReadPicture(device, ImgSoftTitleClassName, SoftTitlePicture) == PictureRead::Ok &&
        ReadPicture(device, ImgCompTitleClassName, CompTitlePicture) == PictureRead::Ok;
    if (!ok) {
        WriteLog(QStringLiteral("TSoftDistribution: the file ends inside a picture"));
        // Both pictures are dropped on failure, even one that was read whole, so a failed load
        // never leaves a half set; the record fields stay as decoded.
        SoftTitlePicture = TDistPicture{};
        CompTitlePicture = TDistPicture{};
    }
    return ok;
}

QByteArray TSoftDistribution::ToBytes() const {
    QByteArray out;
    TSerializer::WriteObject(*this, out);
    for (const TDistPicture* picture : {&SoftTitlePicture, &CompTitlePicture}) {
        char length[4];
        // An empty picture still gets a zero length, which ReadPicture reads back as Ok.
        qToLittleEndian(static_cast<qint32>(picture->bytes.size()), length);
        out.append(length, 4);
        out.append(picture->bytes);
    }
    return out;
}

QString TSoftDistribution::StatementText() const {
    QString text = SoftStatement;
    // With CompShortName "XY", "About <compshortname>" becomes "About XY".
    text.replace(QLatin1String("<CompShortName>"), CompShortName, Qt::CaseInsensitive);
    return text;
}

}  // namespace corvane
