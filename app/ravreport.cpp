// ravreport [OPTION]... LOGFILE FROM TO: the main window's calculation run
// without a window, for scripts and cron. It reads the same configuration
// as ravcount ("debug.properties" and the default tariff
// "ravcount.properties" beside the executables, account tariffs in the
// working directory), repairs and rewrites the log the same way, and prints
// on standard output exactly the lines the window would show. Traces,
// errors and the logging framework's console output go to standard error.
//
// LOGFILE is normally one of the binary log files of the channel "net-log";
// any other binary log file is read as well, unless it holds entries but
// not one connection event: then it is some other program's log, which the
// repair would empty, and it is refused untouched. FROM and TO are dates
// (YYYY-MM-DD); the run covers FROM 00:00:00.000 to TO 23:59:59.999.
//
// The options add the connections one by one (--connections, --csv,
// --html) and their totals per account and day or month (--summary,
// --html); see usageText. Without options the output is the report alone.
//
// The HTML page's chart is drawn with Qt Charts, which needs Qt's GUI
// libraries. ravreport must run on machines and in jobs without them
// loaded, so it does not link them: it hands the chart's data to the
// program ravchart beside it, which draws on Qt's offscreen platform (no
// display needed) and writes a PNG that the page carries as a data URL. A
// missing or failing ravchart costs the chart, not the page, and so does
// one that does not end within its time (see chartWaitMilliseconds).
//
// Exit status: 0 with a report, 1 when the run or an output failed, 2 for
// bad arguments.
#include "basis/BasisModule.h"
#include "basis/TString.h"

#include "calc/ConnectionExport.h"
#include "calc/HeadlessView.h"
#include "calc/TMainForm.h"
#include "calc/TariffRules.h"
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
#include "platform/Process.h"
#include "platform/Signals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <getopt.h>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const char* const usageText =
    "usage: ravreport LOGFILE FROM TO   (dates as YYYY-MM-DD)\n"
    "       ravreport [OPTION]... LOGFILE FROM TO\n";

const char* const helpText =
    "Prices the connections of the connection log LOGFILE that closed from FROM\n"
    "00:00:00.000 to TO 23:59:59.999 and prints the report on standard output,\n"
    "as the window of ravcount shows it. The log is repaired as in the window.\n"
    "\n"
    "  --connections       after the report, a table of the connections\n"
    "  --csv[=FILE]        the connections as CSV (RFC 4180, UTF-8) in FILE;\n"
    "                      without FILE on standard output, instead of the report\n"
    "  --html=FILE         one HTML page with the report, the cost chart, the\n"
    "                      summaries by day and by month and the connections\n"
    "  --summary=day|month after the report, the totals per account and day\n"
    "                      or month (connections, seconds, cost)\n"
    "  --help              this text\n"
    "  --version           the program's version\n"
    "\n"
    "Exit status: 0 with a report, 1 when the run or an output failed, 2 for\n"
    "bad arguments.\n";

int usage()
{
    std::fprintf(stderr, "%sTry 'ravreport --help' for more information.\n", usageText);
    return 2;
}

// What the options ask for besides the report.
struct Outputs {
    bool connections = false;
    bool csv = false;
    std::string csvFile; // empty: standard output
    std::string htmlFile;
    std::optional<calc::SummaryPeriod> summary;

    bool keepsDetails() const { return connections || !htmlFile.empty(); }
    bool reportOnStandardOutput() const { return !(csv && csvFile.empty()); }
};

// Parses the options; 0 when the operands follow, else the exit status
// (--help, --version, a bad option).
int parseOptions(int argc, char** argv, Outputs& outputs)
{
    enum { connectionsOption = 256, csvOption, htmlOption, summaryOption, helpOption, versionOption };
    static const option options[] = {
        {"connections", no_argument, nullptr, connectionsOption},
        {"csv", optional_argument, nullptr, csvOption},
        {"html", required_argument, nullptr, htmlOption},
        {"summary", required_argument, nullptr, summaryOption},
        {"help", no_argument, nullptr, helpOption},
        {"version", no_argument, nullptr, versionOption},
        {nullptr, 0, nullptr, 0},
    };
    int choice = 0;
    while ((choice = getopt_long(argc, argv, "", options, nullptr)) != -1) {
        switch (choice) {
        case connectionsOption:
            outputs.connections = true;
            break;
        case csvOption:
            outputs.csv = true;
            outputs.csvFile = optarg ? optarg : "";
            if (optarg && outputs.csvFile.empty())
                return usage();
            break;
        case htmlOption:
            outputs.htmlFile = optarg;
            if (outputs.htmlFile.empty())
                return usage();
            break;
        case summaryOption:
            if (std::string(optarg) == "day")
                outputs.summary = calc::SummaryPeriod::day;
            else if (std::string(optarg) == "month")
                outputs.summary = calc::SummaryPeriod::month;
            else
                return usage();
            break;
        case helpOption:
            std::printf("%s\n%s", usageText, helpText);
            return std::fflush(stdout) == 0 ? -1 : 1;
        case versionOption:
            std::printf("ravreport (Ravelin) %s\n", RAVELIN_VERSION);
            return std::fflush(stdout) == 0 ? -1 : 1;
        default:
            return usage();
        }
    }
    // Standard output carries the CSV alone, so that it can be read as such.
    if (!outputs.reportOnStandardOutput() && (outputs.connections || outputs.summary)) {
        std::fprintf(stderr, "ravreport: --csv without a file writes standard output alone; "
                             "give --csv=FILE to have the tables too\n");
        return usage();
    }
    return 0;
}

// How long ravchart may draw before it is stopped: 60 seconds unless the
// environment variable RAVELIN_CHART_WAIT_MS holds another number of
// milliseconds (for tests of a chart program that does not end).
int chartWaitMilliseconds()
{
    return platform::environmentMilliseconds("RAVELIN_CHART_WAIT_MS", 60000);
}

// The chart is an image of 900 x 500 pixels, a few hundred KiB as PNG;
// anything far larger is no chart of ours and is not read.
constexpr int64_t largestChart = 16 * 1024 * 1024;

// The chart of the day rows drawn by ravchart, as PNG bytes; on failure
// empty, with the reason in why.
std::string chartPng(const std::vector<calc::SummaryRow>& days, std::string& why)
{
    const std::string program = platform::executableDirectory() + "ravchart";
    if (::access(program.c_str(), X_OK) != 0) {
        why = "the chart program " + program + " is missing";
        return {};
    }
    std::error_code error;
    std::string pattern = (std::filesystem::temp_directory_path(error) / "ravreport-chart-XXXXXX").string();
    if (error || !::mkdtemp(pattern.data())) {
        why = "no temporary directory for the chart";
        return {};
    }
    const std::string data = pattern + "/days.tsv";
    const std::string png = pattern + "/chart.png";
    std::string bytes;
    try {
        {
            platform::BinaryFile file(data, platform::BinaryFile::Mode::Write);
            const std::string text = calc::chartData(days);
            file.write(text.data(), text.size());
            file.commit();
        }
        // The private directory also serves as the run-time directory that
        // Qt asks for (it is the caller's own, mode 0700). The drawing may
        // take its time, not for ever, and what it says on standard error
        // is passed on, up to a limit.
        const int wait = chartWaitMilliseconds();
        const platform::ProgramRun drawn = platform::runProgram(
            program, {data, png}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", pattern}}, wait);
        std::fwrite(drawn.errorOutput.data(), 1, drawn.errorOutput.size(), stderr);
        if (drawn.timedOut) {
            why = "the chart program " + program + " did not end within " +
                  (wait % 1000 == 0 ? std::to_string(wait / 1000) + " s" : std::to_string(wait) + " ms");
        } else if (drawn.status != 0) {
            why = "the chart program " + program + " failed (exit status " + std::to_string(drawn.status) + ")";
        } else {
            platform::BinaryFile file(png, platform::BinaryFile::Mode::Read);
            if (file.size() > largestChart) {
                why = "the chart program " + program + " drew an image of more than " +
                      std::to_string(largestChart / (1024 * 1024)) + " MiB";
            } else {
                bytes.resize(static_cast<size_t>(file.size()));
                bytes.resize(file.read(bytes.data(), bytes.size()));
            }
        }
    } catch (const std::exception& e) {
        why = platform::wrapMessage("the chart could not be drawn: ", e);
        bytes.clear();
    }
    std::filesystem::remove_all(pattern, error);
    return bytes;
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
    Outputs outputs;
    if (const int status = parseOptions(argc, argv, outputs); status != 0)
        return status < 0 ? 0 : status;
    if (argc - optind != 3)
        return usage();
    const std::string logFile = argv[optind];
    const std::string fromText = argv[optind + 1];
    const std::string toText = argv[optind + 2];
    const std::optional<TDateTime> from = parseDate(fromText);
    const std::optional<TDateTime> to = parseDate(toText);
    if (logFile.empty() || !from || !to)
        return usage();
    // An export over the log (or over the other export) would lose it.
    for (const std::string* file : {&outputs.csvFile, &outputs.htmlFile}) {
        const bool overHtml = file == &outputs.csvFile && !outputs.htmlFile.empty() &&
                              calc::sameFile(*file, outputs.htmlFile);
        if (!file->empty() && (calc::sameFile(*file, logFile) || overHtml)) {
            std::fprintf(stderr, "ravreport: '%s' would be written over %s\n", file->c_str(),
                         overHtml ? "the HTML page" : "the connection log");
            return usage();
        }
    }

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

        // The records come while the log is priced: the CSV is streamed
        // (a file is written under a temporary name and replaces FILE only
        // when the run has succeeded), the rest is kept for the end.
        std::unique_ptr<platform::BinaryFile> csvFile;
        if (!outputs.csvFile.empty())
            csvFile = std::make_unique<platform::BinaryFile>(outputs.csvFile,
                                                             platform::BinaryFile::Mode::Write);
        std::unique_ptr<calc::CsvWriter> csv;
        if (outputs.csv)
            csv = std::make_unique<calc::CsvWriter>([&csvFile](const std::string& bytes) {
                if (csvFile)
                    csvFile->write(bytes.data(), bytes.size());
                else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
                    throw std::runtime_error("cannot write the CSV on standard output");
            }, calc::richTariffsInUse());
        std::vector<TConnectionDetail> details;
        calc::ConnectionSummary days(calc::SummaryPeriod::day);
        calc::ConnectionSummary months(calc::SummaryPeriod::month);
        if (outputs.csv || outputs.keepsDetails() || outputs.summary)
            form.onConnection = [&](const TConnectionDetail& detail) {
                if (csv)
                    csv->add(detail);
                if (outputs.keepsDetails())
                    details.push_back(detail);
                if (outputs.summary || !outputs.htmlFile.empty()) {
                    days.add(detail);
                    months.add(detail);
                }
            };

        if (form.calculateActionExecute()) {
            status = 0;
            if (outputs.reportOnStandardOutput())
                for (const std::string& line : view.memo)
                    std::fprintf(stdout, "%s\n", line.c_str());
            if (outputs.connections)
                std::fprintf(stdout, "\n%s", calc::connectionTable(details).c_str());
            if (outputs.summary) {
                const calc::ConnectionSummary& summary =
                    *outputs.summary == calc::SummaryPeriod::day ? days : months;
                std::fprintf(stdout, "\n%s", calc::summaryTable(summary.rows(), *outputs.summary).c_str());
            }
            if (csv) {
                csv->flush();
                if (csvFile)
                    csvFile->commit();
            }
            if (!outputs.htmlFile.empty()) {
                calc::HtmlReport page;
                page.title = "Ravelin: " + logFile + ", " + fromText + " to " + toText;
                page.reportLines = view.memo;
                page.details = &details;
                page.days = days.rows();
                page.months = months.rows();
                std::string why;
                page.chartPng = chartPng(page.days, why);
                if (page.chartPng.empty()) {
                    page.chartMissing = "No chart: " + why + ".";
                    std::fprintf(stderr, "ravreport: no chart in %s: %s\n", outputs.htmlFile.c_str(),
                                 why.c_str());
                    status = 1;
                }
                const std::string html = calc::htmlPage(page);
                platform::BinaryFile file(outputs.htmlFile, platform::BinaryFile::Mode::Write);
                file.write(html.data(), html.size());
                file.commit();
            }
            if (std::fflush(stdout) != 0 || std::ferror(stdout))
                status = 1;
        }
        form.onConnection = nullptr;
        sendQueuedMails("ravreport", mailWait);
        form.FormDestroy();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravreport: %s\n", platform::wrapMessage("", e).c_str());
        status = 1;
    }
    sendQueuedMails("ravreport", mailWait);
    stopCalcModule();
    stopDebugModule();
    return status;
}
