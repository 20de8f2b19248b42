/*
 * Checks mergeConnections, which adds imported connections to a TDebugEntries log as open and
 * close entry pairs, and importIntoLog, which does the same on a log file. Each test starts from a
 * log built by the fixture and compares it through entries(). The tests cover the time order of
 * inserted entries, connections already in the log, connections refused with their reasons, a dry
 * run and an empty file.
 */
#include "import/LogMerge.h"

#include "debug/ConnectionEvents.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugReader.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

using namespace imports;

namespace {

// Every time falls in March 2026 with whole seconds, so the tests need only the day and the time.
TDateTime at(int day, int hour, int minute, int second = 0)
{
    return platform::encodeDateTime(2026, 3, day, hour, minute, second, 0);
}

// The origin, "f:1" by default, prefixes refusals and additions so that they name their source.
ImportedConnection connection(const std::string& account, TDateTime open, TDateTime close,
                              const std::string& origin = "f:1")
{
    return {account, open, close, origin};
}

void add(TDebugEntries& log, const std::string& message, TDateTime time)
{
    // release passes the entry from connectionLogEntry as a raw pointer to add.
    log.add(connectionLogEntry(message, time).release());
}

// "HH:MM message" per entry, the day left out (all on one day here).
std::vector<std::string> entries(const TDebugEntries& log)
{
    std::vector<std::string> lines;
    for (int32_t i = 0; i < log.size(); ++i) {
        const platform::DateTimeParts p = platform::decodeDateTime(log.entry(i)->time);
        char stamp[16];
        // "HH:MM " needs 7 bytes with its terminator, well within the 16 of stamp.
        std::snprintf(stamp, sizeof stamp, "%02d:%02d ", p.hour, p.minute);
        lines.push_back(stamp + log.entry(i)->message);
    }
    return lines;
}

// A log of two connections with a stray trace between them.
class LogMergeTest : public ::testing::Test {
protected:
    // Two connections, a from 10 to 11 and b from 14 to 15, with a trace at 12:00 that lies
    // between them and inside neither.
    void SetUp() override
    {
        add(log, "open connection @a", at(1, 10, 0));
        add(log, "close connection @a", at(1, 11, 0));
        add(log, "link quality poor", at(1, 12, 0));
        add(log, "open connection @b", at(1, 14, 0));
        add(log, "close connection @b", at(1, 15, 0));
    }
    TDebugEntries log;
};

TEST_F(LogMergeTest, InsertsInTimeOrderTouchingConnectionsToo)
{
    // The imports come in reverse time order. Where times are equal, a close stands before an
    // open, so c's close at 10:00 precedes a's open and a's close at 11:00 precedes c's open; the
    // 12:00 trace stays ahead of c's close.
    const MergeResult result = mergeConnections(
        log, {connection("c", at(1, 16, 0), at(1, 17, 0)), connection("c", at(1, 11, 0), at(1, 12, 0)),
              connection("c", at(1, 8, 0), at(1, 10, 0))});
    EXPECT_EQ(result.added, 3);
    EXPECT_EQ(result.present, 0);
    EXPECT_TRUE(result.refused.empty());
    EXPECT_EQ(entries(log), (std::vector<std::string>{
                                "08:00 open connection @c", "10:00 close connection @c",
                                "10:00 open connection @a", "11:00 close connection @a",
                                "11:00 open connection @c", "12:00 link quality poor",
                                "12:00 close connection @c", "14:00 open connection @b",
                                "15:00 close connection @b", "16:00 open connection @c",
                                "17:00 close connection @c"}));
    // Made as the channel records them.
    EXPECT_EQ(log.entry(0)->source, "net-log");
    // Added entries take this source and flags.
    EXPECT_EQ(log.entry(0)->flags, 3);
}

TEST_F(LogMergeTest, SameConnectionTwiceIsAddedOnce)
{
    // a's times match the pair already in the log exactly, so it counts as present and is not
    // added again.
    const std::vector<ImportedConnection> imports{connection("c", at(1, 16, 0), at(1, 17, 0)),
                                                  connection("a", at(1, 10, 0), at(1, 11, 0))};
    const MergeResult first = mergeConnections(log, imports);
    EXPECT_EQ(first.added, 1);
    EXPECT_EQ(first.present, 1);
    const std::vector<std::string> once = entries(log);
    // A second merge of the same imports finds both present and leaves the log as it was.
    const MergeResult second = mergeConnections(log, imports);
    EXPECT_EQ(second.added, 0);
    EXPECT_EQ(second.present, 2);
    EXPECT_EQ(entries(log), once);
}

// Every connection that would break the alternation of opens and closes
// is refused with its reason, and the log keeps the others.
TEST_F(LogMergeTest, RefusesOverlapsWithReasons)
{
    // d is never closed, so anything after 20:00 falls inside it.
    add(log, "open connection @d", at(1, 20, 0)); // still open
    const MergeResult result = mergeConnections(
        log, {connection("c", at(1, 10, 30), at(1, 10, 40), "f:1"),  // inside a's
              connection("c", at(1, 13, 0), at(1, 14, 30), "f:2"),   // over b's open
              connection("c", at(1, 16, 0), at(1, 17, 0), "f:3"),    // fine
              connection("c", at(1, 16, 30), at(1, 18, 0), "f:4"),   // over f:3
              connection("c", at(1, 19, 0), at(1, 18, 0), "f:5"),    // backwards
              connection("c", at(1, 21, 0), at(1, 22, 0), "f:6"),    // after d's open
              connection("a", at(1, 10, 0), at(1, 11, 0, 1), "f:7")}); // not the same close
    EXPECT_EQ(result.added, 1);
    // Refusals are listed by opening time, not in the order of the imports: f:7 at 10:00 comes
    // first. f:7 closes one second after a's close, so it is no match and falls inside a. f:4 is
    // refused for overlapping f:3, which was accepted before it.
    EXPECT_EQ(result.refused,
              (std::vector<std::string>{
                  "f:7: it falls inside the connection @a opened 2026-03-01 10:00:00",
                  "f:1: it falls inside the connection @a opened 2026-03-01 10:00:00",
                  "f:2: it overlaps the connection @b of 2026-03-01 14:00:00 in the log",
                  "f:4: it overlaps a connection imported before it",
                  "f:5: it closes before it opens",
                  "f:6: it falls inside the connection @d opened 2026-03-01 20:00:00"}));
    // The six entries of the fixture and d, plus f:3's two.
    EXPECT_EQ(log.size(), 8);
}

TEST(LogMergeFile, DryRunLeavesTheFileAndEmptyFileIsALog)
{
    testsupport::TempDir dir;
    const std::string file = dir.file("connections.log");
    // An empty file is read as an empty log.
    testsupport::writeFile(file, "");
    const std::vector<ImportedConnection> imports{connection("c", at(2, 8, 0), at(2, 9, 0))};
    // The last argument makes this a dry run: the counts and additions are filled in, but the file
    // is left untouched.
    const MergeResult dry = importIntoLog(file, imports, true);
    EXPECT_EQ(dry.added, 1);
    ASSERT_EQ(dry.additions.size(), 1u);
    EXPECT_EQ(dry.additions[0], "c 2026-03-02 08:00:00 - 2026-03-02 09:00:00 (f:1)");
    EXPECT_EQ(testsupport::readFile(file), "");

    EXPECT_EQ(importIntoLog(file, imports, false).added, 1);
    // A real import writes the pair of open and close entries.
    EXPECT_EQ(TBinaryReader(file).read()->size(), 2);
    const std::string stored = testsupport::readFile(file);
    // A second import finds the connection present, and the file keeps the same content.
    EXPECT_EQ(importIntoLog(file, imports, false).present, 1);
    EXPECT_EQ(testsupport::readFile(file), stored);
}

} // namespace
