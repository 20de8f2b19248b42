#include "net/TCustomSmtpClient.h"

#include "basis/Exceptions.h"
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
    FNotifier.Fire(OnRequestDone, this, static_cast<TSmtpRequest>(wParam), static_cast<uint16_t>(lParam));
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
    if (continuation)
        return;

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
    NotifyCommand(line);
    NotifyDisplay("> " + line);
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
    IssueCommand(smtpRqHello, "HELO " + (FSignOn.empty() ? LocalHostName() : FSignOn), {250},
                 nullptr);
}

void TCustomSmtpClient::RequestMailFrom()
{
    IssueCommand(smtpRqMailFrom, smtp::addressCommand("MAIL FROM:", FFromName), {250}, nullptr);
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
    FHeaderList = smtp::headerLines(fields);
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

    // A header line longer than a server takes is folded (at blanks, as
    // RFC 5322 folds). Like every line of the DATA phase it gets the
    // transparency point where one starts with ".": the server takes it off
    // again.
    if (FItemIndex < static_cast<int>(FHeaderList.size()))
        ++FItemIndex;
    if (FItemIndex < static_cast<int>(FHeaderList.size())) {
        std::string line = FHeaderList[static_cast<size_t>(FItemIndex)];
        FilterHeaderLine(line, static_cast<int>(smtp::maxHeaderLineLength) + 1);
        SendDataLine(smtp::dotStuffed(smtp::foldHeaderLine(line)));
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
