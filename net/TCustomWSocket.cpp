/*
 * Builds the socket component around a hidden window whose callback hands every posted or socket
 * message to WndProc. WndProc dispatches select events, lookup replies, delayed closes and
 * self-destruction; an exception escaping it goes to HandleMessageError instead of the loop. The
 * property setters share AcceptSetting, so connection texts change only while closed, and clearing
 * a resolved flag makes ResolveForConnect redo that part on the next Connect. Errors reach OnError
 * when it is set and are thrown otherwise. Every notification goes through FNotifier, and a call
 * that may have destroyed the component is followed by a look at the Alive token.
 */
#include "net/TCustomWSocket.h"

#include "basis/Exceptions.h"
#include "platform/Text.h"

// The component itself: creation, its window procedure, its properties, and
// how it reports errors and fires its notifications. Connecting and
// listening, sending, receiving and the name look-ups have files of their
// own (TCustomWSocketConnect.cpp, ...Send.cpp, ...Receive.cpp,
// ...Lookup.cpp).
//
// Sockets are part of the system on Linux: there is no library to load at
// run time and nothing to start or clean up, so the loader and its failure
// texts do not exist here. The instance count stays, for the record.
namespace {

// Counted up in each constructor and down in each destructor; WSocketGCount reads it.
int instanceCount = 0;

// Registered again by every constructor, just before that constructor makes its hidden window.
const char* const windowClassName = "XSocketWindowClass";

} // namespace

// Maps the socket layer's error numbers to fixed texts, and any number absent from the table gives
// "Not a WinSock error"; ReportSocketError appends this text to its message.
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
    // The component's own TLS failure code from the header, so TLS failures read through the same
    // table.
    case WSocketTlsFailed: return "TLS failed";
    default: return "Not a WinSock error";
    }
}

int WSocketGCount()
{
    return instanceCount;
}

// ---------------------------------------------------------------------------

TCustomWSocket::TCustomWSocket()
{
    platform::registerWindowClass(windowClassName);
    // The callback captures this; FWindow owns the window and the destructor resets it last, so no
    // message is handled after the component is gone.
    FWindow = std::make_unique<platform::HiddenWindow>(
        [this](unsigned message, uintptr_t wParam, intptr_t lParam) {
            // Taken before WndProc because the message may delete the component
            // (WM_WSOCKET_RELEASE, or a handler); the copy outlives it and tells the catch whether
            // HandleMessageError may still touch members.
            const auto alive = Alive();
            try {
                WndProc(message, wParam, lParam);
            } catch (const std::exception& e) {
                if (*alive)
                    HandleMessageError(e);
            }
        });
    // Called qualified, so the base defaults apply as the only ones while just the base part is
    // constructed.
    TCustomWSocket::ResetDefaults();
    ++instanceCount;
}

TCustomWSocket::~TCustomWSocket()
{
    // Set first: CloseConnection reads this flag and fires no OnSessionClosed while it is set.
    FDestroying = true;
    try {
        // A destructor must not throw, so look-up failures are swallowed; the socket is then
        // closed directly, without ChangeState, so no state or close handler runs.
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
    // Queued, not handled now; WndProc receives it later through the window callback, from the
    // message loop.
    FWindow->post(message, wParam, lParam);
}

void TCustomWSocket::WndProc(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    // wParam is the socket handle, and lParam holds the event in its low 16 bits and the error
    // above them, as ReplayHeldEvents builds it.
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
        // Posted by Release so the object dies from the message loop after its caller's stack has
        // unwound; nothing of the object may be used after this line.
        delete this;
        break;
    case WM_TRIGGER_EXCEPTION:
        // The exception leaves WndProc into the window callback, which passes it to
        // HandleMessageError.
        throw ESocketException("Test exception in WSocket");
    default:
        break;
    }
}

// Restores a closed TCP socket on any local address. FAddrStr and FPortStr keep their text but are
// marked unassigned, so after a close Addr and Port must be set again before Connect; setting the
// same text passes AcceptSetting because assigned is then false.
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
    // Trims in place, so the caller stores the trimmed text; " 80 " and "80" count as the same
    // value.
    value = platform::trimmed(value);
    // The same value while assigned changes nothing and is not refused, even when the socket is
    // open.
    if (value == current && assigned)
        return false;
    if (FState != wsClosed) {
        // Without an OnError handler this throws ESocketException out of the setter; with one, the
        // new value is simply dropped.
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
    // An empty text unassigns the address, so Connect then reports that no address is given.
    FAddrAssigned = !v.empty();
    // Forces ResolveForConnect to resolve the new text on the next Connect.
    FAddrResolved = false;
}

void TCustomWSocket::SetPort(const std::string& value)
{
    std::string v = value;
    if (!AcceptSetting(v, FPortStr, FPortAssigned, "Cannot change Port if not closed"))
        return;
    FPortStr = v;
    FPortAssigned = !v.empty();
    // Virtual hook; the base only clears FPortResolved.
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
    // Passing true as assigned makes the same local port text always a no-op.
    if (!AcceptSetting(v, FLocalPortStr, true, "Cannot change LocalPort if not closed"))
        return;
    FLocalPortStr = v;
    FLocalPortResolved = false;
}

void TCustomWSocket::SetLocalAddr(const std::string& value)
{
    std::string v = platform::trimmed(value);
    // An empty text means any local address.
    if (v.empty())
        v = "0.0.0.0";
    if (!AcceptSetting(v, FLocalAddr, true, "Cannot change LocalAddr if not closed"))
        return;
    uint32_t address = 0;
    // The text is parsed to a number and formatted back, so LocalAddr reads the platform's
    // formatting, not the caller's text; a text that does not parse is reported and the old value
    // stays.
    if (!platform::textToAddress(v, address)) {
        ReportError("SetLocalAddr(): Invalid IP address");
        return;
    }
    FLocalAddr = platform::addressToText(address);
}

TSocketSendFlags TCustomWSocket::SendFlags() const
{
    if (FSendFlags != wsSendNormal && FSendFlags != wsSendUrgent)
        const_cast<TCustomWSocket*>(this)->ReportError("Invalid internal SendFlags");
    // Any stored value other than urgent reads as normal.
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
    // With a handler set, OnError receives only the sender and nothing is thrown; without one, the
    // caller gets ESocketException carrying the text.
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
    // Read before anything else can overwrite the platform's last error.
    const int error = platform::lastSocketError();
    FLastError = error;
    const std::string text =
        "Error " + std::to_string(error) + " in function " + function + "\r\n" + WinsockErrorText(error);
    // For a reset or a socket that is not connected, the handle is closed and the state moved to
    // closed before the report, so handlers already see a closed socket.
    if (error == 10054 || error == 10057) {
        if (FHSocket != INVALID_SOCKET) {
            platform::socketClose(FHSocket);
            FHSocket = INVALID_SOCKET;
        }
        // Read before ChangeState, because after it the component may be gone and its members must
        // not be read.
        const bool handled = static_cast<bool>(OnError);
        if (FState != wsClosed && !ChangeState(wsClosed)) {
            // The state's handler destroyed the component: the failure goes
            // to the caller all the same, unless OnError would have taken it.
            if (!handled)
                throw ESocketException(text);
            return false;
        }
    }
    // Taken before the report since an OnError handler may destroy the component; without OnError,
    // ReportError throws and nothing is returned.
    const auto alive = Alive();
    ReportError(text);
    return *alive;
}

void TCustomWSocket::HandleMessageError(const std::exception& e)
{
    // Starts true: unless OnBgException clears it, the connection is aborted after an escaped
    // exception.
    bool canClose = true;
    bool alive = true;
    try {
        // Fire answers false when the handler destroyed the component; an exception from the
        // handler itself is swallowed and counts as alive.
        alive = FNotifier.Fire(OnBgException, this, e, canClose);
    } catch (...) {
    }
    if (alive && canClose) {
        try {
            // Abort's own exceptions are swallowed so nothing leaves the window callback.
            Abort();
        } catch (...) {
        }
    }
}

bool TCustomWSocket::NotifyDataAvailable(uint16_t error)
{
    // Without a handler, false tells the caller the data was not taken.
    if (!OnDataAvailable)
        return false;
    // Fired under the kind nkDataAvailable, the same kind HoldBackEvents asks the notifier to hold
    // back.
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
    // Taken before the notification because OnChangeState may destroy the component.
    const auto alive = Alive();
    const TSocketState oldState = FState;
    // Stored before notifying, so the handler reads the new state and gets the old one as its
    // argument.
    FState = newState;
    NotifyChangeState(oldState);
    return *alive;
}

void TCustomWSocket::HoldBackEvents(uint16_t events, uint16_t error)
{
    // Events accumulate across several nested deliveries; bits already held stay set.
    FHeldEvents |= events;
    // Only a close carries a kept error, and the latest close's error replaces any earlier one.
    if (events & platform::notifyClose)
        FHeldError = error;
    // The notifier's callback, set in the header, is ReplayHeldEvents; it runs once the data
    // handler has returned.
    FNotifier.HoldBack(nkDataAvailable);
}

// The events a data handler's nested loop held back follow now, from the
// message loop, behind whatever the handler's caller still delivers of the
// data it holds.
void TCustomWSocket::ReplayHeldEvents()
{
    // Copied and cleared first, so events held during the replay start a fresh set.
    const uint16_t events = FHeldEvents;
    const uint16_t error = FHeldError;
    FHeldEvents = 0;
    FHeldError = 0;
    // The high bit is the line socket's own marker, not a socket event; it becomes a separate
    // data-available trigger message.
    if (events & heldLineRedelivery)
        PostMessage(WM_TRIGGER_DATA_AVAILABLE, 0, 0);
    const uint16_t socketEvents = events & ~heldLineRedelivery;
    // Socket events are dropped if the socket closed meanwhile. For example, read and close events
    // with error 10054 are reposted as lParam = events | (10054 << 16), the layout WM_ASYNCSELECT
    // expects.
    if (socketEvents != 0 && FHSocket != INVALID_SOCKET)
        PostMessage(WM_ASYNCSELECT, static_cast<uintptr_t>(FHSocket),
                    static_cast<intptr_t>(socketEvents | (static_cast<uint32_t>(error) << 16)));
}
