#include "mail/TMailMessage.h"

#include "basis/TArrayList.h"
#include "basis/TProperties.h"
#include "basis/TStringCollection.h"
#include "basis/TSystem.h"
#include "mail/TMailAddress.h"
#include "net/TSmtpCli.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/MessageLoop.h"
#include "platform/WindowTimer.h"

#include <cctype>
#include <iterator>
#include <list>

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
        return;
    }
    // Values that can be read but not used are refused when the message is
    // sent, with the setting named: a port that does not fit 16 bits would
    // reach another port, and a line break in a header value would end the
    // header line early and let the rest pass as header lines of its own.
    const auto badPort = [this](const std::string& key, int32_t port) {
        if (port >= 1 && port <= 65535)
            return false;
        settingsProblem_ = key + "=" + std::to_string(port) + " in " + settingsFileName() +
                           " is no port (1 to 65535)";
        return true;
    };
    if (badPort(TSystem::smtpHostPortKey(), port_) ||
        (!proxy_.address.empty() && badPort("system.socks-host.port", proxy_.port)))
        return;
    if (from_ && from_->toString().find_first_of("\r\n") != std::string::npos)
        settingsProblem_ = TSystem::fromHeaderKey() + " in " + settingsFileName() + " holds a line break";
    // Never in plain text by a slip of the pen.
    const std::string& security = submission_.security;
    if (security != "none" && security != "starttls" && security != "tls")
        settingsProblem_ = "system.smtp-host.security=" + security + " in " + settingsFileName() +
                           " is none of none, starttls, tls";
}

std::string TMailMessage::settingsFileName()
{
    return platform::absolutePath("system.properties");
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
    return SmtpRequestName(kind);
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
        if (!settingsProblem_.empty())
            throw IllegalPropertyValueException(settingsProblem_);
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
        if (error != 0)
            throw MailTransportException("Error " + std::to_string(error) + " @request " +
                                         requestName(kind) + " (" + failureReason(error) + ")");
        if (kind == smtpRqOpen) {
            waitingFor_ = smtpRqMail;
            client_->RequestMail();
        } else if (kind == smtpRqMail) {
            // The server took the mail with its 250 after the final ".": it
            // is sent. The client says goodbye on its own, within a short
            // limit of its own, and nothing waits for that.
            sayGoodbye(std::move(client_));
            reportSent();
        }
    } catch (const std::exception& e) {
        reportError("TMailMessage.requestDone: " + platform::exceptionMessage(e) + ".");
    }
}

// Where and why, in words: "127.0.0.1 port 25: connection refused", or the
// server's own reply line for a refusal.
std::string TMailMessage::failureReason(uint16_t error) const
{
    std::string why;
    if (error == timeOutError)
        why = "no answer within " + (timeLimit_ % 1000 == 0 ? std::to_string(timeLimit_ / 1000) + " s"
                                                           : std::to_string(timeLimit_) + " ms");
    else if (error == 10004)
        why = "the connection closed";
    else if (client_ && client_->ErrorIsOurs())
        // TLS that failed, or a submission step we refused ourselves (no
        // STARTTLS offered, AUTH without TLS): the words without the code.
        why = client_->ErrorMessage().substr(std::min<size_t>(4, client_->ErrorMessage().size()));
    else if (error < 1000 && client_ && !client_->ErrorMessage().empty())
        why = "the server answered \"" + client_->ErrorMessage() + "\"";
    else if (error < 1000)
        why = "the server answered " + std::to_string(error);
    else {
        why = WinsockErrorText(error);
        if (!why.empty())
            why[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(why[0])));
    }
    return host_ + " port " + std::to_string(port_) + ": " + why;
}

void TMailMessage::timeLimitPassed()
{
    if (!isBusy())
        return;
    requestDone(waitingFor_, timeOutError);
}

namespace {

// A client whose mail is sent and which now says QUIT. It lives on its own
// until the server answers or its short time limit passes, whichever comes
// first, and then frees itself (and with it the connection).
struct Farewell {
    std::unique_ptr<TSmtpCli> client;
    std::unique_ptr<platform::HiddenWindow> window;
    std::unique_ptr<platform::WindowTimer> timer;
};

std::list<std::unique_ptr<Farewell>>& farewells()
{
    static std::list<std::unique_ptr<Farewell>> all;
    return all;
}

// Called from the client's own request-done notification or from the
// timer's window procedure: both may free their object there.
void endFarewell(const Farewell* farewell) noexcept
{
    auto& all = farewells();
    for (auto i = all.begin(); i != all.end(); ++i) {
        if (i->get() == farewell) {
            const std::unique_ptr<Farewell> ending = std::move(*i);
            all.erase(i);
            return;
        }
    }
}

} // namespace

void TMailMessage::sayGoodbye(std::unique_ptr<TSmtpCli> client) noexcept
{
    try {
        auto farewell = std::make_unique<Farewell>();
        const Farewell* raw = farewell.get();
        farewell->client = std::move(client);
        farewell->client->OnRequestDone = [raw](TCustomSmtpClient*, TSmtpRequest, uint16_t) {
            endFarewell(raw);
        };
        farewell->window = std::make_unique<platform::HiddenWindow>(
            [raw](unsigned message, uintptr_t, intptr_t) {
                if (message == WM_MAIL_TIME_LIMIT)
                    endFarewell(raw);
            });
        farewell->timer =
            std::make_unique<platform::WindowTimer>(farewell->window->poster(), WM_MAIL_TIME_LIMIT);
        farewell->timer->start(quitTimeLimit);
        farewell->client->RequestQuit();
        farewells().push_back(std::move(farewell));
    } catch (...) {
        // The connection goes without a goodbye.
    }
}

int TMailMessage::partingConnections() noexcept
{
    return static_cast<int>(farewells().size());
}

void TMailMessage::dropPartingConnections() noexcept
{
    try {
        farewells().clear();
    } catch (...) {
    }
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
    // The handler may free this message.
    try {
        notifier_.Fire(onMailSend, this);
    } catch (...) {
    }
}

void TMailMessage::reportError(const std::string& text) noexcept
{
    releaseClient();
    try {
        notifier_.Fire(onMailError, this, MailTransportException(text));
    } catch (...) {
    }
}
