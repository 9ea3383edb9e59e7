// Price alerts: once per crossing, re-arming, expiry, the account's file written whole and a
// damaged file ignored.

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
    EXPECT_TRUE(path.endsWith(QStringLiteral("/alerts-8000101.json")));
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

TEST(PriceAlertsTest, ADamagedFileIsIgnoredAndLeftAsItIs) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("alerts-1.json"));
    const QByteArray cases[] = {
        "{not json",
        "[1, 2]",
        R"({"alerts": [{"id": "1", "symbol": "EURUSD"}]})",               // no price
        R"({"alerts": [{"id": "1", "symbol": "EURUSD", "price": -1}]})",  // bad price
        R"({"alerts": [{"id": "1", "symbol": "A", "price": 1}, {"id": "1", "symbol": "B", "price": 2}]})",
    };
    for (const QByteArray& bytes : cases) {
        SCOPED_TRACE(bytes.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        f.close();
        TPriceAlerts alerts;
        alerts.SetFile(path);
        EXPECT_FALSE(alerts.Load());
        EXPECT_TRUE(alerts.Items().empty());
        QFile back(path);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), bytes);
    }
}

}  // namespace
}  // namespace corvane
