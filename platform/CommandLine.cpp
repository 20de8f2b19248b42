/*
 * Builds the version and help texts and scans argv for the options every program shares. Each
 * answer ends the scan at once, and the status tells the caller whether to exit.
 */
#include "platform/CommandLine.h"

#include <cstdio>

namespace platform {

std::string versionText(const ProgramText& text)
{
    return std::string(text.name) + " (Ravelin) " + text.version + "\n";
}

std::string helpText(const ProgramText& text)
{
    return std::string(text.usage) + "\n" + text.help;
}

int usageError(const ProgramText& text, const std::string& why)
{
    if (!why.empty())
        std::fprintf(stderr, "%s: %s\n", text.name, why.c_str());
    std::fprintf(stderr, "%sTry '%s --help' for more information.\n", text.usage, text.name);
    return 2;
}

namespace {

int answer(const std::string& output)
{
    std::fwrite(output.data(), 1, output.size(), stdout);
    // Answers 1 when flushing fails or the stream's error flag is set, so a closed standard output
    // is reported.
    return std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : 1;
}

} // namespace

std::vector<std::string> readCommandLine(int argc, char** argv, const ProgramText& text, int& status,
                                         const std::vector<std::string>& passThrough)
{
    std::vector<std::string> operands;
    status = -1;
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // A lone "-", an empty argument and anything after "--" are operands, even when they look
        // like options.
        if (!options || argument == "-" || argument.empty() || argument[0] != '-') {
            operands.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options = false;
            continue;
        }
        if (argument == "--help") {
            status = answer(helpText(text));
            return {};
        }
        if (argument == "--version") {
            status = answer(versionText(text));
            return {};
        }
        bool known = false;
        for (const std::string& option : passThrough)
            known = known || argument == option || argument.rfind(option + "=", 0) == 0;
        if (!known) {
            status = usageError(text, "unknown option '" + argument + "'");
            return {};
        }
        operands.push_back(argument);
    }
    return operands;
}

} // namespace platform
