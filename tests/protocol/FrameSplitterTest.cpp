/*
 * Tests the splitter that cuts a byte stream into messages ending in the six-byte "SendOK"
 * terminator. FeedPieces hands it the stream in arbitrary pieces and collects every message it
 * reports, so the tests can check that read boundaries never change the result. Further tests
 * cover the size limit. A message over the limit is dropped and logged once, the splitter keeps
 * skipping until the next terminator, and its buffer stays bounded in the meantime.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "protocol/FrameSplitter.h"

namespace corvane {
namespace {

// A message may complete in any later piece, so one splitter is fed all the pieces and the
// callback collects across them.
std::vector<std::string> FeedPieces(TFrameSplitter& splitter,
                                    const std::vector<std::string>& pieces) {
    std::vector<std::string> out;
    for (const std::string& piece : pieces)
        splitter.Feed(piece.data(), static_cast<qsizetype>(piece.size()),
                      [&](const QByteArray& m) { out.push_back(m.toStdString()); });
    return out;
}

struct SplitCase {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> messages;
};

TEST(FrameSplitter, CutsAtTheTerminatorWhateverTheReads) {
    // An empty message before a terminator is still reported. A partial terminator such as "SendO"
    // followed by the real one becomes part of the message instead of being lost.
    const SplitCase cases[] = {
        {"one message", {"abcSendOK"}, {"abc"}},
        {"two in one read", {"abcSendOKdefSendOK"}, {"abc", "def"}},
        {"split message", {"ab", "c", "Sen", "dOK"}, {"abc"}},
        {"terminator split everywhere", {"x", "S", "e", "n", "d", "O", "K", "y"}, {"x"}},
        {"empty message", {"SendOK"}, {""}},
        {"empty between", {"aSendOKSendOKb", "SendOK"}, {"a", "", "b"}},
        {"no terminator yet", {"abcSendO"}, {}},
        {"lookalike", {"SendOSendOK"}, {"SendO"}},
    };
    for (const SplitCase& c : cases) {
        TFrameSplitter splitter;
        EXPECT_EQ(FeedPieces(splitter, c.pieces), c.messages) << c.name;
    }
}

TEST(FrameSplitter, OversizeMessageIsDroppedLoggedAndTheStreamResynchronises) {
    test::ClearLog();
    // The 100 x's and "tail" form one 104-byte message over the 16-byte limit, spread over three
    // reads. It is dropped, and "ok2" after it still arrives.
    TFrameSplitter splitter(16);
    const std::string big(100, 'x');
    const auto out = FeedPieces(
        splitter, {"ok1SendOK", big.substr(0, 40), big.substr(40), "tailSen", "dOKok2SendOK"});
    EXPECT_EQ(out, (std::vector<std::string>{"ok1", "ok2"}));
    // While skipping, at most the limit plus the terminator's 6 bytes are held.
    EXPECT_LE(splitter.Buffered(), 16 + 6);
    // Skipping ends at the terminator that closes the dropped message.
    EXPECT_FALSE(splitter.Skipping());
    const QByteArray log = test::ReadLog();
    // The dropped message is logged once, not once per read.
    EXPECT_EQ(log.count("message longer than 16 bytes dropped"), 1) << log.toStdString();
}

// The limit is exact: a message of up to the limit arrives, one byte longer is dropped, and
// this holds for every way the reads can cut the stream.
TEST(FrameSplitter, LimitIsExactWhereverTheReadsEnd) {
    constexpr qsizetype kLimit = 16;
    struct Case {
        qsizetype length;
        bool kept;
    } const cases[] = {{0, true},           {kLimit - 1, true},  {kLimit, true},
                       {kLimit + 1, false}, {kLimit + 5, false}, {kLimit + 6, false},
                       {kLimit + 40, false}};
    for (const Case& c : cases) {
        const std::string message(static_cast<std::size_t>(c.length), 'm');
        // A following message checks that the splitter recovers after both kept and dropped
        // messages.
        const std::string stream = message + "SendOK" + "nextSendOK";
        std::vector<std::string> expected;
        if (c.kept) expected.push_back(message);
        expected.push_back("next");
        // Two reads cut at every position, then one byte per read.
        for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
            // Cuts run from 0 to the full length, so an empty piece is fed at either end.
            TFrameSplitter splitter(kLimit);
            EXPECT_EQ(FeedPieces(splitter, {stream.substr(0, cut), stream.substr(cut)}), expected)
                << "length " << c.length << " cut at " << cut;
        }
        std::vector<std::string> bytes;
        for (char ch : stream) bytes.emplace_back(1, ch);
        TFrameSplitter splitter(kLimit);
        EXPECT_EQ(FeedPieces(splitter, bytes), expected) << "length " << c.length << " bytewise";
    }
}

TEST(FrameSplitter, AFloodWithoutTerminatorKeepsMemoryBounded) {
    // 64 reads of 64 KiB, 4 MiB in all, with no terminator anywhere.
    TFrameSplitter splitter(1024);
    const std::string chunk(64 * 1024, 'z');
    for (int i = 0; i < 64; ++i)
        splitter.Feed(chunk.data(), static_cast<qsizetype>(chunk.size()),
                      [](const QByteArray&) { FAIL() << "no message expected"; });
    // The buffer stays within the limit plus the terminator length. The splitter is still skipping
    // at the end because no terminator has closed the oversize message.
    EXPECT_LE(splitter.Buffered(), 1024 + 6);
    EXPECT_TRUE(splitter.Skipping());
}

}  // namespace
}  // namespace corvane
