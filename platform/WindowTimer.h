#pragma once

#include "platform/MessageLoop.h"

#include <cstdint>
#include <memory>

// A one-shot timer of a hidden window: some milliseconds after start() it
// posts one message to the window, which handles it from the message loop
// like any other. Stopping or destroying the timer before then posts
// nothing; a message already posted stays posted (the window drops it when
// it is gone itself).
namespace platform {

class WindowTimerObject;

class WindowTimer {
public:
    // The message goes to `target` as (message, wParam, 0).
    WindowTimer(HiddenWindow::Poster target, unsigned message, uintptr_t wParam = 0);
    ~WindowTimer();
    WindowTimer(const WindowTimer&) = delete;
    WindowTimer& operator=(const WindowTimer&) = delete;

    // (Re)starts the timer.
    void start(int milliseconds);
    void stop();
    bool active() const;

private:
    std::unique_ptr<WindowTimerObject> object_;
};

} // namespace platform
