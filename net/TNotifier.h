#pragma once

#include <functional>
#include <memory>
#include <utility>

// The one way the socket, SMTP and mail layers call a notification handler.
//
// A handler may do anything: destroy the object that fires it (and with it
// the handler itself), start the next request, or run a nested message loop
// (the synchronous socket's wait does) in which further notifications of the
// same object arrive. Each object that fires handlers owns one TNotifier, and
// every handler call goes through Fire, which
//
//   1. does nothing when the handler is not assigned;
//   2. calls a copy of the handler, so that a handler that frees its object
//      still runs to its end;
//   3. marks a kind of notification as running while its handler runs: the
//      object asks Running(kind) before it delivers a notification of that
//      kind, and when it finds one running (a nested message loop inside the
//      handler) it calls HoldBack(kind) instead of delivering. When the
//      outermost handler of that kind returns, the release function given
//      at construction is called once with the kinds held back, and the
//      object delivers them then (the socket posts them to itself again).
//      Kind 0 marks nothing and never holds anything back;
//   4. answers whether the object still lives after the handler. The caller
//      touches nothing of itself when the answer is false.
//
// An exception of the handler passes through Fire to the caller; the running
// mark is taken back on the way when the object still lives.
class TNotifier {
public:
    using Release = std::function<void(unsigned heldKinds)>;

    explicit TNotifier(Release release = {}) : release_(std::move(release)) {}
    ~TNotifier() { *alive_ = false; }
    TNotifier(const TNotifier&) = delete;
    TNotifier& operator=(const TNotifier&) = delete;

    template <class Handler, class... Args>
    bool FireKind(unsigned kind, const Handler& handler, Args&&... args)
    {
        if (!handler)
            return true;
        const std::shared_ptr<bool> alive = alive_;
        const Handler copy = handler;
        const unsigned outer = kind & ~running_;
        running_ |= kind;
        try {
            copy(std::forward<Args>(args)...);
        } catch (...) {
            if (*alive)
                Returned(outer);
            throw;
        }
        if (!*alive)
            return false;
        Returned(outer);
        return *alive;
    }

    // The same for a notification that marks no kind.
    template <class Handler, class... Args>
    bool Fire(const Handler& handler, Args&&... args)
    {
        return FireKind(0u, handler, std::forward<Args>(args)...);
    }

    // A handler of one of these kinds is running now.
    bool Running(unsigned kind) const { return (running_ & kind) != 0; }
    // Keeps a notification of these kinds back until the running handler
    // returns.
    void HoldBack(unsigned kind) { held_ |= kind; }

    // A token that turns false when the object goes: for code that calls
    // something else which may have destroyed it (a virtual notification of
    // a subclass, a nested message loop).
    std::shared_ptr<const bool> Alive() const { return alive_; }

private:
    // The outermost handler of these kinds has returned: what it held back
    // is released.
    void Returned(unsigned kinds)
    {
        running_ &= ~kinds;
        const unsigned held = held_ & kinds;
        held_ &= ~held;
        if (held != 0 && release_)
            release_(held);
    }

    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    unsigned running_ = 0;
    unsigned held_ = 0;
    Release release_;
};
