#include "net/TCustomSmtpClient.h"

#include "basis/Exceptions.h"
#include "net/MimeText.h"
#include "platform/Exception.h"

#include <ctime>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <utility>

const char* SmtpRequestName(TSmtpRequest request)
{
    static const char* const names[] = {"connect", "hello",    "mail-from", "verify",
                                        "rcpt-to", "data",     "quit",      "reset",
                                        "open",    "mail",     "custom"};
    const unsigned index = static_cast<unsigned>(request);
    return index < sizeof names / sizeof names[0] ? names[index] : "custom";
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
    if (OnDisplay)
        OnDisplay(this, text);
}

void TCustomSmtpClient::NotifyCommand(const std::string& text)
{
    if (OnCommand)
        OnCommand(this, text);
}

void TCustomSmtpClient::NotifyResponse(const std::string& text)
{
    if (OnResponse)
        OnResponse(this, text);
}

void TCustomSmtpClient::NotifyStateChange()
{
    if (OnStateChanged)
        OnStateChanged(this);
}

bool TCustomSmtpClient::FetchDataLine(int lineNumber, std::string& line)
{
    bool more = false;
    if (OnGetData)
        OnGetData(this, lineNumber, line, more);
    return more;
}

void TCustomSmtpClient::FilterHeaderLine(std::string& line, int size)
{
    if (OnHeaderLine)
        OnHeaderLine(this, line, size);
}

void TCustomSmtpClient::FilterHeader(std::vector<std::string>& lines)
{
    if (OnProcessHeader)
        OnProcessHeader(this, lines);
}

void TCustomSmtpClient::NotifySessionConnected(uint16_t error)
{
    if (OnSessionConnected)
        OnSessionConnected(this, error);
}

void TCustomSmtpClient::NotifySessionClosed(uint16_t error)
{
    if (OnSessionClosed)
        OnSessionClosed(this, error);
}

// --- state and reporting ---------------------------------------------------

void TCustomSmtpClient::SetState(TSmtpState state)
{
    if (state == FState)
        return;
    FState = state;
    NotifyStateChange();
}

void TCustomSmtpClient::CheckReady()
{
    if (FState != smtpReady && FState != smtpInternalReady)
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
    if ((error == 0 || FState == smtpAbort) && FNextStepHandler) {
        if (FState != smtpAbort)
            SetState(smtpInternalReady);
        (this->*FNextStepHandler)();
        return;
    }

    SetState(smtpReady);
    FInSequence = false;
    FNextStepHandler = nullptr;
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
    if (OnRequestDone)
        OnRequestDone(this, static_cast<TSmtpRequest>(wParam), static_cast<uint16_t>(lParam));
}

// --- connecting ------------------------------------------------------------

void TCustomSmtpClient::RequestConnect()
{
    CheckReady();
    if (FIsConnected)
        throw SmtpException("SMTP component already connected");
    if (!FInSequence)
        FCurrentRequest = smtpRqConnect;
    FRequestReported = false;
    FReplyBuffer.clear();
    FStepResult = 0;

    SetState(smtpDnsLookup);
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
    if (FState != smtpDnsLookup && FState != smtpAbort)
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
        SetState(smtpConnecting);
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
        SetState(smtpReady);
        return;
    }
    FIsConnected = true;
    SendSmallWritesAtOnce();
    SetState(smtpWaitingBanner);
    // Implicit TLS: the handshake comes before the greeting, which then
    // arrives encrypted.
    if (FSecurity == smtpSecurityTls)
        StartTls();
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
        switch (FState) {
        case smtpWaitingBanner:
            HandleBanner(error);
            break;
        case smtpWaitingResponse:
            if (!FReplyHandler)
                throw SmtpException("Program error: FNext is nil");
            (this->*FReplyHandler)();
            break;
        default:
            NotifyDisplay("< " + line);
            break;
        }
        if (!FIsConnected)
            return;
    }

    // A reply line longer than the buffer could never end: drop the
    // connection rather than wait for it for ever.
    if (FReplyBuffer.full())
        DropConnection("500 Reply line too long (more than " +
                       std::to_string(smtp::ReplyBuffer::capacity - 2) + " characters)");
}

void TCustomSmtpClient::HandleBanner(uint16_t error)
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
    SetState(smtpConnected);
    NotifySessionConnected(error);
    FinishRequest(0);
}

void TCustomSmtpClient::CommandReply()
{
    NotifyDisplay("< " + FLastResponse);
    bool continuation = false;
    FReplyCode = smtp::parseReplyCode(FLastResponse, continuation);
    if (FCollectReply)
        FReplyLines.push_back(FLastResponse);
    if (continuation)
        return;
    FCollectReply = false;

    if (!FAcceptedCodes.empty()) {
        // A line without a code is no SMTP reply: it accepts nothing and
        // fails the step as a plain 500.
        FStepResult = FReplyCode != 0 ? FReplyCode : 500;
        for (int code : FAcceptedCodes)
            if (code == FReplyCode)
                FStepResult = 0;
    } else {
        FStepResult = FReplyCode < 500 ? 0 : FReplyCode;
    }
    if (FStepResult != 0)
        SetErrorMessage();

    if (FAfterReply)
        (this->*FAfterReply)();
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

void TCustomSmtpClient::IssueCommand(TSmtpRequest request, const std::string& command,
                                     std::vector<int> acceptedCodes, Continuation afterReply)
{
    CheckCommandAllowed();
    if (!FInSequence)
        FCurrentRequest = request;
    FAcceptedCodes = std::move(acceptedCodes);
    FRequestReported = false;
    FReplyHandler = &TCustomSmtpClient::CommandReply;
    FAfterReply = afterReply;
    SetState(smtpWaitingResponse);
    WriteCommand(command);
}

void TCustomSmtpClient::RequestHello()
{
    if (Extended()) {
        CheckCommandAllowed();
        SendEhlo();
        return;
    }
    IssueCommand(smtpRqHello, "HELO " + (FSignOn.empty() ? LocalHostName() : FSignOn), {250},
                 nullptr);
}

void TCustomSmtpClient::RequestMailFrom()
{
    std::string command = smtp::addressCommand("MAIL FROM:", FFromName);
    if (ChooseBodyEncoding() == bodyEightBit)
        command += " BODY=8BITMIME";
    IssueCommand(smtpRqMailFrom, command, {250}, nullptr);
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

void TCustomSmtpClient::SendEhlo()
{
    FCapabilities = smtp::EhloCapabilities();
    FReplyLines.clear();
    FCollectReply = true;
    IssueCommand(smtpRqHello, "EHLO " + (FSignOn.empty() ? LocalHostName() : FSignOn), {250},
                 &TCustomSmtpClient::EhloReplied);
}

void TCustomSmtpClient::EhloReplied()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    FCapabilities = smtp::parseEhloReply(FReplyLines);
    if (FSecurity == smtpSecurityStartTls && !FWSocket->TlsStarted()) {
        // Never on in plain text when encryption was asked for.
        if (!FCapabilities.startTls) {
            FailStep(500, "500 STARTTLS was asked for, but the server does not offer it");
            return;
        }
        SetState(smtpInternalReady);
        IssueCommand(smtpRqHello, "STARTTLS", {220}, &TCustomSmtpClient::StartTlsReplied);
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
    StartTls();
}

void TCustomSmtpClient::StartTls()
{
    FTlsHandshaking = true;
    FWSocket->OnTlsDone = [this](TCustomWSocket*, uint16_t error) { TlsDone(error); };
    try {
        FWSocket->StartTls({FHost, FCaFile});
    } catch (const std::exception& e) {
        FTlsHandshaking = false;
        FailLocally(e);
        FWSocket->Close();
    }
}

void TCustomSmtpClient::TlsDone(uint16_t error)
{
    FTlsHandshaking = false;
    if (error != 0) {
        FLastResponse = "500 TLS failed: " + FWSocket->TlsErrorText();
        FReplyCode = FStepResult = 500;
        SetErrorMessage();
        NotifyDisplay("< " + FLastResponse);
        FinishRequest(error);
        FWSocket->Close();
        return;
    }
    NotifyDisplay("TLS " + std::string(FWSocket->TlsOpen() ? "established" : "closed"));
    // Implicit TLS waits for the greeting now; STARTTLS greets again.
    if (FState != smtpWaitingBanner) {
        SetState(smtpInternalReady);
        SendEhlo();
    }
}

void TCustomSmtpClient::StartAuth()
{
    if (!FWSocket->TlsOpen() && !FAllowPlainAuth) {
        FailStep(500, "500 AUTH refused: the connection is not encrypted");
        return;
    }
    const std::string mechanism = smtp::chooseAuthMechanism(FCapabilities);
    if (mechanism.empty()) {
        FailStep(500, "500 The server offers neither AUTH PLAIN nor AUTH LOGIN");
        return;
    }
    SetState(smtpInternalReady);
    if (mechanism == "PLAIN")
        IssueSecretCommand("AUTH PLAIN " + smtp::authPlainResponse(FUsername, FPassword), "AUTH PLAIN ****",
                           {235}, nullptr);
    else
        IssueCommand(smtpRqHello, "AUTH LOGIN", {334}, &TCustomSmtpClient::AuthLoginUserAsked);
}

void TCustomSmtpClient::AuthLoginUserAsked()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    SetState(smtpInternalReady);
    IssueSecretCommand(smtp::authLoginResponse(FUsername), "(user name)", {334},
                       &TCustomSmtpClient::AuthLoginPasswordAsked);
}

void TCustomSmtpClient::AuthLoginPasswordAsked()
{
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    SetState(smtpInternalReady);
    IssueSecretCommand(smtp::authLoginResponse(FPassword), "(password)", {235}, nullptr);
}

void TCustomSmtpClient::IssueSecretCommand(const std::string& command, const std::string& shown,
                                           std::vector<int> acceptedCodes, Continuation afterReply)
{
    FShownCommand = shown;
    try {
        IssueCommand(smtpRqHello, command, std::move(acceptedCodes), afterReply);
    } catch (...) {
        FShownCommand.clear();
        throw;
    }
    FShownCommand.clear();
}

void TCustomSmtpClient::FailStep(int code, const std::string& line)
{
    FLastResponse = line;
    FReplyCode = FStepResult = code;
    SetErrorMessage();
    NotifyDisplay("< " + line);
    FinishRequest(errorNumber(code));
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
    IssueCommand(smtpRqVerify, "VRFY " + FHdrTo, {250}, nullptr);
}

void TCustomSmtpClient::RequestRcptTo()
{
    if (FRcptName.empty())
        throw SmtpException("RcptName list is empty");
    FItemIndex = 0;
    IssueCommand(smtpRqRcptTo, smtp::addressCommand("RCPT TO:", FRcptName[0]), {250, 251},
                 FRcptName.size() > 1 ? &TCustomSmtpClient::NextRecipient : nullptr);
}

// The reply to a recipient other than the last is shown but does not stop
// the chain: the last recipient's reply decides the request.
void TCustomSmtpClient::NextRecipient()
{
    SetState(smtpInternalReady);
    ++FItemIndex;
    const bool more = static_cast<size_t>(FItemIndex) + 1 < FRcptName.size();
    IssueCommand(smtpRqRcptTo, smtp::addressCommand("RCPT TO:", FRcptName[FItemIndex]), {250, 251},
                 more ? &TCustomSmtpClient::NextRecipient : nullptr);
}

void TCustomSmtpClient::RequestQuit()
{
    CheckReady();
    if (FIsConnected) {
        IssueCommand(smtpRqQuit, "QUIT", {221}, nullptr);
        return;
    }
    FCurrentRequest = smtpRqQuit;
    FRequestReported = false;
    FinishRequest(0);
}

void TCustomSmtpClient::RequestReset()
{
    IssueCommand(smtpRqReset, "RSET", {250}, nullptr);
}

void TCustomSmtpClient::RequestAbort()
{
    SetState(smtpAbort);
    // Errors of a socket that is being dropped change nothing for the caller.
    try {
        FWSocket->CancelLookup();
    } catch (const std::exception&) {
    }
    try {
        FWSocket->Abort();
    } catch (const std::exception&) {
    }
    SetState(smtpReady);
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
    FHeaderList = smtp::headerLines(fields);
    FBodyEncoding = ChooseBodyEncoding();
    if (FBodyEncoding != bodyAsItIs) {
        const char* encoding = FBodyEncoding == bodyEightBit ? "8bit" : "quoted-printable";
        for (size_t i = 0; i < FHeaderList.size(); ++i)
            if (FHeaderList[i].rfind("Content-Type: ", 0) == 0) {
                FHeaderList.insert(FHeaderList.begin() + static_cast<long>(i) + 1,
                                   std::string("Content-Transfer-Encoding: ") + encoding);
                break;
            }
    }
    FEncodedLines.clear();
    FEncodedNext = 0;
    FilterHeader(FHeaderList);
    FHeaderList.push_back("");

    FItemIndex = -1;
    FDataLineNumber = 0;
    FDataPending = true;
    FHaveLineRest = false;
    FLineRest.clear();
    IssueCommand(smtpRqData, "DATA", {354}, &TCustomSmtpClient::DataAccepted);
}

void TCustomSmtpClient::DataAccepted()
{
    // A server that refused DATA would take the message text for commands:
    // the request ends with its refusal instead.
    if (FStepResult != 0) {
        FinishRequest(errorNumber(FStepResult));
        return;
    }
    SetState(smtpInternalReady);
    GatherWrites(true);
    DataNext();
}

void TCustomSmtpClient::DataSent(uint16_t)
{
    // A notification for a line before the last: the last one still waits
    // in the send queue, and its own notification follows.
    if (!FWSocket->AllSent())
        return;
    // Set without notification: the state changes back within this step.
    FState = smtpInternalReady;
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

    // Header lines are cut to what a header line may hold. Like every line
    // of the DATA phase they get the transparency point where one starts
    // with ".": the server takes it off again.
    if (FItemIndex < static_cast<int>(FHeaderList.size()))
        ++FItemIndex;
    if (FItemIndex < static_cast<int>(FHeaderList.size())) {
        std::string line = FHeaderList[static_cast<size_t>(FItemIndex)];
        // A line folded already (encoded words) is short on every line it
        // makes: it goes whole.
        const bool folded = line.find("\r\n") != std::string::npos;
        if (!folded)
            smtp::cutHeaderLine(line);
        FilterHeaderLine(line, static_cast<int>(smtp::maxHeaderLineLength) + 1);
        if (!folded)
            smtp::cutHeaderLine(line);
        SendDataLine(smtp::dotStuffed(line));
        return true;
    }

    // Quoted-printable lines of the message line in progress.
    if (FEncodedNext < FEncodedLines.size()) {
        SendDataLine(smtp::dotStuffed(FEncodedLines[FEncodedNext++]));
        return true;
    }

    // Message lines: one that is too long for the server goes out as
    // several lines, each dot-stuffed on its own.
    if (!FHaveLineRest && FDataPending) {
        ++FDataLineNumber;
        std::string line;
        bool delivered = false;
        try {
            delivered = FetchDataLine(FDataLineNumber, line);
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
            FLineRest = std::move(line);
            FHaveLineRest = true;
        } else {
            FDataPending = false;
        }
    }
    if (FHaveLineRest) {
        const size_t length = smtp::nextBodyLineLength(FLineRest);
        std::string piece = smtp::dotStuffed(std::string_view(FLineRest).substr(0, length));
        FLineRest.erase(0, length);
        FHaveLineRest = !FLineRest.empty();
        SendDataLine(piece);
        return true;
    }

    FWSocket->OnDataSent = nullptr;
    IssueCommand(smtpRqData, ".", {250}, nullptr);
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
    FPendingSteps = steps;
    FLastStep = stepNone;
    FSequenceResult = 0;
    FInSequence = true;
    FLastResponse.clear();
    FErrorMessage.clear();

    // A misuse found by the first step (a command while not connected)
    // reaches the caller; the client is then ready as before.
    FStartingSequence = true;
    try {
        NextStep();
    } catch (...) {
        FStartingSequence = false;
        FInSequence = false;
        FNextStepHandler = nullptr;
        throw;
    }
    FStartingSequence = false;
}

void TCustomSmtpClient::NextStep()
{
    const bool aborted = FState == smtpAbort;
    if (aborted) {
        FPendingSteps = stepNone;
        FSequenceResult = 426;
        FErrorMessage = "426 Operation aborted.";
    }
    FNextStepHandler = &TCustomSmtpClient::NextStep;

    // After a failed step only QUIT may still run.
    if (!aborted && FStepResult != 0) {
        FSequenceResult = FStepResult;
        FPendingSteps = (FLastStep != stepQuit && (FPendingSteps & stepQuit)) ? stepQuit : stepNone;
    }

    static const Step order[] = {stepConnect, stepHello, stepVerify, stepMailFrom,
                                 stepRcptTo,  stepData,  stepQuit};
    for (Step step : order) {
        if (!(FPendingSteps & step))
            continue;
        FPendingSteps &= ~step;
        FLastStep = step;
        StartStep(step);
        return;
    }

    FNextStepHandler = nullptr;
    FRequestReported = false;
    FinishRequest(errorNumber(FSequenceResult));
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
        if (FStartingSequence)
            throw;
        // A step that cannot start ends the request; it must not leave it
        // waiting for a reply that never comes.
        FNextStepHandler = nullptr;
        FRequestReported = false;
        FailLocally(e);
    }
}
