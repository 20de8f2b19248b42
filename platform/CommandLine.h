#pragma once

#include <string>
#include <vector>

// What every program does with its command line before its own work: it
// answers --help (the usage and the help text on standard output) and
// --version ("ravdemo (Ravelin) 1.0"), and never takes an argument that
// looks like an option for a file or account name: an unknown option is
// named on standard error with the usage, exit status 2. An operand that
// begins with "-" follows "--" (or is written "./-name").
namespace platform {

struct ProgramText {
    const char* name;    // "ravdemo"
    const char* usage;   // "usage: ravdemo LOGFILE [YEAR MONTH]\n", one or more lines
    const char* help;    // what --help says after the usage
    const char* version; // "1.0"
};

// The usage on standard error, then a pointer to --help; returns 2, the
// exit status for bad arguments. why, when given, comes first, after the
// program's name ("ravdemo: 13 is not a month").
int usageError(const ProgramText& text, const std::string& why = {});

// Reads the arguments (argv[1] on): with --help or --version among the
// options it answers and sets status to 0 (1 when standard output could
// not be written); with an unknown option it sets status to 2 after
// usageError. Otherwise status is -1 and the result holds the operands,
// without the "--" that may end the options. Arguments the program itself
// knows (passThrough, for example Qt's own options) are kept as operands.
std::vector<std::string> readCommandLine(int argc, char** argv, const ProgramText& text, int& status,
                                         const std::vector<std::string>& passThrough = {});

// The text --version prints.
std::string versionText(const ProgramText& text);
// The text --help prints: the usage, an empty line, the help.
std::string helpText(const ProgramText& text);

} // namespace platform
