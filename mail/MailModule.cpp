#include "mail/MailModule.h"

#include "basis/TArrayList.h"
#include "debug/TChannelPool.h"
#include "mail/TMailMessage.h"
#include "mail/TMailQueue.h"
#include "mail/TMailWriter.h"
#include "platform/MessageLoop.h"

#include <chrono>
#include <cstdio>

void startMailModule()
{
    setMailWritersFactory(&createMailWriters);
}

void stopMailModule() noexcept
{
    setMailWritersFactory(nullptr);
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
    } catch (...) {
    }
}
