#pragma once

#include <string>
#include <string_view>
#include <vector>

// The texts of the service extensions a client asks for after EHLO:
// reading the server's list of capabilities, and the payloads of the two
// password mechanisms of AUTH. Free of any socket, like SmtpText.
namespace smtp {

// What the reply to EHLO offers. The reply's first line names the server;
// each further line is one keyword with its parameters, in any case:
//
//     250-mail.example.org greets you
//     250-8BITMIME
//     250-AUTH LOGIN PLAIN        (or the old form "250-AUTH=LOGIN PLAIN")
//     250 STARTTLS
struct EhloCapabilities {
    bool startTls = false;
    bool eightBitMime = false;
    bool authPlain = false;
    bool authLogin = false;
};

// Reads the lines of one EHLO reply, as received (with their codes).
EhloCapabilities parseEhloReply(const std::vector<std::string>& lines);

// The AUTH mechanism to use: "PLAIN" when offered, else "LOGIN", else empty.
std::string chooseAuthMechanism(const EhloCapabilities& capabilities);

// The initial response of AUTH PLAIN: base64 of "\0" + user + "\0" +
// password (no authorisation identity).
//     authPlainResponse("alice", "secret")  ->  "AGFsaWNlAHNlY3JldA=="
std::string authPlainResponse(std::string_view user, std::string_view password);

// What AUTH LOGIN sends after each 334 challenge: the user name, then the
// password, each in base64 on a line of its own.
//     authLoginResponse("alice")  ->  "YWxpY2U="
std::string authLoginResponse(std::string_view text);

} // namespace smtp
