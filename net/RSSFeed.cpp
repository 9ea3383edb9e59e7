/*
 * Reads RSS documents into lists of TRSSItem, turns the feed's publication dates into day numbers,
 * and builds the address of the news feed. ParseRSSFeed streams the XML: the first start element
 * must be "rss", a "channel" element switches on the reading of "item" elements, and each item's
 * title, pubDate and description are cut to the TRSSLimits sizes before ParseNewsDate reads the
 * date. The address side works in two steps. NewsServerAddress reduces a setting, or else the home
 * page, to scheme, host and port through WebOrigin. NewsFeedAddress then appends the language's
 * path from NewsFeedPath.
 */
#include "net/RSSFeed.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <QXmlStreamReader>

#include <algorithm>

namespace corvane {

namespace {

// Splits at the first separator; both parts trimmed.
QString SplitFirst(QString& rest, QChar separator) {
    // rest is consumed in place, so repeated calls walk the text field by field: "January 5, 2024
    // 10:30" gives "January", then "5" at the comma, then "2024", leaving "10:30". Without a
    // separator the whole remainder is returned and rest becomes empty, so further calls give
    // empty fields.
    const qsizetype at = rest.indexOf(separator);
    QString first;
    if (at < 0) {
        first = rest.trimmed();
        rest.clear();
    } else {
        first = rest.left(at).trimmed();
        rest = rest.mid(at + 1).trimmed();
    }
    return first;
}

QTime ParseTimeOfDay(const QString& text) {
    // The whole text, then its first word (a zone name may follow the time).
    for (const QString& candidate : {text, text.section(u' ', 0, 0)}) {
        for (const char* format :
             {"H:mm:ss", "H:mm", "h:mm:ss AP", "h:mm AP", "h:mm:ssAP", "h:mmAP"}) {
            const QTime time = QLocale::c().toTime(candidate, QString::fromLatin1(format));
            if (time.isValid()) return time;
        }
    }
    // Midnight when nothing matches, so an unreadable time never makes the date invalid.
    return QTime(0, 0);
}

// The text of the current element (the reader stands at its start), cut at limit.
QString ElementText(QXmlStreamReader& xml, qsizetype limit) {
    // IncludeChildElements joins the text of nested elements. The cut comes after reading, so the
    // reader always ends past the element's end tag.
    QString text = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    if (text.size() > limit) text.truncate(limit);
    return text;
}

}  // namespace

QString StripNewsMarker(const QString& title) {
    // For " DJ Markets" the marker is at 1 and " Markets" remains; the text after the marker is
    // not trimmed.
    const qsizetype at = title.indexOf(QLatin1String("DJ"));
    if (at >= 0 && at <= 3) return title.mid(at + 2);
    return title;
}

TDateTime ParseNewsDate(const QString& text) {
    const QString trimmed = text.trimmed();
    // An empty date yields 0, the value TRSSItem keeps for an unreadable date.
    if (trimmed.isEmpty()) return 0;
    // The mail form that most feeds use.
    if (trimmed.size() > 3 && trimmed[3] == u',') {
        const QDateTime mail = QDateTime::fromString(trimmed, Qt::RFC2822Date);
        if (mail.isValid()) return ToDayNumber(mail.toLocalTime());
    }
    static const char* const kMonths[] = {"January",   "February", "March",    "April",
                                          "May",       "June",     "July",     "August",
                                          "September", "October",  "November", "December"};
    QString rest = trimmed;
    const QString monthName = SplitFirst(rest, u' ');
    // An unknown month name keeps January.
    int month = 1;
    for (int i = 0; i < 12; ++i)
        if (monthName.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0) month = i + 1;
    bool ok = false;
    int day = SplitFirst(rest, u',').toInt(&ok);
    if (!ok) day = 1;
    int year = SplitFirst(rest, u' ').toInt(&ok);
    if (!ok) year = 2011;
    // The date starts at day 1 so that a day past the month's end cannot make it invalid. A year
    // that QDate rejects, such as 0, falls back to 2011. For example, "February 30, 2024" gives
    // February 1 plus 29 days, which is March 1.
    QDate date(year, month, 1);
    if (!date.isValid()) date = QDate(2011, month, 1);
    // A day beyond the month's end runs on into the next month, as day arithmetic does.
    date = date.addDays(std::clamp(day, 1, 31) - 1);
    return ToDayNumber(QDateTime(date, ParseTimeOfDay(rest)));
}

QString NewsTimeText(TDateTime date) {
    return FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn"), date);
}

bool ParseRSSFeed(const QByteArray& document, QList<TRSSItem>& items, QString& error) {
    // The size is checked before any parsing; on every failure path items is left as it was.
    if (document.size() > TRSSLimits::kMaxFeedBytes) {
        error = QStringLiteral("feed too large (%1 bytes)").arg(document.size());
        return false;
    }
    QXmlStreamReader xml(document);
    QList<TRSSItem> read;
    bool rss = false, channel = false;
    // Only start elements matter here. The first one decides whether the document is RSS at all.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) continue;
        const QStringView name = xml.name();
        if (!rss) {
            if (name != u"rss") {
                error = QStringLiteral("not an RSS feed (root element \"%1\")")
                            .arg(name.left(40).toString());
                return false;
            }
            rss = true;
            continue;
        }
        if (name == u"channel") {
            channel = true;
            continue;
        }
        // Elements other than "item", and items before any "channel", are skipped with all their
        // children.
        if (name != u"item" || !channel) {
            xml.skipCurrentElement();
            continue;
        }
        TRSSItem item;
        // readNextStartElement walks the item's children and returns false at the item's end tag.
        while (xml.readNextStartElement()) {
            const QStringView field = xml.name();
            if (field == u"title")
                item.Title = StripNewsMarker(ElementText(xml, TRSSLimits::kMaxTitle));
            else if (field == u"pubDate")
                item.PubDate = ElementText(xml, TRSSLimits::kMaxDate);
            else if (field == u"description")
                item.Description = ElementText(xml, TRSSLimits::kMaxDescription);
            else
                xml.skipCurrentElement();
        }
        // On an XML error the outer loop stops, and the check below reports the error.
        if (xml.hasError()) break;
        item.Date = ParseNewsDate(item.PubDate);
        // Items beyond kMaxItems are still parsed but dropped, so the first 500 in feed order are
        // kept.
        if (read.size() < TRSSLimits::kMaxItems) read.append(std::move(item));
    }
    if (xml.hasError()) {
        error = QStringLiteral("malformed feed: %1 (line %2)")
                    .arg(xml.errorString())
                    .arg(xml.lineNumber());
        return false;
    }
    // A document that never produced a start element (rss stays false) is reported as empty.
    if (!rss || !channel) {
        error =
            rss ? QStringLiteral("RSS feed without a channel") : QStringLiteral("empty document");
        return false;
    }
    items = std::move(read);
    return true;
}

}  // namespace corvane

namespace corvane {

namespace {

// "scheme://host[:port]" of a web address; "http://" is assumed when the text names none.
QString WebOrigin(const QString& text) {
    QString address = text.trimmed();
    if (address.isEmpty()) return QString();
    if (!address.contains(QLatin1String("://"))) address.prepend(QStringLiteral("http://"));
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // StrictMode makes the parse fail on characters that a tolerant parse would repair.
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        return QString();
    QUrl origin;
    origin.setScheme(scheme);
    origin.setHost(url.host());
    origin.setPort(url.port());
    return origin.toString();
}

}  // namespace

QString NewsFeedPath(const QString& resourceFileName) {
    // The match is case-insensitive, so "simplified" in the file name also selects the Chinese
    // path.
    return resourceFileName.contains(QLatin1String("Simplified"), Qt::CaseInsensitive)
               ? QStringLiteral("/CHS/news/content/xml/rss.xml")
               : QStringLiteral("/EN/news/content/xml/rss.xml");
}

QString NewsServerAddress(const QString& setting, const QString& compHomepage) {
    const QString configured = WebOrigin(setting);
    // The home page is used only when the setting yields no web origin; both may be empty.
    return configured.isEmpty() ? WebOrigin(compHomepage) : configured;
}

QString NewsFeedAddress(const QString& server, const QString& resourceFileName) {
    // An empty server gives an empty address, so callers can tell that no feed is configured.
    if (server.isEmpty()) return QString();
    return server + NewsFeedPath(resourceFileName);
}

}  // namespace corvane
