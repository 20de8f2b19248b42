#include "mail/TMailQueue.h"

#include "mail/MailModule.h"

#include "tests/mail/MailTestSupport.h"
#include "tests/net/NetTestSupport.h"

#include <gtest/gtest.h>

namespace {

using mailtest::MailWorkspace;
using smtptest::pumpUntil;

// What a queue reported, with its size and failed count at each error.
struct QueueLog {
    int sent = 0;
    std::vector<std::string> errors;
    std::vector<std::pair<int32_t, int32_t>> sizesAtErrors;

    void attach(TMailQueue& queue)
    {
        queue.onMailSend = [this](TMailQueue*) { ++sent; };
        queue.onMailError = [this](TMailQueue* q, const MailTransportException& e) {
            errors.push_back(e.message());
            sizesAtErrors.emplace_back(q->messages().size(), q->failedCount());
        };
    }
};

class TMailQueueTest : public MailWorkspace {};

std::vector<std::string> subjectsAt(const smtptest::SmtpServer& server)
{
    std::vector<std::string> subjects;
    for (int i = 1; i <= server.messageCount(); ++i)
        subjects.push_back(MailWorkspace::header(server.message(i), "Subject"));
    return subjects;
}

TEST_F(TMailQueueTest, SizeAndSwitch)
{
    EXPECT_EQ(testsupport::messageOf<IllegalArgumentException>([] { TMailQueue queue(9); }),
              "TMailQueue.create(integer): Queue size must be at minimum 10.");
    EXPECT_EQ(TMailQueue(10).maxSize(), 10);
    EXPECT_EQ(TMailQueue().maxSize(), 255);

    // Mail switched off: the queue frees what it is given at once.
    testsupport::writeFile(dir.file("system.properties"), "system.mail-enabled=false\nsystem.from-header=a@b.c\n");
    TMailQueue off;
    EXPECT_FALSE(off.isMailEnabled());
    off.add(message("dropped"));
    EXPECT_EQ(off.messages().size(), 0);
    EXPECT_EQ(TMailQueue::pendingMessages(), 0);
}

TEST_F(TMailQueueTest, TheFirstGoesFirstThenAlwaysTheNewest)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    TMailQueue queue;
    QueueLog log;
    log.attach(queue);
    for (const char* subject : {"m1", "m2", "m3", "m4"})
        queue.add(message(subject));
    ASSERT_TRUE(pumpUntil([&] { return queue.messages().size() == 0; }));
    EXPECT_EQ(log.sent, 4);
    EXPECT_TRUE(log.errors.empty()) << log.errors[0];
    EXPECT_EQ(subjectsAt(server), (std::vector<std::string>{"m1", "m4", "m3", "m2"}));
}

// Every message is tried; one that fails waits while fresh ones are tried,
// is tried once more and is removed at its second failure.
TEST_F(TMailQueueTest, AMessageThatFailsTwiceIsRemoved)
{
    const int port = testsupport::freeLoopbackPort();
    pointAt(port);
    TMailQueue queue;
    QueueLog log;
    log.attach(queue);
    queue.add(message("m1"));
    queue.add(message("m2"));
    ASSERT_TRUE(pumpUntil([&] { return queue.messages().size() == 0; }));
    const std::string refused = "TMailQueue.mailError: TMailMessage.requestDone: Error 10061 @request open "
                                "(127.0.0.1 port " + std::to_string(port) + ": connection refused)..";
    EXPECT_EQ(log.errors, std::vector<std::string>(4, refused));
    // m1 fails, m2 fails, m2 fails again and goes, m1 fails again and goes.
    EXPECT_EQ(log.sizesAtErrors,
              (std::vector<std::pair<int32_t, int32_t>>{{2, 1}, {2, 2}, {1, 1}, {0, 0}}));
    EXPECT_EQ(log.sent, 0);
}

TEST_F(TMailQueueTest, AFullQueuePushesOutItsOldestEvenOnItsWay)
{
    nettest::PosixPeer silent;
    pointAt(silent.port());
    TMailQueue queue(10);
    QueueLog log;
    log.attach(queue);
    for (int i = 1; i <= 10; ++i)
        queue.add(message("m" + std::to_string(i)));
    EXPECT_TRUE(static_cast<const TMailMessage*>(queue.messages().get(0))->isBusy());
    queue.add(message("m11"));
    ASSERT_EQ(queue.messages().size(), 10);
    EXPECT_EQ(subjectAt(queue, 0), "m2");
    EXPECT_EQ(subjectAt(queue, 9), "m11");
    // Nothing is on its way but the newest.
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(static_cast<const TMailMessage*>(queue.messages().get(i))->isBusy(), i == 9) << i;
    queue.add(message("m12"));
    EXPECT_EQ(subjectAt(queue, 0), "m3");
    EXPECT_TRUE(static_cast<const TMailMessage*>(queue.messages().get(8))->isBusy());
    EXPECT_TRUE(log.errors.empty());
}

TEST_F(TMailQueueTest, ASilentServerFailsTheMessageAndTheQueueGoesOn)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    nettest::PosixPeer silent;
    pointAt(silent.port());
    TMailQueue queue;
    QueueLog log;
    log.attach(queue);
    auto first = message("to the silent one");
    first->setTimeLimit(300);
    queue.add(std::move(first));
    pointAt(server.port());
    queue.add(message("to the real one"));
    ASSERT_TRUE(pumpUntil([&] { return queue.messages().size() == 0; }));
    const std::string timedOut = "TMailQueue.mailError: TMailMessage.requestDone: Error 10060 @request open "
                                 "(127.0.0.1 port " + silent.portText() + ": no answer within 300 ms)..";
    EXPECT_EQ(log.errors, std::vector<std::string>(2, timedOut));
    EXPECT_EQ(log.sent, 1);
    EXPECT_EQ(subjectsAt(server), std::vector<std::string>{"to the real one"});
}

TEST_F(TMailQueueTest, AMessageWithoutMailIsDroppedAndTheQueueGoesOn)
{
    smtptest::SmtpServer server("Raw");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    TMailQueue queue;
    QueueLog log;
    log.attach(queue);
    testsupport::writeFile(dir.file("system.properties"), "system.mail-enabled=true\n"); // no sender
    queue.add(message("no sender"));
    EXPECT_EQ(queue.messages().size(), 0);
    pointAt(server.port());
    queue.add(message("with sender"));
    ASSERT_TRUE(pumpUntil([&] { return queue.messages().size() == 0; }));
    EXPECT_EQ(log.sent, 1);
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(subjectsAt(server), std::vector<std::string>{"with sender"});
}

// A server that takes each mail but never answers QUIT: every mail counts
// as sent at the server's 250 after its text, and the queue goes on at
// once instead of waiting for the goodbye.
TEST_F(TMailQueueTest, AServerThatNeverAnswersQuitGetsEveryMail)
{
    smtptest::SmtpServer server("SilentQuit");
    RAVELIN_START_SERVER_OR_SKIP(server.process());
    pointAt(server.port());
    TMailQueue queue;
    QueueLog log;
    log.attach(queue);
    for (int i = 1; i <= 20; ++i)
        queue.add(message("mail " + std::to_string(i)));
    ASSERT_TRUE(pumpUntil([&] { return log.sent == 20; })) << log.sent << " sent";
    EXPECT_TRUE(log.errors.empty());
    EXPECT_EQ(server.messageCount(), 20);
    // The goodbyes still wait for their answer; they end by their own limit,
    // or here.
    EXPECT_GT(TMailMessage::partingConnections(), 0);
    TMailMessage::dropPartingConnections();
    EXPECT_EQ(TMailMessage::partingConnections(), 0);
}

// A full queue drops its oldest mails; the program says at its end how
// many.
TEST_F(TMailQueueTest, TheMailsAFullQueueDropsAreCountedAndNamedAtTheEnd)
{
    nettest::PosixPeer silent; // the first mail waits for its greeting
    pointAt(silent.port());
    TMailQueue::resetDroppedMessages();
    TMailQueue queue;
    std::vector<std::string> dropped;
    queue.onMailDropped = [&](TMailQueue*, const std::string& subject) { dropped.push_back(subject); };
    for (int i = 1; i <= 3000; ++i)
        queue.add(message("entry " + std::to_string(i)));
    EXPECT_EQ(queue.messages().size(), 255);
    EXPECT_EQ(TMailQueue::droppedMessages(), 2745);
    ASSERT_EQ(dropped.size(), 2745u);
    EXPECT_EQ(dropped.front(), "entry 1");
    EXPECT_EQ(dropped.back(), "entry 2745");
    testing::internal::CaptureStderr();
    sendQueuedMails("ravtest", 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ravtest: 2745 error mails dropped (the mail queue holds 255)\n"), std::string::npos) << err;
    EXPECT_NE(err.find("ravtest: error mail not sent: entry 3000\n"), std::string::npos);
    EXPECT_EQ(TMailQueue::droppedMessages(), 0);
}

} // namespace
