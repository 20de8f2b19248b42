#pragma once

#include <string>

// The system keys and their lookup in "system.properties" in the current
// working directory, which is read anew on every lookup.
class TSystem {
public:
    TSystem() = delete;

    static std::string hostKey() { return "system.host"; }
    static std::string hostDisplayKey() { return "system.host.display"; }
    static std::string hostEnvironmentKey() { return "system.host.environment"; }
    static std::string smtpHostAddressKey() { return "system.smtp-host.address"; }
    static std::string smtpHostPortKey() { return "system.smtp-host.port"; }
    static std::string fromHeaderKey() { return "system.from-header"; }
    static std::string mailEnabledKey() { return "system.mail-enabled"; }

    // The running executable's directory with a trailing "/".
    static std::string applicationDirectory();
    // The value of key in "system.properties", defaultValue when the key is
    // missing there. When the file cannot be read at all the answer is the
    // empty string. Never raises.
    static std::string getProperty(const std::string& key, const std::string& defaultValue);
};
