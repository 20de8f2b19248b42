#include "platform/WindowTimer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Runs the message loop for a while (for checks that nothing more comes).
void pumpFor(std::chrono::milliseconds span)
{
    const auto stop = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < stop)
        platform::waitForMessages(5);
}

bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::waitForMessages(10);
    }
    return true;
}

TEST(WindowTimerTest, PostsOnceAndNothingWhenStopped)
{
    std::vector<std::pair<unsigned, uintptr_t>> got;
    platform::HiddenWindow window([&](unsigned m, uintptr_t w, intptr_t) { got.emplace_back(m, w); });
    platform::WindowTimer timer(window.poster(), 1026, 9);
    timer.start(1);
    EXPECT_TRUE(timer.active());
    ASSERT_TRUE(pumpUntil([&] { return !got.empty(); }));
    pumpFor(std::chrono::milliseconds(30));
    EXPECT_EQ(got, (std::vector<std::pair<unsigned, uintptr_t>>{{1026, 9}}));
    EXPECT_FALSE(timer.active());

    got.clear();
    timer.start(1);
    timer.stop();
    {
        platform::WindowTimer dropped(window.poster(), 1027);
        dropped.start(1);
    }
    pumpFor(std::chrono::milliseconds(30));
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
    ASSERT_TRUE(pumpUntil([&] { return fired > 0; }));
    EXPECT_EQ(window, nullptr);
    EXPECT_EQ(timer, nullptr);
}

} // namespace
