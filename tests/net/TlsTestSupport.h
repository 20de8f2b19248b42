#pragma once

#include "tests/support/ServerProcess.h"

#include <string>

// What the TLS tests share: certificates made for the run by the `openssl`
// command (Debian package openssl), and a TLS server to meet them with.
namespace tlstest {

// A test CA and server certificates, made once per test program in a
// temporary directory. Every server certificate has an EC key of its own
// (name.key beside name.pem).
//
//     ca          the test CA (the client trusts it through its CA file)
//     server      for localhost and 127.0.0.1, signed by the test CA
//     wrongname   for mail.other.example, signed by the test CA
//     expired     for localhost, signed by the test CA, valid in January 2020
//     untrusted   for localhost, signed by a CA nobody trusts
//     selfsigned  for localhost, signed by itself
class Certificates {
public:
    // The set of the run; made at the first call. Empty paths (and why in
    // problem()) when the openssl command is missing or failed.
    static const Certificates& get();

    const std::string& problem() const { return problem_; }
    std::string caFile() const { return pem("ca"); }
    std::string pem(const std::string& name) const { return dir_.file(name + ".pem"); }
    std::string key(const std::string& name) const { return dir_.file(name + ".key"); }

private:
    Certificates();
    testsupport::TempDir dir_;
    std::string problem_;
};

} // namespace tlstest

// Skips the current test when the certificates cannot be made here.
#define RAVELIN_CERTIFICATES_OR_SKIP()                                          \
    do {                                                                         \
        if (!tlstest::Certificates::get().problem().empty())                    \
            GTEST_SKIP() << tlstest::Certificates::get().problem();             \
    } while (0)
