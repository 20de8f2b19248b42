#include "net/TCustomSmtpClient.h"

#include "basis/Exceptions.h"
#include "net/MimeText.h"
#include "platform/Exception.h"

#include <ctime>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

const char* SmtpRequestName(int request)
{
    static const char* const names[] = {"connect", "hello",    "mail-from", "verify",
                                        "rcpt-to", "data",     "quit",      "reset",
                                        "open",    "mail",     "custom"};
    return request >= 0 && request < static_cast<int>(std::size(names)) ? names[request] : "unknown";
}

namespace {

// The phase table, in the order of TSmtpPhase.
const SmtpPhaseInfo phases[] = {
    {"ready", smtpReady, smtpRqCustom, {0}},
    {"between-steps", smtpInternalReady, smtpRqCustom, {0}},
    {"lookup", smtpDnsLookup, smtpRqConnect, {0}},
    {"connecting", smtpConnecting, smtpRqConnect, {0}},
    {"greeting", smtpWaitingBanner, smtpRqConnect, {220, 0}},
    {"greeted", smtpConnected, smtpRqConnect, {0}},
    {"helo", smtpWaitingResponse, smtpRqHello, {250, 0}},
    {"verify", smtpWaitingResponse, smtpRqVerify, {250, 0}},
    {"mail-from", smtpWaitingResponse, smtpRqMailFrom, {250, 0}},
    {"rcpt-to", smtpWaitingResponse, smtpRqRcptTo, {250, 251, 0}},
    {"data", smtpWaitingResponse, smtpRqData, {354, 0}},
    {"message", smtpInternalReady, smtpRqData, {0}},
    {"data-end", smtpWaitingResponse, smtpRqData, {250, 0}},
    {"quit", smtpWaitingResponse, smtpRqQuit, {221, 0}},
    {"reset", smtpWaitingResponse, smtpRqReset, {250, 0}},
    {"aborting", smtpAbort, smtpRqCustom, {0}},
    {"tls-before-greeting", smtpWaitingBanner, smtpRqConnect, {0}},
    {"ehlo", smtpWaitingResponse, smtpRqHello, {250, 0}},
    {"starttls", smtpWaitingResponse, smtpRqHello, {220, 0}},
    {"tls-handshake", smtpWaitingResponse, smtpRqHello, {0}},
    {"auth-plain", smtpWaitingResponse, smtpRqHello, {235, 0}},
    {"auth-login", smtpWaitingResponse, smtpRqHello, {334, 0}},
    {"auth-login-user", smtpWaitingResponse, smtpRqHello, {334, 0}},
    {"auth-login-password", smtpWaitingResponse, smtpRqHello, {235, 0}},
};
static_assert(std::size(phases) == smtpPhaseCount, "one row per phase");

TCustomSmtpClient::PhaseTrace& phaseTrace()
{
    static TCustomSmtpClient::PhaseTrace trace;
    return trace;
}

} // namespace

const SmtpPhaseInfo& SmtpPhase(TSmtpPhase phase)
{
    const auto index = static_cast<size_t>(phase);
    return phases[index < std::size(phases) ? index : 0];
}

void TCustomSmtpClient::SetPhaseTrace(PhaseTrace trace)
{
    phaseTrace() = std::move(trace);
}

namespace {

// The reply line we make up for a failure of our own side: it reads like a
// server's refusal, so that ErrorMessage always holds a line with a code.
std::string localFailureLine(const std::exception& e)
{
    return "500 " + platform::exceptionClassName(e) + ": " + platform::exceptionMessage(e);
}

std::string socketFailureLine(uint16_t error)
{
    return "500 " + WinsockErrorText(error) + " (Winsock error #" + std::to_string(error) + ")";
}

// An error number travels as 16 bits; a code that does not fit (a reply
// that is no real SMTP code) is reported as a plain 500.
uint16_t errorNumber(int code)
{
    if (code == 0)
        return 0;
    return code > 0 && code <= 0xFFFF ? static_cast<uint16_t>(code) : 500;
}

} // namespace

TCustomSmtpClient::TCustomSmtpClient()
    : FWSocket(std::make_unique<TWSocket>()),
      FWindow(std::make_unique<platform::HiddenWindow>(
          [this](unsigned message, uintptr_t wParam, intptr_t lParam) {
              WndProc(message, wParam, lParam);
          }))
{
    FWSocket->OnSessionClosed = [this](TCustomWSocket*, uint16_t error) { SessionClosed(error); };
}

TCustomSmtpClient::~TCustomSmtpClient()
{
    // The socket closes its connection as it goes; nothing of ours may be
    // called back by then.
    FWSocket->OnSessionClosed = nullptr;
    FWSocket->OnDataAvailable = nullptr;
    FWSocket->OnDataSent = nullptr;
    FWSocket->OnSessionConnected = nullptr;
    FWSocket->OnDnsLookupDone = nullptr;
    FWSocket->OnTlsDone = nullptr;
    FWSocket.reset();
}

void TCustomSmtpClient::SetContentType(TSmtpContentType value)
{
    if (value == FContentType)
        return;
    FContentType = value;
    FContentTypeText = value == smtpHTML ? "text/html" : "text/plain";
}

// --- notifications ---------------------------------------------------------

void TCustomSmtpClient::NotifyDisplay(const std::string& text)
{
    FNotifier.Fire(OnDisplay, this, text);
}

void TCustomSmtpClient::NotifyCommand(const std::string& text)
{
    FNotifier.Fire(OnCommand, this, text);
}

void TCustomSmtpClient::NotifyResponse(const std::string& text)
{
    FNotifier.Fire(OnResponse, this, text);
}

void TCustomSmtpClient::NotifyStateChange()
{
    FNotifier.Fire(OnStateChanged, this);
}

bool TCustomSmtpClient::FetchDataLine(int lineNumber, std::string& line)
{
    bool more = false;
    FNotifier.Fire(OnGetData, this, lineNumber, line, more);
    return more;
}

void TCustomSmtpClient::FilterHeaderLine(std::string& line, int size)
{
    FNotifier.Fire(OnHeaderLine, this, line, size);
}

void TCustomSmtpClient::FilterHeader(std::vector<std::string>& lines)
{
    FNotifier.Fire(OnProcessHeader, this, lines);
}

void TCustomSmtpClient::NotifySessionConnected(uint16_t error)
{
    FNotifier.Fire(OnSessionConnected, this, error);
}

void TCustomSmtpClient::NotifySessionClosed(uint16_t error)
{
    FNotifier.Fire(OnSessionClosed, this, error);
}

// --- state and reporting ---------------------------------------------------

void TCustomSmtpClient::SetPhase(TSmtpPhase phase)
{
    if (phase == FPhase)
        return;
    const TSmtpPhase old = FPhase;
    FPhase = phase;
    if (const PhaseTrace& trace = phaseTrace()) {
        try {
            trace("SMTP " + FHost + ": " + SmtpPhase(old).name + " -> " + SmtpPhase(phase).name);
        } catch (...) {
        }
    }
    if (SmtpPhase(old).state != SmtpPhase(phase).state)
        NotifyStateChange();
}

void TCustomSmtpClient::CheckReady()
{
    if (State() != smtpReady && State() != smtpInternalReady)
        throw SmtpException("SMTP component not ready");
}

void TCustomSmtpClient::CheckCommandAllowed()
{
    CheckReady();
    if (!FIsConnected)
        throw SmtpException("SMTP component not connected");
}

void TCustomSmtpClient::SetErrorMessage()
{
    SetErrorMessage(FLastResponse);
}

void TCustomSmtpClient::SetErrorMessage(const std::string& text)
{
    if (FErrorMessage.empty())
        FErrorMessage = text;
}

// Our own side failed (a lookup or connect that could not start, a step
// that could not be sent): the request ends with 500.
void TCustomSmtpClient::FailLocally(const std::exception& e)
{
    FLastResponse = localFailureLine(e);
    FReplyCode = FStepResult = 500;
    SetErrorMessage();
    FinishRequest(500);
}

// The lookup or the connection failed: the request ends with the socket's
// error number.
void TCustomSmtpClient::FailOnSocket(uint16_t error)
{
    FLastResponse = socketFailureLine(error);
    FReplyCode = 500;
    SetErrorMessage();
    FinishRequest(error);
}

void TCustomSmtpClient::FinishRequest(uint16_t error)
{
    if (FRequestReported)
        return;
    FRequestReported = true;

    // A high-level request goes on with its next step after a success; once
    // aborted, the next step is where it ends with 426.
    const bool aborting = FPhase == smtpPhaseAborting;
    if ((error == 0 || aborting) && FSequence.running) {
        if (!aborting)
            SetPhase(smtpPhaseBetweenSteps);
        NextStep();
        return;
    }

    SetPhase(smtpPhaseReady);
    FSequence.running = false;
    // Posted, not called: OnRequestDone runs from the message loop once the
    // notification that ended the request has returned, so its handler may
    // start the next request or destroy this client.
    FWindow->post(WM_SMTP_REQUEST_DONE, static_cast<uintptr_t>(FCurrentRequest), error);
}

void TCustomSmtpClient::WndProc(unsigned message, uintptr_t wParam, intptr_t lParam)
{
    if (message != WM_SMTP_REQUEST_DONE)
        return;
    // The handler may destroy this client: nothing of it is touched after.
    FNotifier.Fire(OnRequestDone, this, static_cast<TSmtpRequest>(wParam), static_cast<uint16_t>(lParam));
}

// --- connecting ------------------------------------------------------------

void TCustomSmtpClient::RequestConnect()
{
    CheckReady();
    if (FIsConnected)
        throw SmtpException("SMTP component already connected");
    if (!FSequence.running)
        FCurrentRequest = smtpRqConnect;
    FRequestReported = false;
    FReplyBuffer.clear();
    FStepResult = 0;

    SetPhase(smtpPhaseLookup);
    FWSocket->OnDataSent = nullptr;
    FWSocket->OnDnsLookupDone = [this](TCustomWSocket*, uint16_t error) { DnsLookupDone(error); };
    try {
        FWSocket->LookupHost(FHost);
    } catch (const std::exception& e) {
        // An empty or impossible host name: the lookup never started.
        FailLocally(e);
    }
}

void TCustomSmtpClient::DnsLookupDone(uint16_t error)
{
    if (FPhase != smtpPhaseLookup && FPhase != smtpPhaseAborting)
        return; // a late answer to a lookup given up on
    if (error != 0) {
        FailOnSocket(error);
        return;
    }
    try {
        FWSocket->SetAddr(FWSocket->DnsResult());
        FWSocket->SetProto("tcp");
        FWSocket->SetPort(FPort);
        FWSocket->OnSessionConnected = [this](TCustomWSocket*, uint16_t e) { SessionConnected(e); };
        FWSocket->OnDataAvailable = [this](TCustomWSocket*, uint16_t e) { DataAvailable(e); };
        SetPhase(smtpPhaseConnecting);
        FWSocket->Connect();
    } catch (const std::exception& e) {
        FailLocally(e);
    }
}

void TCustomSmtpClient::SessionConnected(uint16_t error)
{
    if (error != 0) {
        FIsConnected = false;
        FailOnSocket(error);
        FWSocket->Close();
        SetPhase(smtpPhaseReady);
        return;
    }
    FIsConnected = true;
    SendSmallWritesAtOnce();
    // Implicit TLS: the handshake comes before the greeting, which then
    // arrives encrypted.
    if (FSecurity == smtpSecurityTls) {
        SetPhase(smtpPhaseTlsBeforeGreeting);
        StartTls();
        return;
    }
    SetPhase(smtpPhaseGreeting);
}

// The conversation is small writes, each of which must go out at once: no
// coalescing (Nagle's rule would hold each DATA line back until the server
// acknowledged the one before, some 40 ms a message).
void TCustomSmtpClient::SendSmallWritesAtOnce()
{
    const int on = 1;
    ::setsockopt(FWSocket->HSocket(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// While the message text is written line by line, the lines are gathered
// into full packets and go out when the final "." has been written, instead
// of a packet a line.
void TCustomSmtpClient::GatherWrites(bool on)
{
    const int value = on ? 1 : 0;
    ::setsockopt(FWSocket->HSocket(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

void TCustomSmtpClient::SessionClosed(uint16_t error)
{
    FIsConnected = false;
    FWSocket->OnDataSent = nullptr;
    NotifySessionClosed(error);
    FinishRequest(10004);
}

// --- replies ---------------------------------------------------------------

void TCustomSmtpClient::DataAvailable(uint16_t error)
{
    const int count = FWSocket->Receive(FReplyBuffer.freeSpace(),
                                        static_cast<int>(FReplyBuffer.freeSize()));
    if (count > 0)
        FReplyBuffer.added(static_cast<size_t>(count));

    std::string line;
    while (FReplyBuffer.takeLine(line)) {
        FLastResponse = line;
        NotifyResponse(line);
        // The phase the reply arrives in handles it: the greeting, the
        // reply to the command in progress, or (between commands) nothing
        // but the display.
        if (FPhase == smtpPhaseGreeting)
            HandleGreeting(error);
        else if (SmtpPhase(FPhase).state == smtpWaitingResponse)
            CommandReply();
        else
            NotifyDisplay("< " + line);
        if (!FIsConnected)
            return;
    }

    // A reply line longer than the buffer could never end: drop the
    // connection rather than wait for it for ever.
    if (FReplyBuffer.full())
        DropConnection("500 Reply line too long (more than " +
                       std::to_string(smtp::ReplyBuffer::capacity - 2) + " characters)");
}

void TCustomSmtpClient::HandleGreeting(uint16_t error)
{
    NotifyDisplay("< " + FLastResponse);
    bool continuation = false;
    FReplyCode = smtp::parseReplyCode(FLastResponse, continuation);
    if (continuation)
        return;
    if (FReplyCode != 220) {
        // Closing ends the request through the session-closed step.
        SetErrorMessage();
        FStepResult = FReplyCode;
        FWSocket->Close();
        return;
    }
    SetPhase(smtpPhaseGreeted);
    NotifySessionConnected(error);
    FinishRequest(0);
}

void TCustomSmtpClient::CommandReply()
{
    NotifyDisplay("< " + FLastResponse);
    bool continuation = false;
    FReplyCode = smtp::parseReplyCode(FLastResponse, continuation);
    // EHLO's extensions stand on the lines of its reply.
    if (FPhase == smtpPhaseEhlo)
        FEhloLines.push_back(FLastResponse);
    if (continuation)
        return;

    // A line without a code is no SMTP reply: it accepts nothing and fails
    // the step as a plain 500.
    FStepResult = FReplyCode != 0 ? FReplyCode : 500;
    for (const int* code = SmtpPhase(FPhase).accepted; *code != 0; ++code)
        if (*code == FReplyCode)
            FStepResult = 0;
    if (FStepResult != 0)
        SetErrorMessage();

    // What follows the reply is the phase's to decide: another recipient,
    // the message text, the next step of a submission's hello, or the end
    // of the request.
    if (FPhase == smtpPhaseRcptTo && static_cast<size_t>(FItemIndex) + 1 < FRcptName.size())
        NextRecipient();
    else if (FPhase == smtpPhaseData)
        DataAccepted();
    else if (FPhase == smtpPhaseEhlo)
        EhloReplied();
    else if (FPhase == smtpPhaseStartTls)
        StartTlsReplied();
    else if (FPhase == smtpPhaseAuthLogin || FPhase == smtpPhaseAuthLoginUser)
        AuthLoginAsked();
    else
        FinishRequest(errorNumber(FStepResult));
}

// --- commands --------------------------------------------------------------

void TCustomSmtpClient::WriteCommand(const std::string& line)
{
    const std::string& shown = FShownCommand.empty() ? line : FShownCommand;
    NotifyCommand(shown);
    NotifyDisplay("> " + shown);
    if (FWSocket->State() == wsConnected)
        FWSocket->SendStr(line + "\r\n");
}

void TCustomSmtpClient::IssueCommand(TSmtpPhase phase, const std::string& command)
{
    CheckCommandAllowed();
    if (!FSequence.running)
        FCurrentRequest = SmtpPhase(phase).request;
    FRequestReported = false;
    SetPhase(phase);
    WriteCommand(command);
}

void TCustomSmtpClient::RequestHello()
{
    if (Extended()) {
        SendEhlo();
        return;
    }
    IssueCommand(smtpPhaseHelo, "HELO " + (FSignOn.empty() ? LocalHostName() : FSignOn));
}

void TCustomSmtpClient::RequestMailFrom()
{
    std::string command = smtp::addressCommand("MAIL FROM:", FFromName);
    if (ChooseBodyEncoding() == bodyEightBit)
        command += " BODY=8BITMIME";
    IssueCommand(smtpPhaseMailFrom, command);
}

// --- mail submission -------------------------------------------------------
//
// The hello of a submission, one request (hello) from the caller's side:
//
//   C: EHLO name          S: 250-name, 250-STARTTLS, 250-AUTH PLAIN LOGIN ...
//   C: STARTTLS           S: 220        (when asked for; TLS handshake, then
//   C: EHLO name          S: 250-...     EHLO again: the first list is void)
//   C: AUTH PLAIN <base64 of "\0user\0password">          S: 235
//   or C: AUTH LOGIN  S: 334  C: <user>  S: 334  C: <password>  S: 235
//
// With implicit TLS the handshake runs before the greeting instead, and
// STARTTLS is not sent.

void TCustomSmtpClient::SendEhlo()
{
    FCapabilities = smtp::EhloCapabilities();
    FEhloLines.clear();
    IssueCommand(smtpPhaseEhlo, "EHLO " + (FSignOn.empty() ? LocalHostName() : FSignOn));
}

void TCustomSmtpClient::EhloReplied()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    FCapabilities = smtp::parseEhloReply(FEhloLines);
    if (FSecurity == smtpSecurityStartTls && !FWSocket->TlsStarted()) {
        // Never on in plain text when encryption was asked for.
        if (!FCapabilities.startTls) {
            FailStep("500 STARTTLS was asked for, but the server does not offer it");
            return;
        }
        SetPhase(smtpPhaseBetweenSteps);
        IssueCommand(smtpPhaseStartTls, "STARTTLS");
        return;
    }
    if (!FUsername.empty()) {
        StartAuth();
        return;
    }
    FinishRequest(0);
}

void TCustomSmtpClient::StartTlsReplied()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    // Whatever came after the 220 in plain text was not protected by the
    // session to come: it is thrown away.
    FReplyBuffer.clear();
    SetPhase(smtpPhaseTlsHandshake);
    StartTls();
}

void TCustomSmtpClient::StartTls()
{
    FWSocket->OnTlsDone = [this](TCustomWSocket*, uint16_t error) { TlsDone(error); };
    try {
        FWSocket->StartTls({FHost, FCaFile});
    } catch (const std::exception& e) {
        FailLocally(e);
        FWSocket->Close();
    }
}

void TCustomSmtpClient::TlsDone(uint16_t error)
{
    if (error != 0) {
        FLastResponse = "500 TLS failed: " + FWSocket->TlsErrorText();
        FReplyCode = FStepResult = 500;
        FErrorIsOurs = FErrorMessage.empty();
        SetErrorMessage();
        NotifyDisplay("< " + FLastResponse);
        FinishRequest(error);
        FWSocket->Close();
        return;
    }
    NotifyDisplay("TLS " + FWSocket->TlsVersion());
    // Implicit TLS waits for the greeting now; STARTTLS greets again.
    if (FPhase == smtpPhaseTlsBeforeGreeting) {
        SetPhase(smtpPhaseGreeting);
        return;
    }
    SetPhase(smtpPhaseBetweenSteps);
    SendEhlo();
}

void TCustomSmtpClient::StartAuth()
{
    if (!FWSocket->TlsOpen() && !FAllowPlainAuth) {
        FailStep("500 AUTH refused: the connection is not encrypted");
        return;
    }
    const std::string mechanism = smtp::chooseAuthMechanism(FCapabilities);
    if (mechanism.empty()) {
        FailStep("500 The server offers neither AUTH PLAIN nor AUTH LOGIN");
        return;
    }
    SetPhase(smtpPhaseBetweenSteps);
    if (mechanism == "PLAIN")
        IssueSecretCommand(smtpPhaseAuthPlain, "AUTH PLAIN " + smtp::authPlainResponse(FUsername, FPassword),
                           "AUTH PLAIN ****");
    else
        IssueCommand(smtpPhaseAuthLogin, "AUTH LOGIN");
}

// After a 334 to AUTH LOGIN (the user name is asked for), and after a 334 to
// the user name (the password is).
void TCustomSmtpClient::AuthLoginAsked()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    const bool user = FPhase == smtpPhaseAuthLogin;
    SetPhase(smtpPhaseBetweenSteps);
    if (user)
        IssueSecretCommand(smtpPhaseAuthLoginUser, smtp::authLoginResponse(FUsername), "(user name)");
    else
        IssueSecretCommand(smtpPhaseAuthLoginPassword, smtp::authLoginResponse(FPassword), "(password)");
}

void TCustomSmtpClient::IssueSecretCommand(TSmtpPhase phase, const std::string& command, const std::string& shown)
{
    FShownCommand = shown;
    try {
        IssueCommand(phase, command);
    } catch (...) {
        FShownCommand.clear();
        throw;
    }
    FShownCommand.clear();
}

void TCustomSmtpClient::FailStep(const std::string& line)
{
    FLastResponse = line;
    FReplyCode = FStepResult = 500;
    FErrorIsOurs = FErrorMessage.empty();
    SetErrorMessage();
    NotifyDisplay("< " + line);
    FinishRequest(500);
}

TCustomSmtpClient::BodyEncoding TCustomSmtpClient::ChooseBodyEncoding() const
{
    if (!Extended() || !SinglePartBody() || !smtp::hasEightBit(FMailMessage))
        return bodyAsItIs;
    // 8bit keeps the line limit: a longer line would be broken in two, so
    // such a text goes quoted-printable, which breaks it softly.
    bool fitsLines = true;
    for (const std::string& line : FMailMessage)
        fitsLines = fitsLines && line.size() <= smtp::maxBodyLineLength;
    return FCapabilities.eightBitMime && fitsLines ? bodyEightBit : bodyQuotedPrintable;
}

void TCustomSmtpClient::RequestVerify()
{
    IssueCommand(smtpPhaseVerify, "VRFY " + FHdrTo);
}

void TCustomSmtpClient::RequestRcptTo()
{
    if (FRcptName.empty())
        throw SmtpException("RcptName list is empty");
    FItemIndex = 0;
    IssueCommand(smtpPhaseRcptTo, smtp::addressCommand("RCPT TO:", FRcptName[0]));
}

// The reply to a recipient other than the last is shown but does not stop
// the chain: the last recipient's reply decides the request.
void TCustomSmtpClient::NextRecipient()
{
    SetPhase(smtpPhaseBetweenSteps);
    ++FItemIndex;
    IssueCommand(smtpPhaseRcptTo, smtp::addressCommand("RCPT TO:", FRcptName[FItemIndex]));
}

void TCustomSmtpClient::RequestQuit()
{
    CheckReady();
    if (FIsConnected) {
        IssueCommand(smtpPhaseQuit, "QUIT");
        return;
    }
    FCurrentRequest = smtpRqQuit;
    FRequestReported = false;
    FinishRequest(0);
}

void TCustomSmtpClient::RequestReset()
{
    IssueCommand(smtpPhaseReset, "RSET");
}

void TCustomSmtpClient::RequestAbort()
{
    SetPhase(smtpPhaseAborting);
    // Errors of a socket that is being dropped change nothing for the caller.
    try {
        FWSocket->CancelLookup();
    } catch (const std::exception&) {
    }
    try {
        FWSocket->Abort();
    } catch (const std::exception&) {
    }
    SetPhase(smtpPhaseReady);
}

// --- the DATA phase --------------------------------------------------------
//
//   C: DATA                     S: 354
//   C: header lines, "", message lines (one outstanding at a time)
//   C: .                        S: 250

void TCustomSmtpClient::RequestData()
{
    CheckCommandAllowed();
    smtp::HeaderFields fields;
    fields.from = FHdrFrom;
    fields.to = FHdrTo;
    fields.replyTo = FHdrReplyTo;
    fields.returnPath = FHdrReturnPath;
    fields.subject = FHdrSubject;
    fields.sender = FHdrSender;
    fields.contentType = FContentTypeText;
    fields.charSet = FCharSet;
    fields.date = smtp::rfc822Date(std::time(nullptr));
    if (Extended()) {
        // Text over 127 in a header goes as encoded words, each line
        // measured with its field's name.
        fields.from = smtp::encodedMailboxes(FHdrFrom, 6);
        fields.to = smtp::encodedMailboxes(FHdrTo, 4);
        fields.replyTo = smtp::encodedMailboxes(FHdrReplyTo, 10);
        fields.subject = smtp::encodedWords(FHdrSubject, 9);
        fields.sender = smtp::encodedMailboxes(FHdrSender.empty() ? FHdrFrom : FHdrSender, 8);
    }
    FData.headers = smtp::headerLines(fields);
    FBodyEncoding = ChooseBodyEncoding();
    if (FBodyEncoding != bodyAsItIs) {
        const char* encoding = FBodyEncoding == bodyEightBit ? "8bit" : "quoted-printable";
        std::vector<std::string>& headers = FData.headers;
        for (size_t i = 0; i < headers.size(); ++i)
            if (headers[i].rfind("Content-Type: ", 0) == 0) {
                headers.insert(headers.begin() + static_cast<long>(i) + 1,
                               std::string("Content-Transfer-Encoding: ") + encoding);
                break;
            }
    }
    FEncodedLines.clear();
    FEncodedNext = 0;
    FilterHeader(FData.headers);
    FData.headers.push_back("");

    FItemIndex = -1;
    FData.lineNumber = 0;
    FData.pending = true;
    FData.haveRest = false;
    FData.rest.clear();
    IssueCommand(smtpPhaseData, "DATA");
}

void TCustomSmtpClient::DataAccepted()
{
    // A server that refused DATA would take the message text for commands:
    // the request ends with its refusal instead.
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    SetPhase(smtpPhaseMessage);
    GatherWrites(true);
    DataNext();
}

void TCustomSmtpClient::DataSent(uint16_t)
{
    // A notification for a line before the last: the last one still waits
    // in the send queue, and its own notification follows.
    if (!FWSocket->AllSent() || FPhase != smtpPhaseMessage)
        return;
    DataNext();
}

// One line is outstanding at a time: each goes out only once the one before
// has left the send queue. When the network took a line at once, the next
// follows right away; otherwise the socket's data-sent notification comes
// back here when the queue is empty.
void TCustomSmtpClient::DataNext()
{
    while (SendNextDataLine() && FWSocket->AllSent()) {
    }
}

void TCustomSmtpClient::SendDataLine(const std::string& line)
{
    NotifyDisplay("> " + line);
    FWSocket->OnDataSent = [this](TCustomWSocket*, uint16_t e) { DataSent(e); };
    FWSocket->SendStr(line + "\r\n");
}

// Sends the next header or message line; false when there was none (the
// final "." went out instead) or the connection is gone.
bool TCustomSmtpClient::SendNextDataLine()
{
    if (!FIsConnected) {
        FWSocket->OnDataSent = nullptr;
        return false;
    }

    // A header line longer than a server takes is folded (at blanks, as
    // RFC 5322 folds). Like every line of the DATA phase it gets the
    // transparency point where one starts with ".": the server takes it off
    // again.
    if (FItemIndex < static_cast<int>(FData.headers.size()))
        ++FItemIndex;
    if (FItemIndex < static_cast<int>(FData.headers.size())) {
        std::string line = FData.headers[static_cast<size_t>(FItemIndex)];
        FilterHeaderLine(line, static_cast<int>(smtp::maxHeaderLineLength) + 1);
        SendDataLine(smtp::dotStuffed(smtp::foldHeaderLine(line)));
        return true;
    }

    // Quoted-printable lines of the message line in progress.
    if (FEncodedNext < FEncodedLines.size()) {
        SendDataLine(smtp::dotStuffed(FEncodedLines[FEncodedNext++]));
        return true;
    }

    // Message lines: one that is too long for the server goes out as
    // several lines, each dot-stuffed on its own.
    if (!FData.haveRest && FData.pending) {
        ++FData.lineNumber;
        std::string line;
        bool delivered = false;
        try {
            delivered = FetchDataLine(FData.lineNumber, line);
        } catch (const std::exception& e) {
            // The message cannot be completed. Ending it with "." would
            // deliver it cut short: drop the connection instead, so that
            // the server discards what it has.
            DropConnection(localFailureLine(e));
            return false;
        }
        if (delivered && FBodyEncoding == bodyQuotedPrintable) {
            FEncodedLines = smtp::quotedPrintableLines(line);
            FEncodedNext = 1;
            SendDataLine(smtp::dotStuffed(FEncodedLines[0]));
            return true;
        }
        if (delivered) {
            FData.rest = std::move(line);
            FData.haveRest = true;
        } else {
            FData.pending = false;
        }
    }
    if (FData.haveRest) {
        const size_t length = smtp::nextBodyLineLength(FData.rest);
        std::string piece = smtp::dotStuffed(std::string_view(FData.rest).substr(0, length));
        FData.rest.erase(0, length);
        FData.haveRest = !FData.rest.empty();
        SendDataLine(piece);
        return true;
    }

    FWSocket->OnDataSent = nullptr;
    IssueCommand(smtpPhaseDataEnd, ".");
    GatherWrites(false);
    return false;
}

// Ends the request with an error: the connection is dropped at once (no
// QUIT, nothing more of the message), and the session-closed step reports
// the request done with 10004.
void TCustomSmtpClient::DropConnection(const std::string& errorText)
{
    SetErrorMessage(errorText);
    FReplyBuffer.clear();
    FWSocket->OnDataSent = nullptr;
    FWSocket->Abort();
}

// --- high-level requests ---------------------------------------------------

void TCustomSmtpClient::RequestOpen()
{
    StartSequence(smtpRqOpen, stepConnect | stepHello);
}

void TCustomSmtpClient::RequestMail()
{
    StartSequence(smtpRqMail, stepMailFrom | stepRcptTo | stepData);
}

void TCustomSmtpClient::StartSequence(TSmtpRequest request, unsigned steps)
{
    if (FIsConnected && (steps & stepConnect))
        throw SmtpException("SMTP component already connected");
    CheckReady();
    if ((steps & stepRcptTo) && FRcptName.empty())
        throw SmtpException("RcptName list is empty");

    FCurrentRequest = request;
    FStepResult = 0;
    FSequence.pending = steps;
    FSequence.last = stepNone;
    FSequence.result = 0;
    FSequence.running = true;
    FLastResponse.clear();
    FErrorMessage.clear();
    FErrorIsOurs = false;

    // A misuse found by the first step (a command while not connected)
    // reaches the caller; the client is then ready as before.
    FSequence.starting = true;
    try {
        NextStep();
    } catch (...) {
        FSequence.starting = false;
        FSequence.running = false;
        throw;
    }
    FSequence.starting = false;
}

void TCustomSmtpClient::NextStep()
{
    const bool aborted = FPhase == smtpPhaseAborting;
    if (aborted) {
        FSequence.pending = stepNone;
        FSequence.result = 426;
        FErrorMessage = "426 Operation aborted.";
    }

    // After a failed step only QUIT may still run.
    if (!aborted && FStepResult != 0) {
        FSequence.result = FStepResult;
        FSequence.pending =
            (FSequence.last != stepQuit && (FSequence.pending & stepQuit)) ? stepQuit : stepNone;
    }

    static const Step order[] = {stepConnect, stepHello, stepVerify, stepMailFrom,
                                 stepRcptTo,  stepData,  stepQuit};
    for (Step step : order) {
        if (!(FSequence.pending & step))
            continue;
        FSequence.pending &= ~step;
        FSequence.last = step;
        StartStep(step);
        return;
    }

    FSequence.running = false;
    FRequestReported = false;
    FinishRequest(errorNumber(FSequence.result));
}

void TCustomSmtpClient::StartStep(Step step)
{
    try {
        switch (step) {
        case stepConnect: RequestConnect(); break;
        case stepHello: RequestHello(); break;
        case stepVerify: RequestVerify(); break;
        case stepMailFrom: RequestMailFrom(); break;
        case stepRcptTo: RequestRcptTo(); break;
        case stepData: RequestData(); break;
        case stepQuit: RequestQuit(); break;
        case stepReset: RequestReset(); break;
        case stepNone: break;
        }
    } catch (const std::exception& e) {
        if (FSequence.starting)
            throw;
        // A step that cannot start ends the request; it must not leave it
        // waiting for a reply that never comes.
        FSequence.running = false;
        FRequestReported = false;
        FailLocally(e);
    }
}
