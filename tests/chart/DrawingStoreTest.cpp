// The drawing objects of every product and their file: a round trip keeps every field, a
// damaged file or entry is left out (and logged) without losing the good ones, and the
// limits hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>
#include <optional>

#include "TestSupport.h"
#include "chart/DrawingStore.h"

namespace corvane {
namespace {

// Style fields are fixed, and the two anchors lie an hour apart (1709254800 - 1709251200 = 3600
// seconds) with the second price 0.01 above the first, so objects built with different prices
// compare unequal.
XXLine Object(TDrawingKind kind, double price) {
    XXLine o;
    o.kind = kind;
    o.colour = 0x123456;
    o.penStyle = 2;
    o.penWidth = 3;
    o.fontSize = 14;
    o.anchor[0] = {1709251200, price};
    o.anchor[1] = {1709254800, price + 0.01};
    return o;
}

// Each test gets a new temporary directory, so the drawings file never carries over from one test
// to the next.
class DrawingStoreTest : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("drawings.json")); }
    // Replaces the store file with raw bytes; a failed open stops only this helper, not the
    // calling test.
    void Write(const QByteArray& bytes) {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};

TEST_F(DrawingStoreTest, EveryChangeIsWrittenAndReadBack) {
    TDrawingStore store;
    store.SetFile(Path());
    QSignalSpy changed(&store, &TDrawingStore::Changed);
    XXLine text = Object(TDrawingKind::Text, 1.2345);
    text.text = QStringLiteral("支撑 \"level\"\n2");
    // The lower-case symbol lands in the same product as EURUSD: the first Changed signal carries
    // EURUSD, and the reload finds two objects under it.
    ASSERT_TRUE(store.Add(QStringLiteral("eurusd"), Object(TDrawingKind::TrendLine, 1.1)));
    ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), text));
    ASSERT_TRUE(store.Add(QStringLiteral("XAUUSD"), Object(TDrawingKind::GannAngles, 2300.5)));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("EURUSD"));

    // A second store reading the same file shows that each Add, Remove and Clear wrote the file at
    // once, with no Save call.
    TDrawingStore again;
    again.SetFile(Path());
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Drawings(QStringLiteral("EURUSD")).size(), 2u);
    EXPECT_EQ(again.Drawings(QStringLiteral("EURUSD"))[0], Object(TDrawingKind::TrendLine, 1.1));
    EXPECT_EQ(again.Drawings(QStringLiteral("EURUSD"))[1], text);
    EXPECT_EQ(again.Drawings(QStringLiteral("xauusd")).size(), 1u);

    ASSERT_TRUE(store.Remove(QStringLiteral("EURUSD"), 0));
    // Index 5 is past the single object left, so Remove refuses it.
    EXPECT_FALSE(store.Remove(QStringLiteral("EURUSD"), 5));
    store.Clear(QStringLiteral("XAUUSD"));
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Drawings(QStringLiteral("EURUSD")).size(), 1u);
    EXPECT_EQ(again.Drawings(QStringLiteral("EURUSD"))[0], text);
    EXPECT_TRUE(again.Drawings(QStringLiteral("XAUUSD")).empty());
}

TEST_F(DrawingStoreTest, DamagedEntriesAreLeftOutAndTheRestKept) {
    Write(R"({"version":1,"products":{
        "EURUSD":[
          {"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]},
          {"kind":3,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]},
          {"kind":2,"colour":-1,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]},
          {"kind":2,"colour":255,"penStyle":9,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]},
          {"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,"x"],[0,0]]},
          {"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1]]},
          {"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1e300,1.1],[1709254800,1.2],[0,0]]},
          {"kind":24,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,"text":7,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]},
          "not an object"
        ],
        "":[{"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,
           "points":[[1709251200,1.1],[1709254800,1.2],[0,0]]}],
        "XAUUSD":"not a list"}})");
    // Of all these entries only the first EURUSD object survives, and the empty symbol and the
    // non-list XAUUSD product are dropped; Load still succeeds because the file as a whole parses.
    TDrawingStore store;
    store.SetFile(Path());
    EXPECT_TRUE(store.Load());
    ASSERT_EQ(store.Drawings(QStringLiteral("EURUSD")).size(), 1u);
    EXPECT_EQ(store.Drawings(QStringLiteral("EURUSD"))[0].colour, 255u);
    EXPECT_TRUE(store.Drawings(QStringLiteral("XAUUSD")).empty());
}

// A store full to every limit, every number at its longest and every character of the texts
// and symbols escaped or three bytes long: the largest file the store itself writes.
QByteArray FullStoreFile(const QString& path) {
    TDrawingStore store;  // no file while it fills: one write at the end
    // textLeft spreads kMaxTextTotal across the objects: each takes min(textLeft, kMaxText)
    // characters, so once the budget is spent, later objects get empty text.
    int textLeft = TDrawingStore::kMaxTextTotal;
    for (int p = 0; p < TDrawingStore::kMaxProducts; ++p) {
        // The symbol is kMaxSymbol - 4 three-byte characters plus the index padded to four digits
        // (p = 7 gives the suffix 0007), which makes every symbol distinct and full length.
        const QString symbol = QString(TDrawingStore::kMaxSymbol - 4, u'汇') +
                               QString::number(p).rightJustified(4, u'0');
        for (int k = 0; k < TDrawingStore::kMaxPerProduct; ++k) {
            XXLine o;
            o.kind = TDrawingKind::Text;
            o.colour = 0xFFFFFF;
            o.penStyle = 4;
            o.penWidth = 20;
            o.fontSize = 200;
            for (TDrawingAnchor& a : o.anchor) a = {-99999999999, -1.2345678901234567e-300};
            const int chars = std::min(textLeft, int(TDrawingStore::kMaxText));
            // QChar(1) is a control character, which JSON writes as a six-character escape.
            o.text = QString(chars, QChar(1));
            textLeft -= chars;
            // Any refusal returns an empty array, which the caller's non-empty assertion turns
            // into a failure.
            if (!store.Add(symbol, o)) return {};
        }
    }
    store.SetFile(path);
    if (!store.Save()) return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every kind of file the store may meet: what the store wrote at its own limits reads back
// whole, a bad entry costs that entry alone, a file that cannot be read is moved aside once
// (the user told where, the bytes kept) before a new one is written, and a missing file is an
// empty store with nothing moved.
TEST_F(DrawingStoreTest, EveryFileSizeAndDamage) {
    const QByteArray full = FullStoreFile(Path());
    ASSERT_FALSE(full.isEmpty());
    EXPECT_LE(full.size(), TDrawingStore::kMaxFileBytes);
    const QByteArray good(R"({"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,)"
                          R"("points":[[1709251200,1.1],[1709254800,1.2],[0,0]]})");
    const QByteArray bad(R"({"kind":2,"colour":255,"penStyle":0,"penWidth":1,"fontSize":9,)"
                         R"("points":[[1709251200,"x"],[1709254800,1.2],[0,0]]})");
    // Each case gives the file content, the Count expected after Load, and whether Load must fail
    // and move the file aside.
    const struct {
        const char* what;
        std::optional<QByteArray> bytes;  // none: no file
        int objects;
        bool movedAside;
    } cases[] = {
        {"missing", std::nullopt, 0, false},
        {"at the writer's limits", full,
         TDrawingStore::kMaxProducts * TDrawingStore::kMaxPerProduct, false},
        {"one bad entry",
         R"({"version":1,"products":{"EURUSD":[)" + good + "," + bad + "," + good + "]}}", 2,
         false},
        {"one product not a list",
         R"({"version":1,"products":{"EURUSD":[)" + good + R"(],"XAUUSD":7}})", 1, false},
        {"not JSON", "{not json", 0, true},
        {"cut short", full.left(full.size() / 2), 0, true},
        {"not an object", "[1,2,3]", 0, true},
        {"no product list", R"({"version":1,"products":[1]})", 0, true},
        {"larger than any store", QByteArray(TDrawingStore::kMaxFileBytes + 1, ' '), 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removing the file and any earlier damaged copies makes each case start alone, so the
        // later one-copy check counts only this case's copy.
        QFile::remove(Path());
        for (const QString& copy : test::DamagedCopies(Path())) QFile::remove(dir.filePath(copy));
        if (c.bytes) Write(*c.bytes);
        // The recorder captures only the message boxes shown during this case.
        test::MessageBoxRecorder boxes;
        TDrawingStore store;
        store.SetFile(Path());
        // Load reports failure in exactly the cases where the file is moved aside.
        EXPECT_EQ(store.Load(), !c.movedAside);
        EXPECT_EQ(store.Count(), c.objects);
        if (!c.movedAside) {
            test::ExpectLeftInPlace(Path(), c.bytes, boxes);
            continue;
        }
        test::ExpectMovedAsideOnce(Path(), *c.bytes, boxes);
        // The next change writes a new file in its place; the copy stays, nobody is told again.
        ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::Arc, 1.1)));
        TDrawingStore again;
        again.SetFile(Path());
        EXPECT_TRUE(again.Load());
        EXPECT_EQ(again.Count(), 1);
        EXPECT_EQ(test::DamagedCopies(Path()).size(), 1);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

TEST_F(DrawingStoreTest, ObjectsThatCannotBeKeptAreRefused) {
    TDrawingStore store;
    // Each refusal stands for one rule: a NaN price, kind None, an empty symbol, and text one
    // character over kMaxText.
    XXLine bad = Object(TDrawingKind::TrendLine, 1.1);
    bad.anchor[1].price = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), bad));
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::None, 1.1)));
    EXPECT_FALSE(store.Add(QString(), Object(TDrawingKind::TrendLine, 1.1)));
    XXLine longText = Object(TDrawingKind::Text, 1.1);
    longText.text = QString(TDrawingStore::kMaxText + 1, u'x');
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), longText));
    // Prices of 1 + i keep the kMaxPerProduct objects distinct; the next Add is then refused, and
    // the count stays at the limit.
    for (int i = 0; i < TDrawingStore::kMaxPerProduct; ++i)
        ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::TrendLine, 1 + i)));
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::TrendLine, 1.1)));
    EXPECT_EQ(store.Drawings(QStringLiteral("EURUSD")).size(),
              std::size_t(TDrawingStore::kMaxPerProduct));
}

}  // namespace
}  // namespace corvane
