// The seed file reader and the database it creates.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "core/Utils.h"
#include "model/CustBills.h"
#include "model/CustHistorys.h"
#include "model/Customer.h"
#include "model/Products.h"
#include "server/DealingEngine.h"
#include "server/SimStore.h"

namespace corvane {
namespace {

TEST(SeedTest, ParsesSectionsAndRejectsStrayLines) {
    std::vector<TSeedSection> sections;
    QString error;
    ASSERT_TRUE(ParseSeedText("; comment\n[Product EURUSD]\nDigit = 4\n\n[Company root]\n",
                              sections, error));
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0].Kind, "Product");
    EXPECT_EQ(sections[0].Key, "EURUSD");
    ASSERT_EQ(sections[0].Values.size(), 1u);
    EXPECT_EQ(sections[0].Values[0].second, "4");
    EXPECT_EQ(sections[1].Line, 5);

    // Each input fails for its own reason: a value before any header, an unclosed header, and a
    // line with no '='; every error message starts with "line ".
    for (const char* bad : {"Digit=4\n", "[Product EURUSD\n", "[Product X]\njust text\n"}) {
        EXPECT_FALSE(ParseSeedText(bad, sections, error)) << bad;
        EXPECT_TRUE(error.startsWith("line ")) << bad;
    }
}

TEST(SeedTest, AssignsFieldsByNameAndNamesTheBadOnes) {
    // Kind, key, values and line number; "digit" in lowercase still sets Digit, and the non-ASCII
    // name must come through unchanged.
    TSeedSection s{
        "Product", "EURUSD", {{"digit", "4"}, {"dUnit", "0.0001"}, {"sName", "欧元"}}, 3};
    TProductItem p;
    QString error;
    ASSERT_TRUE(AssignSeedFields(p, s, {}, error));
    EXPECT_EQ(p.Digit, 4);
    EXPECT_DOUBLE_EQ(p.dUnit, 0.0001);
    EXPECT_EQ(p.sName, "欧元");

    struct Case {
        std::pair<QString, QString> value;
        const char* mention;
    } cases[] = {{{"NoSuchField", "1"}, "NoSuchField"}, {{"Digit", "four"}, "four"}};
    for (const Case& c : cases) {
        TSeedSection bad{"Product", "X", {c.value}, 7};
        EXPECT_FALSE(AssignSeedFields(p, bad, {}, error));
        EXPECT_TRUE(error.contains("line 7") && error.contains(c.mention)) << error.toStdString();
    }
    // Names in the third argument are accepted even though the record has no such field.
    TSeedSection extra{"Product", "X", {{"SimPrice", "1.2"}}, 1};
    EXPECT_TRUE(AssignSeedFields(p, extra, {"SimPrice"}, error));
}

TEST(SeedTest, ReadsDateTimesInEveryForm) {
    double day = 0;
    ASSERT_TRUE(ParseSeedDateTime("2012-12-31 23:59:00", day));
    // Whole days as day numbers, with the time of day as the fraction: 23:59 adds 1439 / 1440.
    EXPECT_NEAR(day, 41274 + (23 * 60 + 59) / 1440.0, 1e-9);
    ASSERT_TRUE(ParseSeedDateTime("41274.5", day));
    EXPECT_DOUBLE_EQ(day, 41274.5);
    // "now" takes a signed offset in days or hours, in either case; 6h is 0.25 of a day, and the
    // 1e-3 tolerance, about 86 seconds, covers the clock moving between the two reads.
    ASSERT_TRUE(ParseSeedDateTime("now-2d", day));
    EXPECT_NEAR(day, NowDayNumber() - 2, 1e-3);
    ASSERT_TRUE(ParseSeedDateTime("NOW+6h", day));
    EXPECT_NEAR(day, NowDayNumber() + 0.25, 1e-3);
    EXPECT_FALSE(ParseSeedDateTime("yesterday", day));
}

TEST(SeedTest, ShippedSeedCreatesTheDemoWorldWithHashedPasswords) {
    QTemporaryDir dir;
    const QString db = QDir(dir.path()).filePath("s.db");
    TSimStore store;
    QString error;
    // A database that does not yet exist is created from the seed named by CORVANE_SIM_SEED.
    ASSERT_TRUE(store.Open(db, CORVANE_SIM_SEED, error)) << error.toStdString();
    EXPECT_TRUE(store.CreatedFromSeed());
    TDealingEngine engine(store);
    ASSERT_TRUE(engine.Load(error)) << error.toStdString();
    EXPECT_EQ(engine.AccountCount(), 2);
    ASSERT_NE(engine.FindCompany("root"), nullptr);
    TSimAccount* practice = engine.FindAccount("80001001");
    ASSERT_NE(practice, nullptr);
    // The stored hash differs even from the plain digest of the password.
    EXPECT_NE(practice->Hash, PasswordDigest("80001001"));  // salted, never the digest itself
    EXPECT_EQ(practice->Positions.Count(), 1);
    EXPECT_EQ(practice->Pending.Count(), 1);
    store.Close();

    // Nothing of the passwords is in the file in readable form.
    QFile file(db);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // Neither the plain password nor its digest appears anywhere in the raw file bytes.
    EXPECT_FALSE(bytes.contains("live1234"));
    EXPECT_FALSE(bytes.contains(PasswordDigest("live1234").toLatin1()));

    TSimStore reopened;
    // An existing database opens without its seed, and CreatedFromSeed reports false.
    ASSERT_TRUE(reopened.Open(db, "/nonexistent/seed.ini", error));  // the seed is not needed
    EXPECT_FALSE(reopened.CreatedFromSeed());
}

// The seed's open bills and closed trades are sized as the simulator books orders: a quantity
// unit is the account's lot factor of the product's lot, the amount that many units.
TEST(SeedTest, ShippedTradesAreSizedInTheProductsUnits) {
    QTemporaryDir dir;
    TSimStore store;
    QString error;
    ASSERT_TRUE(store.Open(QDir(dir.path()).filePath("s.db"), CORVANE_SIM_SEED, error))
        << error.toStdString();
    TDealingEngine engine(store);
    ASSERT_TRUE(engine.Load(error)) << error.toStdString();
    // Checks one trade: its unit size is what the owning account gives for the product's DAmount,
    // and its amount is quantity times unit size, so 10 units of 10,000 must be 100,000.
    auto expectSized = [&](const QString& account, const QString& symbol, std::int32_t qty,
                           std::int32_t unitSize, std::int32_t amount, const QString& id) {
        const TSimAccount* owner = engine.FindAccount(account);
        const TProductItem* product = engine.Products().ItemBySymbol(symbol);
        ASSERT_TRUE(owner && product) << id.toStdString();
        EXPECT_EQ(unitSize, owner->Customer.ProductUnitSize(product->DAmount)) << id.toStdString();
        EXPECT_EQ(amount, qty * unitSize) << id.toStdString();
    };
    TCustBills bills;
    ASSERT_TRUE(store.LoadOpenBills(bills));
    ASSERT_GT(bills.Count(), 0);
    for (int i = 0; i < bills.Count(); ++i) {
        const TCustBillItem& b = *bills[i];
        expectSized(b.CustId, b.Symbol, b.Qty, b.UnitSize, b.Amount, b.BillId);
    }
    TCustHistorys history;
    ASSERT_TRUE(store.LoadHistory(history));
    ASSERT_GT(history.Count(), 0);
    for (int i = 0; i < history.Count(); ++i) {
        const TCustHistoryItem& h = *history[i];
        expectSized(h.CUSTID, h.SYMBOL, h.QTY, h.UNITSIZE, h.AMOUNT, h.CLOSEBILLID);
    }
}

// Each case writes a bad seed into its own temporary directory and expects Open to fail with an
// error that names both the problem and the seed file.
TEST(SeedTest, BadSeedLeavesNoDatabaseBehind) {
    const struct {
        const char* seed;
        const char* said;  // what the error names
    } cases[] = {
        {"[Product EURUSD]\nDigit=4\nBogus=1\n", "Bogus"},
        {"[Product EURUSD]\nDigit=4\ndUnit=100000\n", "SimPrice"},
        {"[Product TOOLONGNAME]\ndUnit=100000\nSimPrice=1.1\n", "1 to 8 characters"},
        {"[Customer 80001009]\nNoSuchField=1\n", "NoSuchField"},
        {"[SysParam MarginRate]\nNoSuchField=1\n", "NoSuchField"},
        {"[Company C1]\nNoSuchField=1\n", "NoSuchField"},
        {"[Planet Mars]\nSize=1\n", "unknown section kind \"Planet\""},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        const QString seed = QDir(dir.path()).filePath("bad.ini");
        QFile f(seed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.seed);
        f.close();
        const QString db = QDir(dir.path()).filePath("s.db");
        TSimStore store;
        QString error;
        EXPECT_FALSE(store.Open(db, seed, error)) << c.seed;
        EXPECT_TRUE(error.contains(c.said) && error.contains("bad.ini")) << error.toStdString();
        // After the failure no database file is left behind.
        EXPECT_FALSE(QFile::exists(db)) << c.seed;
    }
}

// The reply packs into 24 bytes: the order id takes the first 12, with a terminating zero, so only
// 11 characters survive.
TEST(OrderReplyTest, HasTheTwentyFourByteLayout) {
    TOrderReply r;
    r.OrderId = "D12345678901";  // longer than 11 characters: cut
    r.Price = 1.25;
    r.Status = TOrderReply::kRefused;
    r.MessageId = 30008;
    const QByteArray b = r.ToBytes();
    ASSERT_EQ(b.size(), 24);
    EXPECT_EQ(QByteArray(b.constData(), 12), QByteArray("D1234567890\0", 12));
    TOrderReply back;
    ASSERT_TRUE(TOrderReply::FromBytes(b, back));
    EXPECT_EQ(back.OrderId, "D1234567890");
    EXPECT_EQ(back.Price, 1.25);
    // kRefused reads back as 5002.
    EXPECT_EQ(back.Status, 5002);
    EXPECT_EQ(back.MessageId, 30008);
    // The low byte of MessageId sits at offset 22: 30008 is 0x7538, so that byte is 0x38.
    EXPECT_EQ(quint8(b[22]), 30008 & 0xFF);
}

}  // namespace
}  // namespace corvane
