/*
 * Checks the hidden-window message loop and the host lookups that answer through it. A
 * HiddenWindow wraps a procedure called with message, wParam and lParam. post only queues a
 * message, and processMessages delivers the queued messages in order, dropping those for a window
 * already destroyed. Lookups return a handle and later post a message whose wParam is that handle;
 * takeLookupAnswer hands out the answer once. A procedure that throws is reported as an error
 * dialog, collected here by DialogCapture, and the loop goes on.
 */
#include "platform/Dialogs.h"
#include "platform/HostLookup.h"
#include "platform/MessageLoop.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// One delivered call, recorded so that tests can compare whole sequences.
struct Message {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
    bool operator==(const Message&) const = default;
};

using testsupport::pumpUntil;

TEST(MessageLoopTest, PostedMessagesArriveLaterInOrderAndNotAfterTheWindowIsGone)
{
    std::vector<Message> got;
    auto window = std::make_unique<platform::HiddenWindow>(
        [&](unsigned m, uintptr_t w, intptr_t l) { got.push_back({m, w, l}); });
    // lParam -1 and 1 << 16 check that negative values and high bits arrive unchanged.
    window->post(1025, 7, -1);
    window->post(1030, 0, 1 << 16);
    EXPECT_TRUE(got.empty()); // never inside the call
    platform::processMessages();
    EXPECT_EQ((std::vector<Message>{{1025, 7, -1}, {1030, 0, 1 << 16}}), got);

    // Messages still queued for a window that goes are dropped, also those
    // another thread posts afterwards.
    const platform::HiddenWindow::Poster poster = window->poster();
    window->post(1026, 0, 0);
    window.reset();
    // After reset, a post through the poster from another thread returns false, and the queued
    // 1026 is never delivered, so got keeps its two entries.
    std::thread([&] { EXPECT_FALSE(poster.post(1027, 0, 0)); }).join();
    platform::processMessages();
    EXPECT_EQ(2u, got.size());
}

TEST(MessageLoopTest, AWindowMayDestroyItselfInsideItsProcedure)
{
    std::unique_ptr<platform::HiddenWindow> window;
    int calls = 0;
    // The procedure destroys its own window during the first call; the second queued message finds
    // no window and is dropped, so calls stays 1 over two rounds.
    window = std::make_unique<platform::HiddenWindow>([&](unsigned, uintptr_t, intptr_t) {
        ++calls;
        window.reset();
    });
    window->post(1025, 0, 0);
    window->post(1025, 0, 0);
    platform::processMessages();
    platform::processMessages();
    EXPECT_EQ(1, calls);
}

TEST(MessageLoopTest, WindowClassIsRegisteredOncePerProcess)
{
    // Registration returns true only the first time a name is registered; the name is used by this
    // test alone.
    EXPECT_TRUE(platform::registerWindowClass("MessageLoopTestClass"));
    EXPECT_FALSE(platform::registerWindowClass("MessageLoopTestClass"));
    EXPECT_TRUE(platform::isWindowClassRegistered("MessageLoopTestClass"));
}

TEST(MessageLoopTest, AQuitMessageIsSeenNotDispatched)
{
    // processThreadMessages returns true only once it has taken a quit message off the queue.
    EXPECT_FALSE(platform::processThreadMessages());
    platform::postQuitMessage();
    EXPECT_TRUE(platform::processThreadMessages());
}

TEST(HostLookupTest, AnswersArePostedAndCancelledOnesAreThrownAway)
{
    std::vector<Message> got;
    platform::HiddenWindow window([&](unsigned m, uintptr_t w, intptr_t l) { got.push_back({m, w, l}); });
    // All three lookups report through message 1026; the handle in wParam tells them apart.
    const int found = platform::startHostLookup(window, 1026, "localhost");
    const int missing = platform::startHostLookup(window, 1026, "no-such-host.invalid");
    const int cancelled = platform::startHostLookup(window, 1026, "localhost");
    ASSERT_GT(found, 0);
    // A cancel succeeds once, and a second one returns false.
    EXPECT_TRUE(platform::cancelLookup(cancelled));
    EXPECT_FALSE(platform::cancelLookup(cancelled));
    auto answered = [&](int handle) {
        return std::any_of(got.begin(), got.end(), [&](const Message& m) { return static_cast<int>(m.wParam) == handle; });
    };
    // pumpUntil processes messages until both answers have arrived, and returns false if they do
    // not.
    ASSERT_TRUE(pumpUntil([&] { return answered(found) && answered(missing); }));
    for (const Message& m : got) {
        platform::LookupAnswer answer;
        if (static_cast<int>(m.wParam) == cancelled) {
            // It had finished before the cancel: its message may come, its
            // answer is gone.
            EXPECT_FALSE(platform::takeLookupAnswer(cancelled, answer));
            continue;
        }
        ASSERT_TRUE(platform::takeLookupAnswer(static_cast<int>(m.wParam), answer));
        EXPECT_FALSE(platform::takeLookupAnswer(static_cast<int>(m.wParam), answer)); // once only
        if (static_cast<int>(m.wParam) == found) {
            // The high 16 bits of lParam carry the error code, 0 on success; for the missing host
            // the same code is in answer.error.
            EXPECT_EQ(0, m.lParam >> 16);
            ASSERT_FALSE(answer.addresses.empty());
            EXPECT_EQ(0x0100007fu, answer.addresses[0]);
        } else {
            EXPECT_EQ(missing, static_cast<int>(m.wParam));
            EXPECT_EQ(11001, m.lParam >> 16);
            EXPECT_EQ(11001, answer.error);
        }
    }

    const size_t before = got.size();
    const int reverse = platform::startReverseLookup(window, 1027, 0x0100007f);
    ASSERT_TRUE(pumpUntil([&] { return answered(reverse); }));
    // The reverse lookup posts exactly one message; its name is checked only when error is 0.
    EXPECT_EQ(before + 1, got.size());
    platform::LookupAnswer answer;
    ASSERT_TRUE(platform::takeLookupAnswer(reverse, answer));
    if (answer.error == 0) {
        EXPECT_FALSE(answer.name.empty());
    }
}

// A procedure that raises is reported at the loop's edge, once, and the
// loop goes on: later messages arrive, and a window that freed itself in
// the procedure that raised is gone for good (the sanitizer build checks
// that nothing is leaked or touched).
TEST(MessageLoopTest, AProcedureThatRaisesIsReportedAndTheLoopGoesOn)
{
    // DialogCapture records the dialogs instead of showing them.
    platform::DialogCapture dialogs;
    std::vector<unsigned> got;
    std::unique_ptr<platform::HiddenWindow> window;
    window = std::make_unique<platform::HiddenWindow>([&](unsigned m, uintptr_t, intptr_t) {
        got.push_back(m);
        if (m == 1025)
            throw std::runtime_error("broken");
        if (m == 1027) {
            window.reset();
            throw 42;
        }
    });
    window->post(1025, 0, 0);
    window->post(1026, 0, 0);
    window->post(1027, 0, 0);
    window->post(1028, 0, 0);
    // 1028 is never delivered, because the procedure destroyed the window while handling 1027; the
    // std::exception is reported with its what() text, and the thrown int as "unknown exception".
    EXPECT_NO_THROW(platform::processMessages());
    EXPECT_EQ((std::vector<unsigned>{1025, 1026, 1027}), got);
    EXPECT_EQ(nullptr, window);
    ASSERT_EQ(2u, dialogs.shown().size());
    EXPECT_EQ(platform::DialogKind::Error, dialogs.shown()[0].kind);
    EXPECT_EQ("MessageLoop: the procedure of message 1025 failed: (Exception) broken", dialogs.shown()[0].text);
    EXPECT_EQ("MessageLoop: the procedure of message 1027 failed: (Exception) unknown exception",
              dialogs.shown()[1].text);
}

} // namespace
