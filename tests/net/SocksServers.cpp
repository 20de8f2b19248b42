/*
 * Builds proxy servers for SOCKS tests as ServerProcess objects: microsocks with an optional
 * login, danted with a generated configuration, and an ssh dynamic forward through a private sshd.
 * Commands are given either as fixed vectors with a "{port}" token or as lambdas that receive the
 * port and write their configuration into the process's directory first. SshDynamicForward::start
 * has to start sshd before it builds the ssh client, because the client needs sshd's port and the
 * key made in sshd's directory.
 */
#include "tests/net/SocksServers.h"

#include "platform/Files.h"

#include <cstdlib>
#include <pwd.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace sockstest {

using testsupport::ServerProcess;

std::unique_ptr<ServerProcess> microsocks(const std::string& user, const std::string& password)
{
    std::vector<std::string> command = {"microsocks", "-i", "127.0.0.1", "-p", "{port}"};
    // With an empty user, no -u and -P options are passed at all.
    if (!user.empty())
        command.insert(command.end(), {"-u", user, "-P", password});
    return std::make_unique<ServerProcess>("microsocks (Debian package microsocks)", command);
}

std::unique_ptr<ServerProcess> danted()
{
    // The command writes its configuration into the server's own directory.
    const auto self = std::make_shared<ServerProcess*>(nullptr);
    auto server = std::make_unique<ServerProcess>("danted (Debian package dante-server)", [self](int port) {
        const std::string dir = (*self)->directory();
        testsupport::writeFile(dir + "/danted.conf",
                               "logoutput: stderr\n"
                               "internal: 127.0.0.1 port = " + std::to_string(port) + "\n"
                               "external: 127.0.0.1\n"
                               "socksmethod: none\n"
                               "clientmethod: none\n"
                               "user.unprivileged: nobody\n"
                               "client pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                               "socks pass {\n  from: 127.0.0.0/8 to: 0.0.0.0/0\n  command: connect\n  protocol: tcp\n}\n");
        return std::vector<std::string>{"danted", "-f", dir + "/danted.conf", "-p", dir + "/danted.pid", "-N", "1"};
    });
    *self = server.get();
    return server;
}

namespace {

std::string currentUser()
{
    const passwd* entry = ::getpwuid(::getuid());
    // getpwuid returns null when the uid has no entry; "root" is used then.
    return entry ? entry->pw_name : "root";
}

} // namespace

SshDynamicForward::SshDynamicForward()
{
    sshd_ = std::make_unique<ServerProcess>("sshd (Debian package openssh-server)", [this](int port) {
        // Like danted, this relies on sshd_ being assigned before the lambda runs.
        const std::string dir = sshd_->directory();
        // Keys are made once per directory: the host key's presence skips regeneration on a later
        // start. The user's public key becomes authorized_keys, so the ssh client can log in with
        // user_key.
        if (!platform::fileExists(dir + "/host_key")) {
            const std::string keygen = "ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/host_key' && "
                                       "ssh-keygen -q -t ed25519 -N '' -f '" + dir + "/user_key' && "
                                       "cp '" + dir + "/user_key.pub' '" + dir + "/authorized_keys'";
            if (std::system(keygen.c_str()) != 0)
                throw std::runtime_error("ssh-keygen could not make throwaway keys");
        }
        testsupport::writeFile(dir + "/sshd_config",
                               "Port " + std::to_string(port) + "\n"
                               "ListenAddress 127.0.0.1\n"
                               "HostKey " + dir + "/host_key\n"
                               "AuthorizedKeysFile " + dir + "/authorized_keys\n"
                               "PidFile " + dir + "/sshd.pid\n"
                               "StrictModes no\nUsePAM no\nPermitRootLogin yes\n"
                               "PasswordAuthentication no\nAllowTcpForwarding yes\n");
        // -D keeps sshd in the foreground and -e logs to stderr. exec makes the started process
        // sshd itself rather than the shell.
        const std::string sshdLine = "exec /usr/sbin/sshd -D -e -f '" + dir + "/sshd_config'";
        struct stat info{};
        if (::stat("/run/sshd", &info) == 0)
            return std::vector<std::string>{"/bin/sh", "-c", sshdLine};
        // Without the privilege separation directory /run/sshd (made when
        // the system's ssh service starts), give this sshd a private /run.
        return std::vector<std::string>{"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                                        "mount -t tmpfs none /run && mkdir -p /run/sshd && " + sshdLine};
    });
}

SshDynamicForward::~SshDynamicForward() = default;

std::string SshDynamicForward::start()
{
    // An empty string means success; any other text is the reason, returned before the client is
    // built.
    const std::string whyNot = sshd_->start();
    if (!whyNot.empty())
        return whyNot;
    const std::string dir = sshd_->directory();
    // -N runs no remote command and -F /dev/null ignores user configuration. Host-key checks are
    // off because the host key is freshly made. BatchMode forbids prompts, and
    // ExitOnForwardFailure makes ssh exit if the SOCKS port cannot be bound.
    forward_ = std::make_unique<ServerProcess>(
        "ssh -D (Debian package openssh-client)",
        std::vector<std::string>{"ssh", "-N", "-F", "/dev/null", "-D", "127.0.0.1:{port}", "-p",
                                 std::to_string(sshd_->port()), "-i", dir + "/user_key", "-o",
                                 "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o",
                                 "BatchMode=yes", "-o", "ExitOnForwardFailure=yes",
                                 currentUser() + "@127.0.0.1"});
    return forward_->start();
}

} // namespace sockstest
