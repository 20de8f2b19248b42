/*
 * Waits on an asynchronous socket by pumping messages until a flag is set; CallAndWait clears the
 * flag and runs a procedure before WaitForFlag waits, returning 0 or 12001.
 */
#include "net/TCustomSyncWSocket.h"

#include "platform/DateTime.h"

#include <algorithm>

int TCustomSyncWSocket::CallAndWait(const std::function<void()>& proc, bool& flag)
{
    flag = false;
    if (proc)
        proc();
    return WaitForFlag(flag);
}

int TCustomSyncWSocket::WaitForFlag(bool& flag)
{
    const auto alive = Alive();
    FTimeStop = platform::tickCount() + static_cast<uint32_t>(FWaitTimeout);
    const int timeout = FWaitTimeout;
    while (!flag) {
        // The signed difference keeps the deadline check right when the tick counter wraps around.
        if (timeout > 0 && static_cast<int32_t>(platform::tickCount() - FTimeStop) >= 0)
            return 12001;
        if (platform::applicationTerminating() || FTerminated)
            return 12001;
        PumpMessages();
        if (!*alive)
            return flag ? 0 : 12001; // destroyed by a handler meanwhile
        if (flag)
            break;
        // Give the processor away until the next message, briefly.
        platform::waitForMessages(timeout > 0 ? std::min(timeout, 20) : 20);
        if (!*alive)
            return flag ? 0 : 12001;
    }
    return 0;
}
