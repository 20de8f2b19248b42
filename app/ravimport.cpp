// ravimport: takes over a user's tariffs, holidays and past connections
// from the tools used before.
//
//   ravimport kppp-rules FILE.rst [--out DIR]
//   ravimport kppp-log [COMMON]... FILE...
//   ravimport pppd [--account NAME] [--year YYYY] [--journal[=FILE]] [COMMON]... [FILE...]
//   ravimport isdnlog [COMMON]... FILE
//   ravimport holidays --country CC [--region R] [--years FROM-TO] [--out DIR]
//
// COMMON: --log FILE (the connection log; else the binary trace files of
// the channel net-log in debug.properties beside the program) and
// --dry-run (print what would be added, change nothing).
//
// kppp-rules writes NAME.properties (the tariff, NAME being the rule set's
// file name in lower case without ".rst") and, when the rules name dates,
// NAME-holidays.properties into DIR (default: the working directory).
// holidays writes holidays-CC.properties (holidays-CC-REGION.properties).
// The connection imports merge every connection into the log as if it had
// been recorded then (import/LogMerge.h) and end with a summary line per
// log on standard output; everything else goes to standard error.
//
// Exit status: 0 when everything was imported faithfully; 3 when something
// was left out (each named: a rule or holiday that has no form, a line
// skipped, a connection refused); 2 for usage errors; 1 when a file could
// not be read or parsed (the line named) or the log could not be changed.
#include "basis/BasisModule.h"
#include "basis/Exceptions.h"
#include "basis/TArrayList.h"
#include "debug/TChannel.h"
#include "debug/TChannelPool.h"
#include "debug/TDebugEntries.h"
#include "debug/TDebugWriter.h"
#include "import/ConnectionSources.h"
#include "import/JollydayHolidays.h"
#include "import/KpppRules.h"
#include "import/LogMerge.h"
#include "platform/CommandLine.h"
#include "platform/Dialogs.h"
#include "platform/Exception.h"
#include "platform/Files.h"
#include "platform/Process.h"
#include "platform/Signals.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace imports;

namespace {

// The exit statuses. main returns one of these, and an error dialog from the logging framework
// turns any status other than usage into failed.
enum Status { faithful = 0, failed = 1, usage = 2, leftOut = 3 };

// No input file may make the program hold more than this.
constexpr size_t inputLimit = size_t{256} << 20;

// main prints the help or version text built from this for --help or --version anywhere before a
// lone "--".
const platform::ProgramText programText = {
    "ravimport",
    "usage: ravimport kppp-rules FILE.rst [--out DIR]\n"
    "       ravimport kppp-log [--log FILE] [--dry-run] FILE...\n"
    "       ravimport pppd [--account NAME] [--year YYYY] [--journal[=FILE]] [--log FILE] "
    "[--dry-run] [FILE...]\n"
    "       ravimport isdnlog [--log FILE] [--dry-run] FILE\n"
    "       ravimport holidays --country CC [--region R] [--years FROM-TO] [--out DIR]\n",
    "Takes over what other tools kept: a kppp rule set becomes a tariff (and a\n"
    "holiday file), the public holidays of libjollyday-java's tables a holiday\n"
    "file, and the connections of kppp's logs, pppd's syslog or journal lines\n"
    "and isdnlog's isdn.log go into the connection log (--log, or the one\n"
    "debug.properties beside the program names for net-log) as if recorded\n"
    "then, in time order, once: importing twice adds nothing. --dry-run prints\n"
    "what would be added. What could not be taken over is named on standard\n"
    "error with its file and line.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the program's version\n"
    "\n"
    "Exit status: 0 when everything was taken over faithfully, 3 when something\n"
    "was left out, 2 for bad arguments, 1 when a file could not be read or\n"
    "parsed or the log could not be changed.\n",
    RAVELIN_VERSION,
};

// Thrown for a bad command line. main turns it into platform::usageError with its text, and every
// other exception into status failed.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The options of a call: "--name VALUE", "--name=VALUE", flags, and the
// remaining arguments in order.
struct Arguments {
    // Each option given, by name without the dashes; a flag maps to an empty string, and a
    // repeated option keeps its last value.
    std::map<std::string, std::string> values;
    // The operands in order, "-" included, because only arguments that start with "--" are
    // options.
    std::vector<std::string> files;

    // Reads argv from index 2, after the program name and the sub-command. withValue options take
    // "=VALUE" or the next argument, flags are accepted only without "=", and optionalValue
    // options take a value only after "=", so "--journal FILE" leaves FILE as an operand. Any
    // other argument starting with "--" throws UsageError.
    Arguments(int argc, char** argv, const std::vector<std::string>& withValue,
              const std::vector<std::string>& flags, const std::vector<std::string>& optionalValue = {})
    {
        bool operandsOnly = false;
        for (int i = 2; i < argc; ++i) {
            const std::string argument = argv[i];
            // Only the first "--" switches to operands; a second one is kept as a file name.
            if (argument == "--" && !operandsOnly) {
                operandsOnly = true; // a file whose name begins with "-" follows
                continue;
            }
            if (operandsOnly || argument.rfind("--", 0) != 0) {
                files.push_back(argument);
                continue;
            }
            const size_t equals = argument.find('=');
            // For "--out=dir", equals is 5, so the name is the 3 characters from index 2, "out";
            // without "=" the name runs to the end.
            const std::string name = argument.substr(2, equals == std::string::npos ? std::string::npos : equals - 2);
            const auto known = [&](const std::vector<std::string>& list) {
                return std::find(list.begin(), list.end(), name) != list.end();
            };
            // A value option given without "=" takes the next argument whatever it is, so "--log
            // --dry-run" names the log "--dry-run". A flag written with "=" falls through to the
            // optional-value test and, failing that, to the unknown-option error.
            if (known(withValue)) {
                if (equals != std::string::npos)
                    values[name] = argument.substr(equals + 1);
                else if (i + 1 < argc)
                    values[name] = argv[++i];
                else
                    throw UsageError("--" + name + " needs a value");
            } else if (known(flags) && equals == std::string::npos) {
                values[name] = "";
            } else if (known(optionalValue)) {
                values[name] = equals == std::string::npos ? "" : argument.substr(equals + 1);
            } else {
                throw UsageError("unknown option " + argument);
            }
        }
    }
    // True even when the value is empty, so callers test emptiness themselves, as --out and --log
    // do.
    bool has(const std::string& name) const { return values.count(name) != 0; }
    // An absent option reads as an empty string, the same as an empty value; has tells them apart.
    std::string value(const std::string& name) const
    {
        const auto found = values.find(name);
        return found == values.end() ? std::string() : found->second;
    }
};

// Reads a whole file, or standard input for "-", and throws IOException beyond inputLimit (256
// MiB).
std::string readWhole(const std::string& fileName)
{
    std::string text;
    if (fileName == "-") {
        char buffer[65536];
        size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
            // Standard input is read in 64 KiB pieces and checked before each append, so no more
            // than the limit is ever held.
            if (text.size() + n > inputLimit)
                throw IOException("standard input: more than " + std::to_string(inputLimit >> 20) + " MiB");
            text.append(buffer, n);
        }
        return text;
    }
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Read);
    // A file is checked by its size before any byte is read.
    if (file.size() > static_cast<int64_t>(inputLimit))
        throw IOException(fileName + ": more than " + std::to_string(inputLimit >> 20) + " MiB");
    text.resize(static_cast<size_t>(file.size()));
    // The second resize trims the text to the number of bytes read, should that be fewer than the
    // size reported.
    text.resize(file.read(text.data(), text.size()));
    return text;
}

// commit is the last step, so it is never reached when the write throws.
void writeWhole(const std::string& fileName, const std::string& text)
{
    platform::BinaryFile file(fileName, platform::BinaryFile::Mode::Write);
    file.write(text.data(), text.size());
    file.commit();
}

// Each line goes to standard error behind "ravimport: " and the label; an empty list prints
// nothing.
void printAll(const char* label, const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        std::fprintf(stderr, "ravimport: %s%s\n", label, line.c_str());
}

// --out, else the working directory, with "/" appended so file names can be joined straight on.
// "--out=" with nothing after it is a usage error and a path that is no directory an IOException,
// both raised before any input is read.
std::string outputDirectory(const Arguments& arguments)
{
    std::string directory = arguments.has("out") ? arguments.value("out") : ".";
    if (directory.empty())
        throw UsageError("--out needs a directory");
    std::error_code error;
    if (!std::filesystem::is_directory(directory, error))
        throw IOException(directory + " is no directory");
    return directory + "/";
}

// ---------------------------------------------------------------- kppp-rules

int kpppRules(const Arguments& arguments)
{
    // Exactly one operand, the rule set; --out is the only option.
    if (arguments.files.size() != 1)
        throw UsageError("kppp-rules takes one rule set");
    const std::string& ruleSet = arguments.files[0];
    const std::string directory = outputDirectory(arguments);
    // ".rst" is stripped only in lower case and only after a longer name: "Local.rst" gives
    // "local", while "Local.RST" becomes "local.rst" and so "local.rst.properties".
    std::string base = std::filesystem::path(ruleSet).filename().string();
    if (base.size() > 4 && base.substr(base.size() - 4) == ".rst")
        base.resize(base.size() - 4);
    for (char& c : base)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    const std::string holidayFile = base + "-holidays.properties";
    const KpppRulesImport result = importKpppRules(readWhole(ruleSet), ruleSet, holidayFile);
    printAll("note: ", result.notes);
    printAll("", result.omissions);
    // The holiday file is written only when the rules name dates, before the tariff; each written
    // path goes to standard output.
    if (!result.holidays.empty()) {
        writeWhole(directory + holidayFile,
                   holidayFileText({"Dates named by the kppp rule set " + ruleSet + "."}, result.holidays));
        std::printf("%s%s\n", directory.c_str(), holidayFile.c_str());
    }
    writeWhole(directory + base + ".properties", tariffFileText(result.tariff));
    std::printf("%s%s.properties\n", directory.c_str(), base.c_str());
    // An omission, already printed, makes the status leftOut even though both files were written.
    return result.omissions.empty() ? faithful : leftOut;
}

// ---------------------------------------------------------------- holidays

int holidays(const Arguments& arguments)
{
    // No operands, and --country is required; --region, --years and --out are optional.
    if (!arguments.files.empty() || !arguments.has("country"))
        throw UsageError("holidays takes --country CC");
    const std::string country = arguments.value("country");
    const std::string region = arguments.value("region");
    std::optional<std::pair<int, int>> years;
    if (arguments.has("years")) {
        const std::string text = arguments.value("years");
        const size_t dash = text.find('-');
        // With no dash, "2024" gives from and to both 2024; "2020-2024" gives 2020 to 2024. A
        // reversed range or a year outside 1 to 9999 is a usage error.
        const auto from = parseInteger(text.substr(0, dash));
        const auto to = dash == std::string::npos ? from : parseInteger(text.substr(dash + 1));
        if (!from || !to || *from < 1 || *to > 9999 || *from > *to)
            throw UsageError("--years takes FROM-TO, years from 1 to 9999");
        years = std::make_pair(static_cast<int>(*from), static_cast<int>(*to));
    }
    const std::string directory = outputDirectory(arguments);
    // Tests point this at a jar of their own.
    const char* jarOverride = std::getenv("RAVELIN_JOLLYDAY_JAR");
    // An empty RAVELIN_JOLLYDAY_JAR counts as unset, so jollydayJar is used.
    const std::string jar = jarOverride && *jarOverride ? jarOverride : jollydayJar;
    const HolidayTable table = readJollydayTable(jollydayTableFromJar(jar, country),
                                                 "Holidays_" + country + ".xml", region, years);
    printAll("", table.omissions);
    // Omissions alone still let the file be written; only a table with no holiday at all stops the
    // command.
    if (table.holidays.empty())
        throw ImportFormatException("no holiday of " + table.description + " could be taken over" +
                                    (years ? " in those years" : ""));
    // The country is used as given, while region characters other than lower-case letters and
    // digits become "-": "--country DE --region by_1" gives holidays-DE-by-1.
    std::string name = "holidays-" + country + (region.empty() ? "" : "-");
    for (const char c : region)
        name += (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ? c : '-';
    std::vector<std::string> heading{"Public holidays of " + table.description + ", from the tables of libjollyday-java."};
    if (years)
        heading.push_back("Held in the years " + std::to_string(years->first) + " to " +
                          std::to_string(years->second) + ".");
    writeWhole(directory + name + ".properties", holidayFileText(heading, table.holidays));
    std::printf("%s%s.properties\n", directory.c_str(), name.c_str());
    return table.omissions.empty() ? faithful : leftOut;
}

// ---------------------------------------------------------------- connections

// The connection logs: --log, or every binary trace file of net-log.
std::vector<std::string> connectionLogs(const Arguments& arguments)
{
    // --log names the only log and registers just the entry classes, without starting the debug
    // module; otherwise the module starts and every binary writer of net-log adds its file.
    if (arguments.has("log")) {
        if (arguments.value("log").empty())
            throw UsageError("--log needs a file");
        registerDebugEntryClasses();
        return {arguments.value("log")};
    }
    startDebugModule();
    std::vector<std::string> logs;
    TChannel* channel = TChannelPool::getChannel("net-log");
    // A missing channel and a channel without binary writers both end in the IOException below.
    const std::unique_ptr<TArrayList> writers =
        channel ? channel->traceWriters->get<TBinaryWriter>() : nullptr;
    for (int32_t i = 0; writers && i < writers->size(); ++i)
        logs.push_back(static_cast<TBinaryWriter*>(writers->get(i))->fileName);
    if (logs.empty())
        throw IOException("the channel net-log keeps no connection log; set "
                          "net-log.debug.binary-tracefile in " +
                          TChannel::configurationFileName() + " or give --log FILE");
    return logs;
}

// Gathers the connections of every source into one ConnectionImport, prints its notes and skipped
// lines, then merges the same connections into each log in turn. A log that cannot be changed is
// reported and the others still tried.
int connections(const std::string& command, const Arguments& arguments)
{
    ConnectionImport found;
    // Appends a part's connections, skipped lines and notes, keeping the order of the sources.
    const auto take = [&found](ConnectionImport part) {
        found.connections.insert(found.connections.end(), part.connections.begin(), part.connections.end());
        found.skipped.insert(found.skipped.end(), part.skipped.begin(), part.skipped.end());
        found.notes.insert(found.notes.end(), part.notes.begin(), part.notes.end());
    };
    std::vector<std::string> files = arguments.files;
    if (command == "pppd") {
        PppdOptions options;
        options.account = arguments.value("account");
        if (arguments.has("year")) {
            const auto year = parseInteger(arguments.value("year"));
            if (!year || *year < 1 || *year > 9999)
                throw UsageError("--year takes a year");
            options.year = static_cast<int>(*year);
        }
        // --journal and operands exclude each other; a bare --journal queries the system journal,
        // --journal=FILE reads that journal file through --file.
        if (arguments.has("journal")) {
            if (!files.empty())
                throw UsageError("pppd reads either the journal or files");
            std::vector<std::string> query{"-t", "pppd", "-o", "json", "--no-pager"};
            const std::string journalFile = arguments.value("journal");
            if (!journalFile.empty()) {
                query.push_back("--file");
                query.push_back(journalFile);
            }
            std::string output;
            const platform::ProgramRun run =
                platform::runProgramForOutput("/usr/bin/journalctl", query, output, inputLimit, 300000);
            // A nonzero exit or output cut at inputLimit fails the whole import rather than merge
            // part of the journal.
            if (run.status != 0 || run.outputCut)
                throw IOException("journalctl failed" +
                                  (run.errorOutput.empty() ? std::string() : ": " + run.errorOutput));
            take(readPppdJournal(output, journalFile.empty() ? "journal" : journalFile, options));
        } else {
            // With neither files nor --journal, pppd reads standard input.
            if (files.empty())
                files.push_back("-");
            for (const std::string& file : files) {
                const std::string text = readWhole(file);
                const std::string name = file == "-" ? "standard input" : file;
                // A journal export in JSON starts with "{"; a syslog file never does.
                const size_t first = text.find_first_not_of(" \t\r\n");
                // An empty or blank input has no first character and goes to the syslog reader.
                take(first != std::string::npos && text[first] == '{'
                         ? readPppdJournal(text, name, options)
                         : readPppdSyslog(text, name, options));
            }
        }
    } else {
        // isdnlog takes exactly one file, kppp-log one or more.
        if (files.empty() || (command == "isdnlog" && files.size() != 1))
            throw UsageError(command + " takes " + (command == "isdnlog" ? "one file" : "files"));
        for (const std::string& file : files)
            take(command == "isdnlog" ? readIsdnLog(readWhole(file), file) : readKpppLog(readWhole(file), file));
    }
    printAll("note: ", found.notes);
    printAll("skipped ", found.skipped);

    const bool dryRun = arguments.has("dry-run");
    // Skipped lines count against completeness once, whatever happens in the logs.
    bool complete = found.skipped.empty();
    bool storeFailed = false;
    // The logs are looked up only after every source has been read, so a source that fails stops
    // the command before any log is touched.
    for (const std::string& log : connectionLogs(arguments)) {
        MergeResult result;
        try {
            result = importIntoLog(log, found.connections, dryRun);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "ravimport: %s: %s\n", log.c_str(), platform::exceptionMessage(e).c_str());
            storeFailed = true;
            continue;
        }
        // In a dry run each addition is listed on standard output ahead of the summary.
        if (dryRun)
            for (const std::string& line : result.additions)
                std::printf("would add %s\n", line.c_str());
        printAll("refused ", result.refused);
        complete = complete && result.refused.empty();
        // With 1 added, 4 present, none refused and 2 lines skipped this prints "LOG: 1 connection
        // added, 4 skipped as present, 0 refused, 2 lines skipped".
        std::printf("%s: %lld connection%s %s, %lld skipped as present, %zu refused%s, %zu line%s skipped\n",
                    log.c_str(), static_cast<long long>(result.added), result.added == 1 ? "" : "s",
                    dryRun ? "would be added" : "added", static_cast<long long>(result.present),
                    result.refused.size(), result.refused.empty() ? "" : " (named above)",
                    found.skipped.size(), found.skipped.size() == 1 ? "" : "s");
    }
    // A log that could not be changed outranks anything left out.
    if (storeFailed)
        return failed;
    return complete ? faithful : leftOut;
}

} // namespace

// Answers --help and --version first, then routes the logging framework's messages to standard
// error, runs the sub-command named by argv[1] with its own options and maps exceptions to exit
// statuses.
int main(int argc, char** argv)
{
    // --help and --version anywhere answer at once; the sub-commands read
    // their own options.
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "--version") {
            const std::string text =
                argument == "--help" ? platform::helpText(programText) : platform::versionText(programText);
            // Status 1 when writing or flushing standard output fails.
            return std::fputs(text.c_str(), stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    // Without arguments the command is empty, which gives a usage error with no message.
    const std::string command = argc >= 2 ? argv[1] : "";
    // The logging framework reports its own failures (an unreadable
    // debug.properties, say) in an error dialog, which goes to standard
    // error here and fails the call.
    bool frameworkFailed = false;
    // Standard error, so that standard output carries only written paths and summaries.
    platform::setStandardOutput(stderr);
    platform::setDialogHook([&frameworkFailed](platform::DialogKind kind, const std::string& text) {
        frameworkFailed = frameworkFailed || kind == platform::DialogKind::Error;
        std::fprintf(stderr, "ravimport: %s\n", text.c_str());
    });
    platform::ignoreBrokenPipes();
    int status = usage;
    try {
        // The basis module starts for every command, the debug module only when connectionLogs
        // needs it; stopDebugModule runs in either case.
        startBasisModule();
        if (command == "kppp-rules") {
            status = kpppRules(Arguments(argc, argv, {"out"}, {}));
        } else if (command == "holidays") {
            status = holidays(Arguments(argc, argv, {"country", "region", "years", "out"}, {}));
        } else if (command == "kppp-log" || command == "isdnlog") {
            status = connections(command, Arguments(argc, argv, {"log"}, {"dry-run"}));
        } else if (command == "pppd") {
            status = connections(command, Arguments(argc, argv, {"log", "account", "year"}, {"dry-run"},
                                                    {"journal"}));
        } else {
            status = platform::usageError(programText, command.empty() ? std::string()
                                                                       : "unknown command " + command);
        }
    } catch (const UsageError& e) {
        status = platform::usageError(programText, e.what());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ravimport: %s\n", platform::exceptionMessage(e).c_str());
        status = failed;
    }
    // An error dialog from the framework fails even a call that otherwise succeeded, unless the
    // status is already a usage error.
    if (frameworkFailed && status != usage)
        status = failed;
    stopDebugModule();
    // The hook holds frameworkFailed by reference, so it is removed before main returns; it stays
    // in place while the debug module stops, so messages from stopping still reach standard error.
    platform::setDialogHook(nullptr);
    std::fflush(stdout);
    return status;
}
