/*
 * Takes the socket from closed to open, connected or listening, and back. Connect and Listen both
 * go through OpenSocket, which resolves the settings whose resolved flag is cleared, drops queued
 * data and opens a new handle. They then set socket options, register for window notifications
 * with SelectEvents and step the state through ChangeState. Any report or state change may run a
 * handler that destroys the component, so each step checks a result or the alive token before
 * touching members. CloseConnection is the path to the closed state for Close and Abort, and it
 * resets the defaults at its end.
 */
#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"

// Connecting, listening, accepting and closing: the socket's way from
// closed to connected (or listening) and back.

// --- connecting, listening, closing ----------------------------------------------------

void TCustomWSocket::ResolveForConnect()
{
    // Each part is resolved once until a setter clears its flag; a resolver that throws leaves its
    // flag false and skips the later parts, and OpenSocket turns the exception into a report.
    if (!FProtoResolved) {
        FProto = WSocketResolveProto(FProtoStr);
        // Protocol number 17 selects a datagram socket; any other number gives a stream socket.
        FType = FProto == 17 ? platform::SocketType::Datagram : platform::SocketType::Stream;
        FProtoResolved = true;
    }
    if (!FPortResolved) {
        FPortNum = WSocketResolvePort(FPortStr, FProtoStr);
        FPortResolved = true;
    }
    if (!FLocalPortResolved) {
        FLocalPortNum = WSocketResolvePort(FLocalPortStr, FProtoStr);
        FLocalPortResolved = true;
    }
    if (!FAddrResolved) {
        FAddrNum = WSocketResolveHost(FAddrStr);
        FAddrResolved = true;
    }
}

bool TCustomWSocket::SelectEvents(uint16_t events, const std::string& function)
{
    // Stored even when registration fails, so Resume asks for the same set again.
    FSelectEvent = events;
    // A nonzero platform answer is a failure; the result is then ReportSocketError's, which is
    // still true when OnError took the report and the component survived, so callers go on.
    if (platform::socketAsyncSelect(FHSocket, *FWindow, WM_ASYNCSELECT, events) != 0)
        return ReportSocketError(function);
    return true;
}

bool TCustomWSocket::SetLingerOption()
{
    // With wsLingerNoSet the system default is left untouched.
    if (FLingerOnOff == wsLingerNoSet)
        return true;
    // Without a handle there is nothing to set; the answer says whether the component survived the
    // report.
    if (FHSocket == INVALID_SOCKET) {
        const auto alive = Alive();
        ReportError("Cannot set linger option at this time");
        return *alive;
    }
    // Abort sets the option to off just before an abortive close.
    if (platform::socketSetLinger(FHSocket, FLingerOnOff == wsLingerOn, FLingerTimeout) != 0)
        return ReportSocketError("setsockopt(SO_LINGER)");
    return true;
}

// Binds to LocalAddr and the resolved local port, then reads the bound address back, so a local
// port of 0 becomes the port the system chose (LocalPort "0" may read "49152" afterwards).
void TCustomWSocket::BindLocal()
{
    platform::SocketAddress local;
    // FLocalAddr holds the default or text that SetLocalAddr already parsed and formatted.
    platform::textToAddress(FLocalAddr, local.address);
    local.port = FLocalPortNum;
    if (platform::socketBind(FHSocket, local) != 0) {
        // ReportErrorFmt is virtual and the base passes straight to ReportError, so this throws
        // unless OnError is set.
        ReportErrorFmt("winsock.bind failed, error #" + std::to_string(platform::lastSocketError()));
        return;
    }
    if (platform::socketLocalAddress(FHSocket, local) != 0) {
        ReportErrorFmt("winsock.getsockname failed, error #" + std::to_string(platform::lastSocketError()));
        return;
    }
    FLocalPortNum = local.port;
    FLocalPortStr = std::to_string(local.port);
}

bool TCustomWSocket::OpenSocket(const std::string& operation, const std::string& socketFunction)
{
    try {
        ResolveForConnect();
    } catch (const ESocketException& e) {
        // The resolver's message is prefixed, as in "connect: " followed by its text.
        ReportError(operation + ": " + e.message());
        return false;
    }
    // Data queued for an earlier connection is dropped before the new socket opens.
    DeleteBufferedData();
    // An old handle still open is closed silently, with no state change or notification.
    if (FHSocket != INVALID_SOCKET) {
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
    }
    FHSocket = platform::socketOpen(FType, FProto);
    if (FHSocket == INVALID_SOCKET) {
        ReportSocketError(socketFunction);
        return false;
    }
    // A new connection may fire OnSessionClosed once again.
    FCloseInvoked = false;
    return true;
}

void TCustomWSocket::Connect()
{
    // A handle left open while the state is closed is allowed, because OpenSocket closes it.
    if (FHSocket != INVALID_SOCKET && FState != wsClosed) {
        ReportError("Connect: Socket already in use");
        return;
    }
    if (!FPortAssigned) {
        ReportError("Connect: No Port Specified");
        return;
    }
    if (!FAddrAssigned) {
        ReportError("Connect: No IP Address Specified");
        return;
    }
    if (!FProtoAssigned) {
        ReportError("Connect: No Protocol Specified");
        return;
    }
    if (!OpenSocket("connect", "Connect (socket)"))
        return;
    // Every step below may end in an error report whose handler destroys
    // the component: each is followed by a look at the token.
    const auto alive = Alive();
    if (!ChangeState(wsOpened))
        return;

    if (FType == platform::SocketType::Datagram) {
        // A datagram socket is always bound; a stream socket only when a local port or address is
        // given.
        BindLocal();
        if (!*alive)
            return;
        // An address of all ones is the broadcast address, so the socket must be allowed to
        // broadcast before sending there.
        if (FAddrNum == 0xffffffffu && platform::socketSetBroadcast(FHSocket, true) != 0) {
            ReportSocketError("setsockopt(SO_BROADCAST)");
            return;
        }
    } else {
        if (platform::socketSetReuseAddress(FHSocket, true) != 0) {
            ReportSocketError("setsockopt(SO_REUSEADDR)");
            return;
        }
        if (!SetLingerOption())
            return;
        if (platform::socketSetKeepAlive(FHSocket, true) != 0) {
            ReportSocketError("setsockopt(SO_KEEPALIVE)");
            return;
        }
        if (FLocalPortNum != 0 || FLocalAddr != "0.0.0.0") {
            BindLocal();
            if (!*alive)
                return;
        }
    }
    // Registration comes after the options are set; from then on events arrive as WM_ASYNCSELECT
    // through WndProc.
    if (!SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyAccept |
                          platform::notifyConnect | platform::notifyClose,
                      "WSAAsyncSelect"))
        return;

    // A datagram socket has no handshake: it counts as connected at once, and OnSessionConnected
    // fires with error 0.
    if (FType == platform::SocketType::Datagram) {
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(0);
        return;
    }
    platform::SocketAddress remote;
    remote.address = FAddrNum;
    remote.port = FPortNum;
    // A non-blocking connect answers 10035 ("Operation would block") while its handshake is under
    // way; that counts as started, so the state becomes wsConnecting and the outcome arrives later
    // through the registered events.
    if (platform::socketConnect(FHSocket, remote) == 0 || platform::lastSocketError() == 10035) {
        ChangeState(wsConnecting);
        return;
    }
    ReportSocketError("Connect");
}

void TCustomWSocket::Listen()
{
    if (!FPortAssigned) {
        // No socket call failed here, so 10022 ("Invalid argument") is set as the last error for
        // ReportSocketError to read.
        platform::setLastSocketError(10022);
        ReportSocketError("listen: port not assigned");
        return;
    }
    if (!FProtoAssigned) {
        platform::setLastSocketError(10022);
        ReportSocketError("listen: protocol not assigned");
        return;
    }
    if (!FAddrAssigned) {
        platform::setLastSocketError(10022);
        ReportSocketError("listen: address not assigned");
        return;
    }
    if (!OpenSocket("listen", "socket"))
        return;
    const auto alive = Alive();
    if (FType == platform::SocketType::Stream)
        platform::socketSetReuseAddress(FHSocket, true);
    platform::SocketAddress local;
    // Listen binds to Addr and Port, not to LocalAddr and LocalPort.
    local.address = FAddrNum;
    local.port = FPortNum;
    if (platform::socketBind(FHSocket, local) != 0) {
        // The socket never left the closed state, so it is closed here.
        const int error = platform::lastSocketError();
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
        // With no handle and the state still closed, Close only resets the defaults.
        Close();
        // The bind error is restored, because closing may have changed the last error.
        platform::setLastSocketError(error);
        ReportSocketError("Bind");
        return;
    }
    if (!ChangeState(wsBound))
        return;
    // A datagram listener passes through bound, listening and connected, and reports itself
    // connected at once.
    if (FType == platform::SocketType::Datagram) {
        if (!ChangeState(wsListening))
            return;
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(0);
        if (!*alive)
            return;
    } else {
        // The platform is asked to queue at most 5 pending connections.
        if (platform::socketListen(FHSocket, 5) != 0) {
            ReportSocketError("Listen");
            return;
        }
        if (!ChangeState(wsListening))
            return;
    }
    // Registration comes last for both kinds, and the result is not looked at.
    SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyAccept | platform::notifyClose,
                 "WSAASyncSelect");
}

TSocketHandle TCustomWSocket::Accept()
{
    // Only a listening socket accepts; any other reports 10022 and answers -1.
    if (FState != wsListening) {
        platform::setLastSocketError(10022);
        ReportSocketError("not a listening socket");
        return -1;
    }
    // The peer address is not asked for, and the new handle is not kept by this component: the
    // caller holds it, for example to pass it to Dup.
    const TSocketHandle accepted = platform::socketAccept(FHSocket, nullptr);
    if (accepted == INVALID_SOCKET) {
        ReportSocketError("Accept");
        return -1;
    }
    return accepted;
}

void TCustomWSocket::Dup(TSocketHandle handle)
{
    // Zero and the invalid handle are both refused with 10022.
    if (handle == 0 || handle == INVALID_SOCKET) {
        platform::setLastSocketError(10022);
        ReportSocketError("Dup");
        return;
    }
    if (FHSocket != INVALID_SOCKET) {
        const int closed = platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
        if (closed != 0) {
            ReportSocketError("Dup (closesocket)");
            return;
        }
    }
    // The component takes over the handle, and it is closed together with this component.
    FHSocket = handle;
    FCloseInvoked = false;
    DeleteBufferedData();
    if (!SetLingerOption())
        return;
    if (!SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyConnect |
                          platform::notifyClose,
                      "WSAAsyncSelect"))
        return;
    // A duplicated handle is taken as already connected, and no OnSessionConnected fires here.
    ChangeState(wsConnected);
}

// shutdown chooses an orderly close (TLS end, then the send side shut down before closing) over an
// abortive one.
void TCustomWSocket::CloseConnection(bool shutdown, uint16_t error)
{
    const auto alive = Alive();
    if (FHSocket != INVALID_SOCKET) {
        // Already closed with a handle: nothing is done, not even ResetDefaults.
        if (FState == wsClosed)
            return;
        TlsEnd(shutdown);
        if (shutdown)
            platform::socketShutdown(FHSocket, 1);
        const TSocketHandle handle = FHSocket;
        // Cleared before closing, so nothing re-entered from a handler sees the old handle.
        FHSocket = INVALID_SOCKET;
        const int closed = platform::socketClose(handle);
        // Close failures 10093 and 10009 ("WinSock not initialized", "Bad file number") are
        // ignored; any other is reported after the state becomes closed.
        if (closed != 0 && platform::lastSocketError() != 10093 && platform::lastSocketError() != 10009) {
            if (!ChangeState(wsClosed))
                return;
            ReportSocketError("Disconnect (closesocket)");
            return;
        }
        if (!ChangeState(wsClosed))
            return;
        // OnSessionClosed fires once per connection and never while the destructor runs.
        if (!FDestroying && !FCloseInvoked) {
            FCloseInvoked = true;
            NotifySessionClosed(error);
            if (!*alive)
                return;
        }
    } else if (FState != wsClosed) {
        if (!ChangeState(wsClosed))
            return;
    }
    try {
        // ResetDefaults is virtual, and an exception from an override is swallowed.
        ResetDefaults();
    } catch (...) {
    }
}

void TCustomWSocket::Close()
{
    CloseConnection(true, 0);
}

void TCustomWSocket::Abort()
{
    const auto alive = Alive();
    CancelLookup();
    if (!*alive)
        return;
    DeleteBufferedData();
    if (FHSocket != INVALID_SOCKET && FState == wsConnected && FType == platform::SocketType::Stream) {
        // Linger off makes the close abortive for a connected stream; ResetDefaults turns it back
        // on after the close.
        FLingerOnOff = wsLingerOff;
        SetLingerOption();
    }
    // false means no TLS closing alert and no shutdown of the send side.
    CloseConnection(false, 0);
}

void TCustomWSocket::CloseLater()
{
    // The close happens later from the message loop, so a handler can ask for it and have it run
    // after the handler returns.
    PostMessage(WM_CLOSE_DELAYED, 0, 0);
}

void TCustomWSocket::Release()
{
    PostMessage(WM_WSOCKET_RELEASE, 0, 0);
}

void TCustomWSocket::Shutdown(int how)
{
    if (FHSocket != INVALID_SOCKET)
        platform::socketShutdown(FHSocket, how);
}

void TCustomWSocket::Pause()
{
    FPaused = true;
    // Registering no events stops notifications, while FSelectEvent keeps the set for Resume.
    if (FHSocket != INVALID_SOCKET)
        platform::socketAsyncSelect(FHSocket, *FWindow, WM_ASYNCSELECT, 0);
}

void TCustomWSocket::Resume()
{
    FPaused = false;
    if (FHSocket != INVALID_SOCKET)
        SelectEvents(FSelectEvent, "WSAAsyncSelect");
}

// Polls until the handle goes: it pumps messages and offers data whenever bytes wait. A zero-byte
// read then probes the socket, and a read error other than 10035 ends the wait, as does a
// destroyed component.
void TCustomWSocket::WaitUntilClosed()
{
    const auto alive = Alive();
    while (*alive && FHSocket != INVALID_SOCKET) {
        PumpMessages();
        if (!*alive || FHSocket == INVALID_SOCKET)
            return;
        if (RawBytesWaiting() > 0) {
            // Called directly, so data is offered even without a pending read event; with no
            // OnDataAvailable handler it only answers false.
            NotifyDataAvailable(0);
            if (!*alive || FHSocket == INVALID_SOCKET)
                return;
        }
        char probe;
        if (platform::socketRecv(FHSocket, &probe, 0) < 0 && platform::lastSocketError() != 10035)
            return;
        // Waits for messages with a limit of 10 between rounds, so the loop does not spin.
        platform::waitForMessages(10);
    }
}

void TCustomWSocket::PumpMessages()
{
    // A MultiThreaded component pumps its own thread's queue and records a quit message in
    // FTerminated.
    if (FMultiThreaded) {
        if (platform::processThreadMessages())
            FTerminated = true;
    } else {
        platform::processMessages();
    }
}
