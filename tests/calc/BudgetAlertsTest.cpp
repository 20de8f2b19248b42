// The file of budget alerts sent, beside a connection log: claims,
// settling, other periods, damaged lines, and many processes at once.
#include "calc/BudgetAlerts.h"

#include "platform/DateTime.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The dates stand for billing periods, and the state file writes them as yyyy-mm-dd, so the
// expected texts show december15 as 2026-12-15.
const TDateTime december15 = platform::encodeDate(2026, 12, 15);
const TDateTime january15 = platform::encodeDate(2027, 1, 15);

// Each test gets its own temporary directory. BudgetAlerts is built on the connection log's path
// and keeps its state beside it, in the same name with ".budget-alerts" appended, which stateText
// reads whole.
class BudgetAlertsTest : public ::testing::Test {
protected:
    std::string log() const { return dir.file("connections.log"); }
    std::string stateText() const { return testsupport::readFile(dir.file("connections.log.budget-alerts")); }

    testsupport::TempDir dir;
};

TEST_F(BudgetAlertsTest, EachThresholdIsClaimedOnceAndSentOnce)
{
    calc::BudgetAlerts alerts(log());
    // With no state file yet, nothing counts as sent.
    EXPECT_FALSE(alerts.allSent("dialup", december15, {80}));
    // claim returns the thresholds of the asked list that this call took over.
    const std::vector<int> claimed = alerts.claim("dialup", december15, {80});
    EXPECT_EQ(claimed, (std::vector<int>{80}));
    // This process's own claim does not keep it from claiming again, but
    // another account's thresholds are apart.
    EXPECT_EQ(alerts.claim("mobile", december15, {80}), (std::vector<int>{80}));
    // Settling with true turns the claim into a "sent" record. After that, allSent holds only for
    // lists whose every threshold was sent, so {80, 100} still fails.
    alerts.settle("dialup", december15, claimed, true);
    EXPECT_TRUE(alerts.allSent("dialup", december15, {80}));
    EXPECT_FALSE(alerts.allSent("dialup", december15, {80, 100}));
    EXPECT_TRUE(alerts.claim("dialup", december15, {80}).empty());
    // A sent threshold is never handed out again: asking for 80 and 100 gives only 100.
    EXPECT_EQ(alerts.claim("dialup", december15, {80, 100}), (std::vector<int>{100}));
}

TEST_F(BudgetAlertsTest, AFailedMailGivesItsThresholdsUp)
{
    calc::BudgetAlerts alerts(log());
    alerts.settle("dialup", december15, alerts.claim("dialup", december15, {80, 100}), false);
    // A failed mail removes the claims and records nothing, so the file is left empty.
    EXPECT_EQ(stateText(), "");
    EXPECT_EQ(alerts.claim("dialup", december15, {80, 100}), (std::vector<int>{80, 100}));
}

TEST_F(BudgetAlertsTest, TheNextPeriodStartsAfresh)
{
    calc::BudgetAlerts alerts(log());
    alerts.settle("dialup", december15, alerts.claim("dialup", december15, {80}), true);
    alerts.settle("mobile", december15, alerts.claim("mobile", december15, {80}), true);
    // January is another period for dialup, so 80 can be claimed again although December's alert
    // was sent.
    EXPECT_EQ(alerts.claim("dialup", january15, {80}), (std::vector<int>{80}));
    alerts.settle("dialup", january15, {80}, true);
    // The account's old period is gone; the other account's stays.
    EXPECT_EQ(stateText(), "sent 2026-12-15 80 mobile\nsent 2027-01-15 80 dialup\n");
}

TEST_F(BudgetAlertsTest, DamagedLinesAreDroppedAndNamesKeptWhole)
{
    // Three damaged lines and one good line whose account holds a space. Only the good line
    // survives the rewrite below, and its account is all the text after the threshold.
    testsupport::writeFile(dir.file("connections.log.budget-alerts"),
                           "sent 2026-12-15 80\n"           // no account
                           "garbage\n"
                           "claimed:x:1 2026-12-15 80 a\n" // no pid
                           "sent 2026-12-15 100 dial up\n");
    calc::BudgetAlerts alerts(log());
    EXPECT_TRUE(alerts.allSent("dial up", december15, {100}));
    const std::string odd = "odd\\name\nwith a break";
    alerts.settle(odd, december15, alerts.claim(odd, december15, {80}), true);
    // Backslash becomes two backslashes and the line break becomes backslash-n, so each record
    // stays on one line.
    EXPECT_EQ(stateText(), "sent 2026-12-15 100 dial up\nsent 2026-12-15 80 odd\\\\name\\nwith a break\n");
    EXPECT_TRUE(alerts.allSent(odd, december15, {80}));
}

TEST_F(BudgetAlertsTest, AClaimOfAProcessThatEndedIsTakenOver)
{
    const pid_t child = ::fork();
    if (child == 0) {
        // The child claims and ends without settling, leaving a claim line that carries its pid.
        calc::BudgetAlerts(log()).claim("dialup", december15, {80});
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // rfind at 0 checks that the file starts with "claimed:<child pid>:".
    EXPECT_EQ(stateText().rfind("claimed:" + std::to_string(child) + ":", 0), 0u) << stateText();
    // The claiming process has ended and been reaped, so a claim from this process takes its
    // threshold over.
    EXPECT_EQ(calc::BudgetAlerts(log()).claim("dialup", december15, {80}), (std::vector<int>{80}));
}

// Twenty processes reach the same threshold at the same moment: one of
// them claims it.
TEST_F(BudgetAlertsTest, ManyProcessesAtOnceClaimOnce)
{
    int ready[2];
    // The pipe is a start gate for the children.
    ASSERT_EQ(::pipe(ready), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < 20; ++i) {
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(ready[1]);
            char go = 0;
            // read returns 0 only at end of file, once every write end is closed. Each child
            // closes its copy, and the parent closes its own after forking all twenty, so they all
            // start together. A child that reads a byte or fails claims nothing.
            const bool started = ::read(ready[0], &go, 1) == 0; // all start when the pipe closes
            calc::BudgetAlerts alerts(log());
            const std::vector<int> claimed = started ? alerts.claim("dialup", december15, {80}) : std::vector<int>{};
            // Hold the claim a moment, as a mail on its way would.
            ::usleep(200000);
            alerts.settle("dialup", december15, claimed, true);
            ::_exit(claimed.size() == 1 ? 10 : 0);
        }
        children.push_back(child);
    }
    ::close(ready[0]);
    ::close(ready[1]);
    int claimers = 0;
    for (const pid_t child : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // A child that crashed fails here rather than counting as a non-claimer.
        ASSERT_TRUE(WIFEXITED(status));
        claimers += WEXITSTATUS(status) == 10 ? 1 : 0;
    }
    EXPECT_EQ(claimers, 1);
    // Exactly one child's claim was settled as sent, and no claim lines are left.
    EXPECT_EQ(stateText(), "sent 2026-12-15 80 dialup\n");
}

} // namespace
