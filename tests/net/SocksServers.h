#pragma once

#include "tests/support/ServerProcess.h"

#include <memory>
#include <string>

// The real SOCKS servers of the tests, each on a free port of 127.0.0.1:
// microsocks (SOCKS 5, with or without user and password), danted (SOCKS 4
// and 5) and ssh -D against a private sshd (SOCKS 4A and 5). Start them
// with RAVELIN_START_SERVER_OR_SKIP.
namespace sockstest {

std::unique_ptr<testsupport::ServerProcess> microsocks(const std::string& user = "",
                                                       const std::string& password = "");

std::unique_ptr<testsupport::ServerProcess> danted();

// An sshd of its own with throwaway keys, and ssh -D forwarding through it.
class SshDynamicForward {
public:
    SshDynamicForward();
    ~SshDynamicForward();
    SshDynamicForward(const SshDynamicForward&) = delete;
    SshDynamicForward& operator=(const SshDynamicForward&) = delete;

    // Starts both; empty when they run, else why not.
    std::string start();
    // The SOCKS port.
    int port() const { return forward_ ? forward_->port() : 0; }

private:
    std::unique_ptr<testsupport::ServerProcess> sshd_;
    std::unique_ptr<testsupport::ServerProcess> forward_;
};

} // namespace sockstest
