#pragma once

#include "basis/Exceptions.h"
#include "basis/TMappedObject.h"
#include "net/TCustomSmtpClient.h"
#include "net/TNotifier.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TArrayList;
class TMailAddress;
class TSmtpCli;
class TStringCollection;

namespace platform {
class HiddenWindow;
class WindowTimer;
}

class TMailMessage;

using TMailSendEvent = std::function<void(TMailMessage* sender)>;
using TMailErrorEvent =
    std::function<void(TMailMessage* sender, const MailTransportException& error)>;

// One plain-text mail that sends itself through an SMTP client of its own.
//
// Where it goes is read from "system.properties" in the working directory
// when the message is made (anew for every message):
//
//   system.mail-enabled          false unless "true"
//   system.smtp-host.address     the SMTP server
//   system.smtp-host.port        25
//   system.from-header           the sender, required (no sender: no mail)
//   system.socks-host.address    a SOCKS server to connect through; none
//                                when missing or empty
//   system.socks-host.port       1080
//   system.socks-host.level      "4", "4A" or "5" (default)
//   system.socks-host.user       the SOCKS 4/4A user id; with a password
//   system.socks-host.password   also the SOCKS 5 user name and password
//
// send() only starts the work and returns. The conversation then runs from
// the message loop:
//
//   open (connect, greeting, HELO) -> mail (MAIL FROM:<>, RCPT TO:<address>
//   for every recipient, DATA) -> the server's 250 after the final "." ->
//   onMailSend
//
// The mail is sent at that 250. The client then says QUIT on its own: it
// lives on apart from the message until the server answers or
// quitTimeLimit passes, and nothing (neither the message nor its queue)
// waits for it.
//
// Any failure releases the client (closing the connection) and then fires
// onMailError with "TMailMessage.<operation>: " + what failed + ".". A
// request that fails reads "Error " + number + " @request " + its name +
// " (" + host + " port " + port + ": " + the reason in words + ")", the
// reason being the socket error's text ("connection refused") or the
// server's refusing reply; a message that has not been handed over within
// its time limit (two minutes unless set otherwise) fails the same way with
// the socket layer's time-out number, 10060. A port outside 1 to 65535 or
// a sender with a line break in "system.properties" is refused when the
// message is sent, naming the setting. Either notification may free the
// message: the message touches nothing of itself after firing one.
class TMailMessage : public TMappedObject {
public:
    RAVELIN_CLASS_NAME(TMailMessage)

    static constexpr int defaultTimeLimit = 120000;
    static constexpr uint16_t timeOutError = 10060;
    // Milliseconds a sent mail's client waits for the answer to QUIT.
    static constexpr int quitTimeLimit = 5000;

    explicit TMailMessage(const std::string& subject);
    // With a copy of recipient when one is given.
    TMailMessage(const std::string& subject, const TMailAddress* recipient);
    // Frees the addresses and the body, then the client (which ends a send
    // in progress).
    ~TMailMessage() override;

    void setSubject(const std::string& text) { subject_ = text; }
    // Takes a copy. IllegalArgumentException "TMailMessage: From-address is
    // nil." without an address.
    void setFrom(const TMailAddress* address);
    // Appends a copy. IllegalArgumentException "TMailMessage: Recipient-
    // address is nil." without an address.
    void addRecipient(const TMailAddress* address);
    void addLine(const std::string& text);
    void addEmptyLine();

    // Starts sending; does nothing at all when mail is off for this message.
    // Failures are reported through onMailError, never raised.
    void send();
    // A send is in progress (the message has a client).
    bool isBusy() const { return client_ != nullptr; }
    bool isMailEnabled() const { return mailEnabled_; }

    // Milliseconds from send() until the mail must be handed over. Set while
    // a send is in progress, the limit counts anew from this call.
    void setTimeLimit(int milliseconds);
    int timeLimit() const { return timeLimit_; }

    const std::string& subject() const { return subject_; }
    const std::string& host() const { return host_; }
    int32_t port() const { return port_; }
    const TMailAddress* from() const { return from_.get(); }
    const TStringCollection& body() const { return *body_; }
    // TMailAddress elements, owned by the message.
    const TArrayList& recipients() const { return *recipients_; }

    // "connect", "hello", ... "custom" by the request kind; "unknown" for any
    // other number.
    static std::string requestName(int kind);

    // The clients of sent mails still saying QUIT; the mail module drops
    // them (with their connections) when it stops.
    static int partingConnections() noexcept;
    static void dropPartingConnections() noexcept;

    TMailSendEvent onMailSend;
    TMailErrorEvent onMailError;

private:
    struct Proxy {
        std::string address;
        int32_t port = 1080;
        std::string level = "5";
        std::string user;
        std::string password;
    };
    // Mail submission: TLS, AUTH, a private CA (system.smtp-host.*).
    struct Submission {
        std::string security = "none"; // none, starttls or tls
        std::string user;
        std::string password;
        std::string caFile;
        bool allowPlainAuth = false;
    };

    void loadSettings();
    void assembleRecipients();
    void assignEvents();
    void requestDone(TSmtpRequest kind, uint16_t error);
    void timeLimitPassed();
    std::string failureReason(uint16_t error) const;
    static void sayGoodbye(std::unique_ptr<TSmtpCli> client) noexcept;
    // "system.properties" with its directory, for the texts.
    static std::string settingsFileName();
    // Frees the client, its window and timer.
    void releaseClient() noexcept;
    // Releases the client, then fires onMailSend.
    void reportSent() noexcept;
    // Releases the client, then fires onMailError with the text.
    void reportError(const std::string& text) noexcept;

    std::string subject_;
    std::string host_;
    int32_t port_ = 25;
    std::unique_ptr<TStringCollection> body_;
    std::unique_ptr<TMailAddress> from_;
    std::unique_ptr<TArrayList> recipients_;
    bool mailEnabled_ = false;
    Proxy proxy_;
    Submission submission_;
    // A setting that was read but cannot be used; send() refuses it.
    std::string settingsProblem_;
    int timeLimit_ = defaultTimeLimit;

    std::unique_ptr<TSmtpCli> client_;
    // The window that receives the time limit's message, while busy.
    std::unique_ptr<platform::HiddenWindow> window_;
    std::unique_ptr<platform::WindowTimer> timer_;
    // The request the message waits for.
    TSmtpRequest waitingFor_ = smtpRqOpen;
    TNotifier notifier_;
};
