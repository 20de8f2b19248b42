#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // path() + "/" + name
    std::string file(const std::string& name) const;

private:
    std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
std::vector<unsigned char> bytesOf(const std::string& text);

// Little-endian 32-bit integer as 4 bytes, for byte-exact fixtures.
std::string le32(int32_t value);

// Runs the current working directory in `dir` for the life of the object.
class ChangeDirectory {
public:
    explicit ChangeDirectory(const std::string& dir);
    ~ChangeDirectory();

private:
    std::string previous_;
};

// The longest a program run of the tests may take; a sanitizer build on a
// busy machine needs a good part of it.
constexpr auto runLimit = std::chrono::seconds(120);

// Runs a shell command in a process group of its own and returns its wait
// status. When it has not ended within the limit, the whole group (the
// programs it started in the background too) is killed and the case fails.
int runWithWatchdog(const std::string& command, std::chrono::seconds limit = runLimit);

} // namespace testsupport
