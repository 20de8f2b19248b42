#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// The message loop of the program's one user-interface thread: hidden
// windows that receive posted private messages, and the pumps that process
// them. Built on the Qt event loop; callers see no Qt type.
namespace platform {

// Private message numbers start above this.
constexpr unsigned firstPrivateMessage = 1024;

class HiddenWindowTarget;

// A hidden window: an object that receives posted messages (a number from
// 1025 up, a word parameter and a long parameter) and hands each to its
// window procedure on the thread that created it. A message posted to a
// window that has since been destroyed is dropped.
//
// What a window procedure may do:
//   - destroy its own window (and the object that owns it): the window's
//     Qt object stays until the outermost procedure call has returned;
//   - post further messages, to its own window or others;
//   - run a nested loop (processMessages, waitForMessages), in which
//     further messages, also its own window's, are handled;
//   - not let an exception out. One that does is caught at the loop's edge
//     and reported once (a line "MessageLoop: the procedure of message N
//     failed: (class) text" on standard output and an error dialog, the
//     logging framework's own way of reporting its failures); the loop and
//     the window go on. Components that have a policy of their own (the
//     socket's OnBgException) catch before that.
class HiddenWindow {
public:
    using Procedure = std::function<void(unsigned message, uintptr_t wParam, intptr_t lParam)>;

    // A handle to post through from any thread; posting after the window is
    // gone does nothing.
    class Poster {
    public:
        bool post(unsigned message, uintptr_t wParam, intptr_t lParam) const;

    private:
        friend class HiddenWindow;
        std::shared_ptr<HiddenWindowTarget> target_;
    };

    explicit HiddenWindow(Procedure procedure);
    ~HiddenWindow();
    HiddenWindow(const HiddenWindow&) = delete;
    HiddenWindow& operator=(const HiddenWindow&) = delete;

    // Queues a message for this window; it is handled from the message loop,
    // never inside the call.
    void post(unsigned message, uintptr_t wParam, intptr_t lParam);
    Poster poster() const;

private:
    std::shared_ptr<HiddenWindowTarget> target_;
};

// Registers a window class name once per process: true for the first
// registration of that name, false when it was registered already.
bool registerWindowClass(const std::string& name);
bool isWindowClassRegistered(const std::string& name);

// Makes sure the calling thread can run a message loop (creates the
// process's core application object when the program has none yet).
void ensureMessageLoop();

// Processes the messages pending for the calling thread and returns.
void processMessages();

// Processes the calling thread's pending messages; a quit message posted
// with postQuitMessage() is not dispatched but answered: the result is true
// once a quit message was seen on this thread.
bool processThreadMessages();

// Queues a quit message for the calling thread's loop.
void postQuitMessage();

// True once the application has begun to shut down.
bool applicationTerminating();

// Gives the processor away until a message arrives for the calling thread,
// for at most the given milliseconds, and processes what came. A wait loop
// built on this costs nothing while nothing happens.
void waitForMessages(int maxMilliseconds);

} // namespace platform
