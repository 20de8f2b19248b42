#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

// Runs the program at path with the arguments given (not through a shell,
// so no argument is ever read as a command) and waits for it to end. The
// child inherits the environment, with the variables in extraEnvironment
// set or replaced, and the standard streams. Answers its exit status, or
// -1 when it could not be started or did not end normally.
int runProgram(const std::string& path, const std::vector<std::string>& arguments,
               const std::vector<std::pair<std::string, std::string>>& extraEnvironment = {});

} // namespace platform
