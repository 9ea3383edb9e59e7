// Feeds arbitrary bytes to the news feed reader: XML parsing, item fields, the bounds on
// items and texts, and the reading of the publication dates.
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

#include "core/Log.h"
#include "net/RSSFeed.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    corvane::SetLogFileNameForTesting(QStringLiteral("/dev/null"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QList<corvane::TRSSItem> items;
    QString error;
    if (corvane::ParseRSSFeed(bytes, items, error)) {
        for (const corvane::TRSSItem& item : items) {
            // What the news list shows of every item.
            (void)corvane::NewsTimeText(item.Date);
            (void)corvane::StripNewsMarker(item.Title);
        }
    }
    // The date reader on its own, with the input as the date text.
    (void)corvane::NewsTimeText(corvane::ParseNewsDate(QString::fromUtf8(bytes.left(256))));
    return 0;
}
