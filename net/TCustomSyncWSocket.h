#pragma once

#include "net/TCustomLineWSocket.h"

// Synchronous waiting on an asynchronous socket: the message loop runs
// (notifications of this and other components included) until a flag is
// set or the time limit passes.
class TCustomSyncWSocket : public TCustomLineWSocket {
public:
    // Milliseconds; 0 waits without limit.
    int WaitTimeout() const { return FWaitTimeout; }
    void SetWaitTimeout(int value) { FWaitTimeout = value; }

    // Sets `flag` false, calls `proc` (when given), then waits for `flag`.
    virtual int CallAndWait(const std::function<void()>& proc, bool& flag);
    // 0 once `flag` is set; 12001 when the time limit passed or the
    // application is shutting down.
    virtual int WaitForFlag(bool& flag);

protected:
    int FWaitTimeout = 0;
    uint32_t FTimeStop = 0;
};

// The socket with everything: SOCKS, line mode and synchronous waiting.
class TWSocket final : public TCustomSyncWSocket {
};
