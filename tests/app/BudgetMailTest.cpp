// Budget alerts end to end: ravlog records a close, prices the account's
// billing period from the log and mails each threshold it reaches once,
// through a real SMTP server on loopback.
#include "tests/calc/CalcFixture.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace {

using Result = testsupport::CommandResult;

// Today's day of the month, as the billing period's start: the period
// that contains now begins today (or on the 28th for the last days).
int todaysPeriodStart()
{
    int year = 0, month = 0, day = 0;
    // A minute back, so that the test's connections lie in the same period.
    platform::decodeDate(platform::now() - 60.0 / 86400, year, month, day);
    return std::min(day, 28);
}

class BudgetMailTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::copy_file(RAVLOG_PATH, dir.file("ravlog"));
        write("debug.properties", "system.debug.tracesystemout=false\n"
                                  "system.debug.errorsystemout=false\n"
                                  "time-check.debug.tracefile=\n"
                                  "net-log.debug.binary-tracefile=connections.log\n");
        write("ravcount.properties", calctest::defaultTariff());
        budget(todaysPeriodStart());
    }

    void write(const std::string& name, const std::string& text) const
    {
        testsupport::writeFile(dir.file(name), text);
    }

    // acct pays 6.00 for every connection of up to ten minutes; its budget
    // of 10.00 warns at 50 and 100 %.
    void budget(int periodStart) const
    {
        write("acct.properties", "names=all\n"
                                 "all.startTime=00:00\nall.endTime=23:59:59\n"
                                 "all.startDay=Monday\nall.endDay=Sunday\n"
                                 "all.isTacted=true\nall.tactDuration=600\nall.costs=6\n"
                                 "budget.amount=10\n"
                                 "budget.periodStart=" + std::to_string(periodStart) + "\n"
                                 "budget.alerts=50, 100\n"
                                 "budget.recipients=ops@ravelin.test, boss@ravelin.test\n");
    }

    void pointAt(int port) const
    {
        write("system.properties", "system.mail-enabled=true\n"
                                   "system.smtp-host.address=127.0.0.1\n"
                                   "system.smtp-host.port=" + std::to_string(port) + "\n"
                                   "system.from-header=Ravelin <ravelin@ravelin.test>\n");
    }

    // A log whose last entry is an open of acct a moment ago, after
    // `paid` connections of acct that closed earlier today.
    void openConnection(int paid) const
    {
        const TDateTime now = platform::now();
        const TDateTime second = 1.0 / 86400;
        std::vector<std::pair<std::string, TDateTime>> entries;
        for (int i = 0; i < paid; ++i) {
            entries.push_back({"open connection @acct", now - (50 - 2 * i) * second});
            entries.push_back({"close connection @acct", now - (49 - 2 * i) * second});
        }
        entries.push_back({"open connection @acct", now - 10 * second});
        calctest::writeLog(dir.file("connections.log"), entries);
    }

    Result run(const std::string& arguments) const { return testsupport::runInDirectory(dir.path(), arguments); }

    static std::string subjectOf(const std::string& mail)
    {
        const size_t at = mail.find("\r\nSubject: ");
        return at == std::string::npos ? "" : mail.substr(at + 11, mail.find("\r\n", at + 11) - at - 11);
    }

    testsupport::TempDir dir;
};

TEST_F(BudgetMailTest, EachThresholdMailsOncePerPeriod)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());

    // 6.00 of 10.00: the close reaches 50 %.
    openConnection(0);
    Result r = run("./ravlog close acct");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    ASSERT_EQ(server.messageCount(), 1) << r.err;
    const std::vector<std::string> envelope = server.envelope(1);
    ASSERT_EQ(envelope.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(envelope.begin() + 1, envelope.end()),
              (std::vector<std::string>{"mail-from <>", "rcpt-to ops@ravelin.test", "rcpt-to boss@ravelin.test"}));
    const std::string mail = server.message(1);
    EXPECT_EQ(subjectOf(mail), "Ravelin budget: acct at 50 % of 10.00 EUR");
    EXPECT_NE(mail.find("\r\nThe costs of the account acct have reached 50 % of its budget.\r\n\r\nBilling period:  "),
              std::string::npos)
        << mail;
    EXPECT_NE(mail.find("\r\nCosts so far:    6.00 EUR (60 % of the budget)\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\r\nBudget:          10.00 EUR, alerts at 50 %, 100 %\r\n"), std::string::npos) << mail;
    EXPECT_NE(mail.find("\r\nThe most expensive connections of the period:\r\n"
                        "open                 seconds  interval      cost\r\n"),
              std::string::npos)
        << mail;

    // A second close in the same period reaches nothing new (a close
    // without its open adds nothing): no mail.
    r = run("./ravlog close acct");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(server.messageCount(), 1) << r.err;

    // 12.00: 100 % is mailed once, 50 % not again.
    openConnection(1);
    ASSERT_EQ(run("./ravlog close acct").status, 0);
    ASSERT_EQ(server.messageCount(), 2);
    EXPECT_EQ(subjectOf(server.message(2)), "Ravelin budget: acct at 100 % of 10.00 EUR");
    ASSERT_EQ(run("./ravlog close acct").status, 0);
    EXPECT_EQ(server.messageCount(), 2);

    // Another period (the same connections, counted from another start
    // day): its alerts go out afresh, one mail for the highest threshold
    // the costs reach.
    budget(todaysPeriodStart() == 1 ? 2 : 1);
    r = run("./ravlog close acct");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(server.messageCount(), 3) << r.err;
    EXPECT_EQ(subjectOf(server.message(3)), "Ravelin budget: acct at 100 % of 10.00 EUR");
}

TEST_F(BudgetMailTest, TwentyClosesAtOnceMailOnce)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    openConnection(0);
    const Result r = run("for i in $(seq 20); do (./ravlog close acct >calls$i.out 2>&1; echo $? >>status) & done; wait");
    ASSERT_EQ(r.status, 0) << r.err;
    // Every call recorded its event.
    EXPECT_EQ(testsupport::readFile(dir.file("status")), [] {
        std::string zeros;
        for (int i = 0; i < 20; ++i)
            zeros += "0\n";
        return zeros;
    }());
    EXPECT_EQ(server.messageCount(), 1);
    EXPECT_EQ(subjectOf(server.message(1)), "Ravelin budget: acct at 50 % of 10.00 EUR");
}

// A mail that fails leaves the event recorded and the status 0; the next
// close tries again.
TEST_F(BudgetMailTest, AFailedMailIsTriedAgainAtTheNextClose)
{
    pointAt(testsupport::freeLoopbackPort());
    openConnection(0);
    Result r = run("./ravlog close acct");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("ravlog: budget alert not sent: Ravelin budget: acct at 50 % of 10.00 EUR: "),
              std::string::npos)
        << r.err;

    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    r = run("./ravlog close acct");
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(server.messageCount(), 1) << r.err;
    EXPECT_EQ(subjectOf(server.message(1)), "Ravelin budget: acct at 50 % of 10.00 EUR");
}

// A budget with a bad value is reported with its file, key and value; the
// event is recorded all the same.
TEST_F(BudgetMailTest, ABadBudgetIsReportedAndTheEventKept)
{
    write("acct.properties", calctest::acctTariff + "budget.amount=10\nbudget.periodStart=31\n");
    openConnection(0);
    const Result r = run("./ravlog close acct");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "ravlog: budget of acct: Budget: acct.properties: budget.periodStart '31' is not a day "
                     "from 1 to 28.\n");
}

} // namespace
