/*
 * Test helpers for the SMTP client tests. pumpUntil runs the platform message loop until a
 * condition holds or a deadline passes, and every wait in this file goes through it, so the client
 * under test keeps running while the test waits. SmtpServer starts a Python aiosmtpd process on
 * the port its ServerProcess is given and reads back the numbered .env and .eml files that the
 * handlers write into a temporary directory. ScriptedPeer is a non-blocking loopback listener.
 * accept must succeed before any send or read, and all reads share received_, so bytes taken by
 * one read call stay buffered for the next. ClientLog hooks a TCustomSmtpClient's callbacks and
 * records what it reports.
 */
#include "tests/net/SmtpTestSupport.h"

#include "platform/MessageLoop.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace smtptest {

// Messages are processed before `done` is first asked, so a condition that one round satisfies
// returns true even with a zero limit.
bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    // `done` may take what it waits for (a line, a connection): it is asked
    // once a round.
    const auto stop = std::chrono::steady_clock::now() + limit;
    for (;;) {
        platform::processMessages();
        if (done())
            return true;
        // The deadline is tested only after `done`, so a condition met in the round that crosses
        // the deadline still counts as success.
        if (std::chrono::steady_clock::now() > stop)
            return false;
        // Wakes at the next message; the short limit is for what happens
        // outside the loop (the scripted peer's own socket).
        platform::waitForMessages(5);
    }
}

// --- aiosmtpd ----------------------------------------------------------------

SmtpServer::SmtpServer(const std::string& handler, std::vector<std::string> arguments)
    : process_("aiosmtpd (Debian package python3-aiosmtpd)",
               [this, handler, arguments](int port) {
                   // store_ is declared before process_ in the class, so it is constructed first
                   // and destroyed last. The store path goes to the handler as its first argument.
                   std::vector<std::string> command = {
                       "/usr/bin/env",
                       "PYTHONPATH=" RAVELIN_SMTP_HANDLERS_DIR,
                       "PYTHONDONTWRITEBYTECODE=1", // nothing written into the sources
                       "/usr/bin/python3",
                       "-m",
                       "aiosmtpd",
                       "-n",
                       "-l",
                       "127.0.0.1:" + std::to_string(port),
                       "-c",
                       "smtp_handlers." + handler,
                       store_.path(),
                   };
                   // The caller's arguments come after the store path, in their given order.
                   command.insert(command.end(), arguments.begin(), arguments.end());
                   return command;
               })
{
}

SmtpServer::SmtpServer(const Submission& submission)
    : process_("aiosmtpd (Debian package python3-aiosmtpd)",
               [this, submission](int port) {
                   // The script is run directly, with the port and the store path as its first two
                   // positional arguments.
                   std::vector<std::string> command = {
                       "/usr/bin/env",
                       "PYTHONPATH=" RAVELIN_SMTP_HANDLERS_DIR,
                       "PYTHONDONTWRITEBYTECODE=1",
                       "/usr/bin/python3",
                       RAVELIN_SMTP_HANDLERS_DIR "/smtp_tls_server.py",
                       std::to_string(port),
                       store_.path(),
                   };
                   command.insert(command.end(), submission.options.begin(), submission.options.end());
                   return command;
               })
{
}

int SmtpServer::messageCount() const
{
    int n = 0;
    // Messages are counted by their envelope files from 1.env upward, stopping at the first gap.
    // If 1, 2 and 4 exist, the count is 2.
    while (::access(store_.file(std::to_string(n + 1) + ".env").c_str(), F_OK) == 0)
        ++n;
    return n;
}

std::string SmtpServer::message(int n) const
{
    return testsupport::readFile(store_.file(std::to_string(n) + ".eml"));
}

std::vector<std::string> SmtpServer::envelope(int n) const
{
    const std::string text = testsupport::readFile(store_.file(std::to_string(n) + ".env"));
    std::vector<std::string> lines;
    size_t from = 0;
    // Splits on '\n' only, and text after the last newline is dropped. "a\nb\n" gives {"a","b"},
    // "a\nb" gives {"a"}, and an empty file gives no lines.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', from)) {
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

// --- scripted peer -------------------------------------------------------------

ScriptedPeer::ScriptedPeer()
{
    // Binding to port 0 of loopback lets the kernel choose a free port, which getsockname then
    // reads back. If any step fails, port_ stays 0.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 4) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port_ = ntohs(address.sin_port);
}

ScriptedPeer::~ScriptedPeer()
{
    // Closes the connection before the listener. close() resets connection_, so an earlier
    // explicit close is not repeated here.
    close();
    if (listener_ >= 0)
        ::close(listener_);
}

bool ScriptedPeer::accept()
{
    return pumpUntil([this] {
        // On the non-blocking listener, accept4 fails with EAGAIN until a client arrives, so each
        // round simply retries. The accepted socket is made non-blocking too.
        connection_ = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK);
        return connection_ >= 0;
    });
}

void ScriptedPeer::send(const std::string& bytes)
{
    size_t sent = 0;
    pumpUntil([&] {
        // Partial writes advance `sent` until all bytes are out. MSG_NOSIGNAL keeps a closed peer
        // from raising SIGPIPE. Any error other than EAGAIN ends the wait with the rest unsent.
        const ssize_t n = ::send(connection_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0)
            sent += static_cast<size_t>(n);
        else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return true;
        return sent == bytes.size();
    });
}

bool ScriptedPeer::readSome()
{
    char buffer[4096];
    // One recv of up to 4096 bytes. A return of 0 (orderly close) or a real error sets ended_,
    // which is never cleared afterwards.
    const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
    if (n > 0)
        received_.append(buffer, static_cast<size_t>(n));
    else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
        ended_ = true;
    return !ended_;
}

bool ScriptedPeer::readLine(std::string& line)
{
    bool found = false;
    pumpUntil([&] {
        // Buffered data is searched before any recv, so lines already received come out without
        // waiting. If the connection ends mid-line, the partial bytes stay in received_ and found
        // stays false.
        const size_t end = received_.find("\r\n");
        if (end != std::string::npos) {
            line = received_.substr(0, end);
            received_.erase(0, end + 2);
            found = true;
            return true;
        }
        return !readSome();
    });
    return found;
}

bool ScriptedPeer::readAtLeast(size_t count)
{
    // pumpUntil can also finish because the connection ended, so the size is checked again to tell
    // a short read from success.
    return pumpUntil([&] { return received_.size() >= count || !readSome(); }) && received_.size() >= count;
}

bool ScriptedPeer::readMessage(size_t& lineCount)
{
    // Counted as it comes, and only the last bytes kept: it may be large.
    lineCount = 0;
    // previous carries the last byte across recv calls, so a CR LF split between two chunks still
    // counts as one line end.
    char previous = 0;
    std::string last; // the last five bytes
    const auto take = [&](const char* bytes, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (previous == '\r' && bytes[i] == '\n')
                ++lineCount;
            previous = bytes[i];
        }
        last.append(bytes, count);
        if (last.size() > 5)
            last.erase(0, last.size() - 5);
    };
    // Bytes already buffered by readLine or readAtLeast belong to the message, so they are counted
    // first.
    take(received_.data(), received_.size());
    received_.clear();
    bool ended = false;
    pumpUntil([&] {
        char buffer[65536];
        const ssize_t n = ::recv(connection_, buffer, sizeof buffer, 0);
        if (n > 0)
            take(buffer, static_cast<size_t>(n));
        // Only the last five bytes decide the end. For "a\r\nb\r\n.\r\n" three CR LFs are counted,
        // and the decrement below leaves 2 lines.
        ended = last == "\r\n.\r\n";
        // A close ends the wait. EAGAIN and other errors keep it going until the end marker or the
        // deadline.
        return ended || n == 0;
    });
    if (ended)
        --lineCount; // the final "." is no line of the message
    return ended;
}

void ScriptedPeer::setReceiveBuffer(int bytes)
{
    ::setsockopt(listener_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

bool ScriptedPeer::clientClosed()
{
    // Whatever the client still sends is appended to received_ rather than discarded.
    return pumpUntil([this] { return !readSome(); });
}

void ScriptedPeer::close()
{
    if (connection_ >= 0)
        ::close(connection_);
    // Reset to -1 so a second close, such as the destructor's, does nothing.
    connection_ = -1;
}

// --- client log ----------------------------------------------------------------

void ClientLog::attach(TCustomSmtpClient& client)
{
    // Each handler captures this, so the log must outlive every callback the client can still
    // make.
    client.OnRequestDone = [this](TCustomSmtpClient*, TSmtpRequest request, uint16_t error) {
        done.emplace_back(request, error);
    };
    client.OnCommand = [this](TCustomSmtpClient*, const std::string& text) { commands.push_back(text); };
    client.OnResponse = [this](TCustomSmtpClient*, const std::string& text) { responses.push_back(text); };
    client.OnDisplay = [this](TCustomSmtpClient*, const std::string& text) { display.push_back(text); };
    client.OnSessionConnected = [this](TCustomSmtpClient*, uint16_t) { ++sessionConnected; };
    client.OnSessionClosed = [this](TCustomSmtpClient*, uint16_t) { ++sessionClosed; };
}

bool ClientLog::waitForDone(size_t count)
{
    // The count is cumulative over the log's life: after one finished request, the next one needs
    // waitForDone(2).
    return pumpUntil([this, count] { return done.size() >= count; });
}

} // namespace smtptest
