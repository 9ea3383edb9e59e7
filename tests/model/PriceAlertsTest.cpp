// Price alerts: once per crossing, re-arming, expiry, the account's file written whole, read
// back at its limits, a damaged entry left out alone and an unreadable file moved aside.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <optional>

#include "TestSupport.h"
#include "model/PriceAlerts.h"

namespace corvane {
namespace {

TPriceAlert Below(double price) {
    TPriceAlert a;
    a.Symbol = QStringLiteral("EURUSD");
    a.Above = false;
    a.Price = price;
    return a;
}

TEST(PriceAlertsTest, AnAlertTriggersOncePerCrossingAndAgainOnlyAfterRearming) {
    TPriceAlerts alerts;
    const QString id = alerts.Add(Below(1.2950));
    struct Step {
        double bid;
        bool fires;
    };
    // Above the level (primes it), through it (fires once), staying below and going back up
    // and down again (no more until re-armed).
    const Step steps[] = {{1.3000, false}, {1.2960, false}, {1.2940, true},
                          {1.2930, false}, {1.3000, false}, {1.2900, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.bid);
        EXPECT_EQ(alerts.CheckTick(QStringLiteral("eurusd"), s.bid, s.bid + 0.0003, 100).size(),
                  s.fires ? 1u : 0u);
    }
    EXPECT_TRUE(alerts.Find(id)->Triggered);
    EXPECT_DOUBLE_EQ(alerts.Find(id)->TriggeredPrice, 1.2940);
    // Re-armed while the price is beyond the level: it waits for a new crossing.
    ASSERT_TRUE(alerts.Rearm(id));
    EXPECT_TRUE(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2900, 1.2903, 200).empty());
    EXPECT_TRUE(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2960, 1.2963, 201).empty());
    EXPECT_EQ(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2950, 1.2953, 202).size(), 1u);
    // Other products, the ask side and expired alerts.
    TPriceAlert ask = Below(1.2950);
    ask.UseAsk = true;
    ask.Expiry = 300;
    const QString askId = alerts.Add(ask);
    EXPECT_TRUE(alerts.CheckTick(QStringLiteral("GBPUSD"), 1.0, 1.0, 250).empty());
    EXPECT_TRUE(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2940, 1.2960, 251).empty());
    EXPECT_EQ(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2940, 1.2950, 252).size(), 1u);
    alerts.Rearm(askId);
    alerts.CheckTick(QStringLiteral("EURUSD"), 1.2990, 1.2990, 301);
    EXPECT_TRUE(alerts.CheckTick(QStringLiteral("EURUSD"), 1.2900, 1.2900, 302).empty());
}

TEST(PriceAlertsTest, TheFileKeepsTheAlertsAndTheirCrossingAcrossARestart) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TPriceAlerts::FileNameOf(QStringLiteral("800/01..01")));
    EXPECT_EQ(QFileInfo(path).dir(), QDir(dir.path()));  // the account's text is no path
    QString id;
    {
        TPriceAlerts alerts;
        alerts.SetFile(path);
        ASSERT_TRUE(alerts.Load());
        TPriceAlert a = Below(1.2950);
        a.Note = QStringLiteral("支撑位");
        a.Sound = true;
        id = alerts.Add(a);
        alerts.CheckTick(QStringLiteral("EURUSD"), 1.3000, 1.3003, 10);  // primed
    }
    // The price crossed while the program was away: the first tick after triggers.
    TPriceAlerts again;
    again.SetFile(path);
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Items().size(), 1u);
    EXPECT_EQ(again.Items()[0].Note, QStringLiteral("支撑位"));
    EXPECT_TRUE(again.Items()[0].Sound);
    int fired = 0;
    QObject::connect(&again, &TPriceAlerts::Triggered, [&](const TPriceAlert&) { ++fired; });
    EXPECT_EQ(again.CheckTick(QStringLiteral("EURUSD"), 1.2900, 1.2903, 20).size(), 1u);
    EXPECT_EQ(fired, 1);
    // A new alert gets a new id after a reload.
    EXPECT_NE(again.Add(Below(1.1)), id);
}

// Accounts that differ only in punctuation, or in characters outside ASCII, have files of their
// own; a plain account keeps the name its file has always had.
TEST(PriceAlertsTest, EveryAccountHasAFileOfItsOwn) {
    EXPECT_EQ(TPriceAlerts::FileNameOf(QStringLiteral("80001001")),
              QStringLiteral("alerts-80001001.json"));
    EXPECT_EQ(TPriceAlerts::FileNameOf(QStringLiteral("AB12")), QStringLiteral("alerts-AB12.json"));
    const QStringList accounts{QStringLiteral("AB-12"),  QStringLiteral("AB12"),
                               QStringLiteral("AB.12"),  QStringLiteral("账户一"),
                               QStringLiteral("账户二"), QStringLiteral("../AB12")};
    QStringList names;
    for (const QString& account : accounts) {
        const QString name = TPriceAlerts::FileNameOf(account);
        EXPECT_TRUE(name.startsWith(QStringLiteral("alerts-")) && name.endsWith(".json"));
        EXPECT_FALSE(name.contains(u'/'));
        names << name;
    }
    names.removeDuplicates();
    EXPECT_EQ(names.size(), accounts.size());
}

// The list holds only what its file keeps: an alert the reader would refuse is refused when it
// is added or changed, and a note longer than the file keeps is cut at once.
TEST(PriceAlertsTest, TheListHoldsOnlyWhatItsFileKeeps) {
    TPriceAlerts alerts;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (const double price : {0.0, -1.0, nan, std::numeric_limits<double>::infinity()}) {
        SCOPED_TRACE(price);
        EXPECT_TRUE(alerts.Add(Below(price)).isEmpty());
    }
    TPriceAlert longSymbol = Below(1.1);
    longSymbol.Symbol = QString(TPriceAlerts::kMaxSymbol + 1, u'E');
    EXPECT_TRUE(alerts.Add(longSymbol).isEmpty());
    TPriceAlert noSymbol = Below(1.1);
    noSymbol.Symbol.clear();
    EXPECT_TRUE(alerts.Add(noSymbol).isEmpty());
    EXPECT_TRUE(alerts.Items().empty());

    TPriceAlert a = Below(1.1);
    a.Note = QString(TPriceAlerts::kMaxNote + 1, u'n');
    const QString id = alerts.Add(a);
    ASSERT_FALSE(id.isEmpty());
    EXPECT_EQ(alerts.Find(id)->Note.size(), TPriceAlerts::kMaxNote);
    TPriceAlert changed = *alerts.Find(id);
    changed.Price = nan;
    EXPECT_FALSE(alerts.Update(changed));
    EXPECT_FALSE(alerts.MoveTo(id, 0));
    changed.Price = 1.2;
    changed.Note = QString(TPriceAlerts::kMaxNote + 9, u'm');
    ASSERT_TRUE(alerts.Update(changed));
    EXPECT_EQ(alerts.Find(id)->Note.size(), TPriceAlerts::kMaxNote);
}

// A new alert gets a key no alert of the file holds, also after the largest key there is.
TEST(PriceAlertsTest, ANewAlertGetsAKeyOfItsOwnAfterTheLargestKeyOfTheFile) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alerts-1.json"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"alerts": [{"id": "2147483647", "symbol": "EURUSD", "price": 1.1},
                           {"id": "1", "symbol": "EURUSD", "price": 1.2}]})");
    f.close();
    TPriceAlerts alerts;
    alerts.SetFile(path);
    ASSERT_TRUE(alerts.Load());
    ASSERT_EQ(alerts.Items().size(), 2u);
    for (int i = 0; i < 3; ++i) {
        const QString id = alerts.Add(Below(1.0));
        SCOPED_TRACE(id.toStdString());
        EXPECT_GT(id.toInt(), 0);
        EXPECT_EQ(std::count_if(alerts.Items().begin(), alerts.Items().end(),
                                [&](const TPriceAlert& a) { return a.Id == id; }),
                  1);
    }
}

// The largest list the program itself writes: every alert at the longest symbol and note it
// may hold, every character escaped in the file.
QByteArray FullListFile(const QString& path) {
    TPriceAlerts alerts;
    for (int i = 0; i < TPriceAlerts::kMaxAlerts; ++i) {
        TPriceAlert a = Below(1.2345678901234567e-300);
        a.Symbol = QString(TPriceAlerts::kMaxSymbol, QChar(1));
        a.Note = QString(TPriceAlerts::kMaxNote + 50, QChar(2));  // cut to kMaxNote
        a.Expiry = -9007199254740991;
        if (alerts.Add(a).isEmpty()) return {};
    }
    if (!alerts.Add(Below(1.1)).isEmpty()) return {};  // the list is full
    alerts.SetFile(path);
    if (!alerts.Save()) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every kind of file the list may meet: what the program wrote at its limits reads back whole,
// a bad entry costs that entry alone, a file that cannot be read is moved aside once (the user
// told where, the bytes kept) before a new one is written, and a missing file is an empty list
// with nothing moved.
TEST(PriceAlertsTest, EveryFileSizeAndDamage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alerts-1.json"));
    const QByteArray full = FullListFile(path);
    ASSERT_FALSE(full.isEmpty());
    EXPECT_LE(full.size(), TPriceAlerts::kMaxFileSize);
    const struct {
        const char* what;
        std::optional<QByteArray> bytes;  // none: no file
        int alerts;
        bool movedAside;
    } cases[] = {
        {"missing", std::nullopt, 0, false},
        {"at the writer's limits", full, TPriceAlerts::kMaxAlerts, false},
        {"no price", R"({"alerts": [{"id": "1", "symbol": "EURUSD"},
                                    {"id": "2", "symbol": "EURUSD", "price": 1.1}]})",
         1, false},
        {"bad price", R"({"alerts": [{"id": "1", "symbol": "EURUSD", "price": -1},
                                     {"id": "2", "symbol": "EURUSD", "price": 1.1}]})",
         1, false},
        {"not an object", R"({"alerts": [7, {"id": "2", "symbol": "EURUSD", "price": 1.1}]})", 1,
         false},
        {"a second alert of an id",
         R"({"alerts": [{"id": "1", "symbol": "A", "price": 1}, {"id": "1", "symbol": "B", "price": 2},
                        {"id": "3", "symbol": "C", "price": 3}]})",
         2, false},
        {"a time beyond any clock",
         R"({"alerts": [{"id": "1", "symbol": "EURUSD", "price": 1.1, "expiry": 1e300},
                        {"id": "2", "symbol": "EURUSD", "price": 1.1, "triggeredAt": -1e19},
                        {"id": "3", "symbol": "EURUSD", "price": 1.1, "expiry": 9e18}]})",
         1, false},
        {"not JSON", "{not json", 0, true},
        {"cut short", full.left(full.size() / 2), 0, true},
        {"a list, not an object", "[1, 2]", 0, true},
        {"no alert list", R"({"alerts": {"id": "1"}})", 0, true},
        {"larger than any list", QByteArray(TPriceAlerts::kMaxFileSize + 1, ' '), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path);
        for (const QString& copy : test::DamagedCopies(path)) QFile::remove(dir.filePath(copy));
        if (c.bytes) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(*c.bytes);
        }
        test::MessageBoxRecorder boxes;
        TPriceAlerts alerts;
        alerts.SetFile(path);
        EXPECT_EQ(alerts.Load(), !c.movedAside);
        EXPECT_EQ(int(alerts.Items().size()), c.alerts);
        if (!c.movedAside) {
            test::ExpectLeftInPlace(path, c.bytes, boxes);
            continue;
        }
        test::ExpectMovedAsideOnce(path, *c.bytes, boxes);
        // The next change writes a new file in its place; the copy stays, nobody is told again.
        ASSERT_FALSE(alerts.Add(Below(1.1)).isEmpty());
        TPriceAlerts again;
        again.SetFile(path);
        EXPECT_TRUE(again.Load());
        EXPECT_EQ(again.Items().size(), 1u);
        EXPECT_EQ(test::DamagedCopies(path).size(), 1);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

}  // namespace
}  // namespace corvane
