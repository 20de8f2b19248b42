#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

namespace platform {

bool fileExists(const std::string& path);

// Whether nothing stands at `path`: no entry, or a symbolic link to no
// entry. A directory, a pipe or a loop of links is something; opening it
// fails with its own reason.
bool fileMissing(const std::string& path);

// The path that the symbolic links in the last part of `path` lead to: the
// path itself when that is no link, else the end of the chain of links,
// which need not exist yet (a link may name the file it will be). Answers
// false with errno ELOOP for a loop, or a chain too long to be one.
bool followLinks(const std::string& path, std::string& target);

// A file is read-only when none of its write permission bits is set. This
// is a property of the file, not of the caller, so it holds for root too.
bool isReadOnly(const std::string& path);

// The path made absolute against the working directory (the path as it is
// when that cannot be had), for texts that name a file.
std::string absolutePath(const std::string& path);

// The running executable's full path, and its directory with a trailing "/".
std::string executablePath();
std::string executableDirectory();

// The operating system's text for an error number, and the last one.
int lastErrorCode();
// Forgets the last error code (0: no error), so that a failure that is no
// system error is not reported with the text of an earlier one.
void clearLastErrorCode();
std::string systemMessage(int code);

// A file in byte units, opened for reading or for writing, never both.
// Every failing call raises EInOutError with the system's message.
//
// Opened for reading, it must be a regular file (or a link to one): a pipe,
// a device or a directory is refused at once, without waiting for a writer
// at the other end of a pipe.
//
// Opened for writing, the file is written under a temporary name in the
// same directory and only replaces the file at `path` in commit(), in one
// rename, after which the directory is flushed too: a failure or a crash
// part-way leaves the old file as it was, and a power loss cannot undo a
// finished store. A link is followed, also to a file that does not exist
// yet, so that the file the link names is written and the link stays. The
// caller must be allowed to write the old file itself, as a direct write
// would need; the replacement keeps its permission bits. A file that is
// released without commit() is discarded. A path that names a device or a
// pipe is written in place (commit() then has nothing to do).
//
// Temporary files of the same target that a killed writer left behind are
// removed on commit, but only while this process holds the target's
// directory lock (platform/DirectoryLock.h): then no other writer that
// takes turns can be using one.
class BinaryFile {
public:
    enum class Mode { Read, Write };

    BinaryFile(const std::string& path, Mode mode);
    ~BinaryFile();
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // The number of bytes read or written; fewer than asked only at the
    // end of the file (read) or never (write: a short write raises).
    size_t read(void* bytes, size_t count);
    size_t write(const void* bytes, size_t count);
    // Like write, but when the file system has no room for more (full, over
    // quota or over the size limit) it answers the fewer bytes written
    // instead of raising.
    size_t writeSome(const void* bytes, size_t count);
    int64_t position() const;
    void seek(int64_t offset);
    int64_t size() const;

    // Write mode: flushes the file to disk and renames it over `path`.
    void commit();

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string tempPath_;
    Mode mode_;
    int fd_ = -1;
    bool committed_ = false;
    bool inPlace_ = false; // a device or pipe, written without a temporary file
};

// A buffered, line-oriented text file. Lines end in LF or CR LF when read
// and in LF when written. Failing calls raise EInOutError.
class TextFileHandle {
public:
    enum class Mode { Read, Write, Append };

    TextFileHandle(const std::string& path, Mode mode);
    ~TextFileHandle();
    TextFileHandle(const TextFileHandle&) = delete;
    TextFileHandle& operator=(const TextFileHandle&) = delete;

    void write(const std::string& text);
    void writeLine(const std::string& text);
    // The rest of the current line without its end. readToLineEnd stops in
    // front of the line end (a second call gives the empty string);
    // readLine moves to the start of the next line.
    std::string readToLineEnd();
    std::string readLine();
    bool eof();
    void close();

private:
    // The rest of the current line without its end (LF or CR LF); the file
    // then stands in front of the line end (leaveEnd) or behind it.
    std::string lineText(bool leaveEnd);

    std::string path_;
    FILE* file_ = nullptr;
};

// The process's standard output for the logging framework's console
// writers. A program whose own standard output carries a report can turn
// them to standard error.
FILE* standardOutput();
void setStandardOutput(FILE* stream);
// Writes a line and flushes; never raises.
void writeStandardOutputLine(const std::string& line) noexcept;
// Receives every line writeStandardOutputLine is given, instead of the
// stream, so that a program can decide what of it to show; an empty hook
// (the start) writes to the stream. Returns the hook it replaces.
using StandardOutputHook = std::function<void(const std::string& line)>;
StandardOutputHook setStandardOutputHook(StandardOutputHook hook);

} // namespace platform
