#include "mail/TMailMessage.h"

#include "basis/TArrayList.h"
#include "basis/TProperties.h"
#include "basis/TStringCollection.h"
#include "basis/TSystem.h"
#include "mail/TMailAddress.h"
#include "net/TSmtpCli.h"
#include "platform/Exception.h"
#include "platform/MessageLoop.h"
#include "platform/WindowTimer.h"

#include <iterator>

namespace {

// The message the time limit posts to the message's own window.
constexpr unsigned WM_MAIL_TIME_LIMIT = platform::firstPrivateMessage + 1;

} // namespace

TMailMessage::TMailMessage(const std::string& subject) : TMailMessage(subject, nullptr) {}

TMailMessage::TMailMessage(const std::string& subject, const TMailAddress* recipient)
    : subject_(subject),
      body_(std::make_unique<TStringCollection>()),
      recipients_(std::make_unique<TArrayList>(true))
{
    if (recipient != nullptr)
        addRecipient(recipient);
    loadSettings();
}

TMailMessage::~TMailMessage()
{
    recipients_.reset();
    from_.reset();
    body_.reset();
    releaseClient();
}

void TMailMessage::loadSettings()
{
    try {
        const TProperties settings("system.properties");
        mailEnabled_ = settings.getBoolean(TSystem::mailEnabledKey(), false);
        host_ = settings.getProperty(TSystem::smtpHostAddressKey(), "");
        port_ = settings.getInteger(TSystem::smtpHostPortKey(), 25);
        from_ = TMailAddress::parse(settings.getProperty(TSystem::fromHeaderKey()));
        proxy_.address = settings.getProperty("system.socks-host.address", "");
        proxy_.port = settings.getInteger("system.socks-host.port", 1080);
        proxy_.level = settings.getProperty("system.socks-host.level", "5");
        proxy_.user = settings.getProperty("system.socks-host.user", "");
        proxy_.password = settings.getProperty("system.socks-host.password", "");
        submission_.security = settings.getProperty("system.smtp-host.security", "none");
        submission_.user = settings.getProperty("system.smtp-host.user", "");
        submission_.password = settings.getProperty("system.smtp-host.password", "");
        submission_.caFile = settings.getProperty("system.smtp-host.ca-file", "");
        submission_.allowPlainAuth = settings.getBoolean("system.smtp-host.allow-plain-auth", false);
    } catch (const std::exception&) {
        // Settings that cannot be had switch mail off for this message.
        mailEnabled_ = false;
        host_.clear();
        port_ = 25;
        from_.reset();
        proxy_ = Proxy();
        submission_ = Submission();
    }
}

void TMailMessage::setFrom(const TMailAddress* address)
{
    if (address == nullptr)
        throw IllegalArgumentException("TMailMessage: From-address is nil.");
    from_ = address->copy();
}

void TMailMessage::addRecipient(const TMailAddress* address)
{
    if (address == nullptr)
        throw IllegalArgumentException("TMailMessage: Recipient-address is nil.");
    std::unique_ptr<TMailAddress> copy = address->copy();
    recipients_->add(copy.get());
    copy.release();
}

void TMailMessage::setTimeLimit(int milliseconds)
{
    timeLimit_ = milliseconds;
    if (timer_)
        timer_->start(milliseconds);
}

void TMailMessage::addLine(const std::string& text)
{
    body_->add(text);
}

void TMailMessage::addEmptyLine()
{
    body_->addEmpty();
}

std::string TMailMessage::requestName(int kind)
{
    static const char* const names[] = {"connect", "hello", "mail-from", "verify",
                                        "rcpt-to", "data",  "quit",      "reset",
                                        "open",    "mail",  "custom"};
    if (kind < 0 || kind >= static_cast<int>(std::size(names)))
        return "unknown";
    return names[kind];
}

void TMailMessage::send()
{
    if (!mailEnabled_)
        return;
    // Each step that fails has reported; the send ends there, because the
    // report may have freed the message.
    try {
        if (isBusy())
            throw IllegalStateException("Busy ... already about to send a mail.");
        client_ = std::make_unique<TSmtpCli>();
        client_->SetHost(host_);
        client_->SetPort(std::to_string(port_));
        const std::string sender = from_ ? from_->toString() : std::string();
        client_->SetHdrFrom(sender);
        client_->SetHdrReplyTo(sender);
        client_->SetHdrSubject(subject_);
        client_->SetMailMessage(body_->getStrings());
        if (submission_.security == "starttls")
            client_->SetSecurity(smtpSecurityStartTls);
        else if (submission_.security == "tls")
            client_->SetSecurity(smtpSecurityTls);
        else if (submission_.security != "none")
            // Never in plain text by a slip of the pen.
            throw IllegalPropertyValueException("system.smtp-host.security: '" + submission_.security +
                                                "' is none of none, starttls, tls");
        client_->SetUsername(submission_.user);
        client_->SetPassword(submission_.password);
        client_->SetCaFile(submission_.caFile);
        client_->SetAllowPlainAuth(submission_.allowPlainAuth);
        if (!proxy_.address.empty()) {
            TWSocket& socket = client_->WSocket();
            socket.SetSocksServer(proxy_.address);
            socket.SetSocksPort(std::to_string(proxy_.port));
            socket.SetSocksLevel(proxy_.level);
            socket.SetSocksUsercode(proxy_.user);
            if (!proxy_.user.empty() && !proxy_.password.empty()) {
                socket.SetSocksAuthentication(socksAuthenticateUsercode);
                socket.SetSocksPassword(proxy_.password);
            }
        }
    } catch (const std::exception& e) {
        reportError("TMailMessage.send: " + platform::exceptionMessage(e) + ".");
        return;
    }
    try {
        assembleRecipients();
    } catch (const std::exception& e) {
        reportError("TMailMessage.assembleRecipients: " + platform::exceptionMessage(e) + ".");
        return;
    }
    try {
        assignEvents();
    } catch (const std::exception& e) {
        reportError("TMailMessage.assignEvents: " + platform::exceptionMessage(e) + ".");
        return;
    }
    try {
        window_ = std::make_unique<platform::HiddenWindow>(
            [this](unsigned message, uintptr_t, intptr_t) {
                if (message == WM_MAIL_TIME_LIMIT)
                    timeLimitPassed();
            });
        timer_ = std::make_unique<platform::WindowTimer>(window_->poster(), WM_MAIL_TIME_LIMIT);
        timer_->start(timeLimit_);
        // Connect, greeting and HELO: servers refuse MAIL before HELO.
        waitingFor_ = smtpRqOpen;
        client_->RequestOpen();
    } catch (const std::exception& e) {
        reportError("TMailMessage.send: " + platform::exceptionMessage(e) + ".");
    }
}

void TMailMessage::assembleRecipients()
{
    if (!isBusy())
        throw MailTransportException("Not connected");
    if (recipients_->size() == 0)
        throw MailTransportException("No recipients");
    // The envelope takes the bare addresses; servers refuse a display name
    // in RCPT TO.
    std::vector<std::string> envelope;
    for (const TMappedObject* recipient : recipients_->items())
        envelope.push_back(static_cast<const TMailAddress*>(recipient)->address());
    client_->SetRcptName(envelope);
}

void TMailMessage::assignEvents()
{
    if (!isBusy())
        throw MailTransportException("Not connected");
    client_->OnDisplay = [](TCustomSmtpClient*, const std::string&) {};
    client_->OnRequestDone = [this](TCustomSmtpClient*, TSmtpRequest kind, uint16_t error) {
        requestDone(kind, error);
    };
    client_->OnSessionClosed = [](TCustomSmtpClient*, uint16_t) {};
}

void TMailMessage::requestDone(TSmtpRequest kind, uint16_t error)
{
    try {
        const std::string name = requestName(kind);
        if (kind == smtpRqQuit) {
            // The server has the mail already; how it answers QUIT does not
            // matter.
            reportSent();
            return;
        }
        if (error != 0) {
            // With submission settings the server's or the TLS layer's
            // words follow (never the password: no command is quoted).
            std::string reason;
            if (client_ && client_->Extended() && !client_->ErrorMessage().empty())
                reason = ": " + client_->ErrorMessage();
            throw MailTransportException("Error " + std::to_string(error) + " @request " + name + reason);
        }
        if (kind == smtpRqOpen) {
            waitingFor_ = smtpRqMail;
            client_->RequestMail();
        } else if (kind == smtpRqMail) {
            // Handed over: the mail counts as sent from here on. Say goodbye
            // before the connection goes.
            waitingFor_ = smtpRqQuit;
            try {
                client_->RequestQuit();
            } catch (const std::exception&) {
                reportSent();
            }
        }
    } catch (const std::exception& e) {
        reportError("TMailMessage.requestDone: " + platform::exceptionMessage(e) + ".");
    }
}

void TMailMessage::timeLimitPassed()
{
    if (!isBusy())
        return;
    requestDone(waitingFor_, timeOutError);
}

void TMailMessage::releaseClient() noexcept
{
    try {
        timer_.reset();
        client_.reset();
        window_.reset();
    } catch (...) {
    }
}

void TMailMessage::reportSent() noexcept
{
    releaseClient();
    // Fired from a copy: the handler may free this message.
    try {
        const TMailSendEvent handler = onMailSend;
        if (handler)
            handler(this);
    } catch (...) {
    }
}

void TMailMessage::reportError(const std::string& text) noexcept
{
    releaseClient();
    try {
        const TMailErrorEvent handler = onMailError;
        if (handler)
            handler(this, MailTransportException(text));
    } catch (...) {
    }
}
