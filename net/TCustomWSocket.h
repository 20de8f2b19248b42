#pragma once

#include "net/TBuffer.h"
#include "net/TNotifier.h"
#include "net/TTlsSession.h"
#include "platform/MessageLoop.h"
#include "platform/Sockets.h"

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomWSocket;

enum TSocketState {
    wsInvalidState,
    wsOpened,
    wsBound,
    wsConnecting,
    wsConnected,
    wsAccepting,
    wsListening,
    wsClosed,
};

// ComponentOptions is a set of these flags.
enum TWSocketOption : unsigned {
    wsoNoReceiveLoop = 1u << 0,
};
using TWSocketOptions = unsigned;

enum TSocketSendFlags { wsSendNormal, wsSendUrgent };
enum TSocketLingerOnOff { wsLingerOff, wsLingerOn, wsLingerNoSet };

using TSocketHandle = platform::SocketHandle;
constexpr TSocketHandle INVALID_SOCKET = platform::invalidSocket;

// Notifications: one subscriber each; an empty one is not fired.
using TNotifyEvent = std::function<void(TCustomWSocket* Sender)>;
using TDataAvailable = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TDataSent = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TSendData = std::function<void(TCustomWSocket* Sender, int BytesSent)>;
using TSessionClosed = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TSessionAvailable = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TSessionConnected = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TChangeState = std::function<void(TCustomWSocket* Sender, TSocketState OldState, TSocketState NewState)>;
using TDnsLookupDone = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TTlsDone = std::function<void(TCustomWSocket* Sender, uint16_t Error)>;
using TBgExceptionEvent = std::function<void(TCustomWSocket* Sender, const std::exception& E, bool& CanClose)>;

// The private window messages of a socket component.
enum : unsigned {
    WM_ASYNCSELECT = 1025,   // socket notification: (handle, event | error << 16)
    WM_ASYNCGETHOSTBYNAME,   // name lookup finished: (request, error << 16)
    WM_ASYNCGETHOSTBYADDR,   // reverse lookup finished
    WM_CLOSE_DELAYED,        // Close
    WM_WSOCKET_RELEASE,      // destroy the component
    WM_TRIGGER_EXCEPTION,    // raise a test exception
    WM_TRIGGER_DATA_AVAILABLE = 1044, // line mode switched: deliver buffered data
};

// The error number of a TLS session that failed; TlsErrorText() says why.
constexpr uint16_t WSocketTlsFailed = 20100;

// The error number's text, as the socket layer words it.
std::string WinsockErrorText(int error);

// Address, port and protocol resolution; each raises ESocketException.
// The address is in network byte order.
uint32_t WSocketResolveHost(const std::string& host);
uint16_t WSocketResolvePort(const std::string& port, const std::string& proto);
int WSocketResolveProto(const std::string& proto);
// The machine's host name.
std::string LocalHostName();
// True for four dotted decimal parts up to 255, blanks allowed around.
bool WSocketIsDottedIP(const std::string& text);
// The number of socket components alive in the process.
int WSocketGCount();

// An asynchronous TCP or UDP socket (IPv4). Every network event arrives as a
// message of the component's own hidden window and is turned into a
// notification; sending never blocks: data waits in a queue of 1460-byte
// blocks and leaves as fast as the network takes it.
//
// A notification handler may destroy the component, and may run a nested
// message loop. Every handler is called through the component's TNotifier
// (net/TNotifier.h), and the component touches nothing of itself after a
// handler that destroyed it. While an OnDataAvailable handler runs, the
// read and close events of this socket that arrive in a nested loop are
// held back and delivered once it has returned: a handler never sees its
// own data again, and lines and bytes arrive in their order.
//
// The bytes of a stream connection pass the kernel in exactly two places,
// RecvRaw and SendRaw (with RawBytesWaiting, the count RecvRaw can take at
// once); everything above (SOCKS negotiation, line mode, the SMTP client)
// reads and writes through them. A byte filter between the connection and
// the layers above belongs there.
class TCustomWSocket {
public:
    TCustomWSocket();
    virtual ~TCustomWSocket();
    TCustomWSocket(const TCustomWSocket&) = delete;
    TCustomWSocket& operator=(const TCustomWSocket&) = delete;

    // Properties. The setters of Addr, Port, Proto, LocalAddr and LocalPort
    // accept a value only while the socket is closed.
    const std::string& Addr() const { return FAddrStr; }
    void SetAddr(const std::string& value);
    const std::string& Port() const { return FPortStr; }
    void SetPort(const std::string& value);
    const std::string& Proto() const { return FProtoStr; }
    void SetProto(const std::string& value);
    const std::string& LocalAddr() const { return FLocalAddr; }
    void SetLocalAddr(const std::string& value);
    const std::string& LocalPort() const { return FLocalPortStr; }
    void SetLocalPort(const std::string& value);
    std::string PeerAddr() { return PeerAddrText(); }
    std::string PeerPort() { return GetPeerPort(); }
    const std::string& DnsResult() const { return FDnsResult; }
    const std::vector<std::string>& DnsResultList() const { return FDnsResultList; }
    TSocketState State() const { return FState; }
    int64_t ReadCount() const { return FReadCount; }
    int RcvdCount() { return BytesWaiting(); }
    int LastError() const { return FLastError; }
    bool MultiThreaded() const { return FMultiThreaded; }
    void SetMultiThreaded(bool value) { FMultiThreaded = value; }
    TWSocketOptions ComponentOptions() const { return FComponentOptions; }
    void SetComponentOptions(TWSocketOptions value) { FComponentOptions = value; }
    int FlushTimeout() const { return FFlushTimeout; }
    void SetFlushTimeout(int value) { FFlushTimeout = value; }
    TSocketSendFlags SendFlags() const;
    void SetSendFlags(TSocketSendFlags value);
    TSocketLingerOnOff LingerOnOff() const { return FLingerOnOff; }
    void SetLingerOnOff(TSocketLingerOnOff value) { FLingerOnOff = value; }
    int LingerTimeout() const { return FLingerTimeout; }
    void SetLingerTimeout(int value) { FLingerTimeout = value; }
    TSocketHandle HSocket() const { return FHSocket; }
    // True when everything queued has been handed to the network.
    bool AllSent() const { return bAllSent; }
    // The messages of the pump saw a quit message (MultiThreaded).
    bool Terminated() const { return FTerminated; }

    // Notifications.
    TDataAvailable OnDataAvailable;
    TDataSent OnDataSent;
    TSendData OnSendData;
    TSessionClosed OnSessionClosed;
    TSessionAvailable OnSessionAvailable;
    TSessionConnected OnSessionConnected;
    TChangeState OnChangeState;
    TNotifyEvent OnLineTooLong;
    TDnsLookupDone OnDnsLookupDone;
    // The TLS handshake ended: Error 0, or WSocketTlsFailed.
    TTlsDone OnTlsDone;
    TNotifyEvent OnError;
    TBgExceptionEvent OnBgException;

    // Operations.
    virtual void Connect();
    virtual void Close();
    virtual void CloseLater();
    virtual void Release();
    virtual void Abort();
    virtual void Flush();
    virtual void WaitUntilClosed();
    virtual void Listen();
    virtual TSocketHandle Accept();
    virtual int Receive(void* buffer, int length);
    virtual std::string ReceiveText();
    virtual int ReceiveDatagram(void* buffer, int length, platform::SocketAddress& from);
    virtual int Send(const void* data, int length);
    virtual int SendDatagram(const void* data, int length, const platform::SocketAddress& to);
    virtual int SendText(const std::string& text);
    int SendStr(const std::string& text) { return SendText(text); }
    // Queues bytes without sending them; the next send or write event does.
    void QueueData(const void* data, int length);
    void PutDataInSendBuffer(const void* data, int length) { QueueData(data, length); }
    // Sends what the queue holds as far as the network takes it.
    void TryToSend();
    virtual void LookupHost(const std::string& host);
    virtual void ReverseDnsLookup(const std::string& address);
    virtual void CancelLookup();
    virtual std::string PeerAddrText();
    virtual std::string GetPeerPort();
    // The raw peer address; -1 when not connected.
    virtual int PeerName(platform::SocketAddress& name);
    virtual std::string LocalPortText();
    virtual std::string LocalAddrText();
    virtual int LocalName(platform::SocketAddress& name);
    virtual void Dup(TSocketHandle handle);
    // how: 0 receiving, 1 sending, 2 both.
    virtual void Shutdown(int how);
    virtual void Pause();
    virtual void Resume();
    virtual void PumpMessages();
    virtual int BytesWaiting();

    // TLS on the connected socket (after any SOCKS negotiation): from here
    // on every byte the socket sends and receives goes through the session,
    // which starts its handshake at once. Data sent meanwhile waits in the
    // send queue; OnTlsDone tells the end of the handshake. The host name is
    // the one the server's certificate must carry (and the SNI), never a
    // proxy's. Raises ESocketException when the session cannot be set up
    // (a CA file that cannot be read) or the socket is not connected.
    void StartTls(const TTlsSession::Settings& settings);
    // True from StartTls until the connection closes.
    bool TlsStarted() const { return FTls != nullptr; }
    bool TlsOpen() const { return FTls && FTls->state() == TTlsSession::tlsOpen; }
    // Why the session failed, in words; empty while it has not.
    std::string TlsErrorText() const { return FTls ? FTls->errorText() : FTlsError; }
    // The TLS version agreed ("TLSv1.3"); empty without an open session.
    std::string TlsVersion() const { return FTls ? FTls->version() : std::string(); }

    // Posts a message to the component's own window (for tests and
    // subclasses); it is handled later from the message loop.
    void PostMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

protected:
    virtual void WndProc(unsigned message, uintptr_t wParam, intptr_t lParam);
    virtual void ResetDefaults();
    virtual void CloseConnection(bool shutdown, uint16_t error);
    virtual void ChangePort();
    virtual void ChangeProto();
    virtual void BindLocal();
    virtual int SendRaw(const void* data, int length);
    virtual void ReportErrorFmt(const std::string& text);
    virtual void ReportError(const std::string& text);
    // Reports the last socket error as "Error <n> in function <function>"
    // (see ReportError); LastError holds the number first. A reset or a
    // connection that is gone closes the socket. Answers false when a
    // handler destroyed the component; when nobody handles OnError the
    // failure is still raised to the caller then.
    bool ReportSocketError(const std::string& function);
    virtual void HandleMessageError(const std::exception& e);
    // Answers whether the data was handled; false lets the base loop throw
    // unread bytes away.
    virtual bool NotifyDataAvailable(uint16_t error);
    virtual void NotifySessionAvailable(uint16_t error);
    virtual void NotifySessionConnected(uint16_t error);
    virtual void NotifySessionClosed(uint16_t error);
    virtual void NotifyDataSent(uint16_t error);
    virtual void NotifyChangeState(TSocketState oldState);
    virtual void NotifyDnsLookupDone(uint16_t error);
    virtual void NotifyError();
    virtual void NotifyTlsDone(uint16_t error);
    // The raw, non-blocking read of the connection: at most `length` bytes,
    // or -1 with the socket's last error (10035 when nothing is there).
    virtual int RecvRaw(void* buffer, int length);
    virtual int RecvFromRaw(void* buffer, int length, platform::SocketAddress& from);
    // How many bytes RecvRaw can take now; -1 (last error set) on failure.
    virtual int RawBytesWaiting();

    // Stores the state and fires OnChangeState; false when its handler
    // destroyed the component.
    bool ChangeState(TSocketState newState);
    // The kinds of notification the notifier keeps from nesting.
    enum : unsigned { nkDataAvailable = 1u };
    // Read and close events held back while OnDataAvailable ran (and the
    // line socket's own redelivery, heldLineRedelivery), with the close's
    // error; posted to the own window again once the handler returned.
    static constexpr uint16_t heldLineRedelivery = 0x8000;
    void HoldBackEvents(uint16_t events, uint16_t error);
    void ReplayHeldEvents();
    // The rule of the setters of the connection's texts: the value is
    // trimmed; the same value again changes nothing (while `assigned`);
    // another is refused with `refusal` unless the socket is closed.
    // Answers whether the trimmed value is to be stored.
    bool AcceptSetting(std::string& value, const std::string& current, bool assigned, const std::string& refusal);
    // Each answers false when a handler of the error report destroyed the
    // component.
    bool SetLingerOption();
    void DeleteBufferedData();
    void ReceiveLoop(uint16_t error, TWSocketOptions options);
    void HandleSocketMessage(uintptr_t handle, intptr_t lParam);
    void HandleLookupReply(unsigned message, uintptr_t request, intptr_t lParam);
    // Resolves Proto, Port, LocalPort and Addr where not resolved yet;
    // raises ESocketException.
    void ResolveForConnect();
    // Resolves (a failure is reported as "<operation>: " + its text), drops
    // queued data and opens a new socket ("<socketFunction>" as the socket
    // error); false when it could not.
    bool OpenSocket(const std::string& operation, const std::string& socketFunction);
    // A look-up refused before it starts: the report, then OnDnsLookupDone
    // with 10022 unless the report's handler destroyed the component.
    void RefuseLookup(const std::string& text);
    // Gives up a pending look-up (without telling anyone) and clears the
    // results.
    void ForgetLookup();
    bool SelectEvents(uint16_t events, const std::string& function);

    // The TLS filter between the socket's own reads and writes and
    // everything above them (TCustomWSocketTls.cpp).
    int TlsReceive(void* buffer, int length);
    int TlsSend(const void* data, int length);
    // Sends the ciphertext waiting; true when none is left.
    bool TlsFlush();
    // A read notification while the handshake runs.
    void TlsHandshakeStep();
    // Decrypts what the session holds into FTlsPlain.
    void TlsDrain();
    // The connection ends: a closing alert if the session is open and the
    // close is orderly, then the session goes.
    void TlsEnd(bool orderly);

    // The alive token: a call that may have destroyed the component is
    // followed by a look at a copy of it.
    std::shared_ptr<const bool> Alive() const { return FNotifier.Alive(); }

    TSocketHandle FHSocket = INVALID_SOCKET;
    std::string FAddrStr, FPortStr, FProtoStr = "tcp", FLocalAddr = "0.0.0.0", FLocalPortStr = "0";
    bool FAddrAssigned = false, FAddrResolved = false;
    bool FPortAssigned = false, FPortResolved = false;
    bool FProtoAssigned = true, FProtoResolved = false;
    bool FLocalPortResolved = false;
    uint32_t FAddrNum = 0;      // network order
    uint16_t FPortNum = 0;
    int FProto = 6;
    uint16_t FLocalPortNum = 0;
    platform::SocketType FType = platform::SocketType::Stream;
    std::string FDnsResult;
    std::vector<std::string> FDnsResultList;
    TSocketState FState = wsClosed;
    int64_t FReadCount = 0;
    int FLastError = 0;
    bool FMultiThreaded = false;
    bool FTerminated = false;
    TWSocketOptions FComponentOptions = 0;
    int FFlushTimeout = 60;
    int FSendFlags = wsSendNormal;
    TSocketLingerOnOff FLingerOnOff = wsLingerOn;
    int FLingerTimeout = 0;
    std::deque<std::unique_ptr<TBuffer>> FBufList;
    bool bAllSent = true;        // the send queue is empty
    bool FCloseInvoked = false;  // OnSessionClosed was fired for this connection
    bool FPaused = false;
    bool FWritePosted = false;   // a write message of our own is on its way
    bool FDestroying = false;
    uint16_t FSelectEvent = 0;
    int FDnsLookupHandle = 0;
    int64_t FRawReads = 0;       // reads from the socket itself, for the receive loop
    uint16_t FHeldEvents = 0;
    uint16_t FHeldError = 0;
    std::unique_ptr<platform::HiddenWindow> FWindow;
    std::unique_ptr<TTlsSession> FTls;
    std::string FTlsPlain;       // decrypted, not yet read
    std::string FTlsCipher;      // encrypted, not yet taken by the network
    std::string FTlsError;       // why the last session failed, kept after it went
    TNotifier FNotifier{[this](unsigned) { ReplayHeldEvents(); }};
};
