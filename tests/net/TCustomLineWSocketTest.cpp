#include "tests/net/NetTestSupport.h"

namespace {

using nettest::pumpUntil;

// A line socket connected to a plain POSIX peer that the test drives byte
// by byte: each part is sent only after the socket has read the previous
// one, so every split arrives as its own read.
class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        s.OnSessionClosed = [this](TCustomWSocket*, uint16_t) { ++closed; };
        s.OnDataAvailable = [this](TCustomWSocket* sender, uint16_t) {
            lines.push_back(sender->ReceiveText());
        };
        nettest::connectTo(s, peer.portText());
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(pumpUntil([&] { return s.State() == wsConnected; }));
        s.SetLineMode(true);
    }

    // Sends one part and pumps until the socket has taken all of it: the
    // bytes have reached it and none waits to be read.
    void part(const std::string& bytes)
    {
        peer.send(bytes);
        ASSERT_TRUE(pumpUntil([&] {
            return nettest::allAcknowledged(peer.connection()) && platform::socketBytesWaiting(s.HSocket()) == 0;
        }));
    }

    nettest::PosixPeer peer;
    TWSocket s;
    std::vector<std::string> lines;
    int closed = 0;
};

TEST_F(LineTest, ALineEndSplitBetweenReadsGivesOneNotificationPerLine)
{
    part("first\r");
    EXPECT_TRUE(lines.empty());
    part("\nsecond\r\n");
    EXPECT_EQ((std::vector<std::string>{"first\r\n", "second\r\n"}), lines);
    EXPECT_TRUE(s.LineSeen());
}

TEST_F(LineTest, EveryByteOfALineEndCanStandAlone)
{
    s.SetLineEnd("<END>");
    const std::string stream = "one<END>two<END>";
    for (char c : stream)
        part(std::string(1, c));
    EXPECT_EQ((std::vector<std::string>{"one<END>", "two<END>"}), lines);
}

TEST_F(LineTest, ALineIsReadInPiecesWhenTheBufferIsSmall)
{
    std::string got;
    s.OnDataAvailable = [&](TCustomWSocket* sender, uint16_t) {
        char piece[3];
        const int n = sender->Receive(piece, sizeof piece);
        if (n > 0)
            got += std::string(piece, static_cast<size_t>(n)) + "|";
    };
    part("abcdefg\r\nxy\r\n");
    EXPECT_EQ("abc|def|g\r\n|xy\r|\n|", got);
}

TEST_F(LineTest, LineLimitAsksWhetherToDropTheData)
{
    s.SetLineLimit(10);
    std::vector<int> reported;
    bool clear = false;
    s.OnLineLimitExceeded = [&](TCustomWSocket*, int length, bool& clearData) {
        reported.push_back(length);
        clearData = clear;
    };
    part("12345678901");
    EXPECT_EQ(std::vector<int>{11}, reported);
    EXPECT_EQ(11, s.LineBufferUsed()); // kept, as answered

    // Switching line mode off hands the kept bytes over as plain data.
    s.SetLineMode(false);
    ASSERT_TRUE(pumpUntil([&] { return !lines.empty(); }));
    EXPECT_EQ("12345678901", lines.at(0));
    EXPECT_EQ(0, s.LineBufferUsed());

    s.SetLineMode(true);
    clear = true;
    part("abcdefghijkl");
    EXPECT_EQ((std::vector<int>{11, 12}), reported);
    EXPECT_EQ(0, s.LineBufferUsed());
    part("ok\r\n");
    EXPECT_EQ("ok\r\n", lines.back());
}

TEST_F(LineTest, DataThatCameOverTheLimitFollowsTheKeptBytesWhenLineModeGoesOff)
{
    s.SetLineLimit(10);
    s.OnLineLimitExceeded = [](TCustomWSocket*, int, bool& clearData) { clearData = false; };
    part("12345678901");
    // More comes while the kept bytes hold the line buffer over its limit;
    // its notification finds the buffer full (whenever it is handled, before
    // or after the switch below, everything must come out in order).
    peer.send("more\r\n");
    ASSERT_TRUE(pumpUntil([&] { return nettest::allAcknowledged(peer.connection()); }));
    nettest::pumpFor(50);
    s.SetLineMode(false);
    std::string got;
    ASSERT_TRUE(pumpUntil([&] {
        got.clear();
        for (const std::string& l : lines)
            got += l;
        return got.size() >= 17;
    }));
    EXPECT_EQ("12345678901more\r\n", got);
}

TEST_F(LineTest, LineEditingAndEcho)
{
    s.SetLineEdit(true);
    s.SetLineEcho(true);
    part("ab\bc\r\n");
    part("abc\tx\r\n");
    part("\b\bq\r\n"); // nothing before it to remove
    EXPECT_EQ((std::vector<std::string>{"ac\r\n", "abc     x\r\n", "q\r\n"}), lines);
    EXPECT_EQ("ab\b \bc\r\nabc     x\r\nq\r\n", peer.receive(22));

    s.SetLineEdit(false);
    part("raw\b\r\n");
    EXPECT_EQ("raw\b\r\n", lines.back());
    EXPECT_EQ("raw\b\r\n", peer.receive(6));
}

// A line handler that waits in a nested loop (the synchronous socket's
// wait) sees no line of its socket inside that loop: what is buffered and
// what arrives meanwhile follows once it has returned, every line once and
// in order.
struct NestedWaitCase {
    const char* name;
    std::string first;  // sent before the wait
    std::string during; // sent by the first line's handler, before it waits
};

void PrintTo(const NestedWaitCase& c, std::ostream* os)
{
    *os << c.name;
}

class NestedWaitTest : public LineTest, public ::testing::WithParamInterface<NestedWaitCase> {};

TEST_P(NestedWaitTest, TheWaitingHandlerGetsNoLineTwice)
{
    bool waiting = false;
    bool waited = false;
    int deliveredDuringWait = 0;
    s.OnDataAvailable = [&](TCustomWSocket* sender, uint16_t) {
        lines.push_back(sender->ReceiveText());
        if (waiting)
            ++deliveredDuringWait;
        if (waited)
            return;
        waited = true;
        peer.send(GetParam().during);
        waiting = true;
        bool never = false;
        s.SetWaitTimeout(300);
        EXPECT_EQ(12001, s.WaitForFlag(never));
        waiting = false;
    };
    peer.send(GetParam().first);
    ASSERT_TRUE(pumpUntil([&] { return lines.size() >= 3; }));
    nettest::pumpFor(50);
    EXPECT_EQ((std::vector<std::string>{"a\r\n", "b\r\n", "c\r\n"}), lines);
    EXPECT_EQ(0, deliveredDuringWait);
}

INSTANTIATE_TEST_SUITE_P(LineMode, NestedWaitTest,
                         ::testing::Values(NestedWaitCase{"TheNextLinesArriveDuringTheWait", "a\r\n", "b\r\nc\r\n"},
                                           NestedWaitCase{"OneIsBufferedOneArrives", "a\r\nb\r\n", "c\r\n"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LineTest, TheLastLineWithoutLineEndIsDeliveredAtClose)
{
    part("complete\r\nunfinished");
    peer.close();
    ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    EXPECT_EQ((std::vector<std::string>{"complete\r\n", "unfinished"}), lines);
    EXPECT_EQ(0, s.LineBufferUsed());
}

TEST_F(LineTest, ClosingFromInsideTheLineHandlerDeliversOnlyWhatWasNotRead)
{
    s.OnDataAvailable = [this](TCustomWSocket* sender, uint16_t) {
        lines.push_back(sender->ReceiveText());
        if (lines.back() == "bye\r\n")
            sender->Close();
    };
    peer.send("bye\r\nrest");
    ASSERT_TRUE(pumpUntil([&] { return closed == 1; }));
    EXPECT_EQ((std::vector<std::string>{"bye\r\n", "rest"}), lines);
    EXPECT_EQ(0, s.LineBufferUsed());
}

TEST_F(LineTest, SwitchingLineModeWithBufferedDataNeitherLosesNorSpins)
{
    // The handler switches line mode off after the first line and then
    // leaves the rest unread for a while.
    bool hold = false;
    int calls = 0;
    s.OnDataAvailable = [&](TCustomWSocket* sender, uint16_t) {
        ++calls;
        if (hold)
            return;
        lines.push_back(sender->ReceiveText());
        if (lines.size() == 1) {
            static_cast<TWSocket*>(sender)->SetLineMode(false);
            hold = true;
        }
    };
    part("one\r\ntwo\r\nthr");
    nettest::pumpFor(50);
    EXPECT_EQ(std::vector<std::string>{"one\r\n"}, lines);
    EXPECT_EQ(8, s.LineBufferUsed());
    EXPECT_LE(calls, 3);

    // Switched on again: the buffered line comes out without any new bytes
    // from the network, and the unfinished rest stays.
    hold = false;
    s.SetLineMode(true);
    ASSERT_TRUE(pumpUntil([&] { return lines.size() == 2; }));
    EXPECT_EQ("two\r\n", lines[1]);
    EXPECT_EQ(3, s.LineBufferUsed());

    // Off again: the rest is plain data, before what the network brings.
    s.SetLineMode(false);
    ASSERT_TRUE(pumpUntil([&] { return lines.size() == 3; }));
    EXPECT_EQ("thr", lines[2]);
    part("ee");
    EXPECT_EQ("ee", lines.back());
}

TEST_F(LineTest, TenMegabytesWithoutLineEndStayWithinTheLimit)
{
    int maxReported = 0;
    int exceeded = 0;
    s.OnLineLimitExceeded = [&](TCustomWSocket*, int length, bool&) {
        maxReported = std::max(maxReported, length);
        ++exceeded;
    };
    const std::string chunk(1 << 20, 'z');
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 10; ++i)
            peer.send(chunk);
        peer.send("\r\nend\r\n");
        done = true;
    });
    const bool finished = pumpUntil([&] { return done && !lines.empty() && lines.back() == "end\r\n"; }, 60000);
    if (!finished)
        peer.reset(); // unblock the writer
    writer.join();
    ASSERT_TRUE(finished);
    EXPECT_GT(exceeded, 0);
    // Never more than the limit plus one read.
    EXPECT_LE(maxReported, 65536 + 65536);
}

} // namespace
