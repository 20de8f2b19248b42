#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// How a program run by runProgram ended.
struct ProgramRun {
    // The exit status, or -1 when it could not be started, was ended by a
    // signal or ran out of time.
    int status = -1;
    // It was still running at the time limit and has been killed.
    bool timedOut = false;
    // The start of what it wrote on standard error, at most the limit
    // given; the rest was read and dropped.
    std::string errorOutput;
    // runProgramForOutput only: its standard output reached the limit, so
    // the output is incomplete.
    bool outputCut = false;
};

// Runs the program at path with the arguments given (not through a shell,
// so no argument is ever read as a command) and waits for it to end, at
// most timeoutMilliseconds (negative: without a limit); a program still
// running then is killed. The child inherits the environment, with the
// variables in extraEnvironment set or replaced. Its standard input and
// output are /dev/null, so that it can neither wait for input nor write
// into the caller's output; its standard error comes back in the result,
// cut at errorOutputLimit bytes, so that no amount of it costs the caller
// more.
ProgramRun runProgram(const std::string& path, const std::vector<std::string>& arguments,
                      const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {},
                      int timeoutMilliseconds = -1, size_t errorOutputLimit = 64 * 1024);

// As runProgram, but the program's standard output is read into `output`
// (at most outputLimit bytes; outputCut says when it reached them, and the
// rest was read and dropped). For tools whose answer is their output.
ProgramRun runProgramForOutput(const std::string& path, const std::vector<std::string>& arguments,
                               std::string& output, size_t outputLimit,
                               int timeoutMilliseconds = -1);

// A time in milliseconds from the environment variable `name`: its value
// when it is a whole number from 0 to one day, else `fallback`. Tests use
// such variables to shorten the programs' waits.
int environmentMilliseconds(const char* name, int fallback);

// This process's id, and whether a process of that id runs (also one
// of another user's, which may not be signalled).
int currentProcessId();
bool processRuns(int pid);

} // namespace platform
