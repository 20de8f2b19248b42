#pragma once

#include "basis/TArrayList.h"
#include "mail/TMailAddress.h"
#include "mail/TMailMessage.h"
#include "mail/TMailQueue.h"
#include "tests/net/SmtpTestSupport.h"
#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// What the mail tests share: a working directory with its own
// "system.properties", and messages made from it.
namespace mailtest {

class MailWorkspace : public ::testing::Test {
public:
    // The value of a header line of a stored message ("Subject" -> text).
    static std::string header(const std::string& message, const std::string& name)
    {
        const std::string key = "\r\n" + name + ": ";
        size_t at = message.rfind(name + ": ", 0) == 0 ? 0 : message.find(key);
        if (at == std::string::npos)
            return "<missing>";
        at = message.find(": ", at) + 2;
        return message.substr(at, message.find("\r\n", at) - at);
    }

protected:
    MailWorkspace() : cwd_(dir.path()) {}

    // "system.properties" for mail to 127.0.0.1:port, with extra lines.
    void pointAt(int port, const std::string& extra = "") const
    {
        testsupport::writeFile(dir.file("system.properties"),
                               "system.mail-enabled=true\n"
                               "system.smtp-host.address=127.0.0.1\n"
                               "system.smtp-host.port=" + std::to_string(port) + "\n"
                               "system.from-header=Ravelin Errors <errors@ravelin.test>\n" + extra);
    }

    // A message with one body line to the given recipients, made from the
    // "system.properties" as it is now.
    static std::unique_ptr<TMailMessage> message(const std::string& subject,
                                                 const std::vector<std::string>& recipients = {"ops@ravelin.test"})
    {
        auto m = std::make_unique<TMailMessage>(subject);
        for (const std::string& r : recipients) {
            const auto address = TMailAddress::parse(r);
            m->addRecipient(address.get());
        }
        m->addLine("line of " + subject);
        return m;
    }

    static std::string subjectAt(const TMailQueue& queue, int32_t index)
    {
        return static_cast<const TMailMessage*>(queue.messages().get(index))->subject();
    }

    // The body of a stored message: what follows the empty line.
    static std::string bodyOf(const std::string& message)
    {
        const size_t at = message.find("\r\n\r\n");
        return at == std::string::npos ? std::string() : message.substr(at + 4);
    }

    testsupport::TempDir dir;

private:
    testsupport::ChangeDirectory cwd_;
};

} // namespace mailtest
