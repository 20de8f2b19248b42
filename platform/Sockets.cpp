/*
 * Gives the program socket calls with Winsock-style results on top of POSIX IPv4 sockets: a
 * failing socket call returns socketError or invalidSocket and leaves a Winsock-numbered code for
 * lastSocketError. socketAsyncSelect ties a socket to a hidden window through a Watch whose two Qt
 * socket notifiers turn readiness into messages posted with the window's Poster. The word
 * parameter of each message is the handle; the long parameter holds the event and the error. The
 * connect, listen, accept, send and receive calls then update that Watch, re-arming the notifier
 * whose notification they consumed, so they belong on the user-interface thread with the watches.
 * The resolver helpers at the end report lookups in the same numbering.
 */
#include "platform/Sockets.h"

#include <cstring>

#include <QSocketNotifier>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <map>
#include <memory>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// Each thread keeps its own last error, as errno does; fail and setLastSocketError write it and
// lastSocketError reads it.
thread_local int lastError = 0;

// Records the code and returns socketError, so a failing call can end with return fail(code).
int fail(int error)
{
    lastError = error;
    return socketError;
}

int failErrno()
{
    return fail(winsockErrorFromErrno(errno));
}

// SocketAddress keeps the address in network byte order and copies it unchanged, while the port is
// in host order and is swapped here; fromSockaddr undoes the same, so port 8080 comes back as
// 8080.
sockaddr_in toSockaddr(const SocketAddress& a)
{
    sockaddr_in s{};
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = a.address;
    s.sin_port = htons(a.port);
    return s;
}

SocketAddress fromSockaddr(const sockaddr_in& s)
{
    SocketAddress a;
    a.address = s.sin_addr.s_addr;
    a.port = ntohs(s.sin_port);
    return a;
}

// The notification state of one socket. Notifications are posted, never
// delivered inside the call that caused them, and each kind is re-armed only
// by the call that consumes it, so a socket nobody reads costs nothing.
struct Watch {
    SocketHandle s = invalidSocket;
    HiddenWindow::Poster poster;
    unsigned message = 0;
    // The event bits the caller selected: a kind not in them is never posted, and zero turns both
    // notifiers off.
    uint16_t events = 0;
    bool listening = false;
    bool datagram = false;
    bool connecting = false;   // a connection is being made
    bool readPosted = false;   // read or accept posted, not consumed yet
    bool writeWanted = false;  // a send would have blocked
    bool closePosted = false;  // the end of the connection was posted
    // Created once per handle by socketAsyncSelect, then only enabled and disabled by update.
    std::unique_ptr<QSocketNotifier> reader;
    std::unique_ptr<QSocketNotifier> writer;

    // The long parameter packs the event into the low 16 bits and the error into the high 16 bits,
    // so a close with error 10054 posts event | 10054 << 16. Events not selected are dropped here,
    // so callers post without checking.
    void post(uint16_t event, int error)
    {
        if (events & event)
            poster.post(message, static_cast<uintptr_t>(s),
                        static_cast<intptr_t>(event | (static_cast<uint32_t>(error) & 0xffff) << 16));
    }

    void update()
    {
        // Read stays off while a connect is pending, while a read or accept notification waits to
        // be consumed, and once the close was posted, so a socket nobody reads is not reported
        // again and again.
        const bool wantRead = events != 0 && !connecting && !readPosted && !closePosted;
        // Write is on only to report the end of a connect, or after a send found the network full.
        const bool wantWrite = events != 0 && (connecting || writeWanted);
        if (reader)
            reader->setEnabled(wantRead);
        if (writer)
            writer->setEnabled(wantWrite);
    }

    // A listening socket means a connection to accept and a datagram socket a packet; a stream
    // socket is peeked for one byte, because its readiness can also mean that the peer closed or
    // that the connection failed.
    void readable()
    {
        if (listening) {
            readPosted = true;
            post(notifyAccept, 0);
        } else if (datagram) {
            readPosted = true;
            post(notifyRead, 0);
        } else {
            char byte;
            const ssize_t n = ::recv(s, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (n > 0) {
                readPosted = true;
                post(notifyRead, 0);
            } else if (n == 0) {
                closePosted = true;
                post(notifyClose, 0);
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
                // Any other error ends the connection too, with its code; a would-block result
                // posts nothing and the reader stays on.
                closePosted = true;
                post(notifyClose, winsockErrorFromErrno(errno));
            }
        }
        update();
    }

    void writable()
    {
        // A pending connect becomes writable when it ends either way, and SO_ERROR tells which. On
        // success the socket also has room to send, so a write notification follows the connect
        // one; on failure closePosted keeps the reader off.
        if (connecting) {
            connecting = false;
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(s, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
                error = errno;
            const int code = error ? winsockErrorFromErrno(error) : 0;
            post(notifyConnect, code);
            if (code == 0)
                post(notifyWrite, 0);
            else
                closePosted = true;
        } else {
            // The wanted write is reported once; the next send that finds the network full asks
            // again through wantWrite.
            writeWanted = false;
            post(notifyWrite, 0);
        }
        update();
    }
};

// The sockets being watched, by handle. Only the user-interface thread
// touches them.
std::map<SocketHandle, std::unique_ptr<Watch>>& watches()
{
    // Entries are keyed by descriptor number; socketClose erases its entry, so a later socket
    // given the same number starts with a fresh Watch.
    static std::map<SocketHandle, std::unique_ptr<Watch>> map;
    return map;
}

// Null for a socket never passed to socketAsyncSelect; the calls below then skip all notification
// bookkeeping for it.
Watch* watchOf(SocketHandle s)
{
    auto it = watches().find(s);
    return it == watches().end() ? nullptr : it->second.get();
}

// A socket counts as connected when it has a peer address.
bool isConnected(SocketHandle s)
{
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    return ::getpeername(s, reinterpret_cast<sockaddr*>(&peer), &length) == 0;
}

// A failed query leaves the value at zero, so a socket whose options cannot be read is taken for a
// stream that is not listening.
int intOption(SocketHandle s, int level, int name)
{
    int value = 0;
    socklen_t length = sizeof value;
    ::getsockopt(s, level, name, &value, &length);
    return value;
}

int setOption(SocketHandle s, int level, int name, const void* value, socklen_t length)
{
    return ::setsockopt(s, level, name, value, length) == 0 ? 0 : failErrno();
}

} // namespace

int lastSocketError()
{
    return lastError;
}

void setLastSocketError(int error)
{
    lastError = error;
}

// Maps errno values to Winsock numbering; zero stays zero, and any value not listed is returned
// unchanged.
int winsockErrorFromErrno(int e)
{
    switch (e) {
    case 0: return 0;
    case EINTR: return 10004;
    case EBADF: return 10009;
    case EACCES: case EPERM: return 10013;
    case EFAULT: return 10014;
    case EINVAL: return 10022;
    case EMFILE: case ENFILE: return 10024;
    case EAGAIN: return 10035;
    case EINPROGRESS: return 10035; // a connect under way: Winsock says "would block"
    case EALREADY: return 10037;
    case ENOTSOCK: return 10038;
    case EDESTADDRREQ: return 10039;
    case EMSGSIZE: return 10040;
    case EPROTOTYPE: return 10041;
    case ENOPROTOOPT: return 10042;
    case EPROTONOSUPPORT: return 10043;
    case ESOCKTNOSUPPORT: return 10044;
    case EOPNOTSUPP: return 10045;
    case EPFNOSUPPORT: return 10046;
    case EAFNOSUPPORT: return 10047;
    case EADDRINUSE: return 10048;
    case EADDRNOTAVAIL: return 10049;
    case ENETDOWN: return 10050;
    case ENETUNREACH: return 10051;
    case ENETRESET: return 10052;
    case ECONNABORTED: return 10053;
    // Writing after the peer reset the connection: the same loss as the reset.
    case ECONNRESET: case EPIPE: return 10054;
    case ENOBUFS: case ENOMEM: return 10055;
    case EISCONN: return 10056;
    case ENOTCONN: return 10057;
    case ESHUTDOWN: return 10058;
    case ETOOMANYREFS: return 10059;
    case ETIMEDOUT: return 10060;
    case ECONNREFUSED: return 10061;
    case ELOOP: return 10062;
    case ENAMETOOLONG: return 10063;
    case EHOSTDOWN: return 10064;
    case EHOSTUNREACH: return 10065;
    case ENOTEMPTY: return 10066;
    case EUSERS: return 10068;
    case EDQUOT: return 10069;
    case ESTALE: return 10070;
    case EREMOTE: return 10071;
    default: return e;
    }
}

// Maps getaddrinfo results the same way: EAI_SYSTEM carries its cause in errno, and any result not
// listed gets the same code as EAI_FAIL.
int winsockErrorFromResolver(int r)
{
    switch (r) {
    case 0: return 0;
    case EAI_NONAME: return 11001;
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY: return 11004;
#endif
    case EAI_SERVICE: return 11004;
    case EAI_MEMORY: return 10055;
    case EAI_SYSTEM: return winsockErrorFromErrno(errno);
    default: return 11003;
    }
}

SocketHandle socketOpen(SocketType type, int protocol)
{
    // Every socket is made non-blocking, so that connect, accept, send and receive return at once,
    // and close-on-exec, so that programs started with exec do not inherit it.
    const int kind = (type == SocketType::Datagram ? SOCK_DGRAM : SOCK_STREAM) | SOCK_NONBLOCK | SOCK_CLOEXEC;
    const int s = ::socket(AF_INET, kind, protocol);
    if (s < 0) {
        failErrno();
        return invalidSocket;
    }
    return s;
}

int socketBind(SocketHandle s, const SocketAddress& local)
{
    const sockaddr_in a = toSockaddr(local);
    return ::bind(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0 ? 0 : failErrno();
}

int socketConnect(SocketHandle s, const SocketAddress& remote)
{
    const sockaddr_in a = toSockaddr(remote);
    Watch* w = watchOf(s);
    // An immediate success on a stream socket is announced as a finished connect would be, connect
    // then write, through the posted path.
    if (::connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) {
        if (w && !w->datagram) {
            w->post(notifyConnect, 0);
            w->post(notifyWrite, 0);
            w->update();
        }
        return 0;
    }
    const int e = errno;
    // In progress: the writer now waits for the outcome, and clearing closePosted lets a socket
    // whose earlier connect failed be notified again. The call still fails, with the would-block
    // code, as a non-blocking Winsock connect does.
    if (e == EINPROGRESS && w) {
        w->connecting = true;
        w->closePosted = false;
        w->update();
    }
    return fail(winsockErrorFromErrno(e));
}

int socketListen(SocketHandle s, int backlog)
{
    if (::listen(s, backlog) != 0)
        return failErrno();
    // From here on, the reader of a selected socket posts accept notifications.
    if (Watch* w = watchOf(s)) {
        w->listening = true;
        w->update();
    }
    return 0;
}

SocketHandle socketAccept(SocketHandle s, SocketAddress* peer)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    // The accepted socket is non-blocking and close-on-exec like those of socketOpen, and it has
    // no Watch until it is selected itself.
    const int c = ::accept4(s, reinterpret_cast<sockaddr*>(&a), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
    // errno is taken before the Watch update, whose calls may change it.
    const int e = errno;
    if (Watch* w = watchOf(s)) {
        // Clearing readPosted re-arms the reader even after a failed accept, so a connection still
        // pending is reported again.
        w->readPosted = false;
        w->update();
    }
    if (c < 0) {
        fail(winsockErrorFromErrno(e));
        return invalidSocket;
    }
    if (peer)
        *peer = fromSockaddr(a);
    return c;
}

namespace {
void wantWrite(SocketHandle s)
{
    if (Watch* w = watchOf(s)) {
        w->writeWanted = true;
        w->update();
    }
}

// The result of a send: a send that would have blocked asks for the next
// write notification. So does one that took only part of the bytes: the
// network is full for the rest, and a caller that waits for room to send
// it would otherwise wait forever.
int sent(SocketHandle s, ssize_t n, size_t length)
{
    // Example: a send of 1000 bytes that takes 600 returns 600 and turns the writer on for the
    // remaining 400.
    if (n >= 0) {
        if (static_cast<size_t>(n) < length)
            wantWrite(s);
        return static_cast<int>(n);
    }
    const int e = errno;
    // Only would-block asks for a write notification; other errors are just recorded.
    if (e == EAGAIN || e == EWOULDBLOCK)
        wantWrite(s);
    return fail(winsockErrorFromErrno(e));
}
} // namespace

int socketSend(SocketHandle s, const void* data, size_t length, bool urgent)
{
    // With MSG_NOSIGNAL, a send to a reset peer fails with EPIPE, which maps to the reset code,
    // instead of raising SIGPIPE; urgent data goes out of band.
    return sent(s, ::send(s, data, length, MSG_NOSIGNAL | (urgent ? MSG_OOB : 0)), length);
}

int socketSendTo(SocketHandle s, const void* data, size_t length, const SocketAddress& to)
{
    const sockaddr_in a = toSockaddr(to);
    return sent(s, ::sendto(s, data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&a), sizeof a),
                length);
}

namespace {
void readConsumed(SocketHandle s)
{
    // Every receive re-arms the reader, whether it read, found nothing or failed, so the next data
    // is posted anew.
    if (Watch* w = watchOf(s)) {
        w->readPosted = false;
        w->update();
    }
}
} // namespace

int socketRecv(SocketHandle s, void* buffer, size_t length)
{
    const ssize_t n = ::recv(s, buffer, length, 0);
    const int e = errno;
    readConsumed(s);
    // For a stream, zero is returned as it is and means that the peer has closed.
    return n >= 0 ? static_cast<int>(n) : fail(winsockErrorFromErrno(e));
}

int socketRecvFrom(SocketHandle s, void* buffer, size_t length, SocketAddress* from)
{
    sockaddr_in a{};
    socklen_t size = sizeof a;
    const ssize_t n = ::recvfrom(s, buffer, length, 0, reinterpret_cast<sockaddr*>(&a), &size);
    const int e = errno;
    readConsumed(s);
    if (n < 0)
        return fail(winsockErrorFromErrno(e));
    if (from)
        *from = fromSockaddr(a);
    return static_cast<int>(n);
}

int socketShutdown(SocketHandle s, int how)
{
    // 0 shuts reading, 1 shuts writing, and any other value shuts both.
    const int mode = how == 0 ? SHUT_RD : how == 1 ? SHUT_WR : SHUT_RDWR;
    return ::shutdown(s, mode) == 0 ? 0 : failErrno();
}

int socketClose(SocketHandle s)
{
    // The notifiers must go before the handle does.
    watches().erase(s);
    // Notifications posted before the close stay queued for the window, and they carry the handle
    // that is closed here.
    return ::close(s) == 0 ? 0 : failErrno();
}

int socketBytesWaiting(SocketHandle s)
{
    int count = 0;
    // FIONREAD gives the number of bytes queued for reading.
    return ::ioctl(s, FIONREAD, &count) == 0 ? count : failErrno();
}

int socketLocalAddress(SocketHandle s, SocketAddress& local)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return failErrno();
    local = fromSockaddr(a);
    return 0;
}

int socketPeerAddress(SocketHandle s, SocketAddress& peer)
{
    sockaddr_in a{};
    socklen_t length = sizeof a;
    if (::getpeername(s, reinterpret_cast<sockaddr*>(&a), &length) != 0)
        return failErrno();
    peer = fromSockaddr(a);
    return 0;
}

int socketSetReuseAddress(SocketHandle s, bool on)
{
    const int v = on;
    return setOption(s, SOL_SOCKET, SO_REUSEADDR, &v, sizeof v);
}

int socketSetKeepAlive(SocketHandle s, bool on)
{
    const int v = on;
    return setOption(s, SOL_SOCKET, SO_KEEPALIVE, &v, sizeof v);
}

int socketSetBroadcast(SocketHandle s, bool on)
{
    const int v = on;
    return setOption(s, SOL_SOCKET, SO_BROADCAST, &v, sizeof v);
}

int socketSetLinger(SocketHandle s, bool on, int seconds)
{
    linger l{};
    l.l_onoff = on ? 1 : 0;
    // seconds counts only when on is set.
    l.l_linger = seconds;
    return setOption(s, SOL_SOCKET, SO_LINGER, &l, sizeof l);
}

int socketAsyncSelect(SocketHandle s, const HiddenWindow& window, unsigned message, uint16_t events)
{
    // A handle that is not an open descriptor fails with the same code ENOTSOCK maps to.
    if (s < 0 || ::fcntl(s, F_GETFD) < 0)
        return fail(10038);
    ensureMessageLoop();
    // The first selection of a handle creates its Watch and both notifiers; later ones reuse them
    // and replace only the window, the message and the event mask.
    std::unique_ptr<Watch>& slot = watches()[s];
    if (!slot) {
        slot = std::make_unique<Watch>();
        slot->s = s;
        slot->datagram = intOption(s, SOL_SOCKET, SO_TYPE) == SOCK_DGRAM;
        slot->reader = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Read);
        slot->writer = std::make_unique<QSocketNotifier>(s, QSocketNotifier::Write);
        Watch* w = slot.get();
        // The lambdas hold the raw Watch pointer; it stays valid as long as they can run, because
        // the notifiers that call them belong to that Watch and are destroyed with it.
        QObject::connect(slot->reader.get(), &QSocketNotifier::activated, [w] { w->readable(); });
        QObject::connect(slot->writer.get(), &QSocketNotifier::activated, [w] { w->writable(); });
    }
    Watch& w = *slot;
    w.poster = window.poster();
    w.message = message;
    w.events = events;
    // Asked anew on each selection, so a listen that came before it is seen as well.
    w.listening = intOption(s, SOL_SOCKET, SO_ACCEPTCONN) != 0;
    // Selecting again looks at the socket anew: waiting data is posted again,
    // and a connected socket has room to send.
    w.readPosted = false;
    // Example: a connected stream selected for write gets one write notification at once; a
    // connecting or listening one gets none here.
    if (events != 0 && !w.connecting && !w.listening && (w.datagram || isConnected(s)))
        w.post(notifyWrite, 0);
    w.update();
    return 0;
}

std::string addressToText(uint32_t address)
{
    in_addr a{};
    a.s_addr = address;
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

bool textToAddress(const std::string& text, uint32_t& address)
{
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    uint8_t bytes[4];
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (i >= text.size() || text[i] != '.')
                return false;
            ++i;
        }
        int value = 0, digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + (text[i] - '0');
            // Stopping past 255 keeps value from overflowing however many digits follow; leading
            // zeros are read as decimal, so 010 is 10.
            if (value > 255)
                return false;
            ++i;
            ++digits;
        }
        if (digits == 0)
            return false;
        bytes[part] = static_cast<uint8_t>(value);
    }
    while (i < text.size() && text[i] == ' ')
        ++i;
    if (i != text.size())
        return false;
    std::memcpy(&address, bytes, 4);
    return true;
}

int resolveHostName(const std::string& name, uint32_t& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int r = ::getaddrinfo(name.c_str(), nullptr, &hints, &result);
    if (r != 0)
        return winsockErrorFromResolver(r);
    // Only the first IPv4 address of the answer is returned.
    address = reinterpret_cast<const sockaddr_in*>(result->ai_addr)->sin_addr.s_addr;
    ::freeaddrinfo(result);
    return 0;
}

int resolveServiceName(const std::string& service, const std::string& protocol, uint16_t& port)
{
    servent entry{};
    servent* found = nullptr;
    char buffer[4096];
    ::getservbyname_r(service.c_str(), protocol.c_str(), &entry, buffer, sizeof buffer, &found);
    // An unknown service gets the code that winsockErrorFromResolver gives EAI_SERVICE.
    if (!found)
        return 11004;
    // s_port is held in network byte order.
    port = ntohs(static_cast<uint16_t>(found->s_port));
    return 0;
}

int resolveProtocolName(const std::string& name, int& protocol)
{
    protoent entry{};
    protoent* found = nullptr;
    char buffer[4096];
    ::getprotobyname_r(name.c_str(), &entry, buffer, sizeof buffer, &found);
    // An unknown protocol name gets the same code as an unknown service.
    if (!found)
        return 11004;
    protocol = found->p_proto;
    return 0;
}

bool localHostName(std::string& name)
{
    char buffer[64] = {};
    // Passing one byte less than the buffer keeps its last zero, so a name that fills the rest of
    // it still ends there.
    if (::gethostname(buffer, sizeof buffer - 1) != 0)
        return false;
    name = buffer;
    return true;
}

} // namespace platform
