// ravreport LOGFILE FROM TO: the main window's calculation run without a
// window, for scripts and cron. It reads the same configuration as ravcount
// ("debug.properties" and the default tariff "ravcount.properties" beside
// the executables, account tariffs in the working directory), repairs and
// rewrites the log the same way, and prints on standard output exactly the
// lines the window would show. Traces, errors and the logging framework's
// console output go to standard error.
//
// LOGFILE is normally one of the binary log files of the channel "net-log";
// any other binary log file is read as well, unless it holds entries but
// not one connection event: then it is some other program's log, which the
// repair would empty, and it is refused untouched. FROM and TO are dates
// (YYYY-MM-DD); the run covers FROM 00:00:00.000 to TO 23:59:59.999.
//
// Exit status: 0 with a report, 1 when the run failed, 2 for bad arguments.
#include "basis/BasisModule.h"
#include "basis/TString.h"

#include "calc/HeadlessView.h"
#include "calc/TMainForm.h"
#include "calc/TimeCheck.h"

#include "debug/ConnectionEvents.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugReader.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReaders.h"
#include "mail/MailModule.h"
#include "platform/DateTime.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Signals.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: ravreport LOGFILE FROM TO   (dates as YYYY-MM-DD)\n");
    return 2;
}

bool digits(const std::string& text, size_t from, size_t count)
{
    for (size_t i = from; i < from + count; ++i)
        if (text[i] < '0' || text[i] > '9')
            return false;
    return true;
}

// YYYY-MM-DD as a date at midnight; nothing for any other text or a day
// that is not in the calendar.
std::optional<TDateTime> parseDate(const std::string& text)
{
    if (text.size() != 10 || text[4] != '-' || text[7] != '-' || !digits(text, 0, 4) ||
        !digits(text, 5, 2) || !digits(text, 8, 2))
        return std::nullopt;
    try {
        return platform::encodeDate(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                                    std::stoi(text.substr(8, 2)));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// True when the log holds entries and none of them opens or closes a
// connection. A log that cannot be read is left to the run, which reports
// why.
bool holdsNoConnection(const std::string& logFile)
{
    std::unique_ptr<TDebugEntries> entries;
    try {
        entries = TBinaryReader(logFile).read();
    } catch (const std::exception&) {
        return false;
    }
    for (int32_t i = 0; i < entries->size(); ++i) {
        const std::string& message = entries->entry(i)->message;
        if (TString::startsWithIgnoreCase(message, openConnectionPrefix) ||
            TString::startsWithIgnoreCase(message, closeConnectionPrefix))
            return false;
    }
    return entries->size() > 0;
}

// How long the error mails of the run may take to go out before the
// program ends without them.
constexpr int mailWait = 30000;

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4)
        return usage();
    const std::string logFile = argv[1];
    const std::optional<TDateTime> from = parseDate(argv[2]);
    const std::optional<TDateTime> to = parseDate(argv[3]);
    if (logFile.empty() || !from || !to)
        return usage();

    platform::ignoreBrokenPipes();
    // Standard output carries the report alone.
    platform::setStandardOutput(stderr);

    int status = 1;
    try {
        startBasisModule();
        startDebugModule();
        startMailModule();
        // The desktop program's default tariff, beside the executables.
        startCalcModule(platform::executableDirectory() + "ravcount.properties");
        HeadlessView view;
        view.errorsToStandardError = true;
        TMainForm form(view);
        form.FormCreate();
        int index = view.findReader(logFile);
        if (index < 0 && form.netLogChannel) {
            // Not one of the channel's logs: read it all the same, unless
            // the repair would throw away a log of something else.
            if (holdsNoConnection(logFile)) {
                std::fprintf(stderr,
                             "ravreport: '%s' holds no connection event (\"%s...\" or \"%s...\"), so "
                             "it is not a connection log; it is left unchanged\n",
                             logFile.c_str(), openConnectionPrefix, closeConnectionPrefix);
                sendQueuedMails("ravreport", mailWait);
                form.FormDestroy();
                stopCalcModule();
                stopDebugModule();
                return 1;
            }
            form.netLogChannel->readers->add(std::make_unique<TBinaryReader>(logFile));
            form.updateViews();
            index = view.findReader(logFile);
        }
        view.setSelectedReader(index);
        view.setFromDate(*from);
        view.setToDate(*to);
        if (form.calculateActionExecute()) {
            for (const std::string& line : view.memo)
                std::fprintf(stdout, "%s\n", line.c_str());
            status = std::fflush(stdout) == 0 ? 0 : 1;
        }
        sendQueuedMails("ravreport", mailWait);
        form.FormDestroy();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravreport: %s\n", platform::wrapMessage("", e).c_str());
    }
    sendQueuedMails("ravreport", mailWait);
    stopCalcModule();
    stopDebugModule();
    return status;
}
