#pragma once
// Market news: the items of an RSS feed (title, publication date, description) and the
// reading of the feed's publication dates.

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

#include <cstdint>

#include "core/Utils.h"

namespace corvane {

struct TRSSItem {
    QString Title;        // as shown: a leading "DJ" marker within the first characters removed
    QString PubDate;      // as the feed wrote it
    TDateTime Date = 0;   // the publication date read from PubDate; 0 when unreadable
    QString Description;  // HTML
};

// Limits of what a feed may hold; larger feeds are refused whole, longer texts are cut.
struct TRSSLimits {
    static constexpr qsizetype kMaxFeedBytes = 2 * 1024 * 1024;
    static constexpr int kMaxItems = 500;
    static constexpr qsizetype kMaxTitle = 1024;
    static constexpr qsizetype kMaxDescription = 64 * 1024;
    static constexpr qsizetype kMaxDate = 128;
};

// Reads an RSS 2.0 document: the "item" elements of its "channel", in feed order. False,
// with the reason, for a document that is too large, not well-formed XML, or not RSS (root
// element other than "rss", or no channel); items is then untouched.
bool ParseRSSFeed(const QByteArray& document, QList<TRSSItem>& items, QString& error);

// The feed's date form "January 5, 2024 10:30:00": month name (unknown: January), day
// (not a number: 1), year (not a number: 2011) and the time of day (unreadable: midnight).
// A date in the mail form "Fri, 05 Jan 2024 10:30:00 +0000" is read as such and converted to
// local time. Returns the day number.
TDateTime ParseNewsDate(const QString& text);
// "yyyy.mm.dd hh:nn" of a day number.
QString NewsTimeText(TDateTime date);
// Removes everything up to and including "DJ" when it starts at one of the first four
// characters.
QString StripNewsMarker(const QString& title);

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::TRSSItem)

namespace corvane {

// Path of the news feed for a language file: the Simplified Chinese feed when the file name
// contains "Simplified", the English feed otherwise.
QString NewsFeedPath(const QString& resourceFileName);
// The news server: scheme, host and port of the setting ("[News]" "NewsServer" of user.cfg),
// or, when it is empty or no web address, of the distribution's home page address. Empty
// when neither is a web address.
QString NewsServerAddress(const QString& setting, const QString& compHomepage);
// The feed's address: the server followed by the language's path; empty without a server.
QString NewsFeedAddress(const QString& server, const QString& resourceFileName);

}  // namespace corvane
