#pragma once

#include "platform/MessageLoop.h"

#include <cstdint>
#include <string>
#include <vector>

// Asynchronous host lookups answered by a posted message. The lookup runs
// the system resolver on a worker thread; when it ends, the message
// (message, request handle, error << 16) is posted to the window, and the
// answer waits to be taken with takeLookupAnswer. The answer of a cancelled
// lookup is thrown away; its message is not posted, unless it was posted
// already, and then finds no answer to take.
namespace platform {

struct LookupAnswer {
    int error = 0;                   // 0 or a Winsock error number (11001 ...)
    std::vector<uint32_t> addresses; // forward lookup: IPv4 addresses, network order
    std::string name;                // reverse lookup: the host name
};

// Each answers a request handle above 0. `host` is looked up as a name;
// callers keep dotted addresses away from the resolver.
int startHostLookup(const HiddenWindow& window, unsigned message, const std::string& host);
// `address` in network order.
int startReverseLookup(const HiddenWindow& window, unsigned message, uint32_t address);

// Cancels a request whose answer has not been taken; false (with error
// 10022) when the handle is unknown.
bool cancelLookup(int handle);

// The answer of a finished request, once; false when there is none.
bool takeLookupAnswer(int handle, LookupAnswer& answer);

} // namespace platform
