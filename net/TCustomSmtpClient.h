#pragma once

#include "net/SmtpExtensions.h"
#include "net/SmtpText.h"
#include "net/TCustomSyncWSocket.h"
#include "platform/MessageLoop.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TCustomSmtpClient;

enum TSmtpState {
    smtpReady,
    smtpDnsLookup,
    smtpConnecting,
    smtpConnected,
    smtpInternalReady,
    smtpWaitingBanner,
    smtpWaitingResponse,
    smtpAbort,
};

// What OnRequestDone reports as its RqType.
enum TSmtpRequest {
    smtpRqConnect,
    smtpRqHello,
    smtpRqMailFrom,
    smtpRqVerify,
    smtpRqRcptTo,
    smtpRqData,
    smtpRqQuit,
    smtpRqReset,
    smtpRqOpen,
    smtpRqMail,
    smtpRqCustom,
};

// "connect", "hello", "mail-from", ... "custom": the request's name in texts;
// "unknown" for a number that is no request.
const char* SmtpRequestName(int request);

// Where the conversation stands. Exactly one phase holds at a time, and
// every change goes through TCustomSmtpClient::SetPhase. Each phase names
// what the client waits for, and its row of the phase table (SmtpPhaseInfo)
// gives its name, the published TSmtpState it shows as, the request it
// belongs to and, for a command, the reply codes that accept it. A reply
// is handled by the phase it arrives in; what follows a reply is decided
// by that phase too (the next recipient, the message text after DATA's
// 354, the next step of a high-level request).
//
//   ready -> lookup -> connecting -> greeting -> greeted -> ready
//   ready -> helo | verify | mail-from | rcpt-to | quit | reset -> ready
//   ready -> data (354) -> message text -> data-end (250) -> ready
//   between-steps: inside RequestOpen or RequestMail, after a step that
//   succeeded and before the next one starts
//   aborting: RequestAbort drops the connection
//
// A phase for a new step of the conversation (EHLO, STARTTLS, AUTH) is a
// new value here and a new row in the table.
enum TSmtpPhase {
    smtpPhaseReady,
    smtpPhaseBetweenSteps,
    smtpPhaseLookup,
    smtpPhaseConnecting,
    smtpPhaseGreeting,
    smtpPhaseGreeted,
    smtpPhaseHelo,
    smtpPhaseVerify,
    smtpPhaseMailFrom,
    smtpPhaseRcptTo,
    smtpPhaseData,
    smtpPhaseMessage,
    smtpPhaseDataEnd,
    smtpPhaseQuit,
    smtpPhaseReset,
    smtpPhaseAborting,
    // Mail submission: the extended hello, TLS, AUTH.
    smtpPhaseTlsBeforeGreeting,
    smtpPhaseEhlo,
    smtpPhaseStartTls,
    smtpPhaseTlsHandshake,
    smtpPhaseAuthPlain,
    smtpPhaseAuthLogin,
    smtpPhaseAuthLoginUser,
    smtpPhaseAuthLoginPassword,
    smtpPhaseCount
};

struct SmtpPhaseInfo {
    const char* name;        // "ready", "greeting", "rcpt-to", ...
    TSmtpState state;        // what State() shows
    TSmtpRequest request;    // the request a command phase belongs to
    int accepted[3];         // accepted reply codes of a command, ended by 0
};
const SmtpPhaseInfo& SmtpPhase(TSmtpPhase phase);

enum TSmtpContentType { smtpHTML, smtpPlainText };

// How the connection is protected: not at all, by STARTTLS after the first
// EHLO, or by TLS from the first byte (implicit TLS, the submission port
// 465).
enum TSmtpSecurity { smtpSecurityNone, smtpSecurityStartTls, smtpSecurityTls };

using TSmtpDisplay = std::function<void(TCustomSmtpClient* Sender, const std::string& Msg)>;
// Supplies message line LineNum (from 1) into MsgLine and sets More when it
// did; left unset, there are no more lines.
using TSmtpGetDataEvent =
    std::function<void(TCustomSmtpClient* Sender, int LineNum, std::string& MsgLine, bool& More)>;
// May rewrite one header line before it is sent. Size is the classic line
// buffer's (1024); a line longer than a server takes is folded after the
// hook, whatever its length.
using TSmtpHeaderLineEvent =
    std::function<void(TCustomSmtpClient* Sender, std::string& Line, int Size)>;
using TSmtpProcessHeaderEvent =
    std::function<void(TCustomSmtpClient* Sender, std::vector<std::string>& HdrLines)>;
using TSmtpRequestDone =
    std::function<void(TCustomSmtpClient* Sender, TSmtpRequest RqType, uint16_t Error)>;
using TSmtpSessionEvent = std::function<void(TCustomSmtpClient* Sender, uint16_t Error)>;
using TSmtpNotifyEvent = std::function<void(TCustomSmtpClient* Sender)>;

// The client side of an SMTP conversation over one socket that it owns.
//
// Every step is a request: the call that starts it returns at once, and its
// end is told by OnRequestDone, which is always posted to the client's own
// hidden window and so runs later from the message loop, never inside the
// call. OnRequestDone may start the next request, or destroy the client.
//
// Misuse (a request while another runs, a command while not connected, no
// recipients) raises SmtpException at the call. Everything else ends the
// request with an error number: the refused reply code, a socket error
// number, 10004 when the connection closed, 426 when a high-level request
// was aborted. ErrorMessage then holds the first reply line that failed.
class TCustomSmtpClient {
public:
    TCustomSmtpClient();
    virtual ~TCustomSmtpClient();
    TCustomSmtpClient(const TCustomSmtpClient&) = delete;
    TCustomSmtpClient& operator=(const TCustomSmtpClient&) = delete;

    // Properties.
    const std::string& Host() const { return FHost; }
    void SetHost(const std::string& value) { FHost = value; }
    const std::string& Port() const { return FPort; }
    void SetPort(const std::string& value) { FPort = value; }
    // The name given in HELO; empty means the local host name.
    const std::string& SignOn() const { return FSignOn; }
    void SetSignOn(const std::string& value) { FSignOn = value; }
    const std::string& FromName() const { return FFromName; }
    void SetFromName(const std::string& value) { FFromName = value; }
    const std::vector<std::string>& RcptName() const { return FRcptName; }
    void SetRcptName(const std::vector<std::string>& value) { FRcptName = value; }
    const std::vector<std::string>& MailMessage() const { return FMailMessage; }
    void SetMailMessage(const std::vector<std::string>& value) { FMailMessage = value; }
    const std::string& HdrFrom() const { return FHdrFrom; }
    void SetHdrFrom(const std::string& value) { FHdrFrom = value; }
    // Also the argument of VRFY.
    const std::string& HdrTo() const { return FHdrTo; }
    void SetHdrTo(const std::string& value) { FHdrTo = value; }
    const std::string& HdrReplyTo() const { return FHdrReplyTo; }
    void SetHdrReplyTo(const std::string& value) { FHdrReplyTo = value; }
    const std::string& HdrReturnPath() const { return FHdrReturnPath; }
    void SetHdrReturnPath(const std::string& value) { FHdrReturnPath = value; }
    const std::string& HdrSubject() const { return FHdrSubject; }
    void SetHdrSubject(const std::string& value) { FHdrSubject = value; }
    const std::string& HdrSender() const { return FHdrSender; }
    void SetHdrSender(const std::string& value) { FHdrSender = value; }
    TSmtpState State() const { return SmtpPhase(FPhase).state; }
    TSmtpPhase Phase() const { return FPhase; }
    // Our strings are UTF-8, so that is the default; a caller may name
    // another charset for text it encodes itself.
    const std::string& CharSet() const { return FCharSet; }
    void SetCharSet(const std::string& value) { FCharSet = value; }
    TSmtpContentType ContentType() const { return FContentType; }
    void SetContentType(TSmtpContentType value);
    // "text/plain" or "text/html".
    const std::string& ContentTypeText() const { return FContentTypeText; }
    // The reply line that caused the first error of a request.
    const std::string& ErrorMessage() const { return FErrorMessage; }
    // The last complete reply line received.
    const std::string& LastResponse() const { return FLastResponse; }
    int Tag() const { return FTag; }
    void SetTag(int value) { FTag = value; }
    // Mail submission. With TLS or a user asked for, the client greets with
    // EHLO and reads the extensions offered; without, it speaks as before
    // (HELO, the message's bytes as they are).
    TSmtpSecurity Security() const { return FSecurity; }
    void SetSecurity(TSmtpSecurity value) { FSecurity = value; }
    // AUTH PLAIN, else AUTH LOGIN, whichever the server offers, right after
    // the hello; never over an unencrypted connection unless allowed. The
    // password appears in no display, command notification or error text.
    const std::string& Username() const { return FUsername; }
    void SetUsername(const std::string& value) { FUsername = value; }
    void SetPassword(const std::string& value) { FPassword = value; }
    bool AllowPlainAuth() const { return FAllowPlainAuth; }
    void SetAllowPlainAuth(bool value) { FAllowPlainAuth = value; }
    // A PEM file of further trusted certificates; the system's store is
    // always trusted. The server's certificate must name Host.
    const std::string& CaFile() const { return FCaFile; }
    void SetCaFile(const std::string& value) { FCaFile = value; }
    // True when the conversation greets with EHLO.
    bool Extended() const { return FSecurity != smtpSecurityNone || !FUsername.empty(); }
    // What the last EHLO reply offered.
    const smtp::EhloCapabilities& Capabilities() const { return FCapabilities; }
    // True when ErrorMessage is no server's reply but our own: TLS failed,
    // or a submission step was refused on our side.
    bool ErrorIsOurs() const { return FErrorIsOurs; }

    // The socket the conversation runs on, for its SOCKS settings (set them
    // before every connection: the socket forgets them when it closes).
    TWSocket& WSocket() { return *FWSocket; }

    // Notifications.
    TSmtpDisplay OnDisplay;   // the conversation, "> " commands and "< " replies
    TSmtpDisplay OnCommand;   // each command as it is sent
    TSmtpDisplay OnResponse;  // each reply line as it is received
    TSmtpGetDataEvent OnGetData;
    TSmtpHeaderLineEvent OnHeaderLine;
    TSmtpProcessHeaderEvent OnProcessHeader;
    TSmtpRequestDone OnRequestDone;
    TSmtpSessionEvent OnSessionConnected;
    TSmtpSessionEvent OnSessionClosed;
    TSmtpNotifyEvent OnStateChanged;

    // Requests.
    virtual void RequestConnect();
    virtual void RequestHello();
    virtual void RequestVerify();
    virtual void RequestMailFrom();
    virtual void RequestRcptTo();
    virtual void RequestData();
    virtual void RequestQuit();
    virtual void RequestReset();
    // Stops whatever runs: the connection is dropped at once. A single
    // request then ends with 10004, a high-level one with 426.
    virtual void RequestAbort();
    // Connect, then HELO.
    virtual void RequestOpen();
    // MAIL FROM, RCPT TO for every recipient, DATA with the whole message.
    virtual void RequestMail();

    // The private message that carries a finished request to OnRequestDone.
    static constexpr unsigned WM_SMTP_REQUEST_DONE = 1025;

    // Where every change of phase is told, as "SMTP <host>: <old phase> ->
    // <new phase>", for all clients of the process; none by default. The
    // mail module traces it on a debug channel.
    using PhaseTrace = std::function<void(const std::string& text)>;
    static void SetPhaseTrace(PhaseTrace trace);

protected:
    virtual void NotifyDisplay(const std::string& text);
    virtual void NotifyCommand(const std::string& text);
    virtual void NotifyResponse(const std::string& text);
    virtual void FinishRequest(uint16_t error);
    virtual void NotifyStateChange();
    // Asks for message line `lineNumber` of the DATA phase; true when one
    // was given. May raise: the message is then never completed.
    virtual bool FetchDataLine(int lineNumber, std::string& line);
    virtual void FilterHeaderLine(std::string& line, int size);
    virtual void FilterHeader(std::vector<std::string>& lines);
    virtual void NotifySessionConnected(uint16_t error);
    virtual void NotifySessionClosed(uint16_t error);
    virtual void WriteCommand(const std::string& line);
    virtual void WndProc(unsigned message, uintptr_t wParam, intptr_t lParam);

    // Raises unless a command may be sent now: the client is ready and
    // connected.
    void CheckCommandAllowed();
    // False when the message text is one part of a multipart body, whose
    // transfer encoding its own part header states.
    virtual bool SinglePartBody() const { return true; }

    // Every handler of the client is called through it.
    TNotifier FNotifier;

private:
    // The steps of a high-level request, in the order they run.
    enum Step : unsigned {
        stepNone = 0,
        stepHello = 1u << 0,
        stepConnect = 1u << 1,
        stepMailFrom = 1u << 2,
        stepRcptTo = 1u << 3,
        stepData = 1u << 4,
        stepVerify = 1u << 5,
        stepQuit = 1u << 6,
        stepReset = 1u << 7,
    };

    void CheckReady();
    // The one place the phase changes: traces the change, and fires
    // OnStateChanged when the published state changes with it.
    void SetPhase(TSmtpPhase phase);
    void SetErrorMessage();
    void SetErrorMessage(const std::string& text);
    void FailLocally(const std::exception& e);
    void FailOnSocket(uint16_t error);
    // Sends a command in `phase`, whose row gives the request and the
    // accepted replies.
    void IssueCommand(TSmtpPhase phase, const std::string& command);
    void StartSequence(TSmtpRequest request, unsigned steps);
    void NextStep();
    void StartStep(Step step);

    // Socket notifications.
    void DnsLookupDone(uint16_t error);
    void SessionConnected(uint16_t error);
    void DataAvailable(uint16_t error);
    void SessionClosed(uint16_t error);
    void DataSent(uint16_t error);

    void HandleGreeting(uint16_t error);
    // Mail submission: EHLO and its extensions, STARTTLS and the
    // handshake, AUTH.
    void SendEhlo();
    void EhloReplied();
    void StartTlsReplied();
    void StartTls();
    void TlsDone(uint16_t error);
    void StartAuth();
    void AuthLoginAsked();
    // Ends the step in progress with a failure of our own making (a line
    // with the code 500).
    void FailStep(const std::string& line);
    // A command whose line holds a secret: `shown` stands for it in every
    // display and notification.
    void IssueSecretCommand(TSmtpPhase phase, const std::string& command, const std::string& shown);
    // How the message text goes out: as it is, or (with EHLO, when it holds
    // bytes over 127) as 8bit or quoted-printable.
    enum BodyEncoding { bodyAsItIs, bodyEightBit, bodyQuotedPrintable };
    BodyEncoding ChooseBodyEncoding() const;
    void CommandReply();
    void NextRecipient();
    void DataAccepted();
    void DataNext();
    bool SendNextDataLine();
    void SendDataLine(const std::string& line);
    void DropConnection(const std::string& errorText);
    void SendSmallWritesAtOnce();
    void GatherWrites(bool on);

    std::string FHost;
    std::string FPort = "smtp";
    std::string FSignOn;
    std::string FFromName;
    std::vector<std::string> FRcptName;
    std::vector<std::string> FMailMessage;
    std::string FHdrFrom, FHdrTo, FHdrReplyTo, FHdrReturnPath, FHdrSubject, FHdrSender;
    std::string FCharSet = "utf-8";
    TSmtpContentType FContentType = smtpPlainText;
    std::string FContentTypeText = "text/plain";
    std::string FErrorMessage;
    std::string FLastResponse;
    int FTag = 0;

    // The conversation.
    TSmtpPhase FPhase = smtpPhaseReady;
    bool FIsConnected = false;
    TSmtpRequest FCurrentRequest = smtpRqConnect;
    bool FRequestReported = false;
    int FReplyCode = 0;                    // the code of the last reply line
    int FStepResult = 0;                   // 0, or the failing code of the last step
    smtp::ReplyBuffer FReplyBuffer;
    int FItemIndex = 0;                    // the recipient or header line in progress

    // A high-level request (RequestOpen, RequestMail) while it runs.
    struct Sequence {
        bool running = false;  // steps follow one another
        bool starting = false; // inside RequestOpen or RequestMail itself
        unsigned pending = stepNone;
        Step last = stepNone;
        int result = 0;
    } FSequence;

    // The DATA phase: header lines, then the message lines asked for one
    // by one; a line too long for a server goes out in pieces.
    struct DataText {
        std::vector<std::string> headers;
        int lineNumber = 0;
        bool pending = false;
        std::string rest;
        bool haveRest = false;
    } FData;

    // Mail submission.
    TSmtpSecurity FSecurity = smtpSecurityNone;
    std::string FUsername, FPassword, FCaFile;
    bool FAllowPlainAuth = false;
    smtp::EhloCapabilities FCapabilities;
    std::vector<std::string> FEhloLines;    // the lines of the EHLO reply so far
    std::string FShownCommand;              // what displays show for a secret command
    bool FErrorIsOurs = false;
    BodyEncoding FBodyEncoding = bodyAsItIs;
    std::vector<std::string> FEncodedLines; // quoted-printable lines of one message line
    size_t FEncodedNext = 0;

    std::unique_ptr<TWSocket> FWSocket;
    std::unique_ptr<platform::HiddenWindow> FWindow;
};
