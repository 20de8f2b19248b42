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
// --html), their totals per account and day or month (--summary, --html),
// each budget's billing period (--budget) and the totals under other
// tariffs (--compare); see programText. Without options the output is the
// report alone.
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

#include "basis/TArrayList.h"
#include "calc/BudgetCheck.h"
#include "calc/Calculation.h"
#include "calc/ConnectionExport.h"
#include "calc/TIntervals.h"
#include "calc/TariffRules.h"
#include "calc/TimeCheck.h"

#include "debug/ConnectionEvents.h"
#include "debug/LogBuffer.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugReader.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugEntry.h"
#include "debug/TDebugReaders.h"
#include "mail/MailModule.h"
#include "platform/CommandLine.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/FormatSettings.h"
#include "platform/Process.h"
#include "platform/Signals.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <getopt.h>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

const platform::ProgramText programText = {
    "ravreport",
    "usage: ravreport LOGFILE FROM TO   (dates as YYYY-MM-DD)\n"
    "       ravreport [OPTION]... LOGFILE FROM TO\n",
    "Prices the connections of the connection log LOGFILE that closed from FROM\n"
    "00:00:00.000 to TO 23:59:59.999 and prints the report on standard output,\n"
    "as the window of ravcount shows it. The log is repaired as in the window.\n"
    "\n"
    "  --connections       after the report, a table of the connections\n"
    "  --csv[=FILE]        the connections as CSV (RFC 4180, UTF-8) in FILE;\n"
    "                      without FILE on standard output, instead of the report\n"
    "  --html=FILE         one HTML page with the report, the cost chart, the\n"
    "                      summaries by day and by month and the connections\n"
    "  --summary=day|month\n"
    "                      after the report, the totals per account and day\n"
    "                      or month (connections, seconds, cost)\n"
    "  --budget            after the report, each account with a budget: its\n"
    "                      billing period that contains TO, the costs up to TO,\n"
    "                      the share of the budget and the projection\n"
    "  --compare=FILE[,FILE]...\n"
    "                      after the report, per account: what its connections\n"
    "                      would have cost under each tariff file, as if the\n"
    "                      account had used it, beside its own tariff, cheapest\n"
    "                      first (also in the HTML page)\n"
    "  --tariffs=DIR       look for the account tariffs (ACCOUNT.properties) in\n"
    "                      DIR instead of the working directory\n"
    "  --help              this text\n"
    "  --version           the program's version\n"
    "\n"
    "An account without a tariff file is priced by the default tariff\n"
    "(ravcount.properties beside the program); standard error says so once per\n"
    "account.\n"
    "\n"
    "Exit status: 0 with a report, 1 when the run or an output failed, 2 for\n"
    "bad arguments.\n",
    RAVELIN_VERSION,
};

int usage(const std::string& why = {})
{
    return platform::usageError(programText, why);
}

// What the options ask for besides the report.
struct Outputs {
    bool connections = false;
    bool csv = false;
    std::string csvFile; // empty: standard output
    std::string htmlFile;
    std::optional<calc::SummaryPeriod> summary;
    std::string tariffDirectory; // empty: the working directory
    bool budget = false;
    std::vector<std::string> compare; // tariff files

    bool keepsDetails() const { return connections; }
    bool reportOnStandardOutput() const { return !(csv && csvFile.empty()); }
};

// Parses the options; 0 when the operands follow, else the exit status
// (--help, --version, a bad option).
int parseOptions(int argc, char** argv, Outputs& outputs)
{
    enum {
        connectionsOption = 256,
        csvOption,
        htmlOption,
        summaryOption,
        budgetOption,
        compareOption,
        tariffsOption,
        helpOption,
        versionOption
    };
    static const option options[] = {
        {"connections", no_argument, nullptr, connectionsOption},
        {"csv", optional_argument, nullptr, csvOption},
        {"html", required_argument, nullptr, htmlOption},
        {"summary", required_argument, nullptr, summaryOption},
        {"budget", no_argument, nullptr, budgetOption},
        {"compare", required_argument, nullptr, compareOption},
        {"tariffs", required_argument, nullptr, tariffsOption},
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
                return usage("--csv=: the file name is empty (--csv alone writes standard output)");
            break;
        case htmlOption:
            outputs.htmlFile = optarg;
            if (outputs.htmlFile.empty())
                return usage("--html: the file name is empty");
            break;
        case summaryOption:
            if (std::string(optarg) == "day")
                outputs.summary = calc::SummaryPeriod::day;
            else if (std::string(optarg) == "month")
                outputs.summary = calc::SummaryPeriod::month;
            else
                return usage("--summary: '" + std::string(optarg) + "' is not day or month");
            break;
        case budgetOption:
            outputs.budget = true;
            break;
        case compareOption: {
            // Comma-separated file names; an empty one is a mistake.
            const std::string list = optarg;
            size_t from = 0;
            for (;;) {
                const size_t comma = list.find(',', from);
                const std::string file = list.substr(from, comma == std::string::npos ? comma : comma - from);
                if (file.empty())
                    return usage("--compare: '" + list + "' names an empty file");
                outputs.compare.push_back(file);
                if (comma == std::string::npos)
                    break;
                from = comma + 1;
            }
            break;
        }
        case tariffsOption: {
            outputs.tariffDirectory = optarg;
            std::error_code error;
            if (outputs.tariffDirectory.empty() || !std::filesystem::is_directory(outputs.tariffDirectory, error))
                return usage("--tariffs: '" + outputs.tariffDirectory + "' is no directory");
            break;
        }
        case helpOption:
            std::printf("%s", platform::helpText(programText).c_str());
            return std::fflush(stdout) == 0 ? -1 : 1;
        case versionOption:
            std::printf("%s", platform::versionText(programText).c_str());
            return std::fflush(stdout) == 0 ? -1 : 1;
        default:
            return usage();
        }
    }
    // Standard output carries the CSV alone, so that it can be read as such.
    if (!outputs.reportOnStandardOutput() &&
        (outputs.connections || outputs.summary || outputs.budget || !outputs.compare.empty())) {
        return usage("--csv without a file writes standard output alone; give --csv=FILE to have the "
                     "tables too");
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
std::string chartPng(const std::vector<calc::SummaryRow>& days, const std::string& firstDay,
                     const std::string& lastDay, std::string& why)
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
            program, {data, png, firstDay, lastDay}, {{"QT_QPA_PLATFORM", "offscreen"}, {"XDG_RUNTIME_DIR", pattern}}, wait);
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

bool isConnectionEvent(std::string_view message)
{
    return TString::startsWithIgnoreCase(message, openConnectionPrefix) ||
           TString::startsWithIgnoreCase(message, closeConnectionPrefix);
}

// True when the log holds entries and none of them opens or closes a
// connection. A log that cannot be read is left to the run, which reports
// why.
bool holdsNoConnection(const std::string& logFile)
{
    if (const std::unique_ptr<LogBuffer> log = LogBuffer::load(logFile)) {
        for (const LogBuffer::Entry& entry : log->entries)
            if (isConnectionEvent(log->message(entry)))
                return false;
        return !log->entries.empty();
    }
    std::unique_ptr<TDebugEntries> entries;
    try {
        entries = TBinaryReader(logFile).read();
    } catch (const std::exception&) {
        return false;
    }
    for (int32_t i = 0; i < entries->size(); ++i)
        if (isConnectionEvent(entries->entry(i)->message))
            return false;
    return entries->size() > 0;
}

// The rows of the HTML page's connection table wait in a temporary file
// (gone with the process) until the rest of the page is known, so that a
// run holds neither the page nor its records.
class HtmlRowSpool {
public:
    explicit HtmlRowSpool(bool extended)
        : file_(std::tmpfile()),
          rows_([this](const std::string& bytes) {
              if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
                  throw std::runtime_error("cannot keep the rows of the HTML page in a temporary file");
          }, extended)
    {
        if (!file_)
            throw std::runtime_error("no temporary file for the rows of the HTML page");
    }
    ~HtmlRowSpool() { std::fclose(file_); }
    HtmlRowSpool(const HtmlRowSpool&) = delete;
    HtmlRowSpool& operator=(const HtmlRowSpool&) = delete;

    void add(const TConnectionDetail& detail) { rows_.add(detail); }

    // Writes the page to file: the head, the rows, the tail; the head's
    // connection columns are those of the rows.
    void writePage(calc::HtmlReport report, platform::BinaryFile& file)
    {
        rows_.flush();
        report.extended = rows_.total().extended();
        const std::string head = calc::htmlPageHead(report);
        file.write(head.data(), head.size());
        if (std::fflush(file_) != 0 || std::fseek(file_, 0, SEEK_SET) != 0)
            throw std::runtime_error("cannot read the rows of the HTML page back");
        std::vector<char> block(64 * 1024);
        size_t n = 0;
        while ((n = std::fread(block.data(), 1, block.size(), file_)) > 0)
            file.write(block.data(), n);
        if (std::ferror(file_))
            throw std::runtime_error("cannot read the rows of the HTML page back");
        const std::string tail = calc::htmlPageTail(rows_.total());
        file.write(tail.data(), tail.size());
    }

private:
    std::FILE* file_;
    calc::HtmlRowWriter rows_;
};

// How long the error mails of the run may take to go out before the
// program ends without them.
constexpr int mailWait = 30000;

// What ravreport writes on standard error besides its own lines: the
// logging framework's console output and its dialogs, each thing once.
// An error that the channel has written is not repeated as its dialog; the
// channel's warning that an account tariff could not be loaded, given at
// every connection of the account, is left to TariffNotes, which says it
// once per file.
class ErrorOutput {
public:
    ErrorOutput()
    {
        platform::setStandardOutputHook([this](const std::string& line) { writeLine(line); });
        platform::setDialogHook([this](platform::DialogKind kind, const std::string& text) { showDialog(kind, text); });
    }
    ~ErrorOutput()
    {
        platform::setStandardOutputHook(nullptr);
        platform::setDialogHook(nullptr);
    }
    ErrorOutput(const ErrorOutput&) = delete;
    ErrorOutput& operator=(const ErrorOutput&) = delete;

    // How the channel's warning of a tariff that failed to load begins.
    static constexpr const char* tariffFallback = "TIntervalsCollection.getIntervals: Fallback to default: ";

private:
    void writeLine(const std::string& line)
    {
        if (line.find(tariffFallback) != std::string::npos)
            return;
        // Whole, as the console writer writes it: a message may hold a NUL.
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
        recent_.push_back(line);
        if (recent_.size() > 16)
            recent_.pop_front();
    }

    void showDialog(platform::DialogKind kind, const std::string& text)
    {
        for (const std::string& line : recent_)
            if (line == text)
                return;
        platform::writeDialogToStandardError(kind, text);
    }

    // The last lines written, for the dialogs that repeat one.
    std::deque<std::string> recent_;
};

// Says once per account that its connections are priced by the default
// tariff: there is no tariff file of the account where tariffs are looked
// for (a note), or there is one that cannot be loaded (a warning, with the
// reason). The report itself stays as it is.
class TariffNotes {
public:
    explicit TariffNotes(std::string directory) : directory_(std::move(directory)) {}

    void seen(const TConnectionDetail& detail)
    {
        if (detail.tariff != "default" || !accounts_.insert(detail.account).second)
            return;
        const std::string file = accountTariffFile(detail.account);
        const std::string where =
            directory_.empty() ? "the working directory" : "'" + directory_ + "'";
        if (!platform::fileExists(file)) {
            std::fprintf(stderr,
                         "ravreport: note: the account %s has no tariff file %s.properties in %s; it is "
                         "priced by the default tariff\n",
                         detail.account.c_str(), detail.account.c_str(), where.c_str());
            return;
        }
        std::string why = "it could not be loaded";
        try {
            TIntervals tariff(file);
        } catch (const std::exception& e) {
            why = platform::exceptionMessage(e);
        }
        std::fprintf(stderr,
                     "ravreport: warning: the tariff file %s of the account %s cannot be used (%s); the "
                     "account is priced by the default tariff\n",
                     file.c_str(), detail.account.c_str(), why.c_str());
    }

private:
    std::string directory_;
    std::set<std::string> accounts_;
};

// Standard error stands in for the window's error boxes.
void showError(const std::string& text)
{
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// The file to read for LOGFILE: one of the channel's logs when it names
// one (letter case aside for a name that names no file), else the file
// itself, unless the repair would throw away a log of something else; then
// nothing, with the reason on standard error.
std::optional<std::string> logToRead(TChannel& netLog, const std::string& logFile)
{
    std::vector<std::string> names;
    const std::unique_ptr<TArrayList> readers = netLog.readers->get<TFileReader>();
    for (int32_t i = 0; i < readers->size(); ++i)
        names.push_back(static_cast<TFileReader*>(readers->get(i))->fileName);
    if (const int index = calc::findLogFile(names, logFile); index >= 0)
        return names[static_cast<size_t>(index)];
    if (holdsNoConnection(logFile)) {
        std::fprintf(stderr,
                     "ravreport: '%s' holds no connection event (\"%s...\" or \"%s...\"), so "
                     "it is not a connection log; it is left unchanged\n",
                     logFile.c_str(), openConnectionPrefix, closeConnectionPrefix);
        return std::nullopt;
    }
    return logFile;
}

// Writes the CSV as the run goes: to a file under a temporary name that
// replaces FILE only when the run has succeeded, or to standard output.
class CsvOutput {
public:
    explicit CsvOutput(const Outputs& outputs)
    {
        if (!outputs.csv)
            return;
        if (!outputs.csvFile.empty())
            file_ = std::make_unique<platform::BinaryFile>(outputs.csvFile, platform::BinaryFile::Mode::Write);
        writer_ = std::make_unique<calc::CsvWriter>([this](const std::string& bytes) {
            if (file_)
                file_->write(bytes.data(), bytes.size());
            else if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size())
                throw std::runtime_error("cannot write the CSV on standard output");
        }, calc::richTariffsInUse());
    }

    TConnectionSink sink()
    {
        if (!writer_)
            return nullptr;
        return [this](const TConnectionDetail& detail) { writer_->add(detail); };
    }

    void finish()
    {
        if (!writer_)
            return;
        writer_->flush();
        if (file_)
            file_->commit();
    }

private:
    std::unique_ptr<platform::BinaryFile> file_;
    std::unique_ptr<calc::CsvWriter> writer_;
};

// The run and everything the options ask for; the exit status.
int report(const std::string& logFile, TDateTime from, TDateTime to, const Outputs& outputs)
{
    TChannel* netLog = TChannelPool::getChannel("net-log");
    // Tariff amounts are written with a decimal point under every locale.
    platform::formatSettings().decimalSeparator = '.';
    std::optional<std::string> log;
    if (netLog) {
        log = logToRead(*netLog, logFile);
        if (!log)
            return 1;
    }
    if (!calc::checkRun(log.has_value(), from, to, showError))
        return 1;

    calc::RunRequest request;
    request.logFile = *log;
    request.from = from;
    request.to = to;
    request.keepRecords = outputs.keepsDetails();
    request.keepSummaries = outputs.summary || !outputs.htmlFile.empty();
    request.keepTotals = outputs.budget || !outputs.compare.empty();
    CsvOutput csv(outputs);
    TariffNotes tariffNotes(outputs.tariffDirectory);
    const TConnectionSink toCsv = csv.sink();
    std::unique_ptr<HtmlRowSpool> htmlRows;
    if (!outputs.htmlFile.empty())
        htmlRows = std::make_unique<HtmlRowSpool>(calc::richTariffsInUse());
    request.onConnection = [&](const TConnectionDetail& detail) {
        tariffNotes.seen(detail);
        if (toCsv)
            toCsv(detail);
        if (htmlRows)
            htmlRows->add(detail);
    };
    calc::RunResult run;
    std::vector<calc::BudgetStatus> budgets;
    std::vector<calc::AccountComparison> comparisons;
    try {
        run = calc::calculate(request);
        if (outputs.budget) {
            std::vector<std::string> accounts;
            for (const auto& [account, total] : run.totals.accounts())
                accounts.push_back(account);
            budgets = calc::budgetStatuses(request.logFile, accounts, to);
        }
        if (!outputs.compare.empty())
            comparisons = calc::compareTariffFiles(request, run, outputs.compare);
    } catch (const std::exception& e) {
        calc::reportRunFailure(&e, showError);
        return 1;
    }
    int status = 0;
    if (outputs.reportOnStandardOutput())
        for (const std::string& line : run.reportLines)
            std::fprintf(stdout, "%s\n", line.c_str());
    if (outputs.connections)
        std::fprintf(stdout, "\n%s", calc::connectionTable(run.records).c_str());
    if (outputs.summary) {
        const bool byDay = *outputs.summary == calc::SummaryPeriod::day;
        std::fprintf(stdout, "\n%s", calc::summaryTable(byDay ? run.days : run.months, *outputs.summary).c_str());
    }
    if (outputs.budget)
        std::fprintf(stdout, "\nbudgets as of %s\n%s", calc::dateText(to).c_str(), calc::budgetTable(budgets).c_str());
    if (!outputs.compare.empty())
        std::fprintf(stdout, "\n%s", calc::comparisonTable(comparisons).c_str());
    csv.finish();
    if (!outputs.htmlFile.empty()) {
        calc::HtmlReport page = calc::reportPage(run, logFile, from, to);
        page.budgets = budgets;
        page.comparisons = comparisons;
        std::string why;
        page.chartPng = chartPng(page.days, calc::dateText(from), calc::dateText(to), why);
        if (page.chartPng.empty()) {
            page.chartMissing = "No chart: " + why + ".";
            std::fprintf(stderr, "ravreport: no chart in %s: %s\n", outputs.htmlFile.c_str(), why.c_str());
            status = 1;
        }
        platform::BinaryFile file(outputs.htmlFile, platform::BinaryFile::Mode::Write);
        htmlRows->writePage(page, file);
        file.commit();
    }
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
        status = 1;
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    Outputs outputs;
    if (const int status = parseOptions(argc, argv, outputs); status != 0)
        return status < 0 ? 0 : status;
    if (argc - optind != 3)
        return usage(argc - optind < 3 ? "LOGFILE, FROM and TO are needed"
                                       : "more than LOGFILE, FROM and TO: '" + std::string(argv[optind + 3]) + "'");
    const std::string logFile = argv[optind];
    const std::string fromText = argv[optind + 1];
    const std::string toText = argv[optind + 2];
    const std::optional<TDateTime> from = parseDate(fromText);
    const std::optional<TDateTime> to = parseDate(toText);
    if (logFile.empty())
        return usage("the name of the log is empty");
    for (const auto& [text, date] : {std::pair(&fromText, &from), std::pair(&toText, &to)})
        if (!*date)
            return usage(*text + " is not a date (YYYY-MM-DD)");
    // An export over the log (or over the other export) would lose it.
    for (const std::string* file : {&outputs.csvFile, &outputs.htmlFile}) {
        const bool overHtml = file == &outputs.csvFile && !outputs.htmlFile.empty() &&
                              calc::sameFile(*file, outputs.htmlFile);
        if (!file->empty() && (calc::sameFile(*file, logFile) || overHtml))
            return usage("'" + *file + "' would be written over " +
                         (overHtml ? "the HTML page" : "the connection log"));
    }

    platform::ignoreBrokenPipes();
    // Standard output carries the report alone; the rest goes to standard
    // error, each thing once.
    platform::setStandardOutput(stderr);
    ErrorOutput errorOutput;
    setAccountTariffDirectory(outputs.tariffDirectory);

    int status = 1;
    try {
        startBasisModule();
        startDebugModule();
        startMailModule();
        // The desktop program's default tariff, beside the executables.
        startCalcModule(platform::executableDirectory() + "ravcount.properties");
        // The run covers whole days.
        status = report(logFile, *from, *to + platform::encodeTime(23, 59, 59, 999), outputs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravreport: %s\n", platform::wrapMessage("", e).c_str());
        status = 1;
    }
    sendQueuedMails("ravreport", mailWait);
    stopCalcModule();
    releaseDebugGlobals();
    stopDebugModule();
    return status;
}
