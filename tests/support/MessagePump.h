#pragma once

#include "platform/MessageLoop.h"

#include <chrono>
#include <functional>

namespace testsupport {

// Runs the message loop until `done` answers true; false when the watchdog
// limit passed first, so that no test can hang.
inline bool pumpUntil(const std::function<bool()>& done, int limitMs = 15000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::waitForMessages(10);
    }
    return true;
}

// Runs the message loop for a moment, for checks that nothing happens.
inline void pumpFor(int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < deadline)
        platform::waitForMessages(5);
}

} // namespace testsupport
