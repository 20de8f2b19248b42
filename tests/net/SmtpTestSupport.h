#pragma once

#include "net/TCustomSmtpClient.h"
#include "tests/support/ServerProcess.h"

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

// What the SMTP tests share: the aiosmtpd server with the handlers of
// smtp_handlers.py, a scripted peer for replies no real server gives, and a
// message pump with a watchdog.
namespace smtptest {

// Runs the message loop until `done` holds; false when the limit passed
// first (the test then fails instead of hanging).
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds limit = std::chrono::seconds(30));

// aiosmtpd on a free port of 127.0.0.1, with one handler class of
// smtp_handlers.py, storing each message in a directory of its own.
class SmtpServer {
public:
    explicit SmtpServer(const std::string& handler, std::vector<std::string> arguments = {});
    // The submission server of smtp_tls_server.py with its options
    // ("--starttls", cert, key, "--user", name, password, ...).
    struct Submission {
        std::vector<std::string> options;
    };
    explicit SmtpServer(const Submission& submission);

    testsupport::ServerProcess& process() { return process_; }
    int port() const { return process_.port(); }
    std::string portText() const { return std::to_string(process_.port()); }
    const std::string& store() const { return store_.path(); }

    // How many messages the server has stored.
    int messageCount() const;
    // Message n (from 1) exactly as stored, and its envelope lines.
    std::string message(int n) const;
    std::vector<std::string> envelope(int n) const;

private:
    testsupport::TempDir store_;
    testsupport::ServerProcess process_;
};

// A server that says exactly what the test tells it to, over a plain POSIX
// socket on 127.0.0.1, without blocking: every wait pumps the message loop
// so that the client under test runs meanwhile.
class ScriptedPeer {
public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::string portText() const { return std::to_string(port_); }
    // Waits for the client to connect.
    bool accept();
    void send(const std::string& bytes);
    // Waits for one line from the client; false when none came (closed, or
    // the watchdog).
    bool readLine(std::string& line);
    // Waits until the client has sent `count` bytes (kept for readLine);
    // false when they did not come.
    bool readAtLeast(size_t count);
    // Reads a message text up to its final ".": false when it did not come.
    // `lineCount` counts its lines; nothing more of it is kept.
    bool readMessage(size_t& lineCount);
    // A small receive buffer (set before the client connects) makes the
    // client meet a full network soon.
    void setReceiveBuffer(int bytes);
    // True once the client has closed its end (everything it sent read).
    bool clientClosed();
    void close();

private:
    // Reads what is there; false when the connection ended.
    bool readSome();

    int listener_ = -1;
    int connection_ = -1;
    int port_ = 0;
    std::string received_;
    bool ended_ = false;
};

// Records what a client reports.
struct ClientLog {
    std::vector<std::pair<TSmtpRequest, uint16_t>> done;
    std::vector<std::string> commands;
    std::vector<std::string> responses;
    std::vector<std::string> display;
    int sessionConnected = 0;
    int sessionClosed = 0;

    void attach(TCustomSmtpClient& client);
    // Pumps until the client has reported `count` requests done.
    bool waitForDone(size_t count = 1);
};

} // namespace smtptest
