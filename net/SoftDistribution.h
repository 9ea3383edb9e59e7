#pragma once
// The distribution file "Distribution.dst" of a deployment: one record (branding, up to five
// trading servers with two lines each, the chart-data endpoint), then two pictures, each a
// 4-byte little-endian length and that many bytes: the program title picture, then the
// company title picture. The pictures' kinds are named in the record.

#include <QByteArray>
#include <QString>

#include "core/Collection.h"

class QIODevice;

namespace corvane {

// One picture of the file as stored. The file is read without any picture decoder: the
// windows that show a picture decode it (QImage::loadFromData with the format).
struct TDistPicture {
    QByteArray bytes;   // empty when the file stores none
    QByteArray format;  // "GIF", "JPEG", "BMP", or empty for no picture object
};

class TSoftDistribution : public TCollectionItemEx {
public:
    QString AdminUpdateFile;
    QString ClientUpdateFile;
    QString CompanyName;
    QString CompHomepage;
    QString CompShortName;
    std::int32_t CustPayType = 0;
    QString CustPayUrl;
    QString DataHost;
    QString DataHost2;
    std::int32_t DataPort = 0;
    std::int32_t DataPort2 = 0;
    QString ImgCompTitleClassName;
    QString ImgSoftTitleClassName;
    QString ManageUpdateFile;
    QString SoftHelpUrl;
    QString SoftName;
    QString SoftStatement;
    std::int32_t TickHPort = 0, TickHPort2 = 0, TickHPort3 = 0, TickHPort4 = 0, TickHPort5 = 0;
    std::int32_t TickPort = 0, TickPort2 = 0, TickPort3 = 0, TickPort4 = 0, TickPort5 = 0;
    QString TradeHost, TradeHost2, TradeHost2B, TradeHost3, TradeHost3B, TradeHost4, TradeHost4B,
        TradeHost5, TradeHost5B, TradeHostB;
    QString TradeHostName, TradeHostName2, TradeHostName3, TradeHostName4, TradeHostName5;
    std::int32_t TradePort = 0, TradePort2 = 0, TradePort3 = 0, TradePort4 = 0, TradePort5 = 0;
    QString UpdateHost;
    std::int32_t UpdatePort = 0;
    std::int32_t UserRegType = 0;
    QString UserRegUrl;
    CORVANE_RECORD(TSoftDistribution, TCollectionItemEx, CORVANE_FIELD(AdminUpdateFile, String),
                   CORVANE_FIELD(ClientUpdateFile, String), CORVANE_FIELD(CompanyName, String),
                   CORVANE_FIELD(CompHomepage, String), CORVANE_FIELD(CompShortName, String),
                   CORVANE_FIELD(CustPayType, Int32), CORVANE_FIELD(CustPayUrl, String),
                   CORVANE_FIELD(DataHost, String), CORVANE_FIELD(DataHost2, String),
                   CORVANE_FIELD(DataPort, Int32), CORVANE_FIELD(DataPort2, Int32),
                   CORVANE_FIELD(ImgCompTitleClassName, String),
                   CORVANE_FIELD(ImgSoftTitleClassName, String),
                   CORVANE_FIELD(ManageUpdateFile, String), CORVANE_FIELD(SoftHelpUrl, String),
                   CORVANE_FIELD(SoftName, String), CORVANE_FIELD(SoftStatement, String),
                   CORVANE_FIELD(TickHPort, Int32), CORVANE_FIELD(TickHPort2, Int32),
                   CORVANE_FIELD(TickHPort3, Int32), CORVANE_FIELD(TickHPort4, Int32),
                   CORVANE_FIELD(TickHPort5, Int32), CORVANE_FIELD(TickPort, Int32),
                   CORVANE_FIELD(TickPort2, Int32), CORVANE_FIELD(TickPort3, Int32),
                   CORVANE_FIELD(TickPort4, Int32), CORVANE_FIELD(TickPort5, Int32),
                   CORVANE_FIELD(TradeHost, String), CORVANE_FIELD(TradeHost2, String),
                   CORVANE_FIELD(TradeHost2B, String), CORVANE_FIELD(TradeHost3, String),
                   CORVANE_FIELD(TradeHost3B, String), CORVANE_FIELD(TradeHost4, String),
                   CORVANE_FIELD(TradeHost4B, String), CORVANE_FIELD(TradeHost5, String),
                   CORVANE_FIELD(TradeHost5B, String), CORVANE_FIELD(TradeHostB, String),
                   CORVANE_FIELD(TradeHostName, String), CORVANE_FIELD(TradeHostName2, String),
                   CORVANE_FIELD(TradeHostName3, String), CORVANE_FIELD(TradeHostName4, String),
                   CORVANE_FIELD(TradeHostName5, String), CORVANE_FIELD(TradePort, Int32),
                   CORVANE_FIELD(TradePort2, Int32), CORVANE_FIELD(TradePort3, Int32),
                   CORVANE_FIELD(TradePort4, Int32), CORVANE_FIELD(TradePort5, Int32),
                   CORVANE_FIELD(UpdateHost, String), CORVANE_FIELD(UpdatePort, Int32),
                   CORVANE_FIELD(UserRegType, Int32), CORVANE_FIELD(UserRegUrl, String))

    // Bytes of the file given to the record decoder; a record must fit in them.
    static constexpr qsizetype kRecordArea = 8192;

    // Reads the file. False when it cannot be opened, when the record cannot be decoded (the
    // fields after the failing one stay empty; logged), or when a picture is cut short.
    bool LoadFromFile(const QString& fileName);
    // The same from the file's bytes.
    bool LoadFromBytes(const QByteArray& bytes);
    bool LoadFromDevice(QIODevice& device);
    // The file's bytes: record, then the two pictures' stored bytes with their lengths.
    QByteArray ToBytes() const;

    // "GIF", "JPEG" or "BMP" for the picture kind names "TGIFImage", "TJPEGImage" and
    // "TBitmap" (ignoring case); empty for any other name.
    static QByteArray PictureFormat(const QString& className);

    // The About box's statement: every "<CompShortName>" (any letter case) replaced.
    QString StatementText() const;

    TDistPicture SoftTitlePicture;  // program title picture
    TDistPicture CompTitlePicture;  // company title picture

    // Resets every field and both pictures.
    void Clear();
};

}  // namespace corvane
