/*
 * Registers every live queue and keeps process-wide drop counters, and drives each queue's
 * sending. add stores a message and calls sendNext, which picks one with nextToSend and calls its
 * send. The message's callbacks come back into mailSend or mailError, which remove it or mark it
 * failed and then call sendNext again. queue_ holds the messages and frees each one that leaves
 * it, while failed_ only marks those that failed once, so removals go through removeMessage to
 * clear both. Handlers fired through notifier_ may destroy the queue, so each path that fires or
 * sends reads notifier_.Alive() first and touches no member once it reads false.
 */
#include "mail/TMailQueue.h"

#include "basis/TArrayList.h"
#include "basis/TProperties.h"
#include "basis/TSystem.h"
#include "mail/TMailMessage.h"
#include "platform/Exception.h"

#include <algorithm>

namespace {

// A function-local static, so the registry exists before any queue's constructor uses it, whatever
// the order of static initialisation.
std::vector<TMailQueue*>& queues()
{
    static std::vector<TMailQueue*> all;
    return all;
}

// Shared by all queues; resetDroppedMessages zeroes both this and the size of the queue that
// dropped last.
int64_t dropped = 0;
int32_t droppedSize = 0;

} // namespace

TMailQueue::TMailQueue(int32_t size) : maxSize_(size)
{
    // Checked before anything is allocated or registered, so a rejected size leaves no entry in
    // queues().
    if (size < minimumSize)
        throw IllegalArgumentException(
            "TMailQueue.create(integer): Queue size must be at minimum 10.");
    queue_ = std::make_unique<TArrayList>(true);
    failed_ = std::make_unique<TArrayList>(false);
    try {
        mailEnabled_ = TProperties("system.properties").getBoolean(TSystem::mailEnabledKey(), false);
    } catch (const std::exception&) {
        // Any std::exception while reading the setting leaves mail off, and add then frees every
        // message it is given.
        mailEnabled_ = false;
    }
    // Registered only after every step above that throws, so allQueues and pendingMessages never
    // see a queue whose constructor failed.
    queues().push_back(this);
}

TMailQueue::~TMailQueue()
{
    auto& all = queues();
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
    // failed_ is emptied before queue_ frees the messages, so it keeps no pointers to freed
    // messages.
    failed_->clear();
    queue_.reset();
}

const std::vector<TMailQueue*>& TMailQueue::allQueues()
{
    return queues();
}

int32_t TMailQueue::pendingMessages()
{
    int32_t count = 0;
    for (const TMailQueue* queue : queues())
        count += queue->queue_->size();
    return count;
}

int64_t TMailQueue::droppedMessages()
{
    return dropped;
}

int32_t TMailQueue::droppedAtSize()
{
    return droppedSize;
}

void TMailQueue::resetDroppedMessages()
{
    dropped = 0;
    droppedSize = 0;
}

int32_t TMailQueue::failedCount() const
{
    return failed_->size();
}

void TMailQueue::add(std::unique_ptr<TMailMessage> message)
{
    if (!message || !mailEnabled_)
        return;
    if (queue_->size() >= maxSize_) {
        // Room for the new one: the oldest goes, even when it is on its way.
        TMappedObject* oldest = queue_->get(0);
        // Copied before deleteAt frees the message, because the drop handler gets the subject
        // afterwards.
        const std::string subject = static_cast<const TMailMessage*>(oldest)->subject();
        failed_->remove(oldest);
        queue_->deleteAt(0);
        ++dropped;
        // For example, with maxSize_ 10 and 10 queued, message 0 goes, dropped rises by one and
        // droppedSize becomes 10.
        droppedSize = maxSize_;
        bool lives = true;
        try {
            lives = notifier_.Fire(onMailDropped, this, subject);
        } catch (...) {
        }
        // When Fire returns false no member is touched again, and the new message, still owned by
        // the unique_ptr, is freed on return.
        if (!lives)
            return;
    }
    TMailMessage* added = message.get();
    added->onMailSend = [this](TMailMessage* sender) { mailSend(sender); };
    added->onMailError = [this](TMailMessage* sender, const MailTransportException& error) {
        mailError(sender, error);
    };
    queue_->add(added);
    // Ownership passes only after queue_->add has stored the pointer, so an add that throws leaves
    // the message with the unique_ptr.
    message.release();
    sendNext();
}

void TMailQueue::removeMessage(TMailMessage* message)
{
    failed_->remove(message);
    if (!queue_->remove(message)) {
        // queue_->remove frees a message it finds; a missing one is freed here before the report,
        // so it does not leak.
        delete message;
        throw IllegalStateException("Can't happen: Miss mail in queue.");
    }
}

bool TMailQueue::hasFailed(const TMailMessage* message) const
{
    return failed_->contains(message);
}

TMailMessage* TMailQueue::nextToSend() const
{
    const std::vector<TMappedObject*>& items = queue_->items();
    for (auto i = items.rbegin(); i != items.rend(); ++i)
        if (!hasFailed(static_cast<TMailMessage*>(*i)))
            return static_cast<TMailMessage*>(*i);
    return items.empty() ? nullptr : static_cast<TMailMessage*>(items.back());
}

void TMailQueue::sendNext() noexcept
{
    if (sending_) {
        // A send that fails at once calls back into sendNext; the outer loop goes round again
        // instead of recursing.
        sendAgain_ = true;
        return;
    }
    // Taken before any send, because send and its handlers may destroy the queue; afterwards only
    // *alive is read.
    const auto alive = notifier_.Alive();
    sending_ = true;
    do {
        sendAgain_ = false;
        TMailMessage* next = nullptr;
        try {
            const std::vector<TMappedObject*>& items = queue_->items();
            // A busy message is on its way; its own callback calls sendNext again when it
            // finishes.
            if (std::any_of(items.begin(), items.end(), [](const TMappedObject* m) {
                    return static_cast<const TMailMessage*>(m)->isBusy();
                }))
                break;
            next = nextToSend();
            if (next == nullptr)
                break;
            if (!next->isMailEnabled()) {
                removeMessage(next);
                sendAgain_ = true;
                continue;
            }
        } catch (const std::exception& e) {
            reportError("TMailQueue.mailSend: " + platform::exceptionMessage(e) + ".");
            // sending_ is left set when the queue is gone, since no member may be written then.
            if (!*alive)
                return;
            break;
        }
        // A send that fails at once reports from inside this call and asks
        // for the next one through sendAgain_.
        next->send();
        if (!*alive)
            return;
    } while (sendAgain_);
    sending_ = false;
}

void TMailQueue::mailSend(TMailMessage* message)
{
    if (message == nullptr)
        return;
    std::string failure;
    try {
        removeMessage(message);
    } catch (const std::exception& e) {
        failure = "TMailQueue.mailSend: " + platform::exceptionMessage(e) + ".";
    }
    const auto alive = notifier_.Alive();
    // The next message is started before onMailSend fires, so a handler sees it already on its
    // way.
    sendNext();
    if (!*alive)
        return;
    bool lives = true;
    try {
        lives = notifier_.Fire(onMailSend, this);
    } catch (...) {
    }
    if (!lives || !*alive)
        return;
    // A removal failure is reported only after onMailSend, and only while the queue lives.
    if (!failure.empty())
        reportError(failure);
}

void TMailQueue::mailError(TMailMessage* message, const MailTransportException& error)
{
    if (message == nullptr)
        return;
    std::string text = "TMailQueue.mailError: " + error.message() + ".";
    try {
        // A message fails twice at most: the first failure marks it in failed_, so nextToSend
        // passes over it, and the second frees it.
        if (hasFailed(message))
            removeMessage(message); // its second failure
        else
            failed_->add(message);
    } catch (const std::exception& e) {
        text = "TMailQueue.mailError: " + platform::exceptionMessage(e) + ".";
    }
    const auto alive = notifier_.Alive();
    reportError(text);
    if (*alive)
        sendNext();
}

void TMailQueue::reportError(const std::string& text) noexcept
{
    try {
        // Every exception from a handler is swallowed, keeping the noexcept callers from
        // terminating.
        notifier_.Fire(onMailError, this, MailTransportException(text));
    } catch (...) {
    }
}
