#include "mail/MailModule.h"

#include "basis/TArrayList.h"
#include "debug/TChannelPool.h"
#include "mail/TMailMessage.h"
#include "mail/TMailQueue.h"
#include "mail/TMailWriter.h"
#include "platform/MessageLoop.h"

#include <chrono>
#include <cstdio>

namespace {

// Milliseconds the end of a program gives the goodbyes of its sent mails.
constexpr int partingWait = 1000;

// The trace level of the SMTP conversations' steps on "system": above the
// default level 5, so only a channel set up for detail writes them.
constexpr int32_t phaseTraceLevel = 8;

} // namespace

void startMailModule()
{
    setMailWritersFactory(&createMailWriters);
    // Every step of the SMTP conversations, for whoever asks "system" for
    // that much detail.
    TCustomSmtpClient::SetPhaseTrace([](const std::string& text) { traceWithoutMail(text, phaseTraceLevel); });
}

void stopMailModule() noexcept
{
    setMailWritersFactory(nullptr);
    try {
        TCustomSmtpClient::SetPhaseTrace(nullptr);
    } catch (...) {
    }
    TMailMessage::dropPartingConnections();
}

std::vector<std::string> waitForMailQueues(int maxMilliseconds)
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(maxMilliseconds);
    while (TMailQueue::pendingMessages() > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(stop - Clock::now()).count();
        if (left <= 0)
            break;
        platform::waitForMessages(static_cast<int>(std::min<long long>(left, 50)));
    }
    std::vector<std::string> unsent;
    for (const TMailQueue* queue : TMailQueue::allQueues())
        for (const TMappedObject* message : queue->messages().items())
            unsent.push_back(static_cast<const TMailMessage*>(message)->subject());
    return unsent;
}

void sendQueuedMails(const std::string& program, int maxMilliseconds) noexcept
{
    try {
        for (const std::string& subject : waitForMailQueues(maxMilliseconds))
            std::fprintf(stderr, "%s: error mail not sent: %s\n", program.c_str(), subject.c_str());
        const int64_t dropped = TMailQueue::droppedMessages();
        if (dropped > 0)
            std::fprintf(stderr, "%s: %lld error mail%s dropped (the mail queue holds %d)\n", program.c_str(),
                         static_cast<long long>(dropped), dropped == 1 ? "" : "s",
                         static_cast<int>(TMailQueue::droppedAtSize()));
        TMailQueue::resetDroppedMessages();
        // The clients of sent mails that still wait for the answer to their
        // QUIT get a moment more, then go with their connections.
        using Clock = std::chrono::steady_clock;
        const Clock::time_point stop = Clock::now() + std::chrono::milliseconds(partingWait);
        while (TMailMessage::partingConnections() > 0 && Clock::now() < stop)
            platform::waitForMessages(20);
        TMailMessage::dropPartingConnections();
    } catch (...) {
    }
}
