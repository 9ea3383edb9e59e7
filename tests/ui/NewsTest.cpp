// Market news: the feed reader and its dates, the news thread against small HTTP servers
// (good, malformed, not RSS, oversized, slow feeds), the news list with its detail window,
// and both language feeds of the dealing simulator.

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "SimulatorFixture.h"
#include "TestSupport.h"
#include "UiTestSupport.h"
#include "net/ClientConfig.h"
#include "net/MarketGetThread.h"
#include "net/RSSFeed.h"
#include "server/SimHost.h"
#include "session/AppDM.h"
#include "ui/dialogs/SafeHtmlView.h"
#include "ui/main/About.h"
#include "ui/main/AccountWindows.h"
#include "ui/main/NewsDetail.h"
#include "ui/main/RSSNewsGrid.h"

namespace corvane {
namespace {

// Feed builds an RSS 2.0 document with one item for each pair, using the title and pubDate text as
// given. Each description is escaped, so the parser must turn "&lt;p&gt;" back into "<p>". An
// empty list gives a channel with no items.
QByteArray Feed(const QList<std::pair<const char*, const char*>>& items) {
    QByteArray feed =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?><rss version=\"2.0\"><channel>"
        "<title>T</title><link>http://x/</link>";
    for (const auto& [title, date] : items)
        feed += QByteArray("<item><title>") + title + "</title><pubDate>" + date +
                "</pubDate><description>&lt;p&gt;About " + title +
                "&lt;/p&gt;</description></item>";
    return feed + "</channel></rss>";
}

// Only the title is set. The tests fill a list with such an item and then check that a failed
// parse left it untouched.
TRSSItem Item(const char* title) {
    TRSSItem item;
    item.Title = QString::fromLatin1(title);
    return item;
}

// ---- Reading a feed ----

TEST(NewsFeed, ItemsInFeedOrderWithTitleAndTime) {
    // The items must come back in feed order and the description must be unescaped. The title must
    // lose its leading "DJ" marker, so "DJ Gold steady" becomes " Gold steady" with its space
    // kept.
    QList<TRSSItem> items;
    QString error;
    ASSERT_TRUE(ParseRSSFeed(Feed({{"欧元走强", "December 31, 2012 23:59:00"},
                                   {"DJ Gold steady", "January 5, 2024 10:30:00"}}),
                             items, error))
        << error.toStdString();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0].Title, QStringLiteral("欧元走强"));
    // NewsTimeText drops the seconds and formats as yyyy.MM.dd HH:mm, so "December 31, 2012
    // 23:59:00" reads "2012.12.31 23:59".
    EXPECT_EQ(NewsTimeText(items[0].Date), QStringLiteral("2012.12.31 23:59"));
    EXPECT_EQ(items[0].Description, QStringLiteral("<p>About 欧元走强</p>"));
    EXPECT_EQ(items[1].Title, QStringLiteral(" Gold steady"));
    EXPECT_EQ(NewsTimeText(items[1].Date), QStringLiteral("2024.01.05 10:30"));
}

// A bad part of a date does not make the whole date fail; each part falls back to its own default.
// An unknown month becomes January, a bad day becomes 1, a bad year becomes 2011 and a missing
// time becomes midnight. Extra blanks, a lowercase month and a trailing zone word are accepted,
// and "2:15 PM" reads as 14:15.
TEST(NewsFeed, DatesInTheFeedsForm) {
    const struct {
        const char* text;
        const char* shown;
    } cases[] = {
        {"December 31, 2012 23:59:00", "2012.12.31 23:59"},
        {"  march 7 , 2020  8:05:09 ", "2020.03.07 08:05"},
        {"Brumaire 5, 2012 10:00:00", "2012.01.05 10:00"},  // unknown month: January
        {"June x, 2012 10:00:00", "2012.06.01 10:00"},      // day not a number: 1
        {"June 3, year 10:00:00", "2011.06.03 10:00"},      // year not a number: 2011
        {"June 3, 2012 teatime", "2012.06.03 00:00"},       // no time of day: midnight
        {"June 3, 2012 10:00:00 GMT", "2012.06.03 10:00"},
        {"June 3, 2012 2:15 PM", "2012.06.03 14:15"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsTimeText(ParseNewsDate(QString::fromUtf8(c.text))),
                  QString::fromUtf8(c.shown))
            << c.text;
    // The mail form of most feeds, shown in local time.
    const QDateTime mail(QDate(2024, 1, 5), QTime(10, 30), QTimeZone::utc());
    EXPECT_EQ(NewsTimeText(ParseNewsDate(QStringLiteral("Fri, 05 Jan 2024 10:30:00 +0000"))),
              mail.toLocalTime().toString(QStringLiteral("yyyy.MM.dd HH:mm")));
    // An empty text parses to 0 and does not raise an error.
    EXPECT_EQ(ParseNewsDate(QString()), 0);
}

// The marker is removed only when an uppercase "DJ" begins at index 0 to 3, and everything up to
// and including it is cut. "123DJ x" becomes " x", while "1234DJ x" (marker at index 4) and "dj
// lower" stay whole. "DJ" alone becomes empty.
TEST(NewsFeed, DJMarkerWithinTheFirstFourCharacters) {
    const struct {
        const char* title;
        const char* shown;
    } cases[] = {{"DJ Oil falls", " Oil falls"},
                 {"(DJ) Oil", ") Oil"},
                 {"123DJ x", " x"},
                 {"1234DJ x", "1234DJ x"},
                 {"Markets DJ x", "Markets DJ x"},
                 {"dj lower", "dj lower"},
                 {"DJ", ""}};
    for (const auto& c : cases)
        EXPECT_EQ(StripNewsMarker(QString::fromUtf8(c.title)), QString::fromUtf8(c.shown))
            << c.title;
}

// Every refused document must set an error text and leave the caller's list exactly as it was,
// here the single "kept" item. This is what lets a bad fetch keep the news already shown.
TEST(NewsFeed, RefusesWhatIsNotAWellFormedRSSFeed) {
    const struct {
        const char* name;
        QByteArray document;
    } cases[] = {
        {"empty", ""},
        {"not XML", "HTTP error page, no XML at all"},
        {"cut short", Feed({{"a", "June 3, 2012 10:00:00"}}).left(90)},
        {"unclosed item", "<rss><channel><item><title>x</title></channel></rss>"},
        {"Atom", "<feed xmlns=\"http://www.w3.org/2005/Atom\"><entry/></feed>"},
        {"HTML", "<html><body>feed</body></html>"},
        {"no channel", "<rss version=\"2.0\"></rss>"},
        {"too large",
         "<rss><channel>" + QByteArray(TRSSLimits::kMaxFeedBytes, ' ') + "</channel></rss>"},
    };
    for (const auto& c : cases) {
        QList<TRSSItem> items{Item("kept")};
        QString error;
        EXPECT_FALSE(ParseRSSFeed(c.document, items, error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        ASSERT_EQ(items.size(), 1) << c.name;
        EXPECT_EQ(items[0].Title, QStringLiteral("kept")) << c.name;
    }
    // An empty channel is a feed with no news.
    QList<TRSSItem> items{Item("old")};
    QString error;
    EXPECT_TRUE(ParseRSSFeed(Feed({}), items, error));
    EXPECT_TRUE(items.isEmpty());
}

// Items past kMaxItems are dropped rather than refused, and each 2000-character title is cut to
// kMaxTitle; the parse still succeeds.
TEST(NewsFeed, BoundsItemsAndTexts) {
    QByteArray feed = "<rss><channel>";
    for (int i = 0; i < TRSSLimits::kMaxItems + 20; ++i)
        feed += "<item><title>" + QByteArray(2000, 'x') + "</title></item>";
    feed += "</channel></rss>";
    QList<TRSSItem> items;
    QString error;
    ASSERT_TRUE(ParseRSSFeed(feed, items, error)) << error.toStdString();
    EXPECT_EQ(items.size(), TRSSLimits::kMaxItems);
    EXPECT_EQ(items[0].Title.size(), TRSSLimits::kMaxTitle);
}

// NewsServerAddress takes the setting when it is an http or https address, otherwise the homepage,
// and keeps only scheme, host and port. NewsFeedAddress adds a language folder and a fixed path.
// "Simplified" maps to CHS; English and Traditional map to EN. A homepage without a scheme gets
// http. File, ftp and javascript addresses are refused, and no usable address gives an empty
// result.
TEST(NewsFeed, AddressesOfTheNewsServer) {
    const struct {
        const char* setting;
        const char* homepage;
        const char* resources;
        const char* feed;
    } cases[] = {
        {"http://127.0.0.1:4794", "http://www.example.com/", "/p/Simplified.lng",
         "http://127.0.0.1:4794/CHS/news/content/xml/rss.xml"},
        {"", "http://127.0.0.1:4794/index.html", "/p/English.lng",
         "http://127.0.0.1:4794/EN/news/content/xml/rss.xml"},
        {"", "www.example.com", "/p/Traditional.lng",
         "http://www.example.com/EN/news/content/xml/rss.xml"},
        {"https://news.example.com:8443/ignored/path?q=1", "", "Simplified",
         "https://news.example.com:8443/CHS/news/content/xml/rss.xml"},
        {"file:///etc/passwd", "https://home.example.com", "English",
         "https://home.example.com/EN/news/content/xml/rss.xml"},
        {"ftp://x", "javascript:alert(1)", "English", ""},
        {"", "", "English", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NewsFeedAddress(NewsServerAddress(QString::fromLatin1(c.setting),
                                                    QString::fromLatin1(c.homepage)),
                                  QString::fromLatin1(c.resources)),
                  QString::fromLatin1(c.feed))
            << c.setting << " | " << c.homepage;
}

// ---- The news thread and the list ----

// A small HTTP server on 127.0.0.1: each path answers with a body, or never answers.
class FeedServer {
public:
    // Port 0 lets the system pick a free port, and Url reads the real one back. The path is the
    // second space-separated word of whatever one read returned.
    FeedServer() {
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                // Parenting each socket to the server frees sockets with the FeedServer, including
                // those that "/slow" leaves open.
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] {
                    const QByteArray request = socket->readAll();
                    const QByteArray path = request.split(' ').value(1);
                    // Every read is counted, including those for "/slow", so a test can wait until
                    // a fetch has reached the server.
                    ++requests;
                    if (path == "/slow") return;  // never answers
                    const QByteArray body = bodies.value(path);
                    // An unknown path gets an empty body with status 404, and the news thread's
                    // failure reason then contains "Not Found".
                    QByteArray status = bodies.contains(path) ? "200 OK" : "404 Not Found";
                    // An HTTP/1.0 reply with Content-Length, followed by the disconnect, marks
                    // where the response ends.
                    socket->write("HTTP/1.0 " + status +
                                  "\r\nContent-Type: application/rss+xml\r\nContent-Length: " +
                                  QByteArray::number(body.size()) + "\r\n\r\n" + body);
                    socket->disconnectFromHost();
                });
            }
        });
    }
    QUrl Url(const char* path) const {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2")
                        .arg(server_.serverPort())
                        .arg(QString::fromLatin1(path)));
    }
    QHash<QByteArray, QByteArray> bodies;
    int requests = 0;

private:
    QTcpServer server_;
};

class NewsListTest : public ::testing::Test {
protected:
    void SetUp() override {
        server.bodies["/good"] =
            Feed({{"First", "December 31, 2012 23:59:00"}, {"DJ Second", "May 1, 2020 08:00:00"}});
        server.bodies["/other"] = Feed({{"Replacement", "May 2, 2020 09:00:00"}});
        server.bodies["/malformed"] = "<rss><channel><item><title>broken";
        server.bodies["/html"] = "<html><body>Service unavailable</body></html>";
        // This body is at least 10 bytes over kMaxFeedBytes even before the tags are counted.
        server.bodies["/huge"] =
            "<rss><channel>" + QByteArray(TRSSLimits::kMaxFeedBytes + 10, ' ') + "</channel></rss>";
        grid.ApplyStyleStandard();
        // A 1.5-second timeout lets "/slow" end as a time-out well inside Fetch's 20-second wait.
        grid.Thread().TimeoutMs = 1500;
        connect();
    }
    void connect() {
        // The grid is the context object of both lambdas, so the connections end when the grid is
        // destroyed.
        QObject::connect(&grid.Thread(), &TMarketGetThread::FetchFailed, &grid,
                         [this](const QString& reason) { failures << reason; });
        QObject::connect(&grid, &TKvRSSNewsGrid::Refilled, &grid, [this] { ++refills; });
    }
    // Fetches a path and waits for its outcome.
    bool Fetch(const char* path) {
        // A success raises refills and a failure adds to failures, so either outcome raises this
        // sum by one. Waiting for the sum to exceed the snapshot therefore covers both.
        const int before = refills + failures.size();
        grid.SetFeedAddress(server.Url(path));
        // The first fetch starts the thread; later fetches keep the running thread and ask it to
        // fetch at once from the new address.
        if (!grid.Thread().Started())
            grid.StartNews(true);
        else
            grid.Thread().FetchNow();
        return test::WaitFor([&] { return refills + failures.size() > before; }, 20000);
    }
    QStringList Rows() {
        QStringList rows;
        // Column 0 holds the time and column 1 the title, so a blank row reads "|".
        for (int r = 0; r < grid.model()->rowCount(); ++r)
            rows << grid.CellText(0, r) + QLatin1Char('|') + grid.CellText(1, r);
        return rows;
    }

    FeedServer server;
    TKvRSSNewsGrid grid;
    QStringList failures;
    int refills = 0;
};

TEST_F(NewsListTest, AFeedBecomesRowsAndBadFeedsLeaveThemAsTheyWere) {
    EXPECT_EQ(grid.model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("时间"));
    EXPECT_EQ(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("标题"));
    // Before any feed the model holds one blank row, while DataRowCount counts only real items.
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("|")});  // one empty row before any feed

    ASSERT_TRUE(Fetch("/good"));
    const QStringList good{QStringLiteral("2012.12.31 23:59|First"),
                           QStringLiteral("2020.05.01 08:00| Second")};
    EXPECT_EQ(Rows(), good);
    EXPECT_EQ(grid.DataRowCount(), 2);
    // The first data row carries a picture in cell (0,0); after the empty feed below there is
    // none.
    EXPECT_FALSE(grid.GetDataPicture(0, 0).isNull());

    const struct {
        const char* path;
        const char* reason;
    } bad[] = {{"/malformed", "malformed"},
               {"/html", "not an RSS feed"},
               {"/huge", "too large"},
               {"/slow", "time-out"},
               {"/missing", "Not Found"}};
    // Each bad outcome must produce exactly one failure whose reason names its cause, and the rows
    // from "/good" must stay unchanged.
    for (const auto& b : bad) {
        failures.clear();
        ASSERT_TRUE(Fetch(b.path)) << b.path;
        ASSERT_EQ(failures.size(), 1) << b.path;
        EXPECT_TRUE(failures[0].contains(QLatin1String(b.reason))) << failures[0].toStdString();
        EXPECT_EQ(Rows(), good) << b.path;
    }
    // The failures are also written to the log under "News feed".
    EXPECT_TRUE(test::ReadLog().contains("News feed"));

    // A good feed after the failures replaces every row; nothing from "/good" remains.
    ASSERT_TRUE(Fetch("/other"));
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("2020.05.02 09:00|Replacement")});

    // A feed without items leaves one empty row.
    server.bodies["/empty"] = Feed({});
    ASSERT_TRUE(Fetch("/empty"));
    EXPECT_EQ(grid.DataRowCount(), 0);
    EXPECT_EQ(Rows(), QStringList{QStringLiteral("|")});
    EXPECT_TRUE(grid.GetDataPicture(0, 0).isNull());
}

TEST_F(NewsListTest, DoubleClickShowsTheItemWithoutLoadingWhatItNames) {
    // The description points pictures at a closed local port and at a local file, and also holds a
    // script and a link. The detail window must show the words and run nothing.
    server.bodies["/img"] =
        "<rss><channel><item><title>Pictures</title><pubDate>May 1, 2020 08:00:00</pubDate>"
        "<description><![CDATA[<p>Text <b>bold</b></p><img src=\"http://127.0.0.1:1/x.png\">"
        "<img src=\"/etc/hostname\"><script>document.write('ran')</script>"
        "<a href=\"http://example.invalid/\">more</a>]]></description></item></channel></rss>";
    ASSERT_TRUE(Fetch("/img"));
    ASSERT_EQ(grid.DataRowCount(), 1);
    grid.HandleCellDblClick(1, 0);  // the time cell of the first data row
    TFormNewsDetail* detail = grid.Detail();
    ASSERT_NE(detail, nullptr);
    EXPECT_TRUE(detail->isVisible());
    // The window title joins time and title with two spaces.
    EXPECT_EQ(detail->windowTitle(), QStringLiteral("2020.05.01 08:00  Pictures"));
    const QString text = detail->HTMLViewer1->toPlainText();
    EXPECT_TRUE(text.contains(QStringLiteral("Text bold"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ran")));
    // A row past the items shows nothing; closing hides the window, which is reused.
    grid.ShowDetail(5);
    // Closing only hides the window, and the next ShowDetail brings back the same object instead
    // of a new one.
    detail->close();
    EXPECT_FALSE(detail->isVisible());
    grid.ShowDetail(0);
    EXPECT_EQ(grid.Detail(), detail);
    EXPECT_TRUE(detail->isVisible());
}

// Notices when anyone opens a FIFO for reading: a writer can open it (without waiting) only
// while a reader has it open; the writer then closes it at once, so the reader is not left
// waiting.
class FifoWatch {
public:
    // The thread starts here and polls every 20 ms until the destructor sets stop_ and joins it.
    // The test declares the watch after its QTemporaryDir, so polling ends before the folder is
    // removed.
    explicit FifoWatch(const QString& path) : path_(QFile::encodeName(path)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                const int fd = ::open(path_.constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~FifoWatch() {
        stop_ = true;
        thread_.join();
    }
    std::atomic<bool> opened{false};

private:
    QByteArray path_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Only the RGB bits are compared, with alpha masked off. Every pixel is scanned until the first
// match.
bool HasColour(const QImage& image, QRgb colour) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
    return false;
}

// What a news item's description or the distribution's statement names is never read: a
// local picture (by path, file address, relative name or data: address) is not shown,
// /dev/zero and a FIFO as picture or style sheet do no harm. Pictures become a placeholder.
TEST(SafeHtmlViewTest, NothingTheTextNamesIsRead) {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // The same solid red picture is kept both as a file and as PNG bytes for a data: address, so
    // loading it by any route would put red pixels on screen.
    QImage red(40, 30, QImage::Format_RGB32);
    red.fill(QColor(0xFF, 0, 0));
    const QString picture = folder.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(picture));
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        red.save(&buffer, "PNG");
    }
    const QString fifo = folder.filePath(QStringLiteral("pipe"));
    // This FIFO is what FifoWatch polls; any read of the FIFO through the picture or style-sheet
    // references would make FifoWatch report it.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    FifoWatch watch(fifo);
    // A relative name would be looked for in the current folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(folder.path());

    const QString html =
        QStringLiteral(
            "<p>Words</p><img src=\"%1\"><img src=\"file://%1\"><img src=\"red.png\">"
            "<img src=\"data:image/png;base64,%2\">"
            "<img src=\"/dev/zero\"><img src=\"%3\">"
            "<link rel=\"stylesheet\" href=\"/dev/zero\">"
            "<link rel=\"stylesheet\" href=\"%3\">")
            .arg(picture, QString::fromLatin1(png.toBase64()), fifo);

    // The same HTML goes to the news detail window and to the About dialog's statement view. Each
    // view must show the words, show no red and show the placeholder.
    test::TDataModuleFixture fixture;
    TAppDM& dm = fixture.Make();
    TFormNewsDetail detail;
    detail.ShowItem(QStringLiteral("2020.05.01 08:00"), QStringLiteral("Pictures"), html);
    TfrmAbout about(nullptr, dm);
    fixture.dist.SoftStatement = html;
    about.Fill(fixture.dist);
    for (TSafeHtmlView* view :
         {detail.HTMLViewer1, test::Child<TSafeHtmlView>(about, "htmlStatement")}) {
        view->resize(520, 300);
        const QImage shot = view->viewport()->grab().toImage();
        EXPECT_TRUE(view->toPlainText().contains(QStringLiteral("Words")));
        EXPECT_FALSE(HasColour(shot, qRgb(0xFF, 0, 0))) << "a named picture was shown";
        // The placeholder's top-left pixel colour serves as the marker that a placeholder was
        // painted.
        EXPECT_TRUE(HasColour(shot, TSafeHtmlView::PlaceholderImage().pixel(0, 0)))
            << "no placeholder";
    }
    QDir::setCurrent(before);
    // This is checked only after both views have been laid out and painted.
    EXPECT_FALSE(watch.opened) << "the FIFO was opened";
}

// Tables nested without end (each "</tr>" without a row opens a table in the cell) would take
// hours to lay out, and many tables nested within the depth limit many seconds: such a text is
// shown as its plain text at once; ordinary tables, a large plain one included, stay.
TEST(SafeHtmlViewTest, TablesTooCostlyToLayOutAreShownAsText) {
    QString nested = QStringLiteral("<table>");
    // Forty repetitions give forty levels of nesting, far past kMaxTableDepth.
    for (int i = 0; i < 40; ++i) nested += QStringLiteral("<td>cell</tr>");
    // Tables in tables, eight deep: within the depth limit.
    QString eightDeep = QStringLiteral("cell");
    // Each pass wraps the previous text in one more table, giving exactly kMaxTableDepth levels.
    for (int i = 0; i < TSafeHtmlView::kMaxTableDepth; ++i)
        eightDeep = QStringLiteral("<table><tr><td>%1</td></tr></table>").arg(eightDeep);
    QString rows;
    for (int i = 0; i < 100; ++i)
        rows += QStringLiteral("<tr><td>cell</td><td>1</td><td>2</td><td>3</td><td>4</td></tr>");
    // asHtml tells whether the tables must survive in the document or the text must fall back to
    // plain text. In every case "cell" and "end" must still be readable.
    const struct {
        const char* name;
        QString html;
        bool asHtml;
    } cases[] = {
        {"nested forty deep", nested + QStringLiteral("<p>end</p>"), false},
        {"a table in a table",
         QStringLiteral("<table><tr><td><table><tr><td>cell</td></tr></table></td></tr></table>"
                        "<p>end</p>"),
         true},
        {"eight deep", eightDeep + QStringLiteral("<p>end</p>"), true},
        {"forty times eight deep", eightDeep.repeated(40) + QStringLiteral("<p>end</p>"), false},
        {"a plain table of 500 cells", QStringLiteral("<table>%1</table><p>end</p>").arg(rows),
         true},
    };
    for (const auto& c : cases) {
        TSafeHtmlView view;
        view.resize(557, 373);
        view.ShowHtml(c.html);
        (void)view.viewport()->grab();  // laid out and painted
        EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("cell"))) << c.name;
        EXPECT_TRUE(view.toPlainText().contains(QStringLiteral("end"))) << c.name;
        EXPECT_EQ(view.document()->toHtml().contains(QStringLiteral("<table")), c.asHtml) << c.name;
    }
}

TEST_F(NewsListTest, TheThreadEndsWithTheListDuringAFetch) {
    // A 60-second timeout and the silent "/slow" path keep the fetch pending when the list is
    // destroyed. The wait on server.requests makes sure the request is already in flight.
    auto list = std::make_unique<TKvRSSNewsGrid>();
    list->Thread().TimeoutMs = 60000;
    list->SetFeedAddress(server.Url("/slow"));
    list->StartNews(true);
    ASSERT_TRUE(test::WaitFor([&] { return server.requests > 0; }, 10000));
    list.reset();  // must not hang or crash
    SUCCEED();
}

// The news list of the main window fetches through the proxy that the login set up.
TEST(NewsList, FetchesThroughTheProxyOfTheLogin) {
    test::TDataModuleFixture fixture;
    TAppDM& dm = fixture.Make();
    // The proxy set on the login's configuration must reach the news thread unchanged, and it is
    // compared as a whole value.
    dm.Config().Proxy = {3, QStringLiteral("127.0.0.1"), 1, QStringLiteral("pu"),
                         QStringLiteral("pp")};
    QWidget window;
    TAccountWindows windows(dm, &window);
    // The view is created before StartNews, and News() must then return the running list.
    windows.CreateNewsView(&window);
    windows.StartNews();
    ASSERT_NE(windows.News(), nullptr);
    EXPECT_EQ(windows.News()->Thread().Proxy(), dm.Config().Proxy);
}

TEST(NewsFromSimulator, BothLanguageFeedsFillTheList) {
    QTemporaryDir folder;
    TSimOptions options = test::WindowTestOptions(folder);
    // Port 0 lets the simulator choose a free port, which NewsPort reads back.
    options.NewsPort = 0;
    TSimHost sim;
    QString error;
    ASSERT_TRUE(sim.Start(options, error)) << error.toStdString();
    const QString server =
        NewsServerAddress(QStringLiteral("http://127.0.0.1:%1").arg(sim.NewsPort()), QString());
    // Each language gets its own grid and refill counter, destroyed at the end of its pass. The
    // Simplified feed's first title must contain " 报 " and the English one must not.
    for (const char* language : {"Simplified.lng", "English.lng"}) {
        TKvRSSNewsGrid grid;
        int refills = 0;
        QObject::connect(&grid, &TKvRSSNewsGrid::Refilled, &grid, [&] { ++refills; });
        grid.SetFeedAddress(QUrl(NewsFeedAddress(server, QString::fromLatin1(language))));
        grid.StartNews(true);
        ASSERT_TRUE(test::WaitFor([&] { return refills > 0; }, 20000)) << language;
        ASSERT_GT(grid.DataRowCount(), 0) << language;
        const QString title = grid.CellText(1, 0);
        EXPECT_EQ(title.contains(QStringLiteral(" 报 ")), language[0] == 'S')
            << title.toStdString();
        // Sixteen characters is the length of the yyyy.MM.dd HH:mm form.
        EXPECT_EQ(grid.CellText(0, 0).size(), 16) << grid.CellText(0, 0).toStdString();
    }
    // The simulator is stopped explicitly once both grids are gone.
    sim.Stop();
}

}  // namespace
}  // namespace corvane
