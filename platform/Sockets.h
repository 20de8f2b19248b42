#pragma once

#include "platform/MessageLoop.h"

#include <cstddef>
#include <cstdint>
#include <string>

// IPv4 sockets for the asynchronous socket component: non-blocking POSIX
// sockets whose calls report failures with the Winsock error numbers
// (10035 "would block", 10054 "reset", 10061 "refused", 11001 "host not
// found" ...), and a notification service that turns socket readiness into
// posted messages of a hidden window.
namespace platform {

using SocketHandle = int;
constexpr SocketHandle invalidSocket = -1;
constexpr int socketError = -1;

// The events of a socket notification, as they travel in the low word of
// the long parameter; the high word carries the error number.
enum SocketEvent : uint16_t {
    notifyRead = 0x01,
    notifyWrite = 0x02,
    notifyOutOfBand = 0x04,
    notifyAccept = 0x08,
    notifyConnect = 0x10,
    notifyClose = 0x20,
};

// An IPv4 address and port. `address` is in network byte order, as the
// 4 bytes stand on the wire; `port` is a plain number.
struct SocketAddress {
    uint32_t address = 0;
    uint16_t port = 0;
};

// Socket types and the options the component sets.
enum class SocketType { Stream, Datagram };

// The last error of a socket call of this thread, as a Winsock number.
int lastSocketError();
void setLastSocketError(int error);

// An errno value or a resolver (getaddrinfo) result as a Winsock number.
int winsockErrorFromErrno(int errnoValue);
int winsockErrorFromResolver(int resolverError);

// Socket calls. Each returns socketError (or invalidSocket) on failure and
// sets the last socket error. Sockets are created non-blocking; writing to
// a connection the peer has closed never raises a signal.
SocketHandle socketOpen(SocketType type, int protocol);
int socketBind(SocketHandle s, const SocketAddress& local);
// A connection that is still being made answers socketError with 10035.
int socketConnect(SocketHandle s, const SocketAddress& remote);
int socketListen(SocketHandle s, int backlog);
SocketHandle socketAccept(SocketHandle s, SocketAddress* peer);
// `urgent` sends the bytes as out-of-band data.
int socketSend(SocketHandle s, const void* data, size_t length, bool urgent);
int socketSendTo(SocketHandle s, const void* data, size_t length, const SocketAddress& to);
int socketRecv(SocketHandle s, void* buffer, size_t length);
int socketRecvFrom(SocketHandle s, void* buffer, size_t length, SocketAddress* from);
// how: 0 receiving, 1 sending, 2 both.
int socketShutdown(SocketHandle s, int how);
int socketClose(SocketHandle s);
// Bytes waiting to be read; socketError on failure.
int socketBytesWaiting(SocketHandle s);
int socketLocalAddress(SocketHandle s, SocketAddress& local);
int socketPeerAddress(SocketHandle s, SocketAddress& peer);
int socketSetReuseAddress(SocketHandle s, bool on);
int socketSetKeepAlive(SocketHandle s, bool on);
int socketSetBroadcast(SocketHandle s, bool on);
int socketSetLinger(SocketHandle s, bool on, int seconds);

// Asks for notifications of `events` (a set of SocketEvent) on a socket:
// each is posted to `window` as (message, socket, event | error << 16).
//   - read is posted once and again only after socketRecv;
//   - write is posted once when the socket is connected (at once for one
//     that is connected already) and again only after a send that answered
//     10035 or took only part of the bytes;
//   - connect is posted when a connection being made completes, carrying
//     its error;
//   - close is posted when the peer closes or resets (with the error), once,
//     and only after the data still waiting has been read;
//   - accept is posted for a listening socket, again after socketAccept.
// An empty set stops all notifications for the socket. Answers 0, or
// socketError for a socket that is not open.
int socketAsyncSelect(SocketHandle s, const HiddenWindow& window, unsigned message, uint16_t events);

// Text conversions and the system's databases.
std::string addressToText(uint32_t address);
// The one reading of an IPv4 address in dotted form: four decimal parts up
// to 255 with three points between them, blanks allowed around the whole
// ("10.0.0.1", " 127.0.0.1 "). True and the address (network order) when
// the text has that form; false, the address untouched, otherwise.
bool textToAddress(const std::string& text, uint32_t& address);
// Synchronous lookups; each answers 0 or a Winsock error number.
int resolveHostName(const std::string& name, uint32_t& address);
int resolveServiceName(const std::string& service, const std::string& protocol, uint16_t& port);
int resolveProtocolName(const std::string& name, int& protocol);
// The machine's host name; false when the system cannot answer.
bool localHostName(std::string& name);

} // namespace platform
