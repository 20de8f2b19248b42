/*
 * Checks runProgram, which runs a program with an argument list, added environment, a time limit
 * and a cap on captured standard error. Each row of the table gives a command and the status,
 * timeout flag and standard error it expects. runCapturingOutput points this process's standard
 * output at a temporary file around the call, so the test can check that nothing the child wrote
 * there leaked through.
 */
#include "platform/Process.h"

#include "tests/support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using platform::ProgramRun;
using platform::runProgram;

namespace {

// Runs a program while this process's standard output goes to a file, and
// gives what reached that file.
ProgramRun runCapturingOutput(const std::vector<std::string>& command, int timeoutMilliseconds,
                              size_t errorOutputLimit, std::string& output)
{
    testsupport::TempDir dir;
    // Flushing first keeps text this process had buffered from landing in the capture file once
    // descriptor 1 is replaced.
    std::fflush(stdout);
    // The saved copy restores the real standard output after the program has run.
    const int saved = ::dup(1);
    const int file = ::open(dir.file("stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ::dup2(file, 1);
    ::close(file);
    // Arguments after the first are passed as they stand, and RAVELIN_PROCESS_TEST=set is added to
    // the environment so the first row can see it arrive.
    const ProgramRun run = runProgram(command[0], std::vector<std::string>(command.begin() + 1, command.end()),
                                      {{"RAVELIN_PROCESS_TEST", "set"}}, timeoutMilliseconds, errorOutputLimit);
    ::dup2(saved, 1);
    ::close(saved);
    output = testsupport::readFile(dir.file("stdout"));
    return run;
}

TEST(ProcessTest, SaysHowTheProgramEndedAndWhatItSaidOnStandardError)
{
    const struct {
        const char* what;
        std::vector<std::string> command;
        int timeout;
        size_t limit;
        int status;
        bool timedOut;
        std::string errorOutput;
        size_t errorSize; // else errorSize bytes of "noise\n" lines
    } rows[] = {
        {"arguments as they are, no shell in between",
         {"/bin/sh", "-c", "printf '%s|' \"$@\" \"$RAVELIN_PROCESS_TEST\" >&2; echo out; exit 3", "sh", "a b",
          "$(touch x)", "*", ";"},
         -1, 1024, 3, false, "a b|$(touch x)|*|;|set|", 0},
        {"standard input is empty", {"/bin/sh", "-c", "cat >&2"}, 120000, 1024, 0, false, "", 0},
        {"a program that does not end is killed at the limit",
         {"/bin/sleep", "120"}, 100, 1024, -1, true, "", 0},
        {"endless output on standard output goes nowhere",
         {"/usr/bin/yes", "out"}, 100, 1024, -1, true, "", 0},
        {"endless output on standard error is cut at the limit",
         {"/bin/sh", "-c", "exec yes noise >&2"}, 100, 1000, -1, true, "", 1000},
        {"ended by a signal", {"/bin/sh", "-c", "kill -9 $$"}, -1, 1024, -1, false, "", 0},
        {"not startable", {"/nonexistent/program"}, -1, 1024, -1, false, "", 0},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        std::string output;
        const ProgramRun run = runCapturingOutput(row.command, row.timeout, row.limit, output);
        EXPECT_EQ(run.status, row.status);
        EXPECT_EQ(run.timedOut, row.timedOut);
        std::string expected = row.errorOutput;
        while (expected.size() < row.errorSize)
            expected += "noise\n";
        // With errorSize 0 the max keeps errorOutput whole. With 1000 the loop builds 167 lines
        // (1002 bytes) and the cut keeps 1000, which ends in "nois".
        EXPECT_EQ(run.errorOutput, expected.substr(0, std::max(row.errorSize, row.errorOutput.size())));
        // Every row expects the capture file to be empty, including yes writing endlessly to
        // standard output.
        EXPECT_EQ(output, "");
    }
}

} // namespace
