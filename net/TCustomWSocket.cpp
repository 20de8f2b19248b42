#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"
#include "platform/HostLookup.h"

#include <cctype>
#include <cstring>

// Sockets are part of the system on Linux: there is no library to load at
// run time and nothing to start or clean up, so the loader and its failure
// texts do not exist here. The instance count stays, for the record.
namespace {

int instanceCount = 0;

const char* const windowClassName = "XSocketWindowClass";

std::string trim(const std::string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && static_cast<unsigned char>(text[from]) <= ' ')
        ++from;
    while (to > from && static_cast<unsigned char>(text[to - 1]) <= ' ')
        --to;
    return text.substr(from, to - from);
}

// Four decimal parts up to 255 with three points between them, blanks
// allowed around: the dotted form of an address. On success the address is
// stored in network order.
bool parseDottedAddress(const std::string& text, uint32_t* address)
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
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
            value = value * 10 + (text[i] - '0');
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
    if (address)
        std::memcpy(address, bytes, 4);
    return true;
}

std::string number(long long value)
{
    return std::to_string(value);
}

} // namespace

std::string WinsockErrorText(int error)
{
    switch (error) {
    case 0: return "No Error";
    case 10004: return "Interrupted system call";
    case 10009: return "Bad file number";
    case 10013: return "Permission denied";
    case 10014: return "Bad address";
    case 10022: return "Invalid argument";
    case 10024: return "Too many open files";
    case 10035: return "Operation would block";
    case 10036: return "Operation now in progress";
    case 10037: return "Operation already in progress";
    case 10038: return "Socket operation on non-socket";
    case 10039: return "Destination address required";
    case 10040: return "Message too long";
    case 10041: return "Protocol wrong type for socket";
    case 10042: return "Protocol not available";
    case 10043: return "Protocol not supported";
    case 10044: return "Socket type not supported";
    case 10045: return "Operation not supported on socket";
    case 10046: return "Protocol family not supported";
    case 10047: return "Address family not supported by protocol family";
    case 10048: return "Address already in use";
    case 10049: return "Address not available";
    case 10050: return "Network is down";
    case 10051: return "Network is unreachable";
    case 10052: return "Network dropped connection on reset";
    case 10053: return "Connection aborted";
    case 10054: return "Connection reset by peer";
    case 10055: return "No buffer space available";
    case 10056: return "Socket is already connected";
    case 10057: return "Socket is not connected";
    case 10058: return "Can't send after socket shutdown";
    case 10059: return "Too many references: can't splice";
    case 10060: return "Connection timed out";
    case 10061: return "Connection refused";
    case 10062: return "Too many levels of symbolic links";
    case 10063: return "File name too long";
    case 10064: return "Host is down";
    case 10065: return "No route to host";
    case 10066: return "Directory not empty";
    case 10067: return "Too many processes";
    case 10068: return "Too many users";
    case 10069: return "Disc quota exceeded";
    case 10070: return "Stale NFS file handle";
    case 10071: return "Too many levels of remote in path";
    case 10091: return "Network sub-system is unusable";
    case 10092: return "WinSock DLL cannot support this application";
    case 10093: return "WinSock not initialized";
    case 11001: return "Host not found";
    case 11002: return "Non-authoritative host not found";
    case 11003: return "Non-recoverable error";
    case 11004: return "No Data";
    case WSocketTlsFailed: return "TLS failed";
    default: return "Not a WinSock error";
    }
}

bool WSocketIsDottedIP(const std::string& text)
{
    return parseDottedAddress(text, nullptr);
}

uint32_t WSocketResolveHost(const std::string& host)
{
    if (host.empty() || host.size() > 256)
        throw ESocketException("WSocketResolveHost: '" + host + "' Invalid Hostname.");
    const std::string name = trim(host);
    uint32_t address = 0;
    if (parseDottedAddress(name, &address))
        return address;
    const int error = platform::resolveHostName(name, address);
    if (error != 0)
        throw ESocketException("WSocketResolveHost: Cannot convert host address '" + name + "', Error #" +
                               number(error));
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
    if (i < port.size() && std::isdigit(static_cast<unsigned char>(port[i]))) {
        // A number that does not fit 16 bits would wrap to another port.
        unsigned value = 0;
        for (; i < port.size() && std::isdigit(static_cast<unsigned char>(port[i])); ++i) {
            value = value * 10 + static_cast<unsigned>(port[i] - '0');
            if (value > 65535)
                throw ESocketException("WSocketResolvePort: Port '" + trim(port) + "' out of range (0 to 65535).");
        }
        return static_cast<uint16_t>(value);
    }
    uint16_t number16 = 0;
    const int error = platform::resolveServiceName(trim(port), trim(proto), number16);
    if (error != 0)
        throw ESocketException("WSocketResolvePort: Cannot convert port '" + port + "', Error #" + number(error));
    return number16;
}

int WSocketResolveProto(const std::string& proto)
{
    if (proto.empty() || proto.size() >= 32)
        throw ESocketException("WSocketResolveProto: Invalid Protocol.");
    const std::string name = trim(proto);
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
                               number(error));
    return protocol;
}

std::string LocalHostName()
{
    std::string name;
    if (!platform::localHostName(name))
        throw ESocketException("Winsock.GetHostName failed");
    return name;
}

int WSocketGCount()
{
    return instanceCount;
}

// ---------------------------------------------------------------------------

TCustomWSocket::TCustomWSocket()
{
    platform::registerWindowClass(windowClassName);
    FWindow = std::make_unique<platform::HiddenWindow>(
        [this](unsigned message, uintptr_t wParam, intptr_t lParam) {
            const auto alive = Alive();
            try {
                WndProc(message, wParam, lParam);
            } catch (const std::exception& e) {
                if (*alive)
                    HandleMessageError(e);
            }
        });
    TCustomWSocket::ResetDefaults();
    ++instanceCount;
}

TCustomWSocket::~TCustomWSocket()
{
    FDestroying = true;
    try {
        CancelLookup();
    } catch (...) {
    }
    // Being destroyed, the component tells nobody that it closes.
    if (FHSocket != INVALID_SOCKET) {
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
    }
    --instanceCount;
    // The window goes last; messages still queued for it are dropped.
    FWindow.reset();
}

void TCustomWSocket::PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    FWindow->post(message, wParam, lParam);
}

void TCustomWSocket::WndProc(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case WM_ASYNCSELECT:
        HandleSocketMessage(wParam, lParam);
        break;
    case WM_ASYNCGETHOSTBYNAME:
    case WM_ASYNCGETHOSTBYADDR:
        HandleLookupReply(message, wParam, lParam);
        break;
    case WM_CLOSE_DELAYED:
        Close();
        break;
    case WM_WSOCKET_RELEASE:
        delete this;
        break;
    case WM_TRIGGER_EXCEPTION:
        throw ESocketException("Test exception in WSocket");
    default:
        break;
    }
}

void TCustomWSocket::ResetDefaults()
{
    FProtoStr = "tcp";
    FProto = 6;
    FType = platform::SocketType::Stream;
    FProtoAssigned = true;
    FProtoResolved = false;
    FLocalAddr = "0.0.0.0";
    FLocalPortStr = "0";
    FLocalPortNum = 0;
    FLocalPortResolved = false;
    FAddrAssigned = false;
    FAddrResolved = false;
    FPortAssigned = false;
    FPortResolved = false;
    FLingerOnOff = wsLingerOn;
    FLingerTimeout = 0;
    FState = wsClosed;
    bAllSent = true;
    FPaused = false;
    FWritePosted = false;
    FSelectEvent = 0;
}

// --- properties -------------------------------------------------------------

bool TCustomWSocket::AcceptSetting(std::string& value, const std::string& current, bool assigned,
                                   const std::string& refusal)
{
    value = trim(value);
    if (value == current && assigned)
        return false;
    if (FState != wsClosed) {
        ReportError(refusal);
        return false;
    }
    return true;
}

void TCustomWSocket::SetAddr(const std::string& value)
{
    std::string v = value;
    if (!AcceptSetting(v, FAddrStr, FAddrAssigned, "Cannot change Addr if not closed"))
        return;
    FAddrStr = v;
    FAddrAssigned = !v.empty();
    FAddrResolved = false;
}

void TCustomWSocket::SetPort(const std::string& value)
{
    std::string v = value;
    if (!AcceptSetting(v, FPortStr, FPortAssigned, "Cannot change Port if not closed"))
        return;
    FPortStr = v;
    FPortAssigned = !v.empty();
    ChangePort();
}

void TCustomWSocket::ChangePort()
{
    FPortResolved = false;
}

void TCustomWSocket::SetProto(const std::string& value)
{
    std::string v = value;
    if (!AcceptSetting(v, FProtoStr, FProtoAssigned, "Cannot change Proto if not closed"))
        return;
    FProtoStr = v;
    FProtoAssigned = !v.empty();
    ChangeProto();
}

void TCustomWSocket::ChangeProto()
{
    FProtoResolved = false;
}

void TCustomWSocket::SetLocalPort(const std::string& value)
{
    std::string v = value;
    if (!AcceptSetting(v, FLocalPortStr, true, "Cannot change LocalPort if not closed"))
        return;
    FLocalPortStr = v;
    FLocalPortResolved = false;
}

void TCustomWSocket::SetLocalAddr(const std::string& value)
{
    std::string v = trim(value);
    if (v.empty())
        v = "0.0.0.0";
    if (!AcceptSetting(v, FLocalAddr, true, "Cannot change LocalAddr if not closed"))
        return;
    uint32_t address = 0;
    if (!parseDottedAddress(v, &address)) {
        ReportError("SetLocalAddr(): Invalid IP address");
        return;
    }
    FLocalAddr = platform::addressToText(address);
}

std::string TCustomWSocket::Trimmed(const std::string& text)
{
    return trim(text);
}

TSocketSendFlags TCustomWSocket::SendFlags() const
{
    if (FSendFlags != wsSendNormal && FSendFlags != wsSendUrgent)
        const_cast<TCustomWSocket*>(this)->ReportError("Invalid internal SendFlags");
    return FSendFlags == wsSendUrgent ? wsSendUrgent : wsSendNormal;
}

void TCustomWSocket::SetSendFlags(TSocketSendFlags value)
{
    if (value != wsSendNormal && value != wsSendUrgent) {
        ReportError("Invalid SendFlags");
        return;
    }
    FSendFlags = value;
}

// --- errors and notifications -------------------------------------------------

void TCustomWSocket::ReportError(const std::string& text)
{
    if (OnError) {
        NotifyError();
        return;
    }
    throw ESocketException(text);
}

void TCustomWSocket::ReportErrorFmt(const std::string& text)
{
    ReportError(text);
}

bool TCustomWSocket::ReportSocketError(const std::string& function)
{
    const int error = platform::lastSocketError();
    FLastError = error;
    const std::string text =
        "Error " + number(error) + " in function " + function + "\r\n" + WinsockErrorText(error);
    if (error == 10054 || error == 10057) {
        if (FHSocket != INVALID_SOCKET) {
            platform::socketClose(FHSocket);
            FHSocket = INVALID_SOCKET;
        }
        const bool handled = static_cast<bool>(OnError);
        if (FState != wsClosed && !ChangeState(wsClosed)) {
            // The state's handler destroyed the component: the failure goes
            // to the caller all the same, unless OnError would have taken it.
            if (!handled)
                throw ESocketException(text);
            return false;
        }
    }
    const auto alive = Alive();
    ReportError(text);
    return *alive;
}

void TCustomWSocket::HandleMessageError(const std::exception& e)
{
    bool canClose = true;
    bool alive = true;
    try {
        alive = FNotifier.Fire(OnBgException, this, e, canClose);
    } catch (...) {
    }
    if (alive && canClose) {
        try {
            Abort();
        } catch (...) {
        }
    }
}

bool TCustomWSocket::NotifyDataAvailable(uint16_t error)
{
    if (!OnDataAvailable)
        return false;
    FNotifier.FireKind(nkDataAvailable, OnDataAvailable, this, error);
    return true;
}

void TCustomWSocket::NotifySessionAvailable(uint16_t error)
{
    FNotifier.Fire(OnSessionAvailable, this, error);
}

void TCustomWSocket::NotifySessionConnected(uint16_t error)
{
    FNotifier.Fire(OnSessionConnected, this, error);
}

void TCustomWSocket::NotifySessionClosed(uint16_t error)
{
    FNotifier.Fire(OnSessionClosed, this, error);
}

void TCustomWSocket::NotifyDataSent(uint16_t error)
{
    FNotifier.Fire(OnDataSent, this, error);
}

void TCustomWSocket::NotifyChangeState(TSocketState oldState)
{
    FNotifier.Fire(OnChangeState, this, oldState, FState);
}

void TCustomWSocket::NotifyDnsLookupDone(uint16_t error)
{
    FNotifier.Fire(OnDnsLookupDone, this, error);
}

void TCustomWSocket::NotifyError()
{
    FNotifier.Fire(OnError, this);
}

bool TCustomWSocket::ChangeState(TSocketState newState)
{
    const auto alive = Alive();
    const TSocketState oldState = FState;
    FState = newState;
    NotifyChangeState(oldState);
    return *alive;
}

void TCustomWSocket::HoldBackEvents(uint16_t events, uint16_t error)
{
    FHeldEvents |= events;
    if (events & platform::notifyClose)
        FHeldError = error;
    FNotifier.HoldBack(nkDataAvailable);
}

// The events a data handler's nested loop held back follow now, from the
// message loop, behind whatever the handler's caller still delivers of the
// data it holds.
void TCustomWSocket::ReplayHeldEvents()
{
    const uint16_t events = FHeldEvents;
    const uint16_t error = FHeldError;
    FHeldEvents = 0;
    FHeldError = 0;
    if (events & heldLineRedelivery)
        PostMessage(WM_TRIGGER_DATA_AVAILABLE, 0, 0);
    const uint16_t socketEvents = events & ~heldLineRedelivery;
    if (socketEvents != 0 && FHSocket != INVALID_SOCKET)
        PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket),
                    static_cast<intptr_t>(socketEvents | (static_cast<uint32_t>(error) << 16)));
}

// --- socket messages --------------------------------------------------------------

void TCustomWSocket::HandleSocketMessage(uintptr_t handle, intptr_t lParam)
{
    if (FHSocket == INVALID_SOCKET || static_cast<TSocketHandle>(handle) != FHSocket || FPaused)
        return;
    auto event = static_cast<uint16_t>(lParam & 0xffff);
    const auto error = static_cast<uint16_t>((lParam >> 16) & 0xffff);
    const auto alive = Alive();
    // Inside a data handler's nested loop, new data and the close wait
    // until the handler has returned.
    const uint16_t heldKinds = platform::notifyRead | platform::notifyClose;
    if ((event & heldKinds) && FNotifier.Running(nkDataAvailable)) {
        HoldBackEvents(event & heldKinds, error);
        event &= static_cast<uint16_t>(~heldKinds);
    }

    if ((event & platform::notifyConnect) && FState != wsConnected) {
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(error);
        if (!*alive)
            return;
        if (error != 0 && FState != wsClosed)
            Close();
        if (!*alive)
            return;
    }
    if (event & platform::notifyRead) {
        if (FState != wsConnected) {
            if (!ChangeState(wsConnected))
                return;
            NotifySessionConnected(error);
            if (!*alive)
                return;
        }
        if (FTls && FTls->state() == TTlsSession::tlsHandshaking)
            TlsHandshakeStep();
        else
            ReceiveLoop(error, FComponentOptions);
        if (!*alive)
            return;
    }
    if (event & platform::notifyWrite) {
        FWritePosted = false;
        TryToSend();
        if (!*alive)
            return;
        if (bAllSent)
            NotifyDataSent(error);
        if (!*alive)
            return;
    }
    if (event & platform::notifyAccept) {
        NotifySessionAvailable(error);
        if (!*alive)
            return;
    }
    if ((event & platform::notifyClose) && FState != wsConnecting) {
        // A handshake that the peer ends fails with its reason first.
        if (FTls && FTls->state() == TTlsSession::tlsHandshaking) {
            TlsHandshakeStep();
            if (!*alive)
                return;
        }
        ReceiveLoop(0, FComponentOptions & ~wsoNoReceiveLoop);
        if (!*alive)
            return;
        if (!FCloseInvoked) {
            FCloseInvoked = true;
            NotifySessionClosed(error);
            if (!*alive)
                return;
        }
        if (FState != wsClosed)
            Close();
    }
}

void TCustomWSocket::ReceiveLoop(uint16_t error, TWSocketOptions options)
{
    const auto alive = Alive();
    for (;;) {
        if (FHSocket == INVALID_SOCKET)
            return;
        FLastError = 0;
        const int64_t before = FRawReads;
        if (!NotifyDataAvailable(error)) {
            if (!*alive)
                return;
            // Nobody wants the data: read it and throw it away.
            char discard[1024];
            if (FHSocket == INVALID_SOCKET)
                return;
            const int n = RecvRaw(discard, sizeof discard);
            if (n < 0 && platform::lastSocketError() == 10035)
                return;
        }
        if (!*alive || FHSocket == INVALID_SOCKET)
            return;
        if (options & wsoNoReceiveLoop) {
            // Plaintext already decrypted has no read notification of its
            // own to come: one is posted for it.
            if (!FTlsPlain.empty())
                PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket), platform::notifyRead);
            return;
        }
        const int waiting = RawBytesWaiting();
        if (waiting < 0) {
            FLastError = platform::lastSocketError();
            return;
        }
        // A subscriber that leaves the data unread would make this loop
        // spin; the data waits for the next read notification instead.
        if (waiting == 0 || FRawReads == before)
            return;
    }
}

// --- sending ---------------------------------------------------------------------

void TCustomWSocket::DeleteBufferedData()
{
    FBufList.clear();
    bAllSent = true;
}

void TCustomWSocket::QueueData(const void* data, int length)
{
    if (length <= 0)
        return;
    const char* bytes = static_cast<const char*>(data);
    if (FBufList.empty())
        FBufList.push_back(std::make_unique<TBuffer>(1460));
    int done = FBufList.back()->Write(bytes, length);
    while (done < length) {
        FBufList.push_back(std::make_unique<TBuffer>(1460));
        done += FBufList.back()->Write(bytes + done, length - done);
    }
}

int TCustomWSocket::Send(const void* data, int length)
{
    if (FState != wsConnected) {
        platform::setLastSocketError(10057);
        ReportSocketError("Send");
        return -1;
    }
    bAllSent = false;
    const int queued = length <= 0 ? 0 : length;
    QueueData(data, queued);
    const auto alive = Alive();
    TryToSend();
    // Everything went out at once: the data-sent notification still comes
    // later, from the message loop, and never inside Send.
    // One such message stands for all sends until it is handled.
    if (*alive && bAllSent && FHSocket != INVALID_SOCKET && !FWritePosted) {
        FWritePosted = true;
        PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket), platform::notifyWrite);
    }
    return queued;
}

int TCustomWSocket::SendText(const std::string& text)
{
    if (text.empty())
        return 0;
    return Send(text.data(), static_cast<int>(text.size()));
}

int TCustomWSocket::SendRaw(const void* data, int length)
{
    int count;
    if (FTls) {
        count = TlsSend(data, length);
    } else if (FType == platform::SocketType::Datagram) {
        platform::SocketAddress to;
        to.address = FAddrNum;
        to.port = FPortNum;
        count = platform::socketSendTo(FHSocket, data, static_cast<size_t>(length), to);
    } else {
        count = platform::socketSend(FHSocket, data, static_cast<size_t>(length), FSendFlags == wsSendUrgent);
    }
    if (count > 0)
        FNotifier.Fire(OnSendData, this, count);
    return count;
}

void TCustomWSocket::TryToSend()
{
    if (FHSocket == INVALID_SOCKET)
        return;
    const auto alive = Alive();
    while (!FBufList.empty()) {
        TBuffer& block = *FBufList.front();
        const char* data;
        const int length = block.Peek(data);
        if (length <= 0) {
            if (FBufList.size() > 1) {
                FBufList.pop_front();
                continue;
            }
            break;
        }
        const int count = SendRaw(data, length);
        if (!*alive)
            return;
        if (count == 0)
            return;
        if (count < 0) {
            const int error = platform::lastSocketError();
            switch (error) {
            case 10022: case 10038: case 10053: case 10054: case 10057:
                FCloseInvoked = true;
                Close();
                if (!*alive)
                    return;
                FLastError = error;
                NotifySessionClosed(static_cast<uint16_t>(error));
                return;
            case 10035:
                return;
            default:
                ReportSocketError("TryToSend failed");
                return;
            }
        }
        if (FBufList.empty())
            return; // a handler dropped the queue
        FBufList.front()->Remove(count);
        if (count < length)
            return;
    }
    // Ciphertext of the TLS session that the network has not taken yet is
    // still to be sent; the write notification comes again for it.
    if (FTls && !TlsFlush())
        return;
    // Nothing is left to send (an empty queue counts as sent too, so that a
    // zero-length send cannot leave the component waiting forever).
    bAllSent = true;
}

int TCustomWSocket::SendDatagram(const void* data, int length, const platform::SocketAddress& to)
{
    const int count = platform::socketSendTo(FHSocket, data, static_cast<size_t>(std::max(length, 0)), to);
    if (count < 0) {
        FLastError = platform::lastSocketError();
        return count;
    }
    FNotifier.Fire(OnSendData, this, count);
    return count;
}

void TCustomWSocket::Flush()
{
    const auto alive = Alive();
    while (*alive && FHSocket != INVALID_SOCKET && !bAllSent) {
        TryToSend();
        if (!*alive || bAllSent)
            return;
        // Wait for the network to take more, without spinning.
        platform::waitForMessages(10);
    }
}

// --- receiving ---------------------------------------------------------------------

int TCustomWSocket::RecvRaw(void* buffer, int length)
{
    const int n = FTls ? TlsReceive(buffer, std::max(length, 0))
                       : platform::socketRecv(FHSocket, buffer, static_cast<size_t>(std::max(length, 0)));
    ++FRawReads;
    return n;
}

int TCustomWSocket::RawBytesWaiting()
{
    // With TLS: the plaintext decrypted but not read yet, and the socket's
    // ciphertext (a little more than the plaintext it holds). Once the
    // session is no longer open, the socket's bytes are nobody's input.
    if (FTls && FTls->state() != TTlsSession::tlsOpen)
        return static_cast<int>(FTlsPlain.size());
    const int n = platform::socketBytesWaiting(FHSocket);
    return n < 0 ? n : n + static_cast<int>(FTlsPlain.size());
}

int TCustomWSocket::RecvFromRaw(void* buffer, int length, platform::SocketAddress& from)
{
    const int n = platform::socketRecvFrom(FHSocket, buffer, static_cast<size_t>(std::max(length, 0)), &from);
    ++FRawReads;
    return n;
}

int TCustomWSocket::Receive(void* buffer, int length)
{
    const int n = RecvRaw(buffer, length);
    if (n < 0)
        FLastError = platform::lastSocketError();
    else
        FReadCount += n;
    return n;
}

std::string TCustomWSocket::ReceiveText()
{
    int waiting = BytesWaiting();
    if (waiting <= 0)
        waiting = 255;
    std::string text(static_cast<size_t>(waiting), '\0');
    const int n = Receive(text.data(), waiting);
    if (n <= 0)
        return {};
    text.resize(static_cast<size_t>(n));
    return text;
}

int TCustomWSocket::ReceiveDatagram(void* buffer, int length, platform::SocketAddress& from)
{
    const int n = RecvFromRaw(buffer, length, from);
    if (n < 0)
        FLastError = platform::lastSocketError();
    else
        FReadCount += n;
    return n;
}

int TCustomWSocket::BytesWaiting()
{
    const int n = RawBytesWaiting();
    if (n < 0) {
        ReportSocketError("ioctlSocket");
        return -1;
    }
    return n;
}

// --- connecting, listening, closing ----------------------------------------------------

void TCustomWSocket::ResolveForConnect()
{
    if (!FProtoResolved) {
        FProto = WSocketResolveProto(FProtoStr);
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
    FSelectEvent = events;
    if (platform::socketAsyncSelect(FHSocket, *FWindow, WM_ASYNCSELECT, events) != 0)
        return ReportSocketError(function);
    return true;
}

bool TCustomWSocket::SetLingerOption()
{
    if (FLingerOnOff == wsLingerNoSet)
        return true;
    if (FHSocket == INVALID_SOCKET) {
        const auto alive = Alive();
        ReportError("Cannot set linger option at this time");
        return *alive;
    }
    if (platform::socketSetLinger(FHSocket, FLingerOnOff == wsLingerOn, FLingerTimeout) != 0)
        return ReportSocketError("setsockopt(SO_LINGER)");
    return true;
}

void TCustomWSocket::BindLocal()
{
    platform::SocketAddress local;
    parseDottedAddress(FLocalAddr, &local.address);
    local.port = FLocalPortNum;
    if (platform::socketBind(FHSocket, local) != 0) {
        ReportErrorFmt("winsock.bind failed, error #" + number(platform::lastSocketError()));
        return;
    }
    if (platform::socketLocalAddress(FHSocket, local) != 0) {
        ReportErrorFmt("winsock.getsockname failed, error #" + number(platform::lastSocketError()));
        return;
    }
    FLocalPortNum = local.port;
    FLocalPortStr = number(local.port);
}

void TCustomWSocket::Connect()
{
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
    try {
        ResolveForConnect();
    } catch (const ESocketException& e) {
        ReportError("connect: " + e.message());
        return;
    }
    DeleteBufferedData();
    if (FHSocket != INVALID_SOCKET) {
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
    }
    FHSocket = platform::socketOpen(FType, FProto);
    if (FHSocket == INVALID_SOCKET) {
        ReportSocketError("Connect (socket)");
        return;
    }
    FCloseInvoked = false;
    // Every step below may end in an error report whose handler destroys
    // the component: each is followed by a look at the token.
    const auto alive = Alive();
    if (!ChangeState(wsOpened))
        return;

    if (FType == platform::SocketType::Datagram) {
        BindLocal();
        if (!*alive)
            return;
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
    if (!SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyAccept |
                          platform::notifyConnect | platform::notifyClose,
                      "WSAAsyncSelect"))
        return;

    if (FType == platform::SocketType::Datagram) {
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(0);
        return;
    }
    platform::SocketAddress remote;
    remote.address = FAddrNum;
    remote.port = FPortNum;
    if (platform::socketConnect(FHSocket, remote) == 0 || platform::lastSocketError() == 10035) {
        ChangeState(wsConnecting);
        return;
    }
    ReportSocketError("Connect");
}

void TCustomWSocket::Listen()
{
    if (!FPortAssigned) {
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
    try {
        ResolveForConnect();
    } catch (const ESocketException& e) {
        ReportError("listen: " + e.message());
        return;
    }
    DeleteBufferedData();
    if (FHSocket != INVALID_SOCKET) {
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
    }
    FHSocket = platform::socketOpen(FType, FProto);
    if (FHSocket == INVALID_SOCKET) {
        ReportSocketError("socket");
        return;
    }
    FCloseInvoked = false;
    const auto alive = Alive();
    if (FType == platform::SocketType::Stream)
        platform::socketSetReuseAddress(FHSocket, true);
    platform::SocketAddress local;
    local.address = FAddrNum;
    local.port = FPortNum;
    if (platform::socketBind(FHSocket, local) != 0) {
        // The socket never left the closed state, so it is closed here.
        const int error = platform::lastSocketError();
        platform::socketClose(FHSocket);
        FHSocket = INVALID_SOCKET;
        Close();
        platform::setLastSocketError(error);
        ReportSocketError("Bind");
        return;
    }
    if (!ChangeState(wsBound))
        return;
    if (FType == platform::SocketType::Datagram) {
        if (!ChangeState(wsListening))
            return;
        if (!ChangeState(wsConnected))
            return;
        NotifySessionConnected(0);
        if (!*alive)
            return;
    } else {
        if (platform::socketListen(FHSocket, 5) != 0) {
            ReportSocketError("Listen");
            return;
        }
        if (!ChangeState(wsListening))
            return;
    }
    SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyAccept | platform::notifyClose,
                 "WSAASyncSelect");
}

TSocketHandle TCustomWSocket::Accept()
{
    if (FState != wsListening) {
        platform::setLastSocketError(10022);
        ReportSocketError("not a listening socket");
        return -1;
    }
    const TSocketHandle accepted = platform::socketAccept(FHSocket, nullptr);
    if (accepted == INVALID_SOCKET) {
        ReportSocketError("Accept");
        return -1;
    }
    return accepted;
}

void TCustomWSocket::Dup(TSocketHandle handle)
{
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
    FHSocket = handle;
    FCloseInvoked = false;
    DeleteBufferedData();
    if (!SetLingerOption())
        return;
    if (!SelectEvents(platform::notifyRead | platform::notifyWrite | platform::notifyConnect |
                          platform::notifyClose,
                      "WSAAsyncSelect"))
        return;
    ChangeState(wsConnected);
}

void TCustomWSocket::CloseConnection(bool shutdown, uint16_t error)
{
    const auto alive = Alive();
    if (FHSocket != INVALID_SOCKET) {
        if (FState == wsClosed)
            return;
        TlsEnd(shutdown);
        if (shutdown)
            platform::socketShutdown(FHSocket, 1);
        const TSocketHandle handle = FHSocket;
        FHSocket = INVALID_SOCKET;
        const int closed = platform::socketClose(handle);
        if (closed != 0 && platform::lastSocketError() != 10093 && platform::lastSocketError() != 10009) {
            if (!ChangeState(wsClosed))
                return;
            ReportSocketError("Disconnect (closesocket)");
            return;
        }
        if (!ChangeState(wsClosed))
            return;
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
        FLingerOnOff = wsLingerOff;
        SetLingerOption();
    }
    CloseConnection(false, 0);
}

void TCustomWSocket::CloseLater()
{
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
    if (FHSocket != INVALID_SOCKET)
        platform::socketAsyncSelect(FHSocket, *FWindow, WM_ASYNCSELECT, 0);
}

void TCustomWSocket::Resume()
{
    FPaused = false;
    if (FHSocket != INVALID_SOCKET)
        SelectEvents(FSelectEvent, "WSAAsyncSelect");
}

void TCustomWSocket::WaitUntilClosed()
{
    const auto alive = Alive();
    while (*alive && FHSocket != INVALID_SOCKET) {
        PumpMessages();
        if (!*alive || FHSocket == INVALID_SOCKET)
            return;
        if (RawBytesWaiting() > 0) {
            NotifyDataAvailable(0);
            if (!*alive || FHSocket == INVALID_SOCKET)
                return;
        }
        char probe;
        if (platform::socketRecv(FHSocket, &probe, 0) < 0 && platform::lastSocketError() != 10035)
            return;
        platform::waitForMessages(10);
    }
}

void TCustomWSocket::PumpMessages()
{
    if (FMultiThreaded) {
        if (platform::processThreadMessages())
            FTerminated = true;
    } else {
        platform::processMessages();
    }
}

// --- names and addresses --------------------------------------------------------------

void TCustomWSocket::LookupHost(const std::string& host)
{
    if (host.empty()) {
        ReportError("DNS lookup: invalid host name.");
        NotifyDnsLookupDone(10022);
        return;
    }
    if (FDnsLookupHandle != 0) {
        platform::cancelLookup(FDnsLookupHandle);
        FDnsLookupHandle = 0;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    uint32_t address = 0;
    // A dotted address never goes to the resolver.
    if (parseDottedAddress(host, &address)) {
        FDnsResult = platform::addressToText(address);
        FDnsResultList.push_back(FDnsResult);
        NotifyDnsLookupDone(0);
        return;
    }
    FDnsLookupHandle = platform::startHostLookup(*FWindow, WM_ASYNCGETHOSTBYNAME, host);
    if (FDnsLookupHandle == 0)
        ReportErrorFmt(host + ": can't start DNS lookup, error #" + number(platform::lastSocketError()));
}

void TCustomWSocket::ReverseDnsLookup(const std::string& address)
{
    uint32_t number32 = 0;
    if (address.empty() || address.size() > 256 || !parseDottedAddress(address, &number32)) {
        ReportError("ReverseDnsLookup: Invalid host name.");
        NotifyDnsLookupDone(10022);
        return;
    }
    if (FDnsLookupHandle != 0) {
        platform::cancelLookup(FDnsLookupHandle);
        FDnsLookupHandle = 0;
    }
    FDnsResult.clear();
    FDnsResultList.clear();
    FDnsLookupHandle = platform::startReverseLookup(*FWindow, WM_ASYNCGETHOSTBYADDR, number32);
    if (FDnsLookupHandle == 0)
        ReportErrorFmt(address + ": can't start DNS lookup, error #" + number(platform::lastSocketError()));
}

void TCustomWSocket::HandleLookupReply(unsigned message, uintptr_t request, intptr_t lParam)
{
    if (FDnsLookupHandle == 0 || static_cast<int>(request) != FDnsLookupHandle)
        return;
    FDnsLookupHandle = 0;
    auto error = static_cast<uint16_t>((lParam >> 16) & 0xffff);
    platform::LookupAnswer answer;
    if (!platform::takeLookupAnswer(static_cast<int>(request), answer) && error == 0)
        error = 11003;
    if (error == 0) {
        if (message == WM_ASYNCGETHOSTBYNAME) {
            for (uint32_t address : answer.addresses)
                FDnsResultList.push_back(platform::addressToText(address));
        } else {
            FDnsResultList.push_back(answer.name);
        }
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
    FDnsLookupHandle = 0;
    if (!platform::cancelLookup(handle)) {
        ReportSocketError("WSACancelAsyncRequest");
        return;
    }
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
    return number(peer.port);
}

int TCustomWSocket::PeerName(platform::SocketAddress& name)
{
    if (FState != wsConnected)
        return -1;
    return platform::socketPeerAddress(FHSocket, name);
}

int TCustomWSocket::LocalName(platform::SocketAddress& name)
{
    return platform::socketLocalAddress(FHSocket, name);
}

std::string TCustomWSocket::LocalAddrText()
{
    platform::SocketAddress local;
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
    return number(local.port);
}
