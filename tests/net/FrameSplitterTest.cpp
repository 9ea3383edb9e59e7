/*
 * Tests TFrameSplitter, which cuts a byte stream into messages at the six-byte terminator
 * "SendOK", however the bytes are split across Feed calls. The helper feeds every piece, in order,
 * to one splitter and collects what it emits. The cases cover empty messages, a terminator cut
 * byte by byte, and a near-miss prefix. They also cover the limit passed to the constructor: an
 * overlong message is dropped with one log line and splitting resumes after its terminator. A
 * stream with no terminator keeps the buffer within the limit plus six and leaves the splitter
 * skipping.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "net/FrameSplitter.h"

namespace corvane {
namespace {

// The same splitter takes every piece, so partial messages carry over between Feed calls.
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
        // A fresh splitter per case keeps leftover bytes from leaking into the next case.
        TFrameSplitter splitter;
        EXPECT_EQ(FeedPieces(splitter, c.pieces), c.messages) << c.name;
    }
}

TEST(FrameSplitter, OversizeMessageIsDroppedLoggedAndTheStreamResynchronises) {
    test::ClearLog();
    TFrameSplitter splitter(16);
    const std::string big(100, 'x');
    // The 100 x's arrive in two reads, then "tail" and a split terminator. That 104-byte message
    // exceeds 16 and is dropped, while "ok2" right after it must come through.
    const auto out = FeedPieces(
        splitter, {"ok1SendOK", big.substr(0, 40), big.substr(40), "tailSen", "dOKok2SendOK"});
    EXPECT_EQ(out, (std::vector<std::string>{"ok1", "ok2"}));
    // The bound is the limit plus the terminator's six bytes.
    EXPECT_LE(splitter.Buffered(), 16 + 6);
    EXPECT_FALSE(splitter.Skipping());
    const QByteArray log = test::ReadLog();
    EXPECT_EQ(log.count("message longer than 16 bytes dropped"), 1) << log.toStdString();
}

TEST(FrameSplitter, AFloodWithoutTerminatorKeepsMemoryBounded) {
    TFrameSplitter splitter(1024);
    const std::string chunk(64 * 1024, 'z');
    // 64 reads of 64 KiB, 4 MiB in all, with no terminator anywhere.
    for (int i = 0; i < 64; ++i)
        splitter.Feed(chunk.data(), static_cast<qsizetype>(chunk.size()),
                      [](const QByteArray&) { FAIL() << "no message expected"; });
    EXPECT_LE(splitter.Buffered(), 1024 + 6);
    EXPECT_TRUE(splitter.Skipping());
}

}  // namespace
}  // namespace corvane
