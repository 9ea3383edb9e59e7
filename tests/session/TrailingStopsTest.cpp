// Trailing stops: price paths give the modify requests they should (none on an adverse move,
// none while one is out, never loosening, never outside the stop band, a refusal retried only
// for a better stop or after a pause), a position that leaves the list ends its trailing, and
// the distances are kept in the account's file, which reads back and survives damage.
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "SessionTestSupport.h"
#include "TestSupport.h"
#include "model/CustBills.h"
#include "model/ModelTestSupport.h"
#include "model/Products.h"
#include "model/TradeChecks.h"
#include "net/TickContainer.h"
#include "session/ClientTrading.h"
#include "session/SessionRequest.h"
#include "session/TrailingStops.h"

namespace corvane {
namespace {

using TState = TTrailingStops::TState;

// One position of EURUSD (4 digits, a point 0.0001, stops at least 10 points away) and the
// trailing engine with a fake server: every modify request is kept until the test answers it.
class TrailingStopsTest : public ::testing::Test {
protected:
    TrailingStopsTest() : positions_(false), trails_(trading_, positions_, products_, ticks_) {
        product_ = test::AddProduct(products_, {"EURUSD", 1, 4, 0.0001, 1.1000, 1.1002});
        product_->StopPips = 10;
        positions_.Products = &products_;
        trails_.SendModify = [this](const TCustBillItem& request) {
            auto* r = new TSessionRequest(&trading_);
            sent_.push_back({request.BillId, request.Stop, r});
            return r;
        };
        trails_.Now = [this] { return now_; };
        trails_.CanSend = [this] { return connected_; };
    }

    TCustBillItem* AddPosition(const char* id, bool sell, double stop = 0) {
        TCustBillItem* b =
            test::AddBill(positions_, {id, "EURUSD", sell ? 0 : 1, 100000, 1.1000, 0.0001});
        b->Stop = stop;
        return b;
    }

    // A tick as the store hands it on: the product's prices first (its own observer).
    void Tick(double bid, double ask) {
        product_->Bid = bid;
        product_->Ask = ask;
        trails_.CheckTick(test::MakeTick("EURUSD", bid, ask));
    }

    enum class Reply { None, Ok, OkBeforePush, Refuse, NoAnswer };
    // Answers the request out; Ok also brings the push that shows the new stop in the list.
    void Answer(Reply reply) {
        if (reply == Reply::None || sent_.empty()) return;
        Sent& s = sent_.back();
        ASSERT_FALSE(s.request->Ended());
        if (reply == Reply::Ok) {
            TCustBillItem* bill = nullptr;
            ASSERT_TRUE(positions_.FindBill(s.billId, bill));
            bill->Stop = s.stop;
            trails_.PositionsChanged();
        }
        if (reply == Reply::Refuse) s.request->SetMessage(QStringLiteral("交易关闭"));
        if (reply == Reply::NoAnswer) s.request->SetOutcomeUnknown(true);
        s.request->Finish(reply == Reply::Ok || reply == Reply::OkBeforePush);
    }

    struct Sent {
        QString billId;
        double stop;
        TSessionRequest* request;
    };
    TClientTrading trading_;
    TProducts products_;
    TCustBills positions_;
    TTickContainer ticks_;
    TTrailingStops trails_;
    TProductItem* product_ = nullptr;
    std::vector<Sent> sent_;
    qint64 now_ = 1000000;
    bool connected_ = true;
};

// Price paths of one position: each tick sends the stop it should (0: none), checked against
// the close window's own stop band at that tick's prices, with never more than one request out.
TEST_F(TrailingStopsTest, PricePathsGiveTheirModifyRequests) {
    struct Step {
        double bid;
        double sent;                // the stop of the request this tick sends; 0: none
        Reply reply = Reply::None;  // the answer to the request out, after the tick
        qint64 later = 0;           // ms the clock moves before the tick
        int stopPips = 0;           // the product's band changes before the tick (0: not)
        bool offline = false;       // the session is not connected at the tick
    };
    const struct {
        const char* what;
        bool sell;
        double stop;  // the position's stop at the start
        int distance;
        std::vector<Step> path;
    } cases[] = {
        {"a buy follows a rising bid and holds on a fall",
         false,
         0,
         20,
         {{1.1000, 1.0980, Reply::Ok},
          {1.1005, 1.0985, Reply::Ok},
          {1.1003, 0},  // adverse
          {1.1005, 0},  // back where it was: not a point better
          {1.1006, 1.0986, Reply::Ok}}},
        {"a sell follows a falling ask and holds on a rise",
         true,
         0,
         20,
         // A sell closes at the ask: 2 points above the bid here.
         {{1.1000, 1.1022, Reply::Ok}, {1.1010, 0}, {1.0993, 1.1015, Reply::Ok}, {1.0994, 0}}},
        {"a tighter stop of the position is never loosened",
         false,
         1.0990,
         20,
         {{1.1000, 0}, {1.1010, 0}, {1.1011, 1.0991, Reply::Ok}}},
        {"none while one is out",
         false,
         0,
         20,
         {{1.1000, 1.0980},
          {1.1010, 0},
          {1.1020, 0, Reply::OkBeforePush},
          {1.1020, 1.1000, Reply::Ok}}},
        {"an accepted stop holds before the list shows it",
         false,
         0,
         20,
         {{1.1000, 1.0980, Reply::OkBeforePush}, {1.0990, 0}, {1.1000, 0}, {1.1001, 1.0981}}},
        {"the band: at its edge, and a wider band keeps the stop further away",
         false,
         0,
         10,
         {{1.1000, 1.0990, Reply::Ok}, {1.1020, 1.0995, Reply::Ok, 0, 25}, {1.1021, 1.0996}}},
        {"a refusal is tried again for a better stop or after the pause",
         false,
         0,
         20,
         {{1.1000, 1.0980, Reply::Refuse},
          {1.1000, 0},
          {1.1000, 0, Reply::None, TTrailingStops::kRetryPauseMs - 1},
          {1.1001, 1.0981, Reply::Refuse},
          {1.1001, 1.0981, Reply::Ok, TTrailingStops::kRetryPauseMs}}},
        {"no answer waits like a refusal",
         true,
         0,
         30,
         {{1.1000, 1.1032, Reply::NoAnswer}, {1.1000, 0}, {1.0999, 1.1031, Reply::Ok}}},
        {"nothing goes out without a connection",
         false,
         0,
         20,
         {{1.1000, 0, Reply::None, 0, 0, true}, {1.1000, 1.0980, Reply::Ok}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        positions_.Clear();
        trails_.PositionsChanged();
        sent_.clear();
        product_->StopPips = 10;
        connected_ = true;
        AddPosition("P1", c.sell, c.stop);
        product_->Bid = product_->Ask = 0;  // no price yet: Set sends nothing
        ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), c.distance));
        ASSERT_TRUE(sent_.empty());
        for (std::size_t i = 0; i < c.path.size(); ++i) {
            const Step& s = c.path[i];
            SCOPED_TRACE(i);
            now_ += s.later;
            if (s.stopPips) product_->StopPips = s.stopPips;
            connected_ = !s.offline;
            const std::size_t before = sent_.size();
            Tick(s.bid, s.bid + 0.0002);
            if (s.sent == 0) {
                EXPECT_EQ(sent_.size(), before);
            } else {
                ASSERT_EQ(sent_.size(), before + 1);
                EXPECT_EQ(sent_.back().billId, QStringLiteral("P1"));
                EXPECT_DOUBLE_EQ(sent_.back().stop, s.sent);
                EXPECT_FALSE(
                    PositionStopBound(*product_, c.sell, true).Excludes(sent_.back().stop));
                EXPECT_EQ(trails_.Find(QStringLiteral("P1"))->State, TState::Waiting);
            }
            EXPECT_LE(trails_.Outstanding(), 1);
            Answer(s.reply);
        }
        // Whatever is still out is answered before the next path.
        if (trails_.Outstanding()) Answer(Reply::Ok);
        EXPECT_EQ(trails_.Outstanding(), 0);
    }
}

// The state after an answer, as the positions grid shows it.
TEST_F(TrailingStopsTest, TheAnswerIsTheStateOfThePosition) {
    const struct {
        Reply reply;
        TState state;
        const char* message;
    } cases[] = {
        {Reply::Ok, TState::Trailing, ""},
        {Reply::Refuse, TState::Refused, "交易关闭"},
        {Reply::NoAnswer, TState::Unknown, ""},
    };
    for (const auto& c : cases) {
        positions_.Clear();
        trails_.PositionsChanged();
        AddPosition("P1", false);
        ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 20));  // at the product's prices now
        ASSERT_EQ(trails_.Outstanding(), 1);
        Answer(c.reply);
        const TTrailingStops::TTrail* t = trails_.Find(QStringLiteral("p1"));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->State, c.state);
        EXPECT_EQ(t->Message, QString::fromUtf8(c.message));
        EXPECT_EQ(trails_.Outstanding(), 0);
    }
}

// Only a listed position, and a distance from the product's band to the largest one.
TEST_F(TrailingStopsTest, SetAcceptsTheAllowedDistancesOnly) {
    AddPosition("P1", false);
    connected_ = false;  // nothing is sent here
    const struct {
        const char* bill;
        int distance;
        bool accepted;
    } cases[] = {
        {"P1", 9, false},  // nearer than the band (StopPips 10)
        {"P1", 10, true},
        {"P1", TTrailingStops::kMaxDistance, true},
        {"P1", TTrailingStops::kMaxDistance + 1, false},
        {"P1", 0, false},
        {"P2", 20, false},  // not a listed position
        {"", 20, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.distance);
        trails_.Remove(QStringLiteral("P1"));
        EXPECT_EQ(trails_.Set(QString::fromLatin1(c.bill), c.distance), c.accepted);
        EXPECT_EQ(trails_.Count(), c.accepted ? 1 : 0);
    }
    EXPECT_EQ(TTrailingStops::MinDistance(*product_), 10);
}

// A position that leaves the list ends its trailing; the answer to its last request, arriving
// after that, changes nothing and sends nothing.
TEST_F(TrailingStopsTest, APositionThatIsGoneEndsItsTrailing) {
    AddPosition("P1", false);
    AddPosition("P2", true);
    ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 20));
    ASSERT_TRUE(trails_.Set(QStringLiteral("P2"), 20));
    ASSERT_EQ(sent_.size(), 2u);
    int changes = 0;
    QObject::connect(&trails_, &TTrailingStops::Changed, [&] { ++changes; });
    positions_.DeleteBill(u"P1");
    trails_.PositionsChanged();
    EXPECT_EQ(trails_.Find(QStringLiteral("P1")), nullptr);
    EXPECT_NE(trails_.Find(QStringLiteral("P2")), nullptr);
    EXPECT_EQ(changes, 1);
    sent_[0].request->Finish(true);
    EXPECT_EQ(trails_.Find(QStringLiteral("P1")), nullptr);
    EXPECT_EQ(changes, 1);
    Tick(1.0900, 1.0902);
    EXPECT_EQ(sent_.size(), 2u);  // P2 still waits for its answer
}

// Ending and starting again while a request is out sends nothing until its answer came.
TEST_F(TrailingStopsTest, StartingAgainWaitsForTheRequestOut) {
    AddPosition("P1", false);
    ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 20));
    ASSERT_EQ(sent_.size(), 1u);
    ASSERT_TRUE(trails_.Remove(QStringLiteral("P1")));
    ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 15));
    Tick(1.1050, 1.1052);
    EXPECT_EQ(sent_.size(), 1u);
    EXPECT_EQ(trails_.Outstanding(), 1);
    Answer(Reply::Ok);
    Tick(1.1050, 1.1052);
    ASSERT_EQ(sent_.size(), 2u);
    EXPECT_DOUBLE_EQ(sent_.back().stop, 1.1035);
}

// The distances read back from the account's file (owner-only); a bad entry costs that entry
// alone; a file that cannot be read is moved aside once and a new one written in its place.
TEST_F(TrailingStopsTest, TheFileReadsBackAndSurvivesDamage) {
    QTemporaryDir dir;
    const QString path = dir.filePath(TTrailingStops::FileNameOf(QStringLiteral("80001001")));
    EXPECT_EQ(QFileInfo(path).fileName(), QStringLiteral("trailing-80001001.json"));
    connected_ = false;
    AddPosition("P1", false);
    AddPosition("P2", true);
    trails_.SetFile(path);
    ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 25));
    ASSERT_TRUE(trails_.Set(QStringLiteral("P2"), 40));
    EXPECT_EQ(QFile::permissions(path) &
                  (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    const QByteArray good = written.readAll();
    written.close();

    const struct {
        const char* what;
        std::optional<QByteArray> bytes;
        int entries;
        bool movedAside;
    } cases[] = {
        {"missing", std::nullopt, 0, false},
        {"as written", good, 2, false},
        {"bad entries",
         R"({"trailing": [{"bill": "P1", "distance": 0}, {"bill": "", "distance": 5},
                          {"bill": "P2", "distance": 2.5}, 7, {"bill": "P1", "distance": 99999},
                          {"bill": "P3", "distance": 30}, {"bill": "p3", "distance": 31}]})",
         1, false},
        {"not JSON", "{not json", 0, true},
        {"cut short", good.left(good.size() / 2), 0, true},
        {"no list", R"({"trailing": {"bill": "P1"}})", 0, true},
        {"too large", QByteArray(TTrailingStops::kMaxFileSize + 1, ' '), 0, true},
        {"as large as allowed", good + QByteArray(TTrailingStops::kMaxFileSize - good.size(), ' '),
         2, false},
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
        TTrailingStops again(trading_, positions_, products_, ticks_);
        again.SetFile(path);
        EXPECT_EQ(again.Load(), !c.movedAside);
        EXPECT_EQ(again.Count(), c.entries);
        if (!c.movedAside) {
            test::ExpectLeftInPlace(path, c.bytes, boxes);
            continue;
        }
        test::ExpectMovedAsideOnce(path, *c.bytes, boxes);
        again.CanSend = [] { return false; };
        ASSERT_TRUE(again.Set(QStringLiteral("P1"), 12));
        TTrailingStops third(trading_, positions_, products_, ticks_);
        third.SetFile(path);
        EXPECT_TRUE(third.Load());
        ASSERT_NE(third.Find(QStringLiteral("P1")), nullptr);
        EXPECT_EQ(third.Find(QStringLiteral("P1"))->Distance, 12);
        EXPECT_EQ(boxes.Shown().size(), 1u);
    }
}

// The ticks of the store reach the engine while a position trails, and only then.
TEST_F(TrailingStopsTest, FollowsTheTickStoreWhileAPositionTrails) {
    ticks_.Host = QStringLiteral("127.0.0.1");
    ticks_.Port = test::ClosedPort();
    ticks_.SetActive(true);
    const int observers = ticks_.ObserverCount();
    AddPosition("P1", false);
    connected_ = false;
    ASSERT_TRUE(trails_.Set(QStringLiteral("P1"), 20));
    EXPECT_EQ(ticks_.ObserverCount(), observers + 1);
    connected_ = true;
    ticks_.DoUpdateTick(test::MakeTick("EURUSD", 1.1100, 1.1102), false, QStringLiteral("EURUSD"));
    ASSERT_EQ(sent_.size(), 1u);
    EXPECT_DOUBLE_EQ(sent_.back().stop, 1.1080);
    Answer(Reply::Ok);
    ASSERT_TRUE(trails_.Remove(QStringLiteral("P1")));
    EXPECT_EQ(ticks_.ObserverCount(), observers);
    ticks_.SetActive(false);
}

}  // namespace
}  // namespace corvane
