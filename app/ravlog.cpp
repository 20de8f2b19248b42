// ravlog open ACCOUNT | ravlog close ACCOUNT: records one connection event
// in the connection log, as a level-0 trace "open connection @ACCOUNT" or
// "close connection @ACCOUNT" on the channel "net-log". Where it goes is
// configured in "debug.properties" beside the executable: the channel's
// binary trace file is the connection log. Meant to be called from the
// hook scripts of the dial-up or network daemon when a link goes up and
// down.
//
// Concurrent calls take turns on the log (platform/DirectoryLock.h), so
// none loses another's event. A call waits once for its turn (30 s, see
// there); when another program holds the log all that time, nothing is
// recorded and the call fails. An empty file in the log's place (made with
// touch, so that the log belongs to the user who prices it) is taken as a
// log without entries.
//
// After a close, when the account's tariff (its own tariff file in the
// working directory, else the default tariff "ravcount.properties" beside
// the executable) has a budget with recipients, the account's billing
// period is priced from the log, and a threshold reached for the first time
// in the period is mailed (calc/BudgetCheck.h), through the mail settings
// of "system.properties" as error mails are. What went out is kept beside
// the log, so that each threshold mails once per period, also when many
// calls close at once; a mail that fails is tried again at the next close.
//
// Standard output stays empty: every message goes to standard error.
//
// Exit status: 0 when the event was recorded, 1 when it was not: the
// logging framework reported a failure on the way, the log gave no turn,
// or the channel keeps no connection log (the message is on standard
// error); 2 for bad arguments. The budget check changes none of it: its
// failures are reported on standard error only.
#include "basis/BasisModule.h"
#include "basis/TArrayList.h"
#include "calc/BudgetCheck.h"
#include "calc/TIntervalsCollection.h"
#include "calc/TimeCheck.h"
#include "debug/ConnectionEvents.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"
#include "mail/MailModule.h"
#include "mail/TMailAddress.h"
#include "mail/TMailMessage.h"
#include "platform/CommandLine.h"
#include "platform/Dialogs.h"
#include "platform/DirectoryLock.h"
#include "platform/Signals.h"

#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/MessageLoop.h"
#include "platform/Process.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// How the logging framework's own failure reports begin.
const char* const internalErrorPrefix = "DEBUG: INTERNAL ERROR: ";

const platform::ProgramText programText = {
    "ravlog",
    "usage: ravlog open ACCOUNT | ravlog close ACCOUNT\n",
    "Records that a connection of ACCOUNT opened or closed, in the connection\n"
    "log that debug.properties beside the program names for the channel\n"
    "net-log (net-log.debug.binary-tracefile). Meant for the hook scripts of\n"
    "the dial-up or network daemon. An account name that begins with \"-\"\n"
    "follows \"--\".\n"
    "\n"
    "After a close, when the account's tariff has a budget (budget.amount,\n"
    "budget.recipients), the account's billing period is priced from the log\n"
    "and each alert threshold reached for the first time in it is mailed.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 when the event was recorded, 1 when it was not, 2 for bad\n"
    "arguments.\n",
    RAVELIN_VERSION,
};

// How long a budget alert may take to go out: 30 seconds unless the
// environment variable RAVELIN_BUDGET_MAIL_WAIT_MS holds another number
// of milliseconds.
int budgetMailWait()
{
    return platform::environmentMilliseconds("RAVELIN_BUDGET_MAIL_WAIT_MS", 30000);
}

// Sends the alert's mail and waits for it; answers whether it went out,
// else says why on standard error.
bool mailAlert(const calc::BudgetAlert& alert)
{
    const int percent = alert.thresholds.back();
    auto message = std::make_unique<TMailMessage>(calc::alertSubject(alert.status, percent));
    if (!message->isMailEnabled()) {
        std::fprintf(stderr, "ravlog: budget alert not sent, mail is off in system.properties: %s\n",
                     message->subject().c_str());
        return false;
    }
    for (const std::string& recipient : alert.status.budget.recipients) {
        const TMailAddress address(recipient);
        message->addRecipient(&address);
    }
    for (const std::string& line : calc::alertBody(alert.status, percent)) {
        if (line.empty())
            message->addEmptyLine();
        else
            message->addLine(line);
    }
    bool done = false;
    std::string failure;
    message->onMailSend = [&done](TMailMessage*) { done = true; };
    message->onMailError = [&done, &failure](TMailMessage*, const MailTransportException& error) {
        failure = error.message();
        done = true;
    };
    // The message fails itself at its time limit, which ends the wait.
    message->setTimeLimit(budgetMailWait());
    message->send();
    while (!done)
        platform::waitForMessages(50);
    if (!failure.empty())
        std::fprintf(stderr, "ravlog: budget alert not sent: %s: %s\n", message->subject().c_str(),
                     failure.c_str());
    return failure.empty();
}

// The budget check after a close recorded in logFile. Never raises.
void checkBudget(const std::string& logFile, const std::string& account) noexcept
{
    try {
        // Without the default tariff beside the program there is no
        // budget to keep, as there is nothing to price by.
        const std::string defaultTariff = platform::executableDirectory() + "ravcount.properties";
        if (!platform::fileExists(defaultTariff) && !platform::fileExists(accountTariffFile(account)))
            return;
        startCalcModule(defaultTariff);
        // The check prices the log behind the user's back at every close:
        // its errors go to "time-check" as a run's do, its traces do not.
        if (timeCheckChannel)
            timeCheckChannel->traceLevel = -1;
        platform::formatSettings().decimalSeparator = '.';
        const std::optional<calc::BudgetAlert> alert = calc::budgetAlertDue(logFile, account, platform::now());
        if (alert) {
            bool sent = false;
            try {
                sent = mailAlert(*alert);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "ravlog: budget alert not sent: %s\n", platform::exceptionMessage(e).c_str());
            }
            calc::settleBudgetAlert(logFile, *alert, sent);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravlog: budget of %s: %s\n", account.c_str(), platform::exceptionMessage(e).c_str());
    } catch (...) {
        std::fprintf(stderr, "ravlog: budget of %s: an unknown failure\n", account.c_str());
    }
    stopCalcModule();
}

} // namespace

int main(int argc, char** argv)
{
    int status = -1;
    const std::vector<std::string> operands = platform::readCommandLine(argc, argv, programText, status);
    if (status >= 0)
        return status;
    const std::string event = operands.size() == 2 ? operands[0] : "";
    const std::string account = operands.size() == 2 ? operands[1] : "";
    if (operands.size() == 2 && event != "open" && event != "close")
        return platform::usageError(programText, "'" + event + "' is not open or close");
    if ((event != "open" && event != "close") || account.empty())
        return platform::usageError(programText);
    // The logging framework never raises; it reports its own failures (a
    // missing "debug.properties", a log it cannot write) in an error dialog,
    // which here goes to standard error and marks the event as not recorded.
    // Its console writers and the line it prints before such a dialog go to
    // standard error too, so that line is not printed twice.
    bool failed = false;
    platform::setStandardOutput(stderr);
    platform::setDialogHook([&failed](platform::DialogKind kind, const std::string& text) {
        failed = failed || kind == platform::DialogKind::Error;
        if (text.rfind(internalErrorPrefix, 0) != 0)
            std::fprintf(stderr, "ravlog: %s\n", text.c_str());
    });
    platform::ignoreBrokenPipes();
    startBasisModule();
    startDebugModule();
    startMailModule();
    TChannel* channel = TChannelPool::getChannel("net-log");
    // Without a binary trace file (or with traces switched off) the event
    // would reach no connection log: say so instead of passing it over.
    const std::unique_ptr<TArrayList> logs =
        channel ? channel->traceWriters->get<TBinaryWriter>() : nullptr;
    if (logs && logs->size() > 0 && channel->traceLevel >= 0) {
        // Links going up and down together start several of us at once:
        // one at a time per directory of logs, so no event is lost. This is
        // the one wait for a turn; the writer finds the turn held.
        std::vector<std::unique_ptr<platform::DirectoryLock>> locks;
        bool ready = true;
        for (int32_t i = 0; i < logs->size() && ready; ++i) {
            locks.push_back(std::make_unique<platform::DirectoryLock>(
                static_cast<TBinaryWriter*>(logs->get(i))->fileName));
            if (locks.back()->timedOut()) {
                std::fprintf(stderr, "ravlog: %s\n", locks.back()->busyText().c_str());
                ready = false;
            }
        }
        // Storing an empty list replaces the file the way every event does,
        // keeping its owner and permissions; the writer then adds to it.
        for (int32_t i = 0; i < logs->size() && ready; ++i) {
            const std::string& fileName = static_cast<TBinaryWriter*>(logs->get(i))->fileName;
            std::error_code error;
            if (std::filesystem::is_regular_file(fileName, error) &&
                std::filesystem::file_size(fileName, error) == 0 && !error) {
                try {
                    TDebugEntries().store(fileName);
                } catch (const std::exception& e) {
                    // The real cause (a full disk, say); the writer would
                    // only find the file empty.
                    std::fprintf(stderr, "ravlog: %s\n", platform::exceptionMessage(e).c_str());
                    ready = false;
                }
            }
        }
        if (ready)
            channel->trace((event == "open" ? openConnectionPrefix : closeConnectionPrefix) + account, 0);
        failed = failed || !ready;
    } else if (!failed) {
        std::fprintf(stderr,
                     "ravlog: the channel net-log keeps no connection log; set "
                     "net-log.debug.binary-tracefile in %s\n",
                     TChannel::configurationFileName().c_str());
        failed = true;
    }
    // The exit status says whether the event was recorded, and that is
    // settled here. Error mails of this call go out before the channels are
    // released (for at most 30 seconds); a mail that fails is reported on
    // standard error but does not take back a recorded event.
    const bool recorded = !failed;
    if (recorded && event == "close")
        checkBudget(static_cast<TBinaryWriter*>(logs->get(0))->fileName,
                    TIntervalsCollection::accountName(closeConnectionPrefix + account));
    sendQueuedMails("ravlog", 30000);
    stopDebugModule();
    platform::setDialogHook(nullptr);
    return recorded ? 0 : 1;
}
