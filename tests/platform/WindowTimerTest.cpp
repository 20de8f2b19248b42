/*
 * Checks that a WindowTimer posts its message and parameter to the window once after start, and
 * reports itself inactive after firing. It must post nothing once stopped or destroyed. The
 * handler that receives the message may destroy both the timer and the window.
 */
#include "platform/WindowTimer.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using testsupport::pumpFor;
using testsupport::pumpUntil;

TEST(WindowTimerTest, PostsOnceAndNothingWhenStopped)
{
    std::vector<std::pair<unsigned, uintptr_t>> got;
    platform::HiddenWindow window([&](unsigned m, uintptr_t w, intptr_t) { got.emplace_back(m, w); });
    // Each firing must arrive as exactly the pair (1026, 9) given here.
    platform::WindowTimer timer(window.poster(), 1026, 9);
    timer.start(1);
    EXPECT_TRUE(timer.active());
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    pumpFor(30);
    EXPECT_EQ(got, (std::vector<std::pair<unsigned, uintptr_t>>{{1026, 9}}));
    EXPECT_FALSE(timer.active());

    got.clear();
    timer.start(1);
    // Stopping right after start must keep the post from arriving, and so must destroying a
    // started timer.
    timer.stop();
    {
        platform::WindowTimer dropped(window.poster(), 1027);
        dropped.start(1);
    }
    pumpFor(30);
    EXPECT_TRUE(got.empty());
}

// The window's procedure may free the timer and the window that its
// message came to.
TEST(WindowTimerTest, TheHandlerMayFreeTimerAndWindow)
{
    std::unique_ptr<platform::HiddenWindow> window;
    std::unique_ptr<platform::WindowTimer> timer;
    int fired = 0;
    window = std::make_unique<platform::HiddenWindow>([&](unsigned, uintptr_t, intptr_t) {
        ++fired;
        timer.reset();
        window.reset();
    });
    timer = std::make_unique<platform::WindowTimer>(window->poster(), 1025);
    timer->start(0);
    // Both pointers are checked after the handler ran, so they must be null by then.
    ASSERT_TRUE(pumpUntil([&] { return fired > 0; }));
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(timer, nullptr);
}

} // namespace
