/*
 * Turns host, port and protocol text into numbers, throwing ESocketException on bad input, and
 * runs the socket component's asynchronous forward and reverse host look-ups. A lookup first
 * passes ForgetLookup, which cancels any pending request and clears earlier results. It then
 * either answers a dotted address at once or registers a request whose reply comes back as a
 * window message. HandleLookupReply fills FDnsResultList and FDnsResult from that reply before
 * calling NotifyDnsLookupDone. The peer and local address getters return the text "error" when the
 * state forbids the query or the platform call fails.
 */
#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"
#include "platform/HostLookup.h"
#include "platform/Text.h"

#include <cctype>

// Names and addresses: resolving Addr, Port and Proto, the asynchronous
// host look-ups, and the peer's and the local address.

bool WSocketIsDottedIP(const std::string& text)
{
    // The parsed address is thrown away; only whether the text parses matters.
    uint32_t address = 0;
    return platform::textToAddress(text, address);
}

uint32_t WSocketResolveHost(const std::string& host)
{
    // The length is checked before trimming, so padding counts towards the 256-character limit.
    if (host.empty() || host.size() > 256)
        throw ESocketException("WSocketResolveHost: '" + host + "' Invalid Hostname.");
    const std::string name = platform::trimmed(host);
    uint32_t address = 0;
    // Dotted text returns here without ever reaching the resolver.
    if (platform::textToAddress(name, address))
        return address;
    const int error = platform::resolveHostName(name, address);
    if (error != 0)
        throw ESocketException("WSocketResolveHost: Cannot convert host address '" + name + "', Error #" +
                               std::to_string(error));
    return address;
}

uint16_t WSocketResolvePort(const std::string& port, const std::string& proto)
{
    if (port.empty() || port.size() >= 32)
        throw ESocketException("WSocketResolvePort: Invalid Port.");
    if (proto.empty() || proto.size() >= 32)
        throw ESocketException("WSocketResolvePort: Invalid Proto.");
    size_t i = 0;
    while (i < port.size() && port[i] == ' ')
        ++i;
    // Leading spaces are skipped, and a digit after them selects numeric parsing; parsing stops at
    // the first non-digit, so "80abc" gives port 80.
    if (i < port.size() && std::isdigit(static_cast<unsigned char>(port[i]))) {
        // A number that does not fit 16 bits would wrap to another port.
        unsigned value = 0;
        for (; i < port.size() && std::isdigit(static_cast<unsigned char>(port[i])); ++i) {
            value = value * 10 + static_cast<unsigned>(port[i] - '0');
            // Checking after every digit also keeps value from overflowing; for example, "65536"
            // reaches 65536 on its last digit and throws.
            if (value > 65535)
                throw ESocketException("WSocketResolvePort: Port '" + platform::trimmed(port) + "' out of range (0 to 65535).");
        }
        return static_cast<uint16_t>(value);
    }
    uint16_t number16 = 0;
    // Anything not starting with a digit is looked up as a service name, with both port and
    // protocol trimmed.
    const int error = platform::resolveServiceName(platform::trimmed(port), platform::trimmed(proto), number16);
    if (error != 0)
        throw ESocketException("WSocketResolvePort: Cannot convert port '" + port + "', Error #" + std::to_string(error));
    return number16;
}

int WSocketResolveProto(const std::string& proto)
{
    if (proto.empty() || proto.size() >= 32)
        throw ESocketException("WSocketResolveProto: Invalid Protocol.");
    const std::string name = platform::trimmed(proto);
    if (!name.empty() && std::isdigit(static_cast<unsigned char>(name[0]))) {
        int value = 0;
        for (size_t i = 0; i < name.size() && std::isdigit(static_cast<unsigned char>(name[i])); ++i)
            value = (value * 10 + (name[i] - '0')) & 0xffffff;
        return value;
    }
    int protocol = 0;
    const int error = platform::resolveProtocolName(name, protocol);
    if (error != 0)
        throw ESocketException("WSocketResolveProto: Cannot convert protocol '" + name + "', Error #" +
                               std::to_string(error));
    return protocol;
}

std::string LocalHostName()
{
    std::string name;
    if (!platform::localHostName(name))
        throw ESocketException("Winsock.GetHostName failed");
    return name;
}

// --- names and addresses --------------------------------------------------------------

void TCustomWSocket::RefuseLookup(const std::string& text)
{
    // Alive is taken before ReportError so that, if an error handler destroys the component, the
    // done notification is skipped.
    const auto alive = Alive();
    ReportError(text);
    if (*alive)
        NotifyDnsLookupDone(10022);
}

void TCustomWSocket::ForgetLookup()
{
    if (FDnsLookupHandle != 0) {
        platform::cancelLookup(FDnsLookupHandle);
        // Once the handle is zero, HandleLookupReply drops any late reply to the cancelled
        // request.
        FDnsLookupHandle = 0;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
}

void TCustomWSocket::LookupHost(const std::string& host)
{
    if (host.empty()) {
        RefuseLookup("DNS lookup: invalid host name.");
        return;
    }
    // Validation comes first, so an empty host leaves the previous results and request untouched.
    ForgetLookup();
    uint32_t address = 0;
    // A dotted address never goes to the resolver.
    if (platform::textToAddress(host, address)) {
        FDnsResult = platform::addressToText(address);
        FDnsResultList.push_back(FDnsResult);
        NotifyDnsLookupDone(0);
        return;
    }
    FDnsLookupHandle = platform::startHostLookup(*FWindow, WM_ASYNCGETHOSTBYNAME, host);
    // A failure to start is only reported; no done notification follows it.
    if (FDnsLookupHandle == 0)
        ReportErrorFmt(host + ": can't start DNS lookup, error #" + std::to_string(platform::lastSocketError()));
}

void TCustomWSocket::ReverseDnsLookup(const std::string& address)
{
    uint32_t number32 = 0;
    if (address.empty() || address.size() > 256 || !platform::textToAddress(address, number32)) {
        RefuseLookup("ReverseDnsLookup: Invalid host name.");
        return;
    }
    ForgetLookup();
    FDnsLookupHandle = platform::startReverseLookup(*FWindow, WM_ASYNCGETHOSTBYADDR, number32);
    if (FDnsLookupHandle == 0)
        ReportErrorFmt(address + ": can't start DNS lookup, error #" + std::to_string(platform::lastSocketError()));
}

void TCustomWSocket::HandleLookupReply(unsigned message, uintptr_t request, intptr_t lParam)
{
    // Replies to requests other than the current one are stale and ignored.
    if (FDnsLookupHandle == 0 || static_cast<int>(request) != FDnsLookupHandle)
        return;
    FDnsLookupHandle = 0;
    // The high 16 bits of lParam carry the lookup's error code.
    auto error = static_cast<uint16_t>((lParam >> 16) & 0xffff);
    platform::LookupAnswer answer;
    // A reply with no answer but no error is still reported as failed, with 11003.
    if (!platform::takeLookupAnswer(static_cast<int>(request), answer) && error == 0)
        error = 11003;
    if (error == 0) {
        if (message == WM_ASYNCGETHOSTBYNAME) {
            for (uint32_t address : answer.addresses)
                FDnsResultList.push_back(platform::addressToText(address));
        } else {
            FDnsResultList.push_back(answer.name);
        }
        // A forward answer with no addresses leaves FDnsResult empty while error stays 0.
        if (!FDnsResultList.empty())
            FDnsResult = FDnsResultList.front();
    }
    NotifyDnsLookupDone(error);
}

void TCustomWSocket::CancelLookup()
{
    if (FDnsLookupHandle == 0)
        return;
    const int handle = FDnsLookupHandle;
    // The handle is cleared before cancelling, so a reply still in flight is ignored even if the
    // cancel fails.
    FDnsLookupHandle = 0;
    if (!platform::cancelLookup(handle)) {
        ReportSocketError("WSACancelAsyncRequest");
        return;
    }
    // During destruction the 10004 notification is suppressed.
    if (!FDestroying)
        NotifyDnsLookupDone(10004);
}

std::string TCustomWSocket::PeerAddrText()
{
    if (FState != wsConnected)
        return "error";
    platform::SocketAddress peer;
    if (platform::socketPeerAddress(FHSocket, peer) != 0) {
        ReportSocketError("GetPeerName");
        return "error";
    }
    return platform::addressToText(peer.address);
}

std::string TCustomWSocket::GetPeerPort()
{
    if (FState != wsConnected)
        return "error";
    platform::SocketAddress peer;
    if (platform::socketPeerAddress(FHSocket, peer) != 0) {
        ReportSocketError("GetPeerPort");
        return "error";
    }
    return std::to_string(peer.port);
}

int TCustomWSocket::PeerName(platform::SocketAddress& name)
{
    if (FState != wsConnected)
        return -1;
    return platform::socketPeerAddress(FHSocket, name);
}

int TCustomWSocket::LocalName(platform::SocketAddress& name)
{
    // Unlike LocalAddrText, there is no state check here; the platform call decides.
    return platform::socketLocalAddress(FHSocket, name);
}

std::string TCustomWSocket::LocalAddrText()
{
    platform::SocketAddress local;
    // The local address is only queried once the socket is bound, connected or listening.
    if ((FState != wsBound && FState != wsConnected && FState != wsListening) ||
        platform::socketLocalAddress(FHSocket, local) != 0)
        return "error";
    return platform::addressToText(local.address);
}

std::string TCustomWSocket::LocalPortText()
{
    platform::SocketAddress local;
    if ((FState != wsBound && FState != wsConnected && FState != wsListening) ||
        platform::socketLocalAddress(FHSocket, local) != 0)
        return "error";
    return std::to_string(local.port);
}
