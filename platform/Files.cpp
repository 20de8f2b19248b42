#include "platform/Files.h"

#include "platform/DirectoryLock.h"
#include "platform/Exception.h"

#include <cerrno>
#include <filesystem>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

[[noreturn]] void raiseSystemError(const std::string& what, const std::string& path)
{
    const int code = errno;
    throw EInOutError(what + " '" + path + "': " + systemMessage(code) + " (" + std::to_string(code)
                      + ")");
}

mode_t currentUmask()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// What a file that is not a regular one is, for the user.
const char* kindOfFile(mode_t mode)
{
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISFIFO(mode))
        return "a named pipe";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "a special file";
}

// Opens a file for reading without ever waiting: a pipe without a writer
// would hold the open (and whoever waits for us) forever. Only a regular
// file is accepted.
int openRegularForReading(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        raiseSystemError("Cannot open", path);
    struct stat st{};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        errno = code;
        raiseSystemError("Cannot open", path);
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw EInOutError("Cannot open '" + path + "': it is " + kindOfFile(st.st_mode)
                          + ", not a regular file");
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

// A buffered stream over an open descriptor, which it then owns; the
// descriptor is closed when no stream can be made.
FILE* bufferedStream(int fd, const char* mode, const std::string& path)
{
    FILE* stream = ::fdopen(fd, mode);
    if (!stream) {
        const int code = errno;
        ::close(fd);
        errno = code;
        raiseSystemError("Cannot open", path);
    }
    return stream;
}

std::string directoryPart(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether `name` is a temporary name that BinaryFile gives `base`: base,
// ".~", then the six letters or digits of mkstemp.
bool isTemporaryNameOf(const std::string& name, const std::string& base)
{
    if (name.size() != base.size() + 8 || name.compare(0, base.size(), base) != 0
        || name.compare(base.size(), 2, ".~") != 0)
        return false;
    for (size_t i = base.size() + 2; i < name.size(); ++i) {
        const char c = name[i];
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

// Removes the temporary files of `path` that writers killed half-way left
// beside it. The caller holds the directory's lock, so none is in use.
void removeStaleTemporaries(const std::string& path)
{
    const std::string directory = directoryPart(path);
    const size_t slash = path.rfind('/');
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    DIR* listing = ::opendir(directory.c_str());
    if (!listing)
        return;
    std::vector<std::string> stale;
    while (const dirent* entry = ::readdir(listing))
        if (isTemporaryNameOf(entry->d_name, base))
            stale.emplace_back(entry->d_name);
    ::closedir(listing);
    for (const std::string& name : stale) {
        const std::string file = directory + "/" + name;
        struct stat st{};
        if (::lstat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            ::unlink(file.c_str());
    }
}

// Flushes a directory's entries, so that a rename in it survives a power
// loss. A file system that cannot flush a directory says EINVAL; it has
// nothing to lose then.
void syncDirectory(const std::string& directory, const std::string& path)
{
    const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a directory we may write in but not read: nothing to flush with
    if (::fsync(fd) != 0 && errno != EINVAL) {
        const int code = errno;
        ::close(fd);
        errno = code;
        raiseSystemError("Cannot write", path);
    }
    ::close(fd);
}

} // namespace

bool fileExists(const std::string& path)
{
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool fileMissing(const std::string& path)
{
    struct stat st{};
    if (path.empty())
        return true;
    if (::stat(path.c_str(), &st) == 0)
        return false;
    return errno == ENOENT || errno == ENOTDIR;
}

bool followLinks(const std::string& path, std::string& target)
{
    // As many links as the kernel itself follows before it gives up.
    constexpr int maxLinks = 40;
    std::string current = path;
    for (int hops = 0; hops <= maxLinks; ++hops) {
        struct stat st{};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            target = current;
            return true;
        }
        std::string to(PATH_MAX, '\0');
        const ssize_t n = ::readlink(current.c_str(), to.data(), to.size());
        if (n < 0 || static_cast<size_t>(n) >= to.size())
            break;
        to.resize(static_cast<size_t>(n));
        // A relative target is taken from the link's own directory.
        const size_t slash = current.rfind('/');
        if (!to.empty() && to[0] != '/' && slash != std::string::npos)
            to = current.substr(0, slash + 1) + to;
        current = to;
    }
    errno = ELOOP;
    return false;
}

bool isReadOnly(const std::string& path)
{
    struct stat st{};
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

std::string absolutePath(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

std::string executablePath()
{
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0)
        return {};
    return std::string(buffer, static_cast<size_t>(n));
}

std::string executableDirectory()
{
    const std::string path = executablePath();
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int lastErrorCode()
{
    return errno;
}

void clearLastErrorCode()
{
    errno = 0;
}

std::string systemMessage(int code)
{
    char buffer[256];
    // The GNU strerror_r returns the text, which may or may not be buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    return text ? std::string(text) : std::string("Unknown error ") + std::to_string(code);
}

// ---------------------------------------------------------------- BinaryFile

BinaryFile::BinaryFile(const std::string& path, Mode mode) : path_(path), mode_(mode)
{
    if (mode == Mode::Read) {
        fd_ = openRegularForReading(path);
        return;
    }
    // A link is followed, so that the rename replaces the file it names
    // rather than the link itself; a link to nothing yet names the file
    // to create. A loop of links is refused and left as it is. A link that
    // leads to a pipe or a device is left to the system to follow: the
    // links of /dev/stdout and /dev/fd/N name an open pipe by no path.
    struct stat st{};
    bool found = ::stat(path.c_str(), &st) == 0;
    if (!found || S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)) {
        if (!followLinks(path, path_))
            raiseSystemError("Cannot open", path);
        found = ::stat(path_.c_str(), &st) == 0;
    }
    if (found && S_ISDIR(st.st_mode))
        throw EInOutError("Cannot open '" + path + "': it is a directory, not a regular file");
    // A device or a pipe (say /dev/null) cannot be replaced by a new file,
    // and must not be: it is written in place.
    if (found && !S_ISREG(st.st_mode)) {
        // Opened without waiting: a pipe nobody reads fails at once instead
        // of hanging; writes then wait as usual.
        fd_ = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0)
            raiseSystemError("Cannot open", path);
        inPlace_ = true;
        const int flags = ::fcntl(fd_, F_GETFL);
        if (flags < 0 || ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK) != 0) {
            const int code = errno;
            ::close(fd_);
            errno = code;
            raiseSystemError("Cannot open", path);
        }
        return;
    }
    const bool exists = found;
    // The rename needs only the directory's permission, but it must not
    // replace a file that the caller could not write directly: the file's
    // own permissions hold for the effective user, as for an open.
    if (exists && ::faccessat(AT_FDCWD, path_.c_str(), W_OK, AT_EACCESS) != 0)
        raiseSystemError("Cannot open", path);
    // Write next to the target so that the final rename stays on one file system.
    tempPath_ = path_ + ".~XXXXXX";
    fd_ = ::mkstemp(tempPath_.data());
    if (fd_ < 0)
        raiseSystemError("Cannot create", path);
    const mode_t bits = exists ? (st.st_mode & 07777) : (0666 & ~currentUmask());
    // The replacement keeps the old file's owner where we may set it.
    if (exists && (::fchown(fd_, st.st_uid, st.st_gid) != 0)) {
        // Not permitted for an ordinary user on another's file: the file
        // then belongs to the writer, as a newly created one would.
    }
    if (::fchmod(fd_, bits) != 0) {
        const int code = errno;
        ::close(fd_);
        ::unlink(tempPath_.c_str());
        errno = code;
        raiseSystemError("Cannot create", path);
    }
}

BinaryFile::~BinaryFile()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (mode_ == Mode::Write && !committed_ && !inPlace_)
        ::unlink(tempPath_.c_str());
}

size_t BinaryFile::read(void* bytes, size_t count)
{
    size_t done = 0;
    auto* out = static_cast<char*>(bytes);
    while (done < count) {
        const ssize_t n = ::read(fd_, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            raiseSystemError("Cannot read", path_);
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t BinaryFile::writeSome(const void* bytes, size_t count)
{
    size_t done = 0;
    const auto* in = static_cast<const char*>(bytes);
    while (done < count) {
        const ssize_t n = ::write(fd_, in + done, count - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // No room for more: the caller sees the short count (errno
            // still tells why).
            if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG)
                break;
            raiseSystemError("Cannot write", path_);
        }
        done += static_cast<size_t>(n);
    }
    return done;
}

size_t BinaryFile::write(const void* bytes, size_t count)
{
    const size_t done = writeSome(bytes, count);
    if (done < count)
        raiseSystemError("Cannot write", path_);
    return done;
}

int64_t BinaryFile::position() const
{
    const off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0)
        raiseSystemError("Cannot seek", path_);
    return at;
}

void BinaryFile::seek(int64_t offset)
{
    if (::lseek(fd_, offset, SEEK_SET) < 0)
        raiseSystemError("Cannot seek", path_);
}

int64_t BinaryFile::size() const
{
    struct stat st{};
    if (::fstat(fd_, &st) != 0)
        raiseSystemError("Cannot stat", path_);
    return st.st_size;
}

void BinaryFile::commit()
{
    if (mode_ != Mode::Write || committed_)
        return;
    if (inPlace_) {
        committed_ = true;
        return;
    }
    if (::fsync(fd_) != 0)
        raiseSystemError("Cannot write", path_);
    if (::rename(tempPath_.c_str(), path_.c_str()) != 0)
        raiseSystemError("Cannot replace", path_);
    committed_ = true;
    syncDirectory(directoryPart(path_), path_);
    if (DirectoryLock::heldByThisProcess(path_))
        removeStaleTemporaries(path_);
}

// ------------------------------------------------------------ TextFileHandle

TextFileHandle::TextFileHandle(const std::string& path, Mode mode) : path_(path)
{
    if (mode == Mode::Read) {
        file_ = bufferedStream(openRegularForReading(path), "rb", path);
        return;
    }
    if (mode == Mode::Write) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_)
            raiseSystemError("Cannot open", path);
        return;
    }
    // Appending needs an existing file. Every write goes to the end of the
    // file as it is then, so that two writers appending to one file (two
    // channels, or two programs) never write over each other's lines.
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0)
        raiseSystemError("Cannot open", path);
    file_ = bufferedStream(fd, "ab", path);
}

TextFileHandle::~TextFileHandle()
{
    if (file_)
        std::fclose(file_);
}

void TextFileHandle::write(const std::string& text)
{
    if (!file_)
        throw EInOutError("File not open");
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file_) != text.size())
        raiseSystemError("Cannot write", path_);
}

void TextFileHandle::writeLine(const std::string& text)
{
    write(text);
    if (std::fputc('\n', file_) == EOF)
        raiseSystemError("Cannot write", path_);
}

std::string TextFileHandle::lineText(bool leaveEnd)
{
    if (!file_)
        throw EInOutError("File not open");
    std::string line;
    int c;
    while ((c = std::getc(file_)) != EOF && c != '\n')
        line += static_cast<char>(c);
    if (std::ferror(file_))
        raiseSystemError("Cannot read", path_);
    long endLength = c == '\n' ? 1 : 0;
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
        endLength *= 2;
    }
    if (leaveEnd && endLength > 0 && std::fseek(file_, -endLength, SEEK_CUR) != 0)
        raiseSystemError("Cannot seek", path_);
    return line;
}

std::string TextFileHandle::readToLineEnd()
{
    return lineText(true);
}

std::string TextFileHandle::readLine()
{
    return lineText(false);
}

bool TextFileHandle::eof()
{
    if (!file_)
        throw EInOutError("File not open");
    const int c = std::getc(file_);
    if (c == EOF) {
        if (std::ferror(file_))
            raiseSystemError("Cannot read", path_);
        return true;
    }
    std::ungetc(c, file_);
    return false;
}

void TextFileHandle::close()
{
    if (!file_)
        return;
    FILE* f = file_;
    file_ = nullptr;
    if (std::fclose(f) != 0)
        raiseSystemError("Cannot close", path_);
}

// ----------------------------------------------------------- standard output

namespace {

FILE* outputStream = nullptr;

} // namespace

FILE* standardOutput()
{
    return outputStream ? outputStream : stdout;
}

void setStandardOutput(FILE* stream)
{
    outputStream = stream;
}

namespace {

StandardOutputHook& outputHook()
{
    static StandardOutputHook hook;
    return hook;
}

} // namespace

StandardOutputHook setStandardOutputHook(StandardOutputHook hook)
{
    StandardOutputHook previous = std::move(outputHook());
    outputHook() = std::move(hook);
    return previous;
}

void writeStandardOutputLine(const std::string& line) noexcept
{
    if (outputHook()) {
        try {
            outputHook()(line);
        } catch (...) {
        }
        return;
    }
    FILE* out = standardOutput();
    std::fwrite(line.data(), 1, line.size(), out);
    std::fputc('\n', out);
    std::fflush(out);
}

} // namespace platform
