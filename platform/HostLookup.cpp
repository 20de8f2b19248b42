/*
 * Runs name and address lookups on detached worker threads and hands the results back by handle.
 * start registers a shared Request; the worker stores the answer, marks it done and posts the
 * message unless the request was cancelled. takeLookupAnswer or cancelLookup later removes the
 * entry. Every access to the map and to the Request flags happens under requestsMutex.
 */
#include "platform/HostLookup.h"

#include "platform/Sockets.h"

#include <arpa/inet.h>
#include <map>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace platform {

namespace {

// Shared by the map and the worker, so a worker whose entry was removed still has its Request.
struct Request {
    bool cancelled = false;
    bool done = false;
    LookupAnswer answer;
};

// Requests by handle; shared between the caller's thread and the workers.
std::mutex requestsMutex;
int nextHandle = 0;
// Allocated once and never destroyed, so a detached worker that ends during exit does not use a
// destroyed map.
std::map<int, std::shared_ptr<Request>>& requests()
{
    static auto* map = new std::map<int, std::shared_ptr<Request>>;
    return *map;
}

LookupAnswer forward(const std::string& host)
{
    LookupAnswer answer;
    addrinfo hints{};
    // Only IPv4 is asked for, so every ai_addr can be read as a sockaddr_in.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int r = ::getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (r != 0) {
        answer.error = winsockErrorFromResolver(r);
        return answer;
    }
    for (const addrinfo* i = result; i; i = i->ai_next)
        answer.addresses.push_back(reinterpret_cast<const sockaddr_in*>(i->ai_addr)->sin_addr.s_addr);
    ::freeaddrinfo(result);
    return answer;
}

LookupAnswer reverse(uint32_t address)
{
    LookupAnswer answer;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = address;
    char host[NI_MAXHOST] = {};
    // With NI_NAMEREQD, an address without a name fails instead of answering its numeric form.
    const int r = ::getnameinfo(reinterpret_cast<const sockaddr*>(&a), sizeof a, host, sizeof host, nullptr, 0,
                                NI_NAMEREQD);
    if (r != 0)
        answer.error = winsockErrorFromResolver(r);
    else
        answer.name = host;
    return answer;
}

int start(const HiddenWindow& window, unsigned message, std::function<LookupAnswer()> work)
{
    auto request = std::make_shared<Request>();
    int handle;
    {
        std::lock_guard<std::mutex> lock(requestsMutex);
        // Handles run from 1 to 0x7fffffff and then start again at 1, so 0 stays free to mean
        // failure.
        handle = ++nextHandle;
        if (nextHandle >= 0x7fffffff)
            nextHandle = 0;
        requests()[handle] = request;
    }
    HiddenWindow::Poster poster = window.poster();
    try {
        std::thread([request, handle, poster, message, work = std::move(work)] {
            LookupAnswer answer = work();
            // The lock is held from the cancel check through the post, so cancelLookup cannot come
            // in between.
            std::lock_guard<std::mutex> lock(requestsMutex);
            if (request->cancelled)
                return;
            request->answer = std::move(answer);
            request->done = true;
            const int error = request->answer.error;
            // The error goes into the high 16 bits of the second value: error 11001 is sent as
            // 11001 << 16.
            if (!poster.post(message, static_cast<uintptr_t>(handle),
                             static_cast<intptr_t>((static_cast<uint32_t>(error) & 0xffff) << 16)))
                requests().erase(handle); // nobody is left to take it
        }).detach();
    } catch (const std::system_error&) {
        // When no thread can be started, the entry is removed and 0 is returned with socket error
        // 10055.
        std::lock_guard<std::mutex> lock(requestsMutex);
        requests().erase(handle);
        setLastSocketError(10055);
        return 0;
    }
    return handle;
}

} // namespace

int startHostLookup(const HiddenWindow& window, unsigned message, const std::string& host)
{
    return start(window, message, [host] { return forward(host); });
}

int startReverseLookup(const HiddenWindow& window, unsigned message, uint32_t address)
{
    return start(window, message, [address] { return reverse(address); });
}

bool cancelLookup(int handle)
{
    std::lock_guard<std::mutex> lock(requestsMutex);
    auto it = requests().find(handle);
    // An answer that is done but not yet taken is thrown away too: its
    // message then finds no pending request.
    if (it == requests().end()) {
        setLastSocketError(10022);
        return false;
    }
    // A worker still running holds its own reference and sees this flag, so it neither stores nor
    // posts.
    it->second->cancelled = true;
    requests().erase(it);
    return true;
}

bool takeLookupAnswer(int handle, LookupAnswer& answer)
{
    std::lock_guard<std::mutex> lock(requestsMutex);
    auto it = requests().find(handle);
    // Answers false while the worker is still running, as well as for an unknown or already taken
    // handle.
    if (it == requests().end() || !it->second->done)
        return false;
    answer = std::move(it->second->answer);
    requests().erase(it);
    return true;
}

} // namespace platform
