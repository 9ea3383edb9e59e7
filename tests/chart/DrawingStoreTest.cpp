// The drawing objects of every product and their file: a round trip keeps every field, a
// damaged file or entry is left out (and logged) without losing the good ones, and the
// limits hold.
#include <gtest/gtest.h>

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

#include "chart/DrawingStore.h"

namespace corvane {
namespace {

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

class DrawingStoreTest : public ::testing::Test {
protected:
    QString Path() const { return dir.filePath(QStringLiteral("drawings.json")); }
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
    ASSERT_TRUE(store.Add(QStringLiteral("eurusd"), Object(TDrawingKind::TrendLine, 1.1)));
    ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), text));
    ASSERT_TRUE(store.Add(QStringLiteral("XAUUSD"), Object(TDrawingKind::GannAngles, 2300.5)));
    EXPECT_EQ(changed.count(), 3);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("EURUSD"));

    TDrawingStore again;
    again.SetFile(Path());
    ASSERT_TRUE(again.Load());
    ASSERT_EQ(again.Drawings(QStringLiteral("EURUSD")).size(), 2u);
    EXPECT_EQ(again.Drawings(QStringLiteral("EURUSD"))[0], Object(TDrawingKind::TrendLine, 1.1));
    EXPECT_EQ(again.Drawings(QStringLiteral("EURUSD"))[1], text);
    EXPECT_EQ(again.Drawings(QStringLiteral("xauusd")).size(), 1u);

    ASSERT_TRUE(store.Remove(QStringLiteral("EURUSD"), 0));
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
    TDrawingStore store;
    store.SetFile(Path());
    EXPECT_TRUE(store.Load());
    ASSERT_EQ(store.Drawings(QStringLiteral("EURUSD")).size(), 1u);
    EXPECT_EQ(store.Drawings(QStringLiteral("EURUSD"))[0].colour, 255u);
    EXPECT_TRUE(store.Drawings(QStringLiteral("XAUUSD")).empty());
}

TEST_F(DrawingStoreTest, UnusableFilesGiveAnEmptyStore) {
    const QByteArray cases[] = {
        QByteArray("{not json"),
        QByteArray("[1,2,3]"),
        QByteArray(TDrawingStore::kMaxFileBytes + 1, ' '),
    };
    for (const QByteArray& bytes : cases) {
        Write(bytes);
        TDrawingStore store;
        store.SetFile(Path());
        ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::Arc, 1.1)));
        Write(bytes);
        EXPECT_FALSE(store.Load()) << bytes.left(20).toStdString();
        EXPECT_TRUE(store.Drawings(QStringLiteral("EURUSD")).empty());
    }
    QFile::remove(Path());
    TDrawingStore missing;
    missing.SetFile(Path());
    EXPECT_TRUE(missing.Load());  // no file yet: nothing drawn so far
}

TEST_F(DrawingStoreTest, ObjectsThatCannotBeKeptAreRefused) {
    TDrawingStore store;
    XXLine bad = Object(TDrawingKind::TrendLine, 1.1);
    bad.anchor[1].price = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), bad));
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::None, 1.1)));
    EXPECT_FALSE(store.Add(QString(), Object(TDrawingKind::TrendLine, 1.1)));
    XXLine longText = Object(TDrawingKind::Text, 1.1);
    longText.text = QString(TDrawingStore::kMaxText + 1, u'x');
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), longText));
    for (int i = 0; i < TDrawingStore::kMaxPerProduct; ++i)
        ASSERT_TRUE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::TrendLine, 1 + i)));
    EXPECT_FALSE(store.Add(QStringLiteral("EURUSD"), Object(TDrawingKind::TrendLine, 1.1)));
    EXPECT_EQ(store.Drawings(QStringLiteral("EURUSD")).size(),
              std::size_t(TDrawingStore::kMaxPerProduct));
}

}  // namespace
}  // namespace corvane
