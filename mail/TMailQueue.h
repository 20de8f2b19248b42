#pragma once

#include "basis/Exceptions.h"
#include "basis/TMappedObject.h"
#include "net/TNotifier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TArrayList;
class TMailMessage;
class TMailQueue;

using TMailQueueSendEvent = std::function<void(TMailQueue* sender)>;
using TMailQueueDropEvent = std::function<void(TMailQueue* sender, const std::string& subject)>;
using TMailQueueErrorEvent =
    std::function<void(TMailQueue* sender, const MailTransportException& error)>;

// A bounded queue of mails that sends them one at a time, in the
// background, and tells of each sent mail and each failure through its two
// notifications.
//
// Which message goes next: at most one message is on its way at any time.
// Whenever none is (after an add, a sent mail, a failure, or when the one
// on its way was pushed out), the queue starts the newest message that has
// not failed yet; when every message left has failed once, it starts the
// newest of those for its second and last try. So the first message goes
// first, then always the newest; every queued message is tried; and a
// message that failed is tried once more, and removed when it fails again.
// A message whose own settings switch mail off is dropped when its turn
// comes, without a report.
//
// A full queue makes room by freeing its oldest message, even the one on
// its way. Each such drop is told by onMailDropped and counted for the
// process (droppedMessages), so that a program can say at its end how many
// mails it lost that way.
class TMailQueue : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TMailQueue)

    static constexpr int32_t defaultSize = 255;
    static constexpr int32_t minimumSize = 10;

    // Reads "system.mail-enabled" from "system.properties" (false when it
    // cannot be read). IllegalArgumentException "TMailQueue.create(integer):
    // Queue size must be at minimum 10." for a smaller size.
    explicit TMailQueue(int32_t size = defaultSize);
    // Frees every message still queued (ending a send in progress).
    ~TMailQueue() override;

    // Takes the message in every case: frees it at once when mail is off,
    // else queues it (making room first) and starts it when nothing else is
    // on its way. Failures of the send come later, through onMailError.
    void add(std::unique_ptr<TMailMessage> message);

    int32_t maxSize() const { return maxSize_; }
    bool isMailEnabled() const { return mailEnabled_; }
    // The queued messages (TMailMessage), oldest first.
    const TArrayList& messages() const { return *queue_; }
    // How many of them have failed once.
    int32_t failedCount() const;

    TMailQueueSendEvent onMailSend;
    TMailQueueErrorEvent onMailError;
    // A full queue dropped its oldest message (with this subject).
    TMailQueueDropEvent onMailDropped;

    // Every queue that exists now, oldest first; for waiting until the
    // mails are out before the program ends.
    static const std::vector<TMailQueue*>& allQueues();
    // The number of messages in all queues.
    static int32_t pendingMessages();
    // The messages that full queues of this process dropped since the last
    // reset, and the size of the queue that dropped the last of them.
    static int64_t droppedMessages();
    static int32_t droppedAtSize();
    static void resetDroppedMessages();

private:
    void mailSend(TMailMessage* message);
    void mailError(TMailMessage* message, const MailTransportException& error);
    // Takes the message out of the queue and frees it. IllegalStateException
    // "Can't happen: Miss mail in queue." when it is not there (freed too).
    void removeMessage(TMailMessage* message);
    // Starts the next message when none is on its way (see above).
    void sendNext() noexcept;
    TMailMessage* nextToSend() const;
    bool hasFailed(const TMailMessage* message) const;
    void reportError(const std::string& text) noexcept;

    std::unique_ptr<TArrayList> queue_;
    std::unique_ptr<TArrayList> failed_;
    int32_t maxSize_;
    bool mailEnabled_ = false;
    // sendNext is running: a call from inside it (a send that failed at
    // once) asks it to go round once more instead of recursing.
    bool sending_ = false;
    bool sendAgain_ = false;
    // Calls the handlers; its token tells the calls in progress that the
    // queue is gone.
    TNotifier notifier_;
};
