/*
 * Runs the one-shot window timer on a Qt timer. WindowTimer forwards start, stop and active to a
 * WindowTimerObject it owns, which keeps the Qt timer id. When that timer fires, the object stops
 * it and posts the stored message to the target. The constructor calls ensureMessageLoop before it
 * creates the QObject.
 */
#include "platform/WindowTimer.h"

#include <QObject>
#include <QTimerEvent>

#include <algorithm>

namespace platform {

// The Qt side: its timer event only posts the message, so whoever handles
// the message may destroy the timer without pulling it from under Qt.
class WindowTimerObject : public QObject {
public:
    WindowTimerObject(HiddenWindow::Poster target, unsigned message, uintptr_t wParam)
        : target_(std::move(target)), message_(message), wParam_(wParam)
    {
    }

    void start(int milliseconds)
    {
        // Stopping first makes a restart replace the pending timer instead of leaving a second one
        // running.
        stop();
        // A negative delay is clamped, so start(-5) starts a zero-millisecond timer.
        timerId_ = startTimer(std::max(0, milliseconds), Qt::PreciseTimer);
    }

    void stop()
    {
        // Id 0 means no timer, which is also what Qt's startTimer answers when it cannot start
        // one.
        if (timerId_ != 0)
            killTimer(timerId_);
        timerId_ = 0;
    }

    bool active() const { return timerId_ != 0; }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        if (event->timerId() != timerId_)
            return;
        // Stopping before posting is what makes the timer one-shot, and active() is already false
        // when the message is handled.
        stop();
        target_.post(message_, wParam_, 0);
    }

private:
    HiddenWindow::Poster target_;
    unsigned message_;
    uintptr_t wParam_;
    int timerId_ = 0;
};

WindowTimer::WindowTimer(HiddenWindow::Poster target, unsigned message, uintptr_t wParam)
{
    ensureMessageLoop();
    object_ = std::make_unique<WindowTimerObject>(std::move(target), message, wParam);
}

WindowTimer::~WindowTimer() = default;

void WindowTimer::start(int milliseconds)
{
    object_->start(milliseconds);
}

void WindowTimer::stop()
{
    object_->stop();
}

bool WindowTimer::active() const
{
    return object_->active();
}

} // namespace platform
